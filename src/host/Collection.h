// The ordered keyed collection the add-in's workers and records are built on:
// entries at positions 1 to Count in insertion order; each entry may carry a
// key, unique within the collection and compared without regard to letter
// case (non-ASCII letters fold too). A text argument is always a key, a number
// always a position. Enumeration stays correct when the entry just visited is
// removed: it goes on with the entry that followed it.
//
// Removing by key costs O(1): a removed entry stays in place as a tombstone
// until the next access by position (or a later removal once half are gone)
// packs the entries again, unless an enumeration is running.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/errors.h"
#include "platform/automation.h"

namespace nuvar {

class Collection : public platform::Object {
  struct Entry {
    platform::Variant item;
    std::string key;  // folded; empty: none
    bool removed = false;
    std::size_t slot = 0;  // where it was last seen in slots_ (a hint)
  };

 public:
  // Appends (or inserts before the 1-based position `before`, when given).
  // A key already present raises kErrDuplicateKey and changes nothing.
  void Add(platform::Variant item, const std::string& key = "", platform::Long before = 0);
  // The entry at a position (a number) or under a key (a text); raises
  // kErrNotInCollection when there is none.
  const platform::Variant& Item(const platform::Variant& indexOrKey) const;
  // The entry under a key, or nothing (no error).
  const platform::Variant* Find(const std::string& key) const;
  platform::Long Count() const { return static_cast<platform::Long>(slots_.size() - removed_); }
  void Remove(const platform::Variant& indexOrKey);

  // Typed access for collections of objects.
  template <class T>
  std::shared_ptr<T> ItemAs(const platform::Variant& indexOrKey) const {
    return platform::As<T>(Item(indexOrKey).ToObject());
  }

  class iterator {
   public:
    iterator(const Collection* c, std::size_t slot);
    iterator(const iterator& o);
    iterator& operator=(const iterator&) = delete;
    ~iterator();
    const platform::Variant& operator*() const { return cur_->item; }
    iterator& operator++();
    bool operator!=(const iterator& o) const { return Slot() != o.Slot(); }

   private:
    std::size_t Slot() const;
    const Collection* c_;
    std::shared_ptr<Entry> cur_;  // kept alive when removed during the enumeration
  };
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, slots_.size()); }

 private:
  std::size_t SlotOf(const Entry* e) const;
  // The entry in a slot, shared: an enumeration keeps the one it is on.
  const std::shared_ptr<Entry>& At(std::size_t slot) const { return slots_[slot]; }
  std::size_t SlotOfPosition(platform::Long pos) const;
  Entry* EntryOf(const platform::Variant& indexOrKey) const;
  void Pack() const;  // drops the tombstones when no enumeration runs
  // Puts a new entry into its slot (keys_ aside).
  Entry* Insert(platform::Variant item, std::string folded, platform::Long before);

  mutable std::vector<std::shared_ptr<Entry>> slots_;
  mutable std::size_t removed_ = 0;  // tombstones among the slots
  mutable int enumerations_ = 0;
  // The entry under a folded key (none removed), or nothing.
  Entry* Keyed(const std::string& folded) const;
  // A few keys are looked up among the entries; from more on, in keys_.
  static constexpr std::size_t kUnindexedKeys = 16;
  void Index();
  std::size_t keyed_ = 0;  // keys added before keys_ was filled
  bool indexed_ = false;
  std::unordered_map<std::string, Entry*> keys_;
};

}  // namespace nuvar
