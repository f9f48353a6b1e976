// Reading a model text (the format of docs/model-file.md) into compact
// records, for the import in model_file.cpp. The reader checks the file's
// shape: JSON syntax, known fields, and the JSON kind of every value. It knows
// nothing of the metamodel or the encyclopedia; type numbers, property names
// and references are checked by the import.
//
// The text is read as a stream of events, and only one object of the file is
// held as a JSON tree at a time, so that a large model costs little more
// memory than its records.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/automation.h"

namespace orvane::model {

using platform::Long;

// A model file that cannot be imported; what() is the message without the
// origin ("definitions[3] "Take Order": unknown field "colour"", or
// "line 4, column 7: ..." for a syntax error).
class ModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A property value as the file gives it.
struct Value {
  enum class Kind : char { Text, Boolean, Number };
  std::string text;  // the text; "T"/"F" for a Boolean, the number's digits for a Number
  Kind kind = Kind::Text;
};

// Property names repeat in every object: they are kept once, in the model.
using Name = const std::string*;

using Properties = std::vector<std::pair<Name, Value>>;
using Fields = std::vector<std::pair<Long, std::string>>;

struct LockState {
  std::string checkedOutBy;
  Long lock = 0;
  std::string frozenBy;
};
// Objects are rarely locked: no lock state is kept for those that are not.
using Lock = std::unique_ptr<LockState>;

// A type is given by number, or by name (typeName, resolved by the import
// against the metamodel; type is 0 then).
struct Definition {
  Long type = 0;
  std::string typeName;
  std::string name;  // a keyed type's name part
  Properties properties;
  std::vector<std::pair<Name, std::vector<std::string>>> lists;  // entries as given
  Fields fields;
  Lock lock;
};

struct Point {
  Long x = 0, y = 0;
};

struct Symbol {
  std::optional<std::string> id;
  Long type = 0;
  std::string typeName;
  std::string name;
  std::optional<double> x, y, w, h;
  // Positions in the diagram's symbols of the symbols that the ids of "from",
  // "to" and "parent" name; -1 when not given.
  std::int32_t from = -1, to = -1, parent = -1;
  bool selected = false;
  enum class Attach : char { ByName, None, Named };
  Attach attach = Attach::ByName;  // no "definition" / null / a name
  std::string definition;          // Named: the definition's name
  std::optional<Point> start, end;
  std::unique_ptr<std::pair<Long, std::string>> child;  // child diagram: type, name
  std::string childTypeName;                             // the child diagram's type by name
  Properties properties;
  Fields fields;
  Lock lock;
};

struct Diagram {
  Long type = 0;
  std::string typeName;
  std::string name;
  Properties properties;
  Fields fields;
  Lock lock;
  std::vector<Symbol> symbols;
};

struct Model {
  std::vector<Definition> definitions;
  std::vector<Diagram> diagrams;
  std::unordered_set<std::string> names;  // what the Name pointers point to
};

// The label of an object in messages: `definitions[3] "Take Order"`,
// `diagrams[0] "Order Handling" symbols[2] (id "c")`; indexes count from 0.
std::string DefinitionLabel(std::size_t index, const std::string& name);
std::string DiagramLabel(std::size_t index, const std::string& name);
std::string SymbolLabel(const std::string& diagramLabel, std::size_t index, const std::optional<std::string>& id);

// Quotes a text for a message: in double quotes, with JSON escapes.
std::string Quoted(std::string_view text);

// Reads a model text. Raises ModelError for a syntax error (with the line and
// column, both from 1; the column counts characters), a shape error (naming
// the object and the field), or a symbol id given twice or naming no symbol
// of its diagram.
Model ReadModel(std::string_view text);

}  // namespace orvane::model
