/*
 * Holds type definitions in three maps keyed by number and fills them from two text formats, XML
 * for the base types and a line-based format for user properties. Both merges work on a copy of
 * the whole metamodel and move it over the current one only after their last check, so each early
 * error return leaves the object as it was. Definition types also carry a name index and a key
 * list derived from their properties, which must be rebuilt after the property vector changes. The
 * two writers split the content the same way: XML leaves out user properties, and the text output
 * holds nothing else.
 */
#include "orvane/model/metamodel.h"

#include <pugixml.hpp>

#include <charconv>
#include <sstream>

#include "platform/text.h"

namespace orvane {

namespace {

std::size_t LineOf(std::string_view text, std::ptrdiff_t offset) {
  std::size_t line = 1;
  for (std::ptrdiff_t i = 0; i < offset && i < static_cast<std::ptrdiff_t>(text.size()); ++i)
    if (text[static_cast<std::size_t>(i)] == '\n') ++line;
  return line;
}

// Accepts only a string that is a number from first to last character. "12a" fails because parsing
// stops before the end, and empty or out-of-range input fails through ec. On failure `out` may
// already hold the parsed prefix, so callers must test the result first.
bool ToLong(std::string_view s, Long& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

// The word is lowercased before comparing, so the capitalised names that EditTypeName gives are
// read back.
std::optional<EditType> ParseEditType(std::string_view word) {
  std::string w = platform::AsciiLower(word);
  if (w == "text") return EditType::Text;
  if (w == "number") return EditType::Number;
  if (w == "boolean") return EditType::Boolean;
  if (w == "list") return EditType::List;
  return std::nullopt;
}

std::string_view EditTypeName(EditType e) {
  switch (e) {
    case EditType::Text: return "Text";
    case EditType::Number: return "Number";
    case EditType::Boolean: return "Boolean";
    case EditType::List: return "List";
  }
  return "Text";
}

// Looks the name up in the index that Reindex builds, so it sees the properties as of the last
// Reindex. The pointer goes into the vector and does not survive its growth.
const PropertyType* DefinitionType::Property(std::string_view n) const {
  auto it = byName_.find(n);
  return it == byName_.end() ? nullptr : &properties[it->second];
}

// Call after each change to `properties`. Positions are stored rather than pointers, so the index
// stays right when the whole type is copied, as both merges do. If a name occurred twice, the
// later position would win.
void DefinitionType::Reindex() {
  byName_.clear();
  keys.clear();
  for (std::size_t i = 0; i < properties.size(); ++i) {
    byName_[properties[i].name] = i;
    if (properties[i].key) keys.push_back(i);
  }
}

const DefinitionType* Metamodel::Definition(Long type) const {
  auto it = defs_.find(type);
  return it == defs_.end() ? nullptr : &it->second;
}
const SymbolType* Metamodel::Symbol(Long type) const {
  auto it = syms_.find(type);
  return it == syms_.end() ? nullptr : &it->second;
}
const DiagramType* Metamodel::Diagram(Long type) const {
  auto it = dgms_.find(type);
  return it == dgms_.end() ? nullptr : &it->second;
}

const std::string* Metamodel::TypeName(Long cls, Long type) const {
  switch (cls) {
    case 1: if (auto* d = Diagram(type)) return &d->name; break;
    case 2: if (auto* s = Symbol(type)) return &s->name; break;
    case 3: if (auto* d = Definition(type)) return &d->name; break;
    default: break;
  }
  return nullptr;
}

// Exact, case-sensitive scan in number order; if several types share the name, the lowest number
// is returned.
const SymbolType* Metamodel::SymbolByName(std::string_view name) const {
  for (auto& [n, s] : syms_)
    if (s.name == name) return &s;
  return nullptr;
}

// On success the maps are replaced as a whole, so pointers obtained earlier from Definition,
// Symbol or Diagram must be fetched again.
MetaResult Metamodel::MergeXml(std::string_view xml, const std::string& origin) {
  pugi::xml_document doc;
  pugi::xml_parse_result pr = doc.load_buffer(xml.data(), xml.size());
  auto fail = [&](std::ptrdiff_t offset, const std::string& msg) {
    return MetaResult{origin + ":" + std::to_string(LineOf(xml, offset)) + ": " + msg};
  };
  if (!pr) return fail(pr.offset, pr.description());
  pugi::xml_node root = doc.child("Metamodel");
  if (!root) return fail(0, "the root element is not <Metamodel>");

  Metamodel next = *this;
  // Returns an empty string on success and the error message otherwise. A missing attribute is an
  // error here, so optional ones must be tested for before the call.
  auto number = [&](pugi::xml_node n, const char* attr, Long& out) -> std::string {
    pugi::xml_attribute a = n.attribute(attr);
    if (!a) return std::string("<") + n.name() + "> lacks the attribute " + attr;
    if (!ToLong(a.value(), out)) return std::string("<") + n.name() + "> " + attr + " \"" + a.value() + "\" is not a number";
    return {};
  };
  for (pugi::xml_node n : root.children()) {
    // Text between the elements also appears as child nodes and is passed over.
    if (n.type() != pugi::node_element) continue;
    std::string what = n.name();
    Long num = 0;
    if (auto e = number(n, "number", num); !e.empty()) return fail(n.offset_debug(), e);
    std::string name = n.attribute("name").value();
    if (name.empty()) return fail(n.offset_debug(), "<" + what + " number=\"" + std::to_string(num) + "\"> has no name");
    if (what == "DefinitionType") {
      // Creates the type or picks up the existing one. Properties the XML does not mention stay,
      // since only the name is overwritten here.
      DefinitionType& t = next.defs_[num];
      t.number = num;
      t.name = name;
      for (pugi::xml_node p : n.children("Property")) {
        PropertyType prop;
        prop.name = p.attribute("name").value();
        if (prop.name.empty()) return fail(p.offset_debug(), "a property of type " + std::to_string(num) + " has no name");
        auto edit = ParseEditType(p.attribute("edit").as_string("Text"));
        if (!edit) return fail(p.offset_debug(), "property \"" + prop.name + "\": unknown edit type \"" + p.attribute("edit").value() + "\"");
        prop.edit = *edit;
        // Only lists need a target; for other edit types it stays 0 and a given attribute is not
        // read.
        if (prop.edit == EditType::List) {
          if (auto e = number(p, "target", prop.target); !e.empty()) return fail(p.offset_debug(), "property \"" + prop.name + "\": " + e);
        }
        prop.key = p.attribute("key").as_bool(false);
        if (prop.key && prop.edit != EditType::List)
          return fail(p.offset_debug(), "property \"" + prop.name + "\": only list properties can be keys");
        prop.defaultValue = p.attribute("default").value();
        // A known property is replaced in place, which keeps its position and therefore the order
        // of the keys. The replacement has `user` false, so a user property of the same name
        // becomes a base property.
        auto existing = std::find_if(t.properties.begin(), t.properties.end(), [&](auto& q) { return q.name == prop.name; });
        if (existing != t.properties.end()) *existing = prop;
        else t.properties.push_back(prop);
      }
      t.Reindex();
    } else if (what == "SymbolType") {
      SymbolType& s = next.syms_[num];
      s.number = num;
      s.name = name;
      // Unlike definition types, a symbol type is overwritten completely: an attribute left out
      // here falls back to its default, even if the existing type had another value.
      s.definition = 0;
      if (n.attribute("definition")) {
        if (auto e = number(n, "definition", s.definition); !e.empty()) return fail(n.offset_debug(), e);
      }
      s.line = n.attribute("line").as_bool(false);
      // `line` must be read first because the default size depends on it: 120 by 60 for nodes, 0
      // by 0 for lines.
      s.width = n.attribute("width").as_double(s.line ? 0 : 120);
      s.height = n.attribute("height").as_double(s.line ? 0 : 60);
      s.definitionFromEnds = n.attribute("definitionFromEnds").as_bool(false);
      if (s.definitionFromEnds && !s.line)
        return fail(n.offset_debug(), "symbol type " + std::to_string(num) + ": definitionFromEnds is for lines only");
    } else if (what == "DiagramType") {
      DiagramType& d = next.dgms_[num];
      d.number = num;
      d.name = name;
      // Leaving out the layout means grid, also for an existing type that was a ring before.
      const std::string layout = n.attribute("layout").as_string("grid");
      if (layout == "grid") d.layout = Layout::Grid;
      else if (layout == "ring") d.layout = Layout::Ring;
      else return fail(n.offset_debug(), "diagram type " + std::to_string(num) + ": unknown layout \"" + layout + "\"");
    } else {
      return fail(n.offset_debug(), "unknown element <" + what + ">");
    }
  }
  // References are checked only after all elements are read, so a symbol type may come before its
  // definition type in the XML, or refer to one from an earlier merge. A definition of 0 means
  // none and is not looked up.
  for (auto& [num, s] : next.syms_) {
    if (s.definition && !next.Definition(s.definition))
      return MetaResult{origin + ": symbol type " + std::to_string(num) + " stands for definition type " +
                        std::to_string(s.definition) + ", which does not exist"};
  }
  // The two ends supply one key each, so a type with one or three keys cannot be identified from
  // them. This runs over all symbol types, since a merge that only adds a key to a definition type
  // can break an existing line type.
  for (auto& [num, s] : next.syms_) {
    if (!s.definitionFromEnds) continue;
    const DefinitionType* t = next.Definition(s.definition);
    if (!t || t->keys.size() != 2)
      return MetaResult{origin + ": symbol type " + std::to_string(num) +
                        " takes its definition from its ends, so it must stand for a definition type keyed by two "
                        "properties"};
  }
  // List targets are also checked late, so types can list each other or themselves.
  for (auto& [num, d] : next.defs_) {
    for (auto& p : d.properties)
      if (p.edit == EditType::List && !next.Definition(p.target))
        return MetaResult{origin + ": property \"" + p.name + "\" of definition type " + std::to_string(num) +
                          " lists definition type " + std::to_string(p.target) + ", which does not exist"};
  }
  *this = std::move(next);
  return {};
}

MetaResult Metamodel::MergeUserProperties(std::string_view text, const std::string& origin) {
  Metamodel next = *this;
  std::size_t lineNo = 0;
  std::size_t pos = 0;
  // The bound includes text.size() so that the piece after the last newline is handled too. For
  // "a\nb" pos goes 0, 2, 4, and 4 is past the size of 3, which ends the loop.
  while (pos <= text.size()) {
    std::size_t eol = text.find('\n', pos);
    std::string_view line = text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
    pos = eol == std::string_view::npos ? text.size() + 1 : eol + 1;
    // Counted before blank and comment lines are skipped, so that error messages give the real
    // line.
    ++lineNo;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    auto fail = [&](const std::string& msg) { return MetaResult{origin + ":" + std::to_string(lineNo) + ": " + msg}; };

    // Tokens: words and double-quoted texts (inner quotes doubled).
    std::vector<std::string> tok;
    // Runs parallel to `tok`, because the quotes are stripped and the checks below must still tell
    // a quoted text from a bare word.
    std::vector<bool> quoted;
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == ' ' || line[i] == '\t') { ++i; continue; }
      std::string t;
      if (line[i] == '"') {
        ++i;
        bool closed = false;
        while (i < line.size()) {
          if (line[i] == '"') {
            // A doubled quote adds one quote and the text goes on; a single one closes it. So "say
            // ""hi""" becomes say "hi".
            if (i + 1 < line.size() && line[i + 1] == '"') { t += '"'; i += 2; continue; }
            ++i; closed = true; break;
          }
          t += line[i++];
        }
        if (!closed) return fail("unterminated quoted text");
        tok.push_back(t);
        quoted.push_back(true);
      } else {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') t += line[i++];
        tok.push_back(t);
        quoted.push_back(false);
      }
    }
    // tok[0] exists here: the line is not empty after trimming, so it gave at least one token or
    // has already failed as unterminated.
    if (platform::AsciiLower(tok[0]) != "property") return fail("expected PROPERTY, found \"" + tok[0] + "\"");
    if (tok.size() < 4) return fail("expected PROPERTY <type> \"<name>\" <edit type>");
    Long type = 0;
    if (!ToLong(tok[1], type)) return fail("\"" + tok[1] + "\" is not a definition type number");
    auto it = next.defs_.find(type);
    if (it == next.defs_.end()) return fail("definition type " + tok[1] + " does not exist");
    if (!quoted[2] || tok[2].empty()) return fail("the property name must be a non-empty quoted text");
    auto edit = ParseEditType(tok[3]);
    // List is refused because this format has no place for a target type.
    if (!edit || *edit == EditType::List) return fail("\"" + tok[3] + "\" is not Text, Number or Boolean");
    PropertyType prop;
    prop.name = tok[2];
    prop.edit = *edit;
    prop.user = true;
    // k is the first token not yet used. It ends at 4 without a default and at 6 with one, and
    // anything left over is an error.
    std::size_t k = 4;
    if (k < tok.size()) {
      if (platform::AsciiLower(tok[k]) != "default" || k + 1 >= tok.size() || !quoted[k + 1]) return fail("expected DEFAULT \"<value>\"");
      prop.defaultValue = tok[k + 1];
      k += 2;
    }
    if (k != tok.size()) return fail("unexpected \"" + tok[k] + "\"");
    DefinitionType& t = it->second;
    auto existing = std::find_if(t.properties.begin(), t.properties.end(), [&](auto& q) { return q.name == prop.name; });
    if (existing != t.properties.end()) {
      // Only properties from this layer may be redefined; one from the base metamodel is never
      // changed by it.
      if (!existing->user) return fail("property \"" + prop.name + "\" of type " + tok[1] + " is not a user property");
      *existing = prop;
    } else {
      t.properties.push_back(prop);
    }
    t.Reindex();
  }
  *this = std::move(next);
  return {};
}

std::string Metamodel::ToXml() const {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("Metamodel");
  for (auto& [num, t] : defs_) {
    pugi::xml_node n = root.append_child("DefinitionType");
    n.append_attribute("number") = num;
    n.append_attribute("name") = t.name.c_str();
    for (auto& p : t.properties) {
      // User properties are kept out of the base XML; UserPropertiesText writes them.
      if (p.user) continue;
      pugi::xml_node pn = n.append_child("Property");
      pn.append_attribute("name") = p.name.c_str();
      pn.append_attribute("edit") = std::string(EditTypeName(p.edit)).c_str();
      if (p.edit == EditType::List) pn.append_attribute("target") = p.target;
      if (p.key) pn.append_attribute("key") = "true";
      if (!p.defaultValue.empty()) pn.append_attribute("default") = p.defaultValue.c_str();
    }
  }
  for (auto& [num, s] : syms_) {
    pugi::xml_node n = root.append_child("SymbolType");
    n.append_attribute("number") = num;
    n.append_attribute("name") = s.name.c_str();
    if (s.definition) n.append_attribute("definition") = s.definition;
    n.append_attribute("line") = s.line ? "true" : "false";
    if (!s.line) {
      n.append_attribute("width") = s.width;
      n.append_attribute("height") = s.height;
    }
    if (s.definitionFromEnds) n.append_attribute("definitionFromEnds") = "true";
  }
  for (auto& [num, d] : dgms_) {
    pugi::xml_node n = root.append_child("DiagramType");
    n.append_attribute("number") = num;
    n.append_attribute("name") = d.name.c_str();
    // Grid is not written because MergeXml assumes it when the attribute is missing.
    if (d.layout == Layout::Ring) n.append_attribute("layout") = "ring";
  }
  std::ostringstream out;
  doc.save(out, "  ");
  return out.str();
}

std::string Metamodel::UserPropertiesText() const {
  std::string out;
  // Doubles inner quotes, the reverse of what the tokenizer in MergeUserProperties does.
  auto quote = [](const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
      if (c == '"') q += '"';
      q += c;
    }
    return q + "\"";
  };
  for (auto& [num, t] : defs_)
    for (auto& p : t.properties)
      if (p.user) {
        out += "PROPERTY " + std::to_string(num) + " " + quote(p.name) + " " + std::string(EditTypeName(p.edit));
        // An empty default is left out, which reads back as the same empty value.
        if (!p.defaultValue.empty()) out += " DEFAULT " + quote(p.defaultValue);
        out += "\n";
      }
  return out;
}

}  // namespace orvane
