// The tool's small text tables (the string tables, the menu file): one entry
// a line with its fields split by tabs. Blank lines and lines that begin with
// "#" are comments; a CR before the LF is dropped.
#pragma once

#include <istream>
#include <string>

namespace orvane {

// Calls entry(line, number) for each entry line, number counting from 1 over
// every line of the file.
template <class Entry>
void ForEachTableLine(std::istream& in, Entry&& entry) {
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    entry(line, number);
  }
}

}  // namespace orvane
