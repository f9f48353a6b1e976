/*
 * Builds a scoring sheet from the current diagram: every solution symbol takes a column from 3 on,
 * every distinct item name a row from 3 on, and a row of formulas goes beneath the items.
 * CompareSolutionsOnDiagram starts the spreadsheet application hidden, fills the sheet, has it
 * formatted and then shows it. The members lngNextItemRow and lngSolutionColumn advance during the
 * filling and end one past the last used row and column. The formatting derives its ranges from
 * them, so it must run after the filling. A failed start ends the run without a message.
 */
#include "workbook/clsSolutionComparisonReport.h"

#include <set>

#include "host/session.h"
#include "platform/dialogs.h"
#include "report_query/clsRGManager.h"
#include "workbook/cell_values.h"

namespace nuvar {

using platform::LateObject;
using platform::Long;
using platform::Variant;

namespace {

constexpr const char* kTemplate = "SolutionScore.xlt";
constexpr Long kSolutionSymbol = 616;
constexpr const char* kTitle = "Nuvar v4 Solution Comparison";
constexpr const char* kUnknownError = "There was an unknown error. Contact your administrator";

// The spreadsheet's constants as this report passes them.
constexpr Long xlMinimized = -4140;
constexpr Long xlMaximized = -4137;
constexpr Long xlContinuous = 1;
constexpr Long xlThin = 2;
constexpr Long xlThick = 4;
constexpr Long xlColorIndexAutomatic = -4105;
constexpr Long kEdges[] = {9, 8, 7, 10};  // bottom, top, left, right
constexpr Long kScoreEdges[] = {9, 8, 7, 10, 11, 12};  // and the inside vertical and horizontal lines

// A failure of this report: a plain stop box, not the status manager's.
void UnknownError(const std::string& description) {
  platform::Dialogs().MsgBox(std::string(kUnknownError) + kCrLf + description, platform::kIconStop, kProductTitle, "", 0);
}

// Runs one step; a failure is shown and the run goes on with the next step.
template <class F>
void Step(F&& f) {
  // Only AutomationError is caught; any other exception passes through. Variables that the step
  // was to set keep the values they had, so callers give them a usable start such as a null
  // pointer or 0 and test them afterwards.
  try {
    f();
  } catch (const platform::AutomationError& e) {
    UnknownError(e.description);
  }
}

std::string Id(Long ddid) { return std::to_string(ddid); }

}  // namespace

bool clsSolutionComparisonReport::ExcelStart(LateObject& oExcel, LateObject& oWorkbook, LateObject& oWorksheet) {
  try {
    oExcel = LateObject::Create("Excel.Application");
    oWorkbook = oExcel.Get("workbooks").Get("Add", {strTemplatePath});
    // The application stays hidden and minimised while it is filled; ExcelFinish undoes both.
    oExcel.Let("Visible", false);
    std::string name = oWorkbook.Get("Worksheets").Get("Item", {1}).Call("Name").ToText();
    oWorksheet = oWorkbook.Get("Worksheets", {name});
    oWorksheet.Call("Activate");
    oExcel.Let("Visible", false);
    oExcel.Let("WindowState", xlMinimized);
    return true;
  } catch (const platform::AutomationError&) {
    return false;
  }
}

// Runs even when there is no current diagram or some steps failed, since otherwise the application
// would stay open but invisible.
void clsSolutionComparisonReport::ExcelFinish() {
  try {
    objExcel.Let("Visible", true);
    objExcel.Let("WindowState", xlMaximized);
  } catch (const platform::AutomationError& e) {
    UnknownError(e.description);
  }
}

Long clsSolutionComparisonReport::ListedRow(const std::shared_ptr<host::IObject>& item, Long lngLastRow) const {
  // Item rows start at 3, so 0 is free to mean "not listed".
  auto it = listed_.find(item->Name());
  return it != listed_.end() && it->second <= lngLastRow ? it->second : 0;
}

// Works in two stages: the first query leads from the solution symbol to its component definitions
// (type 156), the second from each of those to the items (type 676). The result is null when the
// first stage fails or finds nothing, and the caller treats that as a solution without items.
std::shared_ptr<Collection> clsSolutionComparisonReport::GetSolutionItems(Long lngSolutionDDID) {
  clsRGManager rg;
  std::shared_ptr<Collection> colDefinitions, colItems;
  Step([&] {
    // Goes down the diagram from the solution symbol through its child symbols of type 610 to
    // their children of type 606, then across to the definitions behind them.
    std::string q = std::string("TABULAR 1 { ") + "WHERE Class = Symbol  WHERE \"Identity\" = " + Id(lngSolutionDDID) + " " +
                    "JOIN WHERE RELATION = \"is parent of\" JOIN WHERE Class = Symbol WHERE \"Type Number\" = 610 JOIN WHERE "
                    "RELATION = \"is parent of\" JOIN WHERE Class = Symbol WHERE \"Type Number\" = 606 JOIN " +
                    "WHERE RELATION = \"defined by\" JOIN SELECT \"Identity\" LEGEND \"OrvTargetID\" WHERE Class = Definition "
                    "WHERE \"Type Number\" = 156 " +
                    kCrLf + "}";
    rg.ExecuteReport(q, colDefinitions);
  });
  if (!colDefinitions || colDefinitions->Count() == 0) return nullptr;
  for (const Variant& v : *colDefinitions) {
    Step([&] {
      auto def = platform::As<host::IObject>(v.ToObject());
      // Follows "uses" from 156 through 155 and 765 to 679, then turns round with "used by" to
      // reach whatever definitions refer to that 679, and takes the type 676 definitions those
      // use.
      std::string q = std::string("TABULAR 1 ") + "{ WHERE Class = Definition WHERE \"Type Number\" = 156 WHERE \"Identity\" = " +
                      Id(def->ddid()) + " " +
                      "JOIN WHERE RELATION = \"uses\" JOIN WHERE Class = Definition WHERE \"Type Number\" = 155 JOIN WHERE "
                      "RELATION = \"uses\" JOIN WHERE Class = Definition " +
                      "WHERE \"Type Number\" = 765 JOIN WHERE RELATION = \"uses\" JOIN WHERE Class = Definition WHERE \"Type "
                      "Number\" = 679 JOIN WHERE RELATION = \"used by\" JOIN " +
                      "WHERE Class = Definition JOIN WHERE RELATION = \"uses\" JOIN SELECT \"Identity\" LEGEND \"OrvTargetID\" "
                      "WHERE Class = Definition WHERE \"Type Number\" = 676 " +
                      kCrLf + "}";
      rg.ExecuteReport(q, colItems);
    });
  }
  return colItems;
}

void clsSolutionComparisonReport::CompareSolutionsOnDiagram() {
  strTemplatePath = AddinFolder() + "\\" + kTemplate;
  if (!ExcelStart(objExcel, objWorkbook, objWorksheet)) return;

  LateObject objRow2, objNameColumn, objRatingColumn;
  Step([&] {
    // Cells with one index counts along the range it is asked of, so index 5 is E2 on row 2 and A5
    // on column 1.
    objRow2 = objWorksheet.Get("Rows", {2});
    objNameColumn = objWorksheet.Get("Columns", {1});
    objRatingColumn = objWorksheet.Get("Columns", {2});
  });
  lngNextItemRow = 3;
  lngSolutionColumn = 3;
  // Rows noted in an earlier run belong to another workbook, so they must be forgotten together
  // with the counters.
  listed_.clear();

  std::shared_ptr<host::IDiagram> dgm;
  Step([&] { dgm = gApp->Encyclopedia()->GetCurrentDiagram(); });
  if (dgm) {
    // A diagram that cannot be saved is reported, and its symbols are read all the same.
    Step([&] { dgm->save(); });
    std::shared_ptr<host::IObjectList> symbols;
    Long n = 0;
    Step([&] {
      symbols = dgm->GetFilteredSymbols("", Variant(kSolutionSymbol));
      symbols->ReadAll();
      // Set last, so a failure in reading the symbols leaves n at 0 and no solution column is
      // filled.
      n = symbols->Count();
    });
    // The vector is indexed by sheet column. With n = 2 it has 6 entries: columns 3 and 4 receive
    // formulas and column 5 stays empty.
    strFormulas.assign(static_cast<std::size_t>(n) + 4, std::string());

    for (Long s = 1; s <= n; ++s) {
      std::shared_ptr<host::IObject> sym;
      Step([&] { sym = symbols->Item(s); });
      if (!sym) {
        // A symbol that cannot be read still uses up its column, which keeps symbol s in column s
        // + 2.
        ++lngSolutionColumn;
        continue;
      }
      Step([&] { objRow2.Let("Cells", {lngSolutionColumn}, CellText(sym->Name())); });
      std::shared_ptr<Collection> items;
      Step([&] { items = GetSolutionItems(sym->ddid()); });

      // Each term takes the rating and the score from the row where the
      // item's name stands, so that solutions listing their items in another
      // order, or sharing only some of them, score their own rows; an item
      // met twice counts once.
      std::vector<std::string> terms;
      std::set<Long> rows;
      if (items) {
        for (const Variant& v : *items) {
          Step([&] {
            auto item = platform::As<host::IObject>(v.ToObject());
            Long row = ListedRow(item, lngNextItemRow);
            if (!row) {
              row = lngNextItemRow;
              // The name and the rating are written in steps of their own, so if either fails the
              // row is still recorded and counted, and later solutions refer to the same row.
              Step([&] { objNameColumn.Let("Cells", {row}, CellText(item->Name())); });
              Step([&] { objRatingColumn.Let("Cells", {row}, CellNumber(item->GetProperty("Rating"))); });
              listed_.emplace(item->Name(), row);
              ++lngNextItemRow;
            }
            // This return leaves only the lambda, so the loop goes on with the next item.
            if (!rows.insert(row).second) return;
            // The addresses are absolute, such as $B$3 for the rating and $C$3 for the score. The
            // score cell is still empty; the user fills it in later.
            std::string rating = objWorksheet.Get("Cells", {row, 2}).Call("address").ToText();
            std::string score = objWorksheet.Get("Cells", {row, lngSolutionColumn}).Call("address").ToText();
            terms.push_back("(" + rating + "*" + score + ")");
          });
        }
      }
      // A solution without items scores 0: "=SUM()" is not a formula the
      // spreadsheet programs accept, nor is a trailing empty argument one
      // all of them compute.
      std::string formula;
      // Items in rows 3 and 4 of solution column 3 give "=SUM(($B$3*$C$3),($B$4*$C$4))".
      for (auto& t : terms) formula += (formula.empty() ? "" : ",") + t;
      strFormulas[lngSolutionColumn] = terms.empty() ? "=0" : "=SUM(" + formula + ")";
      ++lngSolutionColumn;
    }

    // The formulas are held back until here because their row, the first one under the items, is
    // known only once every solution has been read. The loop goes one column past the last
    // solution, where the entry is empty.
    for (Long c = 3; c <= n + 3; ++c)
      Step([&] { objWorksheet.Let("Cells", {lngNextItemRow, c}, Variant(strFormulas[c])); });
    Step([&] {
      objWorksheet.Let("Cells", {lngNextItemRow, 2}, Variant("Solution Score"));
      LateObject from = objWorksheet.Get("Cells", {lngNextItemRow, 2});
      // With two solutions and three items the bold range is B6:F6.
      LateObject to = objWorksheet.Get("Cells", {lngNextItemRow, n + 4});
      objWorksheet.Get("Range", {from.object(), to.object()}).Get("Font").Let("Bold", true);
    });
    FormatComparisonSheet();
  }
  ExcelFinish();
}

void clsSolutionComparisonReport::FormatComparisonSheet() {
  // One handler covers the whole method, so the first failure is shown and the remaining
  // formatting, the title included, is skipped.
  try {
    // With three items and two solutions the counters stand at 6 and 5, giving R = 5 and C = 4;
    // the score row lies just below R.
    const Long R = lngNextItemRow - 1;
    const Long C = lngSolutionColumn - 1;
    auto cell = [&](Long r, Long c) { return objWorksheet.Get("Cells", {r, c}).object(); };
    auto range = [&](Long r1, Long c1, Long r2, Long c2) { return objWorksheet.Get("Range", {cell(r1, c1), cell(r2, c2)}); };

    // Fitting comes after the score row is bold, so its label is measured as it will appear, and
    // before the title is written, so the long title in A1 does not widen the name column.
    for (Long c = 1; c <= C + 1; ++c) objWorksheet.Get("Columns", {c}).Call("AutoFit");

    // The first pair is the name column from row 2 down, the second the heading row; they share
    // cell A2.
    for (auto [r2, c2] : {std::pair{R, Long(1)}, std::pair{Long(2), C}}) {
      LateObject r = range(2, 1, r2, c2);
      r.Get("Interior").Let("ColorIndex", Long(41));
      r.Get("Font").Let("ColorIndex", Long(2));
    }

    // Every score cell framed thin on its four edges: the range's outer edges
    // and the lines inside it, which frame each cell as a frame per cell would.
    LateObject scores = range(3, 3, R, C);
    for (Long edge : kScoreEdges) {
      LateObject b = scores.Get("Borders", {edge});
      b.Let("LineStyle", xlContinuous);
      b.Let("Weight", xlThin);
      b.Let("ColorIndex", xlColorIndexAutomatic);
    }

    // Must follow the thin borders, because the block's right and bottom edges are also edges of
    // score cells and the later weight wins. With R = 5 and C = 4, D4 ends up thick on the right
    // while C4 stays thin on the left.
    LateObject frame = range(2, 1, R, C);
    for (Long edge : kEdges) {
      LateObject b = frame.Get("Borders", {edge});
      b.Let("LineStyle", xlContinuous);
      b.Let("Weight", xlThick);
      b.Let("ColorIndex", xlColorIndexAutomatic);
    }

    LateObject title = objWorksheet.Get("Cells", {1, 1});
    title.Let("Value", Variant(kTitle));
    title.Get("Font").Let("Size", Long(20));
  } catch (const platform::AutomationError& e) {
    UnknownError(e.description);
  }
}

}  // namespace nuvar
