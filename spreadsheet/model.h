// The spreadsheet application's documents in memory: workbooks made from a
// template, their sheets, cells (values, formulas, formats), column widths
// and row heights. The automation objects (application.h) read and change
// them; the template reader fills them; the xlsx writer saves them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation.h"

namespace spreadsheet {

using platform::Long;

// The application's limits and its constants as scripts pass them.
inline constexpr Long kMaxRow = 1048576;
inline constexpr Long kMaxColumn = 16384;
inline constexpr std::size_t kMaxTextUnits = 32767;  // a cell's text, in UTF-16 code units
inline constexpr Long xlNone = -4142;
inline constexpr Long xlAutomatic = -4105;
inline constexpr Long xlSolid = 1;
inline constexpr Long xlContinuous = 1;
inline constexpr Long xlThin = 2;
inline constexpr Long xlGeneral = 1;
inline constexpr Long xlBottom = -4107;
inline constexpr Long xlContext = -5002;
inline constexpr double kDefaultColumnWidth = 8.43;  // characters
inline constexpr double kMaxColumnWidth = 255;
inline constexpr double kMaxRowHeight = 409;         // points

// The classic 56-colour palette: index 1 to 56 to RGB (0xRRGGBB).
std::uint32_t PaletteColour(Long index);
// The index whose colour is nearest (exactly equal first).
Long NearestPaletteIndex(std::uint32_t rgb);

struct Colour {
  bool automatic = true;
  std::uint32_t rgb = 0;
  bool operator==(const Colour&) const = default;
};

// One edge of a cell's border. lineStyle xlNone: no line.
struct Edge {
  Long lineStyle = xlNone;
  Long weight = xlThin;
  Colour colour;
  bool operator==(const Edge&) const = default;
};

// Edges by their position in Format::edges.
enum EdgeSlot { kLeft = 0, kTop = 1, kBottom = 2, kRight = 3 };

struct Format {
  std::string fontName = "Arial";
  double fontSize = 10;
  bool bold = false;
  bool italic = false;
  Colour fontColour;
  Long pattern = xlNone;           // xlNone or xlSolid
  std::uint32_t fillRgb = 0xFFFFFF;
  std::array<Edge, 4> edges;
  Long horizontal = xlGeneral;     // xlGeneral, xlLeft ... as the application numbers them
  Long vertical = xlBottom;
  Long rotation = 0;               // -90 to 90 degrees; 255 stacked
  Long readingOrder = xlContext;
  bool wrap = false;
  bool operator==(const Format&) const = default;
};

struct Cell {
  enum class Kind { Empty, Number, Text, Boolean, Formula };
  Kind kind = Kind::Empty;
  double number = 0;
  bool boolean = false;
  std::string text;  // the text, or the formula with its leading "="
  Format format;
};

class Sheet {
 public:
  explicit Sheet(std::string n) : name(std::move(n)) {}
  std::string name;
  // Cells by (row, column), both from 1, in row-major order.
  std::map<std::pair<Long, Long>, Cell> cells;
  std::map<Long, double> widths;   // column: width in characters
  std::map<Long, double> heights;  // row: height in points

  const Cell* Find(Long row, Long column) const;
  // The cell, made (empty, in the given format) when it is not there yet.
  Cell& At(Long row, Long column, const Format& blank);
  double Width(Long column) const;
  double Height(Long row, double defaultHeight) const;
  // "A1:D9" for the cells in use, "" when there is none.
  std::string UsedRange() const;
};

class Workbook {
 public:
  std::string templatePath;  // empty for a blank workbook
  std::string stem;          // the template's file name without extension ("Book" for a blank one)
  std::string name;          // the workbook's name in the application: the stem and a number
  Format normal;             // the template's default style
  double defaultRowHeight = 12.75;
  std::vector<std::unique_ptr<Sheet>> sheets;
  std::size_t active = 0;

  Sheet* FindSheet(const std::string& name);
};

// Reads a template (an XML Spreadsheet 2003 file): its sheets, cells, styles,
// widths and heights. Raises AutomationError 1004 naming the file (and the
// line) when it is missing, unreadable, or uses what this application cannot
// keep faithfully (merged cells, formulas, styles of rows or columns, ...).
std::unique_ptr<Workbook> ReadTemplate(const std::string& path);

// "$B$3"; "B3" when not absolute.
std::string CellAddress(Long row, Long column, bool absolute = true);
std::string ColumnLetters(Long column);

// The value of a formula ("=SUM((B3*C3),(B4*C4))") over a sheet, when this
// application can compute it: numbers, references to cells of the sheet,
// ranges inside SUM, + - * / ^, unary signs, SUM with empty arguments.
// Nothing when it cannot (another function, a text in arithmetic, a division
// by zero, a reference loop).
std::optional<double> EvaluateFormula(const Sheet& sheet, const std::string& formula);
// True when the text is a well-formed formula: a leading "=" and an
// expression, functions with their arguments in parentheses. An empty
// argument list ("=SUM()") is not.
bool IsWellFormedFormula(const std::string& formula);

// The text a number shows in a cell of the General format.
std::string GeneralNumberText(double value);
// Estimated width in characters, and height in points, of a text in a font.
double TextWidth(const std::string& text, const Format& format);

}  // namespace spreadsheet
