#include "orvane/model/name_memory.h"

namespace orvane {

template <class T>
const T* NameMemory::Kept<T>::Find(std::uint64_t v, const KeyView& key) const {
  if (v == 0 || v != view) return nullptr;
  auto it = entries.find(key);
  return it == entries.end() ? nullptr : &it->second;
}

template <class T>
void NameMemory::Kept<T>::Note(std::uint64_t v, const KeyView& key, T value) {
  if (v == 0) return;
  if (v != view || entries.size() >= most) {
    // The rows' view changes at every write of a command's (the identities'
    // view at every name changed): a table grown large in one view is let
    // go, not cleared bucket by bucket.
    if (entries.bucket_count() > 64) decltype(entries)().swap(entries);
    else entries.clear();
    view = v;
  }
  if (auto it = entries.find(key); it != entries.end()) it->second = std::move(value);
  else entries.emplace(Key{key.cls, key.type, std::string(key.ident)}, std::move(value));
}

const std::vector<ObjectRow>* NameMemory::Rows(std::uint64_t rowsView, Long cls, Long type, const std::string& ident) {
  return rows_.Find(rowsView, {cls, type, ident});
}

std::optional<Long> NameMemory::First(std::uint64_t identityView, std::uint64_t rowsView, Long cls, Long type,
                                      const std::string& ident) {
  const KeyView key{cls, type, ident};
  if (const Long* first = firsts_.Find(identityView, key)) return *first;
  if (const auto* rows = rows_.Find(rowsView, key)) return rows->empty() ? 0 : rows->front().ddid;
  return std::nullopt;
}

void NameMemory::NoteRows(std::uint64_t rowsView, Long cls, Long type, const std::string& ident,
                          std::vector<ObjectRow> rows) {
  rows_.Note(rowsView, {cls, type, ident}, std::move(rows));
}

void NameMemory::NoteFirst(std::uint64_t identityView, Long cls, Long type, const std::string& ident, Long ddid) {
  firsts_.Note(identityView, {cls, type, ident}, ddid);
}

}  // namespace orvane
