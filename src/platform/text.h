// Text helpers shared by the tool and the add-in.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Case-insensitive key: NFKC case folding, so "Ärger"/"ärger",
// "STRASSE"/"straße" and decomposed letters compare equal. Plain ASCII takes
// a fast path with the same result.
std::string FoldKey(std::string_view text);

// ASCII letter case, for the words of the program's own languages and formats
// (keywords, edit types, setting names): only A-Z and a-z change; every other
// byte, UTF-8 included, stays as it is. Keys that users type compare by
// FoldKey instead.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
// Whether two texts are equal when ASCII letter case is ignored.
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

}  // namespace platform
