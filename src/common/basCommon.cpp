/*
 * Finds, creates and checks definitions through the session globals gApp, gImf, gStatusMgr and
 * gUtils, so the session must be built before those calls. Both find-or-create functions search
 * first and create only when nothing fits, saving the new definition before they answer it.
 * Failures take two roads: the single-link, symbol, lock-state and current-diagram queries turn an
 * AutomationError into nothing or into "locked", while GetOrCreateDefinition, the menu commands
 * and Off let it reach the caller. The lock state comes from report queries run through
 * clsRGManager. The text, attribute and temporary-name helpers need no session.
 */
#include "common/basCommon.h"

#include <pugixml.hpp>

#include <filesystem>
#include <random>
#include <string_view>

#include "host/clsStatusMgr.h"
#include "host/clsUtils.h"
#include "host/errors.h"
#include "host/session.h"
#include "platform/dialogs.h"
#include "report_query/clsRGManager.h"

namespace nuvar {

using platform::Long;
using platform::Variant;

// If this call raises, the object was never constructed, so its destructor does not run and
// nothing is switched off.
ReadOnlyOpening::ReadOnlyOpening() { gApp->Encyclopedia()->OpenObjectsAsReadOnly(true); }

void ReadOnlyOpening::Off() {
  if (on_) gApp->Encyclopedia()->OpenObjectsAsReadOnly(false);
  // Cleared only after the call has succeeded: when Off raises, the flag stays set and the
  // destructor tries once more. After a success, further calls do nothing.
  on_ = false;
}

ReadOnlyOpening::~ReadOnlyOpening() {
  // A destructor is noexcept by default, so an AutomationError leaving it would end the program,
  // even during the unwinding of another failure.
  try {
    Off();
  } catch (const platform::AutomationError&) {
  }
}

std::shared_ptr<host::IDefinition> GetSingleLinkedDefinition(const std::shared_ptr<host::IObject>& obj,
                                                             const std::string& property) {
  try {
    auto list = obj->GetPropertyAsCollection(property);
    // An empty list and one with several entries are both answered with nothing, so a caller
    // cannot tell them apart. Positions count from 1.
    if (list && list->Count() == 1) return platform::As<host::IDefinition>(list->Item(1));
  } catch (const platform::AutomationError&) {
  }
  return nullptr;
}

std::string ReplaceFullStops(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == '.') c = ' ';
  return out;
}

namespace {

// "<what> def <type name> - <name>", the status line of a definition found or made.
std::string DefinitionStatus(std::string_view what, const std::string& typeName, const std::string& name) {
  std::string line;
  // 5 and 3 are the lengths of " def " and " - ", so the line is built in one allocation.
  line.reserve(what.size() + 5 + typeName.size() + 3 + name.size());
  line += what;
  line += " def ";
  line += typeName;
  line += " - ";
  line += name;
  return line;
}

}  // namespace

std::shared_ptr<host::IDefinition> GetOrCreateDefinition(const std::string& name, Long type, bool blnAsIs) {
  std::string adjusted;
  if (!blnAsIs) {
    adjusted = ReplaceFullStops(name);
    std::size_t b = adjusted.find_first_not_of(' ');
    std::size_t e = adjusted.find_last_not_of(' ');
    // ".Net.Core." becomes " Net Core " and then "Net Core"; inner blanks stay. A name of nothing
    // but full stops and blanks finds no first character, and the test gives the empty text
    // instead of calling substr with npos, which would throw.
    adjusted = b == std::string::npos ? std::string() : adjusted.substr(b, e - b + 1);
  }
  const std::string& use = blnAsIs ? name : adjusted;
  auto ency = gApp->Encyclopedia();
  auto list = ency->GetFilteredDefinitions(use, type);
  // The answer has three cases: True reuses the first entry, False creates, and a value that is
  // not a Boolean leads to the message about keyed definitions and a null result, which callers
  // must test for.
  Variant more = list->IsMoreThan(0);
  if (more.IsBoolean() && more.ToBoolean()) {
    auto def = platform::As<host::IDefinition>(list->Item(1));
    gApp->WriteStatusLine(DefinitionStatus("Re-used", def->TypeName(), use));
    return def;
  }
  if (more.IsBoolean()) {
    auto def = ency->CreateDefinition(use, type);
    // Saved before the status line is written, so a failed save never reports "Created".
    def->save();
    gApp->WriteStatusLine(DefinitionStatus("Created", def->TypeName(), use));
    return def;
  }
  gStatusMgr->OrvMsgBox("This definition is keyed and cannot be created using this method.", 0, "");
  return nullptr;
}

std::shared_ptr<host::IDefinition> GetOrCreateSymbolDefinition(const std::shared_ptr<host::ISymbol>& sym, Long type) {
  try {
    if (auto def = sym->definition()) return def;
  } catch (const platform::AutomationError&) {
    // no definition yet
  }
  try {
    auto ency = gApp->Encyclopedia();
    std::vector<std::string> keys;
    auto cls = ency->MetaModel()->MetaClasses(host::kClassDefinition);
    auto item = cls ? cls->MetaItems(type) : nullptr;
    if (!item) RaiseObjectRequired();
    for (auto& p : item->MetaProperties())
      if (p->Key()) keys.push_back(p->Name());
    const std::string name = sym->Name();
    // Compares key properties only, since the candidates were already fetched by name. With no
    // keys it is true for every candidate, so the first one is taken.
    auto matches = [&](const std::shared_ptr<host::IObject>& obj) {
      for (auto& k : keys)
        if (obj->GetProperty(k) != sym->GetProperty(k)) return false;
      return true;
    };
    if (!keys.empty()) {
      // A keyed definition's key values and name identify it, so at most one
      // candidate can match: ask for it by its qualified name rather than
      // comparing every definition of that name part.
      std::string qualified;
      // Each key value is followed by a full stop, in metamodel order, and the name comes last:
      // key values "A" and "B" with the name "N" give "A.B.N" when the name needs no quotes.
      for (auto& k : keys) qualified += sym->GetProperty(k) + ".";
      std::string plain = name;
      bool no = false;
      qualified += gUtils->AddQuotesIfNeeded(plain, no);
      try {
        auto direct = ency->GetFilteredDefinitions(qualified, type);
        // The hit is still checked against the symbol's keys; one that differs, or an empty list,
        // falls through to the scan below.
        if (direct->Count() > 0 && matches(direct->Item(1))) return platform::As<host::IDefinition>(direct->Item(1));
      } catch (const platform::AutomationError&) {
        // not a name the tool can look up: compare the candidates below
      }
    }
    auto candidates = ency->GetFilteredDefinitions(name, type);
    candidates->ReadAll();
    if (candidates->Count() > 0)
      for (auto obj : *candidates)
        if (matches(obj)) return platform::As<host::IDefinition>(obj);
    auto def = ency->CreateDefinition(name, type);
    // The keys are set before the save, so the stored definition carries the values by which a
    // later call will match it.
    for (auto& k : keys) def->setProperty(k, Variant(sym->GetProperty(k)));
    def->save();
    return def;
  } catch (const platform::AutomationError&) {
    return nullptr;
  }
}

Long GetObjectLockState(Long ddid) {
  // The query's text around the identity is always the same.
  static const std::string crlf = kCrLf;
  static const std::string head = "TABULAR 1" + crlf + "{" + crlf + "WHERE 'Identity' = ";
  static const std::string tail = crlf + "SELECT 'Name', 'Identity' LEGEND 'OrvTargetIdentity',  " + crlf +
                                  "'Class Number' LEGEND 'OrvTargetClass', " + crlf +
                                  "'Type Number' LEGEND 'OrvTargetType', " + crlf + "'Lock', 'Frozen by', " + crlf +
                                  "'Checked Out by', 'Name' LEGEND 'OrvTargetName' " + crlf + "} ";
  std::string query;
  query.reserve(head.size() + 12 + tail.size());
  query += head;
  query += std::to_string(ddid);
  query += tail;
  try {
    // Each call runs the whole report again for one property. A failed report and an empty result
    // raise different descriptions, which end up in the error log.
    auto first = [&](const char* property) {
      clsRGManager rg;
      std::string prop = property;
      std::shared_ptr<Collection> col;
      auto values = rg.ExecutePropertyReport(query, prop, col);
      if (!values) throw platform::AutomationError(kErrObjectNotSet, "the lock-state report failed");
      if (values->Count() == 0) throw platform::AutomationError(kErrNotInCollection, "the lock-state report does not list it");
      return values->Item(Variant(1)).ToText();
    };
    // All three values are read before any is judged, so a failed read of one gives 2 even for a
    // definition that is checked out.
    std::string checkedOut = first("Checked Out by");
    std::string frozen = first("Frozen by");
    std::string lock = first("Lock");
    // The order sets the precedence: checked out wins over locked, and locked over frozen. A
    // "Lock" of "1" on a frozen definition gives 2, while "0" gives 3. "Lock" is not parsed at all
    // once a check-out is found.
    if (!checkedOut.empty()) return 1;
    double locked = 0;
    try {
      locked = Variant(lock).ToDouble();
    } catch (const platform::AutomationError&) {
      throw platform::AutomationError(platform::kErrTypeMismatch, "its \"Lock\" value \"" + lock + "\" is not a number");
    }
    if (locked != 0) return 2;
    return frozen.empty() ? 0 : 3;
  } catch (const platform::AutomationError& e) {
    // An answer that cannot be read never lets a command write: the
    // definition counts as locked, and the error log says why.
    if (gStatusMgr)
      gStatusMgr->LogError("The lock state of definition " + std::to_string(ddid) + " could not be read (" +
                           e.description + "); it is treated as not updatable.");
    return 2;
  }
}

std::shared_ptr<host::IDiagram> GetCurrentDiagramOfType(Long type) {
  try {
    auto ency = gApp->Encyclopedia();
    auto current = ency->GetCurrentDiagram();
    if (current && current->OrvType() == type) return ency->GetCurrentDiagram();
  } catch (const platform::AutomationError&) {
  }
  return nullptr;
}

void RunMenuCommand82() { gImf->OrvExecuteMenuCommand(82); }
void RunMenuCommand100() { gImf->OrvExecuteMenuCommand(100); }
void RunMenuCommand102() { gImf->OrvExecuteMenuCommand(102); }
void RunMenuCommand92() { gImf->OrvExecuteMenuCommand(92); }

// Quotation marks already inside the text are left as they are.
std::string QuoteText(const std::string& text) { return "\"" + text + "\""; }

std::string GetUniqueTempFileName() {
  namespace fs = std::filesystem;
  std::string folder = fs::temp_directory_path().string() + "/";
  // Each thread has its own generator, seeded once, so no locking is needed.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  std::string candidate;
  int attempts = 0;
  do {
    ++attempts;
    char name[32];
    // The mask keeps 20 bits, which is at most five hexadecimal digits: 0x2A gives "rad0002A.tmp".
    // The file itself is not created here.
    std::snprintf(name, sizeof name, "rad%05llX.tmp", static_cast<unsigned long long>(random() & 0xFFFFF));
    candidate = folder + name;
  } while (fs::exists(candidate) && attempts < 100);
  // Only a candidate that exists is refused (the 100th may be free).
  if (fs::exists(candidate)) throw platform::AutomationError(platform::kErrPathFile, "Path/File access error");
  return candidate;
}

std::string GetAttributeText(const pugi::xml_node& node, const std::string& attribute) {
  // pugixml answers an empty handle for a missing attribute, and that tests as false; a missing
  // attribute and an empty one therefore give the same text.
  pugi::xml_attribute a = node.attribute(attribute.c_str());
  return a ? a.value() : std::string();
}

}  // namespace nuvar
