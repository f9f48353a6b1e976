// The tool's error numbers, each with what it means, and Raise, the one way
// the tool raises them. Every automation error of the tool has "Orvane" as its
// source and one of these numbers, or one of the automation runtime's
// (platform/automation.h: type mismatch, invalid call, subscript, ...). The
// header lies in the lowest library of the tool so that every part of it, the
// store included, raises by name.
#pragma once

#include <string>

#include "platform/automation.h"

namespace orvane {

using platform::Long;

// A member of the tool failed; the default of Raise.
inline constexpr Long kErrFailed = static_cast<Long>(0x80042001);
// A definition type has no property of that name.
inline constexpr Long kErrNoProperty = static_cast<Long>(0x80042002);
// An object of that class, type and name (or keyed identity) exists already.
inline constexpr Long kErrExists = static_cast<Long>(0x80042003);
// The encyclopedia's store: a file that cannot be created or opened as an
// encyclopedia (missing, not one, of a newer schema, a damaged metamodel), or
// a failure of its database (StoreError).
inline constexpr Long kErrStore = static_cast<Long>(0x80042004);
// The object was deleted since it was fetched.
inline constexpr Long kErrNoLongerExists = static_cast<Long>(0x80042005);
// The member needs an open encyclopedia and none is open.
inline constexpr Long kErrNoEncyclopedia = static_cast<Long>(0x80042006);
// Update access not available: the object is checked out, locked or frozen,
// or was fetched while OpenObjectsAsReadOnly was True (0x8004200E; named in
// platform/automation.h, as the add-in tests for it too).
using platform::kErrObjectLocked;
// A save that depends on objects as they were read (SaveDependsOn) found one
// changed or deleted by another user since: nothing was written (0x8004200F;
// named in platform/automation.h, as the add-in tells it from other errors).
using platform::kErrChangedSinceRead;
// A model file that cannot be imported (syntax, a field, a reference).
inline constexpr Long kErrBadModel = static_cast<Long>(0x80042010);
// The string tables cannot be read or hold a malformed line.
inline constexpr Long kErrStringTables = static_cast<Long>(0x80042020);
// A string number that is not in the string tables.
inline constexpr Long kErrNoSuchString = static_cast<Long>(0x80042021);
// A report query that does not parse (lexer or parser).
inline constexpr Long kErrMalformedQuery = static_cast<Long>(0x80042030);
// A report query that parses but cannot run (an unknown relation, a misused
// column), or no report engine is available.
inline constexpr Long kErrQueryCannotRun = static_cast<Long>(0x80042031);

// A help file that cannot be opened or names no topic it holds.
inline constexpr Long kErrHelpFile = static_cast<Long>(0x80042040);

// The source of the tool's automation errors.
inline constexpr const char* kErrorSource = "Orvane";

// Raises an automation error of the tool.
[[noreturn]] inline void Raise(const std::string& description, Long number = kErrFailed) {
  throw platform::AutomationError(number, description, kErrorSource);
}

}  // namespace orvane
