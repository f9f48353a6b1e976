/*
 * Noting goes through Make and In, which empty the map when the view differs, while reading goes
 * through Find, which changes nothing and simply misses on another view. An entry can hold the
 * full rows, the first ddid or both, each noted on its own. A pointer from Rows must not be kept
 * past the next note, which may clear the map or replace those rows.
 */
#include "orvane/model/name_memory.h"

namespace orvane {

std::unordered_map<std::string, NameMemory::Entry>& NameMemory::In(std::uint64_t view) {
  if (view != view_ || entries_.size() >= kNames) {
    entries_.clear();
    view_ = view;
  }
  return entries_;
}

std::string NameMemory::Key(Long cls, Long type, const std::string& ident) {
  // The numbers come first and hold no blank, so blanks in ident cannot make two keys equal.
  std::string key = std::to_string(cls);
  key += ' ';
  key += std::to_string(type);
  key += ' ';
  key += ident;
  return key;
}

NameMemory::Entry* NameMemory::Find(std::uint64_t view, Long cls, Long type, const std::string& ident) {
  if (view == 0 || view != view_) return nullptr;
  auto it = entries_.find(Key(cls, type, ident));
  return it == entries_.end() ? nullptr : &it->second;
}

NameMemory::Entry& NameMemory::Make(std::uint64_t view, Long cls, Long type, const std::string& ident) {
  return In(view)[Key(cls, type, ident)];
}

const std::vector<ObjectRow>* NameMemory::Rows(std::uint64_t view, Long cls, Long type, const std::string& ident) {
  Entry* e = Find(view, cls, type, ident);
  return e && e->rows ? &*e->rows : nullptr;
}

std::optional<Long> NameMemory::First(std::uint64_t view, Long cls, Long type, const std::string& ident) {
  Entry* e = Find(view, cls, type, ident);
  if (!e) return std::nullopt;
  if (e->firstKnown) return e->first;
  // Full rows answer this too: empty rows give 0, a known absence, unlike nullopt.
  if (e->rows) return e->rows->empty() ? 0 : e->rows->front().ddid;
  return std::nullopt;
}

void NameMemory::NoteRows(std::uint64_t view, Long cls, Long type, const std::string& ident, std::vector<ObjectRow> rows) {
  if (view == 0) return;
  Make(view, cls, type, ident).rows = std::move(rows);
}

void NameMemory::NoteFirst(std::uint64_t view, Long cls, Long type, const std::string& ident, Long ddid) {
  if (view == 0) return;
  Entry& e = Make(view, cls, type, ident);
  e.first = ddid;
  e.firstKnown = true;
}

}  // namespace orvane
