// The help viewer of the desktop: where a help engine shows the topic of a
// help file. The tool installs a viewer (its transcript when headless); the
// tool's help entry point (a library of its own, loaded at run time) reaches
// it here, since this runtime is one library for the whole process.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

struct HelpTopic {
  std::string file;                // the help file's full path
  std::string title;               // the help file's title
  std::string topic;               // the topic's name inside the help file
  std::vector<std::string> lines;  // the topic's text, one paragraph or list item a line
};

using HelpViewer = std::function<void(const HelpTopic&)>;

// Installs the viewer (nothing: none).
void SetHelpViewer(HelpViewer viewer);
// Shows a topic in the installed viewer; false when there is none.
bool ShowHelpTopic(const HelpTopic& topic);

}  // namespace platform
