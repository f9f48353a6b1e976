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
  EXPECT_NE(svg.find("Order &amp; Billing &lt;BS&gt;"), std::string::npos);
  EXPECT_NE(svg.find("Represents: &quot;Scenario&quot; / A"), std::string::npos);

  // The rendering tool of the system accepts it too, where it is installed.
  if (std::system("command -v rsvg-convert >/dev/null 2>&1") == 0) {
    std::ofstream(dir.File("d.svg")) << svg;
    std::string cmd = "rsvg-convert -o " + dir.File("d.png") + " " + dir.File("d.svg");
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  EXPECT_THROW(RenderDiagram(*e, a->ddid()), platform::AutomationError);
}

}  // namespace
}  // namespace orvane
