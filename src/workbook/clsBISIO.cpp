/*
 * Fills four sheets of a new Excel workbook: two plain lists of definitions and two matrices that
 * show which objects or services are linked. RunBISIOReport starts Excel first, because each sheet
 * is reached through the workbook that ExcelStart stores in the object. The matrix methods collect
 * their links in memory, number the row and column headers, and then let WriteLinks turn names
 * into cell positions. Each sheet handles its own automation errors, so one that fails does not
 * keep the next from being filled.
 */
#include "workbook/clsBISIO.h"

#include <unordered_map>
#include <vector>

#include "common/basCommon.h"
#include "common/working_model.h"
#include "host/clsStatusMgr.h"
#include "host/errors.h"
#include "host/session.h"
#include "platform/dialogs.h"
#include "workbook/cell_values.h"

namespace nuvar {

using platform::LateObject;
using platform::Long;
using platform::Variant;

namespace {

constexpr const char* kTemplate = "\\BISIOReport.XLT";
constexpr Long kBisType = 147;
constexpr Long kInformationObjectType = 144;
// Column 1 of a matrix holds the row headers, so 255 entries reach column 256, the last one of an
// .xls sheet.
constexpr Long kMaxDefinitions = 255;
constexpr Long kHeaderFill = 36;
// Excel is driven late bound, without its type library, so its constants are spelled out here by
// value.
constexpr Long xlSolid = 1;
constexpr Long xlMaximized = -4137;
constexpr Long xlTop = -4160;
constexpr const char* kUnknownError = "There was an unknown error. Contact your administrator";

std::shared_ptr<host::IObjectList> AllDefinitions(Long type) {
  // Read-only opening is meant for the query alone and is switched off before ReadAll runs.
  ReadOnlyOpening reads;
  auto defs = gApp->Encyclopedia()->GetFilteredDefinitions("", type);
  reads.Off();
  defs->ReadAll();
  return defs;
}

// A definition's reference: its "Reference" property, or its name when that is empty.
std::string ReferenceOf(host::IObject& def) {
  std::string ref = def.GetProperty("Reference");
  return ref.empty() ? def.Name() : ref;
}

// The key of a pair of names. Both are joined by a full stop; a name that
// holds a full stop itself is preceded by its length, so that the pairs
// ("a.b", "c") and ("a", "b.c") keep keys of their own.
std::string PairKey(const std::string& a, const std::string& b) {
  // ("a.b", "c") gives "3:a.b.c" and ("a", "b.c") gives "1:a.b.c"; without the length both would
  // be "a.b.c". A key without a length holds exactly one full stop and a key with one at least
  // two, so the two forms cannot meet.
  if (a.find('.') == std::string::npos && b.find('.') == std::string::npos) return a + "." + b;
  return std::to_string(a.size()) + ":" + a + "." + b;
}

// The header cell style of both matrices.
void HeaderFill(const LateObject& cell) {
  LateObject interior = cell.Get("Interior");
  interior.Let("ColorIndex", kHeaderFill);
  interior.Let("Pattern", xlSolid);
}

// The callers must have numbered their headers first: strObjectInformation of a row or column
// record holds its position as text by now, and every name in a link must be found there. In a
// link the same field holds the text for the cell.
void WriteLinks(const LateObject& sheet, clsObjects& links, clsObjects& rows, clsObjects& columns, bool producerRows) {
  for (const Variant& v : links) {
    auto link = platform::As<clsObject>(v.ToObject());
    // LIC: name = input object (row), class = output object (column).
    // LBISC: name = consumer (column), class = producer (row).
    const std::string& rowName = producerRows ? link->strObjectClass : link->strObjectName;
    const std::string& columnName = producerRows ? link->strObjectName : link->strObjectClass;
    // Headers fill row 2 and column 1, so position 1 lies in row 3 and column 2.
    Long row = std::stol(rows.Item(Variant(rowName))->strObjectInformation) + 2;
    Long column = std::stol(columns.Item(Variant(columnName))->strObjectInformation) + 1;
    LateObject cell = sheet.Get("Cells", {row, column});
    cell.Let("Value", CellText(link->strObjectInformation));
    cell.Let("VerticalAlignment", xlTop);
    cell.Let("WrapText", true);
  }
}

}  // namespace

// The entry point for calls by name. It knows two members, both without arguments, and raises an
// automation error for anything else.
Variant clsBISIO::Invoke(const std::string& member, std::vector<Variant>& args) {
  if (member != "RunBISIOReport" && member != "ExcelStart")
    throw platform::AutomationError(platform::kErrNoSuchMember,
                                    "Object doesn't support this property or method: clsBISIO." + member, kAddinSource);
  if (!args.empty()) RaiseWrongArgumentCount(member, kAddinSource);
  if (member == "ExcelStart") return Variant(ExcelStart());
  RunBISIOReport();
  return Variant();
}

bool clsBISIO::ExcelStart() {
  std::string path = AddinFolder() + kTemplate;
  try {
    objExcel = LateObject::Create("Excel.Application");
    objExcel.Let("Visible", true);
    // Add with a path makes a new workbook based on the template, so the report does not write
    // into the template file itself.
    objWorkbook = objExcel.Get("Workbooks").Get("Add", {path});
    objExcel.Let("WindowState", xlMaximized);
    return true;
  } catch (const platform::AutomationError&) {
    // The caller gets false and ends the report without a message.
    return false;
  }
}

void clsBISIO::RunBISIOReport() {
  if (!ExcelStart()) return;
  FillCharacteristicsSheet("Business Information Services", kBisType);
  FillCharacteristicsSheet("Information Object", kInformationObjectType);
  FillLICSheet();
  FillLBISCSheet();
}

void clsBISIO::FillCharacteristicsSheet(const std::string& strSheetName, Long lngDefinitionType) {
  try {
    auto defs = AllDefinitions(lngDefinitionType);
    LateObject sheet = objWorkbook.Get("Worksheets").Get("Item", {strSheetName});
    // Too many definitions bring a message but do not stop the sheet: with 256 of them the first
    // 255 are written, in rows 4 to 258.
    if (defs->Count() > kMaxDefinitions)
      gStatusMgr->OrvMsgBox("Maximum number of Information Objects that can be handled is 255", platform::kButtonsOK,
                            kProductTitle);
    Long row = 3;
    Long count = 0;
    for (auto obj : *defs) {
      if (++count > kMaxDefinitions) break;
      std::string governance = obj->GetProperty("Governance Characteristics");
      std::string security = obj->GetProperty("Security Characteristics");
      // Both texts share one cell, on separate lines when both are filled; otherwise the cell
      // takes whichever there is, without a stray line break.
      std::string characteristics = !governance.empty() && !security.empty() ? governance + kCrLf + security
                                    : !governance.empty()                   ? governance
                                                                            : security;
      ++row;
      sheet.Let("Cells", {row, 1}, CellText(obj->Name()));
      sheet.Let("Cells", {row, 2}, CellText(obj->GetProperty("Reference")));
      sheet.Let("Cells", {row, 3}, CellText(obj->GetProperty("Description")));
      sheet.Let("Cells", {row, 4}, CellText(characteristics));
    }
  } catch (const platform::AutomationError&) {
    // The sheet stops where it was; the report goes on with the next one.
  }
}

void clsBISIO::FillLICSheet() {
  try {
    LateObject sheet = objWorkbook.Get("Worksheets").Get("Item", {std::string("LIC Interaction Model")});
    sheet.Get("Columns", {1}).Let("ColumnWidth", Long(20));
    sheet.Get("Rows", {2}).Let("RowHeight", Long(130));
    auto bises = AllDefinitions(kBisType);

    clsObjects objects, links;
    // Every input of a service is paired with each of its outputs. If R1 turns A into B and C, and
    // R2 turns A into B, cell A/B reads "R1,", then "R2" on the next line, and A/C reads "R1".
    // Outputs are visited only inside the loop over inputs, so a service without inputs adds
    // nothing.
    for (auto b : *bises) {
      auto inputs = b->GetPropertyAsCollection("Inputs");
      auto outputs = b->GetPropertyAsCollection("Outputs");
      std::string reference = ReferenceOf(*b);
      for (auto i : *inputs) {
        objects.Add(i->Name(), std::to_string(i->OrvClass()), std::to_string(i->OrvType()), "", i->Name());
        for (auto o : *outputs) {
          objects.Add(o->Name(), std::to_string(o->OrvClass()), std::to_string(o->OrvType()), "", o->Name());
          std::string key = PairKey(i->Name(), o->Name());
          if (auto link = links.Item(Variant(key))) link->strObjectInformation += ",\n" + reference;
          else links.Add(i->Name(), o->Name(), "", reference, key);
        }
      }
    }

    // Checked before the headers are written, so a matrix that is too large stays empty instead of
    // being cut off.
    if (objects.Count() > kMaxDefinitions) {
      gStatusMgr->OrvMsgBox(std::string("The limit of 255 Information Objects in the LIC Interaction report has been exceeded") +
                                kCrLf + "unable to proceed with report",
                            platform::kButtonsOK, "");
      return;
    }
    Long n = 0;
    for (const Variant& v : objects) {
      auto obj = platform::As<clsObject>(v.ToObject());
      // Replaces the empty text given at Add with the position that WriteLinks reads. The same
      // objects head both rows and columns, so one number serves for both.
      obj->strObjectInformation = std::to_string(++n);
      LateObject rowHeader = sheet.Get("Cells", {n + 2, Long(1)});
      rowHeader.Let("Value", CellText(obj->strObjectName));
      HeaderFill(rowHeader);
      rowHeader.Get("Rows").Call("AutoFit");
      LateObject columnHeader = sheet.Get("Cells", {Long(2), n + 1});
      columnHeader.Let("Value", CellText(obj->strObjectName));
      columnHeader.Let("ColumnWidth", Long(5));
      HeaderFill(columnHeader);
    }
    WriteLinks(sheet, links, objects, objects, false);
  } catch (const platform::AutomationError& e) {
    gStatusMgr->OrvMsgBox(std::string(kUnknownError) + kCrLf + e.description, platform::kIconStop, kProductTitle);
  }
}

void clsBISIO::FillLBISCSheet() {
  try {
    LateObject sheet = objWorkbook.Get("Worksheets").Get("Item", {std::string("LBISC Interaction Model")});
    sheet.Get("Columns", {1}).Let("ColumnWidth", Long(28));
    sheet.Get("Rows", {2}).Let("RowHeight", Long(146));
    auto bises = AllDefinitions(kBisType);

    clsObjects bisList, inputs, outputs, links;
    for (auto b : *bises) {
      const std::string bisName = b->Name();
      // Both lists reuse the record's fields: strObjectTypeNumber carries the object's reference
      // and strObjectInformation the name of the service. The service is part of the key, so an
      // object used by several services gets a record for each.
      for (auto [property, list] : {std::pair{"Inputs", &inputs}, std::pair{"Outputs", &outputs}}) {
        auto entries = b->GetPropertyAsCollection(property);
        for (auto io : *entries)
          list->Add(io->Name(), "", ReferenceOf(*io), bisName, PairKey(io->Name(), bisName));
      }
      bisList.Add(bisName, std::to_string(b->OrvClass()), std::to_string(b->OrvType()), "", bisName);
    }

    // Each input record with every output record of the same name (exactly),
    // both in list order: the outputs are grouped by name once, so that an
    // input meets only its own object's outputs.
    std::unordered_map<std::string, std::vector<clsObjectPtr>> outputsByName;
    for (const Variant& sv : outputs) {
      auto s = platform::As<clsObject>(sv.ToObject());
      outputsByName[s->strObjectName].push_back(s);
    }
    for (const Variant& rv : inputs) {
      auto r = platform::As<clsObject>(rv.ToObject());
      auto same = outputsByName.find(r->strObjectName);
      if (same == outputsByName.end()) continue;
      for (const clsObjectPtr& s : same->second) {
        // The consumer comes first and the producer second. If P outputs an object that C takes as
        // input, its reference lands in row P, column C, and a further object between the two goes
        // on a new line. A service that takes in its own output gets a cell on the diagonal.
        std::string key = PairKey(r->strObjectInformation, s->strObjectInformation);
        if (auto link = links.Item(Variant(key))) link->strObjectInformation += "\n" + s->strObjectTypeNumber;
        else links.Add(r->strObjectInformation, s->strObjectInformation, "", s->strObjectTypeNumber, key);
      }
    }

    if (bisList.Count() > kMaxDefinitions) {
      gStatusMgr->OrvMsgBox(
          std::string("The limit of 255 Information Objects in the LBISC Interaction Model report has been exceeded") + kCrLf +
              "unable to proceed with report",
          platform::kButtonsOK, "");
      return;
    }
    Long n = 0;
    for (const Variant& v : bisList) {
      auto bis = platform::As<clsObject>(v.ToObject());
      // The links refer to services by name, so numbering them only now, after the links are
      // built, does not disturb them.
      bis->strObjectInformation = std::to_string(++n);
      LateObject rowHeader = sheet.Get("Cells", {n + 2, Long(1)});
      rowHeader.Let("Value", CellText(bis->strObjectName));
      HeaderFill(rowHeader);
      rowHeader.Get("Rows").Call("AutoFit");
      LateObject columnHeader = sheet.Get("Cells", {Long(2), n + 1});
      columnHeader.Let("Value", CellText(bis->strObjectName));
      columnHeader.Let("ColumnWidth", Long(5));
      HeaderFill(columnHeader);
      columnHeader.Let("HorizontalAlignment", Long(1));
      columnHeader.Let("VerticalAlignment", Long(-4107));
      columnHeader.Let("Orientation", Long(90));
      columnHeader.Let("ReadingOrder", Long(-5002));
      LateObject font = columnHeader.Get("Font");
      font.Let("Name", Variant("Arial"));
      font.Let("Size", Long(7));
    }
    // The last argument makes producers the rows here, the reverse of how the fields are read for
    // the LIC sheet.
    WriteLinks(sheet, links, bisList, bisList, true);
  } catch (const platform::AutomationError&) {
    // The sheet stops where it was; the report goes on.
  }
}

}  // namespace nuvar
