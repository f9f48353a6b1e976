// The solution comparison workbook on the real stand-in tool and spreadsheet
// application: contents and formats asserted in the application's workbook,
// then in the saved file as openpyxl reads it and as LibreOffice computes it.
#include "workbook/clsSolutionComparisonReport.h"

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

struct Item {
  std::string name;
  std::string rating;
};
struct Solution {
  std::string name;
  std::vector<std::string> items;
};

// A diagram "Compare" with one solution symbol per solution, each holding a
// component usage whose definition leads through an information domain, a
// data store and a platform to the platform's assessment and its criteria.
json Model(const std::vector<Item>& items, const std::vector<Solution>& solutions) {
  json defs = json::array(), symbols = json::array();
  for (auto& i : items) defs.push_back({{"type", 676}, {"name", i.name}, {"properties", {{"Rating", i.rating}}}});
  int x = 2000;
  for (auto& s : solutions) {
    const std::string n = s.name;
    defs.push_back({{"type", 679}, {"name", n + " platform"}});
    defs.push_back({{"type", 677}, {"name", n + " assessment"},
                    {"lists", {{"Assessed Platform", {n + " platform"}}, {"Criteria", s.items}}}});
    defs.push_back({{"type", 765}, {"name", n + " store"}, {"lists", {{"Runs On", {n + " platform"}}}}});
    defs.push_back({{"type", 155}, {"name", n + " domain"}, {"lists", {{"Stored In", {n + " store"}}}}});
    defs.push_back({{"type", 156}, {"name", n + " component"}, {"lists", {{"Realises", {n + " domain"}}}}});
    symbols.push_back({{"id", n}, {"type", 616}, {"name", n}, {"x", x}, {"y", 500}, {"w", 400}, {"h", 300}});
    symbols.push_back({{"id", n + ".is"}, {"type", 610}, {"name", n + " IS"}, {"parent", n}, {"x", x - 50}, {"y", 450},
                       {"w", 300}, {"h", 200}});
    symbols.push_back({{"type", 606}, {"name", n + " component"}, {"parent", n + ".is"}, {"x", x - 100}, {"y", 400}});
    x += 500;
  }
  return {{"definitions", defs}, {"diagrams", {{{"type", 161}, {"name", "Compare"}, {"symbols", symbols}}}}};
}

class Comparison : public ::testing::Test {
 public:
  void Load(const json& model, bool open = true) {
    orvane::ImportModel(f.ency(), model.dump(), "model.json");
    if (open) f.ency().OpenDiagram(f.ency().FindDiagram("Compare"));
  }
  void Run() { testing::RunCommand(&clsSolutionComparisonReport::CompareSolutionsOnDiagram); }
  spreadsheet::Sheet& Sheet() {
    auto books = f.excel.Workbooks();
    EXPECT_EQ(books.size(), 1u);
    return *books.at(0)->sheets.at(0);
  }
  // A cell as text: its value, "=..." for a formula, "" when empty.
  std::string At(spreadsheet::Long r, spreadsheet::Long c) {
    const Cell* cell = Sheet().Find(r, c);
    if (!cell) return "";
    switch (cell->kind) {
      case Cell::Kind::Number: return spreadsheet::GeneralNumberText(cell->number);
      case Cell::Kind::Text:
      case Cell::Kind::Formula: return cell->text;
      case Cell::Kind::Boolean: return cell->boolean ? "TRUE" : "FALSE";
      case Cell::Kind::Empty: return "";
    }
    return "";
  }
  const spreadsheet::Format& FormatAt(spreadsheet::Long r, spreadsheet::Long c) {
    const Cell* cell = Sheet().Find(r, c);
    return cell ? cell->format : f.excel.Workbooks().at(0)->normal;
  }

  testing::SessionFixture f;
  orvane::testing::TempDir out;
};

const std::vector<Item> kItems = {{"Cost", "3"}, {"Speed", "2"}, {"Support", "5"}, {"Risk", "1.5"}};

TEST_F(Comparison, SolutionsSharingSomeItemsScoreTheRowsWhereTheirItemsStand) {
  // B lists Speed and Support (its items come sorted by name): Speed stands in
  // row 4, where A listed it, and Support gets the next row.
  Load(Model(kItems, {{"Option A", {"Cost", "Speed"}}, {"Option B", {"Support", "Speed"}}}));
  Run();
  EXPECT_TRUE(f.events.empty());
  EXPECT_EQ(At(1, 1), "Nuvar v4 Solution Comparison");
  EXPECT_EQ(FormatAt(1, 1).fontSize, 20);
  EXPECT_EQ(At(2, 3), "Option A");
  EXPECT_EQ(At(2, 4), "Option B");
  EXPECT_EQ(At(3, 1), "Cost");
  EXPECT_EQ(At(4, 1), "Speed");
  EXPECT_EQ(At(5, 1), "Support");
  EXPECT_EQ(At(3, 2), "3");
  EXPECT_EQ(At(4, 2), "2");
  EXPECT_EQ(At(5, 2), "5");
  EXPECT_EQ(At(6, 2), "Solution Score");
  EXPECT_EQ(At(6, 3), "=SUM(($B$3*$C$3),($B$4*$C$4))");
  EXPECT_EQ(At(6, 4), "=SUM(($B$4*$D$4),($B$5*$D$5))");
  EXPECT_EQ(At(6, 5), "");
  for (int c = 2; c <= 6; ++c) EXPECT_TRUE(FormatAt(6, c).bold) << c;
  EXPECT_FALSE(FormatAt(6, 7).bold);
  // Headers: palette 41 fill, white font.
  for (auto [r, c] : {std::pair{2, 1}, {2, 3}, {2, 4}, {3, 1}, {5, 1}}) {
    EXPECT_EQ(FormatAt(r, c).fillRgb, 0x3366FFu) << r << "," << c;
    EXPECT_EQ(FormatAt(r, c).fontColour.rgb, 0xFFFFFFu);
  }
  EXPECT_EQ(FormatAt(3, 2).pattern, spreadsheet::xlNone);
  // Score cells framed thin; the block (2,1)-(5,4) framed thick.
  using spreadsheet::kBottom, spreadsheet::kLeft, spreadsheet::kRight, spreadsheet::kTop;
  EXPECT_EQ(FormatAt(4, 3).edges[kLeft].weight, 2);
  EXPECT_EQ(FormatAt(4, 3).edges[kBottom].lineStyle, 1);
  EXPECT_EQ(FormatAt(4, 4).edges[kRight].weight, 4);
  EXPECT_EQ(FormatAt(5, 3).edges[kBottom].weight, 4);
  EXPECT_EQ(FormatAt(2, 2).edges[kTop].weight, 4);
  EXPECT_EQ(FormatAt(3, 1).edges[kLeft].weight, 4);
  EXPECT_EQ(FormatAt(3, 2).edges[kRight].lineStyle, spreadsheet::xlNone);
  // Columns fitted to their texts; shown maximised.
  EXPECT_NEAR(Sheet().Width(2), 13.8, 0.5);  // "Solution Score" in bold
  EXPECT_NEAR(Sheet().Width(3), 7.4, 0.5);   // "Option A"
  EXPECT_TRUE(f.excel.Visible(0));
  EXPECT_EQ(f.excel.WindowState(0), -4137);
}

TEST_F(Comparison, EdgeCasesOfTheDiagram) {
  struct Case {
    const char* what;
    json model;
    bool open;
    std::vector<std::vector<std::string>> cells;  // row 1 to 4, columns 1 to 4
  } cases[] = {
      {"no current diagram: the template as it is", Model(kItems, {{"A", {"Cost"}}}), false,
       {{"", "", "", ""}, {"", "", "", ""}, {"", "", "", ""}, {"", "", "", ""}}},
      {"no solutions", Model(kItems, {}), true,
       {{"Nuvar v4 Solution Comparison", "", "", ""}, {"", "", "", ""}, {"", "Solution Score", "", ""}, {"", "", "", ""}}},
      {"a solution without items scores 0", Model(kItems, {{"Empty", {}}, {"A", {"Risk"}}}), true,
       {{"Nuvar v4 Solution Comparison", "", "", ""},
        {"", "", "Empty", "A"},
        {"Risk", "1.5", "", ""},
        {"", "Solution Score", "=0", "=SUM(($B$3*$D$3))"}}},
      {"an item of two solutions is listed once", Model(kItems, {{"A", {"Cost"}}, {"B", {"Cost"}}}), true,
       {{"Nuvar v4 Solution Comparison", "", "", ""},
        {"", "", "A", "B"},
        {"Cost", "3", "", ""},
        {"", "Solution Score", "=SUM(($B$3*$C$3))", "=SUM(($B$3*$D$3))"}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::SessionFixture fx;
    orvane::ImportModel(fx.ency(), c.model.dump(), "model.json");
    if (c.open) fx.ency().OpenDiagram(fx.ency().FindDiagram("Compare"));
    testing::RunCommand(&clsSolutionComparisonReport::CompareSolutionsOnDiagram);
    EXPECT_TRUE(fx.events.empty());
    ASSERT_EQ(fx.excel.Workbooks().size(), 1u);
    auto& sheet = *fx.excel.Workbooks()[0]->sheets[0];
    for (int r = 1; r <= 4; ++r)
      for (int col = 1; col <= 4; ++col) {
        const Cell* cell = sheet.Find(r, col);
        std::string text = !cell ? "" : cell->kind == Cell::Kind::Number ? spreadsheet::GeneralNumberText(cell->number) : cell->text;
        EXPECT_EQ(text, c.cells[r - 1][col - 1]) << "row " << r << " column " << col;
      }
    EXPECT_TRUE(fx.excel.Visible(0));
    EXPECT_EQ(fx.excel.WindowState(0), -4137);
  }
}

TEST_F(Comparison, NamesThatLookLikeFormulasOrNumbersStayTexts) {
  Load(Model({{"=1+1", "1"}, {"+Cost", "2"}, {"-Speed", "3"}, {"@Sum", "4"}, {"007", "5"}, {"Tab\tand\r\nbreak", "6"}},
             {{"=HYPERLINK(\"x\")", {"=1+1", "+Cost", "-Speed", "@Sum", "007", "Tab\tand\r\nbreak"}}}));
  Run();
  for (int r = 3; r <= 8; ++r) EXPECT_EQ(Sheet().Find(r, 1)->kind, Cell::Kind::Text) << r;
  EXPECT_EQ(At(8, 1), "Tab\tand\r\nbreak");
  EXPECT_EQ(Sheet().Find(2, 3)->kind, Cell::Kind::Text);
  EXPECT_EQ(At(2, 3), "=HYPERLINK(\"x\")");
  EXPECT_EQ(At(3, 1), "+Cost");  // sorted by character code
  EXPECT_EQ(At(7, 1), "@Sum");
  EXPECT_EQ(Sheet().Find(3, 2)->kind, Cell::Kind::Number);
}

TEST_F(Comparison, AFailingStepIsShownAndTheRunGoesOn) {
  // The diagram cannot be saved (it is locked): the failure is shown in a
  // plain stop box and the report goes on with the next step.
  Load(Model(kItems, {{"Option A", {"Cost"}}}));
  f.ency().SetLockState(f.ency().FindDiagram("Compare"), "", 1, "");
  Run();
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.events[0],
            "box [Orvane for Nuvar 11.4.2.4] There was an unknown error. Contact your administrator\r\n"
            "Update access not available: LI Scenario \"Compare\" (10) is locked {16} -> OK");
  EXPECT_EQ(At(2, 3), "Option A");
  EXPECT_EQ(At(3, 1), "Cost");
  EXPECT_EQ(At(4, 3), "=SUM(($B$3*$C$3))");
}

// The saved file through two readers of its own: openpyxl sees the values,
// formulas with their cached results and the formats; LibreOffice, which
// recalculates on load, computes every formula to the cached value, with
// score cells filled in as a user would.
TEST_F(Comparison, RealReadersSeeTheWorkbookAndComputeTheCachedScores) {
  Load(Model(kItems, {{"Option A", {"Cost", "Speed"}}, {"Option B", {"Support", "Speed", "Risk"}}, {"Option C", {}}}));
  Run();
  // Rows: Cost 3, Speed 4, Risk 5, Support 6 (B's items sorted: Risk, Speed, Support).
  auto& sheet = Sheet();
  const auto& blank = f.excel.Workbooks()[0]->normal;
  double scores[4][2] = {{4, 1}, {5, 2}, {2, 3}, {1, 4}};  // rows 3..6, columns C and D
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 2; ++c) {
      Cell& cell = sheet.At(r + 3, c + 3, blank);
      cell.kind = Cell::Kind::Number;
      cell.number = scores[r][c];
    }
  auto saved = f.excel.SaveAll(out.path().string());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].path, out.File("SolutionScore1.xlsx"));
  ASSERT_EQ(saved[0].sheets.size(), 1u);
  EXPECT_EQ(saved[0].sheets[0], std::make_pair(std::string("Solution Comparison"), std::string("A1:E7")));

  json book = testing::ReadWithOpenpyxl(saved[0].path);
  const json& cells = book["sheets"][0]["cells"];
  EXPECT_EQ(cells["A1"]["value"], "Nuvar v4 Solution Comparison");
  EXPECT_EQ(cells["A1"]["font"], json::parse(R"(["Arial", 20.0, false, null])"));
  EXPECT_EQ(cells["C7"]["formula"], "=SUM(($B$3*$C$3),($B$4*$C$4))");
  EXPECT_EQ(cells["C7"]["cached"], 3 * 4 + 2 * 5);
  EXPECT_EQ(cells["D7"]["formula"], "=SUM(($B$5*$D$5),($B$4*$D$4),($B$6*$D$6))");
  EXPECT_EQ(cells["D7"]["cached"], 2 * 2 + 1.5 * 3 + 5 * 4);
  EXPECT_EQ(cells["E7"]["formula"], "=0");
  EXPECT_EQ(cells["E7"]["cached"], 0);
  EXPECT_EQ(cells["B7"]["font"][2], true);
  EXPECT_EQ(cells["A3"]["fill"], json::parse(R"(["solid", "3366FF"])"));
  EXPECT_EQ(cells["A3"]["font"][3], "FFFFFF");
  EXPECT_EQ(cells["C4"]["border"], json::parse(R"({"left": "thin", "top": "thin", "bottom": "thin", "right": "thin"})"));
  EXPECT_EQ(cells["E6"]["border"], json::parse(R"({"left": "thin", "top": "thin", "bottom": "thick", "right": "thick"})"));
  EXPECT_EQ(cells["B6"]["value"], 5);
  EXPECT_TRUE(book["sheets"][0]["widths"].contains("A"));

  auto calc = testing::RecalculateWithCalc(saved[0].path);
  const auto& rows = calc.at("Solution Comparison");
  ASSERT_GE(rows.size(), 7u);
  EXPECT_THAT(rows[6], ElementsAre("", "Solution Score", "22", "28.5", "0"));
  for (const char* c : {"C7", "D7", "E7"}) {
    int col = c[0] - 'A';
    EXPECT_EQ(std::stod(rows[6][col]), cells[c]["cached"].get<double>()) << c;
  }
}

}  // namespace
}  // namespace nuvar
