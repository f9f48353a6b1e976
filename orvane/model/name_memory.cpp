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
void EachDdid(const std::vector<ObjectRow>& rows, F&& f) {
  for (const ObjectRow& r : rows) f(r.ddid);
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
T* NameMemory::Kept<T>::Peek(const KeyView& key) {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second.value;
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
  const std::uint64_t now = store.RowsView();
  if (now == 0 || now == view_) return now;
  if (view_ == 0 || !store.OwnChangesSince(view_, now, [this](const OwnChange& c) { Apply(c); })) {
    firsts_.Clear();
    rows_.Clear();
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
      if (const Key* key = rows_.KeyOf(row.ddid))
        for (ObjectRow& r : *rows_.Peek(View(*key)))
          if (r.ddid == row.ddid) r.changes = row.changes;
      return;
    case OwnChange::kRow: {
      const Key* key = rows_.KeyOf(row.ddid);
      if (!key) key = firsts_.KeyOf(row.ddid);
      if (key && key->cls == row.cls && key->type == row.type && key->ident == row.ident) {
        // The same identity: the first stays first, the row noted is the new one.
        if (auto* rows = rows_.Peek(View(*key)))
          for (ObjectRow& r : *rows)
            if (r.ddid == row.ddid) r = row;
        return;
      }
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
  rows_.Update(key, [&](std::vector<ObjectRow>& rows) {
    auto at = std::lower_bound(rows.begin(), rows.end(), row.ddid,
                               [](const ObjectRow& r, Long ddid) { return r.ddid < ddid; });
    rows.insert(at, row);
  });
}

void NameMemory::Gone(Long ddid) {
  if (const Key* key = rows_.KeyOf(ddid)) {
    // The rows noted tell which object is first after it. (The key stays
    // where it is: the answer is changed, not erased.)
    const KeyView k = View(*key);
    Long next = 0;
    rows_.Update(k, [&](std::vector<ObjectRow>& rows) {
      rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const ObjectRow& r) { return r.ddid == ddid; }),
                 rows.end());
      next = rows.empty() ? 0 : rows.front().ddid;
    });
    firsts_.Update(k, [&](Long& first) {
      if (first == ddid) first = next;
    });
  }
  // Still first of an identity whose rows are not noted: which one follows is not known.
  if (const Key* key = firsts_.KeyOf(ddid)) firsts_.Erase(View(*key));
}

const std::vector<ObjectRow>* NameMemory::Rows(std::uint64_t view, Long cls, Long type, const std::string& ident) {
  if (view == 0 || view != view_) return nullptr;
  return rows_.Find({cls, type, ident});
}

std::optional<Long> NameMemory::First(std::uint64_t view, Long cls, Long type, const std::string& ident) {
  if (view == 0 || view != view_) return std::nullopt;
  const KeyView key{cls, type, ident};
  if (const Long* first = firsts_.Find(key)) return *first;
  if (const auto* rows = rows_.Find(key)) return rows->empty() ? 0 : rows->front().ddid;
  return std::nullopt;
}

void NameMemory::NoteRows(std::uint64_t view, Long cls, Long type, const std::string& ident,
                          std::vector<ObjectRow> rows) {
  if (view == 0 || view != view_) return;
  rows_.Set({cls, type, ident}, std::move(rows));
}

void NameMemory::NoteFirst(std::uint64_t view, Long cls, Long type, const std::string& ident, Long ddid) {
  if (view == 0 || view != view_) return;
  firsts_.Set({cls, type, ident}, ddid);
}

}  // namespace orvane
