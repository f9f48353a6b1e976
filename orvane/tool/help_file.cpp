/*
 * Turns a compiled help file into a title and plain text lines. ReadHelpFile opens the file, walks
 * the records of its system object for the default topic's name and the title, loads that topic's
 * page and hands it to HtmlText, which drops markup and decodes entities in one pass. A file that
 * cannot be opened, or lacks its system object or default topic, ends in Fail, so the caller gets
 * a topic or an error.
 */
#include "orvane/tool/help_file.h"

#include <chm_lib.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>

#include "orvane/store/errors.h"
#include "platform/text.h"

namespace orvane {

namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
  Raise("The help file " + path + " " + why, kErrHelpFile);
}

// Runs when a ChmPtr goes out of scope, also when Fail raises after the file was opened.
// unique_ptr does not call it for a null pointer, so a failed chm_open needs no special case.
struct ChmCloser {
  void operator()(chmFile* f) const { chm_close(f); }
};
using ChmPtr = std::unique_ptr<chmFile, ChmCloser>;

// The whole content of an object of the help file, or nothing when it has none of that name.
bool ReadObject(chmFile* f, const std::string& name, std::string& out) {
  chmUnitInfo ui{};
  if (chm_resolve_object(f, name.c_str(), &ui) != CHM_RESOLVE_SUCCESS) return false;
  constexpr LONGUINT64 kLargest = 64u << 20;  // no page or system record of a help file is near this
  // The length is read from the file, so it is checked before that much memory is set aside; the
  // limit is 67,108,864 bytes.
  if (ui.length > kLargest) return false;
  out.assign(static_cast<std::size_t>(ui.length), '\0');
  if (ui.length == 0) return true;
  LONGINT64 got = chm_retrieve_object(f, &ui, reinterpret_cast<unsigned char*>(out.data()), 0,
                                      static_cast<LONGINT64>(ui.length));
  // A short read counts as a failure; otherwise the caller would get a page padded with the zeros
  // from assign.
  if (got != static_cast<LONGINT64>(ui.length)) return false;
  return true;
}

// A text entry of the #SYSTEM object: zero-terminated, within its record.
std::string EntryText(std::string_view data) {
  // Without a zero in the record, end is npos and substr takes the whole record.
  auto end = data.find('\0');
  return std::string(data.substr(0, end));
}

bool StartsBlock(std::string_view tag) {
  static constexpr std::array kBlocks = {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "li", "br", "tr",
                                         "ul", "ol", "table", "dt", "dd", "blockquote", "pre", "hr", "body"};
  for (auto* b : kBlocks)
    if (tag == b) return true;
  return false;
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
  // Surrogates and values above 0x10FFFF have no UTF-8 form and become U+FFFD. As an example of
  // the branches below, 0x2013 takes the three-byte one and gives E2 80 93.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes the entity at html[i] == '&' into its code point and moves i past
// it; nothing for one it does not know (the '&' then stands for itself).
std::optional<std::uint32_t> Entity(std::string_view html, std::size_t& i) {
  auto semi = html.find(';', i);
  // Keeps a plain '&' from pairing with a distant semicolon: at most nine characters may stand
  // between them.
  if (semi == std::string_view::npos || semi - i > 10) return std::nullopt;
  std::string_view name = html.substr(i + 1, semi - i - 1);
  struct Named {
    const char* name;
    std::uint32_t cp;
  };
  static constexpr Named kNamed[] = {{"amp", '&'}, {"lt", '<'},       {"gt", '>'},       {"quot", '"'},
                                     {"apos", '\''}, {"nbsp", 0xA0}, {"ndash", 0x2013}, {"mdash", 0x2014},
                                     {"copy", 0xA9}, {"hellip", 0x2026}};
  std::uint32_t cp = 0;
  bool known = false;
  if (name.size() > 1 && name[0] == '#') {
    bool hex = name[1] == 'x' || name[1] == 'X';
    std::string_view digits = name.substr(hex ? 2 : 1);
    // Six digits keep the value well within 32 bits, even FFFFFF in hexadecimal. For "&#x42;" the
    // digits are "42" and cp becomes 4 * 16 + 2 = 66, the letter B.
    known = !digits.empty() && digits.size() <= 6;
    for (char c : digits) {
      int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
              : hex && std::isxdigit(static_cast<unsigned char>(c)) ? platform::AsciiLower(c) - 'a' + 10
                                                                    : -1;
      if (d < 0) known = false;
      else cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    }
  } else {
    for (auto& n : kNamed)
      if (name == n.name) {
        cp = n.cp;
        known = true;
      }
  }
  if (!known) return std::nullopt;
  // i moves only on success, so after a failed call it is still at the '&'.
  i = semi + 1;
  return cp;
}

// Blanks, line breaks and the other control characters, written or as entities, separate words.
bool IsBlank(std::uint32_t cp) { return cp <= 0x20 || cp == 0x7F || cp == 0xA0; }

}  // namespace

std::vector<std::string> HtmlText(std::string_view html) {
  std::vector<std::string> lines;
  std::string line;
  bool blank = false;  // a blank is owed before the next word
  auto flush = [&] {
    if (!line.empty()) lines.push_back(line);
    line.clear();
    blank = false;
  };
  std::string skipUntil;  // the closing tag of a skipped element
  for (std::size_t i = 0; i < html.size();) {
    char c = html[i];
    if (c == '<') {
      // Comes before the tag handling, so a tag inside a comment neither starts a line nor ends a
      // skipped element. A comment that is never closed takes the rest of the page with it.
      if (html.compare(i, 4, "<!--") == 0) {
        auto end = html.find("-->", i + 4);
        i = end == std::string_view::npos ? html.size() : end + 3;
        continue;
      }
      auto end = html.find('>', i);
      if (end == std::string_view::npos) break;
      std::string_view inner = html.substr(i + 1, end - i - 1);
      i = end + 1;
      bool closing = !inner.empty() && inner[0] == '/';
      if (closing) inner.remove_prefix(1);
      std::string tag;
      for (char t : inner) {
        if (!std::isalnum(static_cast<unsigned char>(t))) break;
        tag += platform::AsciiLower(t);
      }
      if (!skipUntil.empty()) {
        if (closing && tag == skipUntil) skipUntil.clear();
        continue;
      }
      if (!closing && (tag == "head" || tag == "script" || tag == "style" || tag == "title")) {
        // A self-closed element has no closing tag to wait for; setting skipUntil for it would
        // drop the text that follows.
        if (inner.empty() || inner.back() != '/') skipUntil = tag;
        continue;
      }
      if (StartsBlock(tag)) {
        flush();
        if (!closing && tag == "li") line = "- ";
      }
      continue;
    }
    if (!skipUntil.empty()) {
      ++i;
      continue;
    }
    std::optional<std::uint32_t> entity;
    std::size_t next = i;
    if (c == '&') entity = Entity(html, next);
    if (entity ? IsBlank(*entity) : IsBlank(static_cast<unsigned char>(c))) {
      // The blank is only noted here and written before the next word, so a run becomes one space
      // and trailing blanks vanish in flush. None is owed at the start of a line or after the
      // bullet, which brings its own space.
      blank = !line.empty() && line != "- ";
      i = entity ? next : i + 1;
      continue;
    }
    if (blank) line += ' ';
    blank = false;
    if (entity) {
      AppendUtf8(line, *entity);
      i = next;
    } else {
      line += html[i++];
    }
  }
  flush();
  return lines;
}

platform::HelpTopic ReadHelpFile(const std::string& path) {
  ChmPtr f(chm_open(path.c_str()));
  if (!f) Fail(path, "cannot be opened as a compiled help file");
  std::string system;
  if (!ReadObject(f.get(), "/#SYSTEM", system) || system.size() < 4) Fail(path, "has no system information");
  platform::HelpTopic topic;
  topic.file = path;
  // After a 4-byte version: records of a 16-bit code, a 16-bit length and the data.
  for (std::size_t p = 4; p + 4 <= system.size();) {
    // Low byte first: the bytes 0B 00 give 11. The loop condition guarantees that the four header
    // bytes at p exist.
    auto u16 = [&](std::size_t at) {
      return static_cast<unsigned>(static_cast<unsigned char>(system[at])) |
             static_cast<unsigned>(static_cast<unsigned char>(system[at + 1])) << 8;
    };
    unsigned code = u16(p), len = u16(p + 2);
    // A record that claims to reach past the end stops the walk; what earlier records gave is
    // kept. With p = 4 and len = 11 the next record starts at 19.
    if (p + 4 + len > system.size()) break;
    std::string_view data(system.data() + p + 4, len);
    if (code == 2) topic.topic = EntryText(data);
    if (code == 3) topic.title = EntryText(data);
    p += 4 + len;
  }
  if (topic.topic.empty()) Fail(path, "names no default topic");
  std::string page;
  if (!ReadObject(f.get(), "/" + topic.topic, page)) Fail(path, "does not hold its default topic " + topic.topic);
  topic.lines = HtmlText(page);
  return topic;
}

}  // namespace orvane
