#include "orvane/report/plan_cache.h"

#include <algorithm>

namespace orvane::report {

namespace {

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// An integer's text as the lexer gives it: the digits without leading zeros.
std::string_view WithoutLeadingZeros(std::string_view digits) {
  std::size_t nz = digits.find_first_not_of('0');
  return nz == std::string_view::npos ? std::string_view("0") : digits.substr(nz);
}

}  // namespace

PlanCache& PlanCache::OfThisThread() {
  static thread_local PlanCache cache;
  return cache;
}

// A text matches a shape when it is the shape's segments with a non-empty run
// of digits between each two. It then lexes to the same tokens as the text the
// shape was made from, but for those integers: the segments are the same
// characters, the lexer decides where a token ends by the character after it
// alone, and each segment after an integer begins with the character that
// ended the original integer (neither a digit nor a letter, or the original
// would not have lexed so), as each segment before one ends with what came
// before a digit there.
bool PlanCache::Match(const Shape& shape, std::string_view text, std::vector<std::string_view>& digits) {
  digits.clear();
  std::size_t at = 0;
  for (std::size_t k = 0;; ++k) {
    const std::string& segment = shape.segments[k];
    if (text.compare(at, segment.size(), segment) != 0) return false;
    at += segment.size();
    if (k + 1 == shape.segments.size()) return at == text.size();
    std::size_t end = at;
    while (end < text.size() && IsAsciiDigit(text[end])) ++end;
    if (end == at) return false;
    digits.push_back(text.substr(at, end - at));
    at = end;
  }
}

const Plan* PlanCache::Find(std::string_view text) {
  if (text.size() > kLongestText) return nullptr;
  for (Shape& shape : shapes_) {
    if (!Match(shape, text, digits_)) continue;
    for (std::size_t i = 0; i < shape.parameters.size(); ++i) {
      const Parameter& p = shape.parameters[i];
      shape.plan.levels[p.level].where[p.condition].value.assign(WithoutLeadingZeros(digits_[i]));
    }
    return &shape.plan;
  }
  return nullptr;
}

std::vector<PlanCache::IntegerToken> PlanCache::Integers(std::string_view text, const std::vector<Token>& tokens) {
  std::vector<IntegerToken> out;
  for (const Token& t : tokens)
    if (t.kind == TokenKind::Integer)
      out.push_back({static_cast<std::size_t>(t.spelling.data() - text.data()), t.spelling.size(), {t.line, t.column}});
  return out;
}

void PlanCache::Keep(std::string_view text, const std::vector<IntegerToken>& integers, const Query& query,
                     const Plan& plan) {
  if (text.size() > kLongestText) return;
  // The integers compared with in WHERE clauses, found by their positions; the
  // others (TABULAR's number, a setting's) stay part of the shape.
  struct Cut {
    std::size_t offset, length;
    Parameter parameter;
  };
  std::vector<Cut> cuts;
  for (std::size_t d = 0; d < query.levels.size(); ++d) {
    const std::vector<Condition>& where = query.levels[d].where;
    for (std::size_t i = 0; i < where.size(); ++i) {
      if (where[i].value.kind != Value::Kind::Integer) continue;
      const Position at = where[i].value.at;
      auto token = std::find_if(integers.begin(), integers.end(), [&](const IntegerToken& t) {
        return t.at.line == at.line && t.at.column == at.column;
      });
      if (token == integers.end()) return;  // cannot happen for a text that lexed so; keep nothing then
      cuts.push_back({token->offset, token->length, {d, i}});
    }
  }
  std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.offset < b.offset; });
  Shape shape;
  std::size_t from = 0;
  for (const Cut& c : cuts) {
    shape.segments.emplace_back(text.substr(from, c.offset - from));
    shape.parameters.push_back(c.parameter);
    from = c.offset + c.length;
  }
  shape.segments.emplace_back(text.substr(from));
  shape.plan = plan;
  if (shapes_.size() < kShapes) {
    shapes_.push_back(std::move(shape));
  } else {
    shapes_[next_] = std::move(shape);
    next_ = (next_ + 1) % kShapes;
  }
}

}  // namespace orvane::report
