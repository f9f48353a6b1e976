// The ordered keyed collection the add-in's workers and records are built on:
// entries at positions 1 to Count in insertion order; each entry may carry a
// key, unique within the collection and compared without regard to letter
// case (non-ASCII letters fold too). A text argument is always a key, a number
// always a position. Enumeration stays correct when the entry just visited is
// removed: it goes on with the entry that followed it.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/automation.h"

namespace nuvar {

// Error numbers of the collection.
inline constexpr platform::Long kErrDuplicateKey = 457;  // key already present
inline constexpr platform::Long kErrNotInCollection = 5;  // position or key not present

class Collection : public platform::Object {
  struct Entry {
    platform::Variant item;
    std::string key;  // folded; empty: none
    bool removed = false;
    std::size_t removedAt = 0;  // position (from 0) it had when removed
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
  platform::Long Count() const { return static_cast<platform::Long>(entries_.size()); }
  void Remove(const platform::Variant& indexOrKey);

  // Typed access for collections of objects.
  template <class T>
  std::shared_ptr<T> ItemAs(const platform::Variant& indexOrKey) const {
    return platform::As<T>(Item(indexOrKey).ToObject());
  }

  class iterator {
   public:
    iterator(const Collection* c, std::size_t pos) : c_(c), pos_(pos) { Hold(); }
    const platform::Variant& operator*() const { return cur_->item; }
    iterator& operator++();
    bool operator!=(const iterator& o) const { return Position() != o.Position(); }

   private:
    void Hold() { cur_ = pos_ < c_->entries_.size() ? c_->owned_.at(c_->entries_[pos_]) : nullptr; }
    std::size_t Position() const;
    const Collection* c_;
    std::size_t pos_;
    std::shared_ptr<Entry> cur_;
  };
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, entries_.size()); }

 private:
  std::size_t IndexOf(const platform::Variant& indexOrKey) const;

  // Positions hold plain pointers, so that inserting before a position moves
  // memory and not reference counts; owned_ keeps the entries.
  std::vector<Entry*> entries_;
  std::unordered_map<const Entry*, std::shared_ptr<Entry>> owned_;
  std::unordered_map<std::string, Entry*> keys_;
};

}  // namespace nuvar
