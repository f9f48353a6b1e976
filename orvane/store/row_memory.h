// The object rows a store remembers, by ddid, packed: every row an entry of
// fixed size (its numbers, and where its texts lie), the texts of a row side
// by side in large shared blocks, and an open-addressed index of entry
// numbers by ddid. A row takes some fifty bytes and its texts (an identity
// equal to the name, and a name part that ends the name, take none), so that
// the rows of a model of ten thousand BIS (over two hundred thousand objects)
// all stay known in a few tens of MiB.
//
// Rows are kept in two generations of at most `generation` rows each, in the
// order they were put: when the newer one is full it becomes the older one
// and the older one goes (its entries are freed, the texts of what stays are
// copied into fresh blocks). A row put again joins the newer one; a row found
// stays where it is, so that a command that reads up to two generations of
// rows in one pass finds every one of them in the next, in whatever order
// (a walk over them in the same order would push out each row just before it
// is needed again if finding a row moved it). What is remembered,
// and when it is forgotten, is the store's to decide (see SqliteStore's
// LiveRows): this holds the rows it was given, as it was given them.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "orvane/store/store.h"

namespace orvane {

// An object row whose texts are views (of a statement's columns, or of an
// ObjectRow): what RowMemory::Put copies.
struct ObjectRowView {
  Long ddid = 0, cls = 0, type = 0;
  std::string_view name, ident, part, checkedOutBy;
  Long lock = 0;
  std::string_view frozenBy;
  std::int64_t changes = 0;

  static ObjectRowView Of(const ObjectRow& r) {
    return {r.ddid, r.cls, r.type, r.name, r.ident, r.part, r.checkedOutBy, r.lock, r.frozenBy, r.changes};
  }
  // The row with its texts copied.
  ObjectRow Row() const {
    return {ddid,         cls,  type, std::string(name), std::string(ident), std::string(part), std::string(checkedOutBy),
            lock, std::string(frozenBy), changes};
  }
};

class RowMemory {
 public:
  // Rows in a generation: two hold every object of a model of ten thousand
  // BIS (a command that reads every matrix cell and information object in
  // one pass finds each again in the next), in some 21 MiB.
  static constexpr std::size_t kGeneration = std::size_t{1} << 17;
  // The most bytes of text one row may have to be remembered (a row with more
  // is not: the store reads it again).
  static constexpr std::size_t kMostText = 0xFFFF;

  explicit RowMemory(std::size_t generation = kGeneration) : most_(generation < 1 ? 1 : generation) {}

  // The row remembered for ddid, copied into `out` (its strings re-used);
  // false, leaving `out` alone, when none is.
  bool Find(Long ddid, ObjectRow& out);
  // The same as views of the texts kept, valid until the next Put, Erase or
  // Clear (none copied).
  bool View(Long ddid, ObjectRowView& out) const;
  bool Contains(Long ddid) const { return Lookup(ddid) != kNone; }
  // Whether a row is remembered for ddid: a caller that read the row keeps
  // the one remembered (it is the row as stored) instead of putting it again.
  bool Keep(Long ddid) const { return Contains(ddid); }
  // Remembers a row in the newer generation in place of any remembered for
  // its ddid. A row with more than kMostText bytes of text is not remembered,
  // and the one remembered before is forgotten.
  void Put(const ObjectRowView& row);
  void Put(const ObjectRow& row) { Put(ObjectRowView::Of(row)); }
  // Sets the change counter of the row remembered for ddid; false when none is.
  bool SetChanges(Long ddid, std::int64_t changes);
  void Erase(Long ddid);
  void Clear();

  std::size_t Size() const { return count_; }
  // Bytes held: entries, index and blocks of text.
  std::size_t Bytes() const;

 private:
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  static constexpr std::size_t kBlock = std::size_t{1} << 16;  // bytes in a block of texts
  static constexpr std::size_t kChunk = std::size_t{1} << 12;  // entries in a chunk
  enum : std::uint8_t { kIdentIsName = 1, kPartEndsName = 2 };
  struct Entry {
    Long ddid = 0, cls = 0, type = 0, lock = 0;
    std::uint32_t generation = 0;  // 0: a free entry
    std::uint32_t pos = 0;         // the row's texts in the blocks
    std::int64_t changes = 0;
    // Bytes at pos the row may use, and the lengths of its texts (in the
    // order of ObjectRow; an identity equal to the name and a part that ends
    // the name are not copied).
    std::uint16_t room = 0, name = 0, ident = 0, part = 0, checkedOutBy = 0, frozenBy = 0;
    std::uint8_t flags = 0;
  };

  Entry& At(std::uint32_t e) { return chunks_[e / kChunk][e % kChunk]; }
  const Entry& At(std::uint32_t e) const { return chunks_[e / kChunk][e % kChunk]; }
  const char* Texts(const Entry& e) const { return blocks_[e.pos / kBlock].get() + e.pos % kBlock; }
  // Ddids that differ only in their last four bits have their homes side by
  // side, in one cache line of slots (a run of kRun, whose place is hashed):
  // a store gives ddids in order, so the rows a command reads together (a
  // BIS, its objects and their matrix cells) are mostly found in a line or
  // two of the index, however large the index is.
  static constexpr std::uint64_t kRun = 16;
  std::size_t Home(Long ddid) const {
    const auto d = static_cast<std::uint64_t>(static_cast<std::uint32_t>(ddid));
    const auto run = static_cast<std::size_t>(((d / kRun) * 0x9E3779B97F4A7C15ull) >> shift_) & ~(kRun - 1);
    return run | static_cast<std::size_t>(d % kRun);
  }
  std::uint32_t Lookup(Long ddid) const;  // an entry number or kNone
  void Index(std::uint32_t entry);
  void Unindex(std::uint32_t entry);
  // Sizes the index for `rows` entries (at most half full) and indexes every
  // entry in use.
  void Reindex(std::size_t rows);
  // Room for `bytes` of text at the end of the last block (a new one when it
  // has not enough); its position.
  std::uint32_t Room(std::size_t bytes);
  static void Write(char* at, const ObjectRowView& row, const Entry& e);
  // The entry joins the newer generation; when that is full, the older one goes.
  void Fresh(std::uint32_t entry);
  void Free(std::uint32_t entry);
  // Copies the texts of every entry in use into fresh blocks (after many
  // were freed or outgrew their room).
  void CompactTexts();

  std::size_t most_;
  std::size_t fresh_ = 0;  // rows in the newer generation
  std::uint32_t generation_ = 1;
  std::size_t count_ = 0;  // rows remembered
  std::vector<std::unique_ptr<Entry[]>> chunks_;
  std::uint32_t made_ = 0;  // entries made in the chunks (in use or free)
  std::vector<std::uint32_t> free_;
  std::vector<std::uint32_t> slots_;  // entry numbers, linear probing; kNone: empty
  std::size_t used_ = 0;              // slots in use
  int shift_ = 64;                    // 64 - log2 of the slots
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t blockUsed_ = kBlock;  // bytes used in the last block
  std::size_t unused_ = 0;          // bytes of text in the blocks no entry uses
};

}  // namespace orvane
