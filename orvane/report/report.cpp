#include "orvane/report/report.h"

#include "orvane/report/evaluator.h"
#include "orvane/report/parser.h"
#include "orvane/report/xml_writer.h"

namespace orvane::report {

std::string RunReport(EncyclopediaImpl& ency, const std::string& query) {
  ParseResult parsed = ParseQuery(query);
  if (!parsed.ok()) Raise(parsed.error->message, kErrMalformedQuery);
  PrepareResult prepared = Prepare(*parsed.query);
  if (!prepared.ok()) Raise(prepared.error->message, kErrQueryCannotRun);
  return WriteReportXml(Evaluate(ency, *prepared.plan));
}

}  // namespace orvane::report
