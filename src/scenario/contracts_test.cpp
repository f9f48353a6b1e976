// The contract collections: find-or-add by key (first record wins, keys
// without regard to letter case, empty keys repeat), positions from 1,
// removal, enumeration, and a pair's lazily made Contracts.
#include "scenario/contracts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace nuvar {
namespace {

using ::testing::ElementsAre;
using platform::Variant;

// Joins four fields with bars, so one string comparison checks a whole record, as in "142|Order
// Released|3|10".
std::string Fields(const clsObjectPtr& o) {
  return o->strObjectTypeNumber + "|" + o->strObjectName + "|" + o->strObjectClass + "|" + o->strObjectInformation;
}

// Reads through range-for, so the tests that use it check the enumerator and not the access by
// position.
std::vector<std::string> Names(const Contracts& c) {
  std::vector<std::string> out;
  for (auto& v : c) out.push_back(clsObjectList::Of(v)->strObjectName);
  return out;
}

struct AddCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> adds;  // (contract name, key), type 142, class 3, id 10, 11, ...
  std::vector<std::string> held;                          // fields of the entries, in order
};

class ContractsAdd : public ::testing::TestWithParam<AddCase> {};

TEST_P(ContractsAdd, FindsOrAdds) {
  Contracts c;
  std::vector<clsObjectPtr> answers;
  // The id rises with each Add, even when nothing is added, so a held record shows which call made
  // it. In non_ascii_case the calls get 10 to 13; "ärger" and "straße" find earlier records, which
  // leaves 10 and 12.
  int id = 10;
  for (auto& [name, key] : GetParam().adds) answers.push_back(c.Add("142", name, "3", std::to_string(id++), key));
  std::vector<std::string> held;
  // The Variant holds a number here and so means a position; a string Variant means a key.
  for (platform::Long i = 1; i <= c.Count(); ++i) held.push_back(Fields(c.Item(Variant(i))));
  EXPECT_EQ(held, GetParam().held);
  // Add answers the record that is held under the key.
  for (std::size_t i = 0; i < answers.size(); ++i)
    if (!GetParam().adds[i].second.empty()) {
      // Pointers are compared, so an equal copy would not pass. Empty keys are left out, since two
      // records can share one.
      EXPECT_EQ(answers[i], c.Item(Variant(GetParam().adds[i].second)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContractsAdd,
    ::testing::Values(
        AddCase{"same_key_first_wins", {{"Order Released", "Order Released"}, {"Other", "Order Released"}},
                {"142|Order Released|3|10"}},
        AddCase{"keys_ignore_case", {{"Order Released", "Order Released"}, {"ORDER RELEASED", "ORDER RELEASED"}},
                {"142|Order Released|3|10"}},
        AddCase{"non_ascii_case", {{"Ärger", "Ärger"}, {"ärger", "ärger"}, {"STRASSE", "STRASSE"}, {"straße", "straße"}},
                {"142|Ärger|3|10", "142|STRASSE|3|12"}},
        AddCase{"empty_keys_repeat", {{"A", ""}, {"A", ""}}, {"142|A|3|10", "142|A|3|11"}},
        AddCase{"distinct_keys_in_order", {{"B", "B"}, {"A", "A"}, {"C", "C"}},
                {"142|B|3|10", "142|A|3|11", "142|C|3|12"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Contracts, ItemAndRemoveRaiseForWhatIsNotThereAndRemoveClosesTheGap) {
  Contracts c;
  c.Add("142", "A", "3", "1", "A");
  c.Add("142", "B", "3", "2", "B");
  c.Add("142", "C", "3", "3", "C");
  // 0 and 4 lie just outside the positions 1 to 3. "1" is a string, so it is looked up as a key
  // and fails although position 1 exists.
  for (const Variant& missing : {Variant(platform::Long(0)), Variant(platform::Long(4)), Variant("D"), Variant("1")}) {
    EXPECT_THROW(c.Item(missing), platform::AutomationError);
    EXPECT_THROW(c.Remove(missing), platform::AutomationError);
  }
  // The failed removals have left all three records in place.
  EXPECT_EQ(c.Count(), 3);
  c.Remove(Variant(platform::Long(1)));
  EXPECT_THAT(Names(c), ElementsAre("B", "C"));
  EXPECT_EQ(c.Item(Variant(platform::Long(1)))->strObjectName, "B");
  // Removal by key ignores letter case too: "c" takes out "C".
  c.Remove(Variant("c"));
  EXPECT_THAT(Names(c), ElementsAre("B"));
  // A removed key is free again.
  EXPECT_EQ(c.Add("142", "A2", "3", "9", "A")->strObjectName, "A2");
}

TEST(ComponentContracts, PairsAreFoundByKeyInBothDirectionsApart) {
  clsComponentContracts pairs;
  auto from = std::make_shared<clsObject>(), to = std::make_shared<clsObject>();
  from->strObjectInformation = "12";
  to->strObjectInformation = "40";
  // The key is handed in by the caller and not built from the two components, which is why the
  // third Add below can offer other components under the first key.
  auto ab = pairs.Add(from, to, "12.40.12");
  auto ba = pairs.Add(to, from, "40.12.40");
  EXPECT_NE(ab, ba);
  EXPECT_EQ(pairs.Count(), 2);
  // The same key again: the pair held, its components unchanged.
  auto again = pairs.Add(to, to, "12.40.12");
  EXPECT_EQ(again, ab);
  EXPECT_EQ(again->FromComponent(), from);
  EXPECT_EQ(again->ToComponent(), to);
  EXPECT_EQ(pairs.Item(Variant(platform::Long(2))), ba);
  EXPECT_THROW(pairs.Item(Variant("12.40.40")), platform::AutomationError);
  std::vector<ComponentContractPtr> seen;
  for (auto& v : pairs) seen.push_back(clsComponentContracts::Of(v));
  EXPECT_THAT(seen, ElementsAre(ab, ba));
}

TEST(ComponentContracts, APairMakesItsContractsOnTheFirstReadAndKeepsThem) {
  clsComponentContract pair;
  auto first = pair.Contracts();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Count(), 0);
  first->Add("142", "A", "3", "1", "A");
  // The same object must come back, or the contract added through first would be lost to later
  // readers.
  EXPECT_EQ(pair.Contracts(), first);
  EXPECT_EQ(pair.Contracts()->Count(), 1);
  auto other = std::make_shared<Contracts>();
  pair.Contracts(other);
  EXPECT_EQ(pair.Contracts(), other);
}

TEST(Contracts, EnumerationAfterRemovingTheFirstOfThreeVisitsTheOtherTwoInOrder) {
  Contracts c;
  for (const char* n : {"A", "B", "C"}) c.Add("142", n, "3", "1", n);
  c.Remove(Variant(platform::Long(1)));
  EXPECT_THAT(Names(c), ElementsAre("B", "C"));
  // Removing each entry right after visiting it visits all of them.
  Contracts d;
  for (const char* n : {"A", "B", "C"}) d.Add("142", n, "3", "1", n);
  std::vector<std::string> visited;
  for (auto& v : d) {
    visited.push_back(clsObjectList::Of(v)->strObjectName);
    // The loop removes the entry it stands on, so the next one moves into its place. An iterator
    // that just counted positions would go from 1 to 2 after A is gone and land on C, skipping B.
    d.Remove(Variant(visited.back()));
  }
  EXPECT_THAT(visited, ElementsAre("A", "B", "C"));
  EXPECT_EQ(d.Count(), 0);
}

}  // namespace
}  // namespace nuvar
