/*
 * Turns text into cell values, with CellNumber handing whatever is not wholly a number to
 * CellText.
 */
#include "workbook/cell_values.h"

#include <charconv>
#include <cmath>

namespace nuvar {

platform::Variant CellText(const std::string& text) {
  if (text.empty()) return platform::Variant(std::string());
  return platform::Variant("'" + text);
}

platform::Variant CellNumber(const std::string& text) {
  if (text.empty()) return platform::Variant(std::string());
  double d = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  auto [p, ec] = std::from_chars(first, last, d, std::chars_format::general);
  // Parsing must reach the end: "4.5" becomes a number, while "4 stars", "+4" and "inf" stay text.
  if (ec == std::errc() && p == last && std::isfinite(d)) return platform::Variant(d);
  return CellText(text);
}

}  // namespace nuvar
