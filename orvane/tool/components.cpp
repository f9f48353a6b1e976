/*
 * Implements the components that add-ins create by ProgID, and the list of log windows that one of
 * them writes to. The display object turns start, text and stop calls into events on that shared
 * list, where closed windows stay so that their numbers remain valid. The settings and
 * file-location objects pass their work to the running tool and its home. The string resource
 * needs a folder before a lookup can succeed. Registration ties the factories to one tool without
 * keeping that tool alive.
 */
#include "orvane/tool/components.h"

#include <filesystem>
#include <fstream>

#include "orvane/model/names.h"
#include "orvane/tool/table_lines.h"

namespace orvane {

std::size_t Displays::Open(const std::string& title) {
  // Windows are only ever added, so an index is a lasting number: the first window is 0. The
  // reference given to onOpen points into the vector and may dangle after the next Open.
  windows_.push_back({title, {}, true});
  if (onOpen) onOpen(windows_.back());
  return windows_.size() - 1;
}

void Displays::Append(std::size_t window, const std::string& text) {
  // at() throws std::out_of_range for a number that Open never gave out.
  LogWindow& w = windows_.at(window);
  w.text += text;
  if (onText) onText(w, text);
}

void Displays::Close(std::size_t window) {
  LogWindow& w = windows_.at(window);
  // A second Close of the same window ends here, so onClose runs once per window.
  if (!w.open) return;
  w.open = false;
  if (onClose) onClose(w);
}

void OrvDisplay::StartLog(const std::string& title, const std::string&, host::Integer, host::Integer, host::Long) {
  // A log still running is closed first, so one display object has at most one open window.
  if (started_) displays_->Close(window_);
  window_ = displays_->Open(title);
  started_ = true;
}

void OrvDisplay::LogText(const std::string& text) {
  // This also holds after StopLog, which clears started_: late text opens a fresh "Log" window and
  // does not reopen the old one.
  if (!started_) {
    window_ = displays_->Open("Log");
    started_ = true;
  }
  displays_->Append(window_, text);
}

void OrvDisplay::StopLog(host::Integer) {
  if (started_) displays_->Close(window_);
  started_ = false;
}

host::Variant OrvUtilities::OrvSetSetting(std::string& key, std::string& value, std::string& section) {
  // Only the key and the section must be non-empty; an empty value is stored like any other.
  if (key.empty() || section.empty()) Raise("a setting needs a key and a section", platform::kErrInvalidCall);
  return host::Variant(tool_->settings().Set(section, key, value));
}

std::string OrvUtilities::OrvGetSetting(std::string& key, std::string& section) {
  // A setting that does not exist reads as empty text, the same as one stored empty.
  return tool_->settings().Get(section, key).value_or("");
}

std::string OrvUtilities::OrvQuoteIfNeeded(std::string& text, bool& option) { return QuoteIfNeeded(text, option); }

std::string OrvDUtilsVB::OrvDUtilsVB_ReadFileLocation(std::string& file, bool, bool& found) {
  std::string path = home_.FileLocation(file);
  // The path is returned whether or not something exists there; only found tells the two cases
  // apart.
  found = std::filesystem::exists(path);
  return path;
}

// The lines are parsed into a local map that replaces the members at the very end, so an error on
// the way leaves the former folder and strings in use. When a number occurs twice, the later line
// wins.
void OrvXRes::SetStringtablePath(std::string& folder) {
  std::string path = folder + "/" + kStringTableFile;
  // What cannot be read as a file (a folder of that name, a file that fails
  // to read) is as missing as no file: never an empty table.
  std::error_code ec;
  std::ifstream in;
  // With an error_code the check answers false instead of throwing, so a path that cannot be
  // examined reaches the same Raise as a missing file.
  if (std::filesystem::is_regular_file(path, ec)) in.open(path);
  if (!in.is_open() || !in) Raise("the string tables " + path + " cannot be read", kErrStringTables);
  std::map<host::Long, std::string> strings;
  ForEachTableLine(in, [&](const std::string& line, int n) {
    auto tab = line.find('\t');
    host::Long number = 0;
    try {
      std::size_t used = 0;
      // The digits must reach exactly to the tab: "19<TAB>text" gives used 2 and tab 2, while
      // "19x<TAB>text" gives 2 against 3 and is refused. Text without digits or a number too large
      // makes stoi throw, which ends in the same error.
      number = std::stoi(line.substr(0, tab), &used);
      if (tab == std::string::npos || used != tab) throw std::invalid_argument("");
    } catch (const std::exception&) {
      Raise(path + ":" + std::to_string(n) + ": expected <number><TAB><text>", kErrStringTables);
    }
    std::string text;
    for (std::size_t i = tab + 1; i < line.size(); ++i) {
      // A backslash before any character other than r, n or t yields that character, so a doubled
      // one gives a single backslash. A backslash that ends the line is kept.
      if (line[i] == '\\' && i + 1 < line.size()) {
        char e = line[++i];
        text += e == 'r' ? '\r' : e == 'n' ? '\n' : e == 't' ? '\t' : e;
      } else {
        text += line[i];
      }
    }
    strings[number] = std::move(text);
  });
  // bad() is set by a read error but not by the end of the file, so a table cut short is refused
  // before the members change.
  if (in.bad()) Raise("the string tables " + path + " cannot be read", kErrStringTables);
  folder_ = folder;
  strings_ = std::move(strings);
}

std::string OrvXRes::GetLocalString(host::Long number) {
  auto it = strings_.find(number);
  if (it == strings_.end())
    Raise("string " + std::to_string(number) + " is not in the string tables" + (folder_.empty() ? "" : " of " + folder_),
          kErrNoSuchString);
  return it->second;
}

std::string OrvXRes::FormatLocalString(const std::string& format, const host::Variant& value) {
  std::string v = value.ToText();
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // Only the format is scanned, so a "%1" inside the value stays as it is. "%10" becomes the
    // value followed by 0, and a lone "%" at the end is copied.
    if (format.compare(i, 2, "%1") == 0) {
      out += v;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

void RegisterComponents(const std::shared_ptr<Tool>& tool, const std::shared_ptr<Displays>& displays) {
  // The factories hold the tool weakly: a shared pointer here would keep it alive for as long as
  // it is registered. Once the tool is gone they answer null. The window list, by contrast, is
  // held strongly.
  std::weak_ptr<Tool> weak = tool;
  platform::RegisterProgID("Orv2001.OrvDisplay", [displays] { return std::make_shared<OrvDisplay>(displays); });
  platform::RegisterProgID("OrvVBUtils.OrvUtilities", [weak]() -> platform::ObjectPtr {
    auto t = weak.lock();
    return t ? std::make_shared<OrvUtilities>(t) : nullptr;
  });
  platform::RegisterProgID("OrvVBUtils.OrvDUtilsVB", [weak]() -> platform::ObjectPtr {
    auto t = weak.lock();
    return t ? std::make_shared<OrvDUtilsVB>(t->home()) : nullptr;
  });
  platform::RegisterProgID("OrvXRes.Resource", [] { return std::make_shared<OrvXRes>(); });
}

void UnregisterComponents() {
  // These ids must match those bound in RegisterComponents; one left out here would stay
  // registered.
  for (const char* id : {"Orv2001.OrvDisplay", "OrvVBUtils.OrvUtilities", "OrvVBUtils.OrvDUtilsVB", "OrvXRes.Resource"})
    platform::UnregisterProgID(id);
}

}  // namespace orvane
