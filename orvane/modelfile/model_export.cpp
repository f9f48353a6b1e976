// Exporting the whole encyclopedia as a model text: definitions in ddid
// order, then diagrams in ddid order with their symbols. Every object is one
// line of JSON with its keys sorted, so the text is deterministic and diffs
// well. List entries and symbol definitions are written as the tool names
// them (a keyed definition by its qualified name, others quoted if needed),
// which is what the import resolves; symbol ids are their place in the
// diagram ("s1", "s2", ...), so that a re-import exports the same text apart
// from the ddids.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "orvane/model/names.h"
#include "orvane/modelfile/model_file.h"

namespace orvane {

namespace {

using json = nlohmann::json;

// Indent -1 keeps the value on one line, and non-ASCII text is written as it is. With the replace
// handler, invalid UTF-8 becomes U+FFFD; the default handler would throw and lose the whole
// export.
std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Whole numbers lose their fraction: 40.0 is written as 40, while 40.5 stays a double. The limit
// lies below 2^53, so the cast is exact, and testing isfinite first keeps NaN and infinities away
// from it.
json Coordinate(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.0e15) return static_cast<std::int64_t>(v);
  return v;
}

void AddLock(json& o, const ObjectRow& row) {
  o["checkedOutBy"] = row.checkedOutBy;
  o["lock"] = row.lock;
  o["frozenBy"] = row.frozenBy;
}

bool Locked(const ObjectRow& row) { return !row.checkedOutBy.empty() || row.lock != 0 || !row.frozenBy.empty(); }

json PropertiesOf(Store& store, Long ddid) {
  json props = json::object();
  for (auto& [name, value] : store.Properties(ddid)) props[name] = value;
  return props;
}

// Leaves "fields" out when there are none. The numbers become text keys and sort as text, so "10"
// comes before "9".
void AddFields(json& o, Store& store, Long ddid) {
  auto fields = store.Fields(ddid);
  if (fields.empty()) return;
  json& f = o["fields"] = json::object();
  for (auto& [number, value] : fields) f[std::to_string(number)] = value;
}

class Exporter {
 public:
  explicit Exporter(EncyclopediaImpl& ency) : store_(ency.store()), meta_(ency.metamodel()) {}

  std::string Run() {
    // Going through the metamodel's types means that only objects of a type it knows are exported.
    for (auto& [type, t] : meta_.definitions()) {
      auto rows = store_.FindAll(host::kClassDefinition, type);
      std::move(rows.begin(), rows.end(), std::back_inserter(defs_));
    }
    // Sorting must come before byDdid_ is filled, because the map holds positions in defs_.
    std::sort(defs_.begin(), defs_.end(), [](auto& a, auto& b) { return a.ddid < b.ddid; });
    for (std::size_t i = 0; i < defs_.size(); ++i) byDdid_.emplace(defs_[i].ddid, i);

    out_ = "{\n  \"definitions\": [";
    for (std::size_t i = 0; i < defs_.size(); ++i) {
      out_ += i ? ",\n    " : "\n    ";
      out_ += Dump(Definition(defs_[i]));
    }
    out_ += defs_.empty() ? "],\n" : "\n  ],\n";

    std::vector<ObjectRow> diagrams;
    for (auto& [type, t] : meta_.diagrams()) {
      auto rows = store_.FindAll(host::kClassDiagram, type);
      std::move(rows.begin(), rows.end(), std::back_inserter(diagrams));
    }
    std::sort(diagrams.begin(), diagrams.end(), [](auto& a, auto& b) { return a.ddid < b.ddid; });
    out_ += "  \"diagrams\": [";
    for (std::size_t i = 0; i < diagrams.size(); ++i) {
      out_ += i ? ",\n    " : "\n    ";
      WriteDiagram(diagrams[i]);
    }
    out_ += diagrams.empty() ? "]\n}\n" : "\n  ]\n}\n";
    // Moves the text out of the member, so an Exporter is good for one Run.
    return std::move(out_);
  }

 private:
  // How a list entry or a symbol names a definition.
  std::string EntryText(Long ddid) {
    // Points either into defs_ or at the fetched copy, which is declared out here so that it lives
    // until the return.
    const ObjectRow* row = nullptr;
    std::optional<ObjectRow> fetched;
    if (auto it = byDdid_.find(ddid); it != byDdid_.end()) {
      row = &defs_[it->second];
    } else if ((fetched = store_.GetObject(ddid))) {
      row = &*fetched;
    } else {
      return std::string();
    }
    const DefinitionType* t = meta_.Definition(row->type);
    return t && t->keyed() ? row->name : QuoteIfNeeded(row->name);
  }

  json Definition(const ObjectRow& row) {
    const DefinitionType* t = meta_.Definition(row.type);
    json o = json::object();
    o["ddid"] = row.ddid;
    o["type"] = row.type;
    // A keyed definition gives just its name part; its key entries stand under "lists", and the
    // import builds the qualified name from both.
    o["name"] = t && t->keyed() ? row.part : row.name;
    AddLock(o, row);
    o["properties"] = PropertiesOf(store_, row.ddid);
    json& lists = o["lists"] = json::object();
    for (auto& [prop, targets] : store_.Lists(row.ddid)) {
      json& entries = lists[prop] = json::array();
      for (Long target : targets) entries.push_back(EntryText(target));
    }
    AddFields(o, store_, row.ddid);
    return o;
  }

  void WriteDiagram(const ObjectRow& row) {
    json o = json::object();
    o["ddid"] = row.ddid;
    o["type"] = row.type;
    o["name"] = row.name;
    AddLock(o, row);
    o["properties"] = PropertiesOf(store_, row.ddid);
    AddFields(o, store_, row.ddid);
    // The null holds the key's sorted place, after "properties" and before "type", until the loop
    // below writes the array there.
    o["symbols"] = nullptr;  // written below, one symbol a line

    auto symbols = store_.SymbolsOf(row.ddid, 0, "");
    std::unordered_map<Long, std::string> ids;
    // All ids are made before the first symbol is written, since a line may refer to a symbol that
    // comes after it. An updating import takes "s3" as the third row of this same SymbolsOf call,
    // so both sides must keep the same order.
    for (std::size_t j = 0; j < symbols.size(); ++j) ids.emplace(symbols[j].ddid, "s" + std::to_string(j + 1));

    out_ += '{';
    bool first = true;
    for (auto& [key, value] : o.items()) {
      if (!first) out_ += ',';
      first = false;
      out_ += Dump(key) + ':';
      if (key != "symbols") {
        out_ += Dump(value);
        continue;
      }
      out_ += '[';
      for (std::size_t j = 0; j < symbols.size(); ++j) {
        out_ += j ? ",\n      " : "\n      ";
        out_ += Dump(Symbol(symbols[j], ids));
      }
      out_ += symbols.empty() ? "]" : "\n    ]";
    }
    out_ += '}';
  }

  json Symbol(const ObjectRow& row, const std::unordered_map<Long, std::string>& ids) {
    json o = json::object();
    o["ddid"] = row.ddid;
    // Cannot throw as long as the row comes from the list that ids was built from.
    o["id"] = ids.at(row.ddid);
    o["type"] = row.type;
    o["name"] = row.name;
    if (Locked(row)) AddLock(o, row);
    auto sym = store_.GetSymbol(row.ddid);
    // Without a symbol row there is no geometry or link to write, so the object ends with the keys
    // set so far.
    if (!sym) return o;
    o["x"] = Coordinate(sym->x);
    o["y"] = Coordinate(sym->y);
    o["w"] = Coordinate(sym->w);
    o["h"] = Coordinate(sym->h);
    o["definition"] = sym->definition ? json(EntryText(sym->definition)) : json(nullptr);
    // Zero means no link. A ddid outside this diagram is left out too, because ids covers one
    // diagram only.
    auto local = [&](const char* key, Long ddid) {
      if (!ddid) return;
      if (auto it = ids.find(ddid); it != ids.end()) o[key] = it->second;
    };
    local("from", sym->from);
    local("to", sym->to);
    local("parent", sym->parent);
    if (sym->selected) o["selected"] = true;
    if (sym->hasStart) o["start"] = {{"x", sym->sx}, {"y", sym->sy}};
    if (sym->hasEnd) o["end"] = {{"x", sym->ex}, {"y", sym->ey}};
    // The import finds a child diagram by type and name, so these two are written instead of its
    // ddid.
    if (sym->child)
      if (auto child = store_.GetObject(sym->child)) o["child"] = {{"name", child->name}, {"type", child->type}};
    auto props = PropertiesOf(store_, row.ddid);
    if (!props.empty()) o["properties"] = std::move(props);
    AddFields(o, store_, row.ddid);
    return o;
  }

  Store& store_;
  const Metamodel& meta_;
  std::vector<ObjectRow> defs_;
  // From ddid to position in defs_; reordering or removing rows there would make it stale.
  std::unordered_map<Long, std::size_t> byDdid_;
  std::string out_;
};

}  // namespace

std::string ExportModel(EncyclopediaImpl& ency) { return Exporter(ency).Run(); }

}  // namespace orvane
