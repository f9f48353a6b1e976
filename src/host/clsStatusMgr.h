// The status manager (gStatusMgr): message boxes, the status line and the
// per-command error log. Its teardown shows the collected errors.
#pragma once

#include <string>

#include "host/session.h"
#include "platform/automation.h"

namespace nuvar {

class clsStatusMgr : public platform::Object {
 public:
  clsStatusMgr() = default;
  // When errors were logged: the box "There were errors, review the error
  // log." (stop icon, product title), then DisplayErrors. Never throws.
  ~clsStatusMgr() override;

  // Appends the text and a carriage return and line feed to the error log.
  void LogError(const std::string& strError);
  // The system message box with exactly these arguments; answers the button pressed.
  platform::Long OrvMsgBox(const std::string& Prompt, platform::Long Buttons = 0, const std::string& Title = "",
                           const std::string& HelpFile = "", platform::Long Context = 0);
  // Writes the error log into a display window ("Error Log" when the session has none).
  void DisplayErrors();
  // Writes the status line (when gApp is set) and yields to the message loop;
  // True, or False after a failure, which it reports in a stop box.
  bool SetStatus(const std::string& strMessage);

  const std::string& errorLog() const { return log_; }

 private:
  std::string log_;
};

}  // namespace nuvar
