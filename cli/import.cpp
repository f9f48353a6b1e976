// `nuvar import`: adds the definitions, diagrams and symbols of a model file
// to an encyclopedia, in one transaction.
#include "cli/commands.h"
#include "orvane/modelfile/model_file.h"

namespace nuvar::cli {

void Import(const std::string& encyclopedia, const std::string& modelFile, std::ostream& out) {
  auto ency = OpenEncyclopedia(encyclopedia, Access::Write);
  std::string text = ReadFile(modelFile);
  orvane::ImportStats stats = orvane::ImportModel(*ency, text, modelFile);
  out << "Imported " << modelFile << ": " << stats.definitions << " definitions, " << stats.diagrams << " diagrams, "
      << stats.symbols << " symbols\n";
}

}  // namespace nuvar::cli
