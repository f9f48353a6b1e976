/*
 * Runs the add-in's commands by name. Invoke finds the method in kMembers; a worker command then
 * goes through Run, which looks its Worker up in the Workers table, to RunCommand, which builds
 * the session, runs the worker and tears the session down. Two thread-local variables tie these
 * together: tRunning refuses a command that arrives while another runs, and tInternal lets
 * RunCommand past the same refusal in InitialiseObjects and DestroyObjects. Errors are not caught
 * here, so a worker that throws skips the teardown and its session stays until the next
 * InitialiseObjects replaces it.
 */
#include "command/NuvarMgr.h"

#include <map>
#include <utility>

#include "bis_matrix/clsBIS_IM.h"
#include "command/clsHelp.h"
#include "host/errors.h"
#include "host/session.h"
#include "install/clsOrvFileLoader.h"
#include "platform/dialogs.h"
#include "scenario/helpers.h"
#include "transform/conversions.h"
#include "workbook/clsBISIO.h"
#include "workbook/clsSolutionComparisonReport.h"

namespace nuvar {

using platform::Variant;

namespace {

// Goes no higher than 1, because RunCommand refuses before it counts a second command.
thread_local int tRunning = 0;    // worker commands running in this thread
// False again while the worker itself runs, so a session call made from there is refused.
thread_local bool tInternal = false;  // a command is calling its own session members

using Worker = NuvarMgr::Worker;

// How RunCommand turns the worker's answer into the command's: Empty and False drop it,
// WorkerBoolean passes it on as a Boolean.
enum class Result { Empty, False, WorkerBoolean };

// The destructor counts down even when the worker throws; otherwise one failed command would have
// all later ones in this thread refused. A copy would count down twice, hence no copying.
class Guard {
 public:
  explicit Guard(int& n) : n_(n) { ++n_; }
  ~Guard() { --n_; }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  int& n_;
};

// Puts back the former value instead of false, so an inner scope could not end an outer one early.
class Internal {
 public:
  Internal() : old_(tInternal) { tInternal = true; }
  ~Internal() { tInternal = old_; }
  Internal(const Internal&) = delete;
  Internal& operator=(const Internal&) = delete;

 private:
  bool old_;
};

// A command that arrives while another one is running (yielding to the
// message loop) is refused; the running command's session stays as it is.
Variant Refuse(const std::string& what, Result result) {
  platform::Dialogs().MsgBox(what + " cannot start while another framework command is running. Try again when it has finished.",
                             platform::kIconExclamation, kProductTitle, "", 0);
  // A refused CheckInstallation therefore answers the same as one whose worker found false.
  return result == Result::Empty ? Variant() : Variant(false);
}

Variant RunCommand(NuvarMgr& self, const char* name, const Worker& worker, Result result) {
  // Tested before tRunning, so a command without a worker raises even while another one runs, and
  // no session is built for it.
  if (!worker.create) RaiseNotAvailable(std::string("The command ") + name);
  if (tRunning) return Refuse(std::string("The command ") + name, result);
  Guard running(tRunning);
  // Declared before the teardown block so that the worker outlives the session, and after the
  // guard so that the worker is released while tRunning is still 1.
  std::shared_ptr<platform::Object> obj;
  Variant answer;
  {
    // Without this, InitialiseObjects would see tRunning at 1 and refuse the command its own
    // session.
    Internal internal;
    self.InitialiseObjects();
  }
  // Created only now, so that the worker's constructor already finds the session objects.
  obj = worker.create();
  // An error from here goes straight to the caller: DestroyObjects is skipped, but the guard still
  // counts down, so the next command can start.
  answer = worker.run(*obj);
  {
    Internal internal;
    self.DestroyObjects();
  }
  switch (result) {
    case Result::False: return Variant(false);
    case Result::WorkerBoolean: return Variant(answer.ToBoolean());
    case Result::Empty: break;
  }
  return Variant();
  // obj, the command's reference to its worker, goes here: after DestroyObjects.
}

// The workers of this build, by command; a command without one is not in this build.
template <class W, void (W::*method)()>
Worker WorkerOf() {
  // The cast in run is unchecked, so run must only get an object from the create beside it; both
  // are bound to the same W here.
  return {[] { return std::make_shared<W>(); },
          [](platform::Object& w) {
            (static_cast<W&>(w).*method)();
            return Variant();
          }};
}

// A worker method with a Boolean result, which the command may pass on.
template <class W, bool (W::*method)()>
Worker BooleanWorkerOf() {
  return {[] { return std::make_shared<W>(); },
          [](platform::Object& w) { return Variant((static_cast<W&>(w).*method)()); }};
}

// ShowHelp passes the window handle 0.
Worker HelpWorker() {
  return {[] { return std::make_shared<clsHelp>(); },
          [](platform::Object& w) {
            platform::Long hwnd = 0;
            static_cast<clsHelp&>(w).ShowHelpOrv(hwnd);
            return Variant();
          }};
}

// Built at the first call, so SetWorker also works during static initialisation. All threads share
// this one table, unlike tRunning.
std::map<std::string, Worker>& Workers() {
  static std::map<std::string, Worker> workers = {
      {"LoadMetamodel", BooleanWorkerOf<clsOrvFileLoader, &clsOrvFileLoader::LoadMetamodel>()},
      {"CheckInstallation", BooleanWorkerOf<clsOrvFileLoader, &clsOrvFileLoader::CheckInstallation>()},
      {"ShowHelp", HelpWorker()},
      {"UpdateBIStoIIM", WorkerOf<clsBIS_IM, &clsBIS_IM::UpdateBIStoIIM>()},
      {"UpdateIIMtoBIS", WorkerOf<clsBIS_IM, &clsBIS_IM::UpdateIIMtoBIS>()},
      {"RefreshBIS_IM_Diagram", WorkerOf<clsBIS_IM, &clsBIS_IM::RefreshBIS_IM_Diagram>()},
      {"ConvertBSItoBISI", WorkerOf<clsBSItoII, &clsBSItoII::TransformBSIModel>()},
      {"ConvertBISItoISSI", WorkerOf<clsIItoISI, &clsIItoISI::TransformIIModel>()},
      {"InvokeBSCHelper", WorkerOf<clsSCHelper, &clsSCHelper::BSCHelper>()},
      {"InvokeISCHelper", WorkerOf<clsSCHelper, &clsSCHelper::ISCHelper>()},
      {"InvokeISSCHelper", WorkerOf<clsSCHelper, &clsSCHelper::ISSCHelper>()},
      {"InvokeTISCHelper", WorkerOf<clsSCHelper, &clsSCHelper::TISCHelper>()},
      {"InvokePBHelper", WorkerOf<clsLCPCHelper, &clsLCPCHelper::PBHelper>()},
      {"InvokePIHelper", WorkerOf<clsLCPCHelper, &clsLCPCHelper::PIHelper>()},
      {"InvokePISHelper", WorkerOf<clsLCPCHelper, &clsLCPCHelper::PISHelper>()},
      {"InvokePTIHelper", WorkerOf<clsLCPCHelper, &clsLCPCHelper::PTIHelper>()},
      {"CompareSolutions", WorkerOf<clsSolutionComparisonReport, &clsSolutionComparisonReport::CompareSolutionsOnDiagram>()},
      {"RunBISIOReport", WorkerOf<clsBISIO, &clsBISIO::RunBISIOReport>()},
  };
  return workers;
}

// An unknown name gets an empty entry, which RunCommand reports as not available. The Worker is
// passed by reference into the table, so a command's entry must not be replaced while that command
// runs.
Variant Run(NuvarMgr& self, const char* name, Result result) { return RunCommand(self, name, Workers()[name], result); }

}  // namespace

bool NuvarMgr::CommandRunning() { return tRunning > 0; }

NuvarMgr::Worker NuvarMgr::SetWorker(const std::string& command, Worker worker) {
  // For a command not in the table this answers an empty Worker. Setting an empty one makes the
  // command unavailable.
  return std::exchange(Workers()[command], std::move(worker));
}

// Answers False whenever it returns, whatever the worker answered.
Variant NuvarMgr::LoadMetamodel() { return Run(*this, "LoadMetamodel", Result::False); }
Variant NuvarMgr::CheckInstallation() { return Run(*this, "CheckInstallation", Result::WorkerBoolean); }
Variant NuvarMgr::ShowHelp() { return Run(*this, "ShowHelp", Result::Empty); }
Variant NuvarMgr::ConvertBSItoBISI() { return Run(*this, "ConvertBSItoBISI", Result::Empty); }
Variant NuvarMgr::ConvertBISItoISSI() { return Run(*this, "ConvertBISItoISSI", Result::Empty); }
Variant NuvarMgr::CompareSolutions() { return Run(*this, "CompareSolutions", Result::Empty); }
Variant NuvarMgr::UpdateBIStoIIM() { return Run(*this, "UpdateBIStoIIM", Result::Empty); }
Variant NuvarMgr::UpdateIIMtoBIS() { return Run(*this, "UpdateIIMtoBIS", Result::Empty); }
Variant NuvarMgr::RefreshBIS_IM_Diagram() { return Run(*this, "RefreshBIS_IM_Diagram", Result::Empty); }
Variant NuvarMgr::InvokeBSCHelper() { return Run(*this, "InvokeBSCHelper", Result::Empty); }
Variant NuvarMgr::InvokeISCHelper() { return Run(*this, "InvokeISCHelper", Result::Empty); }
Variant NuvarMgr::InvokeISSCHelper() { return Run(*this, "InvokeISSCHelper", Result::Empty); }
Variant NuvarMgr::InvokeTISCHelper() { return Run(*this, "InvokeTISCHelper", Result::Empty); }
Variant NuvarMgr::InvokePBHelper() { return Run(*this, "InvokePBHelper", Result::Empty); }
Variant NuvarMgr::InvokePIHelper() { return Run(*this, "InvokePIHelper", Result::Empty); }
Variant NuvarMgr::InvokePISHelper() { return Run(*this, "InvokePISHelper", Result::Empty); }
Variant NuvarMgr::InvokePTIHelper() { return Run(*this, "InvokePTIHelper", Result::Empty); }
Variant NuvarMgr::RunBISIOReport() { return Run(*this, "RunBISIOReport", Result::Empty); }

Variant NuvarMgr::InitialiseObjects() {
  // With tRunning 1 and tInternal false the call came from outside RunCommand, during a worker.
  // With tRunning 0 a caller may build a session of its own, which then stays until
  // DestroyObjects.
  if (tRunning && !tInternal) return Refuse("InitialiseObjects", Result::Empty);
  InitialiseSession();
  return Variant();
}

Variant NuvarMgr::DestroyObjects() {
  // Keeps a running worker's session from being torn down under it.
  if (tRunning && !tInternal) return Refuse("DestroyObjects", Result::Empty);
  DestroySession();
  return Variant();
}

namespace {
using Method = Variant (NuvarMgr::*)();
struct Member {
  const char* name;
  Method method;
};
// A new command needs a row here and a Workers entry under the same name. MemberNames answers the
// names in this order.
constexpr Member kMembers[] = {
    {"LoadMetamodel", &NuvarMgr::LoadMetamodel},
    {"CheckInstallation", &NuvarMgr::CheckInstallation},
    {"ShowHelp", &NuvarMgr::ShowHelp},
    {"ConvertBSItoBISI", &NuvarMgr::ConvertBSItoBISI},
    {"ConvertBISItoISSI", &NuvarMgr::ConvertBISItoISSI},
    {"CompareSolutions", &NuvarMgr::CompareSolutions},
    {"UpdateBIStoIIM", &NuvarMgr::UpdateBIStoIIM},
    {"UpdateIIMtoBIS", &NuvarMgr::UpdateIIMtoBIS},
    {"RefreshBIS_IM_Diagram", &NuvarMgr::RefreshBIS_IM_Diagram},
    {"InvokeBSCHelper", &NuvarMgr::InvokeBSCHelper},
    {"InvokeISCHelper", &NuvarMgr::InvokeISCHelper},
    {"InvokeISSCHelper", &NuvarMgr::InvokeISSCHelper},
    {"InvokeTISCHelper", &NuvarMgr::InvokeTISCHelper},
    {"InvokePBHelper", &NuvarMgr::InvokePBHelper},
    {"InvokePIHelper", &NuvarMgr::InvokePIHelper},
    {"InvokePISHelper", &NuvarMgr::InvokePISHelper},
    {"InvokePTIHelper", &NuvarMgr::InvokePTIHelper},
    {"RunBISIOReport", &NuvarMgr::RunBISIOReport},
    {"InitialiseObjects", &NuvarMgr::InitialiseObjects},
    {"DestroyObjects", &NuvarMgr::DestroyObjects},
};
}  // namespace

Variant NuvarMgr::Invoke(const std::string& member, std::vector<Variant>& args) {
  for (auto& m : kMembers) {
    // Compares the text exactly, upper and lower case included.
    if (member != m.name) continue;
    // No member takes arguments, so even one is an error, reported before the method is called.
    if (!args.empty()) RaiseWrongArgumentCount(member, kAddinSource);
    return (this->*m.method)();
  }
  throw platform::AutomationError(platform::kErrNoSuchMember,
                                  "Object doesn't support this property or method: NuvarMgr." + member, kAddinSource);
}

std::vector<std::string> NuvarMgr::MemberNames() const {
  std::vector<std::string> out;
  for (auto& m : kMembers) out.emplace_back(m.name);
  return out;
}

}  // namespace nuvar
