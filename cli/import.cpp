// `nuvar import`: adds the definitions, diagrams and symbols of a model file
// to an encyclopedia, in one transaction; with --update, objects that exist
// take the file's content (and --prune deletes what the file does not hold).
#include "cli/commands.h"
#include "cli/model_commands.h"
#include "orvane/modelfile/model_file.h"

namespace nuvar::cli {

void Import(const std::string& encyclopedia, const std::string& modelFile, std::ostream& out) {
  Import(encyclopedia, modelFile, orvane::ImportOptions{}, out);
}

void Import(const std::string& encyclopedia, const std::string& modelFile, const orvane::ImportOptions& options,
            std::ostream& out) {
  auto ency = OpenEncyclopedia(encyclopedia, Access::Write);
  const std::string origin = modelFile == "-" ? "standard input" : modelFile;
  std::string text = ReadInput(modelFile);
  orvane::ImportStats stats = orvane::ImportModel(*ency, text, origin, options);
  if (!options.update) {
    out << "Imported " << origin << ": " << stats.definitions << " definitions, " << stats.diagrams << " diagrams, "
        << stats.symbols << " symbols\n";
    return;
  }
  out << "Updated from " << origin << ": " << stats.updated << " changed, " << stats.unchanged << " unchanged, added "
      << stats.definitions << " definitions, " << stats.diagrams << " diagrams, " << stats.symbols << " symbols; deleted "
      << stats.deleted << "\n";
}

}  // namespace nuvar::cli
