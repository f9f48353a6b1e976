// The one transaction guard of the tool: begins a transaction on a database
// connection (sql::Db) or a store (Store) when made, commits on Commit(), and
// rolls back when it goes without one. A failing rollback in the destructor is
// dropped (destructors never throw): the connection rolls back what it still
// holds when the next transaction begins or it closes.
#pragma once

namespace orvane {

// Target: any type with Begin(), Commit() and Rollback().
template <class Target>
class TransactionGuard {
 public:
  explicit TransactionGuard(Target& target) : target_(target) { target_.Begin(); }
  ~TransactionGuard() {
    if (!done_) {
      try {
        target_.Rollback();
      } catch (...) {
      }
    }
  }
  void Commit() {
    target_.Commit();
    done_ = true;
  }
  // Ends it as Commit does, but leaves it open for the next writes of one
  // object (Store::Hold).
  template <class Id>
  void Hold(Id object) {
    target_.Hold(object);
    done_ = true;
  }
  TransactionGuard(const TransactionGuard&) = delete;
  TransactionGuard& operator=(const TransactionGuard&) = delete;

 private:
  Target& target_;
  bool done_ = false;
};

}  // namespace orvane
