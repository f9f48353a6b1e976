// `nuvar files` and `nuvar settings`: the encyclopedia's file store and the
// tool's settings, as they are.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "cli/commands.h"
#include "orvane/model/names.h"
#include "orvane/tool/settings.h"

namespace nuvar::cli {

namespace fs = std::filesystem;

void Files(const std::string& encyclopedia, std::ostream& out) {
  auto ency = OpenEncyclopedia(encyclopedia, Access::Read);
  // The names are sorted here, so the listing does not depend on the order in which the store
  // gives them.
  auto names = ency->store().Files();
  std::sort(names.begin(), names.end());
  std::size_t width = 0;
  // The first pass finds the longest name, the second pads to it plus two: with names of 5 and 9
  // bytes, both sizes start after 11.
  for (auto& n : names) width = std::max(width, n.size());
  for (auto& n : names) {
    auto content = ency->store().ReadFile(n);
    // A name for which the store gives no content is listed with size 0.
    out << n << std::string(width - n.size() + 2, ' ') << (content ? content->size() : 0) << "\n";
  }
}

void ExportFile(const std::string& encyclopedia, const std::string& name, const std::string& file, std::ostream& out) {
  // Checked before the encyclopedia is opened, so a refused target costs no read.
  RefuseEncyclopediaAsOutput(encyclopedia, file);
  auto ency = OpenEncyclopedia(encyclopedia, Access::Read);
  auto content = ency->store().ReadFile(name);
  if (!content) throw BadInput(encyclopedia + ": the file store has no file \"" + name + "\" (nuvar files lists them)");
  if (file == "-") {
    // Only the content goes out, without the closing line, so that a pipe receives the file's
    // exact bytes.
    out << *content;
    return;
  }
  WriteOutputFile(encyclopedia, file, *content);
  out << "Wrote " << name << " (" << content->size() << " bytes) to " << file << "\n";
}

void PrintSettings(const std::string& section, std::ostream& out) {
  orvane::Home home = orvane::Home::FromEnvironment();
  std::error_code ec;
  if (!fs::exists(home.SettingsFile(), ec)) {
    // Without a settings file the full listing is empty and succeeds; only a named section is an
    // error.
    if (!section.empty()) throw BadInput(home.SettingsFile() + ": the tool has no settings yet");
    return;
  }
  std::ifstream in(home.SettingsFile());
  if (!in) throw BadInput(home.SettingsFile() + ": cannot be read");
  // The file is read as the tool reads it, so a malformed one is named here too.
  orvane::Settings settings(home.SettingsFile());
  settings.Load();
  // With no section asked for, both flags start true: every setting is printed and the error at
  // the end cannot arise.
  bool found = section.empty();
  bool inSection = section.empty();
  std::string line;
  while (std::getline(in, line)) {
    std::string t = line;
    while (!t.empty() && (t.back() == '\r' || t.back() == ' ' || t.back() == '\t')) t.pop_back();
    std::size_t b = t.find_first_not_of(" \t");
    t = b == std::string::npos ? std::string() : t.substr(b);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[') {
      // The first and last characters are cut, then the blanks: "[ Paths ]" gives "Paths".
      std::string name = t.substr(1, t.size() - 2);
      name.erase(0, name.find_first_not_of(" \t"));
      name.erase(name.find_last_not_of(" \t") + 1);
      // Holds until the next header, and is set before the line is printed, so a chosen section's
      // header is shown too.
      inSection = section.empty() || orvane::FoldKey(name) == orvane::FoldKey(section);
      found = found || inSection;
    }
    if (inSection) out << t << "\n";
  }
  if (!found) throw BadInput(home.SettingsFile() + ": no section \"" + section + "\"");
}

}  // namespace nuvar::cli
