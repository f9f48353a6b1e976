// What the encyclopedia's name look-ups found in the store's current view:
// for a class, type and identity, the objects that have it (or the first of
// them). Commands look the same names up again and again (a matrix cell's
// row and column by name for every cell, the same cell twice in a row), and
// within one view of the store each look-up gives the same answer.
//
// Sound because it is kept for one view (Store::View) and dropped as soon as
// the view differs: the store gives a new view after any write through it,
// after Refresh and when its snapshot ages out, and none inside a write
// transaction (View 0), where nothing is remembered. Used by EncyclopediaImpl
// alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvane/store/store.h"

namespace orvane {

class NameMemory {
 public:
  // At most this many names are remembered in one view; then it starts afresh.
  static constexpr std::size_t kNames = 4096;

  // The objects of that identity, by ddid, as the store answered them in
  // this view; nothing when not remembered.
  const std::vector<ObjectRow>* Rows(std::uint64_t view, Long cls, Long type, const std::string& ident);
  // The first ddid of that identity (0: none) in this view; nothing when not remembered.
  std::optional<Long> First(std::uint64_t view, Long cls, Long type, const std::string& ident);

  // Notes what the store answered in a view (nothing is noted for view 0).
  void NoteRows(std::uint64_t view, Long cls, Long type, const std::string& ident, std::vector<ObjectRow> rows);
  void NoteFirst(std::uint64_t view, Long cls, Long type, const std::string& ident, Long ddid);

 private:
  struct Entry {
    Long first = 0;
    bool firstKnown = false;
    std::optional<std::vector<ObjectRow>> rows;
  };
  // The entries of view, everything of another view dropped first.
  std::unordered_map<std::string, Entry>& In(std::uint64_t view);
  static std::string Key(Long cls, Long type, const std::string& ident);
  Entry* Find(std::uint64_t view, Long cls, Long type, const std::string& ident);
  Entry& Make(std::uint64_t view, Long cls, Long type, const std::string& ident);

  std::uint64_t view_ = 0;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace orvane
