// `nuvar demo`: a bare encyclopedia given the framework by its own commands
// (LoadMetamodel, CheckInstallation, ShowHelp), the model embedded in the
// program (cli/demo_model.json) imported into it, what it holds, and the
// framework's commands on it.
#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/demo_model.h"
#include "cli/run.h"
#include "orvane/modelfile/model_file.h"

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
  // Absolute: ShowHelp moves the process into the tool's folder, as the
  // tool's help does, and the later commands must still find the demo's files.
  const fs::path base = fs::absolute(folder).lexically_normal();
  const std::string path = (base / "demo.ency").string();
  struct Step {
    const char* method;
    const char* diagram;
    std::vector<std::string> answers;
    bool workbooks = false;  // writes workbooks: into the demo's folder
  };
  auto run = [&](const Step& step) {
    out << "\n== nuvar run " << path << " " << step.method;
    if (*step.diagram) out << " --diagram \"" << step.diagram << "\"";
    for (auto& a : step.answers) out << " --answer " << (a.find(' ') == std::string::npos ? a : "\"" + a + "\"");
    if (step.workbooks) out << " --out " << base.string();
    out << "\n";
    RunOptions options;
    options.encyclopedia = path;
    options.method = step.method;
    options.diagram = step.diagram;
    options.answers = step.answers;
    if (step.workbooks) options.out = base.string();
    if (int status = Run(options, out, out); status != 0)
      throw BadInput(std::string("the demo's ") + step.method + " ended with exit status " + std::to_string(status));
  };

  // The encyclopedia as the tool makes it; the framework's own commands install it.
  out << "== nuvar init --bare " << path << "\n";
  Init(InitOptions{path, false, true}, out);
  for (const Step& step : {Step{"LoadMetamodel", "", {"Yes", "Yes"}}, Step{"CheckInstallation", "", {}},
                           Step{"ShowHelp", "", {}}})
    run(step);

  out << "\n";
  auto ency = OpenEncyclopedia(path, Access::Write);
  orvane::ImportStats stats = orvane::ImportModel(*ency, kDemoModel, "demo_model.json");
  out << "Imported the sample model: " << stats.definitions << " definitions, " << stats.diagrams << " diagrams, "
      << stats.symbols << " symbols\n\n";
  Show(*ency, ShowFilter{}, out);
  ency.reset();

  // The framework commands on the sample, as an architect would run them.
  for (const Step& step : {
           Step{"UpdateIIMtoBIS", "", {"Yes"}},
           Step{"UpdateBIStoIIM", "", {}},
           Step{"RefreshBIS_IM_Diagram", "Order to Cash Information", {"No"}},
           Step{"ConvertBSItoBISI", "Order to Cash", {"Order to Cash BIS"}},
           Step{"ConvertBISItoISSI", "Order to Cash BIS", {"Order to Cash ISS", "Order Services Only"}},
           // The service contracts between Option B's components; their lines
           // are the logical component contracts the platforms' helper draws.
           Step{"InvokeBSCHelper", "Order to Cash Scenario", {"Option B - Front and Back Office"}},
           Step{"InvokePBHelper", "Order to Cash Platforms", {"Platform 1 - Web Shop and ERP"}},
           Step{"CompareSolutions", "Order to Cash Solutions", {}, true},
           Step{"RunBISIOReport", "", {}, true},
       })
    run(step);
  // A script reading a run: the same kind of run with --json gives one event
  // a line, which a program reads without parsing the transcript.
  {
    out << "\n== nuvar run " << path << " RefreshBIS_IM_Diagram --diagram \"Order to Cash Information\" --answer No --json\n";
    RunOptions run;
    run.encyclopedia = path;
    run.method = "RefreshBIS_IM_Diagram";
    run.diagram = "Order to Cash Information";
    run.answers = {"No"};
    run.json = true;
    std::ostringstream events;
    if (int status = Run(run, events, out); status != 0)
      throw BadInput("the demo's JSON run ended with exit status " + std::to_string(status));
    out << events.str();
    out << "\n== what a script reads from it (for example with: ... --json | jq -r 'select(.event == \"box\") | .prompt')\n";
    std::istringstream lines(events.str());
    for (std::string line; std::getline(lines, line);) {
      auto event = nlohmann::json::parse(line);
      const std::string kind = event.value("event", "");
      if (kind == "box") out << "asked: " << event["prompt"].get<std::string>() << " -> " << event["answer"].get<std::string>() << "\n";
      if (kind == "result") out << "result: " << event["value"].get<std::string>() << "\n";
    }
  }
  std::string outputs = path;
  for (auto [diagram, file] : {std::pair{"Order to Cash Information", "bis.svg"}, std::pair{"Order to Cash BIS", "bis-converted.svg"},
                               std::pair{"Order to Cash ISS", "iss.svg"},
                               std::pair{"Option B - Front and Back Office", "service-contracts.svg"},
                               std::pair{"Platform 1 - Web Shop and ERP", "component-contracts.svg"}}) {
    const std::string picture = (base / file).string();
    out << "\n== nuvar render " << path << " \"" << diagram << "\" -o " << picture << "\n";
    Render(path, diagram, picture, out);
    outputs += ", " + picture;
  }
  for (const char* book : {"SolutionScore1.xlsx", "BISIOReport1.xlsx"}) outputs += ", " + (base / book).string();
  out << "\nOutputs: " << outputs << "\n";
}

}  // namespace nuvar::cli
