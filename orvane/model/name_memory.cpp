#include "orvane/model/name_memory.h"

#include <algorithm>

namespace orvane {

namespace {

// The ddids an answer holds.
template <class F>
void EachDdid(const Long& first, F&& f) {
  if (first != 0) f(first);
}
template <class F>
void EachDdid(const std::vector<Long>& all, F&& f) {
  for (Long d : all) f(d);
}

}  // namespace

template <class T>
T* NameMemory::Kept<T>::Find(const KeyView& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  Fresh(it->second);
  return &it->second.value;
}

template <class T>
void NameMemory::Kept<T>::Set(const KeyView& key, T value) {
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    it = entries_.emplace(Key{key.cls, key.type, std::string(key.ident)}, Slot{std::move(value), 0}).first;
  } else {
    Unindex(it->second.value);
    it->second.value = std::move(value);
  }
  Index(it->first, it->second.value);
  Fresh(it->second);
}

template <class T>
template <class Change>
bool NameMemory::Kept<T>::Update(const KeyView& key, Change&& change) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  Unindex(it->second.value);
  change(it->second.value);
  Index(it->first, it->second.value);
  return true;
}

template <class T>
void NameMemory::Kept<T>::Erase(const KeyView& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return;
  Unindex(it->second.value);
  entries_.erase(it);
}

template <class T>
void NameMemory::Kept<T>::Clear() {
  // A table grown large is let go, not cleared bucket by bucket.
  if (entries_.bucket_count() > 64) Entries().swap(entries_);
  else entries_.clear();
  if (byDdid_.bucket_count() > 64) decltype(byDdid_)().swap(byDdid_);
  else byDdid_.clear();
  fresh_ = 0;
  ++generation_;
}

template <class T>
void NameMemory::Kept<T>::Index(const Key& key, const T& value) {
  EachDdid(value, [&](Long d) { byDdid_[d] = &key; });
}

template <class T>
void NameMemory::Kept<T>::Unindex(const T& value) {
  EachDdid(value, [&](Long d) { byDdid_.erase(d); });
}

template <class T>
void NameMemory::Kept<T>::Fresh(Slot& slot) {
  if (slot.generation == generation_) return;
  slot.generation = generation_;
  if (++fresh_ < most_) return;
  // The newer generation is full: it becomes the older one, and what was
  // older goes (not the slot just made fresh: it is in the one kept).
  ++generation_;
  fresh_ = 0;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.generation + 1 < generation_) {
      Unindex(it->second.value);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

std::uint64_t NameMemory::CatchUp(Store& store) {
  const std::uint64_t now = store.IdentityView();
  if (now == 0 || now == view_) return now;
  if (view_ == 0 || !store.OwnChangesSince(view_, now, [this](const OwnChange& c) { Apply(c); })) {
    firsts_.Clear();
    all_.Clear();
  }
  view_ = now;
  return now;
}

void NameMemory::Apply(const OwnChange& change) {
  const ObjectRow& row = change.row;
  switch (change.kind) {
    case OwnChange::kMade:
      Made(row);
      return;
    case OwnChange::kDeleted:
      Gone(row.ddid);
      return;
    case OwnChange::kCounter:
      return;  // which objects have an identity stays
    case OwnChange::kRow: {
      const Key* key = all_.KeyOf(row.ddid);
      if (!key) key = firsts_.KeyOf(row.ddid);
      // The same identity (a lock state set): every answer stays.
      if (key && key->cls == row.cls && key->type == row.type && key->ident == row.ident) return;
      // Another identity (or one not noted): gone from the old, made in the new.
      Gone(row.ddid);
      Made(row);
      return;
    }
  }
}

void NameMemory::Made(const ObjectRow& row) {
  const KeyView key{row.cls, row.type, row.ident};
  // Whether or not it is the newest object, the first of its identity is the
  // lower of the two.
  firsts_.Update(key, [&](Long& first) {
    if (first == 0 || row.ddid < first) first = row.ddid;
  });
  all_.Update(key, [&](std::vector<Long>& all) { all.insert(std::lower_bound(all.begin(), all.end(), row.ddid), row.ddid); });
}

void NameMemory::Gone(Long ddid) {
  if (const Key* key = all_.KeyOf(ddid)) {
    // The whole answer tells which object is first after it. (The key stays
    // where it is: the answer is changed, not erased.)
    const KeyView k = View(*key);
    Long next = 0;
    all_.Update(k, [&](std::vector<Long>& all) {
      all.erase(std::remove(all.begin(), all.end(), ddid), all.end());
      next = all.empty() ? 0 : all.front();
    });
    firsts_.Update(k, [&](Long& first) {
      if (first == ddid) first = next;
    });
  }
  // Still first of an identity not noted whole: which one follows is not known.
  if (const Key* key = firsts_.KeyOf(ddid)) firsts_.Erase(View(*key));
}

const std::vector<Long>* NameMemory::All(std::uint64_t view, Long cls, Long type, const std::string& ident) {
  if (view == 0 || view != view_) return nullptr;
  return all_.Find({cls, type, ident});
}

std::optional<Long> NameMemory::First(std::uint64_t view, Long cls, Long type, const std::string& ident) {
  if (view == 0 || view != view_) return std::nullopt;
  const KeyView key{cls, type, ident};
  if (const Long* first = firsts_.Find(key)) return *first;
  if (const auto* all = all_.Find(key)) return all->empty() ? 0 : all->front();
  return std::nullopt;
}

void NameMemory::NoteAll(std::uint64_t view, Long cls, Long type, const std::string& ident,
                         const std::vector<ObjectRow>& rows) {
  if (view == 0 || view != view_) return;
  std::vector<Long> all;
  all.reserve(rows.size());
  for (const ObjectRow& r : rows) all.push_back(r.ddid);
  all_.Set({cls, type, ident}, std::move(all));
}

void NameMemory::NoteFirst(std::uint64_t view, Long cls, Long type, const std::string& ident, Long ddid) {
  if (view == 0 || view != view_) return;
  firsts_.Set({cls, type, ident}, ddid);
}

}  // namespace orvane
