// Formulas: a parser to a small tree and an evaluator over one sheet. The
// application keeps every well-formed formula; it computes the value of those
// within its reach so that the saved file caches the real result, and leaves
// the others for the reading program to compute.
#include <cctype>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/text.h"
#include "spreadsheet/model.h"

namespace spreadsheet {

namespace {

// Which fields count depends on kind. Boolean keeps its value in number as 1 or 0. Ref fills row
// and column; Range fills all four coordinates, with row <= row2 and column <= column2, which the
// loops in SUM rely on. Missing holds the place of an empty argument among the kids of a Call.
struct Node {
  enum class Kind { Number, Text, Boolean, Ref, Range, Name, Call, Unary, Binary, Missing };
  Kind kind;
  double number = 0;
  std::string text;  // function or name, text literal, or operator
  Long row = 0, column = 0, row2 = 0, column2 = 0;
  std::vector<std::unique_ptr<Node>> kids;
};
using NodePtr = std::unique_ptr<Node>;

struct ParseError {};

// Recursive descent with one method for each precedence level, loosest first: Compare, Concat,
// Add, Mul, Pow, Unary, Primary. The parser keeps only a reference to the text, so the string must
// outlive it; the finished tree copies what it needs and may outlive both.
class Parser {
 public:
  explicit Parser(const std::string& s) : s_(s) {}

  NodePtr Formula() {
    // The spreadsheet's own limits: 8,192 characters, and nesting far below
    // what would exhaust the stack.
    if (s_.empty() || s_[0] != '=' || s_.size() > 8192) throw ParseError{};
    pos_ = 1;
    NodePtr n = Compare();
    Skip();
    // Compare stops where it cannot go on, so leftover text means an ill-formed formula: "=1 2" is
    // refused because of the 2.
    if (pos_ != s_.size()) throw ParseError{};
    return n;
  }

 private:
  void Skip() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }
  bool Eat(const char* op) {
    Skip();
    std::size_t n = std::char_traits<char>::length(op);
    if (s_.compare(pos_, n, op) == 0) {
      pos_ += n;
      return true;
    }
    return false;
  }
  static NodePtr Make(Node::Kind k) {
    auto n = std::make_unique<Node>();
    n->kind = k;
    return n;
  }
  static NodePtr Binary(std::string op, NodePtr a, NodePtr b) {
    NodePtr n = Make(Node::Kind::Binary);
    n->text = std::move(op);
    n->kids.push_back(std::move(a));
    n->kids.push_back(std::move(b));
    return n;
  }

  NodePtr Compare() {
    NodePtr a = Concat();
    for (;;) {
      // Two-character operators come first. With "<" ahead of "<=", the formula "=A1<=2" would
      // lose its "<" and then fail on the "=" where an operand belongs.
      const char* ops[] = {"<>", "<=", ">=", "=", "<", ">"};
      const char* found = nullptr;
      for (const char* op : ops)
        if (Eat(op)) {
          found = op;
          break;
        }
      if (!found) return a;
      a = Binary(found, std::move(a), Concat());
    }
  }
  NodePtr Concat() {
    NodePtr a = Add();
    while (Eat("&")) a = Binary("&", std::move(a), Add());
    return a;
  }
  NodePtr Add() {
    NodePtr a = Mul();
    // Looping instead of recursing groups operators from the left: "=10-4-3" becomes (10-4)-3 = 3,
    // not 9.
    for (;;) {
      if (Eat("+")) a = Binary("+", std::move(a), Mul());
      else if (Eat("-")) a = Binary("-", std::move(a), Mul());
      else return a;
    }
  }
  NodePtr Mul() {
    NodePtr a = Pow();
    for (;;) {
      if (Eat("*")) a = Binary("*", std::move(a), Pow());
      else if (Eat("/")) a = Binary("/", std::move(a), Pow());
      else return a;
    }
  }
  // A sign belongs to the operand, so it binds tighter than the power: "=-2^2" is (-2)^2 = 4.
  // Powers group from the left: "=2^3^2" is 8^2 = 64.
  NodePtr Pow() {
    NodePtr a = Unary();
    while (Eat("^")) a = Binary("^", std::move(a), Unary());
    return a;
  }
  NodePtr Unary() {
    // Parentheses, function arguments and repeated signs all recurse through Unary, so counting
    // its live calls bounds the nesting; the 101st level is refused. The destructor gives the
    // level back, so siblings do not add up. Chains such as "=1+1+1" deepen the tree without
    // raising this count and are bounded by the length limit.
    struct Depth {
      int& d;
      explicit Depth(int& v) : d(v) {
        if (++d > 100) throw ParseError{};
      }
      ~Depth() { --d; }
    } depth(depth_);
    for (const char* op : {"+", "-"})
      if (Eat(op)) {
        NodePtr n = Make(Node::Kind::Unary);
        n->text = op;
        n->kids.push_back(Unary());
        return n;
      }
    NodePtr n = Primary();
    if (Eat("%")) {
      NodePtr p = Make(Node::Kind::Unary);
      p->text = "%";
      p->kids.push_back(std::move(n));
      return p;
    }
    return n;
  }

  // A reference "$B$3" at pos_; false (pos_ unchanged) when there is none.
  bool Reference(Long& row, Long& column) {
    std::size_t p = pos_;
    if (p < s_.size() && s_[p] == '$') ++p;
    std::size_t letters = p;
    while (p < s_.size() && std::isalpha(static_cast<unsigned char>(s_[p]))) ++p;
    if (p == letters || p - letters > 3) return false;
    std::string col = s_.substr(letters, p - letters);
    if (p < s_.size() && s_[p] == '$') ++p;
    std::size_t digits = p;
    while (p < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p]))) ++p;
    if (p == digits || p - digits > 7) return false;
    // The next character can show that this was no reference: "LOG10(" looks like column LOG, row
    // 10, until the parenthesis marks a function. Returning false with pos_ untouched lets Primary
    // read it again as a name.
    if (p < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p])) || s_[p] == '(' || s_[p] == '_')) return false;
    // Letters are base 26 digits running from A = 1 to Z = 26: "XFD" gives 24, then 24*26+6 = 630,
    // then 630*26+4 = 16384, exactly kMaxColumn.
    Long c = 0;
    for (char ch : col) c = c * 26 + (platform::AsciiUpper(ch) - 'A' + 1);
    Long r = std::stol(s_.substr(digits, p - digits));
    if (c < 1 || c > kMaxColumn || r < 1 || r > kMaxRow) return false;
    row = r;
    column = c;
    pos_ = p;
    return true;
  }

  NodePtr Primary() {
    Skip();
    if (pos_ >= s_.size()) throw ParseError{};
    char ch = s_[pos_];
    if (ch == '(') {
      ++pos_;
      NodePtr n = Compare();
      if (!Eat(")")) throw ParseError{};
      return n;
    }
    if (ch == '"') {
      NodePtr n = Make(Node::Kind::Text);
      ++pos_;
      for (;;) {
        if (pos_ >= s_.size()) throw ParseError{};
        if (s_[pos_] == '"') {
          if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '"') {
            n->text += '"';
            pos_ += 2;
            continue;
          }
          ++pos_;
          return n;
        }
        n->text += s_[pos_++];
      }
    }
    if (std::isdigit(static_cast<unsigned char>(ch)) || ch == '.') {
      std::size_t used = 0;
      double v;
      try {
        v = std::stod(s_.substr(pos_), &used);
      } catch (const std::exception&) {
        throw ParseError{};
      }
      pos_ += used;
      NodePtr n = Make(Node::Kind::Number);
      n->number = v;
      return n;
    }
    Long row, column;
    if (Reference(row, column)) {
      NodePtr n = Make(Node::Kind::Ref);
      n->row = row;
      n->column = column;
      if (pos_ < s_.size() && s_[pos_] == ':') {
        ++pos_;
        Long row2, column2;
        if (!Reference(row2, column2)) throw ParseError{};
        n->kind = Node::Kind::Range;
        // Corners may come in either order: "C5:A1" is stored as rows 1 to 5, columns 1 to 3.
        n->row = std::min(row, row2);
        n->row2 = std::max(row, row2);
        n->column = std::min(column, column2);
        n->column2 = std::max(column, column2);
      }
      return n;
    }
    if (std::isalpha(static_cast<unsigned char>(ch)) || ch == '_') {
      std::size_t start = pos_;
      while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_' || s_[pos_] == '.'))
        ++pos_;
      std::string name = s_.substr(start, pos_ - start);
      std::string upper = platform::AsciiUpper(name);
      if (pos_ < s_.size() && s_[pos_] == '(') {
        ++pos_;
        NodePtr n = Make(Node::Kind::Call);
        n->text = upper;
        Skip();
        if (pos_ < s_.size() && s_[pos_] == ')') throw ParseError{};  // no argument list at all: "SUM()"
        for (;;) {
          Skip();
          // An empty argument has to be caught before Compare, which would throw on it:
          // "SUM(1,,2)" gets the kids 1, Missing, 2.
          if (pos_ < s_.size() && (s_[pos_] == ',' || s_[pos_] == ')')) n->kids.push_back(Make(Node::Kind::Missing));
          else n->kids.push_back(Compare());
          if (Eat(",")) continue;
          if (Eat(")")) return n;
          throw ParseError{};
        }
      }
      if (upper == "TRUE" || upper == "FALSE") {
        NodePtr n = Make(Node::Kind::Boolean);
        n->number = upper == "TRUE";
        return n;
      }
      NodePtr n = Make(Node::Kind::Name);
      n->text = name;
      return n;
    }
    throw ParseError{};
  }

  const std::string& s_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

// Thrown for a formula that parses but is beyond the evaluator. Nothing catches it between nested
// cells, so one such cell leaves the whole formula without a value.
struct CannotCompute {};

// Walks a parsed tree and fetches cells as it meets them; a cell holding a formula is parsed and
// evaluated on the spot, and its result is not kept. Use one instance for one top-level formula,
// since busy_ stays filled after a failure.
class Evaluator {
 public:
  explicit Evaluator(const Sheet& sheet) : sheet_(sheet) {}

  double Value(const Node& n) {
    switch (n.kind) {
      case Node::Kind::Number: return n.number;
      case Node::Kind::Missing: return 0;
      case Node::Kind::Ref: return CellNumber(n.row, n.column);
      case Node::Kind::Unary: {
        double v = Value(*n.kids[0]);
        if (n.text == "-") return -v;
        if (n.text == "%") return v / 100;
        return v;
      }
      case Node::Kind::Binary: {
        double a = Value(*n.kids[0]);
        double b = Value(*n.kids[1]);
        double r;
        if (n.text == "+") r = a + b;
        else if (n.text == "-") r = a - b;
        else if (n.text == "*") r = a * b;
        else if (n.text == "/") {
          if (b == 0) throw CannotCompute{};
          r = a / b;
        } else if (n.text == "^") r = std::pow(a, b);
        else throw CannotCompute{};
        // Overflow such as 10^999 and undefined powers such as (-8)^0.5 stop here instead of
        // passing on infinity or NaN.
        if (!std::isfinite(r)) throw CannotCompute{};
        return r;
      }
      case Node::Kind::Call: {
        if (n.text != "SUM") throw CannotCompute{};
        double sum = 0;
        for (auto& arg : n.kids) {
          // The form of the argument decides how a text counts. With a text in A1, SUM(A1) skips
          // it and gives 0, while SUM(A1*1) goes through CellNumber and cannot be computed.
          if (arg->kind == Node::Kind::Range) {
            for (Long r = arg->row; r <= arg->row2; ++r)
              for (Long c = arg->column; c <= arg->column2; ++c) sum += NumberIfNumber(r, c);
          } else if (arg->kind == Node::Kind::Ref) {
            sum += NumberIfNumber(arg->row, arg->column);
          } else {
            sum += Value(*arg);
          }
        }
        return sum;
      }
      // Text, Boolean, Name and a Range outside SUM end here: well-formed, but without a number.
      default: throw CannotCompute{};
    }
  }

 private:
  // A cell in arithmetic: empty is 0, a truth value 1 or 0, a text only when it is a number.
  double CellNumber(Long row, Long column) {
    const Cell* c = sheet_.Find(row, column);
    if (!c) return 0;
    switch (c->kind) {
      case Cell::Kind::Empty: return 0;
      case Cell::Kind::Number: return c->number;
      case Cell::Kind::Boolean: return c->boolean ? 1 : 0;
      case Cell::Kind::Text: throw CannotCompute{};  // the reading program decides what a text is worth
      case Cell::Kind::Formula: return FormulaValue(row, column, c->text);
    }
    throw CannotCompute{};
  }
  // A referenced cell inside SUM: texts and truth values are left out.
  double NumberIfNumber(Long row, Long column) {
    const Cell* c = sheet_.Find(row, column);
    if (!c) return 0;
    if (c->kind == Cell::Kind::Number) return c->number;
    if (c->kind == Cell::Kind::Formula) return FormulaValue(row, column, c->text);
    return 0;
  }
  double FormulaValue(Long row, Long column, const std::string& formula) {
    // The top-level formula comes without its own position, so "=A1+1" stored in A1 is caught one
    // round later, when A1 is asked for the second time.
    if (!busy_.insert({row, column}).second) throw CannotCompute{};  // a reference loop
    try {
      NodePtr tree = Parser(formula).Formula();
      double v = Value(*tree);
      // Releasing the cell keeps the second reference in "=A1+A1" from looking like a loop.
      busy_.erase({row, column});
      return v;
    } catch (const ParseError&) {
      throw CannotCompute{};
    }
  }

  const Sheet& sheet_;
  std::set<std::pair<Long, Long>> busy_;
};

}  // namespace

// Only syntax is tested; functions and names are not looked up, so "=FOO(1)" passes although
// EvaluateFormula gives nothing for it.
bool IsWellFormedFormula(const std::string& formula) {
  try {
    Parser(formula).Formula();
    return true;
  } catch (const ParseError&) {
    return false;
  }
}

std::optional<double> EvaluateFormula(const Sheet& sheet, const std::string& formula) {
  try {
    NodePtr tree = Parser(formula).Formula();
    return Evaluator(sheet).Value(*tree);
  } catch (const ParseError&) {
    return std::nullopt;
  } catch (const CannotCompute&) {
    return std::nullopt;
  }
}

}  // namespace spreadsheet
