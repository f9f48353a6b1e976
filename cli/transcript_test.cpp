/*
 * Checks the text helpers by direct calls and the plain transcript by the exact bytes it leaves in
 * a string stream. The progress tests build a transcript through MakeTranscript, feed it events
 * and then sleep, so that its ticker thread has time to draw. Each calls Finish before reading the
 * stream: Finish joins the ticker, so nothing is still writing when the string is taken.
 */
#include "cli/transcript.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

namespace nuvar::cli {
namespace {

TEST(Terminal, LineBreaksOfEveryKindBecomeLineFeedsAndIndentTheLinesAfterThem) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"one line", "one line"},
      {"first\r\nsecond", "first\n    second"},
      {"first\rsecond\nthird", "first\n    second\n    third"},
      {"ends with a break\r\n", "ends with a break\n"},
      {"\r\n\r\n", "\n    \n"},
  };
  for (auto& c : cases) EXPECT_EQ(ForTerminal(c.text, "    "), c.shown) << c.text;
}

TEST(Terminal, AStreamForATerminalPassesNoCarriageReturnOn) {
  std::ostringstream out;
  TerminalStream terminal(out);
  // The CR of "\r\n" goes out as LF at once and the LF after it is dropped; the lone CR before
  // "Now" becomes an LF of its own.
  terminal << "[Title]\r\nCommit?\rNow\n" << "[Yes/No] ";
  terminal.flush();
  EXPECT_EQ(out.str(), "[Title]\nCommit?\nNow\n[Yes/No] ");
}

TEST(Terminal, TheLogLevelIsTheTabsATextStartsWith) {
  EXPECT_EQ(LogLevel("ERROR LOG\r\n"), 0);
  EXPECT_EQ(LogLevel("\tG2 to be added as Get\r\n"), 1);
  EXPECT_EQ(LogLevel("\t\t"), 2);
  // The value does not fit a positive int32, so the argument is negative; HexNumber casts it back
  // to unsigned to get the same eight digits.
  EXPECT_EQ(HexNumber(static_cast<std::int32_t>(0x8004200E)), "0x8004200E");
}

// ------------------------------------------------------------ the progress line

std::unique_ptr<Transcript> AtATerminal(std::ostream& out, bool terminal = true) {
  TranscriptOptions o;
  o.terminal = terminal;
  o.width = 100;
  return MakeTranscript(o, out);
}

// Long enough for the ticker to have drawn after a second of silence.
void Silence() { std::this_thread::sleep_for(std::chrono::milliseconds(1800)); }

orvane::BoxRecord Box() {
  orvane::BoxRecord b;
  b.kind = "MsgBox";
  b.title = "T";
  b.prompt = "Go on?";
  b.answer = "No";
  return b;
}

TEST(Progress, ASilentCommandAtATerminalShowsTheTimeAndWhatWasCountedUntilTheNextEventTakesTheLineAway) {
  std::ostringstream out;
  auto t = AtATerminal(out);
  t->Box(Box());
  for (int i = 0; i < 1234; ++i) t->Changed();
  t->Log("Update", "S1\r\n");
  // The log line restarts the second of silence, so with a tick of 250 ms the first drawing is due
  // 1 to 1.25 s into this sleep and others follow.
  Silence();
  t->Result("Empty");
  t->Finish();
  const std::string s = out.str();
  std::smatch last;
  std::string::const_iterator from = s.begin();
  std::regex progress("\x1b\\[G\x1b\\[Kworking  \\[\\d+\\.\\ds: 1,234 writes, 1 logged\\]");
  // After the loop `from` stands just behind the last drawing, so the rest of the string is what
  // the next event wrote.
  int drawn = 0;
  while (std::regex_search(from, s.end(), last, progress)) ++drawn, from = last[0].second;
  EXPECT_GE(drawn, 1) << s;
  // The progress line goes (cursor to the first column, line cleared) and the
  // result takes its place.
  EXPECT_EQ(s.substr(static_cast<std::size_t>(from - s.begin())), "\x1b[G\x1b[Kresult  Empty\n") << s;
  EXPECT_EQ(s.substr(0, s.find('\x1b')), "box     [T] Go on? (OK) -> No\nlog     Update| S1\n");
}

TEST(Progress, AStatusTextShownForASecondGetsTheCountsAndStaysAsItsOwnLine) {
  std::ostringstream out;
  auto t = AtATerminal(out);
  t->Status("Building Diagram...");
  t->Changed();
  Silence();
  t->Finish();
  const std::string s = out.str();
  EXPECT_TRUE(std::regex_search(s, std::regex("\x1b\\[G\x1b\\[Kstatus  Building Diagram\\.\\.\\.  \\[\\d\\.\\ds: 1 write\\]")))
      << s;
  // A status text takes the live line for itself: while one is shown, the ticker redraws it and
  // never draws "working".
  EXPECT_EQ(s.find("working"), std::string::npos) << s;
  EXPECT_EQ(s.back(), '\n');
}

TEST(Progress, NothingOfItInAPipeOrWhileAPersonIsAsked) {
  std::ostringstream pipe;
  auto piped = AtATerminal(pipe, false);
  piped->Status("Building Diagram...");
  piped->Changed();
  Silence();
  piped->Result("Empty");
  piped->Finish();
  EXPECT_EQ(pipe.str(), "status  Building Diagram...\nresult  Empty\n");

  std::ostringstream asked;
  auto t = AtATerminal(asked);
  t->Changed();
  t->Settle();  // a question is put: the person may take minutes
  Silence();
  t->Box(Box());
  t->Finish();
  // Settle pauses the ticker until Box clears the pause, so not even an escape sequence comes
  // before the box line.
  EXPECT_EQ(asked.str(), "box     [T] Go on? (OK) -> No\n");
}

}  // namespace
}  // namespace nuvar::cli
