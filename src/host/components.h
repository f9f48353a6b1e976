// The tool's components that the add-in creates by ProgID: utilities, directory
// utilities, string resources and the display (log) window.
#pragma once

#include <string>

#include "platform/automation.h"

namespace host {

using platform::Integer;
using platform::Long;
using platform::Variant;

// "OrvVBUtils.OrvUtilities"
class IOrvUtilities : public platform::Object {
 public:
  // Writes a setting of the tool; answers the tool's truth value.
  virtual Variant OrvSetSetting(std::string& key, std::string& value, std::string& section) = 0;
  // A setting of the tool (key, section); the empty text when it has none.
  virtual std::string OrvGetSetting(std::string& key, std::string& section) = 0;
  // The text, in double quotes (inner quotes doubled) when it holds a full
  // stop, a double quote or a leading or trailing blank; always quoted when
  // option is True.
  virtual std::string OrvQuoteIfNeeded(std::string& text, bool& option) = 0;
};

// "OrvVBUtils.OrvDUtilsVB"
class IOrvDUtilsVB : public platform::Object {
 public:
  virtual std::string OrvDUtilsVB_ReadFileLocation(std::string& file, bool create, bool& found) = 0;
};

// "OrvXRes.Resource"
class IOrvXRes : public platform::Object {
 public:
  virtual void SetStringtablePath(std::string& folder) = 0;
  // Raises for a number the string tables lack.
  virtual std::string GetLocalString(Long number) = 0;
  virtual std::string FormatLocalString(const std::string& format, const Variant& value) = 0;
};

// "Orv2001.OrvDisplay"
class IOrvDisplay : public platform::Object {
 public:
  virtual void StartLog(const std::string& title, const std::string& font, Integer a, Integer b, Long c) = 0;
  virtual void LogText(const std::string& text) = 0;
  virtual void StopLog(Integer how) = 0;
};

}  // namespace host
