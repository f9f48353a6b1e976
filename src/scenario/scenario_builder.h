// The worker both scenario helpers run: from one solution alternative of a
// scenario diagram, a contract diagram with one symbol per component and one
// line per ordered pair of components joined by contracts, each line's
// definition listing its contracts. clsSCHelper runs it with service-contract
// types, clsLCPCHelper with component-contract types and the added line steps.
// Everything is reported to the user; nothing raises out of it.
#pragma once

#include <memory>
#include <string>

#include "common/working_model.h"
#include "host/object_model.h"

namespace nuvar {

// The type numbers and property names one entry operation passes, in the
// order of BuildScenarioDiagram's parameters.
struct ScenarioTypes {
  platform::Long targetDiagramType;
  platform::Long lineSymbolType;
  platform::Long componentSymbolType;
  platform::Long memberDefinitionType;
  platform::Long contractDefinitionType;
  platform::Long memberSymbolType;
  std::string targetProperty;
  std::string contractListProperty;
  platform::Long lineDefinitionType;
  platform::Long componentDefinitionType;
};

// What the two helpers do differently besides their types.
struct ScenarioFlavour {
  platform::Long helpTopic;  // of the dialog's list and buttons
  bool routeEachLine;        // select each new line, route it, mark it "0x0003", route it again
};

// One entry of a helper: the scenario diagram type it needs, the message when
// the current diagram is not of it, and the arguments it passes.
struct ScenarioEntry {
  const char* name;
  platform::Long scenarioDiagramType;
  const char* wrongDiagramMessage;
  ScenarioTypes types;
};

// The current diagram when it is of the entry's scenario type; otherwise the
// entry's message (exclamation icon, product title) and nothing.
std::shared_ptr<host::IDiagram> CurrentScenarioDiagram(const ScenarioEntry& entry);

// Builds (or refreshes) the contract diagram of the solution alternative the
// user picks. A failure shows the unknown-error box (the tool's description
// alone for a locked object) and stops; nothing done before is undone.
void BuildScenarioDiagram(const std::shared_ptr<host::IDiagram>& scenarioDiagram, const ScenarioTypes& types,
                          const ScenarioFlavour& flavour);

// Walks down the symbols inside sym (relation 41): each member symbol inside
// a component symbol adds the member (information: the id of the component's
// definition, key: the member symbol's id) and its component (key: the
// component symbol's id); every other symbol is descended into. A failure
// ends only the level where it happened.
void CollectComponentSymbols(const std::shared_ptr<host::ISymbol>& sym, clsObjects& members,
                             platform::Long componentSymbolType, platform::Long componentDefinitionType,
                             platform::Long memberSymbolType, clsObjects& components);

}  // namespace nuvar
