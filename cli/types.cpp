// `nuvar types`: the metamodel as the encyclopedia holds it, so that nobody
// has to read the metamodel file. Without a type: every type in short, by
// class. With a number or a name: those types in full.
#include <iomanip>
#include <sstream>

#include "cli/model_commands.h"
#include "platform/text.h"

namespace nuvar::cli {

namespace {

using orvane::DefinitionType;
using orvane::DiagramType;
using orvane::EditType;
using orvane::Metamodel;
using orvane::SymbolType;

// Stream formatting leaves out trailing zeros, so 2.0 gives "2" and 1.5 gives "1.5", where
// std::to_string would give "1.500000".
std::string Size(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// TypeName gives null for a type it does not find; the number is still written, so a reference to
// a missing type stays visible.
std::string TypeRef(const Metamodel& meta, Long cls, Long type) {
  const std::string* name = meta.TypeName(cls, type);
  return std::to_string(type) + " " + (name ? *name : std::string("(not in the metamodel)"));
}

// t.keys holds indexes into t.properties, and the names come out in the order of the keys, not of
// the properties. The indexes are not checked here.
std::string KeysOf(const DefinitionType& t) {
  std::string keys;
  for (std::size_t k : t.keys) keys += (keys.empty() ? "" : ", ") + t.properties[k].name;
  return keys;
}

// An empty `wanted` takes every type. A number is compared as text, so "7" finds type 7 but "007"
// does not; names are compared with both sides folded. Several types may match, as the same number
// or name can occur in more than one class.
bool Chosen(const std::string& wanted, Long number, const std::string& name) {
  if (wanted.empty()) return true;
  if (wanted == std::to_string(number)) return true;
  return platform::FoldKey(wanted) == platform::FoldKey(name);
}

void ShortDefinition(const DefinitionType& t, std::ostream& out) {
  out << "  " << std::setw(5) << t.number << "  " << t.name << "  (" << t.properties.size() << " properties";
  if (t.keyed()) out << "; keys " << KeysOf(t);
  out << ")\n";
}

void FullDefinition(const Metamodel& meta, const DefinitionType& t, std::ostream& out) {
  out << "definition type " << t.number << " \"" << t.name << "\"";
  if (t.keyed()) out << ", keyed by " << KeysOf(t) << " (names are qualified: key names then the name part)";
  out << "\n";
  // The column of names is as wide as the longest one, but at least 8: a longest name of 12 bytes
  // makes it 12.
  std::size_t width = 8;
  for (auto& p : t.properties) width = std::max(width, p.name.size());
  for (auto& p : t.properties) {
    // std::left stays set on the stream while setw holds for one item only, so std::right is put
    // back; the number columns of the short lists count on right alignment.
    out << "  " << std::left << std::setw(static_cast<int>(width)) << p.name << std::right << "  "
        << orvane::EditTypeName(p.edit);
    if (p.edit == EditType::List) out << " of " << TypeRef(meta, host::kClassDefinition, p.target);
    if (p.key) out << ", key";
    if (!p.defaultValue.empty()) out << ", default \"" << p.defaultValue << "\"";
    if (p.user) out << ", user property";
    out << "\n";
  }
  // A definition does not list its symbols here, so all symbol types are searched for its number.
  // `first` also tells whether the line was begun: with no match nothing is written, not even the
  // line break.
  bool first = true;
  for (auto& [number, s] : meta.symbols())
    if (s.definition == t.number) {
      out << (first ? "  drawn by symbol types " : ", ") << number << " " << s.name;
      first = false;
    }
  if (!first) out << "\n";
}

// A line has no size to show; a node of 2.0 by 1.5 gives "node 2 x 1.5". A definition number of 0
// means that the symbol has none, and that part is left out.
std::string SymbolKind(const Metamodel& meta, const SymbolType& s) {
  std::string kind = s.line ? "line" : "node " + Size(s.width) + " x " + Size(s.height);
  if (s.definition) kind += ", definition " + TypeRef(meta, host::kClassDefinition, s.definition);
  return kind;
}

}  // namespace

// With none of the three class flags set, all classes are searched. `any` is shared by the three
// sections: it puts a blank line between full entries, across classes too, and stays false only if
// nothing matched.
void Types(const Metamodel& meta, const TypesOptions& o, std::ostream& out) {
  const bool all = !o.definitions && !o.symbols && !o.diagrams;
  const bool full = !o.type.empty();
  bool any = false;
  if (all || o.definitions) {
    bool header = false;
    for (auto& [number, t] : meta.definitions()) {
      if (!Chosen(o.type, number, t.name)) continue;
      // The heading waits for the first match, so a class without types leaves no empty heading.
      if (!full && !header) out << "definition types\n";
      header = true;
      if (full) {
        if (any) out << "\n";
        FullDefinition(meta, t, out);
      } else {
        ShortDefinition(t, out);
      }
      any = true;
    }
  }
  if (all || o.symbols) {
    bool header = false;
    for (auto& [number, s] : meta.symbols()) {
      if (!Chosen(o.type, number, s.name)) continue;
      if (full) {
        if (any) out << "\n";
        out << "symbol type " << number << " \"" << s.name << "\": " << SymbolKind(meta, s) << "\n";
      } else {
        if (!header) out << "symbol types\n";
        out << "  " << std::setw(5) << number << "  " << s.name << "  (" << SymbolKind(meta, s) << ")\n";
      }
      header = any = true;
    }
  }
  if (all || o.diagrams) {
    bool header = false;
    for (auto& [number, d] : meta.diagrams()) {
      if (!Chosen(o.type, number, d.name)) continue;
      if (full) {
        if (any) out << "\n";
        out << "diagram type " << number << " \"" << d.name << "\"\n";
      } else {
        if (!header) out << "diagram types\n";
        out << "  " << std::setw(5) << number << "  " << d.name << "\n";
      }
      header = any = true;
    }
  }
  if (!any) {
    // The message names a class only when exactly one flag was given; with none, two or all three
    // it says just "type".
    const char* what = all ? "type" : o.definitions && !o.symbols && !o.diagrams ? "definition type"
                                    : o.symbols && !o.definitions && !o.diagrams ? "symbol type"
                                    : o.diagrams && !o.definitions && !o.symbols ? "diagram type"
                                                                                 : "type";
    // Reached only when no entry was written, so `out` has received nothing from this call.
    throw BadInput(o.type.empty() ? std::string("the metamodel has no types")
                                  : std::string("the metamodel has no ") + what + " \"" + o.type + "\"");
  }
}

void Types(const std::string& encyclopedia, const TypesOptions& options, std::ostream& out) {
  if (!encyclopedia.empty()) {
    auto ency = OpenEncyclopedia(encyclopedia, Access::Read);
    Types(ency->metamodel(), options, out);
    return;
  }
  // The framework's metamodel as init installs it.
  const std::string addin = AddinFolder();
  Metamodel meta;
  // Both files go into the one Metamodel, definitions.xml first. Each name brings its own slash,
  // as it is appended directly to the folder.
  for (const char* file : {"/definitions.xml", "/usrprops.txt"}) {
    const std::string path = addin + file;
    const std::string text = ReadFile(path);
    auto result = *file == '/' && std::string(file) == "/usrprops.txt" ? meta.MergeUserProperties(text, path)
                                                                       : meta.MergeXml(text, path);
    // The first file that fails ends the command before anything is printed, so a partly merged
    // metamodel is never shown.
    if (!result.ok()) throw BadInput(result.error);
  }
  Types(meta, options, out);
}

}  // namespace nuvar::cli
