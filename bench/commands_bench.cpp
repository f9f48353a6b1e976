// Benchmarks of the BIS and matrix commands on synthetic encyclopedias of
// 100, 1,000 and 10,000 BIS (ten information objects each, with their matrix
// cells): UpdateIIMtoBIS and UpdateBIStoIIM, proposal and commit, with 10 % of
// the relations changed; RefreshBIS_IM_Diagram of the diagram of every BIS
// symbol; ConvertBSItoBISI of a BS interaction model.
//
// Each command runs beside its floor (bench/floors.h: the same change with
// bare SQLite), each run on a fresh copy of the same prepared model, opened
// afresh as `nuvar run` opens it. Once per command and size the built `nuvar`
// runs the command on another copy, in a process of its own: its peak
// resident set is the command's peak memory, and the rows it leaves must be
// those of the floor and of the run in this process (a hash of every table);
// when they differ the benchmark fails and so does the program.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "bench/floors.h"
#include "bench/session.h"
#include "bench/tables.h"
#include "command/NuvarMgr.h"
#include "orvane/store/postgres_store.h"

extern char** environ;

namespace {

using bench::Long;

orvane::testing::TempDir& Scratch() {
  static orvane::testing::TempDir dir;
  return dir;
}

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

// One command of the benchmarks: how its model is made, how it runs in this
// process, its floor and the arguments of `nuvar run` for it.
struct Case {
  const char* name;
  const char* unit;  // what its statements are counted per: "BIS" or "symbol"
  std::function<void(orvane::EncyclopediaImpl&, int n)> prepare;
  std::function<void(bench::Session&)> setUp;  // the current diagram, the answers
  std::function<void()> run;
  std::function<void(sqlite3*, const orvane::Metamodel&)> floor;
  std::vector<std::string> nuvarArgs;
};

const Case kUpdateIIMtoBIS{
    "UpdateIIMtoBIS",
    "BIS",
    [](orvane::EncyclopediaImpl& e, int) { ChangeTenPercent(e); },
    [](bench::Session& s) { s.Answer({"Yes"}); },
    [] { nuvar::NuvarMgr().UpdateIIMtoBIS(); },
    [](sqlite3* db, const orvane::Metamodel&) { bench::floors::UpdateIIMtoBIS(db); },
    {"UpdateIIMtoBIS", "--answer", "Yes"}};

const Case kUpdateBIStoIIM{
    "UpdateBIStoIIM",
    "BIS",
    [](orvane::EncyclopediaImpl& e, int) { ChangeTenPercent(e); },
    [](bench::Session& s) { s.Answer({"Yes"}); },
    [] { nuvar::NuvarMgr().UpdateBIStoIIM(); },
    [](sqlite3* db, const orvane::Metamodel&) { bench::floors::UpdateBIStoIIM(db); },
    {"UpdateBIStoIIM", "--answer", "Yes"}};

// The diagram of every BIS symbol, answered No to updating the matrix first.
const Case kRefresh{
    "RefreshBIS_IM_Diagram",
    "symbol",
    [](orvane::EncyclopediaImpl&, int) {},
    [](bench::Session& s) {
      auto dgm = s.ency().GetFilteredDiagrams(bench::kDiagramName, bench::kTypeInteractionModel)->Item(1);
      s.ency().OpenDiagram(dgm->ddid());
      s.Answer({"No"});
    },
    [] { nuvar::NuvarMgr().RefreshBIS_IM_Diagram(); },
    [](sqlite3* db, const orvane::Metamodel& meta) { bench::floors::RefreshBIS_IM_Diagram(db, meta, bench::kDiagramName); },
    {"RefreshBIS_IM_Diagram", "--diagram", bench::kDiagramName, "--answer", "No"}};

// A BS interaction model of n services and 1.5 n contracts between them.
void BuildBsModel(orvane::EncyclopediaImpl& e, int n) {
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
}

// The BS interaction model of n services converted into "BIS Landscape".
const Case kConvert{
    "ConvertBSItoBISI",
    "symbol",
    [](orvane::EncyclopediaImpl& e, int n) { BuildBsModel(e, n); },
    [](bench::Session& s) {
      s.ency().OpenDiagram(s.ency().GetFilteredDiagrams("BS Landscape", 155)->Item(1)->ddid());
      s.Answer({"BIS Landscape"});
    },
    [] { nuvar::NuvarMgr().ConvertBSItoBISI(); },
    [](sqlite3* db, const orvane::Metamodel& meta) {
      bench::floors::ConvertBSItoBISI(db, meta, "BS Landscape", "BIS Landscape");
    },
    {"ConvertBSItoBISI", "--diagram", "BS Landscape", "--answer", "BIS Landscape"}};

// The prepared model of a command and size: made once, closed (its log of
// writes checkpointed into the file), copied for every run.
const std::string& Model(const Case& c, int n) {
  static std::map<std::pair<std::string, int>, std::string> models;
  auto& path = models[{c.name, n}];
  if (path.empty()) {
    const std::string file = Scratch().File(std::string(c.name) + "-" + std::to_string(n) + ".ency");
    // The conversion's services come on a model of one BIS.
    auto built = bench::BuildEncyclopedia(file, &c == &kConvert ? 1 : n);
    c.prepare(*built.ency, n);
    built.ency.reset();  // the last connection: the file is whole without its -wal
    if (std::filesystem::exists(file + "-wal")) throw std::runtime_error(file + ": its -wal file stayed");
    path = file;
    // NUVAR_BENCH_MODELS=DIR keeps a copy of each prepared model, for profiling `nuvar run` on it.
    if (const char* keep = std::getenv("NUVAR_BENCH_MODELS"); keep && *keep) {
      std::filesystem::create_directories(keep);
      std::filesystem::copy_file(file, std::filesystem::path(keep) / std::filesystem::path(file).filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  return path;
}

std::string FreshCopy(const std::string& model, const std::string& name) {
  const std::string path = Scratch().File(name);
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  std::filesystem::copy_file(model, path);
  return path;
}

// `nuvar run FILE ARGS...` in a process of its own, started through
// peak_rss (bench/peak_rss.cpp), its transcript dropped; answers its exit
// status and peak resident set in KiB.
std::pair<int, long> RunNuvar(const std::string& file, const std::vector<std::string>& args) {
  const std::string peakFile = Scratch().File("nuvar-peak");
  std::vector<std::string> argv{PEAK_RSS_EXE, peakFile, NUVAR_EXE, "run", file};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("--quiet");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("ORVANE_HOME=" + Scratch().File("nuvar-home"));
  env.push_back("NUVAR_ADDIN_DIR=" NUVAR_ADDIN_DIR);
  auto pointers = [](std::vector<std::string>& v) {
    std::vector<char*> p;
    for (auto& s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
  };
  auto argp = pointers(argv), envp = pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int rc = posix_spawn(&pid, PEAK_RSS_EXE, &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(std::string("cannot start " PEAK_RSS_EXE ": ") + std::strerror(rc));
  int status = 0;
  waitpid(pid, &status, 0);
  long peak = -1;
  if (std::FILE* f = std::fopen(peakFile.c_str(), "r")) {
    if (std::fscanf(f, "%ld", &peak) != 1) peak = -1;
    std::fclose(f);
  }
  std::filesystem::remove(peakFile);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, peak};
}

Long CountRows(const std::string& file, const char* table) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, (std::string("SELECT count(*) FROM ") + table).c_str(), -1, &s, nullptr);
  Long n = s && sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
  sqlite3_finalize(s);
  sqlite3_close(db);
  return n;
}

// What was measured of one command and size.
struct Measured {
  std::vector<double> seconds, floorSeconds;
  bench::SqlCounts command, floor;
  long peakKiB = 0;
  Long units = 0;  // BIS of the model, or symbols the command made
  std::string problem;  // why its rows are not those of `nuvar run`
};
std::map<std::string, Measured>& Results() {
  static std::map<std::string, Measured> r;
  return r;
}
bool gRowsDiffer = false;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <class F>
double Seconds(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One run of the command and one of its floor, each on a fresh copy of the
// model; on the first, the check of the rows against `nuvar run`.
void Measure(benchmark::State& state, const Case& c) {
  bench::CountStatements();
  const int n = static_cast<int>(state.range(0));
  const std::string key = std::string(c.name) + "/" + std::to_string(n);
  const std::string& model = Model(c, n);
  const orvane::Metamodel meta = bench::floors::MetamodelOf(model);
  Measured& m = Results()[key];
  for (auto _ : state) {
    if (!m.problem.empty()) {
      // Every run of a failed benchmark fails: the library makes no statistics of a mix.
      state.SkipWithError(m.problem.c_str());
      break;
    }
    const bool first = m.seconds.empty();
    const std::string commandFile = FreshCopy(model, "command.ency");
    double secs;
    bench::SqlCounts before;
    {
      bench::Session s(bench::Session::OverFile{commandFile});
      c.setUp(s);
      before = bench::Counted();
      secs = Seconds(c.run);
      m.command = bench::Counted() - before;
    }
    const std::string floorFile = FreshCopy(model, "floor.ency");
    double floorSecs;
    {
      bench::floors::Connection db(floorFile);
      before = bench::Counted();
      floorSecs = Seconds([&] { c.floor(db.get(), meta); });
      m.floor = bench::Counted() - before;
    }
    state.SetIterationTime(secs);
    m.seconds.push_back(secs);
    m.floorSeconds.push_back(floorSecs);
    if (first) {
      const std::string nuvarFile = FreshCopy(model, "nuvar.ency");
      auto [status, peak] = RunNuvar(nuvarFile, c.nuvarArgs);
      m.peakKiB = peak;
      m.units = std::string(c.unit) == "BIS" ? n : CountRows(nuvarFile, "symbols") - CountRows(model, "symbols");
      const auto expected = bench::HashTables(nuvarFile);
      std::string problem;
      if (status != 0) problem = "nuvar run ended with exit status " + std::to_string(status);
      else if (peak <= 0) problem = "the peak memory of nuvar run is not known";
      else if (auto d = bench::Differences(expected, bench::HashTables(floorFile)); !d.empty())
        problem = "the floor left other rows than nuvar run in: " + d;
      else if (auto d2 = bench::Differences(expected, bench::HashTables(commandFile)); !d2.empty())
        problem = "the run in this process left other rows than nuvar run in: " + d2;
      if (!problem.empty()) {
        m.problem = problem;
        std::fprintf(stderr, "%s: %s\n", key.c_str(), problem.c_str());
        // NUVAR_BENCH_KEEP=DIR keeps the three files for a look at their rows.
        if (const char* keep = std::getenv("NUVAR_BENCH_KEEP"); keep && *keep) {
          std::filesystem::create_directories(keep);
          for (auto* f : {&nuvarFile, &floorFile, &commandFile})
            std::filesystem::copy_file(*f, std::filesystem::path(keep) / std::filesystem::path(*f).filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        gRowsDiffer = true;
        state.SkipWithError(m.problem.c_str());
        break;
      }
    }
    const double units = static_cast<double>(std::max<Long>(m.units, 1));
    state.counters["floor_ms"] = floorSecs * 1e3;
    state.counters["ratio"] = secs / floorSecs;
    state.counters["commits"] = static_cast<double>(m.command.commits);
    state.counters["floor_commits"] = static_cast<double>(m.floor.commits);
    state.counters[std::string("statements_per_") + c.unit] = static_cast<double>(m.command.statements) / units;
    state.counters["peak_MiB"] = static_cast<double>(m.peakKiB) / 1024;
  }
}

void BM_UpdateIIMtoBIS(benchmark::State& state) { Measure(state, kUpdateIIMtoBIS); }
void BM_UpdateBIStoIIM(benchmark::State& state) { Measure(state, kUpdateBIStoIIM); }
void BM_Refresh(benchmark::State& state) { Measure(state, kRefresh); }
void BM_ConvertBSItoBISI(benchmark::State& state) { Measure(state, kConvert); }

// The matrix commands on a database of a PostgreSQL server over loopback,
// with the statements each sends per BIS.
std::map<std::string, std::vector<double>>& PostgresSeconds() {
  static std::map<std::string, std::vector<double>> s;
  return s;
}
std::map<std::string, double>& StatementsPerBis() {
  static std::map<std::string, double> s;
  return s;
}
std::map<std::string, double>& RoundTripsPerBis() {
  static std::map<std::string, double> s;
  return s;
}

template <class F>
void OnPostgres(benchmark::State& state, const char* name, F&& run) {
  const int n = static_cast<int>(state.range(0));
  const std::string key = std::string(name) + "/" + std::to_string(n);
  for (auto _ : state) {
    bench::Sessions().clear();
    auto& s = bench::SessionOf(n, true);
    ChangeTenPercent(s.ency());
    s.Reopen();
    s.Answer({"Yes"});
    const std::uint64_t before = s.ency().store().Statements();
    const std::uint64_t tripsBefore = orvane::PostgresRoundTrips(s.ency().store());
    const double secs = Seconds(run);
    state.SetIterationTime(secs);
    PostgresSeconds()[key].push_back(secs);
    StatementsPerBis()[key] = static_cast<double>(s.ency().store().Statements() - before) / n;
    RoundTripsPerBis()[key] = static_cast<double>(orvane::PostgresRoundTrips(s.ency().store()) - tripsBefore) / n;
    state.counters["statements_per_bis"] = StatementsPerBis()[key];
    state.counters["round_trips_per_bis"] = RoundTripsPerBis()[key];
  }
  bench::Sessions().clear();
}
void BM_UpdateIIMtoBISPostgres(benchmark::State& state) {
  OnPostgres(state, "UpdateIIMtoBIS", [] { nuvar::NuvarMgr().UpdateIIMtoBIS(); });
}
void BM_UpdateBIStoIIMPostgres(benchmark::State& state) {
  OnPostgres(state, "UpdateBIStoIIM", [] { nuvar::NuvarMgr().UpdateBIStoIIM(); });
}

// Several runs of each size, each on fresh copies of its model; more of the
// small ones, whose few milliseconds vary most on a shared machine. The
// summary takes the median of each.
#define NUVAR_COMMAND_BENCH(fn, name, n, runs)                                                                   \
  BENCHMARK(fn)->Name(name)->Arg(n)->Iterations(1)->Repetitions(runs)->DisplayAggregatesOnly(true)->Unit(       \
      benchmark::kMillisecond)->UseManualTime()
// One run at 10,000: the command, its floor and `nuvar run` of it take
// minutes there.
NUVAR_COMMAND_BENCH(BM_ConvertBSItoBISI, "ConvertBSItoBISI", 100, 9);
NUVAR_COMMAND_BENCH(BM_ConvertBSItoBISI, "ConvertBSItoBISI", 1000, 3);
NUVAR_COMMAND_BENCH(BM_ConvertBSItoBISI, "ConvertBSItoBISI", 10000, 1);
NUVAR_COMMAND_BENCH(BM_UpdateIIMtoBIS, "UpdateIIMtoBIS", 100, 15);
NUVAR_COMMAND_BENCH(BM_UpdateIIMtoBIS, "UpdateIIMtoBIS", 1000, 5);
NUVAR_COMMAND_BENCH(BM_UpdateIIMtoBIS, "UpdateIIMtoBIS", 10000, 1);
NUVAR_COMMAND_BENCH(BM_UpdateBIStoIIM, "UpdateBIStoIIM", 100, 15);
NUVAR_COMMAND_BENCH(BM_UpdateBIStoIIM, "UpdateBIStoIIM", 1000, 5);
NUVAR_COMMAND_BENCH(BM_UpdateBIStoIIM, "UpdateBIStoIIM", 10000, 1);
NUVAR_COMMAND_BENCH(BM_Refresh, "RefreshBIS_IM_Diagram", 100, 5);
NUVAR_COMMAND_BENCH(BM_Refresh, "RefreshBIS_IM_Diagram", 1000, 3);
NUVAR_COMMAND_BENCH(BM_Refresh, "RefreshBIS_IM_Diagram", 10000, 1);
NUVAR_COMMAND_BENCH(BM_UpdateIIMtoBISPostgres, "UpdateIIMtoBIS@postgres", 100, 5);
NUVAR_COMMAND_BENCH(BM_UpdateIIMtoBISPostgres, "UpdateIIMtoBIS@postgres", 1000, 3);
NUVAR_COMMAND_BENCH(BM_UpdateBIStoIIMPostgres, "UpdateBIStoIIM@postgres", 100, 5);
NUVAR_COMMAND_BENCH(BM_UpdateBIStoIIMPostgres, "UpdateBIStoIIM@postgres", 1000, 3);

struct Target {
  const char* command;
  double ratio;
};
constexpr Target kTargets[] = {{"UpdateIIMtoBIS", 1.5}, {"UpdateBIStoIIM", 1.8}, {"RefreshBIS_IM_Diagram", 1.3}, {"ConvertBSItoBISI", 1.3}};

void PrintSummary() {
  auto& r = Results();
  std::printf(
      "\nthe commands beside their floors (median of the runs; commits and statements of one run; peak resident set of "
      "`nuvar run` of the command, a process of its own)\n");
  std::printf("  %-22s %6s %11s %11s %7s %8s %8s %10s %10s %10s %5s\n", "command", "size", "time ms", "floor ms",
              "ratio", "commits", "floor", "stmts/unit", "floor", "peak MiB", "runs");
  for (const Target& t : kTargets) {
    for (int n : {100, 1000, 10000}) {
      auto it = r.find(std::string(t.command) + "/" + std::to_string(n));
      if (it == r.end() || it->second.seconds.empty()) continue;
      const Measured& m = it->second;
      const double time = Median(m.seconds), floor = Median(m.floorSeconds), units = std::max<Long>(m.units, 1);
      std::printf("  %-22s %6d %11.1f %11.1f %6.2fx %8llu %8llu %10.1f %10.1f %10.1f %5zu  ratio <= %.1fx: %s\n",
                  t.command, n, time * 1e3, floor * 1e3, time / floor,
                  static_cast<unsigned long long>(m.command.commits), static_cast<unsigned long long>(m.floor.commits),
                  m.command.statements / units, m.floor.statements / units, m.peakKiB / 1024.0, m.seconds.size(),
                  t.ratio, !m.problem.empty() ? "ROWS DIFFER" : time / floor <= t.ratio ? "met" : "MISSED");
    }
  }
  std::printf(
      "  (stmts/unit: statements per BIS for the matrix commands, per symbol made for the diagram commands;\n"
      "   one run at 10,000, so its time and floor are of that run alone)\n");
  std::printf("\npeak resident set at 10,000 BIS   target <= 120 MiB\n");
  for (const Target& t : kTargets)
    if (auto it = r.find(std::string(t.command) + "/10000"); it != r.end() && it->second.peakKiB)
      std::printf("  %-22s %8.1f MiB  %s\n", t.command, it->second.peakKiB / 1024.0,
                  it->second.peakKiB <= 120 * 1024 ? "met" : "MISSED");
  std::printf("\ngrowth (median time at 10x the model / median time)   target <= 11x\n");
  for (const Target& t : kTargets) {
    for (int n : {100, 1000}) {
      auto a = r.find(std::string(t.command) + "/" + std::to_string(n)),
           b = r.find(std::string(t.command) + "/" + std::to_string(n * 10));
      if (a == r.end() || b == r.end() || a->second.seconds.empty() || b->second.seconds.empty()) continue;
      const double g = Median(b->second.seconds) / Median(a->second.seconds);
      std::printf("  %-22s %6d -> %6d   %6.2fx  %s\n", t.command, n, n * 10, g, g <= 11 ? "met" : "MISSED");
    }
  }
  std::printf("\nthe matrix commands on both stores   target on 1,000 BIS: PostgreSQL <= 5x SQLite\n");
  for (const char* c : {"UpdateIIMtoBIS", "UpdateBIStoIIM"}) {
    for (int n : {100, 1000}) {
      const std::string key = std::string(c) + "/" + std::to_string(n);
      auto a = r.find(key);
      auto b = PostgresSeconds().find(key);
      if (a == r.end() || a->second.seconds.empty() || b == PostgresSeconds().end()) continue;
      const double sqlite = Median(a->second.seconds), postgres = Median(b->second), ratio = postgres / sqlite;
      std::printf("  %-16s %5d BIS  SQLite %9.1f ms  PostgreSQL %9.1f ms  %5.2fx  %6.1f statements/BIS  %6.1f round "
                  "trips/BIS%s\n",
                  c, n, sqlite * 1e3, postgres * 1e3, ratio, StatementsPerBis()[key], RoundTripsPerBis()[key],
                  n == 1000 ? (ratio <= 5 ? "  met" : "  MISSED") : "");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = bench::RunBenchmarks(argc, argv)) return status;
  PrintSummary();
  if (gRowsDiffer) {
    std::printf("\nFAILED: a floor or a run left other rows than `nuvar run` of the same command (see above)\n");
    return 1;
  }
  return 0;
}
