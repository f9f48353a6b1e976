// The report language's lexer: tokens, their texts and positions, and the
// exact errors for text that is no token.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvane/report/lexer.h"

namespace orvane::report {
namespace {

// A token without its spelling, so that expected tokens can be written as plain values and
// compared member by member. The text is an owned copy and does not depend on the query.
struct Seen {
  TokenKind kind;
  Keyword keyword;
  std::string text;
  int line, column;
  bool operator==(const Seen&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints readable tokens when a comparison
// fails, in place of raw bytes. Kind and keyword appear as their enum numbers: an Integer token
// shows kind 1, keyword 0.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{kind " << static_cast<int>(s.kind) << ", keyword " << static_cast<int>(s.keyword) << ", \"" << s.text
            << "\", " << s.line << ":" << s.column << "}";
}

// Lexes the text and copies what the tests compare. A lexer error is recorded as a failure and
// gives an empty list, so callers that index the result assert its size first.
std::vector<Seen> Tokens(std::string_view text) {
  LexResult r = Lex(text);
  // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
  // returning a vector cannot do.
  EXPECT_TRUE(r.ok()) << (r.error ? r.error->message : "");
  std::vector<Seen> out;
  for (const Token& t : r.tokens) out.push_back({t.kind, t.keyword, t.text, t.line, t.column});
  return out;
}

using K = TokenKind;
using W = Keyword;

TEST(ReportLexer, CutsAQueryIntoTokensWithLinesAndColumns) {
  // CR LF, a lone CR and LF each end a line; tabs and blanks are one column each.
  const std::string q = "TABULAR 1\r\n{\tWHERE 'Identity' = 42\rSELECT \"Name\" LEGEND 'N', Class\n<> } LIKE";
  std::vector<Seen> want = {
      {K::Word, W::Tabular, "TABULAR", 1, 1},
      {K::Integer, W::None, "1", 1, 9},
      {K::LeftBrace, W::None, "{", 2, 1},
      {K::Word, W::Where, "WHERE", 2, 3},
      {K::String, W::None, "Identity", 2, 9},
      {K::Equal, W::None, "=", 2, 20},
      {K::Integer, W::None, "42", 2, 22},
      {K::Word, W::Select, "SELECT", 3, 1},
      {K::String, W::None, "Name", 3, 8},
      {K::Word, W::Legend, "LEGEND", 3, 15},
      {K::String, W::None, "N", 3, 22},
      {K::Comma, W::None, ",", 3, 25},
      {K::Word, W::Class, "Class", 3, 27},
      {K::NotEqual, W::None, "<>", 4, 1},
      {K::RightBrace, W::None, "}", 4, 4},
      {K::Word, W::Like, "LIKE", 4, 6},
      {K::End, W::None, "", 4, 10},
  };
  EXPECT_EQ(Tokens(q), want);
}

TEST(ReportLexer, KeywordsIgnoreLetterCaseOtherWordsAreNames) {
  struct Case {
    const char* word;
    Keyword keyword;
  };
  // The last four rows hold near misses: a keyword must match the whole word, so a longer word
  // such as "Selects" or "JOIN2" stays a name.
  const Case cases[] = {
      {"setting", W::Setting},   {"Field", W::Field},     {"tabular", W::Tabular},   {"wHeRe", W::Where},
      {"select", W::Select},     {"legend", W::Legend},   {"join", W::Join},         {"relation", W::Relation},
      {"like", W::Like},         {"CLASS", W::Class},     {"definition", W::Definition},
      {"SYMBOL", W::Symbol},     {"diagram", W::Diagram}, {"Selects", W::None},      {"Name", W::None},
      {"_join", W::None},        {"JOIN2", W::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    auto t = Tokens(c.word);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].kind, K::Word);
    EXPECT_EQ(t[0].keyword, c.keyword);
    EXPECT_EQ(t[0].text, c.word);  // kept as written
  }
  // The parser stores this form as the text of a class value, so its letter case shows in the
  // syntax tree.
  EXPECT_EQ(KeywordName(W::Definition), "Definition");
  EXPECT_EQ(KeywordName(W::Select), "SELECT");
}

TEST(ReportLexer, StringsAndIntegers) {
  struct Case {
    const char* text;
    TokenKind kind;
    const char* value;
    int endLine, endColumn;  // of the End token: strings may span lines
  };
  // The End column measures the token as written, not its value: 007 has the text "7" but ends
  // before column 4. 'Dépôt' is nine bytes but seven characters, so End is at 8. The twenty-digit
  // number is still a token, since the lexer sets no upper limit.
  const Case cases[] = {
      {"'Frozen by'", K::String, "Frozen by", 1, 12},
      {"\"Frozen by\"", K::String, "Frozen by", 1, 12},
      {"'It''s'", K::String, "It's", 1, 8},
      {"\"say \"\"hi\"\"\"", K::String, "say \"hi\"", 1, 13},
      {"'say \"hi\"'", K::String, "say \"hi\"", 1, 11},
      {"\"it's\"", K::String, "it's", 1, 7},
      {"''", K::String, "", 1, 3},
      {"''''", K::String, "'", 1, 5},
      {"'two\r\nlines'", K::String, "two\r\nlines", 2, 7},
      {"'Dépôt'", K::String, "Dépôt", 1, 8},  // columns count characters
      {"42", K::Integer, "42", 1, 3},
      {"007", K::Integer, "7", 1, 4},
      {"000", K::Integer, "0", 1, 4},
      {"99999999999999999999", K::Integer, "99999999999999999999", 1, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = Tokens(c.text);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].kind, c.kind);
    EXPECT_EQ(t[0].text, c.value);
    EXPECT_EQ(t[1].kind, K::End);
    EXPECT_EQ(t[1].line, c.endLine);
    EXPECT_EQ(t[1].column, c.endColumn);
  }
}

TEST(ReportLexer, SpellingsPointIntoTheQueryAndDescribeTheToken) {
  const std::string q = "SELECT 'It''s' , }";
  LexResult r = Lex(q);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.tokens.size(), 5u);
  EXPECT_EQ(r.tokens[1].spelling, "'It''s'");
  // SELECT and the blank take seven bytes, so the view must start at offset 7 of q itself, not in
  // a copy.
  EXPECT_EQ(r.tokens[1].spelling.data(), q.data() + 7);
  EXPECT_EQ(DescribeToken(r.tokens[0]), "\"SELECT\"");
  EXPECT_EQ(DescribeToken(r.tokens[1]), "'It''s'");
  EXPECT_EQ(DescribeToken(r.tokens[3]), "\"}\"");
  EXPECT_EQ(DescribeToken(r.tokens[4]), "the end of the query");
  const std::string longName = "'" + std::string(50, 'x') + "'";
  // The spelling has 52 bytes; the 40 that are kept are the opening quote and 39 letters, so the
  // closing quote is lost.
  EXPECT_EQ(DescribeToken(Lex(longName).tokens[0]), "'" + std::string(39, 'x') + "...");
  // Never cut inside a character: the 41st byte is the second of "é".
  const std::string longAccented = "'" + std::string(38, 'x') + "\xC3\xA9\xC3\xA9'";
  // The quote and 38 letters fill 39 bytes and the next character needs bytes 40 and 41, so the
  // cut falls back to 39.
  EXPECT_EQ(DescribeToken(Lex(longAccented).tokens[0]), "'" + std::string(38, 'x') + "...");
}

TEST(ReportLexer, EmptyAndBlankQueriesGiveOnlyTheEnd) {
  for (const char* q : {"", " \t\r\n \r"}) {
    SCOPED_TRACE(testing::PrintToString(q));
    auto t = Tokens(q);
    // The End token is there even with nothing before it.
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].kind, K::End);
  }
}

TEST(ReportLexer, TextThatIsNoTokenIsAnErrorWithItsPosition) {
  struct Case {
    std::string text;
    std::string message;
    std::string token;
  };
  // The explicit length keeps the NUL that a plain literal would lose. An unterminated string is
  // reported at its opening quote; in the "a"" row the last two marks count as a doubled one, so
  // nothing closes it. A number takes the word characters that follow it into the error, giving
  // "1x" and not "x".
  const Case cases[] = {
      {"WHERE # 1", "line 1, column 7: unexpected character \"#\"", "#"},
      {"WHERE 'a' < 1", "line 1, column 11: unexpected character \"<\"", "<"},
      {"WHERE 'a' = -1", "line 1, column 13: unexpected character \"-\"", "-"},
      {"WHERE 'a' = 1.5", "line 1, column 14: unexpected character \".\"", "."},
      {"\n  \xC3\xA9t\xC3\xA9", "line 2, column 3: unexpected byte 0xC3", "\xC3"},
      {std::string("SELECT\0", 7), "line 1, column 7: unexpected byte 0x00", std::string(1, '\0')},
      {"SELECT 'Name\r\n", "line 1, column 8: unterminated string", "'"},
      {"SELECT \"a\"\"", "line 1, column 8: unterminated string", "\""},
      {"TABULAR 1x {", "line 1, column 9: malformed number \"1x\"", "1x"},
      {"\r\r\n\n12_a", "line 4, column 1: malformed number \"12_a\"", "12_a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    LexResult r = Lex(c.text);
    ASSERT_FALSE(r.ok());
    // Tokens cut before the bad text are dropped too.
    EXPECT_TRUE(r.tokens.empty());
    EXPECT_EQ(r.error->message, c.message);
    EXPECT_EQ(r.error->token, c.token);
  }
}

TEST(ReportLexer, IntegerValueFitsALongOrNothing) {
  EXPECT_EQ(IntegerValue("0"), 0);
  EXPECT_EQ(IntegerValue("42"), 42);
  EXPECT_EQ(IntegerValue("2147483647"), 2147483647);
  // One above the largest Long gives nothing, neither wrapped nor clamped.
  EXPECT_EQ(IntegerValue("2147483648"), std::nullopt);
  EXPECT_EQ(IntegerValue("99999999999"), std::nullopt);
  EXPECT_EQ(IntegerValue(""), std::nullopt);
  EXPECT_EQ(IntegerValue("4a"), std::nullopt);
}

}  // namespace
}  // namespace orvane::report
