/*
 * Answers questions about a sheet held as sparse maps: a cell, width or height that was never set
 * is simply absent, and the look-ups return null or a default for it. Sheet::At is the one
 * function here that adds an entry. Used ranges are derived from the cell map on each call and
 * spelled through CellAddress and ColumnLetters. The palette and text functions depend only on
 * their arguments and constant tables.
 */
#include "spreadsheet/model.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/text.h"

namespace spreadsheet {

namespace {

constexpr std::uint32_t kPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
    0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
    0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
    0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
    0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};

// Relative widths of characters in units of the digit width of the font.
double CharWidth(unsigned char c) {
  if (c == ' ' || c == '.' || c == ',' || c == ':' || c == ';' || c == '\'' || c == '|' || c == '!' || c == 'i' ||
      c == 'l' || c == 'j' || c == 'I' || c == 't' || c == 'f')
    return 0.45;
  if (c == 'm' || c == 'w' || c == 'M' || c == 'W') return 1.45;
  if (c >= 'A' && c <= 'Z') return 1.15;
  return 1.0;  // digits, lower case letters, signs and every other character
}

}  // namespace

std::uint32_t PaletteColour(Long index) {
  // Special values such as xlNone and xlAutomatic are negative and raise here too, so callers must
  // handle them first.
  if (index < 1 || index > 56) throw platform::AutomationError(platform::kErrSubscript, "Subscript out of range: colour index " + std::to_string(index));
  return kPalette[index - 1];
}

Long NearestPaletteIndex(std::uint32_t rgb) {
  Long best = 1;
  long bestDistance = std::numeric_limits<long>::max();
  for (Long i = 1; i <= 56; ++i) {
    std::uint32_t p = kPalette[i - 1];
    // The channels are made signed before subtracting; unsigned differences would wrap when the
    // palette colour is the darker one.
    long dr = long((p >> 16) & 0xFF) - long((rgb >> 16) & 0xFF);
    long dg = long((p >> 8) & 0xFF) - long((rgb >> 8) & 0xFF);
    long db = long(p & 0xFF) - long(rgb & 0xFF);
    long d = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lowest index among equals: 0x000080 stands at 11 and 25, and
    // 11 is returned. A colour survives the trip through its index, but an index may not.
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

const Cell* Sheet::Find(Long row, Long column) const {
  auto it = cells.find({row, column});
  return it == cells.end() ? nullptr : &it->second;
}

Cell& Sheet::At(Long row, Long column, const Format& blank) {
  auto [it, added] = cells.try_emplace({row, column});
  // An existing cell keeps its own format; blank applies only to a new one. The reference stays
  // valid while other cells are added, as std::map does not move its entries.
  if (added) it->second.format = blank;
  return it->second;
}

double Sheet::Width(Long column) const {
  auto it = widths.find(column);
  return it == widths.end() ? kDefaultColumnWidth : it->second;
}

double Sheet::Height(Long row, double defaultHeight) const {
  auto it = heights.find(row);
  return it == heights.end() ? defaultHeight : it->second;
}

std::string Sheet::UsedRange() const {
  Long r1 = 0, c1 = 0, r2 = 0, c2 = 0;
  for (auto& [at, cell] : cells) {
    // Cells that carry only a format do not extend the range. Zero can mean "none yet" below
    // because rows and columns start at 1.
    if (cell.kind == Cell::Kind::Empty) continue;
    if (!r1 || at.first < r1) r1 = at.first;
    if (!c1 || at.second < c1) c1 = at.second;
    if (at.first > r2) r2 = at.first;
    if (at.second > c2) c2 = at.second;
  }
  if (!r1) return {};
  return CellAddress(r1, c1, false) + ":" + CellAddress(r2, c2, false);
}

Sheet* Workbook::FindSheet(const std::string& name) {
  for (auto& s : sheets)
    if (platform::FoldKey(s->name) == platform::FoldKey(name)) return s.get();
  return nullptr;
}

std::string ColumnLetters(Long column) {
  std::string out;
  while (column > 0) {
    // There is no zero digit, hence the minus one: 28 gives remainder 1, "B", then 27/26 = 1 gives
    // "A", so "AB". Zero or less yields an empty string.
    Long d = (column - 1) % 26;
    out.insert(out.begin(), static_cast<char>('A' + d));
    column = (column - 1) / 26;
  }
  return out;
}

std::string CellAddress(Long row, Long column, bool absolute) {
  const char* mark = absolute ? "$" : "";
  return mark + ColumnLetters(column) + mark + std::to_string(row);
}

std::string GeneralNumberText(double value) {
  char buf[32];
  // Ten significant digits hide binary rounding, so 0.1+0.2 shows as 0.3; from 1e10 on the
  // exponent form appears.
  std::snprintf(buf, sizeof buf, "%.10g", value);
  return buf;
}

double TextWidth(const std::string& text, const Format& format) {
  // The longest line, in digit widths of the font, scaled from a 10 point font.
  double longest = 0, line = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\r') {
      longest = std::max(longest, line);
      line = 0;
      continue;
    }
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: the letter was counted at its first byte
    line += CharWidth(c);
  }
  // The last line has no line break to close it, so it is compared here.
  longest = std::max(longest, line);
  return longest * (format.fontSize / 10.0) * (format.bold ? 1.08 : 1.0);
}

}  // namespace spreadsheet
