/*
 * Checks the query manager in three stages: text normalisation alone, then collections built from
 * canned XML, then criteria queries run by the fixture's own report language. In the middle stage
 * gApp hands out a wrapped encyclopedia, so a test sets the answer, calls the manager, and
 * examines both the collection and the query sent. Messages belong to the expected result, so
 * several tests compare the recorded events or boxes and fail on an extra one. The code under test
 * remembers its last normalised query and last small document per thread, so a test may start with
 * entries left by an earlier one.
 */
#include "report_query/clsRGManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/forwarding.h"
#include "host/session.h"
#include "testing/session_fixture.h"

namespace nuvar {
namespace {

using ::testing::ElementsAre;
using platform::Long;
using platform::Variant;

// The defaults in the order NormaliseQuery puts them in front. The last ends with a newline and
// every kept line begins with one, so the expected texts have an empty line between settings and
// body. A case that brings its own setting spells out the remaining two instead.
const std::string kSettings =
    "SETTING { DECIMALSEPARATOR \".\" } \nSETTING { LISTSEPARATOR \",\" } \nSETTING { MEASUREMENT English } \n";

TEST(NormaliseQuery, SendsOnlyTheReportBodyWithTheDefaultSettings) {
  struct Case {
    const char* name;
    std::string query;
    // Compared exactly, line ends included. Lines are split at the line feed alone, so a carriage
    // return stays with its line. The added brace follows the last kept line directly: "SELECT
    // 'Name'\n}" gives "SELECT 'Name'}". If the query ends with a line feed, the empty line after
    // it is kept too, and the brace lands on a line of its own.
    std::string sent;
  } cases[] = {
      {"empty: the settings alone, no closing brace", "", kSettings},
      {"heading, PAGESIZE, REPORTFORMAT and a brace line before TABULAR go; SETTING and FIELD stay",
       "PAGESIZE 60\r\nREPORTFORMAT x\r\nMy heading\r\n{\r\nSETTING { LISTSEPARATOR \";\" }\r\nFIELD a\r\n"
       "TABULAR 1\r\n{\r\nWHERE x\r\n}\r\n",
       "SETTING { DECIMALSEPARATOR \".\" } \nSETTING { MEASUREMENT English } \n"
       "\nSETTING { LISTSEPARATOR \";\" }\r\nFIELD a\r\nTABULAR 1\r\n{\r\nWHERE x\r\n}"},
      {"a body line holding } with other text goes whole; one } closes",
       "TABULAR 1\n{\nWHERE a } b\nSELECT 'Name'\n}", kSettings + "\nTABULAR 1\n{\nSELECT 'Name'}"},
      {"MEASUREMENT METRIC keeps out the default", "SETTING { MEASUREMENT METRIC }\nTABULAR 1 {\n}",
       "SETTING { DECIMALSEPARATOR \".\" } \nSETTING { LISTSEPARATOR \",\" } \n"
       "\nSETTING { MEASUREMENT METRIC }\nTABULAR 1 {}"},
      {"lower-case measurement english gets the default", "setting { measurement english }\nTABULAR 1 {\n}",
       kSettings + "\nsetting { measurement english }\nTABULAR 1 {}"},
      {"leading blanks and tabs go", " \t TABULAR 1\n\t{\n   WHERE 'Identity' = 5\n}",
       kSettings + "\nTABULAR 1\n{\nWHERE 'Identity' = 5}"},
      {"a query on one line keeps its body and ends with one }", "TABULAR 1 { WHERE 'Identity' = 5 SELECT 'Name' }\r",
       kSettings + "\nTABULAR 1 { WHERE 'Identity' = 5 SELECT 'Name' }"},
      {"a clause on the closing line stays before the one }",
       "TABULAR 1\r\n{\r\nWHERE 'Identity' = 5\r\nWHERE \"Reference\" LIKE \"BIS-%\" }\r\n",
       kSettings + "\nTABULAR 1\r\n{\r\nWHERE 'Identity' = 5\r\nWHERE \"Reference\" LIKE \"BIS-%\" \n}"},
      {"a } in a string is not the closing one; braces closing twice close once",
       "TABULAR 1 {\nWHERE 'Name' LIKE '%}' }}\nWHERE 'Name' LIKE 'a}\n}",
       kSettings + "\nTABULAR 1 {\nWHERE 'Name' LIKE '%}' }"},
  };
  // A mismatch does not stop the loop, and the streamed name tells which case it was. Neighbouring
  // queries differ, so none is answered from the remembered last query.
  for (auto& c : cases) EXPECT_EQ(NormaliseQuery(c.query), c.sent) << c.name;
}

TEST(NormaliseQuery, TrimLeadingWhitespaceKeepsTheRestAndATrailingReturn) {
  EXPECT_EQ(TrimLeadingWhitespace(" \t a b \r"), "a b \r");
  // With no other character the search gives npos, which has to become the empty text; passing it
  // to substr would throw.
  EXPECT_EQ(TrimLeadingWhitespace(" \t "), "");
}

// The encyclopedia answers reports from a canned XML text and keeps the
// queries sent to it.
class CannedReports final : public host::EncyclopediaWrapper {
 public:
  using EncyclopediaWrapper::EncyclopediaWrapper;
  // The query is recorded before the failure, so a refused one counts as sent. A throw leaves xml
  // untouched, which RunReport then reads as an empty report.
  void ExecuteReportString(std::string& xml, const std::string& q) override {
    sent.push_back(q);
    if (fail) throw platform::AutomationError(5, "report failed");
    xml = answer;
  }
  // Given for whatever query arrives; the query's conditions have no effect on it.
  std::string answer;
  bool fail = false;
  std::vector<std::string> sent;
};

class Reports : public ::testing::Test {
 protected:
  // Only report execution is replaced. ExecuteReport still looks up each listed id, so the ids in
  // a canned answer must belong to objects made in the fixture's encyclopedia.
  Reports() {
    canned = std::make_shared<CannedReports>(f.tool().Encyclopedia());
    gApp = std::make_shared<host::ApplicationWithEncyclopedia>(f.tool().shared_from_this(), canned);
  }
  // Runs before the members are destroyed, so the global lets go of the wrappers while the fixture
  // still stands.
  ~Reports() override { gApp.reset(); }

  // The extra text goes inside the element, so it can be a further property or a nested OrvLevel.
  // The arguments are pasted in as they are and must already be escaped for XML.
  std::string Item(const std::string& cls, const std::string& id, const std::string& extra = "") {
    return "<OrvItem><OrvProperty OrvPrpName=\"OrvTargetClass\" OrvPrpValue=\"" + cls +
           "\"/><OrvProperty OrvPrpName=\"OrvTargetIdentity\" OrvPrpValue=\"" + id + "\"/>" + extra + "</OrvItem>";
  }
  // With no items this is still a document that loads, unlike the empty text, for which ReadResult
  // gives nothing.
  static std::string Report(const std::string& items) { return "<OrvReport><OrvLevel>" + items + "</OrvLevel></OrvReport>"; }
  static std::vector<std::string> Names(const Collection& c) {
    std::vector<std::string> out;
    for (auto& v : c) out.push_back(platform::As<host::IObject>(v.ToObject())->Name());
    return out;
  }

  // Declared before canned because the constructor needs it to build the wrapper; it is also
  // destroyed after it.
  testing::SessionFixture f;
  std::shared_ptr<CannedReports> canned;
};

TEST_F(Reports, ExecuteReportListsDefinitionsAndDiagramsByNameWithoutRepeatsFollowingNestedLevels) {
  auto& e = f.ency();
  auto zed = e.CreateDefinition("Zed", 144), alpha = e.CreateDefinition("Alpha", 144);
  auto alpha2 = e.CreateDefinition("Alpha", 147);
  auto dgm = e.CreateDiagram("Middle", 157);
  auto sym = dgm->CreateSymbol("Symbol", Variant(601));
  std::string nested = "<OrvLevel>" + Item("3", std::to_string(alpha2->ddid())) + "</OrvLevel>";
  // An item's nested levels are collected before its next sibling, so the order met is Zed,
  // Middle, Alpha (147), then Alpha (144) twice. The symbol has class 2, which is not looked up.
  // The id ending in "abc" still resolves, because only its leading number is read.
  canned->answer = Report(Item("3", std::to_string(zed->ddid())) + Item("1", std::to_string(dgm->ddid()), nested) +
                          Item("2", std::to_string(sym->ddid())) + Item("3", std::to_string(alpha->ddid())) +
                          // no OrvTargetClass/Identity: the Class attribute and OrvTargetID stand in
                          "<OrvItem Class=\"3\"><OrvProperty OrvPrpName=\"OrvTargetID\" OrvPrpValue=\"" +
                          std::to_string(alpha->ddid()) + "abc\"/></OrvItem>");
  clsRGManager rg;
  std::string q = "TABULAR 1\n{\n}";
  std::shared_ptr<Collection> col;
  auto result = rg.ExecuteReport(q, col);
  ASSERT_TRUE(result);
  // The null pointer is passed by reference, so the collection made for it is also the one
  // returned.
  EXPECT_EQ(result, col);
  EXPECT_THAT(Names(*result), ElementsAre("Alpha", "Middle", "Zed"));
  EXPECT_EQ(result->ItemAs<host::IObject>(Variant(1))->OrvType(), 147);  // the first Alpha met wins
  EXPECT_THAT(canned->sent, ElementsAre(kSettings + "\nTABULAR 1\n{}"));
  EXPECT_TRUE(f.events.empty());
}

TEST_F(Reports, AFailingOrEmptyReportGivesAnEmptyCollectionAndNoBox) {
  canned->fail = true;
  clsRGManager rg;
  std::string q = "TABULAR 1\n{\n}";
  std::shared_ptr<Collection> col;
  // ExecuteReport does not ask RunReport for the refusal text, so the tool's error ends as an
  // empty collection without a message.
  auto result = rg.ExecuteReport(q, col);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Count(), 0);
  canned->fail = false;
  canned->answer = "";
  EXPECT_EQ(rg.ExecuteReport(q, col)->Count(), 0);
  EXPECT_TRUE(f.events.empty());
}

TEST_F(Reports, ExecutePropertyReportKeysValuesByIdAndShowsEveryRepeatedId) {
  // Left open after the "v": each item adds its digit and closes the element. The escaped quote
  // marks are decoded on loading, so the name equals prop below.
  std::string withName = "<OrvProperty OrvPrpName=\"It's &quot;odd&quot;\" OrvPrpValue=\"v";
  canned->answer = Report(Item("3", "10", withName + "1\"/>") + Item("1", "11", withName + "2\"/>") +
                          "<OrvItem Class=\"3\">" + withName + "3\"/></OrvItem>" + Item("3", "10", withName + "4\"/>") +
                          Item("3", "12", withName + "5\"/>"));
  clsRGManager rg;
  std::string q = "TABULAR 1\n{\n}", prop = "It's \"odd\"";
  std::shared_ptr<Collection> col;
  // Id 10 gives v1, the class 1 item and the item without an id are skipped, the second 10 raises
  // on its key and loses v4, and the loop goes on to 12 with v5.
  auto values = rg.ExecutePropertyReport(q, prop, col);
  ASSERT_TRUE(values);
  ASSERT_EQ(values->Count(), 2);
  EXPECT_EQ(values->Item(Variant("10")).ToText(), "v1");
  EXPECT_EQ(values->Item(Variant("12")).ToText(), "v5");
  EXPECT_THAT(f.events, ElementsAre("box [Orvane for Nuvar 11.4.2.4] An unexpected error occured. Please contact your "
                                    "administrator.\r\nThis key is already associated with an element of this "
                                    "collection {16} -> OK"));
}

// The same answer read again gives the same values; a different one (a
// value changed, an item gone, no document at all) gives its own.
TEST_F(Reports, EachReportIsReadFromTheTextTheToolAnswered) {
  clsRGManager rg;
  std::string q = "TABULAR 1\n{\n}", prop = "Lock";
  auto lock = [](const std::string& v) { return "<OrvProperty OrvPrpName=\"Lock\" OrvPrpValue=\"" + v + "\"/>"; };
  // Each read starts with a null collection; reusing one would raise on the ids already in it.
  auto read = [&] {
    std::shared_ptr<Collection> col;
    auto values = rg.ExecutePropertyReport(q, prop, col);
    std::vector<std::string> out;
    for (auto& v : *values) out.push_back(v.ToText());
    return out;
  };
  const std::string both = Report(Item("3", "10", lock("0")) + Item("3", "11", lock("1")));
  canned->answer = both;
  EXPECT_THAT(read(), ElementsAre("0", "1"));
  EXPECT_THAT(read(), ElementsAre("0", "1"));
  // Has the same length as the text before and differs in one character, so only a comparison of
  // the contents notices the change.
  canned->answer = Report(Item("3", "10", lock("2")) + Item("3", "11", lock("1")));
  EXPECT_THAT(read(), ElementsAre("2", "1"));
  canned->answer = Report(Item("3", "11", lock("1")));
  EXPECT_THAT(read(), ElementsAre("1"));
  // Does not load as a document, and the one kept from the previous answer must not stand in for
  // it.
  canned->answer = "";
  EXPECT_THAT(read(), ElementsAre());
  canned->answer = both;
  EXPECT_THAT(read(), ElementsAre("0", "1"));
  // What is remembered is the parsed document, not the tool's answer, so the repeated read still
  // sends its query.
  EXPECT_EQ(canned->sent.size(), 6u);  // each report went to the tool
}

TEST_F(Reports, TheCriteriaTestRunsTheCriteriaQueryForTheDefinition) {
  auto def = f.ency().CreateDefinition("Take Order", 147);
  clsRGManager rg;
  EXPECT_TRUE(rg.DoesThisDefPassThisTest(def, nullptr));
  EXPECT_TRUE(canned->sent.empty());
  auto criteria = f.ency().CreateDefinition("Automatable", 181);
  // Two placeholders, to show that the replacement goes on after the first.
  criteria->setProperty("Content", Variant("TABULAR 1\n{\nWHERE 'Identity' = #DDIDS#\nWHERE x = #DDIDS#\n}"));
  criteria->save();
  canned->answer = Report("");
  EXPECT_FALSE(rg.DoesThisDefPassThisTest(def, criteria));
  const std::string id = std::to_string(def->ddid());
  EXPECT_THAT(canned->sent, ElementsAre(kSettings + "\nTABULAR 1\n{\nWHERE 'Identity' = " + id + "\nWHERE x = " + id + "}"));
  // Any object that is found counts as a pass; the test itself does not compare it with def.
  canned->answer = Report(Item("3", id));
  EXPECT_TRUE(rg.DoesThisDefPassThisTest(def, criteria));
}

// Criteria tests against the tool's own report language.
class Criteria : public ::testing::Test {
 protected:
  std::shared_ptr<host::IDefinition> Def(const std::string& name, Long type, const std::string& prop,
                                         const std::string& value) {
    auto d = f.ency().CreateDefinition(name, type);
    d->setProperty(prop, Variant(value));
    d->save();
    return d;
  }
  std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    for (auto& b : f.dialogs->boxes()) out.push_back("[" + b.title + "] " + b.prompt + " {" + std::to_string(b.buttons) + "}");
    return out;
  }
  testing::SessionFixture f;
};

TEST_F(Criteria, AOneLineQueryAndAClauseOnTheClosingLineSelectWhatTheySay) {
  auto bis = Def("Take Order", 147, "Reference", "BIS-01");
  auto other = Def("Ship Goods", 147, "Reference", "X-02");
  // The legends name the columns as ReadItem looks them up, which is how the class and id of each
  // row are found.
  const std::string select = " SELECT \"Identity\" LEGEND \"OrvTargetIdentity\", \"Class Number\" LEGEND \"OrvTargetClass\"";
  auto oneLine = Def("One line", 181, "Content", "TABULAR 1 { WHERE \"Identity\" = #DDIDS#" + select + " }");
  auto closingClause =
      Def("Closing clause", 181, "Content",
          "TABULAR 1\r\n{\r\nWHERE \"Identity\" = #DDIDS#\r\n" + select + "\r\nWHERE \"Reference\" LIKE \"BIS-%\" }");
  testing::ScopedSession session;
  clsRGManager rg;
  EXPECT_TRUE(rg.DoesThisDefPassThisTest(bis, oneLine));
  EXPECT_TRUE(rg.DoesThisDefPassThisTest(other, oneLine));
  EXPECT_TRUE(rg.DoesThisDefPassThisTest(bis, closingClause));
  // Fails if normalising drops the clause in front of the closing brace, since the identity
  // condition alone lets this definition pass.
  EXPECT_FALSE(rg.DoesThisDefPassThisTest(other, closingClause));
  EXPECT_TRUE(f.dialogs->boxes().empty());
}

TEST_F(Criteria, AQueryTheToolRefusesIsShownOncePerCommandAndPassesNothing) {
  auto a = Def("Take Order", 147, "Reference", "BIS-01");
  auto b = Def("Ship Goods", 147, "Reference", "BIS-02");
  auto broken = Def("Broken", 181, "Content", "TABULAR 1 {\nWHERE \"Identity\" = #DDIDS# SELECT\n}");
  const std::string box =
      "[Orvane for Nuvar 11.4.2.4] The query of the automation criteria \"Broken\" failed, so no definition meets "
      "it:\r\nline 6, column 28: expected a column name after SELECT, found \"}\"\r\nThe query as sent:\r\n" +
      kSettings + "\nTABULAR 1 {\nWHERE \"Identity\" = " + std::to_string(a->ddid()) + " SELECT} {16}";
  // A new session on each pass makes FirstFailureOfCriteria forget what it has shown, so the box
  // comes again.
  for (int command = 0; command < 2; ++command) {
    testing::ScopedSession session;
    clsRGManager rg;
    EXPECT_FALSE(rg.DoesThisDefPassThisTest(a, broken));  // the one shown
    EXPECT_FALSE(rg.DoesThisDefPassThisTest(b, broken));
    // A new manager shows nothing either, because the record of shown failures is kept per thread
    // and session, not in the manager.
    EXPECT_FALSE(clsRGManager().DoesThisDefPassThisTest(a, broken));
  }
  EXPECT_EQ(Boxes(), (std::vector<std::string>{box, box}));  // once in each of the two commands
}

}  // namespace
}  // namespace nuvar
