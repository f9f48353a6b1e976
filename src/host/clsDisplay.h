// A thin wrapper of the tool's display (log) window, "Orv2001.OrvDisplay".
// Its teardown closes the log (StopLog 1), whether or not one was started.
#pragma once

#include <memory>
#include <string>

#include "host/components.h"

namespace nuvar {

class clsDisplay : public platform::Object {
 public:
  // Creates the tool's display object; raises when the tool has none.
  clsDisplay();
  ~clsDisplay() override;

  // StartLog(title, "Arial", 1, 8, 0).
  void StartLogging(const std::string& strTitle);
  // lngIndents tabs (none when 0 or negative), the text, a carriage return and line feed.
  void LogItem(const std::string& strText, platform::Long lngIndents);

 private:
  std::shared_ptr<host::IOrvDisplay> display_;
};

}  // namespace nuvar
