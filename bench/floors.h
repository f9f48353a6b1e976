// The floors of the command benchmarks: each command's change made with bare
// SQLite and prepared statements, from the same reads the command's host calls
// make (each list, property and lock state of one object at a time), with one
// commit per definition the command saves and, on diagrams, one per symbol it
// creates with its placement. A floor leaves the same rows as the command on
// the same model (commands_bench compares the tables after both).
//
// The floors follow the commands on the models of the benchmarks; they do not
// repeat the commands' handling of names that differ only in letter case, of
// failures or of their logs, none of which changes rows there.
#pragma once

#include <sqlite3.h>

#include <string>

#include "orvane/model/metamodel.h"

namespace bench::floors {

// An encyclopedia file opened as the tool opens it for a command (read-write,
// foreign keys on, write-ahead log, synchronous NORMAL). Raises
// std::runtime_error when it cannot.
class Connection {
 public:
  explicit Connection(const std::string& path);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// The metamodel of an encyclopedia file as the tool reads it (with its user
// properties), for the sizes of new symbols and the properties copied.
orvane::Metamodel MetamodelOf(const std::string& path);

// The matrix commands, answered Yes to "Commit Changes?".
void UpdateIIMtoBIS(sqlite3* db);
void UpdateBIStoIIM(sqlite3* db);

// RefreshBIS_IM_Diagram of the BIS Interaction Model of that name, answered
// No to updating the matrix first.
void RefreshBIS_IM_Diagram(sqlite3* db, const orvane::Metamodel& meta, const std::string& diagram);

// ConvertBSItoBISI of the BS Interaction Model named source into a new BIS
// Interaction Model named target.
void ConvertBSItoBISI(sqlite3* db, const orvane::Metamodel& meta, const std::string& source, const std::string& target);

}  // namespace bench::floors
