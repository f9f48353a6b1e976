#include "orvane/render/render.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>

namespace orvane {

namespace {

constexpr Long kDescriptionSymbol = 4;
constexpr double kMargin = 24;

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\r': break;
      default:
        // Control characters are not allowed in XML 1.0.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') out += ' ';
        else out += c;
    }
  }
  return out;
}

// A soft fill colour per symbol type, stable across runs.
std::string Fill(Long type) {
  static const char* kFills[] = {"#dbe9f6", "#e3f1dc", "#fdf0d5", "#f6dde3", "#e8e0f3", "#d9f0ee", "#f3e6d8"};
  return kFills[static_cast<std::size_t>(type) % (sizeof kFills / sizeof *kFills)];
}

struct Box {
  double left, top, right, bottom;
  double cx() const { return (left + right) / 2; }
  double cy() const { return (top + bottom) / 2; }
};

Box BoxOf(const SymbolRow& s) { return {s.x - s.w, s.y - s.h, s.x, s.y}; }

// Characters of a UTF-8 text.
std::size_t Columns(const std::string& s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool Inside(const Box& b, double x, double y) { return x >= b.left && x <= b.right && y >= b.top && y <= b.bottom; }

// Where the ray from (x, y), inside the box, towards (tx, ty) leaves the box.
std::pair<double, double> ExitPoint(const Box& b, double x, double y, double tx, double ty) {
  const double dx = tx - x, dy = ty - y;
  if (dx == 0 && dy == 0) return {x, y};
  double s = 1e300;
  if (dx > 0) s = std::min(s, (b.right - x) / dx);
  if (dx < 0) s = std::min(s, (b.left - x) / dx);
  if (dy > 0) s = std::min(s, (b.bottom - y) / dy);
  if (dy < 0) s = std::min(s, (b.top - y) / dy);
  return {x + dx * s, y + dy * s};
}

// A caption in lines that fit a width: words wrapped, a word too long for a
// line cut with an ellipsis, and at most maxLines lines (the last one cut).
// Widths are estimated from the font size (DejaVu Sans averages 0.6 em).
std::vector<std::string> Wrap(const std::string& text, double width, double fontSize, std::size_t maxLines) {
  const auto room = static_cast<std::size_t>(std::max(1.0, width / (0.6 * fontSize)));
  auto length = [](const std::string& s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  };
  auto cut = [&](const std::string& s) {
    std::string out;
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && ++n > (room > 1 ? room - 1 : 0)) break;
      out += s[i];
    }
    return out + "\u2026";
  };
  std::vector<std::string> lines;
  std::istringstream words(text);
  std::string line;
  bool more = false;
  for (std::string word; words >> word;) {
    if (length(word) > room) word = cut(word);
    if (line.empty()) {
      line = word;
    } else if (length(line) + 1 + length(word) <= room) {
      line += " " + word;
    } else {
      lines.push_back(line);
      line = word;
    }
    if (lines.size() == maxLines) {
      more = true;
      break;
    }
  }
  if (!line.empty() && lines.size() < maxLines) lines.push_back(line);
  else if (!line.empty()) more = true;
  if (more && !lines.empty() && lines.back().find("\u2026") == std::string::npos) {
    std::string& last = lines.back();
    last = length(last) + 1 <= room ? last + "\u2026" : cut(last);
  }
  return lines;
}

struct Placed {
  ObjectRow obj;
  SymbolRow sym;
  int depth = 0;
};

}  // namespace

std::string RenderDiagram(EncyclopediaImpl& ency, Long ddid) {
  auto dgm = ency.store().GetObject(ddid);
  if (!dgm || dgm->cls != host::kClassDiagram) Raise("there is no diagram " + std::to_string(ddid));
  const Metamodel& meta = ency.metamodel();
  std::vector<Placed> nodes, lines;
  std::map<Long, std::size_t> nodeAt;
  for (auto& row : ency.store().SymbolsOf(ddid, 0, "")) {
    auto sym = ency.store().GetSymbol(row.ddid);
    if (!sym) continue;
    const SymbolType* st = meta.Symbol(row.type);
    bool line = st ? st->line : (sym->w == 0 && sym->h == 0);
    (line ? lines : nodes).push_back({row, *sym, 0});
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) nodeAt[nodes[i].obj.ddid] = i;
  // Depth of nesting, so parents are drawn before what they hold.
  for (auto& n : nodes) {
    Long p = n.sym.parent;
    for (int guard = 0; p && nodeAt.count(p) && guard < 64; ++guard) {
      ++n.depth;
      p = nodes[nodeAt[p]].sym.parent;
    }
  }
  std::stable_sort(nodes.begin(), nodes.end(), [](const Placed& a, const Placed& b) { return a.depth < b.depth; });
  nodeAt.clear();
  for (std::size_t i = 0; i < nodes.size(); ++i) nodeAt[nodes[i].obj.ddid] = i;

  double minX = 0, minY = 0, maxX = 200, maxY = 100;
  bool first = true;
  auto extend = [&](double x, double y) {
    if (first) {
      minX = maxX = x;
      minY = maxY = y;
      first = false;
    }
    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
  };
  // The description's box grows to the right to hold its one line of text.
  auto boxOf = [&](const Placed& n) {
    Box b = BoxOf(n.sym);
    if (n.obj.type == kDescriptionSymbol) {
      const std::string text = ency.store().GetField(n.obj.ddid, kDescriptionField).value_or(n.obj.name);
      b.right = std::max(b.right, b.left + 12 + 6.5 * static_cast<double>(text.size()));
    }
    return b;
  };
  for (auto& n : nodes) {
    Box b = boxOf(n);
    extend(b.left, b.top);
    extend(b.right, b.bottom);
  }
  struct Segment {
    double x1, y1, x2, y2;
    std::string label;
    Long from = 0, to = 0;  // the symbols at its ends
  };
  // A line of a keyed definition (a contract line between two components) is
  // labelled with what its definition lists beyond its keys: the contracts it
  // comprises. Any other line with its own name.
  auto labelOf = [&](const Placed& l) {
    if (!l.sym.definition) return l.obj.name;
    auto def = ency.store().GetObject(l.sym.definition);
    const DefinitionType* t = def ? meta.Definition(def->type) : nullptr;
    if (!t || !t->keyed()) return l.obj.name;
    std::string label;
    for (std::size_t i = 0; i < t->properties.size(); ++i) {
      const PropertyType& p = t->properties[i];
      if (p.edit != EditType::List || std::find(t->keys.begin(), t->keys.end(), i) != t->keys.end()) continue;
      for (auto& e : ency.store().GetList(def->ddid, p.name)) label += (label.empty() ? "" : ", ") + e.name;
    }
    return label.empty() ? l.obj.name : label;
  };
  // Lines joining the same two symbols (both ways, or twice) are drawn side by
  // side instead of over each other.
  std::map<std::pair<Long, Long>, int> joining;
  for (auto& l : lines)
    if (l.sym.from && l.sym.to) ++joining[std::minmax(l.sym.from, l.sym.to)];
  std::vector<Segment> segments;
  for (auto& l : lines) {
    bool hasFrom = l.sym.from && nodeAt.count(l.sym.from), hasTo = l.sym.to && nodeAt.count(l.sym.to);
    if (!(hasFrom || l.sym.hasStart) || !(hasTo || l.sym.hasEnd)) continue;  // a loose end: nothing to draw
    // An end on a symbol runs from the symbol's centre and stops on its
    // border, so that the arrowhead lies outside the symbol and its caption;
    // the attachment points place only the ends that have no symbol.
    Box fb = hasFrom ? boxOf(nodes[nodeAt[l.sym.from]]) : Box{};
    Box tb = hasTo ? boxOf(nodes[nodeAt[l.sym.to]]) : Box{};
    double fx = hasFrom ? fb.cx() : l.sym.sx, fy = hasFrom ? fb.cy() : l.sym.sy;
    double tx = hasTo ? tb.cx() : l.sym.ex, ty = hasTo ? tb.cy() : l.sym.ey;
    if (hasFrom && hasTo && joining[std::minmax(l.sym.from, l.sym.to)] > 1) {
      // Each to its own right: two lines of opposite directions part. The
      // centres move aside only as far as the symbols reach.
      const double dx = tx - fx, dy = ty - fy, len = std::hypot(dx, dy);
      if (len > 0) {
        const double ox = -dy / len * 9, oy = dx / len * 9;
        if (Inside(fb, fx + ox, fy + oy) && Inside(tb, tx + ox, ty + oy)) fx += ox, tx += ox, fy += oy, ty += oy;
      }
    }
    auto [x1, y1] = hasFrom ? ExitPoint(fb, fx, fy, tx, ty) : std::pair{fx, fy};
    auto [x2, y2] = hasTo ? ExitPoint(tb, tx, ty, fx, fy) : std::pair{tx, ty};
    segments.push_back({x1, y1, x2, y2, labelOf(l), hasFrom ? l.sym.from : 0, hasTo ? l.sym.to : 0});
    extend(x1, y1);
    extend(x2, y2);
  }
  const double width = maxX - minX + 2 * kMargin, height = maxY - minY + 2 * kMargin + 28;
  const double ox = kMargin - minX, oy = kMargin + 28 - minY;

  std::ostringstream svg;
  svg.setf(std::ios::fixed);
  svg.precision(1);
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << " " << height << "\" font-family=\"DejaVu Sans, Arial, sans-serif\">\n"
      << "  <defs><marker id=\"arrow\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" markerWidth=\"8\" markerHeight=\"8\""
         " orient=\"auto-start-reverse\"><path d=\"M 0 0 L 10 5 L 0 10 z\" fill=\"#444\"/></marker></defs>\n"
      << "  <rect x=\"0\" y=\"0\" width=\"" << width << "\" height=\"" << height << "\" fill=\"white\"/>\n";
  const std::string* dgmType = meta.TypeName(host::kClassDiagram, dgm->type);
  svg << "  <text x=\"" << kMargin << "\" y=\"20\" font-size=\"14\" font-weight=\"bold\">" << Escape(dgm->name)
      << (dgmType ? " (" + Escape(*dgmType) + ")" : std::string()) << "</text>\n";
  for (auto& n : nodes) {
    Box b = boxOf(n);
    double x = b.left + ox, y = b.top + oy, w = b.right - b.left, h = b.bottom - b.top;
    const std::string* tn = meta.TypeName(host::kClassSymbol, n.obj.type);
    svg << "  <g id=\"s" << n.obj.ddid << "\">\n";
    if (n.obj.type == kDescriptionSymbol) {
      std::string text = ency.store().GetField(n.obj.ddid, kDescriptionField).value_or(n.obj.name);
      svg << "    <rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << w << "\" height=\"" << h
          << "\" fill=\"#fafafa\" stroke=\"#999\" stroke-dasharray=\"4 3\"/>\n"
          << "    <text x=\"" << x + 6 << "\" y=\"" << y + 16 << "\" font-size=\"11\">" << Escape(text) << "</text>\n";
    } else {
      svg << "    <rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << w << "\" height=\"" << h
          << "\" rx=\"6\" fill=\"" << Fill(n.obj.type) << "\" stroke=\"" << (n.sym.selected ? "#d04000" : "#336")
          << "\" stroke-width=\"" << (n.sym.selected ? 2.5 : 1.2) << "\"/>\n";
      // Symbols that hold others carry their label at the top; the rest in the middle.
      bool holder = std::any_of(nodes.begin(), nodes.end(), [&](const Placed& o) { return o.sym.parent == n.obj.ddid; });
      // The caption stays inside the border: wrapped to the width, on as many
      // lines as the height holds beside the type's name.
      const bool typeLine = tn && h >= 36 && !holder;
      const double room = h - 8 - (typeLine ? 11 : 0);
      auto lines = Wrap(n.obj.name, w - 10, 11, holder ? 1 : static_cast<std::size_t>(std::max(1.0, room / 13)));
      const double block = 13 * static_cast<double>(lines.size()) - 2 + (typeLine ? 11 : 0);
      double ly = holder ? y + 14 : y + (h - block) / 2 + 9;
      for (auto& caption : lines) {
        svg << "    <text x=\"" << x + w / 2 << "\" y=\"" << ly << "\" font-size=\"11\" text-anchor=\"middle\">"
            << Escape(caption) << "</text>\n";
        ly += 13;
      }
      if (typeLine)
        svg << "    <text x=\"" << x + w / 2 << "\" y=\"" << ly - 2 << "\" font-size=\"8\" fill=\"#556\""
            << " text-anchor=\"middle\">" << Escape(Wrap(*tn, w - 10, 8, 1).front()) << "</text>\n";
    }
    svg << "  </g>\n";
  }
  for (auto& s : segments) {
    // The label goes at the first place along the line, just above or below
    // it, where it crosses no symbol's border (it lies wholly inside or
    // outside each); a white halo keeps it readable over other lines. A
    // label with no such place (a line between symbols that nearly touch)
    // becomes the line's title, which viewers show on pointing at it.
    const double half = 0.3 * 8 * static_cast<double>(Columns(s.label));
    auto crosses = [&](double lx, double ly) {
      const Box label{lx - half, ly - 8, lx + half, ly + 2};
      for (auto& n : nodes) {
        const Box b = boxOf(n);
        const bool outside = label.right < b.left || label.left > b.right || label.bottom < b.top || label.top > b.bottom;
        const bool inside = label.left >= b.left && label.right <= b.right && label.top >= b.top && label.bottom <= b.bottom;
        if (!outside && !inside) return true;
      }
      return false;
    };
    std::optional<std::pair<double, double>> place;
    for (double t : {0.5, 0.4, 0.6, 0.3, 0.7})
      for (double dy : {-3.0, 11.0}) {
        const double x = s.x1 + (s.x2 - s.x1) * t, y = s.y1 + (s.y2 - s.y1) * t + dy;
        if (!place && !s.label.empty() && !crosses(x, y)) place = std::pair{x, y};
      }
    svg << "  <line x1=\"" << s.x1 + ox << "\" y1=\"" << s.y1 + oy << "\" x2=\"" << s.x2 + ox << "\" y2=\"" << s.y2 + oy
        << "\" stroke=\"#444\" stroke-width=\"1.2\" marker-end=\"url(#arrow)\"";
    if (s.from) svg << " data-from=\"s" << s.from << "\"";
    if (s.to) svg << " data-to=\"s" << s.to << "\"";
    if (!s.label.empty() && !place) svg << "><title>" << Escape(s.label) << "</title></line>\n";
    else svg << "/>\n";
    if (place)
      svg << "  <text x=\"" << place->first + ox << "\" y=\"" << place->second + oy
          << "\" font-size=\"8\" fill=\"#333\" text-anchor=\"middle\" stroke=\"white\" stroke-width=\"2.5\""
          << " paint-order=\"stroke\">" << Escape(s.label) << "</text>\n";
  }
  svg << "</svg>\n";
  return svg.str();
}

}  // namespace orvane
