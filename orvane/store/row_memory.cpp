/*
 * Keeps object rows in memory, found by ddid through a hash table whose slots hold entry numbers.
 * Put stores a row's numbers in an Entry and its texts side by side in large blocks; View hands
 * out views into those blocks, and Find copies from them. Put also counts each row into the newer
 * of two generations, and when that one fills, the rows left in older ones are dropped. A row can
 * thus go, or not be taken in at all, so a miss says only that it is not held here.
 */
#include "orvane/store/row_memory.h"

#include <algorithm>
#include <cstring>

namespace orvane {

namespace {

// Whether `part` ends `name` (a keyed definition's name part ends its
// qualified name; an unkeyed object's is its name).
bool Ends(std::string_view name, std::string_view part) {
  return part.size() <= name.size() && name.substr(name.size() - part.size()) == part;
}

}  // namespace

// The probe ends because Index leaves at least a quarter of the slots empty: it meets either the
// ddid or a kNone slot, which means the row is not held.
std::uint32_t RowMemory::Lookup(Long ddid) const {
  if (slots_.empty()) return kNone;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = Home(ddid);; i = (i + 1) & mask) {
    const std::uint32_t e = slots_[i];
    if (e == kNone || At(e).ddid == ddid) return e;
  }
}

void RowMemory::Index(std::uint32_t entry) {
  // Grows before the table is more than three quarters full: with 16 slots, the 13th entry asks
  // Reindex for 16 rows and gets 32 slots. Reindex calls back here for its entries, but with two
  // slots or more per row this test then fails, so the recursion stops there.
  if ((used_ + 1) * 4 > slots_.size() * 3) Reindex(std::max<std::size_t>(used_ + 1, slots_.size()));
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = Home(At(entry).ddid);
  while (slots_[i] != kNone) i = (i + 1) & mask;
  slots_[i] = entry;
  ++used_;
}

// The entry must still hold its ddid and be in the table, since its slot is searched for from its
// home; so Erase calls this before Free.
void RowMemory::Unindex(std::uint32_t entry) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = Home(At(entry).ddid);
  while (slots_[hole] != entry) hole = (hole + 1) & mask;
  // Those after it in its run move back into the hole unless their home lies
  // after the hole (cyclically), so that every entry is still found from its home.
  for (std::size_t j = (hole + 1) & mask; slots_[j] != kNone; j = (j + 1) & mask) {
    const std::size_t h = Home(At(slots_[j]).ddid);
    // With 16 slots, hole 14 and j 1 (wrapped round), an entry with home 15 stays, as its probe
    // never passes 14; one with home 13 moves, or the emptied slot would cut its probe short.
    const bool stays = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
    if (stays) continue;
    slots_[hole] = slots_[j];
    hole = j;
  }
  slots_[hole] = kNone;
  --used_;
}

void RowMemory::Reindex(std::size_t rows) {
  std::size_t slots = 16;
  int bits = 4;
  while (slots < rows * 2) slots *= 2, ++bits;
  slots_.assign(slots, kNone);
  shift_ = 64 - bits;
  used_ = 0;
  // Generation 0 marks a free entry, and also the one Put is just adding, which Index places
  // itself once this returns; indexing it here too would give it two slots.
  for (std::uint32_t e = 0; e < made_; ++e)
    if (At(e).generation != 0) Index(e);
}

std::uint32_t RowMemory::Room(std::size_t bytes) {
  if (bytes == 0) return 0;
  // The texts of a row never straddle two blocks: the tail too short for them is given up and
  // counted as unused.
  if (blockUsed_ + bytes > kBlock) {
    // Positions are block * kBlock + offset in 32 bits.
    if (blocks_.size() + 1 >= (std::size_t{1} << 32) / kBlock) return kNone;
    unused_ += kBlock - blockUsed_;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
    blockUsed_ = 0;
  }
  const auto pos = static_cast<std::uint32_t>((blocks_.size() - 1) * kBlock + blockUsed_);
  blockUsed_ += bytes;
  return pos;
}

// View reads the texts back by length alone, so the order here and the two flags that leave a text
// out must match it exactly.
void RowMemory::Write(char* at, const ObjectRowView& row, const Entry& e) {
  auto put = [&](std::string_view text, std::size_t n) {
    if (n) std::memcpy(at, text.data(), n);
    at += n;
  };
  put(row.name, e.name);
  if (!(e.flags & kIdentIsName)) put(row.ident, e.ident);
  if (!(e.flags & kPartEndsName)) put(row.part, e.part);
  put(row.checkedOutBy, e.checkedOutBy);
  put(row.frozenBy, e.frozenBy);
}

// The views point into the blocks, so they hold only until the next Put or Clear, which may
// overwrite, move or free the texts.
bool RowMemory::View(Long ddid, ObjectRowView& out) const {
  const std::uint32_t entry = Lookup(ddid);
  if (entry == kNone) return false;
  const Entry& e = At(entry);
  const char* at = e.room ? Texts(e) : "";
  auto take = [&](std::size_t n) {
    std::string_view text(at, n);
    at += n;
    return text;
  };
  out.ddid = e.ddid;
  out.cls = e.cls;
  out.type = e.type;
  out.name = take(e.name);
  out.ident = e.flags & kIdentIsName ? out.name : take(e.ident);
  // A part that ends the name is cut from it: for "Model::Timer" (12) and "Timer" (5), it begins
  // at 7.
  out.part = e.flags & kPartEndsName ? out.name.substr(e.name - e.part) : take(e.part);
  out.checkedOutBy = take(e.checkedOutBy);
  out.lock = e.lock;
  out.frozenBy = take(e.frozenBy);
  out.changes = e.changes;
  return true;
}

bool RowMemory::Find(Long ddid, ObjectRow& out) {
  ObjectRowView row;
  if (!View(ddid, row)) return false;
  out.ddid = row.ddid;
  out.cls = row.cls;
  out.type = row.type;
  out.name.assign(row.name);
  out.ident.assign(row.ident);
  out.part.assign(row.part);
  out.checkedOutBy.assign(row.checkedOutBy);
  out.lock = row.lock;
  out.frozenBy.assign(row.frozenBy);
  out.changes = row.changes;
  return true;
}

void RowMemory::Put(const ObjectRowView& row) {
  Entry next;
  next.ddid = row.ddid;
  next.cls = row.cls;
  next.type = row.type;
  next.lock = row.lock;
  next.changes = row.changes;
  if (row.ident == row.name) next.flags |= kIdentIsName;
  if (Ends(row.name, row.part)) next.flags |= kPartEndsName;
  std::size_t bytes = row.name.size() + row.checkedOutBy.size() + row.frozenBy.size();
  if (!(next.flags & kIdentIsName)) bytes += row.ident.size();
  if (!(next.flags & kPartEndsName)) bytes += row.part.size();
  // Too long to keep: an older state of the row must go too, or View would go on answering it.
  if (bytes > kMostText) return Erase(row.ddid);
  next.name = static_cast<std::uint16_t>(row.name.size());
  next.ident = static_cast<std::uint16_t>(row.ident.size());
  next.part = static_cast<std::uint16_t>(row.part.size());
  next.checkedOutBy = static_cast<std::uint16_t>(row.checkedOutBy.size());
  next.frozenBy = static_cast<std::uint16_t>(row.frozenBy.size());

  std::uint32_t entry = Lookup(row.ddid);
  if (entry != kNone) {
    Entry& e = At(entry);
    if (bytes <= e.room) {
      // In its own room; what it no longer uses of it stays its own.
      next.pos = e.pos;
      next.room = e.room;
    } else {
      // Outgrown: the texts go to the end of the blocks.
      next.pos = Room(bytes);
      if (next.pos == kNone) return Erase(row.ddid);
      unused_ += e.room;
      next.room = static_cast<std::uint16_t>(bytes);
    }
    // Keeping the old generation lets Fresh see whether the row is already counted in the newer
    // one.
    next.generation = e.generation;
    e = next;
  } else {
    next.pos = Room(bytes);
    if (next.pos == kNone) return;
    if (!free_.empty()) {
      entry = free_.back();
      free_.pop_back();
    } else {
      if (made_ % kChunk == 0) chunks_.push_back(std::make_unique<Entry[]>(kChunk));
      entry = made_++;
    }
    next.room = static_cast<std::uint16_t>(bytes);
    next.generation = 0;  // in no generation yet: Fresh counts it into the newer
    At(entry) = next;
    Index(entry);
    ++count_;
  }
  if (bytes) Write(blocks_[next.pos / kBlock].get() + next.pos % kBlock, row, next);
  Fresh(entry);
  if (unused_ > 16 * kBlock && unused_ * 2 > blocks_.size() * kBlock) CompactTexts();
}

bool RowMemory::SetChanges(Long ddid, std::int64_t changes) {
  const std::uint32_t entry = Lookup(ddid);
  if (entry == kNone) return false;
  At(entry).changes = changes;
  return true;
}

void RowMemory::Erase(Long ddid) {
  const std::uint32_t entry = Lookup(ddid);
  if (entry == kNone) return;
  Unindex(entry);
  Free(entry);
}

// Leaves the hash table alone: the caller takes the entry out first (Erase) or rebuilds the table
// afterwards (Fresh).
void RowMemory::Free(std::uint32_t entry) {
  Entry& e = At(entry);
  if (e.generation == generation_) --fresh_;
  unused_ += e.room;
  e = Entry();
  free_.push_back(entry);
  --count_;
}

// Swapping with empty containers gives their memory back, which clear() would not. A blockUsed_ of
// kBlock makes the next Room begin a block.
void RowMemory::Clear() {
  decltype(chunks_)().swap(chunks_);
  made_ = 0;
  decltype(free_)().swap(free_);
  decltype(slots_)().swap(slots_);
  used_ = 0;
  shift_ = 64;
  decltype(blocks_)().swap(blocks_);
  blockUsed_ = kBlock;
  unused_ = 0;
  count_ = 0;
  fresh_ = 0;
  ++generation_;
}

std::size_t RowMemory::Bytes() const {
  return chunks_.size() * kChunk * sizeof(Entry) + free_.capacity() * sizeof(std::uint32_t) +
         slots_.size() * sizeof(std::uint32_t) + blocks_.size() * kBlock;
}

void RowMemory::Fresh(std::uint32_t entry) {
  Entry& e = At(entry);
  if (e.generation == generation_) return;
  e.generation = generation_;
  if (++fresh_ < most_) return;
  // The newer generation is full: it becomes the older one, and what was
  // older goes (not the entry just made fresh: it is in the one kept).
  ++generation_;
  fresh_ = 0;
  // When generation_ goes from 5 to 6, rows last Put in 5 stay and those of 4 are freed. With a
  // most_ of 1000, fewer than 2000 rows are held between calls.
  for (std::uint32_t i = 0; i < made_; ++i) {
    const Entry& x = At(i);
    if (x.generation != 0 && x.generation + 1 < generation_) Free(i);
  }
  Reindex(count_);
  CompactTexts();
}

void RowMemory::CompactTexts() {
  decltype(blocks_) old;
  old.swap(blocks_);
  blockUsed_ = kBlock;
  unused_ = 0;
  for (std::uint32_t i = 0; i < made_; ++i) {
    Entry& e = At(i);
    if (e.generation == 0 || e.room == 0) continue;
    // Only the bytes its texts use now move.
    std::size_t bytes = std::size_t{e.name} + e.checkedOutBy + e.frozenBy;
    if (!(e.flags & kIdentIsName)) bytes += e.ident;
    if (!(e.flags & kPartEndsName)) bytes += e.part;
    const char* from = old[e.pos / kBlock].get() + e.pos % kBlock;
    // Room and length are equal again after the move, so the slack of rows that had shrunk is
    // given back.
    e.pos = Room(bytes);
    e.room = static_cast<std::uint16_t>(bytes);
    if (bytes) std::memcpy(blocks_[e.pos / kBlock].get() + e.pos % kBlock, from, bytes);
  }
}

}  // namespace orvane
