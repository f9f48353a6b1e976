// Saving a workbook as .xlsx with libxlsxwriter. libxlsxwriter does not
// compute formulas, knows colours only as RGB and has no autofit: the
// application computes the values it can, maps its palette indexes to RGB
// before it gets here, and has fitted widths and heights already.
#include <xlsxwriter.h>

#include <unistd.h>

#include <concepts>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "platform/late_bound.h"
#include "spreadsheet/spreadsheet.h"

namespace spreadsheet {

namespace {

using platform::AutomationError;

// Writes a Workbook to disk as .xlsx through libxlsxwriter. WriteXlsx gives Writer a temporary
// file beside the target; Writer adds the sheets and cells, closes the book, and the file is then
// renamed over the target, so a failed save leaves the old file intact. Cell formats pass through
// FormatOf, which turns equal ones into one shared libxlsxwriter format with the help of the
// mapping functions. libxlsxwriter failures become AutomationError. Colour 0 is passed as
// LXW_COLOR_BLACK because libxlsxwriter reads a plain 0 as no colour set.
lxw_color_t Rgb(std::uint32_t rgb) { return rgb == 0 ? static_cast<lxw_color_t>(LXW_COLOR_BLACK) : rgb; }

// The file format has one style where the application has a line style and a weight, so both
// choose the result. Line style -4115 with weight 4 gives medium dashed, because no thick dashed
// style exists; with weight 2 it gives plain dashed.
std::uint8_t BorderStyle(const Edge& e) {
  bool heavy = e.weight == -4138 || e.weight == 4;
  switch (e.lineStyle) {
    case xlNone: return LXW_BORDER_NONE;
    case xlContinuous:
      return e.weight == 1 ? LXW_BORDER_HAIR : e.weight == -4138 ? LXW_BORDER_MEDIUM : e.weight == 4 ? LXW_BORDER_THICK : LXW_BORDER_THIN;
    case -4115: return heavy ? LXW_BORDER_MEDIUM_DASHED : LXW_BORDER_DASHED;
    case -4118: return LXW_BORDER_DOTTED;
    case -4119: return LXW_BORDER_DOUBLE;
    case 4: return heavy ? LXW_BORDER_MEDIUM_DASH_DOT : LXW_BORDER_DASH_DOT;
    case 5: return heavy ? LXW_BORDER_MEDIUM_DASH_DOT_DOT : LXW_BORDER_DASH_DOT_DOT;
    case 13: return LXW_BORDER_SLANT_DASH_DOT;
  }
  // An unlisted line style still draws a border, as a thin line.
  return LXW_BORDER_THIN;
}

std::uint8_t Horizontal(Long h) {
  switch (h) {
    case -4131: return LXW_ALIGN_LEFT;
    case -4108: return LXW_ALIGN_CENTER;
    case -4152: return LXW_ALIGN_RIGHT;
    case 5: return LXW_ALIGN_FILL;
    case -4130: return LXW_ALIGN_JUSTIFY;
    case 7: return LXW_ALIGN_CENTER_ACROSS;
    case -4117: return LXW_ALIGN_DISTRIBUTED;
  }
  // Zero, so FormatOf sets no alignment for values not listed.
  return LXW_ALIGN_NONE;
}

std::uint8_t Vertical(Long v) {
  switch (v) {
    case -4160: return LXW_ALIGN_VERTICAL_TOP;
    case -4108: return LXW_ALIGN_VERTICAL_CENTER;
    case -4130: return LXW_ALIGN_VERTICAL_JUSTIFY;
    case -4117: return LXW_ALIGN_VERTICAL_DISTRIBUTED;
  }
  return LXW_ALIGN_NONE;  // bottom, the file format's default
}

// Must hold each field that FormatOf applies: a field left out would let two different formats
// share one libxlsxwriter format. The control character ends the font name, which is free text and
// could otherwise run into the font size.
std::string Key(const Format& f) {
  std::ostringstream k;
  k << f.fontName << '\x1f' << f.fontSize << ' ' << f.bold << f.italic << f.fontColour.automatic << ' ' << f.fontColour.rgb
    << ' ' << f.pattern << ' ' << f.fillRgb;
  for (auto& e : f.edges) k << ' ' << e.lineStyle << ' ' << e.weight << ' ' << e.colour.automatic << ' ' << e.colour.rgb;
  k << ' ' << f.horizontal << ' ' << f.vertical << ' ' << f.rotation << ' ' << f.readingOrder << ' ' << f.wrap;
  return k.str();
}

class Writer {
 public:
  Writer(const std::string& path, const std::string& tmp) : path_(path) {
    lxw_workbook_options options = {};
    // Keeps all rows in memory until closing. In constant-memory mode a later row flushes the
    // earlier ones, and Write sets the row heights before it writes any cell.
    options.constant_memory = LXW_FALSE;
    book_ = workbook_new_opt(tmp.c_str(), &options);
    if (!book_) throw AutomationError(platform::kErrPathFile, "Cannot write the workbook " + path_, "Excel.Application");
  }
  ~Writer() {
    if (book_) workbook_close(book_);  // only after a failure: the temporary file is removed by the caller
  }
  void Check(lxw_error e, const std::string& where) const {
    if (e != LXW_NO_ERROR)
      throw AutomationError(platform::kErrPathFile, "Cannot write the workbook " + path_ + ": " + where + ": " + lxw_strerror(e),
                            "Excel.Application");
  }
  // The place named only when it is needed.
  template <std::invocable Where>
  void Check(lxw_error e, const Where& where) const {
    if (e != LXW_NO_ERROR) Check(e, std::string(where()));
  }
  // Keeps a pointer to the format passed in, not a copy, so the workbook must stay unchanged and
  // alive while it is written.
  lxw_format* FormatOf(const Format& f) {
    // Neighbouring cells mostly share their format: compare with the last one before building a key.
    if (last_ && *last_ == f) return lastFormat_;
    auto [it, added] = formats_.try_emplace(Key(f), nullptr);
    last_ = &f;
    if (!added) return lastFormat_ = it->second;
    lxw_format* x = workbook_add_format(book_);
    format_set_font_name(x, f.fontName.c_str());
    format_set_font_size(x, f.fontSize);
    if (f.bold) format_set_bold(x);
    if (f.italic) format_set_italic(x);
    if (!f.fontColour.automatic) format_set_font_color(x, Rgb(f.fontColour.rgb));
    // Other patterns are not carried over; such cells get no fill.
    if (f.pattern == xlSolid) {
      format_set_pattern(x, LXW_PATTERN_SOLID);
      format_set_bg_color(x, Rgb(f.fillRgb));
    }
    auto edge = [&](int slot, void (*style)(lxw_format*, std::uint8_t), void (*colour)(lxw_format*, lxw_color_t)) {
      const Edge& e = f.edges[slot];
      if (e.lineStyle == xlNone) return;
      style(x, BorderStyle(e));
      if (!e.colour.automatic) colour(x, Rgb(e.colour.rgb));
    };
    edge(kLeft, format_set_left, format_set_left_color);
    edge(kTop, format_set_top, format_set_top_color);
    edge(kBottom, format_set_bottom, format_set_bottom_color);
    edge(kRight, format_set_right, format_set_right_color);
    // Both calls use one setter, which tells horizontal from vertical by the value.
    if (std::uint8_t h = Horizontal(f.horizontal)) format_set_align(x, h);
    if (std::uint8_t v = Vertical(f.vertical)) format_set_align(x, v);
    // 270 is libxlsxwriter's value for stacked, upright letters.
    if (f.rotation) format_set_rotation(x, static_cast<std::int16_t>(f.rotation == 255 ? 270 : f.rotation));
    if (f.readingOrder == -5003) format_set_reading_order(x, 1);
    if (f.readingOrder == -5004) format_set_reading_order(x, 2);
    if (f.wrap) format_set_text_wrap(x);
    it->second = x;
    return lastFormat_ = x;
  }

  void Write(const Workbook& wb) {
    std::vector<lxw_worksheet*> sheets;
    for (auto& s : wb.sheets) {
      lxw_worksheet* ws = workbook_add_worksheet(book_, s->name.c_str());
      // libxlsxwriter refuses a sheet name that is too long, repeated or has forbidden characters.
      if (!ws) throw AutomationError(platform::kErrPathFile, "Cannot write the workbook " + path_ + ": the sheet \"" + s->name + "\"",
                                     "Excel.Application");
      sheets.push_back(ws);
      worksheet_set_default_row(ws, wb.defaultRowHeight, LXW_FALSE);
      for (auto& [c, w] : s->widths) Check(worksheet_set_column(ws, c - 1, c - 1, w, nullptr), s->name + " column " + ColumnLetters(c));
      for (auto& [r, h] : s->heights) Check(worksheet_set_row(ws, r - 1, h, nullptr), s->name + " row " + std::to_string(r));
      for (auto& [at, cell] : s->cells) {
        // The workbook counts from 1 and libxlsxwriter from 0: B3 is (3, 2) here and (2, 1) there.
        lxw_row_t r = at.first - 1;
        lxw_col_t c = static_cast<lxw_col_t>(at.second - 1);
        const Long row = at.first, column = at.second;  // (structured bindings are not captured by every compiler)
        auto where = [&s, row, column] { return s->name + "!" + CellAddress(row, column); };
        // Only an empty cell in the normal format goes without one, and it is not written at all.
        // A cell with content gets even the normal format explicitly, or it would take
        // libxlsxwriter's default font.
        lxw_format* fmt = cell.format == wb.normal && cell.kind == Cell::Kind::Empty ? nullptr : FormatOf(cell.format);
        switch (cell.kind) {
          case Cell::Kind::Empty:
            if (fmt) Check(worksheet_write_blank(ws, r, c, fmt), where);
            break;
          case Cell::Kind::Number: Check(worksheet_write_number(ws, r, c, cell.number, fmt), where); break;
          case Cell::Kind::Boolean: Check(worksheet_write_boolean(ws, r, c, cell.boolean, fmt), where); break;
          case Cell::Kind::Text:
            if (cell.text.empty()) Check(worksheet_write_blank(ws, r, c, fmt), where);
            else Check(worksheet_write_string(ws, r, c, cell.text.c_str(), fmt), where);
            break;
          case Cell::Kind::Formula: {
            // The computed value is stored beside the formula for programs that show it without
            // recalculating. A formula that cannot be computed stores an empty text, as
            // libxlsxwriter would otherwise store 0.
            auto v = EvaluateFormula(*s, cell.text);
            if (v) Check(worksheet_write_formula_num(ws, r, c, cell.text.c_str(), fmt, *v), where);
            else Check(worksheet_write_formula_str(ws, r, c, cell.text.c_str(), fmt, ""), where);
            break;
          }
        }
      }
    }
    // The index counts from 0; one out of range leaves the first sheet active.
    if (wb.active < sheets.size()) worksheet_activate(sheets[wb.active]);
  }

  void Close() {
    // The file is really written here, so a full disk or a missing directory shows up only now.
    lxw_error e = workbook_close(book_);
    // workbook_close frees the book even when it fails. Cleared before Check can throw, or the
    // destructor would close it twice.
    book_ = nullptr;
    Check(e, "closing");
  }

 private:
  std::string path_;
  lxw_workbook* book_ = nullptr;
  // The formats belong to book_ and are freed with it.
  std::map<std::string, lxw_format*> formats_;
  const Format* last_ = nullptr;  // the format of the last cell written, and its libxlsxwriter format
  lxw_format* lastFormat_ = nullptr;
};

}  // namespace

void WriteXlsx(const Workbook& book, const std::string& path) {
  namespace fs = std::filesystem;
  fs::path target(path);
  // In the target's own directory, so that the rename stays within one file system. For
  // /data/a.xlsx and process 412 this is /data/.a.xlsx.412.tmp.
  fs::path tmp = target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
  try {
    Writer w(path, tmp.string());
    w.Write(book);
    w.Close();
  } catch (...) {
    std::error_code ec;
    // Writer is already destroyed here, and its destructor may have written the file while closing
    // the book. The error_code form keeps a failed removal from replacing the original exception.
    fs::remove(tmp, ec);
    throw;
  }
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw AutomationError(platform::kErrPathFile, "Cannot write the workbook " + path + ": " + ec.message(), "Excel.Application");
  }
}

}  // namespace spreadsheet
