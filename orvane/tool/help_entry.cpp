// The tool's help entry point, a library of its own in the tool's program
// folder ("OrvDesign.so"): OrvWinHelp opens a compiled help file and shows
// its default topic in the desktop's help viewer (platform/help_viewer.h), or
// on standard output where no viewer is installed. A help file it cannot read
// is reported in a stop box, as a help engine does.
#include <cstdint>
#include <iostream>

#include "orvane/tool/help_file.h"
#include "platform/dialogs.h"

namespace {
constexpr const char* kHelpTitle = "Orvane Help";
}

// Arguments: a window handle, the help file's full path, a command number and
// a data value (every command shows the default topic). Answers 1 when the
// topic was shown, 0 otherwise; it never raises.
extern "C" __attribute__((visibility("default"))) std::int32_t OrvWinHelp(std::int32_t window, const char* helpFile,
                                                                         std::int32_t command, std::int32_t data) {
  try {
    platform::HelpTopic topic = orvane::ReadHelpFile(helpFile ? helpFile : "");
    if (!platform::ShowHelpTopic(topic)) {
      std::cout << topic.title << "\n";
      for (auto& line : topic.lines) std::cout << line << "\n";
    }
    return 1;
  } catch (const platform::AutomationError& e) {
    try {
      platform::Dialogs().MsgBox(e.description, platform::kIconStop, kHelpTitle, "", 0);
    } catch (...) {
      std::cerr << kHelpTitle << ": " << e.description << "\n";
    }
  } catch (...) {
  }
  return 0;
}
