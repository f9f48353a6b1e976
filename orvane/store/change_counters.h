// The bookkeeping of a store's change counters. Every write transaction moves
// the counter of each object it changes once, at its first write of it; an
// object it makes starts at 0. The counters this store's committed
// transactions reached are its own changes: a check that an object is as it
// was read does not count them as another client's. Used by the SQLite and
// PostgreSQL stores; one per connection.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/automation.h"

namespace orvane {

class ChangeCounters {
 public:
  // The counter of an object that the open write transaction has moved or
  // made already, or nothing.
  std::optional<std::int64_t> Moved(platform::Long ddid) const {
    auto it = open_.find(ddid);
    if (it == open_.end()) return std::nullopt;
    return it->second;
  }
  // The open transaction moved (or made) an object: it has this counter now.
  void Note(platform::Long ddid, std::int64_t counter) { open_[ddid] = counter; }
  // The open write transaction read an object's row with this counter.
  // Nobody else writes while it is open, and it moves counters only through
  // Note: until it moves the object, the counter stays as read. Not kept for
  // an object it moved already (Moved answers those).
  void Read(platform::Long ddid, std::int64_t counter) {
    if (!open_.count(ddid)) read_[ddid] = counter;
  }
  // The counter of an object as the open transaction read it, while it has
  // not moved it; nothing when it did not read it.
  std::optional<std::int64_t> AsRead(platform::Long ddid) const {
    auto it = read_.find(ddid);
    if (it == read_.end() || open_.count(ddid)) return std::nullopt;
    return it->second;
  }
  // Objects went away in the open transaction: what it read may be gone.
  void ForgetReads() { read_.clear(); }
  // A write that joins a transaction held open (Store::Hold) may be undone
  // alone: Mark before it, Undo when it is.
  void Mark() { marked_ = open_; }
  void Undo() {
    open_ = marked_;
    read_.clear();
  }

  // The open write transaction ended. Committed, the counters it reached are
  // own changes; rolled back, they never were.
  void Ended(bool committed) {
    if (committed) Own(open_);
    open_.clear();
    read_.clear();
  }
  // The open write transaction's COMMIT went out and its answer is not read
  // yet; the next one may open meanwhile. Its counters wait for Settled (and
  // count as own changes meanwhile: nothing after that COMMIT commits unless
  // it does). NoteSent: a move of it answered since.
  void Sent() {
    for (auto& [ddid, counter] : open_) sent_[ddid] = counter;
    open_.clear();
    read_.clear();
  }
  void NoteSent(platform::Long ddid, std::int64_t counter) { sent_[ddid] = counter; }
  void Settled(bool committed) {
    if (committed) Own(sent_);
    sent_.clear();
  }

  // Whether every counter an object went through after `read`, up to `now`,
  // was reached by this store's own committed transactions (true when they
  // are equal): nobody else changed the object in between.
  bool OwnSince(platform::Long ddid, std::int64_t read, std::int64_t now) const {
    if (read == now) return true;
    if (now < read) return false;
    // The open transaction's move is this store's own as well (a transaction
    // held open for one object's writes moves counters before it commits).
    if (auto open = open_.find(ddid); open != open_.end() && open->second == now && --now == read) return true;
    if (auto sent = sent_.find(ddid); sent != sent_.end() && sent->second == now && --now == read) return true;
    auto it = own_.find(ddid);
    if (it == own_.end()) return false;
    for (auto& [first, last] : it->second)
      if (first <= read + 1 && read + 1 <= last) return now <= last;
    return false;
  }

 private:
  void Own(const std::unordered_map<platform::Long, std::int64_t>& reached) {
    for (auto& [ddid, counter] : reached) {
      auto& runs = own_[ddid];
      if (!runs.empty() && runs.back().second + 1 == counter) runs.back().second = counter;
      else runs.emplace_back(counter, counter);
    }
  }

  std::unordered_map<platform::Long, std::int64_t> open_;
  std::unordered_map<platform::Long, std::int64_t> sent_;  // see Sent
  std::unordered_map<platform::Long, std::int64_t> marked_;
  std::unordered_map<platform::Long, std::int64_t> read_;  // by the open transaction, see Read
  // Per object, the runs of consecutive counters its own transactions
  // reached, first to last, in increasing order.
  std::unordered_map<platform::Long, std::vector<std::pair<std::int64_t, std::int64_t>>> own_;
};

}  // namespace orvane
