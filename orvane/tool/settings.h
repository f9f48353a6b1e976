// The tool's settings file: sections of keys and values, kept in the tool's
// home folder. Keys and sections compare without regard to letter case. Every
// write rewrites the file through a temporary file, so a crash leaves the old
// or the new file, never half of one.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvane {

class Settings {
 public:
  explicit Settings(std::string path);
  // Reads the file again; a missing file is an empty one. Raises AutomationError
  // naming the file and line for a malformed line.
  void Load();
  std::optional<std::string> Get(const std::string& section, const std::string& key) const;
  // Sets a value and writes the file; false when the file cannot be written.
  bool Set(const std::string& section, const std::string& key, const std::string& value);
  const std::string& path() const { return path_; }

 private:
  struct Entry {
    std::string key, value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  bool Save() const;

  std::string path_;
  std::vector<Section> sections_;
};

// How long a write waits for another program's write to an encyclopedia to
// end, in milliseconds: the setting BusyTimeout of the section Encyclopedia,
// in seconds (fractions allowed), 5 when it is not set. Raises naming the
// settings file when it is not a number of seconds from 0 to 3600.
int BusyTimeoutMs(const Settings& settings);

// The file name of the tool's help entry point library; it exports OrvWinHelp.
inline constexpr const char* kHelpLibrary = "OrvDesign.so";

// The tool's home folder (ORVANE_HOME, default ~/.local/share/orvane): its
// settings file, its framework catalogue with framework folders, and its
// program folder with the help entry point.
struct Home {
  std::string root;
  std::string SettingsFile() const { return root + "/settings.ini"; }
  std::string Catalogue() const { return root + "/orvframework.xml"; }
  std::string ProgramFolder() const { return root + "/program"; }
  // Where the tool keeps one of its own files (the home folder).
  std::string FileLocation(const std::string& file) const { return root + "/" + file; }

  // The home of this process: ORVANE_HOME or the default.
  static Home FromEnvironment();
  // Makes the folders and the files a new home needs (an empty catalogue,
  // the settings file); leaves existing ones alone. Installs the tool's help
  // entry point (kHelpLibrary, from the folder of the running program) into
  // the program folder when it is missing there or older.
  void Prepare() const;

 private:
  void InstallHelpLibrary() const;
};

}  // namespace orvane
