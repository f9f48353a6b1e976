// `nuvar export`: the whole encyclopedia as a model file, on standard output
// or into a file (written as WriteOutputFile writes: it holds the old or the
// new export, never part of one).
#include "cli/commands.h"
#include "orvane/modelfile/model_file.h"

namespace nuvar::cli {

void Export(const std::string& encyclopedia, const std::string& file, std::ostream& out) {
  if (!file.empty()) RefuseEncyclopediaAsOutput(encyclopedia, file);
  auto ency = OpenEncyclopedia(encyclopedia, Access::Read);
  std::string text = orvane::ExportModel(*ency);
  if (file.empty() || file == "-") {
    out << text;
    return;
  }
  WriteOutputFile(encyclopedia, file, text);
}

}  // namespace nuvar::cli
