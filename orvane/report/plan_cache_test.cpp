// Plans kept by the query's shape: a text that differs from a kept one only
// in the integers its WHERE clauses compare with gets the kept plan with its
// own integers; any other difference (TABULAR's number, a string, a digit
// run that is not a whole token) gets none.
#include "orvane/report/plan_cache.h"

#include <gtest/gtest.h>

#include "orvane/report/parser.h"

namespace orvane::report {
namespace {

// Lexes, parses and checks a text and keeps its plan.
void KeepPlanOf(PlanCache& cache, const std::string& text) {
  LexResult lexed = Lex(text);
  ASSERT_TRUE(lexed.ok()) << text;
  auto integers = PlanCache::Integers(text, lexed.tokens);
  ParseResult parsed = Parse(std::move(lexed.tokens));
  ASSERT_TRUE(parsed.ok()) << text;
  PrepareResult prepared = Prepare(*parsed.query);
  ASSERT_TRUE(prepared.ok()) << text;
  cache.Keep(text, integers, *parsed.query, *prepared.plan);
}

// The values of a plan's conditions, level by level.
std::vector<std::string> Values(const Plan& plan) {
  std::vector<std::string> out;
  for (auto& level : plan.levels)
    for (auto& c : level.where) out.push_back(c.value);
  return out;
}

TEST(PlanCache, ATextOfAKeptShapeGetsItsPlanWithItsOwnIntegers) {
  const std::string kept =
      "TABULAR 1 { WHERE Class = Definition WHERE 'Type Number' = 147 WHERE 'Identity' = 42 "
      "JOIN WHERE RELATION = 'uses' JOIN WHERE 'Name' LIKE 'A%' SELECT 'Name' }";
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> values;  // empty: no plan
  } cases[] = {
      {"the kept text", kept, {"Definition", "147", "42", "A%"}},
      {"other integers", "TABULAR 1 { WHERE Class = Definition WHERE 'Type Number' = 5 WHERE 'Identity' = 123456 "
                         "JOIN WHERE RELATION = 'uses' JOIN WHERE 'Name' LIKE 'A%' SELECT 'Name' }",
       {"Definition", "5", "123456", "A%"}},
      {"leading zeros go, as the lexer drops them", "TABULAR 1 { WHERE Class = Definition WHERE 'Type Number' = 0147 "
                                                    "WHERE 'Identity' = 000 JOIN WHERE RELATION = 'uses' JOIN WHERE "
                                                    "'Name' LIKE 'A%' SELECT 'Name' }",
       {"Definition", "147", "0", "A%"}},
      {"another string", "TABULAR 1 { WHERE Class = Definition WHERE 'Type Number' = 147 WHERE 'Identity' = 42 "
                         "JOIN WHERE RELATION = 'uses' JOIN WHERE 'Name' LIKE 'B%' SELECT 'Name' }",
       {}},
      {"another TABULAR number", "TABULAR 2 { WHERE Class = Definition WHERE 'Type Number' = 147 WHERE 'Identity' = 42 "
                                 "JOIN WHERE RELATION = 'uses' JOIN WHERE 'Name' LIKE 'A%' SELECT 'Name' }",
       {}},
      {"a word where the integer was", "TABULAR 1 { WHERE Class = Definition WHERE 'Type Number' = x WHERE 'Identity' = "
                                       "42 JOIN WHERE RELATION = 'uses' JOIN WHERE 'Name' LIKE 'A%' SELECT 'Name' }",
       {}},
      {"no digits where the integer was", "TABULAR 1 { WHERE Class = Definition WHERE 'Type Number' =  WHERE "
                                          "'Identity' = 42 JOIN WHERE RELATION = 'uses' JOIN WHERE 'Name' LIKE 'A%' "
                                          "SELECT 'Name' }",
       {}},
      {"digits running into a word (a malformed number)",
       "TABULAR 1 { WHERE Class = Definition WHERE 'Type Number' = 147 WHERE 'Identity' = 42x JOIN WHERE RELATION = "
       "'uses' JOIN WHERE 'Name' LIKE 'A%' SELECT 'Name' }",
       {}},
      {"one character more at the end", kept + " ", {}},
      {"the kept text cut short", kept.substr(0, kept.size() - 1), {}},
  };
  PlanCache cache;
  KeepPlanOf(cache, kept);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Plan* plan = cache.Find(c.text);
    if (c.values.empty()) {
      EXPECT_EQ(plan, nullptr);
    } else {
      ASSERT_NE(plan, nullptr);
      EXPECT_EQ(Values(*plan), c.values);
    }
  }
}

TEST(PlanCache, KeepsTheLatestShapesAndTellsThemApart) {
  PlanCache cache;
  auto query = [](int shape, int id) {
    return "TABULAR 1 { WHERE 'Identity' = " + std::to_string(id) + " SELECT 'Column " + std::to_string(shape) + "' }";
  };
  for (std::size_t s = 0; s <= PlanCache::kShapes; ++s) KeepPlanOf(cache, query(static_cast<int>(s), 1));
  // The first shape made way for the last one; each other answers with its own column.
  EXPECT_EQ(cache.Find(query(0, 7)), nullptr);
  for (std::size_t s = 1; s <= PlanCache::kShapes; ++s) {
    const Plan* plan = cache.Find(query(static_cast<int>(s), 7));
    ASSERT_NE(plan, nullptr) << s;
    EXPECT_EQ(plan->levels[0].names, std::vector<std::string>{"Column " + std::to_string(s)});
    EXPECT_EQ(Values(*plan), std::vector<std::string>{"7"});
  }
}

}  // namespace
}  // namespace orvane::report
