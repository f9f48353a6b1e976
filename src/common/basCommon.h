// Shared operations on the tool's encyclopedia and diagrams: finding or
// creating definitions, reading one linked definition, asking whether an
// object may be written, read-only opening, the current diagram of a type, the tool's menu
// commands, and small file and text helpers. All reach the tool through the
// session (gApp, gImf).
#pragma once

#include <memory>
#include <string>

#include "host/object_model.h"

namespace pugi {
class xml_node;
}

namespace nuvar {

// The encyclopedia's read-only opening (OpenObjectsAsReadOnly) on for as long
// as it lives, or until Off: the objects fetched meanwhile are read-only.
// Switched off when it goes, after a failure too (a failure to switch it off
// there is dropped); Off raises what switching it off raises.
class ReadOnlyOpening {
 public:
  ReadOnlyOpening();
  ~ReadOnlyOpening();
  void Off();
  ReadOnlyOpening(const ReadOnlyOpening&) = delete;
  ReadOnlyOpening& operator=(const ReadOnlyOpening&) = delete;

 private:
  bool on_ = true;
};

// The one definition of a list property that holds exactly one entry, or
// nothing (also on any failure).
std::shared_ptr<host::IDefinition> GetSingleLinkedDefinition(const std::shared_ptr<host::IObject>& obj,
                                                             const std::string& property);

// The first definition of the name and type, or a new (saved) one; the name
// is used as it is when blnAsIs, otherwise with full stops made blanks and
// outer blanks removed. Writes "Re-used def ..." or "Created def ..." to the
// status line. A keyed type asked for by a name that cannot create one shows
// "This definition is keyed and cannot be created using this method." and
// answers nothing. A failure of the tool goes to the caller.
std::shared_ptr<host::IDefinition> GetOrCreateDefinition(const std::string& name, platform::Long type, bool blnAsIs);

// The text with every full stop replaced by a blank.
std::string ReplaceFullStops(const std::string& text);

// The symbol's definition; else the definition of the type whose name and key
// property values equal the symbol's; else a new one with the symbol's name
// and key values. Nothing on any failure.
std::shared_ptr<host::IDefinition> GetOrCreateSymbolDefinition(const std::shared_ptr<host::ISymbol>& sym,
                                                               platform::Long type);

// 0 free, 1 checked out, 2 locked, 3 frozen (asked through a report query).
// When the answer cannot be read (the report fails, does not list the id, or
// its "Lock" is not a number) the definition counts as locked (2), and the
// failure goes to the error log; it never raises.
platform::Long GetObjectLockState(platform::Long ddid);

// The current diagram when its type is the given one, else nothing.
std::shared_ptr<host::IDiagram> GetCurrentDiagramOfType(platform::Long type);

void RunMenuCommand82();
void RunMenuCommand100();
void RunMenuCommand102();
void RunMenuCommand92();

// The text between two double quotation marks.
std::string QuoteText(const std::string& text);

// A full file name in the temporary folder that does not exist yet; raises
// error 75 when 99 candidates in a row existed.
std::string GetUniqueTempFileName();

// The attribute's text, or the empty text.
std::string GetAttributeText(const pugi::xml_node& node, const std::string& attribute);

}  // namespace nuvar
