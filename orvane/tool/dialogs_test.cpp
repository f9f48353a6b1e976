/*
 * Checks how the two dialog implementations turn answers into results. The scripted cases fill a
 * queue and look at the result codes, the recorded boxes and the error for a missing or unfit
 * answer; the terminal case does the same with string streams in place of a TTY. Within a test the
 * order of calls matters, because they draw on one queue or stream.
 */
#include "orvane/tool/dialogs.h"

#include <gtest/gtest.h>

#include <sstream>

namespace orvane {
namespace {

using platform::Long;

TEST(ScriptedDialogs, MessageBoxesTakeAnswersInOrderAndRecordEveryBox) {
  ScriptedDialogs d({"yes", "No", "Cancel"});
  EXPECT_EQ(d.MsgBox("Continue?", 4, "T", "", 0), platform::kBoxYes);
  // The next answer is "No", so taking it here would leave the Commit box with "Cancel"; three
  // answers serve four boxes.
  EXPECT_EQ(d.MsgBox("Done.", 16, "T", "", 0), platform::kBoxOK);  // OK-only box uses no answer
  EXPECT_EQ(d.MsgBox("Commit?", 4, "T", "", 0), platform::kBoxNo);
  EXPECT_EQ(d.MsgBox("Refresh?", 3, "T", "", 0), platform::kBoxCancel);
  ASSERT_EQ(d.boxes().size(), 4u);
  EXPECT_EQ(d.boxes()[1].prompt, "Done.");
  EXPECT_EQ(d.boxes()[1].buttons, 16);
  EXPECT_EQ(d.boxes()[1].answer, "OK");
  EXPECT_EQ(d.boxes()[3].answer, "Cancel");
  EXPECT_EQ(d.unusedAnswers(), 0u);
}

TEST(ScriptedDialogs, AQuestionWithoutAnswerOrWithAWrongOneRaisesAndNeverWaits) {
  ScriptedDialogs none({});
  EXPECT_THROW(none.MsgBox("Commit Changes?", 4, "T", "", 0), platform::UnansweredQuestion);
  EXPECT_THROW(none.InputBox("Name?", "T", "x"), platform::UnansweredQuestion);
  // "OK" is a valid answer word but no button of this box, so the error must name the answer,
  // title, prompt and buttons.
  ScriptedDialogs wrong({"OK"});
  try {
    wrong.MsgBox("Commit Changes?", 4, "Title", "", 0);
    FAIL() << "no error";
  } catch (const platform::UnansweredQuestion& e) {
    EXPECT_STREQ(e.what(), "the answer \"OK\" is not a button of the message box \"Title\": Commit Changes? [Yes/No]");
  }
}

TEST(ScriptedDialogs, InputBoxAndListDialogAnswers) {
  ScriptedDialogs d({"Order Handling BIS", "Cancel", "#2", "Option A", "OK", "Option Z"});
  EXPECT_EQ(d.InputBox("Enter a name", "T", "Order Handling"), std::optional<std::string>("Order Handling BIS"));
  EXPECT_EQ(d.InputBox("Enter a name", "T", "Order Handling"), std::nullopt);

  // Only the second entry is preselected, so "#2" and "OK" both give index 1 and "Option A" gives
  // 0.
  platform::ListDialogRequest req{"Caption", "Pick", {{"Option A", 10, false}, {"Option B", 11, true}}, false, 118, 0};
  auto r = d.ListDialog(req);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.selected, std::vector<std::size_t>{1});
  r = d.ListDialog(req);
  EXPECT_EQ(r.selected, std::vector<std::size_t>{0});
  r = d.ListDialog(req);  // OK keeps the preselection
  EXPECT_EQ(r.selected, std::vector<std::size_t>{1});
  // "Option Z" is still queued but matches no entry, which raises just as an empty queue does.
  EXPECT_THROW(d.ListDialog(req), platform::UnansweredQuestion);
  EXPECT_EQ(d.boxes()[2].entries, (std::vector<std::string>{"Option A", "Option B"}));
}

TEST(TerminalDialogs, AsksAgainUntilTheAnswerIsAButtonAndEndsOnEndOfInput) {
  // "maybe" uses up one line and is asked again, "no" is accepted, and the later box then finds
  // the input at its end.
  std::istringstream in("maybe\nno\n");
  std::ostringstream out;
  TerminalDialogs d(in, out);
  std::vector<std::string> waits;  // what was already shown each time the person was waited for
  d.beforeWaiting = [&] { waits.push_back(out.str()); };
  EXPECT_EQ(d.MsgBox("Commit Changes?", 4, "Orvane", "", 0), platform::kBoxNo);
  EXPECT_NE(out.str().find("Answer one of Yes/No."), std::string::npos);
  ASSERT_EQ(waits.size(), 2u);  // once for each line read
  EXPECT_EQ(waits[0], "[Orvane]\nCommit Changes?\n[Yes/No] ");
  EXPECT_THROW(d.MsgBox("Again?", 4, "Orvane", "", 0), platform::UnansweredQuestion);
}

}  // namespace
}  // namespace orvane
