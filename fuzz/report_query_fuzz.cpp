// Fuzzes the report language's lexer, parser and checker: they must never
// crash; an error must name a real position and token of the input; an
// accepted query must be a consistent tree that, written out again, parses to
// the same tree.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "orvane/report/evaluator.h"
#include "orvane/report/parser.h"

namespace {

using namespace orvane::report;

// Aborts rather than asserts, so the checks also hold in a build with NDEBUG, and the fuzzer sees
// a failure as a crash.
void Check(bool condition) {
  if (!condition) std::abort();
}

// A quote inside the text is doubled, so it's becomes 'it''s'; every other character is passed on
// as it is.
std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// The class column is written bare and all others quoted, so a property that is itself named Class
// is written as 'Class' and stays distinct from it.
std::string ColumnText(const Column& c) { return c.isClass ? "Class" : Quoted(c.name); }

// The query written out again; unknown settings and FIELD lines are left out
// (they do not take part in a report).
std::string Format(const Query& q) {
  // The three settings are written out even if the input had none, so the second parse must arrive
  // at the same values from explicit text.
  std::string s = "SETTING { MEASUREMENT ";
  s += q.measurement == Measurement::English ? "English" : "Metric";
  s += " }\nSETTING { LISTSEPARATOR " + Quoted(q.listSeparator) + " }\n";
  s += "SETTING { DECIMALSEPARATOR " + Quoted(q.decimalSeparator) + " }\n";
  s += "TABULAR " + std::to_string(q.tabular) + " {";
  for (std::size_t d = 0; d < q.levels.size(); ++d) {
    // relations[d - 1] joins level d - 1 to level d, so there must be one relation fewer than
    // levels; CheckTree has made sure of that before Format is called.
    if (d) s += " JOIN WHERE RELATION = " + Quoted(q.relations[d - 1].name) + " JOIN";
    for (const Condition& c : q.levels[d].where) {
      s += " WHERE " + ColumnText(c.column);
      s += c.op == Op::Equal ? " = " : c.op == Op::NotEqual ? " <> " : " LIKE ";
      // Only strings get quotes. Integers and class names are written bare, since quoting them
      // would change the kind of value that is read back.
      s += c.value.kind == Value::Kind::String ? Quoted(c.value.text) : c.value.text;
    }
    const auto& sel = q.levels[d].select;
    for (std::size_t i = 0; i < sel.size(); ++i) {
      s += i ? ", " : " SELECT ";
      s += ColumnText(sel[i].column);
      if (sel[i].legend) s += " LEGEND " + Quoted(*sel[i].legend);
    }
  }
  return s + " }";
}

bool SameColumn(const Column& a, const Column& b) { return a.isClass == b.isClass && a.name == b.name; }

// Positions are left out of the comparison, because Format lays the query out anew and its tokens
// stand elsewhere. The sizes are compared before the elements, so one index serves both trees.
bool SameTree(const Query& a, const Query& b) {
  if (a.tabular != b.tabular || a.measurement != b.measurement || a.listSeparator != b.listSeparator ||
      a.decimalSeparator != b.decimalSeparator || a.levels.size() != b.levels.size() ||
      a.relations.size() != b.relations.size())
    return false;
  for (std::size_t i = 0; i < a.relations.size(); ++i)
    if (a.relations[i].name != b.relations[i].name) return false;
  for (std::size_t d = 0; d < a.levels.size(); ++d) {
    const Level& x = a.levels[d];
    const Level& y = b.levels[d];
    if (x.where.size() != y.where.size() || x.select.size() != y.select.size()) return false;
    for (std::size_t i = 0; i < x.where.size(); ++i) {
      const Condition& c = x.where[i];
      const Condition& e = y.where[i];
      if (!SameColumn(c.column, e.column) || c.op != e.op || c.value.kind != e.value.kind ||
          c.value.text != e.value.text || c.value.classNumber != e.value.classNumber)
        return false;
    }
    for (std::size_t i = 0; i < x.select.size(); ++i)
      if (!SameColumn(x.select[i].column, y.select[i].column) || x.select[i].legend != y.select[i].legend)
        return false;
  }
  return true;
}

void CheckPosition(Position p) { Check(p.line >= 1 && p.column >= 1); }

// Checks what must hold for every accepted query, before Format and Prepare use the tree.
void CheckTree(const Query& q) {
  Check(!q.levels.empty() && q.relations.size() + 1 == q.levels.size());
  Check(q.tabular >= 0);
  for (const Relation& r : q.relations) CheckPosition(r.at);
  for (const Level& level : q.levels) {
    CheckPosition(level.at);
    for (const Condition& c : level.where) {
      CheckPosition(c.column.at);
      CheckPosition(c.value.at);
      // Holds in one direction only: a column named "Class" need not be the class column.
      Check(!c.column.isClass || c.column.name == "Class");
      switch (c.value.kind) {
        case Value::Kind::Class:
          Check(c.value.classNumber >= 1 && c.value.classNumber <= 3);
          Check(c.value.text == (c.value.classNumber == 3 ? "Definition" : c.value.classNumber == 2 ? "Symbol" : "Diagram"));
          break;
        case Value::Kind::Integer:
          Check(!c.value.text.empty() && c.value.text.find_first_not_of("0123456789") == std::string::npos);
          // Integers are kept as text without leading zeros: "0" and "70" pass, "007" does not.
          Check(c.value.text == "0" || c.value.text[0] != '0');
          break;
        case Value::Kind::String:
          Check(c.value.classNumber == 0);
          break;
      }
    }
    for (const Selection& s : level.select) {
      CheckPosition(s.column.at);
      // Compares addresses, not texts: shownName must return a reference to the legend or the
      // column name itself. A legend that is present but empty still counts as the legend.
      Check(&s.shownName() == (s.legend ? &*s.legend : &s.column.name));
    }
  }
}

void CheckError(const SyntaxError& e, std::string_view text) {
  Check(e.line >= 1 && e.column >= 1);
  const std::string prefix = "line " + std::to_string(e.line) + ", column " + std::to_string(e.column) + ": ";
  Check(e.message.compare(0, prefix.size(), prefix) == 0);
  Check(e.token.empty() || text.find(e.token) != std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The lexer is run on its own first, so that its tokens can be checked even when the parser
  // refuses the text.
  LexResult lexed = Lex(text);
  if (!lexed.ok()) {
    Check(lexed.tokens.empty());
    CheckError(*lexed.error, text);
  } else {
    // Even an empty input must give one token, the End token, and it must be the last.
    Check(!lexed.tokens.empty() && lexed.tokens.back().kind == TokenKind::End);
    for (const Token& t : lexed.tokens) {
      Check(t.line >= 1 && t.column >= 1);
      Check(t.kind == TokenKind::End || !t.spelling.empty());
      // Each spelling must be a view into the input itself, not into a copy, so both of its ends
      // are checked against the bounds of the text.
      if (t.kind != TokenKind::End)
        Check(t.spelling.data() >= text.data() && t.spelling.data() + t.spelling.size() <= text.data() + text.size());
    }
  }
  ParseResult parsed = ParseQuery(text);
  // Exactly one of the two must be there, a query or an error.
  Check(parsed.ok() != parsed.error.has_value());
  if (!parsed.ok()) {
    CheckError(*parsed.error, text);
    return 0;
  }
  const Query& q = *parsed.query;
  CheckTree(q);
  // A query that parses may still be refused here; that is no failure, as long as the error has a
  // position.
  PrepareResult prepared = Prepare(q);
  Check(prepared.ok() != prepared.error.has_value());
  if (prepared.ok()) Check(prepared.plan->levels.size() == q.levels.size());
  else Check(prepared.error->line >= 1 && prepared.error->column >= 1);

  // The round trip: the rewritten text must be accepted and give the same tree, so a difference
  // may lie in Format as well as in the parser.
  ParseResult again = ParseQuery(Format(q));
  Check(again.ok() && SameTree(q, *again.query));
  return 0;
}
