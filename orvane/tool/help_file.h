// The tool's help engine: reads a compiled HTML help file (.chm) with chmlib
// and gives its title, its default topic and that topic's text as plain
// lines. The help entry point (help_entry.cpp) shows what it reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/help_viewer.h"

namespace orvane {

// The default topic of a help file. Raises AutomationError (kErrHelpFile) naming
// the file when it cannot be opened, is not a compiled help file, or names no
// default topic that it holds.
platform::HelpTopic ReadHelpFile(const std::string& path);

// The text of an HTML page, one line per paragraph, heading, list item or
// table row: tags dropped, entities decoded, blanks collapsed; the head,
// scripts and styles left out. List items begin with "- ".
std::vector<std::string> HtmlText(std::string_view html);

}  // namespace orvane
