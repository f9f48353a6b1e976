// The syntax tree of a report query, as the parser (parser.h) answers it and
// the evaluator (evaluator.h) reads it. Every node keeps the position of the
// token it starts with, so that later stages can name it in their errors.
//
//   query    := { SETTING "{" ... "}" | FIELD ... } TABULAR INT "{" level { JOIN relation JOIN level } "}"
//   relation := WHERE RELATION "=" STRING
//   level    := { WHERE column op value | SELECT column [LEGEND STRING] { "," column [LEGEND STRING] } }
//   column   := Class | STRING
//   op       := "=" | "<>" | LIKE
//   value    := INT | STRING | Definition | Symbol | Diagram
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/automation.h"

namespace orvane::report {

using platform::Long;

struct Position {
  int line = 1;
  int column = 1;
};

// A column: the word Class, or a quoted name (a built-in column or a property).
struct Column {
  bool isClass = false;  // the word Class; name is then "Class"
  std::string name;
  Position at;
};

enum class Op {
  Equal,     // =
  NotEqual,  // <>
  Like,      // LIKE
};

struct Value {
  enum class Kind {
    Integer,  // text holds the digits without leading zeros
    String,   // text holds the string's value
    Class,    // Definition, Symbol or Diagram; classNumber holds 3, 2 or 1
  };
  Kind kind = Kind::String;
  std::string text;     // Class values: the keyword as the language writes it
  Long classNumber = 0;
  Position at;
};

// WHERE column op value
struct Condition {
  Column column;
  Op op = Op::Equal;
  Value value;
};

// A selected column with its LEGEND name, if given.
struct Selection {
  Column column;
  std::optional<std::string> legend;
  // The name the result gives the column: the legend, else the column's name.
  const std::string& shownName() const { return legend ? *legend : column.name; }
};

struct Level {
  std::vector<Condition> where;    // in query order; all must hold
  std::vector<Selection> select;   // in query order, SELECT clauses one after the other
  Position at;                     // the first token of the level (or its end when empty)
};

// JOIN WHERE RELATION = "name" JOIN
struct Relation {
  std::string name;
  Position at;  // of the name string
};

enum class Measurement { English, Metric };

// SETTING { name value... }. The known settings are also resolved into
// Query::measurement, listSeparator and decimalSeparator.
struct Setting {
  std::string name;                 // the first word inside the braces; empty for "SETTING { }"
  std::vector<std::string> values;  // the texts of the tokens after it, nested braces included
  Position at;                      // of the SETTING keyword
};

// FIELD and the tokens after it up to the next SETTING, FIELD or TABULAR.
struct Field {
  std::vector<std::string> tokens;  // their texts
  Position at;
};

struct Query {
  std::vector<Setting> settings;
  std::vector<Field> fields;
  Long tabular = 1;              // the number after TABULAR
  std::vector<Level> levels;     // at least one
  std::vector<Relation> relations;  // relations[i] leads from levels[i] to levels[i + 1]

  // Settings as given (the last one of a kind wins), or their defaults.
  Measurement measurement = Measurement::English;
  std::string listSeparator = ",";     // joins the entries of list property values
  std::string decimalSeparator = ".";  // written in numbers
};

}  // namespace orvane::report
