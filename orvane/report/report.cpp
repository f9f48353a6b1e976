#include "orvane/report/report.h"

#include <optional>

#include "orvane/report/evaluator.h"
#include "orvane/report/parser.h"
#include "orvane/report/xml_writer.h"

namespace orvane::report {

namespace {

// The plan of a query text. A plan depends on the text alone, and callers
// often send the same text several times in a row (the lock-state query is
// run once per column it reads), so the last one is kept.
const Plan& PlanOf(const std::string& query) {
  struct Cached {
    std::string text;
    Plan plan;
  };
  static thread_local std::optional<Cached> last;
  if (last && last->text == query) return last->plan;
  ParseResult parsed = ParseQuery(query);
  if (!parsed.ok()) Raise(parsed.error->message, kErrMalformedQuery);
  PrepareResult prepared = Prepare(*parsed.query);
  if (!prepared.ok()) Raise(prepared.error->message, kErrQueryCannotRun);
  last = Cached{query, std::move(*prepared.plan)};
  return last->plan;
}

}  // namespace

std::string RunReport(EncyclopediaImpl& ency, const std::string& query) {
  return WriteReportXml(Evaluate(ency, PlanOf(query)));
}

}  // namespace orvane::report
