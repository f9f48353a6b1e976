#include "orvane/report/lexer.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>

namespace orvane::report {

namespace {

struct KeywordEntry {
  std::string_view name;  // as the language writes it
  Keyword keyword;
};

constexpr std::array<KeywordEntry, 13> kKeywords{{
    {"SETTING", Keyword::Setting},
    {"FIELD", Keyword::Field},
    {"TABULAR", Keyword::Tabular},
    {"WHERE", Keyword::Where},
    {"SELECT", Keyword::Select},
    {"LEGEND", Keyword::Legend},
    {"JOIN", Keyword::Join},
    {"RELATION", Keyword::Relation},
    {"LIKE", Keyword::Like},
    {"Class", Keyword::Class},
    {"Definition", Keyword::Definition},
    {"Symbol", Keyword::Symbol},
    {"Diagram", Keyword::Diagram},
}};

constexpr char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string Located(int line, int column, const std::string& what) {
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
}

// Walks the text keeping the line and column of the next character.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool done() const { return pos_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
  std::size_t pos() const { return pos_; }
  int line() const { return line_; }
  int column() const { return column_; }

  void advance() {
    char c = text_[pos_++];
    if (c == '\n' || (c == '\r' && peek() != '\n')) {
      ++line_;
      column_ = 1;
    } else if (c != '\r' && !IsContinuationByte(c)) {
      ++column_;
    }
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  int column_ = 1;
};

}  // namespace

Keyword KeywordOf(std::string_view word) {
  for (const auto& k : kKeywords)
    if (EqualsIgnoringCase(word, k.name)) return k.keyword;
  return Keyword::None;
}

std::string_view KeywordName(Keyword k) {
  for (const auto& e : kKeywords)
    if (e.keyword == k) return e.name;
  return {};
}

std::string DescribeToken(const Token& t) {
  if (t.kind == TokenKind::End) return "the end of the query";
  constexpr std::size_t kLongest = 40;
  std::string shown(t.spelling.substr(0, kLongest));
  if (t.spelling.size() > kLongest) shown += "...";
  if (t.kind == TokenKind::String) return shown;
  return "\"" + shown + "\"";
}

std::optional<Long> IntegerValue(std::string_view digits) {
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  std::int64_t v = 0;
  for (char c : digits) {
    if (!IsDigit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v > std::numeric_limits<Long>::max()) return std::nullopt;
  return static_cast<Long>(v);
}

LexResult Lex(std::string_view text) {
  LexResult r;
  r.tokens.reserve(text.size() / 4 + 1);
  Cursor c(text);
  auto fail = [&](int line, int column, std::string what, std::string_view token) {
    r.tokens.clear();
    r.error = SyntaxError{Located(line, column, what), line, column, std::string(token)};
    return std::move(r);
  };

  while (true) {
    while (!c.done() && (c.peek() == ' ' || c.peek() == '\t' || c.peek() == '\r' || c.peek() == '\n')) c.advance();
    Token t;
    t.line = c.line();
    t.column = c.column();
    const std::size_t start = c.pos();
    if (c.done()) {
      r.tokens.push_back(std::move(t));
      return r;
    }
    const char ch = c.peek();
    if (IsLetter(ch)) {
      while (!c.done() && (IsLetter(c.peek()) || IsDigit(c.peek()))) c.advance();
      t.kind = TokenKind::Word;
      t.text.assign(text.substr(start, c.pos() - start));
      t.keyword = KeywordOf(t.text);
    } else if (IsDigit(ch)) {
      while (!c.done() && IsDigit(c.peek())) c.advance();
      if (!c.done() && IsLetter(c.peek())) {
        while (!c.done() && (IsLetter(c.peek()) || IsDigit(c.peek()))) c.advance();
        std::string_view bad = text.substr(start, c.pos() - start);
        return fail(t.line, t.column, "malformed number \"" + std::string(bad) + "\"", bad);
      }
      std::string_view digits = text.substr(start, c.pos() - start);
      std::size_t nz = digits.find_first_not_of('0');
      t.kind = TokenKind::Integer;
      t.text.assign(nz == std::string_view::npos ? std::string_view("0") : digits.substr(nz));
    } else if (ch == '\'' || ch == '"') {
      c.advance();
      t.kind = TokenKind::String;
      bool closed = false;
      while (!c.done()) {
        char k = c.peek();
        c.advance();
        if (k == ch) {
          if (c.peek() == ch && !c.done()) {
            c.advance();
            t.text += ch;
            continue;
          }
          closed = true;
          break;
        }
        t.text += k;
      }
      if (!closed)
        return fail(t.line, t.column, "unterminated string", text.substr(start, 1));
    } else if (ch == '<' && c.peek(1) == '>') {
      c.advance();
      c.advance();
      t.kind = TokenKind::NotEqual;
      t.text = "<>";
    } else if (ch == '{' || ch == '}' || ch == ',' || ch == '=') {
      c.advance();
      t.kind = ch == '{' ? TokenKind::LeftBrace : ch == '}' ? TokenKind::RightBrace
               : ch == ',' ? TokenKind::Comma : TokenKind::Equal;
      t.text.assign(1, ch);
    } else {
      const auto byte = static_cast<unsigned char>(ch);
      std::string what;
      if (byte >= 0x20 && byte < 0x7F) {
        what = std::string("unexpected character \"") + ch + "\"";
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", byte);
        what = std::string("unexpected byte ") + hex;
      }
      return fail(t.line, t.column, what, text.substr(start, 1));
    }
    t.spelling = text.substr(start, c.pos() - start);
    r.tokens.push_back(std::move(t));
  }
}

}  // namespace orvane::report
