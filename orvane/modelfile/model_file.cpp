// Importing a model file. The text is read into records (model_reader.h),
// then every record is checked against the metamodel and every reference is
// resolved in memory, and only then is the whole model written, row by row
// through the store, in one transaction. A bad file raises before the first
// write, and a failing write rolls everything back.
//
// References are resolved with maps from (type, identity) to the definitions
// of the file, and a cache of the look-ups of definitions already in the
// encyclopedia, so that an import makes no query per list entry.
#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <unordered_set>

#include "orvane/model/names.h"
#include "orvane/modelfile/model_file.h"
#include "orvane/modelfile/model_reader.h"
#include "platform/text.h"

namespace orvane {

namespace {

using namespace model;

constexpr Long kFieldName = 12;  // a definition's name; not settable

// A definition an import refers to: one of the file or implied by it (index),
// or one already in the encyclopedia (ddid).
struct Ref {
  Long ddid = 0;
  std::int32_t index = -1;
  bool found() const { return ddid != 0 || index >= 0; }
};

// A list entry that names no definition yet creates one (a non-keyed type
// only), as the tool does when an entry is added by name.
struct Implied {
  const DefinitionType* type;
  std::string name;
  std::int32_t before;  // written just before this definition of the file
};

// What a symbol refers to outside its diagram.
struct SymbolLinks {
  Ref definition;
  Long childDdid = 0;            // an existing child diagram
  std::int32_t childIndex = -1;  // or one of the file
};

// Keys of the maps from (type, identity): "N<type>" and the name of a
// non-keyed definition, "K<type>", the key entries ("#<index>" of the file or
// the ddid) and the name part of a keyed one.
std::string PlainKey(Long type, std::string_view name) {
  std::string k = "N";
  k += std::to_string(type);
  k += '\x1f';
  k += name;
  return k;
}

std::string KeyedKey(Long type, const std::vector<Ref>& keys, std::string_view part) {
  std::string k = "K";
  k += std::to_string(type);
  for (const Ref& r : keys) {
    k += '\x1f';
    if (r.index >= 0) k += '#';
    k += std::to_string(r.index >= 0 ? Long{r.index} : r.ddid);
  }
  k += '\x1f';
  k += part;
  return k;
}

std::string DiagramKey(Long type, std::string_view name) {
  std::string k = std::to_string(type);
  k += '\x1f';
  k += name;
  return k;
}

bool IsNumber(const std::string& text) {
  try {
    (void)host::Variant(text).ToDouble();
    return true;
  } catch (const platform::AutomationError&) {
    return false;
  }
}

// A type given by name (or by its number as a text) in a model file: the
// name as the metamodel has it, else in any letter case.
template <typename Map>
Long TypeByName(const Map& types, const std::string& text) {
  for (auto& [number, t] : types)
    if (t.name == text) return number;
  const std::string folded = platform::FoldKey(text);
  for (auto& [number, t] : types)
    if (platform::FoldKey(t.name) == folded) return number;
  if (!text.empty() && text.size() < 10 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
    if (types.count(std::stoi(text))) return std::stoi(text);
  return 0;
}

bool IsLocked(const ObjectRow& row) { return !row.checkedOutBy.empty() || row.lock != 0 || !row.frozenBy.empty(); }

// Why an object may not be written, as the object model says it.
std::string LockReason(const ObjectRow& row) {
  if (!row.checkedOutBy.empty()) return "is checked out by " + row.checkedOutBy;
  if (row.lock != 0) return "is locked";
  return "is frozen by " + row.frozenBy;
}

bool SameLock(const ObjectRow& row, const Lock& l) {
  if (!l) return !IsLocked(row);
  return row.checkedOutBy == l->checkedOutBy && row.lock == l->lock && row.frozenBy == l->frozenBy;
}

class Importer {
 public:
  Importer(EncyclopediaImpl& ency, Model& model, const ImportOptions& options)
      : ency_(ency), store_(ency.store()), meta_(ency.metamodel()), m_(model), opt_(options),
        fileCount_(model.definitions.size()) {}

  ImportStats Run() {
    // Checked and written under one write lock: what the checks found new is
    // still new when it is written, whoever else imports into the file.
    StoreTransaction tx(store_);
    ResolveTypeNames();
    CheckDefinitions();
    ResolveKeys();
    ResolveLists();
    CheckDiagrams();
    ImportStats stats = Write();
    tx.Commit();
    return stats;
  }

 private:
  [[noreturn]] void Fail(std::size_t def, const std::string& what) const {
    throw ModelError(DefinitionLabel(def, m_.definitions[def].name) + ": " + what);
  }

  void ResolveTypeNames() {
    for (std::size_t i = 0; i < fileCount_; ++i) {
      Definition& d = m_.definitions[i];
      if (d.typeName.empty()) continue;
      d.type = TypeByName(meta_.definitions(), d.typeName);
      if (!d.type) Fail(i, Quoted(d.typeName) + " is not a definition type");
    }
    for (std::size_t k = 0; k < m_.diagrams.size(); ++k) {
      Diagram& d = m_.diagrams[k];
      const std::string label = DiagramLabel(k, d.name);
      if (!d.typeName.empty() && !(d.type = TypeByName(meta_.diagrams(), d.typeName)))
        throw ModelError(label + ": " + Quoted(d.typeName) + " is not a diagram type");
      for (std::size_t j = 0; j < d.symbols.size(); ++j) {
        Symbol& sym = d.symbols[j];
        if (!sym.typeName.empty() && !(sym.type = TypeByName(meta_.symbols(), sym.typeName)))
          throw ModelError(SymbolLabel(label, j, sym.id) + ": " + Quoted(sym.typeName) + " is not a symbol type");
        if (sym.child && !sym.childTypeName.empty() && !(sym.child->first = TypeByName(meta_.diagrams(), sym.childTypeName)))
          throw ModelError(SymbolLabel(label, j, sym.id) + ": \"child\": " + Quoted(sym.childTypeName) +
                           " is not a diagram type");
      }
    }
  }

  Long ExistingCount(Long cls, Long type) {
    auto [it, added] = counts_.try_emplace((static_cast<std::int64_t>(cls) << 32) | static_cast<std::uint32_t>(type), 0);
    if (added) it->second = store_.CountOfType(cls, type);
    return it->second;
  }

  const std::string& NameOf(const Ref& r) {
    static const std::string none;
    if (r.index >= 0) {
      auto i = static_cast<std::size_t>(r.index);
      return i < fileCount_ ? m_.definitions[i].name : implied_[i - fileCount_].name;
    }
    auto [it, added] = existingNames_.try_emplace(r.ddid);
    if (added)
      if (auto row = store_.GetObject(r.ddid)) it->second = row->name;
    return it != existingNames_.end() ? it->second : none;
  }

  // The name a keyed definition is shown by, for messages.
  std::string ShownName(const std::vector<Ref>& keys, const std::string& part) {
    std::vector<std::string> parts;
    for (const Ref& k : keys) parts.push_back(NameOf(k));
    parts.push_back(part);
    return JoinQualifiedName(parts);
  }

  // ------------------------------------------------------------ look-ups

  Ref FindPlain(Long type, const std::string& plain) {
    std::string key = PlainKey(type, plain);
    if (auto it = file_.find(key); it != file_.end()) return Ref{0, it->second};
    if (ExistingCount(host::kClassDefinition, type) == 0) return {};
    auto [it, added] = existing_.try_emplace(std::move(key), 0);
    if (added) {
      auto rows = store_.FindByIdent(host::kClassDefinition, type, plain);
      if (!rows.empty()) it->second = rows.front().ddid;
    }
    return Ref{it->second, -1};
  }

  Ref FindIdentity(const DefinitionType& t, const std::vector<Ref>& keys, const std::string& part) {
    std::string key = KeyedKey(t.number, keys, part);
    if (auto it = file_.find(key); it != file_.end()) return Ref{0, it->second};
    // Key entries that are definitions of the file are in the encyclopedia
    // only when an update matched them to existing ones.
    bool allExisting = std::all_of(keys.begin(), keys.end(), [this](const Ref& r) { return KnownDdid(r) != 0; });
    if (!allExisting || ExistingCount(host::kClassDefinition, t.number) == 0) return {};
    auto [it, added] = existing_.try_emplace(std::move(key), 0);
    if (added) {
      std::vector<Long> ddids;
      for (const Ref& r : keys) ddids.push_back(KnownDdid(r));
      ObjectRow probe;
      ency_.Identify(t, ddids, part, probe);
      auto rows = store_.FindByIdent(host::kClassDefinition, t.number, probe.ident);
      if (!rows.empty()) it->second = rows.front().ddid;
    }
    return Ref{it->second, -1};
  }

  Ref FindByPart(const DefinitionType& t, const std::string& part) {
    if (ExistingCount(host::kClassDefinition, t.number) > 0) {
      auto rows = store_.FindByPart(host::kClassDefinition, t.number, part);
      if (!rows.empty()) return Ref{rows.front().ddid, -1};
    }
    if (!byPartBuilt_) {
      byPartBuilt_ = true;
      for (std::size_t i = 0; i < fileCount_; ++i)
        if (types_[i]->keyed())
          byPart_.try_emplace(PlainKey(types_[i]->number, m_.definitions[i].name), static_cast<std::int32_t>(i));
    }
    if (auto it = byPart_.find(PlainKey(t.number, part)); it != byPart_.end()) return Ref{0, it->second};
    return {};
  }

  // The definition of a type that a text names, as list entries name them:
  // a name (quoted if needed), or a keyed definition's qualified name or name part.
  Ref Find(const DefinitionType& t, const std::string& text) {
    if (!t.keyed()) {
      std::string plain = PlainName(text);
      return plain.empty() ? Ref{} : FindPlain(t.number, plain);
    }
    NameParse p = ParseQualifiedName(text);
    if (!p.ok()) return {};
    if (p.parts.size() == 1) return FindByPart(t, p.parts[0]);
    if (p.parts.size() != t.keys.size() + 1) return {};
    std::vector<Ref> keys;
    for (std::size_t k = 0; k < t.keys.size(); ++k) {
      const DefinitionType* kt = meta_.Definition(t.properties[t.keys[k]].target);
      // A keyed key target's name is a qualified name of its own.
      Ref r = kt ? Find(*kt, kt->keyed() ? p.parts[k] : QuoteIfNeeded(p.parts[k])) : Ref{};
      if (!r.found()) return {};
      keys.push_back(r);
    }
    return FindIdentity(t, keys, p.parts.back());
  }

  const DefinitionType& TargetOf(std::size_t def, const PropertyType& p) const {
    const DefinitionType* t = meta_.Definition(p.target);
    if (!t) Fail(def, "list " + Quoted(p.name) + " refers to definition type " + std::to_string(p.target) +
                          ", which is not in the metamodel");
    return *t;
  }

  // Resolves a list entry of a definition of the file; a missing non-keyed
  // definition is implied. Answers nothing for a keyed target not found.
  Ref Entry(std::size_t def, const PropertyType& p, const std::string& text, const char* what) {
    const DefinitionType& target = TargetOf(def, p);
    if (target.keyed()) return Find(target, text);
    std::string plain = PlainName(text);
    if (plain.empty()) Fail(def, std::string(what) + " " + Quoted(p.name) + " holds an empty name");
    Ref r = FindPlain(target.number, plain);
    if (r.index >= static_cast<std::int32_t>(fileCount_)) {
      auto& im = implied_[static_cast<std::size_t>(r.index) - fileCount_];
      im.before = std::min(im.before, static_cast<std::int32_t>(def));
    }
    if (r.found()) return r;
    if (std::string problem = NameProblem(plain); !problem.empty())
      Fail(def, std::string(what) + " " + Quoted(p.name) + ": " + Quoted(plain) + " " + problem);
    auto index = static_cast<std::int32_t>(fileCount_ + implied_.size());
    file_.emplace(PlainKey(target.number, plain), index);
    implied_.push_back(Implied{&target, std::move(plain), static_cast<std::int32_t>(def)});
    return Ref{0, index};
  }

  // ------------------------------------------------------------ definitions

  void CheckValue(std::size_t def, const PropertyType& p, const Value& v) const {
    switch (p.edit) {
      case EditType::Boolean:
        if (v.kind == Value::Kind::Number || (v.kind == Value::Kind::Text && v.text != "T" && v.text != "F" && !v.text.empty()))
          Fail(def, Quoted(p.name) + " takes T or F, not " + (v.kind == Value::Kind::Number ? v.text : Quoted(v.text)));
        break;
      case EditType::Number:
        if (v.kind == Value::Kind::Boolean)
          Fail(def, Quoted(p.name) + " takes a number, not " + (v.text == "T" ? "true" : "false"));
        if (v.kind == Value::Kind::Text && !v.text.empty() && !IsNumber(v.text))
          Fail(def, Quoted(p.name) + " takes a number, not " + Quoted(v.text));
        break;
      default:
        if (v.kind != Value::Kind::Text) Fail(def, "property " + Quoted(p.name) + " must be a text");
        break;
    }
  }

  // The ddid a reference has before anything is written: an existing
  // definition's, or that of the existing one an update matched; 0 otherwise.
  Long KnownDdid(const Ref& r) const {
    if (r.index < 0) return r.ddid;
    auto i = static_cast<std::size_t>(r.index);
    return i < target_.size() ? target_[i] : 0;
  }

  // Matches a definition of the file to an existing one (an update), or
  // refuses it as a duplicate.
  void Existing(std::size_t i, const std::string& shown, Long ddid) {
    if (!opt_.update) Fail(i, types_[i]->name + " " + shown + " exists already (ddid " + std::to_string(ddid) + ")");
    if (!claimed_.insert(ddid).second) return;  // two of the file name one object: the second is new
    target_[i] = ddid;
  }

  void CheckDefinitions() {
    target_.assign(fileCount_, 0);
    types_.resize(fileCount_);
    keys_.resize(fileCount_);
    lists_.resize(fileCount_);
    for (std::size_t i = 0; i < fileCount_; ++i) {
      Definition& d = m_.definitions[i];
      const DefinitionType* t = meta_.Definition(d.type);
      if (!t) Fail(i, std::to_string(d.type) + " is not a definition type");
      if (std::string problem = NameProblem(d.name); !problem.empty()) Fail(i, "\"name\" " + problem);
      types_[i] = t;
      for (auto& [name, value] : d.properties) {
        const PropertyType* p = t->Property(*name);
        if (!p) Fail(i, t->name + " has no property " + Quoted(*name));
        if (p->edit == EditType::List) Fail(i, Quoted(*name) + " is a list property; give its entries under \"lists\"");
        CheckValue(i, *p, value);
      }
      for (auto& [number, value] : d.fields)
        if (number == kFieldName) Fail(i, "field 12 holds the name and cannot be set");
      std::size_t keysGiven = 0;
      for (auto& [name, entries] : d.lists) {
        const PropertyType* p = t->Property(*name);
        if (!p) Fail(i, t->name + " has no property " + Quoted(*name));
        if (p->edit != EditType::List) Fail(i, Quoted(*name) + " is not a list property");
        (void)TargetOf(i, *p);
        if (p->key && !entries.empty()) ++keysGiven;
      }
      if (t->keyed() && keysGiven > 0) {
        for (std::size_t k : t->keys) {
          const PropertyType& kp = t->properties[k];
          auto it = std::find_if(d.lists.begin(), d.lists.end(), [&](auto& l) { return *l.first == kp.name; });
          if (it == d.lists.end() || it->second.size() != 1)
            Fail(i, "key list " + Quoted(kp.name) + " must hold exactly one entry");
        }
        pendingKeyed_.push_back(i);
      }
      if (!t->keyed()) {
        auto [it, added] = file_.emplace(PlainKey(d.type, d.name), static_cast<std::int32_t>(i));
        if (!added)
          Fail(i, t->name + " " + Quoted(d.name) + " is given twice (also " +
                      DefinitionLabel(static_cast<std::size_t>(it->second), d.name) + ")");
        if (ExistingCount(host::kClassDefinition, d.type) > 0) {
          auto rows = store_.FindByIdent(host::kClassDefinition, d.type, d.name);
          if (!rows.empty()) Existing(i, Quoted(d.name), rows.front().ddid);
        }
      } else if (keysGiven == 0 && opt_.update && ExistingCount(host::kClassDefinition, d.type) > 0) {
        // A keyed definition without keys is known by its name part alone.
        for (auto& row : store_.FindByPart(host::kClassDefinition, d.type, d.name))
          if (row.ident.empty() && !claimed_.count(row.ddid)) {
            Existing(i, Quoted(d.name), row.ddid);
            break;
          }
      }
    }
  }

  // The key entries of a keyed definition; nothing while one of them names a
  // keyed definition whose own identity is not known yet.
  std::optional<std::vector<Ref>> KeyEntries(std::size_t i, std::string* unresolved) {
    const DefinitionType& t = *types_[i];
    Definition& d = m_.definitions[i];
    std::vector<Ref> keys;
    for (std::size_t k : t.keys) {
      const PropertyType& kp = t.properties[k];
      auto it = std::find_if(d.lists.begin(), d.lists.end(), [&](auto& l) { return *l.first == kp.name; });
      const std::string& text = it->second.front();
      Ref r = Entry(i, kp, text, "key list");
      if (!r.found()) {
        if (unresolved)
          *unresolved = "key list " + Quoted(kp.name) + ": " + Quoted(text) + " names no " + TargetOf(i, kp).name;
        return std::nullopt;
      }
      keys.push_back(r);
    }
    return keys;
  }

  // Keyed identities, repeated while some are found: a key entry may name a
  // keyed definition that comes later in the file.
  void ResolveKeys() {
    std::vector<std::size_t> pending = std::move(pendingKeyed_);
    while (!pending.empty()) {
      std::vector<std::size_t> later;
      for (std::size_t i : pending) {
        auto keys = KeyEntries(i, nullptr);
        if (!keys) {
          later.push_back(i);
          continue;
        }
        const DefinitionType& t = *types_[i];
        const std::string& part = m_.definitions[i].name;
        std::string key = KeyedKey(t.number, *keys, part);
        if (auto it = file_.find(key); it != file_.end())
          Fail(i, t.name + " " + ShownName(*keys, part) + " is given twice (also " +
                      DefinitionLabel(static_cast<std::size_t>(it->second), part) + ")");
        Ref existing = FindIdentity(t, *keys, part);
        if (existing.found()) Existing(i, ShownName(*keys, part), existing.ddid);
        file_.emplace(std::move(key), static_cast<std::int32_t>(i));
        keys_[i] = std::move(*keys);
        keyedOrder_.push_back(i);
      }
      if (later.size() == pending.size()) {
        std::string why;
        (void)KeyEntries(later.front(), &why);
        Fail(later.front(), why);
      }
      pending = std::move(later);
    }
  }

  void ResolveLists() {
    for (std::size_t i = 0; i < fileCount_; ++i) {
      const DefinitionType& t = *types_[i];
      for (auto& [name, entries] : m_.definitions[i].lists) {
        const PropertyType& p = *t.Property(*name);
        if (!p.key) {
          std::vector<Ref> refs;
          refs.reserve(entries.size());
          for (const std::string& text : entries) {
            Ref r = Entry(i, p, text, "list");
            if (!r.found()) Fail(i, "list " + Quoted(p.name) + ": " + Quoted(text) + " names no " + TargetOf(i, p).name);
            refs.push_back(r);
          }
          lists_[i].emplace_back(&p, std::move(refs));
        }
        entries = {};  // the names are no longer needed
      }
    }
  }

  // ------------------------------------------------------------ diagrams

  void CheckFreeText(const std::string& label, const Properties& props) const {
    for (auto& [name, value] : props)
      if (value.kind != Value::Kind::Text) throw ModelError(label + ": property " + Quoted(*name) + " must be a text");
  }

  void CheckDiagrams() {
    diagramTarget_.assign(m_.diagrams.size(), 0);
    symbolTarget_.resize(m_.diagrams.size());
    std::unordered_map<std::string, std::int32_t> diagrams;
    for (std::size_t k = 0; k < m_.diagrams.size(); ++k) {
      const Diagram& d = m_.diagrams[k];
      std::string label = DiagramLabel(k, d.name);
      const DiagramType* dt = meta_.Diagram(d.type);
      if (!dt) throw ModelError(label + ": " + std::to_string(d.type) + " is not a diagram type");
      if (std::string problem = NameProblem(d.name); !problem.empty()) throw ModelError(label + ": \"name\" " + problem);
      auto [it, added] = diagrams.emplace(DiagramKey(d.type, d.name), static_cast<std::int32_t>(k));
      if (!added)
        throw ModelError(label + ": " + dt->name + " " + Quoted(d.name) + " is given twice (also " +
                         DiagramLabel(static_cast<std::size_t>(it->second), d.name) + ")");
      if (ExistingCount(host::kClassDiagram, d.type) > 0) {
        auto rows = store_.FindByIdent(host::kClassDiagram, d.type, d.name);
        if (!rows.empty()) {
          if (!opt_.update)
            throw ModelError(label + ": " + dt->name + " " + Quoted(d.name) + " exists already (ddid " +
                             std::to_string(rows.front().ddid) + ")");
          diagramTarget_[k] = rows.front().ddid;
        }
      }
      CheckFreeText(label, d.properties);
    }
    links_.resize(m_.diagrams.size());
    for (std::size_t k = 0; k < m_.diagrams.size(); ++k) CheckSymbols(k, diagrams);
  }

  void CheckSymbols(std::size_t k, const std::unordered_map<std::string, std::int32_t>& diagrams) {
    Diagram& d = m_.diagrams[k];
    std::string dlabel = DiagramLabel(k, d.name);
    std::vector<SymbolLinks>& links = links_[k];
    links.resize(d.symbols.size());
    std::unordered_map<Long, Long> placed;  // nodes of a type placed on the grid so far
    for (std::size_t j = 0; j < d.symbols.size(); ++j) {
      Symbol& s = d.symbols[j];
      SymbolLinks& l = links[j];
      auto fail = [&](const std::string& what) { throw ModelError(SymbolLabel(dlabel, j, s.id) + ": " + what); };
      const SymbolType* st = meta_.Symbol(s.type);
      if (!st) fail(std::to_string(s.type) + " is not a symbol type");
      if (std::string problem = NameProblem(s.name); !problem.empty()) fail("\"name\" " + problem);
      if ((s.from >= 0 || s.to >= 0) && !st->line)
        fail(std::string(s.from >= 0 ? "\"from\"" : "\"to\"") + " is for lines, and " + st->name + " symbols are not lines");
      if (s.parent == static_cast<std::int32_t>(j)) fail("\"parent\" names the symbol itself");

      const DefinitionType* defType = st->definition ? meta_.Definition(st->definition) : nullptr;
      if (s.attach == Symbol::Attach::Named) {
        if (!defType) fail(st->name + " symbols have no definition");
        l.definition = Find(*defType, s.definition);
        if (!l.definition.found()) fail("\"definition\" " + Quoted(s.definition) + " names no " + defType->name);
      } else if (s.attach == Symbol::Attach::ByName && defType && !s.name.empty()) {
        // As CreateSymbol: a keyed definition only by its complete qualified name.
        bool complete = true;
        if (defType->keyed()) {
          NameParse p = ParseQualifiedName(s.name);
          complete = p.ok() && p.parts.size() == defType->keys.size() + 1;
        }
        if (complete) l.definition = Find(*defType, s.name);
      }

      if (s.child) {
        const DiagramType* ct = meta_.Diagram(s.child->first);
        if (!ct) fail("\"child\": " + std::to_string(s.child->first) + " is not a diagram type");
        if (auto it = diagrams.find(DiagramKey(s.child->first, s.child->second)); it != diagrams.end()) {
          l.childIndex = it->second;
        } else {
          auto rows = ExistingCount(host::kClassDiagram, s.child->first) > 0
                          ? store_.FindByIdent(host::kClassDiagram, s.child->first, s.child->second)
                          : std::vector<ObjectRow>{};
          if (rows.empty()) fail("\"child\" names no " + ct->name + " " + Quoted(s.child->second));
          l.childDdid = rows.front().ddid;
        }
      }
      if (!s.properties.empty()) CheckFreeText(SymbolLabel(dlabel, j, s.id), s.properties);

      if (!st->line) {
        // Missing sizes come from the symbol type, missing places from the
        // grid of free places that CreateSymbol uses.
        if (!s.w) s.w = st->width;
        if (!s.h) s.h = st->height;
        Long n = placed[s.type]++;
        if (!s.x) s.x = 40 + static_cast<double>(n % 5) * (*s.w + 60) + *s.w;
        if (!s.y) s.y = 40 + static_cast<double>(n / 5) * (*s.h + 60) + *s.h;
      }
    }
    // Parents must not make a cycle.
    std::vector<char> state(links.size(), 0);  // 0 not seen, 1 on the path being walked, 2 checked
    for (std::size_t j = 0; j < links.size(); ++j) {
      std::vector<std::size_t> path;
      for (std::size_t at = j; state[at] != 2;) {
        if (state[at] == 1)
          throw ModelError(SymbolLabel(dlabel, at, d.symbols[at].id) + ": its \"parent\" chain comes back to it");
        state[at] = 1;
        path.push_back(at);
        if (d.symbols[at].parent < 0) break;
        at = static_cast<std::size_t>(d.symbols[at].parent);
      }
      for (std::size_t p : path) state[p] = 2;
    }
    // An updated diagram's symbols by the ids export gives them: "s<n>" is
    // its n-th symbol, when the type is the same.
    if (Long target = diagramTarget_[k]) {
      auto existing = store_.SymbolsOf(target, 0, "");
      auto& matched = symbolTarget_[k];
      matched.assign(d.symbols.size(), 0);
      std::unordered_set<Long> taken;
      for (std::size_t j = 0; j < d.symbols.size(); ++j) {
        const auto& id = d.symbols[j].id;
        if (!id || id->size() < 2 || (*id)[0] != 's' || id->size() > 10) continue;
        if (!std::all_of(id->begin() + 1, id->end(), [](unsigned char c) { return std::isdigit(c); })) continue;
        std::size_t n = std::stoul(id->substr(1));
        if (n == 0 || n > existing.size() || existing[n - 1].type != d.symbols[j].type) continue;
        if (taken.insert(existing[n - 1].ddid).second) matched[j] = existing[n - 1].ddid;
      }
      // Symbols with ids of their own (added by hand, say) are known by type
      // and name, in order, so that importing the same file again changes nothing.
      for (std::size_t j = 0; j < d.symbols.size(); ++j) {
        if (matched[j]) continue;
        for (const ObjectRow& row : existing)
          if (row.type == d.symbols[j].type && row.name == d.symbols[j].name && taken.insert(row.ddid).second) {
            matched[j] = row.ddid;
            break;
          }
      }
    }
    for (Symbol& s : d.symbols) {  // no longer needed
      s.id.reset();
      s.definition = {};
    }
  }

  // ------------------------------------------------------------ writing

  Long DdidOf(const Ref& r) const { return r.index >= 0 ? ddids_[static_cast<std::size_t>(r.index)] : r.ddid; }

  void WriteProperties(Long ddid, const Properties& props, const Fields& fields) {
    for (auto& [name, value] : props) store_.SetProperty(ddid, *name, value.text);
    for (auto& [number, value] : fields) store_.SetField(ddid, number, value);
  }

  static void SetLock(ObjectRow& row, const Lock& s) {
    if (!s) return;
    row.checkedOutBy = s->checkedOutBy;
    row.lock = s->lock;
    row.frozenBy = s->frozenBy;
  }

  // The identity and shown name of a keyed definition of the file whose key
  // targets are written. Their names are known here, except those of keyed
  // key targets (shown by qualified names made while writing): the store has those.
  void Identify(std::size_t i, const std::vector<Long>& keys, ObjectRow& row) {
    const DefinitionType& t = *types_[i];
    bool keyedTargets = false;
    std::vector<std::string> names;
    for (std::size_t k = 0; k < keys_[i].size(); ++k) {
      const DefinitionType* kt = meta_.Definition(t.properties[t.keys[k]].target);
      keyedTargets = keyedTargets || (kt && kt->keyed());
      names.push_back(NameOf(keys_[i][k]));
    }
    if (keyedTargets) ency_.Identify(t, keys, m_.definitions[i].name, row);
    else ency_.Identify(t, keys, names, m_.definitions[i].name, row);
  }

  // ------------------------------------------------------------ updating

  void Refuse(const ObjectRow& row, const std::string& why) {
    refused_.push_back(ency_.Describe(row) + " " + why);
  }

  template <typename Pairs, typename Key>
  static bool SameValues(const Pairs& stored, const std::vector<std::pair<Key, std::string>>& wanted) {
    if (stored.size() != wanted.size()) return false;
    std::vector<std::pair<Key, std::string>> a(stored.begin(), stored.end()), b = wanted;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
  }

  static std::vector<std::pair<std::string, std::string>> Wanted(const Properties& props) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& [name, value] : props) out.emplace_back(*name, value.text);
    return out;
  }

  // Writes what differs of an object's properties and fields: the object ends
  // with exactly the file's.
  void ReplaceValues(Long ddid, const Properties& props, const Fields& fields) {
    auto wanted = Wanted(props);
    auto stored = store_.Properties(ddid);
    std::unordered_map<std::string, std::string> keep(stored.begin(), stored.end());
    for (auto& [name, value] : wanted) {
      auto it = keep.find(name);
      if (it == keep.end() || it->second != value) store_.SetProperty(ddid, name, value);
      if (it != keep.end()) keep.erase(it);
    }
    for (auto& [name, value] : keep) store_.DeleteProperty(ddid, name);
    std::unordered_map<Long, std::string> keepFields;
    for (auto& [number, value] : store_.Fields(ddid)) keepFields.emplace(number, value);
    for (auto& [number, value] : fields) {
      auto it = keepFields.find(number);
      if (it == keepFields.end() || it->second != value) store_.SetField(ddid, number, value);
      if (it != keepFields.end()) keepFields.erase(it);
    }
    for (auto& [number, value] : keepFields) store_.DeleteField(ddid, number);
  }

  bool SameValues(Long ddid, const Properties& props, const Fields& fields) {
    return SameValues(store_.Properties(ddid), Wanted(props)) && SameValues(store_.Fields(ddid), fields);
  }

  static void SetLockOf(ObjectRow& row, const Lock& l) {
    row.checkedOutBy = l ? l->checkedOutBy : std::string();
    row.lock = l ? l->lock : 0;
    row.frozenBy = l ? l->frozenBy : std::string();
  }

  // An existing definition takes the file's properties, lists, fields and lock state.
  void UpdateDefinition(std::size_t i) {
    const Long ddid = ddids_[i];
    const Definition& d = m_.definitions[i];
    const DefinitionType& t = *types_[i];
    auto stored = store_.GetObject(ddid);
    if (!stored) return;
    std::vector<std::pair<std::string, std::vector<Long>>> lists;
    for (std::size_t k = 0; k < keys_[i].size(); ++k)
      lists.emplace_back(t.properties[t.keys[k]].name, std::vector<Long>{DdidOf(keys_[i][k])});
    for (auto& [prop, refs] : lists_[i]) {
      if (refs.empty()) continue;
      std::vector<Long> targets;
      for (const Ref& r : refs) targets.push_back(DdidOf(r));
      lists.emplace_back(prop->name, std::move(targets));
    }
    std::sort(lists.begin(), lists.end());
    auto storedLists = store_.Lists(ddid);  // by property name
    const bool same = lists == storedLists && SameValues(ddid, d.properties, d.fields) && SameLock(*stored, d.lock);
    if (same) {
      ++stats_.unchanged;
      return;
    }
    if (IsLocked(*stored)) return Refuse(*stored, LockReason(*stored));
    ++stats_.updated;
    ReplaceValues(ddid, d.properties, d.fields);
    std::unordered_map<std::string, const std::vector<Long>*> old;
    for (auto& [prop, targets] : storedLists) old.emplace(prop, &targets);
    for (auto& [prop, targets] : lists) {
      auto it = old.find(prop);
      if (it == old.end() || *it->second != targets) store_.SetList(ddid, prop, targets);
      if (it != old.end()) old.erase(it);
    }
    for (auto& [prop, targets] : old) store_.SetList(ddid, prop, {});
    if (!SameLock(*stored, d.lock)) {
      SetLockOf(*stored, d.lock);
      store_.UpdateObject(*stored);
    }
  }

  // An existing diagram takes the file's properties, fields and lock state;
  // answers whether it may be written (its symbols are as writable as it).
  bool UpdateDiagram(std::size_t k, const ObjectRow& stored) {
    const Diagram& d = m_.diagrams[k];
    if (SameValues(stored.ddid, d.properties, d.fields) && SameLock(stored, d.lock)) {
      ++stats_.unchanged;
      return !IsLocked(stored);
    }
    if (IsLocked(stored)) {
      Refuse(stored, LockReason(stored));
      return false;
    }
    ++stats_.updated;
    ReplaceValues(stored.ddid, d.properties, d.fields);
    if (!SameLock(stored, d.lock)) {
      ObjectRow row = stored;
      SetLockOf(row, d.lock);
      store_.UpdateObject(row);
    }
    return true;
  }

  static bool SameSymbol(const SymbolRow& a, const SymbolRow& b) {
    return a.diagram == b.diagram && a.definition == b.definition && a.parent == b.parent && a.from == b.from &&
           a.to == b.to && a.child == b.child && a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h &&
           a.selected == b.selected && a.hasStart == b.hasStart && a.hasEnd == b.hasEnd &&
           (!a.hasStart || (a.sx == b.sx && a.sy == b.sy)) && (!a.hasEnd || (a.ex == b.ex && a.ey == b.ey));
  }

  // ------------------------------------------------------------ writing

  ImportStats Write() {
    std::vector<std::size_t> order(implied_.size());
    for (std::size_t n = 0; n < order.size(); ++n) order[n] = n;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return implied_[a].before < implied_[b].before; });
    ddids_.assign(fileCount_ + implied_.size(), 0);

    StoreTransaction tx(store_);
    // Every row of the file in one transaction, hardly any read back.
    struct Bulk {
      explicit Bulk(Store& s) : store(s) { store.WritingInBulk(true); }
      ~Bulk() { store.WritingInBulk(false); }
      Store& store;
    } bulk(store_);
    std::size_t next = 0;
    std::vector<char> deferred(fileCount_, 0);
    long added = 0;
    for (std::size_t i = 0; i < fileCount_; ++i) {
      for (; next < order.size() && implied_[order[next]].before == static_cast<std::int32_t>(i); ++next) {
        const Implied& im = implied_[order[next]];
        ObjectRow row;
        row.cls = host::kClassDefinition;
        row.type = im.type->number;
        row.name = row.ident = row.part = im.name;
        ddids_[fileCount_ + order[next]] = store_.InsertObject(row);
        ++added;
      }
      if (target_[i]) {  // an update: written once every definition has its ddid
        ddids_[i] = target_[i];
        continue;
      }
      const Definition& d = m_.definitions[i];
      const DefinitionType& t = *types_[i];
      ObjectRow row;
      row.cls = host::kClassDefinition;
      row.type = d.type;
      SetLock(row, d.lock);
      row.name = row.part = d.name;
      if (!t.keyed()) {
        row.ident = d.name;
      } else if (!keys_[i].empty()) {
        // A key target that comes later, or whose own name is not made yet,
        // leaves the identity for after all definitions are written.
        std::vector<Long> keys;
        for (const Ref& r : keys_[i]) {
          keys.push_back(DdidOf(r));
          if (!keys.back() || (r.index >= 0 && static_cast<std::size_t>(r.index) < fileCount_ && deferred[static_cast<std::size_t>(r.index)]))
            deferred[i] = 1;
        }
        if (!deferred[i]) Identify(i, keys, row);
      }
      ddids_[i] = store_.InsertObject(row);
      ++added;
      WriteProperties(ddids_[i], d.properties, d.fields);
    }
    // In the order the identities were found, so that a keyed key target is
    // named before the definitions it keys.
    for (std::size_t i : keyedOrder_) {
      if (!deferred[i]) continue;
      const Definition& d = m_.definitions[i];
      ObjectRow row;
      row.ddid = ddids_[i];
      row.cls = host::kClassDefinition;
      row.type = d.type;
      SetLock(row, d.lock);
      std::vector<Long> keys;
      for (const Ref& r : keys_[i]) keys.push_back(DdidOf(r));
      Identify(i, keys, row);
      store_.UpdateObject(row);
    }
    std::vector<Long> targets;
    for (std::size_t i = 0; i < fileCount_; ++i) {
      held_.insert(ddids_[i]);
      for (const Ref& r : keys_[i]) held_.insert(DdidOf(r));
      for (auto& [prop, refs] : lists_[i])
        for (const Ref& r : refs) held_.insert(DdidOf(r));
      if (target_[i]) {
        UpdateDefinition(i);
        continue;
      }
      const DefinitionType& t = *types_[i];
      for (std::size_t k = 0; k < keys_[i].size(); ++k) {
        store_.InsertList(ddids_[i], t.properties[t.keys[k]].name, {DdidOf(keys_[i][k])});
        // A keyed definition made changes the definitions that key it, as it
        // does through the object model: a client that read a key target's
        // row before the import sees it moved.
        store_.Touch(DdidOf(keys_[i][k]));
      }
      for (auto& [prop, refs] : lists_[i]) {
        targets.clear();
        for (const Ref& r : refs) targets.push_back(DdidOf(r));
        store_.InsertList(ddids_[i], prop->name, targets);
      }
    }
    for (std::size_t n = fileCount_; n < ddids_.size(); ++n) held_.insert(ddids_[n]);

    std::vector<Long> diagrams(m_.diagrams.size());
    std::vector<char> writable(m_.diagrams.size(), 1);
    std::vector<std::optional<ObjectRow>> storedDiagrams(m_.diagrams.size());
    for (std::size_t k = 0; k < m_.diagrams.size(); ++k) {
      const Diagram& d = m_.diagrams[k];
      if (Long target = diagramTarget_[k]) {
        diagrams[k] = target;
        storedDiagrams[k] = store_.GetObject(target);
        if (storedDiagrams[k]) writable[k] = UpdateDiagram(k, *storedDiagrams[k]);
        continue;
      }
      ObjectRow row;
      row.cls = host::kClassDiagram;
      row.type = d.type;
      row.name = row.ident = row.part = d.name;
      SetLock(row, d.lock);
      diagrams[k] = store_.InsertObject(row);
      WriteProperties(diagrams[k], d.properties, d.fields);
      stats_.diagrams++;
    }
    for (Long ddid : diagrams) held_.insert(ddid);
    std::vector<Long> symbols;
    for (std::size_t k = 0; k < m_.diagrams.size(); ++k) {
      const Diagram& d = m_.diagrams[k];
      const std::vector<Long>* matched = diagramTarget_[k] ? &symbolTarget_[k] : nullptr;
      // A symbol of a diagram that may not be written may not be written either.
      auto refuseIn = [&](const ObjectRow& symbol) {
        Refuse(symbol, "is on " + ency_.Describe(*storedDiagrams[k]) + ", which " + LockReason(*storedDiagrams[k]));
      };
      symbols.resize(d.symbols.size());
      for (std::size_t j = 0; j < d.symbols.size(); ++j) {
        const Symbol& s = d.symbols[j];
        if (matched && (*matched)[j]) {
          symbols[j] = (*matched)[j];
          continue;
        }
        ObjectRow row;
        row.cls = host::kClassSymbol;
        row.type = s.type;
        row.name = row.ident = row.part = s.name;
        SetLock(row, s.lock);
        if (!writable[k]) {
          const std::string* tn = meta_.TypeName(host::kClassSymbol, s.type);
          refused_.push_back("a new " + (tn ? *tn : std::string("symbol")) + " " + Quoted(s.name) + " on " +
                             ency_.Describe(*storedDiagrams[k]) + ", which " + LockReason(*storedDiagrams[k]));
        }
        symbols[j] = store_.InsertObject(row);
        if (matched) ++stats_.symbols;
      }
      auto local = [&](std::int32_t pos) { return pos < 0 ? Long{0} : symbols[static_cast<std::size_t>(pos)]; };
      for (std::size_t j = 0; j < d.symbols.size(); ++j) {
        const Symbol& s = d.symbols[j];
        const SymbolLinks& l = links_[k][j];
        SymbolRow r;
        r.diagram = diagrams[k];
        r.definition = l.definition.found() ? DdidOf(l.definition) : 0;
        r.parent = local(s.parent);
        r.from = local(s.from);
        r.to = local(s.to);
        r.child = l.childIndex >= 0 ? diagrams[static_cast<std::size_t>(l.childIndex)] : l.childDdid;
        r.x = s.x.value_or(0);
        r.y = s.y.value_or(0);
        r.w = s.w.value_or(0);
        r.h = s.h.value_or(0);
        r.selected = s.selected;
        if (s.start) {
          r.hasStart = true;
          r.sx = s.start->x;
          r.sy = s.start->y;
        }
        if (s.end) {
          r.hasEnd = true;
          r.ex = s.end->x;
          r.ey = s.end->y;
        }
        if (r.definition) held_.insert(r.definition);
        if (r.child) held_.insert(r.child);
        if (matched && (*matched)[j]) {
          UpdateSymbol(symbols[j], s, r, writable[k], refuseIn);
          continue;
        }
        store_.InsertSymbol(symbols[j], r);
        WriteProperties(symbols[j], s.properties, s.fields);
      }
      if (!matched) {
        stats_.symbols += static_cast<long>(d.symbols.size());
        continue;
      }
      // The symbols the file no longer gives.
      std::unordered_set<Long> kept(matched->begin(), matched->end());
      for (auto& row : store_.SymbolsOf(diagrams[k], 0, "")) {
        if (kept.count(row.ddid) || std::find(symbols.begin(), symbols.end(), row.ddid) != symbols.end()) continue;
        if (!writable[k]) {
          refuseIn(row);
          continue;
        }
        if (IsLocked(row)) {
          Refuse(row, LockReason(row));
          continue;
        }
        store_.DeleteObject(row.ddid);
        ++stats_.deleted;
      }
    }
    if (opt_.prune) Prune(diagrams);
    if (!refused_.empty()) {
      std::string list;
      for (std::size_t n = 0; n < refused_.size() && n < 20; ++n) list += (n ? "; " : "") + refused_[n];
      if (refused_.size() > 20) list += "; and " + std::to_string(refused_.size() - 20) + " more";
      Raise("nothing was written: the update would change " + std::to_string(refused_.size()) +
                (refused_.size() == 1 ? " object that may not be written: " : " objects that may not be written: ") + list,
            kErrObjectLocked);
    }
    tx.Commit();
    store_.WroteInBulk();
    stats_.definitions = added;
    if (!opt_.update) {
      stats_.diagrams = static_cast<long>(m_.diagrams.size());
    }
    return stats_;
  }

  template <typename RefuseIn>
  void UpdateSymbol(Long ddid, const Symbol& s, const SymbolRow& wanted, bool writable, const RefuseIn& refuseIn) {
    auto row = store_.GetObject(ddid);
    auto stored = store_.GetSymbol(ddid);
    if (!row || !stored) return;
    const bool same = row->name == s.name && SameLock(*row, s.lock) && SameSymbol(*stored, wanted) &&
                      SameValues(ddid, s.properties, s.fields);
    if (same) {
      ++stats_.unchanged;
      return;
    }
    if (!writable) return refuseIn(*row);
    if (IsLocked(*row)) return Refuse(*row, LockReason(*row));
    ++stats_.updated;
    if (row->name != s.name || !SameLock(*row, s.lock)) {
      row->name = row->ident = row->part = s.name;
      SetLockOf(*row, s.lock);
      store_.UpdateObject(*row);
    }
    if (!SameSymbol(*stored, wanted)) store_.UpdateSymbol(ddid, wanted);
    ReplaceValues(ddid, s.properties, s.fields);
  }

  // Deletes the definitions and diagrams the file neither holds nor refers to.
  void Prune(const std::vector<Long>& diagrams) {
    std::vector<ObjectRow> doomed;
    for (auto& [type, t] : meta_.definitions())
      for (auto& row : store_.FindAll(host::kClassDefinition, type))
        if (!held_.count(row.ddid)) doomed.push_back(row);
    for (auto& [type, t] : meta_.diagrams())
      for (auto& row : store_.FindAll(host::kClassDiagram, type))
        if (!held_.count(row.ddid)) doomed.push_back(row);
    for (auto& row : doomed) {
      if (IsLocked(row)) {
        Refuse(row, LockReason(row));
        continue;
      }
      if (row.cls == host::kClassDiagram) {
        bool lockedSymbol = false;
        for (auto& symbol : store_.SymbolsOf(row.ddid, 0, ""))
          if (IsLocked(symbol)) {
            Refuse(symbol, LockReason(symbol));
            lockedSymbol = true;
          }
        if (lockedSymbol) continue;
      }
      store_.DeleteObject(row.ddid);
      ++stats_.deleted;
    }
    (void)diagrams;
  }

  EncyclopediaImpl& ency_;
  Store& store_;
  const Metamodel& meta_;
  Model& m_;
  const ImportOptions opt_;
  const std::size_t fileCount_;
  ImportStats stats_;

  // Updates: the existing objects the file's definitions, diagrams and
  // symbols stand for (0: new), what the file holds or refers to (kept by a
  // prune), and the objects that may not be written.
  std::vector<Long> target_;
  std::unordered_set<Long> claimed_;
  std::vector<Long> diagramTarget_;
  std::vector<std::vector<Long>> symbolTarget_;
  std::unordered_set<Long> held_;
  std::vector<std::string> refused_;

  std::vector<const DefinitionType*> types_;  // per definition of the file
  std::vector<std::vector<Ref>> keys_;        // keyed: the key entries (empty: keys not set)
  std::vector<std::vector<std::pair<const PropertyType*, std::vector<Ref>>>> lists_;  // other lists
  std::vector<Implied> implied_;
  std::vector<std::size_t> pendingKeyed_;
  std::vector<std::size_t> keyedOrder_;  // keyed definitions with keys, in the order their identities were found
  std::vector<std::vector<SymbolLinks>> links_;  // per diagram, per symbol
  std::vector<Long> ddids_;                      // per definition of the import, once written

  std::unordered_map<std::string, std::int32_t> file_;  // (type, identity) of the import's definitions
  std::unordered_map<std::string, Long> existing_;      // look-ups in the encyclopedia (0: none)
  std::unordered_map<std::string, std::int32_t> byPart_;
  bool byPartBuilt_ = false;
  std::unordered_map<std::int64_t, Long> counts_;  // objects of a class and type in the encyclopedia
  std::unordered_map<Long, std::string> existingNames_;
};

}  // namespace

ImportStats ImportModel(EncyclopediaImpl& ency, std::string_view json, const std::string& origin,
                        const ImportOptions& options) {
  ImportOptions o = options;
  o.prune = o.prune && o.update;
  try {
    Model model = ReadModel(json);
    return Importer(ency, model, o).Run();
  } catch (const ModelError& e) {
    Raise(origin + ": " + e.what(), kErrBadModel);
  } catch (const platform::AutomationError& e) {
    if (e.number != kErrObjectLocked) throw;
    Raise(origin + ": " + e.description, e.number);
  }
}

}  // namespace orvane
