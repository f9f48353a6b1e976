/*
 * Turns a token list into a query tree by recursive descent, looking one token ahead and never
 * going back. ParseQuery runs the lexer and hands its tokens to Parse, which runs a Parser once
 * and turns a thrown Failure into the result's error. The parsing methods share the token list and
 * the index of the current token, and many move a token's text into the tree, so a token cannot be
 * parsed twice. A level stops at the first token it does not know, and its caller decides whether
 * that token may stand there.
 */
#include "orvane/report/parser.h"

#include <utility>

#include "platform/text.h"

namespace orvane::report {

namespace {

// Setting names and their values are not keywords to the lexer, so they are compared by text. A
// quoted 'MEASUREMENT' is a String token and does not match.
bool IsWord(const Token& t, std::string_view word) {
  return t.kind == TokenKind::Word && platform::EqualsIgnoringAsciiCase(t.text, word);
}

std::string OpName(Op op) {
  switch (op) {
    case Op::Equal: return "\"=\"";
    case Op::NotEqual: return "\"<>\"";
    case Op::Like: return "LIKE";
  }
  return {};
}

// Leaves the parse at the first malformed token; caught in Parse.
struct Failure {
  SyntaxError error;
};

class Parser {
 public:
  // Peek and the loops rely on an End token in last place, so one is added when the list lacks it.
  // After this the list never grows, which keeps references from Peek and Next good while parsing
  // moves on.
  explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {
    if (t_.empty() || t_.back().kind != TokenKind::End) {
      Token end;
      if (!t_.empty()) {
        end.line = t_.back().line;
        end.column = t_.back().column + static_cast<int>(t_.back().spelling.size());
      }
      t_.push_back(std::move(end));
    }
  }

  Query Run() {
    Query q;
    // Settings and fields may come in any order and number before TABULAR. An End token here is an
    // error, so a query must have a TABULAR block.
    while (true) {
      const Token& t = Peek();
      if (t.keyword == Keyword::Setting) {
        ParseSetting(q);
      } else if (t.keyword == Keyword::Field) {
        ParseField(q);
      } else if (t.keyword == Keyword::Tabular) {
        break;
      } else {
        Fail(t, "expected SETTING, FIELD or TABULAR");
      }
    }
    Next();  // TABULAR
    const Token& n = Peek();
    if (n.kind != TokenKind::Integer) Fail(n, "expected a number after TABULAR");
    auto number = IntegerValue(n.text);
    if (!number) Fail(n, "the number after TABULAR is out of range");
    q.tabular = *number;
    const std::string tabular = n.text;
    Next();
    Expect(TokenKind::LeftBrace, "expected \"{\" after TABULAR " + tabular);
    q.levels.push_back(ParseLevel());
    // Each JOIN adds one relation and one level, so there is always one level more than relations,
    // and relations[i] stands between levels[i] and levels[i + 1].
    while (Peek().keyword == Keyword::Join) {
      Next();
      q.relations.push_back(ParseRelation());
      q.levels.push_back(ParseLevel());
    }
    if (Peek().kind != TokenKind::RightBrace) Fail(Peek(), "expected WHERE, SELECT, JOIN or \"}\"");
    Next();
    if (Peek().kind != TokenKind::End) Fail(Peek(), "expected the end of the query after the closing \"}\"");
    return q;
  }

 private:
  const Token& Peek() const { return t_[i_]; }
  // Moves to the next token; never past the End token.
  Token& Next() {
    // The result is the token just passed, not the new one, and is not const so that callers can
    // move its text out.
    Token& t = t_[i_];
    if (i_ + 1 < t_.size()) ++i_;
    return t;
  }

  // Callers count on this not returning: Run reads *number right after its check. The spelling is
  // copied, so the error does not depend on the query text.
  [[noreturn]] static void Fail(const Token& t, const std::string& expected) {
    std::string message = "line " + std::to_string(t.line) + ", column " + std::to_string(t.column) + ": " +
                          expected + ", found " + DescribeToken(t);
    throw Failure{SyntaxError{std::move(message), t.line, t.column, std::string(t.spelling)}};
  }

  Token& Expect(TokenKind kind, const std::string& expected) {
    if (Peek().kind != kind) Fail(Peek(), expected);
    return Next();
  }

  static Position At(const Token& t) { return Position{t.line, t.column}; }

  // Every setting is added to q.settings, repeated ones too, while the resolved fields are
  // overwritten, so the last one wins.
  void ParseSetting(Query& q) {
    Setting s;
    s.at = At(Next());  // SETTING
    Expect(TokenKind::LeftBrace, "expected \"{\" after SETTING");
    const Token& first = Peek();
    if (first.kind == TokenKind::Word) {
      s.name = first.text;
      if (IsWord(first, "MEASUREMENT")) {
        Next();
        const Token& v = Peek();
        if (IsWord(v, "English")) q.measurement = Measurement::English;
        else if (IsWord(v, "Metric")) q.measurement = Measurement::Metric;
        else Fail(v, "expected English or Metric after MEASUREMENT");
        s.values.push_back(Next().text);
        Expect(TokenKind::RightBrace, "expected \"}\" after the MEASUREMENT setting");
        q.settings.push_back(std::move(s));
        return;
      }
      const bool list = IsWord(first, "LISTSEPARATOR");
      if (list || IsWord(first, "DECIMALSEPARATOR")) {
        Next();
        const std::string name = list ? "LISTSEPARATOR" : "DECIMALSEPARATOR";
        std::string value = Expect(TokenKind::String, "expected a string after " + name).text;
        Expect(TokenKind::RightBrace, "expected \"}\" after the " + name + " setting");
        (list ? q.listSeparator : q.decimalSeparator) = value;
        // q already has its copy, so the string can be moved here.
        s.values.push_back(std::move(value));
        q.settings.push_back(std::move(s));
        return;
      }
      Next();
    }
    // Any other setting: its tokens up to the matching brace.
    int depth = 0;
    // For { PAGESIZE 60 { nested 'x' } } the inner braces take depth to 1 and back to 0 and are
    // kept as values; the next "}" meets depth 0 and ends the setting. The End check is what stops
    // the loop on an unclosed block, since Next stays on End.
    while (true) {
      const Token& t = Peek();
      if (t.kind == TokenKind::End) Fail(t, "expected \"}\" to close the SETTING");
      if (t.kind == TokenKind::RightBrace && depth == 0) break;
      if (t.kind == TokenKind::LeftBrace) ++depth;
      if (t.kind == TokenKind::RightBrace) --depth;
      s.values.push_back(Next().text);
    }
    Next();
    q.settings.push_back(std::move(s));
  }

  // A FIELD line has no closing mark: it runs to the next SETTING, FIELD, TABULAR or the end, and
  // braces in it are plain tokens.
  void ParseField(Query& q) {
    Field f;
    f.at = At(Next());  // FIELD
    while (true) {
      const Token& t = Peek();
      if (t.kind == TokenKind::End || t.keyword == Keyword::Setting || t.keyword == Keyword::Field ||
          t.keyword == Keyword::Tabular)
        break;
      f.tokens.push_back(std::move(Next().text));
    }
    q.fields.push_back(std::move(f));
  }

  // On false nothing has been consumed, so the caller can report the same token with its own
  // message.
  bool ParseColumn(Column& c) {
    Token& t = t_[i_];
    if (t.keyword == Keyword::Class) {
      c.isClass = true;
      c.name = "Class";
    } else if (t.kind == TokenKind::String) {
      c.name = std::move(t.text);
    } else {
      return false;
    }
    c.at = At(t);
    Next();
    return true;
  }

  void ParseSelection(Level& level, const char* after) {
    Selection s;
    if (!ParseColumn(s.column)) Fail(Peek(), std::string("expected a column name after ") + after);
    if (Peek().keyword == Keyword::Legend) {
      Next();
      s.legend = std::move(Expect(TokenKind::String, "expected a string after LEGEND").text);
    }
    level.select.push_back(std::move(s));
  }

  // WHERE and SELECT may mix in any order, and a level with neither is valid. The token that ends
  // the level is left for Run.
  Level ParseLevel() {
    Level level;
    level.at = At(Peek());
    while (true) {
      const Token& t = Peek();
      if (t.keyword == Keyword::Where) {
        Next();
        Condition c;
        if (!ParseColumn(c.column)) Fail(Peek(), "expected a column name after WHERE");
        const Token& op = Peek();
        if (op.kind == TokenKind::Equal) c.op = Op::Equal;
        else if (op.kind == TokenKind::NotEqual) c.op = Op::NotEqual;
        else if (op.keyword == Keyword::Like) c.op = Op::Like;
        else Fail(op, "expected \"=\", \"<>\" or LIKE after the column");
        Next();
        Token& v = t_[i_];
        c.value.at = At(v);
        if (v.kind == TokenKind::Integer) {
          c.value.kind = Value::Kind::Integer;
        } else if (v.kind == TokenKind::String) {
          c.value.kind = Value::Kind::String;
        } else if (v.keyword == Keyword::Definition || v.keyword == Keyword::Symbol ||
                   v.keyword == Keyword::Diagram) {
          c.value.kind = Value::Kind::Class;
          c.value.classNumber = v.keyword == Keyword::Definition ? 3 : v.keyword == Keyword::Symbol ? 2 : 1;
          // The text takes the language's own form, so "symbol" and "SYMBOL" both give "Symbol".
          v.text = std::string(KeywordName(v.keyword));
        } else {
          Fail(v, "expected a value after " + OpName(c.op));
        }
        c.value.text = std::move(v.text);
        Next();
        level.where.push_back(std::move(c));
      } else if (t.keyword == Keyword::Select) {
        Next();
        ParseSelection(level, "SELECT");
        while (Peek().kind == TokenKind::Comma) {
          Next();
          ParseSelection(level, "\",\"");
        }
      } else {
        return level;
      }
    }
  }

  // Starts after the first JOIN and also consumes the JOIN behind the name, so ParseLevel can
  // follow directly.
  Relation ParseRelation() {
    if (Peek().keyword != Keyword::Where) Fail(Peek(), "expected WHERE RELATION after JOIN");
    Next();
    if (Peek().keyword != Keyword::Relation) Fail(Peek(), "expected RELATION after JOIN WHERE");
    Next();
    Expect(TokenKind::Equal, "expected \"=\" after RELATION");
    Relation r;
    r.at = At(Peek());
    r.name = std::move(Expect(TokenKind::String, "expected the relation's name in quotes after RELATION =").text);
    if (Peek().keyword != Keyword::Join) Fail(Peek(), "expected JOIN after the relation \"" + Shortened(r.name) + "\"");
    Next();
    return r;
  }

  std::vector<Token> t_;
  std::size_t i_ = 0;
};

}  // namespace

ParseResult Parse(std::vector<Token> tokens) {
  ParseResult r;
  try {
    // The query is assigned only if Run returns, so a failure leaves it unset and the half-built
    // tree is discarded.
    r.query = Parser(std::move(tokens)).Run();
  } catch (Failure& f) {
    r.error = std::move(f.error);
  }
  return r;
}

ParseResult ParseQuery(std::string_view text) {
  LexResult lexed = Lex(text);
  if (!lexed.ok()) {
    ParseResult r;
    r.error = std::move(lexed.error);
    return r;
  }
  return Parse(std::move(lexed.tokens));
}

}  // namespace orvane::report
