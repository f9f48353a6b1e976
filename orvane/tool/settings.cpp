/*
 * Keeps the tool's settings and sets up its home folder. Settings holds the file as ordered
 * sections of entries: Load fills them, Get searches them, and Set changes them and writes them
 * all back through Save. BusyTimeoutMs reads one setting through Get and checks it. Home derives
 * its paths from root, and Prepare creates what is absent before it installs the help library.
 */
#include "orvane/tool/settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "orvane/model/encyclopedia.h"
#include "orvane/model/names.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {
// Carriage returns count as blanks, so files with CRLF line ends read the same as others.
std::string Trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}
}  // namespace

int BusyTimeoutMs(const Settings& settings) {
  auto text = settings.Get("Encyclopedia", "BusyTimeout");
  if (!text) return sql::kDefaultBusyTimeoutMs;
  // Text that is not a number leaves the -1 in place and so ends in the same error as a value out
  // of range.
  double seconds = -1;
  try {
    seconds = host::Variant(Trim(*text)).ToDouble();
  } catch (const platform::AutomationError&) {
  }
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  if (!(seconds >= 0 && seconds <= 3600))
    Raise(settings.path() + ": [Encyclopedia] BusyTimeout must be a number of seconds from 0 to 3600, not \"" + *text +
          "\"");
  // Adding 0.5 rounds to the nearest millisecond: 0.0127 seconds gives 13. The upper limit gives
  // 3,600,000, which fits an int.
  return static_cast<int>(seconds * 1000 + 0.5);
}

Settings::Settings(std::string path) : path_(std::move(path)) {}

void Settings::Load() {
  sections_.clear();
  std::ifstream in(path_);
  if (!in) return;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[') {
      if (t.back() != ']') Raise(path_ + ":" + std::to_string(n) + ": a section heading must end with ]");
      sections_.push_back({Trim(t.substr(1, t.size() - 2)), {}});
      continue;
    }
    // The first equals sign splits the line, so "a=b=c" is the key "a" with the value "b=c". An
    // entry before any section heading is an error, since there is no section to hold it.
    auto eq = t.find('=');
    if (eq == std::string::npos || sections_.empty())
      Raise(path_ + ":" + std::to_string(n) + ": expected [section] or key=value");
    sections_.back().entries.push_back({Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))});
  }
}

std::optional<std::string> Settings::Get(const std::string& section, const std::string& key) const {
  // When sections share a name, the search goes on into the later ones if the first lacks the key.
  // Set adds to the first of them, so its value is the one found here.
  for (auto& s : sections_)
    if (FoldKey(s.name) == FoldKey(section))
      for (auto& e : s.entries)
        if (FoldKey(e.key) == FoldKey(key)) return e.value;
  return std::nullopt;
}

bool Settings::Set(const std::string& section, const std::string& key, const std::string& value) {
  // A line break would end the line early; an equals sign in a key would move
  // the rest into the value: the file would not read back as written.
  auto breaks = [](const std::string& t) { return t.find_first_of("\r\n") != std::string::npos; };
  if (breaks(section) || breaks(key) || breaks(value) || key.empty() || key.find('=') != std::string::npos)
    return false;
  // The entry Get reads: the first of that key in the first section of that name.
  Section* sec = nullptr;
  for (auto& s : sections_)
    if (FoldKey(s.name) == FoldKey(section)) {
      sec = &s;
      break;
    }
  if (!sec) {
    sections_.push_back({section, {}});
    sec = &sections_.back();
  }
  Entry* entry = nullptr;
  for (auto& e : sec->entries)
    if (FoldKey(e.key) == FoldKey(key)) {
      entry = &e;
      break;
    }
  if (entry) entry->value = value;
  else sec->entries.push_back({key, value});
  return Save();
}

bool Settings::Save() const {
  std::error_code ec;
  fs::create_directories(fs::path(path_).parent_path(), ec);
  std::string tmp = path_ + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) return false;
    for (auto& s : sections_) {
      out << '[' << s.name << "]\n";
      for (auto& e : s.entries) out << e.key << '=' << e.value << '\n';
      out << '\n';
    }
    // Write errors must surface before the rename, or an incomplete file would replace the good
    // one. The enclosing block also closes the stream first.
    out.flush();
    if (!out) return false;
  }
  fs::rename(tmp, path_, ec);
  return !ec;
}

Home Home::FromEnvironment() {
  // An empty variable counts as unset. ORVANE_HOME is used as it stands, while the other bases get
  // "/orvane" appended.
  if (const char* h = std::getenv("ORVANE_HOME"); h && *h) return Home{h};
  std::string base;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) base = x;
  else if (const char* home = std::getenv("HOME"); home && *home) base = std::string(home) + "/.local/share";
  else base = fs::temp_directory_path().string();
  return Home{base + "/orvane"};
}

void Home::Prepare() const {
  std::error_code ec;
  fs::create_directories(root, ec);
  // The program folder lies inside root, so this call also fails when root could not be made, and
  // checking ec once is enough.
  fs::create_directories(ProgramFolder(), ec);
  if (ec) Raise("cannot make the tool's home folder " + root + ": " + ec.message());
  if (!fs::exists(Catalogue())) {
    std::ofstream out(Catalogue());
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Frameworks>\n</Frameworks>\n";
  }
  if (!fs::exists(SettingsFile())) {
    std::ofstream out(SettingsFile());
    out << "[Framework]\n\n";
  }
  InstallHelpLibrary();
}

void Home::InstallHelpLibrary() const {
  // The programs of the tool and its help library are built into one folder.
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return;
  fs::path source = exe.parent_path() / kHelpLibrary;
  fs::path target = fs::path(ProgramFolder()) / kHelpLibrary;
  if (!fs::is_regular_file(source, ec)) return;
  // A copy of equal size that is no older than the source is kept. Errors in this method are not
  // raised, so Prepare succeeds without the library.
  if (fs::exists(target, ec) && fs::file_size(target, ec) == fs::file_size(source, ec) &&
      fs::last_write_time(target, ec) >= fs::last_write_time(source, ec))
    return;
  // Copied beside the target and renamed over it: a library is never seen half-written.
  fs::path part = target;
  part += ".part";
  fs::copy_file(source, part, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(part, target, ec);
  // Reached with an error after a failed copy or rename; the partial file is then removed.
  if (ec) fs::remove(part, ec);
}

}  // namespace orvane
