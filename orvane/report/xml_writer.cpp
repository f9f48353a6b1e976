#include "orvane/report/xml_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "orvane/model/names.h"

namespace orvane::report {

namespace {

// The bytes Escaped looks at: controls, the reserved &, < and ", and the
// bytes of sequences beyond ASCII; every other byte is written as it is.
constexpr std::array<bool, 256> MakeSpecial() {
  std::array<bool, 256> special{};
  for (int c = 0; c < 256; ++c) special[c] = c < 32 || c >= 0x80 || c == '&' || c == '<' || c == '"';
  return special;
}
constexpr std::array<bool, 256> kSpecial = MakeSpecial();

// Writes the document straight into a string; a report is written far more
// often than it is read back, and building a DOM first cost as much as the
// query. The rules are those of the XML libraries' usual writers.
class Writer {
 public:
  Writer(std::string& out, bool indent) : out_(out), indent_(indent) {}

  void Declaration() {
    Raw("<?xml version=\"1.0\"?>");
    EndLine();
  }
  // <name attributes> (open) or <name attributes/> (empty), on its own line.
  void Start(std::size_t depth, std::string_view name) {
    if (indent_) out_.append(2 * depth, ' ');
    out_ += '<';
    Raw(name);
  }
  void Attribute(std::string_view name, std::string_view value) {
    out_ += ' ';
    Raw(name);
    Raw("=\"");
    Escaped(value);
    out_ += '"';
  }
  void Open() {
    out_ += '>';
    EndLine();
  }
  void Empty() {
    Raw(indent_ ? std::string_view(" />") : std::string_view("/>"));
    EndLine();
  }
  // <OrvProperty OrvPrpName="name" OrvPrpValue="value"/>; in the compact
  // layout its fixed texts in three pieces.
  void Property(std::size_t depth, std::string_view name, std::string_view value) {
    if (indent_) {
      Start(depth, "OrvProperty");
      Attribute("OrvPrpName", name);
      Attribute("OrvPrpValue", value);
      Empty();
      return;
    }
    Raw("<OrvProperty OrvPrpName=\"");
    Escaped(name);
    Raw("\" OrvPrpValue=\"");
    Escaped(value);
    Raw("\"/>");
  }
  void Close(std::size_t depth, std::string_view name) {
    if (indent_) out_.append(2 * depth, ' ');
    Raw("</");
    Raw(name);
    out_ += '>';
    EndLine();
  }

 private:
  void Raw(std::string_view text) { out_.append(text.data(), text.size()); }
  void EndLine() {
    if (indent_) out_ += '\n';
  }
  // An attribute value, with &, <, " escaped and tab, line feed and carriage
  // return as &# and two decimal digits. What XML 1.0 cannot carry at all (the
  // other control characters, NUL among them, U+FFFE, U+FFFF and bytes that
  // are not UTF-8) is written as U+FFFD, so the document stays well-formed.
  void Escaped(std::string_view v) {
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::size_t from = 0;
    for (std::size_t i = 0; i < v.size();) {
      // Runs of characters written as they are are passed over at once.
      while (i < v.size() && !kSpecial[static_cast<unsigned char>(v[i])]) ++i;
      if (i == v.size()) break;
      const unsigned char c = static_cast<unsigned char>(v[i]);
      std::size_t length = 1;
      bool replace = false;
      const char* entity = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '"' ? "&quot;" : nullptr;
      if (c >= 0x80) {
        auto [code, n] = DecodeUtf8(v, i);
        replace = n == 0 || !XmlCharacter(code);
        length = n == 0 ? 1 : n;
      } else if (c < 32) {
        replace = !XmlCharacter(c);
      }
      if (!entity && !replace && c >= 32) {
        i += length;
        continue;
      }
      Raw(v.substr(from, i - from));
      if (entity) {
        out_ += entity;
      } else if (replace) {
        out_ += kReplacement;
      } else {
        const char code[] = {'&', '#', static_cast<char>('0' + c / 10), static_cast<char>('0' + c % 10), ';'};
        out_.append(code, sizeof code);
      }
      i += length;
      from = i;
    }
    Raw(v.substr(from));
  }

  std::string& out_;
  bool indent_;
};

// An OrvLevel element being filled with the items [next, end) of a result level.
struct Frame {
  std::size_t level;
  std::size_t next;
  std::size_t end;
  std::size_t depth;  // of the OrvLevel element in the document
};

// At least the size of the document as the compact layout writes it (unless
// values need escapes), so that it is written without growing its text: the
// declaration and the outer elements take 65 bytes, an OrvProperty element 43
// besides its name and value.
std::size_t EstimatedSize(const ReportResult& result) {
  std::size_t size = 96;
  for (const ResultLevel& level : result.levels) {
    std::size_t names = 0;
    for (const std::string& c : level.columns) names += c.size() + 48;
    for (const ResultItem& item : level.items) {
      size += 48 + names;
      for (const std::string& v : item.values) size += v.size();
    }
  }
  return size;
}

}  // namespace

std::string WriteReportXml(const ReportResult& result, XmlLayout layout) {
  std::string out;
  out.reserve(EstimatedSize(result));
  Writer w(out, layout == XmlLayout::Indented);
  w.Declaration();
  w.Start(0, "OrvReport");
  w.Open();
  w.Start(1, "OrvLevel");
  std::vector<Frame> stack;
  if (!result.levels.empty() && !result.levels[0].items.empty()) {
    w.Open();
    stack.push_back(Frame{0, 0, result.levels[0].items.size(), 1});
  } else {
    w.Empty();
  }
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next >= f.end) {
      const std::size_t depth = f.depth;
      stack.pop_back();
      w.Close(depth, "OrvLevel");
      if (depth > 1) w.Close(depth - 1, "OrvItem");  // the item the level is in
      continue;
    }
    const std::size_t index = f.level, depth = f.depth + 1;
    const ResultLevel& level = result.levels[index];
    const ResultItem& item = level.items[f.next++];
    const bool nested = index + 1 < result.levels.size();
    w.Start(depth, "OrvItem");
    w.Attribute("Class", std::to_string(item.cls));
    if (level.columns.empty() && !nested) {
      w.Empty();
      continue;
    }
    w.Open();
    for (std::size_t i = 0; i < level.columns.size(); ++i)
      w.Property(depth + 1, level.columns[i], i < item.values.size() ? std::string_view(item.values[i]) : std::string_view());
    if (!nested) {
      w.Close(depth, "OrvItem");
      continue;
    }
    const std::size_t available = result.levels[index + 1].items.size();
    const std::size_t first = std::min(item.firstChild, available);
    const std::size_t end = std::min(first + std::min(item.childCount, available - first), available);
    w.Start(depth + 1, "OrvLevel");
    if (first == end) {
      w.Empty();
      w.Close(depth, "OrvItem");
    } else {
      w.Open();
      stack.push_back(Frame{index + 1, first, end, depth + 1});  // f is not used after this
    }
  }
  w.Close(0, "OrvReport");
  return out;
}

}  // namespace orvane::report
