// The report language's XML writer: the last stage (see report.h). It writes
// the rows an evaluation answered as the tool's report document:
//
//   <OrvReport>
//     <OrvLevel>
//       <OrvItem Class="3">
//         <OrvProperty OrvPrpName="Name" OrvPrpValue="Order"/>   one per selected column
//         <OrvLevel>...</OrvLevel>   the next level's items related to this one, when
//       </OrvItem>                   the query has a next level (empty when none are)
//     </OrvLevel>
//   </OrvReport>
#pragma once

#include <string>

#include "orvane/report/evaluator.h"

namespace orvane::report {

enum class XmlLayout {
  Compact,   // no white space between elements (what ExecuteReportString answers)
  Indented,  // one element a line, indented by two blanks (for people)
};

// The report document, UTF-8, with an XML declaration. Values are written as
// they are; the characters XML reserves are escaped. Writes nothing for a
// value beyond its level's columns and an empty value for a missing one.
// Never recurses per level: any depth of query can be written.
std::string WriteReportXml(const ReportResult& result, XmlLayout layout = XmlLayout::Compact);

}  // namespace orvane::report
