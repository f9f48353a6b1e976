// What the encyclopedia's name look-ups found in the store: for a class, type
// and identity, the ddids of the objects that have it (or the first of
// them). Commands look the same names up again and again (a matrix cell's row
// and column by name for every cell, the same cell twice in a row), and while
// the store's answers stay the same each look-up gives the same answer. (The
// objects' rows are the store's to remember: they change with every write.)
//
// Sound because every answer is kept for the store's view it was read in
// (Store::IdentityView) and brought up to date whenever the view moves on:
// with the store's own changes since (Store::OwnChangesSince: objects made,
// deleted, renamed or re-keyed), each patched into the answers it changes,
// or, when the store cannot tell them all (another client's commit may be
// seen, something was undone, view 0), by forgetting everything. Used by
// EncyclopediaImpl alone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvane/store/store.h"

namespace orvane {

class NameMemory {
 public:
  // Answers of a kind are kept in two generations of at most this many each:
  // when the newer one is full it becomes the older one, and the older one is
  // let go; an answer found in the older one moves to the newer. A first ddid
  // (or a whole answer of one object) takes some 32 bytes and its identity's
  // text, with both its indexes (a command that looks every matrix cell of a
  // model of ten thousand BIS up by name, with its BIS and its object, once to
  // propose and once to commit, finds them all again); an answer of all the
  // ddids about 200 (one that looks the same few names up again and again
  // keeps them however large the model is).
  static constexpr std::size_t kFirsts = std::size_t{1} << 18;
  static constexpr std::size_t kAll = std::size_t{1} << 14;

  // Brings what is remembered up to the store's IdentityView now (see above)
  // and answers that view: the one the calls below take. 0: nothing is
  // answered or noted now.
  std::uint64_t CatchUp(Store& store);
  // How many times the memory has forgotten every answer (a view it could
  // not patch its answers into): answers noted before the last one are gone.
  std::uint64_t Losses() const { return losses_; }

  // The ddids of the objects of that identity, in order, as the store answers
  // them in the view; nothing when not remembered (or view is not the one
  // CatchUp gave). Good until the next call.
  const std::vector<Long>* All(std::uint64_t view, Long cls, Long type, const std::string& ident);
  // The first ddid of that identity (0: none) in the view; nothing when not
  // remembered.
  std::optional<Long> First(std::uint64_t view, Long cls, Long type, const std::string& ident);

  // Notes what the store answered in the view CatchUp gave (nothing is noted
  // for another view, nor for view 0).
  void NoteAll(std::uint64_t view, Long cls, Long type, const std::string& ident, const std::vector<ObjectRow>& rows);
  void NoteFirst(std::uint64_t view, Long cls, Long type, const std::string& ident, Long ddid);
  // Notes the answers of every identity among rows: every object of the class
  // and type, in ddid order, as the store answered them in the view (a
  // command that reads all matrix cells looks each of them up by name next).
  // Nothing is noted of more rows than a generation holds.
  void NoteEvery(std::uint64_t view, Long cls, Long type, const std::vector<ObjectRow>& rows);
  // The ddids and identities of many objects, packed (their text in one
  // block), in any order: what a read of every object of a type notes, kept
  // in a fraction of what its rows would take.
  class Idents {
   public:
    void Add(Long ddid, std::string_view ident) {
      ddids_.push_back(ddid);
      text_.append(ident);
      ends_.push_back(text_.size());
    }
    std::size_t size() const { return ddids_.size(); }
    Long ddid(std::size_t i) const { return ddids_[i]; }
    std::string_view ident(std::size_t i) const {
      const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
      return std::string_view(text_).substr(begin, ends_[i] - begin);
    }

   private:
    std::vector<Long> ddids_;
    std::vector<std::size_t> ends_;
    std::string text_;
  };
  // NoteEvery of every object of the class and type, given as their ddids and identities.
  void NoteEvery(std::uint64_t view, Long cls, Long type, const Idents& objects);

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
  static KeyView View(const Key& k) { return {k.cls, k.type, k.ident}; }
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(const KeyView& k) const noexcept {
      const std::size_t h = std::hash<std::string_view>()(k.ident);
      return h ^ (static_cast<std::size_t>(k.type) * 0x9E3779B97F4A7C15ull + static_cast<std::size_t>(k.cls));
    }
    std::size_t operator()(const Key& k) const noexcept { return (*this)(View(k)); }
  };
  struct KeyEqual {
    using is_transparent = void;
    static KeyView Of(const Key& k) { return View(k); }
    static KeyView Of(const KeyView& k) { return k; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
      const KeyView x = Of(a), y = Of(b);
      return x.cls == y.cls && x.type == y.type && x.ident == y.ident;
    }
  };

  // Answers of one kind in two generations, with the key each ddid in them
  // belongs to (an object has one identity: its ddid is in the answer of that
  // key alone).
  template <class T>
  class Kept {
   public:
    explicit Kept(std::size_t most) : most_(most) {}
    // The answer noted for a key, moved into the newer generation; nothing
    // when none is noted.
    T* Find(const KeyView& key);
    // Notes an answer in the newer generation.
    void Set(const KeyView& key, T value);
    // Changes a noted answer where it is (its ddids may change); false when none is noted.
    template <class Change>
    bool Update(const KeyView& key, Change&& change);
    void Erase(const KeyView& key);
    // The key whose answer holds a ddid; nothing when none does.
    const Key* KeyOf(Long ddid) const {
      auto it = byDdid_.find(ddid);
      return it == byDdid_.end() ? nullptr : it->second;
    }
    void Clear();

   private:
    struct Slot {
      T value;
      std::uint64_t generation = 0;
    };
    using Entries = std::unordered_map<Key, Slot, KeyHash, KeyEqual>;
    void Index(const Key& key, const T& value);
    void Unindex(const T& value);
    // An answer noted or found in the older generation joins the newer one.
    void Fresh(Slot& slot);
    std::size_t most_;
    std::size_t fresh_ = 0;  // answers in the newer generation
    std::uint64_t generation_ = 1;
    Entries entries_;
    std::unordered_map<Long, const Key*> byDdid_;  // into entries_'s keys, which stay where they are
  };

  // The first-ddid answers, packed: identities copied into large shared
  // blocks, an entry of fixed size for each answer, and two open-addressed
  // indexes of entry numbers, one by class, type and identity and one by
  // ddid (an object has one identity: its ddid is in one answer alone).
  // An entry may hold the whole answer of its identity as well, when that is
  // no object or one (as most are: a matrix cell's name is one cell's), so
  // that those take no answer of all the ddids.
  // Generations as Kept's; when the newer one is full, what stays is copied
  // into fresh blocks and the blocks of what went are let go.
  class Firsts {
   public:
    struct Answer {
      Long first = 0;      // 0: none
      bool whole = false;  // first is the one object of the identity (or none has it)
    };
    explicit Firsts(std::size_t most) : most_(most) {}
    // The answer noted for a key, moved into the newer generation; nothing
    // when none is noted.
    std::optional<Answer> Find(const KeyView& key);
    // Notes an answer in the newer generation.
    void Set(const KeyView& key, Answer answer);
    // Changes a noted answer where it is (change takes Answer&); false when none is noted.
    template <class Change>
    bool Update(const KeyView& key, Change&& change);
    void Erase(const KeyView& key);
    // The key whose answer is a ddid (its identity in the blocks: good until
    // the next change); nothing when none is.
    std::optional<KeyView> KeyOf(Long ddid) const;
    // The object deleted: a whole answer that is it holds none now, a first
    // alone is forgotten (which one follows is not known).
    void Gone(Long ddid);
    void Clear();

   private:
    static constexpr std::uint32_t kNone = ~std::uint32_t{0};
    static constexpr std::size_t kBlock = std::size_t{1} << 16;  // bytes in a block of identities
    struct Entry {
      Long cls = 0, type = 0, ddid = 0;
      std::uint32_t pos = 0, len = 0;  // the identity in the blocks
      std::uint32_t hash = 0;          // of the key
      std::uint32_t generation = 0;    // 0: a free entry
      bool whole = false;
    };
    // Entry numbers with the hash each is placed by (of the key, or of the
    // ddid), open-addressed with linear probing (an empty slot's entry is
    // kNone): a probe past another key's slot reads no entry, nor does
    // moving slots when one is taken out or the index grows.
    struct Slot {
      std::uint32_t entry = kNone;
      std::uint32_t hash = 0;
    };
    struct Index {
      std::vector<Slot> slots;
      std::size_t used = 0;
    };
    static std::uint32_t HashOf(const KeyView& key);
    static std::uint32_t HashOf(Long ddid);
    std::string_view Text(const Entry& e) const;
    bool Is(const Entry& e, const KeyView& key, std::uint32_t hash) const;
    // Where a copy of an identity is put in the blocks; kNone when they are full.
    std::uint32_t Keep(std::string_view text);
    std::uint32_t Lookup(const KeyView& key, std::uint32_t hash) const;  // an entry number or kNone
    std::uint32_t ByDdid(Long ddid) const;                               // an entry number or kNone
    static void Insert(Index& index, Slot slot);
    static void Remove(Index& index, Slot slot);  // the slot of that entry, found from that hash
    void IndexKey(std::uint32_t entry);
    void IndexDdid(std::uint32_t entry);  // the ddid's earlier entry, if any, is no longer found by it
    void UnindexDdid(std::uint32_t entry);
    // An answer noted or found in the older generation joins the newer one;
    // the entry's number afterwards (what stays is renumbered when a
    // generation turns over).
    std::uint32_t Fresh(std::uint32_t entry);
    std::uint32_t Compact(std::uint32_t entry);

    std::size_t most_;
    std::size_t fresh_ = 0;  // answers in the newer generation
    std::uint32_t generation_ = 1;
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> free_;  // entry numbers erased
    Index byKey_, byDdid_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t blockUsed_ = kBlock;  // bytes used in the last block
  };

  // Patches a change of the store's own into the answers it changes.
  void Apply(const OwnChange& change);
  void Made(const ObjectRow& row);
  void Gone(Long ddid);

  std::uint64_t view_ = 0;  // the view every answer holds in
  std::uint64_t losses_ = 0;
  Firsts firsts_{kFirsts};
  Kept<std::vector<Long>> all_{kAll};
  std::vector<Long> one_;  // a whole answer of Firsts as All gives it
};

}  // namespace orvane
