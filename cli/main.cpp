// nuvar: the command line front end of the stand-in tool. This file only
// parses the command line (CLI11) and hands each subcommand to its own file
// (commands.h, model_commands.h, run.h). A malformed command line exits with 2.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/model_commands.h"
#include "cli/progress.h"
#include "cli/run.h"
#include "orvane/store/postgres_store.h"

namespace {

// What every subcommand's --help ends with: its exit codes and the
// environment variables it reads.
constexpr const char* kToolExits =
    "Exit status:\n"
    "  0  done\n"
    "  1  the tool refused (a malformed query, a locked, checked-out or frozen object)\n"
    "  2  bad arguments, files or encyclopedias\n";
constexpr const char* kHomeVar =
    "  ORVANE_HOME      the tool's home (settings such as the busy timeout, menu, framework catalogue);\n"
    "                   default $XDG_DATA_HOME/orvane or ~/.local/share/orvane\n";
constexpr const char* kPgVar =
    "  PGPASSWORD, PGPASSFILE  the password of a postgresql:// encyclopedia (libpq reads its other PG* variables too)\n";
constexpr const char* kAddinVar = "  NUVAR_ADDIN_DIR  the add-in folder with the framework files; default ../addin beside the program\n";

std::string Footer(const char* exits, std::initializer_list<const char*> vars) {
  std::string text = std::string("\n") + exits + "\nEnvironment:\n";
  if (vars.size() == 0) text += "  none\n";
  for (const char* v : vars) text += v;
  return text;
}

int TerminalWidth() {
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace nuvar::cli;
  CLI::App app{"nuvar: create, fill, inspect, change and lock encyclopedias of the Nuvar framework"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("nuvar ") + NUVAR_VERSION);
  app.footer(Footer(kToolExits, {kHomeVar, kAddinVar}) + "\nnuvar SUBCOMMAND --help tells more of each.\n");

  InitOptions init;
  auto* initCmd = app.add_subcommand("init", "new encyclopedia with the framework installed");
  initCmd->add_option("ENCY", init.encyclopedia, "the encyclopedia file to make")->required();
  initCmd->add_flag("--no-soa", init.noSoa, "without the SOA service layer");
  initCmd->add_flag("--bare", init.bare, "as the tool makes it, without the framework (LoadMetamodel installs it)");
  initCmd->footer(Footer(kToolExits, {kHomeVar, kAddinVar, kPgVar}));

  std::string ency, model, output;
  auto* importCmd = app.add_subcommand("import", "add definitions, diagrams and symbols from a model file");
  importCmd->add_option("ENCY", ency, "the encyclopedia file")->required();
  importCmd->add_option("MODEL", model, "the model file (JSON; - for standard input)")->required();
  bool update = false, prune = false;
  importCmd->add_flag("--update", update, "update the objects the file holds that exist, add the others");
  importCmd->add_flag("--prune", prune, "with --update: also delete the definitions and diagrams the file does not hold");
  importCmd->footer(Footer(kToolExits, {kHomeVar, kPgVar}));

  auto* exportCmd = app.add_subcommand("export", "the whole encyclopedia as a model file");
  exportCmd->add_option("ENCY", ency, "the encyclopedia file")->required();
  exportCmd->add_option("-o,--output", output, "the model file to write (default or -: standard output)");
  exportCmd->footer(Footer(kToolExits, {kHomeVar, kPgVar}));

  Long type = 0;
  std::string name;
  auto* showCmd = app.add_subcommand("show", "list the definitions and diagrams");
  showCmd->add_option("ENCY", ency, "the encyclopedia file")->required();
  auto* typeOpt = showCmd->add_option("--type", type, "only definitions and diagrams of this type number");
  showCmd->add_option("NAME", name, "only definitions and diagrams of this name (qualified names accepted)");
  showCmd->footer(Footer(kToolExits, {kHomeVar, kPgVar}));

  LockOptions lock;
  std::string checkedOutBy, frozenBy;
  Long lockValue = 0;
  auto* lockCmd = app.add_subcommand("lock", "set the lock state of an object");
  lockCmd->add_option("ENCY", lock.encyclopedia, "the encyclopedia file")->required();
  lockCmd->add_option("DDID", lock.ddid, "the object's id")->required();
  auto* checkedOpt = lockCmd->add_option("--checked-out-by", checkedOutBy, "who has it checked out (\"\": nobody)");
  auto* lockOpt = lockCmd->add_option("--lock", lockValue, "the lock number (0: not locked)");
  auto* frozenOpt = lockCmd->add_option("--frozen-by", frozenBy, "who froze it (\"\": nobody)");
  lockCmd->footer(Footer(kToolExits, {kHomeVar, kPgVar}));

  std::string copySource, copyTarget;
  auto* copyCmd = app.add_subcommand("copy", "copy an encyclopedia into a new one (files and databases, either way)");
  copyCmd->add_option("SRC", copySource, "the encyclopedia to copy (a file or a postgresql:// URI)")->required();
  copyCmd->add_option("DST", copyTarget, "the new encyclopedia (a file that does not exist, or a database without tables)")
      ->required();
  copyCmd->footer(Footer(kToolExits, {kHomeVar, kPgVar}));

  std::string fileName;
  auto* filesCmd = app.add_subcommand("files", "list the encyclopedia's file store, or take a file out of it");
  filesCmd->add_option("ENCY", ency, "the encyclopedia file")->required();
  auto* fileOpt = filesCmd->add_option("--export", fileName, "the name of the file to take out");
  filesCmd->add_option("-o,--output", output, "where to write it")->needs(fileOpt);
  fileOpt->needs("--output");
  filesCmd->footer(Footer(kToolExits, {kHomeVar, kPgVar}));

  std::string section;
  auto* settingsCmd = app.add_subcommand("settings", "print the tool's settings");
  settingsCmd->add_option("SECTION", section, "only this section");
  settingsCmd->footer(Footer(kToolExits, {kHomeVar}));

  std::string dir;
  auto* demoCmd = app.add_subcommand("demo", "a sample encyclopedia, then what it holds");
  demoCmd->add_option("DIR", dir, "a new or empty folder (default: ./nuvar-demo)");
  demoCmd->footer(Footer(kToolExits, {kHomeVar, kAddinVar}));

  auto* commandsCmd = app.add_subcommand("commands", "the framework commands of the tool's menu, with their captions");
  commandsCmd->footer(Footer("Exit status:\n  0  done\n  2  the menu file cannot be read\n", {kHomeVar}));

  RunOptions runOpts;
  auto* runCmd = app.add_subcommand("run", "run a framework command as the tool's menu would");
  runCmd->add_option("ENCY", runOpts.encyclopedia, "the encyclopedia file")->required();
  runCmd->add_option("METHOD", runOpts.method, "the command (nuvar commands lists them)")->required();
  runCmd->add_option("--diagram", runOpts.diagram, "open this diagram as the current one");
  runCmd->add_option("--diagram-type", runOpts.diagramType, "the diagram's type number, where names repeat");
  runCmd->add_option("--select", runOpts.select, "select these symbols on it");
  runCmd->add_option("--answer", runOpts.answers, "answers to the questions, in order");
  runCmd->add_option("--out", runOpts.out, "folder for the workbooks");
  runCmd->add_flag("--verbose", runOpts.verbose, "also the tool's journal");
  runCmd->add_flag("--json", runOpts.json, "the transcript as JSON lines, one event a line");
  runCmd->add_flag("-q,--quiet", runOpts.quiet, "no status texts (boxes, logs and errors still)");
  runCmd->add_flag("--fail-on-error", runOpts.failOnError, "exit 4 when the command showed a stop box or logged errors");
  runCmd->footer(Footer("Exit status:\n"
                        "  0  the command ran (whatever it told the user)\n"
                        "  1  an automation error escaped it (printed with number and description)\n"
                        "  2  bad arguments, an unknown command or an unusable encyclopedia\n"
                        "  3  a question had no answer, or an answer was left over\n"
                        "  4  with --fail-on-error: it ran and showed a stop box or an error log\n",
                        {kHomeVar, kAddinVar, kPgVar}));

  std::string queryText;
  auto* queryCmd = app.add_subcommand("query", "print the result of a report-language query");
  queryCmd->add_option("ENCY", ency, "the encyclopedia file")->required();
  queryCmd->add_option("QUERY", queryText, "the query, or @FILE (@- for standard input)")->required();
  std::string format = "xml";
  queryCmd->add_option("--format", format, "xml (the tool's result), table, csv or json")
      ->check(CLI::IsMember({"xml", "table", "csv", "json"}));
  bool indent = false;
  queryCmd->add_flag("--indent", indent, "with --format xml: one element a line, indented");
  queryCmd->footer(Footer(kToolExits, {kHomeVar, kPgVar}));

  std::string diagram;
  auto* renderCmd = app.add_subcommand("render", "a diagram as an SVG or PNG picture, or all of them");
  renderCmd->add_option("ENCY", ency, "the encyclopedia file")->required();
  renderCmd->add_option("DIAGRAM", diagram, "the diagram's name");
  Long diagramType = 0;
  renderCmd->add_option("--diagram-type", diagramType, "the diagram's type number, where names repeat");
  renderCmd->add_option("-o,--output", output,
                        "the file to write: SVG, or PNG for a name ending in .png (default or -: standard output); "
                        "with --all, the folder");
  bool all = false, png = false;
  renderCmd->add_flag("--all", all, "every diagram, one file each in the folder -o names");
  renderCmd->add_flag("--png", png, "with --all: PNG pictures instead of SVG");
  renderCmd->footer(Footer(kToolExits, {kHomeVar, kPgVar}));

  TypesOptions typesOpts;
  std::string typesEncyclopedia;
  auto* typesCmd = app.add_subcommand("types", "the metamodel: definition, symbol and diagram types");
  typesCmd->add_option("TYPE", typesOpts.type, "a type's number or name: that type in full");
  typesCmd->add_flag("--definitions", typesOpts.definitions, "definition types");
  typesCmd->add_flag("--symbols", typesOpts.symbols, "symbol types");
  typesCmd->add_flag("--diagrams", typesOpts.diagrams, "diagram types");
  typesCmd->add_option("-e,--encyclopedia", typesEncyclopedia,
                       "the metamodel of this encyclopedia (default: the framework's, from the add-in folder)");
  typesCmd->footer(Footer(kToolExits, {kAddinVar, kHomeVar, kPgVar}));

  std::string object;
  Long objectType = 0;
  auto* deleteCmd = app.add_subcommand("delete", "delete a definition, diagram or symbol");
  deleteCmd->add_option("ENCY", ency, "the encyclopedia file")->required();
  deleteCmd->add_option("OBJECT", object, "its ddid or name")->required();
  deleteCmd->add_option("--type", objectType, "the type number, where names repeat");
  deleteCmd->footer(Footer(kToolExits, {kHomeVar, kPgVar}));

  std::string property, value;
  auto* setCmd = app.add_subcommand("set", "set one property of a definition, diagram or symbol");
  setCmd->add_option("ENCY", ency, "the encyclopedia file")->required();
  setCmd->add_option("OBJECT", object, "its ddid or name")->required();
  setCmd->add_option("PROPERTY", property, "the property's name")->required();
  setCmd->add_option("VALUE", value, "the new value (a list: its entries' names, as the tool takes them)")->required();
  setCmd->add_option("--type", objectType, "the type number, where names repeat");
  setCmd->footer(Footer(kToolExits, {kHomeVar, kPgVar}));

  // An unknown subcommand is named as such, before CLI11 calls it an extra argument.
  if (argc > 1 && argv[1][0] != '-') {
    bool known = false;
    for (auto* sub : app.get_subcommands({}))
      if (sub->get_name() == argv[1]) known = true;
    if (!known) {
      std::cerr << "nuvar: '" << argv[1] << "' is not a nuvar subcommand (nuvar --help lists them)\n";
      return 2;
    }
  }

  // A database location that holds a password is refused before anything
  // else, so that no message shows the password.
  for (int i = 1; i < argc; ++i) {
    if (!orvane::IsDatabaseLocation(argv[i])) continue;
    try {
      orvane::CheckDatabaseLocation(argv[i]);
    } catch (const orvane::StoreError& e) {
      std::cerr << "nuvar: " << e.description << "\n";
      return 2;
    }
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    std::cerr << "nuvar: " << e.what() << "\n";
    return 2;
  }

  auto run = [](const std::function<void()>& body) {
    int status = Guarded(std::cerr, body);
    std::cout.flush();
    return status;
  };
  if (initCmd->parsed()) return run([&] { Init(init, std::cout); });
  if (importCmd->parsed()) {
    if (prune && !update) {
      std::cerr << "nuvar: --prune needs --update\n";
      return 2;
    }
    // A model read from standard input may be typed at the terminal: no progress line there.
    return run([&] {
      SilentProgress progress(std::cout, model != "-" && isatty(STDOUT_FILENO) != 0);
      Import(ency, model, orvane::ImportOptions{update, prune}, progress.out());
    });
  }
  if (exportCmd->parsed()) {
    return run([&] {
      SilentProgress progress(std::cout, isatty(STDOUT_FILENO) != 0);
      Export(ency, output, progress.out());
    });
  }
  if (showCmd->parsed()) {
    ShowFilter filter;
    if (*typeOpt) filter.type = type;
    filter.name = name;
    return run([&] { Show(ency, filter, std::cout); });
  }
  if (lockCmd->parsed()) {
    if (*checkedOpt) lock.checkedOutBy = checkedOutBy;
    if (*lockOpt) lock.lock = lockValue;
    if (*frozenOpt) lock.frozenBy = frozenBy;
    return run([&] { Lock(lock, std::cout); });
  }
  if (copyCmd->parsed()) {
    return run([&] {
      SilentProgress progress(std::cout, isatty(STDOUT_FILENO) != 0);
      Copy(copySource, copyTarget, progress.out());
    });
  }
  if (filesCmd->parsed())
    return run([&] { *fileOpt ? ExportFile(ency, fileName, output, std::cout) : Files(ency, std::cout); });
  if (settingsCmd->parsed()) return run([&] { PrintSettings(section, std::cout); });
  if (demoCmd->parsed()) return run([&] { Demo(dir, std::cout); });
  if (commandsCmd->parsed()) return Commands(std::cout, std::cerr);
  if (runCmd->parsed()) {
    runOpts.interactive = isatty(STDIN_FILENO) != 0;
    runOpts.terminal = isatty(STDOUT_FILENO) != 0;
    runOpts.width = TerminalWidth();
    int status = Run(runOpts, std::cout, std::cerr);
    std::cout.flush();
    return status;
  }
  if (queryCmd->parsed()) {
    QueryFormat f = format == "table" ? QueryFormat::Table
                    : format == "csv" ? QueryFormat::Csv
                    : format == "json" ? QueryFormat::Json
                                       : QueryFormat::Xml;
    if (indent && f != QueryFormat::Xml) {
      std::cerr << "nuvar: --indent is for --format xml\n";
      return 2;
    }
    return run([&] { Query(ency, queryText, f, indent, std::cout); });
  }
  if (renderCmd->parsed()) {
    if (all) {
      if (!diagram.empty() || diagramType) {
        std::cerr << "nuvar: --all renders every diagram: give no DIAGRAM or --diagram-type\n";
        return 2;
      }
      if (output.empty() || output == "-") {
        std::cerr << "nuvar: --all needs -o DIR, the folder for the pictures\n";
        return 2;
      }
      return run([&] { RenderAll(ency, output, png ? ".png" : ".svg", std::cout); });
    }
    if (diagram.empty()) {
      std::cerr << "nuvar: render needs a DIAGRAM, or --all\n";
      return 2;
    }
    if (png) {
      std::cerr << "nuvar: --png is for --all; name the file x.png\n";
      return 2;
    }
    return run([&] { Render(ency, diagram, diagramType, output, std::cout); });
  }
  if (typesCmd->parsed()) return run([&] { Types(typesEncyclopedia, typesOpts, std::cout); });
  if (deleteCmd->parsed()) return run([&] { Delete(ency, object, objectType, std::cout); });
  if (setCmd->parsed()) return run([&] { Set(ency, object, property, value, objectType, std::cout); });
  return 2;
}
