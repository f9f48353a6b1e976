// The tool's report language, run as four stages that can each be used and
// tested alone:
//   lexer.h       text -> tokens
//   parser.h      tokens -> syntax tree (ast.h), or a SyntaxError
//   evaluator.h   syntax tree -> checked Plan, or a PlanError; Plan -> rows
//   xml_writer.h  rows -> the OrvReport document
// RunReport chains them for EncyclopediaImpl::ExecuteReportString and the
// CLI. docs/report-language.md describes the language.
#pragma once

#include <string>

#include "orvane/model/encyclopedia.h"

namespace orvane::report {

// Runs a query over the encyclopedia and answers the XML result (compact).
// Raises kErrMalformedQuery for a malformed query and kErrQueryCannotRun for a
// query that cannot run, with the message of the SyntaxError or PlanError
// ("line L, column C: ...") as the description; nothing is read from the
// store before the whole query is checked. Store failures pass through as the
// StoreError they are.
std::string RunReport(EncyclopediaImpl& ency, const std::string& query);

}  // namespace orvane::report
