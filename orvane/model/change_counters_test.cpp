// Change counters and saves that depend on what was read: each write
// transaction moves the counter of every object it changes once; a save made
// to depend on objects as they were read writes nothing when another client
// changed or deleted one of them since, and counts its own encyclopedia's
// writes as no one else's.
#include <gtest/gtest.h>

#include <functional>

#include "orvane/model/encyclopedia.h"
#include "orvane/store/postgres_store.h"
#include "orvane/testing/store_kinds.h"
#include "orvane/testing/testing.h"

namespace orvane {
namespace {

using host::Variant;
using testing::RaisedBy;
using namespace testing::types;

class Counters : public testing::StoreTest {
 protected:
  void SetUp() override {
    where = std::make_unique<testing::TempLocation>(kind());
    ency = testing::NewEncyclopedia(*where);
    bis = ency->CreateDefinition("Take Order", kBis)->ddid();
    order = ency->CreateDefinition("Order", kInfoObject)->ddid();
    auto b = ency->GetDefinitionById(Variant(bis));
    b->setProperty("Inputs", Variant("Order"));
    b->save();
    cell = ency->CreateDefinition("\"Take Order\".Order.MatrixCell", kCell)->ddid();
  }
  // The counter as stored, read through a connection of its own.
  std::int64_t Counter(Long ddid) {
    return std::stoll(testing::RawQuery(*where, "SELECT changes FROM objects WHERE ddid = " + std::to_string(ddid)));
  }
  // Another client of the same encyclopedia.
  EncyclopediaPtr Other() { return EncyclopediaImpl::Open(where->location()); }
  std::shared_ptr<host::IDefinition> Def(const EncyclopediaPtr& e, Long ddid) {
    return e->GetDefinitionById(Variant(ddid));
  }

  std::unique_ptr<testing::TempLocation> where;
  EncyclopediaPtr ency;
  Long bis = 0, order = 0, cell = 0;
};

TEST_P(Counters, EachWriteTransactionMovesEveryObjectItChangesOnce) {
  // Made: the definition starts at 0; the cell made with its keys moved them.
  const Long fee = ency->CreateDefinition("Fee", kInfoObject)->ddid();
  EXPECT_EQ(Counter(fee), 0);
  EXPECT_EQ(Counter(cell), 0);
  EXPECT_EQ(Counter(bis), 2) << "its Inputs saved, then a cell keyed by it made";
  EXPECT_EQ(Counter(order), 1) << "a cell keyed by it made";

  struct Case {
    const char* what;
    std::function<void()> write;
    Long object;
  };
  const Case cases[] = {
      {"properties, a list and a field in one save", [&] {
         auto d = Def(ency, bis);
         d->setProperty("Description", Variant("Takes orders"));
         d->setProperty("Reference", Variant("BIS-1"));
         d->setProperty("Outputs", Variant("Fee"));
         d->SetField(20, Variant("x"));
         d->save();
       }, bis},
      {"the lock state", [&] { ency->SetLockState(fee, "ann", 0, ""); }, fee},
      {"the lock state lifted", [&] { ency->SetLockState(fee, "", 0, ""); }, fee},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = Counter(c.object);
    c.write();
    EXPECT_EQ(Counter(c.object), before + 1);
  }
  // A save with nothing to write changes nothing.
  const auto before = Counter(bis);
  Def(ency, bis)->save();
  EXPECT_EQ(Counter(bis), before);
}

TEST_P(Counters, SymbolPlacementAndDeletionMoveWhatTheyChange) {
  auto dgm = ency->CreateDiagram("View", kBisModel);
  auto sym = dgm->CreateSymbol("Take Order", Variant(kSymBis));
  EXPECT_EQ(Counter(sym->ddid()), 0);
  sym->xpos(500);
  EXPECT_EQ(Counter(sym->ddid()), 1);
  // Deleting the information object takes it from the BIS's Inputs and from
  // the cell's key: both move; deleting the BIS moves its symbol (whose
  // definition it was).
  const auto bisBefore = Counter(bis), cellBefore = Counter(cell);
  Def(ency, order)->Delete();
  EXPECT_EQ(Counter(bis), bisBefore + 1);
  EXPECT_EQ(Counter(cell), cellBefore + 1);
  Def(ency, bis)->Delete();
  EXPECT_EQ(Counter(sym->ddid()), 2);
}

TEST_P(Counters, ASaveWhoseDependencyAnotherClientChangedRaisesAndWritesNothing) {
  // The BIS and the cell as this client read them.
  auto readBis = Def(ency, bis);
  auto readCell = Def(ency, cell);
  {
    auto other = Other();
    auto c = Def(other, cell);
    c->setProperty("Intersection?", Variant("T"));
    c->save();
  }
  auto d = Def(ency, bis);
  d->setProperty("Description", Variant("stale"));
  d->SaveDependsOn({readBis, readCell});
  auto e = RaisedBy([&] { d->save(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number, kErrChangedSinceRead);
  EXPECT_EQ(e->description, "Matrix Cell \"Take Order.Order.MatrixCell\" (" + std::to_string(cell) +
                                ") was changed by another user since it was read");
  EXPECT_EQ(testing::RawQuery(*where, "SELECT count(*) FROM props WHERE ddid = " + std::to_string(bis) +
                                          " AND name = 'Description'"),
            "0\n");
  // The condition held for that save alone.
  d->save();
  EXPECT_EQ(Def(ency, bis)->GetProperty("Description"), "stale");
}

TEST_P(Counters, TheObjectItselfChangedOrADependencyDeletedStopsTheSave) {
  const Long fee = ency->CreateDefinition("Fee", kInfoObject)->ddid();
  struct Case {
    const char* what;
    std::function<void(EncyclopediaImpl&)> elsewhere;
    std::string moved;
  };
  const Case cases[] = {
      {"the object itself", [&](EncyclopediaImpl& o) {
         auto c = o.GetDefinitionById(Variant(cell));
         c->setProperty("Description", Variant("Get"));
         c->save();
       }, "Matrix Cell \"Take Order.Order.MatrixCell\" (" + std::to_string(cell) + ")"},
      {"a dependency deleted", [&](EncyclopediaImpl& o) { o.GetDefinitionById(Variant(fee))->Delete(); },
       "Information Object \"Fee\" (" + std::to_string(fee) + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto readFee = Def(ency, fee);
    auto d = Def(ency, cell);
    c.elsewhere(*Other());
    d->setProperty("Intersection?", Variant("T"));
    d->SaveDependsOn({readFee});
    auto e = RaisedBy([&] { d->save(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->number, kErrChangedSinceRead);
    EXPECT_EQ(e->description, c.moved + " was changed by another user since it was read");
    EXPECT_NE(Def(ency, cell)->GetProperty("Intersection?"), "T");
  }
}

TEST_P(Counters, OwnWritesDoNotCountButAnotherClientsAfterThemDo) {
  auto readBis = Def(ency, bis);
  // The same definition saved twice on the strength of one reading (once per
  // list), and a dependency this client wrote itself through another object.
  auto d = Def(ency, bis);
  d->setProperty("Inputs", Variant(""));
  d->SaveDependsOn({readBis});
  d->save();
  auto o = Def(ency, order);
  o->setProperty("Description", Variant("mine"));
  o->save();
  d->setProperty("Outputs", Variant("Order"));
  d->SaveDependsOn({readBis, Def(ency, cell)});
  d->save();
  EXPECT_EQ(Def(ency, bis)->GetProperty("Outputs"), "Order");
  EXPECT_EQ(Def(ency, bis)->GetProperty("Inputs"), "");

  // Another client's change after this client's own ones counts.
  auto readAgain = Def(ency, bis);
  auto mine = Def(ency, bis);
  mine->setProperty("Description", Variant("mine"));
  mine->save();
  {
    auto other = Other();
    auto b = Def(other, bis);
    b->setProperty("Reference", Variant("theirs"));
    b->save();
  }
  ency->store().Refresh();
  auto last = Def(ency, bis);
  last->setProperty("Description", Variant("stale"));
  last->SaveDependsOn({readAgain});
  auto e = RaisedBy([&] { last->save(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number, kErrChangedSinceRead);
  EXPECT_EQ(Def(ency, bis)->GetProperty("Description"), "mine");
}

TEST_P(Counters, ASaveThatRolledBackIsNoOwnChange) {
  const Long other = ency->CreateDefinition("\"Take Order\".Fee.MatrixCell", kCell)->ddid();
  auto readBis = Def(ency, bis);
  // A save that fails inside its transaction (new keys that make it clash with
  // another cell) moved the BIS that keys it only in what was rolled back...
  auto c = Def(ency, other);
  c->setProperty("ColumnDefinition", Variant("Order"));
  auto clash = RaisedBy([&] { c->save(); });
  ASSERT_TRUE(clash);
  EXPECT_EQ(clash->number, kErrExists);
  // ... so that the next move, another client's, is not taken for its own.
  {
    auto o = Other();
    auto b = Def(o, bis);
    b->setProperty("Reference", Variant("theirs"));
    b->save();
  }
  auto d = Def(ency, bis);
  d->setProperty("Description", Variant("stale"));
  d->SaveDependsOn({readBis});
  auto e = RaisedBy([&] { d->save(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number, kErrChangedSinceRead);
}

TEST_P(Counters, SaveDependsOnTakesOnlyObjectsOfItsEncyclopedia) {
  testing::TempLocation elsewhere(kind(), "other.ency");
  auto foreign = testing::NewEncyclopedia(elsewhere)->CreateDefinition("Order", kInfoObject);
  auto d = Def(ency, bis);
  auto e = RaisedBy([&] { d->SaveDependsOn({foreign}); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number, platform::kErrInvalidCall);
  EXPECT_EQ(e->description, "SaveDependsOn takes objects of this encyclopedia");
}

TEST_P(Counters, AReadMarkOutlivesItsObjectAndStillCatchesAnotherClientsWrite) {
  const Long fee = ency->CreateDefinition("Fee", kInfoObject)->ddid();
  host::ReadMark markBis, markFee;
  {
    // Taken, then the objects they were taken of dropped.
    markBis = Def(ency, bis)->MarkRead();
    markFee = Def(ency, fee)->MarkRead();
  }
  auto d = Def(ency, bis);
  d->setProperty("Description", Variant("fresh"));
  d->SaveDependsOn(std::vector<host::ReadMark>{markBis, markFee});
  d->save();  // nobody else wrote either: it writes (and its own write of the BIS does not count later)
  Def(Other(), fee)->Delete();
  d->setProperty("Description", Variant("stale"));
  d->SaveDependsOn(std::vector<host::ReadMark>{markBis, markFee});
  auto e = RaisedBy([&] { d->save(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number, kErrChangedSinceRead);
  // Named as it was read: its row is gone.
  EXPECT_EQ(e->description,
            "Information Object \"Fee\" (" + std::to_string(fee) + ") was changed by another user since it was read");
  EXPECT_EQ(testing::RawQuery(*where, "SELECT value FROM props WHERE ddid = " + std::to_string(bis) +
                                          " AND name = 'Description'"),
            "fresh\n");
  // A mark the tool did not give out is refused.
  auto refused = RaisedBy([&] { d->SaveDependsOn(std::vector<host::ReadMark>{host::ReadMark{}}); });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->number, platform::kErrInvalidCall);
}

TEST_P(Counters, AnItemOfAReadOnlyListLetGoIsFetchedAgainAsTheListReadIt) {
  ency->OpenObjectsAsReadOnly(true);
  auto list = ency->GetFilteredDefinitions("", kBis);
  list->ReadAll();
  ency->OpenObjectsAsReadOnly(false);
  auto held = list->Item(1);
  EXPECT_EQ(list->Item(1), held) << "one object while it is held";
  held.reset();
  {
    auto b = Def(Other(), bis);
    b->setProperty("Description", Variant("changed elsewhere"));
    b->save();
  }
  auto again = list->Item(1);
  ASSERT_EQ(again->ddid(), bis);
  auto locked = RaisedBy([&] { again->setProperty("Description", Variant("x")); });
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->number, kErrObjectLocked);
  // Still the BIS as the list read it, before the other client's write.
  auto d = Def(ency, cell);
  d->setProperty("Intersection?", Variant("T"));
  d->SaveDependsOn({again});
  auto e = RaisedBy([&] { d->save(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number, kErrChangedSinceRead);
  EXPECT_EQ(e->description, "Business Information Service \"Take Order\" (" + std::to_string(bis) +
                                ") was changed by another user since it was read");
}

TEST_P(Counters, ACopyCarriesTheCounters) {
  ency.reset();
  const std::string copy = where->Another("copy.ency");
  {
    auto src = OpenStore(where->location(), {.readOnly = true});
    auto dst = CreateStore(copy);
    CopyStore(*src, *dst);
  }
  const std::string q = "SELECT ddid, changes FROM objects ORDER BY ddid";
  EXPECT_EQ(testing::RawQuery(copy, q), testing::RawQuery(*where, q));
}

NUVAR_BOTH_STORES(Counters);

// An encyclopedia file of schema 1 has no counters: read only, it reads them
// as 0; opened for writing, it is brought up to schema 2 and they move.
TEST(ChangeCountersOfAnOlderFile, ReadOnlyReadsZeroAndWritingUpgrades) {
  testing::TempDir dir;
  const std::string path = dir.File("older.ency");
  Long bis = 0;
  {
    auto e = testing::NewEncyclopedia(path);
    bis = e->CreateDefinition("Take Order", kBis)->ddid();
  }
  sql::Db(path, false).Exec("ALTER TABLE objects DROP COLUMN changes; PRAGMA user_version = 1");
  {
    auto e = EncyclopediaImpl::Open(path, {.readOnly = true});
    EXPECT_EQ(e->FindObject(bis)->changes, 0);
  }
  EXPECT_EQ(testing::RawQuery(path, "PRAGMA user_version"), "1\n") << "a reading tool changes nothing";
  {
    auto e = EncyclopediaImpl::Open(path);
    auto d = e->GetDefinitionById(Variant(bis));
    d->setProperty("Description", Variant("x"));
    d->save();
  }
  EXPECT_EQ(testing::RawQuery(path, "PRAGMA user_version"), "2\n");
  EXPECT_EQ(testing::RawQuery(path, "SELECT changes FROM objects WHERE ddid = " + std::to_string(bis)), "1\n");
}

TEST(ChangeCountersOfAnOlderDatabase, OpeningForWritingUpgradesIt) {
  testing::TempLocation where(testing::StoreKind::kPostgres);
  testing::NewEncyclopedia(where);
  testing::RawQuery(where, "UPDATE orvane_schema SET version = 1");
  EncyclopediaImpl::Open(where.location(), {.readOnly = true});
  EXPECT_EQ(testing::RawQuery(where, "SELECT version FROM orvane_schema"), "1\n");
  EncyclopediaImpl::Open(where.location());
  EXPECT_EQ(testing::RawQuery(where, "SELECT version FROM orvane_schema"), "2\n");
}

}  // namespace
}  // namespace orvane
