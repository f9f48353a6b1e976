// The two conversions and the copiers through the command class, on the real
// stand-in with scripted answers.
#include "transform/conversions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/session_fixture.h"
#include "transform/clsDgmCopier.h"

namespace nuvar {
namespace {

using ::testing::ElementsAre;
using platform::Long;
using platform::Variant;

class Convert : public ::testing::Test {
 public:
  explicit Convert(std::vector<std::string> answers = {}) : f(std::move(answers)) {}

  // A BS interaction model: Take Order and Ship Goods joined by a contract.
  std::shared_ptr<host::IDiagram> BsModel(const std::string& name = "Order Handling") {
    auto& e = f.ency();
    auto take = e.CreateDefinition("Take Order", 178);
    take->setProperty("Description", Variant("Takes orders"));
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
    a->ConnectTo(line);
    b->ConnectFrom(line);
    e.OpenDiagram(dgm->ddid());
    return dgm;
  }
  std::vector<std::string> Statuses() {
    std::vector<std::string> out;
    for (auto& ev : f.events)
      if (ev.rfind("status ", 0) == 0 && ev.find(" def ") == std::string::npos) out.push_back(ev.substr(7));
    return out;
  }
  std::shared_ptr<host::IDiagram> Diagram(const std::string& name, Long type) {
    auto l = f.ency().GetFilteredDiagrams(name, type);
    return l->Count() ? platform::As<host::IDiagram>(l->Item(1)) : nullptr;
  }

  testing::SessionFixture f;
};

const std::vector<std::string> kBsStatuses = {"Converting BS Interaction Model to BIS Interaction Model...",
                                              "Creating Definitions...", "Building Diagram...", "Complete."};

class BsToBis : public Convert {
 public:
  BsToBis() : Convert({"Order Handling", "Order Handling BIS"}) {}
};

TEST_F(BsToBis, MakesBisDefinitionsAndDrawsTheDiagramLikeTheSource) {
  BsModel();
  f.ency().CreateDiagram("Order Handling", 157);  // the name is taken at first
  testing::RunCommand(&clsBSItoII::TransformBSIModel);
  EXPECT_EQ(Statuses(), kBsStatuses);
  ASSERT_EQ(f.dialogs->boxes().size(), 3u);
  EXPECT_EQ(f.dialogs->boxes()[0].prompt, "Enter a name for the target diagram.");
  EXPECT_EQ(f.dialogs->boxes()[0].title, "Nuvar v4 Tools");
  EXPECT_EQ(f.dialogs->boxes()[0].defaultText, "Order Handling");
  EXPECT_EQ(f.dialogs->boxes()[1].prompt, "This diagram already exists. Choose another name.");
  EXPECT_EQ(f.dialogs->boxes()[1].title, "ORV_SLN_NUVAR");
  EXPECT_EQ(f.dialogs->boxes()[2].defaultText, "Order Handling");  // offered again
  auto& journal = f.tool().journal();
  EXPECT_THAT(std::vector<std::string>(journal.end() - 2, journal.end()),
              ElementsAre("hide diagram Order Handling BIS", "show diagram Order Handling BIS"));
  EXPECT_FALSE(f.ency().OpenObjectsAsReadOnly());
  auto bis = f.ency().GetFilteredDefinitions("Take Order", 147)->Item(1);
  EXPECT_EQ(bis->GetProperty("Description"), "Takes orders");
  EXPECT_EQ(bis->GetProperty("Originates from Business Service"), "Take Order");
  EXPECT_EQ(bis->GetProperty("Availability"), "");  // Text there, Number here: not copied
  EXPECT_EQ(f.ency().GetFilteredDefinitions("Order Released", 148)->Item(1)->GetProperty("Originates from BS Contract"),
            "Order Released");
  auto target = Diagram("Order Handling BIS", 157);
  ASSERT_TRUE(target);
  auto symbols = target->GetFilteredSymbols("Take Order", Variant(601));
  ASSERT_EQ(symbols->Count(), 1);
  auto take = platform::As<host::ISymbol>(symbols->Item(1));
  EXPECT_EQ(take->xpos(), 300);
  EXPECT_EQ(take->definition()->ddid(), bis->ddid());
  auto lines = target->GetFilteredSymbols("", Variant(602));
  ASSERT_EQ(lines->Count(), 1);
  EXPECT_EQ(lines->Item(1)->GetRelatedObjects(7)->Item(1)->ddid(), take->ddid());
  EXPECT_EQ(lines->Item(1)->GetRelatedObjects(9)->Item(1)->Name(), "Ship Goods");
}

class BsToBisCancel : public Convert {
 public:
  BsToBisCancel() : Convert({"Cancel"}) {}
};

TEST_F(BsToBisCancel, CancelEndsWithCompleteAndChangesNothing) {
  BsModel();
  testing::RunCommand(&clsBSItoII::TransformBSIModel);
  EXPECT_EQ(Statuses(), (std::vector<std::string>{kBsStatuses.front(), "Complete."}));
  EXPECT_EQ(f.ency().GetFilteredDefinitions("", 147)->Count(), 0);
  EXPECT_EQ(f.ency().GetFilteredDiagrams("", 157)->Count(), 0);
}

TEST_F(Convert, WithoutABsDiagramOnlyTheFirstAndLastStatusAppear) {
  testing::RunCommand(&clsBSItoII::TransformBSIModel);
  EXPECT_EQ(Statuses(), (std::vector<std::string>{kBsStatuses.front(), "Complete."}));
  EXPECT_TRUE(f.dialogs->boxes().empty());
}

class TwiceBsToBis : public Convert {
 public:
  TwiceBsToBis() : Convert({"First", "Second"}) {}
};

TEST_F(TwiceBsToBis, ASecondRunReusesTheDefinitionsAndDrawsASecondDiagram) {
  auto dgm = BsModel();
  f.ency().CreateDiagram("Second", 155);  // another type's name is free
  testing::RunCommand(&clsBSItoII::TransformBSIModel);
  f.ency().OpenDiagram(dgm->ddid());
  testing::RunCommand(&clsBSItoII::TransformBSIModel);
  EXPECT_EQ(f.ency().GetFilteredDefinitions("", 147)->Count(), 2);
  EXPECT_EQ(f.ency().GetFilteredDefinitions("", 148)->Count(), 1);
  EXPECT_TRUE(Diagram("First", 157));
  EXPECT_TRUE(Diagram("Second", 157));
}

// BIS to ISS with a criteria that passes one BIS.
class BisToIss : public Convert {
 public:
  explicit BisToIss(std::vector<std::string> answers) : Convert(std::move(answers)) {}
  BisToIss() : Convert({"ISS view", "OK", "Only Take Order"}) {}
  void BisModel() {
    auto& e = f.ency();
    for (const char* n : {"Take Order", "Ship Goods"}) e.CreateDefinition(n, 147);
    auto ref = e.GetFilteredDefinitions("Take Order", 147)->Item(1);
    ref->setProperty("Reference", Variant("BIS-01"));
    ref->save();
    auto c = e.CreateDefinition("Only Take Order", 181);
    c->setProperty("Content", Variant("TABULAR 1\r\n{\r\nWHERE Class = Definition\r\nWHERE \"Identity\" = #DDIDS#\r\n"
                                      "WHERE \"Reference\" LIKE \"BIS-%\"\r\nSELECT \"Identity\" LEGEND "
                                      "\"OrvTargetIdentity\", \"Class Number\" LEGEND \"OrvTargetClass\"\r\n}"));
    c->save();
    e.CreateDefinition("Order Released", 148);
    auto dgm = e.CreateDiagram("BIS view", 157);
    auto a = dgm->CreateSymbol("Take Order", Variant(601));
    auto b = dgm->CreateSymbol("Ship Goods", Variant(601));
    auto line = dgm->CreateSymbol("Order Released", Variant(602));
    a->ConnectTo(line);
    b->ConnectFrom(line);
    e.OpenDiagram(dgm->ddid());
  }
};

TEST_F(BisToIss, CopiesOnlyWhatPassesTheCriteriaAndAsksAgainWithoutASelection) {
  BisModel();
  testing::RunCommand(&clsIItoISI::TransformIIModel);
  std::vector<std::string> prompts;
  for (auto& b : f.dialogs->boxes()) prompts.push_back(b.kind + ": " + b.prompt + " -> " + b.answer);
  EXPECT_THAT(prompts,
              ElementsAre("InputBox: Enter a name for the target diagram. -> ISS view",
                          "ListDialog: &Select Automation Criteria To Automate This Business Information Service... -> OK",
                          "MsgBox: You must select a Criteria -> OK",
                          "ListDialog: &Select Automation Criteria To Automate This Business Information Service... -> "
                          "Only Take Order"));
  EXPECT_EQ(f.dialogs->boxes()[1].title, "Orvane for Nuvar 11.4.2.4");
  EXPECT_EQ(f.ency().GetFilteredDefinitions("", 149)->Count(), 1);
  EXPECT_EQ(f.ency().GetFilteredDefinitions("Take Order", 149)->Item(1)->GetProperty("Is Used By BI Service"),
            "Take Order");
  EXPECT_EQ(f.ency().GetFilteredDefinitions("", 150)->Count(), 0);  // the contract fails the criteria too
  auto target = Diagram("ISS view", 158);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->GetFilteredSymbols("", Variant(603))->Count(), 1);
  EXPECT_EQ(target->GetFilteredSymbols("", Variant(604))->Count(), 0);  // one end was not drawn
}

class BisToIssCancel : public BisToIss {
 public:
  BisToIssCancel() : BisToIss({"ISS view", "Cancel"}) {}
};

TEST_F(BisToIssCancel, CancellingTheCriteriaDialogCreatesNothing) {
  BisModel();
  testing::RunCommand(&clsIItoISI::TransformIIModel);
  EXPECT_EQ(Statuses().back(), "Complete.");
  EXPECT_EQ(f.ency().GetFilteredDefinitions("", 149)->Count(), 0);
  EXPECT_EQ(f.ency().GetFilteredDiagrams("", 158)->Count(), 0);
}

TEST_F(Convert, TheCopierFailsOnALineWithoutACopiedEndAndKeepsWhatItDrew) {
  auto src = BsModel();
  clsDgmCopierMappings m;
  m.Add("Business Service", 601, false, false);
  m.Add("Business Service", 603, false, false);  // a second row of the same key is dropped
  m.Add("BS Contract", 602, true, false);
  EXPECT_EQ(m.Item(Variant("Business Service"))->SymTypeToNumber, 601);
  EXPECT_EQ(m.Item(Variant("Missing")), nullptr);
  // Only Take Order is copied: the contract's end has no copy.
  src->GetFilteredSymbols("Ship Goods", Variant(596))->Item(1)->Delete();
  InitialiseSession();
  auto target = f.ency().CreateDiagram("Target", 157);
  std::shared_ptr<host::IDiagram> t = target;
  clsDgmCopier().CopyDiagram(src, t, m, nullptr);
  DestroySession();
  EXPECT_TRUE(t);  // not cleared after a failure
  EXPECT_EQ(target->GetFilteredSymbols("", Variant(601))->Count(), 1);
  ASSERT_FALSE(f.dialogs->boxes().empty());
  EXPECT_EQ(f.dialogs->boxes().back().prompt,
            "An unknown error occurred. In module clsDgmCopier\r\nObject variable or With block variable not set");
}

class EmptyName : public Convert {
 public:
  EmptyName() : Convert({""}) {}
};

TEST_F(EmptyName, AnEmptyNameEndsWithCompleteAndChangesNothing) {
  BsModel();
  testing::RunCommand(&clsBSItoII::TransformBSIModel);
  EXPECT_EQ(Statuses(), (std::vector<std::string>{kBsStatuses.front(), "Complete."}));
  EXPECT_EQ(f.ency().GetFilteredDiagrams("", 157)->Count(), 0);
}

class NoCriteria : public BisToIss {
 public:
  NoCriteria() : BisToIss({"ISS view", "OK", "Cancel"}) {}
};

TEST_F(NoCriteria, AnEmptyCriteriaListOnlyLetsTheUserCancel) {
  BisToIss::BisModel();
  f.ency().GetFilteredDefinitions("Only Take Order", 181)->Item(1)->Delete();
  testing::RunCommand(&clsIItoISI::TransformIIModel);
  ASSERT_EQ(f.dialogs->boxes().size(), 4u);
  EXPECT_TRUE(f.dialogs->boxes()[1].entries.empty());
  EXPECT_EQ(f.dialogs->boxes()[2].prompt, "You must select a Criteria");
  EXPECT_EQ(f.dialogs->boxes()[2].buttons, 16);
  EXPECT_EQ(f.dialogs->boxes()[3].answer, "Cancel");
  EXPECT_EQ(f.ency().GetFilteredDiagrams("", 158)->Count(), 0);
}

TEST_F(Convert, AnUnmappedNodeIsNotCopiedAndALineToItHasNoCopiedEnd) {
  auto src = BsModel();
  auto dgm = src;
  dgm->CreateSymbol("Loose Note", Variant(4));  // a type without a mapping row
  clsDgmCopierMappings m;
  m.Add("Business Service", 601, false, false);
  InitialiseSession();
  auto target = f.ency().CreateDiagram("Nodes Only", 157);
  std::shared_ptr<host::IDiagram> t = target;
  clsDgmCopier().CopyDiagram(src, t, m, nullptr);
  DestroySession();
  EXPECT_FALSE(t);  // cleared: the copy completed
  EXPECT_EQ(target->GetAllSymbols()->Count(), 2);  // the two services, no note, no line (no row)
  EXPECT_TRUE(f.dialogs->boxes().empty());
}

TEST_F(Convert, ALineToAnUnmappedNodeHasNoCopiedEndAndEndsTheCopyWithoutCriteria) {
  auto src = BsModel();
  auto note = src->CreateSymbol("Loose Note", Variant(4));  // its type has no row
  auto take = platform::As<host::ISymbol>(src->GetFilteredSymbols("Take Order", Variant(596))->Item(1));
  auto line = src->CreateSymbol("To the note", Variant(597));
  take->ConnectTo(line);
  note->ConnectFrom(line);
  clsDgmCopierMappings m;
  m.Add("Business Service", 601, false, false);
  m.Add("BS Contract", 602, true, false);
  InitialiseSession();
  auto target = f.ency().CreateDiagram("With Lines", 157);
  std::shared_ptr<host::IDiagram> t = target;
  clsDgmCopier().CopyDiagram(src, t, m, nullptr);
  DestroySession();
  // The first line is drawn, the second one fails on its missing end.
  EXPECT_EQ(target->GetFilteredSymbols("", Variant(602))->Count(), 1);  // the failing line is removed again
  EXPECT_EQ(target->GetFilteredSymbols("", Variant(601))->Count(), 2);
  ASSERT_EQ(f.dialogs->boxes().size(), 1u);
  EXPECT_EQ(f.dialogs->boxes()[0].prompt,
            "An unknown error occurred. In module clsDgmCopier\r\nObject variable or With block variable not set");
  EXPECT_TRUE(t);
}

}  // namespace
}  // namespace nuvar
