/*
 * Holds the session's shared references for the current thread, builds and releases them in a
 * fixed order, and finds the folder of the add-in library.
 */
#include "host/session.h"

#include <dlfcn.h>

#include <filesystem>

#include "host/clsDisplay.h"
#include "host/clsStatusMgr.h"
#include "host/clsUtils.h"

namespace nuvar {

thread_local std::shared_ptr<host::IApplication> gApp;
thread_local std::shared_ptr<host::IOrvImf> gImf;
thread_local std::shared_ptr<clsStatusMgr> gStatusMgr;
thread_local std::shared_ptr<clsDisplay> gDisplay;
thread_local std::shared_ptr<clsUtils> gUtils;

void InitialiseSession() {
  gApp = platform::CreateObjectAs<host::IApplication>("Orv2001.Application");
  gImf = gApp->Interface("IOrvImf");
  gStatusMgr = std::make_shared<clsStatusMgr>();
  gDisplay = std::make_shared<clsDisplay>();
  // Comes last because the clsUtils constructor reports through gStatusMgr. If it raises, the four
  // references before it stay set until DestroySession.
  gUtils = std::make_shared<clsUtils>();
}

void DestroySession() {
  gUtils.reset();
  gDisplay.reset();
  // Released while gApp and gImf are still set, so its teardown can reach the tool.
  gStatusMgr.reset();
  gApp.reset();
  gImf.reset();
}

std::string AddinFolder() {
  // The library that holds this very function, wherever it was loaded from.
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&AddinFolder), &info) || !info.dli_fname)
    throw platform::AutomationError(platform::kErrPathFile, "the add-in folder cannot be found");
  std::error_code ec;
  // Symbolic links are resolved, so the folder is that of the real library file.
  auto path = std::filesystem::canonical(info.dli_fname, ec);
  if (ec) path = std::filesystem::absolute(info.dli_fname);
  return path.parent_path().string();
}

}  // namespace nuvar
