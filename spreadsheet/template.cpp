// The template reader: XML Spreadsheet 2003 files (the format the shipped
// report templates are written in) into a workbook. What it cannot keep
// faithfully is refused with the file, the line and the name of the thing,
// rather than left out: a workbook that silently lost part of its template
// would look right and be wrong.
#include <pugixml.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string_view>

#include "platform/late_bound.h"
#include "platform/text.h"
#include "spreadsheet/model.h"

namespace spreadsheet {

namespace {

using platform::AutomationError;
using platform::kErrApplication;

struct Reader {
  std::string path;
  std::string text;  // the file, for line numbers

  [[noreturn]] void Fail(const pugi::xml_node& at, const std::string& what) const {
    std::size_t line = 1;
    std::ptrdiff_t offset = at.offset_debug();
    if (offset > 0)
      for (std::ptrdiff_t i = 0; i < offset && i < static_cast<std::ptrdiff_t>(text.size()); ++i)
        if (text[i] == '\n') ++line;
    throw AutomationError(kErrApplication, "The template " + path + " cannot be read: line " + std::to_string(line) +
                                               ": " + what, "Excel.Application");
  }
};

// "ss:Cell" and "Cell" both give "Cell", so the reader accepts files with or without the prefix.
// The result is a view into the given name and must not outlive the document.
std::string_view LocalName(const char* name) {
  std::string_view n(name);
  std::size_t colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}
std::string_view Prefix(const char* name) {
  std::string_view n(name);
  std::size_t colon = n.find(':');
  return colon == std::string_view::npos ? std::string_view() : n.substr(0, colon);
}

// The attributes of an element in the spreadsheet namespace (prefix "ss" or
// none), by local name; attributes of the other namespaces (x:, html:,
// xmlns) are presentation hints of other programs and are not kept.
std::map<std::string, pugi::xml_attribute> Attributes(const Reader& r, const pugi::xml_node& n,
                                                      std::initializer_list<const char*> known) {
  // Each caller lists the names it accepts, and another name in the spreadsheet namespace ends the
  // reading. Listing a name therefore only lets it pass; the caller has to take its value from the
  // map for it to have an effect.
  std::map<std::string, pugi::xml_attribute> out;
  for (pugi::xml_attribute a : n.attributes()) {
    std::string_view prefix = Prefix(a.name());
    // A plain xmlns has no prefix, so without this test it would count as a spreadsheet attribute
    // and be refused.
    if (prefix == "xmlns" || std::string_view(a.name()) == "xmlns") continue;
    if (!prefix.empty() && prefix != "ss") continue;
    std::string local(LocalName(a.name()));
    bool ok = false;
    for (const char* k : known) ok = ok || local == k;
    if (!ok) r.Fail(n, "the attribute " + std::string(a.name()) + " of " + std::string(LocalName(n.name())) + " is not supported");
    out[local] = a;
  }
  return out;
}

// Looks only at the element's own xmlns and prefix, not at those of its ancestors. An element that
// declares another default namespace is foreign even without a prefix.
bool IsSpreadsheetElement(const pugi::xml_node& n) {
  pugi::xml_attribute ns = n.attribute("xmlns");
  if (ns && std::string_view(ns.value()) != "urn:schemas-microsoft-com:office:spreadsheet") return false;
  std::string_view p = Prefix(n.name());
  return p.empty() || p == "ss";
}

long Integer(const Reader& r, const pugi::xml_node& n, const pugi::xml_attribute& a, long lo, long hi) {
  char* end = nullptr;
  long v = std::strtol(a.value(), &end, 10);
  // An empty value needs its own test, because strtol would return 0 with nothing left over. A
  // remainder, as in "12pt", is refused too, and a number too large for a long comes back as the
  // largest or smallest long, which the range check catches.
  if (!*a.value() || *end || v < lo || v > hi)
    r.Fail(n, std::string(a.name()) + "=\"" + a.value() + "\" is not a number from " + std::to_string(lo) + " to " +
                  std::to_string(hi));
  return v;
}

double Real(const Reader& r, const pugi::xml_node& n, const pugi::xml_attribute& a, double lo, double hi) {
  char* end = nullptr;
  double v = std::strtod(a.value(), &end);
  // The range is written as a negated "inside" test so that NaN, which strtod accepts and which
  // compares false with everything, is refused as well.
  if (!*a.value() || *end || !(v >= lo && v <= hi))
    r.Fail(n, std::string(a.name()) + "=\"" + a.value() + "\" is not a number from " + GeneralNumberText(lo) + " to " +
                  GeneralNumberText(hi));
  return v;
}

// Only 0 and 1 are accepted; a word such as "True" is refused.
bool Flag(const Reader& r, const pugi::xml_node& n, const pugi::xml_attribute& a) {
  return Integer(r, n, a, 0, 1) == 1;
}

std::uint32_t Rgb(const Reader& r, const pugi::xml_node& n, const pugi::xml_attribute& a) {
  std::string_view v = a.value();
  // Needs the # and six digits. "#C0C0C0" becomes 0xC0C0C0, with red in the highest of the three
  // bytes.
  if (v.size() == 7 && v[0] == '#') {
    char* end = nullptr;
    std::string hex(v.substr(1));
    unsigned long rgb = std::strtoul(hex.c_str(), &end, 16);
    if (!*end) return static_cast<std::uint32_t>(rgb);
  }
  r.Fail(n, std::string(a.name()) + "=\"" + a.value() + "\" is not a colour #RRGGBB");
}

Long Choice(const Reader& r, const pugi::xml_node& n, const pugi::xml_attribute& a,
            std::initializer_list<std::pair<const char*, Long>> choices) {
  // The comparison is exact, including letter case. A name outside the list is an error, never a
  // default.
  for (auto& [name, value] : choices)
    if (std::string_view(a.value()) == name) return value;
  r.Fail(n, std::string(a.name()) + "=\"" + a.value() + "\" is not supported");
}

// Excel's column width in characters of a width in points (7 pixel digits of
// the 10 point default font, 5 pixels of padding, 96 pixels an inch).
double WidthFromPoints(double points) {
  // For example, 48 points are 64 pixels; less 5 of padding that leaves 59, and divided by 7 this
  // gives 8.43 characters.
  double chars = (points / 0.75 - 5) / 7;
  // Below 3.75 points the padding alone is wider than the column, and the negative result becomes
  // 0.
  return chars < 0 ? 0 : std::round(chars * 100) / 100;
}

// The format arrives already filled with what the style inherits, and an attribute that is absent
// leaves the inherited value in place. The caller must therefore copy the parent before the call.
void ReadStyle(const Reader& r, const pugi::xml_node& style, Format& f) {
  for (pugi::xml_node part : style.children()) {
    if (part.type() != pugi::node_element) continue;
    std::string_view what = LocalName(part.name());
    if (what == "Font") {
      auto a = Attributes(r, part, {"FontName", "Size", "Bold", "Italic", "Color"});
      if (a.count("FontName")) f.fontName = a["FontName"].value();
      if (a.count("Size")) f.fontSize = Real(r, part, a["Size"], 1, 409);
      if (a.count("Bold")) f.bold = Flag(r, part, a["Bold"]);
      if (a.count("Italic")) f.italic = Flag(r, part, a["Italic"]);
      if (a.count("Color")) f.fontColour = Colour{false, Rgb(r, part, a["Color"])};
    } else if (what == "Interior") {
      auto a = Attributes(r, part, {"Color", "Pattern"});
      if (a.count("Color")) f.fillRgb = Rgb(r, part, a["Color"]);
      // A colour given without a pattern means a solid fill; otherwise the colour would be stored
      // with the inherited pattern, which may be none. An explicit pattern wins, so "None" with a
      // colour stays unfilled.
      if (a.count("Pattern")) f.pattern = Choice(r, part, a["Pattern"], {{"Solid", xlSolid}, {"None", xlNone}});
      else if (a.count("Color")) f.pattern = xlSolid;
    } else if (what == "Alignment") {
      auto a = Attributes(r, part, {"Horizontal", "Vertical", "WrapText", "Rotate", "ReadingOrder", "VerticalText"});
      if (a.count("Horizontal"))
        f.horizontal = Choice(r, part, a["Horizontal"],
                              {{"Automatic", xlGeneral}, {"Left", -4131}, {"Center", -4108}, {"Right", -4152},
                               {"Fill", 5}, {"Justify", -4130}, {"CenterAcrossSelection", 7}, {"Distributed", -4117}});
      if (a.count("Vertical"))
        f.vertical = Choice(r, part, a["Vertical"],
                            {{"Automatic", xlBottom}, {"Top", -4160}, {"Bottom", xlBottom}, {"Center", -4108},
                             {"Justify", -4130}, {"Distributed", -4117}});
      if (a.count("WrapText")) f.wrap = Flag(r, part, a["WrapText"]);
      if (a.count("Rotate")) f.rotation = Integer(r, part, a["Rotate"], -90, 90);
      // Read after Rotate so that stacked text wins over an angle when both are given. 255 lies
      // outside -90 to 90 and so cannot be mistaken for an angle.
      if (a.count("VerticalText") && Flag(r, part, a["VerticalText"])) f.rotation = 255;
      if (a.count("ReadingOrder"))
        f.readingOrder = Choice(r, part, a["ReadingOrder"],
                                {{"Context", xlContext}, {"LeftToRight", -5003}, {"RightToLeft", -5004}});
    } else if (what == "Borders") {
      for (pugi::xml_node b : part.children()) {
        if (b.type() != pugi::node_element) continue;
        if (LocalName(b.name()) != "Border") r.Fail(b, "the element " + std::string(b.name()) + " is not supported in Borders");
        auto a = Attributes(r, b, {"Position", "LineStyle", "Weight", "Color"});
        if (!a.count("Position")) r.Fail(b, "a Border without ss:Position");
        Long slot = Choice(r, b, a["Position"], {{"Left", kLeft}, {"Top", kTop}, {"Bottom", kBottom}, {"Right", kRight}});
        // This refers to the edge inherited from the parent style. Line style and weight are both
        // set anew, to a thin continuous line where not given, but a missing colour leaves the
        // inherited one.
        Edge& e = f.edges[slot];
        e.lineStyle = a.count("LineStyle")
                          ? Choice(r, b, a["LineStyle"],
                                   {{"Continuous", xlContinuous}, {"Dash", -4115}, {"Dot", -4118}, {"Double", -4119},
                                    {"DashDot", 4}, {"DashDotDot", 5}, {"SlantDashDot", 13}, {"None", xlNone}})
                          : xlContinuous;
        e.weight = a.count("Weight") ? Choice(r, b, a["Weight"], {{"0", 1}, {"1", xlThin}, {"2", -4138}, {"3", 4}}) : xlThin;
        if (a.count("Color")) e.colour = Colour{false, Rgb(r, b, a["Color"])};
      }
    } else if (what == "NumberFormat") {
      auto a = Attributes(r, part, {"Format"});
      // General is the only number format accepted. Another one would change how values look, so
      // it is refused here instead of being dropped.
      if (a.count("Format") && std::string_view(a["Format"].value()) != "General")
        r.Fail(part, "the number format \"" + std::string(a["Format"].value()) + "\" is not supported");
    } else if (what == "Protection") {
      // Called only for its check: the two known attributes pass and are not stored, and another
      // one is refused.
      Attributes(r, part, {"Protected", "HideFormula"});
    } else {
      r.Fail(part, "the style element " + std::string(part.name()) + " is not supported");
    }
  }
}

// Walks the table with a running column and row. Elements carry a position only where they skip
// ahead; otherwise each one follows its predecessor.
void ReadTable(const Reader& r, const pugi::xml_node& table, Sheet& sheet, const std::map<std::string, Format>& styles,
               const Format& normal) {
  // The declared sizes are accepted but not used, as positions come from the elements themselves.
  Attributes(r, table, {"ExpandedColumnCount", "ExpandedRowCount", "FullColumns", "FullRows"});
  auto styleOf = [&](const pugi::xml_node& n, const std::map<std::string, pugi::xml_attribute>& a) {
    // A cell without a style takes the workbook's normal format. Only cells get here: StyleID is
    // not in the accepted lists for Row and Column, so there it is refused.
    if (!a.count("StyleID")) return normal;
    auto it = styles.find(a.at("StyleID").value());
    if (it == styles.end()) r.Fail(n, "the style \"" + std::string(a.at("StyleID").value()) + "\" is not defined");
    return it->second;
  };
  Long column = 0, row = 0;
  for (pugi::xml_node n : table.children()) {
    if (n.type() != pugi::node_element) continue;
    std::string_view what = LocalName(n.name());
    if (what == "Column") {
      auto a = Attributes(r, n, {"Index", "Width", "Span", "AutoFitWidth"});
      // An index may only move forward. After column 2, Index="5" goes to 5, while Index="2" is
      // refused because the lowest allowed is 3. This keeps a later element from overwriting an
      // earlier one.
      column = a.count("Index") ? Integer(r, n, a["Index"], column + 1, kMaxColumn) : column + 1;
      // Span counts the further columns after the first: Index 3 with Span 2 covers 3, 4 and 5.
      // The upper limit keeps the last of them within the sheet.
      Long span = a.count("Span") ? Integer(r, n, a["Span"], 0, kMaxColumn - column) : 0;
      if (a.count("Width")) {
        double width = WidthFromPoints(Real(r, n, a["Width"], 0, 1790));
        for (Long c = column; c <= column + span; ++c) sheet.widths[c] = width;
      }
      // Moves on to the last column covered, so that the next Column without an index starts right
      // after the span.
      column += span;
    } else if (what == "Row") {
      auto a = Attributes(r, n, {"Index", "Height", "AutoFitHeight"});
      // The same forward-only rule as for columns: a row without an index is the one after the
      // previous row.
      row = a.count("Index") ? Integer(r, n, a["Index"], row + 1, kMaxRow) : row + 1;
      if (a.count("Height")) sheet.heights[row] = Real(r, n, a["Height"], 0, kMaxRowHeight);
      // Cell positions start over in each row.
      Long cellColumn = 0;
      for (pugi::xml_node c : n.children()) {
        if (c.type() != pugi::node_element) continue;
        if (LocalName(c.name()) != "Cell") r.Fail(c, "the element " + std::string(c.name()) + " is not supported in a Row");
        auto ca = Attributes(r, c, {"Index", "StyleID"});
        cellColumn = ca.count("Index") ? Integer(r, c, ca["Index"], cellColumn + 1, kMaxColumn) : cellColumn + 1;
        // Done for a Cell without Data as well, so that an empty cell with a style, such as a
        // framed one, keeps its format.
        Cell& cell = sheet.At(row, cellColumn, styleOf(c, ca));
        for (pugi::xml_node d : c.children()) {
          if (d.type() != pugi::node_element) continue;
          // Only marks the cell as part of a named range. The definitions of such names are
          // refused where they occur, so nothing is lost by skipping the mark.
          if (LocalName(d.name()) == "NamedCell") continue;
          if (LocalName(d.name()) != "Data")
            r.Fail(d, "the element " + std::string(d.name()) + " is not supported in a Cell");
          auto da = Attributes(r, d, {"Type"});
          if (!da.count("Type")) r.Fail(d, "a Data element without ss:Type");
          std::string type = da["Type"].value();
          std::string value = d.text().get();
          if (type == "String") {
            cell.kind = Cell::Kind::Text;
            cell.text = value;
          } else if (type == "Number") {
            char* end = nullptr;
            cell.number = std::strtod(value.c_str(), &end);
            // Besides empty values and trailing characters this refuses infinity and NaN, which
            // strtod accepts, and numbers that overflow, such as 1e999.
            if (value.empty() || *end || !std::isfinite(cell.number)) r.Fail(d, "\"" + value + "\" is not a number");
            cell.kind = Cell::Kind::Number;
          } else if (type == "Boolean") {
            if (value != "0" && value != "1") r.Fail(d, "\"" + value + "\" is not a truth value (0 or 1)");
            cell.kind = Cell::Kind::Boolean;
            cell.boolean = value == "1";
          } else {
            r.Fail(d, "data of the type " + type + " is not supported");
          }
        }
      }
    } else {
      r.Fail(n, "the element " + std::string(n.name()) + " is not supported in a Table");
    }
  }
}

bool ValidSheetName(const std::string& name) {
  // The test for an empty name has to come first, since front() and back() are undefined on an
  // empty string. An apostrophe is refused only at the ends; inside a name it is allowed.
  if (name.empty() || name.size() > 31 || name.front() == '\'' || name.back() == '\'') return false;
  return name.find_first_of("[]:*?/\\") == std::string::npos;
}

}  // namespace

// Returns a complete workbook or throws. Until the end the workbook belongs to a local unique_ptr,
// so an error anywhere frees what was built so far and the caller never sees a partial one.
std::unique_ptr<Workbook> ReadTemplate(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // With the error code, a path that cannot be examined gives false instead of a filesystem
  // exception, so the caller gets the same AutomationError. A directory counts as not found too.
  if (!fs::is_regular_file(path, ec))
    throw AutomationError(kErrApplication, "The template " + path + " cannot be found", "Excel.Application");
  Reader r{path, {}};
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_file(path.c_str());
  if (!parsed) {
    // Line of the failure, from the file's text.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::size_t line = 1;
    if (f) {
      for (std::ptrdiff_t i = 0; i < parsed.offset; ++i) {
        int ch = std::fgetc(f);
        if (ch == EOF) break;
        if (ch == '\n') ++line;
      }
      std::fclose(f);
    }
    throw AutomationError(kErrApplication, "The template " + path + " cannot be read: line " + std::to_string(line) +
                                               ": " + parsed.description(), "Excel.Application");
  }
  {
    // Has to happen before the first use of r.Fail, which counts lines in this text.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f) {
      char buf[4096];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) r.text.append(buf, n);
      std::fclose(f);
    }
  }
  pugi::xml_node root = doc.document_element();
  if (LocalName(root.name()) != "Workbook") r.Fail(root, "the file is not an XML spreadsheet (its root is " + std::string(root.name()) + ")");

  auto book = std::make_unique<Workbook>();
  book->templatePath = path;
  // "reports/BISIOReport.XLT" gives "BISIOReport", the base for the names of the workbook and of
  // its saved file.
  book->stem = fs::path(path).stem().string();
  // Filled while the Styles element is read and searched by the cells, so Styles has to come
  // before the worksheets that use it; otherwise a StyleID is reported as not defined.
  std::map<std::string, Format> styles;
  for (pugi::xml_node n : root.children()) {
    if (n.type() != pugi::node_element) continue;
    if (!IsSpreadsheetElement(n)) continue;  // settings of other programs (x:ExcelWorkbook, o:DocumentProperties)
    std::string_view what = LocalName(n.name());
    if (what == "Styles") {
      // Styles in document order; a style may name an earlier one as its parent.
      for (pugi::xml_node s : n.children()) {
        if (s.type() != pugi::node_element) continue;
        if (LocalName(s.name()) != "Style") r.Fail(s, "the element " + std::string(s.name()) + " is not supported in Styles");
        auto a = Attributes(r, s, {"ID", "Name", "Parent"});
        if (!a.count("ID")) r.Fail(s, "a Style without ss:ID");
        std::string id = a["ID"].value();
        // The starting point is the named parent if there is one, else the style "Default" if it
        // has been read, else the workbook's built-in normal format.
        Format f = book->normal;
        if (a.count("Parent")) {
          auto it = styles.find(a["Parent"].value());
          // Because parents must come first, a style cannot inherit from itself or in a circle.
          if (it == styles.end()) r.Fail(s, "the parent style \"" + std::string(a["Parent"].value()) + "\" is not defined before it");
          f = it->second;
        } else if (id != "Default" && styles.count("Default")) {
          f = styles["Default"];
        }
        ReadStyle(r, s, f);
        styles[id] = f;
        // From here on this is also the format of cells without a StyleID and the base of the
        // default row height below.
        if (id == "Default") book->normal = f;
      }
    } else if (what == "Worksheet") {
      auto a = Attributes(r, n, {"Name", "Protected", "RightToLeft"});
      if (!a.count("Name")) r.Fail(n, "a Worksheet without ss:Name");
      std::string name = a["Name"].value();
      if (!ValidSheetName(name)) r.Fail(n, "\"" + name + "\" is not a valid sheet name");
      // Sheets are looked up by name, so a second one with the same name could not be reached.
      if (book->FindSheet(name)) r.Fail(n, "a second sheet named \"" + name + "\"");
      auto sheet = std::make_unique<Sheet>(name);
      for (pugi::xml_node t : n.children()) {
        if (t.type() != pugi::node_element || !IsSpreadsheetElement(t)) continue;
        if (LocalName(t.name()) == "Table") ReadTable(r, t, *sheet, styles, book->normal);
        else r.Fail(t, "the element " + std::string(t.name()) + " is not supported in a Worksheet");
      }
      // Added only once it has been read in full. The order in the file becomes the order of the
      // sheets, and so their numbers.
      book->sheets.push_back(std::move(sheet));
    } else if (what == "Names") {
      r.Fail(n, "named ranges are not supported");
    } else {
      r.Fail(n, "the element " + std::string(n.name()) + " is not supported in a Workbook");
    }
  }
  if (book->sheets.empty()) r.Fail(root, "the workbook has no sheet");
  // The row height is 1.275 times the font size, rounded to a quarter point: 10 points give 12.75,
  // and 12 points give 15.3, rounded to 15.25. It is computed last because Default may have
  // changed the font size.
  book->defaultRowHeight = std::round(book->normal.fontSize * 1.275 * 4) / 4;
  return book;
}

}  // namespace spreadsheet
