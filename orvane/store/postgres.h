// A thin wrapper over libpq: one connection to a PostgreSQL server, its
// statements prepared once each (named by their text) and run with bound
// parameters, and the read snapshots and write transactions of the store.
// Every failure raises StoreError; its message names the database as given
// (never a password: a location holding one is refused before connecting).
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvane/store/sqlite.h"

namespace orvane::pg {

using sql::StoreError;

// Whether a location names a database on a server (a postgresql:// or
// postgres:// URI) rather than an encyclopedia file.
bool IsUri(std::string_view location);

// Parameters of one statement, bound as text (or, for BYTEA, as bytes).
class Params {
 public:
  Params& Add(std::int64_t v);
  Params& Add(int v) { return Add(static_cast<std::int64_t>(v)); }
  Params& Add(double v);
  Params& Add(std::string_view v);
  Params& Add(const std::string& v) { return Add(std::string_view(v)); }
  Params& Add(const char* v) { return Add(std::string_view(v)); }
  Params& AddBytes(std::string_view v);
  Params& AddNull();

  int size() const { return static_cast<int>(values_.size()); }
  const char* const* values() const;
  const int* lengths() const { return lengths_.data(); }
  const int* formats() const { return formats_.data(); }

 private:
  std::vector<std::optional<std::string>> values_;
  mutable std::vector<const char*> pointers_;
  std::vector<int> lengths_, formats_;
};

// The rows a statement answered.
class Result {
 public:
  explicit Result(PGresult* r) : r_(r) {}
  Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  Result& operator=(Result&& o) noexcept;
  ~Result() { PQclear(r_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  int Rows() const { return PQntuples(r_); }
  std::int64_t Int(int row, int col) const;
  double Real(int row, int col) const;
  std::string Text(int row, int col) const;
  bool IsNull(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
  // The number of rows a write changed.
  std::int64_t Changed() const;
  PGresult* get() const { return r_; }

 private:
  PGresult* r_;
};

// A server snapshot in full transaction ids (pg_snapshot): which
// transactions had finished (committed or rolled back) when it was taken.
struct XidSnapshot {
  std::uint64_t xmin = 0, xmax = 0;
  std::vector<std::uint64_t> xip;  // running at xmin or above, sorted
  bool Finished(std::uint64_t xid) const;
  // From the text form "xmin:xmax:xip,..."; nothing when it is not that.
  static std::optional<XidSnapshot> Read(const std::string& text);
};
// Whether every transaction that finished between two snapshots (finished
// in `now`, not in `before`) is one of `own`.
bool OnlyOwnFinished(const XidSnapshot& before, const XidSnapshot& now, const std::vector<std::uint64_t>& own);
// The full id of a transaction id (32 bits, as a row or a lock names it) of
// a subtransaction of `top` (a full id): its ids are given after the top's.
std::uint64_t FullXid(std::uint64_t top, std::uint32_t id);

class Conn {
 public:
  // Connects; `name` names the database in every error.
  Conn(const std::string& uri, const std::string& name);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // How long a write waits for a row lock another client holds (ms); a
  // read-only connection refuses every write.
  void Configure(bool readOnly, int lockTimeoutMs);

  // Runs a statement through its prepared form (prepared on first use).
  // Outside a write transaction a read runs in the shared snapshot and a write
  // in a transaction of its own; binary: the rows come as bytes.
  Result Run(const std::string& sql, const Params& params = {}, bool binary = false);
  // Runs statements without parameters as they are (schema, transaction control).
  void Exec(const std::string& sql);
  // A statement whose answer nobody needs yet. Inside a write transaction it
  // is sent without waiting (pipeline mode) and its answer is read with that
  // of the next statement that needs one, at the latest the transaction's
  // COMMIT; `then` gets it (nullptr when the statement did not run, after a
  // failure before it). A failure raises there as it would have here, and
  // nothing of the transaction commits. Outside one it runs at once.
  void Send(const std::string& sql, const Params& params = {}, std::function<void(const Result*)> then = {});
  // The same for a statement without parameters (a savepoint).
  void ExecLater(const std::string& sql);
  // Reads the answers of everything sent so far.
  void Flush();
  // How many statements reached the server (prepared ones and Exec), and in
  // how many round trips (a pipeline of them is one).
  std::uint64_t statements() const { return statements_; }
  std::uint64_t roundTrips() const { return roundTrips_; }

  // Nested use counts: only the outermost Begin/Commit reach the server.
  void Begin();
  void Commit();
  void Rollback();
  bool InTransaction() const { return depth_ > 0; }

  // Writes of one object in a row share one write transaction, as on a file
  // (sql::Db::Hold): Hold leaves the outermost transaction open for the next
  // writes of an object, Resume makes the next Begin join it (under a
  // savepoint), and anything else commits it first, as Release does.
  void Hold(std::int64_t object);
  bool Resume(std::int64_t object);
  void Release();
  // Release for a read that may follow: the COMMIT goes to the server with
  // the next statement, in one round trip: that read's (the snapshot it opens
  // begins after it) or, when the read was answered from what is known, the
  // next write's BEGIN and first statement. Release reads its answer when
  // nothing went with it; a failure of it raises from the statement it went
  // with.
  void ReleaseBeforeRead();
  // A COMMIT sent by ReleaseBeforeRead whose answer is not read yet.
  bool Committing() const { return committing_; }
  std::int64_t Held() const { return held_ ? heldFor_ : 0; }
  bool Joining() const { return joining_; }
  bool Joined() const { return joined_; }
  // Told when a held transaction ends, committed or not, wherever that happens.
  std::function<void(bool committed)> onHeldEnd;

  // Reads outside a write transaction share one read-only snapshot
  // (REPEATABLE READ), never older than kSnapshotAge nor than this
  // connection's last write, as the SQLite store's do.
  static constexpr std::chrono::milliseconds kSnapshotAge{50};
  void EndSnapshot();
  // Ends the snapshot, and what Others promised: the next reads see every
  // commit made until now.
  void Refresh();
  std::uint64_t View();
  // The snapshot the last statement ran in (View), or 0 when it ran in a
  // write transaction, held or not.
  std::uint64_t LastView() const { return lastView_; }
  // Names what others committed as far as this connection's reads saw it:
  // it stays the same while nobody else commits, across this connection's
  // own commits, and is 0 when no such promise can be made (inside a write
  // transaction, or when nothing was proved within kSnapshotAge).
  //
  // While a COMMIT of its own is on its way (Committing) and nothing was read
  // since, it is what the last proof said, as it was while those writes were
  // held: nothing of another client can be seen before the next statement,
  // whose proof comes first.
  //
  // The proof: every snapshot the connection reads in begins with the
  // server's snapshot of the moment (pg_current_snapshot()), and in a write
  // transaction or among held writes, where each statement sees the latest
  // commits, every statement is followed by one in the same round trip.
  // Each is compared with the one before: a transaction finished in the new
  // one and not in the one before is another client's (the serial moves)
  // unless it is one of this connection's own top-level transactions, whose
  // ids the proofs read (one before a COMMIT, when none of the transaction's
  // had read its id yet). A joined write (under a savepoint) finishes a
  // subtransaction id of its own, read as the savepoint is released: it
  // leaves the serial too. A savepoint rolled back finishes one that nobody
  // read, and moves it, as statements run by hand (Exec of anything but
  // transaction control) do.
  std::uint64_t Others();
  // Others as it stands, beginning nothing: 0 when it would have to.
  std::uint64_t Proved() const {
    return depth_ == 0 && proved_ && std::chrono::steady_clock::now() - provedAt_ < kSnapshotAge ? others_ : 0;
  }
  // The snapshot open now (View), without renewing it; 0 when none is.
  std::uint64_t SnapshotView() const { return snapshot_ && depth_ == 0 && !held_ ? serial_ : 0; }

  const std::string& name() const { return name_; }
  PGconn* handle() { return c_; }
  // Why the connection was lost (the server restarted or stopped), or
  // nothing while it holds; once lost, every later call raises.
  const std::optional<std::string>& lost() const { return lost_; }

 private:
  // The error a failed result stands for (consumes r); a lost connection
  // ends every transaction on it.
  StoreError Error(PGresult* r);
  [[noreturn]] void Fail(PGresult* r, std::string_view what);
  Result Execute(const std::string& sql, const Params& params, bool binary);
  // The statement name of a text, preparing it (in the pipeline when one is open).
  const std::string& Prepared(const std::string& sql);
  void EnterPipeline();
  // Sends a prepared statement (its name `stmt`), or a text without
  // parameters, into the open pipeline; the answer is read at the next Sync.
  void SendPrepared(const std::string& sql, const std::string& stmt, const Params& params, bool binary,
                    std::function<void(const Result*)> then);
  void SendText(const std::string& sql, std::function<void(const Result*)> then = {});
  // Syncs the pipeline and reads every answer in it; the last one is handed
  // back when `keepLast` (the statement that needed it). A failure raises.
  // `after`: how many statements were sent after the one handed back.
  PGresult* Sync(bool keepLast, std::size_t after = 0);
  // A failure surfaced in a deferred statement: the transaction it belongs to
  // cannot commit.
  void Doom(bool currentWrite);
  // Ends the open server transaction after a failure; nothing of it stays.
  void AbortAll();
  // Rolls back the transaction the server still has open, if any; a failure
  // of that ROLLBACK is not raised.
  void RollbackOpen();
  // Sends the proof (kProof): the server's snapshot of the moment, and this
  // connection's transaction id if it has one, read by Prove.
  void SendProof();
  // The proof a COMMIT follows, when the transaction's id was not read yet;
  // whether it was sent.
  bool SendProofBeforeCommit();
  // After a COMMIT that no proof went with: others may have committed since
  // the last proof, before it, so what the connection read before it is
  // proved again by the next proof (Proved answers 0 until then).
  void Unprove();
  // Ends the savepoint of a joined write, its subtransaction's id read first.
  void ReleaseJoined();
  // Waits for the first answer to what was just sent: awake for about twice
  // as long as answers took of late (on a fast link the answer comes sooner
  // than the process could be put to sleep and woken again), then asleep. A
  // link whose answers take longer than kMostAwake is waited for asleep.
  void AwaitAnswer();
  static constexpr std::chrono::microseconds kMostAwake{200};
  // Begins the snapshot due (pending_) in the pipeline, with its proof.
  void SendSnapshotBegin();
  void Prove(const Result& proof);
  static bool IsRead(const std::string& sql);

  PGconn* c_ = nullptr;
  std::string name_;
  std::unordered_map<std::string, std::string> prepared_;  // text -> statement name
  int depth_ = 0;
  bool failed_ = false;
  bool snapshot_ = false;
  // A snapshot is due but its BEGIN not yet sent: it goes with the next read
  // (the server takes a REPEATABLE READ snapshot at the first statement
  // after BEGIN, so what the reads see is the same).
  bool pending_ = false;
  std::uint64_t serial_ = 0;
  std::uint64_t lastView_ = 0;
  std::uint64_t statements_ = 0;
  std::uint64_t roundTrips_ = 0;
  int lockTimeoutMs_ = 0;
  // Sent in pipeline mode, answers not read yet, in order.
  struct Sent {
    std::string what;  // its text, for its error
    std::function<void(const Result*)> then;
    std::uint64_t write = 0;  // the write (Begin at depth 0) it was sent in
  };
  std::vector<Sent> sent_;
  bool piped_ = false;
  std::uint64_t writes_ = 0;
  // A deferred statement of an earlier write failed: the whole server
  // transaction (held writes included) rolls back at its end.
  bool doomed_ = false;
  std::chrono::steady_clock::time_point snapshotSince_;
  bool held_ = false;     // a write transaction left open by Hold
  bool joining_ = false;  // the next Begin joins it (Resume)
  bool joined_ = false;   // the transaction open now joined it, under a savepoint
  std::int64_t heldFor_ = 0;
  bool committing_ = false;  // Committing()
  std::optional<std::string> lost_;
  // Others(): the server snapshot last proved, the own transactions seen
  // since, the serial and when it was last proved.
  std::optional<XidSnapshot> proved_;
  std::vector<std::uint64_t> own_;
  std::uint64_t others_ = 0;
  std::chrono::steady_clock::time_point provedAt_;
  // The write transactions begun (the one open now), and the last whose own
  // id a proof read.
  std::uint64_t txn_ = 0, xidRead_ = 0;
  // How long answers took of late (a moving average), for AwaitAnswer.
  std::chrono::nanoseconds answerTime_{kMostAwake / 2};
};

}  // namespace orvane::pg
