/*
 * Checks the collection through its public members, mostly with short texts stored under keys of
 * the same text, so that the order can be read off directly. The tests cover key folding, keys
 * against positions, the closing of gaps, changes in the middle of an enumeration and the move
 * from scanned keys to the hash index. Texts walks a whole collection, so calling it also packs
 * the tombstones away once its iterators are gone.
 */
#include "host/Collection.h"

#include <gtest/gtest.h>

#include <map>

namespace nuvar {
namespace {

using platform::Variant;

std::vector<std::string> Texts(const Collection& c) {
  std::vector<std::string> out;
  for (auto& v : c) out.push_back(v.ToText());
  return out;
}

TEST(Collection, KeysIgnoreLetterCaseAlsoBeyondAscii) {
  Collection c;
  c.Add(Variant("order"), "Order");
  try {
    c.Add(Variant("ORDER"), "ORDER");
    FAIL() << "no error";
  } catch (const platform::AutomationError& e) {
    EXPECT_EQ(e.number, kErrDuplicateKey);
  }
  EXPECT_EQ(c.Count(), 1);
  c.Add(Variant("a"), "Ärger");
  EXPECT_EQ(c.Item(Variant("ärger")).ToText(), "a");
  // For this pair to meet, FoldKey has to give ß and SS the same folded text, which lower-casing
  // one character at a time would not do.
  c.Add(Variant("s"), "STRASSE");
  EXPECT_EQ(c.Item(Variant("straße")).ToText(), "s");
}

TEST(Collection, ATextIsAlwaysAKeyAndANumberAlwaysAPosition) {
  Collection c;
  c.Add(Variant("first"));
  c.Add(Variant("keyed"), "1234");
  EXPECT_EQ(c.Item(Variant("1234")).ToText(), "keyed");
  // As a position 1234 lies beyond the Count of 2, although the same digits are a key here.
  EXPECT_THROW(c.Item(Variant(1234)), platform::AutomationError);
  EXPECT_EQ(c.Item(Variant(1)).ToText(), "first");
  EXPECT_THROW(c.Item(Variant("1")), platform::AutomationError);
  EXPECT_THROW(c.Item(Variant(0)), platform::AutomationError);
  EXPECT_THROW(c.Remove(Variant("absent")), platform::AutomationError);
  EXPECT_EQ(c.Count(), 2);
}

TEST(Collection, RemovingClosesTheGapAndInsertingBeforeAPositionShiftsTheRest) {
  Collection c;
  for (const char* s : {"a", "b", "c"}) c.Add(Variant(s), s);
  c.Remove(Variant(1));
  EXPECT_EQ(Texts(c), (std::vector<std::string>{"b", "c"}));
  c.Add(Variant("x"), "x", 2);
  // The last packing gave c slot 1, which x has now taken, so this walk depends on SlotOf noticing
  // the stale slot and searching again.
  EXPECT_EQ(Texts(c), (std::vector<std::string>{"b", "x", "c"}));
  EXPECT_EQ(c.Item(Variant("c")).ToText(), "c");
  EXPECT_EQ(c.Find("B")->ToText(), "b");
  EXPECT_EQ(c.Find("a"), nullptr);
}

TEST(Collection, EnumerationSurvivesRemovingTheEntryJustVisited) {
  Collection c;
  for (const char* s : {"a", "b", "c"}) c.Add(Variant(s), s);
  std::vector<std::string> visited;
  for (auto& v : c) {
    visited.push_back(v.ToText());
    // The second removal passes the packing limit (4 > 3), but the loop's own iterators hold Pack
    // off until the loop ends.
    c.Remove(Variant(v.ToText()));
  }
  EXPECT_EQ(visited, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(c.Count(), 0);

  Collection d;
  for (const char* s : {"a", "b", "c", "d"}) d.Add(Variant(s), s);
  visited.clear();
  for (auto& v : d) {
    visited.push_back(v.ToText());
    if (v.ToText() == "b") d.Remove(Variant("b"));
  }
  EXPECT_EQ(visited, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(Texts(d), (std::vector<std::string>{"a", "c", "d"}));
}

TEST(Collection, RemovalsDuringAnEnumerationKeepPositionsAndCountRight) {
  Collection c;
  for (const char* s : {"a", "b", "c", "d", "e"}) c.Add(Variant(s), s);
  std::vector<std::string> visited;
  for (auto& v : c) {
    visited.push_back(v.ToText());
    if (v.ToText() == "a") c.Remove(Variant("c"));  // a later entry: never visited
    if (v.ToText() == "b") {
      c.Remove(Variant("b"));
      EXPECT_EQ(c.Count(), 3);
      // The slots are still a, b, c, d, e, with b and c as tombstones. Counting the live ones
      // makes a position 1 and d position 2.
      EXPECT_EQ(c.Item(Variant(2)).ToText(), "d");  // positions skip what was removed
    }
  }
  EXPECT_EQ(visited, (std::vector<std::string>{"a", "b", "d", "e"}));
  EXPECT_EQ(Texts(c), (std::vector<std::string>{"a", "d", "e"}));
  c.Add(Variant("x"), "x", 2);
  EXPECT_EQ(Texts(c), (std::vector<std::string>{"a", "x", "d", "e"}));
  c.Add(Variant("c"), "c");  // a removed key can be used again
  EXPECT_EQ(c.Item(Variant(5)).ToText(), "c");
}

TEST(Collection, ManyRemovalsByKeyLeaveTheOthersInOrder) {
  Collection c;
  for (int i = 0; i < 1000; ++i) c.Add(Variant(std::to_string(i)), "k" + std::to_string(i));
  // 500 removals among 1000 slots stay just short of the packing limit (1000 > 1000 fails), so the
  // first access by position below does the packing.
  for (int i = 0; i < 1000; i += 2) c.Remove(Variant("k" + std::to_string(i)));
  ASSERT_EQ(c.Count(), 500);
  EXPECT_EQ(c.Item(Variant(1)).ToText(), "1");
  // Only odd numbers are left, so position p holds 2p - 1, and 500 gives 999.
  EXPECT_EQ(c.Item(Variant(500)).ToText(), "999");
  EXPECT_EQ(c.Item(Variant("k501")).ToText(), "501");
}

TEST(Collection, KeysAddedRemovedAndAddedAgainAnswerAlikeInSmallAndLargeCollections) {
  // A few keys are looked up among the entries, more in an index made once the
  // collection grows: what was added, removed and added again on either side
  // of that answers the same, and a key in use is refused on either side.
  Collection c;
  std::map<int, std::string> live;  // the entries there should be, by number
  for (int i = 0; i < 40; ++i) {
    c.Add(Variant(std::to_string(i)), "Key" + std::to_string(i));
    live[i] = std::to_string(i);
    // Multiples of 3 are removed and those of 6 come back under the same key, so 3, 9, 15 and so
    // on stay absent.
    if (i % 3 == 0) {
      c.Remove(Variant("KEY" + std::to_string(i)));
      live.erase(i);
    }
    // These repeats count towards the index as well: at i = 13 there have been 14 first adds and 3
    // repeats (0, 6 and 12). That is the 17th keyed add, which builds the index while 12 entries
    // are live.
    if (i % 6 == 0) {
      c.Add(Variant("again " + std::to_string(i)), "key" + std::to_string(i));
      live[i] = "again " + std::to_string(i);
    }
    for (int k = 0; k <= i; ++k) {
      const std::string key = "kEy" + std::to_string(k);
      const Variant* found = c.Find(key);
      auto there = live.find(k);
      if (there == live.end()) {
        EXPECT_EQ(found, nullptr) << key << " after " << i;
        continue;
      }
      ASSERT_NE(found, nullptr) << key << " after " << i;
      EXPECT_EQ(found->ToText(), there->second);
      EXPECT_EQ(c.Item(Variant(key)).ToText(), there->second);
      // A refused add must also leave the count alone, which the check after this loop confirms.
      EXPECT_THROW(c.Add(Variant("duplicate"), key), platform::AutomationError);
    }
    ASSERT_EQ(c.Count(), static_cast<platform::Long>(live.size()));
  }
}

}  // namespace
}  // namespace nuvar
