// The tool's menu file: the add-in commands its menus offer, each a caption,
// the ProgID of the class and the method the tool calls by name. It lives in
// the tool's home ("menus.txt", one entry a line: caption TAB ProgID TAB
// method); a home without one gets the Nuvar framework's entries.
#pragma once

#include <string>
#include <vector>

#include "orvane/tool/settings.h"

namespace orvane {

struct MenuEntry {
  std::string caption;
  std::string progid;
  std::string method;
};

inline constexpr const char* kMenuFile = "menus.txt";

// The menu entries of a home, writing the default menu file when it is
// missing. Raises AutomationError naming the file and line for a bad line.
std::vector<MenuEntry> ReadMenu(const Home& home);

}  // namespace orvane
