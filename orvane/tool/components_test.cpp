/*
 * Exercises the tool's components as plain objects, without going through their ProgIDs. The table
 * tests write small files into temporary folders, load them and compare both the results and the
 * exact error texts. The settings test needs a running tool, while the display test records
 * observer events in order.
 */
#include "orvane/tool/components.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "orvane/testing/testing.h"
#include "orvane/tool/menu.h"

namespace orvane {
namespace {

TEST(OrvXRes, ReadsTheStringTablesOfAFolderAndRaisesForAnUnknownNumber) {
  testing::TempDir dir;
  {
    // The inner block destroys the stream, which flushes the file before the table is read.
    std::ofstream out(dir.File(kStringTableFile));
    // The doubled backslashes put the escapes themselves into the file, and the loader must turn
    // them into CR and LF. The real CR LF after string 19 is a line end and must not become part
    // of the text.
    out << "# comment\n1\tFirst\\r\\nSecond\n19\tThe file %1 could not be imported.\r\n";
  }
  OrvXRes x;
  std::string folder = dir.path().string();
  x.SetStringtablePath(folder);
  EXPECT_EQ(x.GetLocalString(1), "First\r\nSecond");
  EXPECT_EQ(x.FormatLocalString(x.GetLocalString(19), host::Variant("C:/a b.txt")),
            "The file C:/a b.txt could not be imported.");
  // The exception is caught by hand because its description is checked, not just its type.
  try {
    x.GetLocalString(2);
    FAIL() << "no error";
  } catch (const platform::AutomationError& e) {
    EXPECT_EQ(e.description, "string 2 is not in the string tables of " + folder);
  }
  std::string missing = dir.File("nowhere");
  EXPECT_THROW(x.SetStringtablePath(missing), platform::AutomationError);
}

TEST(OrvXRes, StringTablesThatCannotBeReadAreMissingNotEmpty) {
  // A folder where the file should be reads as no lines at all: it must be
  // reported as the missing file is, and the tables read before are kept.
  testing::TempDir good, bad;
  {
    std::ofstream out(good.File(kStringTableFile));
    out << "1\tFirst\n";
  }
  // A directory with the table's own name makes the path exist, so a check for existence alone
  // would accept it. The second case in the loop below has no folder at all.
  std::filesystem::create_directory(bad.File(kStringTableFile));
  OrvXRes x;
  std::string folder = good.path().string();
  x.SetStringtablePath(folder);
  for (std::string where : {bad.path().string(), bad.File("nowhere")}) {
    SCOPED_TRACE(where);
    auto e = testing::RaisedBy([&] { x.SetStringtablePath(where); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->number, kErrStringTables);
    EXPECT_EQ(e->description, "the string tables " + where + "/" + kStringTableFile + " cannot be read");
    // Checked inside the loop, so the earlier table must survive each of the failures.
    EXPECT_EQ(x.GetLocalString(1), "First");
  }
}

// Both tables of the tool are read line by line with the same rules: a
// comment, a blank line or a CR LF counts as a line when a bad one is named.
TEST(TableFiles, ABadLineOfTheStringTablesOrTheMenuFileIsNamedByFileAndLine) {
  testing::TempDir dir;
  // These are two lines, a comment ending in CR LF and a blank one ending in LF. With one good
  // line after them, the bad line is number 4 in both files.
  const std::string body = "# comment\r\n\n";
  {
    std::ofstream out(dir.File(kStringTableFile));
    out << body << "1\tOne\r\nno number here\n";
  }
  OrvXRes x;
  std::string folder = dir.path().string();
  auto e = testing::RaisedBy([&] { x.SetStringtablePath(folder); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description, dir.File(kStringTableFile) + ":4: expected <number><TAB><text>");

  Home home{dir.File("home")};
  // An output stream does not create folders, so the home must exist before the menu file is
  // written.
  std::filesystem::create_directories(home.root);
  {
    std::ofstream out(home.FileLocation(kMenuFile));
    // The last line has two fields where three are needed.
    out << body << "Caption\tA.B\tMethod\r\nonly\ttwo\n";
  }
  e = testing::RaisedBy([&] { ReadMenu(home); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description, home.FileLocation(kMenuFile) + ":4: expected caption<TAB>ProgID<TAB>method");
  {
    // Opening the stream again truncates the file, so the bad line is gone for the second read.
    std::ofstream out(home.FileLocation(kMenuFile));
    out << body << "Caption\tA.B\tMethod\r\n";
  }
  auto menu = ReadMenu(home);
  // An assertion rather than an expectation, because the next line indexes the first entry.
  ASSERT_EQ(menu.size(), 1u);
  EXPECT_EQ(menu[0].method, "Method");  // the CR is not part of the last field
}

TEST(OrvXRes, TheShippedStringTablesHoldEveryStringTheAddinUses) {
  OrvXRes x;
  std::string folder = testing::FrameworkDir();
  x.SetStringtablePath(folder);
  // A missing number fails the test by the error GetLocalString raises, an empty string by the
  // expectation.
  for (host::Long n : {1, 12, 13, 15, 16, 17, 19}) EXPECT_FALSE(x.GetLocalString(n).empty()) << n;
  // Without the placeholder FormatLocalString would return the text with no value in it.
  EXPECT_NE(x.GetLocalString(19).find("%1"), std::string::npos);
}

TEST(OrvUtilities, WritesSettingsAndQuotesNames) {
  testing::TempDir dir;
  testing::ToolFixture f(dir);
  OrvUtilities u(f.tool);
  std::string key = "Default Framework", value = "Nuvar Framework", section = "Framework";
  EXPECT_TRUE(u.OrvSetSetting(key, value, section).ToBoolean());
  // A second Settings object loads the file, which shows that the value reached the disk and not
  // just the tool's memory. The lower-case lookup shows that section and key are matched without
  // regard to case.
  Settings again(f.tool->home().SettingsFile());
  again.Load();
  EXPECT_EQ(again.Get("framework", "default framework"), std::optional<std::string>("Nuvar Framework"));
  std::string text = "Order.Service";
  // With the option false a name is quoted only when it needs it, as the dot in "Order.Service"
  // does; with true even "Order" is quoted. Empty text with false stays empty.
  bool no = false, yes = true;
  EXPECT_EQ(u.OrvQuoteIfNeeded(text, no), "\"Order.Service\"");
  std::string plain = "Order";
  EXPECT_EQ(u.OrvQuoteIfNeeded(plain, no), "Order");
  EXPECT_EQ(u.OrvQuoteIfNeeded(plain, yes), "\"Order\"");
  std::string empty;
  EXPECT_EQ(u.OrvQuoteIfNeeded(empty, no), "");
}

TEST(OrvDUtilsVB, LocatesTheToolsOwnFilesInItsHome) {
  testing::TempDir dir;
  Home home{dir.File("home")};
  // Prepare comes before the lookup, which expects to find the catalogue file in the home.
  home.Prepare();
  OrvDUtilsVB d(home);
  std::string file = "orvframework.xml";
  bool found = false;
  EXPECT_EQ(d.OrvDUtilsVB_ReadFileLocation(file, false, found), home.Catalogue());
  EXPECT_TRUE(found);
  std::string other = "absent.xml";
  // Only the flag matters here, so the returned path is dropped.
  d.OrvDUtilsVB_ReadFileLocation(other, false, found);
  EXPECT_FALSE(found);
}

TEST(OrvDisplay, EachStartLogOpensAWindowThatReceivesTheTextVerbatim) {
  auto displays = std::make_shared<Displays>();
  std::vector<std::string> events;
  // The observers are set before the first call, so the list holds the complete sequence of
  // events.
  displays->onOpen = [&](const LogWindow& w) { events.push_back("open " + w.title); };
  displays->onText = [&](const LogWindow& w, const std::string& t) { events.push_back(w.title + ": " + t); };
  displays->onClose = [&](const LogWindow& w) { events.push_back("close " + w.title); };
  OrvDisplay d(displays);
  d.StopLog(1);  // nothing started: nothing happens
  d.StartLog("Update Business Information Service", "Arial", 1, 8, 0);
  d.LogText("\tline\r\n");
  d.StopLog(1);
  // The log has been stopped, so this text must open a second window titled "Log".
  d.LogText("late");
  d.StopLog(1);
  EXPECT_EQ(events, (std::vector<std::string>{"open Update Business Information Service",
                                              "Update Business Information Service: \tline\r\n",
                                              "close Update Business Information Service", "open Log", "Log: late",
                                              "close Log"}));
  // The first window can still be read after closing, and the late text was not added to it.
  EXPECT_EQ(displays->windows()[0].text, "\tline\r\n");
}

}  // namespace
}  // namespace orvane
