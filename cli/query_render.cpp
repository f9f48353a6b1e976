// `nuvar query` and `nuvar render`: a report-language query's XML result, and
// a diagram as an SVG picture.
#include "cli/commands.h"
#include "cli/model_commands.h"
#include "orvane/render/png.h"
#include "orvane/render/render.h"
#include "orvane/report/report.h"

namespace nuvar::cli {

// A query starting with @ names its source: @q.txt reads that file and @- reads standard input
// through ReadInput. Other text is run as it stands.
void Query(const std::string& encyclopedia, const std::string& query, std::ostream& out) {
  std::string text = query;
  if (!text.empty() && text[0] == '@') text = ReadInput(text.substr(1));
  auto ency = OpenEncyclopedia(encyclopedia, Access::Read);
  std::string xml;
  ency->ExecuteReportString(xml, text);
  out << xml << "\n";
}

void Render(const std::string& encyclopedia, const std::string& diagram, const std::string& file, std::ostream& out) {
  Render(encyclopedia, diagram, 0, file, out);
}

// The picture format follows the file name: an ending of .png in upper or lower case converts the
// SVG, other names keep it. Standard output, chosen by an empty name or "-", therefore gets SVG,
// and no "wrote" line is mixed into it.
void Render(const std::string& encyclopedia, const std::string& diagram, Long type, const std::string& file,
            std::ostream& out) {
  auto ency = OpenEncyclopedia(encyclopedia, Access::Read);
  Long ddid = ChooseDiagram(*ency, diagram, type);
  std::string svg = orvane::RenderDiagram(*ency, ddid);
  if (IsPng(file)) svg = orvane::SvgToPng(svg);
  if (file.empty() || file == "-") {
    out << svg;
    return;
  }
  WritePicture(encyclopedia, file, svg);
  out << "wrote " << file << "\n";
}

}  // namespace nuvar::cli
