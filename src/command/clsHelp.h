// clsHelp opens the add-in's help file "orv-sln-nuvar.chm" through the tool's
// own help entry point: the function OrvWinHelp of the tool's library
// "OrvDesign.so", loaded by file name from the current folder after the
// tool's program folder has been made current.
#pragma once

#include <string>

#include "platform/automation.h"

namespace nuvar {

inline constexpr const char* kHelpFile = "orv-sln-nuvar.chm";
inline constexpr const char* kToolHelpLibrary = "OrvDesign.so";
inline constexpr const char* kToolHelpFunction = "OrvWinHelp";

class clsHelp : public platform::Object {
 public:
  // Hands the help file to the tool's help entry point (command 1, data 0),
  // with the tool's program folder current during the call and the add-in
  // folder current after it. A failure shows one stop box (localised string
  // 1 and the description) and ends it; after a failure past the change of
  // folder the tool's program folder stays current.
  void ShowHelpOrv(platform::Long& hwnd);

 private:
  // True: the tool's drive and program folder become current; False: the
  // add-in folder's drive and the add-in folder.
  void SetCurrentFolder(bool& blnToolFolder);
};

// gApp.GetExePath: the tool's program folder.
std::string GetToolExePath();
// The drive of the tool's program folder: its first character and ":".
std::string GetToolDrive();

}  // namespace nuvar
