#include "scenario/scenario_builder.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/basCommon.h"
#include "host/clsStatusMgr.h"
#include "host/clsUtils.h"
#include "host/errors.h"
#include "host/session.h"
#include "platform/dialogs.h"
#include "scenario/contracts.h"
#include "scenario/frmSCHelper.h"

namespace nuvar {

using platform::Long;
using platform::Variant;

namespace {

constexpr Long kSolutionAlternativeSymbol = 616;
constexpr Long kDescriptionSymbol = 4;
constexpr Long kDescriptionField = 24;
constexpr Long kLineField = 51;
constexpr platform::Integer kSelected = 1;
constexpr const char* kUnknownError = "There was an unknown error. Contact your administrator";

std::shared_ptr<host::IEncyclopedia> Ency() { return NeedObject(gApp->Encyclopedia()); }
void ReadOnly(bool on) { Ency()->OpenObjectsAsReadOnly(on); }

std::shared_ptr<host::ISymbol> SymbolAt(host::IObjectList& list, Long i) {
  return platform::As<host::ISymbol>(list.Item(i));
}

std::string Quoted(const std::string& text) {
  std::string t = text;
  bool no = false;
  return gUtils->AddQuotesIfNeeded(t, no);
}

// The first symbol of a name and type on the diagram, made when there is none.
std::shared_ptr<host::ISymbol> SymbolOf(host::IDiagram& dgm, const std::string& name, const Variant& type) {
  auto found = dgm.GetFilteredSymbols(name, type);
  found->ReadAll();
  if (found->Count() > 0) return SymbolAt(*found, 1);
  return dgm.CreateSymbol(name, type);
}

// Step 3: the dialog, filled from the solution alternative symbols in their
// order; the one entry selected on the diagram, when exactly one is, is preselected.
std::string ChooseSolutionAlternative(host::IObjectList& alternatives, Long helpTopic) {
  frmSCHelper form;
  form.Load();
  form.lstSolAlt.HelpContextID = helpTopic;
  form.cmdOK.HelpContextID = helpTopic;
  form.cmdCancel.HelpContextID = helpTopic;
  int selected = 0, last = -1;
  for (Long i = 1; i <= alternatives.Count(); ++i) {
    auto sym = SymbolAt(alternatives, i);
    form.lstSolAlt.AddItem(sym->Name());
    if (sym->Selected()) {
      ++selected;
      last = static_cast<int>(i - 1);
    }
  }
  if (selected == 1) form.lstSolAlt.ListIndex = last;
  form.Show();
  return form.strSolAltName;
}

// A contract of a member's definition: its object and the name of the one
// definition its target property lists (none unless it lists exactly one).
struct RelatedContract {
  std::shared_ptr<host::IObject> contract;
  std::optional<std::string> target;
};

// Step 6. For each member m and each member m2 of another component, in list
// order, every contract of m's definition whose target property names m2's
// service is recorded under the pair (m's component, m2's component), the
// first contract of a name winning. The related definitions of m and their
// targets are read once, when the first member of another component comes,
// instead of once for every such member; the pairs and contracts recorded,
// and their order, are the same.
std::shared_ptr<clsComponentContracts> FindContracts(const clsObjects& members, const ScenarioTypes& types) {
  std::shared_ptr<clsComponentContracts> pairs;
  std::vector<clsObjectPtr> list;
  for (auto& v : members) list.push_back(clsObjectList::Of(v));
  std::unordered_map<std::string, std::vector<std::size_t>> byName;  // exact names
  std::unordered_map<std::string, std::size_t> perComponent;
  for (std::size_t i = 0; i < list.size(); ++i) {
    byName[list[i]->strObjectName].push_back(i);
    ++perComponent[list[i]->strObjectInformation];
  }
  ReadOnly(true);
  for (const clsObjectPtr& m : list) {
    auto def = GetOrCreateDefinition(m->strObjectName, types.memberDefinitionType, true);
    if (perComponent[m->strObjectInformation] == list.size()) continue;  // no member of another component
    auto related = NeedObject(def)->GetRelatedObjects(host::kRelReferences);
    related->ReadAll();
    std::vector<RelatedContract> contracts;
    for (Long i = 1; i <= related->Count(); ++i) {
      auto r = related->Item(i);
      if (r->OrvType() != types.contractDefinitionType) continue;
      RelatedContract c{r, std::nullopt};
      if (auto to = GetSingleLinkedDefinition(r, types.targetProperty)) c.target = to->Name();
      contracts.push_back(std::move(c));
    }
    // (position of m2, position of the contract), in the order the pairs of
    // members and contracts are met one member m2 after the other.
    std::vector<std::pair<std::size_t, std::size_t>> hits;
    for (std::size_t k = 0; k < contracts.size(); ++k) {
      if (!contracts[k].target) continue;
      auto it = byName.find(*contracts[k].target);
      if (it == byName.end()) continue;
      for (std::size_t j : it->second)
        if (list[j]->strObjectInformation != m->strObjectInformation) hits.emplace_back(j, k);
    }
    std::sort(hits.begin(), hits.end());
    for (auto [j, k] : hits) {
      const clsObjectPtr& m2 = list[j];
      host::IObject& r = *contracts[k].contract;
      auto from = std::make_shared<clsObject>();
      from->strObjectInformation = m->strObjectInformation;
      auto to = std::make_shared<clsObject>();
      to->strObjectInformation = m2->strObjectInformation;
      if (!pairs) pairs = std::make_shared<clsComponentContracts>();
      const std::string key =
          from->strObjectInformation + "." + to->strObjectInformation + "." + from->strObjectInformation;
      auto pair = pairs->Add(from, to, key);
      const std::string name = r.Name();
      pair->Contracts()->Add(std::to_string(r.OrvType()), name, std::to_string(r.OrvClass()), std::to_string(r.ddid()),
                             name);
    }
  }
  ReadOnly(false);
  return pairs;
}

// Step 9: one line per pair, from the from-component's symbol to the
// to-component's, and its definition listing exactly the pair's contracts.
void DrawPair(host::IDiagram& target, clsComponentContract& pair, const ScenarioTypes& types,
              const ScenarioFlavour& flavour) {
  auto symbolOfComponent = [&](const clsObjectPtr& component) {
    ReadOnly(true);
    auto def = NeedObject(Ency()->GetDefinitionById(Variant(NeedObject(component)->strObjectInformation)));
    ReadOnly(false);
    return SymbolOf(target, def->Name(), Variant(types.componentSymbolType));
  };
  auto fromSym = symbolOfComponent(pair.FromComponent());
  auto toSym = symbolOfComponent(pair.ToComponent());
  auto line = target.CreateSymbol(fromSym->Name(), Variant(types.lineSymbolType));
  fromSym->ConnectTo(line);
  toSym->ConnectFrom(line);
  line->SetField(kLineField, Variant("0x0001"));
  if (flavour.routeEachLine) {
    gImf->OrvSetSymbolSelectState(target.Handle(), line->Handle(), kSelected);
    RunMenuCommand102();
    line->SetField(kLineField, Variant("0x0003"));
    RunMenuCommand102();
  }
  const std::string name = Quoted(fromSym->Name()) + "." + Quoted(toSym->Name()) + "." + Quoted(fromSym->Name());
  ReadOnly(true);
  auto def = NeedObject(GetOrCreateDefinition(name, types.lineDefinitionType, true));
  ReadOnly(false);
  const Long id = def->ddid();
  const std::string typeName = def->TypeName();
  if (GetObjectLockState(id) != 0) {
    gStatusMgr->LogError("Update access not available to " + typeName + " : " + name);
    gStatusMgr->DisplayErrors();
    return;  // the line stays drawn; its definition is left as it is
  }
  auto writable = NeedObject(GetOrCreateDefinition(name, types.lineDefinitionType, true));
  auto list = writable->GetPropertyAsCollection(types.contractListProperty);
  list->Clear();
  for (auto& v : *pair.Contracts()) {
    auto k = clsObjectList::Of(v);
    ReadOnly(true);
    auto contract = Ency()->GetDefinitionById(Variant(Variant(k->strObjectInformation).ToLong()));
    ReadOnly(false);
    list->Add(Variant(NeedObject(contract)));
  }
  list->setProperty();
  writable->save();
}

}  // namespace

void CollectComponentSymbols(const std::shared_ptr<host::ISymbol>& sym, clsObjects& members, Long componentSymbolType,
                             Long componentDefinitionType, Long memberSymbolType, clsObjects& components) {
  try {
    ReadOnly(true);
    auto related = NeedObject(sym)->GetRelatedObjects(host::kRelChildren);
    related->ReadAll();
    ReadOnly(false);
    for (Long i = 1; i <= related->Count(); ++i) {
      auto s = SymbolAt(*related, i);
      if (s->OrvType() == memberSymbolType && sym->OrvType() == componentSymbolType) {
        ReadOnly(true);
        auto def = NeedObject(GetOrCreateDefinition(sym->Name(), componentDefinitionType, true));
        ReadOnly(false);
        members.Add(s->Name(), std::to_string(s->OrvClass()), std::to_string(s->OrvType()), std::to_string(def->ddid()),
                    std::to_string(s->ddid()));
        components.Add(sym->Name(), std::to_string(sym->OrvClass()), std::to_string(sym->OrvType()), "",
                       std::to_string(sym->ddid()));
      } else {
        CollectComponentSymbols(s, members, componentSymbolType, componentDefinitionType, memberSymbolType, components);
      }
    }
  } catch (const platform::AutomationError&) {
    // This level ends here; what was found so far stays recorded.
    try {
      ReadOnly(false);
    } catch (const platform::AutomationError&) {
    }
  }
}

void BuildScenarioDiagram(const std::shared_ptr<host::IDiagram>& scenarioDiagram, const ScenarioTypes& types,
                          const ScenarioFlavour& flavour) {
  try {
    auto scenario = NeedObject(scenarioDiagram);
    // 1.
    if (gImf->OrvCurrentDiagramIsClean().ToBoolean()) scenario->save();
    // 2.
    ReadOnly(true);
    auto alternatives = scenario->GetFilteredSymbols("", Variant(kSolutionAlternativeSymbol));
    ReadOnly(false);
    alternatives->ReadAll();
    if (alternatives->Count() == 0) return;
    // 3.
    const std::string chosen = ChooseSolutionAlternative(*alternatives, flavour.helpTopic);
    // 4.
    if (chosen.empty()) return;
    ReadOnly(true);
    auto named = NeedObject(Ency()->GetCurrentDiagram())->GetFilteredSymbols(chosen, Variant(kSolutionAlternativeSymbol));
    named->ReadAll();
    ReadOnly(false);
    if (named->Count() == 0) return;
    auto alternative = SymbolAt(*named, 1);
    // 5.
    clsObjects members, components;
    CollectComponentSymbols(alternative, members, types.componentSymbolType, types.componentDefinitionType,
                            types.memberSymbolType, components);
    // 6.
    auto pairs = FindContracts(members, types);
    // 7.
    auto existing = Ency()->GetFilteredDiagrams(chosen, types.targetDiagramType);
    existing->ReadAll();
    std::shared_ptr<host::IDiagram> target;
    if (existing->Count() == 0) {
      target = NeedObject(Ency()->CreateDiagram(chosen, types.targetDiagramType));
    } else {
      target = platform::As<host::IDiagram>(existing->Item(1));
      if (target->Hidden()) target->Show();
      auto lines = target->GetFilteredSymbols("", Variant(types.lineSymbolType));
      lines->ReadAll();
      // Each old line goes with its definition; a deletion that fails is
      // skipped. The line goes first: a definition is deleted only with its
      // line, so a line that must stay (its diagram or itself locked) keeps
      // its definition and the contracts it lists.
      for (Long i = 1; i <= lines->Count(); ++i) {
        auto line = SymbolAt(*lines, i);
        std::shared_ptr<host::IDefinition> def;
        try {
          def = line->definition();
        } catch (const platform::AutomationError&) {
        }
        try {
          line->Delete();
        } catch (const platform::AutomationError&) {
          continue;
        }
        try {
          if (def) def->Delete();
        } catch (const platform::AutomationError&) {
        }
      }
    }
    // 8.
    for (auto& v : components) {
      auto c = clsObjectList::Of(v);
      auto found = target->GetFilteredSymbols(c->strObjectName, Variant(c->strObjectTypeNumber));
      found->ReadAll();
      if (found->Count() == 0) target->CreateSymbol(c->strObjectName, Variant(c->strObjectTypeNumber));
    }
    // 9.
    if (!pairs) pairs = std::make_shared<clsComponentContracts>();
    for (auto& v : *pairs) DrawPair(*target, *clsComponentContracts::Of(v), types, flavour);
    // 10.
    RunMenuCommand82();
    RunMenuCommand102();
    RunMenuCommand102();
    RunMenuCommand92();
    RunMenuCommand100();
    // 11.
    auto descriptions = target->GetFilteredSymbols("", Variant(kDescriptionSymbol));
    descriptions->ReadAll();
    std::shared_ptr<host::ISymbol> description;
    if (descriptions->Count() > 0) {
      description = SymbolAt(*descriptions, 1);
    } else {
      description = target->CreateSymbol(target->Name(), Variant(kDescriptionSymbol));
      description->xpos(description->XSize());
      description->ypos(description->YSize());
    }
    description->SetField(kDescriptionField, Variant("Represents: " + scenario->Name() + " / " + chosen));
    description->save();
    // 12.
    target->setProperty("Represents Solution Alternative", Variant(Quoted(chosen)));
    target->setProperty("Represents Solution Scenario", Variant(Quoted(scenario->Name())));
    // 13.
    auto holders = scenario->GetFilteredSymbols(chosen, Variant(kSolutionAlternativeSymbol));
    holders->ReadAll();
    if (holders->Count() >= 1)
      gImf->OrvSetSymbolChild(scenario->Handle(), SymbolAt(*holders, 1)->Handle(), target->ddid());
    target->SetFocus();
    target->save();
  } catch (const platform::AutomationError& e) {
    // 14.
    const std::string prompt =
        e.number == platform::kErrObjectLocked ? e.description : std::string(kUnknownError) + kCrLf + e.description;
    gStatusMgr->OrvMsgBox(prompt, platform::kIconStop | platform::kButtonsOK, kProductTitle);
    try {
      ReadOnly(false);
    } catch (const platform::AutomationError&) {
    }
  }
}

std::shared_ptr<host::IDiagram> CurrentScenarioDiagram(const ScenarioEntry& entry) {
  auto dgm = GetCurrentDiagramOfType(entry.scenarioDiagramType);
  if (!dgm)
    gStatusMgr->OrvMsgBox(entry.wrongDiagramMessage, platform::kButtonsOK | platform::kIconExclamation, kProductTitle);
  return dgm;
}

}  // namespace nuvar
