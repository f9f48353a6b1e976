/*
 * Both entry points raise kErrBadModel at once, the import putting its origin before the message.
 */
#include "orvane/model_file.h"

namespace orvane {

ImportStats ImportModel(EncyclopediaImpl&, std::string_view, const std::string& origin) {
  Raise(origin + ": model import is not built yet", kErrBadModel);
}

std::string ExportModel(EncyclopediaImpl&) { Raise("model export is not built yet", kErrBadModel); }

}  // namespace orvane
