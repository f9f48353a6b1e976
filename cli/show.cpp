// `nuvar show`: what an encyclopedia holds, for people. Definitions are
// grouped by type (in type number order) and listed in creation order with
// their ddid, name, properties and lists (in metamodel order), lock state and
// fields; diagrams follow with their symbols: type, name, place, size,
// definition, line ends and parent.
#include <cmath>
#include <sstream>
#include <unordered_map>

#include "cli/commands.h"
#include "orvane/model/names.h"

namespace nuvar::cli {

namespace {

using orvane::ObjectRow;

std::string Number(double v) {
  std::ostringstream s;
  if (v == std::floor(v) && std::fabs(v) < 1e15) s << static_cast<long long>(v);
  else s << v;
  return s.str();
}

std::string InQuotes(const std::string& s) { return "\"" + s + "\""; }

// The name a user typed matches a definition's name, its quoted form, or (for
// a keyed type) its qualified name in any quoting or its name part.
bool NameMatches(const ObjectRow& row, bool keyed, const std::string& filter) {
  // Compared before parsing, so a name that does not parse as a qualified name can still be found
  // by typing it exactly.
  if (row.name == filter) return true;
  orvane::NameParse f = orvane::ParseQualifiedName(filter);
  if (!f.ok()) return false;
  if (!keyed) return f.parts.size() == 1 && f.parts[0] == row.name;
  // A single part selects by name part alone, so it can match several definitions whose other
  // parts differ.
  if (f.parts.size() == 1) return f.parts[0] == row.part;
  // Both sides are compared as parsed parts, which makes differences in quoting disappear.
  orvane::NameParse n = orvane::ParseQualifiedName(row.name);
  return n.ok() && n.parts == f.parts;
}

// Shared by definitions and diagrams. Only what is set is printed, so an unlocked object without
// fields adds no lines.
void PrintLockAndFields(orvane::Store& store, const ObjectRow& row, const char* indent, std::ostream& out) {
  if (!row.checkedOutBy.empty()) out << indent << "Checked Out by: " << row.checkedOutBy << "\n";
  if (row.lock != 0) out << indent << "Lock: " << row.lock << "\n";
  if (!row.frozenBy.empty()) out << indent << "Frozen by: " << row.frozenBy << "\n";
  for (auto& [number, value] : store.Fields(row.ddid)) out << indent << "field " << number << ": " << value << "\n";
}

// The metamodel decides the order. Stored values go into a map for lookup and are erased as they
// are printed, so what remains at the end is what the metamodel loop did not show.
void PrintDefinition(orvane::EncyclopediaImpl& ency, const orvane::DefinitionType& t, const ObjectRow& row,
                     std::ostream& out) {
  orvane::Store& store = ency.store();
  const char* indent = "         ";
  out << "    " << row.ddid << "  " << row.name << "\n";
  auto stored = store.Properties(row.ddid);
  std::unordered_map<std::string, std::string> values(stored.begin(), stored.end());
  for (const orvane::PropertyType& p : t.properties) {
    // Lists are fetched by GetList, not looked up among the stored values; an empty one prints
    // nothing.
    if (p.edit == orvane::EditType::List) {
      auto entries = store.GetList(row.ddid, p.name);
      if (!entries.empty()) out << indent << p.name << ": " << ency.ListText(entries) << "\n";
    } else if (auto it = values.find(p.name); it != values.end()) {
      out << indent << p.name << ": " << it->second << "\n";
      values.erase(it);
    }
  }
  // Runs over stored rather than the map, because an unordered_map would give the leftovers in no
  // dependable order.
  for (auto& [name, value] : stored)
    if (values.count(name)) out << indent << name << " (not in the metamodel): " << value << "\n";
  PrintLockAndFields(store, row, indent, out);
}

// Prints one symbol on one line, then its properties below. names holds the symbols of the same
// diagram, which lets line ends and parents be named without a store lookup for each.
void PrintSymbol(orvane::EncyclopediaImpl& ency, const ObjectRow& row,
                 const std::unordered_map<orvane::Long, std::string>& names, std::ostream& out) {
  orvane::Store& store = ency.store();
  const std::string* type = ency.metamodel().TypeName(host::kClassSymbol, row.type);
  out << "         " << row.ddid << "  " << (type ? *type : "symbol type " + std::to_string(row.type)) << " "
      << InQuotes(row.name);
  auto sym = store.GetSymbol(row.ddid);
  // Without a symbol record there is no place, size or definition to show: the line ends after the
  // name and the properties are skipped.
  if (!sym) {
    out << "\n";
    return;
  }
  // Gives "Order" (12) for a symbol in names, and just (12) for a ddid that is not there.
  auto named = [&](orvane::Long ddid) {
    auto it = names.find(ddid);
    return (it != names.end() ? InQuotes(it->second) + " " : std::string()) + "(" + std::to_string(ddid) + ")";
  };
  const orvane::SymbolType* st = ency.metamodel().Symbol(row.type);
  // Lines show their two ends, with 0 printed as nothing; other symbols show place and size. A
  // type the metamodel does not know is treated as not being a line.
  if (st && st->line) {
    out << " from " << (sym->from ? named(sym->from) : "nothing") << " to " << (sym->to ? named(sym->to) : "nothing");
  } else {
    out << " at " << Number(sym->x) << "," << Number(sym->y) << " size " << Number(sym->w) << "x" << Number(sym->h);
  }
  if (sym->definition) {
    // Looked up in the store, since names holds only symbols. If the object is not found, its ddid
    // is still printed.
    auto def = store.GetObject(sym->definition);
    out << ", definition " << (def ? InQuotes(def->name) + " " : std::string()) << "(" << sym->definition << ")";
  } else {
    out << ", no definition";
  }
  if (sym->parent) out << ", in " << named(sym->parent);
  if (sym->child)
    if (auto child = store.GetObject(sym->child)) out << ", child diagram " << InQuotes(child->name) << " (" << child->ddid << ")";
  if (sym->selected) out << ", selected";
  out << "\n";
  for (auto& [name, value] : store.Properties(row.ddid)) out << "              " << name << ": " << value << "\n";
}

}  // namespace

// Both sections hold their headings back until a row passes the filter, so types without a match
// leave no trace. The type number is tested against definitions and diagrams alike, and a number
// known to both would list both.
void Show(orvane::EncyclopediaImpl& ency, const ShowFilter& filter, std::ostream& out) {
  const orvane::Metamodel& meta = ency.metamodel();
  orvane::Store& store = ency.store();
  // An unknown type number is an input error; a known type with no rows ends in "Nothing matches."
  // instead.
  if (filter.type && !meta.Definition(*filter.type) && !meta.Diagram(*filter.type))
    throw BadInput(std::to_string(*filter.type) + " is neither a definition type nor a diagram type");
  bool any = false;

  bool heading = false;
  for (auto& [number, t] : meta.definitions()) {
    if (filter.type && *filter.type != number) continue;
    bool group = false;
    for (const ObjectRow& row : store.FindAll(host::kClassDefinition, number)) {
      if (!filter.name.empty() && !NameMatches(row, t.keyed(), filter.name)) continue;
      if (!heading) out << "Definitions\n";
      if (!group) out << "  " << t.name << " (" << number << ")\n";
      heading = group = any = true;
      PrintDefinition(ency, t, row, out);
    }
  }

  // Reset for the second section's title. any is kept, because the closing message depends on both
  // sections.
  heading = false;
  for (auto& [number, t] : meta.diagrams()) {
    if (filter.type && *filter.type != number) continue;
    bool group = false;
    for (const ObjectRow& row : store.FindAll(host::kClassDiagram, number)) {
      // Diagram names are compared whole, as typed or after PlainName, without the part matching
      // that definitions get.
      if (!filter.name.empty() && row.name != filter.name && row.name != orvane::PlainName(filter.name)) continue;
      if (!heading) out << "Diagrams\n";
      if (!group) out << "  " << t.name << " (" << number << ")\n";
      heading = group = any = true;
      out << "    " << row.ddid << "  " << row.name << "\n";
      for (auto& [name, value] : store.Properties(row.ddid)) out << "         " << name << ": " << value << "\n";
      PrintLockAndFields(store, row, "         ", out);
      auto symbols = store.SymbolsOf(row.ddid, 0, "");
      std::unordered_map<orvane::Long, std::string> names;
      // Filled completely before printing starts, since a line may refer to a symbol that comes
      // later in the list.
      for (auto& s : symbols) names.emplace(s.ddid, s.name);
      for (auto& s : symbols) PrintSymbol(ency, s, names, out);
    }
  }
  if (!any) out << (filter.type || !filter.name.empty() ? "Nothing matches.\n" : "The encyclopedia is empty.\n");
}

// Opens the encyclopedia for reading, then leaves the work to the overload above, which also
// serves callers that already have one open.
void Show(const std::string& encyclopedia, const ShowFilter& filter, std::ostream& out) {
  auto ency = OpenEncyclopedia(encyclopedia, Access::Read);
  Show(*ency, filter, out);
}

}  // namespace nuvar::cli
