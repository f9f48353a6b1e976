/*
 * Implements the lists, definitions, diagrams, symbols and metamodel items that callers work with,
 * on top of the encyclopedia's store, metamodel and workspace. A definition collects changed
 * properties, lists and fields in memory, reads them back before stored values, and writes them
 * together in save(); diagrams and symbols hand each change to the store in the call that makes it
 * and then mark the diagram dirty in the workspace. Lists fetch their rows late, and an edited
 * list reaches the store in two steps: its setProperty() passes the entries to the owning
 * definition, whose save() writes them. Connecting a line to symbols can also find or create the
 * definition that belongs between the two ends.
 */
#include "orvane/model/objects.h"

#include <cmath>
#include <numbers>

#include "orvane/model/names.h"

namespace orvane {

using host::Variant;

namespace {

constexpr Long kFieldName = 12;  // the field that holds a definition's name
constexpr Long kDescriptionSymbolType = 4;  // a diagram's description

// An object stands for its name, quoted as a single name part: an object named a.b is stored as
// "a.b" with the quotes, so its full stop does not split it when the text is parsed.
std::string ValueText(const Variant& v) {
  if (v.IsObject()) {
    auto obj = std::dynamic_pointer_cast<host::IObject>(v.ToObject());
    if (!obj) Raise("an object that is not an encyclopedia object cannot be a property value", platform::kErrTypeMismatch);
    return QuoteIfNeeded(obj->Name());
  }
  return v.ToText();
}

// Raises type mismatch unless a definition may be an entry of a list property.
void CheckEntryType(const EncyclopediaImpl& ency, host::IDefinition& def, const PropertyType& prop) {
  // The caller has already made sure that the entry is a definition, so only the type number is
  // left to compare.
  if (def.OrvType() == prop.target) return;
  Raise("\"" + def.Name() + "\" is a " + def.TypeName() + "; the list \"" + prop.name + "\" holds " +
            *ency.metamodel().TypeName(3, prop.target) + " definitions",
        platform::kErrTypeMismatch);
}

}  // namespace

// ---------------------------------------------------------------- lists

ObjectListImpl::ObjectListImpl(EncyclopediaPtr ency, std::shared_ptr<DefinitionImpl> owner, const PropertyType* prop,
                       std::vector<ObjectRow> rows, bool readOnly)
    : ency_(std::move(ency)), rows_(std::move(rows)), readOnly_(readOnly), owner_(std::move(owner)), prop_(prop) {}

ObjectListImpl::ObjectListImpl(EncyclopediaPtr ency, std::shared_ptr<DefinitionImpl> owner, const PropertyType* prop,
                               std::shared_ptr<const ListRows> stored, bool readOnly)
    : ency_(std::move(ency)), stored_(std::move(stored)), readOnly_(readOnly), owner_(std::move(owner)), prop_(prop) {
  // Reads through the member, since the parameter has been moved from. Both stored and prop must
  // be non-null for this constructor.
  entries_ = stored_->List(prop_->name);
}

// Also sizes the slots for the items, which Item relies on before it indexes them. On a list that
// is not in the stored form it loads the rows.
std::size_t ObjectListImpl::Size() {
  if (stored_) {
    // A list property's list: it keeps its items (it never lends them).
    items_.resize(entries_.size());
    return entries_.size();
  }
  return Load().size();
}

// Brings the list into its row form, whichever way it was built, and leaves one item slot per row.
// Once this has run, stored_ is empty and the list goes on from rows_ alone; changes to the list
// need this form.
std::vector<ObjectRow>& ObjectListImpl::Load() {
  if (stored_) {
    // Rows of the entries whose items were made hold only their ddid: the
    // items took their texts, as Item leaves them.
    std::vector<ObjectRow> rows;
    rows.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const ListRows::Entry& e = entries_[i];
      // Items already handed out stay in items_ at the same index, so callers keep the same
      // objects after the change of form.
      if (i < items_.size() && items_[i]) {
        ObjectRow& r = rows.emplace_back();
        r.ddid = e.ddid, r.cls = e.cls, r.type = e.type, r.lock = e.lock, r.changes = e.changes;
      } else {
        rows.push_back(stored_->Row(e));
      }
    }
    rows_ = std::move(rows);
    stored_.reset();
    entries_ = {};
  }
  // Loaded once: later changes in the store do not show in this list. Without a loader the list is
  // simply empty, and a list emptied by Clear counts as loaded.
  if (!rows_) rows_ = load_ ? load_() : std::vector<ObjectRow>{};
  // A lending list holds its items weakly and the others hold them strongly, so only one of the
  // two vectors is in use.
  if (lends()) {
    if (lent_.size() != rows_->size()) lent_.resize(rows_->size());
  } else if (items_.size() != rows_->size()) {
    items_.resize(rows_->size());
  }
  return *rows_;
}

// Indexes start at 1. Asking twice for the same index gives the same object, on a lending list as
// long as somebody still holds it.
std::shared_ptr<host::IObject> ObjectListImpl::Item(Long index) {
  // Size() comes first because it fills items_, or rows_ and the slots, that the code below
  // indexes without further checks.
  const std::size_t size = Size();
  if (index < 1 || index > static_cast<Long>(size))
    Raise("Subscript out of range: item " + std::to_string(index) + " of a list of " + std::to_string(size),
          platform::kErrSubscript);
  // The range check has already refused zero and negative numbers, which this cast would turn into
  // huge indexes.
  const auto i = static_cast<std::size_t>(index - 1);
  if (stored_) {
    // The row is made for the item alone, straight from the stored entry.
    auto& item = items_[i];
    if (!item) item = ency_->Materialize(*stored_, entries_[i], readOnly_);
    return item;
  }
  auto& rows = *rows_;
  // The row is passed without being moved from: once the last holder lets go of the item, the next
  // call has to build it again from that row.
  if (lends()) {
    auto item = lent_[i].lock();
    if (!item) lent_[i] = item = ency_->Materialize(rows[i], readOnly_);
    return item;
  }
  auto& item = items_[i];
  // An item kept for good needs of its row only the ddid from now on (to
  // store the list back): the object takes the row's texts over.
  if (!item) item = ency_->Materialize(std::move(rows[i]), readOnly_, false);
  return item;
}

// Answers with three outcomes. With 3 entries, n = 2 gives true and n = 3 gives false; with no
// entries and n = 0 the answer is an empty Variant, unless creatable_ is set, when it is false.
Variant ObjectListImpl::IsMoreThan(Long n) {
  const std::size_t size = Size();
  bool more = static_cast<Long>(size) > n;
  if (!more && !creatable_ && size == 0) return Variant();
  return Variant(more);
}

// The members that edit a list need the owner and its property; lists of related objects or of
// symbols are built from a loader and name neither.
void ObjectListImpl::RequireOwner(const char* member) const {
  if (!owner_) Raise(std::string(member) + " is available only on the list of a list property", platform::kErrInvalidCall);
}

void ObjectListImpl::Clear() {
  RequireOwner("Clear");
  // The stored entries go without their rows being made.
  stored_.reset();
  entries_ = {};
  // An engaged but empty rows_ means loaded and empty, so Load does not run the loader again. The
  // owner's entries stay as they are until setProperty.
  rows_.emplace();
  items_.clear();
}

// Takes a definition object or a name. The entry is only added to this list; setProperty passes it
// on to the owner. Duplicates are not looked for here, so adding a definition twice gives this
// list two entries of it.
void ObjectListImpl::Add(const Variant& entry) {
  RequireOwner("Add");
  Long ddid = 0;
  if (entry.IsObject()) {
    auto def = std::dynamic_pointer_cast<host::IDefinition>(entry.ToObject());
    if (!def) Raise("only definitions can be added to the list \"" + prop_->name + "\"", platform::kErrTypeMismatch);
    // Only the object path checks the type here; a name is resolved with the target type as a
    // parameter.
    CheckEntryType(*ency_, *def, *prop_);
    ddid = def->ddid();
  } else {
    std::string text = entry.ToText();
    if (text.empty()) Raise("an empty name cannot be added to the list \"" + prop_->name + "\"", platform::kErrInvalidCall);
    ddid = ency_->ResolveEntry(prop_->target, text, true);
    if (!ddid) Raise("\"" + text + "\" does not name a " + *ency_->metamodel().TypeName(3, prop_->target));
  }
  // Another client may have deleted it since it was found.
  auto row = ency_->store().GetObject(ddid);
  if (!row) Raise("definition " + std::to_string(ddid) + " no longer exists: it cannot be added to the list \"" + prop_->name + "\"");
  // The row and its empty item slot go in as a pair, which keeps both vectors the same length and
  // lets Item build the object when it is asked for.
  Load().push_back(std::move(*row));
  items_.emplace_back();
}

// Hands the ddids, in list order, to the owner as its pending entries for this property. Nothing
// is written to the store until the owner is saved.
void ObjectListImpl::setProperty() {
  RequireOwner("setProperty");
  std::vector<Long> targets;
  for (auto& r : Load()) targets.push_back(r.ddid);
  owner_->SetEntries(*prop_, std::move(targets));
}

// ---------------------------------------------------------------- shared

template <class Iface>
std::optional<std::string> ObjectBase<Iface>::BuiltIn(const std::string& name) const {
  // These names come before properties of the same name, and their values are those of the row
  // this object holds. An empty optional tells the caller to look the name up itself, which
  // differs from a built-in value that is an empty text.
  if (name == "Name") return row_.name;
  if (name == "Checked Out by") return row_.checkedOutBy;
  if (name == "Lock") return std::to_string(row_.lock);
  if (name == "Frozen by") return row_.frozenBy;
  return std::nullopt;
}

// ---------------------------------------------------------------- definitions

const DefinitionType& DefinitionImpl::Type() const {
  // The type is looked up on each call and refers to the metamodel's own entry; a row whose type
  // the metamodel lacks raises instead of giving a null.
  const DefinitionType* t = ency_->metamodel().Definition(row_.type);
  if (!t) Raise("definition type " + std::to_string(row_.type) + " is not in the metamodel");
  return *t;
}

// The common gate for property names of definitions: reading, setting and listing pass through it,
// so an unknown name ends in kErrNoProperty before any value is touched.
const PropertyType& DefinitionImpl::Prop(const std::string& name) const {
  const DefinitionType& t = Type();
  const PropertyType* p = t.Property(name);
  if (!p) Raise(t.name + " has no property \"" + name + "\"", kErrNoProperty);
  return *p;
}

// Gives the cache of stored values for the store's current view, or null when the view is 0 and
// nothing may be kept. A new view number drops the properties and lists read under the old one.
// The pointer refers to a member, so its contents are replaced once a later call sees another
// view.
DefinitionImpl::Stored* DefinitionImpl::StoredNow() {
  const std::uint64_t view = ency_->store().View();
  if (view == 0) return nullptr;
  if (stored_.view != view) stored_ = Stored{view, std::nullopt, nullptr};
  return &stored_;
}

std::optional<std::string> DefinitionImpl::StoredProperty(const std::string& name) {
  Stored* stored = StoredNow();
  // With no view to tie a cache to, just the one property is read, and read again next time.
  if (!stored) return ency_->store().GetProperty(row_.ddid, name);
  // A definition has a few properties: kept as read, and looked up in turn
  // (the first of a name, as a map filled in that order would keep).
  if (!stored->props) stored->props = ency_->store().Properties(row_.ddid);
  for (const auto& [n, v] : *stored->props)
    if (n == name) return v;
  return std::nullopt;
}

// The snapshot is shared: a list made from it by EntryList keeps it alive after StoredNow has
// dropped it from the cache.
const std::shared_ptr<const ListRows>* DefinitionImpl::StoredLists() {
  Stored* stored = StoredNow();
  if (!stored) return nullptr;
  if (!stored->lists) stored->lists = std::make_shared<const ListRows>(ency_->store().ListsInOneBlock(row_.ddid));
  return &stored->lists;
}

// Pending entries win over stored ones. They are kept as ddids only, so their rows are fetched
// here, and a definition that has gone since is left out: pending 5, 7, 9 with 7 deleted gives the
// rows of 5 and 9.
std::vector<ObjectRow> DefinitionImpl::Entries(const PropertyType& prop) {
  auto it = lists_.find(prop.name);
  if (it == lists_.end()) {
    if (auto* stored = StoredLists()) return (*stored)->Rows(prop.name);
    return ency_->store().GetList(row_.ddid, prop.name);
  }
  std::vector<ObjectRow> rows;
  for (Long d : it->second)
    if (auto r = ency_->store().GetObject(d)) rows.push_back(std::move(*r));
  return rows;
}

// Replaces the whole pending list of this property. An empty vector is a pending change too: it
// empties the list on save, while a missing key leaves the stored list alone.
void DefinitionImpl::SetEntries(const PropertyType& prop, std::vector<Long> targets) {
  CheckFetchedWritable();
  lists_[prop.name] = std::move(targets);
}

// Looks in a fixed order: built-in names, changes not yet saved, the store, then the default of
// the type. A caller therefore reads back what it has set before saving it.
std::string DefinitionImpl::GetProperty(const std::string& name) {
  if (auto b = BuiltIn(name)) return *b;
  const PropertyType& p = Prop(name);
  if (p.edit == EditType::List) {
    // The text can be made straight from the stored lists only while no pending list replaces
    // them; otherwise it is made from the rows of Entries.
    if (!lists_.count(name))
      if (auto* stored = StoredLists()) return ency_->ListText(**stored, name);
    return ency_->ListText(Entries(p));
  }
  if (auto it = props_.find(name); it != props_.end()) return it->second;
  if (auto v = StoredProperty(name)) return *v;
  // Reached only when no value exists. A stored or pending empty text counts as a value and hides
  // the default.
  return p.defaultValue;
}

// Keeps the checked value in memory for save(). Built-in names get no special treatment here, so
// setting one raises unless the type declares a property of that name.
void DefinitionImpl::setProperty(const std::string& name, const Variant& value) {
  CheckFetchedWritable();
  const PropertyType& p = Prop(name);
  if (p.edit == EditType::List) {
    if (value.IsObject()) {
      auto def = std::dynamic_pointer_cast<host::IDefinition>(value.ToObject());
      if (!def) Raise("only definitions can be entries of \"" + name + "\"", platform::kErrTypeMismatch);
      CheckEntryType(*ency_, *def, p);
      // A single definition replaces the whole list; to add to the existing entries a caller uses
      // the collection and its Add.
      lists_[name] = {def->ddid()};
    } else {
      lists_[name] = ency_->ResolveListText(p.target, value.ToText());
    }
    return;
  }
  std::string text = ValueText(value);
  if (p.edit == EditType::Boolean) {
    // A real boolean is mapped before the check, so true is kept as T; other values must already
    // read T, F or empty.
    if (value.IsBoolean()) text = value.ToBoolean() ? "T" : "F";
    if (text != "T" && text != "F" && !text.empty())
      Raise("\"" + name + "\" of " + ency_->Describe(row_) + " takes T or F, not \"" + text + "\"", platform::kErrTypeMismatch);
  } else if (p.edit == EditType::Number && !text.empty()) {
    // The conversion only tests the text. Its result is dropped and the text is kept as the caller
    // wrote it.
    try {
      (void)Variant(text).ToDouble();
    } catch (const platform::AutomationError&) {
      Raise("\"" + name + "\" of " + ency_->Describe(row_) + " takes a number, not \"" + text + "\"", platform::kErrTypeMismatch);
    }
  }
  // Reached after the checks, so a refused value leaves the earlier pending one in place.
  props_[name] = std::move(text);
}

std::shared_ptr<host::IPropertyList> DefinitionImpl::GetPropertyAsCollection(const std::string& name) {
  const PropertyType& p = Prop(name);
  if (p.edit != EditType::List) Raise("\"" + name + "\" of " + Type().name + " is not a list property");
  return EntryList(p);
}

// Each call makes a separate list, which keeps this definition alive and starts from the pending
// entries if there are some. Edits to one list show in lists made later only after its
// setProperty. The list keeps a pointer to p, so p must outlive it.
std::shared_ptr<ObjectListImpl> DefinitionImpl::EntryList(const PropertyType& p) {
  const bool readOnly = ency_->OpenObjectsAsReadOnly();
  if (!lists_.count(p.name))
    if (auto* stored = StoredLists())
      return std::make_shared<ObjectListImpl>(ency_, shared_from_this(), &p, *stored, readOnly);
  return std::make_shared<ObjectListImpl>(ency_, shared_from_this(), &p, Entries(p), readOnly);
}

// Gives the definitions that this one refers to or that refer to it. The query runs when the list
// is first used, and it captures the store and the ddid rather than this object.
std::shared_ptr<host::IObjectList> DefinitionImpl::GetRelatedObjects(Long relation) {
  if (relation != host::kRelReferences)
    Raise("relation " + std::to_string(relation) + " is not a relation of definitions", platform::kErrInvalidCall);
  Long ddid = row_.ddid;
  Store* store = &ency_->store();
  bool ro = ency_->OpenObjectsAsReadOnly();
  return std::make_shared<ObjectListImpl>(
      ency_,
      [store, ddid] {
        std::vector<ObjectRow> out = store->Referenced(ddid);
        std::vector<ObjectRow> back = store->Referrers(ddid);
        out.insert(out.end(), back.begin(), back.end());
        // std::unique removes only neighbours, so the rows must be sorted by ddid first:
        // references 4, 9 and referrers 4, 7 end up as 4, 7, 9.
        std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.ddid < b.ddid; });
        out.erase(std::unique(out.begin(), out.end(), [](auto& a, auto& b) { return a.ddid == b.ddid; }), out.end());
        // Drops the definition itself, which may refer to itself, and rows of other classes.
        std::erase_if(out, [ddid](auto& r) { return r.ddid == ddid || r.cls != host::kClassDefinition; });
        return out;
      },
      ro, true);
}

// The name comes from the row, a pending value comes before the stored one, and a field that was
// never set reads as empty text.
std::string DefinitionImpl::GetField(Long number) {
  if (number == kFieldName) return row_.name;
  if (auto it = fields_.find(number); it != fields_.end()) return it->second;
  return ency_->store().GetField(row_.ddid, number).value_or("");
}

void DefinitionImpl::SetField(Long number, const Variant& value) {
  CheckFetchedWritable();
  if (number == kFieldName) Raise("field 12 holds the name of " + ency_->Describe(row_) + " and cannot be set", platform::kErrInvalidCall);
  fields_[number] = value.ToText();
}

void DefinitionImpl::SaveDependsOn(const std::vector<host::ReadMark>& readFrom) {
  // Checked before the assignment, so a mark from another encyclopedia leaves the earlier
  // condition unchanged. Accepted marks replace earlier ones and do not add to them.
  for (auto& mark : readFrom)
    if (mark.issuer != ency_.get()) Raise("SaveDependsOn takes objects of this encyclopedia", platform::kErrInvalidCall);
  readFrom_ = readFrom;
}

// Compares the change counters noted at reading with the rows as stored now, for this definition
// and for each row named by SaveDependsOn, and raises at the first that does not hold. Returns
// this definition's stored row.
std::optional<ObjectRow> DefinitionImpl::CheckReadFrom() {
  Store& store = ency_->store();
  std::vector<Long> ids{row_.ddid};
  for (auto& r : readFrom_) ids.push_back(r.ddid);
  // All rows locked at once, in ddid order, before anything else of the save;
  // into the rows of the last check (their strings' room is re-used).
  static thread_local std::vector<ObjectRow> checked;
  store.GetObjectsForUpdateInto(std::move(ids), checked);
  // These rows are overwritten by the next check on the same thread, so the row to be returned is
  // copied out of them.
  const std::vector<ObjectRow>& now = checked;
  // describe is a callable so that the text for the message is built only when a check fails.
  auto check = [&](Long ddid, std::int64_t changes, const auto& describe) -> const ObjectRow& {
    // The binary search depends on the rows being in ddid order. A row that is missing, because
    // the object was deleted, fails in the same way as a changed one.
    auto it = std::lower_bound(now.begin(), now.end(), ddid, [](const ObjectRow& r, Long d) { return r.ddid < d; });
    if (it == now.end() || it->ddid != ddid || !store.OwnChanges(ddid, changes, it->changes))
      Raise(describe() + " was changed by another user since it was read", kErrChangedSinceRead);
    return *it;
  };
  // This definition as it was read: its own row.
  ObjectRow stored = check(row_.ddid, row_.changes, [&] { return ency_->Describe(row_); });
  for (auto& r : readFrom_)
    check(r.ddid, r.changes, [&] {
      // A read mark is not a full row, so one is put together from it for Describe.
      ObjectRow named;
      named.ddid = r.ddid, named.cls = r.cls, named.type = r.type, named.name = r.name;
      return ency_->Describe(named);
    });
  return stored;
}

// Writes the pending changes in one held write and works out the name and identity of a keyed
// definition anew when its key entries change. The members of this object are updated only after
// the write has succeeded, so after a failure the pending changes are still there.
void DefinitionImpl::save() {
  const DefinitionType& t = Type();
  Store& store = ency_->store();
  std::optional<ObjectRow> renamed;  // the row as stored once the transaction commits
  std::optional<std::int64_t> counter;  // the change counter once it commits, when it writes
  // The condition of SaveDependsOn holds for this save alone, whatever its outcome.
  const bool conditional = !readFrom_.empty();
  // The destructor also runs when the write raises, so a failed save leaves no condition behind
  // for the next one.
  struct Forget {
    std::vector<host::ReadMark>& rows;
    ~Forget() { rows.clear(); }
  } forget{readFrom_};
  WriteHeld([&] {
    store.SetProperties(row_.ddid, props_);
    // t.keys holds indexes into t.properties. A pending list for any key property counts as a
    // change, even if its entries equal the stored ones.
    const bool keysChanged = std::any_of(t.keys.begin(), t.keys.end(),
                                         [&](std::size_t k) { return lists_.count(t.properties[k].name) != 0; });
    // A keyed definition belongs to the definitions that key it: they change
    // when it gets or loses them (the old key entries, then the new ones).
    if (keysChanged)
      for (std::size_t k : t.keys)
        for (auto& entry : store.GetList(row_.ddid, t.properties[k].name)) store.Touch(entry.ddid);
    // Must come after the loop above, which reads the old key entries that this overwrites.
    for (auto& [name, targets] : lists_) store.SetList(row_.ddid, name, targets);
    for (auto& [num, value] : fields_) store.SetField(row_.ddid, num, value);
    // A save with nothing pending leaves the change counter alone, so it does not make the
    // definition look changed to others.
    if (!props_.empty() || !lists_.empty() || !fields_.empty()) counter = store.Touch(row_.ddid);
    if (keysChanged) {
      // The identity follows the key entries; a keyed definition is complete once
      // every key holds exactly one entry.
      std::vector<Long> keys;
      for (std::size_t k : t.keys) {
        auto entries = store.GetList(row_.ddid, t.properties[k].name);
        for (auto& entry : entries) store.Touch(entry.ddid);
        // A key with no entry or several adds nothing, so the sizes compared below differ: with
        // two keys, one of them holding two entries, keys ends with 1 element against 2.
        if (entries.size() == 1) keys.push_back(entries[0].ddid);
      }
      // The row is written back with the stored lock state: the one this object
      // was fetched with may be out of date.
      ObjectRow next = row_;
      // Only these three lock values are taken from the store; the rest of the row comes from this
      // object.
      if (auto stored = store.GetObject(row_.ddid)) {
        next.checkedOutBy = stored->checkedOutBy;
        next.lock = stored->lock;
        next.frozenBy = stored->frozenBy;
      }
      // With every key filled the identity is built from the keys and the name part. Another
      // definition of the type with the same identity makes the save raise before the row is
      // written.
      if (keys.size() == t.keys.size()) {
        ency_->Identify(t, keys, row_.part, next);
        for (auto& other : store.FindByIdent(host::kClassDefinition, row_.type, next.ident))
          if (other.ddid != row_.ddid) Raise(t.name + " " + next.name + " exists already", kErrExists);
      } else {
        // An incomplete definition has no identity and goes by its name part alone.
        next.ident.clear();
        next.name = row_.part;
      }
      if (next.name != row_.name || next.ident != row_.ident) {
        store.UpdateObject(next);
        renamed = std::move(next);
      }
    }
  }, 0, conditional);
  // The row goes first: it was copied with the old change counter, which the next line replaces.
  // In the other order the new counter would be lost and the next conditional save would compare
  // against the old one.
  if (renamed) row_ = std::move(*renamed);
  if (counter) row_.changes = *counter;
  props_.clear();
  lists_.clear();
  fields_.clear();
}

void DefinitionImpl::Delete() {
  Write([&] { ency_->store().DeleteObject(row_.ddid); });
}

// ---------------------------------------------------------------- diagrams

std::string DiagramImpl::GetProperty(const std::string& name) {
  // Unlike a definition, a diagram does not check names against its type: a property that is not
  // stored reads as empty text.
  if (auto b = BuiltIn(name)) return *b;
  return ency_->store().GetProperty(row_.ddid, name).value_or("");
}

void DiagramImpl::setProperty(const std::string& name, const Variant& value) {
  WriteHeldLast([&](Store& store) { store.SetProperty(row_.ddid, name, ValueText(value)); });
  // Comes after the write, so a write that raises does not mark the diagram as changed.
  ency_->MarkDirty(row_.ddid);
}

std::shared_ptr<host::IPropertyList> DiagramImpl::GetPropertyAsCollection(const std::string& name) {
  Raise("diagrams have no list properties (\"" + name + "\")", platform::kErrInvalidCall);
}

std::shared_ptr<host::IObjectList> DiagramImpl::GetRelatedObjects(Long relation) {
  Raise("relation " + std::to_string(relation) + " is not a relation of diagrams", platform::kErrInvalidCall);
}

std::string DiagramImpl::GetField(Long number) {
  return ency_->store().GetField(row_.ddid, number).value_or("");
}

void DiagramImpl::SetField(Long number, const Variant& value) {
  WriteHeldLast([&](Store& store) { store.SetField(row_.ddid, number, value.ToText()); });
  ency_->MarkDirty(row_.ddid);
}

// Properties and fields went to the store when they were set, so saving takes the diagram off the
// dirty set and logs it. The write check comes first and leaves the mark in place when it raises.
void DiagramImpl::save() {
  CheckWritable();
  ency_->workspace().dirty.erase(row_.ddid);
  ency_->workspace().Log("save diagram " + row_.name);
}

void DiagramImpl::Delete() {
  Write([&] { ency_->store().DeleteObject(row_.ddid); });
  // The workspace is tidied only once the store has deleted the diagram; otherwise its window,
  // dirty mark or current setting would still name an object that is gone.
  auto& ws = ency_->workspace();
  ws.windows.erase(row_.ddid);
  ws.dirty.erase(row_.ddid);
  if (ws.current == row_.ddid) ws.current = 0;
}

// Goes through the workspace's Open, unlike Hidden, which only looks whether there is a window.
Long DiagramImpl::Handle() { return ency_->workspace().Open(row_.ddid).handle; }

namespace {
// Accepts a number, a text that reads as a number, or a type's name, in that order. A number is
// returned without asking the metamodel, so callers that need an existing type look it up
// themselves.
Long SymbolTypeOf(const Metamodel& meta, const Variant& type) {
  if (type.IsNumber()) return type.ToLong();
  std::string text = type.ToText();
  try {
    // A failed conversion is no error yet: the empty handler lets the text go on to the lookup by
    // name.
    return Variant(text).ToLong();
  } catch (const platform::AutomationError&) {
  }
  if (const SymbolType* s = meta.SymbolByName(text)) return s->number;
  Raise("\"" + text + "\" is not a symbol type", platform::kErrTypeMismatch);
}
}  // namespace

std::shared_ptr<host::IObjectList> DiagramImpl::GetFilteredSymbols(const std::string& name, const Variant& type) {
  // Resolved now, so a wrong type raises in this call and not later when the list is first used.
  Long t = SymbolTypeOf(ency_->metamodel(), type);
  Store* store = &ency_->store();
  Long ddid = row_.ddid;
  return std::make_shared<ObjectListImpl>(
      ency_, [store, ddid, t, name] { return store->SymbolsOf(ddid, t, name); }, ency_->OpenObjectsAsReadOnly(), true);
}

std::shared_ptr<host::IObjectList> DiagramImpl::GetAllSymbols() {
  Store* store = &ency_->store();
  Long ddid = row_.ddid;
  return std::make_shared<ObjectListImpl>(
      ency_, [store, ddid] { return store->SymbolsOf(ddid, 0, ""); }, ency_->OpenObjectsAsReadOnly(), true);
}

// Makes a symbol with a first placement and, where one can be resolved, its definition. The name
// is checked before anything is inserted, and the workspace is updated only after the rows are
// written.
std::shared_ptr<host::ISymbol> DiagramImpl::CreateSymbol(const std::string& name, const Variant& type) {
  Store& store = ency_->store();
  // The check, a definition it may create, the symbol; held for the new
  // symbol's next writes (its placement, properties, fields).
  StoreTransaction tx(store);
  CheckWritable();
  const Metamodel& meta = ency_->metamodel();
  Long t = SymbolTypeOf(meta, type);
  const SymbolType* st = meta.Symbol(t);
  if (!st) Raise("symbol type " + std::to_string(t) + " is not in the metamodel");
  if (std::string problem = NameProblem(name); !problem.empty())
    Raise("the name \"" + Printable(name) + "\" (" + st->name + " symbol) " + problem, platform::kErrInvalidCall);
  SymbolRow sym;
  sym.diagram = row_.ddid;
  if (st->definition) {
    // A keyed definition is named by its qualified name only: a name part alone
    // may be shared by many of them and attaches none.
    const DefinitionType* dt = meta.Definition(st->definition);
    if (dt && dt->keyed()) {
      NameParse p = ParseQualifiedName(name);
      // A qualified name has one part per key plus the name part, so a type with two keys needs
      // three, as in A.B.c. With another count, or a name that does not parse, the symbol is still
      // made but has no definition attached.
      if (p.ok() && p.parts.size() == dt->keys.size() + 1) sym.definition = ency_->ResolveKeyed(*dt, p.parts, name, false);
    } else {
      sym.definition = ency_->ResolveEntry(st->definition, name, false);
    }
  }
  // Lines skip this block: they get no size or place here and are not counted in placed.
  if (!st->line) {
    // New nodes go into a grid of free places; callers usually move them.
    sym.w = st->width;
    sym.h = st->height;
    // The count is kept per diagram and type while the tool runs; a recount
    // only when it is not known yet.
    auto& ws = ency_->workspace();
    auto key = std::make_pair(row_.ddid, t);
    auto it = ws.placed.find(key);
    // The count is taken before the new symbol is inserted, so n is the number of symbols already
    // there and the zero-based index of the new place.
    if (it == ws.placed.end()) it = ws.placed.emplace(key, store.CountSymbols(row_.ddid, t)).first;
    Long n = it->second;
    const DiagramType* dt = meta.Diagram(row_.type);
    if (dt && dt->layout == Layout::Ring && t != kDescriptionSymbolType) {
      // Rings of eight around (600, 600), each 300 wider than the one inside
      // and turned by half a step: the top of the first ring clears the band
      // where the diagram's description goes, and a line between two places
      // of a ring passes clear of the places between them.
      const Long ring = n / 8, k = n % 8;
      const double radius = 420 + 300.0 * static_cast<double>(ring);
      const double step = std::numbers::pi / 4;
      // Starts at the top and goes round in steps of 45 degrees. For n = 0 and a symbol 100 wide
      // and 60 high this gives x = 650, y = 210; for n = 2 it gives 1070, 630. n = 8 opens the
      // second ring at radius 720, turned by 22.5 degrees.
      const double a = -std::numbers::pi / 2 + step * static_cast<double>(k) + (ring % 2 ? step / 2 : 0);
      sym.x = std::round(600 + radius * std::cos(a) + sym.w / 2);
      sym.y = std::round(600 + radius * std::sin(a) + sym.h / 2);
    } else {
      // Five to a row with gaps of 60: n = 6 is the second place of the second row, which for a
      // symbol of 100 by 60 gives x = 300, y = 220.
      sym.x = 40 + (n % 5) * (sym.w + 60) + sym.w;
      sym.y = 40 + (n / 5) * (sym.h + 60) + sym.h;
    }
  }
  ObjectRow obj;
  obj.cls = host::kClassSymbol;
  obj.type = t;
  obj.name = obj.ident = obj.part = name;
  // The object row goes in first because it yields the ddid under which the placement is stored.
  obj.ddid = store.InsertObject(obj);
  store.InsertSymbol(obj.ddid, sym);
  // When writes are held the transaction is passed on under the new symbol's ddid; otherwise it
  // ends here.
  if (ency_->holdWrites()) tx.Hold(obj.ddid);
  else tx.Commit();
  // Counted only now, so a creation that raised earlier does not use up a place.
  if (!st->line) ++ency_->workspace().placed[{row_.ddid, t}];
  ency_->MarkDirty(row_.ddid);
  auto s = std::make_shared<SymbolImpl>(ency_, obj, false);
  return s;
}

// A diagram without a window counts as hidden, and asking does not open one.
bool DiagramImpl::Hidden() {
  auto& ws = ency_->workspace();
  auto it = ws.windows.find(row_.ddid);
  return it == ws.windows.end() || it->second.hidden;
}

void DiagramImpl::Show() {
  // Open supplies the window entry whose flag is set, so showing or hiding also works on a diagram
  // that has none yet.
  ency_->workspace().Open(row_.ddid).hidden = false;
  ency_->workspace().Log("show diagram " + row_.name);
}

void DiagramImpl::Hide() {
  ency_->workspace().Open(row_.ddid).hidden = true;
  ency_->workspace().Log("hide diagram " + row_.name);
}

void DiagramImpl::SetFocus() {
  ency_->OpenDiagram(row_.ddid);
  ency_->workspace().Log("focus diagram " + row_.name);
}

// ---------------------------------------------------------------- symbols

Long SymbolImpl::Diagram() {
  // A symbol stays on the diagram it was made on.
  return sym_ ? sym_->diagram : Sym().diagram;
}

// The reference points into sym_, which the next call replaces, so a caller that needs the values
// for longer copies them, as Change does.
SymbolRow& SymbolImpl::Sym() {
  // Read afresh each time: the tool changes placements through other objects
  // and its extended interface (line ends, child links, selection).
  sym_ = ency_->store().GetSymbol(row_.ddid);
  if (!sym_) Raise("symbol " + std::to_string(row_.ddid) + " no longer exists");
  return *sym_;
}

// The one path by which symbol objects alter their placement row. Reading, changing and writing
// happen inside the same held write, so f works on the row as stored at that moment and not on an
// older copy.
void SymbolImpl::Change(const std::function<void(SymbolRow&)>& f) {
  // Declared outside the lambda because the cached row and the dirty mark are set from it once the
  // write has succeeded.
  SymbolRow next;
  WriteHeld([&] {
    next = Sym();
    f(next);
    ency_->store().UpdateSymbol(row_.ddid, next);
  });
  *sym_ = next;
  ency_->MarkDirty(next.diagram);
}

// Falls back from the symbol's own values to its definition's. A value stored on the symbol wins
// even when it is empty.
std::string SymbolImpl::GetProperty(const std::string& name) {
  if (auto b = BuiltIn(name)) return *b;
  if (auto v = ency_->store().GetProperty(row_.ddid, name)) return *v;
  if (Long d = Sym().definition) {
    auto row = ency_->store().GetObject(d);
    const DefinitionType* t = row ? ency_->metamodel().Definition(row->type) : nullptr;
    // The test keeps a name unknown to the definition's type from raising: the symbol answers with
    // empty text. The definition is only read, so it is opened read-only.
    if (t && t->Property(name)) return ency_->DefinitionById(d, true)->GetProperty(name);
  }
  return std::string();
}

void SymbolImpl::setProperty(const std::string& name, const Variant& value) {
  WriteHeldLast([&](Store& store) { store.SetProperty(row_.ddid, name, ValueText(value)); });
  ency_->MarkDirty(Diagram());
}

std::shared_ptr<host::IPropertyList> SymbolImpl::GetPropertyAsCollection(const std::string& name) {
  // The list belongs to the definition: its setProperty leaves the entries pending there, and
  // saving the symbol does not write them. Without a definition this raises.
  return definition()->GetPropertyAsCollection(name);
}

std::shared_ptr<host::IObjectList> SymbolImpl::GetRelatedObjects(Long relation) {
  Store* store = &ency_->store();
  Long ddid = row_.ddid;
  bool ro = ency_->OpenObjectsAsReadOnly();
  // Gives a list of one row, or an empty one when the line end is not connected (0) or the symbol
  // there is gone.
  auto one = [store](Long d) {
    std::vector<ObjectRow> out;
    if (d)
      if (auto r = store->GetObject(d)) out.push_back(*r);
    return out;
  };
  switch (relation) {
    case host::kRelLineStart: {
      // The end is read now but its row only when the list is used, so connecting the line
      // elsewhere later does not change this list.
      Long from = Sym().from;
      return std::make_shared<ObjectListImpl>(ency_, [one, from] { return one(from); }, ro, true);
    }
    case host::kRelLineEnd: {
      Long to = Sym().to;
      return std::make_shared<ObjectListImpl>(ency_, [one, to] { return one(to); }, ro, true);
    }
    case host::kRelChildren:
      return std::make_shared<ObjectListImpl>(ency_, [store, ddid] { return store->ChildSymbols(ddid); }, ro, true);
    default:
      Raise("relation " + std::to_string(relation) + " is not a relation of symbols", platform::kErrInvalidCall);
  }
}

std::string SymbolImpl::GetField(Long number) { return ency_->store().GetField(row_.ddid, number).value_or(""); }

void SymbolImpl::SetField(Long number, const Variant& value) {
  WriteHeldLast([&](Store& store) { store.SetField(row_.ddid, number, value.ToText()); });
  ency_->MarkDirty(Diagram());
}

// Nothing is pending on a symbol, since its setters write as they go; only the check for write
// access is left, and it still raises.
void SymbolImpl::save() { CheckWritable(); }

void SymbolImpl::Delete() {
  Long diagram = 0;
  Write([&] {
    // Read before the deletion, because the placement row that names the diagram cannot be read
    // afterwards.
    diagram = Sym().diagram;
    ency_->store().DeleteObject(row_.ddid);
  });
  ency_->MarkDirty(diagram);
}

// Raises instead of giving a null, both when no definition is attached and when the attached one
// cannot be found, so callers may use the result directly.
std::shared_ptr<host::IDefinition> SymbolImpl::definition() {
  Long d = Sym().definition;
  auto def = d ? ency_->DefinitionById(d, ency_->OpenObjectsAsReadOnly()) : nullptr;
  if (!def) Raise(ency_->Describe(row_) + " has no definition", platform::kErrObjectRequired);
  return def;
}

namespace {
std::shared_ptr<SymbolImpl> LineOf(const std::shared_ptr<host::ISymbol>& line) {
  // The cast gives null for a null argument as well as for a symbol of another implementation, so
  // one test covers both.
  auto l = std::dynamic_pointer_cast<SymbolImpl>(line);
  if (!l) Raise("Object required: no line symbol given", platform::kErrObjectRequired);
  return l;
}
}  // namespace

namespace {
// A line whose type takes its definition from its ends, with both ends
// connected: the definition keyed by the ends' definitions, with the line's
// name as its name part, made (with its two keys) when there is none, is
// attached to the line. Nothing happens while an end, or an end's definition
// of the key's type, is missing.
void AttachDefinitionFromEnds(EncyclopediaImpl& ency, Long line) {
  Store& store = ency.store();
  const Metamodel& meta = ency.metamodel();
  auto obj = store.GetObject(line);
  auto sym = store.GetSymbol(line);
  if (!obj || !sym || !sym->from || !sym->to) return;
  const SymbolType* st = meta.Symbol(obj->type);
  if (!st || !st->definitionFromEnds) return;
  const DefinitionType* t = meta.Definition(st->definition);
  // Works for types with exactly two keys: the first is filled from the line's start, the second
  // from its end.
  if (!t || t->keys.size() != 2) return;
  std::vector<Long> keys;
  for (Long end : {sym->from, sym->to}) {
    auto e = store.GetSymbol(end);
    auto def = e && e->definition ? store.GetObject(e->definition) : std::nullopt;
    // keys.size() is the number of the key being filled, 0 for the start and 1 for the end, so
    // each end is checked against its own key's type.
    if (!def || def->type != t->properties[t->keys[keys.size()]].target) return;
    keys.push_back(def->ddid);
  }
  ObjectRow row;
  row.cls = host::kClassDefinition;
  row.type = t->number;
  // Fills in the identity by which the next line finds an existing definition, so two lines of the
  // same name between the same definitions share one.
  ency.Identify(*t, keys, obj->name, row);
  Long def = store.FirstIdByIdent(host::kClassDefinition, t->number, row.ident);
  if (!def) {
    def = store.InsertObject(row);
    for (std::size_t i = 0; i < 2; ++i) {
      // Each key list gets exactly one entry, the state in which save() treats a keyed definition
      // as complete.
      store.SetList(def, t->properties[t->keys[i]].name, {keys[i]});
      store.Touch(keys[i]);  // a keyed definition made changes the definitions that key it
    }
  }
  // Spares a write when the line already has this definition. Otherwise the link is replaced; a
  // definition attached before stays in the store.
  if (sym->definition == def) return;
  sym->definition = def;
  store.UpdateSymbol(line, *sym);
}
}  // namespace

// Makes this symbol the start of the line: it becomes the line's from. ConnectFrom is the
// counterpart and sets to.
void SymbolImpl::ConnectTo(const std::shared_ptr<host::ISymbol>& line) {
  auto l = LineOf(line);
  Long me = row_.ddid;
  // The outer held write joins the new end and the definition made from it, so both belong to one
  // write. The row that changes is the line's, and its ddid is the one passed along.
  WriteHeld(
      [&] {
        l->Change([me](SymbolRow& r) { r.from = me; });
        AttachDefinitionFromEnds(*ency_, l->row().ddid);
      },
      l->row().ddid);
}

void SymbolImpl::ConnectFrom(const std::shared_ptr<host::ISymbol>& line) {
  auto l = LineOf(line);
  Long me = row_.ddid;
  WriteHeld(
      [&] {
        l->Change([me](SymbolRow& r) { r.to = me; });
        AttachDefinitionFromEnds(*ency_, l->row().ddid);
      },
      l->row().ddid);
}

void SymbolImpl::Selected(bool v) {
  // The selection is part of the stored placement row, so selecting a symbol writes to the store
  // and marks its diagram dirty.
  Change([v](SymbolRow& r) { r.selected = v; });
}

// ---------------------------------------------------------------- metamodel

std::vector<std::shared_ptr<host::IMetaProperty>> MetaItemImpl::MetaProperties() {
  // The wrappers are made anew on each call, so two calls give different objects for the same
  // property.
  std::vector<std::shared_ptr<host::IMetaProperty>> out;
  for (auto& p : props_) out.push_back(std::make_shared<MetaPropertyImpl>(p));
  return out;
}

// An unknown type gives null here, where DefinitionImpl::Type raises. Only definition types list
// properties; items for symbols and diagrams carry a name and an empty list.
std::shared_ptr<host::IMetaItem> MetaClassImpl::MetaItems(Long type) {
  const Metamodel& m = ency_->metamodel();
  switch (cls_) {
    case host::kClassDefinition:
      if (auto* t = m.Definition(type)) return std::make_shared<MetaItemImpl>(t->name, t->properties);
      break;
    case host::kClassSymbol:
      if (auto* t = m.Symbol(type)) return std::make_shared<MetaItemImpl>(t->name, std::vector<PropertyType>{});
      break;
    case host::kClassDiagram:
      if (auto* t = m.Diagram(type)) return std::make_shared<MetaItemImpl>(t->name, std::vector<PropertyType>{});
      break;
    default:
      break;
  }
  return nullptr;
}

std::shared_ptr<host::IMetaClass> MetaModelImpl::MetaClasses(Long cls) {
  // Takes the class numbers from kClassDiagram to kClassDefinition as one range, so it relies on
  // the order of these constants. A number outside it gives null.
  if (cls < host::kClassDiagram || cls > host::kClassDefinition) return nullptr;
  return std::make_shared<MetaClassImpl>(ency_, cls);
}

}  // namespace orvane
