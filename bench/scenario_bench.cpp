// Benchmark of the service-contract helper (InvokeBSCHelper) on a scenario
// of 50 components of 10 services each with 2,000 service contracts between
// services of different components, and on one ten times that size (500
// components, 20,000 contracts). Each run starts from a fresh copy of the
// scenario, opened afresh as `nuvar run` opens it, and draws the contract
// diagram from nothing. Printed beside each run: the bare SQLite reads and
// writes the same diagram needs, and the ratio; the time at ten times the
// model must stay within twelve times the time of the smaller one.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/session.h"
#include "command/NuvarMgr.h"
#include "orvane/modelfile/model_file.h"

namespace {

constexpr int kServicesPerComponent = 10;
constexpr int kContractsPerComponent = 40;  // 2,000 for 50 components
const char* const kScenario = "Scenario Landscape";
const char* const kAlternative = "Option Many";

std::string Service(int s) { return "Service " + std::to_string(s); }
std::string Component(int c) { return "Component " + std::to_string(c); }

// Contract j goes from service j mod n to a service of another component.
std::pair<int, int> Ends(int j, int services) {
  const int from = j % services;
  int to = static_cast<int>((static_cast<long>(j) * 7919 + 13) % services);
  if (to / kServicesPerComponent == from / kServicesPerComponent) to = (to + kServicesPerComponent) % services;
  return {from, to};
}

// The scenario as a model file: services, components, contracts, and the LB
// scenario diagram with one solution alternative holding every component.
std::string ScenarioModel(int components) {
  const int services = components * kServicesPerComponent, contracts = components * kContractsPerComponent;
  std::string out = "{\"definitions\": [\n";
  for (int s = 0; s < services; ++s) out += "{\"type\": 178, \"name\": \"" + Service(s) + "\"},\n";
  for (int c = 0; c < components; ++c) out += "{\"type\": 154, \"name\": \"" + Component(c) + "\"},\n";
  for (int j = 0; j < contracts; ++j) {
    auto [from, to] = Ends(j, services);
    out += "{\"type\": 142, \"name\": \"Contract " + std::to_string(j) + "\", \"lists\": {\"From Business Service\": [\"" +
           Service(from) + "\"], \"To Business Service\": [\"" + Service(to) + "\"]}}" + (j + 1 < contracts ? ",\n" : "\n");
  }
  out += "], \"diagrams\": [{\"type\": 160, \"name\": \"" + std::string(kScenario) + "\", \"symbols\": [\n";
  out += "{\"id\": \"a\", \"type\": 616, \"name\": \"" + std::string(kAlternative) + "\"}";
  for (int c = 0; c < components; ++c) {
    out += ",\n{\"id\": \"c" + std::to_string(c) + "\", \"type\": 607, \"name\": \"" + Component(c) + "\", \"parent\": \"a\"}";
    for (int k = 0; k < kServicesPerComponent; ++k)
      out += ",\n{\"type\": 596, \"name\": \"" + Service(c * kServicesPerComponent + k) + "\", \"parent\": \"c" +
             std::to_string(c) + "\"}";
  }
  return out + "]}]}";
}

// The ordered component pairs the contracts join.
int Pairs(int components) {
  const int services = components * kServicesPerComponent;
  std::vector<std::pair<int, int>> pairs;
  for (int j = 0; j < components * kContractsPerComponent; ++j) {
    auto [from, to] = Ends(j, services);
    pairs.emplace_back(from / kServicesPerComponent, to / kServicesPerComponent);
  }
  std::sort(pairs.begin(), pairs.end());
  return static_cast<int>(std::unique(pairs.begin(), pairs.end()) - pairs.begin());
}

long ReadAll(sqlite3* db, const char* sql) {
  sqlite3_stmt* s;
  long bytes = 0;
  sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
  while (sqlite3_step(s) == SQLITE_ROW) bytes += sqlite3_column_bytes(s, 0);
  sqlite3_finalize(s);
  return bytes;
}

// The bare floor of the helper: read the scenario's symbols with their
// parents and every contract's two lists with their targets' names; then
// write, in one transaction (rolled back), a symbol per component and per
// pair a line symbol, its definition with its two keys, and one list entry
// per contract.
double BareSeconds(sqlite3* db, int components, int pairs, int contracts) {
  auto t0 = std::chrono::steady_clock::now();
  long bytes = ReadAll(db, "SELECT o.name FROM symbols s JOIN objects o ON o.ddid = s.ddid WHERE s.parent IS NOT NULL");
  bytes += ReadAll(db,
                   "SELECT t.name FROM objects o JOIN lists l ON l.ddid = o.ddid JOIN objects t ON t.ddid = l.target "
                   "WHERE o.class = 3 AND o.type = 142");
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt *o, *y, *l;
  sqlite3_prepare_v2(db, "INSERT INTO objects(class, type, name, ident, part) VALUES(?,?,?,?,?)", -1, &o, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO symbols(ddid, diagram, x, y, w, h) VALUES(?,1,1,1,1,1)", -1, &y, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO lists(ddid, prop, pos, target) VALUES(?,?,?,1)", -1, &l, nullptr);
  auto step = [](sqlite3_stmt* st) {
    sqlite3_step(st);
    sqlite3_reset(st);
  };
  auto object = [&](int cls, int type, const std::string& name) {
    sqlite3_bind_int(o, 1, cls);
    sqlite3_bind_int(o, 2, type);
    for (int c = 3; c <= 5; ++c) sqlite3_bind_text(o, c, name.c_str(), -1, SQLITE_TRANSIENT);
    step(o);
    return sqlite3_last_insert_rowid(db);
  };
  auto list = [&](sqlite3_int64 id, const char* name, int pos) {
    sqlite3_bind_int64(l, 1, id);
    sqlite3_bind_text(l, 2, name, -1, SQLITE_STATIC);
    sqlite3_bind_int(l, 3, pos);
    step(l);
  };
  for (int c = 0; c < components + pairs; ++c) {
    sqlite3_bind_int64(y, 1, object(2, c < components ? 607 : 612, "Bare " + std::to_string(c)));
    step(y);
  }
  for (int p = 0; p < pairs; ++p) {
    auto def = object(3, 159, "Bare line " + std::to_string(p));
    list(def, "From Logical Business Component", 0);
    list(def, "To Logical Business Component", 0);
  }
  for (int k = 0; k < contracts; ++k) list(1, "Comprises Service Contracts", k);
  for (auto* st : {o, y, l}) sqlite3_finalize(st);
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  benchmark::DoNotOptimize(bytes);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::map<int, std::vector<double>>& Seconds() {
  static std::map<int, std::vector<double>> s;
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_InvokeBSCHelper(benchmark::State& state) {
  const int components = static_cast<int>(state.range(0));
  const std::string model = ScenarioModel(components);
  const int pairs = Pairs(components), contracts = components * kContractsPerComponent;
  for (auto _ : state) {
    state.PauseTiming();
    bench::Sessions().clear();
    auto& s = bench::SessionOf(1);
    orvane::ImportModel(s.ency(), model, "scenario");
    s.Reopen();
    s.ency().OpenDiagram(s.ency().FindDiagram(kScenario));
    s.Answer({kAlternative});
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    nuvar::NuvarMgr().InvokeBSCHelper();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    auto target = s.ency().GetFilteredDiagrams(kAlternative, 198);
    if (target->Count() != 1 ||
        platform::As<host::IDiagram>(target->Item(1))->GetFilteredSymbols("", platform::Variant(612))->Count() != pairs)
      state.SkipWithError("the contract diagram is not what the scenario asks for");
    Seconds()[components].push_back(secs);
    const double floor = BareSeconds(s.bare(), components, pairs, contracts);
    state.counters["contracts"] = contracts;
    state.counters["lines"] = pairs;
    state.counters["bare_s"] = floor;
    state.counters["ratio_to_bare"] = secs / floor;
    state.ResumeTiming();
  }
}

BENCHMARK(BM_InvokeBSCHelper)->Name("InvokeBSCHelper")->Arg(50)->Iterations(1)->Repetitions(5)->DisplayAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InvokeBSCHelper)->Name("InvokeBSCHelper")->Arg(500)->Iterations(1)->Repetitions(3)->DisplayAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (int status = bench::RunBenchmarks(argc, argv)) return status;
  auto& s = Seconds();
  std::printf("\nmedian time of InvokeBSCHelper\n");
  for (auto& [n, runs] : s)
    std::printf("  %4d components x %d services, %6d contracts, %5d lines: %9.1f ms  (%zu runs)\n", n,
                kServicesPerComponent, n * kContractsPerComponent, Pairs(n), Median(runs) * 1e3, runs.size());
  auto a = s.find(50), b = s.find(500);
  if (a != s.end() && b != s.end()) {
    const double g = Median(b->second) / Median(a->second);
    std::printf("\ngrowth (median time at 10x the scenario / median time)   target <= 12x\n  InvokeBSCHelper   50 -> 500   %6.2fx  %s\n",
                g, g <= 12 ? "met" : "MISSED");
  }
  return 0;
}
