// The PostgreSQL store's point operations, each beside the same bare libpq
// prepared statement on the same data over the same connection (pairs
// "BM_X/store" and "BM_X/bare"), on a database of a server of the benchmark's
// own over loopback (scripts/local-postgres). After the runs a table lists
// each pair's real times and their ratio; the target is at most 3x.
//
// The data set (bench/generator.h, N = 1,000 services unless NUVAR_BENCH_N
// says otherwise) is built into an encyclopedia file and copied into the
// database. Keys are drawn at random (fixed seed) from the whole set. The
// store remembers the objects and names it read while nobody else commits:
// the pairs of reads by ddid and by identity have another client commit
// before each read (untimed), so that they time reads the store must send.
// Exit status: 0 when every pair met its target, 3 when one missed it, 1 when
// the data set could not be built.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/generator.h"
#include "orvane/store/postgres_store.h"
#include "orvane/testing/testing.h"

namespace {

using platform::Long;

constexpr double kTarget = 3.0;

struct Data {
  std::unique_ptr<orvane::testing::TestServer> server;
  orvane::testing::TempDir dir;
  std::unique_ptr<orvane::Store> store;
  PGconn* conn = nullptr;
  PGconn* other = nullptr;  // another client of the database
  std::vector<Long> services, cells;        // ddids
  std::vector<std::string> serviceNames;    // their identities
};

Data& D() {
  static Data d;
  return d;
}

std::mt19937_64& Rng() {
  static std::mt19937_64 rng(0x5EED0F5ECull);
  return rng;
}

template <class T>
const T& Pick(const std::vector<T>& v) {
  return v[Rng()() % v.size()];
}

// A bare statement prepared once on the store's own connection.
class Bare {
 public:
  Bare(const char* name, const char* sql) : name_(name) {
    PGresult* r = PQprepare(D().conn, name, sql, 0, nullptr);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) throw std::runtime_error(PQresultErrorMessage(r));
    PQclear(r);
  }
  // Runs with text parameters; answers the rows.
  int Run(std::vector<std::string> params) {
    std::vector<const char*> values;
    for (auto& p : params) values.push_back(p.c_str());
    PGresult* r = PQexecPrepared(D().conn, name_, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0);
    auto st = PQresultStatus(r);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) throw std::runtime_error(PQresultErrorMessage(r));
    // Read every value, as the store does.
    int bytes = 0;
    for (int i = 0; i < PQntuples(r); ++i)
      for (int j = 0; j < PQnfields(r); ++j) bytes += PQgetlength(r, i, j);
    benchmark::DoNotOptimize(bytes);
    int rows = PQntuples(r);
    PQclear(r);
    return rows;
  }

 private:
  const char* name_;
};

void Build() {
  bench::UseFrameworkDir();
  const char* n = std::getenv("NUVAR_BENCH_N");
  const int services = n ? std::atoi(n) : 1000;
  Data& d = D();
  d.server = orvane::testing::TestServer::Own();
  auto built = bench::BuildEncyclopedia(d.dir.File("bench.ency"), services);
  const std::string uri = d.server->NewDatabase();
  orvane::CopyStore(built.ency->store(), *orvane::CreateStore(uri));
  d.store = orvane::OpenStore(uri);
  d.conn = orvane::PostgresConnection(*d.store);
  d.other = PQconnectdb(uri.c_str());
  if (PQstatus(d.other) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(d.other));
  for (auto& r : d.store->FindAll(3, bench::kTypeService)) {
    d.services.push_back(r.ddid);
    d.serviceNames.push_back(r.ident);
  }
  for (auto& r : d.store->FindAll(3, bench::kTypeMatrixCell)) d.cells.push_back(r.ddid);
}

constexpr const char* kObject =
    "SELECT o.ddid, o.class, o.type, o.name, o.ident, o.part, o.checked_out_by, o.lock, o.frozen_by FROM objects o ";

// Between the timed reads of objects and names (untimed, on both sides of a
// pair): another client commits (a transaction id taken, no row changed) and
// the store's snapshot ends, so that what the store remembers of rows and
// names no longer answers and each read goes to the server as the first read
// of a fresh snapshot does.
void AnotherClientCommits(benchmark::State& state) {
  state.PauseTiming();
  PGresult* r = PQexec(D().other, "SELECT pg_current_xact_id()");
  const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
  PQclear(r);
  if (!ok) throw std::runtime_error(PQerrorMessage(D().other));
  D().store->Refresh();
  state.ResumeTiming();
}

void BM_GetObject_store(benchmark::State& state) {
  for (auto _ : state) {
    AnotherClientCommits(state);
    benchmark::DoNotOptimize(D().store->GetObject(Pick(D().services)));
  }
}
void BM_GetObject_bare(benchmark::State& state) {
  static Bare b("bare_get", (std::string(kObject) + "WHERE o.ddid = $1").c_str());
  for (auto _ : state) {
    AnotherClientCommits(state);
    b.Run({std::to_string(Pick(D().services))});
  }
}

void BM_GetProperty_store(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(D().store->GetProperty(Pick(D().cells), "Description"));
}
void BM_GetProperty_bare(benchmark::State& state) {
  static Bare b("bare_prop", "SELECT value FROM props WHERE ddid = $1 AND name = $2");
  for (auto _ : state) b.Run({std::to_string(Pick(D().cells)), "Description"});
}

void BM_FindByIdent_store(benchmark::State& state) {
  for (auto _ : state) {
    AnotherClientCommits(state);
    benchmark::DoNotOptimize(D().store->FindByIdent(3, bench::kTypeService, Pick(D().serviceNames)));
  }
}
void BM_FindByIdent_bare(benchmark::State& state) {
  static Bare b("bare_ident",
                (std::string(kObject) + "WHERE o.class = $1 AND o.type = $2 AND o.ident = $3 ORDER BY o.ddid").c_str());
  for (auto _ : state) {
    AnotherClientCommits(state);
    b.Run({"3", std::to_string(bench::kTypeService), Pick(D().serviceNames)});
  }
}

void BM_GetList_store(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(D().store->GetList(Pick(D().services), "Inputs"));
}
void BM_GetList_bare(benchmark::State& state) {
  static Bare b("bare_list",
                "SELECT o.ddid, o.class, o.type, o.name, o.ident, o.part, o.checked_out_by, o.lock, o.frozen_by "
                "FROM lists l JOIN objects o ON o.ddid = l.target WHERE l.ddid = $1 AND l.prop = $2 ORDER BY l.pos");
  for (auto _ : state) b.Run({std::to_string(Pick(D().services)), "Inputs"});
}

// A write of its own (one transaction each).
void BM_SetProperty_store(benchmark::State& state) {
  for (auto _ : state) D().store->SetProperty(Pick(D().cells), "Description", "Get");
}
void BM_SetProperty_bare(benchmark::State& state) {
  static Bare b("bare_set", "INSERT INTO props(ddid, name, value) VALUES($1,$2,$3) "
                            "ON CONFLICT(ddid, name) DO UPDATE SET value = excluded.value");
  for (auto _ : state) b.Run({std::to_string(Pick(D().cells)), "Description", "Get"});
}

const char* const kOperations[] = {"BM_GetObject", "BM_GetProperty", "BM_FindByIdent", "BM_GetList", "BM_SetProperty"};

// Collects each benchmark's real time per iteration while the console shows the runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      ns_[r.run_name.function_name] = r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
  }
  int PrintTable() const {
    int missed = 0;
    std::printf("\n%-16s %12s %12s %7s %7s\n", "operation", "store", "bare libpq", "ratio", "target");
    for (const char* op : kOperations) {
      auto s = ns_.find(std::string(op) + "_store"), b = ns_.find(std::string(op) + "_bare");
      if (s == ns_.end() || b == ns_.end()) continue;
      const double ratio = s->second / b->second;
      const bool met = ratio <= kTarget;
      missed += met ? 0 : 1;
      std::printf("%-16s %9.1f us %9.1f us %6.2fx %6.1fx %s\n", op + 3, s->second / 1e3, b->second / 1e3, ratio, kTarget,
                  met ? "met" : "MISSED");
    }
    return missed;
  }

 private:
  std::map<std::string, double> ns_;
};

}  // namespace

BENCHMARK(BM_GetObject_store);
BENCHMARK(BM_GetObject_bare);
BENCHMARK(BM_GetProperty_store);
BENCHMARK(BM_GetProperty_bare);
BENCHMARK(BM_FindByIdent_store);
BENCHMARK(BM_FindByIdent_bare);
BENCHMARK(BM_GetList_store);
BENCHMARK(BM_GetList_bare);
BENCHMARK(BM_SetProperty_store);
BENCHMARK(BM_SetProperty_bare);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    Build();
  } catch (const std::exception& e) {
    std::cerr << "postgres_bench: the data set could not be built: " << e.what() << "\n";
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const int missed = reporter.PrintTable();
  D().store.reset();
  PQfinish(D().other);
  D().server.reset();
  return missed ? 3 : 0;
}
