#include "report_query/clsRGManager.h"

#include <pugixml.hpp>

#include <cstdlib>
#include <cstring>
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

// NormaliseQuery's text, kept until the next text is normalised.
const std::string& Normalised(const std::string& query);

// The caption the system gives a box that has no title of its own: the
// library's name.
constexpr const char* kLibraryCaption = "ORV_SLN_NUVAR";
constexpr const char* kUnknownError = "The is an unknown error. Contact your administrator.";
constexpr const char* kUnexpectedError = "An unexpected error occured. Please contact your administrator.";

void UnexpectedErrorBox(const std::string& description) {
  platform::Dialogs().MsgBox(std::string(kUnexpectedError) + kCrLf + description, platform::kIconStop, kProductTitle,
                             "", 0);
}

// The OrvItem elements of the OrvLevel children of a node, in document order
// (the selection "OrvLevel/OrvItem").
std::vector<pugi::xml_node> LevelItems(const pugi::xml_node& node) {
  std::vector<pugi::xml_node> items;
  for (pugi::xml_node level = node.child("OrvLevel"); level; level = level.next_sibling("OrvLevel"))
    for (pugi::xml_node item = level.child("OrvItem"); item; item = item.next_sibling("OrvItem")) items.push_back(item);
  return items;
}

// What a report says of one item: the class and the id of its object. A
// property is read from the item's first OrvProperty child whose OrvPrpName is
// its name (names are compared as values, never put into an expression, so
// they may hold any quote mark); a missing one reads as the empty text. The
// class is "OrvTargetClass", else the item's Class attribute; the id
// "OrvTargetIdentity", else "OrvTargetID". The texts are the document's own,
// valid while it lives.
struct ItemFacts {
  const char* cls = "";
  const char* id = "";
};

// The facts of an item from the values of its first OrvTargetClass,
// OrvTargetIdentity and OrvTargetID properties (null: none).
ItemFacts FactsOf(const pugi::xml_node& item, const char* cls, const char* identity, const char* targetId) {
  ItemFacts f;
  f.cls = cls && *cls ? cls : item.attribute("Class").value();
  f.id = identity && *identity ? identity : targetId ? targetId : "";
  return f;
}

ItemFacts ReadItem(const pugi::xml_node& item) {
  const char *cls = nullptr, *identity = nullptr, *targetId = nullptr;
  // One pass over the properties finds all of them; it ends once no later
  // property could change the answer (the first of each name counts).
  for (pugi::xml_node p = item.child("OrvProperty"); p; p = p.next_sibling("OrvProperty")) {
    const std::string_view name = p.attribute("OrvPrpName").value();
    auto take = [&](const char*& slot, bool named) {
      if (!slot && named) slot = p.attribute("OrvPrpValue").value();
    };
    take(cls, name == "OrvTargetClass");
    take(identity, name == "OrvTargetIdentity");
    take(targetId, name == "OrvTargetID");
    if (cls && identity && (*identity || targetId)) break;
  }
  return FactsOf(item, cls, identity, targetId);
}

// The leading numeric value of a text, as the automation runtime's Val reads it.
double LeadingNumber(const char* text) { return std::strtod(text, nullptr); }

void CollectReportObjects(const std::vector<pugi::xml_node>& items, Collection& col, clsSorter& sorter) {
  try {
    for (const pugi::xml_node& item : items) {
      ItemFacts who = ReadItem(item);
      if (*who.id) {
        Variant number(LeadingNumber(who.id));
        std::shared_ptr<host::IObject> obj;
        if (std::strcmp(who.cls, "3") == 0) obj = gApp->Encyclopedia()->GetDefinitionById(number);
        else if (std::strcmp(who.cls, "1") == 0) obj = gApp->Encyclopedia()->GetDiagramById(number);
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

// A report's result as read back: its document and, once values of a column
// are asked of it, what each of its items says, read from the document once
// for every column asked (the lock-state query reads three of one result).
// The texts are the document's own.
struct ReportResult {
  struct Property {
    std::string_view name;  // the first OrvPrpName attribute's value ("" when none)
    const char* value;      // the first OrvPrpValue attribute's value ("" when none)
  };
  struct Item {
    const char* cls;  // as ReadItem reads them
    const char* id;
    std::size_t first, last;  // its properties in properties, in document order
  };
  struct Facts {
    std::vector<Item> items;  // each item, then the items of its levels, in document order
    std::vector<Property> properties;
  };

  pugi::xml_document doc;
  mutable std::optional<Facts> facts;

  const Facts& Read() const {
    if (!facts) {
      facts.emplace();
      facts->properties.reserve(16);  // the lock-state query's item has 8
      ReadItems(LevelItems(doc.child("OrvReport")), *facts);
    }
    return *facts;
  }

 private:
  static void ReadItems(const std::vector<pugi::xml_node>& items, Facts& facts) {
    for (const pugi::xml_node& item : items) {
      const char *cls = nullptr, *identity = nullptr, *targetId = nullptr;
      const std::size_t first = facts.properties.size();
      for (pugi::xml_node p = item.child("OrvProperty"); p; p = p.next_sibling("OrvProperty")) {
        const char *name = nullptr, *value = nullptr;
        for (pugi::xml_attribute a = p.first_attribute(); a && !(name && value); a = a.next_attribute()) {
          const char* attribute = a.name();
          if (!name && std::strcmp(attribute, "OrvPrpName") == 0) name = a.value();
          else if (!value && std::strcmp(attribute, "OrvPrpValue") == 0) value = a.value();
        }
        const Property& prop = facts.properties.emplace_back(Property{name ? name : "", value ? value : ""});
        if (!cls && prop.name == "OrvTargetClass") cls = prop.value;
        if (!identity && prop.name == "OrvTargetIdentity") identity = prop.value;
        if (!targetId && prop.name == "OrvTargetID") targetId = prop.value;
      }
      const ItemFacts who = FactsOf(item, cls, identity, targetId);
      facts.items.push_back({who.cls, who.id, first, facts.properties.size()});
      auto inner = LevelItems(item);
      if (!inner.empty()) ReadItems(inner, facts);
    }
  }
};

void CollectPropertyValues(const ReportResult& result, const std::string& column, Collection& col) {
  const ReportResult::Facts& facts = result.Read();
  for (const ReportResult::Item& item : facts.items) {
    if (!*item.id || std::strcmp(item.cls, "3") != 0) continue;
    // The value of the item's first property of the column's name.
    const char* value = "";
    for (std::size_t k = item.first; k < item.last; ++k)
      if (facts.properties[k].name == column) {
        value = facts.properties[k].value;
        break;
      }
    // A failure here is shown and the collection goes on with the next item.
    try {
      col.Add(Variant(std::string(value)), item.id);
    } catch (const platform::AutomationError& e) {
      UnexpectedErrorBox(e.description);
    }
  }
}

// The result of a report's XML text, or nothing when the text is not one.
// The same text is often read several times in a row (the lock-state query
// goes out once per column it reads, and the tool answers it with the same
// text): the last result read is given again while the text is the same.
// A result is a function of its text alone, so this needs no other check;
// the result is shared, so that one still being read outlives its place
// here. Only small texts are kept.
std::shared_ptr<const ReportResult> ReadResult(const std::string& xml) {
  constexpr std::size_t kKeptText = 64 * 1024;
  static thread_local std::string lastXml;
  static thread_local std::shared_ptr<const ReportResult> lastResult;
  if (lastResult && xml == lastXml) return lastResult;
  auto result = std::make_shared<ReportResult>();
  if (!result->doc.load_string(xml.c_str())) return nullptr;
  if (xml.size() <= kKeptText) {
    lastXml = xml;
    lastResult = result;
  }
  return result;
}

// Steps 1 to 6 of both reports; collect gets the loaded result.
// When the tool refuses the query, its description goes to refused (when
// given) and the report is empty.
template <class Collect>
std::shared_ptr<Collection> RunReport(const std::string& query, std::shared_ptr<Collection>& colResults,
                                      Collect collect, std::string* refused = nullptr) {
  try {
    if (!colResults) colResults = std::make_shared<Collection>();
    const std::string& q = Normalised(query);
    std::string xml;
    try {
      if (!gApp) RaiseObjectRequired();
      gApp->Encyclopedia()->ExecuteReportString(xml, q);
    } catch (const platform::AutomationError& e) {
      // A failing report leaves the XML text empty.
      if (refused) *refused = e.description.empty() ? std::string("the tool gave no reason") : e.description;
    }
    if (auto result = ReadResult(xml)) collect(*result, *colResults);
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
std::optional<std::string_view> BeforeClosingBrace(std::string_view text) {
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

// Every blank and tab before the first other character removed.
std::string_view WithoutLeadingWhitespace(std::string_view text) {
  std::size_t i = text.find_first_not_of(" \t");
  return i == std::string_view::npos ? std::string_view() : text.substr(i);
}

// Whether the text holds an upper-case word, the text's letters read as upper case.
bool ContainsUpper(std::string_view text, std::string_view upper) {
  if (upper.size() > text.size()) return false;
  for (std::size_t i = 0; i + upper.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < upper.size() && platform::AsciiUpper(text[i + k]) == upper[k]) ++k;
    if (k == upper.size()) return true;
  }
  return false;
}

bool StartsWithUpper(std::string_view text, std::string_view upper) {
  return text.size() >= upper.size() && ContainsUpper(text.substr(0, upper.size()), upper);
}

bool Contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

void AddLine(std::string& result, std::string_view line) {
  result += '\n';
  result += line;
}

}  // namespace

std::string TrimLeadingWhitespace(const std::string& text) { return std::string(WithoutLeadingWhitespace(text)); }

std::string NormaliseQuery(const std::string& query) { return Normalised(query); }

namespace {

const std::string& Normalised(const std::string& query) {
  // The same text is often normalised several times in a row (the lock-state
  // query is sent once per column it reads): keep the last answer.
  static thread_local std::optional<std::pair<std::string, std::string>> last;
  static const std::string kNone;
  if (last && last->first == query) return last->second;
  try {
    std::string body;
    body.reserve(query.size() + 1);
    if (!query.empty()) {
      const std::string_view text = query;
      bool tabular = false;
      std::size_t start = 0;
      while (start <= text.size()) {
        std::size_t lf = text.find('\n', start);
        std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        start = lf == std::string_view::npos ? text.size() + 1 : lf + 1;
        std::string_view t = WithoutLeadingWhitespace(line);
        if (tabular) {
          // A line that ends with the closing brace keeps the clause before
          // it; any other line holding a "}" goes whole.
          if (!Contains(t, "}")) {
            AddLine(body, t);
          } else if (auto before = BeforeClosingBrace(t)) {
            if (before->find_first_not_of(" \t\r") != std::string_view::npos) AddLine(body, *before);
          }
          continue;
        }
        if (ContainsUpper(t, "PAGESIZE") || ContainsUpper(t, "REPORTFORMAT")) continue;
        if (StartsWithUpper(t, "SETTING ") || StartsWithUpper(t, "FIELD ")) AddLine(body, t);
        if (ContainsUpper(t, "TABULAR 1")) {
          tabular = true;
          // A body that opens and closes on this line loses its brace here:
          // one closing brace is added at the end.
          auto before = BeforeClosingBrace(t);
          AddLine(body, before && Contains(*before, "{") ? *before : t);
        }
      }
      body += "}";
    }
    // The default settings missing from the body go before it (none of them
    // holds another's name).
    std::string result;
    const bool decimal = !Contains(body, "DECIMALSEPARATOR");
    const bool list = !Contains(body, "LISTSEPARATOR");
    const bool measurement = !Contains(body, "MEASUREMENT METRIC") && !Contains(body, "MEASUREMENT English");
    result.reserve(body.size() + 100);
    if (decimal) result += "SETTING { DECIMALSEPARATOR \".\" } \n";
    if (list) result += "SETTING { LISTSEPARATOR \",\" } \n";
    if (measurement) result += "SETTING { MEASUREMENT English } \n";
    result += body;
    last.emplace(query, std::move(result));
    return last->second;
  } catch (const platform::AutomationError& e) {
    gStatusMgr->OrvMsgBox(LocalString(1) + kCrLf + e.description, platform::kIconStop, kProduct);
    return kNone;
  }
}

}  // namespace

std::shared_ptr<Collection> clsRGManager::ExecuteReport(std::string& strQuery, std::shared_ptr<Collection>& colResults) {
  clsSorter sorter;
  return RunReport(strQuery, colResults, [&](const ReportResult& result, Collection& col) {
    CollectReportObjects(LevelItems(result.doc.child("OrvReport")), col, sorter);
  });
}

std::shared_ptr<Collection> clsRGManager::ExecutePropertyReport(std::string& strQuery, std::string& strProperty,
                                                                std::shared_ptr<Collection>& colResults) {
  return RunReport(strQuery, colResults,
                   [&](const ReportResult& result, Collection& col) { CollectPropertyValues(result, strProperty, col); });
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
      [&](const ReportResult& result, Collection& col) {
        CollectReportObjects(LevelItems(result.doc.child("OrvReport")), col, sorter);
      },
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
