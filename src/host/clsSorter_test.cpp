/*
 * Checks the sorted insertion with definitions from a temporary encyclopedia, and with a stub
 * object where only a name, or the lack of one, matters. Names are read back in enumeration order,
 * and identity is checked by ddid where two objects share a name.
 */
#include "host/clsSorter.h"

#include <gtest/gtest.h>

#include <optional>

#include "orvane/testing/testing.h"

namespace nuvar {
namespace {

// An object that has only a name (or, with no name, raises when asked for it).
class NamedObject final : public host::IObject {
 public:
  explicit NamedObject(std::optional<std::string> name) : name_(std::move(name)) {}
  std::string Name() override {
    if (!name_) throw platform::AutomationError(438, "Object doesn't support this property or method");
    return *name_;
  }
  host::Long OrvType() override { return No<host::Long>(); }
  host::Long OrvClass() override { return No<host::Long>(); }
  std::string TypeName() override { return No<std::string>(); }
  host::Long ddid() override { return No<host::Long>(); }
  std::string GetProperty(const std::string&) override { return No<std::string>(); }
  void setProperty(const std::string&, const host::Variant&) override { No<int>(); }
  std::shared_ptr<host::IPropertyList> GetPropertyAsCollection(const std::string&) override { return nullptr; }
  std::shared_ptr<host::IObjectList> GetRelatedObjects(host::Long) override { return nullptr; }
  std::string GetField(host::Long) override { return No<std::string>(); }
  void SetField(host::Long, const host::Variant&) override { No<int>(); }
  void save() override { No<int>(); }
  void Delete() override { No<int>(); }

 private:
  // Raises for whatever return type an override needs, so no dummy values are made up; the void
  // overrides use int.
  template <class T>
  T No() {
    throw platform::AutomationError(438, "Object doesn't support this property or method");
  }
  std::optional<std::string> name_;
};

class Sorter : public ::testing::Test {
 protected:
  Sorter() : ency_(orvane::testing::NewEncyclopedia(dir_.File("s.ency"))) {}
  std::shared_ptr<host::IObject> Def(const std::string& name) { return ency_->CreateDefinition(name, 144); }
  static std::vector<std::string> Names(const Collection& c) {
    std::vector<std::string> out;
    for (auto& v : c) out.push_back(platform::As<host::IObject>(v.ToObject())->Name());
    return out;
  }
  // Declared before ency_ because members are initialised in this order: the constructor needs the
  // directory to form the encyclopedia's path. Destruction runs the other way round, so ency_ goes
  // first.
  orvane::testing::TempDir dir_;
  orvane::EncyclopediaPtr ency_;
};

TEST_F(Sorter, KeepsNamesInCharacterCodeOrderAndTheFirstOfANameWins) {
  Collection c;
  clsSorter s;
  auto b = Def("b");
  for (auto& o : {b, Def("a"), Def("c"), Def("B")}) EXPECT_TRUE(s.AddOrvObjToSortedCollection(c, o));
  // Capital "B" (code 66) sorts before "a" (97), so the last object added comes first.
  EXPECT_EQ(Names(c), (std::vector<std::string>{"B", "a", "b", "c"}));
  auto other = ency_->CreateDefinition("b", 147);  // same name, another definition
  EXPECT_TRUE(s.AddOrvObjToSortedCollection(c, other));
  EXPECT_EQ(c.Count(), 4);
  // Position 3 must still hold the first "b"; the count alone would not show whether it had been
  // replaced.
  EXPECT_EQ(c.ItemAs<host::IObject>(platform::Variant(3))->ddid(), b->ddid());
}

TEST_F(Sorter, AFailureAnswersFalseAndLeavesTheCollectionAsItWas) {
  Collection c;
  clsSorter s;
  s.AddOrvObjToSortedCollection(c, Def("a"));
  // Null fails on the object check and the nameless object when Name is called, both before
  // anything is inserted.
  EXPECT_FALSE(s.AddOrvObjToSortedCollection(c, nullptr));
  EXPECT_FALSE(s.AddOrvObjToSortedCollection(c, std::make_shared<NamedObject>(std::nullopt)));
  EXPECT_EQ(Names(c), (std::vector<std::string>{"a"}));
}

// 33000 is above 32767, the largest signed 16-bit value, so positions and search bounds must be
// wider than that.
TEST_F(Sorter, HoldsMoreObjectsThanASixteenBitCount) {
  Collection c;
  clsSorter s;
  // Descending names make every insertion go to the front.
  for (int i = 33000; i > 0; --i) {
    char name[16];
    // Zero padding makes text order agree with number order; without it "n10" would sort before
    // "n9".
    std::snprintf(name, sizeof name, "n%06d", i);
    ASSERT_TRUE(s.AddOrvObjToSortedCollection(c, std::make_shared<NamedObject>(name)));
  }
  EXPECT_EQ(c.Count(), 33000);
  EXPECT_EQ(c.ItemAs<host::IObject>(platform::Variant(1))->Name(), "n000001");
  EXPECT_EQ(c.ItemAs<host::IObject>(platform::Variant(33000))->Name(), "n033000");
}

}  // namespace
}  // namespace nuvar
