// The PostgreSQL store of one encyclopedia in a database on a server (see
// postgres_store.cpp), and the choice between it and the SQLite store by the
// encyclopedia's location.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <string>

#include "orvane/store/store.h"

namespace orvane {

// The version of the encyclopedia tables in a database. Version 2 moves the
// objects' change counters; a database of version 1 is brought up to 2 when it
// is opened for writing (its counters start at 0).
inline constexpr int kPostgresSchemaVersion = 2;

// Create: makes the tables in the database the URI names (its current
// schema), which must hold no tables yet. Open: the database must hold an
// encyclopedia of this or an older schema. Anything else (no server, a refused
// connection, a wrong password, no encyclopedia, a newer one, tables of
// another program) is a StoreError naming the database and never a password;
// a URI that holds a password is refused before connecting (libpq takes it
// from PGPASSWORD or the password file, ~/.pgpass or PGPASSFILE).
// Options: readOnly refuses every write (the server's read-only
// transactions); busyTimeoutMs is how long a write waits for a row that
// another client's write holds (lock_timeout).
std::unique_ptr<Store> CreatePostgresStore(const std::string& uri, const StoreOptions& options = {});
std::unique_ptr<Store> OpenPostgresStore(const std::string& uri, const StoreOptions& options = {});
// Raises the StoreError that opening the URI would raise before connecting:
// one that cannot be read, or holds a password (the message shows the URI
// without it).
void CheckDatabaseLocation(const std::string& uri);
// Removes the encyclopedia's tables from the database of a PostgreSQL store
// (nothing for another store).
void DropPostgresEncyclopedia(Store& store);
// The connection of a PostgreSQL store (nullptr for another store), for
// benchmarks that set the store beside bare statements.
PGconn* PostgresConnection(Store& store);
// The round trips to the server a PostgreSQL store made so far (statements
// sent together in a pipeline are one); 0 for another store.
std::uint64_t PostgresRoundTrips(Store& store);

// Whether a location names a database on a server: a postgresql:// or
// postgres:// URI. Anything else is an encyclopedia file.
bool IsDatabaseLocation(const std::string& location);
// The store of a location, of either kind.
std::unique_ptr<Store> CreateStore(const std::string& location);
std::unique_ptr<Store> OpenStore(const std::string& location, const StoreOptions& options = {});

// Copies every object (with its ddid, properties, lists, fields, symbol
// placement and lock state), the file store and the store's settings from one
// store into another that holds no objects yet, in one transaction of dst.
struct CopyStats {
  long objects = 0;
  long files = 0;
};
CopyStats CopyStore(Store& src, Store& dst);

}  // namespace orvane
