// Benchmarks of the add-in's report engine over the stand-in tool:
//   - GetObjectLockState end to end (query text, normalisation, parse,
//     evaluation, XML, read-back) on an encyclopedia of 105,000 definitions,
//     beside its floor, one bare read of the three lock columns by ddid inside
//     a read transaction; the median of single calls is reported (target: at
//     most 8x the floor);
//   - ExecuteReport of a query that lists n definitions, n = 1,000, 10,000
//     and 100,000: the name comparisons it makes (target: at most n log2 n).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "bench/generator.h"
#include "bench/session.h"
#include "command/NuvarMgr.h"
#include "common/basCommon.h"
#include "host/forwarding.h"
#include "host/session.h"
#include "orvane/store/sqlite.h"
#include "report_query/clsRGManager.h"
#include "testing/session_fixture.h"

namespace {

using bench::Session;
using bench::SessionOf;
using bench::Sessions;
using platform::Long;
using platform::Variant;

Session& LockSession() { return SessionOf(5000); }  // 105,000 definitions

// The median time of a single call of each benchmark, by its name.
std::map<std::string, double>& MedianUs() {
  static std::map<std::string, double> m;
  return m;
}

template <class F>
void TimeEachCall(benchmark::State& state, const char* name, F&& call) {
  std::vector<double> us;
  us.reserve(1 << 16);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    call();
    auto t1 = std::chrono::steady_clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::nth_element(us.begin(), us.begin() + static_cast<std::ptrdiff_t>(us.size() / 2), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  MedianUs()[name] = us[us.size() / 2];
}

void BM_GetObjectLockState(benchmark::State& state) {
  auto& s = LockSession();
  auto ids = s.Ddids(147);
  std::mt19937 rng(7);
  Long sum = 0;
  TimeEachCall(state, "orvane", [&] { sum += nuvar::GetObjectLockState(ids[rng() % ids.size()]); });
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_GetObjectLockState)->Name("GetObjectLockState/orvane")->Iterations(20000);

// The floor: one read of the three lock columns by ddid, inside a read
// transaction renewed as often as the store renews its snapshot.
void BM_GetObjectLockStateBare(benchmark::State& state) {
  auto& s = LockSession();
  auto ids = s.Ddids(147);
  std::mt19937 rng(7);
  sqlite3_stmt *q, *begin, *commit;
  sqlite3_prepare_v2(s.bare(), "SELECT checked_out_by, lock, frozen_by FROM objects WHERE ddid = ?", -1, &q, nullptr);
  sqlite3_prepare_v2(s.bare(), "BEGIN", -1, &begin, nullptr);
  sqlite3_prepare_v2(s.bare(), "COMMIT", -1, &commit, nullptr);
  auto run = [](sqlite3_stmt* st) {
    sqlite3_step(st);
    sqlite3_reset(st);
  };
  run(begin);
  auto since = std::chrono::steady_clock::now();
  long sum = 0;
  TimeEachCall(state, "bare", [&] {
    if (auto now = std::chrono::steady_clock::now(); now - since >= orvane::sql::Db::kSnapshotAge) {
      run(commit);
      run(begin);
      since = now;
    }
    sqlite3_bind_int64(q, 1, ids[rng() % ids.size()]);
    if (sqlite3_step(q) == SQLITE_ROW)
      sum += sqlite3_column_bytes(q, 0) + sqlite3_column_int64(q, 1) + sqlite3_column_bytes(q, 2);
    sqlite3_reset(q);
  });
  run(commit);
  for (auto* st : {q, begin, commit}) sqlite3_finalize(st);
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_GetObjectLockStateBare)->Name("GetObjectLockState/bare")->Iterations(20000);

// Definitions that count how often their Name is read.
long gNameReads = 0;
class CountingDefinition final : public host::IDefinition {
 public:
  explicit CountingDefinition(std::shared_ptr<host::IDefinition> d) : d_(std::move(d)) {}
  std::string Name() override {
    ++gNameReads;
    return d_->Name();
  }
  Long OrvType() override { return d_->OrvType(); }
  Long OrvClass() override { return d_->OrvClass(); }
  std::string TypeName() override { return d_->TypeName(); }
  Long ddid() override { return d_->ddid(); }
  std::string GetProperty(const std::string& n) override { return d_->GetProperty(n); }
  void setProperty(const std::string& n, const Variant& v) override { d_->setProperty(n, v); }
  std::shared_ptr<host::IPropertyList> GetPropertyAsCollection(const std::string& n) override {
    return d_->GetPropertyAsCollection(n);
  }
  std::shared_ptr<host::IObjectList> GetRelatedObjects(Long r) override { return d_->GetRelatedObjects(r); }
  std::string GetField(Long n) override { return d_->GetField(n); }
  void SetField(Long n, const Variant& v) override { d_->SetField(n, v); }
  void save() override { d_->save(); }
  void Delete() override { d_->Delete(); }
  void SaveDependsOn(const std::vector<host::ReadMark>& readFrom) override { d_->SaveDependsOn(readFrom); }
  host::ReadMark MarkRead() override { return d_->MarkRead(); }

 private:
  std::shared_ptr<host::IDefinition> d_;
};

class CountingEncyclopedia final : public host::EncyclopediaWrapper {
 public:
  using EncyclopediaWrapper::EncyclopediaWrapper;
  std::shared_ptr<host::IDefinition> GetDefinitionById(const Variant& id) override {
    auto d = target_->GetDefinitionById(id);
    return d ? std::make_shared<CountingDefinition>(d) : nullptr;
  }
};

void BM_ExecuteReport(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  SessionOf(n / bench::kObjectsPerService);  // the encyclopedia of n information objects, session built
  auto app = nuvar::gApp;
  nuvar::gApp = std::make_shared<host::ApplicationWithEncyclopedia>(app, std::make_shared<CountingEncyclopedia>(app->Encyclopedia()));
  std::string query =
      "TABULAR 1 { WHERE Class = Definition WHERE \"Type Number\" = 144 "
      "SELECT \"Identity\" LEGEND \"OrvTargetIdentity\", \"Class Number\" LEGEND \"OrvTargetClass\"\r\n}";
  long listed = 0, comparisons = 0;
  for (auto _ : state) {
    gNameReads = 0;
    nuvar::clsRGManager rg;
    std::shared_ptr<nuvar::Collection> col;
    auto result = rg.ExecuteReport(query, col);
    listed = result ? result->Count() : 0;
    comparisons = gNameReads - n;  // one read of each new object's own name
  }
  nuvar::gApp = app;
  const double bound = n * std::log2(static_cast<double>(n));
  state.counters["listed"] = static_cast<double>(listed);
  state.counters["comparisons"] = static_cast<double>(comparisons);
  state.counters["n_log2_n"] = bound;
  state.counters["ratio"] = comparisons / bound;
  if (listed != n) state.SkipWithError("the report did not list every definition");
}
BENCHMARK(BM_ExecuteReport)->Name("ExecuteReport")->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (int status = bench::RunBenchmarks(argc, argv)) return status;
  auto& m = MedianUs();
  if (m.count("orvane") && m.count("bare")) {
    const double ratio = m["orvane"] / m["bare"];
    std::printf("\nGetObjectLockState (median of single calls)   target <= 8x the bare read\n");
    std::printf("  through the report engine %8.2f us   bare read %8.2f us   %6.2fx  %s\n", m["orvane"], m["bare"], ratio,
                ratio <= 8 ? "met" : "MISSED");
  }
  return 0;
}
