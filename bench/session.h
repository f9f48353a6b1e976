// A running stand-in tool with the add-in's session built over a generated
// encyclopedia, for the benchmarks of add-in commands. Sessions live until
// the end of main (Sessions().clear()): the session's thread-local references
// must not outlive them.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>
#include <memory>

#include "bench/generator.h"
#include "command/NuvarMgr.h"
#include "orvane/store/postgres_store.h"
#include "orvane/testing/testing.h"
#include "testing/session_fixture.h"

namespace bench {

// The PostgreSQL server of the benchmarks: one of their own, started on first
// use in a temporary folder (scripts/local-postgres) and stopped at exit.
inline orvane::testing::TestServer& BenchServer() {
  static std::unique_ptr<orvane::testing::TestServer> server = orvane::testing::TestServer::Own();
  return *server;
}

// A running tool with the add-in's session built over a generated encyclopedia:
// a file, or (postgres) a database of the benchmarks' server holding a copy of it.
class Session {
 public:
  explicit Session(int services, bool postgres = false) {
    bench::UseFrameworkDir();
    built_ = bench::BuildEncyclopedia(dir_.File("bench.ency"), services);
    location_ = dir_.File("bench.ency");
    if (postgres) {
      location_ = BenchServer().NewDatabase();
      orvane::CopyStore(built_.ency->store(), *orvane::CreateStore(location_));
      built_.ency = orvane::EncyclopediaImpl::Open(location_);
    }
    Start(dir_.File("bench.ency"));
  }
  // A running tool over an encyclopedia file that exists, opened as `nuvar run` opens it.
  struct OverFile {
    std::string path;
  };
  explicit Session(const OverFile& file) : location_(file.path) {
    bench::UseFrameworkDir();
    built_.ency = orvane::EncyclopediaImpl::Open(location_);
    Start(location_);
  }
  ~Session() {
    sqlite3_close(bare_);
    mgr_.DestroyObjects();
    platform::SetDialogs(nullptr);
    orvane::UnregisterComponents();
    tool_->Unregister();
  }

 private:
  void Start(const std::string& file) {
    orvane::Home home{dir_.File("home")};
    home.Prepare();
    tool_ = std::make_shared<orvane::Tool>(home);
    tool_->Attach(built_.ency);
    tool_->Register();
    displays_ = std::make_shared<orvane::Displays>();
    orvane::RegisterComponents(tool_, displays_);
    platform::RegisterProgID("OrvXRes.Resource", [] { return std::make_shared<nuvar::testing::SourceTreeXRes>(); });
    platform::SetDialogs(std::make_shared<orvane::ScriptedDialogs>(std::vector<std::string>{}));
    mgr_.InitialiseObjects();
    sqlite3_open_v2(file.c_str(), &bare_, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(bare_, 5000);
  }

 public:
  orvane::EncyclopediaImpl& ency() { return *built_.ency; }
  // Opens the encyclopedia afresh, as `nuvar run` finds it: its log of
  // writes checkpointed into the file and nothing of it in the connection's
  // page cache. Otherwise a small model runs on the cache its own generation
  // filled and leaves the checkpoint of its writes to whoever comes next,
  // while a large one pays for both.
  void Reopen() {
    tool_->Attach(nullptr);
    built_.ency.reset();  // the last holder: its connection closes here
    sqlite3_wal_checkpoint_v2(bare_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    built_.ency = orvane::EncyclopediaImpl::Open(location_);
    tool_->Attach(built_.ency);
  }
  const std::string& location() const { return location_; }
  orvane::Tool& tool() { return *tool_; }
  // Scripted answers for the questions of the next commands.
  void Answer(std::vector<std::string> answers) {
    platform::SetDialogs(std::make_shared<orvane::ScriptedDialogs>(std::move(answers)));
  }
  sqlite3* bare() { return bare_; }
  std::vector<Long> Ddids(Long type) {
    std::vector<Long> out;
    for (auto& r : ency().store().FindAll(3, type)) out.push_back(r.ddid);
    return out;
  }

 private:
  orvane::testing::TempDir dir_;
  std::string location_;
  bench::Built built_;
  std::shared_ptr<orvane::Tool> tool_;
  std::shared_ptr<orvane::Displays> displays_;
  nuvar::NuvarMgr mgr_;
  sqlite3* bare_ = nullptr;
};

inline std::map<std::pair<int, bool>, std::unique_ptr<Session>>& Sessions() {
  static std::map<std::pair<int, bool>, std::unique_ptr<Session>> sessions;
  return sessions;
}

inline Session& SessionOf(int services, bool postgres = false) {
  auto& s = Sessions()[{services, postgres}];
  if (!s) s = std::make_unique<Session>(services, postgres);
  return *s;
}

// Runs the benchmarks of the command line, then ends the sessions while the
// session's thread-local references still exist. 1 for unknown arguments.
inline int RunBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Sessions().clear();
  return 0;
}

}  // namespace bench
