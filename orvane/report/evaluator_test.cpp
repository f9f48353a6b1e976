// The report language's checker and evaluator over a small encyclopedia
// (report_test_model.h): index look-ups for level 1, conditions, relations,
// grouping by parent, column values and separators, and the checker's errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvane/report/evaluator.h"
#include "orvane/report/parser.h"
#include "orvane/report/test_model.h"
#include "orvane/testing/testing.h"

namespace orvane::report {
namespace {

using namespace testmodel;

// Logs the store's reads that can touch many rows or that look one up.
class CountingStore final : public orvane::testing::ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;
  // One entry per call, in call order, written exactly as the expected lists below spell it, such
  // as "FindAll(3,156)" with the class before the type.
  std::vector<std::string> log;

  // The entry is made before forwarding, so a look-up that finds nothing is still counted:
  // identity 4000 leaves "GetObject(4000)" in the log although no row comes back.
  std::optional<ObjectRow> GetObject(Long ddid) override {
    log.push_back("GetObject(" + std::to_string(ddid) + ")");
    return ForwardingStore::GetObject(ddid);
  }
  std::vector<ObjectRow> FindAll(Long cls, Long type) override {
    log.push_back("FindAll(" + std::to_string(cls) + "," + std::to_string(type) + ")");
    return ForwardingStore::FindAll(cls, type);
  }
  // The arguments are left out because no test expects this read or FindByIdent. If the evaluator
  // used either for level 1, the bare name would be enough to make the logs differ.
  std::vector<ObjectRow> FindByPart(Long cls, Long type, const std::string& part) override {
    log.push_back("FindByPart");
    return ForwardingStore::FindByPart(cls, type, part);
  }
  std::vector<ObjectRow> FindByIdent(Long cls, Long type, const std::string& ident) override {
    log.push_back("FindByIdent");
    return ForwardingStore::FindByIdent(cls, type, ident);
  }
};

// One encyclopedia serves every test of the suite: it is built once, reopened through a
// CountingStore and then only queried. A test that changed objects would upset the ddids and
// counts the others expect.
class ReportEvaluatorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new orvane::testing::TempDir;
    const std::string path = dir_->File("report.ency");
    {
      // The inner block lets go of the building encyclopedia before the same file is opened again
      // below, so the tests read what was stored and not objects left in memory.
      EncyclopediaPtr built = orvane::testing::NewEncyclopedia(path);
      Build(*built);
    }
    auto counting = std::make_unique<CountingStore>(OpenSqliteStore(path));
    // Taken before the move: the encyclopedia owns the store from the next line on, and this plain
    // pointer is the tests' only way to the log. It is valid until TearDownTestSuite deletes
    // ency_.
    store_ = counting.get();
    ency_ = new EncyclopediaPtr(EncyclopediaImpl::Open(std::move(counting), path));
  }
  static void TearDownTestSuite() {
    // The encyclopedia goes first because its database file lies in the directory that dir_
    // removes.
    delete ency_;
    delete dir_;
  }
  // Opening the encyclopedia and earlier tests also read the store, so each test starts with an
  // empty log.
  void SetUp() override { store_->log.clear(); }

  static EncyclopediaImpl& ency() { return **ency_; }

  // Takes a query through the parser and the checker. A failure at either stage is thrown with its
  // message, which GoogleTest reports as a failure of the running test, so callers can use the
  // Plan without checking it.
  static Plan Planned(const std::string& query) {
    ParseResult parsed = ParseQuery(query);
    if (!parsed.ok()) throw std::runtime_error(parsed.error->message);
    PrepareResult prepared = Prepare(*parsed.query);
    if (!prepared.ok()) throw std::runtime_error(prepared.error->message);
    return *prepared.plan;
  }
  static ReportResult Run(const std::string& query) { return Evaluate(ency(), Planned(query)); }

  // Keeps the order of the items, so comparing with a list checks the ddid order as well as which
  // objects were found.
  static std::vector<Long> Ddids(const ResultLevel& level) {
    std::vector<Long> out;
    for (const ResultItem& i : level.items) out.push_back(i.ddid);
    return out;
  }
  // The ddids of the next level's items related to each item of a level.
  static std::vector<std::vector<Long>> Children(const ReportResult& r, std::size_t depth) {
    // Every item adds a list, even an empty one, so position n of the answer belongs to item n of
    // the level. With two parents of which only the second has children, 5 and 6, the answer is
    // {{}, {5, 6}}. Level depth + 1 must exist.
    std::vector<std::vector<Long>> out;
    for (const ResultItem& i : r.levels[depth].items) {
      std::vector<Long> kids;
      for (std::size_t k = i.firstChild; k < i.firstChild + i.childCount; ++k)
        kids.push_back(r.levels[depth + 1].items[k].ddid);
      out.push_back(kids);
    }
    return out;
  }

  static orvane::testing::TempDir* dir_;
  static EncyclopediaPtr* ency_;
  static CountingStore* store_;
};

orvane::testing::TempDir* ReportEvaluatorTest::dir_ = nullptr;
EncyclopediaPtr* ReportEvaluatorTest::ency_ = nullptr;
CountingStore* ReportEvaluatorTest::store_ = nullptr;

TEST_F(ReportEvaluatorTest, LevelOneLooksUpIdentitiesAndTypesInsteadOfScanning) {
  struct Case {
    const char* where;
    std::vector<Long> found;
    // The complete log expected, so a superfluous read fails the case just as a missing one does.
    std::vector<std::string> reads;
  };
  // The look-up only proposes candidates; the clauses are still compared as texts. '042' fetches
  // object 42 and then drops it, because "42" is not "042". 'x' and the eleven digits of
  // 99999999999 give no usable number, so nothing is read. An identity wins over a type number
  // even when written after it. Without a Class clause a type number costs one FindAll for each of
  // the three classes, and contradictory Class clauses leave no class to read.
  const Case cases[] = {
      {"WHERE 'Identity' = 42", {kTakeOrder}, {"GetObject(42)"}},
      {"WHERE 'Identity' = '42'", {kTakeOrder}, {"GetObject(42)"}},
      {"WHERE 'Identity' = '042'", {}, {"GetObject(42)"}},  // texts compare exactly
      {"WHERE 'Identity' = 'x'", {}, {}},
      {"WHERE 'Identity' = 99999999999", {}, {}},
      {"WHERE 'Identity' = 4000", {}, {"GetObject(4000)"}},
      {"WHERE Class = Symbol WHERE 'Identity' = 42", {}, {"GetObject(42)"}},
      {"WHERE 'Type Number' = 610 WHERE 'Identity' = 12", {kOtherIs}, {"GetObject(12)"}},
      {"WHERE Class = Definition WHERE 'Type Number' = 156", {kBilling, kReporting}, {"FindAll(3,156)"}},
      {"WHERE 'Type Number' = 606", {kBillingUsage, kOrphanUsage, kReportingUsage},
       {"FindAll(1,606)", "FindAll(2,606)", "FindAll(3,606)"}},
      {"WHERE Class <> Definition WHERE 'Type Number' = 155", {}, {"FindAll(1,155)", "FindAll(2,155)"}},
      {"WHERE Class = Symbol WHERE Class = Diagram WHERE 'Type Number' = 160", {}, {}},
      {"WHERE 'Type Number' = 676 WHERE 'Name' = 'Cost'", {kCost}, {"FindAll(1,676)", "FindAll(2,676)", "FindAll(3,676)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // SetUp clears the log once per test, not per case; without this the reads of earlier cases
    // would be compared too.
    store_->log.clear();
    ReportResult r = Run(std::string("TABULAR 1 { ") + c.where + " }");
    EXPECT_EQ(Ddids(r.levels[0]), c.found);
    EXPECT_EQ(store_->log, c.reads);
  }
}

TEST_F(ReportEvaluatorTest, LevelOneWithoutLookUpScansTheMetamodelsTypesOfTheClassesAsked) {
  ReportResult r = Run("TABULAR 1 { WHERE Class = Diagram }");
  EXPECT_EQ(Ddids(r.levels[0]), std::vector<Long>{kDiagram});
  // A scan makes one FindAll per type the metamodel knows for the class, including types that have
  // no objects. The expected count therefore comes from the metamodel and not from the number of
  // rows found.
  EXPECT_EQ(store_->log.size(), ency().metamodel().diagrams().size());
  // rfind with position 0 can match only at the start, so this checks the prefix: each read asks
  // for class 1.
  for (const std::string& read : store_->log) EXPECT_EQ(read.rfind("FindAll(1,", 0), 0u) << read;

  store_->log.clear();
  r = Run("TABULAR 1 { WHERE Class <> Definition }");
  // Diagram 1 and the symbols come from many separate FindAll calls, yet the rows must be in one
  // ddid order across classes and types.
  EXPECT_EQ(Ddids(r.levels[0]), (std::vector<Long>{kDiagram, kOption, kOrderIs, kBillingUsage, kOrphanUsage,
                                                   kOtherIs, kReportingUsage}));
  EXPECT_EQ(store_->log.size(), ency().metamodel().diagrams().size() + ency().metamodel().symbols().size());

  // Every object once, in ddid order.
  r = Run("TABULAR 1 { }");
  // The model numbers its objects from 1 to kCell without gaps, so the highest ddid is also the
  // number of objects, and item i must have ddid i + 1. A repeated, lost or misplaced object
  // breaks one of the two checks.
  ASSERT_EQ(r.levels[0].items.size(), static_cast<std::size_t>(kCell));
  for (std::size_t i = 0; i < r.levels[0].items.size(); ++i) EXPECT_EQ(r.levels[0].items[i].ddid, Long(i + 1));
}

// Each clause is joined to Class = Definition, and all clauses of a level must hold. That is why
// 'Class Number' = 2 finds nothing.
TEST_F(ReportEvaluatorTest, ConditionsCompareTextsAndMatchPatterns) {
  struct Case {
    const char* where;
    std::vector<Long> found;
  };
  // Equality respects letter case while LIKE ignores it: 'cost' finds nothing, 'c%' finds Cost.
  // 'Filler 1_' needs exactly one character after the 1, hence 16 to 19. Numbers and lists are
  // compared in their written form, "99.5" or the joined text with its quote marks. A property an
  // object lacks counts as empty text, so <> '' rejects every object and = '' rejects none.
  const Case cases[] = {
      {"WHERE 'Name' = 'Cost'", {kCost}},
      {"WHERE 'Name' = 'cost'", {}},
      {"WHERE 'Name' LIKE 'c%'", {kDomain, kCrmStore, kCost}},
      {"WHERE 'Name' LIKE '%bi'", {kBilling, kReporting}},
      {"WHERE 'Name' LIKE '____'", {kCost}},
      {"WHERE 'Name' LIKE 'Filler 1_'", {16, 17, 18, 19}},
      {"WHERE 'Name' LIKE 'Filler 1_' WHERE 'Name' <> 'Filler 18'", {16, 17, 19}},
      {"WHERE 'Type Name' = 'Technology Platform'", {kPlatform}},
      {"WHERE 'Type Number' = 679", {kPlatform}},
      {"WHERE 'Class Number' = 3 WHERE 'Name' = 'Uptime'", {kUptime}},
      {"WHERE 'Class Number' = 2", {}},
      {"WHERE 'Lock' = 1", {kTakeOrder}},
      {"WHERE 'Lock' <> 0", {kTakeOrder}},
      {"WHERE 'Checked Out by' = 'alice'", {kTakeOrder}},
      {"WHERE 'Frozen by' LIKE 'B_B'", {kTakeOrder}},
      {"WHERE 'Reference' LIKE 'BIS-%'", {kTakeOrder}},
      {"WHERE 'Reference' <> ''", {kTakeOrder}},
      {"WHERE 'Rating' = '99.5'", {kUptime}},
      {"WHERE 'Inputs' = 'Order,\"Invoice, paid\"'", {kTakeOrder}},
      {"WHERE 'Realises' LIKE '%Domain'", {kBilling}},
      {"WHERE 'No Such Property' <> ''", {}},
      {"WHERE 'Name' LIKE 'C%' WHERE 'No Such Property' = ''", {kDomain, kCrmStore, kCost}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ReportResult r = Run(std::string("TABULAR 1 { WHERE Class = Definition ") + c.where + " }");
    EXPECT_EQ(Ddids(r.levels[0]), c.found);
  }
  // Of the 45 objects, 7 are the diagram and its symbols.
  EXPECT_EQ(Run("TABULAR 1 { WHERE Class = Definition WHERE 'Name' LIKE '%' }").levels[0].items.size(), 38u);
}

// Level 1 is narrowed to one object by its identity and level 2 has no clauses, so the children
// are exactly what the relation yields.
TEST_F(ReportEvaluatorTest, RelationsLeadFromEachItemToItsRelatedObjects) {
  struct Case {
    Long from;
    const char* relation;
    std::vector<Long> related;
  };
  // "is parent of" goes one step down, while "contains" reaches every depth: kBillingUsage lies in
  // kOrderIs, which lies in kOption, and the diagram lists all three. "uses" with "used by" and
  // "defines" with "defined by" are opposite directions of one link, as kBilling and kBillingUsage
  // show. kOrphanUsage has no definition to lead to, which gives an empty list and not an error.
  const Case cases[] = {
      {kOption, "is parent of", {kOrderIs, kOtherIs}},
      {kOrderIs, "is parent of", {kBillingUsage, kOrphanUsage}},
      {kBillingUsage, "is parent of", {}},
      {kBillingUsage, "defined by", {kBilling}},
      {kOrphanUsage, "defined by", {}},
      {kBilling, "uses", {kDomain}},
      {kAssessment, "uses", {kPlatform, kUptime, kCost}},
      {kTakeOrder, "uses", {kOrder, kInvoice}},
      {kPlatform, "used by", {kCrmStore, kAssessment}},
      {kTakeOrder, "used by", {kCell}},
      {kDiagram, "contains", {kOption, kOrderIs, kBillingUsage, kOrphanUsage, kOtherIs, kReportingUsage}},
      {kBilling, "defines", {kBillingUsage}},
      {kReporting, "defines", {kReportingUsage}},
      {kOption, "Is Parent Of", {kOrderIs, kOtherIs}},  // names ignore letter case
      // A relation that does not apply to the object's class relates nothing.
      {kBilling, "is parent of", {}},
      {kBilling, "contains", {}},
      {kOption, "uses", {}},
      {kOption, "used by", {}},
      {kDiagram, "defines", {}},
      {kBilling, "defined by", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " " + c.relation);
    ReportResult r = Run("TABULAR 1 { WHERE 'Identity' = " + std::to_string(c.from) + " JOIN WHERE RELATION = '" +
                         c.relation + "' JOIN }");
    // The second level is present even when the relation finds nothing; Children needs it there.
    ASSERT_EQ(r.levels.size(), 2u);
    // The outer list has one entry, for the single parent; an object without related ones gives
    // {{}} and not {}.
    EXPECT_EQ(Children(r, 0), std::vector<std::vector<Long>>{c.related});
  }
}

TEST_F(ReportEvaluatorTest, EachLevelIsGroupedByItsParentsAndFiltered) {
  // The chain of a component's platform assessment: 9 uses 2 uses 3 uses 4,
  // used by 3 and 13; of what those use, only the criteria.
  ReportResult r = Run(
      "TABULAR 1 { WHERE Class = Definition WHERE \"Type Number\" = 156 WHERE \"Identity\" = 9 "
      "JOIN WHERE RELATION = \"uses\" JOIN WHERE Class = Definition WHERE \"Type Number\" = 155 "
      "JOIN WHERE RELATION = \"uses\" JOIN WHERE Class = Definition WHERE \"Type Number\" = 765 "
      "JOIN WHERE RELATION = \"uses\" JOIN WHERE Class = Definition WHERE \"Type Number\" = 679 "
      "JOIN WHERE RELATION = \"used by\" JOIN WHERE Class = Definition "
      "JOIN WHERE RELATION = \"uses\" JOIN SELECT \"Identity\" LEGEND \"OrvTargetID\" WHERE Class = Definition "
      "WHERE \"Type Number\" = 676 }");
  // Five relations join six levels; a relation belongs to the level it leads to.
  ASSERT_EQ(r.levels.size(), 6u);
  EXPECT_EQ(Ddids(r.levels[0]), std::vector<Long>{kBilling});
  EXPECT_EQ(Children(r, 0), (std::vector<std::vector<Long>>{{kDomain}}));
  EXPECT_EQ(Children(r, 1), (std::vector<std::vector<Long>>{{kCrmStore}}));
  EXPECT_EQ(Children(r, 2), (std::vector<std::vector<Long>>{{kPlatform}}));
  EXPECT_EQ(Children(r, 3), (std::vector<std::vector<Long>>{{kCrmStore, kAssessment}}));
  // The type clause applies after the relation. Both parents use the platform, type 679, which the
  // clause for 676 removes; that leaves kCrmStore with an empty group and kAssessment with its two
  // criteria.
  EXPECT_EQ(Children(r, 4), (std::vector<std::vector<Long>>{{}, {kUptime, kCost}}));
  EXPECT_EQ(r.levels[5].columns, std::vector<std::string>{"OrvTargetID"});
  // The level holds only the two criteria, both under the second parent, so items[1] is kCost and
  // its identity is written as the text "6".
  EXPECT_EQ(r.levels[5].items[1].values, std::vector<std::string>{"6"});
  // A level without SELECT still has its rows, needed to reach the next level, but neither column
  // names nor values.
  EXPECT_TRUE(r.levels[0].columns.empty());
  EXPECT_TRUE(r.levels[0].items[0].values.empty());

  // An object related to two parents is listed under each of them, once.
  r = Run("TABULAR 1 { WHERE 'Identity' = 4 JOIN WHERE RELATION = 'used by' JOIN "
          "JOIN WHERE RELATION = 'uses' JOIN WHERE 'Identity' = 4 }");
  // Object 4 is used by 3 and 13, and both use it, so it fills two rows. Duplicates are dropped
  // within one parent, not across the level.
  EXPECT_EQ(Children(r, 1), (std::vector<std::vector<Long>>{{kPlatform}, {kPlatform}}));

  // Nothing at a level: the levels below stay empty.
  r = Run("TABULAR 1 { WHERE 'Identity' = 11 JOIN WHERE RELATION = 'defined by' JOIN "
          "JOIN WHERE RELATION = 'defines' JOIN }");
  // The orphan symbol itself is found, so level 1 has one item with no children. The third level
  // still exists in the result, only without items.
  EXPECT_EQ(Children(r, 0), (std::vector<std::vector<Long>>{{}}));
  EXPECT_TRUE(r.levels[2].items.empty());
}

TEST_F(ReportEvaluatorTest, ColumnValues) {
  // Completes a query that ends in the identity's digits, hence the leading blank and the closing
  // brace. The fourteen columns fix the order of the values in each case.
  const std::string select =
      " SELECT 'Name', 'Identity', 'Class Number', 'Type Number', 'Type Name', 'Lock', 'Frozen by', "
      "'Checked Out by', 'Reference', 'Inputs', 'Realises', 'Label', 'Description', 'No Such Property' }";
  struct Case {
    Long ddid;
    std::vector<std::string> values;
  };
  // The separator here is the default ",", so the Inputs entry that contains a comma is put in
  // quote marks to keep it one entry. Cells that do not apply stay as empty texts, which keeps
  // every row at fourteen values.
  const Case cases[] = {
      {kTakeOrder,
       {"Take Order", "42", "3", "147", "Business Information Service", "1", "bob", "alice", "BIS-01",
        "Order,\"Invoice, paid\"", "", "", "", ""}},
      {kBilling, {"Billing BI", "9", "3", "156", "Logical BI Component", "0", "", "", "", "", "Customer Domain", "", "", ""}},
      // A symbol shows its definition's properties, and its own.
      {kBillingUsage,
       {"Billing BI", "10", "2", "606", "Logical BI Component Usage", "0", "", "", "", "", "Customer Domain", "usage",
        "", ""}},
      {kOrphanUsage, {"Orphan BI", "11", "2", "606", "Logical BI Component Usage", "0", "", "", "", "", "", "", "", ""}},
      {kDiagram, {"Scenario A", "1", "1", "160", "LB Scenario", "0", "", "", "", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ddid);
    ReportResult r = Run("TABULAR 1 { WHERE 'Identity' = " + std::to_string(c.ddid) + select);
    ASSERT_EQ(r.levels[0].items.size(), 1u);
    EXPECT_EQ(r.levels[0].items[0].values, c.values);
    // The row's own class number must agree with the "Class Number" text at index 2, such as 3 for
    // "3".
    EXPECT_EQ(r.levels[0].items[0].cls, std::stol(c.values[2]));
  }
  // A keyed definition's name is its qualified name.
  ReportResult r = Run("TABULAR 1 { WHERE 'Identity' = 45 SELECT 'Name' LEGEND 'N' }");
  const std::string qualified = ency().GetDefinitionById(host::Variant(kCell))->Name();
  // Guards the next check: if the qualified name were just "MatrixCell", returning the plain name
  // would pass unnoticed.
  EXPECT_NE(qualified, "MatrixCell");
  EXPECT_EQ(r.levels[0].items[0].values, std::vector<std::string>{qualified});
  EXPECT_EQ(r.levels[0].columns, std::vector<std::string>{"N"});
}

TEST_F(ReportEvaluatorTest, ListAndDecimalSeparatorsOfTheQuery) {
  struct Case {
    const char* settings;
    Long ddid;
    std::vector<std::string> values;  // Inputs, Rating, Realises, Description, Label, Name
  };
  // Quote marks depend on the separator: with ";" the entry "Invoice, paid" contains no separator
  // and is written bare. The decimal separator turns 99.5 into "99,5" but leaves the description
  // "v1.2" as it is, since that is text.
  const Case cases[] = {
      {"", kTakeOrder, {"Order,\"Invoice, paid\"", "", "", "", "", "Take Order"}},
      {"SETTING { LISTSEPARATOR ';' } SETTING { DECIMALSEPARATOR ',' }", kTakeOrder,
       {"Order;Invoice, paid", "", "", "", "", "Take Order"}},
      {"SETTING { LISTSEPARATOR ' | ' }", kAssessment, {"", "", "", "", "", "Assess Linux"}},
      {"SETTING { DECIMALSEPARATOR ',' }", kUptime, {"", "99,5", "", "", "", "Uptime"}},
      {"SETTING { DECIMALSEPARATOR ',' }", kCost, {"", "0", "", "v1.2", "", "Cost"}},  // only numbers change
      {"SETTING { LISTSEPARATOR ';' }", kBillingUsage, {"", "", "Customer Domain", "", "usage", "Billing BI"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.settings) + " " + std::to_string(c.ddid));
    ReportResult r = Run(std::string(c.settings) + " TABULAR 1 { WHERE 'Identity' = " + std::to_string(c.ddid) +
                         " SELECT 'Inputs', 'Rating', 'Realises', 'Description', 'Label', 'Name' }");
    ASSERT_EQ(r.levels[0].items.size(), 1u);
    EXPECT_EQ(r.levels[0].items[0].values, c.values);
  }
  // A separator may be longer than one character and is put between the entries only, not after
  // the last.
  ReportResult r = Run("SETTING { LISTSEPARATOR ' | ' } TABULAR 1 { WHERE 'Identity' = 13 SELECT 'Criteria' }");
  EXPECT_EQ(r.levels[0].items[0].values, std::vector<std::string>{"Uptime | Cost"});
}

// The queries are well formed for the parser and fail only in Prepare. Positions point at the part
// to change: the value for a wrong class word (column 27 for the 3), but the column name when the
// operator is wrong (column 19 for Class LIKE).
TEST(ReportChecker, QueriesThatCannotRunAreRefusedWithThePosition) {
  struct Case {
    const char* query;
    const char* message;
  };
  // The trailing blank in 'uses ' makes it unknown, so relation names are not trimmed. Its
  // position also shows that "\r\n" counts as one line break. The long name is cut after 40 bytes,
  // right behind "placed".
  const Case cases[] = {
      {"TABULAR 1 { JOIN WHERE RELATION = 'is child of' JOIN }",
       "line 1, column 35: unknown relation \"is child of\"; the relations are \"is parent of\", \"defined by\", "
       "\"uses\", \"used by\", \"contains\" and \"defines\""},
      {"TABULAR 1 { WHERE 'Identity' = 1 JOIN WHERE RELATION = 'uses' JOIN\r\n"
       "JOIN WHERE RELATION = 'uses ' JOIN }",
       "line 2, column 23: unknown relation \"uses \"; the relations are \"is parent of\", \"defined by\", "
       "\"uses\", \"used by\", \"contains\" and \"defines\""},
      {"TABULAR 1 { JOIN WHERE RELATION = 'is parent of the symbols that are placed in it' JOIN }",
       "line 1, column 35: unknown relation \"is parent of the symbols that are placed...\"; the relations are "
       "\"is parent of\", \"defined by\", \"uses\", \"used by\", \"contains\" and \"defines\""},
      {"TABULAR 1 { SELECT 'Name', Class }", "line 1, column 28: Class cannot be selected; select \"Class Number\""},
      {"TABULAR 1 { WHERE Class = 3 }", "line 1, column 27: Class is compared with Definition, Symbol or Diagram, not 3"},
      {"TABULAR 1 { WHERE Class <> 'Symbol' }",
       "line 1, column 28: Class is compared with Definition, Symbol or Diagram, not 'Symbol'"},
      {"TABULAR 1 { WHERE Class LIKE Definition }",
       "line 1, column 19: Class is compared with \"=\" or \"<>\", not LIKE"},
      {"TABULAR 1 { WHERE 'Name' = Symbol }",
       "line 1, column 28: Symbol is a value of Class only; write 'Symbol' for the text"},
      {"TABULAR 1 { SELECT '' }", "line 1, column 20: empty column name"},
      {"TABULAR 1 { WHERE \"\" = 1 }", "line 1, column 19: empty column name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    ParseResult parsed = ParseQuery(c.query);
    // Keeps a syntax error from passing for a refusal by the checker.
    ASSERT_TRUE(parsed.ok()) << parsed.error->message;
    PrepareResult r = Prepare(*parsed.query);
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.plan.has_value());
    EXPECT_EQ(r.error->message, c.message);
  }
}

TEST(ReportChecker, PlansNameTheColumnsAndRelations) {
  ParseResult parsed = ParseQuery(
      "TABULAR 1 { WHERE Class = Symbol SELECT 'Type Name' LEGEND 'T', 'Rating' JOIN WHERE RELATION = 'defines' JOIN }");
  ASSERT_TRUE(parsed.ok());
  PrepareResult r = Prepare(*parsed.query);
  ASSERT_TRUE(r.ok());
  const Plan& p = *r.plan;
  ASSERT_EQ(p.levels.size(), 2u);
  EXPECT_EQ(p.levels[0].where[0].column.kind, ColumnKind::Class);
  // 2 is the class number of symbols, resolved here so that Evaluate need not read the word again.
  EXPECT_EQ(p.levels[0].where[0].cls, 2);
  EXPECT_EQ(p.levels[0].select[0].kind, ColumnKind::TypeName);
  EXPECT_EQ(p.levels[0].select[1].kind, ColumnKind::Property);
  EXPECT_EQ(p.levels[0].select[1].property, "Rating");
  // A LEGEND replaces the column's name in the result; without one the name from the query is
  // kept.
  EXPECT_EQ(p.levels[0].names, (std::vector<std::string>{"T", "Rating"}));
  EXPECT_EQ(p.levels[1].relation, RelationKind::Defines);
  EXPECT_STREQ(RelationName(RelationKind::Defines), "defines");
}

TEST(ReportLike, PercentIsAnyRunUnderscoreOneCharacter) {
  struct Case {
    const char* text;
    const char* pattern;
    bool matches;
  };
  // The pattern must cover the whole text, so "XBIS-01" fails. For "abcbc" LIKE "a%bc" the first
  // "bc" is not at the end, so the "%" has to take it and try again further on. "Dépôt" is five
  // characters but seven bytes in UTF-8: "D_p_t" fits and "D__p__t" does not.
  const Case cases[] = {
      {"BIS-01", "BIS-%", true},     {"BIS-", "BIS-%", true},       {"XBIS-01", "BIS-%", false},
      {"bis-01", "BIS-%", true},     {"BIS-01", "%-0_", true},      {"BIS-012", "%-0_", false},
      {"", "%", true},               {"", "", true},                {"", "_", false},
      {"a", "", false},              {"abc", "a%c", true},          {"ac", "a%c", true},
      {"abcbc", "a%bc", true},       {"abcbd", "a%bc", false},      {"aXbXc", "a%b%c", true},
      {"Dépôt", "D_p_t", true},      {"Dépôt", "D__p__t", false},   {"ÉTÉ", "été", false},  // only ASCII folds
      {"100%", "100%", true},        {"a_b", "a_b", true},          {"mississippi", "%iss%ppi", true},
      {"mississippi", "%iss%ppx", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " LIKE " + c.pattern);
    EXPECT_EQ(Like(c.text, c.pattern), c.matches);
  }
}

}  // namespace
}  // namespace orvane::report
