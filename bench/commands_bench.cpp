// Benchmarks of the BIS and matrix commands on synthetic encyclopedias of
// 100, 1,000 and 10,000 BIS (ten information objects each, with their matrix
// cells): UpdateIIMtoBIS and UpdateBIStoIIM, proposal and commit, with 10 % of
// the relations changed; RefreshBIS_IM_Diagram of diagrams of 100 and 1,000
// BIS symbols. Each run starts from a fresh copy of the data set,
// opened afresh as `nuvar run` opens it. Printed beside
// each command: the bare SQLite reads and writes the same change needs, and
// the ratio; the time must grow at most linearly with the model.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include "bench/session.h"
#include "command/NuvarMgr.h"

namespace {

using bench::Long;

// Changes 10 % of the relations: every tenth marked cell is cleared.
void ChangeTenPercent(orvane::EncyclopediaImpl& e) {
  auto cells = e.GetFilteredDefinitions("", bench::kTypeMatrixCell);
  cells->ReadAll();
  orvane::StoreTransaction tx(e.store());
  for (Long i = 1; i <= cells->Count(); i += 10) {
    auto c = cells->Item(i);
    c->setProperty("Intersection?", platform::Variant("F"));
    c->setProperty("Description", platform::Variant(""));
    c->save();
  }
  tx.Commit();
}

// The bytes of every row a query answers (a bare read).
long ReadAll(sqlite3* db, const char* sql) {
  sqlite3_stmt* s;
  long bytes = 0;
  sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
  while (sqlite3_step(s) == SQLITE_ROW) bytes += sqlite3_column_bytes(s, 0);
  sqlite3_finalize(s);
  return bytes;
}

constexpr const char* kEveryBisList =
    "SELECT t.name FROM objects o JOIN lists l ON l.ddid = o.ddid JOIN objects t ON t.ddid = l.target "
    "WHERE o.class = 3 AND o.type = 147";

// The bare floor of a matrix command: read every cell's two properties and
// every BIS's two lists, then write the changed tenth in one transaction.
double BareSeconds(sqlite3* db, int changedCells) {
  auto t0 = std::chrono::steady_clock::now();
  long bytes = ReadAll(db, "SELECT p.value FROM objects o JOIN props p ON p.ddid = o.ddid WHERE o.class = 3 AND o.type = 143");
  bytes += ReadAll(db, kEveryBisList);
  sqlite3_stmt* s;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_prepare_v2(db, "UPDATE props SET value = value WHERE ddid = ? AND name = 'Intersection?'", -1, &s, nullptr);
  for (int i = 0; i < changedCells; ++i) {
    sqlite3_bind_int64(s, 1, i + 1);
    sqlite3_step(s);
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  benchmark::DoNotOptimize(bytes);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The time of every run of each command and size.
std::map<std::string, std::vector<double>>& Seconds() {
  static std::map<std::string, std::vector<double>> s;
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Times one run of a command (the benchmark's timer runs around it alone),
// keeps it under name/n for the summary and sets the counters: the bare floor
// of the same work, the ratio to it and, when a unit is named, the time per unit.
template <class Run, class Bare>
void TimeRun(benchmark::State& state, const std::string& key, Run&& run, Bare&& bare, const char* unit = nullptr,
             int units = 0) {
  state.ResumeTiming();
  auto t0 = std::chrono::steady_clock::now();
  run();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.PauseTiming();
  Seconds()[key].push_back(secs);
  const double floor = bare();
  if (unit) state.counters[unit] = secs * 1e6 / units;
  state.counters["bare_s"] = floor;
  state.counters["ratio_to_bare"] = secs / floor;
}

// The statements each command sent per BIS to the PostgreSQL store, by name/n.
std::map<std::string, double>& StatementsPerBis() {
  static std::map<std::string, double> s;
  return s;
}

// A matrix command on n BIS; on PostgreSQL (range 1 = 1) its key is
// "name@postgres/n" and the statements it sent are counted.
template <class F>
void Command(benchmark::State& state, const char* name, F&& run) {
  const int n = static_cast<int>(state.range(0));
  const bool postgres = state.range(1) != 0;
  const std::string key = std::string(name) + (postgres ? "@postgres/" : "/") + std::to_string(n);
  for (auto _ : state) {
    state.PauseTiming();
    bench::Sessions().clear();
    auto& s = bench::SessionOf(n, postgres);
    ChangeTenPercent(s.ency());
    s.Reopen();
    s.Answer({"Yes"});
    const std::uint64_t before = s.ency().store().Statements();
    TimeRun(state, key, [&] { run(s); }, [&] { return BareSeconds(s.bare(), n); });
    if (postgres) {
      StatementsPerBis()[key] = static_cast<double>(s.ency().store().Statements() - before) / n;
      state.counters["statements_per_bis"] = StatementsPerBis()[key];
    }
    state.ResumeTiming();
  }
}

void BM_UpdateIIMtoBIS(benchmark::State& state) {
  Command(state, "UpdateIIMtoBIS", [](bench::Session&) { nuvar::NuvarMgr().UpdateIIMtoBIS(); });
}
void BM_UpdateBIStoIIM(benchmark::State& state) {
  Command(state, "UpdateBIStoIIM", [](bench::Session&) { nuvar::NuvarMgr().UpdateBIStoIIM(); });
}
// The bare floor of a refresh: read every BIS's two lists, then write what
// each relation draws (an object symbol and a line with their object rows,
// the line's two properties and field, the cell's two properties) in one
// transaction, rolled back.
double BareRefreshSeconds(sqlite3* db, int relations) {
  auto t0 = std::chrono::steady_clock::now();
  const long bytes = ReadAll(db, kEveryBisList);
  sqlite3_stmt *o, *y, *p, *f;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO objects(class, type, name, ident, part) VALUES(2,?,?,?,?)", -1, &o, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO symbols(ddid, diagram, x, y, w, h) VALUES(?,1,1,1,1,1)", -1, &y, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO props(ddid, name, value) VALUES(?,?,?) "
                     "ON CONFLICT(ddid, name) DO UPDATE SET value = excluded.value",
                     -1, &p, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO fields(ddid, num, value) VALUES(?,51,'0x0001')", -1, &f, nullptr);
  auto step = [](sqlite3_stmt* st) {
    sqlite3_step(st);
    sqlite3_reset(st);
  };
  auto prop = [&](sqlite3_int64 id, const char* name, const std::string& value) {
    sqlite3_bind_int64(p, 1, id);
    sqlite3_bind_text(p, 2, name, -1, SQLITE_STATIC);
    sqlite3_bind_text(p, 3, value.c_str(), -1, SQLITE_TRANSIENT);
    step(p);
  };
  for (int i = 0; i < relations; ++i) {
    const std::string name = "Bare " + std::to_string(i);
    sqlite3_int64 ids[2];
    for (int k = 0; k < 2; ++k) {
      sqlite3_bind_int(o, 1, k ? 634 : 598);
      for (int c = 2; c <= 4; ++c) sqlite3_bind_text(o, c, name.c_str(), -1, SQLITE_TRANSIENT);
      step(o);
      ids[k] = sqlite3_last_insert_rowid(db);
      sqlite3_bind_int64(y, 1, ids[k]);
      step(y);
    }
    prop(ids[1], "RowDefinition", name);
    prop(ids[1], "ColumnDefinition", name);
    sqlite3_bind_int64(f, 1, ids[1]);
    step(f);
    prop(i + 1, "Description", "Get");
    prop(i + 1, "Intersection?", "T");
  }
  for (auto* st : {o, y, p, f}) sqlite3_finalize(st);
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  benchmark::DoNotOptimize(bytes);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Refresh(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    bench::Sessions().clear();
    auto& s = bench::SessionOf(n);
    s.Reopen();
    auto dgm = s.ency().GetFilteredDiagrams(bench::kDiagramName, bench::kTypeInteractionModel)->Item(1);
    s.ency().OpenDiagram(dgm->ddid());
    s.Answer({"No"});
    const int relations = n * bench::kObjectsPerService;
    TimeRun(
        state, "RefreshBIS_IM_Diagram/" + std::to_string(n), [] { nuvar::NuvarMgr().RefreshBIS_IM_Diagram(); },
        [&] { return BareRefreshSeconds(s.bare(), relations); }, "us_per_relation", relations);
    state.ResumeTiming();
  }
}

// A BS interaction model of n services and 1.5 n contracts between them.
platform::Long BuildBsModel(orvane::EncyclopediaImpl& e, int n) {
  orvane::StoreTransaction tx(e.store());
  auto dgm = e.CreateDiagram("BS Landscape", 155);
  std::vector<std::shared_ptr<host::ISymbol>> symbols;
  for (int i = 0; i < n; ++i) {
    std::string name = "Business Service " + std::to_string(i);
    auto d = e.CreateDefinition(name, 178);
    d->setProperty("Description", platform::Variant("Service " + std::to_string(i)));
    d->save();
    auto s = dgm->CreateSymbol(name, platform::Variant(596));
    s->xpos(200.0 * (i % 40) + 160);
    s->ypos(150.0 * (i / 40) + 100);
    symbols.push_back(s);
  }
  for (int j = 0; j < n * 3 / 2; ++j) {
    int from = j % n, to = (j * 7 + 1) % n;
    if (to == from) to = (to + 1) % n;
    std::string name = "Contract " + std::to_string(j);
    e.CreateDefinition(name, 142);
    auto line = dgm->CreateSymbol(name, platform::Variant(597));
    symbols[static_cast<std::size_t>(from)]->ConnectTo(line);
    symbols[static_cast<std::size_t>(to)]->ConnectFrom(line);
  }
  tx.Commit();
  return dgm->ddid();
}

// The bare floor of a conversion: the rows it writes (a definition, a symbol
// and its placement per service and per contract) in one transaction.
double BareConversionSeconds(sqlite3* db, int objects) {
  auto t0 = std::chrono::steady_clock::now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt *o, *p, *s;
  sqlite3_prepare_v2(db, "INSERT INTO objects(class, type, name, ident, part) VALUES(?,?,?,?,?)", -1, &o, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO props(ddid, name, value) VALUES(?,?,?)", -1, &p, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO symbols(ddid, diagram, x, y, w, h) VALUES(?,1,1,1,1,1)", -1, &s, nullptr);
  for (int i = 0; i < objects; ++i) {
    std::string name = "Bare " + std::to_string(i);
    for (int cls : {3, 2}) {
      sqlite3_bind_int(o, 1, cls);
      sqlite3_bind_int(o, 2, cls == 3 ? 147 : 601);
      for (int k = 3; k <= 5; ++k) sqlite3_bind_text(o, k, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(o);
      sqlite3_reset(o);
      sqlite3_int64 id = sqlite3_last_insert_rowid(db);
      sqlite3_bind_int64(cls == 3 ? p : s, 1, id);
      if (cls == 3) {
        sqlite3_bind_text(p, 2, "Description", -1, SQLITE_STATIC);
        sqlite3_bind_text(p, 3, name.c_str(), -1, SQLITE_TRANSIENT);
      }
      sqlite3_step(cls == 3 ? p : s);
      sqlite3_reset(cls == 3 ? p : s);
    }
  }
  for (auto* st : {o, p, s}) sqlite3_finalize(st);
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ConvertBSItoBISI(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    bench::Sessions().clear();
    auto& s = bench::SessionOf(1);
    const Long diagram = BuildBsModel(s.ency(), n);
    s.Reopen();
    s.ency().OpenDiagram(diagram);
    s.Answer({"BIS Landscape"});
    const int symbols = n * 5 / 2;
    TimeRun(
        state, "ConvertBSItoBISI/" + std::to_string(n), [] { nuvar::NuvarMgr().ConvertBSItoBISI(); },
        [&] { return BareConversionSeconds(s.bare(), symbols); }, "us_per_symbol", symbols);
    state.ResumeTiming();
  }
}

// Several runs of each size, each on a fresh copy of its data set; more of
// the small ones, whose few milliseconds vary most on a shared machine. The
// summary takes the median of each.
#define NUVAR_COMMAND_BENCH(fn, name, n, runs)                                                          \
  BENCHMARK(fn)->Name(name)->Args({n, 0})->Iterations(1)->Repetitions(runs)->DisplayAggregatesOnly(true)->Unit( \
      benchmark::kMillisecond)->UseRealTime()
NUVAR_COMMAND_BENCH(BM_ConvertBSItoBISI, "ConvertBSItoBISI", 100, 15);
NUVAR_COMMAND_BENCH(BM_ConvertBSItoBISI, "ConvertBSItoBISI", 1000, 5);
NUVAR_COMMAND_BENCH(BM_UpdateIIMtoBIS, "UpdateIIMtoBIS", 100, 15);
NUVAR_COMMAND_BENCH(BM_UpdateIIMtoBIS, "UpdateIIMtoBIS", 1000, 5);
NUVAR_COMMAND_BENCH(BM_UpdateIIMtoBIS, "UpdateIIMtoBIS", 10000, 3);
NUVAR_COMMAND_BENCH(BM_UpdateBIStoIIM, "UpdateBIStoIIM", 100, 15);
NUVAR_COMMAND_BENCH(BM_UpdateBIStoIIM, "UpdateBIStoIIM", 1000, 5);
NUVAR_COMMAND_BENCH(BM_UpdateBIStoIIM, "UpdateBIStoIIM", 10000, 3);
// The matrix commands on a database of a PostgreSQL server over loopback.
#define NUVAR_POSTGRES_BENCH(fn, name, n, runs)                                                                    \
  BENCHMARK(fn)->Name(name "@postgres")->Args({n, 1})->Iterations(1)->Repetitions(runs)->DisplayAggregatesOnly(true) \
      ->Unit(benchmark::kMillisecond)->UseRealTime()
NUVAR_POSTGRES_BENCH(BM_UpdateIIMtoBIS, "UpdateIIMtoBIS", 100, 5);
NUVAR_POSTGRES_BENCH(BM_UpdateIIMtoBIS, "UpdateIIMtoBIS", 1000, 3);
NUVAR_POSTGRES_BENCH(BM_UpdateBIStoIIM, "UpdateBIStoIIM", 100, 5);
NUVAR_POSTGRES_BENCH(BM_UpdateBIStoIIM, "UpdateBIStoIIM", 1000, 3);
NUVAR_COMMAND_BENCH(BM_Refresh, "RefreshBIS_IM_Diagram", 100, 15);
NUVAR_COMMAND_BENCH(BM_Refresh, "RefreshBIS_IM_Diagram", 1000, 5);

}  // namespace

int main(int argc, char** argv) {
  if (int status = bench::RunBenchmarks(argc, argv)) return status;
  auto& s = Seconds();
  std::printf("\nmedian time of each command\n");
  for (auto& [key, runs] : s) std::printf("  %-28s %9.1f ms  (%zu runs)\n", key.c_str(), Median(runs) * 1e3, runs.size());
  for (const char* c : {"UpdateIIMtoBIS", "UpdateBIStoIIM"}) {
    auto it = s.find(std::string(c) + "/10000");
    if (it != s.end())
      std::printf("  %s on 10,000 BIS: %.2f s   target < 10 s: %s\n", c, Median(it->second),
                  Median(it->second) < 10 ? "met" : "MISSED");
  }
  std::printf("\nthe matrix commands on both stores   target on 1,000 BIS: PostgreSQL <= 5x SQLite\n");
  for (const char* c : {"UpdateIIMtoBIS", "UpdateBIStoIIM"}) {
    for (int n : {100, 1000}) {
      auto a = s.find(std::string(c) + "/" + std::to_string(n)), b = s.find(std::string(c) + "@postgres/" + std::to_string(n));
      if (a == s.end() || b == s.end()) continue;
      const double r = Median(b->second) / Median(a->second);
      std::printf("  %-16s %5d BIS  SQLite %9.1f ms  PostgreSQL %9.1f ms  %5.2fx  %6.1f statements/BIS%s\n", c, n,
                  Median(a->second) * 1e3, Median(b->second) * 1e3, r,
                  StatementsPerBis()[std::string(c) + "@postgres/" + std::to_string(n)],
                  n == 1000 ? (r <= 5 ? "  met" : "  MISSED") : "");
    }
  }
  std::printf("\ngrowth (median time at 10x the model / median time)   target <= 12x\n");
  for (const char* c : {"UpdateIIMtoBIS", "UpdateBIStoIIM", "ConvertBSItoBISI", "RefreshBIS_IM_Diagram"}) {
    for (int n : {100, 1000}) {
      auto a = s.find(std::string(c) + "/" + std::to_string(n)), b = s.find(std::string(c) + "/" + std::to_string(n * 10));
      if (a == s.end() || b == s.end()) continue;
      const double g = Median(b->second) / Median(a->second);
      std::printf("  %-22s %6d -> %6d   %6.2fx  %s\n", c, n, n * 10, g, g <= 12 ? "met" : "MISSED");
    }
  }
  return 0;
}
