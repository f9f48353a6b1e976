#include "orvane/report/xml_writer.h"

#include <pugixml.hpp>

#include <algorithm>
#include <vector>

namespace orvane::report {

namespace {

class StringWriter final : public pugi::xml_writer {
 public:
  explicit StringWriter(std::string& out) : out_(out) {}
  void write(const void* data, std::size_t size) override { out_.append(static_cast<const char*>(data), size); }

 private:
  std::string& out_;
};

// A level element being filled with the items [next, end) of a result level.
struct Frame {
  std::size_t depth;
  std::size_t next;
  std::size_t end;
  pugi::xml_node level;
};

}  // namespace

std::string WriteReportXml(const ReportResult& result, XmlLayout layout) {
  pugi::xml_document doc;
  pugi::xml_node top = doc.append_child("OrvReport").append_child("OrvLevel");
  std::vector<Frame> stack;
  if (!result.levels.empty()) stack.push_back(Frame{0, 0, result.levels[0].items.size(), top});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next >= f.end) {
      stack.pop_back();
      continue;
    }
    const std::size_t depth = f.depth;
    const ResultLevel& level = result.levels[depth];
    const ResultItem& item = level.items[f.next++];
    pugi::xml_node node = f.level.append_child("OrvItem");
    node.append_attribute("Class").set_value(item.cls);
    for (std::size_t i = 0; i < level.columns.size(); ++i) {
      pugi::xml_node p = node.append_child("OrvProperty");
      p.append_attribute("OrvPrpName").set_value(level.columns[i].c_str());
      p.append_attribute("OrvPrpValue").set_value(i < item.values.size() ? item.values[i].c_str() : "");
    }
    if (depth + 1 < result.levels.size()) {
      pugi::xml_node nested = node.append_child("OrvLevel");
      const std::size_t available = result.levels[depth + 1].items.size();
      const std::size_t first = std::min(item.firstChild, available);
      const std::size_t end = std::min(first + std::min(item.childCount, available - first), available);
      stack.push_back(Frame{depth + 1, first, end, nested});  // f is not used after this
    }
  }
  std::string out;
  StringWriter writer(out);
  const unsigned flags = layout == XmlLayout::Compact ? pugi::format_raw : pugi::format_indent;
  doc.save(writer, "  ", flags, pugi::encoding_utf8);
  return out;
}

}  // namespace orvane::report
