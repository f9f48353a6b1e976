#include "bench/floors.h"

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "orvane/model/encyclopedia.h"
#include "orvane/model/names.h"
#include "platform/automation.h"

namespace bench::floors {

using Id = sqlite3_int64;

namespace {

[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
  throw std::runtime_error(what + ": " + sqlite3_errmsg(db));
}

// A prepared statement that is reset for its next use when it is stepped to the end.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr) != SQLITE_OK) Fail(db, sql);
  }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& Bind(int i, Id v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Stmt& Bind(int i, double v) {
    sqlite3_bind_double(s_, i, v);
    return *this;
  }
  Stmt& Bind(int i, const std::string& v) {
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& BindNull(int i) {
    sqlite3_bind_null(s_, i);
    return *this;
  }
  Stmt& BindRef(int i, Id v) { return v ? Bind(i, v) : BindNull(i); }
  // A row: true; the end: false, and the statement is reset.
  bool Step() {
    const int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    sqlite3_reset(s_);
    if (rc != SQLITE_DONE) Fail(db_, sqlite3_sql(s_));
    return false;
  }
  void Run() {
    while (Step()) {
    }
  }
  // Ends a statement that was not stepped to its end.
  void Done() { sqlite3_reset(s_); }
  Id Int(int c) const { return sqlite3_column_int64(s_, c); }
  double Real(int c) const { return sqlite3_column_double(s_, c); }
  std::string Text(int c) const {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, c));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, c))) : std::string();
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
};

struct Entry {
  Id ddid = 0;
  std::string name;
};

// The statements of the floors, prepared on first use, and the reads and
// writes they are made of.
class Bare {
 public:
  explicit Bare(sqlite3* db) : db_(db) {}

  // A read transaction around reads that belong together, as the store's
  // snapshot; a write transaction per saved object.
  void BeginRead() { S("BEGIN").Run(); }
  void BeginWrite() {
    S("BEGIN IMMEDIATE").Run();
    moved_.clear();
  }
  void Commit() { S("COMMIT").Run(); }

  // A write transaction moves the change counter of each object it changes
  // once; an object it makes keeps the counter it was made with.
  void Touch(Id ddid) {
    if (moved_.insert(ddid).second) S("UPDATE objects SET changes = changes + 1 WHERE ddid = ?").Bind(1, ddid).Run();
  }

  // Every definition (or diagram) of a type, in ddid order.
  std::vector<Entry> All(Id cls, Id type) {
    auto& s = S("SELECT ddid, name FROM objects WHERE class = ? AND type = ? ORDER BY ddid");
    s.Bind(1, cls).Bind(2, type);
    std::vector<Entry> out;
    while (s.Step()) out.push_back({s.Int(0), s.Text(1)});
    return out;
  }
  Id ByIdent(Id cls, Id type, const std::string& ident) {
    auto& s = S("SELECT ddid FROM objects WHERE class = ? AND type = ? AND ident = ? ORDER BY ddid LIMIT 1");
    s.Bind(1, cls).Bind(2, type).Bind(3, ident);
    Id d = s.Step() ? s.Int(0) : 0;
    s.Done();
    return d;
  }
  // The entries of a list property.
  std::vector<Entry> List(Id ddid, const std::string& prop) {
    auto& s = S("SELECT o.ddid, o.name FROM lists l JOIN objects o ON o.ddid = l.target "
                "WHERE l.ddid = ? AND l.prop = ? ORDER BY l.pos");
    s.Bind(1, ddid).Bind(2, prop);
    std::vector<Entry> out;
    while (s.Step()) out.push_back({s.Int(0), s.Text(1)});
    return out;
  }
  std::string Prop(Id ddid, const std::string& name) {
    auto& s = S("SELECT value FROM props WHERE ddid = ? AND name = ?");
    s.Bind(1, ddid).Bind(2, name);
    std::string v = s.Step() ? s.Text(0) : std::string();
    s.Done();
    return v;
  }
  // The lock state: whether the object exists and nobody has checked it out,
  // locked or frozen it.
  bool Free(Id ddid) {
    auto& s = S("SELECT checked_out_by, lock, frozen_by FROM objects WHERE ddid = ?");
    s.Bind(1, ddid);
    bool free = s.Step() && s.Text(0).empty() && s.Int(1) == 0 && s.Text(2).empty();
    s.Done();
    return free;
  }

  void SetProp(Id ddid, const std::string& name, const std::string& value) {
    Touch(ddid);
    S("INSERT INTO props(ddid, name, value) VALUES(?,?,?) ON CONFLICT(ddid, name) DO UPDATE SET value = excluded.value")
        .Bind(1, ddid)
        .Bind(2, name)
        .Bind(3, value)
        .Run();
  }
  void SetField(Id ddid, Id num, const std::string& value) {
    Touch(ddid);
    S("INSERT INTO fields(ddid, num, value) VALUES(?,?,?) ON CONFLICT(ddid, num) DO UPDATE SET value = excluded.value")
        .Bind(1, ddid)
        .Bind(2, num)
        .Bind(3, value)
        .Run();
  }
  void SetList(Id ddid, const std::string& prop, const std::vector<Id>& targets) {
    Touch(ddid);
    S("DELETE FROM lists WHERE ddid = ? AND prop = ?").Bind(1, ddid).Bind(2, prop).Run();
    auto& ins = S("INSERT INTO lists(ddid, prop, pos, target) VALUES(?,?,?,?)");
    Id pos = 0;
    for (Id t : targets) ins.Bind(1, ddid).Bind(2, prop).Bind(3, ++pos).Bind(4, t).Run();
  }
  // A new object row under the next ddid: above every ddid there is and every
  // one there was. The floors are the only writers, so it is read once.
  Id InsertObject(Id cls, Id type, const std::string& name, const std::string& ident, const std::string& part) {
    if (!nextDdid_) {
      auto& s = S("SELECT max(coalesce((SELECT max(ddid) FROM objects), 0), "
                  "coalesce((SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'last ddid'), 0)) + 1");
      s.Step();
      nextDdid_ = s.Int(0);
      s.Done();
    }
    S("INSERT INTO objects(ddid, class, type, name, ident, part) VALUES(?,?,?,?,?,?)")
        .Bind(1, nextDdid_)
        .Bind(2, cls)
        .Bind(3, type)
        .Bind(4, name)
        .Bind(5, ident)
        .Bind(6, part)
        .Run();
    moved_.insert(nextDdid_);
    return nextDdid_++;
  }
  // Deletes an object (a symbol's rows go with it), keeping its ddid from
  // being given again; what it takes something from changes.
  void DeleteObject(Id ddid) {
    auto& related = S(
        "WITH gone(ddid) AS (SELECT ?1 UNION SELECT ddid FROM symbols WHERE diagram = ?1) "
        "SELECT ddid FROM lists WHERE target IN (SELECT ddid FROM gone) "
        "UNION SELECT target FROM lists WHERE ddid IN (SELECT ddid FROM gone) "
        "UNION SELECT ddid FROM symbols WHERE definition IN (SELECT ddid FROM gone) "
        "OR parent IN (SELECT ddid FROM gone) OR line_from IN (SELECT ddid FROM gone) "
        "OR line_to IN (SELECT ddid FROM gone) OR child_diagram IN (SELECT ddid FROM gone)");
    related.Bind(1, ddid);
    std::vector<Id> touched;
    while (related.Step()) touched.push_back(related.Int(0));
    for (Id d : touched) Touch(d);
    S("INSERT INTO meta(key, value) SELECT 'last ddid', coalesce(max(ddid), 0) FROM objects WHERE true "
      "ON CONFLICT(key) DO UPDATE SET value = max(CAST(value AS INTEGER), CAST(excluded.value AS INTEGER))")
        .Run();
    S("DELETE FROM objects WHERE ddid = ?").Bind(1, ddid).Run();
  }

  Stmt& S(const char* sql) {
    auto& s = cache_[sql];
    if (!s) s = std::make_unique<Stmt>(db_, sql);
    return *s;
  }
  sqlite3* db() const { return db_; }

 private:
  sqlite3* db_;
  std::unordered_map<const char*, std::unique_ptr<Stmt>> cache_;
  Id nextDdid_ = 0;
  std::unordered_set<Id> moved_;  // by the open write transaction
};

constexpr Id kDefinition = 3, kDiagram = 1, kSymbol = 2;
constexpr Id kCell = 143, kBis = 147, kObject = 144;
constexpr const char* kCellPart = "MatrixCell";

// An ordered list of objects keyed by name.
struct Objects {
  std::vector<Entry> items;
  std::unordered_set<std::string> names;
  bool Has(const std::string& name) const { return names.count(name) != 0; }
  void Add(const Entry& e) {
    if (names.insert(e.name).second) items.push_back(e);
  }
};

// Whether a list as stored differs from what it should hold: an entry to be
// added or one to be removed (a different order alone is no change).
bool Differs(const std::vector<Entry>& stored, const Objects& wanted) {
  std::unordered_set<std::string> there;
  for (auto& e : stored) there.insert(e.name);
  for (auto& w : wanted.items)
    if (!there.count(w.name)) return true;
  for (auto& e : stored)
    if (!wanted.Has(e.name)) return true;
  return false;
}

std::vector<Id> Ids(const Objects& o) {
  std::vector<Id> out;
  for (auto& e : o.items) out.push_back(e.ddid);
  return out;
}

}  // namespace

Connection::Connection(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error(path + ": " + why);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, 5000);
  for (const char* pragma : {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL"})
    if (sqlite3_exec(db_, pragma, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(db_, pragma);
}

Connection::~Connection() { sqlite3_close(db_); }

orvane::Metamodel MetamodelOf(const std::string& path) {
  orvane::StoreOptions options;
  options.readOnly = true;
  return orvane::EncyclopediaImpl::Open(path, options)->metamodel();
}

// ---------------------------------------------------------------- matrix to BIS

void UpdateIIMtoBIS(sqlite3* db) {
  Bare b(db);
  struct Record {
    Id ddid;
    Objects inputs, outputs;
  };
  std::vector<Record> records;
  std::unordered_map<std::string, std::size_t> byName;
  b.BeginRead();
  for (auto& cell : b.All(kDefinition, kCell)) {
    auto row = b.List(cell.ddid, "RowDefinition");
    auto col = b.List(cell.ddid, "ColumnDefinition");
    if (row.size() != 1 || col.size() != 1) continue;
    const std::string description = b.Prop(cell.ddid, "Description");
    const std::string intersection = b.Prop(cell.ddid, "Intersection?");
    auto [it, added] = byName.try_emplace(row[0].name, records.size());
    if (added) records.push_back({row[0].ddid, {}, {}});
    Record& r = records[it->second];
    if (intersection != "T") continue;
    const bool get = description == "Get" || description == "Transform";
    const bool write = description == "Write" || description == "Transform";
    if (get) r.inputs.Add(col[0]);
    if (write) r.outputs.Add(col[0]);
  }
  std::vector<const Record*> changed;
  for (auto& r : records) {
    // A BIS that may not be written is proposed (and looked at again in the commit).
    if (!b.Free(r.ddid) || Differs(b.List(r.ddid, "Inputs"), r.inputs) || Differs(b.List(r.ddid, "Outputs"), r.outputs))
      changed.push_back(&r);
  }
  b.Commit();
  for (const Record* r : changed) {
    b.BeginWrite();
    if (b.Free(r->ddid)) {
      b.SetList(r->ddid, "Inputs", Ids(r->inputs));
      b.SetList(r->ddid, "Outputs", Ids(r->outputs));
    }
    b.Commit();
  }
}

// ---------------------------------------------------------------- BIS to matrix

namespace {

// The matrix cell of a BIS and an object, made (with its two keys) when there is none.
Id CellOf(Bare& b, const Entry& bis, const Entry& object, bool& reading) {
  // A keyed definition's identity: its keys' ddids and its name part, each after a unit separator.
  const std::string ident =
      "\x1f" + std::to_string(bis.ddid) + "\x1f" + std::to_string(object.ddid) + "\x1f" + kCellPart;
  if (Id cell = b.ByIdent(kDefinition, kCell, ident)) return cell;
  if (reading) b.Commit();
  reading = false;
  b.BeginWrite();
  Id cell = b.InsertObject(kDefinition, kCell, orvane::JoinQualifiedName({bis.name, object.name, kCellPart}), ident,
                           kCellPart);
  b.SetList(cell, "RowDefinition", {bis.ddid});
  b.SetList(cell, "ColumnDefinition", {object.ddid});
  b.Touch(bis.ddid);  // a keyed definition made changes the definitions that key it
  b.Touch(object.ddid);
  b.Commit();
  return cell;
}

}  // namespace

void UpdateBIStoIIM(sqlite3* db) {
  Bare b(db);
  // The marked cells, to be cleared unless a BIS still lists their pair.
  std::vector<Id> marked;
  std::unordered_set<Id> stays;
  bool reading = true;
  b.BeginRead();
  for (auto& cell : b.All(kDefinition, kCell)) {
    if (b.Prop(cell.ddid, "Intersection?") != "T") continue;
    b.List(cell.ddid, "RowDefinition");  // the names of the proposal's log
    b.List(cell.ddid, "ColumnDefinition");
    marked.push_back(cell.ddid);
  }
  struct Relation {
    Entry object;
    const char* kind;
    Id cell = 0;
  };
  struct Record {
    Entry bis;
    std::vector<Relation> relations;
  };
  std::vector<Record> records;
  std::unordered_set<std::string> seen;
  for (auto& bis : b.All(kDefinition, kBis)) {
    if (!seen.insert(bis.name).second) continue;
    Objects inputs, outputs;
    for (auto& e : b.List(bis.ddid, "Inputs")) inputs.Add(e);
    for (auto& e : b.List(bis.ddid, "Outputs")) outputs.Add(e);
    Record r{bis, {}};
    std::vector<Relation> transforms;
    for (auto& e : inputs.items) {
      if (outputs.Has(e.name)) transforms.push_back({e, "Transform"});
      else r.relations.push_back({e, "Get"});
    }
    for (auto& e : outputs.items)
      if (!inputs.Has(e.name)) r.relations.push_back({e, "Write"});
    // Gets, then writes, then transforms; a transform is its Outputs entry.
    for (auto& t : transforms)
      for (auto& e : outputs.items)
        if (e.name == t.object.name) t.object = e;
    r.relations.insert(r.relations.end(), transforms.begin(), transforms.end());
    records.push_back(std::move(r));
  }
  std::vector<const Record*> changed;
  bool any = false;
  for (auto& r : records) {
    bool differs = false;
    for (auto& rel : r.relations) {
      if (!reading) {
        b.BeginRead();
        reading = true;
      }
      rel.cell = CellOf(b, r.bis, rel.object, reading);
      if (!reading) {
        b.BeginRead();
        reading = true;
      }
      if (!b.Free(rel.cell)) {
        differs = true;
      } else {
        const std::string intersection = b.Prop(rel.cell, "Intersection?");
        if (intersection == "F" || (intersection == "T" && b.Prop(rel.cell, "Description") != rel.kind)) differs = true;
      }
      stays.insert(rel.cell);
    }
    if (differs) changed.push_back(&r);
    any = any || differs;
  }
  std::vector<Id> clear;
  for (Id cell : marked) {
    if (stays.count(cell)) continue;
    b.Free(cell);  // which of two lines the proposal logs
    clear.push_back(cell);
  }
  if (reading) b.Commit();
  if (!any && clear.empty()) return;
  for (Id cell : clear) {
    b.BeginWrite();
    if (b.Free(cell)) {
      b.SetProp(cell, "Intersection?", "F");
      b.SetProp(cell, "Description", "");
    }
    b.Commit();
  }
  // Every cell of a BIS that differs is written, as the command writes them.
  for (const Record* r : changed) {
    for (auto& rel : r->relations) {
      b.BeginWrite();
      if (b.Free(rel.cell)) {
        b.SetProp(rel.cell, "Intersection?", "T");
        b.SetProp(rel.cell, "Description", rel.kind);
      }
      b.Commit();
    }
  }
}


// ---------------------------------------------------------------- diagram refresh

namespace {

constexpr Id kBisDiagram = 157, kBisSymbol = 601, kObjectSymbol = 598, kCellLine = 634;

const orvane::SymbolType& SymbolTypeOf(const orvane::Metamodel& meta, Id type) {
  const orvane::SymbolType* t = meta.Symbol(static_cast<platform::Long>(type));
  if (!t) throw std::runtime_error("symbol type " + std::to_string(type) + " is not in the metamodel");
  return *t;
}

struct Placed {
  Id ddid;
  std::string name;
  Id definition;
  double x, y, w, h;
};

// The symbols of a type on a diagram, in ddid order, with their placement.
std::vector<Placed> SymbolsOf(Bare& b, Id diagram, Id type) {
  auto& s = b.S("SELECT o.ddid, o.name, s.definition, s.x, s.y, s.w, s.h FROM symbols s JOIN objects o ON o.ddid = s.ddid "
                "WHERE s.diagram = ? AND o.type = ? ORDER BY o.ddid");
  s.Bind(1, diagram).Bind(2, type);
  std::vector<Placed> out;
  while (s.Step()) out.push_back({s.Int(0), s.Text(1), s.Int(2), s.Real(3), s.Real(4), s.Real(5), s.Real(6)});
  return out;
}

struct SymbolRow {
  Id diagram = 0, definition = 0, from = 0, to = 0;
  double x = 0, y = 0, w = 0, h = 0;
};

// A symbol made with its placement, in one write transaction as the command
// makes it.
Id InsertSymbol(Bare& b, Id type, const std::string& name, const SymbolRow& r) {
  const Id ddid = b.InsertObject(kSymbol, type, name, name, name);
  b.S("INSERT INTO symbols(ddid, diagram, definition, line_from, line_to, x, y, w, h) VALUES(?,?,?,?,?,?,?,?,?)")
      .Bind(1, ddid)
      .Bind(2, r.diagram)
      .BindRef(3, r.definition)
      .BindRef(4, r.from)
      .BindRef(5, r.to)
      .Bind(6, r.x)
      .Bind(7, r.y)
      .Bind(8, r.w)
      .Bind(9, r.h)
      .Run();
  return ddid;
}

std::string CellIdent(Id row, Id column) {
  // A keyed definition's identity: its keys' ddids and its name part, each after a unit separator.
  return "\x1f" + std::to_string(row) + "\x1f" + std::to_string(column) + "\x1f" + kCellPart;
}

}  // namespace

void RefreshBIS_IM_Diagram(sqlite3* db, const orvane::Metamodel& meta, const std::string& diagramName) {
  Bare b(db);
  const orvane::SymbolType& objectType = SymbolTypeOf(meta, kObjectSymbol);
  b.BeginRead();
  const Id diagram = b.ByIdent(kDiagram, kBisDiagram, diagramName);
  if (!diagram) throw std::runtime_error("there is no BIS Interaction Model \"" + diagramName + "\"");
  const bool writable = b.Free(diagram);
  std::vector<Id> old;
  for (Id type : {kObjectSymbol, kCellLine})
    for (auto& s : SymbolsOf(b, diagram, type)) old.push_back(s.ddid);
  b.Commit();
  if (!writable) return;  // nothing of it may change
  for (Id s : old) {
    b.BeginWrite();
    b.DeleteObject(s);
    b.Commit();
  }
  b.BeginRead();
  const std::vector<Placed> services = SymbolsOf(b, diagram, kBisSymbol);
  b.Commit();
  for (const Placed& bis : services) {
    b.BeginRead();
    Entry def{bis.definition, ""};
    if (!def.ddid) def.ddid = b.ByIdent(kDefinition, kBis, bis.name);
    std::vector<Entry> inputs, outputs;
    if (def.ddid) {
      inputs = b.List(def.ddid, "Inputs");
      outputs = b.List(def.ddid, "Outputs");
    }
    b.Commit();
    if (!def.ddid) {  // a BIS symbol without a definition gets one, with nothing to draw
      b.BeginWrite();
      b.InsertObject(kDefinition, kBis, bis.name, bis.name, bis.name);
      b.Commit();
      continue;
    }
    Objects gets, writes;
    for (auto& e : inputs) gets.Add(e);
    for (auto& e : outputs) writes.Add(e);
    std::vector<Entry> left, right, transforms;
    for (auto& e : gets.items) {
      if (!writes.Has(e.name)) {
        left.push_back(e);
        continue;
      }
      for (auto& w : writes.items)
        if (w.name == e.name) transforms.push_back(w);
    }
    for (auto& e : writes.items)
      if (!gets.Has(e.name)) right.push_back(e);
    const std::size_t writeCount = right.size();
    right.insert(right.end(), transforms.begin(), transforms.end());
    // Around the BIS symbol on a half circle: gets on the left, writes and
    // transforms on the right, as the command places them.
    constexpr float kTurn = 6.2831852f;
    const struct {
      const std::vector<Entry>* objects;
      float offset;
    } groups[] = {{&left, kTurn / 2}, {&right, kTurn}};
    for (auto& g : groups) {
      const double n = static_cast<double>(g.objects->size());
      for (std::size_t k = 0; k < g.objects->size(); ++k) {
        const Entry& obj = (*g.objects)[k];
        const char* kind = g.objects == &left ? "Get" : k < writeCount ? "Write" : "Transform";
        const float d = static_cast<float>(0.5 * std::sqrt(objectType.width * objectType.width +
                                                           objectType.height * objectType.height) +
                                           0.5 * std::sqrt(bis.w * bis.w + bis.h * bis.h));
        const double a = static_cast<double>(kTurn) / (2.0 * n + 2.0) * static_cast<double>(k + 1) +
                         static_cast<double>(g.offset);
        const float dx = static_cast<float>(d * std::sin(a));
        const float dy = static_cast<float>(d * std::cos(a));
        // The object's symbol, attached to the definition of its name.
        b.BeginWrite();
        SymbolRow o;
        o.diagram = diagram;
        o.definition = objectType.definition ? b.ByIdent(kDefinition, objectType.definition, obj.name) : 0;
        o.x = bis.x + dx;
        o.y = bis.y + dy;
        o.w = objectType.width;
        o.h = objectType.height;
        const Id osym = InsertSymbol(b, kObjectSymbol, obj.name, o);
        b.Commit();
        // The cell's line from the BIS symbol to it.
        b.BeginWrite();
        SymbolRow l;
        l.diagram = diagram;
        l.from = bis.ddid;
        l.to = osym;
        l.x = bis.x + dx / 2;
        l.y = bis.y + dy / 2;
        const Id line = InsertSymbol(b, kCellLine, kCellPart, l);
        b.SetProp(line, "RowDefinition", orvane::QuoteIfNeeded(bis.name));
        b.SetProp(line, "ColumnDefinition", orvane::QuoteIfNeeded(obj.name));
        b.SetField(line, 51, "0x0001");
        b.Commit();
        // The cell of the line's two keys, made when there is none, marked.
        b.BeginWrite();
        const std::string ident = CellIdent(def.ddid, o.definition);
        Id cell = o.definition ? b.ByIdent(kDefinition, kCell, ident) : 0;
        if (!cell && o.definition) {
          auto& names = b.S("SELECT name FROM objects WHERE ddid = ?");
          names.Bind(1, def.ddid);
          std::string row = names.Step() ? names.Text(0) : std::string();
          names.Done();
          // The command makes it, gives it its keys and marks it in writes of it in a row: one transaction.
          cell = b.InsertObject(kDefinition, kCell, orvane::JoinQualifiedName({row, obj.name, kCellPart}), ident,
                                kCellPart);
          b.SetList(cell, "RowDefinition", {def.ddid});
          b.SetList(cell, "ColumnDefinition", {o.definition});
          b.Touch(def.ddid);  // a keyed definition made changes the definitions that key it
          b.Touch(o.definition);
        }
        if (cell && b.Free(cell)) {
          b.SetProp(cell, "Description", kind);
          b.SetProp(cell, "Intersection?", "T");
        }
        b.Commit();
      }
    }
  }
}


// ---------------------------------------------------------------- BS to BIS conversion

namespace {

constexpr Id kBsDiagram = 155, kServiceSymbol = 596, kContractSymbol = 597, kBisContractSymbol = 602;
constexpr Id kService = 178, kContract = 142, kBisContract = 148;
const orvane::DefinitionType& DefinitionTypeOf(const orvane::Metamodel& meta, Id type) {
  const orvane::DefinitionType* t = meta.Definition(static_cast<platform::Long>(type));
  if (!t) throw std::runtime_error("definition type " + std::to_string(type) + " is not in the metamodel");
  return *t;
}

// A whole number as the automation runtime makes one (halves to even).
Id RoundEven(double v) { return platform::Variant(v).ToLong(); }

struct SourceSymbol {
  Id ddid, type, definition, from, to;
  std::string name;
  double x, y, w, h;
};

// Copies the definitions of one symbol type of the source diagram into
// definitions of the target type: each by its name (a new one unless there
// is one), with the properties both types have alike and the link to its
// source, in one commit each. Answers the copies by name.
void CopyDefinitions(Bare& b, const orvane::Metamodel& meta, const std::vector<SourceSymbol>& symbols, Id symbolType,
                     Id sourceType, Id targetType, const std::string& link) {
  const orvane::DefinitionType& from = DefinitionTypeOf(meta, sourceType);
  const orvane::DefinitionType& to = DefinitionTypeOf(meta, targetType);
  // The properties copied: the first of the target's of the same name, of the same edit and entry type.
  std::vector<const orvane::PropertyType*> copied;
  for (auto& sp : from.properties)
    for (auto& tp : to.properties) {
      if (tp.name != sp.name) continue;
      if (tp.edit == sp.edit && tp.target == sp.target) copied.push_back(&sp);
      break;
    }
  for (auto& sym : symbols) {
    if (sym.type != symbolType || !sym.definition) continue;
    b.BeginRead();
    auto& row = b.S("SELECT name, type FROM objects WHERE ddid = ?");
    row.Bind(1, sym.definition);
    if (!row.Step()) {
      b.Commit();
      continue;
    }
    const std::string name = row.Text(0);
    const Id type = row.Int(1);
    row.Done();
    std::vector<std::pair<const orvane::PropertyType*, std::string>> values;
    if (type == sourceType)
      for (auto* p : copied) {
        auto& v = b.S("SELECT value FROM props WHERE ddid = ? AND name = ?");
        v.Bind(1, sym.definition).Bind(2, p->name);
        values.emplace_back(p, v.Step() ? v.Text(0) : p->defaultValue);
        v.Done();
      }
    Id target = b.ByIdent(kDefinition, targetType, name);
    b.Commit();
    b.BeginWrite();
    // A new copy is made and saved in one transaction, as the command's writes of it in a row.
    if (!target) target = b.InsertObject(kDefinition, targetType, name, name, name);
    for (auto& [p, value] : values) {
      if (p->edit == orvane::EditType::List) throw std::runtime_error("a list property is copied: not measured");
      b.SetProp(target, p->name, value);
    }
    b.SetList(target, link, {sym.definition});
    b.Commit();
  }
}

}  // namespace

void ConvertBSItoBISI(sqlite3* db, const orvane::Metamodel& meta, const std::string& sourceName,
                      const std::string& targetName) {
  Bare b(db);
  const orvane::SymbolType& node = SymbolTypeOf(meta, kBisSymbol);
  b.BeginRead();
  const Id source = b.ByIdent(kDiagram, kBsDiagram, sourceName);
  if (!source) throw std::runtime_error("there is no BS Interaction Model \"" + sourceName + "\"");
  if (b.ByIdent(kDiagram, kBisDiagram, targetName)) throw std::runtime_error(targetName + " exists already");
  std::vector<SourceSymbol> symbols;
  auto& all = b.S("SELECT o.ddid, o.type, s.definition, s.line_from, s.line_to, o.name, s.x, s.y, s.w, s.h "
                  "FROM symbols s JOIN objects o ON o.ddid = s.ddid WHERE s.diagram = ? ORDER BY o.ddid");
  all.Bind(1, source);
  while (all.Step())
    symbols.push_back({all.Int(0), all.Int(1), all.Int(2), all.Int(3), all.Int(4), all.Text(5), all.Real(6), all.Real(7),
                       all.Real(8), all.Real(9)});
  b.Commit();
  CopyDefinitions(b, meta, symbols, kServiceSymbol, kService, kBis, "Originates from Business Service");
  CopyDefinitions(b, meta, symbols, kContractSymbol, kContract, kBisContract, "Originates from BS Contract");
  b.BeginWrite();
  const Id target = b.InsertObject(kDiagram, kBisDiagram, targetName, targetName, targetName);
  b.Commit();
  // The nodes where they were, with their sizes; then the lines between the
  // copies of their ends, attached at the sides that face each other.
  std::unordered_map<Id, SourceSymbol> copies;  // by the source symbol's ddid
  for (auto& sym : symbols) {
    if (sym.type != kServiceSymbol) continue;
    b.BeginWrite();
    SymbolRow r;
    r.diagram = target;
    r.definition = b.ByIdent(kDefinition, node.definition, sym.name);
    r.x = sym.x;
    r.y = sym.y;
    r.w = sym.w;
    r.h = sym.h;
    SourceSymbol copy = sym;
    copy.ddid = InsertSymbol(b, kBisSymbol, sym.name, r);
    b.Commit();
    copies.emplace(sym.ddid, copy);
  }
  const orvane::SymbolType& lineType = SymbolTypeOf(meta, kBisContractSymbol);
  for (auto& sym : symbols) {
    if (sym.type != kContractSymbol) continue;
    auto start = copies.find(sym.from), end = copies.find(sym.to);
    if (start == copies.end() || end == copies.end()) throw std::runtime_error("a line without both ends: not measured");
    const SourceSymbol &s = start->second, &e = end->second;
    const double dx = s.x - e.x, dy = s.y - e.y;
    const double t = dy != 0 ? dx / dy : 0;
    Id angle = RoundEven(std::atan(t) * 180 / 3.14159265358979) + (s.y < e.y ? 270 : 90);
    double endX, endY, startX, startY;
    if (angle >= 45 && angle <= 134) {
      endX = e.x - e.w / 2, endY = e.y, startX = s.x - s.w / 2, startY = s.y - s.h;
    } else if (angle >= 135 && angle <= 224) {
      endX = e.x, endY = e.y - e.h / 2, startX = s.x - s.w, startY = s.y - s.h / 2;
    } else if (angle >= 225 && angle <= 314) {
      endX = e.x - e.w / 2, endY = e.y - e.h, startX = s.x - s.w / 2, startY = s.y;
    } else {
      endX = e.x - e.w, endY = e.y - e.h / 2, startX = s.x, startY = s.y - s.h / 2;
    }
    b.BeginWrite();
    const Id definition = lineType.definition ? b.ByIdent(kDefinition, lineType.definition, sym.name) : 0;
    const Id line = b.InsertObject(kSymbol, kBisContractSymbol, sym.name, sym.name, sym.name);
    b.S("INSERT INTO symbols(ddid, diagram, definition, line_from, line_to, has_start, sx, sy, has_end, ex, ey) "
        "VALUES(?,?,?,?,?,1,?,?,1,?,?)")
        .Bind(1, line)
        .Bind(2, target)
        .BindRef(3, definition)
        .Bind(4, s.ddid)
        .Bind(5, e.ddid)
        .Bind(6, RoundEven(startX))
        .Bind(7, RoundEven(startY))
        .Bind(8, RoundEven(endX))
        .Bind(9, RoundEven(endY))
        .Run();
    b.Commit();
  }
}

}  // namespace bench::floors
