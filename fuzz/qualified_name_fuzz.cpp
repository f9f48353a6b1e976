// Fuzzes the qualified-name parser: it must never crash, and every name it
// accepts must survive quoting and parsing again unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "orvane/model/names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  orvane::NameParse p = orvane::ParseQualifiedName(text);
  if (!p.ok()) {
    if (p.position < 1 || p.position > text.size() + 1) std::abort();
    return 0;
  }
  std::string joined;
  for (std::size_t i = 0; i < p.parts.size(); ++i) {
    if (i) joined += '.';
    // Empty parts only come from "" and must be written that way again.
    joined += p.parts[i].empty() ? std::string("\"\"") : orvane::QuoteIfNeeded(p.parts[i]);
  }
  orvane::NameParse again = orvane::ParseQualifiedName(joined);
  if (!again.ok() || again.parts != p.parts) std::abort();
  return 0;
}
