#include "orvane/store/postgres.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvane::pg {

namespace {

// libpq's messages end in a newline and may span lines ("connection to
// server ... failed: FATAL: ..."): one line, without the trailing space.
std::string OneLine(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The SQLite result code that stands for a server's SQLSTATE, so that callers
// tell a constraint or a busy database from other failures the same way.
int CodeOf(const char* state) {
  if (!state) return SQLITE_IOERR;  // no answer from the server: the connection failed
  std::string_view s(state);
  if (s.substr(0, 2) == "23") return SQLITE_CONSTRAINT;
  if (s == "40001" || s == "40P01" || s == "55P03") return SQLITE_BUSY;
  if (s.substr(0, 2) == "08" || s.substr(0, 2) == "57") return SQLITE_IOERR;
  return SQLITE_ERROR;
}

}  // namespace

bool IsUri(std::string_view location) {
  return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

Params& Params::Add(std::int64_t v) {
  values_.emplace_back(std::to_string(v));
  lengths_.push_back(0);
  formats_.push_back(0);
  return *this;
}

Params& Params::Add(double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);  // shortest text that reads back as v
  values_.emplace_back(std::string(buf, r.ptr));
  lengths_.push_back(0);
  formats_.push_back(0);
  return *this;
}

Params& Params::Add(std::string_view v) {
  values_.emplace_back(std::string(v));
  lengths_.push_back(0);
  formats_.push_back(0);
  return *this;
}

Params& Params::AddBytes(std::string_view v) {
  values_.emplace_back(std::string(v));
  lengths_.push_back(static_cast<int>(v.size()));
  formats_.push_back(1);
  return *this;
}

Params& Params::AddNull() {
  values_.emplace_back(std::nullopt);
  lengths_.push_back(0);
  formats_.push_back(0);
  return *this;
}

const char* const* Params::values() const {
  pointers_.clear();
  for (auto& v : values_) pointers_.push_back(v ? v->c_str() : nullptr);
  return pointers_.data();
}

Result& Result::operator=(Result&& o) noexcept {
  if (this != &o) {
    PQclear(r_);
    r_ = o.r_;
    o.r_ = nullptr;
  }
  return *this;
}

std::int64_t Result::Int(int row, int col) const {
  const char* v = PQgetvalue(r_, row, col);
  std::int64_t out = 0;
  std::from_chars(v, v + std::strlen(v), out);
  return out;
}

double Result::Real(int row, int col) const {
  const char* v = PQgetvalue(r_, row, col);
  double out = 0;
  std::from_chars(v, v + std::strlen(v), out);
  return out;
}

std::string Result::Text(int row, int col) const {
  return std::string(PQgetvalue(r_, row, col), static_cast<std::size_t>(PQgetlength(r_, row, col)));
}

std::int64_t Result::Changed() const {
  const char* n = PQcmdTuples(r_);
  return n && *n ? std::strtoll(n, nullptr, 10) : 0;
}

Conn::Conn(const std::string& uri, const std::string& name) : name_(name) {
  // The location's own settings win over these defaults: it is expanded in
  // the place of dbname, after them.
  const char* keys[] = {"connect_timeout", "application_name", "keepalives_idle", "keepalives_interval",
                        "keepalives_count", "dbname", nullptr};
  const char* values[] = {"10", "nuvar", "10", "5", "3", uri.c_str(), nullptr};
  c_ = PQconnectdbParams(keys, values, 1);
  if (!c_ || PQstatus(c_) != CONNECTION_OK) {
    std::string msg = c_ ? OneLine(PQerrorMessage(c_)) : "out of memory";
    PQfinish(c_);
    c_ = nullptr;
    throw StoreError(SQLITE_CANTOPEN, name_ + ": cannot connect to the database server: " + msg);
  }
  // Quiet: notices (such as "there is no transaction in progress") are not errors.
  PQsetNoticeProcessor(c_, [](void*, const char*) {}, nullptr);
}

void Conn::Configure(bool readOnly, int lockTimeoutMs) {
  lockTimeoutMs_ = lockTimeoutMs;
  // How long a write waits for a row another client holds; a reading store
  // writes nothing at all. The tool's statements are short reads and writes
  // of a few rows: none is worth compiling, which a cost estimated from out
  // of date statistics would otherwise make the server do (milliseconds each).
  Exec("SET lock_timeout = " + std::to_string(lockTimeoutMs) + "; SET jit = off");
  if (readOnly) Exec("SET default_transaction_read_only = on");
}

Conn::~Conn() {
  if (c_) {
    try {
      Release();  // what was written stays written
    } catch (const StoreError&) {
    }
    try {
      EndSnapshot();
    } catch (const StoreError&) {
    }
    PQfinish(c_);
  }
}

StoreError Conn::Error(PGresult* r) {
  const char* field = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  const std::string sqlstate = field ? field : "";
  const char* state = field ? sqlstate.c_str() : nullptr;
  std::string msg;
  if (r && PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY)) {
    msg = OneLine(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY));
    if (const char* detail = PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL)) msg += " (" + OneLine(detail) + ")";
  } else {
    msg = OneLine(PQerrorMessage(c_));
  }
  int code = CodeOf(state);
  PQclear(r);
  if (PQstatus(c_) != CONNECTION_OK) {
    // The server went away (restarted, stopped, the network): nothing of the
    // open transaction was committed, and this connection is done.
    depth_ = 0;
    snapshot_ = pending_ = false;
    failed_ = doomed_ = false;
    if (piped_) {
      for (Sent& s : sent_)
        if (s.then) s.then(nullptr);
      sent_.clear();
      PQexitPipelineMode(c_);
      piped_ = false;
    }
    if (held_ && onHeldEnd) onHeldEnd(false);
    held_ = joining_ = joined_ = false;
    proved_.reset();
    if (!lost_) lost_ = name_ + ": the connection to the database server was lost (" + msg + ")";
    return StoreError(SQLITE_IOERR, *lost_, true);
  }
  if (state && std::string_view(state) == "55P03") {
    char waited[32];
    std::snprintf(waited, sizeof waited, "%g", lockTimeoutMs_ / 1000.0);
    return StoreError(SQLITE_BUSY, "another program is writing " + name_ + "; waited " + waited + " s", true);
  }
  return StoreError(code, msg);
}

void Conn::Fail(PGresult* r, std::string_view what) {
  (void)what;
  throw Error(r);
}

bool Conn::IsRead(const std::string& sql) {
  return sql.rfind("SELECT ", 0) == 0 && sql.find(" FOR UPDATE") == std::string::npos &&
         sql.find("pg_advisory") == std::string::npos && sql.find("setval") == std::string::npos;
}

void Conn::EnterPipeline() {
  if (piped_) return;
  if (PQenterPipelineMode(c_) != 1) Fail(nullptr, "pipeline");
  piped_ = true;
}

const std::string& Conn::Prepared(const std::string& sql) {
  auto it = prepared_.find(sql);
  if (it != prepared_.end()) return it->second;
  std::string stmt = "s" + std::to_string(prepared_.size() + 1);
  ++statements_;
  if (piped_) {
    if (PQsendPrepare(c_, stmt.c_str(), sql.c_str(), 0, nullptr) != 1) Fail(nullptr, sql);
    // A text the server refused is prepared afresh at its next use.
    sent_.push_back({sql, [this, sql](const Result* r) { if (!r) prepared_.erase(sql); }, writes_});
  } else {
    ++roundTrips_;
    PGresult* r = PQprepare(c_, stmt.c_str(), sql.c_str(), 0, nullptr);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) Fail(r, sql);
    PQclear(r);
  }
  return prepared_.emplace(sql, stmt).first->second;
}

PGresult* Conn::Sync(bool keepLast, std::size_t after) {
  ++roundTrips_;
  std::vector<Sent> sent = std::move(sent_);
  sent_.clear();
  // The statement whose answer is handed back, if any.
  const std::size_t keep = keepLast && sent.size() > after ? sent.size() - 1 - after : sent.size();
  std::vector<PGresult*> got(sent.size(), nullptr);
  std::size_t read = 0;
  if (PQpipelineSync(c_) == 1) {
    AwaitAnswer();
    // Each statement's result, then the null that ends it; then the sync.
    for (; read < sent.size(); ++read) {
      got[read] = PQgetResult(c_);
      if (!got[read]) break;
      while (PGresult* extra = PQgetResult(c_)) PQclear(extra);
    }
    if (read == sent.size()) {
      while (PGresult* end = PQgetResult(c_)) {
        const bool sync = PQresultStatus(end) == PGRES_PIPELINE_SYNC;
        PQclear(end);
        if (sync) break;
      }
    }
  }
  PQexitPipelineMode(c_);
  piped_ = false;
  // The first that did not run as it should; those after it did not run.
  std::size_t failed = sent.size();
  for (std::size_t i = 0; i < sent.size() && failed == sent.size(); ++i) {
    auto status = got[i] ? PQresultStatus(got[i]) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) failed = i;
  }
  PGresult* last = nullptr;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (i == failed) continue;
    if (i < failed && i == keep) {
      last = got[i];
      continue;
    }
    Result r(got[i]);
    if (sent[i].then) sent[i].then(i < failed ? &r : nullptr);
  }
  if (failed == sent.size()) return last;
  PQclear(last);  // a statement after it failed: no answer is handed back
  if (sent[failed].then) sent[failed].then(nullptr);
  StoreError error = Error(got[failed]);
  if (!lost_ && failed != keep) Doom(sent[failed].write == writes_ && depth_ > 0);
  throw error;
}

void Conn::AwaitAnswer() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  bool busy = PQisBusy(c_) != 0;
  if (answerTime_ < kMostAwake) {
    const std::chrono::nanoseconds awake = std::min<std::chrono::nanoseconds>(2 * answerTime_, kMostAwake);
    while (busy && Clock::now() - start < awake) {
      if (PQconsumeInput(c_) != 1) return;  // a lost connection: PQgetResult tells
      busy = PQisBusy(c_) != 0;
    }
  }
  if (busy) {
    pollfd socket{PQsocket(c_), POLLIN, 0};
    while (poll(&socket, 1, -1) < 0 && errno == EINTR) {
    }
  }
  answerTime_ = (7 * answerTime_ + (Clock::now() - start)) / 8;
}

void Conn::Doom(bool currentWrite) {
  if (currentWrite) {
    failed_ = true;  // the open write's own: its rollback undoes it (alone, when it joined held writes)
  } else if (depth_ > 0) {
    failed_ = doomed_ = true;  // an earlier write of the held ones: all of them go as this one ends
  } else {
    AbortAll();  // read among held writes: they end here, rolled back
  }
}

void Conn::AbortAll() {
  const bool held = held_;
  depth_ = 0;
  failed_ = doomed_ = false;
  held_ = joining_ = joined_ = false;
  RollbackOpen();
  if (held && onHeldEnd) onHeldEnd(false);
}

void Conn::RollbackOpen() {
  try {
    if (PQstatus(c_) == CONNECTION_OK && PQtransactionStatus(c_) != PQTRANS_IDLE) Exec("ROLLBACK");
  } catch (const StoreError&) {
  }
}

namespace {
constexpr const char* kProof = "SELECT pg_current_snapshot()::text, pg_current_xact_id_if_assigned()::text";
// Every transaction id the connection's open transaction holds: its own and
// those of its subtransactions (each holds the lock on its id until the
// transaction ends), with the transaction's full id to widen them by.
constexpr const char* kOwnIds =
    "SELECT pg_current_xact_id_if_assigned()::text, l.transactionid::text FROM pg_locks l "
    "WHERE l.locktype = 'transactionid' AND l.mode = 'ExclusiveLock' AND l.pid = pg_backend_pid()";
constexpr const char* kSnapshotBegin = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
constexpr const char* kWriteBegin = "BEGIN ISOLATION LEVEL READ COMMITTED";
}  // namespace

Result Conn::Execute(const std::string& sql, const Params& params, bool binary) {
  // Where each statement sees the latest commits (a write transaction, held
  // writes), every statement is followed by the proof of what it saw.
  const bool latest = depth_ > 0 || held_;
  if (pending_ && !latest) {
    // The snapshot due begins with this statement, in its round trip, and
    // before anything else is sent (preparing a read takes a snapshot); the
    // proof, its first statement, fixes the snapshot every read sees.
    SendSnapshotBegin();
  }
  if (latest) {
    EnterPipeline();
    // The proof's text is prepared first: its preparation sent after the
    // statement would take the place of the statement's answer.
    Prepared(kProof);
  }
  const std::string& stmt = Prepared(sql);
  ++statements_;
  if (!piped_) {
    ++roundTrips_;
    PGresult* r = PQexecPrepared(c_, stmt.c_str(), params.size(), params.size() ? params.values() : nullptr,
                                 params.lengths(), params.formats(), binary ? 1 : 0);
    auto status = PQresultStatus(r);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) Fail(r, sql);
    return Result(r);
  }
  // Goes with everything sent before it, in one round trip.
  SendPrepared(sql, stmt, params, binary, nullptr);
  if (!latest) return Result(Sync(true));
  SendProof();
  return Result(Sync(true, 1));
}

void Conn::Send(const std::string& sql, const Params& params, std::function<void(const Result*)> then) {
  if (depth_ == 0) {
    Result r = Run(sql, params);
    if (then) then(&r);
    return;
  }
  if (failed_) throw StoreError(SQLITE_ABORT, "transaction rolled back after a failure inside it");
  EnterPipeline();
  const std::string& stmt = Prepared(sql);
  ++statements_;
  SendPrepared(sql, stmt, params, false, std::move(then));
  // A long transaction (a copy, an import) reads its answers now and then.
  if (sent_.size() >= 1024) Flush();
}

void Conn::ExecLater(const std::string& sql) {
  if (depth_ == 0 && !held_) {
    Exec(sql);
    return;
  }
  EnterPipeline();
  SendText(sql);
}

void Conn::SendPrepared(const std::string& sql, const std::string& stmt, const Params& params, bool binary,
                        std::function<void(const Result*)> then) {
  if (PQsendQueryPrepared(c_, stmt.c_str(), params.size(), params.size() ? params.values() : nullptr,
                          params.lengths(), params.formats(), binary ? 1 : 0) != 1)
    Fail(nullptr, sql);
  sent_.push_back({sql, std::move(then), writes_});
}

void Conn::SendText(const std::string& sql, std::function<void(const Result*)> then) {
  ++statements_;
  if (PQsendQueryParams(c_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) != 1) Fail(nullptr, sql);
  sent_.push_back({sql, std::move(then), writes_});
}

void Conn::Flush() {
  if (piped_) Sync(false);
}

Result Conn::Run(const std::string& sql, const Params& params, bool binary) {
  lastView_ = 0;
  if (depth_ == 0) {
    if (held_ && !IsRead(sql)) Release();
    if (held_) {
      // reads in the held transaction see the latest commits
    } else if (IsRead(sql)) {
      lastView_ = View();
    } else {
      EndSnapshot();  // a write of its own sees, and ends, the latest state
    }
  }
  if (depth_ > 0 && failed_) throw StoreError(SQLITE_ABORT, "transaction rolled back after a failure inside it");
  try {
    return Execute(sql, params, binary);
  } catch (const StoreError& e) {
    if (depth_ > 0) {
      failed_ = true;  // the server aborted the transaction: nothing more runs in it
    } else if (held_) {
      // A read among held writes that fails aborts their transaction on the
      // server, whose COMMIT would then answer ROLLBACK without an error:
      // they end here, and the failure says so.
      AbortAll();
      if (!lost_)
        throw StoreError(e.code, std::string(e.what()) + " (the writes not yet committed before it were undone)",
                         e.namesFile);
    }
    throw;
  }
}

void Conn::Exec(const std::string& sql) {
  // What a statement run by hand changed is known to no proof.
  static constexpr std::string_view kControl[] = {"BEGIN", "COMMIT", "ROLLBACK", "SAVEPOINT", "RELEASE", "SET "};
  if (std::none_of(std::begin(kControl), std::end(kControl), [&](std::string_view c) { return sql.rfind(c, 0) == 0; }))
    proved_.reset();
  if (piped_ && sql.find(';') == std::string::npos) {
    // One statement: it goes with those sent before it.
    SendText(sql);
    PQclear(Sync(true));
    return;
  }
  Flush();  // several statements go as a simple query, after those sent
  ++statements_;
  ++roundTrips_;
  PGresult* r = PQexec(c_, sql.c_str());
  auto status = PQresultStatus(r);
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) Fail(r, sql);
  PQclear(r);
}

std::uint64_t Conn::View() {
  if (depth_ > 0 || held_) return 0;
  auto now = std::chrono::steady_clock::now();
  if ((snapshot_ || pending_) && now - snapshotSince_ < kSnapshotAge) return serial_;
  if (snapshot_ || pending_) EndSnapshot();
  pending_ = true;
  snapshotSince_ = now;
  return ++serial_;
}

void Conn::Refresh() {
  EndSnapshot();
  provedAt_ = {};
}

void Conn::EndSnapshot() {
  pending_ = false;
  if (!snapshot_) return;
  snapshot_ = false;
  Exec("COMMIT");
}

void Conn::Begin() {
  if (depth_ == 0) {
    failed_ = false;
    if (held_ && joining_) {
      joining_ = false;
      joined_ = true;
      ++depth_;
      ++writes_;
      ExecLater("SAVEPOINT held_write");
      return;
    }
    joining_ = false;
    if (held_) Release();  // a COMMIT sent by ReleaseBeforeRead goes with this BEGIN
    pending_ = false;
    ++txn_;
    ++depth_;
    ++writes_;
    // Sent with the transaction's first statement: ending the snapshot and
    // starting the write share that round trip.
    if (snapshot_) {
      snapshot_ = false;
      ExecLater("COMMIT");
    }
    ExecLater(kWriteBegin);
    return;
  }
  ++depth_;
}

void Conn::Commit() {
  if (depth_ == 0) return;
  if (--depth_ == 0) {
    if (joined_) {
      // A joined write commits with what was held before it.
      if (failed_) {
        if (doomed_) {
          AbortAll();
        } else {
          ++depth_;
          Rollback();
        }
        throw StoreError(SQLITE_ABORT, "transaction rolled back after a failure inside it");
      }
      ReleaseJoined();
      Release();
      return;
    }
    if (failed_) {
      failed_ = doomed_ = false;
      Exec("ROLLBACK");
      throw StoreError(SQLITE_ABORT, "transaction rolled back after a failure inside it");
    }
    // A COMMIT that fails ends the transaction on the server all the same;
    // one after a deferred statement that failed never runs, so the
    // transaction is rolled back then (by Sync).
    const bool proved = SendProofBeforeCommit();
    Exec("COMMIT");
    if (!proved) Unprove();
  }
}

void Conn::Rollback() {
  if (depth_ == 0) return;
  if (depth_ == 1 && piped_) {
    // What was sent is read first: a deferred failure may end more than this write.
    try {
      Flush();
    } catch (const StoreError&) {
    }
    if (depth_ == 0) return;
  }
  if (--depth_ == 0) {
    if (joined_ && !doomed_) {
      // Only this write is undone; what was held before it stays held.
      joined_ = false;
      failed_ = false;
      if (PQstatus(c_) != CONNECTION_OK) {
        held_ = false;
        if (onHeldEnd) onHeldEnd(false);
        return;
      }
      Exec("ROLLBACK TO SAVEPOINT held_write");
      Exec("RELEASE SAVEPOINT held_write");
      return;
    }
    if (joined_) {
      AbortAll();
      return;
    }
    held_ = false;
    failed_ = doomed_ = false;
    if (PQstatus(c_) == CONNECTION_OK) Exec("ROLLBACK");
  } else {
    failed_ = true;  // an inner failure dooms the outer transaction
  }
}

void Conn::Hold(std::int64_t object) {
  if (depth_ != 1 || failed_) {
    Commit();  // nested, or doomed: as Commit
    return;
  }
  if (joined_) ReleaseJoined();
  depth_ = 0;
  held_ = true;
  heldFor_ = object;
}

bool Conn::Resume(std::int64_t object) {
  if (depth_ > 0) return joined_ && heldFor_ == object;
  joining_ = held_ && heldFor_ == object;
  return joining_;
}

void Conn::Release() {
  if (!held_) {
    if (piped_ && depth_ == 0) {
      // A COMMIT that ReleaseBeforeRead sent, which no read went with: the
      // snapshot due (View) begins with it, as that read would have begun it.
      if (pending_) SendSnapshotBegin();
      Flush();
    }
    return;
  }
  held_ = false;
  joining_ = false;
  try {
    const bool proved = SendProofBeforeCommit();
    Exec("COMMIT");  // a COMMIT that fails ends the transaction on the server all the same
    if (!proved) Unprove();
  } catch (...) {
    RollbackOpen();
    if (onHeldEnd) onHeldEnd(false);
    throw;
  }
  if (onHeldEnd) onHeldEnd(true);
}

void Conn::SendProof() {
  EnterPipeline();
  const std::string& stmt = Prepared(kProof);
  ++statements_;
  // The write transaction it is sent in, if any.
  const std::uint64_t in = depth_ > 0 || held_ ? txn_ : 0;
  SendPrepared(kProof, stmt, Params(), false, [this, in](const Result* proof) {
    if (!proof || proof->Rows() != 1) return;
    Prove(*proof);
    if (in && !proof->IsNull(0, 1)) xidRead_ = in;
  });
}

bool Conn::SendProofBeforeCommit() {
  // Its id is among the connection's own once a proof of it read it (a lock
  // check has it read); what others committed meanwhile the next proof tells.
  if (txn_ != 0 && xidRead_ == txn_) return false;
  SendProof();
  return true;
}

void Conn::Unprove() { provedAt_ = {}; }

void Conn::ReleaseJoined() {
  joined_ = false;
  // The savepoint's writes finish a subtransaction id when the transaction
  // ends; read now, it is the connection's own to the proofs after.
  EnterPipeline();
  const std::string& stmt = Prepared(kOwnIds);
  ++statements_;
  SendPrepared(kOwnIds, stmt, Params(), false, [this](const Result* ids) {
    if (!ids) return;
    for (int row = 0; row < ids->Rows(); ++row) {
      if (ids->IsNull(row, 0) || ids->IsNull(row, 1)) continue;
      const auto top = static_cast<std::uint64_t>(ids->Int(row, 0));
      const std::uint64_t id = FullXid(top, static_cast<std::uint32_t>(ids->Int(row, 1)));
      if (std::find(own_.begin(), own_.end(), id) == own_.end()) own_.push_back(id);
    }
  });
  ExecLater("RELEASE SAVEPOINT held_write");
}

std::uint64_t FullXid(std::uint64_t top, std::uint32_t id) {
  return top + static_cast<std::uint32_t>(id - static_cast<std::uint32_t>(top));
}

bool XidSnapshot::Finished(std::uint64_t x) const {
  return x < xmin || (x < xmax && !std::binary_search(xip.begin(), xip.end(), x));
}

// "xmin:xmax:xip,xip,...", as pg_snapshot reads as text.
std::optional<XidSnapshot> XidSnapshot::Read(const std::string& text) {
  XidSnapshot s;
  const char* p = text.c_str();
  const char* end = p + text.size();
  auto number = [&](std::uint64_t& out) {
    auto r = std::from_chars(p, end, out);
    if (r.ec != std::errc()) return false;
    p = r.ptr;
    return true;
  };
  if (!number(s.xmin) || p == end || *p++ != ':' || !number(s.xmax) || p == end || *p++ != ':') return std::nullopt;
  while (p != end) {
    std::uint64_t x = 0;
    if (!number(x)) return std::nullopt;
    s.xip.push_back(x);
    if (p != end && *p++ != ',') return std::nullopt;
  }
  std::sort(s.xip.begin(), s.xip.end());
  return s;
}

bool OnlyOwnFinished(const XidSnapshot& before, const XidSnapshot& now, const std::vector<std::uint64_t>& own) {
  // Candidates: running at `before`, or begun since. A long stretch of new
  // ids is not searched: it counts as another client's.
  constexpr std::uint64_t kMostNew = 4096;
  if (now.xmax < before.xmax || now.xmax - before.xmax > kMostNew || now.xmin < before.xmin) return false;
  auto others = [&](std::uint64_t x) { return now.Finished(x) && std::find(own.begin(), own.end(), x) == own.end(); };
  for (std::uint64_t x : before.xip)
    if (others(x)) return false;
  for (std::uint64_t x = before.xmax; x < now.xmax; ++x)
    if (others(x)) return false;
  return true;
}

void Conn::Prove(const Result& proof) {
  std::optional<XidSnapshot> now = XidSnapshot::Read(proof.Text(0, 0));
  if (!proof.IsNull(0, 1)) own_.push_back(static_cast<std::uint64_t>(proof.Int(0, 1)));
  if (!now || !proved_ || !OnlyOwnFinished(*proved_, *now, own_)) ++others_;
  if (!now) {
    proved_.reset();
    return;
  }
  // Those finished in the new proof are part of it; a running one (this
  // connection's, past the snapshot's xmax) is still to finish.
  own_.erase(std::remove_if(own_.begin(), own_.end(), [&](std::uint64_t x) { return now->Finished(x); }), own_.end());
  proved_ = std::move(*now);
  provedAt_ = std::chrono::steady_clock::now();
}

void Conn::SendSnapshotBegin() {
  pending_ = false;
  EnterPipeline();
  SendText(kSnapshotBegin, [this](const Result* began) {
    if (began) snapshot_ = true;
  });
  SendProof();
}

std::uint64_t Conn::Others() {
  if (depth_ > 0) return 0;
  // The snapshot the next read would begin (none is open, or it aged) is
  // begun now, so that the promise made is the one the reads made in it keep.
  if (!held_) {
    View();
    // With the COMMIT of held writes unread, the snapshot due begins with the
    // next statement: the one read (or the next write) that needs the server.
    if (pending_ && !(committing_ && Proved() != 0)) {
      SendSnapshotBegin();
      Flush();
    }
  }
  return Proved();
}

void Conn::ReleaseBeforeRead() {
  if (!held_) return;  // a COMMIT sent before goes on waiting for the next statement
  if (depth_ > 0 || committing_) {  // one COMMIT on its way at a time
    Release();
    return;
  }
  held_ = false;
  joining_ = false;
  const bool proved = SendProofBeforeCommit();
  // A COMMIT that fails ends the transaction on the server all the same, and
  // raises from the statement it went with.
  committing_ = true;
  EnterPipeline();
  SendText("COMMIT", [this, proved](const Result* done) {
    committing_ = false;
    if (!proved) Unprove();
    if (onHeldEnd) onHeldEnd(done != nullptr);
  });
}

}  // namespace orvane::pg
