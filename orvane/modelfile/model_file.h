// Model files: the JSON format of `nuvar import` and `nuvar export` (see the
// README for the format). An import is one transaction: a bad file changes
// nothing, and its error names the object and the field.
#pragma once

#include <string>
#include <string_view>

#include "orvane/model/encyclopedia.h"

namespace orvane {

struct ImportStats {
  long definitions = 0;
  long diagrams = 0;
  long symbols = 0;
};

// Imports a model text into the encyclopedia. Raises AutomationError
// (kErrBadModel) with "<origin>: <what>" for a syntax error (line and column),
// an unknown type number, a list entry that cannot be resolved, or a symbol
// `from`/`to`/`parent` that names no symbol; nothing is written then.
ImportStats ImportModel(EncyclopediaImpl& ency, std::string_view json, const std::string& origin);

// The whole encyclopedia as a model text (with ddids, attachment points and
// child-diagram links); importing it into a new encyclopedia gives the same
// export apart from the ids.
std::string ExportModel(EncyclopediaImpl& ency);

}  // namespace orvane
