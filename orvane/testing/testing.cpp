/*
 * Gives tests what they run against: temporary folders, encyclopedias loaded from the framework
 * folder, a running tool, and throwaway databases on a local PostgreSQL server. A test location is
 * a path in a temporary folder or a database on the process-wide server, and its owner clears it
 * away on destruction. A shell script starts and stops the server, whose folder tells the port in
 * a file. Setup failures throw, while failures to remove folders, databases or servers are
 * dropped. Raw queries go past the store and give rows as text in one form for both kinds.
 */
#include "orvane/testing/testing.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "orvane/store/postgres_store.h"

namespace orvane::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    path_ = fs::temp_directory_path() / ("nuvar-test-" + std::to_string(rd()));
    // Answers false when the folder already exists, so a folder is never shared; the loop then
    // tries another random number.
    if (fs::create_directory(path_)) return;
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form reports a failure instead of throwing, which a destructor must not do.
  fs::remove_all(path_, ec);
}

std::string FrameworkDir() {
  const char* dir = std::getenv("NUVAR_FRAMEWORK_DIR");
  if (!dir || !*dir) throw std::runtime_error("NUVAR_FRAMEWORK_DIR is not set");
  return dir;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteText(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

EncyclopediaPtr NewEncyclopedia(const std::string& path) {
  auto e = EncyclopediaImpl::Create(path);
  std::string defs = FrameworkDir() + "/definitions.xml";
  if (!e->MergeMetamodel(ReadText(defs), defs)) throw std::runtime_error(e->warnings().back());
  e->store().WriteFile("usrprops.txt", ReadText(FrameworkDir() + "/usrprops.txt"));
  e->LoadUserProperties();
  if (!e->warnings().empty()) throw std::runtime_error(e->warnings().back());
  return e;
}

std::optional<platform::AutomationError> RaisedBy(const std::function<void()>& call) {
  try {
    call();
  } catch (const platform::AutomationError& e) {
    return e;
  }
  return std::nullopt;
}

ToolFixture::ToolFixture(const TempDir& dir) {
  Home home{dir.File("home")};
  // The home is prepared before the tool is made on it, and the encyclopedia is attached before
  // the tool is registered, so whoever finds the tool finds it open.
  home.Prepare();
  tool = std::make_shared<Tool>(home);
  ency = NewEncyclopedia(dir.File("test.ency"));
  tool->Attach(ency);
  tool->Register();
}

ToolFixture::~ToolFixture() { tool->Unregister(); }

}  // namespace orvane::testing

// ---------------------------------------------------------------- both stores

namespace orvane::testing {

namespace {

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + command);
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // This is the wait status, not the bare exit code: on Linux a command that exits with 1 shows
  // here as 256.
  int status = pclose(p);
  if (status != 0) throw std::runtime_error("the test server: `" + command + "` failed (status " + std::to_string(status) + ")");
  return out;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

std::string Script() { return std::string(NUVAR_SOURCE_DIR) + "/scripts/local-postgres"; }

// Runs statements on a database; the rows as RawQuery gives them.
std::string PgQuery(const std::string& uri, const std::string& sql) {
  PGconn* c = PQconnectdb(uri.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::string msg = PQerrorMessage(c);
    PQfinish(c);
    throw std::runtime_error(uri + ": " + msg);
  }
  // Without this, libpq prints server notices to stderr.
  PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  std::string out, error;
  std::size_t from = 0;
  // Sends the statements one by one and stops at the first error. "SELECT 1; SELECT 2" is cut at
  // index 8 and goes on from 9. The cut is made at every semicolon, so a statement must hold none
  // inside a literal.
  while (from < sql.size() && error.empty()) {
    std::size_t end = sql.find(';', from);
    if (end == std::string::npos) end = sql.size();
    std::string statement = sql.substr(from, end - from);
    from = end + 1;
    if (statement.find_first_not_of(" \n\t") == std::string::npos) continue;
    PGresult* r = PQexec(c, statement.c_str());
    auto st = PQresultStatus(r);
    if (st == PGRES_TUPLES_OK) {
      for (int i = 0; i < PQntuples(r); ++i) {
        for (int j = 0; j < PQnfields(r); ++j)
          out += (j ? "|" : "") + std::string(PQgetisnull(r, i, j) ? "NULL" : PQgetvalue(r, i, j));
        out += '\n';
      }
    } else if (st != PGRES_COMMAND_OK) {
      // Copied because PQclear frees the result's text; throwing waits until the connection is
      // closed too.
      error = PQresultErrorMessage(r);
    }
    PQclear(r);
  }
  PQfinish(c);
  if (!error.empty()) throw std::runtime_error(error);
  return out;
}

}  // namespace

TestServer::TestServer(bool shared) {
  std::string folder;
  std::error_code ec;
  // The state file holds the path of a running server's folder. Without that file, or without a
  // port file in the folder, this object starts a server of its own.
  if (shared && fs::exists(NUVAR_TEST_PG_STATE, ec)) {
    folder = ReadText(NUVAR_TEST_PG_STATE);
    while (!folder.empty() && (folder.back() == '\n' || folder.back() == ' ')) folder.pop_back();
  }
  if (!folder.empty() && fs::exists(folder + "/port", ec)) {
    // The server the test run started.
    folder_ = folder;
    port_ = std::stoi(ReadText(folder_ + "/port"));
  } else {
    // Only a server started here is stopped by the destructor. That runs before the member dir_
    // removes the folder.
    own_ = true;
    dir_ = std::make_unique<TempDir>();
    folder_ = dir_->path().string();
    Start(0);
  }
  // The database URIs carry no password, so libpq takes it from this file. PGPASSWORD would win
  // over the file, hence its removal.
  setenv("PGPASSFILE", (folder_ + "/pgpass").c_str(), 1);
  unsetenv("PGPASSWORD");
}

void TestServer::Start(int port) {
  // Port 0 passes no port to the script; the one in use is read back from the port file.
  Shell(Script() + " start " + Quoted(folder_) + (port ? " " + std::to_string(port) : std::string()) + " 2>&1");
  port_ = std::stoi(ReadText(folder_ + "/port"));
}

TestServer::~TestServer() {
  if (!own_) return;
  try {
    Shell(Script() + " stop " + Quoted(folder_) + " 2>&1");
  } catch (const std::exception&) {
  }
}

TestServer& TestServer::Get() {
  static TestServer server(true);
  return server;
}

std::unique_ptr<TestServer> TestServer::Own() { return std::unique_ptr<TestServer>(new TestServer(false)); }

void TestServer::Restart() {
  Shell(Script() + " stop " + Quoted(folder_) + " 2>&1");
  // Keeps the old port, so URIs handed out before the restart still lead to the server.
  Start(port_);
}

std::string TestServer::NewDatabase() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  // Process id, counter and random number keep names apart between tests and parallel runs, as in
  // t4242_1_90321. Lower case matters: the unquoted name in CREATE DATABASE folds to it, while the
  // URI is taken literally.
  const std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" + std::to_string(rd() % 100000);
  const std::string base = "postgresql://nuvar@127.0.0.1:" + std::to_string(port_);
  PgQuery(base + "/postgres", "CREATE DATABASE " + name);
  return base + "/" + name;
}

void TestServer::DropDatabase(const std::string& uri) {
  const std::string name = uri.substr(uri.rfind('/') + 1);
  const std::string base = "postgresql://nuvar@127.0.0.1:" + std::to_string(port_);
  // Connects to the postgres database, as a session cannot drop the one it is in. FORCE ends
  // sessions still open on the dropped database.
  PgQuery(base + "/postgres", "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
}

TempLocation::TempLocation(StoreKind kind, const std::string& file) : kind_(kind) {
  location_ = kind == StoreKind::kSqlite ? dir_.File(file) : TestServer::Get().NewDatabase();
}

std::string TempLocation::Another(const std::string& file) {
  if (kind_ == StoreKind::kSqlite) return dir_.File(file);
  // The file name plays no part here: each call makes a new database, remembered for the
  // destructor to drop.
  more_.push_back(TestServer::Get().NewDatabase());
  return more_.back();
}

TempLocation::~TempLocation() {
  if (kind_ != StoreKind::kPostgres) return;
  try {
    TestServer::Get().DropDatabase(location_);
    for (auto& m : more_) TestServer::Get().DropDatabase(m);
  } catch (const std::exception&) {
  }
}

std::string RawQuery(const std::string& location, const std::string& sql) {
  if (IsDatabaseLocation(location)) return PgQuery(location, sql);
  sqlite3* db = nullptr;
  // Without the create flag, a missing file is an error and not a new empty database. The handle
  // needs closing even when opening fails.
  if (sqlite3_open_v2(location.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error(location + ": cannot be opened");
  }
  sqlite3_busy_timeout(db, 5000);
  std::string out;
  char* err = nullptr;
  int rc = sqlite3_exec(
      db, sql.c_str(),
      [](void* p, int n, char** values, char**) {
        auto& text = *static_cast<std::string*>(p);
        // Columns are joined as in PgQuery: the values 1 and null give "1|NULL".
        for (int i = 0; i < n; ++i) text += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
        text += '\n';
        return 0;
      },
      &out, &err);
  std::string msg = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error(msg);
  return out;
}

}  // namespace orvane::testing
