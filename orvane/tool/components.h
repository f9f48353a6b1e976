// The tool's components that add-ins create by ProgID:
//   "Orv2001.OrvDisplay"        a display (log) window per StartLog
//   "OrvVBUtils.OrvUtilities"   settings and name quoting
//   "OrvVBUtils.OrvDUtilsVB"    where the tool keeps its files
//   "OrvXRes.Resource"          localised strings from string tables
// RegisterComponents binds them to a running tool.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/components.h"
#include "orvane/tool/tool.h"

namespace orvane {

// A display window of the tool: its title and the text logged into it.
struct LogWindow {
  std::string title;
  std::string text;
  bool open = true;
};

// The display windows of a tool; observers see each event as it happens.
class Displays {
 public:
  // Opens a window and answers its number.
  std::size_t Open(const std::string& title);
  void Append(std::size_t window, const std::string& text);
  void Close(std::size_t window);
  const std::vector<LogWindow>& windows() const { return windows_; }

  std::function<void(const LogWindow&)> onOpen;
  std::function<void(const LogWindow&, const std::string& text)> onText;
  std::function<void(const LogWindow&)> onClose;

 private:
  std::vector<LogWindow> windows_;
};

class OrvDisplay final : public host::IOrvDisplay {
 public:
  explicit OrvDisplay(std::shared_ptr<Displays> displays) : displays_(std::move(displays)) {}
  void StartLog(const std::string& title, const std::string& font, host::Integer a, host::Integer b,
                host::Long c) override;
  // Text logged before any StartLog goes to a window titled "Log".
  void LogText(const std::string& text) override;
  // Closes the window; does nothing when none was opened.
  void StopLog(host::Integer how) override;

 private:
  std::shared_ptr<Displays> displays_;
  bool started_ = false;
  std::size_t window_ = 0;
};

class OrvUtilities final : public host::IOrvUtilities {
 public:
  explicit OrvUtilities(std::shared_ptr<Tool> tool) : tool_(std::move(tool)) {}
  host::Variant OrvSetSetting(std::string& key, std::string& value, std::string& section) override;
  std::string OrvGetSetting(std::string& key, std::string& section) override;
  std::string OrvQuoteIfNeeded(std::string& text, bool& option) override;

 private:
  std::shared_ptr<Tool> tool_;
};

class OrvDUtilsVB final : public host::IOrvDUtilsVB {
 public:
  explicit OrvDUtilsVB(Home home) : home_(std::move(home)) {}
  std::string OrvDUtilsVB_ReadFileLocation(std::string& file, bool create, bool& found) override;

 private:
  Home home_;
};

// String tables: the file "OrvXRes.tbl" of the folder given to
// SetStringtablePath, one string a line: "<number><TAB><text>", with \r, \n,
// \t and \\ written as escapes; '#' starts a comment line. FormatLocalString
// puts the value in place of each "%1".
inline constexpr const char* kStringTableFile = "OrvXRes.tbl";

class OrvXRes final : public host::IOrvXRes {
 public:
  void SetStringtablePath(std::string& folder) override;
  std::string GetLocalString(host::Long number) override;
  std::string FormatLocalString(const std::string& format, const host::Variant& value) override;

 private:
  std::string folder_;
  std::map<host::Long, std::string> strings_;
};

// Registers the four components for a tool; Unregister removes them.
void RegisterComponents(const std::shared_ptr<Tool>& tool, const std::shared_ptr<Displays>& displays);
void UnregisterComponents();

}  // namespace orvane
