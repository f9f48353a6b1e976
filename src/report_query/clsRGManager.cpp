#include "report_query/clsRGManager.h"

#include <pugixml.hpp>

#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

#include "host/clsSorter.h"
#include "host/clsStatusMgr.h"
#include "host/clsUtils.h"
#include "host/errors.h"
#include "host/session.h"
#include "platform/dialogs.h"
#include "platform/text.h"

namespace nuvar {

using platform::Variant;

namespace {

// The caption the system gives a box that has no title of its own: the
// library's name.
constexpr const char* kLibraryCaption = "ORV_SLN_NUVAR";
constexpr const char* kUnknownError = "The is an unknown error. Contact your administrator.";
constexpr const char* kUnexpectedError = "An unexpected error occured. Please contact your administrator.";

void UnexpectedErrorBox(const std::string& description) {
  platform::Dialogs().MsgBox(std::string(kUnexpectedError) + kCrLf + description, platform::kIconStop, kProductTitle,
                             "", 0);
}

bool Contains(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// The attribute's text, or the empty text.
std::string GetNodeAttribute(const pugi::xml_node& node, const char* name) {
  try {
    return node.attribute(name).value();
  } catch (const std::exception& e) {
    UnexpectedErrorBox(e.what());
    return {};
  }
}

// The value of the item's property of that name: its first OrvProperty child
// whose OrvPrpName is the name. The name is compared as a value, never put
// into an expression, so it may hold any quote mark.
std::string GetItemProperty(const pugi::xml_node& item, const std::string& name) {
  try {
    for (pugi::xml_node p = item.child("OrvProperty"); p; p = p.next_sibling("OrvProperty"))
      if (name == p.attribute("OrvPrpName").value()) return GetNodeAttribute(p, "OrvPrpValue");
    return {};
  } catch (const std::exception& e) {
    UnexpectedErrorBox(e.what());
    return {};
  }
}

// The OrvItem elements of the OrvLevel children of a node, in document order
// (the selection "OrvLevel/OrvItem").
std::vector<pugi::xml_node> LevelItems(const pugi::xml_node& node) {
  std::vector<pugi::xml_node> items;
  for (pugi::xml_node level = node.child("OrvLevel"); level; level = level.next_sibling("OrvLevel"))
    for (pugi::xml_node item = level.child("OrvItem"); item; item = item.next_sibling("OrvItem")) items.push_back(item);
  return items;
}

struct Identity {
  std::string cls, id;
};

Identity ItemIdentity(const pugi::xml_node& item) {
  Identity r{GetItemProperty(item, "OrvTargetClass"), GetItemProperty(item, "OrvTargetIdentity")};
  if (r.cls.empty()) r.cls = GetNodeAttribute(item, "Class");
  if (r.id.empty()) r.id = GetItemProperty(item, "OrvTargetID");
  return r;
}

// The leading numeric value of a text, as the automation runtime's Val reads it.
double LeadingNumber(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

void CollectReportObjects(const std::vector<pugi::xml_node>& items, Collection& col, clsSorter& sorter) {
  try {
    for (const pugi::xml_node& item : items) {
      Identity who = ItemIdentity(item);
      if (!who.id.empty()) {
        Variant number(LeadingNumber(who.id));
        std::shared_ptr<host::IObject> obj;
        if (who.cls == "3") obj = gApp->Encyclopedia()->GetDefinitionById(number);
        else if (who.cls == "1") obj = gApp->Encyclopedia()->GetDiagramById(number);
        if (obj) sorter.AddOrvObjToSortedCollection(col, obj);
      }
      auto inner = LevelItems(item);
      if (!inner.empty()) CollectReportObjects(inner, col, sorter);
    }
  } catch (const platform::AutomationError& e) {
    UnexpectedErrorBox(e.description);
  } catch (const std::exception& e) {
    UnexpectedErrorBox(e.what());
  }
}

void CollectPropertyValues(const std::vector<pugi::xml_node>& items, const std::string& column, Collection& col) {
  for (const pugi::xml_node& item : items) {
    Identity who = ItemIdentity(item);
    std::string value = GetItemProperty(item, column);
    if (!who.id.empty() && who.cls == "3") {
      // A failure here is shown and the collection goes on with the next item.
      try {
        col.Add(Variant(value), who.id);
      } catch (const platform::AutomationError& e) {
        UnexpectedErrorBox(e.description);
      }
    }
    auto inner = LevelItems(item);
    if (!inner.empty()) CollectPropertyValues(inner, column, col);
  }
}

// Steps 1 to 6 of both reports; collect gets the item nodes of a loaded result.
// When the tool refuses the query, its description goes to refused (when
// given) and the report is empty.
template <class Collect>
std::shared_ptr<Collection> RunReport(const std::string& query, std::shared_ptr<Collection>& colResults,
                                      Collect collect, std::string* refused = nullptr) {
  try {
    if (!colResults) colResults = std::make_shared<Collection>();
    pugi::xml_document doc;
    std::string q = NormaliseQuery(query);
    std::string xml;
    try {
      if (!gApp) RaiseObjectRequired();
      gApp->Encyclopedia()->ExecuteReportString(xml, q);
    } catch (const platform::AutomationError& e) {
      // A failing report leaves the XML text empty.
      if (refused) *refused = e.description.empty() ? std::string("the tool gave no reason") : e.description;
    }
    if (doc.load_string(xml.c_str())) collect(LevelItems(doc.child("OrvReport")), *colResults);
    return colResults;
  } catch (const platform::AutomationError& e) {
    platform::Dialogs().MsgBox(std::string(kUnknownError) + kCrLf + e.description, platform::kIconStop,
                               kLibraryCaption, "", 0);
  } catch (const std::exception& e) {
    platform::Dialogs().MsgBox(std::string(kUnknownError) + kCrLf + e.what(), platform::kIconStop, kLibraryCaption,
                               "", 0);
  }
  return nullptr;
}

// Whether this command has not yet shown the failure of the criteria
// definition's query (each is shown once per command, not once per definition
// it is asked about). Without a session every failure is new.
bool FirstFailureOfCriteria(platform::Long criteria) {
  static thread_local std::weak_ptr<clsStatusMgr> session;
  static thread_local std::set<platform::Long> shown;
  if (!gStatusMgr) return true;
  if (session.lock() != gStatusMgr) {
    session = gStatusMgr;
    shown.clear();
  }
  return shown.insert(criteria).second;
}

bool IsBlankOrReturn(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// When the text ends (blanks, tabs and a carriage return aside) with a "}"
// outside quotes, the text before its closing braces; otherwise nothing.
std::optional<std::string> BeforeClosingBrace(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && IsBlankOrReturn(text[end - 1])) --end;
  if (end == 0 || text[end - 1] != '}') return std::nullopt;
  // A brace inside a string is not a closing brace (a doubled quote mark
  // closes and opens the string again, so it needs no case of its own).
  char quote = 0;
  for (std::size_t i = 0; i + 1 < end; ++i) {
    char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    }
  }
  if (quote) return std::nullopt;
  // The braces at the end go, and the text before the first of them stays as
  // it stands (its blanks included).
  std::size_t brace = end - 1;
  for (std::size_t k = brace; k > 0 && (text[k - 1] == '}' || IsBlankOrReturn(text[k - 1])); --k)
    if (text[k - 1] == '}') brace = k - 1;
  return text.substr(0, brace);
}

}  // namespace

std::string TrimLeadingWhitespace(const std::string& text) {
  std::size_t i = text.find_first_not_of(" \t");
  return i == std::string::npos ? std::string() : text.substr(i);
}

std::string NormaliseQuery(const std::string& query) {
  // The same text is often normalised several times in a row (the lock-state
  // query is sent once per column it reads): keep the last answer.
  static thread_local std::optional<std::pair<std::string, std::string>> last;
  if (last && last->first == query) return last->second;
  try {
    std::string result;
    if (!query.empty()) {
      bool tabular = false;
      std::size_t start = 0;
      while (start <= query.size()) {
        std::size_t lf = query.find('\n', start);
        std::string line = query.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
        start = lf == std::string::npos ? query.size() + 1 : lf + 1;
        std::string t = TrimLeadingWhitespace(line);
        if (tabular) {
          // A line that ends with the closing brace keeps the clause before
          // it; any other line holding a "}" goes whole.
          if (!Contains(t, "}")) {
            result += "\n" + t;
          } else if (auto before = BeforeClosingBrace(t)) {
            if (before->find_first_not_of(" \t\r") != std::string::npos) result += "\n" + *before;
          }
          continue;
        }
        std::string upper = platform::AsciiUpper(t);
        if (Contains(upper, "PAGESIZE") || Contains(upper, "REPORTFORMAT")) continue;
        if (upper.compare(0, 8, "SETTING ") == 0 || upper.compare(0, 6, "FIELD ") == 0) result += "\n" + t;
        if (Contains(upper, "TABULAR 1")) {
          tabular = true;
          // A body that opens and closes on this line loses its brace here:
          // one closing brace is added at the end.
          auto before = BeforeClosingBrace(t);
          result += "\n" + (before && Contains(*before, "{") ? *before : t);
        }
      }
      result += "}";
    }
    if (!Contains(result, "MEASUREMENT METRIC") && !Contains(result, "MEASUREMENT English"))
      result = "SETTING { MEASUREMENT English } \n" + result;
    if (!Contains(result, "LISTSEPARATOR")) result = "SETTING { LISTSEPARATOR \",\" } \n" + result;
    if (!Contains(result, "DECIMALSEPARATOR")) result = "SETTING { DECIMALSEPARATOR \".\" } \n" + result;
    last.emplace(query, result);
    return result;
  } catch (const platform::AutomationError& e) {
    gStatusMgr->OrvMsgBox(LocalString(1) + kCrLf + e.description, platform::kIconStop, kProduct);
    return {};
  }
}

std::shared_ptr<Collection> clsRGManager::ExecuteReport(std::string& strQuery, std::shared_ptr<Collection>& colResults) {
  clsSorter sorter;
  return RunReport(strQuery, colResults,
                   [&](const std::vector<pugi::xml_node>& items, Collection& col) { CollectReportObjects(items, col, sorter); });
}

std::shared_ptr<Collection> clsRGManager::ExecutePropertyReport(std::string& strQuery, std::string& strProperty,
                                                                std::shared_ptr<Collection>& colResults) {
  return RunReport(strQuery, colResults, [&](const std::vector<pugi::xml_node>& items, Collection& col) {
    CollectPropertyValues(items, strProperty, col);
  });
}

bool clsRGManager::DoesThisDefPassThisTest(const std::shared_ptr<host::IDefinition>& def,
                                           const std::shared_ptr<host::IDefinition>& defCriteria) {
  if (!defCriteria) return true;
  std::string query = defCriteria->GetProperty("Content");
  const std::string id = std::to_string(def->ddid());
  for (std::size_t at = query.find("#DDIDS#"); at != std::string::npos; at = query.find("#DDIDS#", at + id.size()))
    query.replace(at, 7, id);
  std::shared_ptr<Collection> results;
  std::string refused;
  clsSorter sorter;
  auto found = RunReport(
      query, results,
      [&](const std::vector<pugi::xml_node>& items, Collection& col) { CollectReportObjects(items, col, sorter); },
      &refused);
  if (!refused.empty() && FirstFailureOfCriteria(defCriteria->ddid())) {
    // A criteria whose query the tool refuses lets no definition pass: say so
    // once, so that an empty result is not taken for the criteria's answer.
    // The position in the tool's description counts in the text as sent.
    std::string prompt = "The query of the automation criteria \"" + defCriteria->Name() +
                         "\" failed, so no definition meets it:" + kCrLf + refused + kCrLf + "The query as sent:" +
                         kCrLf + NormaliseQuery(query);
    if (gStatusMgr) gStatusMgr->OrvMsgBox(prompt, platform::kIconStop, kProductTitle);
    else platform::Dialogs().MsgBox(prompt, platform::kIconStop, kProductTitle, "", 0);
  }
  if (!found) RaiseObjectNotSet();
  return found->Count() > 0;
}

}  // namespace nuvar
