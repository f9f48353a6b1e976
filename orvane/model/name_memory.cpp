#include "orvane/model/name_memory.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace orvane {

namespace {

// The ddids an answer holds.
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

std::uint32_t NameMemory::Firsts::HashOf(const KeyView& key) {
  std::uint64_t h = std::hash<std::string_view>()(key.ident);
  h ^= static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.type)) * 0x9E3779B97F4A7C15ull +
       static_cast<std::uint32_t>(key.cls);
  h *= 0xFF51AFD7ED558CCDull;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// Ddids that differ only in their last four bits have their homes side by
// side (in one cache line of slots; the place of each run of sixteen is
// hashed): the ddids of objects read together are mostly near each other.
std::uint32_t NameMemory::Firsts::HashOf(Long ddid) {
  const auto d = static_cast<std::uint64_t>(static_cast<std::uint32_t>(ddid));
  const auto run = static_cast<std::uint32_t>(((d >> 4) * 0x9E3779B97F4A7C15ull) >> 32);
  return run << 4 | static_cast<std::uint32_t>(d & 15);
}

std::string_view NameMemory::Firsts::Text(const Entry& e) const {
  if (e.len == 0) return {};
  return {blocks_[e.pos / kBlock].get() + e.pos % kBlock, e.len};
}

bool NameMemory::Firsts::Is(const Entry& e, const KeyView& key, std::uint32_t hash) const {
  return e.hash == hash && e.cls == key.cls && e.type == key.type && Text(e) == key.ident;
}

std::uint32_t NameMemory::Firsts::Keep(std::string_view text) {
  if (text.empty()) return 0;
  // Positions are block * kBlock + offset in 32 bits.
  const std::size_t most = (std::size_t{1} << 32) / kBlock - 1;
  if (text.size() > kBlock) {
    // A long identity has a block of its own, and the numbers of as many
    // blocks as it spans.
    const std::size_t spans = (text.size() + kBlock - 1) / kBlock;
    if (blocks_.size() + spans > most) return kNone;
    const auto pos = static_cast<std::uint32_t>(blocks_.size() * kBlock);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
    std::copy(text.begin(), text.end(), blocks_.back().get());
    blocks_.resize(blocks_.size() + spans - 1);
    blockUsed_ = kBlock;
    return pos;
  }
  if (blockUsed_ + text.size() > kBlock) {
    if (blocks_.size() + 1 > most) return kNone;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
    blockUsed_ = 0;
  }
  const auto pos = static_cast<std::uint32_t>((blocks_.size() - 1) * kBlock + blockUsed_);
  std::copy(text.begin(), text.end(), blocks_.back().get() + blockUsed_);
  blockUsed_ += text.size();
  return pos;
}

std::uint32_t NameMemory::Firsts::Lookup(const KeyView& key, std::uint32_t hash) const {
  if (byKey_.slots.empty()) return kNone;
  const std::size_t mask = byKey_.slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot s = byKey_.slots[i];
    if (s.entry == kNone) return kNone;
    if (s.hash == hash && Is(entries_[s.entry], key, hash)) return s.entry;
  }
}

std::uint32_t NameMemory::Firsts::ByDdid(Long ddid) const {
  if (byDdid_.slots.empty() || ddid == 0) return kNone;
  const std::size_t mask = byDdid_.slots.size() - 1;
  const std::uint32_t hash = HashOf(ddid);
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot s = byDdid_.slots[i];
    if (s.entry == kNone) return kNone;
    if (s.hash == hash && entries_[s.entry].ddid == ddid) return s.entry;
  }
}

void NameMemory::Firsts::Insert(Index& index, Slot slot) {
  if ((index.used + 1) * 4 > index.slots.size() * 3) {
    // At most three quarters full: twice the slots, every entry placed again.
    std::vector<Slot> old(std::max<std::size_t>(16, index.slots.size() * 2));
    old.swap(index.slots);
    index.used = 0;
    for (const Slot& s : old)
      if (s.entry != kNone) Insert(index, s);
  }
  const std::size_t mask = index.slots.size() - 1;
  std::size_t i = slot.hash & mask;
  while (index.slots[i].entry != kNone) i = (i + 1) & mask;
  index.slots[i] = slot;
  ++index.used;
}

void NameMemory::Firsts::Remove(Index& index, Slot slot) {
  if (index.slots.empty()) return;
  const std::size_t mask = index.slots.size() - 1;
  std::size_t hole = slot.hash & mask;
  for (; index.slots[hole].entry != slot.entry; hole = (hole + 1) & mask)
    if (index.slots[hole].entry == kNone) return;
  // Those after it in its run move back into the hole unless their home lies
  // after the hole (cyclically), so that every entry is still found from its home.
  for (std::size_t j = (hole + 1) & mask; index.slots[j].entry != kNone; j = (j + 1) & mask) {
    const std::size_t h = index.slots[j].hash & mask;
    const bool stays = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
    if (stays) continue;
    index.slots[hole] = index.slots[j];
    hole = j;
  }
  index.slots[hole] = Slot{};
  --index.used;
}

void NameMemory::Firsts::IndexKey(std::uint32_t entry) { Insert(byKey_, {entry, entries_[entry].hash}); }

void NameMemory::Firsts::IndexDdid(std::uint32_t entry) {
  const Long ddid = entries_[entry].ddid;
  if (ddid == 0) return;
  const std::uint32_t hash = HashOf(ddid);
  if (const std::uint32_t earlier = ByDdid(ddid); earlier != kNone) Remove(byDdid_, {earlier, hash});
  Insert(byDdid_, {entry, hash});
}

void NameMemory::Firsts::UnindexDdid(std::uint32_t entry) {
  // Whichever entry the ddid finds goes from the index (as the ddid goes from
  // a map of ddids).
  const std::uint32_t found = ByDdid(entries_[entry].ddid);
  if (found != kNone) Remove(byDdid_, {found, HashOf(entries_[entry].ddid)});
}

std::optional<NameMemory::Firsts::Answer> NameMemory::Firsts::Find(const KeyView& key) {
  std::uint32_t e = Lookup(key, HashOf(key));
  if (e == kNone) return std::nullopt;
  e = Fresh(e);
  return Answer{entries_[e].ddid, entries_[e].whole};
}

void NameMemory::Firsts::Set(const KeyView& key, Answer answer) {
  const Long ddid = answer.first;
  const std::uint32_t hash = HashOf(key);
  std::uint32_t e = Lookup(key, hash);
  if (e != kNone) {
    UnindexDdid(e);
    entries_[e].ddid = ddid;
    entries_[e].whole = answer.whole;
  } else {
    if (key.ident.size() >= kNone) return;
    const std::uint32_t pos = Keep(key.ident);
    if (pos == kNone) return;  // not remembered: the store is asked again
    if (!free_.empty()) {
      e = free_.back();
      free_.pop_back();
    } else {
      if (entries_.size() >= kNone) return;
      e = static_cast<std::uint32_t>(entries_.size());
      entries_.emplace_back();
    }
    entries_[e] = Entry{key.cls, key.type, ddid, pos, static_cast<std::uint32_t>(key.ident.size()), hash, 0, answer.whole};
    IndexKey(e);
  }
  IndexDdid(e);
  Fresh(e);
}

template <class Change>
bool NameMemory::Firsts::Update(const KeyView& key, Change&& change) {
  const std::uint32_t e = Lookup(key, HashOf(key));
  if (e == kNone) return false;
  UnindexDdid(e);
  Answer a{entries_[e].ddid, entries_[e].whole};
  change(a);
  entries_[e].ddid = a.first;
  entries_[e].whole = a.whole;
  IndexDdid(e);
  return true;
}

void NameMemory::Firsts::Erase(const KeyView& key) {
  const std::uint32_t e = Lookup(key, HashOf(key));
  if (e == kNone) return;
  UnindexDdid(e);
  Remove(byKey_, {e, entries_[e].hash});
  entries_[e].generation = 0;
  free_.push_back(e);
}

std::optional<NameMemory::KeyView> NameMemory::Firsts::KeyOf(Long ddid) const {
  const std::uint32_t e = ByDdid(ddid);
  if (e == kNone) return std::nullopt;
  const Entry& x = entries_[e];
  return KeyView{x.cls, x.type, Text(x)};
}

void NameMemory::Firsts::Gone(Long ddid) {
  const std::uint32_t e = ByDdid(ddid);
  if (e == kNone) return;
  if (!entries_[e].whole) {
    Erase(*KeyOf(ddid));
    return;
  }
  UnindexDdid(e);
  entries_[e].ddid = 0;
}

void NameMemory::Firsts::Clear() {
  decltype(entries_)().swap(entries_);
  decltype(free_)().swap(free_);
  byKey_ = Index();
  byDdid_ = Index();
  decltype(blocks_)().swap(blocks_);
  blockUsed_ = kBlock;
  fresh_ = 0;
  ++generation_;
}

std::uint32_t NameMemory::Firsts::Fresh(std::uint32_t entry) {
  Entry& e = entries_[entry];
  if (e.generation == generation_) return entry;
  e.generation = generation_;
  if (++fresh_ < most_) return entry;
  // The newer generation is full: it becomes the older one, and what was
  // older goes (not the entry just made fresh: it is in the one kept).
  ++generation_;
  fresh_ = 0;
  return Compact(entry);
}

std::uint32_t NameMemory::Firsts::Compact(std::uint32_t entry) {
  std::vector<Entry> old;
  old.swap(entries_);
  decltype(blocks_) oldBlocks;
  oldBlocks.swap(blocks_);
  blockUsed_ = kBlock;
  std::size_t kept = 0;
  for (const Entry& e : old) kept += e.generation != 0 && e.generation + 1 >= generation_;
  entries_.reserve(kept);
  std::uint32_t renumbered = kNone;
  for (std::uint32_t i = 0; i < old.size(); ++i) {
    const Entry& e = old[i];
    if (e.generation == 0 || e.generation + 1 < generation_) continue;
    if (i == entry) renumbered = static_cast<std::uint32_t>(entries_.size());
    Entry copy = e;
    copy.pos = e.len == 0 ? 0 : Keep({oldBlocks[e.pos / kBlock].get() + e.pos % kBlock, e.len});
    entries_.push_back(copy);
  }
  decltype(free_)().swap(free_);
  // Indexes sized for what stays, at most half full.
  std::size_t slots = 16;
  while (slots < entries_.size() * 2) slots *= 2;
  byKey_ = Index{std::vector<Slot>(slots), 0};
  byDdid_ = Index{std::vector<Slot>(slots), 0};
  for (std::uint32_t i = 0; i < entries_.size(); ++i) {
    IndexKey(i);
    IndexDdid(i);
  }
  return renumbered;
}

std::uint64_t NameMemory::CatchUp(Store& store) {
  const std::uint64_t now = store.IdentityView();
  if (now == 0 || now == view_) return now;
  if (view_ == 0 || !store.OwnChangesSince(view_, now, [this](const OwnChange& c) { Apply(c); })) {
    firsts_.Clear();
    all_.Clear();
    ++losses_;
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
      std::optional<KeyView> key;
      if (const Key* all = all_.KeyOf(row.ddid)) key = View(*all);
      else key = firsts_.KeyOf(row.ddid);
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
  // lower of the two. A whole answer of none is the new one alone; of
  // another one, the two, more than an entry holds: an answer of all of them.
  Long other = 0;
  firsts_.Update(key, [&](Firsts::Answer& a) {
    if (a.first == row.ddid) return;
    if (a.whole && a.first != 0) {
      other = a.first;
      a.whole = false;
    }
    if (a.first == 0 || row.ddid < a.first) a.first = row.ddid;
  });
  if (other != 0) {
    all_.Set(key, {std::min(other, row.ddid), std::max(other, row.ddid)});
    return;
  }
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
    firsts_.Update(k, [&](Firsts::Answer& a) {
      if (a.first == ddid) a.first = next;
    });
  }
  // Still first of an identity: none has it now if that was its whole answer;
  // otherwise which one follows is not known.
  firsts_.Gone(ddid);
}

const std::vector<Long>* NameMemory::All(std::uint64_t view, Long cls, Long type, const std::string& ident) {
  if (view == 0 || view != view_) return nullptr;
  const KeyView key{cls, type, ident};
  if (const auto* all = all_.Find(key)) return all;
  const auto answer = firsts_.Find(key);
  if (!answer || !answer->whole) return nullptr;
  one_.clear();
  if (answer->first != 0) one_.push_back(answer->first);
  return &one_;
}

std::optional<Long> NameMemory::First(std::uint64_t view, Long cls, Long type, const std::string& ident) {
  if (view == 0 || view != view_) return std::nullopt;
  const KeyView key{cls, type, ident};
  if (const auto answer = firsts_.Find(key)) return answer->first;
  if (const auto* all = all_.Find(key)) return all->empty() ? 0 : all->front();
  return std::nullopt;
}

void NameMemory::NoteAll(std::uint64_t view, Long cls, Long type, const std::string& ident,
                         const std::vector<ObjectRow>& rows) {
  if (view == 0 || view != view_) return;
  const KeyView key{cls, type, ident};
  if (rows.size() <= 1) {
    all_.Erase(key);
    firsts_.Set(key, {rows.empty() ? 0 : rows.front().ddid, true});
    return;
  }
  std::vector<Long> all;
  all.reserve(rows.size());
  for (const ObjectRow& r : rows) all.push_back(r.ddid);
  // A whole answer of this identity noted before holds no more.
  firsts_.Update(key, [&](Firsts::Answer& a) { a = {all.front(), false}; });
  all_.Set(key, std::move(all));
}

void NameMemory::NoteFirst(std::uint64_t view, Long cls, Long type, const std::string& ident, Long ddid) {
  if (view == 0 || view != view_) return;
  firsts_.Set({cls, type, ident}, {ddid, false});
}

void NameMemory::NoteEvery(std::uint64_t view, Long cls, Long type, const std::vector<ObjectRow>& rows) {
  if (view == 0 || view != view_ || rows.size() > kFirsts) return;
  Idents objects;
  for (const ObjectRow& row : rows) objects.Add(row.ddid, row.ident);
  NoteEvery(view, cls, type, objects);
}

namespace {

// The objects' indexes, those of each identity together and in ddid order.
std::vector<std::uint32_t> GroupedByIdent(const NameMemory::Idents& objects) {
  const auto n = static_cast<std::uint32_t>(objects.size());
  std::vector<std::uint32_t> order(n);
  bool byDdid = true;
  for (std::uint32_t i = 1; i < n && byDdid; ++i) byDdid = objects.ddid(i - 1) < objects.ddid(i);
  if (byDdid) {
    // In ddid order already (a read of every object of a type): each index
    // goes after those of its identity's group, the groups in the order
    // their identities first come. The groups are found through one flat
    // table (open addressing, at most half full) of each group's first index
    // with its identity's hash, so that a probe past another identity reads
    // neither its text nor a node of its own (a type of 100,000 objects).
    struct Slot {
      std::uint32_t first = ~std::uint32_t{0};  // an empty slot's is ~0
      std::uint32_t hash = 0;
    };
    std::size_t size = 16;
    while (size < std::size_t{n} * 2) size *= 2;
    std::vector<Slot> slots(size);
    const std::size_t mask = size - 1;
    std::vector<std::uint32_t> group(n), starts;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::string_view ident = objects.ident(i);
      const auto h = static_cast<std::uint32_t>(std::hash<std::string_view>()(ident));
      std::size_t at = h & mask;
      while (slots[at].first != ~std::uint32_t{0} &&
             (slots[at].hash != h || objects.ident(slots[at].first) != ident))
        at = (at + 1) & mask;
      if (slots[at].first == ~std::uint32_t{0}) {
        slots[at] = {i, h};
        group[i] = static_cast<std::uint32_t>(starts.size());
        starts.push_back(0);
      } else {
        group[i] = group[slots[at].first];
      }
      ++starts[group[i]];
    }
    std::uint32_t at = 0;
    for (std::uint32_t& start : starts) at += std::exchange(start, at);
    for (std::uint32_t i = 0; i < n; ++i) order[starts[group[i]]++] = i;
    return order;
  }
  for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
  const auto before = [&](std::uint32_t a, std::uint32_t b) {
    const std::string_view x = objects.ident(a), y = objects.ident(b);
    return x != y ? x < y : objects.ddid(a) < objects.ddid(b);
  };
  // The SQLite store hands them over by identity (its identities' index).
  if (!std::is_sorted(order.begin(), order.end(), before)) std::sort(order.begin(), order.end(), before);
  return order;
}

}  // namespace

void NameMemory::NoteEvery(std::uint64_t view, Long cls, Long type, const Idents& objects) {
  if (view == 0 || view != view_ || objects.size() > kFirsts) return;
  // The objects of each identity together, each identity's in ddid order.
  const std::vector<std::uint32_t> order = GroupedByIdent(objects);
  for (std::size_t i = 0; i < order.size();) {
    const std::string_view ident = objects.ident(order[i]);
    std::size_t end = i + 1;
    while (end < order.size() && objects.ident(order[end]) == ident) ++end;
    const KeyView key{cls, type, ident};
    if (end == i + 1) {
      all_.Erase(key);
      firsts_.Set(key, {objects.ddid(order[i]), true});
    } else {
      std::vector<Long> all;
      all.reserve(end - i);
      for (std::size_t k = i; k < end; ++k) all.push_back(objects.ddid(order[k]));
      firsts_.Set(key, {all.front(), false});
      all_.Set(key, std::move(all));
    }
    i = end;
  }
}

}  // namespace orvane
