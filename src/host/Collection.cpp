/*
 * Holds entries in a vector of shared slots and marks a removed one instead of erasing it at once,
 * so that an enumeration can still tell where it stands. Key look-ups scan the slots until the
 * 17th keyed add fills a hash map, which Add and Remove then keep in step. Access by position, a
 * removal that leaves more than half the slots dead and the end of the last iterator call Pack to
 * close the gaps, which does nothing while iterators exist.
 */
#include "host/Collection.h"

#include <algorithm>

#include "platform/text.h"

namespace nuvar {

namespace {
[[noreturn]] void NotThere() {
  throw platform::AutomationError(kErrNotInCollection, kNotInCollectionText);
}
}  // namespace

// Tries the remembered slot first. An insertion further forward makes it stale, and then a linear
// search corrects it. For an entry no longer in the vector the answer is slots_.size().
std::size_t Collection::SlotOf(const Entry* e) const {
  if (e->slot < slots_.size() && slots_[e->slot].get() == e) return e->slot;
  auto it = std::find_if(slots_.begin(), slots_.end(), [e](const std::shared_ptr<Entry>& s) { return s.get() == e; });
  const_cast<Entry*>(e)->slot = static_cast<std::size_t>(it - slots_.begin());
  return e->slot;
}

void Collection::Pack() const {
  if (!removed_ || enumerations_) return;
  std::size_t out = 0;
  // out never runs ahead of the slot being read, so no live entry is overwritten before it has
  // moved.
  for (std::shared_ptr<Entry>& e : slots_) {
    if (e->removed) continue;
    e->slot = out;
    slots_[out++] = std::move(e);
  }
  slots_.resize(out);
  removed_ = 0;
}

std::size_t Collection::SlotOfPosition(platform::Long pos) const {
  if (pos < 1 || pos > Count()) NotThere();
  Pack();
  if (!removed_) return static_cast<std::size_t>(pos - 1);
  // An enumeration keeps the tombstones: count past them.
  platform::Long seen = 0;
  // With slots a, (removed), c and pos 2, a makes seen 1 and c makes it 2, so the answer is slot
  // 2.
  for (std::size_t i = 0; i < slots_.size(); ++i)
    if (!slots_[i]->removed && ++seen == pos) return i;
  NotThere();
}

void Collection::Add(platform::Variant item, const std::string& key, platform::Long before) {
  std::string folded = key.empty() ? std::string() : platform::FoldKey(key);
  if (folded.empty()) {
    Insert(std::move(item), std::string(), before);
    return;
  }
  if (!indexed_) {
    if (Keyed(folded)) throw platform::AutomationError(kErrDuplicateKey, kDuplicateKeyText);
    Insert(std::move(item), std::move(folded), before);
    // keyed_ is not lowered by Remove, so the 17th keyed add builds the map even when few of those
    // entries remain.
    if (++keyed_ > kUnindexedKeys) Index();
    return;
  }
  // The key's place is taken with one look-up, and given back when the entry
  // cannot be added after all.
  auto [place, isNew] = keys_.try_emplace(folded, nullptr);
  if (!isNew) throw platform::AutomationError(kErrDuplicateKey, kDuplicateKeyText);
  try {
    place->second = Insert(std::move(item), std::move(folded), before);
  } catch (...) {
    keys_.erase(place);
    throw;
  }
}

Collection::Entry* Collection::Keyed(const std::string& folded) const {
  if (indexed_) {
    auto it = keys_.find(folded);
    return it == keys_.end() ? nullptr : it->second;
  }
  for (const std::shared_ptr<Entry>& e : slots_)
    if (!e->removed && e->key == folded) return e.get();
  return nullptr;
}

void Collection::Index() {
  for (const std::shared_ptr<Entry>& e : slots_)
    if (!e->removed && !e->key.empty()) keys_.emplace(e->key, e.get());
  indexed_ = true;
}

Collection::Entry* Collection::Insert(platform::Variant item, std::string folded, platform::Long before) {
  std::size_t at = slots_.size();
  // SlotOfPosition may pack and so shrink slots_, which is why its answer replaces the size taken
  // above. A negative position, or one beyond Count, raises before the entry is made.
  if (before) at = SlotOfPosition(before);
  auto e = std::make_shared<Entry>(Entry{std::move(item), std::move(folded), false, at});
  Entry* entry = e.get();
  slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(at), std::move(e));
  return entry;
}

Collection::Entry* Collection::EntryOf(const platform::Variant& indexOrKey) const {
  if (indexOrKey.IsText()) {
    Entry* e = Keyed(platform::FoldKey(indexOrKey.ToText()));
    if (!e) NotThere();
    return e;
  }
  return slots_[SlotOfPosition(indexOrKey.ToLong())].get();
}

const platform::Variant& Collection::Item(const platform::Variant& indexOrKey) const {
  return EntryOf(indexOrKey)->item;
}

const platform::Variant* Collection::Find(const std::string& key) const {
  const Entry* e = Keyed(platform::FoldKey(key));
  return e ? &e->item : nullptr;
}

void Collection::Remove(const platform::Variant& indexOrKey) {
  Entry* e = EntryOf(indexOrKey);
  if (indexed_ && !e->key.empty()) keys_.erase(e->key);
  e->slot = SlotOf(e);
  e->removed = true;
  ++removed_;
  // Of 4 slots, the second tombstone does not pack (4 > 4 fails) but the third does (6 > 4). Pack
  // may free e, so e must not be used after this.
  if (removed_ * 2 > slots_.size()) Pack();
}

Collection::iterator::iterator(const Collection* c, std::size_t slot) : c_(c) {
  ++c_->enumerations_;
  while (slot < c_->slots_.size() && c_->slots_[slot]->removed) ++slot;
  if (slot < c_->slots_.size()) cur_ = c_->At(slot);
}

Collection::iterator::iterator(const iterator& o) : c_(o.c_), cur_(o.cur_) { ++c_->enumerations_; }

Collection::iterator::~iterator() {
  if (--c_->enumerations_ == 0) c_->Pack();
}

std::size_t Collection::iterator::Slot() const {
  // The end is the current size, not a stored one, so an entry appended inside a loop is visited
  // too.
  if (!cur_) return c_->slots_.size();
  return c_->SlotOf(cur_.get());  // a removed entry keeps its slot while enumerations run
}

Collection::iterator& Collection::iterator::operator++() {
  // Pack is held off while this iterator exists, so a removed current entry is still found and the
  // walk goes on from its slot.
  std::size_t slot = Slot() + 1;
  while (slot < c_->slots_.size() && c_->slots_[slot]->removed) ++slot;
  cur_ = slot < c_->slots_.size() ? c_->At(slot) : nullptr;
  return *this;
}

}  // namespace nuvar
