// Name look-ups (GetFilteredDefinitions, list entries by name) remembered
// for the store's view: asked again in one view they read nothing, and after
// a write of this encyclopedia's, or one of another client's once Refresh
// lets it be seen, they answer what the store holds now. On SQLite the view
// outlasts this encyclopedia's writes that change no name: what they do
// change (counters, lock state) is read again, and so is everything once
// another client's commit may be seen.
#include <gtest/gtest.h>

#include "orvane/model/encyclopedia.h"
#include "orvane/store/postgres_store.h"
#include "orvane/testing/store_kinds.h"
#include "orvane/testing/testing.h"

namespace orvane {
namespace {

using host::Variant;
using namespace testing::types;

// Counts the store's look-ups by identity (FirstIdByIdent goes through
// FindByIdent here).
class CountingStore final : public testing::ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;
  int lookUps = 0;
  std::vector<ObjectRow> FindByIdent(Long c, Long t, const std::string& i) override {
    return ++lookUps, ForwardingStore::FindByIdent(c, t, i);
  }
};

class NameLookUps : public testing::StoreTest {
 protected:
  NameLookUps() {
    testing::NewEncyclopedia(where);
    auto counting = std::make_unique<CountingStore>(OpenStore(where));
    store = counting.get();
    ency = EncyclopediaImpl::Open(std::move(counting), where);
  }
  // The ddids GetFilteredDefinitions lists for a name.
  std::vector<Long> Found(const std::string& name, Long type) {
    auto list = ency->GetFilteredDefinitions(name, type);
    std::vector<Long> out;
    for (Long i = 1; i <= list->Count(); ++i) out.push_back(list->Item(i)->ddid());
    return out;
  }
  // Another client of the same encyclopedia.
  EncyclopediaPtr Other() { return EncyclopediaImpl::Open(where.location()); }

  testing::TempLocation where{GetParam()};
  CountingStore* store = nullptr;
  EncyclopediaPtr ency;
};

TEST_P(NameLookUps, AskedAgainInOneViewTheyReadNothing) {
  const Long order = ency->CreateDefinition("Order", kInfoObject)->ddid();
  const Long bis = ency->CreateDefinition("Take Order", kBis)->ddid();
  auto cell = ency->CreateDefinition("\"Take Order\".Order.MatrixCell", kCell);
  const std::vector<Long> cellIds{cell->ddid()};
  const std::string cellName = "\"Take Order\".\"Order\".\"MatrixCell\"";
  ASSERT_EQ(Found(cellName, kCell), cellIds);
  const std::uint64_t view = ency->store().View();
  store->lookUps = 0;
  EXPECT_EQ(Found(cellName, kCell), cellIds);
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{order});
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{order});
  EXPECT_EQ(Found("Missing", kInfoObject), std::vector<Long>{});
  const int first = store->lookUps;
  EXPECT_EQ(Found("Missing", kInfoObject), std::vector<Long>{});
  EXPECT_EQ(Found("Take Order", kBis), std::vector<Long>{bis});
  // Unless the snapshot aged out in between (a machine stalled for 50 ms).
  if (ency->store().View() == view) {
    EXPECT_EQ(first, 2);  // "Order" and "Missing" once each; the cell's keys and the cell were remembered
    EXPECT_EQ(store->lookUps, 3);  // and "Take Order" once
  }
}

TEST_P(NameLookUps, AWriteOfThisEncyclopediaIsSeenByTheNextLookUp) {
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{});
  EXPECT_EQ(Found("\"Take Order\".Order.MatrixCell", kCell), std::vector<Long>{});
  const Long order = ency->CreateDefinition("Order", kInfoObject)->ddid();
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{order});
  ency->CreateDefinition("Take Order", kBis);
  const Long cell = ency->CreateDefinition("\"Take Order\".Order.MatrixCell", kCell)->ddid();
  EXPECT_EQ(Found("\"Take Order\".Order.MatrixCell", kCell), std::vector<Long>{cell});
  // Deleted, it is found no more, and a list entry naming it refers to a new one.
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{order});
  ency->GetDefinitionById(Variant(order))->Delete();
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{});
  auto bis = ency->GetFilteredDefinitions("Take Order", kBis)->Item(1);
  bis->setProperty("Inputs", Variant("Order"));
  bis->save();
  const std::vector<Long> now = Found("Order", kInfoObject);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0], order);
  EXPECT_EQ(ency->GetFilteredDefinitions("Take Order", kBis)->Item(1)->GetProperty("Inputs"), "Order");
}

TEST_P(NameLookUps, AnotherClientsWriteIsSeenAfterRefresh) {
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{});
  const Long order = Other()->CreateDefinition("Order", kInfoObject)->ddid();
  ency->store().Refresh();
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{order});

  // A cell named by it, made and then (its key gone) unnamed by another client.
  Other()->CreateDefinition("Take Order", kBis);
  ency->store().Refresh();
  EXPECT_EQ(Found("\"Take Order\".Order.MatrixCell", kCell), std::vector<Long>{});
  const Long cell = Other()->CreateDefinition("\"Take Order\".Order.MatrixCell", kCell)->ddid();
  ency->store().Refresh();
  EXPECT_EQ(Found("\"Take Order\".Order.MatrixCell", kCell), std::vector<Long>{cell});
  Other()->GetDefinitionById(Variant(order))->Delete();
  ency->store().Refresh();
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{});
  EXPECT_EQ(Found("\"Take Order\".Order.MatrixCell", kCell), std::vector<Long>{});
}

TEST_P(NameLookUps, AWriteThatChangesNoNameKeepsTheNamesAndNothingElse) {
  const Long order = ency->CreateDefinition("Order", kInfoObject)->ddid();
  ency->CreateDefinition("Take Order", kBis);
  const Long cell = ency->CreateDefinition("\"Take Order\".Order.MatrixCell", kCell)->ddid();
  const std::string cellName = "\"Take Order\".\"Order\".\"MatrixCell\"";
  auto counter = [&] { return ency->store().GetObject(cell)->changes; };
  auto found = [&] { return ency->GetFilteredDefinitions(cellName, kCell)->Item(1); };
  ASSERT_EQ(found()->MarkRead().changes, counter());
  EXPECT_EQ(Found("Missing", kInfoObject), std::vector<Long>{});
  store->lookUps = 0;

  // A property saved moves the cell's counter: the cell's row is read again
  // (a save that depends on it would take the old counter for another
  // client's change), the names are not.
  const auto before = counter();
  auto c = ency->GetDefinitionById(Variant(cell));
  c->setProperty("Description", Variant("Get"));
  c->save();
  ASSERT_NE(counter(), before);
  EXPECT_EQ(found()->MarkRead().changes, counter());
  if (!postgres()) {
    EXPECT_EQ(store->lookUps, 1) << "the cell's row again; the names of its keys were kept";
  }
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{order});
  EXPECT_EQ(Found("Missing", kInfoObject), std::vector<Long>{});

  // A lock set is in the row found next.
  ency->SetLockState(cell, "ann", 0, "");
  EXPECT_EQ(found()->GetProperty("Checked Out by"), "ann");
  ency->SetLockState(cell, "", 0, "");
  EXPECT_EQ(found()->GetProperty("Checked Out by"), "");
}

TEST_P(NameLookUps, AKeyedDefinitionReKeyedIsFoundByItsNewNameOnly) {
  ency->CreateDefinition("Take Order", kBis);
  ency->CreateDefinition("Order", kInfoObject);
  ency->CreateDefinition("Fee", kInfoObject);
  const std::string orderCell = "\"Take Order\".Order.MatrixCell", feeCell = "\"Take Order\".Fee.MatrixCell";
  EXPECT_EQ(Found(orderCell, kCell), std::vector<Long>{});
  // Made by its name part alone, then keyed by a save.
  auto cell = ency->CreateDefinition("MatrixCell", kCell);
  EXPECT_EQ(Found(orderCell, kCell), std::vector<Long>{});
  cell->setProperty("RowDefinition", Variant("Take Order"));
  cell->setProperty("ColumnDefinition", Variant("Order"));
  cell->save();
  EXPECT_EQ(Found(orderCell, kCell), std::vector<Long>{cell->ddid()});
  EXPECT_EQ(Found(feeCell, kCell), std::vector<Long>{});
  cell->setProperty("ColumnDefinition", Variant("Fee"));
  cell->save();
  EXPECT_EQ(Found(orderCell, kCell), std::vector<Long>{});
  EXPECT_EQ(Found(feeCell, kCell), std::vector<Long>{cell->ddid()});
}

TEST_P(NameLookUps, ARowRenamedThroughTheStoreIsFoundByItsNewNameOnly) {
  // As an import that updates an object does it: the store's own write.
  const Long order = ency->CreateDefinition("Order", kInfoObject)->ddid();
  // Looked up as list entries are (the first of a name, without its row),
  // and as GetFilteredDefinitions does (the rows).
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Order", false), order);
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Fee", false), 0);
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{order});
  EXPECT_EQ(Found("Fee", kInfoObject), std::vector<Long>{});
  ObjectRow row = *ency->store().GetObject(order);
  row.name = row.ident = row.part = "Fee";
  ency->store().UpdateObject(row);
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{});
  EXPECT_EQ(Found("Fee", kInfoObject), std::vector<Long>{order});
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Order", false), 0);
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Fee", false), order);
}

TEST_P(NameLookUps, WhatAWriteRolledBackMadeIsFoundNoMore) {
  {
    StoreTransaction tx(ency->store());
    const Long order = ency->CreateDefinition("Order", kInfoObject)->ddid();
    EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{order});
  }  // rolled back
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{});
}

TEST_P(NameLookUps, AnotherClientsWriteIsSeenOnceAWriteOfThisOneEndsTheSnapshot) {
  const Long bis = ency->CreateDefinition("Take Order", kBis)->ddid();
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{});
  EXPECT_EQ(Found("Take Order", kBis), std::vector<Long>{bis});
  // Another client makes "Order" and renames nothing of ours; this client's
  // next write sees the latest state, and so do its look-ups after it.
  const Long order = Other()->CreateDefinition("Order", kInfoObject)->ddid();
  auto b = ency->GetDefinitionById(Variant(bis));
  b->setProperty("Description", Variant("Takes orders"));
  b->save();
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{order});
  // And with no write of its own in between, once the snapshot renews.
  Other()->GetDefinitionById(Variant(order))->Delete();
  ency->store().Refresh();
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{});
}

NUVAR_BOTH_STORES(NameLookUps);

}  // namespace
}  // namespace orvane
