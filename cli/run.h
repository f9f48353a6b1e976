// `nuvar run` and `nuvar commands`: run an add-in command exactly as the
// tool's menu would, printing everything the user would see, in the order it
// happens; and list the menu's commands.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace nuvar::cli {

struct RunOptions {
  std::string encyclopedia;
  std::string method;
  std::string diagram;               // opened as the current diagram
  long diagramType = 0;              // of this type only; 0 any (a name given to several is an error)
  std::vector<std::string> select;   // symbols selected on it
  std::vector<std::string> answers;  // for the questions, in order
  std::string out;                   // folder for workbooks
  bool verbose = false;              // also the tool's journal
  bool interactive = false;          // ask a person when no answer is left
  bool json = false;                 // the transcript as JSON lines
  bool quiet = false;                // no status texts
  bool failOnError = false;          // exit 4 when the command showed a stop box or logged errors
  bool terminal = false;             // out is a terminal
  int width = 80;                    // its width
};

// Exit status: 0 the command ran; 1 an automation error escaped it (whether
// or not answers were left over); 2 bad arguments, an unknown method or an
// unusable encyclopedia; 3 a question had no answer (or, when the command
// ended normally, an answer was left over); 4 (with failOnError) the command
// ran and showed a stop-icon box or an error log.
int Run(const RunOptions& options, std::ostream& out, std::ostream& err);

// Lists the menu's commands with their captions; 0, or 2 for a bad menu file.
int Commands(std::ostream& out, std::ostream& err);

}  // namespace nuvar::cli
