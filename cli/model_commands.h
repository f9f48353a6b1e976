// The subcommands that change or describe single objects and types, and the
// look-ups they share with run and render: `nuvar types`, `delete`, `set`,
// `render --all` and the query formats. Failures raise BadInput (exit 2) or
// the object model's AutomationError (exit 1), as in commands.h.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace nuvar::cli {

// A type of a class (1 diagram, 2 symbol, 3 definition) given by number or by
// name (letter case aside); 0 when the text names none.
Long TypeNumber(const orvane::Metamodel& meta, Long cls, const std::string& text);

// The diagram a name (and a type number, 0 any) chooses. Raises BadInput when
// none has the name, and when several have it, listing them.
Long ChooseDiagram(orvane::EncyclopediaImpl& ency, const std::string& name, Long type);

// The definition or diagram a text names: a ddid (any object, symbols too),
// or a name as `show` matches it, of one type (0 any). Raises BadInput when
// nothing has it, and when several have it, listing them.
orvane::ObjectRow ChooseObject(orvane::EncyclopediaImpl& ency, const std::string& text, Long type);

struct TypesOptions {
  bool definitions = false, symbols = false, diagrams = false;  // none given: all three
  std::string type;                                             // a number or a name; empty: all, in short
};
// The metamodel: every type in short, or the types a number or name chooses
// in full (properties with edit types, list targets, keys and defaults; a
// symbol type's definition type, size and kind).
void Types(const orvane::Metamodel& meta, const TypesOptions& options, std::ostream& out);
// The metamodel of an encyclopedia, or (encyclopedia empty) the framework's as
// init installs it from the add-in folder.
void Types(const std::string& encyclopedia, const TypesOptions& options, std::ostream& out);

// Deletes an object through the object model (its lock checks included).
void Delete(const std::string& encyclopedia, const std::string& object, Long type, std::ostream& out);

// Sets one property of an object through the object model and saves it.
void Set(const std::string& encyclopedia, const std::string& object, const std::string& property,
         const std::string& value, Long type, std::ostream& out);

enum class QueryFormat { Xml, Table, Csv, Json };
// Prints a query's result: the tool's XML (indented when asked), or its rows
// (one per item, nested levels flattened with their parents' columns).
void Query(const std::string& encyclopedia, const std::string& query, QueryFormat format, bool indent,
           std::ostream& out);

// Writes a diagram (by name, of a type or 0 any) to file (SVG, or PNG for a
// name ending in ".png"), or to out when file is empty or "-".
void Render(const std::string& encyclopedia, const std::string& diagram, Long type, const std::string& file,
            std::ostream& out);

// Writes a picture file whole or not at all; refuses the encyclopedia itself.
void WritePicture(const std::string& encyclopedia, const std::string& file, const std::string& picture);

// Whether a file name asks for a PNG picture (it ends in ".png", any letter case).
bool IsPng(const std::string& file);

// Standard input for "-", else the file (ReadFile).
std::string ReadInput(const std::string& path);

// Writes every diagram into a folder, one file per diagram ("<name>.svg", or
// .png), and prints what it wrote.
void RenderAll(const std::string& encyclopedia, const std::string& dir, const std::string& extension,
               std::ostream& out);

}  // namespace nuvar::cli
