/*
 * Builds small diagrams through the object model in an encyclopedia in a temporary directory,
 * renders them with RenderDiagram and checks the SVG it returns. Structure and coordinates are
 * read from the text as parsed by pugixml, while captions, escapes and labels are searched for in
 * the raw text. The first test covers a plain line, the description symbol and the error for a
 * wrong ddid, the second a pair of opposite lines labelled from their definitions.
 */
#include "orvane/render/render.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <fstream>

#include "orvane/testing/testing.h"

namespace orvane {
namespace {

TEST(Render, ADiagramBecomesValidSvgWithBoxesLinesAndTheDescription) {
  testing::TempDir dir;
  auto e = testing::NewEncyclopedia(dir.File("r.ency"));
  auto dgm = e->CreateDiagram("Order & Billing <BS>", 155);
  auto a = dgm->CreateSymbol("Take Order", host::Variant(596));
  auto b = dgm->CreateSymbol("Bill Customer", host::Variant(596));
  a->xpos(200);
  a->ypos(100);
  b->xpos(500);
  b->ypos(100);
  auto line = dgm->CreateSymbol("Order Placed", host::Variant(597));
  a->ConnectTo(line);
  b->ConnectFrom(line);
  auto text = dgm->CreateSymbol("About", host::Variant(4));
  text->SetField(kDescriptionField, host::Variant("Represents: \"Scenario\" / A"));
  std::string svg = RenderDiagram(*e, dgm->ddid());

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(svg.c_str())) << svg;
  pugi::xml_node root = doc.child("svg");
  ASSERT_TRUE(root);
  EXPECT_TRUE(root.find_child_by_attribute("g", "id", ("s" + std::to_string(a->ddid())).c_str()));
  pugi::xml_node l = root.child("line");
  ASSERT_TRUE(l);
  // From the right edge of Take Order (x 200) to the left edge of Bill Customer (x 500 - 120).
  EXPECT_DOUBLE_EQ(l.attribute("x2").as_double() - l.attribute("x1").as_double(), 500 - 120 - 200);
  EXPECT_STREQ(l.attribute("marker-end").value(), "url(#arrow)");
  // pugixml lets a bare ampersand through, so a successful parse does not prove the escaping; the
  // raw text is searched as well.
  EXPECT_NE(svg.find("Order &amp; Billing &lt;BS&gt;"), std::string::npos);
  EXPECT_NE(svg.find("Represents: &quot;Scenario&quot; / A"), std::string::npos);

  // The rendering tool of the system accepts it too, where it is installed.
  if (std::system("command -v rsvg-convert >/dev/null 2>&1") == 0) {
    // The temporary stream closes at the end of this statement, so the whole text is written
    // before the command below reads it.
    std::ofstream(dir.File("d.svg")) << svg;
    std::string cmd = "rsvg-convert -o " + dir.File("d.png") + " " + dir.File("d.svg");
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  // The ddid of a symbol names an existing object of another class, so this exercises the class
  // check and not the case of a missing object.
  EXPECT_THROW(RenderDiagram(*e, a->ddid()), platform::AutomationError);
}

TEST(Render, AContractDiagramShowsBothDirectionsApartLabelledWithTheirContracts) {
  testing::TempDir dir;
  auto e = testing::NewEncyclopedia(dir.File("c.ency"));
  for (const char* n : {"North", "South"}) e->CreateDefinition(n, 154);
  for (const char* n : {"A to G", "G to A", "G to A again"}) e->CreateDefinition(n, 142);
  auto dgm = e->CreateDiagram("Option A", 198);
  auto north = dgm->CreateSymbol("North", host::Variant(607));
  auto south = dgm->CreateSymbol("South", host::Variant(607));
  auto there = dgm->CreateSymbol("North", host::Variant(612));
  north->ConnectTo(there);
  south->ConnectFrom(there);
  auto back = dgm->CreateSymbol("South", host::Variant(612));
  south->ConnectTo(back);
  north->ConnectFrom(back);
  auto lists = [&](const std::shared_ptr<host::ISymbol>& line, const char* contracts) {
    auto def = line->definition();
    def->setProperty("Comprises Service Contracts", host::Variant(contracts));
    def->save();
  };
  lists(there, "A to G");
  lists(back, "G to A,G to A again");
  auto text = dgm->CreateSymbol("Option A", host::Variant(4));
  const std::string description = "Represents: A rather long scenario diagram name / Option A";
  text->SetField(kDescriptionField, host::Variant(description));
  std::string svg = RenderDiagram(*e, dgm->ddid());
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(svg.c_str())) << svg;
  std::vector<pugi::xml_node> lines;
  for (pugi::xml_node l : doc.child("svg").children("line")) lines.push_back(l);
  ASSERT_EQ(lines.size(), 2u);
  // Opposite directions, side by side: the two segments do not coincide.
  auto at = [](pugi::xml_node l, const char* a) { return l.attribute(a).as_double(); };
  EXPECT_DOUBLE_EQ(at(lines[0], "x1") - at(lines[0], "x2"), -(at(lines[1], "x1") - at(lines[1], "x2")));
  // Both values belong to the ends at North: y1 of the line leaving it and y2 of the line
  // arriving. Each line moves 9 units to its own right, which parts a level pair by 18.
  EXPECT_NE(at(lines[0], "y1"), at(lines[1], "y2"));
  // The closing text tag matters: a label that finds no free place is written as the line's title
  // instead, and would not match here.
  EXPECT_NE(svg.find(">A to G</text>"), std::string::npos) << svg;
  EXPECT_NE(svg.find(">G to A, G to A again</text>"), std::string::npos) << svg;
  // The description's box holds its text.
  pugi::xml_node box = doc.child("svg").find_child_by_attribute("g", "id", ("s" + std::to_string(text->ddid())).c_str());
  ASSERT_TRUE(box);
  // The renderer allows 12 plus 6.5 per byte, so these 58 bytes get at least 389, above the 348
  // asked for here.
  EXPECT_GE(box.child("rect").attribute("width").as_double(), 6.0 * static_cast<double>(description.size()));
}

}  // namespace
}  // namespace orvane
