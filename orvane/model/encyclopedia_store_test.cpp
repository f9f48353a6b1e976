// The encyclopedia store: which files open, and that every Create*, save and
// Delete is one transaction (faults injected at each store write in turn).
#include "orvane/store/store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>

#include "orvane/model/encyclopedia.h"
#include "orvane/store/postgres.h"
#include "orvane/store/postgres_store.h"
#include "orvane/store/row_memory.h"
#include "orvane/testing/store_kinds.h"
#include "orvane/testing/testing.h"

namespace orvane {
namespace {

using host::Variant;
using testing::RaisedBy;
using namespace testing::types;

constexpr Long kErrOpen = static_cast<Long>(0x80042004);

// The rows of a query, one line each, read through a connection of its own.
std::string Query(const std::string& location, const std::string& sql) { return testing::RawQuery(location, sql); }

// Makes a definition of a type, `name` in each of its name columns; its ddid.
Long MakeDefinition(Store& store, Long type, const std::string& name) {
  ObjectRow row;
  row.cls = host::kClassDefinition;
  row.type = type;
  row.name = row.ident = row.part = name;
  return store.InsertObject(row);
}

// Everything the encyclopedia holds.
std::string Dump(const std::string& path) {
  return Query(path,
               "SELECT 'o', * FROM objects ORDER BY ddid;"
               "SELECT 's', * FROM symbols ORDER BY ddid;"
               "SELECT 'p', * FROM props ORDER BY ddid, name;"
               "SELECT 'l', * FROM lists ORDER BY ddid, prop, pos;"
               "SELECT 'f', * FROM fields ORDER BY ddid, num;"
               "SELECT 'file', * FROM files ORDER BY fold;"
               "SELECT 'm', * FROM meta ORDER BY key;");
}

// A dump with the ddids numbered 1, 2, ... in their order: a server's
// sequence gives a ddid once even when the transaction that took it rolls
// back, so that a repeated operation makes the same objects under other ddids.
std::string Renumbered(const std::string& dump) {
  std::vector<std::string> lines;
  std::stringstream in(dump);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  auto fields = [](const std::string& line) {
    std::vector<std::string> out;
    std::stringstream f(line);
    for (std::string field; std::getline(f, field, '|');) out.push_back(field);
    return out;
  };
  std::map<std::string, std::string> rank;
  for (auto& line : lines)
    if (line.rfind("o|", 0) == 0) rank.emplace(fields(line)[1], std::to_string(rank.size() + 1));
  auto map = [&](std::string& v) {
    if (auto it = rank.find(v); it != rank.end()) v = it->second;
  };
  // The columns that hold ddids, by the row's tag.
  const std::map<std::string, std::vector<std::size_t>> columns = {
      {"o", {1}}, {"s", {1, 2, 3, 4, 5, 6, 7}}, {"p", {1}}, {"l", {1, 4}}, {"f", {1}}};
  std::string out;
  for (auto& line : lines) {
    auto f = fields(line);
    auto c = f.empty() ? columns.end() : columns.find(f[0]);
    if (c != columns.end()) {
      for (std::size_t i : c->second)
        if (i < f.size()) map(f[i]);
      if (f[0] == "o" && f.size() > 5) {
        // A keyed identity: the key entries' ddids between separators.
        std::string ident, part;
        std::stringstream parts(f[5]);
        bool first = true;
        for (; std::getline(parts, part, '\x1f'); first = false) {
          if (!first) ident += '\x1f';
          if (!first) map(part);
          ident += part;
        }
        if (!f[5].empty() && f[5].back() == '\x1f') ident += '\x1f';
        f[5] = ident;
      }
      line.clear();
      for (std::size_t i = 0; i < f.size(); ++i) line += (i ? "|" : "") + f[i];
    }
    out += line + "\n";
  }
  return out;
}

// ---------------------------------------------------------------- opening

TEST(OpeningAFile, OnlyAnEncyclopediaOfThisSchemaOrOlderOpensAndNothingElseIsTouched) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
    std::string reason;  // the description after "<path>: "
  };
  const Case cases[] = {
      {"a text file", [](const std::string& p) { testing::WriteText(p, "Name,Type\nOrder,144\n"); },
       "not an encyclopedia (file is not a database)"},
      {"a database of another program",
       [](const std::string& p) {
         sql::Db db(p, true);
         db.Exec("CREATE TABLE t(x); INSERT INTO t VALUES (1)");
       },
       "not an encyclopedia (it was not made by this tool)"},
      {"an empty file", [](const std::string& p) { testing::WriteText(p, ""); },
       "not an encyclopedia (it was not made by this tool)"},
      {"a missing file", [](const std::string&) {}, "no such encyclopedia file"},
      {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }, "no such encyclopedia file"},
      {"a newer schema",
       [](const std::string& p) {
         testing::NewEncyclopedia(p).reset();
         sql::Db db(p, false);
         db.Exec("PRAGMA user_version = " + std::to_string(kSchemaVersion + 1));
       },
       "made by a newer version of the tool (schema " + std::to_string(kSchemaVersion + 1) +
           ", this tool reads up to " + std::to_string(kSchemaVersion) + ")"},
      {"an encyclopedia without its metamodel", [](const std::string& p) { CreateSqliteStore(p).reset(); },
       "not an encyclopedia (no metamodel)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const std::string path = dir.File("model.ency");
    c.make(path);
    const bool isFile = std::filesystem::is_regular_file(path);
    const std::string before = isFile ? testing::ReadText(path) : "";
    auto e = RaisedBy([&] { EncyclopediaImpl::Open(path); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->number, kErrOpen);
    EXPECT_EQ(e->description, path + ": " + c.reason);
    if (isFile) {
      EXPECT_EQ(testing::ReadText(path), before);
    }
  }
}

TEST(OpeningAFile, CreateRefusesAnExistingFileAndAnOlderSchemaOpens) {
  testing::TempDir dir;
  const std::string path = dir.File("model.ency");
  testing::WriteText(path, "keep me");
  auto e = RaisedBy([&] { EncyclopediaImpl::Create(path); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description, path + ": the file exists already");
  EXPECT_EQ(testing::ReadText(path), "keep me");

  const std::string older = dir.File("older.ency");
  testing::NewEncyclopedia(older)->CreateDefinition("Order", kInfoObject);
  sql::Db(older, false).Exec("PRAGMA user_version = 0");
  auto ency = EncyclopediaImpl::Open(older);
  EXPECT_EQ(ency->GetFilteredDefinitions("Order", kInfoObject)->Count(), 1);
  EXPECT_EQ(ency->FullName(), older);
}

TEST(OpeningAFile, AnEncyclopediaIsInWalModeWithItsReferencesEnforced) {
  testing::TempDir dir;
  const std::string path = dir.File("model.ency");
  auto ency = testing::NewEncyclopedia(path);
  EXPECT_EQ(Query(path, "PRAGMA journal_mode"), "wal\n");
  // Foreign keys are on in the tool's connection: a list entry to a missing
  // definition is refused.
  const Long bis = ency->CreateDefinition("Take Order", kBis)->ddid();
  auto e = RaisedBy([&] { ency->store().SetList(bis, "Inputs", {9999}); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description, "FOREIGN KEY constraint failed");
  ency.reset();
  ency = EncyclopediaImpl::Open(path);
  e = RaisedBy([&] { ency->store().SetList(bis, "Inputs", {9999}); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description, "FOREIGN KEY constraint failed");
}

// ---------------------------------------------------------------- opening a database

// The tables of the database's current schema, and everything they hold.
std::string Tables(const std::string& uri) {
  return Query(uri, "SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables WHERE schemaname = current_schema()");
}

TEST(OpeningADatabase, OnlyAnEncyclopediaOfThisSchemaOrOlderOpensAndNothingIsCreatedOrChanged) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& uri)> make;  // answers the location to open
    std::string reason;  // the description after "<location>: "
  };
  const std::string port = std::to_string(testing::TestServer::Get().port());
  const Case cases[] = {
      {"no server there", [](const std::string&) { return std::string("postgresql://nuvar@127.0.0.1:1/sales"); },
       "cannot connect to the database server: connection to server at \"127.0.0.1\", port 1 failed: Connection "
       "refused Is the server running on that host and accepting TCP/IP connections?"},
      {"a database that does not exist",
       [&](const std::string&) { return "postgresql://nuvar@127.0.0.1:" + port + "/no_such_database"; },
       "cannot connect to the database server: connection to server at \"127.0.0.1\", port " + port +
           " failed: FATAL: database \"no_such_database\" does not exist"},
      {"a database without tables", [](const std::string& uri) { return uri; },
       "the database holds no encyclopedia (nuvar init makes one)"},
      {"a database of another program",
       [](const std::string& uri) {
         Query(uri, "CREATE TABLE customers(id integer); INSERT INTO customers VALUES (1)");
         return uri;
       },
       "not an encyclopedia (the database holds tables of another program)"},
      {"a newer schema",
       [](const std::string& uri) {
         testing::NewEncyclopedia(uri).reset();
         Query(uri, "UPDATE orvane_schema SET version = " + std::to_string(kPostgresSchemaVersion + 1));
         return uri;
       },
       "made by a newer version of the tool (schema " + std::to_string(kPostgresSchemaVersion + 1) +
           ", this tool reads up to " + std::to_string(kPostgresSchemaVersion) + ")"},
      {"an encyclopedia without its metamodel",
       [](const std::string& uri) {
         CreatePostgresStore(uri).reset();
         return uri;
       },
       "not an encyclopedia (no metamodel)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempLocation where(testing::StoreKind::kPostgres);
    const std::string location = c.make(where);
    const bool reachable = location == where.location();
    const std::string before = reachable ? Tables(location) + Query(location, "SELECT count(*) FROM pg_class") : "";
    auto e = RaisedBy([&] { EncyclopediaImpl::Open(location); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->number, kErrOpen);
    EXPECT_EQ(e->description, location + ": " + c.reason);
    if (reachable) {
      EXPECT_EQ(Tables(location) + Query(location, "SELECT count(*) FROM pg_class"), before);
    }
  }
}

TEST(OpeningADatabase, APasswordIsNeverTakenFromTheLocationNorShownAndAWrongOneIsRefused) {
  testing::TempLocation where(testing::StoreKind::kPostgres);
  testing::NewEncyclopedia(where).reset();
  const std::string port = std::to_string(testing::TestServer::Get().port());
  const std::string db = where.location().substr(where.location().rfind('/') + 1);
  for (const std::string& location : {"postgresql://nuvar:s3cr3t@127.0.0.1:" + port + "/" + db,
                                      "postgresql://nuvar@127.0.0.1:" + port + "/" + db + "?password=s3cr3t"}) {
    SCOPED_TRACE(location);
    for (auto call : {+[](const std::string& l) { EncyclopediaImpl::Open(l); },
                      +[](const std::string& l) { EncyclopediaImpl::Create(l); }}) {
      auto e = RaisedBy([&] { call(location); });
      ASSERT_TRUE(e);
      EXPECT_EQ(e->number, kErrOpen);
      EXPECT_EQ(e->description, "postgresql://nuvar@127.0.0.1:" + port + "/" + db +
                                    ": a password may not be given in the database location (give it in PGPASSWORD or "
                                    "~/.pgpass)");
    }
  }
  setenv("PGPASSWORD", "s3cr3t", 1);  // before the password file
  auto e = RaisedBy([&] { EncyclopediaImpl::Open(where); });
  unsetenv("PGPASSWORD");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description, where.location() + ": cannot connect to the database server: connection to server at "
                                                "\"127.0.0.1\", port " + port +
                                " failed: FATAL: password authentication failed for user \"nuvar\"");
  EXPECT_EQ(EncyclopediaImpl::Open(where)->FullName(), where.location());
}

TEST(OpeningADatabase, CreateTakesOnlyADatabaseWithoutTablesAndAnOlderSchemaOpens) {
  testing::TempLocation where(testing::StoreKind::kPostgres);
  testing::NewEncyclopedia(where)->CreateDefinition("Order", kInfoObject);
  const std::string before = Dump(where);
  auto e = RaisedBy([&] { EncyclopediaImpl::Create(where); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number, kErrOpen);
  EXPECT_EQ(e->description, where.location() + ": the database holds an encyclopedia already");
  EXPECT_EQ(Dump(where), before);

  const std::string other = where.Another("other");
  Query(other, "CREATE TABLE customers(id integer)");
  e = RaisedBy([&] { EncyclopediaImpl::Create(other); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description, other + ": the database holds tables of another program");
  EXPECT_EQ(Tables(other), "customers\n");

  Query(where, "UPDATE orvane_schema SET version = 0");
  auto ency = EncyclopediaImpl::Open(where);
  EXPECT_EQ(ency->GetFilteredDefinitions("Order", kInfoObject)->Count(), 1);
}

// ---------------------------------------------------------------- transactions

// Fails the n-th write (or commit) that reaches it, once.
class FaultyStore final : public testing::ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;
  int failAt = 0;  // from 1; 0: no faults
  int count = 0;
  bool fired = false;

  void Commit() override {
    Fault("Commit");
    ForwardingStore::Commit();
  }
  Long InsertObject(const ObjectRow& r) override {
    Fault("InsertObject");
    return ForwardingStore::InsertObject(r);
  }
  void UpdateObject(const ObjectRow& r) override {
    Fault("UpdateObject");
    ForwardingStore::UpdateObject(r);
  }
  void DeleteObject(Long d) override {
    Fault("DeleteObject");
    ForwardingStore::DeleteObject(d);
  }
  void SetProperty(Long d, const std::string& n, const std::string& v) override {
    Fault("SetProperty");
    ForwardingStore::SetProperty(d, n, v);
  }
  void SetList(Long d, const std::string& p, const std::vector<Long>& t) override {
    Fault("SetList");
    ForwardingStore::SetList(d, p, t);
  }
  void SetField(Long d, Long n, const std::string& v) override {
    Fault("SetField");
    ForwardingStore::SetField(d, n, v);
  }
  void InsertSymbol(Long d, const SymbolRow& r) override {
    Fault("InsertSymbol");
    ForwardingStore::InsertSymbol(d, r);
  }
  void UpdateSymbol(Long d, const SymbolRow& r) override {
    Fault("UpdateSymbol");
    ForwardingStore::UpdateSymbol(d, r);
  }
  void WriteFile(const std::string& n, const std::string& c) override {
    Fault("WriteFile");
    ForwardingStore::WriteFile(n, c);
  }
  void SetMeta(const std::string& k, const std::string& v) override {
    Fault("SetMeta");
    ForwardingStore::SetMeta(k, v);
  }

 private:
  void Fault(const char* call) {
    if (failAt && ++count == failAt) {
      fired = true;
      throw StoreError(SQLITE_IOERR, std::string("disk I/O error (injected in ") + call + ")");
    }
  }
};

// An operation on a prepared encyclopedia: prepare makes what it needs and
// answers the operation.
struct Scenario {
  const char* what;
  std::function<std::function<void()>(EncyclopediaImpl&)> prepare;
};

struct Outcome {
  bool fired = false;
  std::optional<platform::AutomationError> error;
  std::string before, afterOp, final;
  std::string integrity;
};

// Runs a scenario with the n-th write failing; after a failure the operation
// is run again without faults, then one more definition is created.
Outcome RunWithFault(testing::StoreKind kind, const Scenario& s, int failAt) {
  testing::TempLocation where(kind, "model.ency");
  const std::string& path = where;
  testing::NewEncyclopedia(path).reset();
  auto faulty = std::make_unique<FaultyStore>(OpenStore(path));
  FaultyStore* store = faulty.get();
  auto ency = EncyclopediaImpl::Open(std::move(faulty), path);
  auto op = s.prepare(*ency);
  Outcome out;
  out.before = Dump(path);
  store->failAt = failAt;
  out.error = RaisedBy(op);
  out.fired = store->fired;
  store->failAt = 0;
  out.afterOp = Dump(path);
  if (out.fired) op();
  ency->CreateDefinition("After", kInfoObject);
  op = nullptr;  // its objects hold the encyclopedia
  ency.reset();
  out.final = Renumbered(Dump(path));
  // The server enforces references itself; a file is checked.
  if (kind == testing::StoreKind::kSqlite) out.integrity = Query(path, "PRAGMA integrity_check; PRAGMA foreign_key_check;");
  return out;
}

class Transactions : public testing::StoreTest {};

TEST_P(Transactions, AFailedWriteLeavesNothingAndTheOperationCanBeRepeated) {
  const Scenario scenarios[] = {
      {"CreateDefinition of a cell with new keys",
       [](EncyclopediaImpl& e) -> std::function<void()> {
         return [&e] { e.CreateDefinition("Take Order.Order.MatrixCell", kCell); };
       }},
      {"save of properties, lists and fields",
       [](EncyclopediaImpl& e) -> std::function<void()> {
         auto bis = e.CreateDefinition("Take Order", kBis);
         bis->setProperty("Description", Variant("Takes orders"));
         bis->setProperty("Reference", Variant("BIS-01"));
         bis->setProperty("Inputs", Variant("Order,Invoice"));
         bis->setProperty("Outputs", Variant("Invoice"));
         bis->SetField(20, Variant("field"));
         return [bis] { bis->save(); };
       }},
      {"save of a keyed definition taking its identity",
       [](EncyclopediaImpl& e) -> std::function<void()> {
         auto cell = e.CreateDefinition("MatrixCell", kCell);
         cell->setProperty("RowDefinition", Variant("Take Order"));
         cell->setProperty("ColumnDefinition", Variant("Order"));
         cell->setProperty("Description", Variant("Get"));
         return [cell, &e] {
           cell->save();
           // The identity is stored: the cell is found by its qualified name.
           if (e.GetFilteredDefinitions("Take Order.Order.MatrixCell", kCell)->Count() != 1)
             throw std::runtime_error("the saved cell is not found by its qualified name");
         };
       }},
      {"CreateSymbol with its definition",
       [](EncyclopediaImpl& e) -> std::function<void()> {
         e.CreateDefinition("Take Order", kBis);
         auto dgm = e.CreateDiagram("Order Handling BIS", kBisModel);
         return [dgm] { dgm->CreateSymbol("Take Order", Variant(kSymBis)); };
       }},
      {"Delete of a diagram with symbols",
       [](EncyclopediaImpl& e) -> std::function<void()> {
         auto dgm = e.CreateDiagram("Order Handling BIS", kBisModel);
         auto a = dgm->CreateSymbol("Take Order", Variant(kSymBis));
         auto line = dgm->CreateSymbol("Flow", Variant(kSymBisContract));
         a->ConnectTo(line);
         return [dgm] { dgm->Delete(); };
       }},
      {"Delete of a definition that lists refer to",
       [](EncyclopediaImpl& e) -> std::function<void()> {
         auto bis = e.CreateDefinition("Take Order", kBis);
         bis->setProperty("Inputs", Variant("Order"));
         bis->save();
         auto order = e.GetFilteredDefinitions("Order", kInfoObject)->Item(1);
         return [order] { order->Delete(); };
       }},
  };
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.what);
    const Outcome clean = RunWithFault(kind(), s, 0);
    ASSERT_FALSE(clean.error) << clean.error->description;
    int n = 1;
    for (;; ++n) {
      SCOPED_TRACE("write " + std::to_string(n) + " fails");
      const Outcome o = RunWithFault(kind(), s, n);
      if (!postgres()) {
        EXPECT_EQ(o.integrity, "ok\n");
      }
      if (!o.fired) {
        EXPECT_FALSE(o.error);
        EXPECT_EQ(o.final, clean.final);
        break;
      }
      ASSERT_TRUE(o.error) << "the injected failure did not reach the caller as an automation error";
      EXPECT_NE(o.error->description.find("(injected in "), std::string::npos) << o.error->description;
      EXPECT_EQ(o.afterOp, o.before);  // nothing of the failed operation is stored
      EXPECT_EQ(o.final, clean.final);  // and repeating it gives what it gives at once
      if (n > 40) {
        ADD_FAILURE() << "faults keep firing";
        break;
      }
    }
    EXPECT_GT(n, 1) << "the operation wrote nothing";
  }
}

// The description of a list entry refused for naming no object.
std::string MissingEntryError(testing::StoreKind kind, Long target) {
  if (kind == testing::StoreKind::kSqlite) return "FOREIGN KEY constraint failed";
  return "insert or update on table \"lists\" violates foreign key constraint \"lists_target_fkey\" (Key (target)=(" +
         std::to_string(target) + ") is not present in table \"objects\".)";
}

// The rows a write locks come once each, in ddid order, whatever the count
// asked (a few go one way to the server, many another), with duplicates and
// ddids of no object.
TEST_P(Transactions, RowsLockedForUpdateComeOnceEachInDdidOrderHoweverMany) {
  testing::TempLocation where(kind(), "model.ency");
  auto ency = testing::NewEncyclopedia(where);
  std::vector<Long> made;
  for (int i = 0; i < 12; ++i) made.push_back(ency->CreateDefinition("Step " + std::to_string(i), kBis)->ddid());
  const Long none = made.back() + 1000;
  for (std::size_t count : {1u, 2u, 7u, 8u, 9u, 12u}) {
    std::vector<Long> asked(made.rbegin(), made.rbegin() + count);  // newest first
    asked.push_back(asked.front());
    asked.push_back(none);
    std::vector<Long> expected(made.end() - count, made.end());
    Store& store = ency->store();
    StoreTransaction t(store);
    std::vector<Long> got;
    for (const ObjectRow& row : store.GetObjectsForUpdate(asked)) {
      got.push_back(row.ddid);
      const auto at = std::find(made.begin(), made.end(), row.ddid) - made.begin();
      EXPECT_EQ(row.name, "Step " + std::to_string(at)) << count;
    }
    EXPECT_EQ(got, expected) << count << " asked";
    t.Commit();
  }
  // Answered into rows held from before (more or fewer, with other texts),
  // the rows are the same, every field of them.
  std::vector<ObjectRow> into(3);
  into[0].ddid = made[0], into[0].name = into[0].ident = std::string(40, 'x'), into[0].checkedOutBy = "ann";
  into[2].frozenBy = "bob", into[2].lock = 2, into[2].changes = 9;
  for (std::size_t count : {12u, 1u, 9u, 2u}) {
    std::vector<Long> asked(made.rbegin(), made.rbegin() + count);
    asked.push_back(none);
    Store& store = ency->store();
    StoreTransaction t(store);
    const std::vector<ObjectRow> expected = store.GetObjectsForUpdate(asked);
    store.GetObjectsForUpdateInto(asked, into);
    ASSERT_EQ(into.size(), expected.size()) << count;
    for (std::size_t i = 0; i < into.size(); ++i) {
      const ObjectRow &a = into[i], &b = expected[i];
      EXPECT_EQ(std::tie(a.ddid, a.cls, a.type, a.name, a.ident, a.part, a.checkedOutBy, a.lock, a.frozenBy, a.changes),
                std::tie(b.ddid, b.cls, b.type, b.name, b.ident, b.part, b.checkedOutBy, b.lock, b.frozenBy, b.changes))
          << count << " asked, row " << i;
    }
    t.Commit();
  }
}

// A list rewritten in a write transaction that locked its object ends with
// exactly the new entries, whether the store knew the list as stored (and
// writes only what differs) or another client changed it meanwhile.
TEST_P(Transactions, AListRewrittenUnderItsObjectsLockEndsWithExactlyTheNewEntries) {
  testing::TempLocation where(kind(), "model.ency");
  auto ency = testing::NewEncyclopedia(where);
  std::vector<Long> t;
  for (int i = 0; i < 6; ++i) t.push_back(ency->CreateDefinition("Info " + std::to_string(i), kInfoObject)->ddid());
  const Long a = ency->CreateDefinition("Take Order", kBis)->ddid();
  Store& store = ency->store();
  auto other = OpenStore(where);
  const std::vector<Long> first = {t[0], t[1], t[2]};
  struct Case {
    const char* what;
    std::vector<Long> next;
    bool changedElsewhere;
  };
  const Case cases[] = {
      {"the same", first, false},
      {"one in the middle changed", {t[0], t[4], t[2]}, false},
      {"shorter", {t[0]}, false},
      {"longer", {t[0], t[1], t[2], t[3], t[5]}, false},
      {"emptied", {}, false},
      {"reordered and longer", {t[2], t[1], t[0], t[3]}, false},
      {"changed by another client after it was read", {t[0], t[4], t[2]}, true},
  };
  auto ddids = [](const std::vector<ObjectRow>& rows) {
    std::vector<Long> out;
    for (const ObjectRow& r : rows) out.push_back(r.ddid);
    return out;
  };
  // Reads the list as stored (so that the store knows it), then rewrites it
  // in a transaction that locked its object; another client finds the new
  // entries, numbered from 1 as a rewrite of them all leaves them.
  auto rewrite = [&](const std::vector<Long>& stored, const std::vector<Long>& next, const std::string& what,
                     const std::function<void()>& meanwhile) {
    store.Refresh();
    ASSERT_EQ(ddids(store.GetList(a, "Inputs")), stored) << what;
    store.ListsWithTargets(a);
    ASSERT_TRUE(store.GetObject(a)) << what;
    if (meanwhile) meanwhile();
    {
      StoreTransaction tx(store);
      ASSERT_EQ(store.GetObjectsForUpdate({a}).size(), 1u);
      store.SetList(a, "Inputs", next);
      tx.Commit();
    }
    other->Refresh();
    EXPECT_EQ(ddids(other->GetList(a, "Inputs")), next) << what;
    std::string positions;
    for (std::size_t i = 1; i <= next.size(); ++i) positions += std::to_string(i) + "\n";
    EXPECT_EQ(Query(where, "SELECT pos FROM lists WHERE ddid = " + std::to_string(a) + " ORDER BY pos"), positions)
        << what;
  };
  for (const Case& c : cases) {
    store.SetList(a, "Inputs", first);
    rewrite(first, c.next, c.what, [&] {
      if (c.changedElsewhere) other->SetList(a, "Inputs", {t[5], t[5], t[1], t[3]});
    });
  }

  // An entry's object deleted leaves a gap in the stored positions: the list
  // rewritten, changed or not, ends numbered from 1 all the same.
  struct Gap {
    const char* what;
    std::vector<Long> next;
  };
  const Gap gaps[] = {{"the same as left", {t[0], t[2]}}, {"changed and longer", {t[0], t[3], t[4]}}};
  for (const Gap& g : gaps) {
    const Long gone = ency->CreateDefinition(std::string("Gone ") + g.what, kInfoObject)->ddid();
    store.SetList(a, "Inputs", {t[0], gone, t[2]});
    store.DeleteObject(gone);
    rewrite({t[0], t[2]}, g.next, g.what, {});
  }
}

// Properties written together are stored exactly as written one by one: any
// text, an empty value, a value that replaces a stored one.
TEST_P(Transactions, PropertiesWrittenTogetherAreStoredAsWrittenOneByOne) {
  testing::TempLocation where(kind(), "model.ency");
  auto ency = testing::NewEncyclopedia(where);
  const Long a = ency->CreateDefinition("Take Order", kBis)->ddid();
  Store& store = ency->store();
  store.SetProperty(a, "Description", "before");
  store.SetProperty(a, "Kept", "kept");
  const std::map<std::string, std::string> written = {
      {"Description", "after"},
      {"Quoted", "say \"yes\", {braces}, back\\slash"},
      {"Empty", ""},
      {"Text with, comma", "NULL"},
      {"Umlaut", "Gr\u00f6\u00dfe \xe2\x82\xac"},
  };
  {
    StoreTransaction t(store);
    store.SetProperties(a, written);
    t.Commit();
  }
  std::map<std::string, std::string> expected = written;
  expected["Kept"] = "kept";
  auto stored = [](Store& s, Long ddid) {
    auto props = s.Properties(ddid);
    return std::map<std::string, std::string>(props.begin(), props.end());
  };
  EXPECT_EQ(stored(store, a), expected);
  auto other = OpenStore(where);
  EXPECT_EQ(stored(*other, a), expected);
  // Written alone, outside a transaction, one property goes as SetProperty does.
  store.SetProperties(a, {{"Kept", "changed"}});
  expected["Kept"] = "changed";
  EXPECT_EQ(stored(*OpenStore(where), a), expected);
}

TEST_P(Transactions, AConstraintFailureInTheMiddleOfSaveLeavesNothing) {
  // The entry's definition goes between setProperty and save: the list write
  // fails after the properties were written in the same transaction.
  testing::TempLocation where(kind(), "model.ency");
  const std::string& path = where;
  auto ency = testing::NewEncyclopedia(path);
  auto bis = ency->CreateDefinition("Take Order", kBis);
  bis->setProperty("Description", Variant("Takes orders"));
  bis->setProperty("Inputs", Variant("Order"));
  auto order = ency->GetFilteredDefinitions("Order", kInfoObject)->Item(1);
  const Long orderId = order->ddid();
  order->Delete();
  const std::string before = Dump(path);
  auto e = RaisedBy([&] { bis->save(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number, kErrStore);
  EXPECT_EQ(e->description, MissingEntryError(kind(), orderId));
  EXPECT_EQ(Dump(path), before);
  EXPECT_EQ(ency->GetDefinitionById(Variant(bis->ddid()))->GetProperty("Description"), "");
  ency->CreateDefinition("After", kInfoObject);  // no transaction was left open
  ency.reset();
  EXPECT_EQ(Query(path, "SELECT name FROM objects WHERE name = 'After'"), "After\n");
}

TEST(OpeningAFile, EveryReferenceOfASymbolIsLookedUpThroughItsIndex) {
  // The indexes leave out the symbols without the reference (most of them);
  // a look-up by a value must still be served by them.
  testing::TempDir dir;
  const std::string path = dir.File("test.ency");
  testing::NewEncyclopedia(path);
  const std::pair<const char*, const char*> columns[] = {{"diagram", "symbols_by_diagram"},
                                                          {"definition", "symbols_by_definition"},
                                                          {"parent", "symbols_by_parent"},
                                                          {"line_from", "symbols_by_from"},
                                                          {"line_to", "symbols_by_to"},
                                                          {"child_diagram", "symbols_by_child"}};
  sql::Db db(path, false);
  for (auto& [column, index] : columns) {
    auto plan = db.Prepare(std::string("EXPLAIN QUERY PLAN SELECT ddid FROM symbols WHERE ") + column + " = ?");
    plan->Bind(1, 7);
    std::string detail;
    while (plan->Step()) detail += plan->Text(3) + "\n";
    EXPECT_NE(detail.find(index), std::string::npos) << column << ": " << detail;
  }
}

// ---------------------------------------------------------------- the SQLite wrapper

TEST(SqliteTransactions, ABeginThatFailsLeavesNoTransactionBehind) {
  testing::TempDir dir;
  const std::string path = dir.File("t.db");
  sql::Db a(path, true);
  a.Exec("PRAGMA journal_mode = WAL; CREATE TABLE t(x)");
  sql::Db b(path, false);
  sqlite3_busy_timeout(b.handle(), 0);

  a.Begin();  // holds the write lock
  auto e = RaisedBy([&] { b.Begin(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description, "database is locked");
  EXPECT_FALSE(b.InTransaction());
  a.Rollback();

  b.Begin();
  b.Exec("INSERT INTO t VALUES (1)");
  b.Rollback();
  EXPECT_EQ(Query(path, "SELECT count(*) FROM t"), "0\n");
}

TEST(SqliteTransactions, ACommitThatFailsRollsBack) {
  testing::TempDir dir;
  const std::string path = dir.File("t.db");
  sql::Db db(path, true);
  db.Exec("PRAGMA foreign_keys = ON; CREATE TABLE p(id INTEGER PRIMARY KEY); "
          "CREATE TABLE c(p INTEGER REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED)");
  db.Begin();
  db.Exec("INSERT INTO c VALUES (7)");  // checked at COMMIT
  auto e = RaisedBy([&] { db.Commit(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description, "FOREIGN KEY constraint failed");
  EXPECT_FALSE(db.InTransaction());
  EXPECT_NE(sqlite3_get_autocommit(db.handle()), 0) << "the failed transaction is still open";
  EXPECT_EQ(Query(path, "SELECT count(*) FROM c"), "0\n");

  db.Begin();
  db.Exec("INSERT INTO p VALUES (7); INSERT INTO c VALUES (7)");
  db.Commit();
  EXPECT_EQ(Query(path, "SELECT count(*) FROM c"), "1\n");
}


// A connection holding a write transaction for object 1 (its row made in it,
// not committed yet), over a table of objects p and one of rows c that refer
// to them; what it sends SQLite, and how each held transaction ended.
class HeldConnection {
 public:
  HeldConnection() {
    db.Exec("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; CREATE TABLE p(id INTEGER PRIMARY KEY); "
            "CREATE TABLE c(id INTEGER PRIMARY KEY, p INTEGER NOT NULL REFERENCES p(id)); CREATE TABLE b(x BLOB)");
    db.onHeldEnd = [this](bool committed) { ended.push_back(committed); };
    sqlite3_trace_v2(
        db.handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* self, void*, void* text) {
          static_cast<HeldConnection*>(self)->sent.emplace_back(static_cast<const char*>(text));
          return 0;
        },
        this);
    db.Begin();
    Run("INSERT INTO p VALUES (1)");
    db.Hold(1);
  }
  void Run(const std::string& sql) { db.Prepare(sql)->Run(); }
  // A write of object 1 that joins the held transaction, nested as the
  // store's writes are in the tool's: the outer write says that the inner one
  // is its last step, and that says its last statement is (said: false:
  // neither says anything); then `after` runs inside it.
  void Write(const std::vector<std::string>& statements, bool said, const std::function<void()>& after = {}) {
    ASSERT_TRUE(db.Resume(1));
    sql::Transaction outer(db);
    if (said) db.EndsWithNext();
    sql::Transaction inner(db);
    for (std::size_t i = 0; i < statements.size(); ++i) {
      if (said && i + 1 == statements.size()) db.LastStatement();
      Run(statements[i]);
    }
    if (after) after();
    inner.Commit();
    outer.Hold(1);
  }
  std::size_t Sent(const std::string& sql) const { return std::count(sent.begin(), sent.end(), sql); }
  std::string Rows() { return Query(path, "SELECT 'p', id FROM p; SELECT 'c', id, p FROM c"); }

  testing::TempDir dir;
  std::string path = dir.File("held.db");
  sql::Db db{path, true};
  std::vector<std::string> sent;
  std::vector<bool> ended;
};

// A joined write whose one statement is its last step runs without a
// savepoint; when that statement fails, SQLite undoes it alone, and what was
// held before it stays held, as under a savepoint.
TEST(SqliteHeldWrites, AOneStatementWriteThatFailsLeavesItselfOutAndTheWritesBeforeItHeld) {
  const struct {
    const char* what;
    const char* statement;
  } kFailures[] = {
      {"a reference to nothing", "INSERT INTO c VALUES (7, 99)"},
      {"a key that is taken", "INSERT INTO c VALUES (5, 1)"},
      {"a missing value", "INSERT INTO c VALUES (7, NULL)"},
  };
  for (const auto& f : kFailures) {
    SCOPED_TRACE(f.what);
    HeldConnection h;
    h.Write({"INSERT INTO c VALUES (5, 1)"}, true);
    std::optional<sql::StoreError> error;
    try {
      h.Write({f.statement}, true);
    } catch (const sql::StoreError& e) {
      error = e;
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code & 0xff, SQLITE_CONSTRAINT);
    EXPECT_EQ(h.db.Held(), 1);
    EXPECT_TRUE(h.ended.empty());
    // The next write of the object joins as before; what fails in it is undone alone.
    h.Write({"INSERT INTO c VALUES (6, 1)"}, true);
    EXPECT_ANY_THROW(h.Write({"INSERT INTO c VALUES (8, 1)", f.statement}, false));
    EXPECT_EQ(h.db.Held(), 1);
    EXPECT_EQ(h.Rows(), "");  // nothing is committed yet
    h.db.Release();
    EXPECT_EQ(h.ended, std::vector<bool>{true});
    EXPECT_EQ(h.Rows(), "p|1\nc|5|1\nc|6|1\n");
    // Only the write that said nothing had a savepoint.
    EXPECT_EQ(h.Sent("SAVEPOINT held_write"), 1u);
    EXPECT_EQ(h.Sent("ROLLBACK TO held_write"), 1u);
  }
}

// Which writes run without a savepoint: only one whose single write statement
// was said to be its last step, by the joined write and the write inside it.
TEST(SqliteHeldWrites, OnlyAWriteWhoseOneStatementIsSaidToBeItsLastStepGoesWithoutASavepoint) {
  const struct {
    const char* what;
    // What runs inside the write that joins the held transaction; run(id)
    // inserts row id of c.
    std::function<void(sql::Db&, const std::function<void(int)>&)> write;
    std::size_t savepoints;
  } kWrites[] = {
      {"said by both",
       [](sql::Db& db, auto run) {
         db.EndsWithNext();
         sql::Transaction inner(db);
         db.LastStatement();
         run(5);
         inner.Commit();
       },
       0},
      {"said by the joined write itself",
       [](sql::Db& db, auto run) {
         db.LastStatement();
         run(5);
       },
       0},
      {"said by neither",
       [](sql::Db& db, auto run) {
         sql::Transaction inner(db);
         run(5);
         inner.Commit();
       },
       1},
      {"said by the inner write only",
       [](sql::Db& db, auto run) {
         sql::Transaction inner(db);
         db.LastStatement();
         run(5);
         inner.Commit();
       },
       1},
      {"said by a write deeper inside",
       [](sql::Db& db, auto run) {
         db.EndsWithNext();
         sql::Transaction inner(db);
         sql::Transaction deeper(db);
         db.LastStatement();
         run(5);
         deeper.Commit();
         inner.Commit();
       },
       1},
      {"said after another statement of the write",
       [](sql::Db& db, auto run) {
         db.EndsWithNext();
         sql::Transaction inner(db);
         run(5);
         db.LastStatement();
         run(6);
         inner.Commit();
       },
       1},
      {"said by an earlier write inside it",
       [](sql::Db& db, auto run) {
         db.EndsWithNext();
         {
           sql::Transaction first(db);
           db.LastStatement();
           first.Commit();
         }
         sql::Transaction second(db);
         run(5);
         second.Commit();
       },
       1},
  };
  for (const auto& w : kWrites) {
    SCOPED_TRACE(w.what);
    HeldConnection h;
    std::string expected = "p|1\n";
    auto run = [&](int id) {
      h.Run("INSERT INTO c VALUES (" + std::to_string(id) + ", 1)");
      expected += "c|" + std::to_string(id) + "|1\n";
    };
    ASSERT_TRUE(h.db.Resume(1));
    {
      sql::Transaction joined(h.db);
      w.write(h.db, run);
      joined.Hold(1);
    }
    EXPECT_EQ(h.db.Held(), 1);
    h.db.Release();
    EXPECT_EQ(h.Rows(), expected);
    EXPECT_EQ(h.Sent("SAVEPOINT held_write"), w.savepoints);
    EXPECT_EQ(h.Sent("RELEASE held_write"), w.savepoints);
  }
}

// Once the statement said to be last has run, the write cannot be undone
// alone: a write statement after it is refused (in a debug build), and a
// rollback of the write rolls back all that was held, so that nothing of the
// write stays half done.
TEST(SqliteHeldWrites, AWriteThatGoesOnAfterItsLastStatementIsUndoneWithAllThatWasHeld) {
  const struct {
    const char* what;
    std::function<void(HeldConnection&)> after;
  } kAfters[] = {
      {"a write statement",
       [](HeldConnection& h) {
#ifndef NDEBUG
         EXPECT_THROW(h.Run("INSERT INTO c VALUES (6, 1)"), std::logic_error);
#else
         h.Run("INSERT INTO c VALUES (6, 1)");
#endif
         throw std::runtime_error("the write fails");
       }},
      {"a statement run by hand",
       [](HeldConnection& h) {
#ifndef NDEBUG
         EXPECT_THROW(h.db.Exec("INSERT INTO c VALUES (6, 1)"), std::logic_error);
#else
         h.db.Exec("INSERT INTO c VALUES (6, 1)");
#endif
         throw std::runtime_error("the write fails");
       }},
      {"a failure", [](HeldConnection&) { throw std::runtime_error("the write fails"); }},
  };
  for (const auto& a : kAfters) {
    SCOPED_TRACE(a.what);
    HeldConnection h;
    h.Write({"INSERT INTO c VALUES (4, 1)"}, false);
    EXPECT_THROW(h.Write({"INSERT INTO c VALUES (5, 1)"}, true, [&] { a.after(h); }), std::runtime_error);
    EXPECT_EQ(h.db.Held(), 0);
    EXPECT_FALSE(h.db.InTransaction());
    EXPECT_NE(sqlite3_get_autocommit(h.db.handle()), 0);
    EXPECT_EQ(h.ended, std::vector<bool>{false});
    EXPECT_EQ(h.Rows(), "");
    // The next write begins afresh.
    sql::Transaction t(h.db);
    h.Run("INSERT INTO p VALUES (2)");
    t.Commit();
    EXPECT_EQ(h.Rows(), "p|2\n");
  }
}

// An error after which SQLite may end the whole transaction itself (an
// interrupted write, a full database) ends the held writes, or leaves them
// held, exactly as it does when the failing write has its savepoint.
TEST(SqliteHeldWrites, AnErrorThatMayEndTheTransactionEndsTheHeldWritesAsUnderASavepoint) {
  struct Outcome {
    int code = 0;
    std::int64_t held = 0;
    std::vector<bool> ended;
    std::string rows;
    bool operator==(const Outcome&) const = default;
  };
  const struct {
    const char* what;
    const char* statement;
    int code;
    bool endsAll;  // known to end the whole transaction
  } kErrors[] = {
      {"an interrupted write", "INSERT INTO c VALUES (6, 1)", SQLITE_INTERRUPT, true},
      {"a full database", "INSERT INTO b VALUES (zeroblob(200000))", SQLITE_FULL, false},
  };
  for (const auto& e : kErrors) {
    SCOPED_TRACE(e.what);
    auto outcome = [&](bool said) {
      HeldConnection h;
      h.Write({"INSERT INTO c VALUES (5, 1)"}, true);
      if (e.code == SQLITE_INTERRUPT) {
        // Interrupts that statement (not the savepoint before it).
        sqlite3_progress_handler(
            h.db.handle(), 1,
            [](void* target) {
              auto* db = static_cast<sqlite3*>(target);
              for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
                if (sqlite3_stmt_busy(s) && std::string_view(sqlite3_sql(s)).starts_with("INSERT")) return 1;
              return 0;
            },
            h.db.handle());
      }
      Outcome out;
      if (e.code == SQLITE_FULL) {
        // No page beyond those there are.
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(h.db.handle(), "PRAGMA max_page_count = 8", -1, &s, nullptr);
        sqlite3_step(s);
        sqlite3_finalize(s);
      }
      try {
        h.Write({e.statement}, said);
      } catch (const sql::StoreError& error) {
        out.code = error.code & 0xff;
      }
      sqlite3_progress_handler(h.db.handle(), 0, nullptr, nullptr);
      out.held = h.db.Held();
      h.db.Release();
      out.ended = h.ended;
      out.rows = h.Rows();
      return out;
    };
    const Outcome said = outcome(true), guarded = outcome(false);
    EXPECT_EQ(said.code, e.code);
    EXPECT_TRUE(said == guarded) << "held " << said.held << " / " << guarded.held << ", rows " << said.rows << " / "
                                 << guarded.rows;
    if (e.endsAll) {
      EXPECT_EQ(said.held, 0);
      EXPECT_EQ(said.ended, std::vector<bool>{false});
      EXPECT_EQ(said.rows, "");
    }
  }
}


// ---------------------------------------------------------------- read snapshots

namespace snapshots {

void SetDescription(EncyclopediaImpl& ency, Long id, const std::string& text) {
  auto d = ency.GetDefinitionById(Variant(id));
  d->setProperty("Description", Variant(text));
  d->save();
}

std::string Description(EncyclopediaImpl& ency, Long id) {
  return ency.GetDefinitionById(Variant(id))->GetProperty("Description");
}

}  // namespace snapshots

class ReadSnapshots : public testing::StoreTest {};

TEST_P(ReadSnapshots, ACommitElsewhereIsSeenAfterARefreshAWriteOfOurOwnOrTheSnapshotAge) {
  testing::TempLocation where(kind());
  const std::string& path = where;
  auto a = testing::NewEncyclopedia(path);
  const Long id = a->CreateDefinition("Order", kInfoObject)->ddid();
  snapshots::SetDescription(*a, id, "one");
  auto b = EncyclopediaImpl::Open(path);
  EXPECT_EQ(snapshots::Description(*a, id), "one");

  snapshots::SetDescription(*b, id, "two");
  a->store().Refresh();
  EXPECT_EQ(snapshots::Description(*a, id), "two");

  snapshots::SetDescription(*b, id, "three");
  a->CreateDefinition("Invoice", kInfoObject);  // a write of a's own ends its snapshot
  EXPECT_EQ(snapshots::Description(*a, id), "three");

  snapshots::SetDescription(*b, id, "four");
  std::this_thread::sleep_for(sql::Db::kSnapshotAge + std::chrono::milliseconds(20));
  EXPECT_EQ(snapshots::Description(*a, id), "four");
}

TEST_P(ReadSnapshots, ALockSetElsewhereStopsTheNextSaveOrSymbolWriteAtOnce) {
  testing::TempLocation where(kind());
  const std::string& path = where;
  auto a = testing::NewEncyclopedia(path);
  const Long id = a->CreateDefinition("Order", kInfoObject)->ddid();
  auto d = a->GetDefinitionById(Variant(id));  // fetched free, in a's snapshot
  EXPECT_EQ(d->GetProperty("Description"), "");

  EncyclopediaImpl::Open(path)->SetLockState(id, "", 1, "");
  d->setProperty("Description", Variant("changed"));
  auto e = RaisedBy([&] { d->save(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number, platform::kErrObjectLocked);
  EXPECT_EQ(Query(path, "SELECT count(*) FROM props WHERE ddid = " + std::to_string(id) + " AND value = 'changed'"),
            "0\n");

  // A symbol's writes go to the store at once: each is checked at once.
  auto dgm = a->CreateDiagram("Landscape", kBisModel);
  auto sym = dgm->CreateSymbol("Take Order", Variant(kSymBis));
  const double x = sym->xpos();
  const std::string stored = Query(path, "SELECT x FROM symbols WHERE ddid = " + std::to_string(sym->ddid()));
  EncyclopediaImpl::Open(path)->SetLockState(dgm->ddid(), "", 1, "");
  e = RaisedBy([&] { sym->xpos(x + 100); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number, platform::kErrObjectLocked);
  EXPECT_EQ(Query(path, "SELECT x FROM symbols WHERE ddid = " + std::to_string(sym->ddid())), stored);
}

namespace snapshots {

// The columns of an object row a store answers, as the file or database holds them.
std::string Stored(const std::string& location, Long id) {
  return Query(location, "SELECT ddid, name, ident, checked_out_by, lock, frozen_by, changes FROM objects WHERE ddid = " +
                             std::to_string(id));
}
std::string Answered(const std::optional<ObjectRow>& r) {
  if (!r) return "";
  return std::to_string(r->ddid) + "|" + r->name + "|" + r->ident + "|" + r->checkedOutBy + "|" +
         std::to_string(r->lock) + "|" + r->frozenBy + "|" + std::to_string(r->changes) + "\n";
}

}  // namespace snapshots

// Rows read in a snapshot (which the SQLite store remembers for later reads,
// in later snapshots and in write transactions) answer as stored after each
// kind of change between: another client's commit, SQL run by hand through
// another connection (which moves no change counter), a write of our own, one
// undone. Each read that returns the row is the first read in turn, and the
// lock check of a write after it sees a lock set elsewhere.
TEST_P(ReadSnapshots, RowsReadInASnapshotAnswerLaterAsStoredWhateverChangedThemBetween) {
  testing::TempLocation where(kind());
  const std::string& path = where;
  auto a = testing::NewEncyclopedia(path);
  Store& s = a->store();
  auto bis = a->CreateDefinition("Take Order", kBis);
  bis->setProperty("Inputs", Variant("Order"));
  bis->save();
  const Long owner = bis->ddid();
  const Long id = s.FirstIdByIdent(host::kClassDefinition, kInfoObject, "Order");
  ASSERT_NE(id, 0);
  auto b = EncyclopediaImpl::Open(path);

  struct Read {
    const char* what;
    std::function<bool()> read;  // whether it answered the row
  };
  auto holds = [&](const std::vector<ObjectRow>& rows) {
    return std::any_of(rows.begin(), rows.end(), [&](const ObjectRow& r) { return r.ddid == id; });
  };
  const Read reads[] = {
      {"by ddid", [&] { return s.GetObject(id).has_value(); }},
      {"by identity", [&] { return s.FirstIdByIdent(host::kClassDefinition, kInfoObject, "Order") == id; }},
      {"every one of its identity", [&] { return holds(s.FindByIdent(host::kClassDefinition, kInfoObject, "Order")); }},
      {"its type", [&] { return holds(s.FindAll(host::kClassDefinition, kInfoObject)); }},
      {"a list", [&] { return holds(s.GetList(owner, "Inputs")); }},
      {"the lists in one block", [&] { return s.ListsInOneBlock(owner).List("Inputs").size() == 1; }},
      {"for update", [&] { return holds(s.GetObjectsForUpdate({id})); }},
  };
  int n = 0;
  struct Change {
    const char* what;
    std::function<void(const std::string& tag)> change;
  };
  const Change changes[] = {
      {"another client's commit", [&](const std::string& tag) { b->SetLockState(id, tag, 0, ""); }},
      {"SQL run by hand elsewhere",
       [&](const std::string& tag) {
         Query(path, "UPDATE objects SET checked_out_by = '" + tag + "' WHERE ddid = " + std::to_string(id));
       }},
      {"a write of our own", [&](const std::string& tag) { a->SetLockState(id, tag, 0, ""); }},
      {"a moved counter of our own", [&](const std::string&) { s.Touch(id); }},
      {"a moved counter of our own, then another client's commit",
       [&](const std::string& tag) {
         s.Touch(id);  // reads see the file as this commit left it
         b->SetLockState(id, tag, 0, "");
       }},
      {"a moved counter undone",
       [&](const std::string&) {
         s.Begin();
         s.Touch(id);
         s.Rollback();
       }},
      {"a lock set elsewhere", [&](const std::string& tag) { b->SetLockState(id, tag, 1, ""); }},
  };
  for (const Change& c : changes)
    for (const Read& r : reads) {
      SCOPED_TRACE(std::string(c.what) + ", read " + r.what);
      const std::string tag = "user " + std::to_string(++n);
      a->SetLockState(id, "", 0, "");
      s.Refresh();
      ASSERT_TRUE(r.read());
      c.change(tag);
      s.Refresh();  // the next snapshot: SQL answers what was committed until now
      EXPECT_EQ(snapshots::Answered(s.GetObject(id)), snapshots::Stored(path, id));
      s.Begin();  // and in a write transaction: the row its lock check reads
      const std::vector<ObjectRow> locked = s.GetObjectsForUpdate({id});
      EXPECT_EQ(snapshots::Answered(locked.empty() ? std::nullopt : std::optional(locked[0])),
                snapshots::Stored(path, id));
      s.Commit();
    }

  // A definition fetched in a snapshot, then locked elsewhere: its save
  // stops; so does one fetched right after a write of our own, when reads
  // see the file as that write left it. Another client's commit then shows
  // within the snapshot age.
  for (bool refreshed : {true, false}) {
    SCOPED_TRACE(refreshed ? "fetched in a snapshot" : "fetched after a write of our own");
    a->SetLockState(id, "", 0, "");
    ASSERT_TRUE(s.GetObject(id));
    s.Touch(id);  // a write that keeps the row remembered
    if (refreshed) s.Refresh();
    auto d = a->GetDefinitionById(Variant(id));
    ASSERT_TRUE(s.FirstIdByIdent(host::kClassDefinition, kInfoObject, "Order"));
    b->SetLockState(id, "", 1, "");
    d->setProperty("Description", Variant("changed"));
    auto e = RaisedBy([&] { d->save(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->number, platform::kErrObjectLocked);
  }
  a->SetLockState(id, "", 0, "");
  ASSERT_TRUE(s.GetObject(id));
  s.Touch(id);
  EXPECT_EQ(snapshots::Answered(s.GetObject(id)), snapshots::Stored(path, id));
  b->SetLockState(id, "bob", 1, "");
  std::this_thread::sleep_for(sql::Db::kSnapshotAge + std::chrono::milliseconds(20));
  EXPECT_EQ(snapshots::Answered(s.GetObject(id)), snapshots::Stored(path, id));
}

// The SQLite store keeps two generations of rows: a row pushed into the older
// one by many reads after it still follows every change, as those in the
// newer do.
TEST(SqliteRowMemory, ARowInTheOlderGenerationAnswersAsStoredAfterEveryChange) {
  testing::TempLocation where(testing::StoreKind::kSqlite);
  const std::string& path = where;
  auto a = testing::NewEncyclopedia(path);
  Store& s = a->store();
  const Long id = a->CreateDefinition("Order", kInfoObject)->ddid();
  // More rows of another type than one generation holds (and fewer than two).
  const std::size_t more = RowMemory::kGeneration + 1000;
  ObjectRow row;
  row.cls = host::kClassDefinition;
  row.type = kBis;
  s.WritingInBulk(true);
  s.Begin();
  for (std::size_t i = 0; i < more; ++i) {
    row.name = row.ident = row.part = "BIS " + std::to_string(i);
    s.InsertObject(row);
  }
  s.Commit();
  s.WritingInBulk(false);
  auto b = EncyclopediaImpl::Open(path);

  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"locked by another client", [&] { b->SetLockState(id, "ann", 1, ""); }},
      {"changed by hand elsewhere", [&] { Query(path, "UPDATE objects SET frozen_by = 'bob' WHERE ddid = " + std::to_string(id)); }},
      {"its counter moved", [&] { s.Touch(id); }},
      {"its counter moved and undone",
       [&] {
         s.Begin();
         s.Touch(id);
         s.Rollback();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    a->SetLockState(id, "", 0, "");
    s.Refresh();
    ASSERT_TRUE(s.GetObject(id));
    ASSERT_EQ(s.FindAll(host::kClassDefinition, kBis).size(), more);  // the row is one of the older now
    c.change();
    s.Refresh();
    EXPECT_EQ(snapshots::Answered(s.GetObject(id)), snapshots::Stored(path, id));
    s.Begin();
    EXPECT_EQ(snapshots::Answered(s.GetObject(id)), snapshots::Stored(path, id));
    s.Commit();
  }
}

// The SQLite store keeps the lists of the objects it read in two generations
// of a fixed number of objects: read of many more objects than both hold,
// written and read again in between (from the newer generation, from the
// older one, read afresh, or read afresh again and again), every list
// answers as stored.
TEST(SqliteListMemory, ListsOfMoreObjectsThanItsGenerationsHoldAnswerAsStoredAfterWrites) {
  testing::TempLocation where(testing::StoreKind::kSqlite);
  auto a = testing::NewEncyclopedia(where);
  Store& s = a->store();
  constexpr Long kOwners = 36000;  // more than two generations of lists
  std::vector<Long> owners, targets;
  s.WritingInBulk(true);
  s.Begin();
  for (int t = 0; t < 8; ++t) targets.push_back(MakeDefinition(s, kInfoObject, "T" + std::to_string(t)));
  for (Long i = 0; i < kOwners; ++i) {
    owners.push_back(MakeDefinition(s, kBis, "Owner " + std::to_string(i)));
    s.SetList(owners.back(), "Inputs", {targets[i % 8], targets[(i + 1) % 8]});
    if (i % 5 == 0) s.SetList(owners.back(), "Outputs", {targets[i % 3]});
  }
  s.Commit();
  s.WritingInBulk(false);
  // The list as stored (read without the memory), and as the reads answer it.
  auto stored = [&](Long owner, const std::string& prop) {
    for (auto& [name, list] : s.Lists(owner))
      if (name == prop) return list;
    return std::vector<Long>{};
  };
  auto block = [&](Long owner, const std::string& prop) {
    std::vector<Long> out;
    const ListRows lists = s.ListsInOneBlock(owner);
    for (const ListRows::Entry& e : lists.List(prop)) out.push_back(e.ddid);
    return out;
  };
  auto one = [&](Long owner, const std::string& prop) {
    std::vector<Long> out;
    for (const ObjectRow& r : s.GetList(owner, prop)) out.push_back(r.ddid);
    return out;
  };
  std::mt19937 random(11);
  s.Begin();
  for (Long i = 0; i < kOwners; ++i) {
    SCOPED_TRACE(::testing::Message() << "owner " << i);
    const Long o = owners[static_cast<std::size_t>(i)];
    ASSERT_EQ(block(o, "Inputs"), stored(o, "Inputs"));
    if (i % 7 == 3) s.SetList(o, "Inputs", {targets[random() % 8]});
    // Read again at once, read afresh again and again (written between), and
    // a list read long before (in the older generation, or no longer kept).
    ASSERT_EQ(one(o, "Inputs"), stored(o, "Inputs"));
    ASSERT_EQ(one(o, "Outputs"), stored(o, "Outputs"));
    if (i % 3 == 1)
      for (int k = 0; k < 3; ++k) {
        s.SetList(o, "Outputs", {targets[random() % 8], targets[random() % 8]});
        ASSERT_EQ(block(o, "Outputs"), stored(o, "Outputs"));
        ASSERT_EQ(one(o, "Inputs"), stored(o, "Inputs"));
      }
    const Long earlier = owners[static_cast<std::size_t>(i - i / 3)];
    ASSERT_EQ(one(earlier, "Outputs"), stored(earlier, "Outputs"));
    ASSERT_EQ(block(earlier, "Inputs"), stored(earlier, "Inputs"));
  }
  s.Commit();
}

// What others committed (Db::Others) moves for every commit of another
// connection, whatever this one did in between, and for nothing of this
// connection's own. A write transaction that begins on the file as this
// connection left it asks SQLite nothing about it.
TEST(SqliteSnapshots, OthersMovesForEachCommitOfAnotherConnectionAndAWriteAfterOurOwnAsksNothing) {
  testing::TempDir dir;
  const std::string path = dir.File("o.db");
  sql::Db a(path, true);
  a.Exec("PRAGMA journal_mode = WAL; CREATE TABLE t(x)");
  sql::Db b(path, false);
  std::size_t asked = 0;
  sqlite3_trace_v2(
      a.handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* n, void*, void* text) {
        if (std::string_view(static_cast<const char*>(text)) == "PRAGMA data_version") ++*static_cast<std::size_t*>(n);
        return 0;
      },
      &asked);
  auto write = [](sql::Db& db, bool insert) {
    sql::Transaction t(db);
    const std::uint64_t others = db.Others();
    if (insert) db.Prepare("INSERT INTO t VALUES (1)")->Run();
    t.Commit();
    return others;
  };
  auto bWrites = [&] { b.Exec("INSERT INTO t VALUES (2)"); };
  const struct {
    const char* what;
    std::function<void()> between;  // after a write transaction of a
    bool moves;
    std::size_t asks;  // PRAGMA data_version sent by the next one
  } kSteps[] = {
      {"a wrote", [] {}, false, 0},
      {"a committed nothing", [&] { write(a, false); }, false, 0},
      {"b committed", bWrites, true, 1},
      {"b committed while a read", [&] {
         a.Others();  // a read snapshot
         bWrites();
       }, true, 1},
      {"a read in a snapshot of b's commit", [&] {
         bWrites();
         a.EndSnapshot();
         a.Others();  // which asks, and sees it
       }, true, 0},
      {"a undid a write", [&] {
         sql::Transaction t(a);
         a.Prepare("INSERT INTO t VALUES (3)")->Run();
       }, false, 1},
      {"a ran statements by hand", [&] { a.Exec("INSERT INTO t VALUES (4)"); }, true, 1},
      {"a wrote outside a transaction", [&] { a.Prepare("INSERT INTO t VALUES (5)")->Run(); }, false, 1},
      {"b committed after a held write", [&] {
         a.Begin();
         a.Others();
         a.Prepare("INSERT INTO t VALUES (6)")->Run();
         a.Hold(1);
         a.Release();
         bWrites();
       }, true, 1},
  };
  std::uint64_t others = write(a, true);
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.what);
    step.between();
    a.EndSnapshot();
    const std::size_t before = asked;
    const std::uint64_t now = write(a, true);
    EXPECT_EQ(now != others, step.moves);
    EXPECT_EQ(asked - before, step.asks);
    others = now;
  }
}

TEST(SqliteSnapshots, AStatementSteppingThroughTheEndOfItsSnapshotReadsOnAndNoWriterWaitsForOne) {
  testing::TempDir dir;
  const std::string path = dir.File("t.db");
  sql::Db a(path, true);
  a.Exec("PRAGMA journal_mode = WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3)");
  {
    auto rows = a.Prepare("SELECT x FROM t ORDER BY x");
    ASSERT_TRUE(rows->Step());
    EXPECT_EQ(rows->Int(0), 1);
    a.Begin();  // ends the snapshot the statement is reading in
    a.Exec("INSERT INTO t VALUES (4)");
    a.Commit();
    ASSERT_TRUE(rows->Step());
    EXPECT_EQ(rows->Int(0), 2);
    ASSERT_TRUE(rows->Step());
    EXPECT_EQ(rows->Int(0), 3);
  }

  ASSERT_TRUE(a.Prepare("SELECT count(*) FROM t")->Step());
  ASSERT_NE(a.View(), 0u);  // a's snapshot is live
  sql::Db b(path, false);
  sqlite3_busy_timeout(b.handle(), 0);
  b.Begin();  // would raise "database is locked" if the snapshot held a lock against writers
  b.Exec("INSERT INTO t VALUES (5)");
  b.Commit();
  a.EndSnapshot();
  auto count = a.Prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(count->Step());
  EXPECT_EQ(count->Int(0), 5);
}

TEST(PostgresHeldWrites, AReadThatFailsAmongHeldWritesEndsThemAndSaysSo) {
  // The server aborts the held transaction at the failed read; its COMMIT
  // would answer ROLLBACK without an error, so the writes held before it
  // must not be taken for committed.
  testing::TempLocation where(testing::StoreKind::kPostgres);
  pg::Conn a(where, "a"), b(where, "b");
  a.Run("CREATE TABLE t(x INT)");
  std::vector<bool> ended;
  a.onHeldEnd = [&](bool committed) { ended.push_back(committed); };
  a.Begin();
  a.Run("INSERT INTO t VALUES (1)");
  a.Hold(1);
  ASSERT_EQ(a.Held(), 1);
  try {
    a.Run("SELECT 1 / (count(*) - count(*)) FROM t");
    ADD_FAILURE() << "the division by zero was not raised";
  } catch (const StoreError& e) {
    EXPECT_NE(std::string(e.what()).find("(the writes not yet committed before it were undone)"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(a.Held(), 0);
  EXPECT_EQ(ended, std::vector<bool>{false});
  a.Release();
  EXPECT_EQ(b.Run("SELECT count(*) FROM t").Int(0, 0), 0);

  // The connection goes on: the next write starts afresh and commits.
  a.Begin();
  a.Run("INSERT INTO t VALUES (2)");
  a.Commit();
  b.EndSnapshot();
  EXPECT_EQ(b.Run("SELECT count(*) FROM t").Int(0, 0), 1);
  EXPECT_EQ(ended, std::vector<bool>{false});
}

TEST(PostgresHeldWrites, ACommitSentBeforeAReadGoesWithItAndAFailureInWhatWasHeldRaisesFromThatRead) {
  testing::TempLocation where(testing::StoreKind::kPostgres);
  pg::Conn a(where, "a"), b(where, "b");
  a.Run("CREATE TABLE t(x INT PRIMARY KEY)");
  auto count = [](pg::Conn& c) {
    c.EndSnapshot();
    return c.Run("SELECT count(*) FROM t").Int(0, 0);
  };
  EXPECT_EQ(count(a), 0);  // the read's statement is prepared
  a.EndSnapshot();
  std::vector<bool> ended;
  a.onHeldEnd = [&](bool committed) { ended.push_back(committed); };

  // The COMMIT, the snapshot's BEGIN and the read: one round trip; the read
  // sees what was held, others see it once the read answered.
  a.Begin();
  a.Send("INSERT INTO t VALUES (1)");
  a.Hold(1);
  const std::uint64_t trips = a.roundTrips();
  a.ReleaseBeforeRead();
  EXPECT_EQ(a.Held(), 0);
  a.View();
  EXPECT_EQ(a.Run("SELECT count(*) FROM t WHERE x > 0").Int(0, 0), 1);
  EXPECT_EQ(a.roundTrips() - trips, 1u);
  EXPECT_EQ(ended, std::vector<bool>{true});
  EXPECT_EQ(count(b), 1);
  EXPECT_EQ(a.Run("SELECT current_setting('transaction_isolation')").Text(0, 0), "repeatable read");

  // No read after it: Release commits, and so does the next write's BEGIN.
  a.Begin();
  a.Send("INSERT INTO t VALUES (2)");
  a.Hold(2);
  a.ReleaseBeforeRead();
  a.Release();
  EXPECT_EQ(ended, (std::vector<bool>{true, true}));
  EXPECT_EQ(count(b), 2);
  a.Begin();
  a.Send("INSERT INTO t VALUES (3)");
  a.Hold(3);
  a.ReleaseBeforeRead();
  a.Begin();
  a.Send("INSERT INTO t VALUES (4)");
  a.Commit();
  EXPECT_EQ(ended, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(count(b), 4);

  // A held write the server refuses: the read raises its error and does not
  // run, nothing held commits, and the connection reads on.
  a.Begin();
  a.Send("INSERT INTO t VALUES (5)");
  a.Hold(5);
  ASSERT_TRUE(a.Resume(5));
  a.Begin();
  a.Send("INSERT INTO t VALUES (1)");
  a.Hold(5);
  a.ReleaseBeforeRead();
  a.View();
  try {
    a.Run("SELECT count(*) FROM t");
    ADD_FAILURE() << "the duplicate key was not raised";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.code, SQLITE_CONSTRAINT) << e.what();
    EXPECT_NE(std::string(e.what()).find("duplicate key"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ended, (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(a.Held(), 0);
  a.Release();
  EXPECT_EQ(count(b), 4);
  EXPECT_EQ(count(a), 4);

  // The read due did not come (a report answered from what was known): the
  // snapshot due begins with the COMMIT that Release sends, and what asks
  // for it next finds it open.
  a.Begin();
  a.Send("INSERT INTO t VALUES (6)");
  a.Hold(6);
  a.ReleaseBeforeRead();
  a.View();
  a.Release();
  EXPECT_EQ(ended.back(), true);
  const std::uint64_t released = a.roundTrips();
  EXPECT_NE(a.Others(), 0u);
  EXPECT_EQ(a.Run("SELECT current_setting('transaction_isolation')").Text(0, 0), "repeatable read");
  EXPECT_EQ(a.Run("SELECT count(*) FROM t").Int(0, 0), 5);
  EXPECT_EQ(a.roundTrips() - released, 2u);  // the two reads, in the snapshot begun
  EXPECT_EQ(count(b), 5);
}

// A report answered from what was known reads nothing: the COMMIT it sent
// for the held writes goes with the next write's BEGIN and lock check, in one
// round trip, and what Others promised holds until then. A COMMIT the server
// refuses raises from that lock check, and neither write stays.
TEST(PostgresHeldWrites, ACommitNoReadTookGoesWithTheNextWritesLockCheckAndAFailureOfItRaisesThere) {
  testing::TempLocation where(testing::StoreKind::kPostgres);
  pg::Conn a(where, "a"), b(where, "b");
  a.Run("CREATE TABLE t(x INT PRIMARY KEY)");
  a.Run("CREATE TABLE d(x INT UNIQUE DEFERRABLE INITIALLY DEFERRED)");
  a.Run("INSERT INTO t VALUES (0)");
  a.Run("INSERT INTO d VALUES (0)");
  const std::string lockCheck = "SELECT x FROM t WHERE x = 0 FOR UPDATE";
  auto count = [](pg::Conn& c, const std::string& table) {
    c.EndSnapshot();
    return c.Run("SELECT count(*) FROM " + table).Int(0, 0);
  };
  std::vector<bool> ended;
  a.onHeldEnd = [&](bool committed) { ended.push_back(committed); };

  // The promise rests on the last proof, at most a snapshot's age old: on a
  // busy machine a step may take longer, and then it is tried again.
  bool inTime = false;
  for (int attempt = 0, x = 1; attempt < 20 && !inTime; ++attempt, x += 2) {
    a.Begin();
    a.Run(lockCheck);
    a.Send("INSERT INTO t VALUES ($1)", pg::Params().Add(x));
    a.Hold(1);
    const std::uint64_t promised = a.Others();  // among the held writes: the lock check's proof
    const std::uint64_t trips = a.roundTrips();
    a.ReleaseBeforeRead();
    a.View();
    EXPECT_TRUE(a.Committing());
    const std::uint64_t after = a.Others();
    inTime = promised != 0 && a.roundTrips() == trips;
    if (inTime) {
      EXPECT_EQ(after, promised);
    }
    // The next write: COMMIT, BEGIN, lock check and its proof in one round trip.
    a.Begin();
    EXPECT_EQ(a.Run(lockCheck).Rows(), 1);
    EXPECT_FALSE(a.Committing());
    if (inTime) {
      EXPECT_EQ(a.roundTrips() - trips, 1u);
    }
    EXPECT_EQ(ended.back(), true);
    EXPECT_EQ(count(b, "t WHERE x = " + std::to_string(x)), 1);  // committed while the next write is open
    a.Send("INSERT INTO t VALUES ($1)", pg::Params().Add(x + 1));
    a.Commit();
  }
  EXPECT_TRUE(inTime) << "no attempt asked Others within the snapshot age";
  EXPECT_EQ(std::count(ended.begin(), ended.end(), false), 0);

  // Another client's commit while the COMMIT waits: the proof after the next
  // lock check sees it, and the promise ends there.
  a.Begin();
  a.Send("INSERT INTO t VALUES (100)");
  a.Hold(2);
  a.ReleaseBeforeRead();
  const std::uint64_t promised = a.Others();
  b.Run("INSERT INTO t VALUES (101)");
  a.Begin();
  a.Run(lockCheck);
  a.Commit();
  EXPECT_NE(a.Others(), promised);

  // A COMMIT the server refuses (a deferred constraint): the lock check
  // raises its error, and nothing of the held write nor of the next stays.
  const std::size_t before = ended.size();
  a.Begin();
  a.Send("INSERT INTO d VALUES (0)");
  a.Hold(3);
  a.ReleaseBeforeRead();
  a.Begin();
  try {
    a.Run(lockCheck);
    ADD_FAILURE() << "the refused COMMIT was not raised";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.code, SQLITE_CONSTRAINT) << e.what();
    EXPECT_NE(std::string(e.what()).find("duplicate key"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ended.size(), before + 1);
  EXPECT_EQ(ended.back(), false);
  EXPECT_FALSE(a.Committing());
  a.Rollback();
  EXPECT_EQ(count(b, "d"), 1);
  // The connection writes on.
  a.Begin();
  a.Run(lockCheck);
  a.Send("INSERT INTO d VALUES (1)");
  a.Commit();
  EXPECT_EQ(count(b, "d"), 2);
  EXPECT_EQ(count(a, "d"), 2);
}

// Whether anybody else committed between two server snapshots, told from
// the transactions that finished between them and the connection's own.
// Answers are waited for awake only for a while: fast ones, slow ones after
// fast ones, and fast ones again come whole and in order, and a connection
// the server ends while it is waited for raises instead of waiting on.
TEST(PostgresWaits, EveryAnswerComesWholeHoweverLongItTakesAndAnEndedConnectionRaises) {
  testing::TempLocation where(testing::StoreKind::kPostgres);
  pg::Conn a(where, "a"), b(where, "b");
  auto answer = [&](const std::string& sql) {
    a.Begin();  // in a write transaction each statement goes with its proof
    pg::Result r = a.Run(sql);
    a.Commit();
    return r.Rows() ? r.Text(0, 0) : std::string();
  };
  for (int i = 0; i < 20; ++i) ASSERT_EQ(answer("SELECT " + std::to_string(i)), std::to_string(i));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(answer("SELECT 'slow' FROM pg_sleep(0.3)"), "slow");
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(300));
  for (int i = 0; i < 5; ++i) ASSERT_EQ(answer("SELECT " + std::to_string(i)), std::to_string(i));

  const std::string pid = a.Run("SELECT pg_backend_pid()::text").Text(0, 0);
  std::thread ender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    b.Run("SELECT pg_terminate_backend(" + pid + ")");
  });
  EXPECT_THROW(answer("SELECT 1 FROM pg_sleep(5)"), StoreError);
  ender.join();
}

// A copy into a database leaves its tables with statistics, so that the
// server plans the tool's look-ups as look-ups from the first command on.
TEST(PostgresStatistics, ACopyIntoADatabaseLeavesItsTablesAnalysed) {
  testing::TempLocation from(testing::StoreKind::kSqlite, "model.ency");
  testing::NewEncyclopedia(from)->CreateDefinition("Take Order", kBis);
  testing::TempLocation to(testing::StoreKind::kPostgres);
  const std::string analysed =
      "SELECT string_agg(relname, ',' ORDER BY relname) FROM pg_class WHERE relname IN "
      "('objects', 'lists', 'props', 'fields', 'symbols') AND relkind = 'r' AND reltuples >= 0";
  {
    auto src = OpenStore(from, {.readOnly = true});
    auto dst = CreateStore(to);
    EXPECT_EQ(Query(to, analysed), "NULL\n");  // never analysed yet
    CopyStore(*src, *dst);
  }
  EXPECT_EQ(Query(to, analysed), "fields,lists,objects,props,symbols\n");
}

TEST(PostgresProofs, OnlyTheConnectionsOwnTopLevelTransactionsMayFinishBetweenTwoSnapshots) {
  struct Case {
    const char* what;
    const char *before, *now;
    std::vector<std::uint64_t> own;
    bool same;
  };
  const Case cases[] = {
      {"nothing happened", "10:10:", "10:10:", {}, true},
      {"an own transaction committed", "10:10:", "11:11:", {10}, true},
      {"another client's committed", "10:10:", "11:11:", {}, false},
      {"the own one runs (its id is past xmax inside it)", "10:10:", "10:10:", {10}, true},
      {"one running before finished", "8:10:8", "10:10:", {}, false},
      {"one running before runs on, an own one finished", "8:10:8", "8:11:8", {10}, true},
      {"an own one finished, another began and runs", "10:10:", "11:12:11", {10}, true},
      {"an own one wrote under a savepoint (a subtransaction id)", "10:10:", "12:12:", {10}, false},
      {"an own one wrote under a savepoint, whose id was read", "10:10:", "12:12:", {10, 11}, true},
      {"too many new ids to look through", "10:10:", "9000:9000:", {}, false},
      {"older than the one before", "10:12:10,11", "10:11:10", {}, false},
  };
  for (const Case& c : cases) {
    auto before = pg::XidSnapshot::Read(c.before), now = pg::XidSnapshot::Read(c.now);
    ASSERT_TRUE(before && now) << c.what;
    EXPECT_EQ(pg::OnlyOwnFinished(*before, *now, c.own), c.same) << c.what;
  }
  auto read = pg::XidSnapshot::Read("10:13:12,10");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->xip, (std::vector<std::uint64_t>{10, 12}));
  EXPECT_FALSE(read->Finished(10));
  EXPECT_TRUE(read->Finished(11));
  EXPECT_FALSE(read->Finished(13));
  EXPECT_TRUE(read->Finished(9));
  EXPECT_FALSE(pg::XidSnapshot::Read("10:x:"));
  EXPECT_FALSE(pg::XidSnapshot::Read(""));

  // A subtransaction's 32-bit id widened by its top-level transaction's.
  struct Widened {
    std::uint64_t top;
    std::uint32_t id;
    std::uint64_t full;
  };
  const Widened widened[] = {
      {5, 5, 5},
      {5, 9, 9},
      {(1ull << 32) + 5, 9, (1ull << 32) + 9},
      {(1ull << 32) + 0xfffffffe, 1, (2ull << 32) + 1},  // the 32 bits wrapped after the top's
  };
  for (const Widened& w : widened) EXPECT_EQ(pg::FullXid(w.top, w.id), w.full) << w.top << " " << w.id;
}

// The connection's promise that nobody else committed (Others): it holds
// across its own commits, never inside a write transaction, and moves as
// soon as a read, a snapshot or a commit of its own could see another
// client's commit. A write joined to held ones (under a savepoint) is its
// own too.
TEST(PostgresProofs, OthersMovesWithEveryCommitButTheConnectionsOwn) {
  testing::TempLocation where(testing::StoreKind::kPostgres);
  pg::Conn a(where, "a"), b(where, "b");
  a.Run("CREATE TABLE t(x INT)");
  auto count = [&] { return a.Run("SELECT count(*) FROM t").Int(0, 0); };
  a.EndSnapshot();
  count();
  ASSERT_NE(a.Others(), 0u);

  // Own commits leave it. Other clients of the server (other tests) commit
  // too and move it: the sequence is tried until one runs undisturbed.
  bool undisturbed = false;
  for (int attempt = 0; attempt < 200 && !undisturbed; ++attempt) {
    a.Refresh();
    count();
    const std::uint64_t before = a.Others();
    a.Begin();
    EXPECT_EQ(a.Others(), 0u);  // inside a write transaction: no promise
    a.Run("INSERT INTO t VALUES (1)");
    a.Commit();
    count();
    a.Begin();
    a.Send("INSERT INTO t VALUES (2)");
    a.Hold(1);
    count();  // among held writes
    a.ReleaseBeforeRead();
    a.View();
    count();
    undisturbed = a.Others() == before;
  }
  EXPECT_TRUE(undisturbed) << "the connection's own commits moved it every time";

  // Another client's commit: seen by the next snapshot (after a Refresh,
  // which ends the promise: asked for, it begins the next one), ...
  std::uint64_t before = a.Others();
  b.Run("INSERT INTO t VALUES (3)");
  a.Refresh();
  EXPECT_NE(a.Others(), before);
  EXPECT_NE(a.Others(), 0u);
  // ... by a read among held writes, ...
  before = a.Others();
  a.Begin();
  a.Send("INSERT INTO t VALUES (4)");
  a.Hold(2);
  b.Run("INSERT INTO t VALUES (5)");
  count();
  EXPECT_NE(a.Others(), before);
  a.Release();
  // ... and by the proof a commit sends before its COMMIT.
  before = a.Others();
  a.Begin();
  a.Send("INSERT INTO t VALUES (6)");
  b.Run("INSERT INTO t VALUES (7)");
  a.Commit();
  EXPECT_NE(a.Others(), before);

  // Writes joined to held ones, under savepoints: one held again, one
  // committed; their subtransactions' ids are the connection's own.
  auto joinedWrites = [&](const std::function<void()>& meanwhile) {
    a.Begin();
    a.Send("INSERT INTO t VALUES (8)");
    a.Hold(3);
    EXPECT_TRUE(a.Resume(3));
    a.Begin();
    a.Send("INSERT INTO t VALUES (9)");
    a.Hold(3);
    EXPECT_TRUE(a.Resume(3));
    a.Begin();
    a.Send("INSERT INTO t VALUES (10)");
    meanwhile();
    a.Commit();
    return count();
  };
  undisturbed = false;
  for (int attempt = 0; attempt < 200 && !undisturbed; ++attempt) {
    a.Refresh();
    const std::int64_t rows = count();
    before = a.Others();
    EXPECT_EQ(joinedWrites([] {}), rows + 3);
    undisturbed = a.Others() == before;
  }
  EXPECT_TRUE(undisturbed) << "the connection's own joined writes moved it every time";
  // Another client's commit while they are open still moves it.
  const std::int64_t rows = count();
  before = a.Others();
  EXPECT_EQ(joinedWrites([&] { b.Run("INSERT INTO t VALUES (11)"); }), rows + 4);
  EXPECT_NE(a.Others(), before);
}

// A COMMIT is preceded by a proof only when no proof of its transaction read
// the transaction's id yet (a lock check reads it): the connection's own
// commits leave Others as it was either way, and another client's commit
// just before a COMMIT is seen by the next proof.
TEST(PostgresProofs, ACommitIsProvedBeforeOnlyWhenTheTransactionsIdIsNotReadYet) {
  testing::TempLocation where(testing::StoreKind::kPostgres);
  pg::Conn a(where, "a"), b(where, "b");
  a.Run("CREATE TABLE t(x INT)");
  a.Run("INSERT INTO t VALUES (0)");
  const std::string lockCheck = "SELECT x FROM t WHERE x = 0 FOR UPDATE";
  auto count = [&] { return a.Run("SELECT count(*) FROM t").Int(0, 0); };
  a.EndSnapshot();
  count();
  const std::string insert = "INSERT INTO t VALUES ($1)";
  a.Begin();
  a.Run(lockCheck);  // both prepared
  a.Send(insert, pg::Params().Add(9));
  a.Commit();

  // Other clients of the server (other tests) commit too: the sequence is
  // tried until one runs undisturbed.
  bool undisturbed = false;
  for (int attempt = 0; attempt < 200 && !undisturbed; ++attempt) {
    a.Refresh();
    count();
    const std::uint64_t before = a.Others();
    std::uint64_t at = a.statements();
    a.Begin();
    a.Send(insert, pg::Params().Add(1));
    a.Commit();
    const std::uint64_t unread = a.statements() - at;  // COMMIT (snapshot), BEGIN, INSERT, proof, COMMIT
    count();
    at = a.statements();
    a.Begin();
    a.Run(lockCheck);
    a.Send(insert, pg::Params().Add(2));
    a.Commit();
    const std::uint64_t read = a.statements() - at;  // the same with the lock check and its proof, and no other
    EXPECT_EQ(unread, 5u);
    EXPECT_EQ(read, unread + 1);
    count();
    undisturbed = a.Others() == before;
  }
  EXPECT_TRUE(undisturbed) << "the connection's own commits moved it every time";

  const std::uint64_t before = a.Others();
  a.Begin();
  a.Run(lockCheck);
  b.Run("INSERT INTO t VALUES (3)");
  a.Send(insert, pg::Params().Add(4));
  a.Commit();
  EXPECT_NE(a.Others(), before);
  EXPECT_NE(a.Others(), 0u);
}

// Rows read in a snapshot answer again across the store's own commits, as
// the store holds them now: with the counters its own writes moved, and read
// anew once another client's commit may be seen.
TEST(PostgresProofs, RowsKeptAcrossOwnCommitsAreAsStoredNow) {
  testing::TempLocation where(testing::StoreKind::kPostgres);
  CreatePostgresStore(where).reset();
  auto store = OpenPostgresStore(where), other = OpenPostgresStore(where);
  std::vector<Long> ddids;
  for (int i = 0; i < 3; ++i) ddids.push_back(MakeDefinition(*store, kInfoObject, "Object " + std::to_string(i)));
  auto stored = [&](Long d) {
    return Query(where, "SELECT changes, lock, checked_out_by FROM objects WHERE ddid = " + std::to_string(d));
  };
  auto answered = [&](Long d) {
    auto row = store->GetObject(d);
    return row ? std::to_string(row->changes) + "|" + std::to_string(row->lock) + "|" + row->checkedOutBy + "\n"
               : std::string("none");
  };
  store->Refresh();
  ASSERT_EQ(store->FindAll(3, kInfoObject).size(), 3u);
  // Own writes, committed at once, held, and held again with a read among them.
  store->SetProperty(ddids[0], "Description", "one");
  EXPECT_EQ(answered(ddids[0]), stored(ddids[0]));
  store->Begin();
  store->SetProperty(ddids[1], "Description", "held");
  store->Hold(ddids[1]);
  EXPECT_EQ(answered(ddids[1]), "1|0|\n");
  store->Release();
  EXPECT_EQ(answered(ddids[1]), stored(ddids[1]));
  // Under the transaction's own row lock (as a save checks what it depends
  // on) the counter a write moves to is known before the server answers.
  ASSERT_EQ(answered(ddids[2]), stored(ddids[2]));
  store->Begin();
  store->GetObjectsForUpdate({ddids[2]});
  store->SetProperty(ddids[2], "Description", "locked");
  store->Commit();
  EXPECT_EQ(answered(ddids[2]), stored(ddids[2]));
  // Another client's lock: the next commit of this store's sees it.
  ObjectRow locked = *other->GetObject(ddids[2]);
  locked.lock = 1;
  locked.checkedOutBy = "ann";
  other->UpdateObject(locked);
  store->SetProperty(ddids[0], "Description", "two");
  EXPECT_EQ(answered(ddids[2]), "2|1|ann\n");
  EXPECT_EQ(answered(ddids[0]), stored(ddids[0]));
  // The same after a write that checked a lock state first, with the other
  // client's commit between that check and this store's COMMIT.
  ASSERT_EQ(answered(ddids[1]), stored(ddids[1]));
  store->Begin();
  store->GetObjectsForUpdate({ddids[0]});
  locked = *other->GetObject(ddids[1]);
  locked.lock = 1;
  locked.checkedOutBy = "bob";
  other->UpdateObject(locked);
  store->SetProperty(ddids[0], "Description", "three");
  store->Commit();
  EXPECT_EQ(answered(ddids[1]), "2|1|bob\n");
  EXPECT_EQ(answered(ddids[1]), stored(ddids[1]));
  // And after held writes whose COMMIT waited for the next statement.
  ASSERT_EQ(answered(ddids[2]), stored(ddids[2]));
  store->Begin();
  store->GetObjectsForUpdate({ddids[0]});
  store->SetProperty(ddids[0], "Description", "four");
  store->Hold(ddids[0]);
  locked = *other->GetObject(ddids[2]);
  locked.checkedOutBy = "cat";
  other->UpdateObject(locked);
  store->ReleaseBeforeRead();
  store->Release();
  EXPECT_EQ(answered(ddids[2]), "3|1|cat\n");
  EXPECT_EQ(answered(ddids[2]), stored(ddids[2]));
}

// The lists and identities read in a snapshot answer again across the
// store's own commits and among its held writes, as stored now: with its own
// list writes, objects made and counters moved, and read anew once another
// client's commit may be seen.
TEST(PostgresProofs, ListsAndIdentitiesKeptAcrossOwnCommitsAreAsStoredNow) {
  testing::TempLocation where(testing::StoreKind::kPostgres);
  CreatePostgresStore(where).reset();
  auto store = OpenPostgresStore(where), other = OpenPostgresStore(where);
  const Long bis = MakeDefinition(*store, kBis, "Take Order");
  const Long x = MakeDefinition(*store, kInfoObject, "X"), y = MakeDefinition(*store, kInfoObject, "Y"),
             z = MakeDefinition(*store, kInfoObject, "Z");
  store->SetList(bis, "Inputs", {x, y});
  store->SetList(bis, "Outputs", {y});
  auto rows = [](const std::vector<ObjectRow>& list) {
    std::string out;
    for (const ObjectRow& r : list) out += std::to_string(r.ddid) + "|" + std::to_string(r.changes) + "\n";
    return out;
  };
  auto stored = [&](const std::string& prop) {
    return Query(where, "SELECT o.ddid, o.changes FROM lists l JOIN objects o ON o.ddid = l.target WHERE l.ddid = " +
                            std::to_string(bis) + " AND l.prop = '" + prop + "' ORDER BY l.pos");
  };
  auto named = [&](const std::string& ident) { return rows(store->FindByIdent(3, kInfoObject, ident)); };
  auto storedNamed = [&](const std::string& ident) {
    return Query(where, "SELECT ddid, changes FROM objects WHERE class = 3 AND type = " + std::to_string(kInfoObject) +
                            " AND ident = '" + ident + "' ORDER BY ddid");
  };

  // Among held writes, after the read of the definition with its lists: the
  // list not written and the identities of the entries answer as read, with
  // no round trip. (The answers rest on a proof at most a snapshot's age old:
  // on a busy machine a step may take longer, and then it is tried again.)
  bool fromMemory = false;
  for (int attempt = 0; attempt < 20 && !fromMemory; ++attempt) {
    store->Refresh();
    ASSERT_TRUE(store->GetObject(bis));
    store->Begin();
    store->GetObjectsForUpdate({bis});
    store->SetList(bis, "Inputs", {z, x});
    store->Hold(bis);
    const std::uint64_t trips = PostgresRoundTrips(*store);
    EXPECT_EQ(rows(store->GetList(bis, "Outputs")), stored("Outputs"));
    EXPECT_EQ(named("Y"), storedNamed("Y"));
    fromMemory = PostgresRoundTrips(*store) == trips;
    store->Release();
  }
  EXPECT_TRUE(fromMemory) << "the held writes' reads went to the server every time";

  // Own writes: the list written, an entry's counter moved, an object made
  // with a known identity.
  EXPECT_EQ(rows(store->GetList(bis, "Inputs")), stored("Inputs"));
  store->SetProperty(x, "Description", "moved");
  EXPECT_EQ(rows(store->GetList(bis, "Inputs")), stored("Inputs"));
  EXPECT_EQ(rows(store->ListsWithTargets(bis).at(0).second), stored("Inputs"));
  store->SetList(bis, "Outputs", {});
  EXPECT_EQ(store->GetList(bis, "Outputs").size(), 0u);
  EXPECT_EQ(store->ListsWithTargets(bis).size(), 1u);
  store->InsertList(bis, "Outputs", {x, z});
  EXPECT_EQ(rows(store->GetList(bis, "Outputs")), stored("Outputs"));
  EXPECT_EQ(store->GetList(bis, "Outputs").size(), 2u);
  MakeDefinition(*store, kInfoObject, "Y");
  EXPECT_EQ(named("Y"), storedNamed("Y"));
  EXPECT_EQ(store->FirstIdByIdent(3, kInfoObject, "Y"), y);

  // Another client's commit: seen once a proof may see it.
  other->SetList(bis, "Outputs", {z});
  other->SetProperty(z, "Description", "moved elsewhere");
  MakeDefinition(*other, kInfoObject, "Y");
  store->SetProperty(bis, "Description", "a write of this store's");
  EXPECT_EQ(rows(store->GetList(bis, "Outputs")), stored("Outputs"));
  EXPECT_EQ(rows(store->GetList(bis, "Inputs")), stored("Inputs"));
  EXPECT_EQ(named("Y"), storedNamed("Y"));
}

// The encyclopedia's name look-ups on PostgreSQL are remembered across its
// own commits; one that another client's commit changed answers anew as
// soon as a read or a commit of this one could see that commit.
TEST(PostgresProofs, ANameAnotherClientMadeBetweenTwoOwnWritesIsFoundAfterTheSecond) {
  testing::TempLocation where(testing::StoreKind::kPostgres);
  auto a = testing::NewEncyclopedia(where);
  auto other = EncyclopediaImpl::Open(where.location());
  // A cell is found through the first ddids of its keys' names.
  const std::string cellName = "\"Take Order\".Order.MatrixCell";
  auto found = [&] {
    auto list = a->GetFilteredDefinitions(cellName, kCell);
    return list->Count() ? list->Item(1)->ddid() : 0;
  };
  auto bis = a->CreateDefinition("Take Order", kBis);
  EXPECT_EQ(found(), 0);  // no "Order" yet
  bis->setProperty("Description", Variant("first"));
  bis->save();
  other->CreateDefinition("Order", kInfoObject);
  const Long cell = other->CreateDefinition(cellName, kCell)->ddid();
  bis->setProperty("Description", Variant("second"));
  bis->save();
  EXPECT_EQ(found(), cell);
}

TEST(PostgresSnapshots, AReadOpensItsSnapshotSeesOurWritesAndOthersCommitsOnlyAfterItEnds) {
  testing::TempLocation where(testing::StoreKind::kPostgres);
  pg::Conn a(where, "a"), b(where, "b");
  auto count = [](pg::Conn& c) { return c.Run("SELECT count(*) FROM t").Int(0, 0); };
  auto setting = [](pg::Conn& c, const std::string& name) {
    return c.Run("SELECT current_setting($1)", pg::Params().Add(name)).Text(0, 0);
  };
  a.Run("CREATE TABLE t(x INT)");
  a.Begin();
  a.Run("INSERT INTO t VALUES (1)");
  a.Commit();

  // The read after a write runs in a read-only snapshot of its own, and sees the write.
  EXPECT_EQ(setting(a, "transaction_isolation"), "repeatable read");
  EXPECT_EQ(setting(a, "transaction_read_only"), "on");
  const std::uint64_t view = a.View();
  EXPECT_EQ(count(a), 1);
  b.Run("INSERT INTO t VALUES (2)");
  const std::int64_t held = count(a);
  if (a.View() == view) {
    EXPECT_EQ(held, 1) << "b's commit showed inside a's snapshot";
  }
  a.EndSnapshot();
  EXPECT_EQ(count(a), 2);

  // A write straight after a snapshot runs in a write transaction and is seen by others.
  a.Begin();
  EXPECT_EQ(setting(a, "transaction_isolation"), "read committed");
  EXPECT_EQ(setting(a, "transaction_read_only"), "off");
  a.Run("INSERT INTO t VALUES (3)");
  a.Commit();
  b.EndSnapshot();
  EXPECT_EQ(count(b), 3);
  EXPECT_EQ(count(a), 3);

  // A read that fails as it opens the snapshot raises, and the connection reads on.
  a.EndSnapshot();
  EXPECT_THROW(a.Run("SELECT x FROM missing"), pg::StoreError);
  a.EndSnapshot();
  EXPECT_EQ(count(a), 3);
  EXPECT_EQ(setting(a, "transaction_isolation"), "repeatable read");
}

// Inside a write transaction the PostgreSQL store sends the statements whose
// answers nobody needs without waiting; a failure in one of them still fails
// the write, at the latest as its transaction commits, and leaves nothing.
class PostgresDeferredWrites : public ::testing::Test {
 protected:
  PostgresDeferredWrites() {
    StoreOptions impatient;
    impatient.busyTimeoutMs = 100;
    CreatePostgresStore(where).reset();
    store = OpenPostgresStore(where, impatient);
    a = MakeDefinition(*store, kBis, "Take Order");
  }
  // The rows written about a, and its change counter.
  std::string Written() {
    const std::string d = std::to_string(a);
    return Query(where, "SELECT count(*) FROM props WHERE ddid = " + d + "; SELECT count(*) FROM lists WHERE ddid = " +
                            d + "; SELECT changes FROM objects WHERE ddid = " + d);
  }
  // What a call raised, or nothing.
  template <class F>
  std::optional<StoreError> Raised(F&& f) {
    try {
      f();
    } catch (const StoreError& e) {
      return e;
    }
    return std::nullopt;
  }

  testing::TempLocation where{testing::StoreKind::kPostgres};
  std::unique_ptr<Store> store;
  Long a = 0;  // a list entry a + 1000 is no object: the server refuses it
};

TEST_F(PostgresDeferredWrites, ARefusedStatementFailsItsWriteWithTheServersErrorAndNothingOfItStays) {
  // A write of its own raises from the call itself.
  auto alone = Raised([&] { store->SetList(a, "Inputs", {a + 1000}); });
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->code, SQLITE_CONSTRAINT);
  EXPECT_NE(std::string(alone->what()).find("foreign key"), std::string::npos) << alone->what();
  EXPECT_EQ(Written(), "0\n0\n0\n");

  // Among other writes of one transaction: at the latest its commit raises
  // the same error, and the writes before it are gone too.
  auto grouped = Raised([&] {
    StoreTransaction t(*store);
    store->SetProperty(a, "Description", "lost");
    store->SetList(a, "Inputs", {a + 1000});
    store->SetField(a, 51, "0x0001");
    t.Commit();
  });
  ASSERT_TRUE(grouped);
  EXPECT_EQ(grouped->code, alone->code);
  EXPECT_STREQ(grouped->what(), alone->what());
  EXPECT_EQ(Written(), "0\n0\n0\n");

  // The store writes on afterwards, and a counter moves once per transaction
  // whose statements wait to be sent.
  {
    StoreTransaction t(*store);
    store->SetProperty(a, "Description", "kept");
    store->SetField(a, 51, "0x0001");
    EXPECT_EQ(store->Touch(a), 1);
    t.Commit();
  }
  EXPECT_EQ(Written(), "1\n0\n1\n");

  // Under the transaction's own row lock the counter a write moves to is
  // known before the server answers; it is the one stored, and the store's own.
  {
    StoreTransaction t(*store);
    ASSERT_EQ(store->GetObjectsForUpdate({a}).at(0).changes, 1);
    store->SetField(a, 52, "0x0002");
    EXPECT_EQ(store->Touch(a), 2);
    store->SetProperty(a, "Description", "again");
    EXPECT_EQ(store->Touch(a), 2);
    t.Commit();
  }
  EXPECT_EQ(Written(), "1\n0\n2\n");
  EXPECT_TRUE(store->OwnChanges(a, 1, 2));

  // A row locked again in the same transaction is as the transaction made it.
  ObjectRow other;
  other.cls = 3;
  other.type = kBis;
  other.name = other.ident = other.part = "Bill Customer";
  const Long b = store->InsertObject(other);
  {
    StoreTransaction t(*store);
    ObjectRow row = store->GetObjectsForUpdate({a}).at(0);
    store->SetProperty(a, "Description", "locked");
    row.lock = 1;
    row.checkedOutBy = "ann";
    store->UpdateObject(row);
    auto again = store->GetObjectsForUpdate({b, a, a});
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].ddid, a);
    EXPECT_EQ(again[0].changes, 3);
    EXPECT_EQ(again[0].lock, 1);
    EXPECT_EQ(again[0].checkedOutBy, "ann");
    EXPECT_EQ(again[1].name, "Bill Customer");
    EXPECT_EQ(store->GetObjectForUpdate(a)->changes, 3);
    t.Commit();
  }
  EXPECT_EQ(Query(where, "SELECT changes, lock, checked_out_by FROM objects WHERE ddid = " + std::to_string(a)),
            "3|1|ann\n");
  // Properties written together move it with their own statement, once.
  {
    StoreTransaction t(*store);
    ASSERT_EQ(store->GetObjectsForUpdate({a}).at(0).changes, 3);
    store->SetProperties(a, {{"Description", "together"}, {"Reference", "R-1"}});
    EXPECT_EQ(store->Touch(a), 4);
    store->SetProperties(a, {{"Reference", "R-2"}});
    store->SetField(a, 53, "0x0003");
    EXPECT_EQ(store->Touch(a), 4);
    t.Commit();
  }
  EXPECT_EQ(Written(), "2\n0\n4\n");
  EXPECT_TRUE(store->OwnChanges(a, 3, 4));
  EXPECT_EQ(Query(where, "SELECT name, value FROM props WHERE ddid = " + std::to_string(a) + " ORDER BY name"),
            "Description|together\nReference|R-2\n");
}

TEST_F(PostgresDeferredWrites, AFailureInHeldWritesEndsThemAllAndTheNextWriteStartsAfresh) {
  // A held write whose statement the server refuses: the next read raises
  // its error, and nothing held commits.
  store->Begin();
  store->SetProperty(a, "Description", "held");
  store->Hold(a);
  ASSERT_TRUE(store->Resume(a));
  store->Begin();
  store->SetList(a, "Inputs", {a + 1000});
  store->Hold(a);
  auto e = Raised([&] { store->GetProperty(a, "Description"); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code, SQLITE_CONSTRAINT);
  EXPECT_FALSE(store->Resume(a));
  store->Release();
  EXPECT_EQ(Written(), "0\n0\n0\n");
  EXPECT_EQ(store->GetProperty(a, "Description"), std::nullopt);

  // A row another client holds: the deferred counter move waits for it up to
  // the store's timeout, and the write fails as a locked write always has.
  pg::Conn other(where, "other");
  other.Begin();
  other.Run("SELECT ddid FROM objects WHERE ddid = $1 FOR UPDATE", pg::Params().Add(a));
  auto locked = Raised([&] { store->SetProperty(a, "Description", "waits"); });
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->code, SQLITE_BUSY);
  EXPECT_EQ(std::string(locked->what()), "another program is writing " + where.location() + "; waited 0.1 s");
  other.Rollback();
  store->SetProperty(a, "Description", "written");
  EXPECT_EQ(Written(), "1\n0\n1\n");
}

// The counters of held writes whose COMMIT went out with no read (a report
// answered from what was known) are settled by the next write's lock check:
// committed, they are the store's own; refused, they never were.
TEST_F(PostgresDeferredWrites, CountersOfACommitThatWentOutWithoutAReadAreTheStoresOwnOnlyOnceItCommitted) {
  const std::int64_t read = store->GetObject(a)->changes;
  // a's row is not locked: its counter moves in a statement answered later,
  // with the COMMIT.
  store->Begin();
  store->SetProperty(a, "Description", "held");
  store->Hold(a);
  store->ReleaseBeforeRead();
  store->Begin();
  auto now = store->GetObjectsForUpdate({a});
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].changes, read + 1);
  EXPECT_TRUE(store->OwnChanges(a, read, read + 1));
  // The next write moves it again, once.
  store->SetProperty(a, "Description", "next");
  store->Commit();
  EXPECT_EQ(Written(), "1\n0\n" + std::to_string(read + 2) + "\n");
  EXPECT_TRUE(store->OwnChanges(a, read, read + 2));

  // A held write the server refuses: the next write's lock check raises, and
  // the counter it moved is not taken for the store's own when another
  // client's write reaches it.
  store->Begin();
  store->SetProperty(a, "Description", "refused");
  store->SetList(a, "Inputs", {a + 1000});
  store->Hold(a);
  store->ReleaseBeforeRead();
  store->Begin();
  auto refused = Raised([&] { store->GetObjectsForUpdate({a}); });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, SQLITE_CONSTRAINT);
  store->Rollback();
  EXPECT_EQ(Written(), "1\n0\n" + std::to_string(read + 2) + "\n");
  OpenPostgresStore(where)->SetProperty(a, "Description", "another's");
  store->Begin();
  now = store->GetObjectsForUpdate({a});
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].changes, read + 3);
  EXPECT_FALSE(store->OwnChanges(a, read + 2, read + 3));
  store->Rollback();
}

// A read of one entry of a list reads the same for the next entries in one
// statement; what it read never answers a read after the snapshot ends, after
// a write of the store's own, or among held writes after another statement.
// Lists answered one after another are gone through again as one: reading
// ahead from an entry of the first goes on into the next.
TEST(PostgresReadAhead, ListsReadOneAfterAnotherAreReadAheadTogetherWithTheirOwnAnswers) {
  testing::TempLocation where(testing::StoreKind::kPostgres);
  CreatePostgresStore(where).reset();
  auto store = OpenPostgresStore(where);
  auto make = [&](const std::string& name) { return MakeDefinition(*store, kInfoObject, name); };
  std::vector<Long> entries, owners;
  for (int o = 0; o < 4; ++o) {
    std::vector<Long> own;
    for (int i = 1; i <= 5; ++i) {
      own.push_back(make("Object " + std::to_string(o * 5 + i)));
      store->SetProperty(own.back(), "Description", "d" + std::to_string(o * 5 + i));
    }
    owners.push_back(make("Owner " + std::to_string(o)));
    store->SetList(owners.back(), "Inputs", own);
    entries.insert(entries.end(), own.begin(), own.end());
  }
  store->Refresh();
  for (Long o : owners) ASSERT_EQ(store->ListsWithTargets(o).at(0).second.size(), 5u);
  const std::uint64_t view = store->View();
  const std::uint64_t before = store->Statements();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    auto props = store->Properties(entries[i]);
    ASSERT_EQ(props.size(), 1u);
    EXPECT_EQ(props[0].second, "d" + n);
    EXPECT_EQ(store->FirstIdByIdent(3, kInfoObject, "Object " + n), entries[i]);
  }
  // One read ahead of each kind for the 20 entries of the four lists (and
  // its preparation), not one for each list.
  if (store->View() == view) {
    EXPECT_LE(store->Statements() - before, 4u);
  }
}

TEST(PostgresReadAhead, AnswersReadAheadAreThoseOfSingleReadsAndLastOnlyWhileWhatReadsSeeStaysTheSame) {
  testing::TempLocation where(testing::StoreKind::kPostgres);
  CreatePostgresStore(where).reset();
  auto store = OpenPostgresStore(where), other = OpenPostgresStore(where);
  auto make = [&](const std::string& name) { return MakeDefinition(*store, kInfoObject, name); };
  std::vector<Long> entries;
  for (int i = 1; i <= 20; ++i) {
    entries.push_back(make("Object " + std::to_string(i)));
    store->SetProperty(entries.back(), "Description", "d" + std::to_string(i));
    if (i % 2) store->SetList(entries.back(), "Parts", {entries.front()});
  }
  const Long owner = make("Owner");
  store->SetList(owner, "Inputs", entries);
  using Props = std::vector<std::pair<std::string, std::string>>;
  auto description = [&](Long d) {
    Props props = store->Properties(d);
    return props.size() == 1 && props[0].first == "Description" ? props[0].second : "?";
  };
  auto parts = [&](Long d) {
    auto lists = store->ListsWithTargets(d);
    std::string out;
    for (auto& [prop, rows] : lists)
      for (auto& r : rows) out += prop + ":" + r.name + ";";
    return out;
  };

  // Through the owner's entries: each answer is that entry's own.
  store->Refresh();
  const std::uint64_t before = store->Statements();
  ASSERT_EQ(store->ListsWithTargets(owner).at(0).second.size(), 20u);
  const std::uint64_t view = store->View();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(description(entries[i]), "d" + std::to_string(i + 1));
    EXPECT_EQ(parts(entries[i]), i % 2 ? "" : "Parts:Object 1;");
    EXPECT_EQ(store->FirstIdByIdent(3, kInfoObject, "Object " + std::to_string(i + 1)), entries[i]);
    EXPECT_EQ(store->GetObject(entries[i])->name, "Object " + std::to_string(i + 1));
  }
  EXPECT_EQ(store->FirstIdByIdent(3, kInfoObject, "Object 99"), 0);
  // One snapshot throughout: a statement (and a preparation) for each kind
  // of read, not one for each of the 20 entries.
  if (store->View() == view) {
    EXPECT_LE(store->Statements() - before, 12u);
  }

  // Another client's commit shows once the snapshot is renewed.
  other->SetProperty(entries[2], "Description", "changed");
  other->SetList(entries[3], "Parts", {entries[1]});
  store->Refresh();
  store->ListsWithTargets(owner);
  EXPECT_EQ(description(entries[1]), "d2");
  EXPECT_EQ(description(entries[2]), "changed");
  EXPECT_EQ(parts(entries[3]), "Parts:Object 2;");

  // The store's own write shows at once.
  store->SetProperty(entries[4], "Description", "mine");
  EXPECT_EQ(description(entries[4]), "mine");
  store->ListsWithTargets(owner);
  EXPECT_EQ(description(entries[3]), "d4");
  store->SetProperty(entries[3], "Description", "mine too");
  EXPECT_EQ(description(entries[3]), "mine too");

  // Among held writes: answers read ahead last until the next statement.
  store->Begin();
  store->SetProperty(owner, "Description", "held");
  store->Hold(owner);
  auto held = store->GetList(owner, "Inputs");
  ASSERT_EQ(held.size(), 20u);
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(held[i].ddid, entries[i]);
  EXPECT_EQ(store->FirstIdByIdent(3, kInfoObject, "Object 2"), entries[1]);
  EXPECT_EQ(store->FindByIdent(3, kInfoObject, "Object 3").at(0).ddid, entries[2]);
  ObjectRow twin;
  twin.cls = 3;
  twin.type = kInfoObject;
  twin.name = twin.ident = twin.part = "Object 20";
  const Long second = other->InsertObject(twin);
  store->GetProperty(owner, "Description");  // another statement
  auto found = store->FindByIdent(3, kInfoObject, "Object 20");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].ddid, second);
  store->Release();

  // An object read by ddid brings the objects of its identity, its lists and
  // the objects of its entries' identities, as single reads answer them.
  store->Refresh();
  const std::uint64_t at = store->Statements();
  ASSERT_EQ(store->GetObject(entries[19])->name, "Object 20");
  const std::uint64_t snapshot = store->View();
  auto twins = store->FindByIdent(3, kInfoObject, "Object 20");
  ASSERT_EQ(twins.size(), 2u);
  EXPECT_EQ(twins[0].ddid, entries[19]);
  EXPECT_EQ(twins[1].ddid, second);
  EXPECT_EQ(parts(entries[19]), "");
  ASSERT_TRUE(store->GetObject(owner));
  auto lists = store->ListsWithTargets(owner);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].first, "Inputs");
  ASSERT_EQ(lists[0].second.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(lists[0].second[i].ddid, entries[i]);
  EXPECT_EQ(store->FindByIdent(3, kInfoObject, "Object 20").size(), 2u);
  EXPECT_EQ(store->FirstIdByIdent(3, kInfoObject, "Object 7"), entries[6]);
  EXPECT_EQ(store->FirstIdByIdent(3, kInfoObject, "Owner"), owner);
  if (store->View() == snapshot) {
    EXPECT_LE(store->Statements() - at, 6u);  // two reads (with the snapshot's BEGIN and a preparation)
  }

  // Objects found by identity come with their properties and lists.
  store->Refresh();
  EXPECT_EQ(store->FirstIdByIdent(3, kInfoObject, "Object 5"), entries[4]);
  EXPECT_EQ(description(entries[4]), "mine");
  EXPECT_EQ(parts(entries[4]), "Parts:Object 1;");
  auto both = store->FindByIdent(3, kInfoObject, "Object 20");
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(description(second), "?");  // no properties
  EXPECT_EQ(parts(second), "");
  EXPECT_EQ(description(entries[19]), "d20");
  EXPECT_TRUE(store->FindByIdent(3, kInfoObject, "Object 99").empty());
  Props owned = store->Properties(owner);
  ASSERT_EQ(owned.size(), 1u);
  EXPECT_EQ(owned[0].second, "held");
}

// ---------------------------------------------------------------- the file as a whole

// Overwrites the page of a table (its root page) with bytes of no meaning.
void DamageTable(const std::string& path, const std::string& table) {
  Long page = 0, size = 0;
  {
    sql::Db db(path, false);
    auto s = db.Prepare("SELECT rootpage FROM sqlite_master WHERE name = ?");
    s->Bind(1, table);
    if (!s->Step()) throw std::runtime_error("no table " + table);
    page = static_cast<Long>(s->Int(0));
    sql::Stmt p(db, "PRAGMA page_size");
    p.Step();
    size = static_cast<Long>(p.Int(0));
  }
  std::string bytes = testing::ReadText(path);
  std::fill_n(bytes.begin() + (page - 1) * size, size, '\x5a');
  testing::WriteText(path, bytes);
}

TEST(DamagedFile, AStoreErrorNamesTheFileAndNothingIsWrittenToItAfterwards) {
  testing::TempDir dir;
  const std::string path = dir.File("model.ency");
  Long bis = 0, order = 0;
  {
    auto ency = testing::NewEncyclopedia(path);
    auto d = ency->CreateDefinition("Take Order", kBis);
    d->setProperty("Inputs", Variant("Order"));
    d->save();
    bis = d->ddid();
    order = ency->GetFilteredDefinitions("Order", kInfoObject)->Item(1)->ddid();
  }
  DamageTable(path, "lists");
  const std::string damaged = testing::ReadText(path);
  const std::string damage = path + " is damaged (database disk image is malformed); nothing more is written to "
                             "it. What it holds may be saved with: sqlite3 " + path + " .recover | sqlite3 recovered.ency";

  auto ency = EncyclopediaImpl::Open(path);
  EXPECT_FALSE(ency->store().Damage());
  auto read = RaisedBy([&] { ency->GetDefinitionById(Variant(bis))->GetProperty("Inputs"); });
  ASSERT_TRUE(read);
  EXPECT_EQ(read->number, kErrStore);
  EXPECT_EQ(read->description, damage);
  EXPECT_EQ(ency->store().Damage(), damage);
  // A write that would not touch the damaged page is refused as well, and so
  // is every read: nothing damaged reads as if it were whole.
  const std::function<void()> after[] = {
      [&] { ency->SetLockState(order, "alice", 1, ""); },
      [&] { ency->CreateDefinition("Invoice", kInfoObject); },
      [&] { ency->GetDefinitionById(Variant(order)); },
  };
  for (auto& call : after) {
    auto e = RaisedBy(call);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->description, damage);
  }
  ency.reset();
  EXPECT_EQ(testing::ReadText(path), damaged);

  // The whole file checked at once finds the damage before anything touches it.
  auto fresh = EncyclopediaImpl::Open(path);
  auto check = RaisedBy([&] { fresh->store().CheckIntegrity(); });
  ASSERT_TRUE(check);
  EXPECT_EQ(check->description, damage);
  EXPECT_TRUE(RaisedBy([&] { fresh->SetLockState(order, "alice", 1, ""); }));
  fresh.reset();
  EXPECT_EQ(testing::ReadText(path), damaged);
}

TEST(BusyFile, AWriteWaitingPastTheTimeoutSaysWhoHoldsTheFileAndTheCheckHoldsUnderTheLock) {
  // While the check of CreateDiagram runs, another program creates the same
  // diagram: it must wait for the write lock (and give up after its timeout),
  // so that one diagram of the name is made, not two.
  testing::TempDir dir;
  const std::string path = dir.File("model.ency");
  testing::NewEncyclopedia(path).reset();
  StoreOptions quick;
  quick.busyTimeoutMs = 100;
  auto other = EncyclopediaImpl::Open(path, quick);
  std::optional<platform::AutomationError> otherError;
  struct Racing final : testing::ForwardingStore {
    using ForwardingStore::ForwardingStore;
    std::function<void()> during;
    Long FirstIdByIdent(Long cls, Long type, const std::string& ident) override {
      Long found = ForwardingStore::FirstIdByIdent(cls, type, ident);
      if (auto run = std::exchange(during, nullptr)) run();
      return found;
    }
  };
  auto racing = std::make_unique<Racing>(OpenSqliteStore(path));
  racing->during = [&] { otherError = RaisedBy([&] { other->CreateDiagram("Order Handling BIS", kBisModel); }); };
  auto ency = EncyclopediaImpl::Open(std::move(racing), path);
  ency->CreateDiagram("Order Handling BIS", kBisModel);
  ASSERT_TRUE(otherError);
  EXPECT_EQ(otherError->number, kErrStore);
  EXPECT_EQ(otherError->description, "another program is writing " + path + "; waited 0.1 s");
  EXPECT_EQ(Query(path, "SELECT count(*) FROM objects WHERE class = 1"), "1\n");
}

TEST(ReadOnlyOpening, ReadsWorkWritesAreRefusedAndNoFileIsLeftBeside) {
  testing::TempDir dir;
  const std::string path = dir.File("model.ency");
  testing::NewEncyclopedia(path)->CreateDefinition("Order", kInfoObject);
  const std::string before = testing::ReadText(path);
  StoreOptions reading;
  reading.readOnly = true;
  {
    auto ency = EncyclopediaImpl::Open(path, reading);
    EXPECT_EQ(ency->GetFilteredDefinitions("Order", kInfoObject)->Count(), 1);
    auto e = RaisedBy([&] { ency->CreateDefinition("Invoice", kInfoObject); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->description, path + " is read-only (attempt to write a readonly database)");
  }
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(path + "-shm"));
  EXPECT_EQ(testing::ReadText(path), before);
}

// While a command runs, the writes of one object in a row share a transaction.
class HeldWrites : public testing::StoreTest {};

std::string Placed(const std::string& path, Long symbol) {
  return Query(path, "SELECT CAST(x AS INTEGER), CAST(y AS INTEGER) FROM symbols WHERE ddid = " + std::to_string(symbol));
}

TEST_P(HeldWrites, OthersSeeAnObjectsWritesInARowWhenAnotherObjectIsWrittenOrTheWritesEnd) {
  testing::TempLocation where(kind());
  const std::string& path = where;
  auto a = testing::NewEncyclopedia(path);
  auto dgm = a->CreateDiagram("Landscape", kBisModel);
  a->HoldWrites(true);
  auto first = dgm->CreateSymbol("Take Order", Variant(kSymBis));
  EXPECT_EQ(Placed(path, first->ddid()), "");
  first->xpos(500);
  first->ypos(300);
  EXPECT_EQ(first->xpos(), 500);  // its own writes are seen at once
  EXPECT_EQ(Placed(path, first->ddid()), "");  // not yet by others

  auto second = dgm->CreateSymbol("Bill Customer", Variant(kSymBis));  // another object: the first's commit
  EXPECT_EQ(Placed(path, first->ddid()), "500|300\n");
  second->xpos(700);
  EXPECT_EQ(Placed(path, second->ddid()), "");
  first->setProperty("Description", Variant("drawn"));  // and back: the second's commit
  EXPECT_EQ(Placed(path, second->ddid()).rfind("700|", 0), 0u);
  EXPECT_EQ(Query(path, "SELECT count(*) FROM props WHERE ddid = " + std::to_string(first->ddid())), "0\n");
  a->EndWrites();
  EXPECT_EQ(Query(path, "SELECT value FROM props WHERE ddid = " + std::to_string(first->ddid())), "drawn\n");

  // A new definition with its first save; a deletion commits at once.
  auto def = a->CreateDefinition("Order", kInfoObject);
  def->setProperty("Description", Variant("kept"));
  def->save();
  EXPECT_EQ(Query(path, "SELECT count(*) FROM props WHERE ddid = " + std::to_string(def->ddid())), "0\n");
  second->Delete();
  EXPECT_EQ(Query(path, "SELECT value FROM props WHERE ddid = " + std::to_string(def->ddid())), "kept\n");
  EXPECT_EQ(Placed(path, second->ddid()), "");

  // Outside a command every write commits at once.
  a->HoldWrites(false);
  first->xpos(900);
  EXPECT_EQ(Placed(path, first->ddid()), "900|300\n");
}

// A report reads in a snapshot, never under a write lock: what is held has
// committed when it answers, and when it fails, whether it read or not.
TEST_P(HeldWrites, AReportSeesWhatWasHeldAndEndsWithItCommittedWhetherItAnswersOrFails) {
  testing::TempLocation where(kind());
  const std::string& path = where;
  auto a = testing::NewEncyclopedia(path);
  auto dgm = a->CreateDiagram("Landscape", kBisModel);
  a->HoldWrites(true);
  auto sym = dgm->CreateSymbol("Take Order", Variant(kSymBis));
  // The query names a symbol; the answer is its x as the store reads it.
  a->SetReportEngine([](EncyclopediaImpl& e, const std::string& query) {
    if (query == "fail") Raise("the query cannot run", kErrQueryCannotRun);
    return std::to_string(static_cast<long>(e.store().GetSymbol(std::stoll(query))->x));
  });
  std::string xml;
  struct Case {
    const char* query;  // nullptr: the symbol's ddid
    bool fails;
  };
  for (const Case& c : {Case{nullptr, false}, Case{"fail", true}}) {
    const int x = c.fails ? 700 : 500;
    sym->xpos(x);
    ASSERT_NE(Placed(path, sym->ddid()).rfind(std::to_string(x) + "|", 0), 0u) << "already committed";
    const std::string query = c.query ? c.query : std::to_string(sym->ddid());
    if (c.fails) {
      EXPECT_THROW(a->ExecuteReportString(xml, query), platform::AutomationError) << query;
    } else {
      a->ExecuteReportString(xml, query);
      EXPECT_EQ(xml, std::to_string(x));
    }
    EXPECT_EQ(Placed(path, sym->ddid()).rfind(std::to_string(x) + "|", 0), 0u) << query;
  }
  a->EndWrites();
}

TEST_P(HeldWrites, ALockSetElsewhereWaitsForTheHeldWritesAndThenStopsTheNextWriteAtOnce) {
  testing::TempLocation where(kind());
  const std::string& path = where;
  auto a = testing::NewEncyclopedia(path);
  auto dgm = a->CreateDiagram("Landscape", kBisModel);
  a->HoldWrites(true);
  auto sym = dgm->CreateSymbol("Take Order", Variant(kSymBis));
  sym->xpos(500);

  StoreOptions impatient;
  impatient.busyTimeoutMs = 100;
  auto b = EncyclopediaImpl::Open(path, impatient);
  // What the held transaction checked cannot change under it.
  auto e = RaisedBy([&] { b->SetLockState(dgm->ddid(), "", 1, ""); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description, "another program is writing " + path + "; waited 0.1 s");

  a->EndWrites();
  const std::string placed = Placed(path, sym->ddid());
  EXPECT_EQ(placed.rfind("500|", 0), 0u) << placed;
  b->SetLockState(dgm->ddid(), "", 1, "");
  e = RaisedBy([&] { sym->ypos(300); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number, platform::kErrObjectLocked);
  EXPECT_EQ(Placed(path, sym->ddid()), placed);
}

TEST_P(HeldWrites, AFailedWriteIsUndoneAloneAndTheWritesBeforeItStay) {
  testing::TempLocation where(kind(), "model.ency");
  const std::string& path = where;
  testing::NewEncyclopedia(path).reset();
  auto faulty = std::make_unique<FaultyStore>(OpenStore(path));
  FaultyStore* store = faulty.get();
  auto a = EncyclopediaImpl::Open(std::move(faulty), path);
  auto dgm = a->CreateDiagram("Landscape", kBisModel);
  a->HoldWrites(true);
  auto sym = dgm->CreateSymbol("Take Order", Variant(kSymBis));
  sym->xpos(500);
  store->count = 0;
  store->failAt = 2;  // the field is written, then its property fails
  sym->SetField(51, Variant("0x0001"));
  auto e = RaisedBy([&] { sym->setProperty("Description", Variant("lost")); });
  ASSERT_TRUE(e);
  EXPECT_TRUE(store->fired);
  store->failAt = 0;
  sym->ypos(300);
  a->EndWrites();
  EXPECT_EQ(Placed(path, sym->ddid()), "500|300\n");
  EXPECT_EQ(Query(path, "SELECT value FROM fields WHERE ddid = " + std::to_string(sym->ddid())), "0x0001\n");
  EXPECT_EQ(Query(path, "SELECT count(*) FROM props WHERE ddid = " + std::to_string(sym->ddid())), "0\n");
}

// A symbol's property or field write, the one statement of its write, that
// the file refuses (a rule on the stored values, as a constraint would): it
// fails at once, nothing of it stays, not even in what the store remembers,
// and the writes held before and after it are committed together. (On a
// server a refused held write ends them all: PostgresDeferredWrites.)
TEST(SqliteHeldWrites, ARefusedPropertyOrFieldWriteLeavesNothingOfItselfAndTheOtherWritesStay) {
  testing::TempLocation where(testing::StoreKind::kSqlite);
  const std::string& path = where;
  testing::NewEncyclopedia(path).reset();
  Query(path, "CREATE TRIGGER refused_p BEFORE INSERT ON props WHEN NEW.value = 'refused' "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END; "
              "CREATE TRIGGER refused_f BEFORE INSERT ON fields WHEN NEW.value = 'refused' "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto a = EncyclopediaImpl::Open(path);
  auto dgm = a->CreateDiagram("Landscape", kBisModel);
  a->HoldWrites(true);
  auto sym = dgm->CreateSymbol("Take Order", Variant(kSymBis));
  const std::string id = std::to_string(sym->ddid());
  sym->setProperty("Description", Variant("drawn"));
  ASSERT_TRUE(RaisedBy([&] { sym->setProperty("Note", Variant("refused")); }));
  ASSERT_TRUE(RaisedBy([&] { sym->SetField(51, Variant("refused")); }));
  EXPECT_EQ(sym->GetProperty("Note"), "");
  EXPECT_EQ(sym->GetField(51), "");
  sym->SetField(52, Variant("0x0002"));
  sym->setProperty("Description", Variant("redrawn"));
  EXPECT_EQ(Query(path, "SELECT count(*) FROM objects WHERE ddid = " + id), "0\n");  // all still held
  a->EndWrites();
  EXPECT_EQ(Query(path, "SELECT name, value FROM props WHERE ddid = " + id), "Description|redrawn\n");
  EXPECT_EQ(Query(path, "SELECT num, value FROM fields WHERE ddid = " + id), "52|0x0002\n");
  EXPECT_EQ(Query(path, "SELECT count(*) FROM symbols WHERE ddid = " + id), "1\n");
}

// Rows read inside a write transaction (which the SQLite store remembers
// while nothing else could have changed them) answer as the store holds them
// after each kind of change: a write that keeps them, one that changes them
// by the way (a deletion that empties a line's end), an undone write, the
// transaction's end and another client's write after it.
// A list written for an object made in the same write transaction (the
// store knows it has no entries yet) replaces what the object holds by then,
// whatever was written, undone or committed elsewhere before.
TEST_P(HeldWrites, AListOfAnObjectMadeInTheTransactionEndsWithExactlyItsLastEntries) {
  testing::TempLocation where(kind());
  auto a = testing::NewEncyclopedia(where);
  auto other = EncyclopediaImpl::Open(where.location());
  Store& s = a->store();
  auto make = [&](Store& store, const std::string& name) {
    ObjectRow r;
    r.cls = host::kClassDefinition;
    r.type = kInfoObject;
    r.name = r.ident = r.part = name;
    return store.InsertObject(r);
  };
  s.Begin();
  const Long x = make(s, "X"), y = make(s, "Y"), z = make(s, "Z");
  s.Commit();
  auto entries = [&](Long ddid, const std::string& prop) {
    std::vector<Long> out;
    for (auto& row : s.GetList(ddid, prop)) out.push_back(row.ddid);
    return out;
  };
  using Ids = std::vector<Long>;
  auto joined = [&](Long d, const std::function<void()>& write, bool undo) {
    ASSERT_TRUE(s.Resume(d));
    s.Begin();
    write();
    if (undo) s.Rollback();
    else s.Hold(d);
  };

  // Lists written in a row, some by adding to them.
  s.Begin();
  const Long d = make(s, "D");
  s.SetList(d, "Inputs", {x, y});
  s.SetList(d, "Inputs", {z});
  s.InsertList(d, "Outputs", {x});
  s.SetList(d, "Outputs", {y});
  s.Commit();
  EXPECT_EQ(entries(d, "Inputs"), Ids{z});
  EXPECT_EQ(entries(d, "Outputs"), Ids{y});

  // Entries written by another client after the object was made.
  s.Begin();
  const Long e = make(s, "E");
  s.Commit();
  other->store().SetList(e, "Inputs", {x});
  s.Begin();
  s.SetList(e, "Inputs", {y});
  s.Commit();
  EXPECT_EQ(entries(e, "Inputs"), Ids{y});

  // Writes of the object held together, one of them undone.
  s.Begin();
  const Long f = make(s, "F");
  s.Hold(f);
  joined(f, [&] { s.SetList(f, "Inputs", {x}); }, true);
  joined(f, [&] { s.SetList(f, "Inputs", {y}); }, false);
  joined(f, [&] { s.SetList(f, "Inputs", {z}); }, false);
  s.Release();
  EXPECT_EQ(entries(f, "Inputs"), Ids{z});

  // A write that made the object and its list, undone; the next object made.
  s.Begin();
  const Long g = make(s, "G");
  s.SetList(g, "Inputs", {x});
  s.Rollback();
  s.Begin();
  const Long h = make(s, "H");
  s.SetList(h, "Inputs", {y});
  s.SetList(h, "Inputs", {z});
  s.Commit();
  EXPECT_EQ(entries(h, "Inputs"), Ids{z});
}

TEST_P(HeldWrites, RowsReadInsideTheWritesFollowEveryChangeOfThem) {
  testing::TempLocation where(kind());
  auto a = testing::NewEncyclopedia(where);
  Store& s = a->store();
  auto object = [](Long cls, Long type, const std::string& name) {
    ObjectRow r;
    r.cls = cls;
    r.type = type;
    r.name = r.ident = r.part = name;
    return r;
  };
  struct Ids {
    Long node = 0, line = 0;
  };
  // A node and a line from it, committed; then a write transaction that has
  // read them.
  auto drawn = [&] {
    s.Begin();
    const Long dgm = s.InsertObject(object(host::kClassDiagram, kBisModel, "Landscape"));
    Ids ids;
    ids.node = s.InsertObject(object(host::kClassSymbol, kSymBis, "Take Order"));
    SymbolRow node;
    node.diagram = dgm;
    node.x = 100;
    s.InsertSymbol(ids.node, node);
    ids.line = s.InsertObject(object(host::kClassSymbol, kSymCellLine, "MatrixCell"));
    SymbolRow line;
    line.diagram = dgm;
    line.from = ids.node;
    line.x = 10;
    s.InsertSymbol(ids.line, line);
    s.Commit();
    s.Begin();
    EXPECT_EQ(s.GetSymbol(ids.line)->x, 10);
    EXPECT_EQ(s.GetSymbol(ids.line)->from, ids.node);
    EXPECT_EQ(s.GetObject(ids.node)->lock, 0);
    EXPECT_EQ(s.GetObject(ids.node)->changes, 0);
    return ids;
  };
  auto placedAt = [&](Long line, double x) {
    SymbolRow r = *s.GetSymbol(line);
    r.x = x;
    s.UpdateSymbol(line, r);
  };
  // The transaction held for the line, joined by a write of its own.
  auto joinHeld = [&](Long line) {
    s.Hold(line);
    ASSERT_TRUE(s.Resume(line));
    s.Begin();
  };
  struct Case {
    const char* what;
    std::function<void(const Ids&)> change;  // inside the transaction; leaves one open (or held)
    std::function<void(const Ids&)> check;
  };
  const Case cases[] = {
      {"the line placed", [&](const Ids& i) { placedAt(i.line, 50); },
       [&](const Ids& i) {
         EXPECT_EQ(s.GetSymbol(i.line)->x, 50);
         EXPECT_EQ(s.GetSymbol(i.line)->from, i.node);
         EXPECT_NE(s.GetSymbol(i.line)->diagram, 0);
       }},
      {"the node's counter moved", [&](const Ids& i) { s.Touch(i.node); },
       [&](const Ids& i) { EXPECT_EQ(s.GetObject(i.node)->changes, 1); }},
      {"the node locked",
       [&](const Ids& i) {
         ObjectRow r = *s.GetObject(i.node);
         r.lock = 1;
         s.UpdateObject(r);
       },
       [&](const Ids& i) {
         EXPECT_EQ(s.GetObject(i.node)->lock, 1);
         EXPECT_EQ(s.GetObject(i.node)->changes, 1);
       }},
      {"the node deleted", [&](const Ids& i) { s.DeleteObject(i.node); },
       [&](const Ids& i) {
         EXPECT_FALSE(s.GetObject(i.node));
         EXPECT_FALSE(s.GetSymbol(i.node));
         EXPECT_EQ(s.GetSymbol(i.line)->from, 0) << "the deletion emptied the line's start";
       }},
      {"a joined placement undone",
       [&](const Ids& i) {
         ASSERT_NO_FATAL_FAILURE(joinHeld(i.line));
         placedAt(i.line, 70);
         s.Touch(i.node);
         s.Rollback();
       },
       [&](const Ids& i) {
         EXPECT_EQ(s.GetSymbol(i.line)->x, 10);
         EXPECT_EQ(s.GetObject(i.node)->changes, 0);
       }},
      {"a joined placement undone after one kept back",
       [&](const Ids& i) {
         placedAt(i.line, 50);
         ASSERT_NO_FATAL_FAILURE(joinHeld(i.line));
         placedAt(i.line, 70);
         s.Rollback();
       },
       [&](const Ids& i) { EXPECT_EQ(s.GetSymbol(i.line)->x, 50); }},
      {"a joined write that read, placed and was undone",
       [&](const Ids& i) {
         placedAt(i.line, 50);
         ASSERT_NO_FATAL_FAILURE(joinHeld(i.line));
         EXPECT_EQ(s.GetProperty(i.line, "Description"), std::nullopt);  // a statement inside the write
         placedAt(i.line, 70);
         EXPECT_EQ(s.GetProperty(i.node, "Description"), std::nullopt);
         s.Rollback();
       },
       [&](const Ids& i) { EXPECT_EQ(s.GetSymbol(i.line)->x, 50); }},
      {"a placement kept back, then the line's start changed by a joined write",
       [&](const Ids& i) {
         placedAt(i.line, 50);
         ASSERT_NO_FATAL_FAILURE(joinHeld(i.line));
         SymbolRow r = *s.GetSymbol(i.line);
         r.from = 0;
         s.UpdateSymbol(i.line, r);
         s.Hold(i.line);
         s.Begin();
       },
       [&](const Ids& i) {
         EXPECT_EQ(s.GetSymbol(i.line)->x, 50);
         EXPECT_EQ(s.GetSymbol(i.line)->from, 0);
       }},
      {"the line given a definition",
       [&](const Ids& i) {
         SymbolRow r = *s.GetSymbol(i.line);
         r.definition = i.node;  // any object it may refer to
         s.UpdateSymbol(i.line, r);
         ASSERT_EQ(s.SymbolsOfDefinition(i.node).size(), 1u);
         EXPECT_EQ(s.SymbolsOfDefinition(i.node)[0].ddid, i.line);
       },
       [&](const Ids& i) {
         EXPECT_EQ(s.GetSymbol(i.line)->definition, i.node);
         EXPECT_EQ(s.SymbolsOfDefinition(i.node).size(), 1u);
       }},
      {"placements kept back and a joined write kept",
       [&](const Ids& i) {
         placedAt(i.line, 50);
         ASSERT_NO_FATAL_FAILURE(joinHeld(i.line));
         placedAt(i.line, 70);
         s.Hold(i.line);
         s.Begin();
       },
       [&](const Ids& i) { EXPECT_EQ(s.GetSymbol(i.line)->x, 70); }},
      {"the transaction rolled back",
       [&](const Ids& i) {
         placedAt(i.line, 70);
         s.Touch(i.node);
         s.Rollback();
         s.Begin();
       },
       [&](const Ids& i) {
         EXPECT_EQ(s.GetSymbol(i.line)->x, 10);
         EXPECT_EQ(s.GetObject(i.node)->changes, 0);
       }},
      {"the node's counter moved and the line placed in the transaction before",
       [&](const Ids& i) {
         s.Touch(i.node);
         placedAt(i.line, 40);
         s.Commit();
         s.Begin();
       },
       [&](const Ids& i) {
         EXPECT_EQ(s.GetObject(i.node)->changes, 1);
         EXPECT_EQ(s.GetSymbol(i.line)->x, 40);
       }},
      {"the line placed by another client after the transaction",
       [&](const Ids& i) {
         s.Commit();
         auto b = EncyclopediaImpl::Open(where.location());
         SymbolRow r = *b->store().GetSymbol(i.line);
         r.x = 90;
         b->store().UpdateSymbol(i.line, r);
         s.Begin();
       },
       [&](const Ids& i) { EXPECT_EQ(s.GetSymbol(i.line)->x, 90); }},
      {"the node locked by another client after the transaction",
       [&](const Ids& i) {
         s.Commit();
         EncyclopediaImpl::Open(where.location())->SetLockState(i.node, "", 1, "");
         s.Begin();
       },
       [&](const Ids& i) { EXPECT_EQ(s.GetObject(i.node)->lock, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ids ids = drawn();
    c.change(ids);
    c.check(ids);  // inside the write transaction
    s.Commit();
    s.Release();
    c.check(ids);
  }
}

// The next ddid, known inside a write transaction, is known in the next one
// only while nobody else made objects in between.
TEST_P(HeldWrites, ADdidIsGivenOnceWhenAnotherClientMadeObjectsBetweenTwoWrites) {
  testing::TempLocation where(kind());
  auto a = testing::NewEncyclopedia(where);
  auto b = EncyclopediaImpl::Open(where.location());
  ObjectRow row;
  row.cls = host::kClassDefinition;
  row.type = kInfoObject;
  auto made = [&](Store& s, const std::string& name) {
    row.name = row.ident = row.part = name;
    s.Begin();
    const Long ddid = s.InsertObject(row);
    s.Commit();
    return ddid;
  };
  const Long first = made(a->store(), "First");
  EXPECT_EQ(made(a->store(), "Second"), first + 1);
  const Long theirs = made(b->store(), "Theirs");
  EXPECT_GT(theirs, first + 1);
  const Long third = made(a->store(), "Third");
  EXPECT_GT(third, theirs);
  EXPECT_EQ(a->store().GetObject(third)->name, "Third");
  EXPECT_EQ(a->store().GetObject(theirs)->name, "Theirs");
}

TEST_P(HeldWrites, PlacementsHeldWhenTheEncyclopediaClosesAreWritten) {
  testing::TempLocation where(kind());
  const std::string& path = where;
  auto a = testing::NewEncyclopedia(path);
  auto dgm = a->CreateDiagram("Landscape", kBisModel);
  a->HoldWrites(true);
  auto sym = dgm->CreateSymbol("Take Order", Variant(kSymBis));
  sym->xpos(500);
  sym->ypos(300);
  sym->XSize(80);
  const Long ddid = sym->ddid();
  sym.reset();
  dgm.reset();
  a.reset();
  EXPECT_EQ(Placed(path, ddid), "500|300\n");
  EXPECT_EQ(Query(path, "SELECT CAST(w AS INTEGER) FROM symbols WHERE ddid = " + std::to_string(ddid)), "80\n");
}

// A definition reads its stored properties and lists whole, once per view.
// A stored list rewritten ends with exactly the new entries at positions 1,
// 2, ..., whatever it held before (entries kept, moved, changed, dropped, a
// gap a deletion left), its object's change counter moved once; a rewrite
// refused half way leaves the list as it was.
TEST_P(HeldWrites, ARewrittenListEndsWithExactlyTheNewEntriesInOrder) {
  testing::TempLocation where(kind());
  auto a = testing::NewEncyclopedia(where);
  Store& s = a->store();
  s.Begin();
  std::map<char, Long> ids;
  for (char c : std::string("abcdefg")) ids[c] = MakeDefinition(s, kInfoObject, std::string(1, c));
  s.Commit();
  auto idsOf = [&](const std::string& letters) {
    std::vector<Long> out;
    for (char c : letters) out.push_back(ids.at(c));
    return out;
  };
  // The stored rows of a list: "position:letter" each.
  auto stored = [&](Long owner) {
    std::string out;
    for (auto& [prop, targets] : s.Lists(owner)) {
      EXPECT_EQ(prop, "Inputs");
      for (Long t : targets) out += s.GetObject(t)->name;
    }
    const std::string rows = Query(where.location(), "SELECT pos, target FROM lists WHERE ddid = " +
                                                          std::to_string(owner) + " ORDER BY pos");
    std::string positions;
    std::stringstream lines(rows);
    for (std::string line; std::getline(lines, line);) positions += line.substr(0, line.find('|')) + ",";
    return out + " at " + positions;
  };
  struct Case {
    const char* before;
    const char* after;
    const char* stored;  // what the list holds then, and at which positions
  };
  const Case cases[] = {
      {"abc", "abc", "abc at 1,2,3,"},
      {"abc", "aec", "aec at 1,2,3,"},
      {"abcd", "ab", "ab at 1,2,"},
      {"ab", "abcd", "abcd at 1,2,3,4,"},
      {"abcd", "bcd", "bcd at 1,2,3,"},
      {"abc", "cba", "cba at 1,2,3,"},
      {"abc", "", " at "},
      {"", "ab", "ab at 1,2,"},
      {"ab", "aabb", "aabb at 1,2,3,4,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
    const std::string before = c.before, after = c.after;
    const Long owner = MakeDefinition(s, kBis, "owner " + before + " " + after);
    if (!before.empty()) s.SetList(owner, "Inputs", idsOf(before));
    const std::int64_t counter = s.GetObject(owner)->changes;
    s.SetList(owner, "Inputs", idsOf(after));
    EXPECT_EQ(stored(owner), c.stored);
    EXPECT_EQ(s.GetObject(owner)->changes, counter + 1);
  }

  // A deletion leaves a gap in the positions of the lists that held the
  // object deleted: a rewrite closes it.
  for (const char* after : {"ac", "afc", "acdf"}) {
    SCOPED_TRACE(after);
    const Long owner = MakeDefinition(s, kBis, std::string("gap ") + after);
    const Long gone = MakeDefinition(s, kInfoObject, std::string("gone ") + after);
    s.SetList(owner, "Inputs", {ids['a'], gone, ids['c']});
    s.DeleteObject(gone);
    ASSERT_EQ(stored(owner), "ac at 1,3,");
    s.SetList(owner, "Inputs", idsOf(after));
    std::string positions;
    for (std::size_t i = 1; i <= std::string(after).size(); ++i) positions += std::to_string(i) + ",";
    EXPECT_EQ(stored(owner), std::string(after) + " at " + positions);
  }

  // An entry that names no object stops the rewrite: nothing of it stays.
  const Long owner = MakeDefinition(s, kBis, "refused");
  s.SetList(owner, "Inputs", idsOf("abcd"));
  const std::int64_t counter = s.GetObject(owner)->changes;
  for (const std::vector<Long>& refused : {std::vector<Long>{ids['a'], 99999, ids['c']},
                                           std::vector<Long>{ids['b'], ids['a'], ids['c'], ids['d'], 99999}}) {
    auto e = RaisedBy([&] { s.SetList(owner, "Inputs", refused); });
    ASSERT_TRUE(e);
    EXPECT_EQ(stored(owner), "abcd at 1,2,3,4,");
  }
  EXPECT_EQ(s.GetObject(owner)->changes, counter);
}

class StoredReads : public testing::StoreTest {};

TEST_P(StoredReads, ADefinitionReadWholeAnswersAsSingleReadsAndFollowsEveryWriteAndRefresh) {
  testing::TempLocation where(kind());
  const std::string& path = where;
  auto a = testing::NewEncyclopedia(path);
  auto bis = a->CreateDefinition("Take Order", kBis);
  bis->setProperty("Inputs", Variant("Order,Invoice"));
  bis->setProperty("Outputs", Variant("Receipt"));
  bis->setProperty("Description", Variant("takes orders"));
  bis->save();
  const Long id = bis->ddid();

  // The lists read in one statement are those GetList answers one by one.
  auto names = [](const std::vector<ObjectRow>& rows) {
    std::string out;
    for (auto& r : rows) out += std::to_string(r.ddid) + " " + r.name + ";";
    return out;
  };
  auto whole = a->store().ListsWithTargets(id);
  ASSERT_EQ(whole.size(), 2u);
  for (auto& [prop, rows] : whole) EXPECT_EQ(names(rows), names(a->store().GetList(id, prop))) << prop;
  EXPECT_TRUE(a->store().ListsWithTargets(a->CreateDefinition("Alone", kBis)->ddid()).empty());

  auto d = a->GetDefinitionById(Variant(id));
  EXPECT_EQ(d->GetProperty("Inputs"), "Order,Invoice");
  EXPECT_EQ(d->GetProperty("Outputs"), "Receipt");
  EXPECT_EQ(d->GetProperty("Description"), "takes orders");
  EXPECT_EQ(d->GetProperty("Reference"), "");

  // Another client's change shows after a refresh.
  {
    auto b = EncyclopediaImpl::Open(path);
    auto other = b->GetDefinitionById(Variant(id));
    other->setProperty("Description", Variant("changed elsewhere"));
    other->setProperty("Outputs", Variant("Invoice"));
    other->save();
  }
  a->store().Refresh();
  EXPECT_EQ(d->GetProperty("Description"), "changed elsewhere");
  EXPECT_EQ(d->GetProperty("Outputs"), "Invoice");

  // So does a write of this tool through another object.
  auto same = a->GetDefinitionById(Variant(id));
  same->setProperty("Inputs", Variant("Order"));
  same->setProperty("Reference", Variant("BIS-1"));
  same->save();
  EXPECT_EQ(d->GetProperty("Inputs"), "Order");
  EXPECT_EQ(d->GetProperty("Reference"), "BIS-1");
}

// Writes of a bulk leave nothing remembered behind them: a property read,
// then written in bulk, answers as written, beside the properties that were
// not; rows made in bulk answer as made, in the transaction and after it.
TEST_P(StoredReads, WritesInABulkAnswerAsTheyWroteAndForgetWhatTheyChanged) {
  testing::TempLocation where(kind());
  auto a = testing::NewEncyclopedia(where);
  Store& s = a->store();
  ObjectRow row;
  row.cls = host::kClassDefinition;
  row.type = kBis;
  row.name = row.ident = row.part = "Take Order";
  s.Begin();
  const Long one = s.InsertObject(row);
  row.name = row.ident = row.part = "Ship Order";
  const Long two = s.InsertObject(row);
  for (Long d : {one, two}) {
    s.SetProperty(d, "Description", "as made " + std::to_string(d));
    s.SetProperty(d, "Reference", "R" + std::to_string(d));
  }
  s.Commit();
  s.Begin();
  for (Long d : {one, two}) {
    EXPECT_EQ(s.GetProperty(d, "Description"), "as made " + std::to_string(d));
    EXPECT_EQ(s.GetProperty(d, "Reference"), "R" + std::to_string(d));
  }
  s.WritingInBulk(true);
  s.SetProperty(one, "Description", "in bulk");
  s.SetProperty(two, "Outputs", "Receipt");
  s.DeleteProperty(two, "Reference");
  row.name = row.ident = row.part = "Bill Order";
  const Long three = s.InsertObject(row);
  s.SetProperty(three, "Description", "made in bulk");
  EXPECT_EQ(s.GetProperty(one, "Description"), "in bulk");
  EXPECT_EQ(s.GetProperty(one, "Reference"), "R" + std::to_string(one));
  EXPECT_EQ(s.GetProperty(two, "Description"), "as made " + std::to_string(two));
  EXPECT_EQ(s.GetProperty(two, "Outputs"), "Receipt");
  EXPECT_EQ(s.GetProperty(two, "Reference"), std::nullopt) << "read before, deleted in the bulk";
  EXPECT_EQ(s.GetProperty(three, "Description"), "made in bulk");
  ASSERT_TRUE(s.GetObject(three));
  EXPECT_EQ(s.GetObject(three)->name, "Bill Order");
  EXPECT_EQ(s.GetObject(three)->changes, 0);
  s.WritingInBulk(false);
  s.Commit();
  s.Begin();
  EXPECT_EQ(s.GetProperty(one, "Description"), "in bulk");
  EXPECT_EQ(s.GetProperty(three, "Description"), "made in bulk");
  s.SetProperty(one, "Description", "after the bulk");
  EXPECT_EQ(s.GetProperty(one, "Description"), "after the bulk");
  s.Commit();
  EXPECT_EQ(a->GetDefinitionById(Variant(one))->GetProperty("Description"), "after the bulk");
  EXPECT_EQ(a->GetDefinitionById(Variant(three))->GetProperty("Description"), "made in bulk");
}

// Lists read again answer as they are stored now, after every change of
// their entries or of the entries' rows (of our own, undone, or another
// client's), in a later snapshot and inside a write transaction: as the
// same lists read afresh with their rows (ListsWithTargets) do.
TEST_P(StoredReads, ListsReadAgainFollowEveryChangeOfTheirEntriesAndTheirRows) {
  testing::TempLocation where(kind());
  const std::string& path = where;
  auto a = testing::NewEncyclopedia(path);
  auto b = EncyclopediaImpl::Open(path);
  Store& s = a->store();
  auto text = [](const ObjectRow& r) {
    return std::to_string(r.ddid) + " " + std::to_string(r.cls) + " " + std::to_string(r.type) + " " + r.name + "|" +
           r.ident + "|" + r.part + "|" + r.checkedOutBy + " " + std::to_string(r.lock) + " " + r.frozenBy + " " +
           std::to_string(r.changes) + "; ";
  };
  auto block = [&](const ListRows& lists) {
    std::string out;
    lists.EachList([&](std::string_view prop, std::span<const ListRows::Entry>) {
      out += std::string(prop) + ": ";
      for (const ObjectRow& r : lists.Rows(prop)) out += text(r);
    });
    return out;
  };
  auto fresh = [&](Long owner) {
    std::string out;
    for (auto& [prop, rows] : s.ListsWithTargets(owner)) {
      out += prop + ": ";
      for (const ObjectRow& r : rows) out += text(r);
    }
    return out;
  };
  auto list = [&](Long owner, const std::string& prop) {
    std::string out;
    for (const ObjectRow& r : s.GetList(owner, prop)) out += text(r);
    return out;
  };
  // As another client reads them afresh (what this one remembers plays no part).
  auto elsewhere = [&](Long owner) {
    b->store().Refresh();
    std::string out;
    for (auto& [prop, rows] : b->store().ListsWithTargets(owner)) {
      out += prop + ": ";
      for (const ObjectRow& r : rows) out += text(r);
    }
    b->store().Refresh();  // its next write sees what this one makes next
    return out;
  };

  struct Change {
    const char* what;
    std::function<void(Long owner, Long x, Long y, Long z)> change;
  };
  auto rename = [](Store& store, Long ddid, const std::string& name) {
    ObjectRow row = *store.GetObject(ddid);
    row.name = row.ident = row.part = name;
    store.UpdateObject(row);
  };
  const Change changes[] = {
      {"nothing", [&](Long, Long, Long, Long) {}},
      {"an entry's counter moved", [&](Long, Long x, Long, Long) { s.Touch(x); }},
      {"the owner's counter moved", [&](Long owner, Long, Long, Long) { s.Touch(owner); }},
      {"a list rewritten", [&](Long owner, Long, Long y, Long z) { s.SetList(owner, "Inputs", {y, z, y}); }},
      {"a list emptied", [&](Long owner, Long, Long, Long) { s.SetList(owner, "Outputs", {}); }},
      {"lists written before and after the others",
       [&](Long owner, Long x, Long, Long z) {
         s.SetList(owner, "Alpha", {z});
         s.InsertList(owner, "Zeta", {x, z});
       }},
      {"a list written with an entry read nowhere",
       [&](Long owner, Long x, Long, Long) {
         b->store().Begin();
         const Long w = MakeDefinition(b->store(), kInfoObject, "W " + std::to_string(owner));
         b->store().Commit();
         s.SetList(owner, "Inputs", {w, x});
       }},
      {"an entry renamed", [&](Long, Long, Long y, Long) { rename(s, y, "Renamed " + std::to_string(y)); }},
      {"an entry deleted", [&](Long, Long, Long y, Long) { s.DeleteObject(y); }},
      {"a list rewritten and undone",
       [&](Long owner, Long, Long, Long z) {
         s.Begin();
         s.SetList(owner, "Inputs", {z});
         s.Touch(z);
         s.Rollback();
       }},
      {"a list rewritten in a write joined to held writes and undone",
       [&](Long owner, Long x, Long, Long z) {
         s.Begin();
         s.SetProperty(owner, "Description", "held");
         s.Hold(owner);
         const std::string held = block(s.ListsInOneBlock(owner));
         const std::string inputs = list(owner, "Inputs");
         ASSERT_TRUE(s.Resume(owner));
         s.Begin();
         s.SetList(owner, "Inputs", {z});
         s.Touch(x);
         const std::vector<ObjectRow> written = s.GetList(owner, "Inputs");
         ASSERT_EQ(written.size(), 1u);
         EXPECT_EQ(written[0].ddid, z);
         s.Rollback();
         // Among the held writes that stay: as read before the undone one.
         EXPECT_EQ(block(s.ListsInOneBlock(owner)), held) << "after the joined write was undone";
         EXPECT_EQ(list(owner, "Inputs"), inputs) << "after the joined write was undone";
         s.Release();
       }},
      {"a list rewritten elsewhere", [&](Long owner, Long, Long, Long z) { b->store().SetList(owner, "Inputs", {z}); }},
      {"an entry locked elsewhere", [&](Long, Long x, Long, Long) { b->SetLockState(x, "bob", 1, ""); }},
      {"an entry's counter moved elsewhere", [&](Long, Long x, Long, Long) { b->store().Touch(x); }},
  };
  int n = 0;
  for (const Change& c : changes)
    for (bool inWrite : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (inWrite ? ", read in a write transaction" : ", read in a snapshot"));
      const std::string tag = std::to_string(++n);
      s.Begin();
      const Long x = MakeDefinition(s, kInfoObject, "X " + tag), y = MakeDefinition(s, kInfoObject, "Y " + tag),
                 z = MakeDefinition(s, kInfoObject, "Z " + tag), owner = MakeDefinition(s, kBis, "Owner " + tag);
      s.SetList(owner, "Inputs", {x, y});
      s.SetList(owner, "Outputs", {y});
      s.Commit();
      s.Refresh();
      // Read once, then changed.
      if (inWrite) s.Begin();
      const std::string before = block(s.ListsInOneBlock(owner));
      EXPECT_EQ(before, fresh(owner));
      if (inWrite) s.Commit();
      c.change(owner, x, y, z);
      for (bool refreshed : {false, true}) {
        if (refreshed) s.Refresh();
        s.Begin();
        for (Long d : {x, y, z}) s.GetObject(d);  // the entries' rows read again, as they are now
        EXPECT_EQ(block(s.ListsInOneBlock(owner)), fresh(owner)) << (refreshed ? "after a refresh" : "");
        for (const char* prop : {"Inputs", "Outputs", "Alpha", "Zeta", "Parts"}) {
          std::string expected;
          for (auto& [p, rows] : s.ListsWithTargets(owner))
            if (p == prop)
              for (const ObjectRow& r : rows) expected += text(r);
          EXPECT_EQ(list(owner, prop), expected) << prop;
        }
        s.Commit();
        EXPECT_EQ(block(s.ListsInOneBlock(owner)), fresh(owner)) << "in a snapshot";
        EXPECT_EQ(block(s.ListsInOneBlock(owner)), elsewhere(owner)) << "as another client reads them";
      }
    }

  // An entry whose row is too large to be remembered is read again with the
  // others.
  s.Begin();
  const Long large = MakeDefinition(s, kInfoObject, std::string(70000, 'L'));
  const Long small = MakeDefinition(s, kInfoObject, "Small");
  const Long owner = MakeDefinition(s, kBis, "Owner of a large entry");
  s.SetList(owner, "Inputs", {large, small});
  s.Commit();
  for (int again = 0; again < 2; ++again) {
    EXPECT_EQ(block(s.ListsInOneBlock(owner)), fresh(owner));
    EXPECT_EQ(list(owner, "Inputs"), text(*s.GetObject(large)) + text(*s.GetObject(small)));
  }
}

// One list asked of an object whose lists were not read may read them all:
// each list asked next answers as stored, in a snapshot and in a write, after
// the store's own rewrite of one of them and after another client's.
TEST_P(StoredReads, ListsAskedOneByOneAnswerAsStoredWhateverWasReadWithTheFirst) {
  testing::TempLocation where(kind());
  auto a = testing::NewEncyclopedia(where);
  auto b = EncyclopediaImpl::Open(where);
  Store& s = a->store();
  s.Begin();
  const Long x = MakeDefinition(s, kInfoObject, "X"), y = MakeDefinition(s, kInfoObject, "Y"),
             z = MakeDefinition(s, kInfoObject, "Z"), owner = MakeDefinition(s, kBis, "Owner");
  s.SetList(owner, "Inputs", {x, y});
  s.SetList(owner, "Outputs", {y});
  s.Commit();
  auto ddids = [&](const std::string& prop) {
    std::vector<Long> out;
    for (const ObjectRow& r : s.GetList(owner, prop)) out.push_back(r.ddid);
    return out;
  };
  for (bool inWrite : {false, true}) {
    SCOPED_TRACE(inWrite ? "in a write transaction" : "in a snapshot");
    s.Refresh();
    if (inWrite) s.Begin();
    // The second time round, Inputs as the other client left it the first.
    const std::vector<Long> inputs = inWrite ? std::vector<Long>{z} : std::vector<Long>{x, y};
    EXPECT_EQ(ddids("Outputs"), std::vector<Long>{y});
    EXPECT_EQ(ddids("Inputs"), inputs);
    EXPECT_EQ(ddids("Parts"), std::vector<Long>{});
    if (inWrite) {
      s.SetList(owner, "Outputs", {x, z});
      EXPECT_EQ(ddids("Outputs"), (std::vector<Long>{x, z}));
      EXPECT_EQ(ddids("Inputs"), inputs);
      s.Commit();
    }
    b->store().SetList(owner, "Inputs", {inWrite ? y : z});
    s.Refresh();
    EXPECT_EQ(ddids("Inputs"), std::vector<Long>{inWrite ? y : z});
    EXPECT_EQ(ddids("Outputs"), inWrite ? (std::vector<Long>{x, z}) : std::vector<Long>{y});
  }
}

// Every object of a type comes in the order it was made, whatever the order
// of their identities, and only the objects of that class and type, as
// stored; so again once their rows are remembered.
TEST_P(StoredReads, EveryObjectOfATypeComesInTheOrderItWasMade) {
  testing::TempLocation where(kind());
  auto a = testing::NewEncyclopedia(where);
  Store& s = a->store();
  s.Begin();
  std::vector<Long> made;
  for (const char* name : {"Zeta", "alpha", "Mu", "Beta", "", "Omega", "beta"}) {
    made.push_back(MakeDefinition(s, kInfoObject, name));
    MakeDefinition(s, kBis, std::string("BIS ") + name);  // another type in between
  }
  s.Commit();
  s.UpdateObject([&] {
    ObjectRow r = *s.GetObject(made[1]);
    r.checkedOutBy = "ann";
    r.lock = 1;
    return r;
  }());
  for (int again = 0; again < 2; ++again) {
    SCOPED_TRACE(again ? "read again" : "read first");
    std::vector<Long> found;
    for (const ObjectRow& r : s.FindAll(host::kClassDefinition, kInfoObject)) {
      found.push_back(r.ddid);
      const ObjectRow stored = *s.GetObject(r.ddid);
      EXPECT_EQ(std::tie(r.cls, r.type, r.name, r.ident, r.part, r.checkedOutBy, r.lock, r.frozenBy, r.changes),
                std::tie(stored.cls, stored.type, stored.name, stored.ident, stored.part, stored.checkedOutBy,
                         stored.lock, stored.frozenBy, stored.changes));
    }
    EXPECT_EQ(found, made);
  }
  EXPECT_TRUE(s.FindAll(host::kClassDiagram, kInfoObject).empty());
}

TEST_P(StoredReads, ListsInOneBlockHoldEveryFieldOfTheRowsGetListAnswers) {
  testing::TempLocation where(kind());
  auto a = testing::NewEncyclopedia(where);
  auto bis = a->CreateDefinition("Take Order", kBis);
  bis->setProperty("Inputs", Variant("Order,Invoice,\"v1.2\""));
  bis->setProperty("Outputs", Variant("Receipt,Order"));  // an entry in both lists
  bis->save();
  const Long id = bis->ddid();
  // One entry with a lock state and a moved change counter, in both lists.
  ObjectRow order = *a->store().GetObject(a->GetFilteredDefinitions("Order", kInfoObject)->Item(1)->ddid());
  order.checkedOutBy = "alice";
  order.lock = 2;
  order.frozenBy = "bob";
  a->store().UpdateObject(order);

  auto fields = [](const ObjectRow& r) {
    return std::to_string(r.ddid) + "|" + std::to_string(r.cls) + "|" + std::to_string(r.type) + "|" + r.name + "|" +
           r.ident + "|" + r.part + "|" + r.checkedOutBy + "|" + std::to_string(r.lock) + "|" + r.frozenBy + "|" +
           std::to_string(r.changes);
  };
  auto all = [&](const std::vector<ObjectRow>& rows) {
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(fields(r));
    return out;
  };
  const ListRows block = a->store().ListsInOneBlock(id);
  for (const char* prop : {"Inputs", "Outputs"}) {
    SCOPED_TRACE(prop);
    const std::vector<ObjectRow> single = a->store().GetList(id, prop);
    EXPECT_EQ(all(block.Rows(prop)), all(single));
    ASSERT_EQ(block.List(prop).size(), single.size());
    EXPECT_EQ(block.Get(block.List(prop).front(), ListRows::kName), single.front().name);
  }
  EXPECT_EQ(fields(block.Rows("Outputs")[1]), fields(*a->store().GetObject(order.ddid)));
  EXPECT_NE(block.Rows("Outputs")[1].changes, 0);
  EXPECT_TRUE(block.List("Reference").empty());
  EXPECT_TRUE(block.Rows("Nothing").empty());
  EXPECT_TRUE(a->store().ListsInOneBlock(a->CreateDefinition("Alone", kBis)->ddid()).empty());
}

NUVAR_BOTH_STORES(Transactions);
NUVAR_BOTH_STORES(ReadSnapshots);
NUVAR_BOTH_STORES(HeldWrites);
NUVAR_BOTH_STORES(StoredReads);

}  // namespace
}  // namespace orvane
