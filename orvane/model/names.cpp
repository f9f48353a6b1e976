/*
 * Converts between lists of name parts and dotted text, and tests and prepares texts that serve as
 * names. JoinQualifiedName quotes each part through QuoteIfNeeded, and ParseQualifiedName takes
 * those quotes off again, so a non-empty list of parts comes back as it went in. NameProblem walks
 * a text with DecodeUtf8 and words the first obstacle it meets for use in a message. The functions
 * share no state.
 */
#include "orvane/model/names.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/text.h"

namespace orvane {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

bool NeedsQuotes(std::string_view text) {
  // front() and back() below need at least one character.
  if (text.empty()) return false;
  if (IsBlank(text.front()) || IsBlank(text.back())) return true;
  // One pass (find_first_of looks each character up in the set in turn).
  return std::any_of(text.begin(), text.end(), [](char c) { return c == '.' || c == '"'; });
}

std::string QuoteIfNeeded(std::string_view text, bool always) {
  if (text.empty() && !always) return std::string();
  if (!always && !NeedsQuotes(text)) return std::string(text);
  std::string out;
  // Room for the text and its outer quotes; doubled inner quotes may still make the string grow.
  out.reserve(text.size() + 2);
  out += '"';
  // Runs without a quote mark go in whole; each quote mark is doubled.
  for (std::size_t from = 0;;) {
    // For a"b the mark is found at 1: a" goes in, then a second mark, and the search goes on at 2.
    // When the text ends in a quote mark, from equals its size and substr gives an empty rest.
    const std::size_t quote = text.find('"', from);
    if (quote == std::string_view::npos) {
      out.append(text.substr(from));
      break;
    }
    out.append(text.substr(from, quote + 1 - from));
    out += '"';
    from = quote + 1;
  }
  out += '"';
  return out;
}

std::string JoinQualifiedName(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '.';
    // An empty part is written "" (an unquoted empty part would not parse).
    out += parts[i].empty() ? std::string("\"\"") : QuoteIfNeeded(parts[i]);
  }
  return out;
}

// Walks the text once, i standing at the start of a part at the top of each round. Positions are
// byte offsets plus one. On an error the parts read so far stay in the result, so callers must
// test ok() before using them.
NameParse ParseQualifiedName(std::string_view text) {
  NameParse r;
  if (text.empty()) {
    r.error = "empty name";
    r.position = 1;
    return r;
  }
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (true) {
    std::string part;
    const std::size_t start = i;
    if (i < n && text[i] == '"') {
      ++i;
      bool closed = false;
      // The text up to each quote mark goes in whole; a doubled one is one
      // quote mark of the part, a single one closes it.
      while (i < n) {
        const std::size_t quote = text.find('"', i);
        if (quote == std::string_view::npos) {
          part.append(text.substr(i));
          i = n;
          break;
        }
        part.append(text.substr(i, quote - i));
        i = quote;
        if (i + 1 < n && text[i + 1] == '"') {
          part += '"';
          i += 2;
          continue;
        }
        ++i;
        closed = true;
        break;
      }
      if (!closed) {
        r.error = "unterminated quoted name part";
        r.position = start + 1;
        return r;
      }
      // i is now just past the closing mark, so "a"b fails at position 4.
      if (i < n && text[i] != '.') {
        r.error = "expected a full stop after a quoted name part";
        r.position = i + 1;
        return r;
      }
    } else {
      // find gives npos for the last part, which min turns into the end of the text. A quote mark
      // that is not the first character of a part is an ordinary character here.
      const std::size_t stop = std::min(text.find('.', i), n);
      part.assign(text.substr(i, stop - i));
      i = stop;
      if (part.empty()) {
        r.error = "empty name part";
        r.position = start + 1;
        return r;
      }
    }
    r.parts.push_back(std::move(part));
    if (i >= n) break;
    ++i;  // the full stop
    // A full stop at the very end promises another part: "A." in plain text fails at position 3.
    if (i >= n) {
      r.error = "empty name part";
      r.position = i + 1;
      return r;
    }
  }
  return r;
}

std::string PlainName(std::string_view text) {
  // Text that starts with a quote mark but does not parse, or parses into several parts, falls
  // through and is returned unchanged.
  if (text.size() >= 2 && text.front() == '"') {
    NameParse p = ParseQualifiedName(text);
    if (p.ok() && p.parts.size() == 1) return p.parts[0];
  }
  return std::string(text);
}

std::pair<char32_t, std::size_t> DecodeUtf8(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  if (b < 0x80) return {b, 1};
  std::size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  if (n == 0 || i + n > text.size()) return {0, 0};
  // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
  char32_t c = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  // Indexed by sequence length: the smallest code point that needs that many bytes. It refuses
  // overlong forms such as E0 80 80, which would decode to 0.
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, 0};
  return {c, n};
}

namespace {

std::string CodePoint(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

}  // namespace

std::string NameProblem(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    // Printable ASCII needs no decoding.
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      ++i;
      continue;
    }
    // Tab, line feed and DEL also come this way, as sequences of one byte.
    auto [c, n] = DecodeUtf8(name, i);
    if (n == 0) return "is not UTF-8 text (byte " + std::to_string(i + 1) + ")";
    if (!XmlCharacter(c))
      return "holds the character " + CodePoint(c) + ", which names cannot hold";
    i += n;
  }
  return {};
}

std::string Printable(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

std::string FoldKey(std::string_view text) { return platform::FoldKey(text); }

}  // namespace orvane
