// `nuvar query` and `nuvar render`: a report-language query's XML result, and
// a diagram as an SVG picture.
#include <fstream>

#include "cli/commands.h"
#include "orvane/render/render.h"
#include "orvane/report/report.h"

namespace nuvar::cli {

void Query(const std::string& encyclopedia, const std::string& query, std::ostream& out) {
  std::string text = query;
  if (!text.empty() && text[0] == '@') text = ReadFile(text.substr(1));
  auto ency = OpenEncyclopedia(encyclopedia);
  std::string xml;
  ency->ExecuteReportString(xml, text);
  out << xml << "\n";
}

void Render(const std::string& encyclopedia, const std::string& diagram, const std::string& file, std::ostream& out) {
  auto ency = OpenEncyclopedia(encyclopedia);
  Long ddid = ency->FindDiagram(diagram);
  if (!ddid) throw BadInput(encyclopedia + " has no diagram named \"" + diagram + "\"");
  std::string svg = orvane::RenderDiagram(*ency, ddid);
  if (file.empty()) {
    out << svg;
    return;
  }
  std::string tmp = file + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << svg;
    if (!f.flush()) throw BadInput("cannot write " + file);
  }
  if (std::rename(tmp.c_str(), file.c_str()) != 0) throw BadInput("cannot write " + file);
  out << "wrote " << file << "\n";
}

}  // namespace nuvar::cli
