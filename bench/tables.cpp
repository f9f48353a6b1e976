/*
 * Reduces each table of a SQLite database to a 64-bit hash of its rows, so that two databases can
 * be compared table by table, and counts the SQL statements and commits of the process's
 * connections. HashTables lists the tables and hashes them inside one transaction, and Differences
 * names those that do not match. The counting stands apart: CountStatements has SQLite hook every
 * connection opened from then on, so it must be called before the connections of interest are
 * opened. The totals only grow, so a caller measures a stretch of work by subtracting two results
 * of Counted.
 */
#include "bench/tables.h"

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

// FNV-1a, 64 bits.
struct Hash {
  std::uint64_t h = 1469598103934665603ull;
  void Add(const void* data, std::size_t n) {
    auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) {
      h ^= p[i];
      h *= 1099511628211ull;
    }
  }
  template <class T>
  void AddValue(const T& v) {
    // Hashes the bytes as they lie in memory, so it suits plain numbers, not types with padding or
    // pointers.
    Add(&v, sizeof v);
  }
};

std::vector<std::string> Tables(sqlite3* db) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
                         -1, &s, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("the tables cannot be listed: ") + sqlite3_errmsg(db));
  std::vector<std::string> out;
  while (sqlite3_step(s) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  return out;
}

std::uint64_t HashTable(sqlite3* db, const std::string& table) {
  std::string quoted = "\"";
  // Quotes inside a name are doubled, as SQL wants: a"b becomes "a""b".
  for (char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  quoted += '"';
  sqlite3_stmt* s = nullptr;
  // The column count first, to write the ORDER BY over all columns.
  if (sqlite3_prepare_v2(db, ("SELECT * FROM " + quoted).c_str(), -1, &s, nullptr) != SQLITE_OK)
    throw std::runtime_error(table + ": " + sqlite3_errmsg(db));
  const int columns = sqlite3_column_count(s);
  sqlite3_finalize(s);
  std::string sql = "SELECT * FROM " + quoted + " ORDER BY ";
  // Sorting by every column, as in "ORDER BY 1,2,3", makes the hash independent of the order in
  // which rows were inserted.
  for (int c = 1; c <= columns; ++c) sql += (c > 1 ? "," : "") + std::to_string(c);
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
    throw std::runtime_error(table + ": " + sqlite3_errmsg(db));
  Hash h;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) {
      const int type = sqlite3_column_type(s, c);
      // The type goes in first, so that a NULL, an integer 0 and an empty text do not hash alike.
      h.AddValue(type);
      switch (type) {
        case SQLITE_INTEGER: h.AddValue(static_cast<std::int64_t>(sqlite3_column_int64(s, c))); break;
        case SQLITE_FLOAT: h.AddValue(sqlite3_column_double(s, c)); break;
        case SQLITE_NULL: break;
        default: {
          const void* p = type == SQLITE_BLOB ? sqlite3_column_blob(s, c) : sqlite3_column_text(s, c);
          const int n = sqlite3_column_bytes(s, c);
          // The length marks where a value ends: without it "ab", "c" and "a", "bc" would feed in
          // the same characters.
          h.AddValue(n);
          h.Add(p, static_cast<std::size_t>(n));
        }
      }
    }
  }
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) throw std::runtime_error(table + ": " + sqlite3_errstr(rc));
  return h.h;
}

// Shared by all hooked connections, which may run on different threads.
std::atomic<std::uint64_t> gStatements{0}, gCommits{0};

int OnTrace(unsigned, void*, void*, void* sql) {
  // Trigger programs are reported as "-- " comments: part of their statement.
  const char* text = static_cast<const char*>(sql);
  if (!(text && text[0] == '-' && text[1] == '-')) gStatements.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

int OnCommit(void*) {
  gCommits.fetch_add(1, std::memory_order_relaxed);
  // Zero lets the commit go ahead; any other value would turn it into a rollback.
  return 0;
}

int OnOpen(sqlite3* db, const char**, const void*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, OnTrace, nullptr);
  sqlite3_commit_hook(db, OnCommit, nullptr);
  return SQLITE_OK;
}

}  // namespace

TableHashes HashTables(sqlite3* db) {
  TableHashes out;
  // One read transaction: every table of the same state.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  try {
    for (auto& t : Tables(db)) out[t] = HashTable(db, t);
  } catch (...) {
    // Ends the transaction before the error travels on, so the caller gets the connection back
    // without one open.
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    throw;
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  return out;
}

TableHashes HashTables(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::string why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw std::runtime_error(path + ": " + why);
  }
  try {
    auto h = HashTables(db);
    sqlite3_close(db);
    return h;
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
}

std::string Differences(const TableHashes& a, const TableHashes& b) {
  std::string out;
  auto note = [&](const std::string& t) { out += (out.empty() ? "" : ", ") + t; };
  // The first pass notes tables that differ or are absent from b, the second those found only in
  // b, so no name appears twice.
  for (auto& [t, h] : a)
    if (auto it = b.find(t); it == b.end() || it->second != h) note(t);
  for (auto& [t, h] : b)
    if (!a.count(t)) note(t);
  return out;
}

void CountStatements() {
  static const bool installed = [] {
    // The static initialiser runs once, however often this is called. The cast is the function
    // type SQLite's interface asks for.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&OnOpen));
    return true;
  }();
  (void)installed;
}

SqlCounts Counted() { return {gStatements.load(), gCommits.load()}; }

}  // namespace bench
