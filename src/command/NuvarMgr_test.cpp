// The command skeleton and the session objects, driven in-process. Each row
// runs one script against a fresh session fixture and gives the transcript the
// user must see (boxes, display windows, status lines, in order); no row may
// leave session objects behind. A script marks the points in between where the
// transcript matters, so that what came before and after each mark is checked.
#include "command/NuvarMgr.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/clsDisplay.h"
#include "host/clsStatusMgr.h"
#include "host/clsUtils.h"
#include "host/session.h"
#include "testing/session_fixture.h"

namespace nuvar {
namespace {

using platform::Variant;

// A box line holds the title in brackets, the text, the icon number in braces and the answer
// given.
const std::string kErrorBox = "box [Orvane for Nuvar 11.4.2.4] There were errors, review the error log. {16} -> OK";
// Only the tail of the line: a row puts the title and the name of the refused command in front.
// The 48 is the exclamation icon that Refuse asks for.
const std::string kRefused =
    " cannot start while another framework command is running. Try again when it has finished. {48} -> OK";

// Puts a worker in place for one test and the command's own back after it.
class ScopedWorker {
 public:
  // command_ must stay declared before old_: members are initialised in that order, and the
  // SetWorker call for old_ already reads command_.
  ScopedWorker(std::string command, NuvarMgr::Worker w)
      : command_(std::move(command)), old_(NuvarMgr::SetWorker(command_, std::move(w))) {}
  // Runs as well when a script stops at a failed assertion or throws, so a test worker does not
  // reach the next row.
  ~ScopedWorker() { NuvarMgr::SetWorker(command_, old_); }
  ScopedWorker(const ScopedWorker&) = delete;
  ScopedWorker& operator=(const ScopedWorker&) = delete;

 private:
  std::string command_;
  NuvarMgr::Worker old_;
};

// A worker that makes a plain object and runs `run` on it.
NuvarMgr::Worker Running(std::function<Variant()> run) {
  // Copies `run` into the worker, but what `run` itself captures by reference must live as long as
  // the worker is in place.
  return {[] { return std::make_shared<platform::Object>(); }, [run](platform::Object&) { return run(); }};
}

bool NoSession() { return !gApp && !gImf && !gStatusMgr && !gDisplay && !gUtils; }

// What a script works with.
struct Script {
  testing::SessionFixture& f;
  NuvarMgr& mgr;
  int pumped = 0;  // message pump runs, for scripts that install a counting pump
  // Goes into the same list as the boxes and windows, so comparing the whole list also checks on
  // which side of the mark each line fell.
  void Mark(const std::string& what) { f.events.push_back("-- " + what); }
};

struct TranscriptCase {
  // Also becomes part of the test's name through the lambda at the end of each suite, so it may
  // hold only letters, digits and underscores and must be unique in its suite.
  const char* name;
  const char* unregistered;  // a ProgID taken away before the script, or nullptr
  std::function<void(Script&)> script;
  std::vector<std::string> events;
};
// GoogleTest finds this by its name and prints the row's name in its messages instead of the bytes
// of the struct.
void PrintTo(const TranscriptCase& c, std::ostream* os) { *os << c.name; }

class Transcript : public ::testing::TestWithParam<TranscriptCase> {};

TEST_P(Transcript, ShowsWhatTheUserSees) {
  const TranscriptCase& c = GetParam();
  testing::SessionFixture f;
  // Done after the fixture is set up and before the script, so the script's first
  // InitialiseObjects already misses the object.
  if (c.unregistered) platform::UnregisterProgID(c.unregistered);
  NuvarMgr mgr;
  Script run{f, mgr};
  // A failed ASSERT in a script returns from the script only, so the checks below still run.
  c.script(run);
  EXPECT_EQ(f.events, c.events);
  EXPECT_TRUE(NoSession());
  // Comes after the comparison, so lines this teardown adds do not change the row's result.
  if (!NoSession()) mgr.DestroyObjects();  // a failed row leaves nothing to the next one
}

INSTANTIATE_TEST_SUITE_P(
    Session, Transcript,
    ::testing::Values(
        TranscriptCase{"teardown_shows_the_error_box_and_the_error_log_after_the_display_is_gone", nullptr,
                       [](Script& r) {
                         r.mgr.InitialiseObjects();
                         ASSERT_TRUE(gApp && gImf && gStatusMgr && gDisplay && gUtils && gUtils->objXRes);
                         gDisplay->StartLogging("Work");
                         gDisplay->LogItem("x", 0);
                         gStatusMgr->LogError("a");
                         gStatusMgr->LogError("b");
                         // The display is released before the status manager, so the Work window
                         // closes first. The status manager then finds no display and opens its
                         // own Error Log window. Both errors come as one text with a single tab in
                         // front: "a" is indented, "b" is not.
                         r.mgr.DestroyObjects();
                       },
                       {"open [Work]", "text [Work] x\r\n", "close [Work]", kErrorBox, "open [Error Log]",
                        "text [Error Log] ERROR LOG\r\n", "text [Error Log] \ta\r\nb\r\n\r\n", "close [Error Log]"}},
        TranscriptCase{"a_command_that_logged_no_error_ends_without_a_box", nullptr,
                       [](Script& r) {
                         r.mgr.InitialiseObjects();
                         r.mgr.DestroyObjects();
                       },
                       {}},
        TranscriptCase{"initialise_twice_tears_the_first_session_down_as_the_second_is_built", nullptr,
                       [](Script& r) {
                         r.mgr.InitialiseObjects();
                         // Kept to tell the second session's gUtils from the first one's.
                         auto firstUtils = gUtils;
                         gStatusMgr->LogError("a");
                         r.mgr.InitialiseObjects();
                         EXPECT_NE(gUtils, firstUtils);
                         // The error lines must stand before this mark: they belong to the second
                         // InitialiseObjects, not to the DestroyObjects that follows.
                         r.Mark("second session built");
                         r.mgr.DestroyObjects();
                       },
                       // The old status manager goes in step 3, while the old display is still
                       // gDisplay: the log goes into that display, whose window closes in step 4.
                       {kErrorBox, "open [Log]", "text [Log] ERROR LOG\r\n", "text [Log] \ta\r\n\r\n", "close [Log]",
                        "-- second session built"}},
        TranscriptCase{"destroy_without_a_session_or_twice_does_nothing_visible", nullptr,
                       [](Script& r) {
                         // No session exists yet, so each release meets an empty global. The last
                         // call in this script repeats that after a real teardown.
                         EXPECT_NO_THROW(r.mgr.DestroyObjects());
                         r.mgr.InitialiseObjects();
                         r.mgr.DestroyObjects();
                         EXPECT_NO_THROW(r.mgr.DestroyObjects());
                       },
                       {}},
        TranscriptCase{"without_the_application_object_initialise_fails_and_shows_nothing", "Orv2001.Application",
                       [](Script& r) {
                         // Caught by hand because EXPECT_THROW would check the type but not the
                         // number. The script does not call DestroyObjects, so the check after it
                         // also proves that the failed build left no session object behind.
                         try {
                           r.mgr.InitialiseObjects();
                           FAIL() << "no error";
                         } catch (const platform::AutomationError& e) {
                           EXPECT_EQ(e.number, platform::kErrCannotCreate);
                         }
                       },
                       {}},
        TranscriptCase{"a_missing_string_resource_is_reported_once_and_the_command_goes_on", "OrvXRes.Resource",
                       [](Script& r) {
                         r.mgr.InitialiseObjects();
                         // Places the box inside InitialiseObjects. The later LocalString call
                         // raises an error but adds no second box.
                         r.Mark("initialised");
                         ASSERT_TRUE(gUtils);
                         EXPECT_EQ(gUtils->objXRes, nullptr);
                         EXPECT_THROW(LocalString(1), platform::AutomationError);
                         r.mgr.DestroyObjects();
                       },
                       {"box [Orvane for Nuvar 11.4.2.4] Could not find ORVXRES! {16} -> OK", "-- initialised"}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    StatusAndDisplay, Transcript,
    ::testing::Values(
        TranscriptCase{"log_item_indents_with_tabs_and_never_with_a_negative_count", nullptr,
                       [](Script& r) {
                         // A local display, not gDisplay. It goes when the script ends, which is
                         // why its window closes after the mark.
                         clsDisplay d;
                         d.StartLogging("T");
                         d.LogItem("two", 2);
                         d.LogItem("none", 0);
                         // An indent of -3 gives the same line as 0 would: no tab at all.
                         d.LogItem("negative", -3);
                         r.Mark("logged");
                       },
                       {"open [T]", "text [T] \t\ttwo\r\n", "text [T] none\r\n", "text [T] negative\r\n", "-- logged",
                        "close [T]"}},
        TranscriptCase{"display_errors_with_an_empty_log_writes_the_heading_and_a_tab", nullptr,
                       [](Script&) {
                         clsStatusMgr s;
                         // The text is a tab, the empty log and a line end. With one error "a" it
                         // would be a tab, "a" and two line ends, since each logged error brings
                         // its own. Nothing was logged, so no box follows when s goes.
                         s.DisplayErrors();
                       },
                       {"open [Error Log]", "text [Error Log] ERROR LOG\r\n", "text [Error Log] \t\r\n",
                        "close [Error Log]"}},
        TranscriptCase{"set_status_writes_the_status_line_and_yields_only_with_an_application", nullptr,
                       [](Script& r) {
                         // The pump holds a reference to r, so it has to be taken out again before
                         // the script ends.
                         platform::SetMessagePump([&r] { ++r.pumped; });
                         clsStatusMgr s;
                         // Without gApp there is no status line, so the mark comes first in the
                         // transcript. The pump runs all the same: the count is 1 here and 2 after
                         // the second call.
                         EXPECT_TRUE(s.SetStatus("without application"));
                         r.Mark("without application");
                         EXPECT_EQ(r.pumped, 1);
                         gApp = platform::CreateObjectAs<host::IApplication>("Orv2001.Application");
                         EXPECT_TRUE(s.SetStatus("Creating Definitions..."));
                         // Needed for the check that no session object remains, as no
                         // DestroyObjects runs here.
                         gApp.reset();
                         EXPECT_EQ(r.pumped, 2);
                         platform::SetMessagePump(nullptr);
                       },
                       {"-- without application", "status Creating Definitions..."}}),
    [](const auto& info) { return std::string(info.param.name); });

// A worker that records when it goes, so the test can see the order.
struct ProbeWorker : platform::Object {
  // Keeps a reference, so the list must outlive the worker. Here it is the fixture's list, which
  // lives until the row is done.
  explicit ProbeWorker(std::vector<std::string>& events) : events_(events) {}
  ~ProbeWorker() override { events_.push_back("worker released"); }
  std::vector<std::string>& events_;
};

INSTANTIATE_TEST_SUITE_P(
    Commands, Transcript,
    ::testing::Values(
        TranscriptCase{"the_skeleton_runs_the_worker_in_a_session_and_releases_it_after_the_teardown", nullptr,
                       [](Script& r) {
                         auto& events = r.f.events;
                         ScopedWorker w("UpdateIIMtoBIS", {[&] { return std::make_shared<ProbeWorker>(events); },
                                                           [&](platform::Object&) {
                                                             // Gives the teardown something to show. Without the
                                                             // box and the log window the transcript could not
                                                             // tell whether the worker was released before or
                                                             // after it.
                                                             gStatusMgr->LogError("e");
                                                             events.push_back("worker ran");
                                                             return Variant(true);
                                                           }});
                         // The worker answers true, yet this command is an Empty one and drops it.
                         EXPECT_TRUE(r.mgr.UpdateIIMtoBIS().IsEmpty());
                       },
                       {"worker ran", kErrorBox, "open [Error Log]", "text [Error Log] ERROR LOG\r\n",
                        "text [Error Log] \te\r\n\r\n", "close [Error Log]", "worker released"}},
        TranscriptCase{"a_command_without_its_worker_in_the_build_says_so_and_does_nothing", nullptr,
                       [](Script& r) {
                         // An empty Worker has no create, which RunCommand checks before it builds
                         // a session. The empty transcript and the check for leftover objects both
                         // rely on that order.
                         ScopedWorker w("CompareSolutions", {});
                         try {
                           r.mgr.CompareSolutions();
                           ADD_FAILURE() << "no error";
                         } catch (const platform::AutomationError& e) {
                           EXPECT_EQ(e.number, static_cast<platform::Long>(0x80044001));
                           EXPECT_EQ(e.description, "The command CompareSolutions is not available in this build.");
                         }
                       },
                       {}},
        TranscriptCase{"a_failure_that_escapes_the_worker_leaves_the_session_for_the_next_command_to_replace", nullptr,
                       [](Script& r) {
                         ScopedWorker w("RunBISIOReport", Running([]() -> Variant {
                                          gStatusMgr->LogError("left over");
                                          throw platform::AutomationError(5, "boom");
                                        }));
                         // The error passes through RunCommand unchanged, and the teardown after
                         // the worker is skipped. The next line shows that the session is still
                         // there.
                         EXPECT_THROW(r.mgr.RunBISIOReport(), platform::AutomationError);
                         EXPECT_TRUE(gStatusMgr != nullptr);
                         r.Mark("next command");
                         // This call is not refused, because the count went down as the error left
                         // RunCommand. The old display still exists when the old status manager
                         // goes, so the window is titled Log and not Error Log.
                         r.mgr.InitialiseObjects();  // the old status manager shows its errors now
                         r.mgr.DestroyObjects();
                       },
                       {"-- next command", kErrorBox, "open [Log]", "text [Log] ERROR LOG\r\n",
                        "text [Log] \tleft over\r\n\r\n", "close [Log]"}},
        TranscriptCase{"a_command_arriving_while_another_yields_is_refused_and_the_session_stays", nullptr,
                       [](Script& r) {
                         // Outlives the command, so this status manager goes only at the end of
                         // the script. It has no errors logged and so shows nothing then.
                         std::shared_ptr<clsStatusMgr> during;
                         ScopedWorker first("UpdateBIStoIIM", Running([&] {
                                              during = gStatusMgr;
                                              // The tool runs another menu command while this one yields.
                                              platform::SetMessagePump([&] {
                                                // Runs inside SetStatus, in the same thread and with
                                                // tRunning at 1, so both calls end in a box instead
                                                // of starting.
                                                r.mgr.UpdateIIMtoBIS();
                                                r.mgr.InitialiseObjects();
                                              });
                                              // Writes the status line before it yields, which
                                              // puts "working" ahead of the two refusals in the
                                              // transcript.
                                              gStatusMgr->SetStatus("working");
                                              platform::SetMessagePump(nullptr);
                                              // Had the nested InitialiseObjects gone through,
                                              // gStatusMgr would now be a new object.
                                              EXPECT_EQ(gStatusMgr, during);
                                              return Variant();
                                            }));
                         // With a worker in place the nested command can only be stopped by the
                         // refusal; without one it would raise an error instead.
                         ScopedWorker second("UpdateIIMtoBIS", Running([] { return Variant(); }));
                         r.mgr.UpdateBIStoIIM();
                       },
                       {"status working", "box [Orvane for Nuvar 11.4.2.4] The command UpdateIIMtoBIS" + kRefused,
                        "box [Orvane for Nuvar 11.4.2.4] InitialiseObjects" + kRefused}}),
    [](const auto& info) { return std::string(info.param.name); });

// What a command answers, for a worker that answers `worker`.
struct ResultCase {
  const char* name;
  const char* command;
  // Must be the method for `command`: the test worker is stored under that name, and the method
  // looks its worker up by its own.
  Variant (NuvarMgr::*method)();
  bool worker;
  Variant result;
};
void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class Result : public ::testing::TestWithParam<ResultCase> {};

TEST_P(Result, FollowsTheCommand) {
  const ResultCase& c = GetParam();
  testing::SessionFixture f;
  // The answer is copied into the lambda, so the worker does not depend on the row.
  ScopedWorker w(c.command, Running([answer = c.worker] { return Variant(answer); }));
  NuvarMgr mgr;
  EXPECT_EQ((mgr.*c.method)(), c.result);
}

// Only a worker that answers true can show that LoadMetamodel drops the answer: true becomes
// false. With false, passing it on would look the same. CheckInstallation needs both rows to show
// that it follows its worker.
INSTANTIATE_TEST_SUITE_P(
    Commands, Result,
    ::testing::Values(
        ResultCase{"check_installation_answers_true_as_its_worker", "CheckInstallation", &NuvarMgr::CheckInstallation,
                   true, Variant(true)},
        ResultCase{"check_installation_answers_false_as_its_worker", "CheckInstallation", &NuvarMgr::CheckInstallation,
                   false, Variant(false)},
        ResultCase{"load_metamodel_answers_false_when_its_worker_answers_true", "LoadMetamodel",
                   &NuvarMgr::LoadMetamodel, true, Variant(false)},
        ResultCase{"load_metamodel_answers_false_when_its_worker_answers_false", "LoadMetamodel",
                   &NuvarMgr::LoadMetamodel, false, Variant(false)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nuvar
