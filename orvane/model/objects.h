// The object classes behind the encyclopedia's interfaces (internal to orvane).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>

#include "orvane/model/encyclopedia.h"

namespace orvane {

// A list of objects loaded on first access. Property lists (owner set) can be
// edited and stored back into their definition.
class DefinitionImpl;

class ObjectListImpl final : public host::IPropertyList {
 public:
  ObjectListImpl(EncyclopediaPtr ency, std::function<std::vector<ObjectRow>()> load, bool readOnly, bool creatable)
      : ency_(std::move(ency)), load_(std::move(load)), readOnly_(readOnly), creatable_(creatable) {}
  // A property list of a definition.
  ObjectListImpl(EncyclopediaPtr ency, std::shared_ptr<DefinitionImpl> owner, const PropertyType* prop,
             std::vector<ObjectRow> rows, bool readOnly);
  // A property list of a definition as stored: the entries of the list prop
  // of `stored`, whose rows are made one at a time, as items are asked for
  // (all of them once the list is edited).
  ObjectListImpl(EncyclopediaPtr ency, std::shared_ptr<DefinitionImpl> owner, const PropertyType* prop,
                 std::shared_ptr<const ListRows> stored, bool readOnly);

  void ReadAll() override { Size(); }
  Long Count() override { return static_cast<Long>(Size()); }
  std::shared_ptr<host::IObject> Item(Long index) override;
  host::Variant IsMoreThan(Long n) override;
  void Clear() override;
  void Add(const host::Variant& entry) override;
  void setProperty() override;

 private:
  // The rows, made from the stored entries first when the list has them.
  std::vector<ObjectRow>& Load();
  // The number of entries, without making their rows.
  std::size_t Size();
  void RequireOwner(const char* member) const;

  EncyclopediaPtr ency_;
  std::function<std::vector<ObjectRow>()> load_;
  std::optional<std::vector<ObjectRow>> rows_;
  // The stored lists and this list's entries in them, while its rows are
  // not made (rows_ is empty then).
  std::shared_ptr<const ListRows> stored_;
  std::span<const ListRows::Entry> entries_;
  std::vector<std::shared_ptr<host::IObject>> items_;
  // A read-only list that is no list property keeps its items only while
  // someone holds them: they cannot be edited, so one fetched again from the
  // same row answers as the one let go; a command that reads every object of
  // a type once does not hold them all.
  std::vector<std::weak_ptr<host::IObject>> lent_;
  bool lends() const { return readOnly_ && !owner_; }
  bool readOnly_;
  bool creatable_ = true;
  std::shared_ptr<DefinitionImpl> owner_;
  const PropertyType* prop_ = nullptr;
};

// What the three object classes share.
template <class Iface>
class ObjectBase : public Iface {
 public:
  // The row copied or moved in once (a row is five texts).
  ObjectBase(EncyclopediaPtr ency, const ObjectRow& row, bool readOnly)
      : ency_(std::move(ency)), row_(row), readOnly_(readOnly) {}
  ObjectBase(EncyclopediaPtr ency, ObjectRow&& row, bool readOnly)
      : ency_(std::move(ency)), row_(std::move(row)), readOnly_(readOnly) {}
  // The row made in place from an entry of lists read in one block.
  ObjectBase(EncyclopediaPtr ency, const ListRows& lists, const ListRows::Entry& entry, bool readOnly)
      : ency_(std::move(ency)), row_(lists.Row(entry)), readOnly_(readOnly) {}

  std::string Name() override { return row_.name; }
  Long OrvType() override { return row_.type; }
  Long OrvClass() override { return row_.cls; }
  std::string TypeName() override {
    const std::string* n = ency_->metamodel().TypeName(row_.cls, row_.type);
    return n ? *n : std::string();
  }
  Long ddid() override { return row_.ddid; }
  const ObjectRow& row() const { return row_; }
  host::ReadMark MarkRead() override {
    return {ency_.get(), row_.ddid, row_.cls, row_.type, row_.name, row_.changes};
  }
  const EncyclopediaImpl* encyclopedia() const { return ency_.get(); }

 protected:
  void CheckWritable(const ObjectRow* stored = nullptr) {
    ency_->CheckWritable(row_.ddid, readOnly_, ency_->Describe(row_), stored);
  }
  // A write of this object: one transaction that checks the stored lock state
  // first, so that no lock set elsewhere slips in between check and write.
  // A conditional write (SaveDependsOn) checks what it depends on first; the
  // lock state is checked on the row that check read.
  void Write(const std::function<void()>& write, bool conditional = false) {
    StoreTransaction tx(ency_->store());
    std::optional<ObjectRow> stored;
    if (conditional) stored = CheckReadFrom();
    CheckWritable(stored ? &*stored : nullptr);
    write();
    tx.Commit();
    ency_->Wrote();
  }
  // A write of a symbol or diagram, or a definition's save (object: the one
  // written, when it is not this one: the line a symbol connects). As Write,
  // except that writes of one object in a row share their transaction
  // (Store::Hold): the lock state is checked when it begins and stays as it
  // was until it commits, since the transaction holds what it checked. Only
  // while a command runs (EncyclopediaImpl::HoldWrites); otherwise each write
  // commits.
  void WriteHeld(const std::function<void()>& write, Long object = 0, bool conditional = false) {
    if (!ency_->holdWrites()) return Write(write, conditional);
    Store& store = ency_->store();
    if (!object) object = row_.ddid;
    const bool joined = store.Resume(object);
    StoreTransaction tx(store);
    std::optional<ObjectRow> stored;
    if (conditional) stored = CheckReadFrom();
    if (readOnly_ || !joined || object != row_.ddid) CheckWritable(stored ? &*stored : nullptr);
    write();
    tx.Hold(object);
    ency_->Wrote();
  }
  // WriteHeld of a write that is one store write (Store::EndsWithNextWrite).
  void WriteHeldLast(const std::function<void(Store&)>& write) {
    WriteHeld([&] {
      Store& store = ency_->store();
      store.EndsWithNextWrite();
      write(store);
    });
  }
  // The object's row as stored now, once what it depends on is checked.
  virtual std::optional<ObjectRow> CheckReadFrom() { return std::nullopt; }
  // Edits are checked against the row as fetched when it was free (save checks
  // the stored state again), and against the store when it was not: a lock
  // lifted since the fetch no longer stands in the way.
  void CheckFetchedWritable() {
    if (readOnly_ || !row_.checkedOutBy.empty() || row_.lock != 0 || !row_.frozenBy.empty()) CheckWritable();
  }
  // Properties that every object answers: its name and lock state.
  std::optional<std::string> BuiltIn(const std::string& name) const;

  EncyclopediaPtr ency_;
  ObjectRow row_;
  bool readOnly_;
};

class DefinitionImpl final : public ObjectBase<host::IDefinition>, public std::enable_shared_from_this<DefinitionImpl> {
 public:
  using ObjectBase::ObjectBase;

  std::string GetProperty(const std::string& name) override;
  void setProperty(const std::string& name, const host::Variant& value) override;
  std::shared_ptr<host::IPropertyList> GetPropertyAsCollection(const std::string& name) override;
  std::shared_ptr<host::IObjectList> GetRelatedObjects(Long relation) override;
  std::string GetField(Long number) override;
  void SetField(Long number, const host::Variant& value) override;
  void save() override;
  void Delete() override;
  void SaveDependsOn(const std::vector<host::ReadMark>& readFrom) override;
  using host::IDefinition::SaveDependsOn;

  // The current entries of a list property (pending or stored).
  std::vector<ObjectRow> Entries(const PropertyType& prop);
  // The list of a list property, as GetPropertyAsCollection answers it.
  std::shared_ptr<ObjectListImpl> EntryList(const PropertyType& prop);
  void SetEntries(const PropertyType& prop, std::vector<Long> targets);

 private:
  const DefinitionType& Type() const;
  const PropertyType& Prop(const std::string& name) const;

  // Raises kErrChangedSinceRead unless this definition and the rows of
  // readFrom_ are as they were read (locking their rows); inside the save's
  // transaction. Answers this definition's row as stored.
  std::optional<ObjectRow> CheckReadFrom() override;

  std::map<std::string, std::string> props_;
  std::map<std::string, std::vector<Long>> lists_;
  std::map<Long, std::string> fields_;
  // What the next save depends on: the objects' rows as they were fetched.
  std::vector<host::ReadMark> readFrom_;

  // The stored properties and lists, each read whole at the first read of
  // one of them and kept while the store's view stays the same: the store
  // answers the same reads the same then, and any write (this tool's own
  // too), Refresh or a newer snapshot gives a new view. Without a view (in a
  // write transaction) every read goes to the store.
  struct Stored {
    std::uint64_t view = 0;
    std::optional<std::vector<std::pair<std::string, std::string>>> props;
    // Shared with the lists made of them (EntryList), which outlive a view.
    std::shared_ptr<const ListRows> lists;
  } stored_;
  Stored* StoredNow();
  std::optional<std::string> StoredProperty(const std::string& name);
  // The stored lists kept for the store's view (read now when they are not
  // kept yet); none without a view.
  const std::shared_ptr<const ListRows>* StoredLists();
};

class DiagramImpl final : public ObjectBase<host::IDiagram>, public std::enable_shared_from_this<DiagramImpl> {
 public:
  using ObjectBase::ObjectBase;

  std::string GetProperty(const std::string& name) override;
  void setProperty(const std::string& name, const host::Variant& value) override;
  std::shared_ptr<host::IPropertyList> GetPropertyAsCollection(const std::string& name) override;
  std::shared_ptr<host::IObjectList> GetRelatedObjects(Long relation) override;
  std::string GetField(Long number) override;
  void SetField(Long number, const host::Variant& value) override;
  void save() override;
  void Delete() override;

  Long Handle() override;
  std::shared_ptr<host::IObjectList> GetFilteredSymbols(const std::string& name, const host::Variant& type) override;
  std::shared_ptr<host::IObjectList> GetAllSymbols() override;
  std::shared_ptr<host::ISymbol> CreateSymbol(const std::string& name, const host::Variant& type) override;
  bool Hidden() override;
  void Show() override;
  void Hide() override;
  void SetFocus() override;
};

class SymbolImpl final : public ObjectBase<host::ISymbol>, public std::enable_shared_from_this<SymbolImpl> {
 public:
  using ObjectBase::ObjectBase;

  std::string GetProperty(const std::string& name) override;
  void setProperty(const std::string& name, const host::Variant& value) override;
  std::shared_ptr<host::IPropertyList> GetPropertyAsCollection(const std::string& name) override;
  std::shared_ptr<host::IObjectList> GetRelatedObjects(Long relation) override;
  std::string GetField(Long number) override;
  void SetField(Long number, const host::Variant& value) override;
  void save() override;
  void Delete() override;

  std::shared_ptr<host::IDefinition> definition() override;
  double xpos() override { return Sym().x; }
  void xpos(double v) override { Change([&](SymbolRow& r) { r.x = v; }); }
  double ypos() override { return Sym().y; }
  void ypos(double v) override { Change([&](SymbolRow& r) { r.y = v; }); }
  double XSize() override { return Sym().w; }
  void XSize(double v) override { Change([&](SymbolRow& r) { r.w = v; }); }
  double YSize() override { return Sym().h; }
  void YSize(double v) override { Change([&](SymbolRow& r) { r.h = v; }); }
  Long Handle() override { return row_.ddid; }
  void ConnectTo(const std::shared_ptr<host::ISymbol>& line) override;
  void ConnectFrom(const std::shared_ptr<host::ISymbol>& line) override;
  bool Selected() override { return Sym().selected; }
  void Selected(bool v) override;

  SymbolRow& Sym();
  // The diagram it is on (read once).
  Long Diagram();
  // Applies a change to the symbol's placement and writes it at once.
  void Change(const std::function<void(SymbolRow&)>& f);

 private:
  std::optional<SymbolRow> sym_;
};

class MetaPropertyImpl final : public host::IMetaProperty {
 public:
  explicit MetaPropertyImpl(PropertyType p) : p_(std::move(p)) {}
  std::string Name() override { return p_.name; }
  bool Key() override { return p_.key; }
  Long EditType() override { return static_cast<Long>(p_.edit); }
  Long OfMinorType() override { return p_.target; }

 private:
  PropertyType p_;
};

class MetaItemImpl final : public host::IMetaItem {
 public:
  MetaItemImpl(std::string name, std::vector<PropertyType> props) : name_(std::move(name)), props_(std::move(props)) {}
  std::string TypeName() override { return name_; }
  std::vector<std::shared_ptr<host::IMetaProperty>> MetaProperties() override;

 private:
  std::string name_;
  std::vector<PropertyType> props_;
};

class MetaClassImpl final : public host::IMetaClass {
 public:
  MetaClassImpl(EncyclopediaPtr ency, Long cls) : ency_(std::move(ency)), cls_(cls) {}
  std::shared_ptr<host::IMetaItem> MetaItems(Long type) override;

 private:
  EncyclopediaPtr ency_;
  Long cls_;
};

class MetaModelImpl final : public host::IMetaModel {
 public:
  explicit MetaModelImpl(EncyclopediaPtr ency) : ency_(std::move(ency)) {}
  std::shared_ptr<host::IMetaClass> MetaClasses(Long cls) override;

 private:
  EncyclopediaPtr ency_;
};

}  // namespace orvane
