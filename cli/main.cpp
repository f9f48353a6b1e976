// nuvar: the command line front end of the stand-in tool. This file only
// parses the command line (CLI11) and hands each subcommand to its own file
// (commands.h). A malformed command line exits with 2.
#include <unistd.h>

#include <iostream>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/run.h"

int main(int argc, char** argv) {
  using namespace nuvar::cli;
  CLI::App app{"nuvar: create, fill, inspect and lock encyclopedias of the Nuvar framework"};
  app.require_subcommand(1);

  InitOptions init;
  auto* initCmd = app.add_subcommand("init", "new encyclopedia with the framework installed");
  initCmd->add_option("ENCY", init.encyclopedia, "the encyclopedia file to make")->required();
  initCmd->add_flag("--no-soa", init.noSoa, "without the SOA service layer");
  initCmd->add_flag("--bare", init.bare, "as the tool makes it, without the framework (LoadMetamodel installs it)");

  std::string ency, model, output;
  auto* importCmd = app.add_subcommand("import", "add definitions, diagrams and symbols from a model file");
  importCmd->add_option("ENCY", ency, "the encyclopedia file")->required();
  importCmd->add_option("MODEL", model, "the model file (JSON)")->required();

  auto* exportCmd = app.add_subcommand("export", "the whole encyclopedia as a model file");
  exportCmd->add_option("ENCY", ency, "the encyclopedia file")->required();
  exportCmd->add_option("-o,--output", output, "the model file to write (default: standard output)");

  Long type = 0;
  std::string name;
  auto* showCmd = app.add_subcommand("show", "list the definitions and diagrams");
  showCmd->add_option("ENCY", ency, "the encyclopedia file")->required();
  auto* typeOpt = showCmd->add_option("--type", type, "only definitions and diagrams of this type number");
  showCmd->add_option("NAME", name, "only definitions and diagrams of this name (qualified names accepted)");

  LockOptions lock;
  std::string checkedOutBy, frozenBy;
  Long lockValue = 0;
  auto* lockCmd = app.add_subcommand("lock", "set the lock state of an object");
  lockCmd->add_option("ENCY", lock.encyclopedia, "the encyclopedia file")->required();
  lockCmd->add_option("DDID", lock.ddid, "the object's id")->required();
  auto* checkedOpt = lockCmd->add_option("--checked-out-by", checkedOutBy, "who has it checked out (\"\": nobody)");
  auto* lockOpt = lockCmd->add_option("--lock", lockValue, "the lock number (0: not locked)");
  auto* frozenOpt = lockCmd->add_option("--frozen-by", frozenBy, "who froze it (\"\": nobody)");

  std::string fileName;
  auto* filesCmd = app.add_subcommand("files", "list the encyclopedia's file store, or take a file out of it");
  filesCmd->add_option("ENCY", ency, "the encyclopedia file")->required();
  auto* fileOpt = filesCmd->add_option("--export", fileName, "the name of the file to take out");
  filesCmd->add_option("-o,--output", output, "where to write it")->needs(fileOpt);
  fileOpt->needs("--output");

  std::string section;
  auto* settingsCmd = app.add_subcommand("settings", "print the tool's settings");
  settingsCmd->add_option("SECTION", section, "only this section");

  std::string dir;
  auto* demoCmd = app.add_subcommand("demo", "a sample encyclopedia, then what it holds");
  demoCmd->add_option("DIR", dir, "a new or empty folder (default: ./nuvar-demo)");

  auto* commandsCmd = app.add_subcommand("commands", "the framework commands of the tool's menu, with their captions");

  RunOptions runOpts;
  auto* runCmd = app.add_subcommand("run", "run a framework command as the tool's menu would");
  runCmd->add_option("ENCY", runOpts.encyclopedia, "the encyclopedia file")->required();
  runCmd->add_option("METHOD", runOpts.method, "the command (nuvar commands lists them)")->required();
  runCmd->add_option("--diagram", runOpts.diagram, "open this diagram as the current one");
  runCmd->add_option("--select", runOpts.select, "select these symbols on it");
  runCmd->add_option("--answer", runOpts.answers, "answers to the questions, in order");
  runCmd->add_option("--out", runOpts.out, "folder for the workbooks");
  runCmd->add_flag("--verbose", runOpts.verbose, "also the tool's journal");

  std::string queryText;
  auto* queryCmd = app.add_subcommand("query", "print the XML result of a report-language query");
  queryCmd->add_option("ENCY", ency, "the encyclopedia file")->required();
  queryCmd->add_option("QUERY", queryText, "the query, or @FILE")->required();

  std::string diagram;
  auto* renderCmd = app.add_subcommand("render", "a diagram as an SVG picture");
  renderCmd->add_option("ENCY", ency, "the encyclopedia file")->required();
  renderCmd->add_option("DIAGRAM", diagram, "the diagram's name")->required();
  renderCmd->add_option("-o,--output", output, "the SVG file to write (default: standard output)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    std::cerr << "nuvar: " << e.what() << "\n";
    return 2;
  }

  auto run = [](const std::function<void()>& body) {
    int status = Guarded(std::cerr, body);
    std::cout.flush();
    return status;
  };
  if (initCmd->parsed()) return run([&] { Init(init, std::cout); });
  if (importCmd->parsed()) return run([&] { Import(ency, model, std::cout); });
  if (exportCmd->parsed()) return run([&] { Export(ency, output, std::cout); });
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
  if (filesCmd->parsed())
    return run([&] { *fileOpt ? ExportFile(ency, fileName, output, std::cout) : Files(ency, std::cout); });
  if (settingsCmd->parsed()) return run([&] { PrintSettings(section, std::cout); });
  if (demoCmd->parsed()) return run([&] { Demo(dir, std::cout); });
  if (commandsCmd->parsed()) return Commands(std::cout, std::cerr);
  if (runCmd->parsed()) {
    runOpts.interactive = isatty(STDIN_FILENO) != 0;
    int status = Run(runOpts, std::cout, std::cerr);
    std::cout.flush();
    return status;
  }
  if (queryCmd->parsed()) return run([&] { Query(ency, queryText, std::cout); });
  if (renderCmd->parsed()) return run([&] { Render(ency, diagram, output, std::cout); });
  return 2;
}
