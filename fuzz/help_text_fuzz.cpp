// The help engine's HTML reader on arbitrary bytes: it must end, never read
// past the text, and give lines without line breaks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "orvane/tool/help_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view html(reinterpret_cast<const char*>(data), size);
  for (const auto& line : orvane::HtmlText(html))
    if (line.empty() || line.find('\n') != std::string::npos) __builtin_trap();
  return 0;
}
