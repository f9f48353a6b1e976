// Diagrams as pictures: an SVG of a diagram's symbols. Node symbols are
// labelled boxes at their positions (the position is the corner with the
// largest coordinates); lines run from their attachment points, or from the
// edges of their end symbols' boxes, with an arrow at the end symbol; symbols
// placed inside others are drawn over their parents; the description symbol
// shows its text.
#pragma once

#include <string>

#include "orvane/model/encyclopedia.h"

namespace orvane {

// Field of the description symbol (type 4) that holds its text.
inline constexpr Long kDescriptionField = 24;

// The SVG text of a diagram; raises AutomationError when ddid names no diagram.
std::string RenderDiagram(EncyclopediaImpl& ency, Long ddid);

}  // namespace orvane
