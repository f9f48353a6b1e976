// The command skeleton and the session objects, driven in-process.
#include "command/NuvarMgr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/clsDisplay.h"
#include "host/clsStatusMgr.h"
#include "host/clsUtils.h"
#include "host/session.h"
#include "testing/session_fixture.h"

namespace nuvar {
namespace {

using ::testing::ElementsAre;
using platform::Variant;

const std::string kErrorBox = "box [Orvane for Nuvar 11.4.2.4] There were errors, review the error log. {16} -> OK";

// Puts a worker in place for one test and the command's own back after it.
class ScopedWorker {
 public:
  ScopedWorker(std::string command, NuvarMgr::Worker w)
      : command_(std::move(command)), old_(NuvarMgr::SetWorker(command_, std::move(w))) {}
  ~ScopedWorker() { NuvarMgr::SetWorker(command_, old_); }
  ScopedWorker(const ScopedWorker&) = delete;
  ScopedWorker& operator=(const ScopedWorker&) = delete;

 private:
  std::string command_;
  NuvarMgr::Worker old_;
};

bool NoSession() { return !gApp && !gImf && !gStatusMgr && !gDisplay && !gUtils; }

TEST(Session, TeardownShowsTheErrorBoxAndTheErrorLogAfterTheDisplayIsGone) {
  testing::SessionFixture f;
  NuvarMgr mgr;
  mgr.InitialiseObjects();
  ASSERT_TRUE(gApp && gImf && gStatusMgr && gDisplay && gUtils && gUtils->objXRes);
  gDisplay->StartLogging("Work");
  gDisplay->LogItem("x", 0);
  gStatusMgr->LogError("a");
  gStatusMgr->LogError("b");
  mgr.DestroyObjects();
  EXPECT_TRUE(NoSession());
  EXPECT_THAT(f.events, ElementsAre("open [Work]", "text [Work] x\r\n", "close [Work]", kErrorBox, "open [Error Log]",
                                    "text [Error Log] ERROR LOG\r\n", "text [Error Log] \ta\r\nb\r\n\r\n",
                                    "close [Error Log]"));
}

TEST(Session, ACommandThatLoggedNoErrorEndsWithoutABox) {
  testing::SessionFixture f;
  NuvarMgr mgr;
  mgr.InitialiseObjects();
  mgr.DestroyObjects();
  EXPECT_TRUE(f.events.empty());
}

TEST(Session, InitialiseObjectsTwiceTearsTheFirstSessionDownAsTheSecondIsBuilt) {
  testing::SessionFixture f;
  NuvarMgr mgr;
  mgr.InitialiseObjects();
  auto firstUtils = gUtils;
  gStatusMgr->LogError("a");
  mgr.InitialiseObjects();
  // The old status manager goes in step 3, while the old display is still
  // gDisplay: the log goes into that display, whose window closes in step 4.
  EXPECT_THAT(f.events, ElementsAre(kErrorBox, "open [Log]", "text [Log] ERROR LOG\r\n", "text [Log] \ta\r\n\r\n",
                                    "close [Log]"));
  EXPECT_NE(gUtils, firstUtils);
  f.events.clear();
  mgr.DestroyObjects();
  EXPECT_TRUE(f.events.empty());
}

TEST(Session, DestroyObjectsWithoutASessionOrTwiceDoesNothingVisible) {
  testing::SessionFixture f;
  NuvarMgr mgr;
  EXPECT_NO_THROW(mgr.DestroyObjects());
  mgr.InitialiseObjects();
  mgr.DestroyObjects();
  EXPECT_NO_THROW(mgr.DestroyObjects());
  EXPECT_TRUE(f.events.empty());
  EXPECT_TRUE(NoSession());
}

TEST(Session, WithoutTheApplicationObjectInitialiseFailsAndShowsNothing) {
  testing::SessionFixture f;
  platform::UnregisterProgID("Orv2001.Application");
  NuvarMgr mgr;
  try {
    mgr.InitialiseObjects();
    FAIL() << "no error";
  } catch (const platform::AutomationError& e) {
    EXPECT_EQ(e.number, platform::kErrCannotCreate);
  }
  EXPECT_TRUE(f.events.empty());
  EXPECT_TRUE(NoSession());
}

TEST(Session, AMissingStringResourceIsReportedOnceAndTheCommandGoesOn) {
  testing::SessionFixture f;
  platform::UnregisterProgID("OrvXRes.Resource");
  NuvarMgr mgr;
  mgr.InitialiseObjects();
  EXPECT_THAT(f.events, ElementsAre("box [Orvane for Nuvar 11.4.2.4] Could not find ORVXRES! {16} -> OK"));
  ASSERT_TRUE(gUtils);
  EXPECT_EQ(gUtils->objXRes, nullptr);
  EXPECT_THROW(LocalString(1), platform::AutomationError);
  mgr.DestroyObjects();
}

TEST(Display, LogItemIndentsWithTabsAndNeverWithANegativeCount) {
  testing::SessionFixture f;
  clsDisplay d;
  d.StartLogging("T");
  d.LogItem("two", 2);
  d.LogItem("none", 0);
  d.LogItem("negative", -3);
  EXPECT_THAT(f.events, ElementsAre("open [T]", "text [T] \t\ttwo\r\n", "text [T] none\r\n", "text [T] negative\r\n"));
}

TEST(StatusMgr, DisplayErrorsWithAnEmptyLogWritesTheHeadingAndATab) {
  testing::SessionFixture f;
  {
    clsStatusMgr s;
    s.DisplayErrors();
  }
  EXPECT_THAT(f.events, ElementsAre("open [Error Log]", "text [Error Log] ERROR LOG\r\n", "text [Error Log] \t\r\n",
                                    "close [Error Log]"));
}

TEST(StatusMgr, SetStatusWritesTheStatusLineAndYieldsOnlyWithAnApplication) {
  testing::SessionFixture f;
  int pumped = 0;
  platform::SetMessagePump([&] { ++pumped; });
  clsStatusMgr s;
  EXPECT_TRUE(s.SetStatus("without application"));
  EXPECT_TRUE(f.events.empty());
  EXPECT_EQ(pumped, 1);
  gApp = platform::CreateObjectAs<host::IApplication>("Orv2001.Application");
  EXPECT_TRUE(s.SetStatus("Creating Definitions..."));
  gApp.reset();
  EXPECT_THAT(f.events, ElementsAre("status Creating Definitions..."));
  EXPECT_EQ(pumped, 2);
}

// A worker that records when it goes, so the test can see the order.
struct ProbeWorker : platform::Object {
  explicit ProbeWorker(std::vector<std::string>& events) : events_(events) {}
  ~ProbeWorker() override { events_.push_back("worker released"); }
  std::vector<std::string>& events_;
};

TEST(Commands, TheSkeletonRunsTheWorkerInASessionAndReleasesItAfterTheTeardown) {
  testing::SessionFixture f;
  ScopedWorker w("UpdateIIMtoBIS", {[&] { return std::make_shared<ProbeWorker>(f.events); },
                                         [&](platform::Object&) {
                                           gStatusMgr->LogError("e");
                                           f.events.push_back("worker ran");
                                           return Variant(true);
                                         }});
  NuvarMgr mgr;
  EXPECT_TRUE(mgr.UpdateIIMtoBIS().IsEmpty());
  EXPECT_THAT(f.events, ElementsAre("worker ran", kErrorBox, "open [Error Log]", "text [Error Log] ERROR LOG\r\n",
                                    "text [Error Log] \te\r\n\r\n", "close [Error Log]", "worker released"));
  EXPECT_TRUE(NoSession());
}

TEST(Commands, ResultsFollowTheCommand) {
  testing::SessionFixture f;
  auto worker = [](bool answer) {
    return NuvarMgr::Worker{[] { return std::make_shared<platform::Object>(); },
                            [answer](platform::Object&) { return Variant(answer); }};
  };
  NuvarMgr mgr;
  {
    ScopedWorker w("CheckInstallation", worker(true));
    EXPECT_EQ(mgr.CheckInstallation(), Variant(true));
  }
  {
    ScopedWorker w("CheckInstallation", worker(false));
    EXPECT_EQ(mgr.CheckInstallation(), Variant(false));
  }
  ScopedWorker w("LoadMetamodel", worker(true));
  EXPECT_EQ(mgr.LoadMetamodel(), Variant(false));  // whatever the worker answers
}

TEST(Commands, AFailureThatEscapesTheWorkerLeavesTheSessionForTheNextCommandToReplace) {
  testing::SessionFixture f;
  ScopedWorker w("RunBISIOReport", {[] { return std::make_shared<platform::Object>(); },
                                         [](platform::Object&) -> Variant {
                                           gStatusMgr->LogError("left over");
                                           throw platform::AutomationError(5, "boom");
                                         }});
  NuvarMgr mgr;
  EXPECT_THROW(mgr.RunBISIOReport(), platform::AutomationError);
  EXPECT_TRUE(gStatusMgr != nullptr);
  EXPECT_TRUE(f.events.empty());
  mgr.InitialiseObjects();  // the old status manager shows its errors now
  EXPECT_EQ(f.events.front(), kErrorBox);
  mgr.DestroyObjects();
}

TEST(Commands, ACommandArrivingWhileAnotherYieldsIsRefusedAndTheSessionStays) {
  testing::SessionFixture f;
  NuvarMgr mgr;
  std::shared_ptr<clsStatusMgr> during;
  ScopedWorker first("UpdateBIStoIIM",
                     {[] { return std::make_shared<platform::Object>(); },
                       [&](platform::Object&) {
                         during = gStatusMgr;
                         // The tool runs another menu command while this one yields.
                         platform::SetMessagePump([&] {
                           mgr.UpdateIIMtoBIS();
                           mgr.InitialiseObjects();
                         });
                         gStatusMgr->SetStatus("working");
                         platform::SetMessagePump(nullptr);
                         EXPECT_EQ(gStatusMgr, during);
                         return Variant();
                       }});
  ScopedWorker second("UpdateIIMtoBIS", {[] { return std::make_shared<platform::Object>(); },
                                         [](platform::Object&) { return Variant(); }});
  mgr.UpdateBIStoIIM();
  const std::string refused = " cannot start while another framework command is running. Try again when it has finished.";
  EXPECT_THAT(f.events, ElementsAre("status working",
                                    "box [Orvane for Nuvar 11.4.2.4] The command UpdateIIMtoBIS" + refused + " {48} -> OK",
                                    "box [Orvane for Nuvar 11.4.2.4] InitialiseObjects" + refused + " {48} -> OK"));
  EXPECT_TRUE(NoSession());
}

}  // namespace
}  // namespace nuvar
