// `nuvar query` and `nuvar render`: a report-language query's XML result, and
// a diagram as an SVG picture.
#include "cli/commands.h"
#include "orvane/render/render.h"
#include "orvane/report/report.h"

namespace nuvar::cli {

void Query(const std::string& encyclopedia, const std::string& query, std::ostream& out) {
  std::string text = query;
  if (!text.empty() && text[0] == '@') text = ReadFile(text.substr(1));
  auto ency = OpenEncyclopedia(encyclopedia, Access::Read);
  std::string xml;
  ency->ExecuteReportString(xml, text);
  out << xml << "\n";
}

void Render(const std::string& encyclopedia, const std::string& diagram, const std::string& file, std::ostream& out) {
  if (!file.empty()) RefuseEncyclopediaAsOutput(encyclopedia, file);
  auto ency = OpenEncyclopedia(encyclopedia, Access::Read);
  Long ddid = ency->FindDiagram(diagram);
  if (!ddid) throw BadInput(encyclopedia + " has no diagram named \"" + diagram + "\"");
  std::string svg = orvane::RenderDiagram(*ency, ddid);
  if (file.empty()) {
    out << svg;
    return;
  }
  WriteOutputFile(encyclopedia, file, svg);
  out << "wrote " << file << "\n";
}

}  // namespace nuvar::cli
