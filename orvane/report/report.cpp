#include "orvane/report/report.h"

#include "orvane/report/evaluator.h"
#include "orvane/report/parser.h"
#include "orvane/report/plan_cache.h"
#include "orvane/report/xml_writer.h"

namespace orvane::report {

std::string RunReport(EncyclopediaImpl& ency, const std::string& query) {
  // A kept plan is lent to one report at a time: a report run while one with
  // a kept plan is being evaluated (none is today) plans its query afresh.
  static thread_local bool evaluating = false;
  struct Evaluating {
    bool& flag;
    explicit Evaluating(bool& f) : flag(f) { flag = true; }
    ~Evaluating() { flag = false; }
  };
  PlanCache* cache = evaluating ? nullptr : &PlanCache::OfThisThread();
  if (cache) {
    if (const Plan* plan = cache->Find(query)) {
      Evaluating busy(evaluating);
      return WriteReportXml(Evaluate(ency, *plan));
    }
  }
  LexResult lexed = Lex(query);
  if (!lexed.ok()) Raise(lexed.error->message, kErrMalformedQuery);
  std::vector<PlanCache::IntegerToken> integers;
  if (cache) integers = PlanCache::Integers(query, lexed.tokens);
  ParseResult parsed = Parse(std::move(lexed.tokens));
  if (!parsed.ok()) Raise(parsed.error->message, kErrMalformedQuery);
  PrepareResult prepared = Prepare(*parsed.query);
  if (!prepared.ok()) Raise(prepared.error->message, kErrQueryCannotRun);
  if (cache) cache->Keep(query, integers, *parsed.query, *prepared.plan);
  return WriteReportXml(Evaluate(ency, *prepared.plan));
}

}  // namespace orvane::report
