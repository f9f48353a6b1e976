// Name look-ups (GetFilteredDefinitions, list entries by name) remembered
// for the store's view: asked again in one view they read nothing, and after
// a write of this encyclopedia's, or one of another client's once Refresh
// lets it be seen, they answer what the store holds now.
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

NUVAR_BOTH_STORES(NameLookUps);

}  // namespace
}  // namespace orvane
