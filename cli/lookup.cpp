// Choosing types, diagrams and objects from what a user typed: numbers or
// names, and a clear error listing the candidates when a name is given to
// several.
#include <algorithm>
#include <cctype>

#include "cli/model_commands.h"
#include "orvane/model/names.h"
#include "platform/text.h"

namespace nuvar::cli {

namespace {

bool AllDigits(const std::string& s) {
  return !s.empty() && s.size() < 10 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

template <typename Map>
Long ByNumberOrName(const Map& types, const std::string& text) {
  if (AllDigits(text)) {
    Long n = std::stoi(text);
    return types.count(n) ? n : 0;
  }
  for (auto& [number, t] : types)
    if (t.name == text) return number;
  const std::string folded = platform::FoldKey(text);
  for (auto& [number, t] : types)
    if (platform::FoldKey(t.name) == folded) return number;
  return 0;
}

std::string Candidate(orvane::EncyclopediaImpl& ency, const orvane::ObjectRow& row) {
  const std::string* tn = ency.metamodel().TypeName(row.cls, row.type);
  return "ddid " + std::to_string(row.ddid) + " (type " + std::to_string(row.type) + (tn ? " " + *tn : std::string()) + ")";
}

std::string Candidates(orvane::EncyclopediaImpl& ency, const std::vector<orvane::ObjectRow>& rows) {
  std::string list;
  for (std::size_t i = 0; i < rows.size(); ++i) list += (i ? ", " : "") + Candidate(ency, rows[i]);
  return list;
}

// A definition's name as a user may type it: the name, its quoted form, or
// (a keyed type) its qualified name in any quoting or its name part.
bool NameMatches(const orvane::ObjectRow& row, bool keyed, const std::string& text) {
  if (row.name == text) return true;
  orvane::NameParse f = orvane::ParseQualifiedName(text);
  if (!f.ok()) return false;
  if (!keyed) return f.parts.size() == 1 && f.parts[0] == row.name;
  if (f.parts.size() == 1) return f.parts[0] == row.part;
  orvane::NameParse n = orvane::ParseQualifiedName(row.name);
  return n.ok() && n.parts == f.parts;
}

}  // namespace

Long TypeNumber(const orvane::Metamodel& meta, Long cls, const std::string& text) {
  switch (cls) {
    case host::kClassDiagram: return ByNumberOrName(meta.diagrams(), text);
    case host::kClassSymbol: return ByNumberOrName(meta.symbols(), text);
    default: return ByNumberOrName(meta.definitions(), text);
  }
}

Long ChooseDiagram(orvane::EncyclopediaImpl& ency, const std::string& name, Long type) {
  const orvane::Metamodel& meta = ency.metamodel();
  if (type && !meta.Diagram(type)) throw BadInput(std::to_string(type) + " is not a diagram type (nuvar types --diagrams lists them)");
  std::vector<orvane::ObjectRow> found;
  for (auto& [number, t] : meta.diagrams()) {
    if (type && number != type) continue;
    auto rows = ency.store().FindByIdent(host::kClassDiagram, number, name);
    found.insert(found.end(), rows.begin(), rows.end());
  }
  if (found.empty()) {
    std::string what = ency.FullName() + " has no diagram named \"" + name + "\"";
    if (type) what += " of type " + std::to_string(type) + " " + meta.Diagram(type)->name;
    throw BadInput(what);
  }
  if (found.size() > 1)
    throw BadInput(ency.FullName() + " has " + std::to_string(found.size()) + " diagrams named \"" + name +
                   "\": " + Candidates(ency, found) + "; choose one with --diagram-type");
  return found.front().ddid;
}

orvane::ObjectRow ChooseObject(orvane::EncyclopediaImpl& ency, const std::string& text, Long type) {
  orvane::Store& store = ency.store();
  if (AllDigits(text))
    if (auto row = store.GetObject(std::stoi(text)); row && (!type || row->type == type)) return *row;
  const orvane::Metamodel& meta = ency.metamodel();
  std::vector<orvane::ObjectRow> found;
  for (auto& [number, t] : meta.definitions()) {
    if (type && number != type) continue;
    for (auto& row : store.FindAll(host::kClassDefinition, number))
      if (NameMatches(row, t.keyed(), text)) found.push_back(row);
  }
  for (auto& [number, t] : meta.diagrams()) {
    if (type && number != type) continue;
    auto rows = store.FindByIdent(host::kClassDiagram, number, text);
    found.insert(found.end(), rows.begin(), rows.end());
  }
  if (found.empty()) {
    std::string what = ency.FullName() + " has no definition or diagram ";
    what += AllDigits(text) ? "with the id or name \"" + text + "\"" : "named \"" + text + "\"";
    if (type) what += " of type " + std::to_string(type);
    throw BadInput(what);
  }
  if (found.size() > 1)
    throw BadInput(ency.FullName() + " has " + std::to_string(found.size()) + " objects named \"" + text + "\": " +
                   Candidates(ency, found) + "; give the ddid or --type");
  return found.front();
}

}  // namespace nuvar::cli
