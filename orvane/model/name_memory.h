// What the encyclopedia's name look-ups found in the store: for a class, type
// and identity, the objects that have it (or the first of them). Commands
// look the same names up again and again (a matrix cell's row and column by
// name for every cell, the same cell twice in a row), and while the store's
// answers stay the same each look-up gives the same answer.
//
// Sound because every answer is kept for the store's view it was read in and
// dropped as soon as the view differs: the first ddid of an identity for
// Store::IdentityView, the rows for Store::RowsView. The store gives a new
// view when another client's commit may be seen, and after its own writes
// that change those answers (an object made, deleted, renamed or re-keyed, a
// lock state set, a change counter moved for the rows), and none where it
// cannot tell (view 0), where nothing is remembered. Used by EncyclopediaImpl
// alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvane/store/store.h"

namespace orvane {

class NameMemory {
 public:
  // At most this many answers of a kind are remembered in one view; then it
  // starts afresh. First ddids are small (about 110 bytes each) and a view of
  // them lasts a whole command that changes no name: a command that looks
  // every name of a model of some thousand BIS up twice, once to propose and
  // once to commit, finds them all again. Rows are larger and their view ends
  // at the next write.
  static constexpr std::size_t kFirsts = std::size_t{1} << 15;
  static constexpr std::size_t kRows = 4096;

  // The objects of that identity, by ddid, as the store answered them in
  // the rows view; nothing when not remembered.
  const std::vector<ObjectRow>* Rows(std::uint64_t rowsView, Long cls, Long type, const std::string& ident);
  // The first ddid of that identity (0: none) in the identity view (or the
  // first of the rows remembered in the rows view); nothing when not remembered.
  std::optional<Long> First(std::uint64_t identityView, std::uint64_t rowsView, Long cls, Long type,
                            const std::string& ident);

  // Notes what the store answered in a view (nothing is noted for view 0).
  void NoteRows(std::uint64_t rowsView, Long cls, Long type, const std::string& ident, std::vector<ObjectRow> rows);
  void NoteFirst(std::uint64_t identityView, Long cls, Long type, const std::string& ident, Long ddid);

 private:
  // A class, type and identity; looked up by a view of one (no copy of the
  // identity is made to look it up).
  struct Key {
    Long cls = 0, type = 0;
    std::string ident;
  };
  struct KeyView {
    Long cls = 0, type = 0;
    std::string_view ident;
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(const KeyView& k) const noexcept {
      const std::size_t h = std::hash<std::string_view>()(k.ident);
      return h ^ (static_cast<std::size_t>(k.type) * 0x9E3779B97F4A7C15ull + static_cast<std::size_t>(k.cls));
    }
    std::size_t operator()(const Key& k) const noexcept { return (*this)(KeyView{k.cls, k.type, k.ident}); }
  };
  struct KeyEqual {
    using is_transparent = void;
    static KeyView View(const Key& k) { return {k.cls, k.type, k.ident}; }
    static KeyView View(const KeyView& k) { return k; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
      const KeyView x = View(a), y = View(b);
      return x.cls == y.cls && x.type == y.type && x.ident == y.ident;
    }
  };
  // Answers of one kind, kept for one view.
  template <class T>
  struct Kept {
    explicit Kept(std::size_t most) : most(most) {}
    std::size_t most;
    std::uint64_t view = 0;
    std::unordered_map<Key, T, KeyHash, KeyEqual> entries;
    const T* Find(std::uint64_t v, const KeyView& key) const;
    void Note(std::uint64_t v, const KeyView& key, T value);
  };

  Kept<Long> firsts_{kFirsts};
  Kept<std::vector<ObjectRow>> rows_{kRows};
};

}  // namespace orvane
