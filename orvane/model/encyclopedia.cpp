#include "orvane/model/encyclopedia.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "orvane/model/names.h"
#include "orvane/model/objects.h"
#include "orvane/store/postgres_store.h"

namespace orvane {

using host::Variant;

namespace {
constexpr const char* kMetamodelKey = "metamodel";
constexpr const char* kUserPropsFile = "usrprops.txt";
constexpr const char* kCompiledPropsFile = "ORVPROPS.bin";
constexpr char kIdentSep = '\x1f';

// A file's absolute path; a database's location as given.
std::string AbsolutePath(const std::string& path) {
  if (IsDatabaseLocation(path)) return path;
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.lexically_normal().string();
}

// Appends a name part as a list text writes it: quoted as the tool quotes
// names, and also when it holds the list separator, so that the text reads
// back as the same entries.
void AppendListPart(std::string& out, std::string_view part, std::string_view separator) {
  const bool quote = part.empty() || NeedsQuotes(part) ||
                     (!separator.empty() && part.find(separator) != std::string_view::npos);
  if (quote) out += QuoteIfNeeded(part, true);
  else out += part;
}

// Splits a list text at list separators outside double quotes.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}
}  // namespace

Window& Workspace::Open(Long diagram) {
  auto it = windows.find(diagram);
  if (it == windows.end()) it = windows.emplace(diagram, Window{nextHandle++, false}).first;
  return it->second;
}

Long Workspace::DiagramOfHandle(Long handle) const {
  for (auto& [d, w] : windows)
    if (w.handle == handle) return d;
  return 0;
}

EncyclopediaImpl::EncyclopediaImpl(std::unique_ptr<Store> store, std::string path)
    : store_(std::move(store)), path_(std::move(path)) {}

EncyclopediaPtr EncyclopediaImpl::Create(const std::string& path) {
  try {
    auto e = std::make_shared<EncyclopediaImpl>(CreateStore(path), AbsolutePath(path));
    e->store_->SetMeta(kMetamodelKey, e->meta_.ToXml());
    return e;
  } catch (const StoreError& err) {
    Raise(err.what(), kErrStore);
  }
}

EncyclopediaPtr EncyclopediaImpl::Open(const std::string& path, const StoreOptions& options) {
  std::unique_ptr<Store> store;
  try {
    store = OpenStore(path, options);
  } catch (const StoreError& err) {
    Raise(err.what(), kErrStore);
  }
  return Open(std::move(store), AbsolutePath(path));
}

EncyclopediaPtr EncyclopediaImpl::Open(std::unique_ptr<Store> store, const std::string& name) {
  EncyclopediaPtr e;
  try {
    e = std::make_shared<EncyclopediaImpl>(std::move(store), name);
    auto xml = e->store_->GetMeta(kMetamodelKey);
    if (!xml) Raise(name + ": not an encyclopedia (no metamodel)", kErrStore);
    auto r = e->meta_.MergeXml(*xml, name);
    if (!r.ok()) Raise(name + ": its metamodel is damaged: " + r.error, kErrStore);
    e->LoadUserProperties();
  } catch (const StoreError& err) {
    Raise(err.namesFile ? err.description : name + ": " + err.what(), kErrStore);
  }
  return e;
}

void EncyclopediaImpl::LoadUserProperties() {
  lastKeyed_.view = 0;  // the metamodel may change
  // A problem of an earlier load is the current one no longer: it is said again below when it remains.
  if (!userPropsWarning_.empty()) {
    auto it = std::find(warnings_.begin(), warnings_.end(), userPropsWarning_);
    if (it != warnings_.end()) warnings_.erase(it);
    userPropsWarning_.clear();
  }
  // The compiled copy is made from "usrprops.txt" whenever it is missing.
  if (auto compiled = store_->ReadFile(kCompiledPropsFile)) {
    auto r = meta_.MergeUserProperties(*compiled, kCompiledPropsFile);
    if (r.ok()) return;
    warnings_.push_back(r.error);
  }
  auto text = store_->ReadFile(kUserPropsFile);
  if (!text) return;
  auto r = meta_.MergeUserProperties(*text, kUserPropsFile);
  if (!r.ok()) {
    userPropsWarning_ = r.error + " (user properties not loaded)";
    warnings_.push_back(userPropsWarning_);
    return;
  }
  if (!store_->ReadOnly()) store_->WriteFile(kCompiledPropsFile, meta_.UserPropertiesText());
}

bool EncyclopediaImpl::MergeMetamodel(const std::string& xml, const std::string& origin) {
  Metamodel next = meta_;
  auto r = next.MergeXml(xml, origin);
  if (!r.ok()) {
    warnings_.push_back(r.error);
    return false;
  }
  store_->SetMeta(kMetamodelKey, next.ToXml());
  meta_ = std::move(next);
  lastKeyed_.view = 0;
  return true;
}

bool EncyclopediaImpl::SetXML(const std::string& path, bool merge, bool replace) {
  auto refuse = [&](const std::string& why) {
    warnings_.push_back(why);
    ws_.Log("SetXML " + path + ": " + why);
    return false;
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return refuse(path + ": cannot be read");
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return refuse(path + ": cannot be read");
  const std::size_t before = warnings_.size();
  try {
    if (!MergeMetamodel(ss.str(), path)) {
      std::string why = warnings_.back();
      warnings_.resize(before);
      return refuse(why);
    }
  } catch (const StoreError& err) {
    return refuse(path + ": the metamodel cannot be stored: " + err.what());
  }
  ws_.Log("SetXML " + path + ": metamodel merged");
  // The user properties are laid over the new metamodel: those that named a
  // type it did not have before now find it.
  try {
    LoadUserProperties();
  } catch (const StoreError& err) {
    warnings_.push_back(std::string(kCompiledPropsFile) + ": cannot be stored: " + err.what());
  }
  return true;
}

void EncyclopediaImpl::ExecuteReportString(std::string& xml, const std::string& query) {
  // A report reads in a snapshot, never under a write lock: what is held
  // commits with the report's first read, or, when the report read nothing
  // (all of it known already), with the next statement the store sends.
  store_->ReleaseBeforeRead();
  try {
    RunReport(xml, query);
  } catch (...) {
    try {
      store_->Release();
    } catch (const StoreError&) {
      // the report's own failure is the one raised
    }
    throw;
  }
}

void EncyclopediaImpl::RunReport(std::string& xml, const std::string& query) {
  // Callers often send one query several times in a row (the lock-state query
  // goes once per column it reads). While the store's view stays the same, the
  // same query reads the same rows, so the last answer is given again.
  const std::uint64_t view = store_->View();
  if (view != 0 && view == lastReport_.view && query == lastReport_.query) {
    xml = lastReport_.xml;
    return;
  }
  lastReport_.view = 0;
  if (!reportEngine_) Raise("The report language is not available", kErrQueryCannotRun);
  xml = reportEngine_(*this, query);
  // Only small answers are kept: a large one would stay in memory twice.
  constexpr std::size_t kKeptAnswer = 64 * 1024;
  if (view != 0 && xml.size() <= kKeptAnswer && store_->View() == view) lastReport_ = {view, query, xml};
}

std::shared_ptr<host::IMetaModel> EncyclopediaImpl::MetaModel() {
  return std::make_shared<MetaModelImpl>(shared_from_this());
}

std::shared_ptr<host::IObjectList> EncyclopediaImpl::MakeList(std::function<std::vector<ObjectRow>()> load,
                                                               bool creatable) {
  return std::make_shared<ObjectListImpl>(shared_from_this(), std::move(load), readOnly_, creatable);
}

std::shared_ptr<host::IObject> EncyclopediaImpl::Materialize(ObjectRow&& row, bool readOnly, bool lent) {
  auto self = shared_from_this();
  // Not make_shared when lent: a list that lends its items keeps a weak
  // reference to each, which would keep the whole block of an object let go.
  if (!lent && row.cls == host::kClassDefinition)
    return std::make_shared<DefinitionImpl>(self, std::move(row), readOnly);
  switch (row.cls) {
    case host::kClassDiagram: return std::shared_ptr<DiagramImpl>(new DiagramImpl(self, std::move(row), readOnly));
    case host::kClassSymbol: return std::shared_ptr<SymbolImpl>(new SymbolImpl(self, std::move(row), readOnly));
    default: return std::shared_ptr<DefinitionImpl>(new DefinitionImpl(self, std::move(row), readOnly));
  }
}

std::shared_ptr<host::IObject> EncyclopediaImpl::Materialize(const ListRows& lists, const ListRows::Entry& entry,
                                                             bool readOnly) {
  if (entry.cls != host::kClassDefinition) return Materialize(lists.Row(entry), readOnly, false);
  return std::make_shared<DefinitionImpl>(shared_from_this(), lists, entry, readOnly);
}

std::shared_ptr<host::IDefinition> EncyclopediaImpl::DefinitionById(Long ddid, bool readOnly) {
  auto row = store_->GetObject(ddid);
  if (!row || row->cls != host::kClassDefinition) return nullptr;
  return std::make_shared<DefinitionImpl>(shared_from_this(), std::move(*row), readOnly);
}

std::shared_ptr<host::IObjectList> EncyclopediaImpl::GetFilteredDefinitions(const std::string& name, Long type) {
  const DefinitionType* t = meta_.Definition(type);
  Store* store = store_.get();
  if (name.empty()) return MakeList([this, type] { return FindAll(host::kClassDefinition, type); }, true);
  if (!t || !t->keyed()) {
    std::string plain = PlainName(name);
    return MakeList([this, type, plain] { return FindByIdent(host::kClassDefinition, type, plain); }, true);
  }
  // The list keeps its encyclopedia alive: this outlives it.
  auto byIdent = [this, type](std::string ident) {
    return MakeList([this, type, ident = std::move(ident)] { return FindByIdent(host::kClassDefinition, type, ident); },
                    true);
  };
  const std::uint64_t view = names_.CatchUp(*store_);
  if (view != 0 && lastKeyed_.view == view && lastKeyed_.type == type && lastKeyed_.name == name) {
    if (!lastKeyed_.ident) return MakeList({}, true);
    return byIdent(*lastKeyed_.ident);
  }
  const NameParse p = ParseKeyedName(name);
  if (p.parts.size() == 1) {
    std::string part = p.parts[0];
    return MakeList([store, type, part] { return store->FindByPart(host::kClassDefinition, type, part); }, false);
  }
  if (p.parts.size() != t->keys.size() + 1) return MakeList({}, false);
  auto keys = FindKeyEntries(*t, p.parts);
  std::optional<std::string> ident;
  if (keys) ident = KeyedIdent(*keys, p.parts.back());
  // Kept only when the keys were found in the view it began with.
  lastKeyed_.view = 0;
  if (view != 0 && store_->IdentityView() == view) lastKeyed_ = {view, type, name, ident};
  if (!ident) return MakeList({}, true);
  return byIdent(std::move(*ident));
}

bool EncyclopediaImpl::ReadWholeAfterMisses(Long cls, Long type) {
  auto it = std::find_if(typeMisses_.begin(), typeMisses_.end(),
                         [&](const TypeMisses& m) { return m.cls == cls && m.type == type; });
  if (it == typeMisses_.end()) it = typeMisses_.insert(typeMisses_.end(), TypeMisses{cls, type});
  // Misses before the memory last forgot everything say nothing of what a
  // whole read would answer now: one the memory loses as often (another
  // client's commits) would be read again and again for a few look-ups.
  if (it->losses != names_.Losses()) {
    it->losses = names_.Losses();
    it->misses = 0;
  }
  if (++it->misses < it->next) return false;
  it->misses = 0;
  // Asked again after twice as many misses, never often: a larger type may
  // shrink, and misses after a whole read are names the type does not hold
  // (those a conversion is about to make), so that a type that grows by a
  // name at a time is not read whole again and again.
  it->next = std::min<std::uint32_t>(it->next * 2, 1u << 20);
  if (store_->CountOfType(cls, type) > kMostReadWhole) return false;
  // Only what names need is kept of the rows as they are read: a type of a
  // hundred thousand objects takes a few MiB, not every row at once.
  const std::uint64_t view = names_.CatchUp(*store_);
  NameMemory::Idents objects;
  store_->EachIdentOfType(cls, type, [&](Long ddid, std::string_view ident) { objects.Add(ddid, ident); });
  if (store_->IdentityView() == view) names_.NoteEvery(view, cls, type, objects);
  return true;
}

Long EncyclopediaImpl::FirstByIdent(Long cls, Long type, const std::string& ident) {
  std::uint64_t view = names_.CatchUp(*store_);
  if (auto known = names_.First(view, cls, type, ident)) return *known;
  if (view != 0 && ReadWholeAfterMisses(cls, type)) {
    view = names_.CatchUp(*store_);
    if (auto known = names_.First(view, cls, type, ident)) return *known;
  }
  const Long found = store_->FirstIdByIdent(cls, type, ident);
  // Noted only when the read was made in that view (no other client's commit came in between).
  if (store_->IdentityView() == view) names_.NoteFirst(view, cls, type, ident, found);
  return found;
}

std::vector<ObjectRow> EncyclopediaImpl::FindAll(Long cls, Long type) {
  const std::uint64_t view = names_.CatchUp(*store_);
  std::vector<ObjectRow> rows = store_->FindAll(cls, type);
  if (store_->IdentityView() == view) names_.NoteEvery(view, cls, type, rows);
  return rows;
}

std::vector<ObjectRow> EncyclopediaImpl::FindByIdent(Long cls, Long type, const std::string& ident) {
  std::uint64_t view = names_.CatchUp(*store_);
  const std::vector<Long>* known = names_.All(view, cls, type, ident);
  if (!known && view != 0 && ReadWholeAfterMisses(cls, type)) {
    view = names_.CatchUp(*store_);
    known = names_.All(view, cls, type, ident);
  }
  if (known) {
    // Which objects have it is known; their rows are the store's as they are
    // now (remembered there as a rule). Read in that view, or read again.
    // (The store's reads leave the memory as it is: the answer stays put.)
    const std::vector<Long>& ddids = *known;
    std::vector<ObjectRow> rows;
    rows.reserve(ddids.size());
    for (Long d : ddids) {
      auto row = store_->GetObject(d);
      if (!row || row->cls != cls || row->type != type || row->ident != ident) break;
      rows.push_back(std::move(*row));
    }
    if (rows.size() == ddids.size() && store_->IdentityView() == view) return rows;
  }
  std::vector<ObjectRow> rows = store_->FindByIdent(cls, type, ident);
  if (store_->IdentityView() == view) names_.NoteAll(view, cls, type, ident, rows);
  return rows;
}

NameParse EncyclopediaImpl::ParseKeyedName(const std::string& name) {
  NameParse p = ParseQualifiedName(name);
  if (!p.ok()) Raise("\"" + name + "\" is not a qualified name: " + p.error + " at position " + std::to_string(p.position),
                     platform::kErrInvalidCall);
  return p;
}

std::string EncyclopediaImpl::KeyedIdent(const std::vector<Long>& keyTargets, const std::string& part) {
  std::string ident;
  for (Long k : keyTargets) ident += kIdentSep + std::to_string(k);
  ident += kIdentSep;
  ident += part;
  return ident;
}

void EncyclopediaImpl::Identify(const DefinitionType& t, const std::vector<Long>& keyTargets, const std::string& part,
                                ObjectRow& row) const {
  std::vector<std::string> names;
  for (Long k : keyTargets) {
    auto target = store_->GetObject(k);
    names.push_back(target ? target->name : std::string());
  }
  Identify(t, keyTargets, names, part, row);
}

void EncyclopediaImpl::Identify(const DefinitionType&, const std::vector<Long>& keyTargets,
                                const std::vector<std::string>& keyNames, const std::string& part,
                                ObjectRow& row) const {
  std::vector<std::string> shown = keyNames;
  shown.push_back(part);
  row.ident = KeyedIdent(keyTargets, part);
  row.name = JoinQualifiedName(shown);
  row.part = part;
}

Long EncyclopediaImpl::ResolveEntry(Long targetType, const std::string& text, bool create) {
  const DefinitionType& t = EntryType(targetType);
  if (text.empty()) return 0;  // names nothing (an empty name would list every definition)
  if (!t.keyed()) return ResolvePlain(t, PlainName(text), create);
  return ResolveKeyed(t, ParseKeyedName(text).parts, text, create);
}

const DefinitionType& EncyclopediaImpl::EntryType(Long targetType) const {
  const DefinitionType* t = meta_.Definition(targetType);
  if (!t) Raise("definition type " + std::to_string(targetType) + " is not in the metamodel");
  return *t;
}

Long EncyclopediaImpl::ResolveKeyPart(Long targetType, const std::string& part, bool create) {
  const DefinitionType& t = EntryType(targetType);
  if (part.empty()) return 0;
  // A key of a keyed type is written as its own qualified name; any other
  // key's part is its name as it stands.
  if (t.keyed()) return ResolveKeyed(t, ParseKeyedName(part).parts, part, create);
  return ResolvePlain(t, part, create);
}

Long EncyclopediaImpl::ResolvePlain(const DefinitionType& t, const std::string& name, bool create) {
  // A name no definition may have is not looked up (a database refuses some of
  // that text): to create one is refused with the reason (CreateParsed).
  if (!name.empty() && !NameProblem(name).empty()) return create ? CreateParsed(t, {name}, name)->ddid() : 0;
  if (Long found = FirstByIdent(host::kClassDefinition, t.number, name)) return found;
  if (!create || name.empty()) return 0;
  return CreateParsed(t, {name}, name)->ddid();
}

Long EncyclopediaImpl::ResolveKeyed(const DefinitionType& t, const std::vector<std::string>& parts,
                                    const std::string& text, bool create) {
  if (!NameProblem(parts.back()).empty()) return create ? CreateParsed(t, parts, text)->ddid() : 0;
  if (parts.size() == 1) {
    auto rows = store_->FindByPart(host::kClassDefinition, t.number, parts[0]);
    return rows.empty() ? 0 : rows.front().ddid;
  }
  if (parts.size() != t.keys.size() + 1) return 0;
  if (auto keys = FindKeyEntries(t, parts))
    if (Long found = FirstByIdent(host::kClassDefinition, t.number, KeyedIdent(*keys, parts.back())))
      return found;
  if (!create) return 0;
  return CreateParsed(t, parts, text)->ddid();
}

std::optional<std::vector<Long>> EncyclopediaImpl::FindKeyEntries(const DefinitionType& t,
                                                                  const std::vector<std::string>& parts) {
  std::vector<Long> keys;
  for (std::size_t i = 0; i < t.keys.size(); ++i) {
    Long k = ResolveKeyPart(t.properties[t.keys[i]].target, parts[i], false);
    if (!k) return std::nullopt;
    keys.push_back(k);
  }
  return keys;
}

std::vector<Long> EncyclopediaImpl::ResolveListText(Long targetType, const std::string& text) {
  std::vector<Long> out;
  if (text.empty()) return out;
  const std::vector<std::string> entries = SplitList(text);
  // Entries that all name existing definitions are the list as written (the
  // text ListText writes reads back so).
  for (const std::string& entry : entries) {
    Long d = entry.empty() ? 0 : ResolveEntry(targetType, entry, false);
    if (!d) break;
    out.push_back(d);
  }
  if (out.size() == entries.size()) return out;
  // A whole text that names one existing definition is one entry, even when it
  // holds a list separator.
  if (Long whole = ResolveEntry(targetType, text, false)) return {whole};
  // Missing entries are created, all or none: a text that is refused creates nothing.
  out.clear();
  StoreTransaction tx(*store_);
  for (const std::string& entry : entries) {
    if (entry.empty()) Raise("the list text \"" + text + "\" holds an empty entry", platform::kErrInvalidCall);
    Long d = ResolveEntry(targetType, entry, true);
    if (!d) Raise("\"" + entry + "\" does not name a " + *meta_.TypeName(3, targetType), platform::kErrInvalidCall);
    out.push_back(d);
  }
  tx.Commit();
  return out;
}

namespace {
// Appends an entry of a list text: a definition of a type by its name,
// identity and name part.
void AppendEntry(std::string& out, const Metamodel& meta, Long type, std::string_view name, std::string_view ident,
                 std::string_view part, std::string_view separator) {
  const DefinitionType* t = meta.Definition(type);
  if (!t || !t->keyed() || ident.empty()) {
    // A plain name, or the name part of a keyed definition whose keys are not all set.
    AppendListPart(out, t && t->keyed() ? part : name, separator);
    return;
  }
  // A keyed definition by its qualified name, each part written as a list writes it.
  NameParse p = ParseQualifiedName(name);
  if (!p.ok()) {
    out += name;
    return;
  }
  for (std::size_t k = 0; k < p.parts.size(); ++k) {
    if (k) out += '.';
    AppendListPart(out, p.parts[k], separator);
  }
}
}  // namespace

std::string EncyclopediaImpl::ListText(const std::vector<ObjectRow>& entries, const std::string& separator) const {
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) out += separator;
    const ObjectRow& e = entries[i];
    AppendEntry(out, meta_, e.type, e.name, e.ident, e.part, separator);
  }
  return out;
}

std::string EncyclopediaImpl::ListText(const ListRows& lists, std::string_view prop, const std::string& separator) const {
  std::string out;
  bool first = true;
  for (const ListRows::Entry& e : lists.List(prop)) {
    if (!first) out += separator;
    first = false;
    AppendEntry(out, meta_, e.type, lists.Get(e, ListRows::kName), lists.Get(e, ListRows::kIdent),
                lists.Get(e, ListRows::kPart), separator);
  }
  return out;
}

std::string EncyclopediaImpl::Describe(const ObjectRow& row) const {
  const std::string* tn = meta_.TypeName(row.cls, row.type);
  return (tn ? *tn : std::string("object")) + " \"" + row.name + "\" (" + std::to_string(row.ddid) + ")";
}

void EncyclopediaImpl::CheckWritable(Long ddid, bool fetchedReadOnly, const std::string& what,
                                     const ObjectRow* stored) {
  if (fetchedReadOnly) Raise("Update access not available: " + what + " was opened read-only", kErrObjectLocked);
  std::optional<ObjectRow> row;
  if (stored) {
    row = *stored;
  } else {
    store_->Refresh();  // the lock state as it is now, not as a snapshot saw it
    row = store_->GetObjectForUpdate(ddid);
  }
  if (!row) Raise(what + " no longer exists", kErrNoLongerExists);
  if (!row->checkedOutBy.empty())
    Raise("Update access not available: " + what + " is checked out by " + row->checkedOutBy, kErrObjectLocked);
  if (row->lock != 0) Raise("Update access not available: " + what + " is locked", kErrObjectLocked);
  if (!row->frozenBy.empty())
    Raise("Update access not available: " + what + " is frozen by " + row->frozenBy, kErrObjectLocked);
  if (row->cls == host::kClassSymbol) {
    // A symbol is as writable as its diagram.
    if (auto sym = store_->GetSymbol(ddid)) {
      auto dgm = store_->GetObjectForUpdate(sym->diagram);
      if (dgm && (!dgm->checkedOutBy.empty() || dgm->lock != 0 || !dgm->frozenBy.empty()))
        Raise("Update access not available: the diagram of " + what + " is checked out, locked or frozen",
              kErrObjectLocked);
    }
  }
}

std::shared_ptr<host::IDefinition> EncyclopediaImpl::CreateDefinition(const std::string& name, Long type) {
  const DefinitionType* t = meta_.Definition(type);
  if (!t) Raise("definition type " + std::to_string(type) + " is not in the metamodel", platform::kErrInvalidCall);
  if (name.empty()) Raise("a definition needs a name", platform::kErrInvalidCall);
  if (!t->keyed()) return CreateParsed(*t, {PlainName(name)}, name);
  return CreateParsed(*t, ParseKeyedName(name).parts, name);
}

std::shared_ptr<DefinitionImpl> EncyclopediaImpl::CreateParsed(const DefinitionType& t, const std::vector<std::string>& parts,
                                                               const std::string& name) {
  // The name part (a plain name, or a keyed definition's last part) must be one reports can carry.
  if (std::string problem = NameProblem(parts.back()); !problem.empty())
    Raise("the name \"" + Printable(parts.back()) + "\" (" + t.name + ") " + problem, platform::kErrInvalidCall);
  ObjectRow row;
  row.cls = host::kClassDefinition;
  row.type = t.number;
  std::vector<std::pair<const PropertyType*, Long>> keyEntries;
  StoreTransaction tx(*store_);
  if (!t.keyed()) {
    row.name = row.ident = row.part = parts[0];
    if (FirstByIdent(row.cls, row.type, row.ident))
      Raise(t.name + " " + QuoteIfNeeded(row.name) + " exists already", kErrExists);
  } else if (parts.size() == 1) {
    row.name = row.part = parts[0];  // keys are set later, then saved
  } else if (parts.size() == t.keys.size() + 1) {
    std::vector<Long> keys;
    for (std::size_t i = 0; i < t.keys.size(); ++i) {
      const PropertyType& kp = t.properties[t.keys[i]];
      Long k = ResolveKeyPart(kp.target, parts[i], true);
      if (!k) Raise("\"" + name + "\": its part " + std::to_string(i + 1) + " (" + kp.name + ") names no " +
                    *meta_.TypeName(3, kp.target), platform::kErrInvalidCall);
      keys.push_back(k);
      keyEntries.emplace_back(&kp, k);
    }
    Identify(t, keys, parts.back(), row);
    if (FirstByIdent(row.cls, row.type, row.ident)) Raise(t.name + " " + row.name + " exists already", kErrExists);
  } else {
    Raise(t.name + " is keyed by " + std::to_string(t.keys.size()) + " properties: \"" + name + "\" must have " +
              std::to_string(t.keys.size() + 1) + " name parts",
          platform::kErrInvalidCall);
  }
  row.ddid = store_->InsertObject(row);
  for (auto& [prop, target] : keyEntries) {
    store_->SetList(row.ddid, prop->name, {target});
    store_->Touch(target);  // a keyed definition made changes the definitions that key it
  }
  // Held for the new definition's save, which usually comes next.
  if (holdWrites_) tx.Hold(row.ddid);
  else tx.Commit();
  return std::make_shared<DefinitionImpl>(shared_from_this(), row, false);
}

std::shared_ptr<host::IObjectList> EncyclopediaImpl::GetFilteredDiagrams(const std::string& name, Long type) {
  Store* store = store_.get();
  if (name.empty()) return MakeList([store, type] { return store->FindAll(host::kClassDiagram, type); }, true);
  return MakeList([store, type, name] { return store->FindByIdent(host::kClassDiagram, type, name); }, true);
}

std::shared_ptr<host::IDiagram> EncyclopediaImpl::CreateDiagram(const std::string& name, Long type) {
  const DiagramType* t = meta_.Diagram(type);
  if (!t) Raise("diagram type " + std::to_string(type) + " is not in the metamodel", platform::kErrInvalidCall);
  if (name.empty()) Raise("a diagram needs a name", platform::kErrInvalidCall);
  if (std::string problem = NameProblem(name); !problem.empty())
    Raise("the name \"" + Printable(name) + "\" (" + t->name + ") " + problem, platform::kErrInvalidCall);
  // The check and the write in one transaction: no other writer comes between.
  StoreTransaction tx(*store_);
  if (store_->HasIdent(host::kClassDiagram, type, name))
    Raise(t->name + " \"" + name + "\" exists already", kErrExists);
  ObjectRow row;
  row.cls = host::kClassDiagram;
  row.type = type;
  row.name = row.ident = row.part = name;
  row.ddid = store_->InsertObject(row);
  tx.Commit();
  return std::make_shared<DiagramImpl>(shared_from_this(), row, false);
}

std::shared_ptr<host::IDefinition> EncyclopediaImpl::GetDefinitionById(const Variant& id) {
  return DefinitionById(id.ToLong(), readOnly_);
}

std::shared_ptr<host::IDiagram> EncyclopediaImpl::GetDiagramById(const Variant& id) {
  auto row = store_->GetObject(id.ToLong());
  if (!row || row->cls != host::kClassDiagram) return nullptr;
  return std::make_shared<DiagramImpl>(shared_from_this(), std::move(*row), readOnly_);
}

std::shared_ptr<host::IDiagram> EncyclopediaImpl::GetCurrentDiagram() {
  if (!ws_.current) return nullptr;
  auto d = GetDiagramById(Variant(ws_.current));
  if (!d) ws_.current = 0;
  return d;
}

Long EncyclopediaImpl::FindDiagram(const std::string& name) {
  for (auto& [type, t] : meta_.diagrams())
    if (Long d = store_->FirstIdByIdent(host::kClassDiagram, type, name)) return d;
  return 0;
}

void EncyclopediaImpl::OpenDiagram(Long ddid) {
  auto row = store_->GetObject(ddid);
  if (!row || row->cls != host::kClassDiagram) Raise("there is no diagram " + std::to_string(ddid));
  ws_.Open(ddid).hidden = false;
  ws_.current = ddid;
}

std::optional<ObjectRow> EncyclopediaImpl::FindObject(Long ddid) { return store_->GetObject(ddid); }

ObjectRow EncyclopediaImpl::SetLockState(Long ddid, const std::string& checkedOutBy, Long lock,
                                         const std::string& frozenBy) {
  auto row = store_->GetObject(ddid);
  if (!row) Raise("there is no object " + std::to_string(ddid), platform::kErrInvalidCall);
  row->checkedOutBy = checkedOutBy;
  row->lock = lock;
  row->frozenBy = frozenBy;
  store_->UpdateObject(*row);
  return *row;
}

Long EncyclopediaImpl::SelectSymbols(Long diagram, const std::string& name) {
  StoreTransaction tx(*store_);
  auto symbols = store_->SymbolsOf(diagram, 0, name);
  for (auto& s : symbols) {
    auto row = store_->GetSymbol(s.ddid);
    row->selected = true;
    store_->UpdateSymbol(s.ddid, *row);
  }
  tx.Commit();
  return static_cast<Long>(symbols.size());
}

void EncyclopediaImpl::WriteFiles(const std::vector<std::pair<std::string, std::string>>& files) {
  StoreTransaction tx(*store_);
  for (auto& [name, content] : files) store_->WriteFile(name, content);
  tx.Commit();
}

}  // namespace orvane
