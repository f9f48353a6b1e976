#include "orvane/store/sqlite.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace orvane::sql {

Stmt::Stmt(Db& db, std::string_view sql) : db_(db) {
  int rc = sqlite3_prepare_v3(db.handle(), sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                              &s_, nullptr);
  if (rc != SQLITE_OK) db.Fail(rc, sql);
}

Stmt::~Stmt() { sqlite3_finalize(s_); }

Stmt& Stmt::Bind(int i, std::int64_t v) {
  sqlite3_bind_int64(s_, i, v);
  return *this;
}
Stmt& Stmt::Bind(int i, double v) {
  sqlite3_bind_double(s_, i, v);
  return *this;
}
Stmt& Stmt::Bind(int i, std::string_view v) {
  sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::BindInPlace(int i, std::string_view v) {
  sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
  return *this;
}
Stmt& Stmt::BindBlob(int i, std::string_view v) {
  sqlite3_bind_blob(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::BindNull(int i) {
  sqlite3_bind_null(s_, i);
  return *this;
}

bool Stmt::Step() {
  if (!sqlite3_stmt_busy(s_)) {
    db_.CheckNotDamaged();
    db_.BeforeStatement(s_);
  }
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  if (s_ == db_.lastStmt_) db_.LastFailed();
  db_.Fail(rc, sqlite3_sql(s_));
}

void Stmt::Run() {
  while (Step()) {
  }
}

void Stmt::Reset() {
  sqlite3_reset(s_);
  sqlite3_clear_bindings(s_);
}

void Stmt::Rewind() { sqlite3_reset(s_); }

std::string Stmt::Text(int col) const { return std::string(TextView(col)); }

std::string_view Stmt::TextView(int col) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
  if (!p) return {};
  return std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, col)));
}

namespace {

// A file name as a URI ("file:" and the path with the characters a URI gives
// a meaning to escaped).
std::string FileUri(const std::string& path) {
  std::string uri = "file:";
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[static_cast<unsigned char>(c) >> 4];
      uri += kHex[static_cast<unsigned char>(c) & 0xF];
    } else {
      uri += c;
    }
  }
  return uri;
}

// A word as a shell reads it back: in single quotes unless it is plain.
std::string ShellWord(const std::string& word) {
  bool plain = !word.empty();
  for (char c : word)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._-+,:@%", c))) plain = false;
  if (plain) return word;
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string Seconds(int ms) {
  if (ms % 1000 == 0) return std::to_string(ms / 1000);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", ms / 1000.0);
  return buf;
}

}  // namespace

Db::Db(const std::string& path, bool create) : Db(path, OpenOptions{create}) {}

Db::Db(const std::string& path, const OpenOptions& o) : busyTimeoutMs_(o.busyTimeoutMs) {
  int flags = SQLITE_OPEN_NOMUTEX;
  flags |= o.readOnly || o.immutable ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (o.create) flags |= SQLITE_OPEN_CREATE;
  std::string name = path;
  if (o.immutable) {
    flags |= SQLITE_OPEN_URI;
    name = FileUri(path) + "?immutable=1";
  }
  int rc = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw StoreError(rc, msg);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, busyTimeoutMs_);
}

Db::~Db() {
  cache_.clear();
  try {
    Release();  // what was written stays written
  } catch (const StoreError&) {
  }
  try {
    EndSnapshot();
  } catch (const StoreError&) {
  }
  for (sqlite3_stmt* s : control_) sqlite3_finalize(s);
  sqlite3_close(db_);
}

void Db::Fail(int code, std::string_view context) {
  (void)context;
  ++span_;  // SQLite may have undone the transaction, or part of it
  ++undone_;
  // It may have ended it too: what others committed is asked again.
  versionRead_ = false;
  afterCommit_ = false;
  fileVersion_.reset();
  throw Error(code, sqlite3_errmsg(db_));
}

StoreError Db::Error(int code, const std::string& message) {
  const int primary = code & 0xff;
  const bool damaged = primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
  if (damaged || primary == SQLITE_IOERR) {
    std::string text = message;
    if (!name_.empty()) {
      text = damaged ? name_ + " is damaged (" + message + "); nothing more is written to it. What it holds may be "
                           "saved with: sqlite3 " + ShellWord(name_) + " .recover | sqlite3 recovered.ency"
                     : name_ + " could not be read or written (" + message + "); nothing more is written to it";
    }
    if (!damage_) damage_ = text;
    return StoreError(code, text, !name_.empty());
  }
  if (name_.empty()) return StoreError(code, message);
  if (primary == SQLITE_BUSY)
    return StoreError(code, "another program is writing " + name_ + "; waited " + Seconds(busyTimeoutMs_) + " s", true);
  if (primary == SQLITE_READONLY) return StoreError(code, name_ + " is read-only (" + message + ")", true);
  return StoreError(code, message);
}

void Db::CheckNotDamaged() const {
  if (damage_) throw StoreError(SQLITE_CORRUPT, *damage_, !name_.empty());
}

void Db::CheckIntegrity() {
  CheckNotDamaged();
  Stmt check(*this, "PRAGMA quick_check");
  std::string first;
  if (check.Step()) first = check.Text(0);
  while (check.Step()) {
  }
  if (first == "ok") return;
  throw Error(SQLITE_CORRUPT, "the check of its pages found: " + first);
}

void Db::Run(Control c) {
  static constexpr const char* kText[kControls] = {"BEGIN", "BEGIN IMMEDIATE", "COMMIT", "ROLLBACK",
                                                    "SAVEPOINT held_write", "RELEASE held_write",
                                                    "ROLLBACK TO held_write"};
  sqlite3_stmt*& s = control_[c];
  if (!s) {
    int rc = sqlite3_prepare_v3(db_, kText[c], -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    if (rc != SQLITE_OK) Fail(rc, kText[c]);
  }
  int rc = sqlite3_step(s);
  sqlite3_reset(s);
  if (rc != SQLITE_DONE) Fail(rc, kText[c]);
}

void Db::RunKept(const std::function<void()>& write) {
  if (!write || runningKept_ || sqlite3_get_autocommit(db_)) return;
  runningKept_ = true;
  ++depth_;  // inside the transaction, held or not
  try {
    write();
  } catch (...) {
    --depth_;
    runningKept_ = false;
    throw;
  }
  --depth_;
  runningKept_ = false;
}

void Db::OpenSavepoint(sqlite3_stmt* last) {
  lastNext_ = false;
  if (!savepointPending_) return;
  savepointPending_ = false;
  RunKept(writeKeptBefore);
  if (last) {
    // Its failure undoes nothing before it; after it nothing of the write runs.
    lastStmt_ = last;
    unguardedRan_ = true;
    return;
  }
  Run(kSavepoint);
  savepoint_ = true;
}

void Db::EndsWithNext() {
  if (joined_ && depth_ == lastScope_) endsWithNext_ = true;
}

void Db::LastStatement() {
  if (joined_ && savepointPending_ && depth_ == lastScope_) lastNext_ = true;
}

void Db::LastFailed() {
  // SQLite undid the statement (or ended the whole transaction, which
  // Rollback finds): nothing of the write is in the transaction, and a write
  // statement after it opens the savepoint as usual.
  lastStmt_ = nullptr;
  unguardedRan_ = false;
  savepointPending_ = joined_;
}

void Db::CheckNothingAfterLast() {
  if (!unguardedRan_) return;
#ifndef NDEBUG
  throw std::logic_error("a write statement after the one its write said was its last");
#endif
  lastStmt_ = nullptr;  // a failure of this one leaves the last in place
}

void Db::EndJoined() {
  joined_ = false;
  savepointPending_ = false;
  savepoint_ = false;
  lastScope_ = 0;
  endsWithNext_ = false;
  lastNext_ = false;
  lastStmt_ = nullptr;
  unguardedRan_ = false;
}

void Db::EndJoinedKeeping() {
  const bool savepoint = savepoint_;
  EndJoined();
  if (savepoint) Run(kReleaseSavepoint);
}

void Db::WriteKeptNow() {
  if (runningKept_) return;
  OpenSavepoint();
  RunKept(writeKept);
}

void Db::BeforeStatement(sqlite3_stmt* s) {
  // Reads go on past what is kept back: they cannot see it (see writeKept).
  const bool reads = sqlite3_stmt_readonly(s) != 0;
  if (!reads) {
    CheckNothingAfterLast();
    if (!runningKept_) {
      OpenSavepoint(lastNext_ ? s : nullptr);
      RunKept(writeKept);
    }
    ++writes_;
  }
  if (depth_ > 0) return;
  if (held_) {
    if (reads) return;  // reads in the held transaction see the latest state
    Release();
  }
  if (!reads) {
    EndSnapshot();  // a write of its own sees, and ends, the latest state
    versionRead_ = false;
    return;
  }
  // A statement reads the file: in a snapshot of its own after a commit,
  // which keeps the serial when nobody else committed since (the same file)
  // or when nobody was told that serial.
  if (afterCommit_) {
    const bool told = afterCommitTold_;
    const std::uint64_t was = serial_, others = others_;
    EndSnapshot();
    View();
    if (!told || Others() == others) serial_ = was;
    return;
  }
  View();
}

std::uint64_t Db::View() {
  if (depth_ > 0 || held_) return 0;
  auto now = std::chrono::steady_clock::now();
  if ((snapshot_ || afterCommit_) && now - snapshotSince_ < kSnapshotAge) {
    afterCommitTold_ = afterCommitTold_ || afterCommit_;
    return serial_;
  }
  EndSnapshot();
  if (!sqlite3_get_autocommit(db_)) return 0;  // a transaction begun by hand: its reads are its own
  Run(kBeginDeferred);  // deferred: the snapshot is taken at its first read
  versionRead_ = false;
  snapshot_ = true;
  snapshotSince_ = now;
  return ++serial_;
}

std::uint64_t Db::Others() {
  if (depth_ == 0 && !held_ && View() == 0) return 0;
  if (!versionRead_) {
    // Unchanged for this connection's own commits, changed by anyone else's
    // (SQLite's promise for this pragma).
    auto s = Prepare("PRAGMA data_version");
    s->Step();
    const std::int64_t version = s->Int(0);
    if (version != dataVersion_) {
      dataVersion_ = version;
      ++others_;
    }
    versionRead_ = true;
    fileVersion_ = FileVersion();
  }
  return others_;
}

std::optional<unsigned> Db::FileVersion() {
  unsigned version = 0;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) return std::nullopt;
  return version;
}

void Db::Committed() {
  // What others committed was known up to this transaction, and nobody else
  // commits while it is open: the file changed by this commit alone.
  fileVersion_.reset();
  if (versionRead_) fileVersion_ = FileVersion();
}

void Db::EndSnapshot() {
  afterCommit_ = false;
  if (!snapshot_) return;
  snapshot_ = false;
  // A read transaction commits even while one of its statements is still
  // stepping; that statement keeps reading the state it started on.
  if (!sqlite3_get_autocommit(db_)) {
    Run(kCommit);
    Committed();
  }
}

void Db::Exec(std::string_view sql) {
  CheckNotDamaged();
  if (depth_ == 0) {
    Release();
    EndSnapshot();
  }
  if (depth_ > 0) {
    CheckNothingAfterLast();
    WriteKeptNow();
  }
  // Whatever it does, the serial of others' commits is not trusted across it.
  ++others_;
  dataVersion_ = -1;
  versionRead_ = false;
  fileVersion_.reset();
  std::string s(sql);
  ++writes_;
  ++span_;
  ++undone_;
  char* err = nullptr;
  int rc = sqlite3_exec(db_, s.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw Error(rc, msg);
  }
}

CachedStmt Db::Prepare(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) it = cache_.emplace(sql, std::make_unique<Stmt>(*this, sql)).first;
  return CachedStmt(*it->second);
}

void Db::Begin() {
  if (depth_ == 0) {
    CheckNotDamaged();
    failed_ = false;
    if (held_ && joining_) {
      joining_ = false;
      EndJoined();
      savepointPending_ = true;  // opened before the write's first statement
      joined_ = true;
      lastScope_ = 1;
      ++depth_;
      return;
    }
    joining_ = false;
    Release();
    EndSnapshot();
    Run(kBeginImmediate);  // when it fails, no transaction is counted
    // Taking the write lock brought the file as others left it: when it is
    // as this connection last knew it, nobody else committed since.
    const std::optional<unsigned> version = fileVersion_ ? FileVersion() : std::nullopt;
    versionRead_ = version && version == fileVersion_;
    ++transactions_;
    ++span_;
  }
  ++depth_;
  if (endsWithNext_) {
    // The write begun now is its outer write's last step.
    endsWithNext_ = false;
    lastScope_ = depth_;
  }
}

void Db::EndTransaction() {
  ++span_;
  ++undone_;
  fileVersion_.reset();
  // SQLite ends a transaction by itself after some errors; ROLLBACK would fail then.
  if (!sqlite3_get_autocommit(db_)) Run(kRollback);
}

void Db::CommitOrEnd() {
  try {
    RunKept(writeKept);
    Run(kCommit);
    Committed();
    if (versionRead_) {
      // The file as this commit left it, which nobody else could change
      // while the transaction was open, is what reads see until one needs
      // the file (or it is kSnapshotAge old): rows known to be as stored
      // answer them without a read transaction of their own.
      afterCommit_ = true;
      afterCommitTold_ = false;
      snapshotSince_ = std::chrono::steady_clock::now();
      ++serial_;
    }
  } catch (const StoreError&) {
    // A COMMIT that fails (a deferred constraint, a busy database) leaves the
    // transaction open: roll it back so that nothing of it stays behind.
    try {
      EndTransaction();
    } catch (const StoreError&) {
    }
    throw;
  }
}

void Db::Commit() {
  if (depth_ == 0) return;
  if (--depth_ == 0) {
    if (joined_) {
      // A joined write commits with what was held before it.
      if (failed_ || damage_) {
        ++depth_;
        Rollback();
        if (damage_) CheckNotDamaged();
        throw StoreError(SQLITE_ABORT, "transaction rolled back after a failure inside it");
      }
      EndJoinedKeeping();
      Release();
      return;
    }
    if (failed_ || damage_) {
      EndTransaction();
      if (damage_) CheckNotDamaged();
      throw StoreError(SQLITE_ABORT, "transaction rolled back after a failure inside it");
    }
    CommitOrEnd();
  } else {
    EndScope();
  }
}

void Db::EndScope() {
  // The write that was its outer write's last step is over: nothing after it
  // is.
  if (depth_ < lastScope_) {
    lastScope_ = 0;
    endsWithNext_ = false;
    lastNext_ = false;
  }
}

void Db::Rollback() {
  if (depth_ == 0) return;
  ++span_;
  ++undone_;
  if (--depth_ == 0) {
    if (joined_) {
      const bool savepoint = savepoint_;
      const bool unguarded = unguardedRan_;
      EndJoined();
      if (sqlite3_get_autocommit(db_)) {
        held_ = false;  // SQLite ended the whole transaction by itself
        if (onHeldEnd) onHeldEnd(false);
        return;
      }
      if (unguarded) {
        // What its last statement changed cannot be undone alone.
        held_ = false;
        EndTransaction();
        if (onHeldEnd) onHeldEnd(false);
        return;
      }
      // Only this write is undone; what was held before it stays held.
      if (savepoint) {
        Run(kRollbackSavepoint);
        Run(kReleaseSavepoint);
      }
      return;
    }
    held_ = false;
    EndTransaction();
  } else {
    failed_ = true;  // an inner failure dooms the outer transaction
    EndScope();
  }
}

void Db::Hold(std::int64_t object) {
  if (depth_ != 1 || failed_ || damage_) {
    Commit();  // nested, or doomed: as Commit
    return;
  }
  if (joined_) {
    EndJoinedKeeping();
  }
  depth_ = 0;
  held_ = true;
  heldFor_ = object;
}

bool Db::Resume(std::int64_t object) {
  if (depth_ > 0) return joined_ && heldFor_ == object;
  joining_ = held_ && heldFor_ == object;
  return joining_;
}

void Db::Release() {
  if (!held_) return;
  ++span_;
  held_ = false;
  joining_ = false;
  auto ended = [this](bool committed) {
    if (onHeldEnd) onHeldEnd(committed);
  };
  if (sqlite3_get_autocommit(db_)) return ended(false);
  try {
    CommitOrEnd();
  } catch (const StoreError&) {
    ended(false);
    throw;
  }
  ended(true);
}

}  // namespace orvane::sql
