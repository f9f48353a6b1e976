// Model files: the JSON format of `nuvar import` and `nuvar export` (see the
// README for the format). An import is one transaction: a bad file changes
// nothing, and its error names the object and the field.
#pragma once

#include <string>
#include <string_view>

#include "orvane/model/encyclopedia.h"

namespace orvane {

struct ImportStats {
  long definitions = 0;  // added (with the definitions list entries imply)
  long diagrams = 0;     // added
  long symbols = 0;      // added
  long updated = 0;      // objects that existed and took the file's content (update)
  long unchanged = 0;    // objects that existed with the file's content already (update)
  long deleted = 0;      // symbols of updated diagrams the file no longer holds, and pruned objects
};

struct ImportOptions {
  // Objects of the file that exist are updated to its content instead of
  // being refused: definitions by type and identity (name, or key entries
  // and name part), diagrams by type and name, and an updated diagram's
  // symbols by the ids export gives them ("s1" the first symbol, "s2" the
  // second...; of the same type), then the others by type and name. An
  // updated diagram holds the file's symbols afterwards: those it does not
  // give are deleted, new ones come after the others.
  bool update = false;
  // With update: definitions and diagrams the file neither holds nor refers
  // to are deleted.
  bool prune = false;
};

// Imports a model text into the encyclopedia. Raises AutomationError
// (kErrBadModel) with "<origin>: <what>" for a syntax error (line and column),
// an unknown type number, a list entry that cannot be resolved, or a symbol
// `from`/`to`/`parent` that names no symbol; nothing is written then. An
// update that would change, or a prune that would delete, objects that are
// checked out, locked or frozen (or symbols of such diagrams) raises
// kErrObjectLocked naming every one of them, and writes nothing.
ImportStats ImportModel(EncyclopediaImpl& ency, std::string_view json, const std::string& origin,
                        const ImportOptions& options = {});

// The whole encyclopedia as a model text (with ddids, attachment points and
// child-diagram links); importing it into a new encyclopedia gives the same
// export apart from the ids.
std::string ExportModel(EncyclopediaImpl& ency);

}  // namespace orvane
