// The solution comparison workbook (command CompareSolutions): one column per
// solution symbol (type 616) of the current diagram, the items a fixed chain
// of relations leads to from each solution listed once with their "Rating",
// framed empty score cells for the user, and per solution a formula adding up
// rating times score over its items. The workbook is made in the spreadsheet
// application from "SolutionScore.xlt" and left open, unsaved.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/Collection.h"
#include "host/object_model.h"
#include "platform/late_bound.h"

namespace nuvar {

class clsSolutionComparisonReport final : public platform::Object {
 public:
  // Fills and shows the workbook. Failures are shown in a stop box ("There
  // was an unknown error. Contact your administrator") and the run goes on
  // with the next step; nothing is raised.
  void CompareSolutionsOnDiagram();

  // Starts the spreadsheet application hidden and minimised with a new
  // workbook from the template and its first worksheet active. False, with
  // no message, when the application or the template is missing.
  bool ExcelStart(platform::LateObject& oExcel, platform::LateObject& oWorkbook, platform::LateObject& oWorksheet);

 private:
  void ExcelFinish();
  void FormatComparisonSheet();
  // The row from 3 to lngLastRow where the item's name stands in column 1,
  // or 0 (the names compared exactly).
  platform::Long ListedRow(const std::shared_ptr<host::IObject>& item, platform::Long lngLastRow) const;
  // The item definitions of a solution symbol (two report queries), or nothing.
  std::shared_ptr<Collection> GetSolutionItems(platform::Long lngSolutionDDID);

  std::string strTemplatePath;
  platform::LateObject objExcel, objWorkbook, objWorksheet;
  platform::Long lngNextItemRow = 3;
  platform::Long lngSolutionColumn = 3;
  std::vector<std::string> strFormulas;
  // The names written into column 1, with their rows: what IsItemListed
  // would find reading the column back.
  std::unordered_map<std::string, platform::Long> listed_;
};

}  // namespace nuvar
