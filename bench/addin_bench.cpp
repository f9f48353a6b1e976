// Benchmarks of the add-in's report engine over the stand-in tool:
//   - GetObjectLockState end to end (query text, normalisation, parse,
//     evaluation, XML, read-back) on an encyclopedia of 105,000 definitions,
//     beside reading the same three values with bare prepared statements;
//     the median of single calls is reported (target: at most 50 us, and at
//     most 10x the bare reads);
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

#include "bench/generator.h"
#include "bench/session.h"
#include "command/NuvarMgr.h"
#include "common/basCommon.h"
#include "host/forwarding.h"
#include "host/session.h"
#include "report_query/clsRGManager.h"
#include "testing/session_fixture.h"

namespace {

using bench::Session;
using bench::SessionOf;
using bench::Sessions;
using platform::Long;
using platform::Variant;

Session& LockSession() { return SessionOf(5000); }  // 105,000 definitions

template <class F>
void TimeEachCall(benchmark::State& state, F&& call) {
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
}

void BM_GetObjectLockState(benchmark::State& state) {
  auto& s = LockSession();
  auto ids = s.Ddids(147);
  std::mt19937 rng(7);
  Long sum = 0;
  TimeEachCall(state, [&] { sum += nuvar::GetObjectLockState(ids[rng() % ids.size()]); });
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_GetObjectLockState)->Name("GetObjectLockState/orvane")->Iterations(20000);

void BM_GetObjectLockStateBare(benchmark::State& state) {
  auto& s = LockSession();
  auto ids = s.Ddids(147);
  std::mt19937 rng(7);
  sqlite3_stmt* q[3];
  const char* sql[3] = {"SELECT checked_out_by FROM objects WHERE ddid = ?", "SELECT frozen_by FROM objects WHERE ddid = ?",
                        "SELECT lock FROM objects WHERE ddid = ?"};
  for (int i = 0; i < 3; ++i) sqlite3_prepare_v2(s.bare(), sql[i], -1, &q[i], nullptr);
  long sum = 0;
  TimeEachCall(state, [&] {
    Long id = ids[rng() % ids.size()];
    for (auto* st : q) {
      sqlite3_bind_int64(st, 1, id);
      if (sqlite3_step(st) == SQLITE_ROW) sum += sqlite3_column_bytes(st, 0);
      sqlite3_reset(st);
    }
  });
  for (auto* st : q) sqlite3_finalize(st);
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
  void SaveDependsOn(const std::vector<std::shared_ptr<host::IObject>>& readFrom) override { d_->SaveDependsOn(readFrom); }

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

int main(int argc, char** argv) { return bench::RunBenchmarks(argc, argv); }
