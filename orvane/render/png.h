// Pictures as PNG: an SVG text drawn by librsvg into a cairo image.
#pragma once

#include <string>

namespace orvane {

// The PNG bytes of an SVG text, at its own size times `scale`. Raises
// AutomationError when the text is not an SVG librsvg can draw.
std::string SvgToPng(const std::string& svg, double scale = 1.0);

}  // namespace orvane
