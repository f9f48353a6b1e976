// What the command benchmarks compare and count on an encyclopedia file:
// a hash of the rows of every table, and the statements and commits of every
// SQLite connection of the process.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <string>

namespace bench {

// A hash of each table of the file (every table but SQLite's own): every
// column of every row, rows sorted by all their columns, each value with its
// type. Raises std::runtime_error when the file cannot be read.
using TableHashes = std::map<std::string, std::uint64_t>;
TableHashes HashTables(sqlite3* db);
TableHashes HashTables(const std::string& path);
// The tables whose hashes differ (or that only one side has), comma-separated;
// empty when they agree.
std::string Differences(const TableHashes& a, const TableHashes& b);

// Statements run and transactions committed by every SQLite connection the
// process opens after CountStatements() was first called (statements of
// triggers and foreign-key actions are not counted apart).
struct SqlCounts {
  std::uint64_t statements = 0, commits = 0;
  SqlCounts operator-(const SqlCounts& o) const { return {statements - o.statements, commits - o.commits}; }
};
void CountStatements();
SqlCounts Counted();

}  // namespace bench
