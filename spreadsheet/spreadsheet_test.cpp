// The spreadsheet application through its members, as the reports call it:
// templates read or refused, values as typed, formulas computed, members and
// arguments it does not support refused by name, workbooks saved without
// replacing a file.
#include "spreadsheet/spreadsheet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/late_bound.h"

namespace spreadsheet {
namespace {

namespace fs = std::filesystem;
using platform::LateObject;
using platform::Variant;

// The path ends with a slash so that a template name can be appended directly. It comes from a
// build-time macro, so the tests find the templates whatever the working directory is.
const std::string kFramework = std::string(NUVAR_SOURCE_DIR) + "/framework/";

// A scratch directory that lives as long as the object. The process id keeps test programs running
// side by side apart, and the counter keeps several folders of one process apart.
class Folder {
 public:
  Folder() : path_(fs::temp_directory_path() / ("spreadsheet-test-" + std::to_string(::getpid()) + "-" + std::to_string(n_++))) {
    // Process ids are reused, so a run that was killed may have left a directory of the same name.
    // Clearing it first ensures that each test starts with an empty one.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Folder() { fs::remove_all(path_); }
  // Returns the full path in any case, but creates the file only when there is text for it. An
  // empty text therefore gives the path of a file that does not exist, which the missing.xlt case
  // depends on.
  std::string File(const std::string& name, const std::string& text = "") const {
    std::string p = (path_ / name).string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // anyone opens the returned path.
    if (!text.empty()) std::ofstream(p) << text;
    return p;
  }
  const fs::path& path() const { return path_; }

 private:
  static inline int n_ = 0;
  fs::path path_;
};

class Excel : public ::testing::Test {
 public:
  Excel() { server.Register(); }
  // Each call starts a further application and replaces app and book, so a test that calls it once
  // has its workbook at server.Workbooks()[0]. Returns the first worksheet; numbers start at 1.
  LateObject Sheet(const std::string& tmpl = kFramework + "BISIOReport.XLT") {
    app = LateObject::Create(kProgID);
    book = app.Get("Workbooks").Get("Add", {tmpl});
    return book.Get("Worksheets", {1});
  }
  // Declared before app and book because members are destroyed in reverse order: the late-bound
  // references are let go before the server unregisters its ProgID.
  Server server;
  LateObject app, book;
};

// Folds number and description into one string, such as "9 Subscript out of range: ...", so that a
// single comparison checks both. Exceptions of other types pass through and fail the test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::AutomationError& e) {
    return std::to_string(e.number) + " " + e.description;
  }
  return "no error";
}

TEST_F(Excel, TemplatesAreReadWithSheetsCellsAndStyles) {
  LateObject first = Sheet();
  EXPECT_EQ(book.Get("Worksheets").Call("Count").ToLong(), 4);
  EXPECT_EQ(first.Call("Name").ToText(), "Business Information Services");
  LateObject lic = book.Get("Worksheets", {"lic interaction model"});  // sheet names ignore letter case
  EXPECT_EQ(lic.Call("Name").ToText(), "LIC Interaction Model");
  LateObject header = first.Get("Cells", {3, 1});
  EXPECT_EQ(header.Call("Value").ToText(), "Name");
  EXPECT_TRUE(header.Get("Font").Call("Bold").ToBoolean());
  EXPECT_EQ(header.Get("Interior").Call("ColorIndex").ToLong(), 15);  // #C0C0C0
  EXPECT_EQ(first.Get("Cells", {1, 1}).Get("Font").Call("Size").ToDouble(), 12);
  EXPECT_EQ(first.Get("Cells", {9, 9}).Get("Font").Call("Name").ToText(), "Arial");
  // The name is the template's file name without its extension, followed by a number; the
  // extension .xlsx appears only once the workbook is saved.
  EXPECT_EQ(book.Call("Name").ToText(), "BISIOReport1");
  EXPECT_EQ(ErrorOf([&] { book.Get("Worksheets", {"Missing"}); }), "9 Subscript out of range: no sheet \"Missing\"");
}

TEST_F(Excel, TemplatesItCannotKeepFaithfullyAreRefusedByFileAndLine) {
  Folder dir;
  const std::string head = "<?xml version=\"1.0\"?>\n<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                           "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n";
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"missing.xlt", "", "The template %s cannot be found"},
      {"notxml.xlt", "PK\x03\x04", "The template %s cannot be read: line 1: No document element found"},
      {"html.xlt", "<html></html>", "The template %s cannot be read: line 1: the file is not an XML spreadsheet (its root is html)"},
      {"empty.xlt", head + "</Workbook>", "The template %s cannot be read: line 2: the workbook has no sheet"},
      {"merge.xlt", head + "<Worksheet ss:Name=\"S\"><Table><Row>\n<Cell ss:MergeAcross=\"2\"/></Row></Table></Worksheet></Workbook>",
       "The template %s cannot be read: line 4: the attribute ss:MergeAcross of Cell is not supported"},
      {"formula.xlt", head + "<Worksheet ss:Name=\"S\"><Table><Row><Cell ss:Formula=\"=R1C1\"/></Row></Table></Worksheet></Workbook>",
       "The template %s cannot be read: line 3: the attribute ss:Formula of Cell is not supported"},
      {"style.xlt", head + "<Worksheet ss:Name=\"S\"><Table><Row><Cell ss:StyleID=\"x\"/></Row></Table></Worksheet></Workbook>",
       "The template %s cannot be read: line 3: the style \"x\" is not defined"},
      {"name.xlt", head + "<Worksheet ss:Name=\"a/b\"/></Workbook>",
       "The template %s cannot be read: line 3: \"a/b\" is not a valid sheet name"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.File(c.name, c.text);
    std::string expected = c.error;
    // The folder differs from run to run, so the table holds %s where the path belongs and it is
    // filled in here.
    expected.replace(expected.find("%s"), 2, path);
    LateObject a = LateObject::Create(kProgID);
    EXPECT_EQ(ErrorOf([&] { a.Get("Workbooks").Get("Add", {path}); }), "1004 " + expected);
  }
  // Workbooks() covers the applications of all the cases, so this shows that a refused template
  // leaves no partly read workbook open.
  EXPECT_TRUE(server.Workbooks().empty());
}

// All cases are written to the same cell, A1, so each must also replace the kind and content left
// by the one before. A leading sign starts a formula only if the rest can be read as one: "-Order"
// becomes =-Order, while "- (" stays text.
TEST_F(Excel, ValuesAreReadAsTyped) {
  LateObject s = Sheet();
  struct Case {
    Variant in;
    Cell::Kind kind;
    std::string text;  // text or formula
    double number;
  } cases[] = {
      {"'=1+1", Cell::Kind::Text, "=1+1", 0},        {"=1+1", Cell::Kind::Formula, "=1+1", 0},
      {"3.5", Cell::Kind::Number, "", 3.5},          {"-2", Cell::Kind::Number, "", -2},
      {"+A1", Cell::Kind::Formula, "=+A1", 0},       {"-Order", Cell::Kind::Formula, "=-Order", 0},
      {"@A1", Cell::Kind::Formula, "=A1", 0},        {"- (", Cell::Kind::Text, "- (", 0},
      {"TRUE", Cell::Kind::Boolean, "", 0},          {"Order", Cell::Kind::Text, "Order", 0},
      {"", Cell::Kind::Empty, "", 0},                {Variant(7.25), Cell::Kind::Number, "", 7.25},
      {"'", Cell::Kind::Text, "", 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in.ToText());
    s.Let("Cells", {1, 1}, c.in);
    // Looks at the stored cell directly, since reading Value through the application would not
    // tell a formula from its result.
    const Cell* cell = server.Workbooks()[0]->sheets[0]->Find(1, 1);
    // Must stop the test here, because the checks below dereference the pointer. It also holds for
    // the empty string: the cell is still found, with the kind Empty.
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->kind, c.kind);
    if (c.kind == Cell::Kind::Number) EXPECT_EQ(cell->number, c.number);
    else EXPECT_EQ(cell->text, c.text);
  }
  // A text that starts with = is an explicit formula, so a bad one raises an error instead of
  // falling back to text as "- (" does.
  EXPECT_EQ(ErrorOf([&] { s.Let("Cells", {1, 1}, Variant("=SUM()")); }), "1004 Range.Value: the formula =SUM() is not valid");
  // Nesting deeper than the application keeps is refused, not followed down the stack.
  EXPECT_EQ(ErrorOf([&] { s.Let("Cells", {1, 1}, Variant("=" + std::string(5000, '('))); }).substr(0, 34),
            "1004 Range.Value: the formula =(((");
  EXPECT_EQ(server.Workbooks()[0]->sheets[0]->Find(1, 1)->kind, Cell::Kind::Text);  // unchanged: the text written last
}

TEST_F(Excel, FormulasAreComputedWhereTheApplicationCan) {
  LateObject s = Sheet();
  // Inputs for the table: B3 is 3, C3 is 4, B4 is 2 and C4 stays empty. The first formula gives
  // 3*4 + 2*0 = 12, and the third gives (3+4+2) + 8 - 0.25 = 16.75. An omitted last argument of
  // SUM adds nothing.
  s.Let("Cells", {3, 2}, Variant(3.0));
  s.Let("Cells", {3, 3}, Variant(4.0));
  s.Let("Cells", {4, 2}, Variant(2.0));
  // The leading apostrophe marks the entry as text and is not part of it, so E5 holds the word
  // alone.
  s.Let("Cells", {5, 5}, Variant("'text"));
  struct Case {
    const char* formula;
    Variant value;  // Empty: left for the reading program
  } cases[] = {
      {"=SUM(($B$3*$C$3),($B$4*$C$4))", Variant(12.0)},
      {"=SUM(($B$3*$C$3),($B$4*$C$4),)", Variant(12.0)},
      {"=SUM(B3:C4)+2^3-1/4", Variant(16.75)},
      {"=SUM(E5,B3)", Variant(3.0)},  // a text referenced in SUM is left out
      {"=E5*2", Variant()},           // a text in arithmetic: the reading program decides
      {"=B3/0", Variant()},
      {"=AVERAGE(B3)", Variant()},
      {"=\"a\"&\"b\"", Variant()},
      {"=A9", Variant(0.0)},          // refers to the cell that holds it: a loop
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.formula);
    // Row 9, column 1 is A9 itself, which is what makes =A9 refer to its own cell. Such a loop
    // reads back as Empty, like the other formulas left to the reading program.
    LateObject cell = s.Get("Cells", {9, 1});
    cell.Let("Value", Variant(c.formula));
    if (std::string(c.formula) == "=A9") EXPECT_TRUE(cell.Call("Value").IsEmpty());
    else EXPECT_EQ(cell.Call("Value"), c.value);
  }
}

TEST_F(Excel, MembersAndArgumentsItDoesNotSupportAreRefusedByName) {
  LateObject s = Sheet();
  // This is C3, hence the $C$3 in the AutoFit message. The calls in the table capture it by
  // reference and run only in the loop below, so it has to outlive the table.
  LateObject cell = s.Get("Cells", {3, 3});
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string error;
  } cases[] = {
      {"member", [&] { cell.Call("Merge"); }, "438 Object doesn't support this property or method: Range.Merge"},
      {"app member", [&] { app.Call("Quit"); }, "438 Object doesn't support this property or method: Application.Quit"},
      {"edge", [&] { cell.Get("Borders", {5}); }, "1004 Range.Borders: the edge 5 is not supported (left 7, top 8, bottom 9, right 10, inside vertical 11 and inside horizontal 12 are)"},
      {"pattern", [&] { cell.Get("Interior").Let("Pattern", 17); }, "1004 Interior.Pattern: the pattern 17 is not supported (only solid, 1, and none, -4142)"},
      {"colour", [&] { cell.Get("Font").Let("ColorIndex", 57); }, "1004 Font.ColorIndex: the colour index 57 is not from 1 to 56"},
      {"window", [&] { app.Let("WindowState", 3); }, "1004 Application.WindowState: the window state 3 is not supported (maximized -4137, minimized -4140, normal -4143 are)"},
      {"letters", [&] { s.Get("Cells", {1, "A"}); }, "1004 Range.Cells: a column given by letters (\"A\") is not supported"},
      {"autofit", [&] { cell.Call("AutoFit"); }, "1004 AutoFit method of Range class failed: $C$3 is neither rows nor columns"},
      {"address", [&] { cell.Call("address", {false}); }, "1004 Range.address: arguments are not supported (the address is always absolute)"},
      {"read only", [&] { cell.Let("address", "A1"); }, "1004 Unable to set the address property of the Range class"},
      {"arguments", [&] { cell.Call("Value", {1}); }, "450 Wrong number of arguments or invalid property assignment: Range.Value"},
      {"whole row", [&] { s.Get("Rows", {2}).Get("Font").Let("Bold", true); }, "1004 Font.Bold: not supported on whole rows or columns ($2:$2)"},
      {"width", [&] { cell.Let("ColumnWidth", 300); }, "1004 Unable to set the ColumnWidth property of the Range class: 300 is out of range"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The number tells the sort of refusal: 438 for a member that does not exist, 450 for a wrong
    // count of arguments, 1004 for a known member given something it cannot do.
    EXPECT_EQ(ErrorOf(c.call), c.error);
  }
}

TEST_F(Excel, CellsRowsColumnsAndRangesAddressTheCellsAsTheReportsExpect) {
  LateObject s = Sheet();
  EXPECT_EQ(s.Get("Cells", {3, 2}).Call("address").ToText(), "$B$3");
  // An index inside a row counts along its columns and one inside a column counts down its rows,
  // so the fourth cell of row 2 is D2 and the seventh of column A is A7.
  EXPECT_EQ(s.Get("Rows", {2}).Get("Cells", {4}).Call("address").ToText(), "$D$2");
  EXPECT_EQ(s.Get("Columns", {1}).Get("Cells", {7}).Call("address").ToText(), "$A$7");
  EXPECT_EQ(s.Get("Columns", {2}).Call("address").ToText(), "$B:$B");
  // Corners in any order give the same rectangle.
  LateObject r = s.Get("Range", {s.Get("Cells", {3, 3}).object(), s.Get("Cells", {2, 2}).object()});
  EXPECT_EQ(r.Call("address").ToText(), "$B$2:$C$3");
  EXPECT_EQ(r.Call("Count").ToLong(), 4);
  // A single index runs across each row before it goes down: in B2:C3 the order is B2, C2, B3, C3,
  // so the third is B3.
  EXPECT_EQ(r.Get("Cells", {3}).Call("address").ToText(), "$B$3");
  // An outer edge of a range belongs only to the cells along that side. The bottom of B2:C3 is set
  // on row 3, so B3 gets the weight and B2 keeps no line.
  r.Get("Borders", {9}).Let("Weight", 4);
  EXPECT_EQ(s.Get("Cells", {3, 2}).Get("Borders", {9}).Call("Weight").ToLong(), 4);
  EXPECT_EQ(s.Get("Cells", {2, 2}).Get("Borders", {9}).Call("LineStyle").ToLong(), xlNone);
  // The lines inside a range frame every cell on both sides of them.
  r.Get("Borders", {11}).Let("LineStyle", 1);
  r.Get("Borders", {12}).Let("LineStyle", 1);
  // The inside vertical line lies between columns B and C, so it is at once the right edge (10) of
  // B2 and the left edge (7) of C2.
  EXPECT_EQ(s.Get("Cells", {2, 2}).Get("Borders", {10}).Call("LineStyle").ToLong(), 1);
  EXPECT_EQ(s.Get("Cells", {2, 3}).Get("Borders", {7}).Call("LineStyle").ToLong(), 1);
  EXPECT_EQ(s.Get("Cells", {3, 3}).Get("Borders", {8}).Call("LineStyle").ToLong(), 1);
  EXPECT_EQ(s.Get("Cells", {2, 3}).Get("Borders", {10}).Call("LineStyle").ToLong(), xlNone);  // the outer edge
  // Fitting: a row to its lines, a column to its longest text.
  s.Let("Cells", {20, 1}, Variant("one\ntwo\nthree"));
  // AutoFit works on rows or columns only and fails on a plain cell, so the cell's row is taken
  // first.
  s.Get("Cells", {20, 1}).Get("Rows").Call("AutoFit");
  // 12.75 is the default row height that ReadTemplate derives for a 10 point font, and the text
  // has three lines.
  EXPECT_EQ(s.Get("Rows", {20}).Call("RowHeight").ToDouble(), 3 * 12.75);
  s.Get("Columns", {1}).Call("AutoFit");
  EXPECT_GT(s.Get("Columns", {1}).Call("ColumnWidth").ToDouble(), 20);  // the heading "Business Information Services"
}

TEST_F(Excel, SavedWorkbooksNeverReplaceAFileAndLongTextsAreCutWithAWarning) {
  Folder dir;
  // Takes the name with number 1, so the first workbook has to move on to BISIOReport2.xlsx, and
  // the content is compared at the end to show it was not touched.
  dir.File("BISIOReport1.xlsx", "someone's file");
  LateObject s = Sheet();
  // The last character takes four bytes in UTF-8 but counts as two, as in UTF-16: 33000 + 2 gives
  // the 33002 of the warning.
  s.Let("Cells", {4, 1}, Variant(std::string(33000, 'y') + "\xF0\x9F\x98\x80"));
  LateObject second = app.Get("Workbooks").Get("Add", {kFramework + "SolutionScore.xlt"});
  s.Let("Cells", {5, 1}, Variant("=1+2"));
  s.Let("Cells", {5, 2}, Variant("=AVERAGE(2)"));
  auto saved = server.SaveAll(dir.path().string());
  // openpyxl, which computes nothing, sees the cached values: the computed
  // one, and none for the formula the application left to the reader.
  std::string read;
  {
    // Error output is merged into the pipe so that a Python failure shows up in the test message.
    // at(0) throws if nothing was saved, since the size is checked only further down.
    std::string cmd = "/usr/bin/python3 -c \"import openpyxl; ws = openpyxl.load_workbook('" + saved.at(0).path +
                      "', data_only=True).worksheets[0]; print(repr(ws['A5'].value), repr(ws['B5'].value))\" 2>&1";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) read += buf;
    EXPECT_EQ(::pclose(p), 0) << read;
  }
  EXPECT_EQ(read, "3 None\n");
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].path, (dir.path() / "BISIOReport2.xlsx").string());
  EXPECT_EQ(saved[1].path, (dir.path() / "SolutionScore1.xlsx").string());
  // A sheet with no cell in use is still listed, with an empty range.
  EXPECT_EQ(saved[1].sheets, (std::vector<std::pair<std::string, std::string>>{{"Solution Comparison", ""}}));
  std::ifstream kept(dir.path() / "BISIOReport1.xlsx");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "someone's file");
  EXPECT_THAT(server.TakeWarnings(),
              ::testing::ElementsAre("BISIOReport: Business Information Services!$A$4: a text of 33002 characters was cut "
                                     "to the cell limit of 32,767"));
  EXPECT_TRUE(server.Workbooks().empty());  // written and closed
  // Only .xlsx files may remain, which shows that the temporary files used for writing are gone.
  for (auto& e : fs::directory_iterator(dir.path())) EXPECT_EQ(e.path().extension(), ".xlsx") << e.path();
}

}  // namespace
}  // namespace spreadsheet
