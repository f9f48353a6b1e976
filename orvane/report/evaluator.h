// The report language's evaluator: the third stage (see report.h). Prepare
// checks a whole syntax tree and resolves it into a Plan (column meanings,
// relations) before anything runs; Evaluate runs a Plan over an encyclopedia
// and answers the rows of the report, level by level, for the XML writer.
//
// Level 1 is every object that meets the level's WHERE clauses; each further
// level holds, for each item of the level before, the objects related to that
// item by the level's relation that meet its clauses. Within one parent (and
// in level 1) objects come in ddid order, each once.
//
// Look-ups, not scans: a level 1 with WHERE "Identity" = n fetches object n;
// one with WHERE "Type Number" = n fetches the objects of type n of the
// classes its Class clauses allow. Only a level 1 with neither reads every
// object of the metamodel's types of those classes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "orvane/model/encyclopedia.h"
#include "orvane/report/ast.h"

namespace orvane::report {

// What a column stands for.
enum class ColumnKind {
  Class,         // WHERE Class = Definition | Symbol | Diagram
  Name,          // "Name": the object's name (a keyed definition's qualified name)
  Identity,      // "Identity": the ddid
  ClassNumber,   // "Class Number": 3 definition, 2 symbol, 1 diagram
  TypeNumber,    // "Type Number"
  TypeName,      // "Type Name": the metamodel's name of the type, or empty
  Lock,          // "Lock"
  FrozenBy,      // "Frozen by"
  CheckedOutBy,  // "Checked Out by"
  Property,      // any other name: a property (empty for objects without it)
};

enum class RelationKind {
  IsParentOf,  // "is parent of": a symbol to the symbols placed inside it
  DefinedBy,   // "defined by": a symbol to its definition
  Uses,        // "uses": a definition to the definitions its list properties refer to
  UsedBy,      // "used by": a definition to the definitions that refer to it
  Contains,    // "contains": a diagram to its symbols
  Defines,     // "defines": a definition to the symbols that show it
};

struct PlannedColumn {
  ColumnKind kind = ColumnKind::Property;
  std::string property;  // Property: its name
};

struct PlannedCondition {
  PlannedColumn column;
  Op op = Op::Equal;
  std::string value;  // the text compared with (a LIKE pattern for Op::Like)
  Long cls = 0;       // Class conditions: the class number
};

struct PlannedLevel {
  RelationKind relation = RelationKind::IsParentOf;  // from the level before; unused in level 1
  std::vector<PlannedCondition> where;
  std::vector<PlannedColumn> select;
  std::vector<std::string> names;  // the result's name of each selected column
};

struct Plan {
  std::vector<PlannedLevel> levels;  // at least one
  std::string listSeparator = ",";
  std::string decimalSeparator = ".";
};

// A query that is well formed but cannot be run: an unknown relation, the
// Class column used other than as WHERE Class = | <> Definition, Symbol or
// Diagram, a class word compared with another column, an empty column name.
struct PlanError {
  std::string message;  // "line L, column C: ..."
  int line = 0;
  int column = 0;
};

struct PrepareResult {
  std::optional<Plan> plan;  // set exactly when error is not
  std::optional<PlanError> error;
  bool ok() const { return plan.has_value(); }
};

// Checks the whole query; answers a Plan only when every part of it can run.
PrepareResult Prepare(const Query& query);

// The name of a relation as queries write it.
const char* RelationName(RelationKind r);

// One row of the report. The items of the next level related to this one are
// next level's items[firstChild, firstChild + childCount).
struct ResultItem {
  Long cls = 0;
  Long ddid = 0;
  std::vector<std::string> values;  // one per selected column of its level
  std::size_t firstChild = 0;
  std::size_t childCount = 0;
};

struct ResultLevel {
  std::vector<std::string> columns;  // the OrvPrpName of each selected column
  std::vector<ResultItem> items;     // grouped by parent, parents in order
};

struct ReportResult {
  std::vector<ResultLevel> levels;  // one per level of the query
};

// Runs a plan. Property values: Materialize(row, true)->GetProperty, empty
// when the object has no such property; list entries joined by the plan's list
// separator, Number properties written with its decimal separator. Raises what
// the store raises (StoreError); nothing else.
ReportResult Evaluate(EncyclopediaImpl& ency, const Plan& plan);

// LIKE: "%" stands for any run of characters, "_" for one character (a UTF-8
// sequence); other characters match themselves, ASCII letters in either case.
bool Like(std::string_view text, std::string_view pattern);

}  // namespace orvane::report
