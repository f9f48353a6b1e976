// Name look-ups (GetFilteredDefinitions, list entries by name) remembered
// for the store's view: asked again in one view they read nothing, and after
// a write of this encyclopedia's, or one of another client's once Refresh
// lets it be seen, they answer what the store holds now. On SQLite the
// answers outlast this encyclopedia's own writes, patched with what they
// changed (objects made, deleted, renamed, re-keyed; the rows found are the
// store's as they are now, counters and lock state included); everything is
// read again once another client's commit may be seen, something was undone,
// or more changes were made than the store keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <map>

#include "orvane/model/encyclopedia.h"
#include "orvane/model/name_memory.h"
#include "orvane/store/change_journal.h"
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
  int lookUps = 0, wholeReads = 0;
  std::vector<ObjectRow> FindByIdent(Long c, Long t, const std::string& i) override {
    return ++lookUps, ForwardingStore::FindByIdent(c, t, i);
  }
  std::vector<ObjectRow> FindAll(Long c, Long t) override { return ++wholeReads, ForwardingStore::FindAll(c, t); }
  // The store's own read of a type's identities (the default one would read
  // through FindAll above); afterWholeRead runs once it has handed over the last.
  std::function<void()> afterWholeRead;
  void EachIdentOfType(Long c, Long t, const std::function<void(Long, std::string_view)>& each) override {
    ++wholeReads;
    inner().EachIdentOfType(c, t, each);
    if (afterWholeRead) afterWholeRead();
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

// Every object of a type noted at once, in ddid order (a read of the whole
// type) or by identity (the identities' index), or in neither: each identity
// answers its objects in ddid order, whatever the order given.
TEST_P(NameLookUps, EveryObjectNotedAnswersEachIdentitysObjectsInDdidOrderWhateverTheOrderGiven) {
  const std::vector<std::pair<Long, std::string>> byDdid = {{1, "b"}, {2, "a"}, {3, "b"}, {4, "c"}, {5, "a"}, {6, "b"}};
  std::vector<std::pair<Long, std::string>> byIdent = byDdid, shuffled = byDdid;
  std::sort(byIdent.begin(), byIdent.end(), [](auto& x, auto& y) { return std::tie(x.second, x.first) < std::tie(y.second, y.first); });
  std::reverse(shuffled.begin(), shuffled.end());
  using Objects = std::vector<std::pair<Long, std::string>>;
  for (const Objects* given : std::initializer_list<const Objects*>{&byDdid, &byIdent, &shuffled}) {
    NameMemory memory;
    const std::uint64_t view = memory.CatchUp(*store);
    ASSERT_NE(view, 0u);
    NameMemory::Idents objects;
    for (const auto& [ddid, ident] : *given) objects.Add(ddid, ident);
    memory.NoteEvery(view, 3, kBis, objects);
    const std::map<std::string, std::vector<Long>> expected = {{"a", {2, 5}}, {"b", {1, 3, 6}}, {"c", {4}}};
    for (const auto& [ident, ddids] : expected) {
      EXPECT_EQ(memory.First(view, 3, kBis, ident), ddids.front()) << ident;
      const std::vector<Long>* all = memory.All(view, 3, kBis, ident);
      ASSERT_TRUE(all) << ident;
      EXPECT_EQ(*all, ddids) << ident;
    }
  }
}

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
    EXPECT_EQ(store->lookUps, 0) << "the cell's row noted takes the new counter; the names of its keys were kept";
  }
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{order});
  EXPECT_EQ(Found("Missing", kInfoObject), std::vector<Long>{});
  store->lookUps = 0;

  // A lock set is in the row found next, with the counter it moved.
  ency->SetLockState(cell, "ann", 2, "bob");
  EXPECT_EQ(found()->GetProperty("Checked Out by"), "ann");
  EXPECT_EQ(found()->GetProperty("Lock"), "2");
  EXPECT_EQ(found()->GetProperty("Frozen by"), "bob");
  EXPECT_EQ(found()->MarkRead().changes, counter());
  ency->SetLockState(cell, "", 0, "");
  EXPECT_EQ(found()->GetProperty("Checked Out by"), "");
  EXPECT_EQ(found()->GetProperty("Lock"), "0");
  EXPECT_EQ(found()->MarkRead().changes, counter());
  if (!postgres()) {
    EXPECT_EQ(store->lookUps, 0) << "the rows noted were patched, not read again";
  }
}

TEST_P(NameLookUps, AnObjectMadeJoinsTheNamesLookedUpBefore) {
  const Long fee = ency->CreateDefinition("Fee", kInfoObject)->ddid();
  const Long order = ency->CreateDefinition("Order", kInfoObject)->ddid();
  // Noted both ways: the first ddid (as list entries look names up) and the rows.
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Missing", false), 0);
  EXPECT_EQ(Found("Missing", kInfoObject), std::vector<Long>{});
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Order", false), order);
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{order});
  store->lookUps = 0;

  // Made with an identity noted as none: it is the first and only one.
  const Long missing = ency->CreateDefinition("Missing", kInfoObject)->ddid();
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Missing", false), missing);
  EXPECT_EQ(Found("Missing", kInfoObject), std::vector<Long>{missing});
  // Made through the store (as an import does) with an identity found
  // already: the first stays first, the rows gain it.
  ObjectRow same = *ency->store().GetObject(order);
  const Long second = ency->store().InsertObject(same);
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Order", false), order);
  EXPECT_EQ(Found("Order", kInfoObject), (std::vector<Long>{order, second}));
  // Copied in (as a copy of another store does) with a ddid below both,
  // freed by a deletion: it is first now.
  ency->GetDefinitionById(Variant(fee))->Delete();
  same.ddid = fee;
  ency->store().InsertObjectAt(same);
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Order", false), fee);
  EXPECT_EQ(Found("Order", kInfoObject), (std::vector<Long>{fee, order, second}));
  if (!postgres()) {
    EXPECT_EQ(store->lookUps, 0) << "every answer was patched, none read again";
  }
}

TEST_P(NameLookUps, AnObjectDeletedLeavesTheNamesLookedUpBefore) {
  // Two objects each of "Order" and "Fee" (the second ones made through the
  // store); "Order" noted with its rows, "Fee" by its first ddid alone.
  const Long order = ency->CreateDefinition("Order", kInfoObject)->ddid();
  const Long fee = ency->CreateDefinition("Fee", kInfoObject)->ddid();
  const Long order2 = ency->store().InsertObject(*ency->store().GetObject(order));
  const Long fee2 = ency->store().InsertObject(*ency->store().GetObject(fee));
  EXPECT_EQ(Found("Order", kInfoObject), (std::vector<Long>{order, order2}));
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Fee", false), fee);
  store->lookUps = 0;

  // The first deleted: the rows tell which one follows it.
  ency->GetDefinitionById(Variant(order))->Delete();
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Order", false), order2);
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{order2});
  if (!postgres()) {
    EXPECT_EQ(store->lookUps, 0);
  }
  // Without the rows, the identity is read again.
  ency->GetDefinitionById(Variant(fee))->Delete();
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Fee", false), fee2);
  if (!postgres()) {
    EXPECT_EQ(store->lookUps, 1);
  }
  // The last of a name deleted: the name is free.
  ency->GetDefinitionById(Variant(order2))->Delete();
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Order", false), 0);
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{});
  // A deletion after the first one leaves the first.
  ency->store().InsertObject(*ency->store().GetObject(fee2));
  const Long fee3 = Found("Fee", kInfoObject).back();
  ency->store().DeleteObject(fee3);
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Fee", false), fee2);
  EXPECT_EQ(Found("Fee", kInfoObject), std::vector<Long>{fee2});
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

// A keyed name asked for again answers as its keys name definitions now: a
// key that named nothing made, a key renamed (by the store's own write, and
// back by another client's).
TEST_P(NameLookUps, AKeyedNameAskedAgainFollowsWhatItsKeysNameNow) {
  const Long bis = ency->CreateDefinition("Take Order", kBis)->ddid();
  const std::string taken = "\"Take Order\".Fee.MatrixCell", placed = "\"Place Order\".Fee.MatrixCell";
  for (int again = 0; again < 2; ++again) EXPECT_EQ(Found(taken, kCell), std::vector<Long>{}) << again;
  ency->CreateDefinition("Fee", kInfoObject);
  EXPECT_EQ(Found(taken, kCell), std::vector<Long>{});
  const Long cell = ency->CreateDefinition(taken, kCell)->ddid();
  for (int again = 0; again < 2; ++again) EXPECT_EQ(Found(taken, kCell), std::vector<Long>{cell}) << again;
  auto rename = [](Store& s, Long ddid, const std::string& name) {
    ObjectRow row = *s.GetObject(ddid);
    row.name = row.ident = row.part = name;
    s.UpdateObject(row);
  };
  rename(ency->store(), bis, "Place Order");
  for (int again = 0; again < 2; ++again) {
    EXPECT_EQ(Found(taken, kCell), std::vector<Long>{}) << again;
    EXPECT_EQ(Found(placed, kCell), std::vector<Long>{cell}) << again;
  }
  rename(Other()->store(), bis, "Take Order");
  ency->store().Refresh();
  for (int again = 0; again < 2; ++again) {
    EXPECT_EQ(Found(placed, kCell), std::vector<Long>{}) << again;
    EXPECT_EQ(Found(taken, kCell), std::vector<Long>{cell}) << again;
  }
}

TEST_P(NameLookUps, WhatAWriteRolledBackMadeIsFoundNoMore) {
  {
    StoreTransaction tx(ency->store());
    const Long order = ency->CreateDefinition("Order", kInfoObject)->ddid();
    EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{order});
  }  // rolled back
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{});
}

TEST_P(NameLookUps, WhatARolledBackWritePatchedIntoTheNamesIsForgotten) {
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Order", false), 0);
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{});
  {
    StoreTransaction tx(ency->store());
    const Long order = ency->CreateDefinition("Order", kInfoObject)->ddid();
    store->lookUps = 0;
    EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Order", false), order);
    EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{order});
    if (!postgres()) {
      EXPECT_EQ(store->lookUps, 0) << "answered as patched";
    }
  }  // rolled back
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Order", false), 0);
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{});
}

TEST_P(NameLookUps, MoreChangesThanTheStoreKeepsAreReadAgain) {
  const Long order = ency->CreateDefinition("Order", kInfoObject)->ddid();
  const Long fee = ency->CreateDefinition("Fee", kInfoObject)->ddid();
  auto another = [&] { return ency->store().InsertObject(*ency->store().GetObject(order)); };
  std::vector<Long> orders{order, another()};
  // Each round makes `changes` since "Order" was looked up last, the last of
  // them another "Order" made through the store (as the change before the
  // first look-up is): Fee's counter moved, each a transaction of its own,
  // then the object made.
  const struct {
    std::size_t changes;
    int lookUps;  // on SQLite
  } rounds[] = {{ChangeJournal::kKept, 0}, {ChangeJournal::kKept + 1, 1}};
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.changes);
    ASSERT_EQ(Found("Order", kInfoObject), orders);
    store->lookUps = 0;
    for (std::size_t i = 1; i < round.changes; ++i) ency->store().Touch(fee);
    orders.push_back(another());
    EXPECT_EQ(Found("Order", kInfoObject), orders);
    if (!postgres()) {
      EXPECT_EQ(store->lookUps, round.lookUps);
    }
  }
}

TEST_P(NameLookUps, AnotherClientsCommitEndsWhatThisOnesWritesPatched) {
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{});
  const Long order = ency->CreateDefinition("Order", kInfoObject)->ddid();
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{order});
  // Another client renames it (as an import does), and makes another "Order".
  auto other = Other();
  ObjectRow row = *other->store().GetObject(order);
  row.name = row.ident = row.part = "Fee";
  other->store().UpdateObject(row);
  const Long again = other->CreateDefinition("Order", kInfoObject)->ddid();
  ency->store().Refresh();
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{again});
  EXPECT_EQ(Found("Fee", kInfoObject), std::vector<Long>{order});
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

TEST_P(NameLookUps, EveryDefinitionOfATypeReadAnswersTheLookUpsOfTheirNames) {
  // "Order" twice (the second made through the store, as an import may),
  // "Fee" and "Tax" once each.
  const Long order = ency->CreateDefinition("Order", kInfoObject)->ddid();
  const Long order2 = ency->store().InsertObject(*ency->store().GetObject(order));
  const Long fee = ency->CreateDefinition("Fee", kInfoObject)->ddid();
  const Long tax = ency->CreateDefinition("Tax", kInfoObject)->ddid();
  auto all = ency->GetFilteredDefinitions("", kInfoObject);
  all->ReadAll();
  ASSERT_EQ(all->Count(), 4);
  store->lookUps = 0;
  EXPECT_EQ(Found("Order", kInfoObject), (std::vector<Long>{order, order2}));
  EXPECT_EQ(Found("Fee", kInfoObject), std::vector<Long>{fee});
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Order", false), order);
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Tax", false), tax);
  EXPECT_EQ(Found("Order", kBis), std::vector<Long>{}) << "another type's name is not among them";
  const int otherType = store->lookUps;
  EXPECT_EQ(Found("Missing", kInfoObject), std::vector<Long>{});
  if (!postgres()) {
    EXPECT_EQ(otherType, 1) << "the names read were answered from memory";
    EXPECT_EQ(store->lookUps, 2) << "a name none of them has is asked for";
  }
  store->lookUps = 0;

  // Patched as the answers of single look-ups are: another "Fee" joins the one
  // read, the one "Tax" deleted leaves none, an "Order" renamed leaves the other.
  const Long fee2 = ency->store().InsertObject(*ency->store().GetObject(fee));
  ency->GetDefinitionById(Variant(tax))->Delete();
  ObjectRow row = *ency->store().GetObject(order);
  row.name = row.ident = row.part = "Tax";
  ency->store().UpdateObject(row);
  EXPECT_EQ(Found("Fee", kInfoObject), (std::vector<Long>{fee, fee2}));
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Fee", false), fee);
  EXPECT_EQ(Found("Tax", kInfoObject), std::vector<Long>{order});
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{order2});
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Order", false), order2);
  // A name whose one object was deleted is free again, and found once made.
  ency->GetDefinitionById(Variant(order2))->Delete();
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{});
  const Long order3 = ency->CreateDefinition("Order", kInfoObject)->ddid();
  EXPECT_EQ(Found("Order", kInfoObject), std::vector<Long>{order3});
  if (!postgres()) {
    EXPECT_EQ(store->lookUps, 0) << "every answer was patched, none read again";
  }
}

TEST_P(NameLookUps, ManyNamesOfOneTypeLookedUpReadTheTypeWholeOnce) {
  // More objects than the misses that read their type whole, one of them
  // twice ("O5"), and an object of another type with one of their names; made
  // through the store (as an import does), so that no name was looked up yet.
  const std::size_t n = EncyclopediaImpl::kMissesBeforeWholeRead + 16;
  auto make = [&](const std::string& name, Long type) {
    ObjectRow row;
    row.cls = host::kClassDefinition, row.type = type;
    row.name = row.ident = row.part = name;
    return ency->store().InsertObject(row);
  };
  std::vector<Long> ddids;
  for (std::size_t i = 0; i < n; ++i) ddids.push_back(make("O" + std::to_string(i), kInfoObject));
  const Long o5 = make("O5", kInfoObject);
  const Long bis = make("O1", kBis);
  store->lookUps = 0;
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(ency->ResolveEntry(kInfoObject, "O" + std::to_string(i), false), ddids[i]) << i;
  if (!postgres()) {
    EXPECT_EQ(store->lookUps, static_cast<int>(EncyclopediaImpl::kMissesBeforeWholeRead) - 1)
        << "the look-ups after the type was read whole are answered from it";
  }
  EXPECT_EQ(Found("O5", kInfoObject), (std::vector<Long>{ddids[5], o5}));
  EXPECT_EQ(Found("O1", kBis), std::vector<Long>{bis});
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Missing", false), 0);
  // Made and deleted after it was read: patched like any answer.
  const Long late = ency->CreateDefinition("Late", kInfoObject)->ddid();
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Late", false), late);
  ency->GetDefinitionById(Variant(ddids[7]))->Delete();
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "O7", false), 0);
  EXPECT_EQ(Found("O7", kInfoObject), std::vector<Long>{});
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "O8", false), ddids[8]);
}

TEST_P(NameLookUps, MissesCountOnlySinceTheMemoryLastForgotEverything) {
  // Another client commits after every few look-ups, so that the memory
  // forgets every answer before a type read whole could answer many: the type
  // is never read whole, and every name is still found.
  const std::size_t n = 4 * EncyclopediaImpl::kMissesBeforeWholeRead;
  const std::size_t between = EncyclopediaImpl::kMissesBeforeWholeRead / 2;
  std::vector<Long> ddids;
  for (std::size_t i = 0; i < n; ++i) {
    ObjectRow row;
    row.cls = host::kClassDefinition, row.type = kInfoObject;
    row.name = row.ident = row.part = "O" + std::to_string(i);
    ddids.push_back(ency->store().InsertObject(row));
  }
  auto other = Other();
  store->wholeReads = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i % between == 0) {
      other->CreateDefinition("Other " + std::to_string(i), kBis);
      ency->store().Refresh();
    }
    EXPECT_EQ(ency->ResolveEntry(kInfoObject, "O" + std::to_string(i), false), ddids[i]) << i;
  }
  EXPECT_EQ(store->wholeReads, 0);
  // Left alone, the misses read it whole again.
  for (std::size_t i = 0; i < EncyclopediaImpl::kMissesBeforeWholeRead; ++i)
    EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Missing " + std::to_string(i), false), 0) << i;
  EXPECT_EQ(store->wholeReads, 1);
}

TEST_P(NameLookUps, NamesATypeDoesNotHoldYetReadItWholeEverMoreRarely) {
  // As a conversion does: each name looked up (not there yet), then made. The
  // misses go on after every whole read: the type is read whole after twice
  // as many each time (64, 128, 256 of them), not after every 64.
  const std::size_t n = 8 * EncyclopediaImpl::kMissesBeforeWholeRead;
  store->wholeReads = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string name = "New " + std::to_string(i);
    ASSERT_EQ(ency->ResolveEntry(kInfoObject, name, false), 0) << i;
    const Long made = ency->CreateDefinition(name, kInfoObject)->ddid();
    ASSERT_EQ(ency->ResolveEntry(kInfoObject, name, false), made) << i;
  }
  EXPECT_LE(store->wholeReads, 3);
}

// Objects made through the store (as an import makes them), so that none of
// their names was looked up yet; the ddids of each name, in the order made.
std::map<std::string, std::vector<Long>> MakeInfoObjects(Store& store, const std::vector<std::string>& names) {
  std::map<std::string, std::vector<Long>> made;
  for (const std::string& name : names) {
    ObjectRow row;
    row.cls = host::kClassDefinition, row.type = kInfoObject;
    row.name = row.ident = row.part = name;
    made[name].push_back(store.InsertObject(row));
  }
  return made;
}

TEST_P(NameLookUps, ATypeReadWholeAnswersEveryLookUpAsTheStoreDoesOneByOne) {
  // Names that differ in letter case alone, one name three times among the
  // others, and more objects than the misses that read the type whole.
  std::vector<std::string> names{"Order", "ORDER", "order", "Fee"};
  for (std::size_t i = 0; i < EncyclopediaImpl::kMissesBeforeWholeRead + 8; ++i) {
    names.push_back("O" + std::to_string(i));
    if (i % 32 == 3) names.push_back("Order");
  }
  auto made = MakeInfoObjects(ency->store(), names);
  ASSERT_EQ(made["Order"].size(), 4u);
  store->wholeReads = 0;
  for (std::size_t i = 0; i < EncyclopediaImpl::kMissesBeforeWholeRead; ++i)
    ASSERT_EQ(ency->ResolveEntry(kInfoObject, "Missing " + std::to_string(i), false), 0) << i;
  ASSERT_EQ(store->wholeReads, 1);
  store->lookUps = 0;
  for (const auto& [name, ddids] : made) {
    EXPECT_EQ(Found(name, kInfoObject), ddids) << name;
    EXPECT_EQ(ency->ResolveEntry(kInfoObject, name, false), ddids.front()) << name;
  }
  EXPECT_EQ(Found("ORDEr", kInfoObject), std::vector<Long>{});
  if (!postgres()) {
    EXPECT_EQ(store->lookUps, 1) << "every name read was answered from memory, the one none has was asked for";
  }
  // Made and deleted after the read: the answers are patched as those of single look-ups are.
  const Long late = ency->store().InsertObject(*ency->store().GetObject(made["order"][0]));
  ency->GetDefinitionById(Variant(made["Order"][0]))->Delete();
  ency->GetDefinitionById(Variant(made["Fee"][0]))->Delete();
  EXPECT_EQ(Found("order", kInfoObject), (std::vector<Long>{made["order"][0], late}));
  EXPECT_EQ(Found("Order", kInfoObject), (std::vector<Long>{made["Order"].begin() + 1, made["Order"].end()}));
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Order", false), made["Order"][1]);
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Fee", false), 0);
  EXPECT_EQ(Found("ORDER", kInfoObject), made["ORDER"]);
}

TEST_P(NameLookUps, ATypeReadWholeWhileAnotherClientCommitsAnswersWhatTheStoreHoldsAfterIt) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < EncyclopediaImpl::kMissesBeforeWholeRead + 8; ++i) names.push_back("O" + std::to_string(i));
  auto made = MakeInfoObjects(ency->store(), names);
  // Once the type is read, and before its names can be noted, another client
  // deletes one of them, makes another of one and makes a name none had; its
  // commit is seen from then on.
  auto other = Other();
  Long again = 0, fresh = 0;
  store->afterWholeRead = [&] {
    if (fresh != 0) return;
    other->GetDefinitionById(Variant(made["O3"][0]))->Delete();
    again = other->store().InsertObject(*other->store().GetObject(made["O5"][0]));
    fresh = other->CreateDefinition("Missing 70", kInfoObject)->ddid();
    ency->store().Refresh();
  };
  store->wholeReads = 0;
  for (std::size_t i = 0; i < EncyclopediaImpl::kMissesBeforeWholeRead; ++i)
    ASSERT_EQ(ency->ResolveEntry(kInfoObject, "Missing " + std::to_string(i), false), 0) << i;
  ASSERT_EQ(store->wholeReads, 1);
  ASSERT_NE(fresh, 0);
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "Missing 70", false), fresh);
  EXPECT_EQ(Found("O3", kInfoObject), std::vector<Long>{});
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "O3", false), 0);
  EXPECT_EQ(Found("O5", kInfoObject), (std::vector<Long>{made["O5"][0], again}));
  EXPECT_EQ(ency->ResolveEntry(kInfoObject, "O6", false), made["O6"][0]);
}

NUVAR_BOTH_STORES(NameLookUps);

// The memory itself, over a store whose views change only with its writes
// (the SQLite store's): two generations of answers, patched wherever they are.
TEST(NameMemory, AnAnswerFoundInTheOlderGenerationMovesToTheNewerAndIsPatchedThere) {
  testing::TempDir dir;
  auto ency = testing::NewEncyclopedia(dir.File("names.ency"));
  Store& store = ency->store();
  ObjectRow row;
  row.cls = host::kClassDefinition, row.type = kInfoObject;
  row.name = row.ident = row.part = "Dropped";
  const Long dropped = store.InsertObject(row);
  NameMemory names;
  std::uint64_t view = names.CatchUp(store);
  auto first = [&](const std::string& ident) { return names.First(view, host::kClassDefinition, kInfoObject, ident); };
  // Notes as many other answers as one generation holds.
  auto fill = [&](const std::string& prefix) {
    for (std::size_t i = 0; i < NameMemory::kFirsts; ++i)
      names.NoteFirst(view, host::kClassDefinition, kInfoObject, prefix + std::to_string(i), 0);
  };
  names.NoteFirst(view, host::kClassDefinition, kInfoObject, "Kept", 0);
  names.NoteFirst(view, host::kClassDefinition, kInfoObject, "Dropped", dropped);
  fill("a");  // both in the older generation now
  EXPECT_EQ(first("Kept"), 0);  // found: in the newer one again
  fill("b");  // the older one goes, with "Dropped" and most of a
  EXPECT_EQ(first("Dropped"), std::nullopt);
  EXPECT_EQ(first("a0"), std::nullopt);
  EXPECT_EQ(first("b0"), 0);
  ASSERT_EQ(first("Kept"), 0);

  // Patched in either generation; what went is not (its ddid is no key's now).
  row.name = row.ident = row.part = "Kept";
  const Long kept = store.InsertObject(row);
  store.DeleteObject(dropped);
  row.name = row.ident = row.part = "b0";
  const Long b0 = store.InsertObject(row);
  view = names.CatchUp(store);
  EXPECT_EQ(first("Kept"), kept);
  EXPECT_EQ(first("b0"), b0);
  EXPECT_EQ(first("Dropped"), std::nullopt);
}

// Answers told apart only by type, an empty identity and one longer than a
// block of identities, each kept exactly through a generation turned over
// (what stays is copied and renumbered) and patched by ddid afterwards.
TEST(NameMemory, AnswersStayExactWhenAGenerationTurnsOverAndArePatchedByDdidAfter) {
  testing::TempDir dir;
  auto ency = testing::NewEncyclopedia(dir.File("names.ency"));
  Store& store = ency->store();
  const std::string longIdent(70000, 'x');
  struct Case {
    Long type;
    std::string ident;
  };
  const std::vector<Case> cases{{kInfoObject, "Same"}, {kBis, "Same"}, {kInfoObject, ""}, {kInfoObject, longIdent}};
  std::vector<Long> ddids;
  for (const Case& c : cases) {
    ObjectRow row;
    row.cls = host::kClassDefinition, row.type = c.type;
    row.name = row.ident = row.part = c.ident;
    ddids.push_back(store.InsertObject(row));
  }
  NameMemory names;
  std::uint64_t view = names.CatchUp(store);
  auto first = [&](const Case& c) { return names.First(view, host::kClassDefinition, c.type, c.ident); };
  for (std::size_t i = 0; i < cases.size(); ++i)
    names.NoteFirst(view, host::kClassDefinition, cases[i].type, cases[i].ident, ddids[i]);
  // Fillers with ddids of their own, so that the index by ddid holds many.
  // Two generations' worth: the first fillers go at the second turn-over.
  for (std::size_t i = 0; i < 2 * NameMemory::kFirsts; ++i) {
    names.NoteFirst(view, host::kClassDefinition, kInfoObject, "f" + std::to_string(i), static_cast<Long>(1000000 + i));
    if (i % (NameMemory::kFirsts / 4) == 0) {
      for (const Case& c : cases) ASSERT_TRUE(first(c));  // fresh again: they stay at each turn-over
    }
  }
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(first(cases[i]), ddids[i]) << i;
  EXPECT_EQ(names.First(view, host::kClassDefinition, kInfoObject, "f0"), std::nullopt);  // went
  EXPECT_EQ(names.First(view, host::kClassDefinition, kInfoObject, "f" + std::to_string(2 * NameMemory::kFirsts - 1)),
            static_cast<Long>(1000000 + 2 * NameMemory::kFirsts - 1));

  // Deleting the one of type kBis forgets it alone; the other "Same" stays.
  store.DeleteObject(ddids[1]);
  store.DeleteObject(ddids[3]);
  view = names.CatchUp(store);
  EXPECT_EQ(first(cases[0]), ddids[0]);
  EXPECT_EQ(first(cases[1]), std::nullopt);
  EXPECT_EQ(first(cases[2]), ddids[2]);
  EXPECT_EQ(first(cases[3]), std::nullopt);
  // Made again: the answers not forgotten take the lower ddid, the forgotten
  // are not made up.
  ObjectRow row;
  row.cls = host::kClassDefinition, row.type = kBis;
  row.name = row.ident = row.part = "Same";
  store.InsertObject(row);
  view = names.CatchUp(store);
  EXPECT_EQ(first(cases[1]), std::nullopt);
  EXPECT_EQ(first(cases[0]), ddids[0]);
}

}  // namespace
}  // namespace orvane
