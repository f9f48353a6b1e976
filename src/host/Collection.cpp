#include "host/Collection.h"

#include "platform/text.h"

namespace nuvar {

namespace {
[[noreturn]] void NotThere() {
  throw platform::AutomationError(kErrNotInCollection, "Invalid procedure call or argument");
}
}  // namespace

void Collection::Add(platform::Variant item, const std::string& key, platform::Long before) {
  std::string folded = key.empty() ? std::string() : platform::FoldKey(key);
  if (!folded.empty() && keys_.count(folded))
    throw platform::AutomationError(kErrDuplicateKey, "This key is already associated with an element of this collection");
  std::size_t at = entries_.size();
  if (before) {
    if (before < 1 || before > Count()) NotThere();
    at = static_cast<std::size_t>(before - 1);
  }
  auto e = std::make_shared<Entry>(Entry{std::move(item), folded, false, 0});
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), e.get());
  if (!folded.empty()) keys_[folded] = e.get();
  owned_.emplace(e.get(), std::move(e));
}

std::size_t Collection::IndexOf(const platform::Variant& indexOrKey) const {
  if (indexOrKey.IsText()) {
    auto it = keys_.find(platform::FoldKey(indexOrKey.ToText()));
    if (it == keys_.end()) NotThere();
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i] == it->second) return i;
    NotThere();
  }
  platform::Long pos = indexOrKey.ToLong();
  if (pos < 1 || pos > Count()) NotThere();
  return static_cast<std::size_t>(pos - 1);
}

const platform::Variant& Collection::Item(const platform::Variant& indexOrKey) const {
  if (indexOrKey.IsText()) {
    auto it = keys_.find(platform::FoldKey(indexOrKey.ToText()));
    if (it == keys_.end()) NotThere();
    return it->second->item;
  }
  return entries_[IndexOf(indexOrKey)]->item;
}

const platform::Variant* Collection::Find(const std::string& key) const {
  auto it = keys_.find(platform::FoldKey(key));
  return it == keys_.end() ? nullptr : &it->second->item;
}

void Collection::Remove(const platform::Variant& indexOrKey) {
  std::size_t i = IndexOf(indexOrKey);
  Entry* e = entries_[i];
  if (!e->key.empty()) keys_.erase(e->key);
  e->removed = true;
  e->removedAt = i;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
  owned_.erase(e);  // an enumeration standing on it keeps it alive
}

std::size_t Collection::iterator::Position() const {
  if (!cur_) return c_->entries_.size();
  if (cur_->removed) return cur_->removedAt;  // where its follower now stands
  if (pos_ < c_->entries_.size() && c_->entries_[pos_] == cur_.get()) return pos_;
  for (std::size_t i = 0; i < c_->entries_.size(); ++i)
    if (c_->entries_[i] == cur_.get()) return i;
  return c_->entries_.size();
}

Collection::iterator& Collection::iterator::operator++() {
  std::size_t at = Position();
  pos_ = (cur_ && cur_->removed) ? at : at + 1;
  Hold();
  return *this;
}

}  // namespace nuvar
