// The add-in's error numbers and texts: the automation errors the add-in
// raises, each with the text the automation runtime gives it, and the raising
// helpers. The runtime's numbers themselves (object not set, type mismatch,
// invalid call, subscript, object required, wrong arguments, no such member,
// path/file access) are named in platform/automation.h; the tool's own in the
// stand-in tool. Every worker
// raises through these names, never through a bare number.
#pragma once

#include <memory>
#include <string>

#include "platform/automation.h"

namespace nuvar {

// An object variable the code goes on with holds Nothing (91, a number of the
// automation runtime).
using platform::kErrObjectNotSet;
using platform::kObjectNotSetText;
// "Object required": a member was given Nothing where it needs an object.
inline constexpr const char* kObjectRequiredText = "Object required";
// The ordered keyed collection: a key already present; a position or key
// that is not there.
inline constexpr platform::Long kErrDuplicateKey = 457;
inline constexpr const char* kDuplicateKeyText = "This key is already associated with an element of this collection";
inline constexpr platform::Long kErrNotInCollection = 5;
inline constexpr const char* kNotInCollectionText = "Invalid procedure call or argument";
// The tool refused a save that depended on objects as they were read: another
// user changed one of them since (a number of the tool's, named in
// platform/automation.h).
using platform::kErrChangedSinceRead;
// A command or class that is not part of this build.
inline constexpr platform::Long kErrNotAvailable = static_cast<platform::Long>(0x80044001);

// The source of the errors the command class raises to the tool.
inline constexpr const char* kAddinSource = "ORV_SLN_NUVAR";

// Raises 91 "Object variable or With block variable not set".
[[noreturn]] inline void RaiseObjectNotSet() { throw platform::AutomationError(kErrObjectNotSet, kObjectNotSetText); }

// The object, or 91 when it is Nothing.
template <class T>
std::shared_ptr<T> NeedObject(std::shared_ptr<T> object) {
  if (!object) RaiseObjectNotSet();
  return object;
}

// Raises 424 "Object required".
[[noreturn]] inline void RaiseObjectRequired() {
  throw platform::AutomationError(platform::kErrObjectRequired, kObjectRequiredText);
}

// Raises 450 for arguments given to a member (named in the text) that takes none.
[[noreturn]] inline void RaiseWrongArgumentCount(const std::string& member, const std::string& source = {}) {
  throw platform::AutomationError(platform::kErrWrongArguments, "Wrong number of arguments: " + member + " takes none", source);
}

// Raises kErrNotAvailable: "<what> is not available in this build." (what: "The command X", "The class X").
[[noreturn]] inline void RaiseNotAvailable(const std::string& what) {
  throw platform::AutomationError(kErrNotAvailable, what + " is not available in this build.", kAddinSource);
}

}  // namespace nuvar
