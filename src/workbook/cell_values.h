// What the two spreadsheet reports write into cells. The spreadsheet reads a
// text assigned to a cell as typing: "=", "+", "-" or "@" may start a
// formula and a text that looks like a number becomes one. Names and texts of
// the encyclopedia are data, never formulas: they are written with the
// spreadsheet's text prefix (an apostrophe, which the cell does not keep).
#pragma once

#include <string>

#include "platform/automation.h"

namespace nuvar {

// The text as the cell's value, kept as text.
platform::Variant CellText(const std::string& text);

// A property value meant as a number (a rating): the number when the text is
// one, otherwise the text kept as text. Empty stays empty.
platform::Variant CellNumber(const std::string& text);

}  // namespace nuvar
