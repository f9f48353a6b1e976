// The SQLite store: one file per encyclopedia (WAL, foreign keys on, busy
// timeout). Every look-up the object model makes is an index look-up.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "orvane/store/change_counters.h"
#include "orvane/store/change_journal.h"
#include "orvane/store/row_memory.h"
#include "orvane/store/store.h"
#include "platform/text.h"

namespace orvane {

namespace {

// Written into the file's header at creation and compared by Check, which refuses a file with
// another number. A plain SQLite database carries 0 there, so it is refused too.
constexpr int kApplicationId = 0x4F52564E;  // "ORVN"

// A symbol is two rows under one ddid: one in objects and its placement in symbols. Deleting an
// objects row takes its props, fields, lists and placement with it, and sets other symbols'
// references to it to NULL; this works only while foreign_keys is ON. The cascade from a diagram
// removes the placement rows of its symbols but not their objects rows, so DeleteObject deletes
// those itself.
constexpr const char* kSchema = R"sql(
CREATE TABLE objects(
  ddid INTEGER PRIMARY KEY,
  class INTEGER NOT NULL,
  type INTEGER NOT NULL,
  name TEXT NOT NULL,
  ident TEXT NOT NULL,
  part TEXT NOT NULL,
  checked_out_by TEXT NOT NULL DEFAULT '',
  lock INTEGER NOT NULL DEFAULT 0,
  frozen_by TEXT NOT NULL DEFAULT '',
  changes INTEGER NOT NULL DEFAULT 0);
CREATE INDEX objects_by_part ON objects(class, type, part);
CREATE INDEX objects_by_ident ON objects(class, type, ident);
CREATE TABLE symbols(
  ddid INTEGER PRIMARY KEY REFERENCES objects(ddid) ON DELETE CASCADE,
  diagram INTEGER NOT NULL REFERENCES objects(ddid) ON DELETE CASCADE,
  definition INTEGER REFERENCES objects(ddid) ON DELETE SET NULL,
  parent INTEGER REFERENCES objects(ddid) ON DELETE SET NULL,
  line_from INTEGER REFERENCES objects(ddid) ON DELETE SET NULL,
  line_to INTEGER REFERENCES objects(ddid) ON DELETE SET NULL,
  child_diagram INTEGER REFERENCES objects(ddid) ON DELETE SET NULL,
  x REAL NOT NULL DEFAULT 0, y REAL NOT NULL DEFAULT 0,
  w REAL NOT NULL DEFAULT 0, h REAL NOT NULL DEFAULT 0,
  selected INTEGER NOT NULL DEFAULT 0,
  has_start INTEGER NOT NULL DEFAULT 0, sx INTEGER NOT NULL DEFAULT 0, sy INTEGER NOT NULL DEFAULT 0,
  has_end INTEGER NOT NULL DEFAULT 0, ex INTEGER NOT NULL DEFAULT 0, ey INTEGER NOT NULL DEFAULT 0);
CREATE INDEX symbols_by_diagram ON symbols(diagram);
CREATE INDEX symbols_by_definition ON symbols(definition) WHERE definition IS NOT NULL;
CREATE INDEX symbols_by_parent ON symbols(parent) WHERE parent IS NOT NULL;
CREATE INDEX symbols_by_from ON symbols(line_from) WHERE line_from IS NOT NULL;
CREATE INDEX symbols_by_to ON symbols(line_to) WHERE line_to IS NOT NULL;
CREATE INDEX symbols_by_child ON symbols(child_diagram) WHERE child_diagram IS NOT NULL;
CREATE TABLE props(
  ddid INTEGER NOT NULL REFERENCES objects(ddid) ON DELETE CASCADE,
  name TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY(ddid, name)) WITHOUT ROWID;
CREATE TABLE lists(
  ddid INTEGER NOT NULL REFERENCES objects(ddid) ON DELETE CASCADE,
  prop TEXT NOT NULL,
  pos INTEGER NOT NULL,
  target INTEGER NOT NULL REFERENCES objects(ddid) ON DELETE CASCADE,
  PRIMARY KEY(ddid, prop, pos)) WITHOUT ROWID;
CREATE INDEX lists_by_target ON lists(target);
CREATE TABLE fields(
  ddid INTEGER NOT NULL REFERENCES objects(ddid) ON DELETE CASCADE,
  num INTEGER NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY(ddid, num)) WITHOUT ROWID;
CREATE TABLE files(
  fold TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  content BLOB NOT NULL) WITHOUT ROWID;
CREATE TABLE meta(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL) WITHOUT ROWID;
)sql";

// The columns of an object row; a file of schema 1, read only, has no
// change counters and reads them as 0.
constexpr const char* kObjectColumns =
    "o.ddid, o.class, o.type, o.name, o.ident, o.part, o.checked_out_by, o.lock, o.frozen_by, o.changes";
// Every list of an object, its entries joined with their rows (after the
// object columns).
constexpr const char* kListsTail =
    ", l.prop FROM lists l JOIN objects o ON o.ddid = l.target WHERE l.ddid = ? ORDER BY l.prop, l.pos";
// The literal 0 stands where the counter would, so the column positions ReadObject relies on stay
// the same.
constexpr const char* kObjectColumnsWithoutCounters =
    "o.ddid, o.class, o.type, o.name, o.ident, o.part, o.checked_out_by, o.lock, o.frozen_by, 0";

// The object columns from `first` on, into a row of copies (ObjectRow) or of
// views into the statement's current row (ObjectRowView), as `text` reads them.
template <class Row, class Text>
Row ObjectColumns(sql::Stmt& s, int first, Text text) {
  Row r;
  r.ddid = static_cast<Long>(s.Int(first + 0));
  r.cls = static_cast<Long>(s.Int(first + 1));
  r.type = static_cast<Long>(s.Int(first + 2));
  r.name = text(first + 3);
  r.ident = text(first + 4);
  r.part = text(first + 5);
  r.checkedOutBy = text(first + 6);
  r.lock = static_cast<Long>(s.Int(first + 7));
  r.frozenBy = text(first + 8);
  r.changes = s.Int(first + 9);
  return r;
}

ObjectRow ReadObject(sql::Stmt& s, int first = 0) {
  return ObjectColumns<ObjectRow>(s, first, [&](int c) { return s.Text(c); });
}

// Appends a row to a list of lists (its texts copied).
void AddEntry(ListRows& lists, std::string_view prop, const ObjectRowView& row) {
  ListRows::Entry e;
  e.ddid = row.ddid, e.cls = row.cls, e.type = row.type, e.lock = row.lock, e.changes = row.changes;
  lists.Add(prop, e, {row.name, row.ident, row.part, row.checkedOutBy, row.frozenBy});
}

// Whether this process may write the file and make files beside it (the
// journal files SQLite keeps beside an encyclopedia it writes).
bool Writable(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // A bare file name has an empty parent path, which access() would report as missing; the file
  // then lies in the current folder.
  if (folder.empty()) folder = ".";
  return access(path.c_str(), W_OK) == 0 && access(folder.c_str(), W_OK) == 0;
}

// The connection a store opens. A reading store opens a file it could write
// read-write but makes no write (query_only), so that the last connection to
// close removes the -wal and -shm files as usual; a file it cannot write is
// opened read-only, and one with no -wal file beside it is read as it lies on
// disk: nobody can be writing it then, and no -wal or -shm file is made.
sql::OpenOptions ConnectionOptions(const std::string& path, bool create, const StoreOptions& o) {
  sql::OpenOptions c;
  c.create = create;
  c.busyTimeoutMs = o.busyTimeoutMs;
  // A store that writes, or that reads a file it could write, gets neither flag and so an ordinary
  // read-write connection.
  if (o.readOnly && !Writable(path)) {
    std::error_code ec;
    // Committed pages may still lie in the -wal file alone, and an immutable connection would not
    // look there.
    if (std::filesystem::exists(path + "-wal", ec)) c.readOnly = true;
    else c.immutable = true;
  }
  return c;
}

class SqliteStore final : public Store {
 public:
  SqliteStore(const std::string& path, bool create, const StoreOptions& options)
      : path_(path), readOnly_(options.readOnly), db_(path, ConnectionOptions(path, create, options)) {
    try {
      db_.Exec("PRAGMA foreign_keys = ON");
      if (create) {
        db_.Exec("PRAGMA journal_mode = WAL");
        sql::Transaction t(db_);
        db_.Exec(kSchema);
        db_.Exec("PRAGMA application_id = " + std::to_string(kApplicationId));
        db_.Exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
        t.Commit();
      } else {
        const auto version = Check();
        if (!readOnly_) {
          db_.Exec("PRAGMA journal_mode = WAL");
          if (version < 2) Upgrade();
        } else if (version < 2 && !HasCounters()) {
          columns_ = kObjectColumnsWithoutCounters;
        }
      }
      if (readOnly_) db_.Exec("PRAGMA query_only = ON");
      else db_.Exec("PRAGMA synchronous = NORMAL");
    } catch (const StoreError& e) {
      if ((e.code & 0xff) == SQLITE_NOTADB) throw StoreError(e.code, path + ": not an encyclopedia (" + e.what() + ")");
      throw StoreError(e.code, path + ": " + e.what());
    }
    db_.NameInErrors(path);
    db_.onHeldEnd = [this](bool committed) { Ended(committed); };
    db_.writeKept = [this] { WritePlacements(kept_); };
    db_.writeKeptBefore = [this] {
      if (keptBefore_) WritePlacements(*keptBefore_);
    };
  }
  // What is held is committed as the store closes (the connection would
  // commit it too, but without the placements kept back).
  ~SqliteStore() override {
    try {
      db_.Release();
    } catch (const StoreError&) {
    }
    db_.onHeldEnd = nullptr;
    db_.writeKept = nullptr;
    db_.writeKeptBefore = nullptr;
  }

  void Begin() override {
    const bool joins = db_.Joining();
    db_.Begin();
    if (joins) {
      counters_.Mark();
      keptBefore_ = kept_;
    }
  }
  void Commit() override {
    try {
      db_.Commit();
    } catch (...) {
      if (!Open()) Ended(false);
      throw;
    }
    AfterWrite();
  }
  void Rollback() override {
    const bool joined = db_.Joined();
    try {
      db_.Rollback();
    } catch (...) {
      if (!Open()) Ended(false);
      throw;
    }
    if (db_.InTransaction()) return;
    if (!db_.Held()) Ended(false);
    else if (joined) {
      counters_.Undo();  // that write alone was undone
      journal_.Lose();
      kept_ = keptBefore_ ? std::move(*keptBefore_) : Placements{};
      keptBefore_.reset();
    }
  }
  void Hold(Long ddid) override {
    try {
      db_.Hold(ddid);
    } catch (...) {
      if (!Open()) Ended(false);
      throw;
    }
    AfterWrite();
  }
  bool Resume(Long ddid) override { return db_.Resume(ddid); }
  void Release() override { db_.Release(); }
  void EndsWithNextWrite() override { db_.EndsWithNext(); }
  void WritingInBulk(bool bulk) override { bulk_ = bulk; }
  // Whether a write transaction is open, or held open.
  bool Open() const { return db_.InTransaction() || db_.Held() != 0; }

  std::int64_t Touch(Long ddid) override {
    StoreTransaction t(*this);
    std::int64_t counter = 0;
    if (auto moved = counters_.Moved(ddid)) {
      counter = *moved;
    } else if (auto read = counters_.AsRead(ddid)) {
      // Read in this transaction and not moved since: the counter is known,
      // and the write needs no answer back (RETURNING costs the statement a
      // table of its own).
      counter = *read + 1;
      KeepRows([&](Remembered& rows) {
        Run("UPDATE objects SET changes = changes + 1 WHERE ddid = ?", ddid);
        rows.objects.SetChanges(ddid, counter);
      });
      counters_.Note(ddid, counter);
      CounterMoved(ddid, counter);
    } else {
      KeepRows([&](Remembered& rows) {
        auto s = Query("UPDATE objects SET changes = changes + 1 WHERE ddid = ? RETURNING changes", ddid);
        if (s->Step()) {
          counter = s->Int(0);
          counters_.Note(ddid, counter);
          CounterMoved(ddid, counter);
        }
        s->Reset();
        rows.objects.SetChanges(ddid, counter);
      });
    }
    t.Commit();
    return counter;
  }

  bool OwnChanges(Long ddid, std::int64_t read, std::int64_t now) override {
    return counters_.OwnSince(ddid, read, now);
  }
  void Refresh() override { db_.EndSnapshot(); }
  std::uint64_t View() override { return db_.View(); }
  std::uint64_t IdentityView() override { return Journaled() ? journal_.Identities() : 0; }
  std::uint64_t RowsView() override { return Journaled() ? journal_.Rows() : 0; }
  bool OwnChangesSince(std::uint64_t since, std::uint64_t until,
                       const std::function<void(const OwnChange&)>& each) override {
    return Journaled() && journal_.Since(since, until, each);
  }

  Long InsertObject(const ObjectRow& r) override {
    // A ddid names one object for the encyclopedia's whole life: the next one
    // is above every ddid there is and every one there was (kept in the meta
    // table when objects are deleted).
    // Inside one write transaction nobody else inserts or deletes: the next
    // ddid is read once and counted on from there.
    const std::uint64_t tx = db_.Transaction();
    // So is it from one write transaction of this connection to the next
    // when nothing was undone and nobody else committed in between.
    if (tx != 0 && tx != nextDdidTx_ && nextDdidTx_ != 0 && db_.Undone() == nextUndone_) {
      const std::uint64_t others = db_.Others();
      if (others != 0 && others == nextOthers_) nextDdidTx_ = tx;
    }
    if (tx == 0 || tx != nextDdidTx_) {
      auto s = Query("SELECT max(coalesce((SELECT max(ddid) FROM objects), 0), "
                     "coalesce((SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'last ddid'), 0)) + 1");
      s->Step();
      nextDdid_ = static_cast<Long>(s->Int(0));
      nextDdidTx_ = tx;
      nextUndone_ = db_.Undone();
      nextOthers_ = tx != 0 ? db_.Others() : 0;
    }
    const Long ddid = nextDdid_;
    // A new row changes no other.
    static const std::string insert =
        "INSERT INTO objects(ddid, class, type, name, ident, part, checked_out_by, lock, frozen_by) "
        "VALUES(?,?,?,?,?,?,?,?,?)";
    KeepRows([&](Remembered& rows) {
      Run(insert, ddid, r.cls, r.type, r.name, r.ident, r.part, r.checkedOutBy, r.lock, r.frozenBy);
      if (bulk_) {
        rows.objects.Erase(ddid);
        journal_.Lose();
        return;
      }
      ObjectRow made = r;
      made.ddid = ddid;
      made.changes = 0;
      rows.objects.Put(made);
      journal_.Add(OwnChange::kMade, std::move(made));
    });
    ++nextDdid_;
    if (tx != 0) {
      counters_.Note(ddid, 0);
      NoteListless(ddid, tx);
    }
    return ddid;
  }

  void InsertObjectAt(const ObjectRow& r) override {
    nextDdidTx_ = 0;
    auto s = db_.Prepare(
        "INSERT INTO objects(ddid, class, type, name, ident, part, checked_out_by, lock, frozen_by, changes) "
        "VALUES(?,?,?,?,?,?,?,?,?,?)");
    s->Bind(1, r.ddid).Bind(2, r.cls).Bind(3, r.type).Bind(4, r.name).Bind(5, r.ident).Bind(6, r.part);
    s->Bind(7, r.checkedOutBy).Bind(8, r.lock).Bind(9, r.frozenBy).Bind(10, r.changes).Run();
    if (db_.InTransaction()) counters_.Note(r.ddid, r.changes);
    if (bulk_) journal_.Lose();
    else journal_.Add(OwnChange::kMade, r);
  }

  std::optional<ObjectRow> GetObject(Long ddid) override {
    // One answer for every way out: it is given as it is made, never moved.
    std::optional<ObjectRow> row;
    Remembered* rows = LiveRows();
    if (rows && rows->objects.Find(ddid, row.emplace())) {
      NoteRead(*row);
      return row;
    }
    auto s = Query(ObjectQuery(objectSql_, " FROM objects o WHERE o.ddid = ?"), ddid);
    if (!s->Step()) {
      row.reset();
      return row;
    }
    row = ReadObject(*s);
    if (rows) rows->objects.Put(*row);  // none was remembered
    NoteRead(*row);
    return row;
  }

  std::vector<ObjectRow> GetObjectsForUpdate(std::vector<Long> ddids) override {
    std::vector<ObjectRow> out;
    GetObjectsForUpdateInto(std::move(ddids), out);
    return out;
  }

  void GetObjectsForUpdateInto(std::vector<Long> ddids, std::vector<ObjectRow>& out) override {
    std::sort(ddids.begin(), ddids.end());
    ddids.erase(std::unique(ddids.begin(), ddids.end()), ddids.end());
    Remembered* rows = LiveRows();
    // The rows remembered are copied into those `out` holds, in order.
    std::size_t known = 0;
    std::vector<Long> missing;
    for (Long d : ddids) {
      if (rows) {
        if (known == out.size()) out.emplace_back();
        if (rows->objects.Find(d, out[known])) {
          NoteRead(out[known++]);
          continue;
        }
      }
      missing.push_back(d);
    }
    out.resize(known);
    // The file's write lock covers every row: those not remembered are read
    // in one statement (a few at a time, so that the statements of every
    // count stay few). Point look-ups one after the other: an IN list would
    // cost the statement a table of its own.
    for (std::size_t from = 0; from < missing.size(); from += kAtOnce) {
      const std::size_t n = std::min(kAtOnce, missing.size() - from);
      std::string& q = pointLookUps_[n - 1];
      if (q.empty())
        for (std::size_t i = 0; i < n; ++i) {
          if (i) q += " UNION ALL ";
          q += std::string("SELECT ") + columns_ + " FROM objects o WHERE o.ddid = ?" + std::to_string(i + 1);
        }
      auto s = db_.Prepare(q);
      for (std::size_t i = 0; i < n; ++i) s->Bind(static_cast<int>(i + 1), static_cast<std::int64_t>(missing[from + i]));
      while (s->Step()) {
        out.push_back(ReadObject(*s));
        Remember(rows, out.back());
        NoteRead(out.back());
      }
    }
    // Those remembered came in ddid order, the rows read after them.
    if (!missing.empty())
      std::sort(out.begin(), out.end(), [](const ObjectRow& a, const ObjectRow& b) { return a.ddid < b.ddid; });
  }

  void UpdateObject(const ObjectRow& r) override {
    StoreTransaction t(*this);
    const std::int64_t counter = Touch(r.ddid);
    // The class and type are not written: the journal takes them as stored.
    auto s = Query("UPDATE objects SET name = ?, ident = ?, part = ?, checked_out_by = ?, lock = ?, frozen_by = ? "
                   "WHERE ddid = ? RETURNING class, type",
                   r.name, r.ident, r.part, r.checkedOutBy, r.lock, r.frozenBy, r.ddid);
    if (s->Step()) {
      ObjectRow now = r;
      now.cls = static_cast<Long>(s->Int(0));
      now.type = static_cast<Long>(s->Int(1));
      now.changes = counter;
      if (bulk_) journal_.Lose();
      else journal_.Add(OwnChange::kRow, std::move(now));
    }
    s->Reset();
    t.Commit();
  }

  void DeleteObject(Long ddid) override {
    StoreTransaction t(*this);
    nextDdidTx_ = 0;
    // What the deletion takes something from: lists that hold the object or
    // one of a diagram's symbols, symbols placed by them, and the objects the
    // deleted ones refer to.
    db_.WriteKeptNow();  // the references it reads
    auto related = Query(
        "WITH gone(ddid) AS (SELECT ?1 UNION SELECT ddid FROM symbols WHERE diagram = ?1) "
        "SELECT ddid FROM lists WHERE target IN (SELECT ddid FROM gone) "
        "UNION SELECT target FROM lists WHERE ddid IN (SELECT ddid FROM gone) "
        "UNION SELECT ddid FROM symbols WHERE definition IN (SELECT ddid FROM gone) "
        "OR parent IN (SELECT ddid FROM gone) OR line_from IN (SELECT ddid FROM gone) "
        "OR line_to IN (SELECT ddid FROM gone) OR child_diagram IN (SELECT ddid FROM gone)",
        ddid);
    std::vector<Long> touched;
    while (related->Step()) touched.push_back(static_cast<Long>(related->Int(0)));
    related->Reset();
    for (Long d : touched) Touch(d);
    counters_.ForgetReads();  // the rows it deletes
    // The highest ddid given so far, which a deletion may take away.
    Run("INSERT INTO meta(key, value) SELECT 'last ddid', coalesce(max(ddid), 0) FROM objects WHERE true "
        "ON CONFLICT(key) DO UPDATE SET value = max(CAST(value AS INTEGER), CAST(excluded.value AS INTEGER))");
    Run("DELETE FROM objects WHERE ddid IN (SELECT ddid FROM symbols WHERE diagram = ?)", ddid);
    // A diagram's symbols go unnamed (the journal tells each deletion by
    // its ddid alone).
    if (db_.Changes() > 0) journal_.Lose();
    Run("DELETE FROM objects WHERE ddid = ?", ddid);
    if (db_.Changes() > 0) {
      ObjectRow gone;
      gone.ddid = ddid;
      journal_.Add(OwnChange::kDeleted, std::move(gone));
    }
    t.Commit();
  }

  std::vector<ObjectRow> FindAll(Long cls, Long type) override {
    // In ddid order: the rows come from the type's index in the order of
    // their identities and are put in order here (an ORDER BY would have
    // SQLite sort the whole rows in a table of its own), then remembered.
    Remembered* rows = LiveRows();
    std::vector<ObjectRow> read;
    {
      auto s = Query(ObjectQuery(findAllSql_, " FROM objects o WHERE o.class = ? AND o.type = ?"), cls, type);
      while (s->Step()) read.push_back(ReadObject(*s));
    }
    std::vector<std::pair<Long, std::uint32_t>> order;
    order.reserve(read.size());
    for (std::size_t i = 0; i < read.size(); ++i) order.emplace_back(read[i].ddid, static_cast<std::uint32_t>(i));
    std::sort(order.begin(), order.end());
    std::vector<ObjectRow> out;
    out.reserve(read.size());
    for (const auto& [ddid, i] : order) {
      out.push_back(std::move(read[i]));
      Remember(rows, out.back());
    }
    return out;
  }

  void EachIdentOfType(Long cls, Long type, const std::function<void(Long, std::string_view)>& each) override {
    // In the order of the identities' index: no rows are sorted.
    Remembered* rows = LiveRows();
    auto s = Query(std::string("SELECT ") + columns_ + " FROM objects o WHERE o.class = ? AND o.type = ?", cls, type);
    while (s->Step()) {
      Remember(rows, *s);
      each(static_cast<Long>(s->Int(0)), s->TextView(4));
    }
  }

  std::vector<ObjectRow> AllObjects() override {
    Remembered* rows = LiveRows();
    auto s = db_.Prepare(std::string("SELECT ") + columns_ + " FROM objects o ORDER BY o.ddid");
    return ReadObjects(*s, rows);
  }

  std::vector<ObjectRow> FindByPart(Long cls, Long type, const std::string& part) override {
    return Rows(std::string("SELECT ") + columns_ +
                    " FROM objects o WHERE o.class = ? AND o.type = ? AND o.part = ? ORDER BY o.ddid",
                cls, type, part);
  }

  std::vector<ObjectRow> FindByIdent(Long cls, Long type, const std::string& ident) override {
    return Rows(std::string("SELECT ") + columns_ +
                    " FROM objects o WHERE o.class = ? AND o.type = ? AND o.ident = ? ORDER BY o.ddid",
                cls, type, ident);
  }

  Long FirstIdByIdent(Long cls, Long type, const std::string& ident) override {
    // The object found is read next as a rule: when its row is remembered,
    // the identity's index alone answers which one it is.
    Remembered* rows = LiveRows();
    if (rows) {
      auto s = Query("SELECT o.ddid FROM objects o WHERE o.class = ? AND o.type = ? AND o.ident = ? ORDER BY o.ddid LIMIT 1",
                     cls, type, ident);
      if (!s->Step()) return 0;
      const Long ddid = static_cast<Long>(s->Int(0));
      if (rows->objects.Keep(ddid)) return ddid;
    }
    // The whole row, remembered.
    auto s = Query(ObjectQuery(firstByIdentSql_,
                               " FROM objects o WHERE o.class = ? AND o.type = ? AND o.ident = ? ORDER BY o.ddid LIMIT 1"),
                   cls, type, ident);
    if (!s->Step()) return 0;
    Remember(rows, *s);
    return static_cast<Long>(s->Int(0));
  }

  Long CountOfType(Long cls, Long type) override {
    return Number("SELECT count(*) FROM objects WHERE class = ? AND type = ?", cls, type);
  }

  std::optional<std::string> GetProperty(Long ddid, const std::string& name) override {
    Remembered* rows = LiveRows();
    if (rows)
      if (const auto* known = rows->props.Find({ddid, name})) return *known;
    auto value = Text("SELECT value FROM props WHERE ddid = ? AND name = ?", ddid, name);
    if (rows) rows->props.Put({ddid, name}, value);
    return value;
  }

  void SetProperty(Long ddid, const std::string& name, const std::string& value) override {
    StoreTransaction t(*this);
    // Its rows are no object's or symbol's (the counter moves through Touch).
    static const std::string upsert =
        "INSERT INTO props(ddid, name, value) VALUES(?,?,?) ON CONFLICT(ddid, name) DO UPDATE SET value = excluded.value";
    KeepRows([&](Remembered& rows) {
      Touch(ddid);
      // Remembered first: nothing follows the statement (a failure of it
      // forgets every row remembered).
      if (bulk_) rows.ForgetProperty(ddid, name);
      else rows.props.Put({ddid, name}, std::optional<std::string>(value));
      LastStatement();
      Run(upsert, ddid, name, value);
    });
    t.Commit();
  }

  void DeleteProperty(Long ddid, const std::string& name) override {
    StoreTransaction t(*this);
    KeepRows([&](Remembered& rows) {
      Touch(ddid);
      Run("DELETE FROM props WHERE ddid = ? AND name = ?", ddid, name);
      if (bulk_) rows.ForgetProperty(ddid, name);
      else rows.props.Put({ddid, name}, std::optional<std::string>());
    });
    t.Commit();
  }

  std::vector<std::pair<std::string, std::string>> Properties(Long ddid) override {
    auto s = Query("SELECT name, value FROM props WHERE ddid = ? ORDER BY name", ddid);
    std::vector<std::pair<std::string, std::string>> out;
    while (s->Step()) {
      if (out.empty()) out.reserve(4);  // an object has a few properties as a rule: room made once
      out.emplace_back(s->TextView(0), s->TextView(1));
    }
    return out;
  }

  std::vector<ObjectRow> GetList(Long ddid, const std::string& prop) override {
    if (Remembered* live = LiveRows()) {
      std::vector<ObjectRow> out;
      if (RememberedList(*live, ddid, &prop, [&](std::string_view, const ObjectRowView& row) { out.push_back(row.Row()); }))
        return out;
      // While reads are remembered, one list asked of an object not known yet
      // reads all of its lists, kept for the ones asked next (a keyed
      // definition's keys are compared one after the other).
      if (!live->lists.Find(ddid)) return ListsInOneBlock(ddid).Rows(prop);
    }
    return Rows(ListRowsMemory(), ObjectQuery(listSql_,
                            " FROM lists l JOIN objects o ON o.ddid = l.target WHERE l.ddid = ? AND l.prop = ? "
                            "ORDER BY l.pos"),
                ddid, prop);
  }

  void SetList(Long ddid, const std::string& prop, const std::vector<Long>& targets) override {
    StoreTransaction t(*this);
    KeepRows([&](Remembered& rows) {
      Touch(ddid);
      // An object made in this transaction has no entries to replace yet.
      if (Listless(ddid)) AppendList(ddid, prop, targets);
      else RewriteList(ddid, prop, targets);
      rows.lists.Written(ddid, prop);
    });
    t.Commit();
  }

  void InsertList(Long ddid, const std::string& prop, const std::vector<Long>& targets) override {
    StoreTransaction t(*this);
    KeepRows([&](Remembered& rows) {
      Touch(ddid);
      AppendList(ddid, prop, targets);
      rows.lists.Written(ddid, prop);
    });
    t.Commit();
  }

  std::vector<std::pair<std::string, std::vector<ObjectRow>>> ListsWithTargets(Long ddid) override {
    Remembered* rows = ListRowsMemory();
    auto q = Query(ObjectQuery(listsSql_, kListsTail), ddid);
    std::vector<std::pair<std::string, std::vector<ObjectRow>>> out;
    while (q->Step()) {
      std::string_view prop = q->TextView(10);
      if (out.empty() || out.back().first != prop) out.emplace_back(std::string(prop), std::vector<ObjectRow>{});
      out.back().second.push_back(ReadObject(*q));
      Remember(rows, out.back().second.back());
    }
    return out;
  }

  ListRows ListsInOneBlock(Long ddid) override {
    // The entries' rows are remembered in a snapshot too: the rows kept hold
    // every object of a large model, and the objects a definition's lists
    // name are looked up by name next as a rule (FirstIdByIdent).
    Remembered* live = LiveRows();
    Remembered* rows = live;
    if (live) {
      ListRows out;
      if (RememberedList(*live, ddid, nullptr,
                         [&](std::string_view prop, const ObjectRowView& row) { AddEntry(out, prop, row); }))
        return out;
    }
    auto q = Query(ObjectQuery(listsSql_, kListsTail), ddid);
    ListRows out;
    while (q->Step()) {
      // Each column read once, for the memory and for the answer.
      const auto row = ObjectColumns<ObjectRowView>(*q, 0, [&](int c) { return q->TextView(c); });
      if (rows && !rows->objects.Keep(row.ddid)) rows->objects.Put(row);
      AddEntry(out, q->TextView(10), row);
    }
    if (live) live->lists.Put(ddid, out);
    return out;
  }

  std::vector<std::pair<std::string, std::vector<Long>>> Lists(Long ddid) override {
    auto s = Query("SELECT prop, target FROM lists WHERE ddid = ? ORDER BY prop, pos", ddid);
    std::vector<std::pair<std::string, std::vector<Long>>> out;
    while (s->Step()) {
      std::string prop = s->Text(0);
      // Groups as ListsWithTargets does, but answers bare ddids and so needs no join to objects.
      if (out.empty() || out.back().first != prop) out.emplace_back(prop, std::vector<Long>{});
      out.back().second.push_back(static_cast<Long>(s->Int(1)));
    }
    return out;
  }

  // An object that holds this one in several lists, or several times in one, comes once, because
  // IN only tests membership.
  std::vector<ObjectRow> Referrers(Long ddid) override {
    return Rows(std::string("SELECT ") + columns_ +
                    " FROM objects o WHERE o.ddid IN (SELECT ddid FROM lists WHERE target = ?) ORDER BY o.ddid",
                ddid);
  }

  std::vector<ObjectRow> Referenced(Long ddid) override {
    return Rows(std::string("SELECT ") + columns_ +
                    " FROM objects o WHERE o.ddid IN (SELECT target FROM lists WHERE ddid = ?) ORDER BY o.ddid",
                ddid);
  }

  std::optional<std::string> GetField(Long ddid, Long number) override {
    return Text("SELECT value FROM fields WHERE ddid = ? AND num = ?", ddid, number);
  }

  void SetField(Long ddid, Long number, const std::string& value) override {
    StoreTransaction t(*this);
    KeepRows([&](Remembered&) {
      Touch(ddid);
      LastStatement();
      Run("INSERT INTO fields(ddid, num, value) VALUES(?,?,?) ON CONFLICT(ddid, num) DO UPDATE SET value = excluded.value",
          ddid, number, value);
    });
    t.Commit();
  }

  void DeleteField(Long ddid, Long number) override {
    StoreTransaction t(*this);
    KeepRows([&](Remembered&) {
      Touch(ddid);
      Run("DELETE FROM fields WHERE ddid = ? AND num = ?", ddid, number);
    });
    t.Commit();
  }

  std::vector<std::pair<Long, std::string>> Fields(Long ddid) override {
    auto s = Query("SELECT num, value FROM fields WHERE ddid = ? ORDER BY num", ddid);
    std::vector<std::pair<Long, std::string>> out;
    while (s->Step()) out.emplace_back(static_cast<Long>(s->Int(0)), s->Text(1));
    return out;
  }

  void InsertSymbol(Long ddid, const SymbolRow& r) override {
    StoreTransaction t(*this);
    Touch(ddid);
    auto s = db_.Prepare(
        "INSERT INTO symbols(ddid, diagram, definition, parent, line_from, line_to, child_diagram, x, y, w, h, "
        "selected, has_start, sx, sy, has_end, ex, ey) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    s->Bind(1, ddid).Bind(2, r.diagram);
    BindSymbol(*s, 3, r);
    KeepRows([&](Remembered& rows) {
      s->Run();
      if (bulk_) rows.symbols.Erase(ddid);
      else rows.symbols.Put(ddid, r);
    });
    t.Commit();
  }

  Long CountSymbols(Long diagram, Long type) override {
    return Number("SELECT count(*) FROM symbols s JOIN objects o ON o.ddid = s.ddid WHERE s.diagram = ? AND o.type = ?",
                  diagram, type);
  }

  std::optional<SymbolRow> GetSymbol(Long ddid) override {
    Remembered* rows = LiveRows();
    if (rows)
      if (const SymbolRow* known = rows->symbols.Find(ddid)) return *known;
    if (kept_.count(ddid)) {
      db_.WriteKeptNow();  // the row as placed, not as it was
      rows = LiveRows();
    }
    auto s = Query(
        "SELECT diagram, definition, parent, line_from, line_to, child_diagram, x, y, w, h, selected, "
        "has_start, sx, sy, has_end, ex, ey FROM symbols WHERE ddid = ?",
        ddid);
    if (!s->Step()) return std::nullopt;
    SymbolRow r;
    r.diagram = static_cast<Long>(s->Int(0));
    r.definition = static_cast<Long>(s->Int(1));
    r.parent = static_cast<Long>(s->Int(2));
    r.from = static_cast<Long>(s->Int(3));
    r.to = static_cast<Long>(s->Int(4));
    r.child = static_cast<Long>(s->Int(5));
    r.x = s->Real(6);
    r.y = s->Real(7);
    r.w = s->Real(8);
    r.h = s->Real(9);
    r.selected = s->Int(10) != 0;
    r.hasStart = s->Int(11) != 0;
    r.sx = static_cast<Long>(s->Int(12));
    r.sy = static_cast<Long>(s->Int(13));
    r.hasEnd = s->Int(14) != 0;
    r.ex = static_cast<Long>(s->Int(15));
    r.ey = static_cast<Long>(s->Int(16));
    if (rows) rows->symbols.Put(ddid, r);
    return r;
  }

  void UpdateSymbol(Long ddid, const SymbolRow& r) override {
    StoreTransaction t(*this);
    Touch(ddid);
    Remembered* rows = LiveRows();
    SymbolRow* known = rows ? rows->symbols.Find(ddid) : nullptr;
    // A symbol stays on its diagram: the row keeps the diagram it has.
    SymbolRow next = r;
    if (known) next.diagram = known->diagram;
    if (known && KeepsBack(*known, r, rows->objects)) {
      // Written when the connection runs its next statement or commits, so
      // that the placements of a symbol in a row are one statement.
      kept_[ddid] = next;
      *known = next;
    } else {
      kept_.erase(ddid);
      KeepRows([&](Remembered& remembered) {
        WritePlacement(ddid, r);
        if (SymbolRow* at = remembered.symbols.Find(ddid)) *at = next;
      });
    }
    t.Commit();
  }


  std::vector<ObjectRow> SymbolsOf(Long diagram, Long type, const std::string& name) override {
    std::string q = std::string("SELECT ") + columns_ +
                    " FROM symbols s JOIN objects o ON o.ddid = s.ddid WHERE s.diagram = ?1";
    if (type) q += " AND o.type = ?2";
    if (!name.empty()) q += " AND o.name = ?3";
    // A symbol's identity is its name: with both given the identity index
    // finds it at once instead of a walk over every symbol of the diagram.
    if (type && !name.empty()) q += " AND o.class = 2 AND o.ident = ?3";
    q += " ORDER BY o.ddid";
    Remembered* rows = LiveRows();
    auto s = db_.Prepare(q);
    s->Bind(1, diagram);
    if (type) s->Bind(2, type);
    if (!name.empty()) s->Bind(3, name);
    return ReadObjects(*s, rows);
  }

  std::vector<ObjectRow> ChildSymbols(Long parent) override {
    db_.WriteKeptNow();  // the references it reads
    return Rows(std::string("SELECT ") + columns_ +
                    " FROM symbols s JOIN objects o ON o.ddid = s.ddid WHERE s.parent = ? ORDER BY o.ddid",
                parent);
  }

  std::vector<ObjectRow> SymbolsOfDefinition(Long definition) override {
    db_.WriteKeptNow();  // the references it reads
    return Rows(std::string("SELECT ") + columns_ +
                    " FROM symbols s JOIN objects o ON o.ddid = s.ddid WHERE s.definition = ? ORDER BY o.ddid",
                definition);
  }

  bool FileExists(const std::string& name) override {
    // Files are keyed by the folded name, so spellings that fold alike are one file.
    return Query("SELECT 1 FROM files WHERE fold = ?", platform::FoldKey(name))->Step();
  }

  std::optional<std::string> ReadFile(const std::string& name) override {
    return Text("SELECT content FROM files WHERE fold = ?", platform::FoldKey(name));
  }

  void WriteFile(const std::string& name, const std::string& content) override {
    // Writing under another spelling of the same folded name replaces the content and also the
    // stored spelling that Files answers.
    auto s = db_.Prepare("INSERT INTO files(fold, name, content) VALUES(?,?,?) "
                         "ON CONFLICT(fold) DO UPDATE SET name = excluded.name, content = excluded.content");
    s->Bind(1, platform::FoldKey(name)).Bind(2, name).BindBlob(3, content).Run();
  }

  bool DeleteFile(const std::string& name) override {
    Run("DELETE FROM files WHERE fold = ?", platform::FoldKey(name));
    // Counts the rows of the DELETE just run, so no other write may come between the two lines.
    return db_.Changes() > 0;
  }

  std::vector<std::string> Files() override {
    auto s = Query("SELECT name FROM files ORDER BY fold");
    std::vector<std::string> out;
    while (s->Step()) out.push_back(s->Text(0));
    return out;
  }

  std::optional<std::string> GetMeta(const std::string& key) override {
    return Text("SELECT value FROM meta WHERE key = ?", key);
  }

  void SetMeta(const std::string& key, const std::string& value) override {
    Run("INSERT INTO meta(key, value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET value = excluded.value", key, value);
  }

  // The highest ddid given so far, including those of deleted objects; 0 in a file that never had
  // one.
  Long LastDdid() override {
    auto s = Query("SELECT max(coalesce((SELECT max(ddid) FROM objects), 0), "
                   "coalesce((SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'last ddid'), 0))");
    s->Step();
    return static_cast<Long>(s->Int(0));
  }

  void KeepDdidsAbove(Long ddid) override {
    nextDdidTx_ = 0;
    // The casts matter because value is a text column: as text '9' is greater than '10'. Taking
    // the maximum means the mark is not lowered: with 45 stored, a call with 40 leaves 45.
    Run("INSERT INTO meta(key, value) VALUES('last ddid', ?) "
        "ON CONFLICT(key) DO UPDATE SET value = max(CAST(value AS INTEGER), CAST(excluded.value AS INTEGER))",
        ddid);
  }

  bool ReadOnly() override { return readOnly_; }
  std::optional<std::string> Damage() override { return db_.damage(); }
  void CheckIntegrity() override { db_.CheckIntegrity(); }
  std::vector<std::string> MetaKeys() override {
    // The 'last ddid' entry is the store's own bookkeeping and is left out of the list, though
    // GetMeta still answers it by name.
    auto s = db_.Prepare("SELECT key FROM meta WHERE key <> 'last ddid' ORDER BY key");
    std::vector<std::string> out;
    while (s->Step()) out.push_back(s->Text(0));
    return out;
  }

 private:
  struct Remembered;  // the rows remembered (below)
  // The statement of a text, prepared once per connection, its parameters
  // bound in order from 1; and the four ways the store reads its answer.
  template <class... Args>
  sql::CachedStmt Query(const std::string& text, const Args&... args) {
    auto s = db_.Prepare(text);
    [[maybe_unused]] int i = 0;
    (s->Bind(++i, args), ...);
    return s;
  }
  // Its text arguments outlive the statement's run (and the reset after it):
  // they are bound without a copy.
  template <class... Args>
  void Run(const std::string& text, const Args&... args) {
    auto s = db_.Prepare(text);
    [[maybe_unused]] int i = 0;
    (BindArgument(*s, ++i, args), ...);
    s->Run();
  }
  static void BindArgument(sql::Stmt& s, int i, const std::string& v) { s.BindInPlace(i, v); }
  template <class T>
  static void BindArgument(sql::Stmt& s, int i, const T& v) {
    s.Bind(i, v);
  }
  // The text of a statement that reads object rows: "SELECT", the object
  // columns, then tail; made once, in text, for the reads made most often.
  const std::string& ObjectQuery(std::string& text, const char* tail) {
    if (text.empty()) text = std::string("SELECT ") + columns_ + tail;
    return text;
  }
  // Every row, as objects (the columns of kObjectColumns), remembered.
  template <class... Args>
  std::vector<ObjectRow> Rows(const std::string& text, const Args&... args) {
    return Rows(LiveRows(), text, args...);
  }
  template <class... Args>
  std::vector<ObjectRow> Rows(Remembered* rows, const std::string& text, const Args&... args) {
    auto s = Query(text, args...);
    return ReadObjects(*s, rows);
  }
  // The first column of the first row as text; nothing without a row.
  template <class... Args>
  std::optional<std::string> Text(const std::string& text, const Args&... args) {
    auto s = Query(text, args...);
    if (!s->Step()) return std::nullopt;
    return s->Text(0);
  }
  // The first column of the first row as a number; 0 without a row.
  template <class... Args>
  Long Number(const std::string& text, const Args&... args) {
    auto s = Query(text, args...);
    return s->Step() ? static_cast<Long>(s->Int(0)) : 0;
  }

  // A write transaction ended: rolled back, what was read inside it may be
  // undone.
  void Ended(bool committed) {
    counters_.Ended(committed);
    if (!committed) journal_.Lose();
    // What was kept back went with it (a commit wrote it first).
    kept_.clear();
    keptBefore_.reset();
  }
  // Whether the journal tells what changed since it began: not when a
  // transaction was begun by hand; and what came before another client's
  // commit, or before anything undone, is lost to it.
  bool Journaled() {
    const std::uint64_t others = db_.Others();
    if (others == 0) return false;
    if (others != others_ || db_.Undone() != undone_) {
      others_ = others;
      undone_ = db_.Undone();
      journal_.Lose();
    }
    return true;
  }
  // An object's change counter moved to `counter`.
  void CounterMoved(Long ddid, std::int64_t counter) {
    if (bulk_) return journal_.Lose();
    ObjectRow moved;
    moved.ddid = ddid;
    moved.changes = counter;
    journal_.Add(OwnChange::kCounter, std::move(moved));
  }

  // A row read inside the open write transaction tells Touch its counter.
  void NoteRead(const ObjectRow& row) {
    if (Open()) counters_.Read(row.ddid, row.changes);
  }

  // Objects made in the write transaction open now (listlessTx_) with no
  // list entry written since, while nothing of it was undone: they have no
  // entries (nobody else writes while it is open). A few at a time.
  static constexpr std::size_t kListless = 1024;
  std::unordered_set<Long> listless_;
  std::uint64_t listlessTx_ = 0, listlessUndone_ = 0;
  void NoteListless(Long ddid, std::uint64_t tx) {
    if (tx != listlessTx_ || db_.Undone() != listlessUndone_ || listless_.size() >= kListless) {
      listless_.clear();
      listlessTx_ = tx;
      listlessUndone_ = db_.Undone();
    }
    listless_.insert(ddid);
  }
  // Whether the object has no list entries, as far as that shows; it has
  // entries once this is asked (for the write that adds them).
  bool Listless(Long ddid) {
    const std::uint64_t tx = db_.Transaction();
    const bool none = tx != 0 && tx == listlessTx_ && db_.Undone() == listlessUndone_ && listless_.count(ddid) != 0;
    listless_.erase(ddid);
    return none;
  }

  // The entries of an object's lists (every list, or the one named `only`)
  // as remembered, each row handed to `each` with its list's name in order:
  // true; false, having handed over nothing, unless a block is kept for the
  // object, the lists asked for were not written since, and the row of every
  // entry is remembered.
  template <class Each>
  bool RememberedList(Remembered& rows, Long ddid, const std::string* only, Each&& each) {
    const ListMemory::Block* b = rows.lists.Find(ddid);
    if (!b) return false;
    Long want = -1;
    if (only) {
      want = rows.lists.Prop(*only);
      if (want < 0 || (b->written >> want & 1)) return false;
    } else if (b->written) {
      return false;
    }
    // Views of the rows: nothing is put into the memory until `each` has them all.
    std::vector<std::pair<Long, ObjectRowView>>& found = scratchRows_;
    found.clear();
    for (std::size_t i = 0; i < b->codes.size();) {
      const Long prop = b->codes[i], n = b->codes[i + 1];
      i += 2;
      if (only && prop != want) {
        i += static_cast<std::size_t>(n);
        continue;
      }
      for (Long k = 0; k < n; ++k, ++i) {
        auto& [p, row] = found.emplace_back();
        p = prop;
        if (!rows.objects.View(b->codes[i], row)) return false;
      }
    }
    for (const auto& [prop, row] : found) each(rows.lists.Name(prop), row);
    return true;
  }

  void AppendList(Long ddid, const std::string& prop, const std::vector<Long>& targets) {
    listless_.erase(ddid);
    static const std::string insert = "INSERT INTO lists(ddid, prop, pos, target) VALUES(?,?,?,?)";
    auto s = db_.Prepare(insert);
    // The object and the property stay bound from one entry to the next.
    s->Bind(1, ddid).BindInPlace(2, prop);
    Long pos = 0;
    for (Long target : targets) {
      s->Bind(3, ++pos).Bind(4, target).Run();
      s->Rewind();
    }
  }

  // Replaces the entries of a stored list with targets at positions 1, 2,
  // ..., writing only the rows that differ: an entry that keeps its target
  // at its position stays as it is, one whose target changed is updated in
  // place, a position the list had no entry at is inserted, and entries at
  // other positions (beyond the new end, or where a deletion left a gap) are
  // deleted. The rows end as a deletion of the whole list followed by its
  // entries in order would leave them.
  void RewriteList(Long ddid, const std::string& prop, const std::vector<Long>& targets) {
    const std::size_t n = targets.size();
    // Whether each new position holds its entry already (or is updated to).
    std::vector<bool> placed(n, false);
    std::vector<std::pair<Long, Long>> changed;  // position, new target
    bool outside = false;                        // an entry beyond the new positions
    {
      auto s = Query("SELECT pos, target FROM lists WHERE ddid = ? AND prop = ? ORDER BY pos", ddid, prop);
      while (s->Step()) {
        const std::int64_t pos = s->Int(0);
        if (pos < 1 || pos > static_cast<std::int64_t>(n)) {
          outside = true;
          continue;
        }
        const auto at = static_cast<std::size_t>(pos - 1);
        placed[at] = true;
        if (s->Int(1) != targets[at]) changed.emplace_back(static_cast<Long>(pos), targets[at]);
      }
    }
    if (outside) Run("DELETE FROM lists WHERE ddid = ? AND prop = ? AND NOT pos BETWEEN 1 AND ?", ddid, prop,
                     static_cast<Long>(n));
    if (!changed.empty()) {
      auto s = db_.Prepare("UPDATE lists SET target = ? WHERE ddid = ? AND prop = ? AND pos = ?");
      s->Bind(2, ddid).BindInPlace(3, prop);
      for (auto [pos, target] : changed) {
        s->Bind(1, target).Bind(4, pos).Run();
        s->Rewind();
      }
    }
    if (std::find(placed.begin(), placed.end(), false) == placed.end()) return;
    auto s = db_.Prepare("INSERT INTO lists(ddid, prop, pos, target) VALUES(?,?,?,?)");
    s->Bind(1, ddid).BindInPlace(2, prop);
    for (std::size_t i = 0; i < n; ++i) {
      if (placed[i]) continue;
      s->Bind(3, static_cast<Long>(i + 1)).Bind(4, targets[i]).Run();
      s->Rewind();
    }
  }

  // A symbol's placement kept back (UpdateSymbol) until the connection runs
  // another statement or commits, by ddid; and those kept back when the write
  // open now joined the held transaction (Store::Resume), which undoing that
  // write brings back.
  using Placements = std::map<Long, SymbolRow>;
  Placements kept_;
  std::optional<Placements> keptBefore_;
  // Whether a new placement of a stored row may wait: each object it refers
  // to is one it referred to or one known to exist (remembered: none can be
  // deleted before what is kept back is written, since a deletion is a
  // statement that writes), so that no reference can fail later; and it
  // holds numbers the columns take.
  template <class Known>
  static bool KeepsBack(const SymbolRow& stored, const SymbolRow& r, const Known& known) {
    auto refers = [&](Long was, Long now) { return now == was || now == 0 || known.Contains(now); };
    return refers(stored.definition, r.definition) && refers(stored.parent, r.parent) &&
           refers(stored.from, r.from) && refers(stored.to, r.to) && refers(stored.child, r.child) &&
           std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h);
  }
  void WritePlacement(Long ddid, const SymbolRow& r) {
    // What is kept back goes first, through this same statement: not from
    // inside its step, with its parameters bound.
    db_.WriteKeptNow();
    auto s = db_.Prepare(
        "UPDATE symbols SET definition = ?, parent = ?, line_from = ?, line_to = ?, child_diagram = ?, x = ?, y = ?, "
        "w = ?, h = ?, selected = ?, has_start = ?, sx = ?, sy = ?, has_end = ?, ex = ?, ey = ? WHERE ddid = ?");
    BindSymbol(*s, 1, r);
    s->Bind(17, ddid).Run();
  }
  // Writes placements kept back (the rows remembered hold them already).
  void WritePlacements(Placements& placements) {
    if (placements.empty()) return;
    Placements writing = std::move(placements);
    placements.clear();
    KeepRows([&](Remembered&) {
      for (auto& [ddid, r] : writing) WritePlacement(ddid, r);
    });
  }
  // Before a write's last statement: when nothing kept back is left to
  // write first, that statement is all the connection runs of the write.
  void LastStatement() {
    if (kept_.empty()) db_.LastStatement();
  }
  // After a write's Commit or Hold: the joined write is over; the
  // transaction may be.
  void AfterWrite() {
    if (!db_.InTransaction()) keptBefore_.reset();
    if (!Open()) Ended(true);
  }

  // Binds the placement columns of a symbol from parameter `first` on
  // (definition ... ey: sixteen parameters).
  static void BindSymbol(sql::Stmt& s, int first, const SymbolRow& r) {
    // 0 means no reference and must be stored as NULL: a stored 0 would be checked as a foreign
    // key, and the partial indexes leave out only NULL.
    auto ref = [&](int i, Long v) {
      if (v) s.Bind(i, v);
      else s.BindNull(i);
    };
    ref(first, r.definition);
    ref(first + 1, r.parent);
    ref(first + 2, r.from);
    ref(first + 3, r.to);
    ref(first + 4, r.child);
    // These offsets follow the column order that InsertSymbol and UpdateSymbol share; a column
    // added to one must be added to the other and here in the same place.
    s.Bind(first + 5, r.x).Bind(first + 6, r.y).Bind(first + 7, r.w).Bind(first + 8, r.h);
    s.Bind(first + 9, r.selected ? 1 : 0).Bind(first + 10, r.hasStart ? 1 : 0).Bind(first + 11, r.sx);
    s.Bind(first + 12, r.sy).Bind(first + 13, r.hasEnd ? 1 : 0).Bind(first + 14, r.ex).Bind(first + 15, r.ey);
  }

  // Raises unless the file is an encyclopedia this tool reads; answers its schema version.
  sqlite3_int64 Check() {
    auto pragma = [&](const char* name) {
      sql::Stmt s(db_, std::string("PRAGMA ") + name);
      s.Step();
      return s.Int(0);
    };
    // Asked before the version, since a user_version set by another program says nothing about
    // this schema.
    if (pragma("application_id") != kApplicationId)
      throw StoreError(SQLITE_NOTADB, "it was not made by this tool");
    auto version = pragma("user_version");
    // An older version is accepted and answered, so that the constructor can upgrade the file or
    // read it without counters.
    if (version > kSchemaVersion)
      throw StoreError(SQLITE_CANTOPEN, "made by a newer version of the tool (schema " + std::to_string(version) +
                                            ", this tool reads up to " + std::to_string(kSchemaVersion) + ")");
    return version;
  }

  // Brings a file of schema 1 up to 2: its objects' change counters start at 0.
  void Upgrade() {
    sql::Transaction t(db_);
    // A column that is already there would make ALTER TABLE fail as a duplicate. The default is
    // required too: SQLite adds a NOT NULL column only with a default that is not NULL.
    if (!HasCounters()) db_.Exec("ALTER TABLE objects ADD COLUMN changes INTEGER NOT NULL DEFAULT 0");
    // In the same transaction as the new column, so the version number is not raised without it.
    db_.Exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
    t.Commit();
  }
  bool HasCounters() {
    sql::Stmt s(db_, "SELECT count(*) FROM pragma_table_info('objects') WHERE name = 'changes'");
    s.Step();
    return s.Int(0) > 0;
  }

  // Object and symbol rows, and properties, as this connection read or wrote
  // them in any of its transactions: a write transaction (sql::Db::Span) or a
  // read snapshot (sql::Db::View). A row stays as stored while the connection
  // runs no write statement but those of the writes that keep it up to date
  // (KeepRows), nothing is undone, and nobody else commits: in each
  // transaction after the one they were read in, SQLite's data version is
  // asked once (sql::Db::Others) before they answer. Anything else (a
  // deletion, a rollback, a failure, a statement run by hand, another
  // client's commit) forgets them all. The writes of a bulk (WritingInBulk)
  // leave no row behind: they forget what they change.
  //
  // Each kind keeps at most two generations of rows, in the order they were
  // put: when the newer is full it becomes the older and the older ones go;
  // a row put again joins the newer, a row found stays where it is (so that
  // a pass over up to two generations of rows, then another, finds them all).
  // So the rows in use stay however large the encyclopedia is. Object rows,
  // the most numerous, are packed (RowMemory: two generations of
  // RowMemory::kGeneration rows hold every object of a model of ten thousand
  // BIS); symbols and properties keep kGeneration each.
  static constexpr std::size_t kGeneration = 32768;
  template <class Map>
  class Generations {
   public:
    using Key = typename Map::key_type;
    using Row = typename Map::mapped_type;
    // The row remembered, or nullptr (it stays in its generation).
    Row* Find(const Key& key) {
      if (auto it = newer_.find(key); it != newer_.end()) return &it->second;
      auto it = older_.find(key);
      return it == older_.end() ? nullptr : &it->second;
    }
    bool Contains(const Key& key) const { return newer_.count(key) != 0 || older_.count(key) != 0; }
    void Put(const Key& key, const Row& row) {
      if (auto it = newer_.find(key); it != newer_.end()) {
        it->second = row;
        return;
      }
      if (auto it = older_.find(key); it != older_.end()) {
        auto node = older_.extract(it);
        node.mapped() = row;
        Room();
        newer_.insert(std::move(node));
        return;
      }
      Room();
      newer_.emplace(key, row);
    }
    // A row none is remembered for.
    void Insert(const Key& key, Row&& row) {
      Room();
      newer_.emplace(key, std::move(row));
    }
    void Erase(const Key& key) {
      newer_.erase(key);
      older_.erase(key);
    }
    void Clear() {
      newer_.clear();
      older_.clear();
    }
    std::size_t Size() const { return newer_.size() + older_.size(); }
    // Both generations, for a walk over a range of keys.
    Map& Newer() { return newer_; }
    Map& Older() { return older_; }

   private:
    void Room() {
      if (newer_.size() < kGeneration) return;
      std::swap(older_, newer_);
      newer_.clear();
    }
    Map newer_, older_;
  };
  // The entries of every list of the objects whose lists were read last
  // (ListsInOneBlock), by ddid: which objects each list holds, in order, not
  // their rows, which the rows remembered answer (they are kept as stored).
  // Forgotten with the rows; a list written no longer answers (the other
  // lists of its object do). Blocks of a few numbers each, in two
  // generations of kBlocks: the lists of every BIS of a model of ten
  // thousand, read after those of its matrix cells, are all still known when
  // the commit reads them again. A generation is packed (its blocks side by
  // side in one array, an entry of fixed size for each and an open-addressed
  // index by ddid whose homes keep runs of ddids together), so that a model
  // of a hundred thousand matrix cells, whose blocks pass through many
  // generations, costs no allocation per block and few cache misses.
  class ListMemory {
   public:
    static constexpr std::size_t kBlocks = 16384;
    // A block: for each list in order, its property (a number: see Prop),
    // the count of its entries, and their ddids. Good until the next call.
    struct Block {
      std::span<const Long> codes;
      std::uint64_t written = 0;  // the properties (by number) of the lists written since
    };
    // The lists of an object as read, when a block is kept for it.
    const Block* Find(Long ddid) {
      const std::uint32_t e = Lookup(ddid);
      if (e == kNone) return nullptr;
      const Entry& entry = newer_.entries[e];
      found_.codes = std::span<const Long>(newer_.codes).subspan(entry.pos, entry.len);
      found_.written = entry.written;
      return &found_;
    }
    // The name of a property's number.
    const std::string& Name(Long prop) const { return props_[static_cast<std::size_t>(prop)]; }
    // A property's number (given on first use); -1 past the 64 that a
    // block's written lists can tell.
    Long Prop(std::string_view name) {
      for (std::size_t i = 0; i < props_.size(); ++i)
        if (props_[i] == name) return static_cast<Long>(i);
      if (props_.size() == 64) return -1;
      props_.emplace_back(name);
      return static_cast<Long>(props_.size() - 1);
    }
    void Put(Long ddid, const ListRows& lists) {
      bool named = true;
      scratch_.clear();
      lists.EachList([&](std::string_view prop, std::span<const ListRows::Entry> entries) {
        const Long p = Prop(prop);
        if (p < 0) named = false;
        scratch_.push_back(p);
        scratch_.push_back(static_cast<Long>(entries.size()));
        for (const ListRows::Entry& e : entries) scratch_.push_back(e.ddid);
      });
      older_.Erase(ddid);
      newer_.Erase(ddid);
      if (!named) return;
      Room();
      newer_.Add(ddid, scratch_, 0);
    }
    // A list of an object was written.
    void Written(Long ddid, std::string_view prop) {
      const std::uint32_t e = Lookup(ddid);
      if (e == kNone) return;
      const Long p = Prop(prop);
      if (p < 0) {
        newer_.Erase(ddid);
        older_.Erase(ddid);
        return;
      }
      newer_.entries[e].written |= std::uint64_t{1} << p;
    }
    void Clear() {
      newer_.Clear();
      older_.Clear();
    }

   private:
    static constexpr std::uint32_t kNone = ~std::uint32_t{0};
    struct Entry {
      Long ddid = 0;
      bool live = false;  // false: erased (its slot stays, as a tombstone)
      std::uint32_t pos = 0, len = 0;  // its block in codes
      std::uint64_t written = 0;
    };
    // One generation: blocks are added at the end; one erased leaves its
    // entry and codes behind until the generation is let go (or packed
    // again, when they come to outnumber those in use).
    struct Generation {
      std::vector<Long> codes;
      std::vector<Entry> entries;
      // Entry numbers with their ddids (a probe reads no entry), linear
      // probing, at most half full; an empty slot's entry is kNone.
      struct Slot {
        Long ddid = 0;
        std::uint32_t entry = kNone;
      };
      std::vector<Slot> slots;
      std::size_t live = 0;
      int bits = 0;  // log2 of the slots

      // Runs of sixteen ddids that differ only in their last bits have their
      // homes side by side; the place of each run is hashed.
      std::size_t Home(Long ddid) const {
        const auto d = static_cast<std::uint64_t>(static_cast<std::uint32_t>(ddid));
        const auto run = static_cast<std::size_t>(((d >> 4) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
        return (run & ~std::size_t{15}) | static_cast<std::size_t>(d & 15);
      }
      std::uint32_t Lookup(Long ddid) const {
        if (slots.empty()) return kNone;
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = Home(ddid);; i = (i + 1) & mask) {
          const Slot& slot = slots[i];
          if (slot.entry == kNone) return kNone;
          if (slot.ddid == ddid && entries[slot.entry].live) return slot.entry;
        }
      }
      void Erase(Long ddid) {
        const std::uint32_t e = Lookup(ddid);
        if (e == kNone) return;
        entries[e].live = false;
        --live;
      }
      void Add(Long ddid, std::span<const Long> block, std::uint64_t written) {
        // Erased entries outnumber those in use: the generation is packed again.
        if (entries.size() >= 64 && entries.size() > 2 * live) Pack();
        if ((entries.size() + 1) * 2 > slots.size()) Reindex(2 * (entries.size() + 1));
        const auto e = static_cast<std::uint32_t>(entries.size());
        entries.push_back({ddid, true, static_cast<std::uint32_t>(codes.size()), static_cast<std::uint32_t>(block.size()),
                           written});
        codes.insert(codes.end(), block.begin(), block.end());
        Place(e);
        ++live;
      }
      void Clear() {
        codes.clear();
        entries.clear();
        std::fill(slots.begin(), slots.end(), Slot{});
        live = 0;
      }
      void Place(std::uint32_t e) {
        const std::size_t mask = slots.size() - 1;
        const Long ddid = entries[e].ddid;
        std::size_t i = Home(ddid);
        while (slots[i].entry != kNone) i = (i + 1) & mask;
        slots[i] = {ddid, e};
      }
      void Reindex(std::size_t rows) {
        std::size_t n = 16;
        bits = 4;
        while (n < rows) n *= 2, ++bits;
        slots.assign(n, Slot{});
        for (std::uint32_t e = 0; e < entries.size(); ++e) Place(e);
      }
      void Pack() {
        std::vector<Long> keptCodes;
        std::vector<Entry> kept;
        keptCodes.reserve(codes.size());
        kept.reserve(live);
        for (const Entry& entry : entries) {
          if (!entry.live) continue;
          kept.push_back(entry);
          kept.back().pos = static_cast<std::uint32_t>(keptCodes.size());
          keptCodes.insert(keptCodes.end(), codes.begin() + entry.pos, codes.begin() + entry.pos + entry.len);
        }
        codes.swap(keptCodes);
        entries.swap(kept);
        Reindex(std::max<std::size_t>(2 * entries.size(), slots.size() / 2));
      }
    };
    // The entry in the newer generation for ddid (a block found in the older
    // one moves into the newer); kNone when none is kept.
    std::uint32_t Lookup(Long ddid) {
      if (const std::uint32_t e = newer_.Lookup(ddid); e != kNone) return e;
      const std::uint32_t e = older_.Lookup(ddid);
      if (e == kNone) return kNone;
      const Entry& entry = older_.entries[e];
      scratch_.assign(older_.codes.begin() + entry.pos, older_.codes.begin() + entry.pos + entry.len);
      const std::uint64_t written = entry.written;
      older_.Erase(ddid);
      Room();
      newer_.Add(ddid, scratch_, written);
      return static_cast<std::uint32_t>(newer_.entries.size() - 1);
    }
    void Room() {
      if (newer_.live < kBlocks) return;
      std::swap(older_, newer_);
      newer_.Clear();
    }
    Generation newer_, older_;
    Block found_;
    std::vector<Long> scratch_;
    std::vector<std::string> props_;
  };
  struct Remembered {
    // The transaction they answer in (sql::Db::Span, or a snapshot's serial:
    // see LiveRows), and what the connection counted when they were known
    // to be as stored.
    std::uint64_t in = 0, writes = 0, undone = 0, others = 0;
    ListMemory lists;
    RowMemory objects;
    Generations<std::unordered_map<Long, SymbolRow>> symbols;
    // By object and name (nothing: it has no value). A tree: properties are
    // written and read in the order of their objects as a rule, and a look-up
    // next to the one before finds its path in the cache (a hash of tens of
    // thousands of them costs a cache miss or two each, at any size).
    Generations<std::map<std::pair<Long, std::string>, std::optional<std::string>>> props;
    // Forgets what is remembered of a property (making no key to find it).
    void ForgetProperty(Long ddid, const std::string& name) {
      for (auto* map : {&props.Newer(), &props.Older()})
        for (auto it = map->lower_bound({ddid, std::string()}); it != map->end() && it->first.first == ddid; ++it)
          if (it->first.second == name) {
            map->erase(it);
            break;
          }
    }
  };
  Remembered rows_;
  // The rows remembered, when they may answer in the transaction reads run
  // in now (beginning a snapshot when none is live); none in a transaction
  // begun by hand.
  Remembered* LiveRows() {
    // A write transaction's number and a snapshot's serial never compare equal.
    std::uint64_t in = db_.Span() << 1;
    if (in == 0) {
      const std::uint64_t view = db_.View();
      if (view == 0) return nullptr;
      in = view << 1 | 1;
    }
    if (db_.Writes() != rows_.writes || db_.Undone() != rows_.undone) {
      Forget(in);
    } else if (in != rows_.in) {
      const std::uint64_t others = db_.Others();
      if (others == 0 || others != rows_.others) Forget(in);
      rows_.in = in;
      rows_.others = others;
    }
    return &rows_;
  }
  void Forget(std::uint64_t in) {
    rows_.objects.Clear();
    rows_.symbols.Clear();
    rows_.props.Clear();
    rows_.lists.Clear();
    rows_.in = in;
    rows_.writes = db_.Writes();
    rows_.undone = db_.Undone();
    rows_.others = db_.Others();
  }
  // A row a statement read, for later reads, unless one is remembered
  // already (a remembered row is the row as stored): `rows` is what LiveRows
  // answered before the statement began. From the columns the statement
  // stands on (the object columns from `first`), only when it is not.
  static void Remember(Remembered* rows, const ObjectRow& row) {
    if (rows && !rows->objects.Keep(row.ddid)) rows->objects.Put(row);
  }
  static void Remember(Remembered* rows, sql::Stmt& s, int first = 0) {
    if (!rows) return;
    const Long ddid = static_cast<Long>(s.Int(first));
    if (rows->objects.Keep(ddid)) return;
    rows->objects.Put(ObjectColumns<ObjectRowView>(s, first, [&](int c) { return s.TextView(c); }));
  }
  // Every row a statement answers, as objects, remembered.
  std::vector<ObjectRow> ReadObjects(sql::Stmt& s, Remembered* rows) {
    std::vector<ObjectRow> out;
    while (s.Step()) {
      out.push_back(ReadObject(s));
      Remember(rows, out.back());
    }
    return out;
  }
  // The rows remembered for a read of list entries: in a snapshot those
  // are many rows read once as a rule (a walk over definitions and their
  // lists), which would push out the rows in use; inside a write transaction
  // they are the entries it is about to check or change.
  Remembered* ListRowsMemory() { return db_.Span() != 0 ? LiveRows() : nullptr; }
  // Runs a write whose statements change no object or symbol row but as
  // `write` itself applies to the rows remembered (when there are any: else
  // to rows that are then forgotten).
  template <class Write>
  void KeepRows(Write&& write) {
    Remembered* live = LiveRows();
    Remembered scratch;
    write(live ? *live : scratch);
    if (live && db_.Undone() == live->undone) live->writes = db_.Writes();
  }

  std::string path_;
  bool readOnly_;
  bool bulk_ = false;  // WritingInBulk
  const char* columns_ = kObjectColumns;
  std::string objectSql_, listSql_, listsSql_, firstByIdentSql_, findAllSql_;  // see ObjectQuery
  ChangeCounters counters_;
  std::vector<std::pair<Long, ObjectRowView>> scratchRows_;  // RememberedList's rows found, with their lists
  // The texts of GetObjectsForUpdate's statements, by the number of rows less
  // one, and the most rows one reads.
  static constexpr std::size_t kAtOnce = 16;
  std::string pointLookUps_[kAtOnce];
  // The own changes behind IdentityView and RowsView, and the serial of
  // others' commits and the count of things undone it last saw.
  ChangeJournal journal_;
  std::uint64_t others_ = 0, undone_ = 0;
  // The next ddid to give, known while the write transaction nextDdidTx_ is open.
  Long nextDdid_ = 0;
  std::uint64_t nextDdidTx_ = 0;
  std::uint64_t nextUndone_ = 0, nextOthers_ = 0;  // as they were when it was read
  // Declared last, so it is destroyed first, while the other members still exist.
  sql::Db db_;
};

}  // namespace

std::unique_ptr<Store> CreateSqliteStore(const std::string& path, const StoreOptions& options) {
  // Checked before SQLite opens the path, so that the schema is not run against a file that is
  // already there.
  if (std::filesystem::exists(path)) throw StoreError(SQLITE_CANTOPEN, path + ": the file exists already");
  StoreOptions o = options;
  // Creating has to write, and the constructor would otherwise end by switching the new store to
  // query_only.
  o.readOnly = false;
  return std::make_unique<SqliteStore>(path, true, o);
}

std::unique_ptr<Store> OpenSqliteStore(const std::string& path, const StoreOptions& options) {
  if (!std::filesystem::is_regular_file(path)) throw StoreError(SQLITE_CANTOPEN, path + ": no such encyclopedia file");
  // Checked up front because SQLite can quietly open a write-protected file read-only, and the
  // failure would then show only at the first write.
  if (!options.readOnly && !Writable(path))
    throw StoreError(SQLITE_READONLY, path + " is read-only (the file or its folder cannot be written)", true);
  return std::make_unique<SqliteStore>(path, false, options);
}

}  // namespace orvane
