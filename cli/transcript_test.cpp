#include "cli/transcript.h"

#include <gtest/gtest.h>

#include <sstream>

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
  terminal << "[Title]\r\nCommit?\rNow\n" << "[Yes/No] ";
  terminal.flush();
  EXPECT_EQ(out.str(), "[Title]\nCommit?\nNow\n[Yes/No] ");
}

TEST(Terminal, TheLogLevelIsTheTabsATextStartsWith) {
  EXPECT_EQ(LogLevel("ERROR LOG\r\n"), 0);
  EXPECT_EQ(LogLevel("\tG2 to be added as Get\r\n"), 1);
  EXPECT_EQ(LogLevel("\t\t"), 2);
  EXPECT_EQ(HexNumber(static_cast<std::int32_t>(0x8004200E)), "0x8004200E");
}

}  // namespace
}  // namespace nuvar::cli
