// The report language's parser: the trees of the add-in's queries, settings
// and FIELD lines, and a table of malformed queries with their exact errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvane/report/parser.h"

namespace orvane::report {
namespace {

const std::string kSettings =
    "SETTING { DECIMALSEPARATOR \".\" } \nSETTING { LISTSEPARATOR \",\" } \nSETTING { MEASUREMENT English } \n";

// On an error the test is marked as failed and an empty Query comes back, so a test that goes on
// to index levels should assert their number first.
Query Parsed(const std::string& text) {
  ParseResult r = ParseQuery(text);
  if (!r.ok()) {
    ADD_FAILURE() << r.error->message;
    return {};
  }
  // The result is local, so the tree can be moved out of the optional instead of copied.
  return std::move(*r.query);
}

// Writes a level as one line of text, so that a whole level is compared at once. A "*" marks the
// Class column in a condition; "#", "@" and "$" mark integer, class and string values, as in
// "WHERE Class* = @Symbol; ". Conditions come before selections whatever their order in the query,
// and selections carry no "*", so isClass has to be checked apart there.
std::string Shown(const Level& level) {
  std::string s;
  for (const Condition& c : level.where) {
    s += "WHERE " + c.column.name + (c.column.isClass ? "*" : "");
    s += c.op == Op::Equal ? " = " : c.op == Op::NotEqual ? " <> " : " LIKE ";
    s += c.value.kind == Value::Kind::Integer ? "#" : c.value.kind == Value::Kind::Class ? "@" : "$";
    s += c.value.text + "; ";
  }
  for (const Selection& sel : level.select) s += "SELECT " + sel.column.name + " AS " + sel.shownName() + "; ";
  return s;
}

// A long query with mixed line ends: CR LF between most lines and a lone CR before the closing
// brace.
TEST(ReportParser, TheLockStateQuery) {
  Query q = Parsed(kSettings +
                   "\nTABULAR 1\r\n{\r\nWHERE 'Identity' = 42\r\nSELECT 'Name', 'Identity' LEGEND "
                   "'OrvTargetIdentity',  \r\n'Class Number' LEGEND 'OrvTargetClass', \r\n'Type Number' LEGEND "
                   "'OrvTargetType', \r\n'Lock', 'Frozen by', \r\n'Checked Out by', 'Name' LEGEND 'OrvTargetName' \r}");
  ASSERT_EQ(q.levels.size(), 1u);
  EXPECT_TRUE(q.relations.empty());
  EXPECT_EQ(q.tabular, 1);
  // Selections keep the order of the query, and a column may be chosen twice: 'Name' comes first
  // under its own name and last under its legend. A selection without LEGEND is shown by its
  // column name.
  EXPECT_EQ(Shown(q.levels[0]),
            "WHERE Identity = #42; SELECT Name AS Name; SELECT Identity AS OrvTargetIdentity; "
            "SELECT Class Number AS OrvTargetClass; SELECT Type Number AS OrvTargetType; SELECT Lock AS Lock; "
            "SELECT Frozen by AS Frozen by; SELECT Checked Out by AS Checked Out by; SELECT Name AS OrvTargetName; ");
  const Condition& c = q.levels[0].where[0];
  EXPECT_EQ(c.column.at.line, 7);
  EXPECT_EQ(c.column.at.column, 7);
  EXPECT_EQ(c.value.at.column, 20);
  ASSERT_EQ(q.settings.size(), 3u);
  // The name is kept as written in the query; the fields checked further down hold the resolved
  // values.
  EXPECT_EQ(q.settings[0].name, "DECIMALSEPARATOR");
  EXPECT_EQ(q.settings[0].values, std::vector<std::string>{"."});
  EXPECT_EQ(q.settings[2].values, std::vector<std::string>{"English"});
  EXPECT_EQ(q.listSeparator, ",");
  EXPECT_EQ(q.decimalSeparator, ".");
  EXPECT_EQ(q.measurement, Measurement::English);
}

// Four levels with three relations between them. The last level has its SELECT before its WHERE,
// which the parser accepts.
TEST(ReportParser, LevelsJoinedByRelations) {
  Query q = Parsed(kSettings +
                   "\nTABULAR 1 { WHERE Class = Symbol  WHERE \"Identity\" = 7 JOIN WHERE RELATION = \"is parent of\" "
                   "JOIN WHERE Class = Symbol WHERE \"Type Number\" = 610 JOIN WHERE RELATION = \"is parent of\" JOIN "
                   "WHERE Class = Symbol WHERE \"Type Number\" = 606 JOIN WHERE RELATION = \"defined by\" JOIN SELECT "
                   "\"Identity\" LEGEND \"OrvTargetID\" WHERE Class = Definition WHERE \"Type Number\" = 156 \r}");
  ASSERT_EQ(q.levels.size(), 4u);
  ASSERT_EQ(q.relations.size(), 3u);
  EXPECT_EQ(q.relations[0].name, "is parent of");
  EXPECT_EQ(q.relations[1].name, "is parent of");
  EXPECT_EQ(q.relations[2].name, "defined by");
  // The position kept for a relation is that of its quoted name, not of JOIN or RELATION before
  // it.
  EXPECT_EQ(q.relations[2].at.column, 256);
  EXPECT_EQ(Shown(q.levels[0]), "WHERE Class* = @Symbol; WHERE Identity = #7; ");
  EXPECT_EQ(Shown(q.levels[1]), "WHERE Class* = @Symbol; WHERE Type Number = #610; ");
  // The selection is printed last here although the query has it first, because of the order in
  // which Shown writes.
  EXPECT_EQ(Shown(q.levels[3]),
            "WHERE Class* = @Definition; WHERE Type Number = #156; SELECT Identity AS OrvTargetID; ");
  // Definition gives class number 3 and Symbol 2; the query with Diagram in the next test gives 1.
  EXPECT_EQ(q.levels[3].where[0].value.classNumber, 3);
  EXPECT_EQ(q.levels[0].where[0].value.classNumber, 2);
}

TEST(ReportParser, KeywordsInAnyCaseValuesAndOperators) {
  Query q = Parsed("tabular 3 { where class <> diagram where 'Reference' like 'BIS-%' "
                   "where 'Lock' = 007 where 'Description' <> \"it's\" select 'Name' legend 'N', class }");
  EXPECT_EQ(q.tabular, 3);
  // Keywords in lower case come out in one form: class as "Class", diagram as "Diagram". The value
  // 007 has become 7 in the lexer, and the unquoted class without a legend is shown as "Class".
  EXPECT_EQ(Shown(q.levels[0]),
            "WHERE Class* <> @Diagram; WHERE Reference LIKE $BIS-%; WHERE Lock = #7; WHERE Description <> $it's; "
            "SELECT Name AS N; SELECT Class AS Class; ");
  EXPECT_EQ(q.levels[0].where[0].value.classNumber, 1);
  EXPECT_TRUE(q.levels[0].select[1].column.isClass);
  // A quoted 'Class' is a name, not the Class column.
  EXPECT_FALSE(Parsed("TABULAR 1 { SELECT 'Class' }").levels[0].select[0].column.isClass);
}

TEST(ReportParser, EmptyLevelsAreEveryObject) {
  Query q = Parsed("TABULAR 1 {}");
  ASSERT_EQ(q.levels.size(), 1u);
  EXPECT_TRUE(q.levels[0].where.empty());
  EXPECT_TRUE(q.levels[0].select.empty());
  // The JOIN after the relation's name is required, but the level it opens may be empty: "}" right
  // after it still gives a second level.
  q = Parsed("TABULAR 1 { JOIN WHERE RELATION = 'uses' JOIN }");
  ASSERT_EQ(q.levels.size(), 2u);
  EXPECT_TRUE(q.levels[1].where.empty());
}

TEST(ReportParser, SettingsAndFields) {
  // Mixes settings that are resolved with others that are only kept, and repeats LISTSEPARATOR
  // after the FIELD lines to show that the two kinds may alternate.
  Query q = Parsed(
      "SETTING { measurement metric }\n"
      "SETTING { LISTSEPARATOR ';' }\n"
      "SETTING { DecimalSeparator ',' }\n"
      "SETTING { PAGESIZE 60 { nested 'x' } }\n"
      "SETTING { }\n"
      "FIELD 'Name' WIDTH 30 { }\n"
      "FIELD\n"
      "SETTING { LISTSEPARATOR '|' }\n"
      "TABULAR 1 { }");
  EXPECT_EQ(q.measurement, Measurement::Metric);
  EXPECT_EQ(q.listSeparator, "|");  // the last one wins
  EXPECT_EQ(q.decimalSeparator, ",");
  // All six are listed, both LISTSEPARATOR settings among them, though only the last one sets
  // q.listSeparator.
  ASSERT_EQ(q.settings.size(), 6u);
  EXPECT_EQ(q.settings[3].name, "PAGESIZE");
  // The inner braces are kept as values while the closing one is not, and 'x' has lost its quotes
  // because token texts are stored, not spellings.
  EXPECT_EQ(q.settings[3].values, (std::vector<std::string>{"60", "{", "nested", "x", "}"}));
  EXPECT_EQ(q.settings[3].at.line, 4);
  // With nothing between the braces there is no first word to take as the name.
  EXPECT_EQ(q.settings[4].name, "");
  ASSERT_EQ(q.fields.size(), 2u);
  // Braces do not end a FIELD line, and FIELD itself is not among its tokens.
  EXPECT_EQ(q.fields[0].tokens, (std::vector<std::string>{"Name", "WIDTH", "30", "{", "}"}));
  EXPECT_EQ(q.fields[0].at.line, 6);
  // The bare FIELD ends at once, at the SETTING on the next line.
  EXPECT_TRUE(q.fields[1].tokens.empty());
}

TEST(ReportParser, MalformedQueriesNameThePositionAndTheToken) {
  struct Case {
    std::string query;
    std::string message;
    std::string token;
  };
  // The rows roughly follow the order in which the parser reads a query. In the "==" row the first
  // "=" at column 26 is taken as the operator, so the second, at 27, is the bad value. In the
  // PAGESIZE row the only "}" before TABULAR closes the inner brace, so the setting swallows the
  // rest of the query and the error is at its end, column 39.
  const Case cases[] = {
      {"", "line 1, column 1: expected SETTING, FIELD or TABULAR, found the end of the query", ""},
      {"SELECT 'Name'", "line 1, column 1: expected SETTING, FIELD or TABULAR, found \"SELECT\"", "SELECT"},
      {"SETTING LISTSEPARATOR ','", "line 1, column 9: expected \"{\" after SETTING, found \"LISTSEPARATOR\"",
       "LISTSEPARATOR"},
      {"SETTING { MEASUREMENT Imperial } TABULAR 1 {}",
       "line 1, column 23: expected English or Metric after MEASUREMENT, found \"Imperial\"", "Imperial"},
      {"SETTING { MEASUREMENT English Metric } TABULAR 1 {}",
       "line 1, column 31: expected \"}\" after the MEASUREMENT setting, found \"Metric\"", "Metric"},
      {"SETTING { LISTSEPARATOR , } TABULAR 1 {}",
       "line 1, column 25: expected a string after LISTSEPARATOR, found \",\"", ","},
      {"SETTING { decimalseparator 1 } TABULAR 1 {}",
       "line 1, column 28: expected a string after DECIMALSEPARATOR, found \"1\"", "1"},
      {"SETTING { LISTSEPARATOR ',' ';' }",
       "line 1, column 29: expected \"}\" after the LISTSEPARATOR setting, found ';'", "';'"},
      {"SETTING { PAGESIZE { 60 } TABULAR 1 {}",
       "line 1, column 39: expected \"}\" to close the SETTING, found the end of the query", ""},
      {"FIELD 'Name'", "line 1, column 13: expected SETTING, FIELD or TABULAR, found the end of the query", ""},
      {"TABULAR {", "line 1, column 9: expected a number after TABULAR, found \"{\"", "{"},
      {"TABULAR 99999999999 {}", "line 1, column 9: the number after TABULAR is out of range, found \"99999999999\"",
       "99999999999"},
      {"TABULAR 1 WHERE", "line 1, column 11: expected \"{\" after TABULAR 1, found \"WHERE\"", "WHERE"},
      {"TABULAR 1 {\r\n  WHERE Name = 'x' }", "line 2, column 9: expected a column name after WHERE, found \"Name\"",
       "Name"},
      {"TABULAR 1 { WHERE RELATION = 'uses' }",
       "line 1, column 19: expected a column name after WHERE, found \"RELATION\"", "RELATION"},
      {"TABULAR 1 { WHERE 'Name' == 'x' }", "line 1, column 27: expected a value after \"=\", found \"=\"", "="},
      {"TABULAR 1 { WHERE 'Name' IS 'x' }",
       "line 1, column 26: expected \"=\", \"<>\" or LIKE after the column, found \"IS\"", "IS"},
      {"TABULAR 1 { WHERE 'Name' LIKE }", "line 1, column 31: expected a value after LIKE, found \"}\"", "}"},
      {"TABULAR 1 { WHERE 'Name' <> Name }", "line 1, column 29: expected a value after \"<>\", found \"Name\"",
       "Name"},
      {"TABULAR 1\r\n{\r\nSELECT }", "line 3, column 8: expected a column name after SELECT, found \"}\"", "}"},
      {"TABULAR 1 { SELECT 'Name', }", "line 1, column 28: expected a column name after \",\", found \"}\"", "}"},
      {"TABULAR 1 { SELECT 'Name' LEGEND Name }", "line 1, column 34: expected a string after LEGEND, found \"Name\"",
       "Name"},
      {"TABULAR 1 { SELECT 'Name' 'Identity' }",
       "line 1, column 27: expected WHERE, SELECT, JOIN or \"}\", found 'Identity'", "'Identity'"},
      {"TABULAR 1 { SELECT 'Name'", "line 1, column 26: expected WHERE, SELECT, JOIN or \"}\", found the end of the query",
       ""},
      {"TABULAR 1 { JOIN SELECT 'Name' }", "line 1, column 18: expected WHERE RELATION after JOIN, found \"SELECT\"",
       "SELECT"},
      {"TABULAR 1 { JOIN WHERE 'Name' = 'x' }",
       "line 1, column 24: expected RELATION after JOIN WHERE, found 'Name'", "'Name'"},
      {"TABULAR 1 { JOIN WHERE RELATION <> 'uses' }", "line 1, column 33: expected \"=\" after RELATION, found \"<>\"",
       "<>"},
      {"TABULAR 1 { JOIN WHERE RELATION = uses JOIN }",
       "line 1, column 35: expected the relation's name in quotes after RELATION =, found \"uses\"", "uses"},
      {"TABULAR 1 { JOIN WHERE RELATION = 'uses' }",
       "line 1, column 42: expected JOIN after the relation \"uses\", found \"}\"", "}"},
      {"TABULAR 1 { } }", "line 1, column 15: expected the end of the query after the closing \"}\", found \"}\"", "}"},
      {"TABULAR 1 { }\r\nTABULAR 1 { }",
       "line 2, column 1: expected the end of the query after the closing \"}\", found \"TABULAR\"", "TABULAR"},
      // Lexer errors come out the same way.
      {"TABULAR 1 { WHERE 'Name' = 'x }", "line 1, column 28: unterminated string", "'"},
      {"TABULAR 1 { WHERE \"Identity\" = 4 ; }", "line 1, column 34: unexpected character \";\"", ";"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.query));
    ParseResult r = ParseQuery(c.query);
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.query.has_value());  // never part of a tree
    // The whole message is compared, so a change of wording in the lexer or the parser has to be
    // made here as well.
    EXPECT_EQ(r.error->message, c.message);
    // The token is given as written: strings keep their quotes, and the end of the query gives an
    // empty text.
    EXPECT_EQ(r.error->token, c.token);
  }
}

TEST(ReportParser, TokensWithoutAnEndAreTakenAsEnded) {
  LexResult lexed = Lex("TABULAR 1 { SELECT 'Name' }");
  ASSERT_TRUE(lexed.ok());
  lexed.tokens.pop_back();
  // Parse takes its tokens by value, so it works on a copy here and the list can be shortened and
  // parsed again.
  EXPECT_TRUE(Parse(lexed.tokens).ok());
  lexed.tokens.pop_back();
  ParseResult r = Parse(lexed.tokens);
  ASSERT_FALSE(r.ok());
  // With "}" gone too, the last token is 'Name' at column 20, six characters wide, so the added
  // End stands at 26. The table above expects the same message for a query that really stops
  // there.
  EXPECT_EQ(r.error->message, "line 1, column 26: expected WHERE, SELECT, JOIN or \"}\", found the end of the query");
  // An empty list becomes a single End token and fails like an empty query.
  EXPECT_FALSE(Parse({}).ok());
}

}  // namespace
}  // namespace orvane::report
