/*
 * Opens the add-in's help by calling a function in a library of the tool. ShowHelpOrv first makes
 * the tool's program folder current, because ToolLibrary looks for its file in the current folder.
 * It then resolves the function, passes it the full path of the help file and goes back to the
 * add-in folder. An automation error on the way ends in one handler, which shows a box if there is
 * a status manager.
 */
#include "command/clsHelp.h"

#include <dlfcn.h>

#include <cstdint>
#include <filesystem>

#include "host/clsStatusMgr.h"
#include "host/clsUtils.h"
#include "host/session.h"
#include "platform/dialogs.h"
#include "platform/folders.h"

namespace nuvar {

namespace {

using EntryPoint = std::int32_t (*)(std::int32_t, const char*, std::int32_t, std::int32_t);

// The tool's library, loaded by its file name from the current folder for the
// one call and released after it.
class ToolLibrary {
 public:
  ToolLibrary() {
    const std::string path = std::string("./") + kToolHelpLibrary;
    // Checked first so that an absent file gets its own error, apart from a file that exists but
    // cannot be loaded.
    if (!std::filesystem::exists(path))
      throw platform::AutomationError(platform::kErrFileNotFound, std::string("File not found: ") + kToolHelpLibrary);
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* why = dlerror();
      throw platform::AutomationError(platform::kErrLibraryLoad, std::string("Error in loading DLL: ") + kToolHelpLibrary +
                                              (why ? std::string(" (") + why + ")" : std::string()));
    }
  }
  // Runs only for a fully constructed object, so the handle is not null here: a failed load throws
  // from the constructor.
  ~ToolLibrary() { dlclose(handle_); }
  ToolLibrary(const ToolLibrary&) = delete;
  ToolLibrary& operator=(const ToolLibrary&) = delete;

  EntryPoint Function(const char* name) {
    void* fn = dlsym(handle_, name);
    if (!fn)
      throw platform::AutomationError(platform::kErrNoEntryPoint, std::string("Can't find DLL entry point ") + name + " in " +
                                               kToolHelpLibrary);
    return reinterpret_cast<EntryPoint>(fn);
  }

 private:
  void* handle_ = nullptr;
};

}  // namespace

std::string GetToolExePath() { return gApp->GetExePath(); }

std::string GetToolDrive() { return GetToolExePath().substr(0, 1) + ":"; }

void clsHelp::ShowHelpOrv(platform::Long& hwnd) {
  try {
    const std::string folder = AddinFolder() + "/";
    bool toolFolder = true;
    SetCurrentFolder(toolFolder);
    {
      // The inner block unloads the library before the folder is changed back. The pointer in help
      // is valid only while library lives.
      ToolLibrary library;
      EntryPoint help = library.Function(kToolHelpFunction);
      // Paths are in the system's 8-bit code page: UTF-8 here.
      const std::string path = folder + kHelpFile;
      help(hwnd, path.c_str(), 1, 0);
    }
    toolFolder = false;
    SetCurrentFolder(toolFolder);
  } catch (const platform::AutomationError& e) {
    if (gStatusMgr)
      gStatusMgr->OrvMsgBox(LocalString(1) + kCrLf + e.description, platform::kButtonsOK | platform::kIconStop,
                            kProductTitle);
  }
}

void clsHelp::SetCurrentFolder(bool& blnToolFolder) {
  if (blnToolFolder) {
    platform::ChDrive(GetToolDrive());
    platform::ChDir(GetToolExePath());
  } else {
    const std::string folder = AddinFolder();
    platform::ChDrive(folder.substr(0, 1) + ":");
    platform::ChDir(folder);
  }
}

}  // namespace nuvar
