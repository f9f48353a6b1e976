// The tool's naming rules: quoting a name part, parsing qualified names (the
// quoted and the unquoted form of the same parts name the same definition),
// and folding keys for case-insensitive comparison.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

// The text in double quotes, inner double quotes doubled, when it holds a full
// stop, a double quote, or a leading or trailing blank (space or tab), or when
// always is true; otherwise the text unchanged. An empty text stays empty.
std::string QuoteIfNeeded(std::string_view text, bool always = false);
// Whether QuoteIfNeeded quotes a text that is not empty without being told to.
bool NeedsQuotes(std::string_view text);

// Joins name parts into a qualified name, each part quoted if needed.
std::string JoinQualifiedName(const std::vector<std::string>& parts);

struct NameParse {
  std::vector<std::string> parts;
  std::string error;         // empty on success
  std::size_t position = 0;  // 1-based character position of the error
  bool ok() const { return error.empty(); }
};

// Splits a qualified name into its parts at full stops outside double quotes.
// A part in double quotes may hold full stops and doubled double quotes; it
// must be followed by a full stop or the end. An unquoted part is taken as it
// stands, blanks included; an unquoted empty part is an error (a quoted empty
// part "" is allowed).
NameParse ParseQualifiedName(std::string_view text);

// The single name a text stands for when it is not a qualified name: the
// unquoted part when the text is one quoted part, otherwise the text itself.
std::string PlainName(std::string_view text);

// The code point of the UTF-8 sequence at text[i] and its length in bytes;
// length 0 for a byte that begins no valid sequence (i < text.size()).
std::pair<char32_t, std::size_t> DecodeUtf8(std::string_view text, std::size_t i);

// Whether XML 1.0 can carry a character (as itself or a character reference).
inline bool XmlCharacter(char32_t c) {
  return (c >= 0x20 && c != 0xFFFE && c != 0xFFFF) || c == '\t' || c == '\n' || c == '\r';
}

// Why a text cannot be a name, or an empty text when it can. A name is UTF-8
// text without the characters that XML 1.0 cannot carry (NUL, the control
// characters below U+0020 other than tab, line feed and carriage return, and
// U+FFFE and U+FFFF), so that every report result holding it is well-formed.
std::string NameProblem(std::string_view name);

// The text with every control character written as \u and four hex digits,
// for messages.
std::string Printable(std::string_view text);

// Case-insensitive key: NFKC case folding (folds "Ärger"/"ärger",
// "STRASSE"/"straße" and decomposed letters alike).
std::string FoldKey(std::string_view text);

}  // namespace orvane
