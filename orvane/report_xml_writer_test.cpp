// The report language's XML writer: the document for hand-made results, its
// escaping, nested levels (empty ones included) and any depth of levels.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>

#include "orvane/report/xml_writer.h"

namespace orvane::report {
namespace {

// Compares the documents WriteReportXml returns for hand-built results with literal text, then
// reads one back through pugixml and counts the items of a very deep one. Item makes a row whose
// first and count select rows of the following level by position, so reordering that level changes
// which rows are nested where. Rows built with the defaults have no children.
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
  // The second column repeats the ddid as a plain value; the writer does not output the ddid field
  // itself.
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
  r.levels.push_back({{"Name"}, {}});
  // The level has a column but no row to carry it, so the text is the same as for a result without
  // levels.
  EXPECT_EQ(WriteReportXml(r), "<?xml version=\"1.0\"?><OrvReport><OrvLevel/></OrvReport>");
  EXPECT_EQ(WriteReportXml(ReportResult{}), "<?xml version=\"1.0\"?><OrvReport><OrvLevel/></OrvReport>");
}

TEST(ReportXmlWriter, EachItemHoldsTheNextLevelsItemsRelatedToIt) {
  // Level 1: 7 with children 8 and 12 (of level 2); 8 has child 9, 12 none.
  ReportResult r;
  r.levels.push_back({{}, {Item(2, 7, {}, 0, 2)}});
  // The second argument pair of item 12 starts at 1, the end of the one-row level below, and has
  // count 0: an empty OrvLevel is expected.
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
  const std::string values[] = {"a & b", "<tag>", "say \"hi\" & 'bye'", "tab\there", "two\r\nlines", "Dépôt", "",
                                "]]>"};
  ReportResult r;
  ResultLevel level;
  for (const std::string& v : values) {
    // Using each value in a column name too puts the same reserved characters through OrvPrpName.
    level.columns.push_back("Col " + v);
    level.items.push_back(Item(3, 1, {}));
  }
  // Gives the rows one value per column, eight each; the check below reads only the first row.
  for (ResultItem& i : level.items) i.values.assign(std::begin(values), std::end(values));
  r.levels.push_back(level);
  const std::string xml = WriteReportXml(r);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(xml.c_str()));
  pugi::xml_node item = doc.child("OrvReport").child("OrvLevel").child("OrvItem");
  ASSERT_TRUE(item);
  std::size_t n = 0;
  for (pugi::xml_node p : item.children("OrvProperty")) {
    ASSERT_LT(n, std::size(values));
    EXPECT_EQ(p.attribute("OrvPrpName").value(), "Col " + values[n]);
    EXPECT_EQ(p.attribute("OrvPrpValue").value(), values[n]);
    ++n;
  }
  // Without this the loop would also pass on a document with too few properties, or none.
  EXPECT_EQ(n, std::size(values));
}

TEST(ReportXmlWriter, AnyDepthIsWrittenWithoutRecursion) {
  // Deep enough that a writer calling itself once per level would risk running out of stack;
  // WriteReportXml keeps its open levels in a vector instead.
  constexpr std::size_t kDepth = 50000;
  ReportResult r;
  // The last argument is a comparison used as a number: 1 child while a next level follows, 0 in
  // the last one.
  for (std::size_t d = 0; d < kDepth; ++d) r.levels.push_back({{}, {Item(3, Long(d + 1), {}, 0, d + 1 < kDepth)}});
  const std::string xml = WriteReportXml(r);
  std::size_t items = 0;
  for (std::size_t at = xml.find("<OrvItem"); at != std::string::npos; at = xml.find("<OrvItem", at + 1)) ++items;
  EXPECT_EQ(items, kDepth);
}

}  // namespace
}  // namespace orvane::report
