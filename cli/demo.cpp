// `nuvar demo`: a sample encyclopedia made from the model embedded in the
// program (cli/demo_model.json), then what it holds.
#include <filesystem>

#include "cli/commands.h"
#include "cli/demo_model.h"
#include "orvane/model_file.h"

namespace nuvar::cli {

namespace fs = std::filesystem;

void Demo(const std::string& dir, std::ostream& out) {
  const std::string folder = dir.empty() ? "nuvar-demo" : dir;
  std::error_code ec;
  if (fs::exists(folder, ec)) {
    if (!fs::is_directory(folder, ec) || !fs::is_empty(folder, ec))
      throw BadInput(folder + ": exists and is not an empty folder");
  } else if (!fs::create_directories(folder, ec)) {
    throw BadInput(folder + ": cannot be made (" + ec.message() + ")");
  }
  const std::string path = (fs::path(folder) / "demo.ency").string();
  Init(InitOptions{path, false}, out);
  auto ency = OpenEncyclopedia(path);
  orvane::ImportStats stats = orvane::ImportModel(*ency, kDemoModel, "demo_model.json");
  out << "Imported the sample model: " << stats.definitions << " definitions, " << stats.diagrams << " diagrams, "
      << stats.symbols << " symbols\n\n";
  Show(*ency, ShowFilter{}, out);
}

}  // namespace nuvar::cli
