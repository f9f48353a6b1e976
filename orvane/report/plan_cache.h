// Plans of recent queries, kept by the query's shape: its text with the
// integers that WHERE clauses compare with taken out. Callers send one query
// again and again with another identity in it (the lock-state query goes out
// for every definition a command may write); such a query reuses the plan of
// its shape with its own integers put in, instead of being lexed, parsed and
// checked again. RunReport (report.h) is its one user.
//
// Sound because a plan depends on the query text alone (never on the store),
// and because two texts of one shape lex to the same tokens but for those
// integers (see Match in plan_cache.cpp): a query that parsed and checked
// once does so with any digits in their places, and its plan differs only in
// those conditions' values.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/report/ast.h"
#include "orvane/report/evaluator.h"
#include "orvane/report/lexer.h"

namespace orvane::report {

class PlanCache {
 public:
  // How many shapes are kept (the oldest goes first), and the longest text kept.
  static constexpr std::size_t kShapes = 8;
  static constexpr std::size_t kLongestText = 16 * 1024;

  // The plan of a text of a kept shape, with the text's integers in its
  // conditions; nothing when no kept shape matches. The plan stays valid
  // until the next Find or Keep on this cache.
  const Plan* Find(std::string_view text);
  // Where an integer token lies in a text: its bytes and its position.
  struct IntegerToken {
    std::size_t offset = 0, length = 0;
    Position at;
  };
  // The integer tokens among tokens lexed from text (their spellings point into it).
  static std::vector<IntegerToken> Integers(std::string_view text, const std::vector<Token>& tokens);
  // Keeps the plan of a text whose integer tokens are integers, that parsed
  // to query and was checked into plan.
  void Keep(std::string_view text, const std::vector<IntegerToken>& integers, const Query& query, const Plan& plan);

  // The cache of the calling thread.
  static PlanCache& OfThisThread();

 private:
  struct Parameter {
    std::size_t level = 0, condition = 0;  // where its value goes in the plan
  };
  struct Shape {
    // The text cut at the integers: segments[0] digits segments[1] ... digits segments.back().
    std::vector<std::string> segments;
    std::vector<Parameter> parameters;  // one per integer, in text order
    Plan plan;
  };
  // Whether text has the shape; its integers' digits into digits when it has.
  static bool Match(const Shape& shape, std::string_view text, std::vector<std::string_view>& digits);

  std::vector<Shape> shapes_;
  std::size_t next_ = 0;  // the slot the next new shape takes once all are used
  std::vector<std::string_view> digits_;
};

}  // namespace orvane::report
