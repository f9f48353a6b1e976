#include "host/clsStatusMgr.h"

#include "host/clsDisplay.h"
#include "host/clsUtils.h"
#include "platform/dialogs.h"

namespace nuvar {

clsStatusMgr::~clsStatusMgr() {
  if (log_.empty()) return;
  try {
    OrvMsgBox("There were errors, review the error log.", platform::kIconStop, kProductTitle);
    DisplayErrors();
  } catch (...) {
    // A teardown must not throw; the tool has gone or refused the window.
  }
}

void clsStatusMgr::LogError(const std::string& strError) {
  log_ += strError;
  log_ += kCrLf;
}

platform::Long clsStatusMgr::OrvMsgBox(const std::string& Prompt, platform::Long Buttons, const std::string& Title,
                                       const std::string& HelpFile, platform::Long Context) {
  return platform::Dialogs().MsgBox(Prompt, Buttons, Title, HelpFile, Context);
}

void clsStatusMgr::DisplayErrors() {
  bool created = false;
  if (!gDisplay) {
    gDisplay = std::make_shared<clsDisplay>();
    gDisplay->StartLogging("Error Log");
    created = true;
  }
  gDisplay->LogItem("ERROR LOG", 0);
  gDisplay->LogItem(log_, 1);
  if (created) gDisplay.reset();
}

bool clsStatusMgr::SetStatus(const std::string& strMessage) {
  try {
    if (gApp) gApp->WriteStatusLine(strMessage);
    platform::DoEvents();
    return true;
  } catch (const platform::AutomationError& e) {
    // A failure inside this handler (no string resource) goes to the caller.
    OrvMsgBox(LocalString(1) + kCrLf + e.description, platform::kIconStop, kProductTitle);
    return false;
  }
}

}  // namespace nuvar
