// The scenario helpers: for one solution alternative of a scenario diagram, a
// contract diagram of its components. clsSCHelper draws the service contracts
// between the components of the LB, LI, LIS and LTI scenarios; clsLCPCHelper
// the logical component contracts between the physical components of the PB,
// PI, PIS and PTI scenarios, one level further down. Both run the same worker
// (scenario_builder.h) with the types of their layer; they share no state.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scenario/scenario_builder.h"

namespace nuvar {

class clsSCHelper final : public platform::IDispatch {
 public:
  void BSCHelper();
  void ISCHelper();
  void ISSCHelper();
  void TISCHelper();

  platform::Variant Invoke(const std::string& member, std::vector<platform::Variant>& args) override;
  std::vector<std::string> MemberNames() const override;

  // The four entries: scenario type, message and the arguments of each.
  static const ScenarioEntry kEntries[4];

 private:
  void Entry(const ScenarioEntry& entry);
  void BuildScenarioDiagram(const std::shared_ptr<host::IDiagram>& scenarioDiagram, const ScenarioTypes& types);
};

class clsLCPCHelper final : public platform::IDispatch {
 public:
  void PBHelper();
  void PIHelper();
  void PISHelper();
  void PTIHelper();

  platform::Variant Invoke(const std::string& member, std::vector<platform::Variant>& args) override;
  std::vector<std::string> MemberNames() const override;

  static const ScenarioEntry kEntries[4];

 private:
  void Entry(const ScenarioEntry& entry);
  void BuildScenarioDiagram(const std::shared_ptr<host::IDiagram>& scenarioDiagram, const ScenarioTypes& types);
};

}  // namespace nuvar
