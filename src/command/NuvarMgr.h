// NuvarMgr, the add-in's public command class ("ORV_SLN_NUVAR.NuvarMgr"):
// twenty methods called by name from the tool's menus. Each worker command
// builds the session, runs its worker, and tears the session down. NuvarMgr
// keeps no state of its own and has no error handling of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation.h"

namespace nuvar {

class NuvarMgr final : public platform::IDispatch {
 public:
  // The worker commands, in interface order.
  platform::Variant LoadMetamodel();
  platform::Variant CheckInstallation();
  platform::Variant ShowHelp();
  platform::Variant ConvertBSItoBISI();
  platform::Variant ConvertBISItoISSI();
  platform::Variant CompareSolutions();
  platform::Variant UpdateBIStoIIM();
  platform::Variant UpdateIIMtoBIS();
  platform::Variant RefreshBIS_IM_Diagram();
  platform::Variant InvokeBSCHelper();
  platform::Variant InvokeISCHelper();
  platform::Variant InvokeISSCHelper();
  platform::Variant InvokeTISCHelper();
  platform::Variant InvokePBHelper();
  platform::Variant InvokePIHelper();
  platform::Variant InvokePISHelper();
  platform::Variant InvokePTIHelper();
  platform::Variant RunBISIOReport();

  // Builds the session: gApp, gImf, gStatusMgr, gDisplay, gUtils, in this order.
  platform::Variant InitialiseObjects();
  // Releases gUtils, gDisplay, gStatusMgr, gApp, gImf, in this order.
  platform::Variant DestroyObjects();

  // platform::IDispatch
  platform::Variant Invoke(const std::string& member, std::vector<platform::Variant>& args) override;
  std::vector<std::string> MemberNames() const override;

  // True while a command of this add-in runs in this thread.
  static bool CommandRunning();

  // A command's worker: created after the session is built, run once, and
  // released after the session is torn down. A command without one raises
  // "not available in this build". The worker folders set theirs; tests may
  // set one to drive the command skeleton.
  struct Worker {
    std::function<std::shared_ptr<platform::Object>()> create;
    std::function<platform::Variant(platform::Object&)> run;
  };
  // Answers the worker it replaces.
  static Worker SetWorker(const std::string& command, Worker worker);
};

}  // namespace nuvar
