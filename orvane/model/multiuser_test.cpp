// Several clients on one encyclopedia at once, each a process of its own as
// the tools of several people are: no write is lost, no write goes through a
// lock another client holds, and a server that goes away in the middle of a
// write fails that write clearly and leaves nothing of it.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "orvane/model/encyclopedia.h"
#include "orvane/testing/store_kinds.h"
#include "orvane/testing/testing.h"

namespace orvane {
namespace {

using host::Variant;
using namespace testing::types;

// Runs body in a process of its own; what it answers (or the error that ended
// it) goes into the file report, and the process ends with 0 (or 1).
pid_t Client(const std::string& report, const std::function<std::string()>& body) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  std::string text;
  int status = 0;
  try {
    text = body();
  } catch (const platform::AutomationError& e) {
    text = "error " + e.description + "\n";
    status = 1;
  } catch (const std::exception& e) {
    text = std::string("error ") + e.what() + "\n";
    status = 1;
  }
  std::ofstream(report) << text;
  _exit(status);
}

// Waits for a client for at most `limit`; -1 when it did not end by then
// (it is killed).
int Wait(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int wstatus = 0;
  while (waitpid(pid, &wstatus, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class MultiUser : public testing::StoreTest {};

TEST_P(MultiUser, EightClientsAtOnceLoseNoWriteAndNeverWriteThroughAnothersLock) {
  testing::TempLocation where(kind());
  Long shared = 0;
  {
    auto e = testing::NewEncyclopedia(where);
    shared = e->CreateDefinition("Shared", kInfoObject)->ddid();
  }
  constexpr int kWriters = 7, kRounds = 40, kWindows = 40;
  testing::TempDir reports;
  std::vector<pid_t> clients;
  // The writers begin once the locker has locked the shared definition for
  // the first time, and each of their rounds waits a moment, so that their
  // writes overlap several of its windows however the processes are
  // scheduled and however fast a round is (the locker is started last).
  const std::string lockerStarted = reports.File("locker-started");
  auto awaitLocker = [&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::ifstream(lockerStarted) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  // Each writer creates definitions of its own and keeps writing the shared
  // one, which is locked and unlocked all the while.
  for (int k = 0; k < kWriters; ++k) {
    clients.push_back(Client(reports.File("w" + std::to_string(k)), [&, k] {
      auto e = EncyclopediaImpl::Open(where.location());
      awaitLocker();
      std::string out;
      for (int i = 0; i < kRounds; ++i) {
        e->CreateDefinition("Client " + std::to_string(k) + " item " + std::to_string(i), kInfoObject);
        out += "created\n";
        auto d = e->GetDefinitionById(Variant(shared));
        const std::string value = std::to_string(k) + "-" + std::to_string(i);
        try {
          d->setProperty("Description", Variant(value));  // refused at once when it was fetched locked
          d->save();
          out += "saved " + value + "\n";
        } catch (const platform::AutomationError& err) {
          if (err.number != kErrObjectLocked) throw;
          out += "refused\n";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      return out;
    }));
  }
  // The eighth client locks the shared definition, reads it twice while it is
  // locked, and unlocks it: no one may write it in between.
  clients.push_back(Client(reports.File("locker"), [&] {
    auto e = EncyclopediaImpl::Open(where.location());
    std::string out;
    auto read = [&] {
      e->store().Refresh();
      return e->GetDefinitionById(Variant(shared))->GetProperty("Description");
    };
    for (int w = 0; w < kWindows; ++w) {
      e->SetLockState(shared, "", 1, "");
      if (w == 0) std::ofstream(lockerStarted) << "locked\n";
      const std::string first = read();
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      out += "window " + first + " " + read() + "\n";
      e->SetLockState(shared, "", 0, "");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return out;
  }));
  for (pid_t pid : clients) EXPECT_EQ(Wait(pid), 0);

  int created = 0, refused = 0;
  std::vector<std::string> saved;
  for (int k = 0; k < kWriters; ++k) {
    for (const std::string& line : Lines(testing::ReadText(reports.File("w" + std::to_string(k))))) {
      if (line == "created") ++created;
      else if (line == "refused") ++refused;
      else if (line.rfind("saved ", 0) == 0) saved.push_back(line.substr(6));
      else ADD_FAILURE() << "writer " << k << ": " << line;
    }
  }
  EXPECT_EQ(created, kWriters * kRounds);
  int windows = 0;
  for (const std::string& line : Lines(testing::ReadText(reports.File("locker")))) {
    std::stringstream in(line);
    std::string tag, first, second;
    in >> tag >> first >> second;
    ASSERT_EQ(tag, "window") << line;
    EXPECT_EQ(first, second) << "written while locked";
    ++windows;
  }
  EXPECT_EQ(windows, kWindows);
  // Both outcomes happened: the lock stopped writers, and writers wrote between locks.
  EXPECT_GT(refused, 0);
  EXPECT_FALSE(saved.empty());

  auto e = EncyclopediaImpl::Open(where.location());
  for (int k = 0; k < kWriters; ++k)
    for (int i = 0; i < kRounds; ++i)
      EXPECT_EQ(e->GetFilteredDefinitions("Client " + std::to_string(k) + " item " + std::to_string(i), kInfoObject)->Count(), 1);
  EXPECT_EQ(e->store().CountOfType(host::kClassDefinition, kInfoObject), kWriters * kRounds + 1);
  // The last saved value is the one stored.
  const std::string final = e->GetDefinitionById(Variant(shared))->GetProperty("Description");
  EXPECT_NE(std::find(saved.begin(), saved.end(), final), saved.end()) << final;
}

NUVAR_BOTH_STORES(MultiUser);

TEST(ServerRestart, AWriteInTheMiddleFailsClearlyWithoutHangingAndLeavesNothingAndTheNextWriteWorks) {
  auto server = testing::TestServer::Own();
  const std::string uri = server->NewDatabase();
  testing::NewEncyclopedia(uri).reset();
  testing::TempDir reports;
  pid_t writer = Client(reports.File("writer"), [&] {
    auto e = EncyclopediaImpl::Open(uri);
    StoreTransaction tx(e->store());
    for (int i = 0;; ++i) e->CreateDefinition("Bulk " + std::to_string(i), kInfoObject);
    return std::string("never");
  });
  // Restart the server once the writer's transaction has written for a while.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (testing::RawQuery(uri, "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'nuvar' AND "
                                "backend_xid IS NOT NULL AND xact_start < now() - interval '300 milliseconds'") == "0\n") {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the writer never wrote";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  server->Restart();
  EXPECT_EQ(Wait(writer, std::chrono::seconds(30)), 1) << "the writer did not end with an error";
  const std::string report = testing::ReadText(reports.File("writer"));
  const std::string lost = "error " + uri + ": the connection to the database server was lost (";
  EXPECT_EQ(report.substr(0, lost.size()), lost) << report;

  // Nothing of the broken transaction is there, and the next write works.
  auto e = EncyclopediaImpl::Open(uri);
  EXPECT_EQ(e->store().CountOfType(host::kClassDefinition, kInfoObject), 0);
  e->CreateDefinition("After", kInfoObject);
  EXPECT_EQ(EncyclopediaImpl::Open(uri)->GetFilteredDefinitions("After", kInfoObject)->Count(), 1);
}

}  // namespace
}  // namespace orvane
