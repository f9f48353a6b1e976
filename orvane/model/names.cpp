#include "orvane/model/names.h"

#include "platform/text.h"

namespace orvane {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::string QuoteIfNeeded(std::string_view text, bool always) {
  if (text.empty() && !always) return std::string();
  bool need = always || IsBlank(text.front()) || IsBlank(text.back()) ||
              text.find_first_of(".\"") != std::string_view::npos;
  if (!need) return std::string(text);
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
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
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            part += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        part += text[i++];
      }
      if (!closed) {
        r.error = "unterminated quoted name part";
        r.position = start + 1;
        return r;
      }
      if (i < n && text[i] != '.') {
        r.error = "expected a full stop after a quoted name part";
        r.position = i + 1;
        return r;
      }
    } else {
      while (i < n && text[i] != '.') part += text[i++];
      if (part.empty()) {
        r.error = "empty name part";
        r.position = start + 1;
        return r;
      }
    }
    r.parts.push_back(std::move(part));
    if (i >= n) break;
    ++i;  // the full stop
    if (i >= n) {
      r.error = "empty name part";
      r.position = i + 1;
      return r;
    }
  }
  return r;
}

std::string PlainName(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"') {
    NameParse p = ParseQualifiedName(text);
    if (p.ok() && p.parts.size() == 1) return p.parts[0];
  }
  return std::string(text);
}

std::string FoldKey(std::string_view text) { return platform::FoldKey(text); }

}  // namespace orvane
