// Test support: a temporary folder with a tool home and a fresh encyclopedia
// holding the framework metamodel (framework/ of the source tree, found
// through NUVAR_FRAMEWORK_DIR, which the build sets for every test).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvane/model/encyclopedia.h"
#include "orvane/store/store.h"
#include "orvane/tool/tool.h"

namespace orvane::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The framework folder of the source tree.
std::string FrameworkDir();

// A file's whole content (raises std::runtime_error when it cannot be read),
// and a file written whole with these bytes.
std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& bytes);

// Types of the framework metamodel that the tests use.
namespace types {
inline constexpr platform::Long kCell = 143;          // matrix cell (keyed)
inline constexpr platform::Long kInfoObject = 144;    // information object
inline constexpr platform::Long kBis = 147;           // Business Information Service
inline constexpr platform::Long kCriterion = 676;     // evaluation criterion ("Rating")
inline constexpr platform::Long kSymInfoObject = 598;
inline constexpr platform::Long kSymBis = 601;
inline constexpr platform::Long kSymBisContract = 602;
inline constexpr platform::Long kSymSolution = 616;
inline constexpr platform::Long kSymCellLine = 634;
inline constexpr platform::Long kBisModel = 157;      // diagram type
}  // namespace types

// A new encyclopedia file with the framework metamodel and user properties.
EncyclopediaPtr NewEncyclopedia(const std::string& path);

// A store that forwards every call to another one. A test derives from it and
// overrides the calls it wants to fail or watch; EncyclopediaImpl::Open takes it.
class ForwardingStore : public Store {
 public:
  explicit ForwardingStore(std::unique_ptr<Store> inner) : inner_(std::move(inner)) {}

  void Begin() override { inner_->Begin(); }
  void Commit() override { inner_->Commit(); }
  void Rollback() override { inner_->Rollback(); }
  void Refresh() override { inner_->Refresh(); }
  std::uint64_t View() override { return inner_->View(); }
  std::uint64_t IdentityView() override { return inner_->IdentityView(); }
  std::uint64_t RowsView() override { return inner_->RowsView(); }
  bool OwnChangesSince(std::uint64_t since, std::uint64_t until,
                       const std::function<void(const OwnChange&)>& each) override {
    return inner_->OwnChangesSince(since, until, each);
  }
  void Hold(Long ddid) override { inner_->Hold(ddid); }
  bool Resume(Long ddid) override { return inner_->Resume(ddid); }
  void Release() override { inner_->Release(); }
  void ReleaseBeforeRead() override { inner_->ReleaseBeforeRead(); }
  void EndsWithNextWrite() override { inner_->EndsWithNextWrite(); }
  void WritingInBulk(bool bulk) override { inner_->WritingInBulk(bulk); }
  Long InsertObject(const ObjectRow& row) override { return inner_->InsertObject(row); }
  void InsertObjectAt(const ObjectRow& row) override { inner_->InsertObjectAt(row); }
  std::optional<ObjectRow> GetObject(Long ddid) override { return inner_->GetObject(ddid); }
  std::optional<ObjectRow> GetObjectForUpdate(Long ddid) override { return inner_->GetObjectForUpdate(ddid); }
  std::vector<ObjectRow> GetObjectsForUpdate(std::vector<Long> ddids) override {
    return inner_->GetObjectsForUpdate(std::move(ddids));
  }
  void UpdateObject(const ObjectRow& row) override { inner_->UpdateObject(row); }
  std::int64_t Touch(Long ddid) override { return inner_->Touch(ddid); }
  bool OwnChanges(Long ddid, std::int64_t read, std::int64_t now) override { return inner_->OwnChanges(ddid, read, now); }
  void DeleteObject(Long ddid) override { inner_->DeleteObject(ddid); }
  std::vector<ObjectRow> FindAll(Long cls, Long type) override { return inner_->FindAll(cls, type); }
  std::vector<ObjectRow> AllObjects() override { return inner_->AllObjects(); }
  std::vector<ObjectRow> FindByPart(Long cls, Long type, const std::string& part) override {
    return inner_->FindByPart(cls, type, part);
  }
  std::vector<ObjectRow> FindByIdent(Long cls, Long type, const std::string& ident) override {
    return inner_->FindByIdent(cls, type, ident);
  }
  Long CountOfType(Long cls, Long type) override { return inner_->CountOfType(cls, type); }
  std::optional<std::string> GetProperty(Long ddid, const std::string& name) override {
    return inner_->GetProperty(ddid, name);
  }
  void DeleteProperty(Long ddid, const std::string& name) override { inner_->DeleteProperty(ddid, name); }
  void SetProperty(Long ddid, const std::string& name, const std::string& value) override {
    inner_->SetProperty(ddid, name, value);
  }
  std::vector<std::pair<std::string, std::string>> Properties(Long ddid) override { return inner_->Properties(ddid); }
  std::vector<ObjectRow> GetList(Long ddid, const std::string& prop) override { return inner_->GetList(ddid, prop); }
  void InsertList(Long ddid, const std::string& prop, const std::vector<Long>& targets) override {
    inner_->InsertList(ddid, prop, targets);
  }
  void SetList(Long ddid, const std::string& prop, const std::vector<Long>& targets) override {
    inner_->SetList(ddid, prop, targets);
  }
  std::vector<std::pair<std::string, std::vector<ObjectRow>>> ListsWithTargets(Long ddid) override {
    return inner_->ListsWithTargets(ddid);
  }
  ListRows ListsInOneBlock(Long ddid) override { return inner_->ListsInOneBlock(ddid); }
  std::vector<std::pair<std::string, std::vector<Long>>> Lists(Long ddid) override { return inner_->Lists(ddid); }
  std::vector<ObjectRow> Referrers(Long ddid) override { return inner_->Referrers(ddid); }
  std::vector<ObjectRow> Referenced(Long ddid) override { return inner_->Referenced(ddid); }
  std::optional<std::string> GetField(Long ddid, Long number) override { return inner_->GetField(ddid, number); }
  void SetField(Long ddid, Long number, const std::string& value) override { inner_->SetField(ddid, number, value); }
  void DeleteField(Long ddid, Long number) override { inner_->DeleteField(ddid, number); }
  std::vector<std::pair<Long, std::string>> Fields(Long ddid) override { return inner_->Fields(ddid); }
  void InsertSymbol(Long ddid, const SymbolRow& row) override { inner_->InsertSymbol(ddid, row); }
  std::optional<SymbolRow> GetSymbol(Long ddid) override { return inner_->GetSymbol(ddid); }
  void UpdateSymbol(Long ddid, const SymbolRow& row) override { inner_->UpdateSymbol(ddid, row); }
  std::vector<ObjectRow> SymbolsOf(Long diagram, Long type, const std::string& name) override {
    return inner_->SymbolsOf(diagram, type, name);
  }
  std::vector<ObjectRow> ChildSymbols(Long parent) override { return inner_->ChildSymbols(parent); }
  Long CountSymbols(Long diagram, Long type) override { return inner_->CountSymbols(diagram, type); }
  std::vector<ObjectRow> SymbolsOfDefinition(Long definition) override {
    return inner_->SymbolsOfDefinition(definition);
  }
  bool FileExists(const std::string& name) override { return inner_->FileExists(name); }
  std::optional<std::string> ReadFile(const std::string& name) override { return inner_->ReadFile(name); }
  void WriteFile(const std::string& name, const std::string& content) override { inner_->WriteFile(name, content); }
  bool DeleteFile(const std::string& name) override { return inner_->DeleteFile(name); }
  std::vector<std::string> Files() override { return inner_->Files(); }
  std::optional<std::string> GetMeta(const std::string& key) override { return inner_->GetMeta(key); }
  void SetMeta(const std::string& key, const std::string& value) override { inner_->SetMeta(key, value); }
  bool ReadOnly() override { return inner_->ReadOnly(); }
  std::optional<std::string> Damage() override { return inner_->Damage(); }
  void CheckIntegrity() override { inner_->CheckIntegrity(); }
  std::vector<std::string> MetaKeys() override { return inner_->MetaKeys(); }
  Long LastDdid() override { return inner_->LastDdid(); }
  void KeepDdidsAbove(Long ddid) override { inner_->KeepDdidsAbove(ddid); }
  std::uint64_t Statements() override { return inner_->Statements(); }

 protected:
  Store& inner() { return *inner_; }

 private:
  std::unique_ptr<Store> inner_;
};

// The automation error a call raises, or nothing when it returns normally.
// Other exceptions pass through.
std::optional<platform::AutomationError> RaisedBy(const std::function<void()>& call);

// A running tool with its home in dir, registered under "Orv2001.Application",
// with a new encyclopedia open.
struct ToolFixture {
  explicit ToolFixture(const TempDir& dir);
  ~ToolFixture();
  std::shared_ptr<Tool> tool;
  EncyclopediaPtr ency;
};

}  // namespace orvane::testing

namespace orvane::testing {

// The two stores an encyclopedia can live in; suites that hold for both are
// parameterised by it (store_kinds.h).
enum class StoreKind { kSqlite, kPostgres };
inline const StoreKind kStoreKinds[] = {StoreKind::kSqlite, StoreKind::kPostgres};
inline const char* KindName(StoreKind k) { return k == StoreKind::kSqlite ? "Sqlite" : "Postgres"; }

// The PostgreSQL server of the tests. A test run through ctest uses the one
// its fixture started (the folder named in the file NUVAR_TEST_PG_STATE
// names); a test program run alone starts one of its own in a temporary
// folder on the first call, and stops it when it ends. A server that cannot
// be started fails the test (std::runtime_error), it never skips it.
// (NUVAR_TEST_PG_STATE, set by the build, names the file.)
// Every database it makes is dropped again when the test's location goes.
class TestServer {
 public:
  static TestServer& Get();
  // A server of the caller's own (one it may stop and restart).
  static std::unique_ptr<TestServer> Own();
  // A new empty database: its postgresql:// URI.
  std::string NewDatabase();
  void DropDatabase(const std::string& uri);
  // Stops the server and starts it again on the same port (the restart of a
  // server in the middle of a command).
  void Restart();
  std::string folder() const { return folder_; }
  int port() const { return port_; }
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

 private:
  explicit TestServer(bool shared);
  void Start(int port);
  std::string folder_;
  int port_ = 0;
  bool own_ = false;
  std::unique_ptr<TempDir> dir_;
};

// Where a test's encyclopedia goes: a file in a temporary folder, or a new
// database on the test server (dropped again at the end).
class TempLocation {
 public:
  explicit TempLocation(StoreKind kind, const std::string& file = "test.ency");
  ~TempLocation();
  TempLocation(const TempLocation&) = delete;
  TempLocation& operator=(const TempLocation&) = delete;
  const std::string& location() const { return location_; }
  operator const std::string&() const { return location_; }
  StoreKind kind() const { return kind_; }
  // Another location of the same kind, for a second encyclopedia.
  std::string Another(const std::string& file);
  const TempDir& dir() const { return dir_; }

 private:
  StoreKind kind_;
  TempDir dir_;
  std::string location_;
  std::vector<std::string> more_;
};

// The rows of SQL statements (separated by ";" at the ends of lines or of the
// text), one line each with the columns joined by "|", read through a
// connection of their own: on an encyclopedia file with SQLite, on a database
// with libpq. NULL reads "NULL".
std::string RawQuery(const std::string& location, const std::string& sql);

}  // namespace orvane::testing
