// Text helpers shared by the tool and the add-in.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Case-insensitive key: NFKC case folding, so "Ärger"/"ärger",
// "STRASSE"/"straße" and decomposed letters compare equal. Plain ASCII takes
// a fast path with the same result.
std::string FoldKey(std::string_view text);

}  // namespace platform
