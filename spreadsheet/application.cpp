// The application's automation objects, called by member name: Application,
// Workbooks, Workbook, Worksheets, Worksheet, Range, Font, Interior, Borders'
// Border. Each answers the members the reports call; any other member, or an
// argument or value it does not support, raises an automation error naming
// it. Nothing is accepted and dropped.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <mutex>

#include "platform/late_bound.h"
#include "spreadsheet/application.h"

namespace spreadsheet {

using platform::AutomationError;
using platform::FoldMember;
using platform::Variant;

namespace {

// Turns calls made by member name into reads and writes of a workbook held in memory. A call
// enters through Invoke or Let, has its name folded, and runs down the comparisons in the class's
// Get or Put. An object result is a new small wrapper, and the wrappers lead from the application
// through books and sheets to a range and its formats. Wrappers over the same cells share one
// model, so a write through one is seen through the others. Fonts, interiors and borders hold the
// range they came from and reach cells through it or its sheet.
const char* kSource = "Excel.Application";

// Renders a value for an error message. Text is quoted so that the text "5" and the number 5 can
// be told apart; objects and Empty get fixed words, so ToText is called just for the kinds that
// remain.
std::string Shown(const Variant& v) {
  if (v.IsText()) return "\"" + v.ToText() + "\"";
  if (v.IsObject()) return "an object";
  if (v.IsEmpty()) return "Empty";
  return v.ToText();
}

// Base of the objects: member names folded, errors that name the class and the member.
class Base : public platform::ILateBound {
 public:
  // Both spellings travel on: the folded one for comparing, the caller's own for messages. Method
  // calls and property reads both arrive here, which is why AutoFit, Activate and Add are handled
  // inside Get.
  Variant Invoke(const std::string& member, std::vector<Variant>& args) override {
    return Get(FoldMember(member), member, args);
  }
  void Let(const std::string& member, std::vector<Variant>& args, const Variant& value) override {
    Put(FoldMember(member), member, args, value);
  }

 protected:
  virtual const char* Class() const = 0;
  virtual Variant Get(const std::string& m, const std::string& name, std::vector<Variant>& args) = 0;
  // The default for classes that do not override Put: any assignment is refused as an unknown
  // member, even where Get can read that name.
  virtual void Put(const std::string& m, const std::string& name, std::vector<Variant>& args, const Variant& value) {
    NoMember(name);
  }
  // Marked noreturn so that a Get which returns a value may end with this call and need no return
  // after it.
  [[noreturn]] void NoMember(const std::string& name) const {
    throw AutomationError(platform::kErrNoSuchMember,
                          "Object doesn't support this property or method: " + std::string(Class()) + "." + name, kSource);
  }
  [[noreturn]] void ReadOnly(const std::string& name) const {
    throw AutomationError(platform::kErrApplication,
                          "Unable to set the " + name + " property of the " + Class() + " class", kSource);
  }
  [[noreturn]] void Unsupported(const std::string& name, const std::string& what) const {
    throw AutomationError(platform::kErrApplication, std::string(Class()) + "." + name + ": " + what, kSource);
  }
  // Both bounds are inclusive: 0, 0 means no arguments at all, and 0, 1 means one optional
  // argument.
  void Arity(const std::string& name, const std::vector<Variant>& args, std::size_t lo, std::size_t hi) const {
    if (args.size() < lo || args.size() > hi)
      throw AutomationError(platform::kErrWrongArguments,
                            "Wrong number of arguments or invalid property assignment: " + std::string(Class()) + "." + name,
                            kSource);
  }
  // Gives an argument as an integer or raises: 3.0 passes and 3.5 does not. Callers validate the
  // meaning of the number afterwards.
  Long Whole(const std::string& name, const Variant& v) const {
    if (v.IsObject() || v.IsEmpty()) Unsupported(name, "the argument " + Shown(v) + " is not a number");
    double d = v.ToDouble();
    // NaN fails the first test because it differs from itself, and infinity fails the second. The
    // 2e9 limit keeps the cast within 32 bits and leaves room for the row and column offsets that
    // callers add.
    if (d != std::floor(d) || std::fabs(d) > 2e9) Unsupported(name, "the argument " + Shown(v) + " is not a whole number");
    return static_cast<Long>(d);
  }
};

// A block of cells with inclusive corners counted from 1, where r1 <= r2 and c1 <= c2. Code that
// makes a Rect must keep that order, since the loops and the size methods depend on it.
struct Rect {
  Long r1, c1, r2, c2;
  // Rows are whole when the columns span the full sheet, whichever rows they are. The full sheet
  // satisfies both this test and WholeColumns, so the order in which callers ask matters.
  bool WholeRows() const { return c1 == 1 && c2 == kMaxColumn; }
  bool WholeColumns() const { return r1 == 1 && r2 == kMaxRow; }
  Long Rows() const { return r2 - r1 + 1; }
  Long Columns() const { return c2 - c1 + 1; }
};

// How a range was asked for, which changes what Count counts and what AutoFit fits but not which
// cells are covered. A block of 3 rows by 4 columns counts 12 as Cells, 3 as Rows and 4 as
// Columns.
enum class View { Cells, Rows, Columns };

// What a sheet's objects share: the workbook (kept alive by them), the sheet and the application.
struct Place {
  std::shared_ptr<Workbook> book;
  // Owned by the book's sheet list. The pointer is good because book is held beside it, so the two
  // must be copied together.
  Sheet* sheet;
  std::shared_ptr<ApplicationState> app;
};

// UTF-16 code units of a UTF-8 text, and the text cut to at most n of them.
std::size_t Utf16Units(const std::string& s) {
  std::size_t units = 0;
  for (unsigned char c : s) {
    // Bytes of the form 10xxxxxx continue a character already counted at its lead byte.
    if ((c & 0xC0) == 0x80) continue;
    // A lead byte of F0 or more opens a four-byte sequence, which takes a surrogate pair in
    // UTF-16. So a two-byte accented letter counts 1 and a four-byte emoji counts 2.
    units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}
std::string CutToUnits(const std::string& s, std::size_t n) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) == 0x80) continue;
    std::size_t u = c >= 0xF0 ? 2 : 1;
    // The cut falls just before the lead byte of the first character that does not fit, so neither
    // a UTF-8 sequence nor a surrogate pair is split. The result can be one unit short: "ab" plus
    // an emoji cut to 3 gives "ab".
    if (units + u > n) return s.substr(0, i);
    units += u;
  }
  return s;
}

// Accepts a text only if all of it, apart from surrounding spaces, is one finite number: " 12 "
// and "1e3" pass, "12a" and "1,234" do not. The decimal sign is a point whatever the locale. Use
// out only when the result is true.
bool ParseNumber(const std::string& text, double& out) {
  std::size_t b = text.find_first_not_of(' ');
  std::size_t e = text.find_last_not_of(' ');
  if (b == std::string::npos) return false;
  const char* first = text.data() + b;
  const char* last = text.data() + e + 1;
  // std::from_chars does not accept a leading plus sign, so it is stepped over here.
  if (*first == '+') ++first;
  // std::from_chars would also read "inf" and "nan"; the test on the first character keeps such
  // words as text. "-inf" gets past it and is stopped by the isfinite test below.
  if (first == last || !(std::isdigit(static_cast<unsigned char>(*first)) || *first == '.' || *first == '-')) return false;
  auto [p, ec] = std::from_chars(first, last, out, std::chars_format::general);
  return ec == std::errc() && p == last && std::isfinite(out);
}

// b must already be in folded form, since only a is folded.
bool SameText(const std::string& a, const char* b) { return FoldMember(a) == b; }

class FontObject;
class InteriorObject;
class BorderObject;

// Must be owned by a shared_ptr, because FontOf, InteriorOf and BorderOf hand out
// shared_from_this() and the objects they make keep the range alive.
class RangeObject final : public Base, public std::enable_shared_from_this<RangeObject> {
 public:
  RangeObject(Place p, Rect r, View v) : p_(std::move(p)), r_(r), view_(v) {}
  const Rect& rect() const { return r_; }
  const Place& place() const { return p_; }

  std::vector<std::string> MemberNames() const override {
    return {"Value", "address", "Row", "Column", "Count", "Cells", "Rows", "Columns", "Font", "Interior", "Borders",
            "HorizontalAlignment", "VerticalAlignment", "Orientation", "ReadingOrder", "WrapText", "ColumnWidth",
            "RowHeight", "AutoFit"};
  }

  // Every cell of the range, made when missing; whole rows and columns are refused.
  void EachCell(const std::string& name, const std::function<void(Cell&)>& f, const char* cls = "Range") {
    // Checked before any cell is reached, so a whole row or column never fills the sheet with
    // newly made cells. cls lets Font and Interior raise this error under their own class name.
    Bounded(name, cls);
    // A one-cell range goes through the remembered pointer, so repeated writes through the same
    // object look the cell up once.
    if (r_.r1 == r_.r2 && r_.c1 == r_.c2) return f(Single());
    for (Long r = r_.r1; r <= r_.r2; ++r)
      for (Long c = r_.c1; c <= r_.c2; ++c) f(p_.sheet->At(r, c, p_.book->normal));
  }
  // The one cell of a one-cell range, made when missing. Cells are never
  // removed from their sheet, so the reference stays good for the range's life.
  Cell& Single() {
    if (!single_) single_ = &p_.sheet->At(r_.r1, r_.c1, p_.book->normal);
    return *single_;
  }
  // The value a format member has over the range: the cells' common value, or Null (Empty) when they differ.
  Variant Common(const std::string& name, const std::function<Variant(const Format&)>& f, const char* cls = "Range") {
    // Reads formats without changing the sheet, and stops at the first cell that differs: sizes
    // 10, 10, 12 give Empty at the third cell.
    Bounded(name, cls);
    Variant first;
    bool any = false;
    for (Long r = r_.r1; r <= r_.r2; ++r)
      for (Long c = r_.c1; c <= r_.c2; ++c) {
        // Find is used rather than At so that a read makes no cells. A missing cell answers with
        // the workbook's normal format, the same one At is given for a cell it has to make.
        const Cell* cell = p_.sheet->Find(r, c);
        Variant v = f(cell ? cell->format : p_.book->normal);
        if (!any) {
          first = v;
          any = true;
        } else if (!(v == first)) {
          return Variant();
        }
      }
    return first;
  }
  void Bounded(const std::string& name, const char* cls = "Range") const {
    // Only full-width or full-height ranges are refused; a large block that stops short of the
    // sheet's edge is still walked cell by cell.
    if (r_.WholeRows() || r_.WholeColumns())
      throw AutomationError(platform::kErrApplication,
                            std::string(cls) + "." + name + ": not supported on whole rows or columns (" + Address() + ")",
                            kSource);
  }
  [[noreturn]] void Bad(const std::string& name, const Variant& v) const {
    Unsupported(name, "the value " + Shown(v) + " is not supported");
  }
  std::string Address() const {
    // Rows are tested first, so the whole sheet is written as rows. Rows 3 to 5 give "$3:$5" and
    // columns B to D give "$B:$D".
    if (r_.WholeRows()) return "$" + std::to_string(r_.r1) + ":$" + std::to_string(r_.r2);
    if (r_.WholeColumns()) return "$" + ColumnLetters(r_.c1) + ":$" + ColumnLetters(r_.c2);
    std::string a = CellAddress(r_.r1, r_.c1);
    if (r_.r1 != r_.r2 || r_.c1 != r_.c2) a += ":" + CellAddress(r_.r2, r_.c2);
    return a;
  }

 protected:
  const char* Class() const override { return "Range"; }

  Variant Get(const std::string& m, const std::string& name, std::vector<Variant>& args) override {
    // An empty member name is the default member: using the range itself as a value means Value.
    if (m == "value" || m.empty()) {
      Arity(name, args, 0, 0);
      return Value(name);
    }
    if (m == "address") {
      if (!args.empty()) Unsupported(name, "arguments are not supported (the address is always absolute)");
      return Address();
    }
    // The comma runs the argument check first and then yields the second operand; the one-line
    // members below are written the same way.
    if (m == "row") return Arity(name, args, 0, 0), Variant(r_.r1);
    if (m == "column") return Arity(name, args, 0, 0), Variant(r_.c1);
    if (m == "count") {
      Arity(name, args, 0, 0);
      // The product is taken in double, so the cell count of a very large range cannot overflow
      // Long.
      double n = view_ == View::Rows ? r_.Rows() : view_ == View::Columns ? r_.Columns() : double(r_.Rows()) * r_.Columns();
      return Variant(n);
    }
    if (m == "cells") return Variant(Cells(name, args));
    if (m == "rows" || m == "columns") return Variant(Lines(m == "rows", name, args));
    if (m == "font" || m == "interior") {
      Arity(name, args, 0, 0);
      return m == "font" ? FontOf() : InteriorOf();
    }
    if (m == "borders") {
      Arity(name, args, 1, 1);
      return BorderOf(name, args[0]);
    }
    if (m == "horizontalalignment") return Arity(name, args, 0, 0), Common(name, [](const Format& f) { return Variant(f.horizontal); });
    if (m == "verticalalignment") return Arity(name, args, 0, 0), Common(name, [](const Format& f) { return Variant(f.vertical); });
    // A stored rotation of 255 is reported as -4166, the reverse of the translation done on
    // assignment. Other rotations read back as plain degrees, so an assigned -4171 reads as 90.
    if (m == "orientation")
      return Arity(name, args, 0, 0), Common(name, [](const Format& f) { return Variant(f.rotation == 255 ? Long(-4166) : f.rotation); });
    if (m == "readingorder") return Arity(name, args, 0, 0), Common(name, [](const Format& f) { return Variant(f.readingOrder); });
    if (m == "wraptext") return Arity(name, args, 0, 0), Common(name, [](const Format& f) { return Variant(f.wrap); });
    if (m == "columnwidth") {
      Arity(name, args, 0, 0);
      // Widths are kept per column on the sheet, not in cells, so this also works on whole rows
      // and columns. Columns of unequal width give Empty, as mixed formats do.
      double w = p_.sheet->Width(r_.c1);
      for (Long c = r_.c1 + 1; c <= r_.c2; ++c)
        if (p_.sheet->Width(c) != w) return Variant();
      return Variant(w);
    }
    if (m == "rowheight") {
      Arity(name, args, 0, 0);
      // Whole columns answer with the default height at once instead of walking every row of the
      // sheet.
      if (r_.WholeColumns()) return Variant(p_.book->defaultRowHeight);
      double h = p_.sheet->Height(r_.r1, p_.book->defaultRowHeight);
      for (Long r = r_.r1 + 1; r <= r_.r2; ++r)
        if (p_.sheet->Height(r, p_.book->defaultRowHeight) != h) return Variant();
      return Variant(h);
    }
    if (m == "autofit") {
      Arity(name, args, 0, 0);
      AutoFit(name);
      return Variant(true);
    }
    NoMember(name);
  }

  // Each branch checks and converts its value before the first write, so a refused assignment
  // leaves the range as it was. Keep that order when adding a member.
  void Put(const std::string& m, const std::string& name, std::vector<Variant>& args, const Variant& v) override {
    if (m == "value" || m.empty()) {
      Arity(name, args, 0, 0);
      return SetValue(name, v);
    }
    // An assignment to Cells(r, c) arrives here with the indexes in args; it is resolved to a
    // range first and then stored as that range's value. Without indexes the value fills the whole
    // range.
    if (m == "cells") return Cells(name, args)->SetValue("Value", v);
    if (m == "horizontalalignment") {
      Arity(name, args, 0, 0);
      Long a = Whole(name, v);
      // The accepted values are listed one by one, and a number outside the list is refused rather
      // than stored in the format.
      static const Long ok[] = {1, -4131, -4108, -4152, 5, -4130, 7, -4117};
      if (std::find(std::begin(ok), std::end(ok), a) == std::end(ok)) Bad(name, v);
      return EachCell(name, [a](Cell& c) { c.format.horizontal = a; });
    }
    if (m == "verticalalignment") {
      Arity(name, args, 0, 0);
      Long a = Whole(name, v);
      static const Long ok[] = {-4160, -4108, -4107, -4130, -4117};
      if (std::find(std::begin(ok), std::end(ok), a) == std::end(ok)) Bad(name, v);
      return EachCell(name, [a](Cell& c) { c.format.vertical = a; });
    }
    if (m == "orientation") {
      Arity(name, args, 0, 0);
      Long a = Whole(name, v);
      // Four special values are translated to the stored form and anything else is taken as
      // degrees: -4171 is stored as 90, and 45 stays 45. The 255 made from -4166 lies outside -90
      // to 90, so the next check exempts it.
      Long deg = a == -4128 ? 0 : a == -4171 ? 90 : a == -4170 ? -90 : a == -4166 ? 255 : a;
      if (deg != 255 && (deg < -90 || deg > 90)) Bad(name, v);
      return EachCell(name, [deg](Cell& c) { c.format.rotation = deg; });
    }
    if (m == "readingorder") {
      Arity(name, args, 0, 0);
      Long a = Whole(name, v);
      if (a != -5002 && a != -5003 && a != -5004) Bad(name, v);
      return EachCell(name, [a](Cell& c) { c.format.readingOrder = a; });
    }
    if (m == "wraptext") {
      Arity(name, args, 0, 0);
      // Converted once, ahead of the loop, so a value that cannot be converted raises before any
      // cell is touched.
      bool w = v.ToBoolean();
      return EachCell(name, [w](Cell& c) { c.format.wrap = w; });
    }
    if (m == "columnwidth") {
      Arity(name, args, 0, 0);
      double w = v.ToDouble();
      // Written as a negated range test so that NaN, for which both comparisons are false, is
      // refused too.
      if (!(w >= 0 && w <= kMaxColumnWidth)) ReadOnlyValue(name, v);
      // The width belongs to the whole column, whichever rows the range covers.
      for (Long c = r_.c1; c <= r_.c2; ++c) p_.sheet->widths[c] = w;
      return;
    }
    if (m == "rowheight") {
      Arity(name, args, 0, 0);
      double h = v.ToDouble();
      if (!(h >= 0 && h <= kMaxRowHeight)) ReadOnlyValue(name, v);
      // Heights are stored row by row, so whole columns would add an entry for every row of the
      // sheet. The full sheet is refused here as well, because it counts as whole columns.
      if (r_.WholeColumns()) Unsupported(name, "not supported on whole columns (" + Address() + ")");
      for (Long r = r_.r1; r <= r_.r2; ++r) p_.sheet->heights[r] = h;
      return;
    }
    // These members exist but cannot be assigned, so the caller is told that rather than that the
    // name is unknown.
    if (m == "address" || m == "row" || m == "column" || m == "count" || m == "font" || m == "interior" ||
        m == "borders" || m == "rows" || m == "columns" || m == "autofit")
      ReadOnly(name);
    NoMember(name);
  }

 public:
  void SetValue(const std::string& name, const Variant& v);
  Variant Value(const std::string& name) const;

 private:
  [[noreturn]] void ReadOnlyValue(const std::string& name, const Variant& v) const {
    throw AutomationError(platform::kErrApplication,
                          "Unable to set the " + name + " property of the Range class: " + Shown(v) + " is out of range",
                          kSource);
  }
  // Resolves Cells with no, one or two indexes, all counted from the range's top left cell rather
  // than the sheet's.
  std::shared_ptr<RangeObject> Cells(const std::string& name, std::vector<Variant>& args) {
    Arity(name, args, 0, 2);
    // Same rectangle but viewed as cells, so Count on the result counts cells even if this range
    // was a Rows or Columns view.
    if (args.empty()) return std::make_shared<RangeObject>(p_, r_, View::Cells);
    Long row, column;
    if (args.size() == 1) {
      Long i = Whole(name, args[0]);
      // Checked before the arithmetic because C++ division and remainder round toward zero, so an
      // index below 1 would not step back correctly.
      if (i < 1) Unsupported(name, "the index " + std::to_string(i) + " is not supported");
      Long width = r_.Columns();
      // A single index runs along each row and then down. In B2:D5 the width is 3, so index 5
      // gives row 2 + 4 / 3 = 3 and column 2 + 4 % 3 = 3, which is C3. An index past the last cell
      // continues below the range.
      row = r_.r1 + (i - 1) / width;
      column = r_.c1 + (i - 1) % width;
    } else {
      if (args[1].IsText()) Unsupported(name, "a column given by letters (" + Shown(args[1]) + ") is not supported");
      // Offsets may leave the range in any direction as long as they land on the sheet: from B2,
      // Cells(0, 0) gives row 2 + 0 - 1 = 1 and column 1, which is A1.
      row = r_.r1 + Whole(name, args[0]) - 1;
      column = r_.c1 + Whole(name, args[1]) - 1;
    }
    if (row < 1 || row > kMaxRow || column < 1 || column > kMaxColumn)
      Unsupported(name, "the cell (" + std::to_string(row) + ", " + std::to_string(column) + ") is outside the sheet");
    return std::make_shared<RangeObject>(p_, Rect{row, column, row, column}, View::Cells);
  }
  // Shared by Rows and Columns. Without an index it returns the same rectangle under another view;
  // with one it narrows a single dimension and keeps the other.
  std::shared_ptr<RangeObject> Lines(bool rows, const std::string& name, std::vector<Variant>& args) {
    Arity(name, args, 0, 1);
    if (args.empty()) return std::make_shared<RangeObject>(p_, r_, rows ? View::Rows : View::Columns);
    Long i = Whole(name, args[0]);
    Rect r = r_;
    if (rows) {
      // Counted from the range's first row, with its columns kept: Rows(2) of B2:D5 is B3:D3. An
      // index beyond the range's own height is allowed up to the last row of the sheet.
      r.r1 = r.r2 = r_.r1 + i - 1;
      if (i < 1 || r.r1 > kMaxRow) Unsupported(name, "the row " + std::to_string(i) + " is outside the sheet");
    } else {
      r.c1 = r.c2 = r_.c1 + i - 1;
      if (i < 1 || r.c1 > kMaxColumn) Unsupported(name, "the column " + std::to_string(i) + " is outside the sheet");
    }
    return std::make_shared<RangeObject>(p_, r, rows ? View::Rows : View::Columns);
  }
  Variant FontOf();
  Variant InteriorOf();
  Variant BorderOf(const std::string& name, const Variant& edge);
  void AutoFit(const std::string& name);

  Place p_;
  Rect r_;
  // Read by Count and AutoFit alone.
  View view_;
  // Null until Single is first called; afterwards it points at the cell inside the sheet, which
  // the book in p_ keeps alive.
  Cell* single_ = nullptr;
};

// Works out the content once in a scratch cell and then copies it to every cell of the range, so a
// range of any size is parsed once and either all of it is written or none.
void RangeObject::SetValue(const std::string& name, const Variant& v) {
  Bounded(name);
  Cell value;
  if (v.IsObject()) Unsupported(name, "an object is not a cell value");
  // Assigning Empty clears the content, but the cell stays in the sheet with its format.
  if (v.IsEmpty()) {
    value.kind = Cell::Kind::Empty;
  } else if (v.IsBoolean()) {
    value.kind = Cell::Kind::Boolean;
    value.boolean = v.ToBoolean();
  } else if (v.IsNumber()) {
    value.kind = Cell::Kind::Number;
    value.number = v.ToDouble();
    // NaN and infinity are refused, so a stored number is finite whether it came as a number or
    // was read from text.
    if (!std::isfinite(value.number)) Bad(name, v);
  } else {
    // A text is read as the application reads what is typed into a cell: a
    // leading apostrophe keeps the rest as text; "=" starts a formula, and so
    // does "+", "-" or "@" before something that is not a number; a number
    // or TRUE/FALSE becomes that value; anything else stays text.
    std::string s = v.ToText();
    // The order of the tests below decides the outcome. The number test comes before the signs, so
    // "-5" is stored as a number while "-A1" can go on to become a formula.
    double d;
    if (s.empty()) {
      value.kind = Cell::Kind::Empty;
    } else if (s[0] == '\'') {
      // Nothing after the apostrophe is interpreted, so "'007" keeps its zeros as text. A lone
      // apostrophe gives a text cell with empty text, not an Empty cell.
      value.kind = Cell::Kind::Text;
      value.text = s.substr(1);
    } else if (s[0] == '=') {
      // A text starting with "=" was meant as a formula, so a malformed one raises. After "+", "-"
      // or "@" a malformed one falls through and is kept as text.
      if (!IsWellFormedFormula(s)) Unsupported(name, "the formula " + s + " is not valid");
      value.kind = Cell::Kind::Formula;
      value.text = s;
    } else if (ParseNumber(s, d)) {
      value.kind = Cell::Kind::Number;
      value.number = d;
    } else if (SameText(s, "true") || SameText(s, "false")) {
      value.kind = Cell::Kind::Boolean;
      value.boolean = SameText(s, "true");
    } else if ((s[0] == '+' || s[0] == '-') && IsWellFormedFormula("=" + s)) {
      value.kind = Cell::Kind::Formula;
      // The sign is part of the expression and is kept: "-A1" is stored as "=-A1".
      value.text = "=" + s;
    } else if (s[0] == '@' && IsWellFormedFormula("=" + s.substr(1))) {
      value.kind = Cell::Kind::Formula;
      // The "@" is only a marker, so it is dropped when "=" takes its place.
      value.text = "=" + s.substr(1);
    } else {
      value.kind = Cell::Kind::Text;
      value.text = s;
    }
    if (value.kind == Cell::Kind::Text || value.kind == Cell::Kind::Formula) {
      // Measured on the text as it will be stored, after an apostrophe is removed or a "=" added.
      // Lengths are in UTF-16 units, not bytes, so accented text is not cut early.
      std::size_t units = Utf16Units(value.text);
      if (units > kMaxTextUnits) {
        if (value.kind == Cell::Kind::Formula) Unsupported(name, "a formula of more than 8,192 characters is not valid");
        // An overlong text is shortened rather than refused, and the warning records where it
        // happened. The warning gives the length before the cut, which is why units is computed
        // first.
        value.text = CutToUnits(value.text, kMaxTextUnits);
        p_.app->Warn(p_.book->stem + ": " + p_.sheet->name + "!" + Address() + ": a text of " + std::to_string(units) +
                     " characters was cut to the cell limit of 32,767");
      }
    }
  }
  // Copies the content fields one by one instead of assigning the whole cell, because the scratch
  // cell's format would otherwise overwrite each cell's own.
  EachCell(name, [&](Cell& c) {
    c.kind = value.kind;
    c.number = value.number;
    c.boolean = value.boolean;
    c.text = value.text;
  });
}

Variant RangeObject::Value(const std::string& name) const {
  if (r_.r1 != r_.r2 || r_.c1 != r_.c2) Unsupported(name, "the value of more than one cell (" + Address() + ") is not supported");
  // Looks the cell up without making it, so reading an untouched cell gives Empty and leaves the
  // sheet unchanged.
  const Cell* c = p_.sheet->Find(r_.r1, r_.c1);
  if (!c) return Variant();
  switch (c->kind) {
    case Cell::Kind::Empty: return Variant();
    case Cell::Kind::Number: return Variant(c->number);
    case Cell::Kind::Boolean: return Variant(c->boolean);
    case Cell::Kind::Text: return Variant(c->text);
    case Cell::Kind::Formula: {
      // Evaluated anew on each read and not stored, so the result follows later changes to the
      // cells it uses. A formula that yields no result reads as Empty.
      auto v = EvaluateFormula(*p_.sheet, c->text);
      return v ? Variant(*v) : Variant();
    }
  }
  return Variant();
}

// Gives the text that AutoFit measures. Unlike Value, a formula without a result shows as "#NAME?"
// here, so it still takes up width.
std::string DisplayText(const Cell& c, const Sheet& sheet) {
  switch (c.kind) {
    case Cell::Kind::Empty: return {};
    case Cell::Kind::Number: return GeneralNumberText(c.number);
    case Cell::Kind::Boolean: return c.boolean ? "TRUE" : "FALSE";
    case Cell::Kind::Text: return c.text;
    case Cell::Kind::Formula: {
      auto v = EvaluateFormula(sheet, c.text);
      return v ? GeneralNumberText(*v) : "#NAME?";
    }
  }
  return {};
}

// Height of one line of text in the font, rounded to quarters: size 10 gives 12.75, and size 12
// gives 15.3 rounded to 15.25.
double LineHeight(const Format& f) { return std::round(f.fontSize * 1.275 * 4) / 4; }

// Fits columns or rows from the displayed text of non-empty cells. The column branch returns
// before the row loop, so one call fits one direction only.
void RangeObject::AutoFit(const std::string& name) {
  // A range qualifies through the way it was asked for or, for a plain Cells view, through its
  // shape. A block such as B2:D5 fits neither way and raises, while its Rows or Columns can be
  // fitted.
  bool rows = view_ == View::Rows || (view_ == View::Cells && r_.WholeRows());
  bool columns = view_ == View::Columns || (view_ == View::Cells && r_.WholeColumns());
  if (!rows && !columns)
    throw AutomationError(platform::kErrApplication,
                          "AutoFit method of Range class failed: " + Address() + " is neither rows nor columns", kSource);
  Sheet& sheet = *p_.sheet;
  if (columns) {
    // Widest need found per column; an entry starts at 0 when first used. A column with no content
    // gets no entry and so keeps its present width.
    std::map<Long, double> best;
    // Walks the cells that exist rather than the rectangle, since whole columns would otherwise
    // mean visiting every row of the sheet.
    for (auto& [at, cell] : sheet.cells) {
      if (at.second < r_.c1 || at.second > r_.c2 || at.first < r_.r1 || at.first > r_.r2) continue;
      if (cell.kind == Cell::Kind::Empty) continue;
      // Rotated text, whatever its angle, is taken to need the height of one line across. 5.25
      // converts that height to width units: size 10 gives 12.75 / 5.25 + 0.75, about 3.18.
      double w = cell.format.rotation == 0 ? TextWidth(DisplayText(cell, sheet), cell.format) + 0.75
                                           : LineHeight(cell.format) / 5.25 + 0.75;
      best[at.second] = std::max(best[at.second], w);
    }
    // Rounded to two decimals and capped at the widest column allowed, the same limit that
    // assigning ColumnWidth enforces.
    for (auto& [c, w] : best) sheet.widths[c] = std::min(kMaxColumnWidth, std::round(w * 100) / 100);
    return;
  }
  for (Long r = r_.r1; r <= r_.r2; ++r) {
    double height = 0;
    // Cells are ordered by row and then column, so lower_bound jumps to the row's first cell at or
    // after the range's left side. The walk ends when the row changes or the right side is passed.
    for (auto it = sheet.cells.lower_bound({r, r_.c1}); it != sheet.cells.end() && it->first.first == r &&
                                                         it->first.second <= r_.c2;
         ++it) {
      const Cell& cell = it->second;
      if (cell.kind == Cell::Kind::Empty) continue;
      std::string text = DisplayText(cell, sheet);
      double h;
      if (cell.format.rotation != 0) {
        // The length of rotated text becomes height, so the conversion runs the other way here,
        // with 4 added as a margin.
        h = TextWidth(text, cell.format) * 5.25 + 4;
      } else {
        double lines = 0;
        // Wrapping is measured against the column's present width, so when both are fitted the
        // columns must be done before the rows.
        double width = sheet.Width(it->first.second);
        std::size_t start = 0;
        // Takes the text apart at line feeds. Even an empty piece counts as one line, so a
        // trailing line feed adds a line.
        for (;;) {
          std::size_t lf = text.find('\n', start);
          std::string line = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
          double w = TextWidth(line, cell.format);
          // A wrapped piece needs its width divided by the column's, rounded up. In a column of
          // width 10, pieces of 25 and 4 take 3 + 1 = 4 lines, or 51 at size 10. The width > 0
          // test avoids dividing by zero, and the minimum of 1 covers empty pieces.
          lines += cell.format.wrap && width > 0 ? std::max(1.0, std::ceil(w / width)) : 1;
          if (lf == std::string::npos) break;
          start = lf + 1;
        }
        h = lines * LineHeight(cell.format);
      }
      height = std::max(height, h);
    }
    // A row without content loses its own height and falls back to the workbook's default, whereas
    // an empty column keeps its width.
    if (height == 0) sheet.heights.erase(r);
    else sheet.heights[r] = std::min(kMaxRowHeight, height);
  }
}

// Font, Interior and a Border of a range: formats of the cells of the range (or of one edge of it).
class FontObject final : public Base {
 public:
  // Holds the range and not a copy of its formats, so a Font object kept by the caller shows later
  // changes to the cells.
  explicit FontObject(std::shared_ptr<RangeObject> r) : r_(std::move(r)) {}
  std::vector<std::string> MemberNames() const override { return {"Bold", "Size", "Name", "ColorIndex"}; }

 protected:
  const char* Class() const override { return "Font"; }
  Variant Get(const std::string& m, const std::string& name, std::vector<Variant>& args) override {
    Arity(name, args, 0, 0);
    if (m == "bold") return r_->Common(name, [](const Format& f) { return Variant(f.bold); }, "Font");
    if (m == "size") return r_->Common(name, [](const Format& f) { return Variant(f.fontSize); }, "Font");
    if (m == "name") return r_->Common(name, [](const Format& f) { return Variant(f.fontName); }, "Font");
    if (m == "colorindex")
      return r_->Common(name, [](const Format& f) {
        // Only the RGB value is stored, so the index is found again by the nearest palette entry.
        // The automatic flag is tested first because an automatic colour has no index of its own
        // to look for.
        return Variant(f.fontColour.automatic ? xlAutomatic : NearestPaletteIndex(f.fontColour.rgb));
      }, "Font");
    NoMember(name);
  }
  void Put(const std::string& m, const std::string& name, std::vector<Variant>& args, const Variant& v) override {
    Arity(name, args, 0, 0);
    if (m == "bold") {
      bool b = v.ToBoolean();
      return r_->EachCell(name, [b](Cell& c) { c.format.bold = b; }, "Font");
    }
    if (m == "size") {
      double s = v.ToDouble();
      // The negated form also refuses NaN.
      if (!(s >= 1 && s <= 409)) Unsupported(name, "the size " + Shown(v) + " is not from 1 to 409");
      return r_->EachCell(name, [s](Cell& c) { c.format.fontSize = s; }, "Font");
    }
    if (m == "name") {
      std::string n = v.ToText();
      if (n.empty() || n.size() > 31) Unsupported(name, "the font name " + Shown(v) + " is not valid");
      return r_->EachCell(name, [n](Cell& c) { c.format.fontName = n; }, "Font");
    }
    if (m == "colorindex") {
      Long i = Whole(name, v);
      // For automatic and none the default-made Colour is stored as it is; only an index from 1 to
      // 56 is turned into an RGB value.
      Colour colour;
      if (i != xlAutomatic && i != xlNone) {
        if (i < 1 || i > 56) Unsupported(name, "the colour index " + std::to_string(i) + " is not from 1 to 56");
        colour = Colour{false, PaletteColour(i)};
      }
      return r_->EachCell(name, [colour](Cell& c) { c.format.fontColour = colour; }, "Font");
    }
    NoMember(name);
  }

 private:
  std::shared_ptr<RangeObject> r_;
};

class InteriorObject final : public Base {
 public:
  explicit InteriorObject(std::shared_ptr<RangeObject> r) : r_(std::move(r)) {}
  std::vector<std::string> MemberNames() const override { return {"ColorIndex", "Pattern"}; }

 protected:
  const char* Class() const override { return "Interior"; }
  Variant Get(const std::string& m, const std::string& name, std::vector<Variant>& args) override {
    Arity(name, args, 0, 0);
    if (m == "colorindex")
      return r_->Common(name, [](const Format& f) {
        // The pattern decides whether there is a fill at all. A cell without one reports none,
        // even if fillRgb still holds an earlier colour.
        return Variant(f.pattern == xlNone ? xlNone : NearestPaletteIndex(f.fillRgb));
      }, "Interior");
    if (m == "pattern") return r_->Common(name, [](const Format& f) { return Variant(f.pattern); }, "Interior");
    NoMember(name);
  }
  void Put(const std::string& m, const std::string& name, std::vector<Variant>& args, const Variant& v) override {
    Arity(name, args, 0, 0);
    if (m == "colorindex") {
      Long i = Whole(name, v);
      // Only the pattern is cleared and fillRgb stays, so setting the pattern back to solid brings
      // the earlier colour back.
      if (i == xlNone || i == xlAutomatic) return r_->EachCell(name, [](Cell& c) { c.format.pattern = xlNone; }, "Interior");
      if (i < 1 || i > 56) Unsupported(name, "the colour index " + std::to_string(i) + " is not from 1 to 56");
      std::uint32_t rgb = PaletteColour(i);
      return r_->EachCell(name, [rgb](Cell& c) {
        c.format.fillRgb = rgb;
        // A colour without a pattern would not count as a fill, so an unfilled cell becomes solid.
        // A cell that already has a pattern keeps it.
        if (c.format.pattern == xlNone) c.format.pattern = xlSolid;
      }, "Interior");
    }
    if (m == "pattern") {
      Long p = Whole(name, v);
      if (p != xlSolid && p != xlNone) Unsupported(name, "the pattern " + std::to_string(p) + " is not supported (only solid, 1, and none, -4142)");
      return r_->EachCell(name, [p](Cell& c) { c.format.pattern = p; }, "Interior");
    }
    NoMember(name);
  }

 private:
  std::shared_ptr<RangeObject> r_;
};

class BorderObject final : public Base {
 public:
  // edge must be from 7 to 12. BorderOf checks this, and the slot lookup in Each relies on it.
  BorderObject(std::shared_ptr<RangeObject> r, Long edge) : r_(std::move(r)), edge_(edge) {}
  std::vector<std::string> MemberNames() const override { return {"LineStyle", "Weight", "ColorIndex"}; }

 protected:
  const char* Class() const override { return "Border"; }

  // The cells along this edge of the range and the slot of the edge in each.
  void Each(const std::string& name, const std::function<void(Edge&)>& f) {
    const Rect& r = r_->rect();
    r_->Bounded(name, "Border");
    // Ordered by edge number from 7 to 10, so the index is edge_ - 7: edge 9 picks kSlot[2], the
    // bottom.
    static constexpr int kSlot[] = {kLeft, kTop, kBottom, kRight};
    // One cell has no inside lines, so edges 11 and 12 skip this shortcut and reach loops that run
    // zero times. Writing them does nothing and reading them gives Empty.
    if (r.r1 == r.r2 && r.c1 == r.c2 && edge_ <= 10) return f(r_->Single().format.edges[kSlot[edge_ - 7]]);
    Sheet& sheet = *r_->place().sheet;
    const Format& normal = r_->place().book->normal;
    // At makes a missing cell, so unlike the range's Common, even reading a border can add cells
    // to the sheet.
    auto at = [&](Long row, Long col, int slot) { f(sheet.At(row, col, normal).format.edges[slot]); };
    switch (edge_) {
      // Each inner line is stored twice so that the cells on both sides agree. For A1:C1 that is
      // A1 right, B1 left, B1 right and C1 left.
      case 11:  // the lines between the columns: both cells' sides
        for (Long row = r.r1; row <= r.r2; ++row)
          for (Long col = r.c1; col < r.c2; ++col) at(row, col, kRight), at(row, col + 1, kLeft);
        break;
      case 12:  // the lines between the rows
        for (Long row = r.r1; row < r.r2; ++row)
          for (Long col = r.c1; col <= r.c2; ++col) at(row, col, kBottom), at(row + 1, col, kTop);
        break;
      // The four outer edges touch only the range's own cells; the neighbour across the line keeps
      // its own side.
      case 7: for (Long row = r.r1; row <= r.r2; ++row) at(row, r.c1, kLeft); break;
      case 8: for (Long col = r.c1; col <= r.c2; ++col) at(r.r1, col, kTop); break;
      case 9: for (Long col = r.c1; col <= r.c2; ++col) at(r.r2, col, kBottom); break;
      case 10: for (Long row = r.r1; row <= r.r2; ++row) at(row, r.c2, kRight); break;
    }
  }
  // Each cannot be stopped early, so differences are recorded in a flag and settled at the end. If
  // no edge is visited, first stays Empty and is returned.
  Variant Common(const std::string& name, const std::function<Variant(const Edge&)>& f) {
    Variant first;
    bool any = false, differ = false;
    Each(name, [&](Edge& e) {
      Variant v = f(e);
      if (!any) first = v, any = true;
      else if (!(v == first)) differ = true;
    });
    return differ ? Variant() : first;
  }

  Variant Get(const std::string& m, const std::string& name, std::vector<Variant>& args) override {
    Arity(name, args, 0, 0);
    if (m == "linestyle") return Common(name, [](const Edge& e) { return Variant(e.lineStyle); });
    if (m == "weight") return Common(name, [](const Edge& e) { return Variant(e.weight); });
    if (m == "colorindex")
      return Common(name, [](const Edge& e) { return Variant(e.colour.automatic ? xlAutomatic : NearestPaletteIndex(e.colour.rgb)); });
    NoMember(name);
  }
  void Put(const std::string& m, const std::string& name, std::vector<Variant>& args, const Variant& v) override {
    Arity(name, args, 0, 0);
    Long n = Whole(name, v);
    if (m == "linestyle") {
      static const Long ok[] = {xlContinuous, -4115, -4118, -4119, 4, 5, 13, xlNone};
      if (std::find(std::begin(ok), std::end(ok), n) == std::end(ok)) Unsupported(name, "the line style " + std::to_string(n) + " is not supported");
      return Each(name, [n](Edge& e) { e.lineStyle = n; });
    }
    if (m == "weight") {
      if (n != 1 && n != xlThin && n != -4138 && n != 4) Unsupported(name, "the weight " + std::to_string(n) + " is not supported");
      return Each(name, [n](Edge& e) {
        e.weight = n;
        // A weight given to an edge that has no line also makes it a continuous one; an existing
        // line style is kept.
        if (e.lineStyle == xlNone) e.lineStyle = xlContinuous;
      });
    }
    if (m == "colorindex") {
      // Setting a colour leaves the line style alone, so an edge without a line stays without one.
      Colour colour;
      if (n != xlAutomatic) {
        if (n < 1 || n > 56) Unsupported(name, "the colour index " + std::to_string(n) + " is not from 1 to 56");
        colour = Colour{false, PaletteColour(n)};
      }
      return Each(name, [colour](Edge& e) { e.colour = colour; });
    }
    NoMember(name);
  }

 private:
  std::shared_ptr<RangeObject> r_;
  Long edge_;
};

// Defined down here because make_shared needs the complete classes, which in turn use
// RangeObject's members.
Variant RangeObject::FontOf() { return Variant(std::make_shared<FontObject>(shared_from_this())); }
Variant RangeObject::InteriorOf() { return Variant(std::make_shared<InteriorObject>(shared_from_this())); }
Variant RangeObject::BorderOf(const std::string& name, const Variant& edge) {
  Long e = Whole(name, edge);
  // The only gate for edge numbers; loosening it would let Each index outside its slot table.
  if (e < 7 || e > 12)
    Unsupported(name, "the edge " + std::to_string(e) +
                          " is not supported (left 7, top 8, bottom 9, right 10, inside vertical 11 and inside horizontal 12 are)");
  return Variant(std::make_shared<BorderObject>(shared_from_this(), e));
}

class WorksheetObject final : public Base {
 public:
  explicit WorksheetObject(Place p) : p_(std::move(p)) {}
  std::vector<std::string> MemberNames() const override { return {"Name", "Activate", "Cells", "Rows", "Columns", "Range"}; }

 protected:
  const char* Class() const override { return "Worksheet"; }
  // Hides the number conversion of the same name in Base: within this class, Whole() is the range
  // covering the entire sheet.
  std::shared_ptr<RangeObject> Whole() const {
    return std::make_shared<RangeObject>(p_, Rect{1, 1, kMaxRow, kMaxColumn}, View::Cells);
  }
  Variant Get(const std::string& m, const std::string& name, std::vector<Variant>& args) override {
    if (m == "name") return Arity(name, args, 0, 0), Variant(p_.sheet->name);
    if (m == "activate") {
      Arity(name, args, 0, 0);
      // The workbook stores the active sheet by position, so the position is found by comparing
      // pointers.
      for (std::size_t i = 0; i < p_.book->sheets.size(); ++i)
        if (p_.book->sheets[i].get() == p_.sheet) p_.book->active = i;
      return Variant();
    }
    if (m == "cells" || m == "rows" || m == "columns") {
      // The sheet's own Cells, Rows and Columns are those of a range covering everything. Since
      // that range starts at row 1 and column 1, its relative indexes equal sheet positions:
      // Cells(2, 3) is $C$2. Errors raised from here on name the Range class.
      auto all = std::make_shared<RangeObject>(
          p_, Rect{1, 1, kMaxRow, kMaxColumn}, m == "rows" ? View::Rows : m == "columns" ? View::Columns : View::Cells);
      return all->Invoke(name, args);
    }
    if (m == "range") {
      Arity(name, args, 1, 2);
      // Starts inside out, so the first corner sets all four sides through min and max. The
      // corners may come in any order and may be blocks themselves: B5 and D2 give B2:D5.
      Rect box{kMaxRow, kMaxColumn, 1, 1};
      for (auto& a : args) {
        // Anything but a range object, an address text included, leaves r null and is refused on
        // the next line.
        auto r = a.IsObject() ? std::dynamic_pointer_cast<RangeObject>(a.ToObject()) : nullptr;
        if (!r) Unsupported(name, "only cells of this sheet are supported as corners, not " + Shown(a));
        if (r->place().sheet != p_.sheet) Unsupported(name, "a corner on another sheet is not supported");
        box.r1 = std::min(box.r1, r->rect().r1);
        box.c1 = std::min(box.c1, r->rect().c1);
        box.r2 = std::max(box.r2, r->rect().r2);
        box.c2 = std::max(box.c2, r->rect().c2);
      }
      return Variant(std::make_shared<RangeObject>(p_, box, View::Cells));
    }
    NoMember(name);
  }
  void Put(const std::string& m, const std::string& name, std::vector<Variant>& args, const Variant& v) override {
    // Goes through the range's Let, so Cells(r, c) = v on a sheet is resolved and stored exactly
    // as on a range.
    if (m == "cells") return Whole()->Let(name, args, v);
    if (m == "name" || m == "rows" || m == "columns" || m == "range" || m == "activate") ReadOnly(name);
    NoMember(name);
  }

 private:
  Place p_;
};

class WorksheetsObject final : public Base {
 public:
  WorksheetsObject(std::shared_ptr<Workbook> b, std::shared_ptr<ApplicationState> app) : b_(std::move(b)), app_(std::move(app)) {}
  std::vector<std::string> MemberNames() const override { return {"Item", "Count"}; }

  // Finds a sheet by name for text and by position from 1 otherwise, so the text "2" looks for a
  // sheet of that name. Public because the workbook calls it directly for Worksheets(x).
  Variant Item(const std::string& name, const Variant& which) const {
    Sheet* sheet = nullptr;
    if (which.IsText()) {
      sheet = b_->FindSheet(which.ToText());
    } else {
      Long i = Whole(name, which);
      // The lower bound is tested before the cast, since a negative index would become a huge
      // unsigned number.
      if (i >= 1 && static_cast<std::size_t>(i) <= b_->sheets.size()) sheet = b_->sheets[i - 1].get();
    }
    if (!sheet) throw AutomationError(platform::kErrSubscript, "Subscript out of range: no sheet " + Shown(which), kSource);
    return Variant(std::make_shared<WorksheetObject>(Place{b_, sheet, app_}));
  }

 protected:
  const char* Class() const override { return "Worksheets"; }
  Variant Get(const std::string& m, const std::string& name, std::vector<Variant>& args) override {
    if (m == "item" || m.empty()) {
      Arity(name, args, 1, 1);
      return Item(name, args[0]);
    }
    if (m == "count") return Arity(name, args, 0, 0), Variant(static_cast<Long>(b_->sheets.size()));
    NoMember(name);
  }

 private:
  std::shared_ptr<Workbook> b_;
  std::shared_ptr<ApplicationState> app_;
};

class WorkbookObject final : public Base {
 public:
  WorkbookObject(std::shared_ptr<Workbook> b, std::shared_ptr<ApplicationState> app) : b_(std::move(b)), app_(std::move(app)) {}
  std::vector<std::string> MemberNames() const override { return {"Worksheets", "Name"}; }

 protected:
  const char* Class() const override { return "Workbook"; }
  Variant Get(const std::string& m, const std::string& name, std::vector<Variant>& args) override {
    if (m == "worksheets") {
      Arity(name, args, 0, 1);
      auto sheets = std::make_shared<WorksheetsObject>(b_, app_);
      // With an argument the lookup happens at once, so Worksheets("x") gives the sheet itself and
      // not the collection.
      return args.empty() ? Variant(sheets) : sheets->Item(name, args[0]);
    }
    if (m == "name") return Arity(name, args, 0, 0), Variant(b_->name);
    NoMember(name);
  }

 private:
  std::shared_ptr<Workbook> b_;
  std::shared_ptr<ApplicationState> app_;
};

class WorkbooksObject final : public Base {
 public:
  explicit WorkbooksObject(std::shared_ptr<ApplicationState> app) : app_(std::move(app)) {}
  std::vector<std::string> MemberNames() const override { return {"Add", "Count", "Item"}; }

 protected:
  const char* Class() const override { return "Workbooks"; }
  Variant Get(const std::string& m, const std::string& name, std::vector<Variant>& args) override {
    if (m == "add") {
      Arity(name, args, 0, 1);
      std::shared_ptr<Workbook> book;
      // An Empty argument counts as an omitted one: both start a new book with a single sheet.
      if (args.empty() || args[0].IsEmpty()) {
        book = std::make_shared<Workbook>();
        book->stem = "Book";
        book->sheets.push_back(std::make_unique<Sheet>("Sheet1"));
      } else {
        if (!args[0].IsText()) Unsupported(name, "only a template's path is supported, not " + Shown(args[0]));
        book = std::shared_ptr<Workbook>(ReadTemplate(NativePath(args[0].ToText())));
      }
      // Added after the book is complete, so a template that fails to load leaves the list
      // unchanged. From here the list and the returned wrapper share the same book.
      app_->Add(book);
      return Variant(std::make_shared<WorkbookObject>(book, app_));
    }
    if (m == "count") return Arity(name, args, 0, 0), Variant(static_cast<Long>(app_->books.size()));
    if (m == "item" || m.empty()) {
      Arity(name, args, 1, 1);
      Long i = Whole(name, args[0]);
      if (i < 1 || static_cast<std::size_t>(i) > app_->books.size())
        throw AutomationError(platform::kErrSubscript, "Subscript out of range: no workbook " + Shown(args[0]), kSource);
      return Variant(std::make_shared<WorkbookObject>(app_->books[i - 1], app_));
    }
    NoMember(name);
  }

 private:
  // Callers written for a system whose separator is "\" form paths with it.
  static std::string NativePath(std::string path) {
    // Every backslash is replaced, wherever it stands in the path.
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
  }
  std::shared_ptr<ApplicationState> app_;
};

class ApplicationObject final : public Base {
 public:
  explicit ApplicationObject(std::shared_ptr<ApplicationState> s) : s_(std::move(s)) {}
  std::vector<std::string> MemberNames() const override { return {"Workbooks", "Visible", "WindowState"}; }

 protected:
  const char* Class() const override { return "Application"; }
  Variant Get(const std::string& m, const std::string& name, std::vector<Variant>& args) override {
    // This covers Workbooks too, so picking a book by index takes a second call on the returned
    // collection.
    Arity(name, args, 0, 0);
    if (m == "workbooks") return Variant(std::make_shared<WorkbooksObject>(s_));
    if (m == "visible") return Variant(s_->visible);
    if (m == "windowstate") return Variant(s_->windowState);
    NoMember(name);
  }
  void Put(const std::string& m, const std::string& name, std::vector<Variant>& args, const Variant& v) override {
    Arity(name, args, 0, 0);
    if (m == "visible") {
      // Only recorded in the shared state, to be read back; no window is touched here.
      s_->visible = v.ToBoolean();
      return;
    }
    if (m == "windowstate") {
      Long w = Whole(name, v);
      // Exactly three states are accepted, and the check comes before the store, so a refused one
      // leaves the old state in place.
      if (w != -4137 && w != -4140 && w != -4143)
        Unsupported(name, "the window state " + std::to_string(w) + " is not supported (maximized -4137, minimized -4140, normal -4143 are)");
      s_->windowState = w;
      return;
    }
    if (m == "workbooks") ReadOnly(name);
    NoMember(name);
  }

 private:
  std::shared_ptr<ApplicationState> s_;
};

}  // namespace

// The way in from outside this unit; the other objects are reached through the one returned. The
// state is shared, so a caller that keeps its own pointer sees the books added through the
// automation calls.
platform::ObjectPtr NewApplication(std::shared_ptr<ApplicationState> state) {
  return std::make_shared<ApplicationObject>(std::move(state));
}

}  // namespace spreadsheet
