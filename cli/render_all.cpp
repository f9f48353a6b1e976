// `nuvar render --all -o DIR`: every diagram of the encyclopedia as a picture
// in a folder, one file per diagram named after it. Names are made safe for
// a file name (no folder separators, no leading dot, no control characters);
// diagrams of the same name (of different types) get their type number added.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>

#include "cli/model_commands.h"
#include "orvane/render/png.h"
#include "orvane/render/render.h"
#include "platform/text.h"

namespace nuvar::cli {

namespace fs = std::filesystem;

namespace {

std::string FileStem(const std::string& name) {
  std::string out;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    out += (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) ? '_' : c;
  }
  if (out.empty() || out[0] == '.') out.insert(out.begin(), '_');
  if (out.size() > 200) out.resize(200);  // room for the suffixes within NAME_MAX
  return out;
}

}  // namespace

bool IsPng(const std::string& file) {
  if (file.size() < 4) return false;
  return platform::AsciiLower(file.substr(file.size() - 4)) == ".png";
}

std::string ReadInput(const std::string& path) {
  if (path != "-") return ReadFile(path);
  std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  if (std::cin.bad()) throw BadInput("standard input cannot be read");
  return text;
}

void WritePicture(const std::string& encyclopedia, const std::string& file, const std::string& picture) {
  WriteOutputFile(encyclopedia, file, picture);
}

void RenderAll(const std::string& encyclopedia, const std::string& dir, const std::string& extension,
               std::ostream& out) {
  auto ency = OpenEncyclopedia(encyclopedia, Access::Read);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir)) throw BadInput(dir + ": cannot make the folder" + (ec ? " (" + ec.message() + ")" : ""));
  std::vector<orvane::ObjectRow> diagrams;
  for (auto& [type, t] : ency->metamodel().diagrams()) {
    auto rows = ency->store().FindAll(host::kClassDiagram, type);
    diagrams.insert(diagrams.end(), rows.begin(), rows.end());
  }
  std::sort(diagrams.begin(), diagrams.end(), [](auto& a, auto& b) { return a.ddid < b.ddid; });
  std::map<std::string, int> uses;
  for (auto& d : diagrams) ++uses[FileStem(d.name)];
  std::set<std::string> taken;
  for (auto& d : diagrams) {
    std::string stem = FileStem(d.name);
    if (uses[stem] > 1) stem += "-" + std::to_string(d.type);
    if (!taken.insert(stem).second) stem += "-" + std::to_string(d.ddid);
    const std::string file = (fs::path(dir) / (stem + extension)).string();
    std::string picture = orvane::RenderDiagram(*ency, d.ddid);
    if (extension == ".png") picture = orvane::SvgToPng(picture);
    WritePicture(encyclopedia, file, picture);
    out << "wrote " << file << "\n";
  }
  out << diagrams.size() << (diagrams.size() == 1 ? " diagram" : " diagrams") << " in " << dir << "\n";
}

}  // namespace nuvar::cli
