/*
 * Splits a query's text into tokens, each with its value, its spelling and the line and column
 * where it starts. Lex runs a Cursor over the text and picks the kind of token from the class of
 * its first byte; words are looked up in the keyword table. It stops at the first error, and the
 * result then holds that error and no tokens. The remaining functions turn tokens and digits into
 * message texts and numbers.
 */
#include "orvane/report/lexer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>

#include "platform/text.h"

namespace orvane::report {

namespace {

struct KeywordEntry {
  std::string_view name;  // as the language writes it
  Keyword keyword;
};

// The size is fixed, so it has to be raised along with a new entry. Keyword::None has no entry,
// which is why KeywordName answers an empty name for it.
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

// Character classes of the bytes, for the lexer's inner loops.
enum : unsigned char { kOther = 0, kLetter = 1, kDigit = 2, kBlank = 4 };
// The classes are separate bits so that skipWhile can take several at once, while each byte has
// just one, which lets IsLetter compare with ==. Bytes from 0x80 up stay kOther, so accented
// letters can occur only inside strings.
constexpr std::array<unsigned char, 256> MakeClasses() {
  std::array<unsigned char, 256> c{};
  for (int i = 'A'; i <= 'Z'; ++i) c[i] = kLetter;
  for (int i = 'a'; i <= 'z'; ++i) c[i] = kLetter;
  c['_'] = kLetter;
  for (int i = '0'; i <= '9'; ++i) c[i] = kDigit;
  c[' '] = c['\t'] = c['\r'] = c['\n'] = kBlank;
  return c;
}
constexpr std::array<unsigned char, 256> kClasses = MakeClasses();
// char may be signed; without the cast a byte from 0x80 up would index before the table.
unsigned char ClassOf(char c) { return kClasses[static_cast<unsigned char>(c)]; }
bool IsLetter(char c) { return ClassOf(c) == kLetter; }
bool IsDigit(char c) { return ClassOf(c) == kDigit; }
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string Located(int line, int column, const std::string& what) {
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
}

// Walks the text keeping the line and column of the next character.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool done() const { return pos_ >= text_.size(); }
  // Past the end this answers '\0', which is in no class and equals no mark, so callers can look
  // ahead without checking the length.
  char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
  std::size_t pos() const { return pos_; }
  int line() const { return line_; }
  int column() const { return column_; }

  void advance() {
    char c = text_[pos_++];
    // pos_ has already moved, so peek() is the character after c. In "\r\n" the "\r" changes
    // nothing and the "\n" starts the line; a lone "\r" starts one itself.
    if (c == '\n' || (c == '\r' && peek() != '\n')) {
      ++line_;
      column_ = 1;
    } else if (c != '\r' && !IsContinuationByte(c)) {
      ++column_;
    }
  }
  // Moves to `end` (at most the text's end), over any characters.
  void advanceTo(std::size_t end) {
    end = std::min(end, text_.size());
    while (pos_ < end) advance();
  }
  // Moves over the bytes of one class (letters and digits are one line's ASCII).
  void skipWhile(unsigned char classes) {
    // Blanks include line breaks and need advance() to count them; letters and digits take one
    // byte and one column each.
    if (classes & kBlank) {
      while (!done() && (ClassOf(text_[pos_]) & classes)) advance();
      return;
    }
    std::size_t from = pos_;
    while (pos_ < text_.size() && (ClassOf(text_[pos_]) & classes)) ++pos_;
    column_ += static_cast<int>(pos_ - from);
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
    if (platform::EqualsIgnoringAsciiCase(word, k.name)) return k.keyword;
  return Keyword::None;
}

std::string_view KeywordName(Keyword k) {
  for (const auto& e : kKeywords)
    if (e.keyword == k) return e.name;
  return {};
}

std::string Shortened(std::string_view text) {
  constexpr std::size_t kLongest = 40;
  if (text.size() <= kLongest) return std::string(text);
  std::size_t cut = kLongest;
  while (cut > 0 && IsContinuationByte(text[cut])) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

std::string DescribeToken(const Token& t) {
  if (t.kind == TokenKind::End) return "the end of the query";
  // A string's spelling already begins with its own quote mark, so none is added.
  if (t.kind == TokenKind::String) return Shortened(t.spelling);
  return "\"" + Shortened(t.spelling) + "\"";
}

std::optional<Long> IntegerValue(std::string_view digits) {
  // Ten digits stay far below the 64-bit limit, so the sum cannot overflow before it is compared
  // with Long's maximum. Leading zeros count as digits here.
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
    // r is captured by reference, so without the move the result would be copied.
    return std::move(r);
  };

  while (true) {
    c.skipWhile(kBlank);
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
      c.skipWhile(kLetter | kDigit);
      t.kind = TokenKind::Word;
      t.text.assign(text.substr(start, c.pos() - start));
      t.keyword = KeywordOf(t.text);
    } else if (IsDigit(ch)) {
      c.skipWhile(kDigit);
      // "12ab" is refused whole instead of becoming a number and a word; "1_0" too, as "_" counts
      // as a letter.
      if (IsLetter(c.peek())) {
        c.skipWhile(kLetter | kDigit);
        std::string_view bad = text.substr(start, c.pos() - start);
        return fail(t.line, t.column, "malformed number \"" + std::string(bad) + "\"", bad);
      }
      std::string_view digits = text.substr(start, c.pos() - start);
      // Drops leading zeros: "007" becomes "7" and "000" becomes "0". The spelling keeps them.
      std::size_t nz = digits.find_first_not_of('0');
      t.kind = TokenKind::Integer;
      t.text.assign(nz == std::string_view::npos ? std::string_view("0") : digits.substr(nz));
    } else if (ch == '\'' || ch == '"') {
      t.kind = TokenKind::String;
      std::size_t from = start + 1;  // the next piece of the value
      while (true) {
        std::size_t quote = text.find(ch, from);
        if (quote == std::string_view::npos) return fail(t.line, t.column, "unterminated string", text.substr(start, 1));
        t.text.append(text.substr(from, quote - from));
        // In 'it''s' the first piece is "it", one quote mark is added, and the search goes on at
        // "s". The other kind of quote mark needs no doubling.
        if (quote + 1 < text.size() && text[quote + 1] == ch) {  // a doubled quote mark
          t.text += ch;
          from = quote + 2;
          continue;
        }
        // Steps through the string byte by byte, because line breaks inside it must count for the
        // tokens that follow.
        c.advanceTo(quote + 1);
        break;
      }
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
      // Printable ASCII is shown as it is, other bytes in hex: "é" outside a string gives
      // "unexpected byte 0xC3".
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
