/*
 * Binds eight commands to table rows of type numbers and property names and hands them to one
 * shared worker. A command picks its row by index, Entry asks for the current diagram of the row's
 * scenario type, and only if there is one does the build start with the row's types and the
 * layer's flavour. Automation callers reach the same commands by name through Invoke. The rows and
 * the method arrays are joined by position alone, so both must keep the same order.
 */
#include "scenario/helpers.h"

#include "host/errors.h"

namespace nuvar {

using platform::Variant;

namespace {

constexpr const char* kServiceContracts = "Comprises Service Contracts";
constexpr const char* kComponentContracts = "Comprises Logical Component Contract";

// The number is the help topic of the dialog's list. With the flag set, contract entries are
// keyed, such as "Alpha.Gamma.A to G", and lines are selected and routed one by one.
constexpr ScenarioFlavour kServiceFlavour{118, false};
constexpr ScenarioFlavour kComponentFlavour{128, true};

template <class H>
Variant InvokeEntry(H& helper, const char* cls, const std::string& member, std::vector<Variant>& args,
                    void (H::*const methods[4])()) {
  // Checked before the name, so an unknown member called with arguments is reported as a wrong
  // argument count.
  if (!args.empty()) RaiseWrongArgumentCount(member, kAddinSource);
  for (int i = 0; i < 4; ++i)
    if (member == H::kEntries[i].name) {
      (helper.*methods[i])();
      return Variant();
    }
  throw platform::AutomationError(platform::kErrNoSuchMember,
                                  std::string("Object doesn't support this property or method: ") + cls + "." + member,
                                  kAddinSource);
}

}  // namespace

// Rows: target diagram, line symbol, component symbol, member definition,
// contract definition, member symbol, target property, contract list
// property, line definition, component definition.
const ScenarioEntry clsSCHelper::kEntries[4] = {
    {"BSCHelper", 160, "Open a LB Scenario diagram",
     {198, 612, 607, 178, 142, 596, "To Business Service", kServiceContracts, 159, 154}},
    {"ISCHelper", 161, "Open a LI Scenario diagram",
     {199, 613, 609, 147, 148, 601, "To Business Information Service", kServiceContracts, 160, 156}},
    {"ISSCHelper", 162, "Open a LIS Scenario diagram",
     {200, 614, 610, 149, 150, 603, "To IS Service", kServiceContracts, 161, 157}},
    {"TISCHelper", 197, "Open a LTI Scenario diagram",
     {201, 615, 611, 151, 152, 605, "To TI Service", kServiceContracts, 162, 158}},
};

// These rows sit one level below the service rows: the member definitions 154, 156, 157 and 158
// are component definitions there, and the contract definitions 159 to 162 are line definitions
// there.
const ScenarioEntry clsLCPCHelper::kEntries[4] = {
    {"PBHelper", 102, "Open a PB Scenario diagram",
     {202, 626, 622, 154, 159, 607, "To Logical Business Component", kComponentContracts, 173, 169}},
    {"PIHelper", 103, "Open a PI Scenario diagram",
     {203, 627, 623, 156, 160, 609, "To Logical BI Component", kComponentContracts, 174, 170}},
    {"PISHelper", 104, "Open a PIS Scenario diagram",
     {204, 628, 624, 157, 161, 610, "To Logical IS Component", kComponentContracts, 175, 171}},
    {"PTIHelper", 105, "Open a PTI Scenario diagram",
     {205, 629, 625, 158, 162, 611, "To Logical TI Component", kComponentContracts, 176, 172}},
};

void clsSCHelper::BuildScenarioDiagram(const std::shared_ptr<host::IDiagram>& scenarioDiagram,
                                       const ScenarioTypes& types) {
  // The namespace must be named: inside the class the plain name finds the two-argument member,
  // which hides the worker with three.
  nuvar::BuildScenarioDiagram(scenarioDiagram, types, kServiceFlavour);
}
void clsSCHelper::Entry(const ScenarioEntry& entry) {
  try {
    // An empty result means that no diagram of the row's type is current, and the command ends
    // without a build.
    if (auto dgm = CurrentScenarioDiagram(entry)) BuildScenarioDiagram(dgm, entry.types);
  } catch (const platform::AutomationError&) {
    // A failure outside the build ends the entry silently.
  }
}
void clsSCHelper::BSCHelper() { Entry(kEntries[0]); }
void clsSCHelper::ISCHelper() { Entry(kEntries[1]); }
void clsSCHelper::ISSCHelper() { Entry(kEntries[2]); }
void clsSCHelper::TISCHelper() { Entry(kEntries[3]); }

Variant clsSCHelper::Invoke(const std::string& member, std::vector<Variant>& args) {
  // Entry i here must run row i of kEntries: "ISSCHelper" is found at index 2 and calls
  // methods[2]. A reordered row would run another layer's command.
  static void (clsSCHelper::*const methods[4])() = {&clsSCHelper::BSCHelper, &clsSCHelper::ISCHelper,
                                                     &clsSCHelper::ISSCHelper, &clsSCHelper::TISCHelper};
  return InvokeEntry(*this, "clsSCHelper", member, args, methods);
}
// Written out by hand, so a renamed row in kEntries needs the same change here.
std::vector<std::string> clsSCHelper::MemberNames() const { return {"BSCHelper", "ISCHelper", "ISSCHelper", "TISCHelper"}; }

void clsLCPCHelper::BuildScenarioDiagram(const std::shared_ptr<host::IDiagram>& scenarioDiagram,
                                         const ScenarioTypes& types) {
  nuvar::BuildScenarioDiagram(scenarioDiagram, types, kComponentFlavour);
}
void clsLCPCHelper::Entry(const ScenarioEntry& entry) {
  try {
    if (auto dgm = CurrentScenarioDiagram(entry)) BuildScenarioDiagram(dgm, entry.types);
  } catch (const platform::AutomationError&) {
    // A failure outside the build ends the entry silently.
  }
}
void clsLCPCHelper::PBHelper() { Entry(kEntries[0]); }
void clsLCPCHelper::PIHelper() { Entry(kEntries[1]); }
void clsLCPCHelper::PISHelper() { Entry(kEntries[2]); }
void clsLCPCHelper::PTIHelper() { Entry(kEntries[3]); }

Variant clsLCPCHelper::Invoke(const std::string& member, std::vector<Variant>& args) {
  static void (clsLCPCHelper::*const methods[4])() = {&clsLCPCHelper::PBHelper, &clsLCPCHelper::PIHelper,
                                                       &clsLCPCHelper::PISHelper, &clsLCPCHelper::PTIHelper};
  return InvokeEntry(*this, "clsLCPCHelper", member, args, methods);
}
std::vector<std::string> clsLCPCHelper::MemberNames() const { return {"PBHelper", "PIHelper", "PISHelper", "PTIHelper"}; }

}  // namespace nuvar
