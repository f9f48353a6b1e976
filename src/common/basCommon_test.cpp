#include "common/basCommon.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>

#include "host/clsStatusMgr.h"
#include "host/clsUtils.h"
#include "host/forwarding.h"
#include "host/session.h"
#include "orvane/store/errors.h"
#include "testing/session_fixture.h"

namespace nuvar {
namespace {

using ::testing::ElementsAre;
using platform::Long;
using platform::Variant;

// The order matters: f is built before the constructor body starts the session, so the tool and
// its components are there to be found, and the destructor body ends the session before f takes
// them away.
class Helpers : public ::testing::Test {
 protected:
  Helpers() { InitialiseSession(); }
  ~Helpers() override { DestroySession(); }
  testing::SessionFixture f;
};

TEST_F(Helpers, GetOrCreateDefinitionReusesOrCreatesAndSaysSo) {
  auto created = GetOrCreateDefinition("Take Order", 147, true);
  ASSERT_TRUE(created);
  auto again = GetOrCreateDefinition("Take Order", 147, true);
  EXPECT_EQ(again->ddid(), created->ddid());
  // Not as is: full stops become blanks, outer blanks go.
  auto cleaned = GetOrCreateDefinition(" Bill.Customer ", 147, false);
  EXPECT_EQ(cleaned->Name(), "Bill Customer");
  std::vector<std::string> statuses;
  // Events can also hold boxes and windows; only the status entries are kept, with the seven
  // characters of "status " cut off.
  for (const auto& e : f.events)
    if (e.rfind("status ", 0) == 0) statuses.push_back(e.substr(7));
  EXPECT_THAT(statuses, ElementsAre("Created def Business Information Service - Take Order",
                                    "Re-used def Business Information Service - Take Order",
                                    "Created def Business Information Service - Bill Customer"));
  EXPECT_EQ(f.tool().statusLine(), "Created def Business Information Service - Bill Customer");
  EXPECT_EQ(ReplaceFullStops("a.b.c"), "a b c");
}

TEST_F(Helpers, GetOrCreateDefinitionCreatesKeyedCellsByQualifiedNameOnly) {
  auto cell = GetOrCreateDefinition("\"Take Order\".\"Order\".\"MatrixCell\"", 143, true);
  ASSERT_TRUE(cell);
  // The same cell is asked for without quotation marks: both spellings give the same row, column
  // and cell name, so the identity must be equal.
  auto same = GetOrCreateDefinition("Take Order.Order.MatrixCell", 143, true);
  EXPECT_EQ(same->ddid(), cell->ddid());
  // The calls above wrote status lines; clearing them leaves only the box to compare.
  f.events.clear();
  EXPECT_EQ(GetOrCreateDefinition("Unheard Of", 143, true), nullptr);
  EXPECT_THAT(f.events, ElementsAre("box [] This definition is keyed and cannot be created using this method. {0} -> OK"));
}

TEST_F(Helpers, GetSingleLinkedDefinitionAnswersOnlyForExactlyOneEntry) {
  auto bis = f.ency().CreateDefinition("Take Order", 147);
  // A list property is set as text with commas between the entries: one entry here, two in
  // Outputs.
  bis->setProperty("Inputs", Variant("Order"));
  bis->setProperty("Outputs", Variant("Order,Invoice"));
  bis->save();
  auto one = GetSingleLinkedDefinition(bis, "Inputs");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->Name(), "Order");
  EXPECT_EQ(GetSingleLinkedDefinition(bis, "Outputs"), nullptr);
  EXPECT_EQ(GetSingleLinkedDefinition(bis, "No Such List"), nullptr);
}

TEST_F(Helpers, GetTypeNameFromNumberAndTheCurrentDiagramOfAType) {
  EXPECT_EQ(gUtils->GetTypeNameFromNumber(2, 596), "Business Service");
  EXPECT_EQ(gUtils->GetTypeNameFromNumber(2, 99999), "");
  EXPECT_EQ(gUtils->GetTypeNameFromNumber(9, 596), "");
  // Nothing is open yet, so there is no current diagram of any type. After OpenDiagram the answer
  // depends on whether the type fits.
  EXPECT_EQ(GetCurrentDiagramOfType(157), nullptr);
  auto dgm = f.ency().CreateDiagram("BIS view", 157);
  f.ency().OpenDiagram(dgm->ddid());
  ASSERT_TRUE(GetCurrentDiagramOfType(157));
  EXPECT_EQ(GetCurrentDiagramOfType(157)->ddid(), dgm->ddid());
  EXPECT_EQ(GetCurrentDiagramOfType(155), nullptr);
}

TEST_F(Helpers, GetOrCreateSymbolDefinitionMatchesTheKeyPropertiesOrCreates) {
  auto dgm = f.ency().CreateDiagram("BIS view", 157);
  auto first = GetOrCreateDefinition("Take Order.Order.MatrixCell", 143, true);
  // This second cell supplies the column Invoice for the case below. There the row fits one cell
  // and the column the other, but no cell has both, so a new one must be made.
  GetOrCreateDefinition("Bill.Invoice.MatrixCell", 143, true);
  auto line = dgm->CreateSymbol("MatrixCell", Variant(634));
  line->setProperty("RowDefinition", Variant("Take Order"));
  line->setProperty("ColumnDefinition", Variant("Order"));
  auto found = GetOrCreateSymbolDefinition(line, 143);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->ddid(), first->ddid());
  auto other = dgm->CreateSymbol("MatrixCell", Variant(634));
  other->setProperty("RowDefinition", Variant("Take Order"));
  other->setProperty("ColumnDefinition", Variant("Invoice"));
  auto made = GetOrCreateSymbolDefinition(other, 143);
  ASSERT_TRUE(made);
  // The name joins row, column and symbol name, which shows that the symbol's key values were
  // copied to the new definition.
  EXPECT_EQ(made->Name(), "Take Order.Invoice.MatrixCell");
  // A symbol with a definition answers it.
  auto bis = dgm->CreateSymbol("Take Order", Variant(601));
  EXPECT_EQ(GetOrCreateSymbolDefinition(bis, 147)->Name(), "Take Order");
}

struct LineCase {
  const char* name;
  double sx, sy, ex, ey;      // positions of start and end symbols (size 100 x 50 each)
  Long given[4];              // start x, start y, end x, end y passed in
  Long expected[4];           // as written back and attached
};

// Four cases pass zeros and expect all four coordinates to be worked out and written back through
// the arguments. The last passes a start of 7, 8, which must stay, and the end then stays 0, 0.
TEST_F(Helpers, DrawLineAttachesTheMiddlesOfTheFacingSides) {
  const LineCase cases[] = {
      {"same height: angle 90", 500, 300, 200, 300, {0, 0, 0, 0}, {450, 250, 150, 300}},
      {"start above, same x: angle 270", 300, 100, 300, 400, {0, 0, 0, 0}, {250, 100, 250, 350}},
      {"start left and below: angle 45", 100, 400, 400, 100, {0, 0, 0, 0}, {50, 350, 350, 100}},
      {"start right and below: angle 135", 400, 400, 100, 100, {0, 0, 0, 0}, {300, 375, 100, 75}},
      {"given start coordinates are used unchanged", 500, 300, 200, 300, {7, 8, 0, 0}, {7, 8, 0, 0}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dgm = f.ency().CreateDiagram(c.name, 155);
    auto a = dgm->CreateSymbol("A", Variant(596));
    auto b = dgm->CreateSymbol("B", Variant(596));
    for (auto& [s, x, y] : {std::tuple{a, c.sx, c.sy}, std::tuple{b, c.ex, c.ey}}) {
      s->XSize(100);
      s->YSize(50);
      s->xpos(x);
      s->ypos(y);
    }
    Long sx = c.given[0], sy = c.given[1], ex = c.given[2], ey = c.given[3];
    auto line = gUtils->DrawLine(dgm, a, b, 597, "A to B", sx, sy, ex, ey);
    EXPECT_EQ((std::vector<Long>{sx, sy, ex, ey}), (std::vector<Long>(c.expected, c.expected + 4)));
    auto row = f.ency().store().GetSymbol(line->ddid());
    EXPECT_EQ(row->from, a->ddid());
    EXPECT_EQ(row->to, b->ddid());
    EXPECT_EQ((std::vector<Long>{row->sx, row->sy, row->ex, row->ey}), (std::vector<Long>(c.expected, c.expected + 4)));
    EXPECT_FALSE(line->Selected());
  }
  // The routing command acts on selected lines, while the check in the loop shows that the new
  // line is no longer selected when DrawLine returns.
  EXPECT_EQ(f.tool().journal().back(), "menu command 102 (Route Selected Lines)");
}

TEST_F(Helpers, DrawLineRaisesTheOverflowErrorForACoordinateBeyondThe32BitRange) {
  // The attachment points are 32-bit integers of the automation interface: a
  // symbol placed beyond their range gives the runtime's overflow error and no
  // attachment point is written.
  auto dgm = f.ency().CreateDiagram("Far", 155);
  auto a = dgm->CreateSymbol("A", Variant(596));
  auto b = dgm->CreateSymbol("B", Variant(596));
  // 3.0e9 is above 2147483647, the largest signed 32-bit value.
  a->xpos(3.0e9);
  b->xpos(100);
  Long sx = 0, sy = 0, ex = 0, ey = 0;
  std::shared_ptr<host::ISymbol> line;
  try {
    line = gUtils->DrawLine(dgm, a, b, 597, "A to B", sx, sy, ex, ey);
    FAIL() << "no error; start at " << sx << "," << sy;
  } catch (const platform::AutomationError& e) {
    EXPECT_EQ(e.number, 6);
    EXPECT_EQ(e.description, "Overflow");
  }
  // If the diagram still holds a line from the attempt, it must have neither end attached.
  for (auto& s : f.ency().store().SymbolsOf(dgm->ddid(), 597, "")) {
    auto row = f.ency().store().GetSymbol(s.ddid);
    EXPECT_FALSE(row->hasStart || row->hasEnd);
  }
}

TEST_F(Helpers, DrawLineThatCannotAttachAnEndRaisesAndLeavesNoLineBehind) {
  auto dgm = f.ency().CreateDiagram("Half drawn", 155);
  auto a = dgm->CreateSymbol("A", Variant(596));
  // Both rounds use the same diagram, so a line left by the first would also show in the second.
  // The one symbol that remains is A.
  for (bool startMissing : {false, true}) {
    SCOPED_TRACE(startMissing ? "no start symbol" : "no end symbol");
    Long sx = 0, sy = 0, ex = 0, ey = 0;
    std::shared_ptr<host::ISymbol> none;
    try {
      gUtils->DrawLine(dgm, startMissing ? none : a, startMissing ? a : none, 597, "A to nowhere", sx, sy, ex, ey);
      ADD_FAILURE() << "no failure";
    } catch (const platform::AutomationError& e) {
      EXPECT_EQ(e.description, "Object variable or With block variable not set");
    }
    EXPECT_EQ(dgm->GetFilteredSymbols("", Variant(597))->Count(), 0);
    EXPECT_EQ(dgm->GetAllSymbols()->Count(), 1);
  }
}

TEST_F(Helpers, GetObjectLockStateAsksTheToolThroughAReport) {
  auto d = f.ency().CreateDefinition("Take Order", 147);
  const Long id = d->ddid();
  // Each row holds the three values to set and the state expected. Row two sets all three and
  // expects checked out to win. Row three sets lock and frozen and expects locked; its lock value
  // is 3, since any value but 0 counts.
  struct Case {
    const char* checkedOut;
    Long lock;
    const char* frozen;
    Long state;
  } cases[] = {{"", 0, "", 0}, {"alice", 1, "bob", 1}, {"", 3, "bob", 2}, {"", 0, "bob", 3}};
  for (auto& c : cases) {
    f.ency().SetLockState(id, c.checkedOut, c.lock, c.frozen);
    EXPECT_EQ(GetObjectLockState(id), c.state) << c.checkedOut << "/" << c.lock << "/" << c.frozen;
  }
  EXPECT_EQ(GetObjectLockState(999999), 2);  // no such object: no entry, so it may not be written
  // The failed read goes to the error log and not to the user, so no box appears.
  EXPECT_TRUE(f.events.empty());
}

// Keeps the report queries the add-in sends.
class QueryLog final : public host::EncyclopediaWrapper {
 public:
  using EncyclopediaWrapper::EncyclopediaWrapper;
  void ExecuteReportString(std::string& xml, const std::string& q) override {
    // Kept before it is passed on, so a query that fails is recorded too.
    sent.push_back(q);
    target_->ExecuteReportString(xml, q);
  }
  std::vector<std::string> sent;
};

TEST_F(Helpers, GetObjectLockStateSendsItsQueryThreeTimesExactly) {
  const std::string id = std::to_string(f.ency().CreateDefinition("Take Order", 147)->ddid());
  auto log = std::make_shared<QueryLog>(gApp->Encyclopedia());
  auto app = gApp;
  // The reports reach the encyclopedia through gApp, so a wrapped application is enough to put the
  // log in their path. The check before the restore is an EXPECT, which goes on after a mismatch,
  // so gApp is still put back.
  gApp = std::make_shared<host::ApplicationWithEncyclopedia>(app, log);
  EXPECT_EQ(GetObjectLockState(std::stoi(id)), 0);
  GetObjectLockState(999999);  // no entry for an unknown id: the first report ends it
  gApp = app;
  // The text sent differs from the text GetObjectLockState builds: three SETTING lines stand in
  // front, and the end has lost its line feed and trailing blank.
  const std::string sent =
      "SETTING { DECIMALSEPARATOR \".\" } \nSETTING { LISTSEPARATOR \",\" } \nSETTING { MEASUREMENT English } \n"
      "\nTABULAR 1\r\n{\r\nWHERE 'Identity' = " + id + "\r\nSELECT 'Name', 'Identity' LEGEND 'OrvTargetIdentity',  \r\n"
      "'Class Number' LEGEND 'OrvTargetClass', \r\n'Type Number' LEGEND 'OrvTargetType', \r\n'Lock', 'Frozen by', \r\n"
      "'Checked Out by', 'Name' LEGEND 'OrvTargetName' \r}";
  // Fatal on a mismatch, because the lines below read up to index 3.
  ASSERT_EQ(log->sent.size(), 4u);
  EXPECT_THAT(std::vector<std::string>(log->sent.begin(), log->sent.begin() + 3), ElementsAre(sent, sent, sent));
  EXPECT_NE(log->sent[3].find("WHERE 'Identity' = 999999\r\n"), std::string::npos);
}

// Answers the lock-state report of one id with a canned "Lock" value, and
// refuses it for another.
class OddLockReports final : public host::EncyclopediaWrapper {
 public:
  using EncyclopediaWrapper::EncyclopediaWrapper;
  void ExecuteReportString(std::string& xml, const std::string& q) override {
    // The carriage return after the number makes the match exact: id 12 does not match a query for
    // 123.
    if (q.find("WHERE 'Identity' = " + std::to_string(refused) + "\r") != std::string::npos)
      throw platform::AutomationError(orvane::kErrQueryCannotRun, "the report failed");
    target_->ExecuteReportString(xml, q);
    if (q.find("WHERE 'Identity' = " + std::to_string(odd) + "\r") != std::string::npos) {
      const std::string zero = "OrvPrpName=\"Lock\" OrvPrpValue=\"0\"";
      std::size_t at = xml.find(zero);
      // The answer is changed after the real report has filled it, so only the Lock value differs
      // from a normal one.
      if (at != std::string::npos) xml.replace(at, zero.size(), "OrvPrpName=\"Lock\" OrvPrpValue=\"high\"");
    }
  }
  Long odd = 0, refused = 0;
};

TEST_F(Helpers, ALockStateThatCannotBeReadCountsAsLockedAndGoesToTheErrorLog) {
  auto odd = f.ency().CreateDefinition("Take Order", 147);
  auto refused = f.ency().CreateDefinition("Ship Goods", 147);
  auto free = f.ency().CreateDefinition("Bill Customer", 147);
  auto reports = std::make_shared<OddLockReports>(gApp->Encyclopedia());
  reports->odd = odd->ddid();
  reports->refused = refused->ddid();
  auto app = gApp;
  gApp = std::make_shared<host::ApplicationWithEncyclopedia>(app, reports);
  // The free definition goes through the same wrapper unchanged and must leave no line in the log.
  EXPECT_EQ(GetObjectLockState(free->ddid()), 0);
  EXPECT_EQ(GetObjectLockState(odd->ddid()), 2);
  EXPECT_EQ(GetObjectLockState(refused->ddid()), 2);
  EXPECT_EQ(GetObjectLockState(999999), 2);
  gApp = app;
  // The refused report is logged like an id that is not listed: the error raised by the wrapper
  // does not reach the log under its own text.
  EXPECT_EQ(gStatusMgr->errorLog(),
            "The lock state of definition " + std::to_string(odd->ddid()) +
                " could not be read (its \"Lock\" value \"high\" is not a number); it is treated as not updatable.\r\n"
                "The lock state of definition " + std::to_string(refused->ddid()) +
                " could not be read (the lock-state report does not list it); it is treated as not updatable.\r\n"
                "The lock state of definition 999999 could not be read (the lock-state report does not list it); it is "
                "treated as not updatable.\r\n");
  EXPECT_TRUE(f.events.empty());
}

TEST_F(Helpers, SmallFileAndTextHelpers) {
  EXPECT_EQ(QuoteText("a b"), "\"a b\"");
  std::string tmp = GetUniqueTempFileName();
  EXPECT_EQ(std::filesystem::path(tmp).parent_path(), std::filesystem::temp_directory_path());
  // Only a name is made; the file is not created.
  EXPECT_FALSE(std::filesystem::exists(tmp));
  pugi::xml_document doc;
  doc.load_string("<Framework Name=\"Nuvar Framework\"/>");
  EXPECT_EQ(GetAttributeText(doc.first_child(), "Name"), "Nuvar Framework");
  EXPECT_EQ(GetAttributeText(doc.first_child(), "DisplayName"), "");
  RunMenuCommand82();
  RunMenuCommand100();
  EXPECT_THAT(std::vector<std::string>(f.tool().journal().end() - 2, f.tool().journal().end()),
              ElementsAre("menu command 82 (Select All)", "menu command 100 (Zoom to Fit)"));
}

}  // namespace
}  // namespace nuvar
