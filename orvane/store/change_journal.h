// The journal behind a store's IdentityView, RowsView and OwnChangesSince:
// every change the store makes itself to the rows its look-ups by identity
// answer gets the next number, and so does every loss (anything the store
// cannot describe: another client's commit, a rollback, statements run by
// hand). RowsView is the number of the last of them, IdentityView that of the
// last one that may have changed which objects have an identity. The last
// kKept changes are kept, so that a reader that remembered answers of an
// older view patches them instead of reading everything again. One per
// connection; used by both stores.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>

#include "orvane/store/store.h"

namespace orvane {

class ChangeJournal {
 public:
  // The most changes kept: a reader further behind reads everything again.
  static constexpr std::size_t kKept = 4096;

  std::uint64_t Rows() const { return last_; }
  std::uint64_t Identities() const { return identities_; }

  // The store made this change (after the statement that made it succeeded).
  void Add(OwnChange::Kind kind, ObjectRow row) {
    if (kept_.size() == kKept) kept_.pop_front();
    kept_.push_back({kind, std::move(row)});
    ++last_;
    if (kind != OwnChange::kCounter) identities_ = last_;
  }
  // Something happened that the journal cannot describe: no view before now
  // can be brought up to date through it.
  void Lose() {
    kept_.clear();
    lost_ = identities_ = ++last_;
  }
  // The changes after view `since` up to view `until` (both numbers this
  // journal gave, since <= until), in order, handed to `each`; false, having
  // handed over nothing, when they are not all known.
  bool Since(std::uint64_t since, std::uint64_t until, const std::function<void(const OwnChange&)>& each) const {
    if (since == 0 || since < lost_ || since > until || until > last_) return false;
    // The number of the first change kept.
    const std::uint64_t first = last_ + 1 - kept_.size();
    if (since + 1 < first) return false;
    for (std::uint64_t n = since + 1; n <= until; ++n) each(kept_[n - first]);
    return true;
  }

 private:
  std::uint64_t last_ = 1, identities_ = 1, lost_ = 1;
  std::deque<OwnChange> kept_;  // the changes numbered last_ - kept_.size() + 1 ... last_
};

}  // namespace orvane
