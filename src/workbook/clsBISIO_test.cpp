// The BIS information-object workbook on the real stand-in tool and
// spreadsheet application: the four sheets, their limits and messages, the
// saved file as openpyxl and LibreOffice read it.
#include "workbook/clsBISIO.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "orvane/modelfile/model_file.h"
#include "testing/readers.h"
#include "testing/session_fixture.h"

namespace nuvar {
namespace {

using nlohmann::json;
using spreadsheet::Cell;
using ::testing::ElementsAre;

// An empty reference leaves the property out altogether, so the model holds a definition with no
// "Reference" rather than one with a blank value.
json Io(const std::string& name, const std::string& reference = "") {
  json d = {{"type", 144}, {"name", name}};
  if (!reference.empty()) d["properties"]["Reference"] = reference;
  return d;
}
// The properties come by value so that the reference can be merged into them here. Empty inputs or
// outputs leave their list key out, which is how a test describes a BIS that takes or gives
// nothing.
json Bis(const std::string& name, const std::string& reference, std::vector<std::string> inputs,
         std::vector<std::string> outputs, json properties = json::object()) {
  if (!reference.empty()) properties["Reference"] = reference;
  json d = {{"type", 147}, {"name", name}, {"properties", properties}};
  if (!inputs.empty()) d["lists"]["Inputs"] = inputs;
  if (!outputs.empty()) d["lists"]["Outputs"] = outputs;
  return d;
}

class BisReport : public ::testing::Test {
 public:
  // Call this once per test: the command makes a new workbook on each run, and Sheet expects to
  // find exactly one.
  void Run(const json& definitions) {
    orvane::ImportModel(f.ency(), json{{"definitions", definitions}}.dump(), "model.json");
    testing::RunCommand(&clsBISIO::RunBISIOReport);
  }
  // The ASSERT macros of gtest need a function returning void, so the checks here are EXPECT. With
  // no workbook open, at(0) throws and ends the test.
  spreadsheet::Sheet& Sheet(const std::string& name) {
    auto books = f.excel.Workbooks();
    EXPECT_EQ(books.size(), 1u);
    auto* s = books.at(0)->FindSheet(name);
    EXPECT_NE(s, nullptr) << name;
    return *s;
  }
  // A cell that was never written and a cell holding an empty text both read as "", so comparing
  // with "" does not tell them apart.
  std::string At(const std::string& sheet, spreadsheet::Long r, spreadsheet::Long c) {
    const Cell* cell = Sheet(sheet).Find(r, c);
    return cell ? cell->text : "";
  }
  // A cell that does not exist takes the workbook's normal format, so a format can be asked of any
  // position.
  const spreadsheet::Format& FormatAt(const std::string& sheet, spreadsheet::Long r, spreadsheet::Long c) {
    const Cell* cell = Sheet(sheet).Find(r, c);
    return cell ? cell->format : f.excel.Workbooks().at(0)->normal;
  }
  // The matrix of a sheet from row 2, column 1 on, as texts.
  std::vector<std::vector<std::string>> Matrix(const std::string& sheet, int rows, int columns) {
    std::vector<std::vector<std::string>> m;
    // Index 0 of the result is sheet row 2, and index 0 within a row is column 1. Entry [2][3] is
    // therefore the cell at row 4, column 4.
    for (int r = 2; r < 2 + rows; ++r) {
      m.emplace_back();
      for (int c = 1; c <= columns; ++c) m.back().push_back(At(sheet, r, c));
    }
    return m;
  }

  // gtest builds a new BisReport for each TEST_F, so every test starts with its own encyclopedia
  // and spreadsheet application.
  testing::SessionFixture f;
};

const char* kLic = "LIC Interaction Model";
const char* kLbisc = "LBISC Interaction Model";

// Each BIS covers one case. Bill and Rebill both turn Order into Invoice and so share a LIC cell,
// where Rebill, having no reference, shows its name. Keep takes and gives Customer, which puts it
// on the diagonal of both matrices. Outputs Only has no inputs, so it adds no LIC link, yet it
// still gets its LBISC row and column.
json Sample() {
  return {Io("Customer", "IO-01"), Io("Order", "IO-02"), Io("Invoice"),
          Bis("Enter Order", "BIS-01", {"Customer"}, {"Order"},
              {{"Description", "Records a new order"}, {"Governance Characteristics", "Sales"},
               {"Security Characteristics", "Clerks only"}}),
          Bis("Bill", "BIS-02", {"Order"}, {"Invoice"}, {{"Security Characteristics", "Finance only"}}),
          Bis("Rebill", "", {"Order"}, {"Invoice"}),
          Bis("Keep", "BIS-04", {"Customer"}, {"Customer"}),
          Bis("Outputs Only", "BIS-05", {}, {"Invoice"})};
}

TEST_F(BisReport, FillsTheFourSheets) {
  Run(Sample());
  // The fixture records message boxes as events, so an empty list means the run showed none.
  EXPECT_TRUE(f.events.empty());
  EXPECT_TRUE(f.excel.Visible(0));
  // The value is the maximised window state, named xlMaximized in clsSolutionComparisonReport.cpp.
  EXPECT_EQ(f.excel.WindowState(0), -4137);

  const char* bis = "Business Information Services";
  EXPECT_EQ(At(bis, 3, 1), "Name");  // the template's header row stays
  // Data starts under the header in row 3, in the order of the model: five BISs take rows 4 to 8,
  // which is why row 9 must be empty below.
  EXPECT_EQ(At(bis, 4, 1), "Enter Order");
  EXPECT_EQ(At(bis, 4, 2), "BIS-01");
  EXPECT_EQ(At(bis, 4, 3), "Records a new order");
  // Column 4 joins the governance and the security characteristics with a line break. Bill, in the
  // next row, has only the second of them and gets no leading break.
  EXPECT_EQ(At(bis, 4, 4), "Sales\r\nClerks only");
  EXPECT_EQ(At(bis, 5, 4), "Finance only");
  EXPECT_EQ(At(bis, 6, 1), "Rebill");
  EXPECT_EQ(At(bis, 6, 2), "");
  EXPECT_EQ(At(bis, 8, 1), "Outputs Only");
  EXPECT_EQ(At(bis, 9, 1), "");
  EXPECT_EQ(At("Information Object", 4, 1), "Customer");
  EXPECT_EQ(At("Information Object", 6, 1), "Invoice");

  // LIC: objects in order of first meeting (an output of a BIS without inputs is never met).
  EXPECT_EQ(Matrix(kLic, 4, 4), (std::vector<std::vector<std::string>>{
                                    {"", "Customer", "Order", "Invoice"},
                                    {"Customer", "BIS-04", "BIS-01", ""},
                                    {"Order", "", "", "BIS-02,\nRebill"},
                                    {"Invoice", "", "", ""}}));
  EXPECT_EQ(Sheet(kLic).Width(1), 20);
  EXPECT_EQ(Sheet(kLic).Height(2, 0), 130);
  for (int c = 2; c <= 4; ++c) EXPECT_EQ(Sheet(kLic).Width(c), 5);
  // Row headers (column 1) and column headers (row 2) carry the same fill, so one cell of each is
  // checked.
  EXPECT_EQ(FormatAt(kLic, 3, 1).fillRgb, 0xFFFF99u);
  EXPECT_EQ(FormatAt(kLic, 3, 1).pattern, 1);
  EXPECT_EQ(FormatAt(kLic, 2, 3).fillRgb, 0xFFFF99u);
  EXPECT_EQ(FormatAt(kLic, 4, 4).vertical, -4160);
  // Without wrapping, a cell listing several BISs would not show its line feeds as separate lines.
  EXPECT_TRUE(FormatAt(kLic, 4, 4).wrap);

  // LBISC: producer (row) to consumer (column); references of the objects passed.
  EXPECT_EQ(Matrix(kLbisc, 6, 6), (std::vector<std::vector<std::string>>{
                                      {"", "Enter Order", "Bill", "Rebill", "Keep", "Outputs Only"},
                                      {"Enter Order", "", "IO-02", "IO-02", "", ""},
                                      {"Bill", "", "", "", "", ""},
                                      {"Rebill", "", "", "", "", ""},
                                      {"Keep", "IO-01", "", "", "IO-01", ""},
                                      {"Outputs Only", "", "", "", "", ""}}));
  EXPECT_EQ(Sheet(kLbisc).Width(1), 28);
  EXPECT_EQ(Sheet(kLbisc).Height(2, 0), 146);
  // Column 3 of row 2 is the heading "Bill". It stands for the column headings, whose texts are
  // turned upright so that they fit narrow columns.
  const auto& header = FormatAt(kLbisc, 2, 3);
  EXPECT_EQ(header.rotation, 90);
  EXPECT_EQ(header.fontName, "Arial");
  EXPECT_EQ(header.fontSize, 7);
  EXPECT_EQ(header.horizontal, 1);
  EXPECT_EQ(header.vertical, -4107);
  EXPECT_EQ(header.readingOrder, -5002);
  EXPECT_EQ(FormatAt(kLbisc, 3, 3).vertical, -4160);
}

// Information objects are matched by exact name, while BIS names that differ only in letter case
// fall together. The LBISC rows are therefore P 3, C 4, Q 5, Alpha 6, J1 7 and J2 8.
TEST_F(BisReport, PairsAndNamesAsTheMatricesMatchThem) {
  Run({Io("Order", "IO-1"), Io("ORDER", "IO-2"), Io("Invoice", "IO-3"), Io("a.b", "IO-4"), Io("c", "IO-5"), Io("a"),
       Io("b.c", "IO-7"),
       // P gives Order and Invoice to C: one cell with both references, in the order met.
       Bis("P", "P-1", {}, {"Order", "Invoice"}), Bis("C", "C-1", {"Order", "Invoice"}, {}),
       // ORDER out, Order in: no link (the match is exact).
       Bis("Q", "Q-1", {}, {"ORDER"}),
       // Two BISs whose names differ only in letter case: one row and column.
       Bis("Alpha", "A-1", {}, {}), Bis("ALPHA", "A-2", {}, {}),
       // Pairs whose joined names would be the same text keep cells of their own.
       Bis("J1", "J-1", {"a.b"}, {"c"}), Bis("J2", "J-2", {"a"}, {"b.c"})});
  EXPECT_EQ(At(kLbisc, 3, 1), "P");
  EXPECT_EQ(At(kLbisc, 3, 3), "IO-1\nIO-3");
  EXPECT_EQ(At(kLbisc, 5, 1), "Q");
  // Q gives ORDER and C takes Order, so Q's whole row stays empty. The loop runs past the last BIS
  // column, 7, to catch stray entries too.
  for (int c = 2; c <= 9; ++c) EXPECT_EQ(At(kLbisc, 5, c), "") << c;
  EXPECT_EQ(At(kLbisc, 6, 1), "Alpha");
  // J1 standing directly under Alpha shows that ALPHA was given no row of its own.
  EXPECT_EQ(At(kLbisc, 7, 1), "J1");
  EXPECT_EQ(At(kLic, 3, 1), "Order");
  // LIC objects: Order, Invoice (C's inputs, no outputs: only met), a.b, c, a, b.c.
  EXPECT_EQ(At(kLic, 2, 4), "a.b");
  // The LIC rows are Order 3, Invoice 4, a.b 5, c 6, a 7 and b.c 8, and each column number is one
  // less than the row number. The link a.b to c is thus cell (5,5), and a to b.c is (7,7). Joined
  // with a dot, both pairs would read "a.b.c", and one cell would then hold both references.
  EXPECT_EQ(At(kLic, 5, 5), "J-1");
  EXPECT_EQ(At(kLic, 7, 7), "J-2");
}

// The two kinds of sheet treat the limit differently: a characteristics sheet is cut after 255
// rows, whereas a matrix over the limit is not filled at all.
TEST_F(BisReport, LimitsOf255) {
  struct Case {
    const char* what;
    int bises, objects, inputs;
    std::vector<std::string> events;
  } cases[] = {
      {"255 BIS: the LBISC matrix is written to column IV", 255, 0, 0, {}},
      {"256 BIS: the messages, 255 rows, an empty LBISC matrix", 256, 0, 0,
       {"box [Orvane for Nuvar 11.4.2.4] Maximum number of Information Objects that can be handled is 255 {0} -> OK",
        "box [] The limit of 255 Information Objects in the LBISC Interaction Model report has been exceeded\r\nunable to "
        "proceed with report {0} -> OK"}},
      {"300 information objects: 255 rows; 256 met by a BIS: an empty LIC matrix", 1, 300, 256,
       {"box [Orvane for Nuvar 11.4.2.4] Maximum number of Information Objects that can be handled is 255 {0} -> OK",
        "box [] The limit of 255 Information Objects in the LIC Interaction report has been exceeded\r\nunable to proceed "
        "with report {0} -> OK"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture is given one "OK" for each message box the case expects.
    testing::SessionFixture fx(std::vector<std::string>(c.events.size(), "OK"));
    json defs = json::array();
    std::vector<std::string> inputs;
    // All objects are defined, but only the first c.inputs of them are handed to a BIS. The LIC
    // limit counts the objects met that way, not those defined.
    for (int i = 1; i <= c.objects; ++i) {
      defs.push_back(Io("IO " + std::to_string(i)));
      if (i <= c.inputs) inputs.push_back("IO " + std::to_string(i));
    }
    // The first BIS alone gets inputs, so the third case exceeds the LIC limit with a single BIS
    // and leaves the LBISC matrix within its own.
    for (int i = 1; i <= c.bises; ++i) defs.push_back(Bis("BIS " + std::to_string(i), "", i == 1 ? inputs : std::vector<std::string>{}, {}));
    orvane::ImportModel(fx.ency(), json{{"definitions", defs}}.dump(), "model.json");
    testing::RunCommand(&clsBISIO::RunBISIOReport);
    EXPECT_EQ(fx.events, c.events);
    auto& book = *fx.excel.Workbooks().at(0);
    auto text = [&](const char* sheet, int r, int col) {
      const Cell* cell = book.FindSheet(sheet)->Find(r, col);
      return cell ? cell->text : std::string();
    };
    const char* characteristics = c.objects ? "Information Object" : "Business Information Services";
    // For 300 objects and one BIS this is min(255, 300) = 255, so the last filled row is 3 + 255 =
    // 258, holding "IO 255", and row 259 is empty.
    int written = std::min(255, std::max(c.bises, c.objects));
    EXPECT_EQ(text(characteristics, 3 + written, 1), (c.objects ? "IO " : "BIS ") + std::to_string(written));
    EXPECT_EQ(text(characteristics, 4 + written, 1), "");
    bool lbisc = c.bises <= 255;
    const std::string last = "BIS " + std::to_string(c.bises);
    // The last BIS heads column c.bises + 1 and row c.bises + 2. With 255 that is column 256 (IV)
    // and row 257. In the 300-object case "BIS 1" is still expected here, since a failed LIC sheet
    // does not stop the LBISC sheet.
    EXPECT_EQ(text(kLbisc, 2, c.bises + 1), lbisc ? last : "");
    EXPECT_EQ(text(kLbisc, c.bises + 2, 1), lbisc ? last : "");
    EXPECT_EQ(book.FindSheet(kLbisc)->Width(1), 28);  // set before the limit was checked
    if (c.inputs > 255) {
      EXPECT_EQ(text(kLic, 3, 1), "");
      EXPECT_EQ(book.FindSheet(kLic)->Width(1), 20);
    }
  }
}

TEST_F(BisReport, TextsAreWrittenAsTextsAndCutToTheCellLimit) {
  std::string longText(40000, 'x');
  Run({Io("=1+1", "-1"), Io("@x", "+A1"), Bis("=HYPERLINK(\"http://x\")", "BIS-01", {"=1+1"}, {"@x"}, {{"Description", longText}})});
  const char* bis = "Business Information Services";
  // The kind is checked as well as the text, because a formula cell could carry the same
  // characters.
  EXPECT_EQ(Sheet(bis).Find(4, 1)->kind, Cell::Kind::Text);
  EXPECT_EQ(At(bis, 4, 1), "=HYPERLINK(\"http://x\")");
  // The description has 40000 characters, and the cell keeps the first 32767 of them. The cut is
  // reported as a warning of the application, checked below, not as a message box.
  EXPECT_EQ(At(bis, 4, 3), std::string(32767, 'x'));
  EXPECT_EQ(Sheet("Information Object").Find(4, 2)->kind, Cell::Kind::Text);
  EXPECT_EQ(At("Information Object", 4, 2), "-1");
  EXPECT_EQ(At(kLic, 3, 1), "=1+1");
  EXPECT_EQ(At(kLbisc, 3, 1), "=HYPERLINK(\"http://x\")");
  EXPECT_THAT(f.excel.TakeWarnings(),
              ElementsAre("BISIOReport: Business Information Services!$C$4: a text of 40000 characters was cut to the cell "
                          "limit of 32,767"));
}

TEST_F(BisReport, RealReadersOpenTheWorkbookAsItWasFilled) {
  Run(Sample());
  orvane::testing::TempDir out;
  auto saved = f.excel.SaveAll(out.path().string());
  // A hard ASSERT, because the lines below index saved[0].
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].path, out.File("BISIOReport1.xlsx"));
  // The used ranges follow from the counts. Five BISs under header row 3 end at row 8 and three
  // objects at row 6. The LIC matrix has a heading row and column plus three objects, ending at
  // D5; the LBISC matrix does the same with five BISs, ending at F7.
  EXPECT_EQ(saved[0].sheets, (std::vector<std::pair<std::string, std::string>>{
                                 {"Business Information Services", "A1:D8"}, {"Information Object", "A1:D6"},
                                 {kLic, "A1:D5"}, {kLbisc, "A1:F7"}}));
  json book = testing::ReadWithOpenpyxl(saved[0].path);
  ASSERT_EQ(book["sheets"].size(), 4u);
  const json& bis = book["sheets"][0];
  // The file keeps the carriage return as the format escapes it; openpyxl
  // shows the escape, LibreOffice (below) and Excel read it back.
  EXPECT_EQ(bis["cells"]["D4"]["value"], "Sales_x000D_\nClerks only");
  EXPECT_EQ(bis["cells"]["A3"]["font"], json::parse(R"(["Arial", 10.0, true, null])"));
  EXPECT_EQ(bis["cells"]["A3"]["fill"], json::parse(R"(["solid", "C0C0C0"])"));
  const json& lic = book["sheets"][2];
  EXPECT_EQ(lic["cells"]["D4"]["value"], "BIS-02,\nRebill");
  EXPECT_EQ(lic["cells"]["D4"]["align"], json::parse(R"({"v": "top", "wrap": true})"));
  EXPECT_EQ(lic["cells"]["A3"]["fill"], json::parse(R"(["solid", "FFFF99"])"));
  // Widths as the file stores them: characters plus the cell padding (0.71).
  EXPECT_EQ(lic["widths"]["A"], 20.71);
  EXPECT_EQ(lic["widths"]["B"], 5.71);
  EXPECT_EQ(lic["heights"]["2"], 130);
  const json& lbisc = book["sheets"][3];
  EXPECT_EQ(lbisc["cells"]["C2"]["align"], json::parse(R"({"rotation": 90})"));
  EXPECT_EQ(lbisc["cells"]["C2"]["font"], json::parse(R"(["Arial", 7.0, false, null])"));
  // Row 6 is Keep and column B is Enter Order: Keep gives Customer, which Enter Order takes, so
  // the cell holds Customer's reference.
  EXPECT_EQ(lbisc["cells"]["B6"]["value"], "IO-01");
  EXPECT_EQ(lbisc["widths"]["A"], 28.71);
  EXPECT_EQ(lbisc["heights"]["2"], 146);

  auto calc = testing::RecalculateWithCalc(saved[0].path);
  ASSERT_EQ(calc.size(), 4u);
  // The rows read back count from 0, so at(3) is sheet row 4 on both sheets.
  EXPECT_THAT(calc.at(kLic).at(3), ElementsAre("Order", "", "", "BIS-02,\nRebill"));
  EXPECT_THAT(calc.at("Business Information Services").at(3), ElementsAre("Enter Order", "BIS-01", "Records a new order", "Sales\nClerks only"));
}

}  // namespace
}  // namespace nuvar
