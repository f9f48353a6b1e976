/*
 * Checks quoting, joining, parsing, unquoting and folding against tables and single examples, with
 * no state shared between tests. Joining and quoting are also fed back into parsing, so a change
 * to one side that the other does not follow fails here. The loops add the text at hand to the
 * trace, so a failure names its case.
 */
#include "orvane/model/names.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

struct QuoteCase {
  const char* text;
  bool always;
  const char* quoted;
};

TEST(QuoteIfNeeded, QuotesFullStopsQuotesAndOuterBlanksOnly) {
  // A lone double quote becomes four: the opening one, the doubled pair and the closing one.
  const QuoteCase cases[] = {
      {"Order", false, "Order"},
      {"", false, ""},
      {"Take Order", false, "Take Order"},   // inner blank: no quotes
      {"a,b", false, "a,b"},                 // the list separator is not a name character to quote
      {"v1.2", false, "\"v1.2\""},
      {"say \"hi\"", false, "\"say \"\"hi\"\"\""},
      {"\"", false, "\"\"\"\""},
      {" lead", false, "\" lead\""},
      {"trail ", false, "\"trail \""},
      {"\ttab", false, "\"\ttab\""},
      {"Straße", false, "Straße"},
      {"Order", true, "\"Order\""},
      {"", true, "\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text [") + c.text + "] always " + (c.always ? "true" : "false"));
    EXPECT_EQ(QuoteIfNeeded(c.text, c.always), c.quoted);
  }
}

struct ParseCase {
  const char* text;
  std::vector<std::string> parts;  // expected parts when error is empty
  const char* error;
  // Compared only in rows that expect an error; the 0 in the others just fills the field.
  std::size_t position;
};

TEST(ParseQualifiedName, SplitsAtFullStopsOutsideQuotesAndLocatesErrors) {
  // Positions count from 1. In "a..b" the empty part starts at 3, right after the first full stop.
  // In "\"a\"b" the stray b is character 4. In "\"a\"\"" the last two quotes read as one doubled
  // quote, so the part stays open and the error points at its opening quote, 1.
  const ParseCase cases[] = {
      {"Order", {"Order"}, "", 0},
      {"Take Order.Order.MatrixCell", {"Take Order", "Order", "MatrixCell"}, "", 0},
      {"\"Take Order\".\"Order\".\"MatrixCell\"", {"Take Order", "Order", "MatrixCell"}, "", 0},
      {"\"v1.2\".Order", {"v1.2", "Order"}, "", 0},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}, "", 0},
      {"\"\"", {""}, "", 0},
      {"\"\".x.\"\"", {"", "x", ""}, "", 0},
      {" a . b ", {" a ", " b "}, "", 0},  // unquoted parts are taken as they stand
      {"a\"b", {"a\"b"}, "", 0},
      {"", {}, "empty name", 1},
      {".a", {}, "empty name part", 1},
      {"a..b", {}, "empty name part", 3},
      {"a.", {}, "empty name part", 3},
      {"\"ab", {}, "unterminated quoted name part", 1},
      {"x.\"a", {}, "unterminated quoted name part", 3},
      {"\"a\"b", {}, "expected a full stop after a quoted name part", 4},
      {"\"a\" .b", {}, "expected a full stop after a quoted name part", 4},
      {"\"a\"\"", {}, "unterminated quoted name part", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text [") + c.text + "]");
    NameParse p = ParseQualifiedName(c.text);
    EXPECT_EQ(p.error, c.error);
    // Parts are not compared on an error, because those read before it remain in the result.
    if (*c.error) {
      EXPECT_FALSE(p.ok());
      EXPECT_EQ(p.position, c.position);
    } else {
      EXPECT_TRUE(p.ok());
      EXPECT_EQ(p.parts, c.parts);
    }
  }
}

TEST(QualifiedNames, JoinAndParseRoundTripForEveryKindOfPart) {
  // Empty parts stand first, last and alone, since unquoted each would be a parse error. The part
  // of two double quotes is written as six: each doubled, plus the outer pair.
  const std::vector<std::vector<std::string>> cases = {
      {"Take Order", "Order", "MatrixCell"},
      {"v1.2", "say \"hi\"", " lead", "trail "},
      {"\"", ".", "..", "\"\""},
      {"", "x"},
      {"x", ""},
      {""},
  };
  for (const auto& parts : cases) {
    std::string joined = JoinQualifiedName(parts);
    SCOPED_TRACE("joined [" + joined + "]");
    NameParse p = ParseQualifiedName(joined);
    ASSERT_TRUE(p.ok()) << p.error << " at " << p.position;
    EXPECT_EQ(p.parts, parts);
  }
  // Pins the exact text, because the round trip would also succeed if every part were quoted.
  EXPECT_EQ(JoinQualifiedName({"Take Order", "v1.2", "MatrixCell"}), "Take Order.\"v1.2\".MatrixCell");
  EXPECT_EQ(JoinQualifiedName({"", "x"}), "\"\".x");
}

TEST(QualifiedNames, QuotingOnePartParsesBackToThatPart) {
  // The empty text is left out on purpose: without always it stays empty, which does not parse.
  for (const char* part : {"Order", "v1.2", "say \"hi\"", " lead", "trail ", "a..b", "\"", "Ärger"}) {
    SCOPED_TRACE(std::string("part [") + part + "]");
    for (bool always : {false, true}) {
      NameParse p = ParseQualifiedName(QuoteIfNeeded(part, always));
      ASSERT_TRUE(p.ok()) << p.error;
      EXPECT_EQ(p.parts, std::vector<std::string>{part});
    }
  }
}

TEST(PlainName, UnquotesOneQuotedPartAndLeavesEverythingElse) {
  EXPECT_EQ(PlainName("\"Order\""), "Order");
  EXPECT_EQ(PlainName("\"v1.2\""), "v1.2");
  EXPECT_EQ(PlainName("\"say \"\"hi\"\"\""), "say \"hi\"");
  EXPECT_EQ(PlainName("Order"), "Order");
  EXPECT_EQ(PlainName("v1.2"), "v1.2");
  // This parses well but into two parts, so it comes back with its quotes.
  EXPECT_EQ(PlainName("\"a\".\"b\""), "\"a\".\"b\"");
  EXPECT_EQ(PlainName("\"a\"b"), "\"a\"b");  // not a quoted part: as it stands
  // Too short to be a quoted part, so it is returned before any parsing.
  EXPECT_EQ(PlainName("\""), "\"");
}

TEST(FoldKey, FoldsCaseAndCompatibilityForms) {
  EXPECT_EQ(FoldKey("Ärger"), FoldKey("ärger"));
  EXPECT_EQ(FoldKey("STRASSE"), FoldKey("straße"));
  EXPECT_EQ(FoldKey("A\xCC\x88rger"), FoldKey("ärger"));  // A + combining diaeresis
  // Compares with a literal, which fixes the direction of folding: keys come out in lower case.
  EXPECT_EQ(FoldKey("ORVDECLAR.CFG"), "orvdeclar.cfg");
  EXPECT_EQ(FoldKey("Images\\Logo.PNG"), FoldKey("images\\logo.png"));
  // Folding joins a letter with its combining mark but does not drop the mark, so these stay
  // different names.
  EXPECT_NE(FoldKey("Ärger"), FoldKey("Arger"));
  EXPECT_NE(FoldKey("Order"), FoldKey("Orders"));
  EXPECT_EQ(FoldKey(""), "");
}

}  // namespace
}  // namespace orvane
