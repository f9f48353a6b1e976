// The BIS information-object workbook (command RunBISIOReport): four sheets
// of "BISIOReport.XLT" filled from the encyclopedia: the Business Information
// Services and the information objects with their name, reference,
// description and characteristics; the LIC matrix (information object in,
// row, to information object out, column, listing the BISs between them);
// the LBISC matrix (producing BIS, row, to consuming BIS, column, listing
// the information objects passed). Left open, unsaved, in the visible and
// maximised spreadsheet application.
#pragma once

#include <string>
#include <vector>

#include "platform/late_bound.h"

namespace nuvar {

class clsBISIO final : public platform::IDispatch {
 public:
  // By name, as the tool calls a public class: "RunBISIOReport", "ExcelStart".
  platform::Variant Invoke(const std::string& member, std::vector<platform::Variant>& args) override;
  std::vector<std::string> MemberNames() const override { return {"RunBISIOReport", "ExcelStart"}; }

  // Starts the application and fills the four sheets; each sheet handles its
  // own failures, so a failing sheet does not stop the others. Nothing is raised.
  void RunBISIOReport();
  // Starts the application (visible) with a new workbook from the template,
  // maximised. False, with no message, when either fails.
  bool ExcelStart();

 private:
  void FillCharacteristicsSheet(const std::string& strSheetName, platform::Long lngDefinitionType);
  void FillLICSheet();
  void FillLBISCSheet();

  platform::LateObject objExcel;
  platform::LateObject objWorkbook;
};

}  // namespace nuvar
