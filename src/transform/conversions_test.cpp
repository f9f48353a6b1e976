// The two conversions, run as framework commands run them, and the diagram
// copier, on the real stand-in with scripted answers. Each conversion row gives the answers, the
// model it starts from and what the user must see (status texts and boxes, in
// order) and find afterwards (definitions and diagrams by type); the checks a
// row makes beyond those are its own.
#include "transform/conversions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "testing/session_fixture.h"
#include "transform/clsDgmCopier.h"

namespace nuvar {
namespace {

using ::testing::ElementsAre;
using platform::Long;
using platform::Variant;

// Base of the tests that need a model: it owns the running tool, builds the two source models and
// turns what the fixture recorded into strings that a row can compare. Its members are public
// because the rows' build and check functions work on it from outside the class.
class Convert : public ::testing::Test {
 public:
  // The default lets gtest construct the fixture for tests that script no answers. Conversion
  // passes its row's answers instead, since the dialogs must have them before a command runs.
  explicit Convert(std::vector<std::string> answers = {}) : f(std::move(answers)) {}

  // A BS interaction model: Take Order and Ship Goods joined by a contract.
  std::shared_ptr<host::IDiagram> BsModel(const std::string& name = "Order Handling") {
    // Definitions of types 178 and 142 stand behind symbols of types 596 and 597. The symbols
    // carry the same names as the definitions, and the conversion checks look for those names
    // again among the target types.
    auto& e = f.ency();
    auto take = e.CreateDefinition("Take Order", 178);
    take->setProperty("Description", Variant("Takes orders"));
    // A value that has to stay behind: CheckBisLikeTheSource expects this property to be empty on
    // the copied definition, while Description arrives.
    take->setProperty("Availability", Variant("24x7"));
    take->save();
    e.CreateDefinition("Ship Goods", 178);
    auto contract = e.CreateDefinition("Order Released", 142);
    contract->setProperty("Description", Variant("released"));
    contract->save();
    auto dgm = e.CreateDiagram(name, 155);
    auto a = dgm->CreateSymbol("Take Order", Variant(596));
    auto b = dgm->CreateSymbol("Ship Goods", Variant(596));
    a->xpos(300);
    a->ypos(200);
    b->xpos(700);
    b->ypos(200);
    auto line = dgm->CreateSymbol("Order Released", Variant(597));
    // The line starts at Take Order and ends at Ship Goods. On the copied line the checks read
    // these back through relations 7 and 9.
    a->ConnectTo(line);
    b->ConnectFrom(line);
    // The commands take no argument and work on the open diagram, so the model has to be opened
    // before one runs.
    e.OpenDiagram(dgm->ddid());
    return dgm;
  }
  // A BIS interaction model with a criteria that only Take Order passes.
  void BisModel() {
    auto& e = f.ency();
    for (const char* n : {"Take Order", "Ship Goods"}) e.CreateDefinition(n, 147);
    // Reference is what separates the two services for the criteria: "BIS-01" matches LIKE
    // "BIS-%", while Ship Goods is given no value and fails.
    auto ref = e.GetFilteredDefinitions("Take Order", 147)->Item(1);
    ref->setProperty("Reference", Variant("BIS-01"));
    ref->save();
    auto c = e.CreateDefinition("Only Take Order", 181);
    c->setProperty("Content", Variant("TABULAR 1\r\n{\r\nWHERE Class = Definition\r\nWHERE \"Identity\" = #DDIDS#\r\n"
                                      "WHERE \"Reference\" LIKE \"BIS-%\"\r\nSELECT \"Identity\" LEGEND "
                                      "\"OrvTargetIdentity\", \"Class Number\" LEGEND \"OrvTargetClass\"\r\n}"));
    c->save();
    // The contract gets no Reference either, so the same query refuses it and the rows expect no
    // definition of type 150.
    e.CreateDefinition("Order Released", 148);
    auto dgm = e.CreateDiagram("BIS view", 157);
    auto a = dgm->CreateSymbol("Take Order", Variant(601));
    auto b = dgm->CreateSymbol("Ship Goods", Variant(601));
    auto line = dgm->CreateSymbol("Order Released", Variant(602));
    a->ConnectTo(line);
    b->ConnectFrom(line);
    e.OpenDiagram(dgm->ddid());
  }
  // Gives the criteria of the BIS model another query.
  void Criteria(const std::string& content) {
    // Has to come after BisModel, which creates the definition fetched here by name.
    auto c = f.ency().GetFilteredDefinitions("Only Take Order", 181)->Item(1);
    c->setProperty("Content", Variant(content));
    c->save();
  }
  // Keeps the status events in order and cuts the seven characters of "status " off, so "status
  // Complete." becomes "Complete.". Events that contain " def " are left out, and a row does not
  // have to list them.
  std::vector<std::string> Statuses() {
    std::vector<std::string> out;
    for (auto& ev : f.events)
      if (ev.rfind("status ", 0) == 0 && ev.find(" def ") == std::string::npos) out.push_back(ev.substr(7));
    return out;
  }
  // Every box as the user met it: kind, title, prompt, then what the kind
  // offers (buttons, the default answer, the list's entries), then the answer.
  std::vector<std::string> Boxes() {
    // A message box titled T with prompt P, buttons 16 and answer OK becomes "MsgBox [T] P {16} ->
    // OK"; a list with entries A and B shows "<A|B>", and an empty one "<>". A box of another kind
    // has no offer and leaves two spaces before the arrow.
    std::vector<std::string> out;
    for (auto& b : f.dialogs->boxes()) {
      std::string offer;
      if (b.kind == "MsgBox") offer = "{" + std::to_string(b.buttons) + "}";
      if (b.kind == "InputBox") offer = "(" + b.defaultText + ")";
      if (b.kind == "ListDialog") {
        for (auto& e : b.entries) offer += (offer.empty() ? "" : "|") + e;
        offer = "<" + offer + ">";
      }
      out.push_back(b.kind + " [" + b.title + "] " + b.prompt + " " + offer + " -> " + b.answer);
    }
    return out;
  }
  // Null when no diagram has that name and type, so a check can assert on the result before using
  // it. If several match, the first is taken.
  std::shared_ptr<host::IDiagram> Diagram(const std::string& name, Long type) {
    auto l = f.ency().GetFilteredDiagrams(name, type);
    return l->Count() ? platform::As<host::IDiagram>(l->Item(1)) : nullptr;
  }

  // Events and boxes add up over the whole test, so a row whose build already runs a command
  // expects the output of both runs.
  testing::SessionFixture f;
};

const std::string kBsFirst = "Converting BS Interaction Model to BIS Interaction Model...";
const std::string kBisFirst = "Converting BIS Interaction Model to ISS Interaction Model...";
// The four stages of a run that completes. A run that the user cancels shows only the first stages
// and then "Complete.", and such rows spell out their shorter list. kBsFirst has to stay above
// this line, because objects at namespace scope are initialised in the order they are defined.
const std::vector<std::string> kBsStatuses = {kBsFirst, "Creating Definitions...", "Building Diagram...", "Complete."};
const std::vector<std::string> kBisStatuses = {kBisFirst, "Creating Definitions...", "Building Diagram...",
                                               "Complete."};
// Only the fixed beginning of the box text. A row appends the offered name and the answer, as in
// "(Order Handling) -> First"; the space at the end is the one Boxes puts after the prompt.
const std::string kAskName = "InputBox [Nuvar v4 Tools] Enter a name for the target diagram. ";
const std::string kNameTaken = "MsgBox [ORV_SLN_NUVAR] This diagram already exists. Choose another name. {0} -> OK";
// A beginning as well: the row appends the listed entries and the answer, as in "<Only Take Order>
// -> Cancel".
const std::string kAskCriteria =
    "ListDialog [Orvane for Nuvar 11.4.2.4] &Select Automation Criteria To Automate This Business Information "
    "Service... ";
const std::string kSelectCriteria = "MsgBox [] You must select a Criteria {16} -> OK";

// Plain functions give the rows a simple pointer to hold and let a build step run the command too.
// Each call sets up and tears down a session of its own.
void BsToBisCommand() { testing::RunCommand(&clsBSItoII::TransformBSIModel); }
void BisToIssCommand() { testing::RunCommand(&clsIItoISI::TransformIIModel); }

// One row of the conversion test. Apart from the checks a row brings itself, everything after
// command is compared as complete lists or as counts, so a count of 0 states that nothing of that
// type was created.
struct ConversionCase {
  const char* name;
  // One answer for each name box or criteria list, in the order they appear. Message boxes are
  // answered OK without using one up: the first BS row scripts two names although three boxes are
  // shown.
  std::vector<std::string> answers;
  std::function<void(Convert&)> build;  // the model, with its diagram open
  void (*command)();
  std::vector<std::string> statuses;
  std::vector<std::string> boxes;
  std::vector<std::pair<Long, int>> definitions;             // type -> how many afterwards
  std::vector<std::tuple<std::string, Long, int>> diagrams;  // name ("" all), type -> how many afterwards
  // Rows without a check of their own leave this member out, and the test can still call it
  // without asking whether it is set.
  std::function<void(Convert&)> check = [](Convert&) {};     // what only this row looks at
};
// gtest finds this by argument-dependent lookup and prints the row's name in its messages; without
// it a failing row would be shown as raw bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class Conversion : public Convert, public ::testing::WithParamInterface<ConversionCase> {
 protected:
  // GetParam is static and is set before the fixture is constructed, so it can be read here even
  // though the WithParamInterface base is built after Convert.
  Conversion() : Convert(GetParam().answers) {}
};

// Statuses and boxes are compared whole and in order, so a message too many fails just like a
// missing one.
TEST_P(Conversion, AsksReportsAndCreates) {
  const ConversionCase& c = GetParam();
  c.build(*this);
  c.command();
  EXPECT_EQ(Statuses(), c.statuses);
  EXPECT_EQ(Boxes(), c.boxes);
  // The empty name counts every definition of the type, including those the build step made.
  for (auto& [type, count] : c.definitions)
    EXPECT_EQ(f.ency().GetFilteredDefinitions("", type)->Count(), count) << "definitions of type " << type;
  for (auto& [name, type, count] : c.diagrams)
    EXPECT_EQ(f.ency().GetFilteredDiagrams(name, type)->Count(), count) << "diagrams '" << name << "' of type " << type;
  // A leftover answer means that the command asked fewer questions than the row describes.
  EXPECT_EQ(f.dialogs->unusedAnswers(), 0u);
  c.check(*this);
}

// Follows the model of BsModel into its copy: first the definitions and the link back to their
// source, then the symbols, then the line between them.
void CheckBisLikeTheSource(Convert& s) {
  auto& f = s.f;
  auto& journal = f.tool().journal();
  // Hiding and showing the target are the last things CopyDiagram asks of the tool, so they have
  // to be the last two journal entries.
  EXPECT_THAT(std::vector<std::string>(journal.end() - 2, journal.end()),
              ElementsAre("hide diagram Order Handling BIS", "show diagram Order Handling BIS"));
  EXPECT_FALSE(f.ency().OpenObjectsAsReadOnly());
  // Source and copy share the name Take Order, so the type decides which is found: 178 would be
  // the source, 147 is the copy.
  auto bis = f.ency().GetFilteredDefinitions("Take Order", 147)->Item(1);
  EXPECT_EQ(bis->GetProperty("Description"), "Takes orders");
  EXPECT_EQ(bis->GetProperty("Originates from Business Service"), "Take Order");
  EXPECT_EQ(bis->GetProperty("Availability"), "");  // Text there, Number here: not copied
  EXPECT_EQ(f.ency().GetFilteredDefinitions("Order Released", 148)->Item(1)->GetProperty("Originates from BS Contract"),
            "Order Released");
  // A failed ASSERT leaves only this helper, not the test that called it; it is here to keep the
  // lines below from using a null diagram.
  auto target = s.Diagram("Order Handling BIS", 157);
  ASSERT_TRUE(target);
  auto symbols = target->GetFilteredSymbols("Take Order", Variant(601));
  ASSERT_EQ(symbols->Count(), 1);
  auto take = platform::As<host::ISymbol>(symbols->Item(1));
  EXPECT_EQ(take->xpos(), 300);
  // The new symbol has to stand for the very definition that the conversion made, not for a second
  // one of the same name.
  EXPECT_EQ(take->definition()->ddid(), bis->ddid());
  auto lines = target->GetFilteredSymbols("", Variant(602));
  ASSERT_EQ(lines->Count(), 1);
  // Comparing ddids shows that the line starts at the copied symbol on the target diagram and not
  // at its source.
  EXPECT_EQ(lines->Item(1)->GetRelatedObjects(7)->Item(1)->ddid(), take->ddid());
  EXPECT_EQ(lines->Item(1)->GetRelatedObjects(9)->Item(1)->Name(), "Ship Goods");
}

// Shared by the rows whose criteria lets only Take Order pass, whichever way the query is written.
// One node of type 603 is expected, and the contract's line is left out because Ship Goods has no
// copy for it to end at.
void CheckIssOfTakeOrderOnly(Convert& s) {
  auto& f = s.f;
  EXPECT_EQ(f.ency().GetFilteredDefinitions("Take Order", 149)->Item(1)->GetProperty("Is Used By BI Service"),
            "Take Order");
  auto target = s.Diagram("ISS view", 158);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->GetFilteredSymbols("", Variant(603))->Count(), 1);
  EXPECT_EQ(target->GetFilteredSymbols("", Variant(604))->Count(), 0);  // one end was not drawn
}

// BsModel has two services and one contract, so a run that completes leaves {147, 2} and {148, 1},
// and one that ends at the name box leaves both at 0. Row names become part of the test names, so
// they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    BsToBis, Conversion,
    ::testing::Values(
        ConversionCase{"a_taken_name_is_asked_again_then_definitions_and_diagram_follow_the_source",
                       {"Order Handling", "Order Handling BIS"},
                       [](Convert& s) {
                         s.BsModel();
                         // Type 157 is the type of the target, so this diagram is the one that
                         // blocks the name; the source, also called Order Handling, is of type 155
                         // and does not count. It is also why two diagrams of type 157 are
                         // expected afterwards, this one and the new one.
                         s.f.ency().CreateDiagram("Order Handling", 157);  // the name is taken at first
                       },
                       BsToBisCommand,
                       kBsStatuses,
                       {kAskName + "(Order Handling) -> Order Handling", kNameTaken,
                        kAskName + "(Order Handling) -> Order Handling BIS"},  // the source's name offered again
                       {{147, 2}, {148, 1}},
                       {{"Order Handling BIS", 157, 1}, {"", 157, 2}},
                       CheckBisLikeTheSource},
        ConversionCase{"cancel_ends_with_complete_and_changes_nothing",
                       {"Cancel"},
                       [](Convert& s) { s.BsModel(); },
                       BsToBisCommand,
                       {kBsFirst, "Complete."},
                       {kAskName + "(Order Handling) -> Cancel"},
                       {{147, 0}, {148, 0}},
                       {{"", 157, 0}}},
        ConversionCase{"an_empty_name_ends_with_complete_and_changes_nothing",
                       {""},
                       [](Convert& s) { s.BsModel(); },
                       BsToBisCommand,
                       {kBsFirst, "Complete."},
                       {kAskName + "(Order Handling) -> "},
                       {{147, 0}, {148, 0}},
                       {{"", 157, 0}}},
        ConversionCase{"without_a_bs_diagram_only_the_first_and_last_status_appear",
                       {},
                       [](Convert&) {},
                       BsToBisCommand,
                       {kBsFirst, "Complete."},
                       {},
                       {{147, 0}, {148, 0}},
                       {{"", 157, 0}}},
        ConversionCase{"a_second_run_reuses_the_definitions_and_draws_a_second_diagram",
                       {"First", "Second"},
                       [](Convert& s) {
                         auto dgm = s.BsModel();
                         s.f.ency().CreateDiagram("Second", 155);  // another type's name is free
                         // The first run happens inside the build step and uses up the answer
                         // "First"; the test's own call of the command then gets "Second".
                         BsToBisCommand();
                         // The first run ends by showing its own target, so the source is opened
                         // again to be the current diagram for the second.
                         s.f.ency().OpenDiagram(dgm->ddid());
                       },
                       BsToBisCommand,
                       {kBsStatuses[0], kBsStatuses[1], kBsStatuses[2], kBsStatuses[3], kBsStatuses[0],
                        kBsStatuses[1], kBsStatuses[2], kBsStatuses[3]},
                       {kAskName + "(Order Handling) -> First", kAskName + "(Order Handling) -> Second"},
                       {{147, 2}, {148, 1}},
                       {{"First", 157, 1}, {"Second", 157, 1}, {"", 157, 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

// These conversions ask for the name first and for the criteria second. Entering a name creates
// nothing yet: the rows cancelled at the criteria list have answered "ISS view" and still expect
// no diagram of type 158.
INSTANTIATE_TEST_SUITE_P(
    BisToIss, Conversion,
    ::testing::Values(
        ConversionCase{"copies_only_what_passes_the_criteria_and_asks_again_without_a_selection",
                       {"ISS view", "OK", "Only Take Order"},
                       [](Convert& s) { s.BisModel(); },
                       BisToIssCommand,
                       kBisStatuses,
                       {kAskName + "(BIS view) -> ISS view", kAskCriteria + "<Only Take Order> -> OK", kSelectCriteria,
                        kAskCriteria + "<Only Take Order> -> Only Take Order"},
                       {{149, 1}, {150, 0}},  // the contract fails the criteria too
                       {{"ISS view", 158, 1}},
                       CheckIssOfTakeOrderOnly},
        ConversionCase{"cancelling_the_criteria_dialog_creates_nothing",
                       {"ISS view", "Cancel"},
                       [](Convert& s) { s.BisModel(); },
                       BisToIssCommand,
                       {kBisFirst, "Creating Definitions...", "Complete."},
                       {kAskName + "(BIS view) -> ISS view", kAskCriteria + "<Only Take Order> -> Cancel"},
                       {{149, 0}, {150, 0}},
                       {{"", 158, 0}}},
        ConversionCase{"an_empty_criteria_list_only_lets_the_user_cancel",
                       {"ISS view", "OK", "Cancel"},
                       [](Convert& s) {
                         s.BisModel();
                         // With its only criteria deleted the list is empty, shown as "<>". OK
                         // then has no selection to accept and brings the message and the list
                         // again, until Cancel ends it.
                         s.f.ency().GetFilteredDefinitions("Only Take Order", 181)->Item(1)->Delete();
                       },
                       BisToIssCommand,
                       {kBisFirst, "Creating Definitions...", "Complete."},
                       {kAskName + "(BIS view) -> ISS view", kAskCriteria + "<> -> OK", kSelectCriteria,
                        kAskCriteria + "<> -> Cancel"},
                       {{149, 0}, {150, 0}},
                       {{"", 158, 0}}},
        ConversionCase{"a_criteria_written_on_one_line_tests_what_it_says",
                       {"ISS view", "Only Take Order"},
                       [](Convert& s) {
                         s.BisModel();
                         // The same conditions as in BisModel, but with spaces for line breaks and
                         // the LIKE test moved behind SELECT. The outcome has to be the same,
                         // hence the shared check.
                         s.Criteria("TABULAR 1 { WHERE Class = Definition WHERE \"Identity\" = #DDIDS# SELECT "
                                    "\"Identity\" LEGEND \"OrvTargetIdentity\", \"Class Number\" LEGEND "
                                    "\"OrvTargetClass\" WHERE \"Reference\" LIKE \"BIS-%\" }");
                       },
                       BisToIssCommand,
                       kBisStatuses,
                       {kAskName + "(BIS view) -> ISS view", kAskCriteria + "<Only Take Order> -> Only Take Order"},
                       {{149, 1}, {150, 0}},
                       {{"ISS view", 158, 1}},
                       CheckIssOfTakeOrderOnly},
        ConversionCase{"a_criteria_query_the_tool_refuses_is_shown_once_and_passes_nothing",
                       {"ISS view", "Only Take Order"},
                       [](Convert& s) {
                         s.BisModel();
                         s.Criteria("TABULAR 1\r\n{\r\nWHERE \"Identity\" = 1 SELECT\r\n}");
                       },
                       BisToIssCommand,
                       kBisStatuses,
                       {kAskName + "(BIS view) -> ISS view", kAskCriteria + "<Only Take Order> -> Only Take Order",
                        "MsgBox [Orvane for Nuvar 11.4.2.4] The query of the automation criteria \"Only Take Order\" "
                        "failed, so no definition meets it:\r\nline 8, column 1: expected a column name after "
                        "SELECT, found \"}\"\r\nThe query as sent:\r\nSETTING { DECIMALSEPARATOR \".\" } \n"
                        "SETTING { LISTSEPARATOR \",\" } \nSETTING { MEASUREMENT English } \n\nTABULAR 1\r\n{\r\n"
                        "WHERE \"Identity\" = 1 SELECT\r} {16} -> OK"},
                       {{149, 0}, {150, 0}},
                       {{"ISS view", 158, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Both rules matter to CopyDiagram: a repeated key must not change the type a symbol turns into,
// so 601 stays when 603 is offered, and a null row tells it to skip the symbol.
TEST(DgmCopierMappings, ARowOfAKeyThatExistsIsDroppedAndAMissingKeyGivesNoRow) {
  clsDgmCopierMappings m;
  m.Add("Business Service", 601, false, false);
  m.Add("Business Service", 603, false, false);
  EXPECT_EQ(m.Item(Variant("Business Service"))->SymTypeToNumber, 601);
  EXPECT_EQ(m.Item(Variant("Missing")), nullptr);
}

// Each source symbol maps to the first copy added for it, whatever was added
// after; a source never added maps to nothing.
TEST_F(Convert, ASymbolMappingFindsTheFirstCopyOfItsSource) {
  auto dgm = BsModel();
  auto symbol = [&](const char* name, Long type) {
    return platform::As<host::ISymbol>(dgm->GetFilteredSymbols(name, Variant(type))->Item(1));
  };
  auto take = symbol("Take Order", 596), ship = symbol("Ship Goods", 596), line = symbol("Order Released", 597);
  // The mappings store whatever ddid they are given, so 7 and 9 need not belong to these symbols;
  // the three symbols only serve as targets that can be told apart.
  clsSymbolMappings m;
  m.Add(7, take);
  m.Add(9, ship);
  m.Add(7, line);  // a second copy of the same source
  EXPECT_EQ(m.GetSymbolIDBySourceID(7), take);
  EXPECT_EQ(m.GetSymbolIDBySourceID(9), ship);
  EXPECT_EQ(m.GetSymbolIDBySourceID(8), nullptr);
  ASSERT_EQ(m.Count(), 3);
  // The second copy of source 7 stays reachable by its position, although the lookup by ddid keeps
  // answering the first.
  EXPECT_EQ(m.Item(3)->SourceDDID, 7);
  EXPECT_EQ(m.Item(3)->TargetSym, line);
  // Positions run from 1 to 3 here, so 4 and 0 are the nearest ones outside on either side.
  EXPECT_THROW(m.Item(4), platform::AutomationError);
  EXPECT_THROW(m.Item(0), platform::AutomationError);
}

// The diagram copier on the BS model, called directly with a mapping table.
struct MappingRow {
  // The type name of the source symbols, not their number: "Business Service" for the symbols of
  // type 596 and "BS Contract" for the lines of type 597.
  const char* from;
  Long to;
  bool isALine;
};

// One row of the copier test. Besides the counts by type it gives the total, which catches a
// symbol drawn with a type that the row does not list.
struct CopyCase {
  const char* name;
  std::function<void(host::IDiagram& source)> build;  // changes to the BS model
  std::vector<MappingRow> mappings;
  std::vector<std::pair<Long, int>> symbols;  // on the target: type -> how many
  int allSymbols;                             // on the target
  bool cleared;                               // the target reference, after the copy
  std::vector<std::string> boxes;
};
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

// Convert is built without answers here, because the copier asks the user nothing and at most
// shows its failure box.
class Copy : public Convert, public ::testing::WithParamInterface<CopyCase> {};

// The second line is the description of the error raised for a line that lacks an end;
// CopyDiagram's own handler puts the first line before it.
const std::string kCopierFailed =
    "MsgBox [Orvane for Nuvar 11.4.2.4] An unknown error occurred. In module clsDgmCopier\r\n"
    "Object variable or With block variable not set {0} -> OK";

TEST_P(Copy, DrawsWhatTheMappingsAllow) {
  const CopyCase& c = GetParam();
  auto src = BsModel();
  c.build(*src);
  clsDgmCopierMappings m;
  for (auto& r : c.mappings) m.Add(r.from, r.to, r.isALine, false);
  // The copier is called without RunCommand, so the session whose gUtils and gStatusMgr it uses
  // has to be set up and torn down here.
  InitialiseSession();
  auto target = f.ency().CreateDiagram("Target", 157);
  // CopyDiagram resets the reference it is given, so it gets t, while target keeps the diagram for
  // the counts below.
  std::shared_ptr<host::IDiagram> t = target;
  // Without criteria a line that lacks an end is not passed over but tried, and the failure ends
  // the copy.
  clsDgmCopier().CopyDiagram(src, t, m, nullptr);
  DestroySession();
  for (auto& [type, count] : c.symbols)
    EXPECT_EQ(target->GetFilteredSymbols("", Variant(type))->Count(), count) << "symbols of type " << type;
  EXPECT_EQ(target->GetAllSymbols()->Count(), c.allSymbols);
  // The reset is the copier's last step, so t is null exactly when nothing was raised on the way.
  EXPECT_EQ(t == nullptr, c.cleared);
  EXPECT_EQ(Boxes(), c.boxes);
}

// All nodes are drawn before the first line, so a failing line leaves the copied nodes in place.
// The first row keeps its single node, total 1; the last keeps two nodes and the line drawn before
// the failure, total 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, Copy,
    ::testing::Values(
        CopyCase{"a_line_without_a_copied_end_fails_and_keeps_what_was_drawn",
                 [](host::IDiagram& src) {
                   // Only Take Order is copied: the contract's end has no copy.
                   src.GetFilteredSymbols("Ship Goods", Variant(596))->Item(1)->Delete();
                 },
                 {{"Business Service", 601, false},
                  {"Business Service", 603, false},  // a second row of the same key is dropped
                  {"BS Contract", 602, true}},
                 {{601, 1}, {602, 0}, {603, 0}},  // the line that failed is removed again
                 1,
                 false,  // not cleared after a failure
                 {kCopierFailed}},
        CopyCase{"an_unmapped_node_is_not_copied_and_a_line_without_a_row_neither",
                 [](host::IDiagram& src) { src.CreateSymbol("Loose Note", Variant(4)); },  // a type without a row
                 {{"Business Service", 601, false}},
                 {{601, 2}, {602, 0}},
                 2,     // the two services, no note, no line (no row)
                 true,  // cleared: the copy completed
                 {}},
        CopyCase{"a_line_to_an_unmapped_node_has_no_copied_end_and_ends_the_copy_without_criteria",
                 [](host::IDiagram& src) {
                   // The note has no row, but the line joined to it does. The line pass therefore
                   // tries it, finds the copy of Take Order for its start and nothing for its
                   // other end.
                   auto note = src.CreateSymbol("Loose Note", Variant(4));  // its type has no row
                   auto take = platform::As<host::ISymbol>(src.GetFilteredSymbols("Take Order", Variant(596))->Item(1));
                   auto line = src.CreateSymbol("To the note", Variant(597));
                   take->ConnectTo(line);
                   note->ConnectFrom(line);
                 },
                 {{"Business Service", 601, false}, {"BS Contract", 602, true}},
                 // The first line is drawn; the second one fails on its missing end and is removed again.
                 {{601, 2}, {602, 1}},
                 3,
                 false,
                 {kCopierFailed}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nuvar
