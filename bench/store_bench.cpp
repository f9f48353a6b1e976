// The encyclopedia's primitive operations and a model import, each side by
// side with the same work done by bare SQLite statements on the same file and
// data (benchmark pairs "BM_X/orvane" and "BM_X/bare"), so that the object
// model's cost over the store's floor is visible. After the runs a table lists
// each pair's real times, their ratio and the ratio's target.
//
// The data set (bench/generator.h, N = 10,000 services unless NUVAR_BENCH_N
// says otherwise) is built once into a temporary folder that goes at exit.
// Point look-ups take their keys from the whole set in a random order (fixed
// seed), each key once before any comes back.
//
// Both sides of a pair do the same work: they read the same rows in the same
// state of transaction (the bare side's reads share a read transaction
// renewed as often as the store renews its snapshot, see Snapshot), and the
// store side starts each read from a definition fetched afresh by its ddid,
// as the bare side reads its row, so that no answer comes from what an object
// read before. Each pair's comment says what it measures; the table shows
// the statements per operation each side sent, counted on every connection.
// Exit status: 0 when every pair met its target, 3 when one missed it, 1 when
// the data set could not be built or a benchmark failed.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "bench/generator.h"
#include "bench/tables.h"
#include "orvane/modelfile/model_file.h"
#include "orvane/store/sqlite.h"
#include "orvane/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using platform::Long;
using platform::Variant;

constexpr std::uint64_t kSeed = 0x5EED0F5ECull;
constexpr std::size_t kPoolSize = 4096;  // definitions fetched ahead for the saves
// Values the saves write in turn. As 4096 is not a multiple of 3, a pool slot gets another value
// on the next pass: slot 0 is given "Get" at k = 0 and "Write" at k = 4096.
const char* const kUses[] = {"Get", "Write", "Transform"};

// A bare prepared statement on the benchmark's own connection.
class Bare {
 public:
  Bare(sqlite3* db, const char* sql) {
    // SQLITE_PREPARE_PERSISTENT tells SQLite that the statement will be kept and reused many
    // times. A failed prepare leaves s_ null, so the throw leaves nothing to finalize.
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db));
  }
  ~Bare() { sqlite3_finalize(s_); }
  Bare(const Bare&) = delete;
  Bare& operator=(const Bare&) = delete;
  // Limited to integral types, so that doubles and strings go to their own overloads below.
  // Parameter numbers start at 1 in all of them.
  template <class I>
    requires std::is_integral_v<I>
  Bare& Bind(int i, I v) {
    sqlite3_bind_int64(s_, i, static_cast<sqlite3_int64>(v));
    return *this;
  }
  Bare& Bind(int i, double v) {
    sqlite3_bind_double(s_, i, v);
    return *this;
  }
  Bare& Bind(int i, const std::string& v) {
    // SQLITE_STATIC makes SQLite keep the pointer instead of a copy: the string must stay alive
    // and unchanged until the statement has run or the parameter is bound again.
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    return *this;
  }
  Bare& BindNull(int i) {
    sqlite3_bind_null(s_, i);
    return *this;
  }
  // True while there is a row to read, false once the statement is done; any other result code
  // becomes an exception.
  bool Step() {
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string(sqlite3_sql(s_)) + ": " + sqlite3_errstr(rc));
    return false;
  }
  // Executes the statement to its end, dropping any rows, and resets it so that it can be bound
  // and run again. Bindings survive the reset.
  void Run() {
    while (Step()) {
    }
    sqlite3_reset(s_);
  }
  // Needed after a read before the next Bind, as SQLite refuses to bind a statement that is still
  // in the middle of its rows.
  void Reset() { sqlite3_reset(s_); }
  sqlite3_stmt* get() { return s_; }

 private:
  sqlite3_stmt* s_ = nullptr;
};

// The columns of an object's row, as the store reads them.
constexpr const char* kBareObjectColumns =
    "o.ddid, o.class, o.type, o.name, o.ident, o.part, o.checked_out_by, o.lock, o.frozen_by, o.changes";
constexpr int kObjectColumnCount = 10;

// Counts the statements of the iterations from its making on (every SQLite
// connection of the process), per iteration, as the counter "statements".
class Counting {
 public:
  explicit Counting(benchmark::State& state) : state_(state), before_(bench::Counted()) {}
  ~Counting() {
    state_.counters["statements"] = benchmark::Counter(
        static_cast<double>((bench::Counted() - before_).statements), benchmark::Counter::kAvgIterations);
  }
  Counting(const Counting&) = delete;
  Counting& operator=(const Counting&) = delete;

 private:
  benchmark::State& state_;
  bench::SqlCounts before_;
};

// Touches every column of the current row as the object model reads it.
void ReadRow(Bare& s, int columns) {
  for (int c = 0; c < columns; ++c) {
    // A NULL takes the integer branch too and reads as 0. DoNotOptimize keeps the compiler from
    // dropping reads whose result is unused.
    if (sqlite3_column_type(s.get(), c) == SQLITE_TEXT)
      benchmark::DoNotOptimize(sqlite3_column_text(s.get(), c));
    else
      benchmark::DoNotOptimize(sqlite3_column_int64(s.get(), c));
  }
}

// The caller owns the connection and closes it, after finalizing its statements.
sqlite3* OpenBare(const std::string& path) {
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database.
  // SQLITE_OPEN_NOMUTEX leaves out SQLite's own locking, so the connection must not be used by two
  // threads at once.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    // SQLite usually hands out a connection even when opening fails. The message is copied before
    // the close because it belongs to that connection, which has to be closed all the same.
    std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw std::runtime_error(path + ": " + msg);
  }
  // Waits up to 5 seconds for a lock held by another connection, such as the object model's on the
  // same file, before reporting it busy.
  sqlite3_busy_timeout(db, 5000);
  // The store's settings: foreign keys on, WAL, synchronous NORMAL.
  for (const char* pragma : {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL"})
    if (sqlite3_exec(db, pragma, nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(path + ": " + sqlite3_errmsg(db));
  return db;
}

// The bare reads run inside a read transaction, as the store's reads run
// inside its snapshot: one BEGIN ... COMMIT for all reads of the same age,
// renewed once it is as old as the store lets its snapshot get.
class Snapshot {
 public:
  explicit Snapshot(sqlite3* db) : begin_(db, "BEGIN"), commit_(db, "COMMIT") { Begin(); }
  ~Snapshot() {
    // Step throws on an error, and an exception must not leave a destructor.
    try {
      commit_.Run();
    } catch (const std::exception&) {
    }
  }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  // Before each read.
  void Renew() {
    // The clock is read on every call, inside the timed loop; the COMMIT and BEGIN are paid only
    // when the transaction has reached the age limit. Callers have reset their statement by then,
    // so none of their reads is still under way.
    if (std::chrono::steady_clock::now() - since_ < orvane::sql::Db::kSnapshotAge) return;
    commit_.Run();
    Begin();
  }

 private:
  void Begin() {
    // A plain BEGIN is deferred: SQLite fixes the state that is read at the first read after it,
    // while the age counts from here.
    begin_.Run();
    since_ = std::chrono::steady_clock::now();
  }
  Bare begin_, commit_;
  std::chrono::steady_clock::time_point since_;
};

// Removes the file with the write-ahead log and shared-memory files beside it. The error code
// overload of remove does not throw, so a file that is not there does no harm. Connections to it
// should be closed first.
void RemoveDatabase(const std::string& path) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path + suffix, ec);
}

// The rows of one table, as SQLite holds them.
using Cell = std::variant<std::monostate, sqlite3_int64, double, std::string>;
// Each row holds exactly columns cells in the table's own column order, which is what lets
// ImportBare insert them without naming the columns.
struct Table {
  std::string name;
  int columns = 0;
  std::vector<std::vector<Cell>> rows;
};

// Both name and order go into the SQL text as they are, so they must be plain identifiers of the
// schema, not outside input.
Table ReadTable(sqlite3* db, const std::string& name, const std::string& order) {
  Table t;
  t.name = name;
  Bare s(db, ("SELECT * FROM " + name + " ORDER BY " + order).c_str());
  t.columns = sqlite3_column_count(s.get());
  while (s.Step()) {
    std::vector<Cell> row;
    for (int c = 0; c < t.columns; ++c) {
      switch (sqlite3_column_type(s.get(), c)) {
        case SQLITE_NULL: row.emplace_back(std::monostate{}); break;
        case SQLITE_INTEGER: row.emplace_back(sqlite3_column_int64(s.get(), c)); break;
        case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(s.get(), c)); break;
        // Text and blobs both end up as strings. The length comes from sqlite3_column_bytes, so a
        // zero byte inside does not cut the value short.
        default:
          row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), c)),
                                       static_cast<std::size_t>(sqlite3_column_bytes(s.get(), c))));
      }
    }
    t.rows.push_back(std::move(row));
  }
  return t;
}

// Everything the benchmarks share: the files, the encyclopedia open through the
// object model, the same file open bare, the keys and the rows of an import.
struct DataSet {
  int n = 0;
  orvane::testing::TempDir dir;
  std::string emptyPath;  // an encyclopedia with the framework metamodel and nothing else
  std::string pointPath;  // the data set, for the point operations
  std::string model;      // the data set as a model file text
  // Whether the build went through ImportModel; if not, importError says why, and main prints it
  // with the data set's summary.
  bool imported = false;
  std::string importError;
  double buildSeconds = 0;

  orvane::EncyclopediaPtr ency;
  // A second connection to pointPath, owned here and closed by the destructor.
  sqlite3* bare = nullptr;

  // The keys of the point operations: ddids, each set in a random order.
  std::vector<Long> services, cells, definitions;
  std::vector<std::string> serviceNames;  // by position in services
  std::vector<Table> importRows;  // the rows an import of model writes
  long fresh = 0;

  // The body runs before the members are destroyed, so both connections are closed by the time dir
  // goes.
  ~DataSet() {
    ency.reset();
    sqlite3_close(bare);
  }

  std::string FreshPath() { return dir.File("import-" + std::to_string(++fresh) + ".ency"); }
};

// Not an owner: main points it at the data set before the benchmarks are registered and clears it
// before the data set is destroyed.
DataSet* g = nullptr;

// The k-th key of a set, cyclically.
template <class T>
const T& Key(const std::vector<T>& set, std::size_t k) {
  return set[k % set.size()];
}

// The first column of every row, in the order of the query.
std::vector<Long> Ddids(sqlite3* db, const char* sql) {
  std::vector<Long> out;
  Bare s(db, sql);
  while (s.Step()) out.push_back(static_cast<Long>(sqlite3_column_int64(s.get(), 0)));
  return out;
}

// A set of keys in a random order; names, when given, follow their ddids.
void Shuffle(std::vector<Long>& ddids, std::mt19937_64& rng, std::vector<std::string>* names = nullptr) {
  for (std::size_t i = ddids.size(); i > 1; --i) {
    std::size_t j = std::uniform_int_distribution<std::size_t>(0, i - 1)(rng);
    std::swap(ddids[i - 1], ddids[j]);
    if (names) std::swap((*names)[i - 1], (*names)[j]);
  }
}

std::unique_ptr<DataSet> Prepare(int n) {
  auto d = std::make_unique<DataSet>();
  d->n = n;
  bench::UseFrameworkDir();
  d->emptyPath = d->dir.File("empty.ency");
  orvane::testing::NewEncyclopedia(d->emptyPath).reset();
  d->model = bench::GenerateModel(n);

  d->pointPath = d->dir.File("point.ency");
  auto start = std::chrono::steady_clock::now();
  bench::Built built = bench::BuildEncyclopedia(d->pointPath, n);
  d->buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  d->imported = built.imported;
  d->importError = built.importError;
  built.ency.reset();

  d->ency = orvane::EncyclopediaImpl::Open(d->pointPath);
  d->bare = OpenBare(d->pointPath);
  d->services = Ddids(d->bare, "SELECT ddid FROM objects WHERE class = 3 AND type = 147 ORDER BY ddid");
  d->cells = Ddids(d->bare, "SELECT ddid FROM objects WHERE class = 3 AND type = 143 ORDER BY ddid");
  d->definitions = Ddids(d->bare, "SELECT ddid FROM objects WHERE class = 3 ORDER BY ddid");
  {
    Bare s(d->bare, "SELECT name FROM objects WHERE class = 3 AND type = 147 ORDER BY ddid");
    while (s.Step()) d->serviceNames.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
  }
  std::mt19937_64 rng(kSeed);
  Shuffle(d->services, rng, &d->serviceNames);
  Shuffle(d->cells, rng);
  Shuffle(d->definitions, rng);

  // Parents before the rows that refer to them.
  for (auto [table, order] : {std::pair{"objects", "ddid"}, std::pair{"symbols", "ddid"},
                              std::pair{"props", "ddid, name"}, std::pair{"lists", "ddid, prop, pos"},
                              std::pair{"fields", "ddid, num"}})
    d->importRows.push_back(ReadTable(d->bare, table, order));
  return d;
}

// Definitions fetched ahead through the object model: the first kPoolSize keys of a set.
std::vector<std::shared_ptr<host::IDefinition>> Pool(const std::vector<Long>& ddids) {
  std::vector<std::shared_ptr<host::IDefinition>> pool;
  for (std::size_t k = 0; k < kPoolSize; ++k) pool.push_back(g->ency->GetDefinitionById(Variant(Key(ddids, k))));
  return pool;
}

// The bare read of a definition's row by its ddid, as GetDefinitionById reads it.
class BareObject {
 public:
  BareObject()
      : s_(g->bare, (std::string("SELECT ") + kBareObjectColumns + " FROM objects o WHERE o.ddid = ?").c_str()) {}
  void Read(Long ddid) {
    s_.Bind(1, ddid);
    if (s_.Step()) ReadRow(s_, kObjectColumnCount);
    s_.Reset();
  }

 private:
  Bare s_;
};

// ---------------------------------------------------------------- look-ups

// A service by its name: the look-up of its identity and the object made of
// the row found, beside the same look-up on the index. The names come in an
// order where one comes back only after every other (N of them). The
// encyclopedia remembers the names it found while nothing changes them
// (NameMemory, which holds more than N): after the first N look-ups the
// pair times the memory's answers, and its statements column says how many
// look-ups still reached the store.
void FilteredDefinitionsOrvane(benchmark::State& state) {
  std::size_t k = 0;
  Counting counting(state);
  for (auto _ : state) {
    auto list = g->ency->GetFilteredDefinitions(Key(g->serviceNames, k++), bench::kTypeService);
    benchmark::DoNotOptimize(list->Item(1));
  }
}

void FilteredDefinitionsBare(benchmark::State& state) {
  Bare s(g->bare, (std::string("SELECT ") + kBareObjectColumns +
                   " FROM objects o WHERE o.class = 3 AND o.type = 147 AND o.ident = ?")
                      .c_str());
  std::size_t k = 0;
  Snapshot snapshot(g->bare);
  Counting counting(state);
  for (auto _ : state) {
    snapshot.Renew();
    s.Bind(1, Key(g->serviceNames, k++));
    while (s.Step()) ReadRow(s, kObjectColumnCount);
    s.Reset();
  }
}

// Any definition by its ddid: one row read, the object made of it.
void DefinitionByIdOrvane(benchmark::State& state) {
  std::size_t k = 0;
  Counting counting(state);
  for (auto _ : state) benchmark::DoNotOptimize(g->ency->GetDefinitionById(Variant(Key(g->definitions, k++))));
}

void DefinitionByIdBare(benchmark::State& state) {
  BareObject row;
  std::size_t k = 0;
  Snapshot snapshot(g->bare);
  Counting counting(state);
  for (auto _ : state) {
    snapshot.Renew();
    row.Read(Key(g->definitions, k++));
  }
}

// A text property of a matrix cell fetched by its ddid: the cell's row, then
// its stored value (a definition fetched before would answer from what it read
// already).
void GetPropertyOrvane(benchmark::State& state) {
  std::size_t k = 0;
  Counting counting(state);
  for (auto _ : state) {
    auto cell = g->ency->GetDefinitionById(Variant(Key(g->cells, k++)));
    benchmark::DoNotOptimize(cell->GetProperty("Description"));
  }
}

void GetPropertyBare(benchmark::State& state) {
  BareObject row;
  Bare s(g->bare, "SELECT value FROM props WHERE ddid = ? AND name = ?");
  const std::string name = "Description";
  std::size_t k = 0;
  Snapshot snapshot(g->bare);
  Counting counting(state);
  for (auto _ : state) {
    snapshot.Renew();
    const Long ddid = Key(g->cells, k++);
    row.Read(ddid);
    s.Bind(1, ddid).Bind(2, name);
    if (s.Step()) ReadRow(s, 1);
    s.Reset();
  }
}

// ---------------------------------------------------------------- list properties

// A service's "Inputs" (seven information objects) as objects: the service's
// row, then its entries' rows in list order, each made an object whose name
// is read; beside the service's row and the join of the list with the
// entries' rows.
void ListItemsOrvane(benchmark::State& state) {
  std::size_t k = 0;
  Counting counting(state);
  for (auto _ : state) {
    auto service = g->ency->GetDefinitionById(Variant(Key(g->services, k++)));
    auto list = service->GetPropertyAsCollection("Inputs");
    Long count = list->Count();
    for (Long i = 1; i <= count; ++i) benchmark::DoNotOptimize(list->Item(i)->Name());
  }
}

void ListItemsBare(benchmark::State& state) {
  BareObject row;
  Bare s(g->bare, (std::string("SELECT ") + kBareObjectColumns +
                   " FROM lists l JOIN objects o ON o.ddid = l.target WHERE l.ddid = ? AND l.prop = ? ORDER BY l.pos")
                      .c_str());
  const std::string prop = "Inputs";
  std::size_t k = 0;
  Snapshot snapshot(g->bare);
  Counting counting(state);
  for (auto _ : state) {
    snapshot.Renew();
    const Long ddid = Key(g->services, k++);
    row.Read(ddid);
    s.Bind(1, ddid).Bind(2, prop);
    while (s.Step()) ReadRow(s, kObjectColumnCount);
    s.Reset();
  }
}

// The same list as the text of its entries' names: the service's row, then
// the join of the list with its entries' names, joined by commas.
void ListTextOrvane(benchmark::State& state) {
  std::size_t k = 0;
  Counting counting(state);
  for (auto _ : state) {
    auto service = g->ency->GetDefinitionById(Variant(Key(g->services, k++)));
    benchmark::DoNotOptimize(service->GetProperty("Inputs"));
  }
}

void ListTextBare(benchmark::State& state) {
  BareObject row;
  Bare s(g->bare,
         "SELECT o.name FROM lists l JOIN objects o ON o.ddid = l.target WHERE l.ddid = ? AND l.prop = ? ORDER BY "
         "l.pos");
  const std::string prop = "Inputs";
  std::size_t k = 0;
  Snapshot snapshot(g->bare);
  Counting counting(state);
  for (auto _ : state) {
    snapshot.Renew();
    const Long ddid = Key(g->services, k++);
    row.Read(ddid);
    s.Bind(1, ddid).Bind(2, prop);
    std::string text;
    while (s.Step()) {
      if (!text.empty()) text += ',';
      text.append(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)),
                  static_cast<std::size_t>(sqlite3_column_bytes(s.get(), 0)));
    }
    s.Reset();
    benchmark::DoNotOptimize(text);
  }
}

// ---------------------------------------------------------------- saves

// A text property set and saved on a definition fetched before: one write
// transaction that reads the definition's stored lock state, moves its change
// counter and writes the value; beside the same four statements bare.
void SaveOrvane(benchmark::State& state, const std::vector<Long>* ddids) {
  auto pool = Pool(*ddids);
  std::size_t k = 0;
  Counting counting(state);
  for (auto _ : state) {
    auto& def = pool[k % kPoolSize];
    def->setProperty("Description", Variant(kUses[k % 3]));
    def->save();
    ++k;
  }
}

void SaveBare(benchmark::State& state, const std::vector<Long>* ddids) {
  Bare begin(g->bare, "BEGIN IMMEDIATE");
  BareObject row;
  Bare touch(g->bare, "UPDATE objects SET changes = changes + 1 WHERE ddid = ? RETURNING changes");
  Bare upsert(g->bare,
              "INSERT INTO props(ddid, name, value) VALUES(?,?,?) "
              "ON CONFLICT(ddid, name) DO UPDATE SET value = excluded.value");
  Bare commit(g->bare, "COMMIT");
  const std::string name = "Description";
  std::size_t k = 0;
  Counting counting(state);
  for (auto _ : state) {
    std::string value = kUses[k % 3];
    const Long ddid = Key(*ddids, k % kPoolSize);
    begin.Run();
    row.Read(ddid);
    touch.Bind(1, ddid).Run();
    upsert.Bind(1, ddid).Bind(2, name).Bind(3, value).Run();
    commit.Run();
    ++k;
  }
}

// ---------------------------------------------------------------- import

// A model file of the whole data set imported into an encyclopedia with the
// framework metamodel and nothing else (a fresh copy each time), beside the
// same rows inserted bare in one transaction.
void ImportOrvane(benchmark::State& state) {
  for (auto _ : state) {
    // Copying the empty encyclopedia and opening it are left out of the measured time; every
    // iteration imports into a file of its own.
    state.PauseTiming();
    std::string path = g->FreshPath();
    fs::copy_file(g->emptyPath, path);
    auto ency = orvane::EncyclopediaImpl::Open(path);
    state.ResumeTiming();
    try {
      orvane::ImportModel(*ency, g->model, "synthetic model");
    } catch (const platform::AutomationError& e) {
      // The library demands that the loop be left after SkipWithError; the message later shows up
      // in the ratio table.
      state.SkipWithError(e.what());
      break;
    }
    state.PauseTiming();
    // The connection goes before its files are removed.
    ency.reset();
    RemoveDatabase(path);
    // The timer must be running when the loop condition is evaluated, since the library stops it
    // itself after the last iteration.
    state.ResumeTiming();
  }
  state.counters["objects"] = static_cast<double>(g->importRows[0].rows.size());
}

void ImportBare(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string path = g->FreshPath();
    fs::copy_file(g->emptyPath, path);
    sqlite3* db = OpenBare(path);
    {
      // Lives in an inner block so that the statements are finalized before sqlite3_close, which
      // refuses to close a connection that still has some.
      std::vector<std::unique_ptr<Bare>> inserts;
      for (const Table& t : g->importRows) {
        // One placeholder per column: for three columns the loop adds two to the first, giving
        // "VALUES(?,?,?)".
        std::string sql = "INSERT INTO " + t.name + " VALUES(?";
        for (int c = 1; c < t.columns; ++c) sql += ",?";
        inserts.push_back(std::make_unique<Bare>(db, (sql + ")").c_str()));
      }
      Bare begin(db, "BEGIN IMMEDIATE"), commit(db, "COMMIT");
      state.ResumeTiming();

      begin.Run();
      // The order of importRows puts parents first; with foreign keys on, a row inserted before
      // the one it refers to could be rejected.
      for (std::size_t i = 0; i < g->importRows.size(); ++i) {
        Bare& s = *inserts[i];
        for (const auto& row : g->importRows[i].rows) {
          for (int c = 0; c < static_cast<int>(row.size()); ++c) {
            const Cell& cell = row[static_cast<std::size_t>(c)];
            // Picks the Bind overload by the type the cell holds; a cell with none of the three is
            // NULL. Columns count from 0 but parameters from 1, hence c + 1. Bound strings stay in
            // importRows, so they outlive the run.
            if (auto* v = std::get_if<sqlite3_int64>(&cell)) s.Bind(c + 1, *v);
            else if (auto* r = std::get_if<double>(&cell)) s.Bind(c + 1, *r);
            else if (auto* t = std::get_if<std::string>(&cell)) s.Bind(c + 1, *t);
            else s.BindNull(c + 1);
          }
          s.Run();
        }
      }
      commit.Run();

      // Stopped before the block ends, so that finalizing the statements, closing and deleting are
      // not counted.
      state.PauseTiming();
    }
    sqlite3_close(db);
    RemoveDatabase(path);
    state.ResumeTiming();
  }
  state.counters["objects"] = static_cast<double>(g->importRows[0].rows.size());
}

// ---------------------------------------------------------------- the table

struct Pair {
  std::string family;     // "BM_X": the benchmarks "BM_X/orvane" and "BM_X/bare"
  std::string operation;  // as the table shows it
  double target;          // the highest acceptable ratio
};

// Collects each benchmark's real time per iteration while the console shows the runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Result {
    double ns = 0;
    double statements = -1;  // per iteration; -1 when not counted
    // Empty when the benchmark ran without an error.
    std::string error;
  };

  // Colours only on a terminal.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      Result& res = results_[r.run_name.function_name];
      res.error = r.error_occurred ? r.error_message : "";
      res.ns = r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
      auto counted = r.counters.find("statements");
      res.statements = counted == r.counters.end() ? -1 : counted->second.value;
    }
  }

  // Prints the ratio table; answers the number of pairs that missed their target.
  int PrintTable(const std::vector<Pair>& pairs, std::ostream& out) const {
    int missed = 0;
    std::size_t width = 9;
    for (const Pair& p : pairs) width = std::max(width, p.operation.size());
    char line[512];
    std::snprintf(line, sizeof line, "\n%-*s  %12s  %12s  %7s  %6s  %-6s  %s\n", static_cast<int>(width), "operation",
                  "orvane", "bare", "ratio", "target", "", "statements orvane/bare");
    out << line << std::string(width + 78, '-') << '\n';
    for (const Pair& p : pairs) {
      auto o = results_.find(p.family + "/orvane");
      auto b = results_.find(p.family + "/bare");
      if (o == results_.end() || b == results_.end()) continue;  // filtered out
      std::string error = !o->second.error.empty() ? o->second.error : b->second.error;
      if (!error.empty()) {
        std::snprintf(line, sizeof line, "%-*s  skipped: %s\n", static_cast<int>(width), p.operation.c_str(),
                      error.c_str());
        out << line;
        continue;
      }
      double ratio = o->second.ns / b->second.ns;
      bool met = ratio <= p.target;
      missed += !met;
      std::snprintf(line, sizeof line, "%-*s  %12s  %12s  %6.2fx  <=%.0fx  %-6s  %s\n", static_cast<int>(width),
                    p.operation.c_str(), Time(o->second.ns).c_str(), Time(b->second.ns).c_str(), ratio, p.target,
                    met ? "met" : "MISSED", Statements(o->second, b->second).c_str());
      out << line;
    }
    return missed;
  }

 private:
  static std::string Statements(const Result& o, const Result& b) {
    if (o.statements < 0 || b.statements < 0) return "-";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.2f / %.2f", o.statements, b.statements);
    return buf;
  }
  static std::string Time(double ns) {
    char buf[32];
    if (ns < 1e3) std::snprintf(buf, sizeof buf, "%.0f ns", ns);
    else if (ns < 1e6) std::snprintf(buf, sizeof buf, "%.2f us", ns / 1e3);
    else if (ns < 1e9) std::snprintf(buf, sizeof buf, "%.1f ms", ns / 1e6);
    else std::snprintf(buf, sizeof buf, "%.2f s", ns / 1e9);
    return buf;
  }

  std::map<std::string, Result> results_;
};

// Takes plain functions and lambdas alike, and returns the benchmark so that the caller can chain
// settings on it.
template <class F>
benchmark::internal::Benchmark* Register(const std::string& name, F f) {
  return benchmark::RegisterBenchmark(name.c_str(), f);
}

// Needs g to be set, as it reads the data set's size. The returned order is the order of the
// table's lines.
std::vector<Pair> RegisterAll() {
  std::vector<Pair> pairs;
  // Point reads may take twice their bare reads, saves three times.
  auto point = [&](const std::string& family, const std::string& operation, auto orvane, auto bare,
                   double target = 2) {
    // These suffixes are the ones PrintTable adds to the family to find its results.
    Register(family + "/orvane", orvane);
    Register(family + "/bare", bare);
    pairs.push_back({family, operation, target});
  };
  point("BM_GetFilteredDefinitions", "GetFilteredDefinitions(name, 147).Item(1)", FilteredDefinitionsOrvane,
        FilteredDefinitionsBare);
  point("BM_GetDefinitionById", "GetDefinitionById(ddid)", DefinitionByIdOrvane, DefinitionByIdBare);
  point("BM_GetProperty", "GetProperty(\"Description\") of a matrix cell", GetPropertyOrvane, GetPropertyBare);
  point("BM_ListItems", "GetPropertyAsCollection(\"Inputs\"), Count, Item(i).Name", ListItemsOrvane, ListItemsBare);
  point("BM_ListText", "GetProperty(\"Inputs\")", ListTextOrvane, ListTextBare);
  point("BM_SaveMatrixCell", "setProperty + save of a matrix cell",
        [](benchmark::State& s) { SaveOrvane(s, &g->cells); }, [](benchmark::State& s) { SaveBare(s, &g->cells); }, 3);
  point("BM_SaveService", "setProperty + save of a service",
        [](benchmark::State& s) { SaveOrvane(s, &g->services); },
        [](benchmark::State& s) { SaveBare(s, &g->services); }, 3);

  // A fixed three iterations, as each one imports the whole model; the unit affects the console
  // only, since the reporter converts to nanoseconds.
  Register("BM_Import/orvane", ImportOrvane)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
  Register("BM_Import/bare", ImportBare)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
  pairs.push_back({"BM_Import", "ImportModel of N = " + std::to_string(g->n) + " (" +
                                    std::to_string(g->importRows[0].rows.size()) + " objects)",
                   2});
  return pairs;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  int n = 10000;
  if (const char* env = std::getenv("NUVAR_BENCH_N"); env && *env) n = std::atoi(env);
  if (n < 1) {
    std::cerr << "NUVAR_BENCH_N must be a positive number\n";
    return 2;
  }
  bench::CountStatements();
  std::unique_ptr<DataSet> data;
  try {
    data = Prepare(n);
  } catch (const std::exception& e) {
    std::cerr << "cannot build the data set: " << e.what() << '\n';
    return 1;
  }
  g = data.get();
  std::cout << "data set: N = " << n << ", " << g->importRows[0].rows.size() << " objects, "
            << g->model.size() / (1024 * 1024) << " MB of model text; built in " << g->buildSeconds << " s "
            << (g->imported ? "through ImportModel" : "through the object model (ImportModel: " + g->importError + ")")
            << '\n';

  std::vector<Pair> pairs = RegisterAll();
  RatioReporter reporter;
  int missed = 0;
  try {
    benchmark::RunSpecifiedBenchmarks(&reporter);
    missed = reporter.PrintTable(pairs, std::cout);
  } catch (const std::exception& e) {
    std::cerr << "benchmark failed: " << e.what() << '\n';
    return 1;
  }
  benchmark::Shutdown();
  g = nullptr;
  data.reset();
  return missed ? 3 : 0;
}
