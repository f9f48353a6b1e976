// RunReport end to end: the add-in's queries exactly as it sends them, over
// the small encyclopedia of report_test_model.h, and the automation errors of
// queries that are malformed or cannot run (raised before the store is read).
#include <gtest/gtest.h>

#include <string>

#include "orvane/report/report.h"
#include "orvane/report/test_model.h"
#include "orvane/testing/store_kinds.h"
#include "orvane/testing/testing.h"

namespace orvane::report {
namespace {

using namespace testmodel;
using orvane::testing::RaisedBy;

const std::string kSettings =
    "SETTING { DECIMALSEPARATOR \".\" } \nSETTING { LISTSEPARATOR \",\" } \nSETTING { MEASUREMENT English } \n";

// Counts every read of objects, properties and relations.
class ReadCountingStore final : public orvane::testing::ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;
  // Tests set this to zero just before the call they measure, as the count otherwise still holds
  // the reads of whatever ran on the same store earlier.
  int reads = 0;
  // The comma operator counts the call first and then returns what the real store answers. The
  // count is of calls, not rows: a lookup that finds nothing adds one, and so does a list of many
  // rows.
  std::optional<ObjectRow> GetObject(Long d) override { return ++reads, ForwardingStore::GetObject(d); }
  std::vector<ObjectRow> FindAll(Long c, Long t) override { return ++reads, ForwardingStore::FindAll(c, t); }
  std::optional<std::string> GetProperty(Long d, const std::string& n) override {
    return ++reads, ForwardingStore::GetProperty(d, n);
  }
  std::vector<ObjectRow> GetList(Long d, const std::string& p) override { return ++reads, ForwardingStore::GetList(d, p); }
  std::vector<ObjectRow> Referrers(Long d) override { return ++reads, ForwardingStore::Referrers(d); }
  std::vector<ObjectRow> Referenced(Long d) override { return ++reads, ForwardingStore::Referenced(d); }
  std::optional<SymbolRow> GetSymbol(Long d) override { return ++reads, ForwardingStore::GetSymbol(d); }
  std::vector<ObjectRow> SymbolsOf(Long d, Long t, const std::string& n) override {
    return ++reads, ForwardingStore::SymbolsOf(d, t, n);
  }
  std::vector<ObjectRow> ChildSymbols(Long p) override { return ++reads, ForwardingStore::ChildSymbols(p); }
  std::vector<ObjectRow> SymbolsOfDefinition(Long d) override {
    return ++reads, ForwardingStore::SymbolsOfDefinition(d);
  }
};

// The tests of this suite share one encyclopedia, built once. They run reports over it and write
// nothing, so they don't depend on each other's order; a test added here that changes the model
// would break that.
class ReportRunTest : public ::testing::Test {
 protected:
  // Build fills the file through a temporary encyclopedia that goes at the end of its statement,
  // before the counting store opens the same path. The raw pointer has to be taken before the
  // move, because the unique_ptr is null afterwards; from then on the encyclopedia has the store,
  // and store_ just gives tests a way to its counter.
  static void SetUpTestSuite() {
    dir_ = new orvane::testing::TempDir;
    const std::string path = dir_->File("report.ency");
    Build(*orvane::testing::NewEncyclopedia(path));
    auto counting = std::make_unique<ReadCountingStore>(OpenSqliteStore(path));
    store_ = counting.get();
    ency_ = new EncyclopediaPtr(EncyclopediaImpl::Open(std::move(counting), path));
  }
  // The encyclopedia goes first, so that its store is done with the file before the directory
  // object is destroyed. store_ is not deleted here, since its ownership was moved into Open.
  static void TearDownTestSuite() {
    delete ency_;
    delete dir_;
  }
  static EncyclopediaImpl& ency() { return **ency_; }

  // Plain pointers, so that the objects are made in SetUpTestSuite and destroyed in
  // TearDownTestSuite, not during static initialization and program exit.
  static orvane::testing::TempDir* dir_;
  static EncyclopediaPtr* ency_;
  static ReadCountingStore* store_;
};

orvane::testing::TempDir* ReportRunTest::dir_ = nullptr;
EncyclopediaPtr* ReportRunTest::ency_ = nullptr;
ReadCountingStore* ReportRunTest::store_ = nullptr;

// The text mixes CR LF, stray blanks and a lone CR before the closing brace, and the lexer has to
// take all of them as white space. Name is selected twice, once bare and once with a legend, and
// both must come out as properties of their own.
TEST_F(ReportRunTest, TheLockStateQuery) {
  const std::string query =
      kSettings +
      "\nTABULAR 1\r\n{\r\nWHERE 'Identity' = 42\r\nSELECT 'Name', 'Identity' LEGEND 'OrvTargetIdentity',  \r\n'Class "
      "Number' LEGEND 'OrvTargetClass', \r\n'Type Number' LEGEND 'OrvTargetType', \r\n'Lock', 'Frozen by', "
      "\r\n'Checked Out by', 'Name' LEGEND 'OrvTargetName' \r}";
  // Properties come in SELECT order, and a legend takes the place of the column's name in
  // OrvPrpName: 'Identity' with its legend appears as OrvTargetIdentity. Class on the item is
  // there whether or not a class column is selected.
  EXPECT_EQ(RunReport(ency(), query),
            "<?xml version=\"1.0\"?><OrvReport><OrvLevel><OrvItem Class=\"3\">"
            "<OrvProperty OrvPrpName=\"Name\" OrvPrpValue=\"Take Order\"/>"
            "<OrvProperty OrvPrpName=\"OrvTargetIdentity\" OrvPrpValue=\"42\"/>"
            "<OrvProperty OrvPrpName=\"OrvTargetClass\" OrvPrpValue=\"3\"/>"
            "<OrvProperty OrvPrpName=\"OrvTargetType\" OrvPrpValue=\"147\"/>"
            "<OrvProperty OrvPrpName=\"Lock\" OrvPrpValue=\"1\"/>"
            "<OrvProperty OrvPrpName=\"Frozen by\" OrvPrpValue=\"bob\"/>"
            "<OrvProperty OrvPrpName=\"Checked Out by\" OrvPrpValue=\"alice\"/>"
            "<OrvProperty OrvPrpName=\"OrvTargetName\" OrvPrpValue=\"Take Order\"/>"
            "</OrvItem></OrvLevel></OrvReport>");
}

// Levels of objects alternate with levels that name a relation, and only the object levels show up
// as nested OrvLevel elements. The last level has its SELECT before its WHERE conditions, an order
// the parser must accept.
TEST_F(ReportRunTest, TheDefinitionsOfTheUsagesInsideASolutionsComponents) {
  const std::string query =
      kSettings +
      "\nTABULAR 1 { WHERE Class = Symbol  WHERE \"Identity\" = 7 JOIN WHERE RELATION = \"is parent of\" JOIN WHERE "
      "Class = Symbol WHERE \"Type Number\" = 610 JOIN WHERE RELATION = \"is parent of\" JOIN WHERE Class = Symbol "
      "WHERE \"Type Number\" = 606 JOIN WHERE RELATION = \"defined by\" JOIN SELECT \"Identity\" LEGEND "
      "\"OrvTargetID\" WHERE Class = Definition WHERE \"Type Number\" = 156 \r}";
  // Levels without a SELECT still give an item for each object, holding just the next level. An
  // object for which the next join finds nothing is kept with an empty OrvLevel: usage 11 stays in
  // the answer beside usage 10, which leads to definition 9.
  EXPECT_EQ(RunReport(ency(), query),
            "<?xml version=\"1.0\"?><OrvReport><OrvLevel>"
            "<OrvItem Class=\"2\"><OrvLevel>"                        // 7 Option A
            "<OrvItem Class=\"2\"><OrvLevel>"                        // 8 Order IS
            "<OrvItem Class=\"2\"><OrvLevel>"                        // 10 Billing BI usage
            "<OrvItem Class=\"3\"><OrvProperty OrvPrpName=\"OrvTargetID\" OrvPrpValue=\"9\"/></OrvItem>"
            "</OrvLevel></OrvItem>"
            "<OrvItem Class=\"2\"><OrvLevel/></OrvItem>"             // 11 without a definition
            "</OrvLevel></OrvItem>"
            "<OrvItem Class=\"2\"><OrvLevel>"                        // 12 Other IS
            "<OrvItem Class=\"2\"><OrvLevel>"                        // 15 Reporting BI usage
            "<OrvItem Class=\"3\"><OrvProperty OrvPrpName=\"OrvTargetID\" OrvPrpValue=\"14\"/></OrvItem>"
            "</OrvLevel></OrvItem>"
            "</OrvLevel></OrvItem>"
            "</OrvLevel></OrvItem>"
            "</OrvLevel></OrvReport>");
}

// Five relations are followed from component 9, the fourth of them backwards with "used by". The
// level after that one asks for the class alone and no type number, so whatever definition uses
// the platform passes it.
TEST_F(ReportRunTest, TheCriteriaOfTheAssessmentsOfAComponentsPlatforms) {
  const std::string query =
      kSettings +
      "\nTABULAR 1 { WHERE Class = Definition WHERE \"Type Number\" = 156 WHERE \"Identity\" = 9 JOIN WHERE RELATION = "
      "\"uses\" JOIN WHERE Class = Definition WHERE \"Type Number\" = 155 JOIN WHERE RELATION = \"uses\" JOIN WHERE "
      "Class = Definition WHERE \"Type Number\" = 765 JOIN WHERE RELATION = \"uses\" JOIN WHERE Class = Definition "
      "WHERE \"Type Number\" = 679 JOIN WHERE RELATION = \"used by\" JOIN WHERE Class = Definition JOIN WHERE "
      "RELATION = \"uses\" JOIN SELECT \"Identity\" LEGEND \"OrvTargetID\" WHERE Class = Definition WHERE \"Type "
      "Number\" = 676 \r}";
  // Going back from platform 4 finds both 3 and 13. Object 3 is thus listed twice on one path,
  // once on the way down and once as a user of 4, which shows that objects already visited are not
  // left out. Its second item has an empty level because nothing it uses is of type 676.
  EXPECT_EQ(RunReport(ency(), query),
            "<?xml version=\"1.0\"?><OrvReport><OrvLevel>"
            "<OrvItem Class=\"3\"><OrvLevel>"  // 9 Billing BI
            "<OrvItem Class=\"3\"><OrvLevel>"  // 2 Customer Domain
            "<OrvItem Class=\"3\"><OrvLevel>"  // 3 CRM Store
            "<OrvItem Class=\"3\"><OrvLevel>"  // 4 Linux Platform
            "<OrvItem Class=\"3\"><OrvLevel/></OrvItem>"  // 3 CRM Store uses no criteria
            "<OrvItem Class=\"3\"><OrvLevel>"             // 13 Assess Linux
            "<OrvItem Class=\"3\"><OrvProperty OrvPrpName=\"OrvTargetID\" OrvPrpValue=\"5\"/></OrvItem>"
            "<OrvItem Class=\"3\"><OrvProperty OrvPrpName=\"OrvTargetID\" OrvPrpValue=\"6\"/></OrvItem>"
            "</OrvLevel></OrvItem>"
            "</OrvLevel></OrvItem>"
            "</OrvLevel></OrvItem>"
            "</OrvLevel></OrvItem>"
            "</OrvLevel></OrvItem>"
            "</OrvLevel></OrvReport>");
}

// The conditions of one level must all hold, and a column can be filtered on without being
// selected, as Reference is here.
TEST_F(ReportRunTest, ACriteriaQuery) {
  const std::string query =
      "TABULAR 1\r\n{\r\nWHERE Class = Definition\r\nWHERE \"Identity\" = 42\r\nWHERE \"Reference\" LIKE "
      "\"BIS-%\"\r\nSELECT \"Name\", \"Identity\" LEGEND \"OrvTargetIdentity\", \"Class Number\" LEGEND "
      "\"OrvTargetClass\"\r\n}";
  EXPECT_EQ(RunReport(ency(), query),
            "<?xml version=\"1.0\"?><OrvReport><OrvLevel><OrvItem Class=\"3\">"
            "<OrvProperty OrvPrpName=\"Name\" OrvPrpValue=\"Take Order\"/>"
            "<OrvProperty OrvPrpName=\"OrvTargetIdentity\" OrvPrpValue=\"42\"/>"
            "<OrvProperty OrvPrpName=\"OrvTargetClass\" OrvPrpValue=\"3\"/>"
            "</OrvItem></OrvLevel></OrvReport>");
  // The changed text differs in a string, which is part of the shape, so the plan kept for the
  // first query doesn't match it and it is planned anew. With no object left the answer is an
  // empty level, not an error.
  std::string failing = query;
  failing.replace(failing.find("BIS-%"), 5, "BS-%");
  EXPECT_EQ(RunReport(ency(), failing), "<?xml version=\"1.0\"?><OrvReport><OrvLevel/></OrvReport>");
}

// RunReport gives a plan to the cache only after lexing, parsing and checking have all succeeded,
// so none of these texts leaves a plan behind and each is refused by the full route.
TEST_F(ReportRunTest, BadQueriesRaiseBeforeReadingTheStore) {
  struct Case {
    std::string query;
    Long number;
    std::string description;
  };
  // Positions count from 1 and point at the offending token: the unterminated string is reported
  // at its opening quote in column 28, not where the text ends. The last two cases are well formed
  // and fail in Prepare, hence the other error number.
  const Case cases[] = {
      {"TABULAR 1\r\n{\r\nSELECT }", kErrMalformedQuery,
       "line 3, column 8: expected a column name after SELECT, found \"}\""},
      {"TABULAR 1 { WHERE 'Identity' = 42 SELECT 'Name' } }", kErrMalformedQuery,
       "line 1, column 51: expected the end of the query after the closing \"}\", found \"}\""},
      {"TABULAR 1 { WHERE 'Name' = 'x }", kErrMalformedQuery, "line 1, column 28: unterminated string"},
      {"", kErrMalformedQuery, "line 1, column 1: expected SETTING, FIELD or TABULAR, found the end of the query"},
      // The unknown relation is in the last join: nothing of the levels before it runs.
      {"TABULAR 1 { WHERE 'Identity' = 7 JOIN WHERE RELATION = 'is parent of' JOIN\n"
       "JOIN WHERE RELATION = 'parent of' JOIN }",
       kErrQueryCannotRun,
       "line 2, column 23: unknown relation \"parent of\"; the relations are \"is parent of\", \"defined by\", "
       "\"uses\", \"used by\", \"contains\" and \"defines\""},
      {"TABULAR 1 { WHERE 'Identity' = 42 SELECT Class }", kErrQueryCannotRun,
       "line 1, column 42: Class cannot be selected; select \"Class Number\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // The store is shared by the suite, so the count is cleared for each case.
    store_->reads = 0;
    auto e = RaisedBy([&] { RunReport(ency(), c.query); });
    // Stops the test when nothing was raised, as the next lines dereference e.
    ASSERT_TRUE(e);
    EXPECT_EQ(e->number, c.number);
    EXPECT_EQ(e->description, c.description);
    EXPECT_EQ(store_->reads, 0);
  }
}

// The lock-state query goes out for one definition after another: each
// answers for its own identity, and a text of that shape that is malformed
// is refused as before.
TEST_F(ReportRunTest, QueriesThatDifferInTheirIdentitiesAnswerEachForItsOwn) {
  // The identity is passed as text, not as a number, so that spellings such as "0043" and "42x"
  // can be tried in the same place.
  auto query = [](const std::string& id) {
    return kSettings + "\nTABULAR 1\r\n{\r\nWHERE 'Identity' = " + id +
           "\r\nSELECT 'Name', 'Identity' LEGEND 'OrvTargetIdentity', 'Lock', 'Checked Out by' \r}";
  };
  auto item = [](const std::string& name, Long id, const std::string& lock, const std::string& by) {
    return "<?xml version=\"1.0\"?><OrvReport><OrvLevel><OrvItem Class=\"3\">"
           "<OrvProperty OrvPrpName=\"Name\" OrvPrpValue=\"" + name + "\"/>"
           "<OrvProperty OrvPrpName=\"OrvTargetIdentity\" OrvPrpValue=\"" + std::to_string(id) + "\"/>"
           "<OrvProperty OrvPrpName=\"Lock\" OrvPrpValue=\"" + lock + "\"/>"
           "<OrvProperty OrvPrpName=\"Checked Out by\" OrvPrpValue=\"" + by + "\"/>"
           "</OrvItem></OrvLevel></OrvReport>";
  };
  // These texts differ just in the digits after "= ", so they are one shape and share one plan
  // whose condition value each Find overwrites. "0043" is put in as "43", and "999" matches no
  // object. Asking for 42 again at the end shows that no value of an earlier query stays in the
  // plan.
  EXPECT_EQ(RunReport(ency(), query("42")), item("Take Order", kTakeOrder, "1", "alice"));
  EXPECT_EQ(RunReport(ency(), query("43")), item("Order", kOrder, "0", ""));
  EXPECT_EQ(RunReport(ency(), query("0043")), item("Order", kOrder, "0", ""));
  EXPECT_EQ(RunReport(ency(), query("999")), "<?xml version=\"1.0\"?><OrvReport><OrvLevel/></OrvReport>");
  EXPECT_EQ(RunReport(ency(), query("42")), item("Take Order", kTakeOrder, "1", "alice"));
  store_->reads = 0;
  auto e = RaisedBy([&] { RunReport(ency(), query("42x")); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number, kErrMalformedQuery);
  EXPECT_EQ(e->description, "line 7, column 20: malformed number \"42x\"");
  EXPECT_EQ(store_->reads, 0);
}

// Seven columns must come from a single lookup of the object. The count is the same with a kept
// plan as with a fresh one, because planning never reads the store.
TEST_F(ReportRunTest, TheLockStateQueryReadsOneObject) {
  store_->reads = 0;
  RunReport(ency(), "TABULAR 1 { WHERE 'Identity' = 42 SELECT 'Name', 'Identity', 'Class Number', 'Type Number', "
                    "'Lock', 'Frozen by', 'Checked Out by' }");
  EXPECT_EQ(store_->reads, 1);
}

// The lock-state query goes out once per column it reads. In one view of the
// store the last answer is given again without reading; after any change of
// this connection's, or one of another's once it is seen, it is read afresh.
TEST(RepeatedReports, AreAnsweredAgainOnlyWhileTheStoreIsUnchanged) {
  orvane::testing::TempDir dir;
  const std::string path = dir.File("r.ency");
  // The encyclopedia that creates the definition is a temporary; just the id outlives this
  // statement.
  const Long id = orvane::testing::NewEncyclopedia(path)->CreateDefinition("Take Order", 144)->ddid();
  auto counting = std::make_unique<ReadCountingStore>(OpenSqliteStore(path));
  // Taken before the move below, after which counting no longer points to the store.
  ReadCountingStore& store = *counting;
  auto ency = EncyclopediaImpl::Open(std::move(counting), path);
  // Makes ExecuteReportString answer through RunReport. The tests call the former, since RunReport
  // by itself evaluates the plan on each call and repeats no earlier answer.
  ency->SetReportEngine(&RunReport);
  const std::string query =
      "TABULAR 1 { WHERE 'Identity' = " + std::to_string(id) + " SELECT 'Lock', 'Checked Out by' }";
  auto run = [&] {
    std::string xml;
    ency->ExecuteReportString(xml, query);
    return xml;
  };
  // The closing quote is part of the searched text, so an empty value matches only an empty
  // attribute and "alice" doesn't match a longer name.
  auto shows = [](const std::string& xml, const std::string& name, const std::string& value) {
    return xml.find("OrvPrpName=\"" + name + "\" OrvPrpValue=\"" + value + "\"") != std::string::npos;
  };

  const std::string free = run();
  EXPECT_TRUE(shows(free, "Lock", "0"));
  // Noted after the first run and compared after the second: equal values mean that both runs saw
  // the same view.
  const std::uint64_t view = ency->store().View();
  store.reads = 0;
  EXPECT_EQ(run(), free);
  // Unless the snapshot aged out in between (a machine stalled for 50 ms).
  if (ency->store().View() == view) {
    EXPECT_EQ(store.reads, 0);
  }

  // The arguments after the id are the user who has it checked out, the lock and the user who
  // froze it. All three are written, so the empty string in the next call takes alice out again.
  ency->SetLockState(id, "alice", 0, "");
  EXPECT_TRUE(shows(run(), "Checked Out by", "alice"));
  EXPECT_GT(store.reads, 0);

  // A second connection makes this change, so the first has no part in the write; Refresh is what
  // lets the first see it.
  EncyclopediaImpl::Open(path)->SetLockState(id, "", 1, "");
  ency->store().Refresh();
  const std::string locked = run();
  EXPECT_TRUE(shows(locked, "Lock", "1"));
  EXPECT_TRUE(shows(locked, "Checked Out by", ""));

  // Inside a write transaction no two reads are known to agree.
  orvane::StoreTransaction tx(ency->store());
  // The answer is dropped on purpose. This run reads Lock as 1 inside the transaction, so if its
  // answer were given again after the write below, the check for 0 would fail.
  run();
  ency->SetLockState(id, "", 0, "");
  EXPECT_TRUE(shows(run(), "Lock", "0"));
}

// The lock state through the report route on both stores, one definition
// after another with one query shape: each answer is the definition's state
// as the store holds it now, after a write of this tool's and, once Refresh
// lets it be seen, after another client's.
class LockStateReports : public orvane::testing::StoreTest {};

// Both definitions are queried after each write, so an answer or a condition value carried over
// from one to the other would show at once.
TEST_P(LockStateReports, FollowEveryWriteOfThisToolAndOfAnotherClient) {
  orvane::testing::TempLocation where(kind());
  Long first = 0, second = 0;
  {
    // The block ends the creating encyclopedia before the location is opened again; the ids are
    // declared outside because they are needed after it.
    auto e = orvane::testing::NewEncyclopedia(where);
    first = e->CreateDefinition("Take Order", 147)->ddid();
    second = e->CreateDefinition("Bill Customer", 147)->ddid();
  }
  auto ency = EncyclopediaImpl::Open(where.location());
  ency->SetReportEngine(&RunReport);
  // Reduces a report to its three values in brackets, for example "[alice][0][]" for checked out
  // by alice, not locked and not frozen. The query text differs from call to call in the identity
  // alone, so later calls can use the plan kept by the first.
  auto state = [&](Long id) {
    std::string xml;
    ency->ExecuteReportString(xml, "TABULAR 1 { WHERE 'Identity' = " + std::to_string(id) +
                                       " SELECT 'Checked Out by', 'Lock', 'Frozen by' }");
    std::string out;
    for (const char* name : {"Checked Out by", "Lock", "Frozen by"}) {
      const std::string key = std::string("OrvPrpName=\"") + name + "\" OrvPrpValue=\"";
      auto at = xml.find(key);
      // Without an item in the answer the first name is already missing. The explicit std::string
      // keeps the lambda's two return types the same.
      if (at == std::string::npos) return std::string("none");
      // The key ends with the value's opening quote, so the value runs from here to the next quote
      // and may be empty.
      at += key.size();
      out += "[" + xml.substr(at, xml.find('"', at) - at) + "]";
    }
    return out;
  };
  EXPECT_EQ(state(first), "[][0][]");
  EXPECT_EQ(state(second), "[][0][]");
  ency->SetLockState(second, "alice", 0, "");
  EXPECT_EQ(state(first), "[][0][]");
  EXPECT_EQ(state(second), "[alice][0][]");
  // Written through an encyclopedia of its own, standing for the other client, and gone again
  // before Refresh.
  EncyclopediaImpl::Open(where.location())->SetLockState(first, "", 1, "bob");
  ency->store().Refresh();
  EXPECT_EQ(state(first), "[][1][bob]");
  EXPECT_EQ(state(second), "[alice][0][]");
  // An identity larger than both created above: with ids 1 and 2 it would be 103. The report then
  // has no item, although the shape's plan was used with success just before.
  EXPECT_EQ(state(first + second + 100), "none");
}

// Runs the parameterized test on each of the two stores; kind() in the test tells which one it is.
NUVAR_BOTH_STORES(LockStateReports);

}  // namespace
}  // namespace orvane::report
