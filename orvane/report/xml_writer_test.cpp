// The report language's XML writer: the document for hand-made results, its
// escaping, nested levels (empty ones included) and any depth of levels.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvane/report/xml_writer.h"
#include "orvane/testing/testing.h"

namespace orvane::report {
namespace {

// Checks WriteReportXml by building report results by hand and looking at the text it returns. The
// first tests compare it with literal documents; later ones read it back with pugixml, compare it
// with what pugixml writes from a DOM of the same result, or hand it to xmllint. Item builds one
// row, whose first and count name a range of rows in the next level, so these numbers depend on
// the order in which that level's rows are listed. The defaults give a row without children.
ResultItem Item(Long cls, Long ddid, std::vector<std::string> values, std::size_t first = 0, std::size_t count = 0) {
  ResultItem i;
  i.cls = cls;
  i.ddid = ddid;
  i.values = std::move(values);
  i.firstChild = first;
  i.childCount = count;
  return i;
}

TEST(ReportXmlWriter, OneLevel) {
  ReportResult r;
  // The writer takes Class from cls and does not write ddid; the 42 and the 1 in the expected text
  // come from the values, which are matched to the columns by position.
  r.levels.push_back({{"Name", "OrvTargetIdentity"}, {Item(3, 42, {"Take Order", "42"}), Item(1, 1, {"A", "1"})}});
  EXPECT_EQ(WriteReportXml(r),
            "<?xml version=\"1.0\"?>"
            "<OrvReport><OrvLevel>"
            "<OrvItem Class=\"3\"><OrvProperty OrvPrpName=\"Name\" OrvPrpValue=\"Take Order\"/>"
            "<OrvProperty OrvPrpName=\"OrvTargetIdentity\" OrvPrpValue=\"42\"/></OrvItem>"
            "<OrvItem Class=\"1\"><OrvProperty OrvPrpName=\"Name\" OrvPrpValue=\"A\"/>"
            "<OrvProperty OrvPrpName=\"OrvTargetIdentity\" OrvPrpValue=\"1\"/></OrvItem>"
            "</OrvLevel></OrvReport>");
}

TEST(ReportXmlWriter, NothingFoundIsAnEmptyLevel) {
  ReportResult r;
  // A level with columns but no rows and, below, a result with no levels take the same branch of
  // the writer, so the column name leaves no trace in the document.
  r.levels.push_back({{"Name"}, {}});
  EXPECT_EQ(WriteReportXml(r), "<?xml version=\"1.0\"?><OrvReport><OrvLevel/></OrvReport>");
  EXPECT_EQ(WriteReportXml(ReportResult{}), "<?xml version=\"1.0\"?><OrvReport><OrvLevel/></OrvReport>");
}

TEST(ReportXmlWriter, EachItemHoldsTheNextLevelsItemsRelatedToIt) {
  // Level 1: 7 with children 8 and 12 (of level 2); 8 has child 9, 12 none.
  ReportResult r;
  r.levels.push_back({{}, {Item(2, 7, {}, 0, 2)}});
  // Item 8 has the range [0, 1) of the last level, which is item 9. Item 12 has the empty range
  // [1, 1), yet it still gets an OrvLevel element, because the result has a further level.
  r.levels.push_back({{}, {Item(2, 8, {}, 0, 1), Item(2, 12, {}, 1, 0)}});
  r.levels.push_back({{"OrvTargetID"}, {Item(3, 9, {"9"})}});
  EXPECT_EQ(WriteReportXml(r),
            "<?xml version=\"1.0\"?><OrvReport><OrvLevel>"
            "<OrvItem Class=\"2\"><OrvLevel>"
            "<OrvItem Class=\"2\"><OrvLevel>"
            "<OrvItem Class=\"3\"><OrvProperty OrvPrpName=\"OrvTargetID\" OrvPrpValue=\"9\"/></OrvItem>"
            "</OrvLevel></OrvItem>"
            "<OrvItem Class=\"2\"><OrvLevel/></OrvItem>"
            "</OrvLevel></OrvItem>"
            "</OrvLevel></OrvReport>");
  // The layouts also differ inside the tags: an empty element ends in " />" when indented and in
  // "/>" when compact.
  EXPECT_EQ(WriteReportXml(r, XmlLayout::Indented),
            "<?xml version=\"1.0\"?>\n"
            "<OrvReport>\n"
            "  <OrvLevel>\n"
            "    <OrvItem Class=\"2\">\n"
            "      <OrvLevel>\n"
            "        <OrvItem Class=\"2\">\n"
            "          <OrvLevel>\n"
            "            <OrvItem Class=\"3\">\n"
            "              <OrvProperty OrvPrpName=\"OrvTargetID\" OrvPrpValue=\"9\" />\n"
            "            </OrvItem>\n"
            "          </OrvLevel>\n"
            "        </OrvItem>\n"
            "        <OrvItem Class=\"2\">\n"
            "          <OrvLevel />\n"
            "        </OrvItem>\n"
            "      </OrvLevel>\n"
            "    </OrvItem>\n"
            "  </OrvLevel>\n"
            "</OrvReport>\n");
}

TEST(ReportXmlWriter, ValuesComeBackAsWrittenWhenTheDocumentIsRead) {
  // Tab, carriage return and line feed come back only if they were written as character
  // references: a parser turns the raw characters in an attribute value into blanks.
  const std::string values[] = {"a & b", "<tag>", "say \"hi\" & 'bye'", "tab\there", "two\r\nlines", "Dépôt", "",
                                "]]>"};
  ReportResult r;
  ResultLevel level;
  for (const std::string& v : values) {
    // The values go into the column names as well, so the escaping of both OrvProperty attributes
    // is tested.
    level.columns.push_back("Col " + v);
    level.items.push_back(Item(3, 1, {}));
  }
  for (ResultItem& i : level.items) i.values.assign(std::begin(values), std::end(values));
  r.levels.push_back(level);
  const std::string xml = WriteReportXml(r);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(xml.c_str()));
  pugi::xml_node item = doc.child("OrvReport").child("OrvLevel").child("OrvItem");
  ASSERT_TRUE(item);
  std::size_t n = 0;
  for (pugi::xml_node p : item.children("OrvProperty")) {
    // Stops before a surplus property could index past the array; the count checked after the loop
    // finds missing ones.
    ASSERT_LT(n, std::size(values));
    EXPECT_EQ(p.attribute("OrvPrpName").value(), "Col " + values[n]);
    EXPECT_EQ(p.attribute("OrvPrpValue").value(), values[n]);
    ++n;
  }
  EXPECT_EQ(n, std::size(values));
}

TEST(ReportXmlWriter, AnyDepthIsWrittenWithoutRecursion) {
  constexpr std::size_t kDepth = 50000;
  ReportResult r;
  // One row per level, pointing at row 0 of the next. The comparison serves as the child count: 1
  // down to the last level, which gets 0.
  for (std::size_t d = 0; d < kDepth; ++d) r.levels.push_back({{}, {Item(3, Long(d + 1), {}, 0, d + 1 < kDepth)}});
  // The compact layout keeps this document small; indentation would make its size grow with the
  // square of the depth.
  const std::string xml = WriteReportXml(r);
  std::size_t items = 0;
  // Closing tags begin with "</", so the search counts each item once.
  for (std::size_t at = xml.find("<OrvItem"); at != std::string::npos; at = xml.find("<OrvItem", at + 1)) ++items;
  EXPECT_EQ(items, kDepth);
}

// The document as the XML library writes it from a DOM: the reference for
// every escape and every empty element.
std::string ThroughTheLibrary(const ReportResult& result, XmlLayout layout) {
  pugi::xml_document doc;
  pugi::xml_node top = doc.append_child("OrvReport").append_child("OrvLevel");
  // The rows [next, end) of a level still to be added below node, their OrvLevel element.
  struct Frame {
    std::size_t level, next, end;
    pugi::xml_node node;
  };
  std::vector<Frame> stack;
  // A first level without rows needs no special case: its frame is popped at once and the OrvLevel
  // element stays empty.
  if (!result.levels.empty()) stack.push_back({0, 0, result.levels[0].items.size(), top});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next >= f.end) {
      stack.pop_back();
      continue;
    }
    const std::size_t index = f.level;
    const ResultLevel& level = result.levels[index];
    const ResultItem& item = level.items[f.next++];
    pugi::xml_node node = f.node.append_child("OrvItem");
    node.append_attribute("Class").set_value(item.cls);
    for (std::size_t i = 0; i < level.columns.size(); ++i) {
      pugi::xml_node p = node.append_child("OrvProperty");
      p.append_attribute("OrvPrpName").set_value(level.columns[i].c_str());
      // A missing value becomes an empty attribute, as in the writer. c_str() ends at a NUL, so
      // values holding one cannot be compared through this function.
      p.append_attribute("OrvPrpValue").set_value(i < item.values.size() ? item.values[i].c_str() : "");
    }
    if (index + 1 < result.levels.size()) {
      const std::size_t available = result.levels[index + 1].items.size();
      // Clamping first before the subtraction keeps it from wrapping below zero, and capping the
      // count keeps the sum from overflowing. With 3 rows available, first 2 and count 5 give the
      // range [2, 3).
      const std::size_t first = std::min(item.firstChild, available);
      const std::size_t end = std::min(first + std::min(item.childCount, available - first), available);
      // The element is added even for an empty range, as the writer does. The push may move the
      // stack's frames, so f must not be used after it.
      stack.push_back({index + 1, first, end, node.append_child("OrvLevel")});
    }
  }
  std::ostringstream out;
  // The DOM has no declaration node, so pugixml puts its default XML declaration in front, which
  // the writer's own has to match.
  doc.save(out, "  ", layout == XmlLayout::Compact ? pugi::format_raw : pugi::format_indent, pugi::encoding_utf8);
  return out.str();
}

TEST(ReportXmlWriter, WritesWhatTheXmlLibraryWritesForEveryKindOfValueAndShape) {
  const std::vector<std::string> values = {"a & b", "<tag>", "x > y", "say \"hi\" & 'bye'", "tab\there",
                                           "two\r\nlines", "Dépôt", "", "]]>", "&amp;"};
  ReportResult r;
  // Level 1: an item with every value, one missing its last values, one with
  // children; level 2 has items without columns, one of them with no children.
  ResultLevel first;
  for (const std::string& v : values) first.columns.push_back("Col " + v);
  first.items.push_back(Item(3, 1, values, 0, 0));
  // Two values for ten columns: the other eight properties must appear with an empty value.
  first.items.push_back(Item(1, 2, {values[0], values[1]}, 0, 2));
  first.items.push_back(Item(-7, 3, {}, 2, 5));  // more children than the level holds
  r.levels.push_back(first);
  // Items 4 and 6 both point at row 0 of the last level, so item 9 is written twice, once under
  // each; item 5 has an empty range.
  r.levels.push_back({{}, {Item(2, 4, {}, 0, 1), Item(2, 5, {}, 1, 0), Item(2, 6, {}, 0, 1)}});
  r.levels.push_back({{"OrvTargetID"}, {Item(3, 9, {"9"})}});

  for (XmlLayout layout : {XmlLayout::Compact, XmlLayout::Indented}) {
    EXPECT_EQ(WriteReportXml(r, layout), ThroughTheLibrary(r, layout));
    ReportResult flat;  // items without columns or levels below: empty elements
    flat.levels.push_back({{}, {Item(3, 1, {}), Item(3, 2, {})}});
    EXPECT_EQ(WriteReportXml(flat, layout), ThroughTheLibrary(flat, layout));
    EXPECT_EQ(WriteReportXml(ReportResult{}, layout), ThroughTheLibrary(ReportResult{}, layout));
  }
}

// Whether a strict XML parser reads the text as a well-formed document.
bool WellFormed(const std::string& xml) {
  testing::TempDir dir;
  const std::string file = dir.File("report.xml");
  testing::WriteText(file, xml);
  const std::string command = "xmllint --noout " + file + " 2>/dev/null";
  int status = std::system(command.c_str());
  // A shell exits with 127 when it cannot find the command. Throwing keeps a missing xmllint from
  // looking like a malformed document.
  if (status == -1 || WEXITSTATUS(status) == 127) throw std::runtime_error("xmllint cannot be run (scripts/setup installs it)");
  return status == 0;
}

TEST(ReportXmlWriter, WhatXmlCannotCarryIsWrittenAsTheReplacementCharacterAndTheDocumentStaysWellFormed) {
  // Characters XML 1.0 has no place for even as a reference (NUL, the other
  // control characters but tab, line feed and carriage return, U+FFFE, U+FFFF)
  // and bytes that are not UTF-8; whatever follows them is kept.
  struct Case {
    std::string value;
    std::string written;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // The NUL case passes its length, 8, because the literal would otherwise end at the NUL. U+FFFE
  // and U+FFFF decode as whole characters and give one replacement each, while the three bytes of
  // the encoded surrogate do not decode and are replaced one by one.
  const Case cases[] = {
      {std::string("ctl\x01\x1f"), "ctl" + fffd + fffd},
      {std::string("nul\0kept", 8), "nul" + fffd + "kept"},
      {"bad \xff byte", "bad " + fffd + " byte"},
      {"cut \xC3", "cut " + fffd},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", fffd + fffd},
      {"\xED\xA0\x80", fffd + fffd + fffd},
      {"tab\tline\ncr\r & \xE2\x82\xAC \xF0\x9F\x98\x80", "tab&#09;line&#10;cr&#13; &amp; \xE2\x82\xAC \xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    ReportResult r;
    r.levels.push_back({{"Name"}, {Item(3, 1, {c.value})}});
    const std::string xml = WriteReportXml(r);
    EXPECT_EQ(xml, "<?xml version=\"1.0\"?><OrvReport><OrvLevel><OrvItem Class=\"3\"><OrvProperty OrvPrpName=\"Name\" "
                   "OrvPrpValue=\"" + c.written + "\"/></OrvItem></OrvLevel></OrvReport>");
    // The comparison above fixes the exact text; xmllint judges it independently of the
    // expectations written here.
    EXPECT_TRUE(WellFormed(xml)) << xml;
  }
}

}  // namespace
}  // namespace orvane::report
