// The encyclopedia store: rows of objects (diagrams, symbols, definitions in
// one ddid space), their properties, list entries and fields, symbols'
// placement, the file store and the store's own settings. The object model
// (encyclopedia.h) reaches the database only through this interface, so that
// another store (a shared server database) can stand beside SQLite.
//
// Every method raises StoreError on a database failure. Writes outside a
// transaction run in one of their own; callers group an object's writes with
// Begin/Commit so that a crash never leaves half an object.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvane/store/sqlite.h"
#include "platform/automation.h"

namespace orvane {

using platform::Long;
using sql::StoreError;

struct ObjectRow {
  Long ddid = 0;
  Long cls = 0;   // 1 diagram, 2 symbol, 3 definition
  Long type = 0;
  std::string name;   // the name as shown (a keyed definition's qualified name)
  std::string ident;  // identity looked up by qualified names (see encyclopedia.cpp)
  std::string part;   // the name part (a keyed definition's last part)
  std::string checkedOutBy;
  Long lock = 0;
  std::string frozenBy;
  // The change counter as read: every write transaction that changes the
  // object moves it (see Store::Touch).
  std::int64_t changes = 0;
};

// Every list of an object with its entries' rows, by property name: what
// Store::ListsWithTargets answers, with the texts of all the rows in one
// buffer, so that a reader makes ObjectRows (a string each for name, identity
// and name part) only of the lists it needs as rows, and none to write names.
class ListRows {
 public:
  // The texts of an entry, in the order of ObjectRow.
  enum Text { kName, kIdent, kPart, kCheckedOutBy, kFrozenBy, kTexts };
  // An entry: the numbers of its row, and where its texts lie in the buffer.
  struct Entry {
    Long ddid = 0, cls = 0, type = 0, lock = 0;
    std::int64_t changes = 0;
    std::uint32_t at[kTexts] = {}, size[kTexts] = {};
  };

  // Appends an entry (its numbers, and texts in the order of Text) to the
  // list prop. The entries of a list come in order, one list after another.
  void Add(std::string_view prop, Entry entry, const std::string_view (&texts)[kTexts]) {
    if (entries_.empty()) {
      // Room for the few entries an object's lists have as a rule.
      entries_.reserve(4);
      lists_.reserve(2);
      text_.reserve(256);
    }
    for (int t = 0; t < kTexts; ++t) {
      entry.at[t] = static_cast<std::uint32_t>(text_.size());
      entry.size[t] = static_cast<std::uint32_t>(texts[t].size());
      text_ += texts[t];
    }
    if (lists_.empty() || Prop(lists_.back()) != prop) {
      // The property's name is kept with the texts.
      lists_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(prop.size()),
                        entries_.size(), 0});
      text_ += prop;
    }
    entries_.push_back(entry);
    lists_.back().last = entries_.size();
  }
  void Add(std::string_view prop, const ObjectRow& row) {
    Entry e;
    e.ddid = row.ddid, e.cls = row.cls, e.type = row.type, e.lock = row.lock, e.changes = row.changes;
    Add(prop, e, {row.name, row.ident, row.part, row.checkedOutBy, row.frozenBy});
  }

  // The entries of a list in order; none when the object has no such list.
  std::span<const Entry> List(std::string_view prop) const {
    // An object has a few lists: looked up in turn.
    for (const auto& l : lists_)
      if (Prop(l) == prop) return std::span<const Entry>(entries_).subspan(l.first, l.last - l.first);
    return {};
  }
  std::string_view Get(const Entry& e, Text t) const { return std::string_view(text_).substr(e.at[t], e.size[t]); }
  ObjectRow Row(const Entry& e) const {
    return ObjectRow{e.ddid,
                     e.cls,
                     e.type,
                     std::string(Get(e, kName)),
                     std::string(Get(e, kIdent)),
                     std::string(Get(e, kPart)),
                     std::string(Get(e, kCheckedOutBy)),
                     e.lock,
                     std::string(Get(e, kFrozenBy)),
                     e.changes};
  }
  // The rows of a list, as GetList answers them.
  std::vector<ObjectRow> Rows(std::string_view prop) const {
    std::vector<ObjectRow> out;
    const auto list = List(prop);
    out.reserve(list.size());
    for (const Entry& e : list) out.emplace_back(Row(e));
    return out;
  }
  bool empty() const { return entries_.empty(); }
  // Every entry, list after list.
  std::span<const Entry> Entries() const { return entries_; }
  // Each list in order: f(prop, its entries).
  template <class F>
  void EachList(F&& f) const {
    for (const auto& l : lists_) f(Prop(l), List(Prop(l)));
  }

 private:
  struct Range {
    std::uint32_t at, size;   // the property's name in text_
    std::size_t first, last;  // positions in entries_
  };
  std::string_view Prop(const Range& l) const { return std::string_view(text_).substr(l.at, l.size); }
  std::vector<Range> lists_;
  std::vector<Entry> entries_;
  std::string text_;
};

// A change a store made itself to the rows FindByIdent answers, as
// Store::OwnChangesSince tells it.
struct OwnChange {
  enum Kind : std::uint8_t {
    kMade,     // an object made: row is its whole row as stored
    kRow,      // an object's row written (renamed, re-keyed, lock state set): row is
               // its whole row as stored now; its identity may not be the one it had
    kCounter,  // an object's change counter moved: row.ddid, and row.changes as it is now
    kDeleted,  // an object deleted: row.ddid
  };
  Kind kind = kMade;
  ObjectRow row;
};

struct SymbolRow {
  Long diagram = 0;
  Long definition = 0;
  Long parent = 0;
  Long from = 0;  // lines: start symbol
  Long to = 0;    // lines: end symbol
  Long child = 0; // child diagram
  double x = 0, y = 0, w = 0, h = 0;
  bool selected = false;
  bool hasStart = false, hasEnd = false;  // attachment points set
  Long sx = 0, sy = 0, ex = 0, ey = 0;
};

class Store {
 public:
  virtual ~Store() = default;

  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  // Reads may share a snapshot a few milliseconds old; after this call the
  // next read sees every commit made until now, by anyone.
  virtual void Refresh() {}
  // Names what reads see from now on: while it stays the same, the same reads
  // give the same answers. 0 when no such promise can be made.
  virtual std::uint64_t View() { return 0; }
  // The same promise for fewer reads, kept across writes that do not change
  // what they answer. IdentityView: the ddids FindByIdent, FirstIdByIdent and
  // FindByPart answer (which objects have a class, type and identity or name
  // part); RowsView: the rows they answer as well (names, lock state, change
  // counters). Either stays the same while nobody else commits and this store
  // writes nothing that changes its answers; it is not bound to a snapshot.
  // 0 when no such promise can be made.
  virtual std::uint64_t IdentityView() { return View(); }
  virtual std::uint64_t RowsView() { return View(); }
  // What this store's own writes changed in what FindByIdent answers after
  // the view `since` up to the view `until` (since <= until, both given by
  // IdentityView or RowsView, which count in one sequence where a store
  // keeps its changes): every change in the order made, handed to `each`;
  // true when that is all that changed. False, having handed over nothing,
  // when the store cannot tell it all: since is 0, another client's commit
  // may be seen in between, something was undone (a rollback, a failure),
  // statements were run by hand, more changes were made than it keeps, or it
  // keeps none (a store that cannot prove that nobody else committed). A
  // reader that remembers answers of the view `since` patches them to hold in
  // `until`, or forgets them when this answers false.
  virtual bool OwnChangesSince(std::uint64_t since, std::uint64_t until,
                               const std::function<void(const OwnChange&)>& each) {
    (void)since, (void)until, (void)each;
    return false;
  }
  // Writes of one object in a row share one write transaction. Hold, in
  // place of the outermost Commit, leaves the transaction open for the next
  // writes of that object; Resume answers whether the open one is held for
  // them (then the next Begin joins it, and a Rollback undoes that write
  // alone); Release commits it. Every other write, and every Begin that does
  // not join it, commits it first; reads see it. Others see nothing of it
  // until it commits. A store that holds nothing commits at once.
  virtual void Hold(Long ddid) {
    (void)ddid;
    Commit();
  }
  virtual bool Resume(Long ddid) {
    (void)ddid;
    return false;
  }
  virtual void Release() {}
  // Release, when a read follows at once (a report): the commit may go to
  // the server with that read's first statement, in one round trip, or, when
  // the read is answered from what the store knows, with the next statement
  // it sends (the next write's first). It is done when that statement
  // answers, or at the latest at the next Release; a failure of it raises
  // there.
  virtual void ReleaseBeforeRead() { Release(); }
  // Said inside a write that joined a held transaction, before its last step:
  // the store write called next is that last step (nothing of the write runs,
  // and nothing can fail, once it returns). A store may then spare it the
  // savepoint that lets a write be undone alone, where undoing it cannot be
  // needed. Nothing else changes.
  virtual void EndsWithNextWrite() {}
  // Tells the store whether the writes to come are a bulk: many rows written
  // in one transaction, few of them read back (a model file imported). A
  // store that remembers rows for later reads need not remember those; every
  // read answers the same either way.
  virtual void WritingInBulk(bool bulk) { (void)bulk; }
  // Tells the store that a bulk was committed (an import, a copy): a
  // database server that plans statements from statistics of its tables
  // brings them up to date now, not when it next gets round to it.
  virtual void WroteInBulk() {}

  virtual Long InsertObject(const ObjectRow& row) = 0;  // answers the new ddid
  // An object with the ddid and change counter it had in another store (a
  // copy); the store never gives that ddid to a new object.
  virtual void InsertObjectAt(const ObjectRow& row) = 0;
  virtual std::optional<ObjectRow> GetObject(Long ddid) = 0;
  // The object as stored now, for a check that a write depends on: inside a
  // write transaction no other client changes it until the transaction ends
  // (a shared store locks its row; the SQLite store holds the file's write
  // lock for the whole transaction).
  virtual std::optional<ObjectRow> GetObjectForUpdate(Long ddid) { return GetObject(ddid); }
  // The same for several objects at once, taken in ddid order (so that two
  // writers that lock overlapping sets never wait for each other in a ring);
  // the rows of those that exist, by ddid.
  virtual std::vector<ObjectRow> GetObjectsForUpdate(std::vector<Long> ddids) {
    std::sort(ddids.begin(), ddids.end());
    ddids.erase(std::unique(ddids.begin(), ddids.end()), ddids.end());
    std::vector<ObjectRow> out;
    for (Long d : ddids)
      if (auto row = GetObjectForUpdate(d)) out.push_back(std::move(*row));
    return out;
  }
  // GetObjectsForUpdate answered into `out` in place of what it held. A store
  // may fill the rows it held already, re-using their strings: a caller that
  // checks rows again and again (every save of a command) makes none anew.
  virtual void GetObjectsForUpdateInto(std::vector<Long> ddids, std::vector<ObjectRow>& out) {
    out = GetObjectsForUpdate(std::move(ddids));
  }
  virtual void UpdateObject(const ObjectRow& row) = 0;  // name, ident, part, lock state

  // Change counters. Every write transaction that changes an object (its row,
  // properties, lists, fields or symbol placement) moves the object's counter
  // once, with its first write of it; the writes of this interface do so
  // themselves, and an object made in a transaction starts at 0 and is not
  // moved again by it. Deleting an object moves the objects whose lists or
  // placement it takes something from, and those its lists refer to.
  // Touch moves the counter for a change the store cannot see (once per
  // transaction as the writes do; a transaction of its own outside one) and
  // answers the counter; 0 when there is no such object.
  virtual std::int64_t Touch(Long ddid) = 0;
  // Whether every change of an object after it had the counter `read`, up to
  // the counter `now`, was made through this store by its own committed
  // transactions: true when nobody else changed it in between (and when
  // read == now).
  virtual bool OwnChanges(Long ddid, std::int64_t read, std::int64_t now) = 0;
  // Removes the object with its properties, lists, fields and the list entries
  // that refer to it; a diagram also loses its symbols.
  virtual void DeleteObject(Long ddid) = 0;

  // Objects of a class and type, in creation order: all, or those with a name
  // part, or with an identity.
  virtual std::vector<ObjectRow> FindAll(Long cls, Long type) = 0;
  // The ddid and identity of every object of a class and type, each handed
  // to `each` as it is read, in no particular order, from the rows FindAll
  // answers (remembered as its are): a reader of many objects' names keeps
  // no more rows than one at a time. `each` calls nothing of the store.
  virtual void EachIdentOfType(Long cls, Long type, const std::function<void(Long, std::string_view)>& each) {
    for (const ObjectRow& row : FindAll(cls, type)) each(row.ddid, row.ident);
  }
  // Every object, by ddid.
  virtual std::vector<ObjectRow> AllObjects() = 0;
  virtual std::vector<ObjectRow> FindByPart(Long cls, Long type, const std::string& part) = 0;
  virtual std::vector<ObjectRow> FindByIdent(Long cls, Long type, const std::string& ident) = 0;
  virtual Long CountOfType(Long cls, Long type) = 0;
  // The first ddid with an identity, or 0: FindByIdent without the rows.
  virtual Long FirstIdByIdent(Long cls, Long type, const std::string& ident) {
    auto rows = FindByIdent(cls, type, ident);
    return rows.empty() ? 0 : rows.front().ddid;
  }
  // Whether any object has the identity.
  bool HasIdent(Long cls, Long type, const std::string& ident) { return FirstIdByIdent(cls, type, ident) != 0; }

  virtual std::optional<std::string> GetProperty(Long ddid, const std::string& name) = 0;
  virtual void SetProperty(Long ddid, const std::string& name, const std::string& value) = 0;
  // Several of one object's properties, by name, as SetProperty of each.
  virtual void SetProperties(Long ddid, const std::map<std::string, std::string>& props) {
    for (const auto& [name, value] : props) SetProperty(ddid, name, value);
  }
  virtual std::vector<std::pair<std::string, std::string>> Properties(Long ddid) = 0;
  // Removes a property's value; nothing when it has none. For the tool's own
  // bulk operations (an import that updates an object to a file's content).
  virtual void DeleteProperty(Long ddid, const std::string& name) = 0;

  virtual std::vector<ObjectRow> GetList(Long ddid, const std::string& prop) = 0;
  virtual void SetList(Long ddid, const std::string& prop, const std::vector<Long>& targets) = 0;
  // The entries of a list that holds none yet (a new object's), without
  // first clearing it.
  virtual void InsertList(Long ddid, const std::string& prop, const std::vector<Long>& targets) {
    SetList(ddid, prop, targets);
  }
  virtual std::vector<std::pair<std::string, std::vector<Long>>> Lists(Long ddid) = 0;
  // Every list of an object with its entries' rows, by property name: what
  // GetList answers for each of them, in one read.
  virtual std::vector<std::pair<std::string, std::vector<ObjectRow>>> ListsWithTargets(Long ddid) {
    std::vector<std::pair<std::string, std::vector<ObjectRow>>> out;
    for (auto& [prop, targets] : Lists(ddid)) out.emplace_back(prop, GetList(ddid, prop));
    return out;
  }
  // The same in one block.
  virtual ListRows ListsInOneBlock(Long ddid) {
    ListRows out;
    for (auto& [prop, rows] : ListsWithTargets(ddid))
      for (const ObjectRow& row : rows) out.Add(prop, row);
    return out;
  }
  // Distinct objects whose lists hold ddid / that ddid's lists hold, by ddid.
  virtual std::vector<ObjectRow> Referrers(Long ddid) = 0;
  virtual std::vector<ObjectRow> Referenced(Long ddid) = 0;

  virtual std::optional<std::string> GetField(Long ddid, Long number) = 0;
  virtual void SetField(Long ddid, Long number, const std::string& value) = 0;
  virtual std::vector<std::pair<Long, std::string>> Fields(Long ddid) = 0;
  // Removes a field's value; nothing when it has none (as DeleteProperty).
  virtual void DeleteField(Long ddid, Long number) = 0;

  virtual void InsertSymbol(Long ddid, const SymbolRow& row) = 0;
  virtual std::optional<SymbolRow> GetSymbol(Long ddid) = 0;
  virtual void UpdateSymbol(Long ddid, const SymbolRow& row) = 0;
  // Symbols of a diagram in creation order; type 0 any type; empty name any name.
  virtual std::vector<ObjectRow> SymbolsOf(Long diagram, Long type, const std::string& name) = 0;
  virtual std::vector<ObjectRow> ChildSymbols(Long parent) = 0;
  // The number of symbols of a type on a diagram.
  virtual Long CountSymbols(Long diagram, Long type) {
    return static_cast<Long>(SymbolsOf(diagram, type, "").size());
  }
  virtual std::vector<ObjectRow> SymbolsOfDefinition(Long definition) = 0;

  // The file store; names compare without regard to letter case.
  virtual bool FileExists(const std::string& name) = 0;
  virtual std::optional<std::string> ReadFile(const std::string& name) = 0;
  virtual void WriteFile(const std::string& name, const std::string& content) = 0;
  virtual bool DeleteFile(const std::string& name) = 0;
  virtual std::vector<std::string> Files() = 0;

  virtual std::optional<std::string> GetMeta(const std::string& key) = 0;
  virtual void SetMeta(const std::string& key, const std::string& value) = 0;

  // Whether the store was opened for reading only: every write raises.
  virtual bool ReadOnly() { return false; }
  // What damage the store found in its file (a corrupt page, an I/O failure),
  // or the loss of its connection to the database server, or nothing. Once it
  // found some, every call raises it again.
  virtual std::optional<std::string> Damage() { return std::nullopt; }
  // Reads the whole file and raises StoreError when any of it is damaged.
  virtual void CheckIntegrity() {}
  // The store's own settings, apart from its ddid bookkeeping (LastDdid).
  virtual std::vector<std::string> MetaKeys() = 0;

  // The highest ddid the store has given or taken so far, those of deleted
  // objects (and, on a server, of transactions rolled back) included; 0 when
  // it never gave one. No new object gets a ddid at or below it.
  virtual Long LastDdid() = 0;
  // Makes sure that no new object gets a ddid at or below `ddid` (a copy of
  // another store carries that store's LastDdid with it).
  virtual void KeepDdidsAbove(Long ddid) = 0;

  // How many statements the store has sent to its database so far (0 when it
  // does not count them).
  virtual std::uint64_t Statements() { return 0; }
};

// Groups store writes; rolls back when it goes without Commit.
using StoreTransaction = TransactionGuard<Store>;

// How a store opens its file.
struct StoreOptions {
  // Reads only: the file is opened read-only and no write is made. A file in a
  // folder that cannot be written, or that cannot be written itself, is read
  // as it lies on disk (no -wal or -shm file is made beside it).
  bool readOnly = false;
  // How long a write waits for another program's write to end.
  int busyTimeoutMs = sql::kDefaultBusyTimeoutMs;
};

// The SQLite store of one encyclopedia file.
// Create: makes a new file (fails when one exists). Open: the file must be an
// encyclopedia of this or an older schema; anything else is a StoreError whose
// message names the file. Opening for writing a file that cannot be written
// (the file or its folder) is a StoreError saying it is read-only.
// Schema 2 added the objects' change counters; a file of schema 1 is brought
// up to 2 when it is opened for writing, and read with every counter 0 when it
// is opened for reading only.
inline constexpr int kSchemaVersion = 2;
std::unique_ptr<Store> CreateSqliteStore(const std::string& path, const StoreOptions& options = {});
std::unique_ptr<Store> OpenSqliteStore(const std::string& path, const StoreOptions& options = {});

}  // namespace orvane
