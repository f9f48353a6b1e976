// clsOrvFileLoader installs the framework's files into the tool and into the
// open encyclopedia: LoadMetamodel runs the whole installation (user
// properties, declarations, browser tabs, images, framework settings, then a
// reopen of the encyclopedia and its metamodel); CheckInstallation merges the
// add-in's framework catalogue and framework folders into the tool's. Every
// source file lies in the add-in folder. Each operation reports its outcome
// to the user itself (status texts and message boxes) through the session.
#pragma once

#include <string>

#include "platform/automation.h"

namespace nuvar {

// The tool setting that bounds the wait for the encyclopedia to open again
// (seconds, in the section "Framework"), and the wait when it is not set.
inline constexpr const char* kReopenTimeoutKey = "Reopen Timeout";
inline constexpr double kDefaultReopenTimeout = 60;

class clsOrvFileLoader : public platform::Object {
 public:
  // The installation sequence: two questions, the framework files into the
  // encyclopedia's file store, the declaration "Nuvarv4", the settings, then
  // the encyclopedia closed, reopened (waited for at most the "Reopen
  // Timeout" setting) and given its definitions file, and the tool's menu
  // command 30005. Answers False; its outcome is told to the user. A failure
  // of the menu command passes to the caller.
  bool LoadMetamodel();
  // Merges the add-in's catalogue "framework/orvframework.xml" into the tool's;
  // True exactly when the merge went through without a failure.
  bool CheckInstallation();
  // Copies one file of the add-in folder into the encyclopedia's file store
  // under its name; True when the tool answered 0. The code 203 (source
  // unreadable) is shown in a stop box; failures of the tool pass to the caller.
  bool LoadFileToEncy(const std::string& strFileInAppPathToLoad);

 private:
  // Makes sure "ORVDECLAR.CFG" declares the name; reports its own failures.
  void MergeDeclarations(const std::string& name);
  // Copies every file of the add-in's "images" folder into the file store as
  // "images\<name>"; reports its own failures.
  void LoadImages();
  // The catalogue merge of CheckInstallation, from a path relative to the add-in folder.
  bool MergeFrameworkCatalogue(const std::string& relativePath);
  // Waits until the tool has an encyclopedia open again, yielding to the
  // message loop; False (after a stop box) when the wait timed out.
  bool WaitForEncyclopedia(const std::string& name);
};

}  // namespace nuvar
