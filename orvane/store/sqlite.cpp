#include "orvane/store/sqlite.h"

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
Stmt& Stmt::BindBlob(int i, std::string_view v) {
  sqlite3_bind_blob(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::BindNull(int i) {
  sqlite3_bind_null(s_, i);
  return *this;
}

bool Stmt::Step() {
  if (!sqlite3_stmt_busy(s_)) db_.BeforeStatement(s_);
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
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

std::string Stmt::Text(int col) const { return std::string(TextView(col)); }

std::string_view Stmt::TextView(int col) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
  if (!p) return {};
  return std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, col)));
}

Db::Db(const std::string& path, bool create) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw StoreError(rc, msg);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, 5000);
}

Db::~Db() {
  cache_.clear();
  try {
    EndSnapshot();
  } catch (const StoreError&) {
  }
  for (sqlite3_stmt* s : control_) sqlite3_finalize(s);
  sqlite3_close(db_);
}

void Db::Fail(int code, std::string_view context) const {
  std::string msg = sqlite3_errmsg(db_);
  (void)context;
  throw StoreError(code, msg);
}

void Db::Run(Control c) {
  static constexpr const char* kText[kControls] = {"BEGIN", "BEGIN IMMEDIATE", "COMMIT", "ROLLBACK"};
  sqlite3_stmt*& s = control_[c];
  if (!s) {
    int rc = sqlite3_prepare_v3(db_, kText[c], -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    if (rc != SQLITE_OK) Fail(rc, kText[c]);
  }
  int rc = sqlite3_step(s);
  sqlite3_reset(s);
  if (rc != SQLITE_DONE) Fail(rc, kText[c]);
}

void Db::BeforeStatement(sqlite3_stmt* s) {
  if (depth_ > 0) return;
  if (!sqlite3_stmt_readonly(s)) {
    EndSnapshot();  // a write of its own sees, and ends, the latest state
    return;
  }
  View();
}

std::uint64_t Db::View() {
  if (depth_ > 0) return 0;
  auto now = std::chrono::steady_clock::now();
  if (snapshot_ && now - snapshotSince_ < kSnapshotAge) return serial_;
  EndSnapshot();
  if (!sqlite3_get_autocommit(db_)) return 0;  // a transaction begun by hand: its reads are its own
  Run(kBeginDeferred);  // deferred: the snapshot is taken at its first read
  snapshot_ = true;
  snapshotSince_ = now;
  return ++serial_;
}

void Db::EndSnapshot() {
  if (!snapshot_) return;
  snapshot_ = false;
  // A read transaction commits even while one of its statements is still
  // stepping; that statement keeps reading the state it started on.
  if (!sqlite3_get_autocommit(db_)) Run(kCommit);
}

void Db::Exec(std::string_view sql) {
  if (depth_ == 0) EndSnapshot();
  std::string s(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, s.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw StoreError(rc, msg);
  }
}

CachedStmt Db::Prepare(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) it = cache_.emplace(sql, std::make_unique<Stmt>(*this, sql)).first;
  return CachedStmt(*it->second);
}

void Db::Begin() {
  if (depth_ == 0) {
    failed_ = false;
    EndSnapshot();
    Run(kBeginImmediate);  // when it fails, no transaction is counted
  }
  ++depth_;
}

void Db::EndTransaction() {
  // SQLite ends a transaction by itself after some errors; ROLLBACK would fail then.
  if (!sqlite3_get_autocommit(db_)) Run(kRollback);
}

void Db::Commit() {
  if (depth_ == 0) return;
  if (--depth_ == 0) {
    if (failed_) {
      EndTransaction();
      throw StoreError(SQLITE_ABORT, "transaction rolled back after a failure inside it");
    }
    try {
      Run(kCommit);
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
}

void Db::Rollback() {
  if (depth_ == 0) return;
  if (--depth_ == 0) {
    EndTransaction();
  } else {
    failed_ = true;  // an inner failure dooms the outer transaction
  }
}

}  // namespace orvane::sql
