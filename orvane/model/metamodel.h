// The metamodel: definition types with their properties, symbol types and
// diagram types, numbered separately. It is kept in the encyclopedia as an XML
// document of our own format (see framework/definitions.xml) and merged from
// such files by SetXML; user properties ("usrprops.txt") are a layer on top.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/automation.h"

namespace orvane {

using platform::Long;

enum class EditType : Long { Text = 1, Number = 2, Boolean = 3, List = 4 };

std::optional<EditType> ParseEditType(std::string_view word);
std::string_view EditTypeName(EditType e);

struct PropertyType {
  std::string name;
  EditType edit = EditType::Text;
  Long target = 0;   // list properties: the definition type of the entries
  bool key = false;  // part of a keyed definition's identity
  std::string defaultValue;
  bool user = false;  // added by the user properties file
};

struct DefinitionType {
  Long number = 0;
  std::string name;
  std::vector<PropertyType> properties;  // metamodel order
  std::vector<std::size_t> keys;         // indexes of the key properties, in order

  bool keyed() const { return !keys.empty(); }
  const PropertyType* Property(std::string_view name) const;
  void Reindex();

 private:
  // Found by a view of a name (no copy of it is made to look it up).
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>()(name); }
  };
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> byName_;
};

struct SymbolType {
  Long number = 0;
  std::string name;
  Long definition = 0;  // definition type its symbols stand for; 0 none
  bool line = false;
  double width = 120, height = 60;
  // Lines only: the line stands for the definition of its (keyed) type whose
  // two keys are the definitions of its start and end symbols and whose name
  // part is the line's name; the tool attaches it (making it when missing)
  // once both ends are connected. XML: definitionFromEnds="true".
  bool definitionFromEnds = false;
};

// Where the tool puts a new node symbol that its caller does not place.
enum class Layout {
  Grid,  // rows of five from the top left
  Ring,  // rings around the middle, below a band for the diagram's description: every line between two
         // of them passes clear of the others
};

struct DiagramType {
  Long number = 0;
  std::string name;
  Layout layout = Layout::Grid;  // XML: layout="grid" (default) or "ring"
};

// Result of reading a metamodel or user properties text.
struct MetaResult {
  std::string error;  // "file:line: message"; empty on success
  bool ok() const { return error.empty(); }
};

class Metamodel {
 public:
  const DefinitionType* Definition(Long type) const;
  const SymbolType* Symbol(Long type) const;
  const DiagramType* Diagram(Long type) const;
  // The type's name for a class (1 diagram, 2 symbol, 3 definition), or nothing.
  const std::string* TypeName(Long cls, Long type) const;
  // The symbol type of a name, for symbol types given as text.
  const SymbolType* SymbolByName(std::string_view name) const;

  const std::map<Long, DefinitionType>& definitions() const { return defs_; }
  const std::map<Long, SymbolType>& symbols() const { return syms_; }
  const std::map<Long, DiagramType>& diagrams() const { return dgms_; }

  // Merges the types of an XML text (our format): new types are added; an
  // existing type takes the new name and gains or updates the properties given.
  // `origin` names the source in error messages. Nothing changes on an error.
  MetaResult MergeXml(std::string_view xml, const std::string& origin);
  // Merges the user properties text ("PROPERTY <type> "<name>" <edit> [DEFAULT "v"]").
  MetaResult MergeUserProperties(std::string_view text, const std::string& origin);

  // The base metamodel (without user properties) as XML, for the store.
  std::string ToXml() const;
  // The user properties as text in the format MergeUserProperties reads.
  std::string UserPropertiesText() const;

 private:
  std::map<Long, DefinitionType> defs_;
  std::map<Long, SymbolType> syms_;
  std::map<Long, DiagramType> dgms_;
};

}  // namespace orvane
