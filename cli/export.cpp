// `nuvar export`: the whole encyclopedia as a model file, on standard output
// or into a file. A file is written beside its place and renamed into it, so
// that it holds the old or the new export, never part of one.
#include <filesystem>
#include <fstream>

#include "cli/commands.h"
#include "orvane/modelfile/model_file.h"

namespace nuvar::cli {

namespace fs = std::filesystem;

void Export(const std::string& encyclopedia, const std::string& file, std::ostream& out) {
  auto ency = OpenEncyclopedia(encyclopedia);
  std::string text = orvane::ExportModel(*ency);
  if (file.empty() || file == "-") {
    out << text;
    return;
  }
  const std::string temp = file + ".tmp";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    f << text;
    f.close();
    if (!f) {
      std::error_code ec;
      fs::remove(temp, ec);
      throw BadInput(file + ": cannot be written");
    }
  }
  std::error_code ec;
  fs::rename(temp, file, ec);
  if (ec) {
    fs::remove(temp, ec);
    throw BadInput(file + ": cannot be written (" + ec.message() + ")");
  }
}

}  // namespace nuvar::cli
