// The eight scenario helper commands on the real stand-in, one table row per
// layer (its type numbers, message and properties), and the failure paths
// on the LB and PB layers: what the user sees (boxes, the dialog, status
// texts, error logs, the tool's journal) and what the encyclopedia holds
// afterwards, asserted exactly.
#include "scenario/helpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "host/forwarding.h"
#include "orvane/model/names.h"
#include "orvane/modelfile/model_file.h"
#include "testing/session_fixture.h"

namespace nuvar {
namespace {

using ::testing::ElementsAre;
using platform::Long;
using platform::Variant;

const std::string kTitle = "Orvane for Nuvar 11.4.2.4";

// One entry operation with everything it passes and shows.
struct Layer {
  const char* name;
  void (*run)();
  Long scenarioType;
  const char* message;  // when the current diagram is of another type
  Long targetType, lineSymbol, componentSymbol, memberDefinition, contractDefinition, memberSymbol;
  const char* targetProperty;
  const char* listProperty;
  Long lineDefinition, componentDefinition;
  Long helpTopic;
  bool componentContracts;  // the PB..PTI helper: lines selected and routed one by one, contracts keyed
};

// GoogleTest finds this by its name and prints the layer's name for a failed case in place of raw
// bytes.
void PrintTo(const Layer& l, std::ostream* os) { *os << l.name; }

// The member pointer is a template argument, so each command becomes an ordinary function without
// parameters that a table row can hold.
template <class H, void (H::*method)()>
void Run() {
  testing::RunCommand(method);
}

constexpr const char* kSc = "Comprises Service Contracts";
constexpr const char* kLc = "Comprises Logical Component Contract";

// The numbers are written out here and not read from kEntries, so a change to a row of the product
// code fails these tests until both tables agree.
const Layer kLayers[] = {
    {"BSCHelper", Run<clsSCHelper, &clsSCHelper::BSCHelper>, 160, "Open a LB Scenario diagram", 198, 612, 607, 178,
     142, 596, "To Business Service", kSc, 159, 154, 118, false},
    {"ISCHelper", Run<clsSCHelper, &clsSCHelper::ISCHelper>, 161, "Open a LI Scenario diagram", 199, 613, 609, 147,
     148, 601, "To Business Information Service", kSc, 160, 156, 118, false},
    {"ISSCHelper", Run<clsSCHelper, &clsSCHelper::ISSCHelper>, 162, "Open a LIS Scenario diagram", 200, 614, 610, 149,
     150, 603, "To IS Service", kSc, 161, 157, 118, false},
    {"TISCHelper", Run<clsSCHelper, &clsSCHelper::TISCHelper>, 197, "Open a LTI Scenario diagram", 201, 615, 611, 151,
     152, 605, "To TI Service", kSc, 162, 158, 118, false},
    {"PBHelper", Run<clsLCPCHelper, &clsLCPCHelper::PBHelper>, 102, "Open a PB Scenario diagram", 202, 626, 622, 154,
     159, 607, "To Logical Business Component", kLc, 173, 169, 128, true},
    {"PIHelper", Run<clsLCPCHelper, &clsLCPCHelper::PIHelper>, 103, "Open a PI Scenario diagram", 203, 627, 623, 156,
     160, 609, "To Logical BI Component", kLc, 174, 170, 128, true},
    {"PISHelper", Run<clsLCPCHelper, &clsLCPCHelper::PISHelper>, 104, "Open a PIS Scenario diagram", 204, 628, 624, 157,
     161, 610, "To Logical IS Component", kLc, 175, 171, 128, true},
    {"PTIHelper", Run<clsLCPCHelper, &clsLCPCHelper::PTIHelper>, 105, "Open a PTI Scenario diagram", 205, 629, 625, 158,
     162, 611, "To Logical TI Component", kLc, 176, 172, 128, true},
};
// The two references rely on the table's order: index 0 is BSCHelper and index 4 is PBHelper.
const Layer& kLB = kLayers[0];
const Layer& kPB = kLayers[4];

std::string N(Long n) { return std::to_string(n); }
// A JSON text.
std::string Q(const std::string& s) {
  // Escapes double quotes alone, so the text must not hold a backslash or a control character. Say
  // "Hi" turns into "Say \"Hi\"".
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\\\"") : std::string(1, c);
  return out + "\"";
}

// A model for a layer: the scenario diagram "Scenario 1" with the solution
// alternatives "Option A" (components North {Alpha, Beta} and South {Gamma})
// and "Option B" (no components); contracts Alpha to Gamma (two), Gamma to
// Alpha (two whose names differ only in case), Alpha to Beta (inside North);
// on the service layers also one from Beta without a target and one listing
// two targets.
struct Model {
  // Both lists hold finished JSON objects as text, which lets a test add, insert or patch entries
  // before Json joins them.
  std::vector<std::string> defs, symbols;
  std::string Json(const Layer& l, const std::string& diagram = "Scenario 1") const {
    std::string out = "{\"definitions\": [";
    for (std::size_t i = 0; i < defs.size(); ++i) out += (i ? ",\n" : "\n") + defs[i];
    out += "],\n\"diagrams\": [{\"type\": " + N(l.scenarioType) + ", \"name\": " + Q(diagram) + ", \"symbols\": [";
    for (std::size_t i = 0; i < symbols.size(); ++i) out += (i ? ",\n" : "\n") + symbols[i];
    return out + "]}]}";
  }
};

// lists goes in as it is, so the caller has to pass finished JSON such as "To IS Service":
// ["Gamma"].
std::string Def(Long type, const std::string& name, const std::string& lists = "") {
  return "{\"type\": " + N(type) + ", \"name\": " + Q(name) + (lists.empty() ? "" : ", \"lists\": {" + lists + "}") +
         "}";
}
// An id is needed only where another symbol names this one as its parent. more is put before the
// closing brace and must start with its own comma.
std::string Sym(const std::string& id, Long type, const std::string& name, const std::string& parent,
                const std::string& more = "") {
  return "{" + (id.empty() ? std::string() : "\"id\": " + Q(id) + ", ") + "\"type\": " + N(type) + ", \"name\": " +
         Q(name) + (parent.empty() ? "" : ", \"parent\": " + Q(parent)) + more + "}";
}

Model BaseModel(const Layer& l) {
  // The three characters "To " are skipped, so "To Business Service" gives "From Business Service"
  // and each layer needs just one property name.
  const std::string to = Q(l.targetProperty), from = Q(std::string("From ") + (l.targetProperty + 3));
  // f is quoted here, but t is taken as finished JSON because it may list two targets. An empty t
  // leaves the target property out altogether.
  auto contract = [&](const std::string& name, const std::string& f, const std::string& t) {
    return Def(l.contractDefinition, name, from + ": [" + Q(f) + "]" + (t.empty() ? "" : ", " + to + ": [" + t + "]"));
  };
  Model m;
  for (const char* s : {"Alpha", "Beta", "Gamma"}) m.defs.push_back(Def(l.memberDefinition, s));
  for (const char* c : {"North", "South"}) m.defs.push_back(Def(l.componentDefinition, c));
  m.defs.push_back(contract("A to G", "Alpha", Q("Gamma")));
  m.defs.push_back(contract("G to A", "Gamma", Q("Alpha")));
  m.defs.push_back(contract("A to B", "Alpha", Q("Beta")));
  m.defs.push_back(contract("A to G again", "Alpha", Q("Gamma")));
  m.defs.push_back(contract("g to a", "Gamma", Q("Alpha")));
  if (!l.componentContracts) {  // a keyed contract has exactly one target
    m.defs.push_back(contract("B nowhere", "Beta", ""));
    m.defs.push_back(contract("B to both", "Beta", Q("Alpha") + ", " + Q("Gamma")));
  }
  // The order matters to a test below, which inserts a component at index 4, between Beta and
  // South.
  m.symbols = {Sym("a", 616, "Option A", ""),
               Sym("n", l.componentSymbol, "North", "a"),
               Sym("", l.memberSymbol, "Alpha", "n"),
               Sym("", l.memberSymbol, "Beta", "n"),
               Sym("s", l.componentSymbol, "South", "a"),
               Sym("", l.memberSymbol, "Gamma", "s"),
               Sym("b", 616, "Option B", "")};
  return m;
}

class Scenario : public ::testing::Test {
 public:
  // The answers script the dialogs of a test; the default picks "Option A" once. A test that runs
  // a command twice needs two.
  explicit Scenario(std::vector<std::string> answers = {"Option A"}) : f(std::move(answers)) {}

  // Imports the model and opens its scenario diagram.
  void Open(const Layer& l, const Model& m, const std::string& diagram = "Scenario 1") {
    orvane::ImportModel(f.ency(), m.Json(l, diagram), "test model");
    f.ency().OpenDiagram(f.ency().FindDiagram(diagram));
    // Drops what importing and opening recorded, so that the events belong to the command alone.
    f.events.clear();
  }
  std::shared_ptr<host::IDiagram> Diagram(const std::string& name, Long type) {
    auto list = f.ency().GetFilteredDiagrams(name, type);
    return list->Count() ? platform::As<host::IDiagram>(list->Item(1)) : nullptr;
  }
  std::shared_ptr<host::IDefinition> Definition(const std::string& name, Long type) {
    auto list = f.ency().GetFilteredDefinitions(name, type);
    return list->Count() ? platform::As<host::IDefinition>(list->Item(1)) : nullptr;
  }
  std::string Name(Long ddid) {
    auto row = f.ency().store().GetObject(ddid);
    return row ? row->name : "?";
  }
  // Every symbol of a diagram in creation order: type, name, definition, line
  // ends, field 51, selection, the description's text.
  std::vector<std::string> Picture(const std::string& name, Long type) {
    // A line reads like "612 North def North.South.North from North to South field51 0x0001". Ids
    // are turned into names, so the expectations don't depend on the numbers the store gives out.
    std::vector<std::string> out;
    auto dgm = Diagram(name, type);
    // This marker keeps a missing diagram apart from an empty one, whose picture is an empty list.
    if (!dgm) return {"(no diagram)"};
    auto& store = f.ency().store();
    for (auto& row : store.SymbolsOf(dgm->ddid(), 0, "")) {
      auto s = store.GetSymbol(row.ddid);
      std::string line = N(row.type) + " " + row.name;
      if (s->definition) line += " def " + Name(s->definition);
      if (s->from || s->to) line += " from " + Name(s->from) + " to " + Name(s->to);
      if (auto v = store.GetField(row.ddid, 51)) line += " field51 " + *v;
      if (auto v = store.GetField(row.ddid, 24)) line += " text " + *v;
      if (s->selected) line += " selected";
      out.push_back(line);
    }
    return out;
  }
  std::string List(const std::string& name, Long type, const std::string& prop) {
    auto d = Definition(name, type);
    return d ? d->GetProperty(prop) : "(none)";
  }
  // from is the journal's size noted before the command, so that the result holds just its own
  // steps.
  std::vector<std::string> JournalFrom(std::size_t from) {
    auto& j = f.tool().journal();
    return std::vector<std::string>(j.begin() + static_cast<std::ptrdiff_t>(from), j.end());
  }

  testing::SessionFixture f;
};

class EveryLayer : public Scenario, public ::testing::WithParamInterface<Layer> {};

TEST_P(EveryLayer, DrawsOneSymbolPerComponentAndOneLinePerDirectionWithItsContracts) {
  const Layer& l = GetParam();
  Open(l, BaseModel(l));
  const std::size_t journal = f.tool().journal().size();
  l.run();
  EXPECT_EQ(f.dialogs->unusedAnswers(), 0u);
  const std::string field = l.componentContracts ? " field51 0x0003 selected" : " field51 0x0001";
  const std::string lt = N(l.lineSymbol), ct = N(l.componentSymbol);
  // Components come first, then one line per direction, then the text. "A to B" stays inside
  // North, and Beta's contracts with no target or two targets yield no line either.
  EXPECT_THAT(Picture("Option A", l.targetType),
              ElementsAre(ct + " North def North", ct + " South def South",
                          lt + " North def North.South.North from North to South" + field,
                          lt + " South def South.North.South from South to North" + field,
                          "4 Option A text Represents: Scenario 1 / Option A"));
  // Each line's definition lists its own direction's contracts, first found first; "g to a" is "G to A" again.
  auto contract = [&](const std::string& keys, const std::string& name) {
    // On the component layers an entry carries its two members: "Alpha.Gamma.A to G" against plain
    // "A to G".
    return l.componentContracts ? keys + "." + name : name;
  };
  EXPECT_EQ(List("North.South.North", l.lineDefinition, l.listProperty),
            contract("Alpha.Gamma", "A to G") + "," + contract("Alpha.Gamma", "A to G again"));
  EXPECT_EQ(List("South.North.South", l.lineDefinition, l.listProperty), contract("Gamma.Alpha", "G to A"));
  auto target = Diagram("Option A", l.targetType);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->GetProperty("Represents Solution Alternative"), "Option A");
  EXPECT_EQ(target->GetProperty("Represents Solution Scenario"), "Scenario 1");
  auto alternative = f.ency().store().SymbolsOf(f.ency().FindDiagram("Scenario 1"), 616, "Option A");
  ASSERT_EQ(alternative.size(), 1u);
  // The link is kept at the alternative's symbol on the scenario diagram, not at the new diagram.
  EXPECT_EQ(f.ency().store().GetSymbol(alternative[0].ddid)->child, target->ddid());
  EXPECT_EQ(f.ency().GetCurrentDiagram()->ddid(), target->ddid());
  // The two help numbers are the list's topic, which differs by helper, and the form's, which
  // stays at 115.
  EXPECT_EQ(f.events.front(), "list [" + kTitle + "] Available Solution Alternatives {Option A | Option B} help " +
                                  N(l.helpTopic) + "/115 -> Option A");
  std::vector<std::string> perLine;
  // A line symbol bears the name of the component it starts from, so "symbol North" is the line
  // from North. On the component layers each line is selected and routed twice before the steps
  // common to all layers.
  if (l.componentContracts)
    for (const char* from : {"North", "South"})
      for (std::string j : {std::string("select state 1 of symbol ") + from,
                            std::string("menu command 102 (Route Selected Lines)"),
                            std::string("menu command 102 (Route Selected Lines)")})
        perLine.push_back(j);
  // The save of the scenario diagram heads the journal, and that of the contract diagram ends it,
  // after the child link and the focus.
  std::vector<std::string> expected = {"save diagram Scenario 1"};
  expected.insert(expected.end(), perLine.begin(), perLine.end());
  for (std::string j : {"menu command 82 (Select All)", "menu command 102 (Route Selected Lines)",
                        "menu command 102 (Route Selected Lines)", "menu command 92 (Refresh Diagram)",
                        "menu command 100 (Zoom to Fit)", "child diagram Option A of symbol Option A",
                        "focus diagram Option A", "save diagram Option A"})
    expected.push_back(j);
  EXPECT_EQ(JournalFrom(journal), expected);
  // The read-only switch must be off when the command has ended; several failing runs below check
  // the same.
  EXPECT_FALSE(f.ency().OpenObjectsAsReadOnly());
}

TEST_P(EveryLayer, AnotherCurrentDiagramShowsTheEntrysMessageAndDoesNothing) {
  const Layer& l = GetParam();
  // The open diagram has to be of another layer: LB is tested on an LI diagram, the rest on an LB
  // one.
  const Layer& other = l.scenarioType == 160 ? kLayers[1] : kLB;
  Open(other, BaseModel(other));
  l.run();
  EXPECT_THAT(f.events, ElementsAre("box [" + kTitle + "] " + l.message + " {48} -> OK"));
  EXPECT_FALSE(Diagram("Option A", l.targetType));
  // No current diagram at all: the same.
  f.events.clear();
  f.ency().workspace().current = 0;
  l.run();
  EXPECT_THAT(f.events, ElementsAre("box [" + kTitle + "] " + l.message + " {48} -> OK"));
}

INSTANTIATE_TEST_SUITE_P(Layers, EveryLayer, ::testing::ValuesIn(kLayers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Scenario, TheRunShowsTheDialogThenWhatItReusesAndMakesOnTheStatusLine) {
  Open(kLB, BaseModel(kLB));
  kLB.run();
  // Repeats count too: North is reported twice and South once. The line definitions appear as
  // re-used although the model holds none, so the text doesn't mean that they are older than the
  // run.
  EXPECT_THAT(f.events,
              ElementsAre("list [" + kTitle + "] Available Solution Alternatives {Option A | Option B} help 118/115 -> Option A",
                          "status Re-used def Logical Business Component - North",
                          "status Re-used def Logical Business Component - North",
                          "status Re-used def Logical Business Component - South",
                          "status Re-used def Business Service - Alpha", "status Re-used def Business Service - Beta",
                          "status Re-used def Business Service - Gamma",
                          "status Re-used def LB Service Contract Line - North.South.North",
                          "status Re-used def LB Service Contract Line - North.South.North",
                          "status Re-used def LB Service Contract Line - South.North.South",
                          "status Re-used def LB Service Contract Line - South.North.South"));
}

TEST_F(Scenario, NoSolutionAlternativeShowsNothingAndMakesNothing) {
  Model m = BaseModel(kLB);
  // No symbol of type 616 is left, so there is nothing to list and the dialog is skipped even
  // though an answer is waiting.
  m.symbols = {Sym("n", 607, "North", ""), Sym("", 596, "Alpha", "n")};
  Open(kLB, m);
  kLB.run();
  // The streamed text is evaluated only if the check fails, so front() is not called on the empty
  // list.
  EXPECT_TRUE(f.events.empty()) << f.events.front();
  EXPECT_FALSE(Diagram("Option A", 198));
}

struct DialogCase {
  const char* name;
  std::vector<std::string> selected;  // solution alternatives selected on the scenario diagram
  // Either a button or an entry's text; "OK" accepts what is preselected.
  std::string answer;
  std::string shown;                  // the dialog as recorded
  std::vector<std::string> optionB;   // the picture of a diagram "Option B" afterwards
};

void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

class Dialog : public Scenario, public ::testing::WithParamInterface<DialogCase> {
 protected:
  // GetParam is static, so it can be read while the first base class is still being built.
  Dialog() : Scenario({GetParam().answer}) {}
};

TEST_P(Dialog, ListsTheAlternativesInOrderPreselectsOneSelectedAndStopsWithoutAChoice) {
  const DialogCase& c = GetParam();
  Model m = BaseModel(kLB);
  m.symbols.push_back(Sym("", 616, "Option A", ""));  // names may repeat
  // Patches the flag into the finished JSON just before the closing brace. A name marks each
  // symbol that bears it, so the case with both names selects three symbols, as "Option A" occurs
  // twice.
  for (auto& s : m.symbols)
    for (auto& name : c.selected)
      if (s.find("\"type\": 616, \"name\": " + Q(name)) != std::string::npos) s.insert(s.size() - 1, ", \"selected\": true");
  Open(kLB, m);
  kLB.run();
  EXPECT_EQ(f.events.front(), "list [" + kTitle + "] Available Solution Alternatives {Option A | Option B | Option A}" +
                                  c.shown);
  EXPECT_FALSE(Diagram("Option A", 198));
  EXPECT_EQ(Picture("Option B", 198), c.optionB);
  EXPECT_FALSE(f.ency().OpenObjectsAsReadOnly());
}

const std::vector<std::string> kNone = {"(no diagram)"};
// "#2" counts from 1 and stands for list index 1. With more than one selected nothing is
// preselected, so a plain OK gives no choice and no diagram.
INSTANTIATE_TEST_SUITE_P(
    Cases, Dialog,
    ::testing::Values(DialogCase{"cancel", {"Option B"}, "Cancel", " preselected #2 help 118/115 -> Cancel", kNone},
                      DialogCase{"ok_with_nothing_selected", {}, "OK", " help 118/115 -> OK", kNone},
                      DialogCase{"one_selected_is_preselected", {"Option B"}, "OK", " preselected #2 help 118/115 -> OK",
                                 {"4 Option B text Represents: Scenario 1 / Option B"}},
                      DialogCase{"two_selected_none_preselected", {"Option B", "Option A"}, "OK", " help 118/115 -> OK",
                                 kNone},
                      DialogCase{"an_alternative_without_components", {}, "Option B", " help 118/115 -> Option B",
                                 {"4 Option B text Represents: Scenario 1 / Option B"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Scenario, AnAlternativeRenamedWhileTheDialogIsOpenEndsTheRun) {
  Open(kLB, BaseModel(kLB));
  // The handler in place is kept and called first, since it records the dialog in f.events.
  auto shown = f.dialogs->onBox;
  f.dialogs->onBox = [&](const orvane::BoxRecord& b) {
    shown(b);
    auto& store = f.ency().store();
    // The answer still says "Option A", but by then no symbol bears that name.
    for (auto& row : store.SymbolsOf(f.ency().FindDiagram("Scenario 1"), 616, "Option A")) {
      auto r = row;
      r.name = r.ident = r.part = "Option Z";
      store.UpdateObject(r);
    }
  };
  kLB.run();
  EXPECT_EQ(f.events.size(), 1u);
  EXPECT_FALSE(Diagram("Option A", 198));
}

class Rerun : public Scenario {
 protected:
  Rerun() : Scenario({"Option A", "Option A"}) {}
  std::vector<Long> Ids(Long type) {
    std::vector<Long> out;
    // The contract diagram must exist already, so call this after a first run.
    for (auto& r : f.ency().store().SymbolsOf(Diagram("Option A", kLB.targetType)->ddid(), type, "")) out.push_back(r.ddid);
    return out;
  }
};

TEST_F(Rerun, KeepsTheDiagramAndComponentsAndReplacesEveryLineAndItsDefinition) {
  Open(kLB, BaseModel(kLB));
  kLB.run();
  auto target = Diagram("Option A", 198);
  // Ids tell a kept symbol from one drawn anew under the same name, which names or pictures could
  // not.
  const auto components = Ids(607), lines = Ids(612);
  const Long oldDef = Definition("North.South.North", 159)->ddid();
  // Hiding the diagram makes the second run show it again, which the last check looks for in the
  // journal.
  target->Hide();
  // The first run left the contract diagram current, and the command would answer that with its
  // message box.
  f.ency().OpenDiagram(f.ency().FindDiagram("Scenario 1"));
  const std::size_t journal = f.tool().journal().size();
  kLB.run();
  EXPECT_EQ(Diagram("Option A", 198)->ddid(), target->ddid());
  EXPECT_EQ(Ids(607), components);
  auto again = Ids(612);
  ASSERT_EQ(again.size(), 2u);
  for (Long id : again) EXPECT_EQ(std::count(lines.begin(), lines.end(), id), 0);
  // The old definition is gone and the same name now has a new id, so it was deleted and made
  // again, not updated.
  EXPECT_FALSE(f.ency().store().GetObject(oldDef));
  EXPECT_NE(Definition("North.South.North", 159)->ddid(), oldDef);
  EXPECT_EQ(List("North.South.North", 159, kSc), "A to G,A to G again");
  EXPECT_EQ(Ids(4).size(), 1u);
  EXPECT_THAT(JournalFrom(journal), ::testing::Contains("show diagram Option A"));
}

TEST_F(Rerun, ALockedLineDefinitionIsLoggedAndKeptWhileTheOtherLinesAreRedrawn) {
  Model m = BaseModel(kLB);
  Open(kLB, m);
  kLB.run();
  const Long locked = Definition("North.South.North", 159)->ddid();
  // Locked after the first run, so the definition exists with the contracts of that run and must
  // keep them.
  f.ency().SetLockState(locked, "", 2, "");
  // A new contract each way: the free line takes it, the locked one does not.
  auto late = f.ency().CreateDefinition("A to G late", 142);
  late->setProperty("From Business Service", Variant("Alpha"));
  late->setProperty("To Business Service", Variant("Gamma"));
  late->save();
  auto back = f.ency().CreateDefinition("G to A late", 142);
  back->setProperty("From Business Service", Variant("Gamma"));
  back->setProperty("To Business Service", Variant("Alpha"));
  back->save();
  f.ency().OpenDiagram(f.ency().FindDiagram("Scenario 1"));
  f.events.clear();
  kLB.run();
  const std::string error = "Update access not available to LB Service Contract Line : North.South.North";
  std::vector<std::string> shown;
  // rfind with position 0 tests for a prefix. Status and list events are dropped, leaving the log
  // and the box.
  for (auto& e : f.events)
    if (e.rfind("status ", 0) != 0 && e.rfind("list ", 0) != 0) shown.push_back(e);
  // The same text is written to "Log" before the box and to "Error Log" after it.
  EXPECT_THAT(shown, ElementsAre("open [Log]", "text [Log] ERROR LOG\r\n", "text [Log] \t" + error + "\r\n\r\n",
                                 "close [Log]", "box [" + kTitle + "] There were errors, review the error log. {16} -> OK",
                                 "open [Error Log]", "text [Error Log] ERROR LOG\r\n",
                                 "text [Error Log] \t" + error + "\r\n\r\n", "close [Error Log]"));
  EXPECT_TRUE(f.ency().store().GetObject(locked));  // its deletion failed and was skipped
  EXPECT_EQ(List("North.South.North", 159, kSc), "A to G,A to G again");
  EXPECT_EQ(List("South.North.South", 159, kSc), "G to A,G to A late");
  // The text symbol survives from the first run, so it now stands before the lines, which were
  // drawn anew. After a single run it comes last.
  EXPECT_THAT(Picture("Option A", 198),
              ElementsAre("607 North def North", "607 South def South",
                          "4 Option A text Represents: Scenario 1 / Option A",
                          "612 North def North.South.North from North to South field51 0x0001",
                          "612 South def South.North.South from South to North field51 0x0001"));
}

TEST_F(Rerun, ALockedContractDiagramKeepsItsLinesAndTheirDefinitionsAndShowsTheToolsDescriptionAlone) {
  Open(kLB, BaseModel(kLB));
  kLB.run();
  auto target = Diagram("Option A", 198);
  const auto before = Picture("Option A", 198);
  // Here the diagram is locked and not a definition. The second run must stop before it takes away
  // a single line, so the picture and both lists stay as they were.
  f.ency().SetLockState(target->ddid(), "", 1, "");
  f.ency().OpenDiagram(f.ency().FindDiagram("Scenario 1"));
  f.events.clear();
  kLB.run();
  ASSERT_FALSE(f.events.empty());
  EXPECT_EQ(f.events.back(), "box [" + kTitle + "] Update access not available: LB Service Contract \"Option A\" (" +
                                 N(target->ddid()) + ") is locked {16} -> OK");
  EXPECT_EQ(Picture("Option A", 198), before);
  EXPECT_EQ(List("North.South.North", 159, kSc), "A to G,A to G again");
  EXPECT_EQ(List("South.North.South", 159, kSc), "G to A");
}

TEST_F(Scenario, ALockedTargetDiagramShowsTheToolsDescriptionAlone) {
  Open(kLB, BaseModel(kLB));
  // The diagram exists before the run but holds no symbols, so an empty picture afterwards shows
  // that nothing was drawn.
  auto target = f.ency().CreateDiagram("Option A", 198);
  f.ency().SetLockState(target->ddid(), "", 1, "");
  f.ency().OpenDiagram(f.ency().FindDiagram("Scenario 1"));
  f.events.clear();
  kLB.run();
  ASSERT_FALSE(f.events.empty());
  EXPECT_EQ(f.events.back(), "box [" + kTitle + "] Update access not available: LB Service Contract \"Option A\" (" +
                                 N(target->ddid()) + ") is locked {16} -> OK");
  EXPECT_THAT(Picture("Option A", 198), ElementsAre());
  EXPECT_FALSE(f.ency().OpenObjectsAsReadOnly());
}

// The tool's extended interface with a child link that fails.
class RefusingImf final : public host::IOrvImf {
 public:
  // Passes every call on to the real interface except the child link, so a run gets as far as that
  // step and fails there.
  explicit RefusingImf(std::shared_ptr<host::IOrvImf> t) : t_(std::move(t)) {}
  Long OrvExecuteMenuCommand(host::Integer c) override { return t_->OrvExecuteMenuCommand(c); }
  Variant OrvCurrentDiagramIsClean() override { return t_->OrvCurrentDiagramIsClean(); }
  Long OrvSetLineConnectionXY(Long d, host::Integer e, Long s, Long l, Long& x, Long& y) override {
    return t_->OrvSetLineConnectionXY(d, e, s, l, x, y);
  }
  Long OrvSetSymbolChild(Long, Long, Long) override {
    throw platform::AutomationError(static_cast<Long>(0x80042001), "the child link was refused");
  }
  Long OrvSetSymbolSelectState(Long d, Long s, host::Integer st) override { return t_->OrvSetSymbolSelectState(d, s, st); }
  Long OrvFilexExists(const std::string& n, const std::string& f, Long& r) override { return t_->OrvFilexExists(n, f, r); }
  Long OrvFileExport(const std::string& n, const std::string& p) override { return t_->OrvFileExport(n, p); }
  Long OrvFileImport(const std::string& p, const std::string& n) override { return t_->OrvFileImport(p, n); }
  Long OrvFileDelete(const std::string& n) override { return t_->OrvFileDelete(n); }
  Long OrvCloseAllWindows() override { return t_->OrvCloseAllWindows(); }
  Long OrvGetOrvMethodActive(const std::string& k, Long& a) override { return t_->OrvGetOrvMethodActive(k, a); }

 private:
  std::shared_ptr<host::IOrvImf> t_;
};

class RefusingApp final : public host::ApplicationWrapper {
 public:
  using ApplicationWrapper::ApplicationWrapper;
  std::shared_ptr<host::IOrvImf> Interface(const std::string& name) override {
    return std::make_shared<RefusingImf>(target_->Interface(name));
  }
};

TEST_F(Scenario, AnyOtherFailureShowsTheUnknownErrorAndKeepsWhatWasDone) {
  Open(kPB, BaseModel(kPB));
  auto tool = f.tool().shared_from_this();
  // The command gets its application through this program id, so the registration puts the
  // refusing one in its way. The lambda holds tool by shared pointer, which keeps it alive as long
  // as the registration.
  platform::RegisterProgID("Orv2001.Application", [tool] { return std::make_shared<RefusingApp>(tool); });
  const std::size_t journal = f.tool().journal().size();
  kPB.run();
  EXPECT_EQ(f.events.back(), "box [" + kTitle +
                                 "] There was an unknown error. Contact your administrator\r\nthe child link was refused "
                                 "{16} -> OK");
  // Two components, two lines and the text: all of it was drawn before the link failed, and it
  // stays.
  EXPECT_EQ(Picture("Option A", 202).size(), 5u);
  EXPECT_EQ(List("North.South.North", 173, kLc), "Alpha.Gamma.A to G,Alpha.Gamma.A to G again");
  auto j = JournalFrom(journal);
  // The focus comes after the child link in a full run, so it must be missing here.
  EXPECT_EQ(std::count(j.begin(), j.end(), "focus diagram Option A"), 0);
  EXPECT_FALSE(f.ency().OpenObjectsAsReadOnly());
}

// The encyclopedia with a definition look-up that fails for one name.
class FailingLookUp final : public host::EncyclopediaWrapper {
 public:
  using EncyclopediaWrapper::EncyclopediaWrapper;
  std::shared_ptr<host::IObjectList> GetFilteredDefinitions(const std::string& n, Long t) override {
    // Just this one name fails, so look-ups for the other components go on as usual.
    if (n == "Broken") throw platform::AutomationError(static_cast<Long>(0x80042001), "no look-up of Broken");
    return target_->GetFilteredDefinitions(n, t);
  }
};

TEST_F(Scenario, AFailureInsideOneComponentEndsOnlyThatLevelSilently) {
  Model m = BaseModel(kLB);
  // The failing component stands between North and South, so South shows that the walk goes on
  // after the failure.
  m.symbols.insert(m.symbols.begin() + 4, Sym("x", 607, "Broken", "a"));
  m.symbols.insert(m.symbols.begin() + 5, Sym("", 596, "Delta", "x"));
  Open(kLB, m);
  auto tool = f.tool().shared_from_this();
  auto ency = std::make_shared<FailingLookUp>(f.ency().shared_from_this());
  platform::RegisterProgID("Orv2001.Application",
                           [tool, ency] { return std::make_shared<host::ApplicationWithEncyclopedia>(tool, ency); });
  kLB.run();
  for (auto& e : f.events) EXPECT_EQ(e.rfind("box ", 0), std::string::npos) << e;
  EXPECT_THAT(Picture("Option A", 198),
              ElementsAre("607 North def North", "607 South def South",
                          "612 North def North.South.North from North to South field51 0x0001",
                          "612 South def South.North.South from South to North field51 0x0001",
                          "4 Option A text Represents: Scenario 1 / Option A"));
}

TEST_F(Scenario, NamesWithFullStopsAndQuotesAreQuotedInTheLineDefinitionAndTheDiagramProperties) {
  Model m;
  // Two quotings meet here. Q escapes for JSON; the inner quotes belong to the stored value, where
  // a name with a full stop or a quote is put in quotes and its own quotes are doubled: Svc "2" is
  // stored as "Svc ""2""".
  m.defs = {Def(178, "Svc.1"), Def(178, "Svc \"2\""), Def(154, "Sales.EU"), Def(154, "Say \"Hi\""),
            Def(142, "c.1", Q("From Business Service") + ": [" + Q("\"Svc.1\"") + "], " + Q("To Business Service") +
                                ": [" + Q("\"Svc \"\"2\"\"\"") + "]")};
  m.symbols = {Sym("a", 616, "Option A.1", ""), Sym("n", 607, "Sales.EU", "a"), Sym("", 596, "Svc.1", "n"),
               Sym("s", 607, "Say \"Hi\"", "a"), Sym("", 596, "Svc \"2\"", "s")};
  Open(kLB, m, "Scenario.1");
  // The default script would answer "Option A", which this model does not have, so new dialogs
  // with "Option A.1" are put in place before the run.
  f.dialogs = std::make_shared<orvane::ScriptedDialogs>(std::vector<std::string>{"Option A.1"});
  platform::SetDialogs(f.dialogs);
  kLB.run();
  // Three quoted parts joined by full stops; without the quotes the stop inside Sales.EU could not
  // be told from a separator.
  const std::string line = "\"Sales.EU\".\"Say \"\"Hi\"\"\".\"Sales.EU\"";
  EXPECT_EQ(List(line, 159, kSc), "\"c.1\"");
  auto target = Diagram("Option A.1", 198);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->GetProperty("Represents Solution Alternative"), "\"Option A.1\"");
  EXPECT_EQ(target->GetProperty("Represents Solution Scenario"), "\"Scenario.1\"");
  // The text for the reader takes the plain names, unlike the two properties above.
  EXPECT_EQ(Picture("Option A.1", 198).back(), "4 Option A.1 text Represents: Scenario.1 / Option A.1");
}

// The contracts found once per member (instead of once per member of another
// component) give exactly what the nested walk over every member and every
// member of another component gives: the same pairs in the same order, the
// same contracts in the same order, the first of a name winning. Checked on a
// scenario with a service in two components, contracts both ways, inside one
// component, to services of nowhere, and names that differ only in case.
TEST_F(Scenario, TheContractsFoundAreThoseOfTheWalkOverEveryPairOfMembers) {
  // S0 and S1 each stand in two components, so a contract from S4 to S1 belongs to two pairs, and
  // S0 can have a contract with itself across components 0 and 3.
  const std::vector<std::vector<std::string>> components = {
      {"S0", "S1", "S2"}, {"S3", "S1"}, {"S4"}, {"S5", "S6", "S0"}};
  Model m;
  for (int i = 0; i <= 7; ++i) m.defs.push_back(Def(178, "S" + N(i)));  // S7 is on no diagram
  for (std::size_t c = 0; c < components.size(); ++c) m.defs.push_back(Def(154, "C" + N(static_cast<Long>(c))));
  unsigned seed = 7;
  // A small congruential generator with a fixed seed, so each run builds the same model. Unsigned
  // arithmetic may wrap without harm, and the upper bits are used because the low ones of such a
  // generator repeat quickly.
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int k = 0; k < 60; ++k) {
    // k ends each name, so the sixty names differ even without regard to case; the clash by case
    // comes from Twin and TWIN below.
    const std::string name = (next(5) == 0 ? "k" : "K") + N(static_cast<Long>(next(40)));
    // The order of the calls to next decides the model; a call added or moved changes the values
    // after it. next(8) may also give S7, which leads nowhere.
    const std::string from = "S" + N(static_cast<Long>(next(8))), to = "S" + N(static_cast<Long>(next(8)));
    const std::string def = Def(142, name + " " + N(k), Q("From Business Service") + ": [" + Q(from) + "], " +
                                                           Q("To Business Service") + ": [" + Q(to) + "]");
    m.defs.push_back(def);
  }
  // Contracts named alike (differing in case) between the same services, and a few sharing a name exactly.
  m.defs.push_back(Def(142, "Twin", Q("From Business Service") + ": [\"S0\"], " + Q("To Business Service") + ": [\"S3\"]"));
  m.defs.push_back(Def(142, "TWIN", Q("From Business Service") + ": [\"S0\"], " + Q("To Business Service") + ": [\"S3\"]"));
  m.symbols.push_back(Sym("a", 616, "Option A", ""));
  for (std::size_t c = 0; c < components.size(); ++c) {
    const std::string id = "c" + N(static_cast<Long>(c));
    m.symbols.push_back(Sym(id, 607, "C" + N(static_cast<Long>(c)), "a"));
    for (auto& svc : components[c]) m.symbols.push_back(Sym("", 596, svc, id));
  }
  Open(kLB, m);

  // The walk as written: for each member, for each member of another
  // component, each contract of the first whose one target is the second.
  struct Member {
    std::string name;
    std::size_t component;
  };
  // A service in two components gets two entries, so there are nine members for seven services.
  std::vector<Member> members;
  for (std::size_t c = 0; c < components.size(); ++c)
    for (auto& svc : components[c]) members.push_back({svc, c});
  // Keeps the pairs in the order they are found, which the map, sorted by key, would lose.
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::map<std::pair<std::size_t, std::size_t>, std::vector<std::string>> contracts;
  for (auto& a : members) {
    auto def = Definition(a.name, 178);
    for (auto& b : members) {
      // Compares components and not names, so S0 in component 0 and S0 in component 3 do form a
      // pair.
      if (b.component == a.component) continue;
      auto related = def->GetRelatedObjects(116);
      related->ReadAll();
      for (Long i = 1; i <= related->Count(); ++i) {
        auto r = related->Item(i);
        if (r->OrvType() != 142) continue;
        auto targets = r->GetPropertyAsCollection("To Business Service");
        if (targets->Count() != 1 || targets->Item(1)->Name() != b.name) continue;
        const auto key = std::make_pair(a.component, b.component);
        if (!contracts.count(key)) pairs.push_back(key);
        auto& list = contracts[key];
        // Names are compared with case folded and the first spelling stays, so of Twin and TWIN
        // one is listed.
        auto same = [&](const std::string& n) { return orvane::FoldKey(n) == orvane::FoldKey(r->Name()); };
        if (std::none_of(list.begin(), list.end(), same)) list.push_back(r->Name());
      }
    }
  }
  // Guards against a model with too few pairs to prove anything; four components allow at most
  // twelve.
  ASSERT_GT(pairs.size(), 4u);

  // The walk is complete before the command runs, so it reads the model without the definitions
  // that the command makes.
  kLB.run();
  std::vector<std::string> expectedLines, drawnLines;
  for (auto& [from, to] : pairs) {
    // Inside this loop f is a component's name and hides the fixture of the same name.
    const std::string f = "C" + N(static_cast<Long>(from)), t = "C" + N(static_cast<Long>(to));
    expectedLines.push_back("612 " + f + " def " + f + "." + t + "." + f + " from " + f + " to " + t + " field51 0x0001");
    std::string joined;
    for (auto& c : contracts[{from, to}]) joined += (joined.empty() ? "" : ",") + c;
    EXPECT_EQ(List(f + "." + t + "." + f, 159, kSc), joined) << f << " to " << t;
  }
  // Only the line symbols are kept, in drawing order, so the comparison also checks that the lines
  // follow the order in which pairs were found.
  for (auto& line : Picture("Option A", 198))
    if (line.rfind("612 ", 0) == 0) drawnLines.push_back(line);
  EXPECT_EQ(drawnLines, expectedLines);
}

}  // namespace
}  // namespace nuvar
