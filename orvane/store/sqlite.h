// A thin RAII wrapper over the SQLite C API: a connection, prepared
// statements (cached per connection by their text); transactions through
// the guard of transaction.h.
// Errors raise StoreError with SQLite's message.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "orvane/store/errors.h"
#include "orvane/store/transaction.h"
#include "platform/automation.h"

namespace orvane::sql {

// How long a write waits for another connection's write to end, unless told.
inline constexpr int kDefaultBusyTimeoutMs = 5000;

// A failure of the database. It is an automation error of the tool (number
// kErrStore, SQLite's message as its description), so that a member failing
// in the store raises in its caller like any other failing member.
class StoreError : public platform::AutomationError {
 public:
  StoreError(int code, const std::string& what, bool namesFile = false)
      : platform::AutomationError(kErrStore, what, kErrorSource), code(code), namesFile(namesFile) {}
  int code;  // SQLite's extended result code
  // The description names the file already (the file as a whole is busy,
  // damaged or read-only).
  bool namesFile;
};

class Db;

// A prepared statement. Bind parameters from 1, step, read columns from 0.
class Stmt {
 public:
  Stmt(Db& db, std::string_view sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& Bind(int i, std::int64_t v);
  Stmt& Bind(int i, int v) { return Bind(i, static_cast<std::int64_t>(v)); }
  Stmt& Bind(int i, double v);
  Stmt& Bind(int i, std::string_view v);
  Stmt& Bind(int i, const std::string& v) { return Bind(i, std::string_view(v)); }
  Stmt& Bind(int i, const char* v) { return Bind(i, std::string_view(v)); }
  Stmt& BindBlob(int i, std::string_view bytes);
  Stmt& BindNull(int i);
  // Binds text without a copy: it must stay, unchanged, where it is until
  // the statement is reset (or that parameter bound again).
  Stmt& BindInPlace(int i, std::string_view v);

  // True while a row is available.
  bool Step();
  // Runs a statement that returns no rows.
  void Run();
  void Reset();
  // Makes the statement ready to run again with what is bound to it.
  void Rewind();

  std::int64_t Int(int col) const { return sqlite3_column_int64(s_, col); }
  double Real(int col) const { return sqlite3_column_double(s_, col); }
  std::string Text(int col) const;
  std::string_view TextView(int col) const;
  bool IsNull(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }

 private:
  Db& db_;
  sqlite3_stmt* s_ = nullptr;
};

// A statement borrowed from the connection's cache; reset when it goes.
class CachedStmt {
 public:
  explicit CachedStmt(Stmt& s) : s_(&s) {}
  CachedStmt(CachedStmt&& other) noexcept : s_(other.s_) { other.s_ = nullptr; }
  ~CachedStmt() {
    if (s_) s_->Reset();
  }
  CachedStmt(const CachedStmt&) = delete;
  CachedStmt& operator=(const CachedStmt&) = delete;
  Stmt* operator->() { return s_; }
  Stmt& operator*() { return *s_; }

 private:
  Stmt* s_;
};

struct OpenOptions {
  bool create = false;    // makes the file when it is missing
  bool readOnly = false;  // opens it for reading only
  // Reads the file as it lies on disk, taking no locks and making no -wal or
  // -shm file: only for a file that nobody can write.
  bool immutable = false;
  int busyTimeoutMs = kDefaultBusyTimeoutMs;
};

class Db {
 public:
  // Opens (create: or creates) a database file.
  Db(const std::string& path, bool create);
  Db(const std::string& path, const OpenOptions& options);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  void Exec(std::string_view sql);
  CachedStmt Prepare(const std::string& sql);
  std::int64_t LastInsertId() const { return sqlite3_last_insert_rowid(db_); }
  int Changes() const { return sqlite3_changes(db_); }
  sqlite3* handle() { return db_; }
  [[noreturn]] void Fail(int code, std::string_view context);

  // Names the file in the errors that concern the file as a whole: another
  // connection writing past the busy timeout, damage, a read-only file. Until
  // then those carry SQLite's own message.
  void NameInErrors(std::string name) { name_ = std::move(name); }
  // Once a statement found the file damaged (a corrupt page, an I/O failure)
  // every later statement raises that again, so that nothing is written to a
  // damaged file and nothing more is read from it as if it were whole. The
  // description of the damage, or nothing.
  const std::optional<std::string>& damage() const { return damage_; }
  // Reads every page (PRAGMA quick_check); raises the damage when there is any.
  void CheckIntegrity();

  // Nested use counts: only the outermost Begin/Commit reach SQLite.
  void Begin();
  void Commit();
  void Rollback();
  bool InTransaction() const { return depth_ > 0; }
  // The number of the write transaction open now (a new one at each outermost
  // Begin), 0 when none is.
  std::uint64_t Transaction() const { return depth_ > 0 ? transactions_ : 0; }

  // Writes of one object in a row share one write transaction. Hold ends the
  // outermost transaction as Commit does, except that it stays open for the
  // next writes of that object (nested: as Commit). Resume answers whether the
  // open transaction is held for that object; then the next Begin joins it, and a Rollback of what it began undoes that
  // write alone (a savepoint). Anything else first commits a held transaction:
  // a Begin that does not join it, a write statement outside a transaction,
  // Exec, and Release. Reads outside a transaction run in it while it is held.
  void Hold(std::int64_t object);
  bool Resume(std::int64_t object);
  void Release();
  // The object the open transaction is held for, 0 when none is held.
  std::int64_t Held() const { return held_ ? heldFor_ : 0; }
  bool Joining() const { return joining_; }  // the next Begin joins the held transaction
  bool Joined() const { return joined_; }    // the open transaction joined it
  // Told when a held transaction ends, committed or not, wherever that happens.
  std::function<void(bool committed)> onHeldEnd;

  // Reads outside a write transaction share one read transaction (a
  // snapshot) instead of one each: each costs the file and WAL-index locks of
  // a transaction of its own. The snapshot is never older than kSnapshotAge
  // nor than this connection's last write, and never holds a lock that keeps
  // another connection from writing. Right after a commit of this connection
  // the snapshot is the file as that commit left it, with no read transaction
  // until a statement reads the file (which then reads in one of its own,
  // under the same serial only when nobody else committed since). EndSnapshot
  // makes the next read see everything committed until now.
  static constexpr std::chrono::milliseconds kSnapshotAge{50};
  void EndSnapshot();
  // The serial number of the snapshot the next read will see (beginning one
  // if none is live): equal serials mean equal answers to the same reads.
  // 0 inside a write transaction, or one begun by hand with Exec, where no
  // two reads are known to agree.
  std::uint64_t View();
  // The serial of what this connection's reads may see of other connections'
  // commits: it moves when the transaction reads run in now (a snapshot begun
  // for them when none is open) sees a commit of another connection that the
  // one it last answered in did not. Equal serials: nobody else changed the
  // file in between. 0 in a transaction begun by hand, where it cannot tell.
  // The first call in a transaction asks SQLite (PRAGMA data_version), but in
  // a write transaction begun when the file was as this connection left it
  // after a commit of its own (or as it was when it last asked).
  std::uint64_t Others();

  // What may be remembered of rows read: nobody else writes the file while a
  // write transaction is open (or held), and a snapshot sees no commit made
  // after it began, so a row read in either stays as read until this
  // connection writes; in a later transaction too while Others() stays the
  // same. Span names the write transaction as far as its rows are concerned
  // (0 when none is open or held; View names a snapshot); a new one, a
  // rollback of any part of it or a failure gives another. Writes counts the
  // write statements run on the connection, Undone its rollbacks, failures
  // and statements run by hand (Exec), after which no row read before is
  // known to be as stored.
  std::uint64_t Span() const { return depth_ > 0 || held_ ? span_ : 0; }
  std::uint64_t Writes() const { return writes_; }
  std::uint64_t Undone() const { return undone_; }

  // Writes the connection's owner keeps back inside a write transaction,
  // which only its own reads can see (it runs those after WriteKeptNow).
  // writeKept runs them; the connection calls it before any statement that
  // writes, and before the transaction commits. A write that joins a held
  // transaction opens its savepoint only before its first statement that
  // writes: writeKeptBefore then runs what was kept back before that write
  // began (outside the savepoint, so that undoing the write leaves it). Both
  // run inside the transaction; statements they run call neither.
  std::function<void()> writeKept;
  std::function<void()> writeKeptBefore;
  void WriteKeptNow();
  // Whether the write open now joined the held transaction without opening
  // its savepoint yet: undoing it undoes no statement.
  bool SavepointPending() const { return savepointPending_; }

  // A joined write whose only write statement is its last step needs no
  // savepoint: SQLite undoes a statement that fails by itself and leaves the
  // earlier statements of the transaction as they were (or, after the errors
  // that end a transaction, ends it all, as it does under a savepoint).
  // LastStatement, said by the joined write right before a statement: nothing
  // of the write runs, and nothing can fail, once that statement succeeds.
  // EndsWithNext, said by it before that: the write that begins next inside
  // it is its last step (nothing of the outer one runs after it ends); then
  // that inner write may say LastStatement in its place, and so on inward.
  // When the statement said to be last is the joined write's first write
  // statement, it runs without a savepoint; after it has run, the write cannot
  // be undone alone: a Rollback of it rolls back the whole held transaction,
  // and a debug build refuses (std::logic_error) any write statement after it.
  // Anything else is as without them.
  void EndsWithNext();
  void LastStatement();
  // Whether the joined write open now ran its last statement without a
  // savepoint (and that statement did not fail).
  bool Unguarded() const { return unguardedRan_; }

 private:
  friend class Stmt;
  void BeforeStatement(sqlite3_stmt* s);  // on the first step of a statement
  // Transaction control, through statements prepared once.
  enum Control {
    kBeginDeferred,
    kBeginImmediate,
    kCommit,
    kRollback,
    kSavepoint,
    kReleaseSavepoint,
    kRollbackSavepoint,
    kControls
  };
  void Run(Control c);
  void RunKept(const std::function<void()>& write);  // a writeKept hook inside the transaction
  // Before the first write statement of a joined write (last: the one said
  // to be its last step, which then runs without a savepoint).
  void OpenSavepoint(sqlite3_stmt* last = nullptr);
  void EndJoined();  // the joined write is over: forgets how it was guarded
  void EndJoinedKeeping();  // ... and stays in the held transaction (its savepoint released)
  void EndScope();   // after an inner write ended
  void LastFailed();  // the statement said to be last failed: SQLite undid it
  void CheckNothingAfterLast();  // before a write statement
  void EndTransaction();  // rolls back the open SQLite transaction, if any
  void CommitOrEnd();     // COMMIT; when that fails, the transaction is rolled back and the failure raised

  StoreError Error(int code, const std::string& message);
  void CheckNotDamaged() const;

  sqlite3* db_ = nullptr;
  std::string name_;
  int busyTimeoutMs_ = kDefaultBusyTimeoutMs;
  std::optional<std::string> damage_;
  std::unordered_map<std::string, std::unique_ptr<Stmt>> cache_;
  sqlite3_stmt* control_[kControls] = {};
  int depth_ = 0;
  std::uint64_t transactions_ = 0;
  bool failed_ = false;
  bool snapshot_ = false;
  // Reads see the file as this connection's last commit left it (a
  // snapshot taken then, with no read transaction of SQLite) until a
  // statement reads the file; only after a write transaction that knew what
  // others had committed (versionRead_).
  bool afterCommit_ = false;
  bool afterCommitTold_ = false;  // View answered its serial
  std::uint64_t serial_ = 0;
  std::chrono::steady_clock::time_point snapshotSince_;
  // Others(): its serial, the data version it last read, and whether it read
  // it in the SQLite transaction open now.
  std::uint64_t others_ = 0;
  std::int64_t dataVersion_ = -1;
  bool versionRead_ = false;
  // The file's version (SQLITE_FCNTL_DATA_VERSION: it changes with every
  // change of the file, this connection's commits included) when others_
  // last told everything others committed; nothing when not known.
  std::optional<unsigned> fileVersion_;
  std::optional<unsigned> FileVersion();
  void Committed();  // after a COMMIT of this connection
  bool held_ = false;     // a write transaction left open by Hold
  bool joining_ = false;  // the next Begin joins it (Resume)
  bool joined_ = false;   // the transaction open now joined it, under a savepoint
  bool savepointPending_ = false;  // ... which it opens before its first statement
  bool savepoint_ = false;         // ... and has opened
  // The depth of the write whose LastStatement counts (1: the joined write;
  // 0: none), and whether the next Begin inside it takes that over.
  int lastScope_ = 0;
  bool endsWithNext_ = false;
  bool lastNext_ = false;                // the next write statement is the write's last
  sqlite3_stmt* lastStmt_ = nullptr;     // the one running without a savepoint, until another writes
  bool unguardedRan_ = false;            // ... which ran: what it changed is in the transaction
  bool runningKept_ = false;
  std::int64_t heldFor_ = 0;
  std::uint64_t span_ = 1;
  std::uint64_t writes_ = 0;
  std::uint64_t undone_ = 0;
};

// A transaction of the connection (nested ones join the outermost).
using Transaction = TransactionGuard<Db>;

}  // namespace orvane::sql
