// The packed row memory: a row found is the row last put for its ddid, texts
// and numbers alike, whatever was put, outgrown, erased or let go around it;
// a row stays found while fewer than a generation of other rows were put
// since, and finding rows keeps them all; and the texts freed stay few.
#include "orvane/store/row_memory.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <random>

namespace orvane {
namespace {

ObjectRow Row(Long ddid, std::string name, std::string ident, std::string part, std::string checkedOutBy = "",
              std::string frozenBy = "", Long lock = 0, std::int64_t changes = 0) {
  ObjectRow r;
  r.ddid = ddid;
  r.cls = 3;
  r.type = 143 + ddid % 7;
  r.name = std::move(name);
  r.ident = std::move(ident);
  r.part = std::move(part);
  r.checkedOutBy = std::move(checkedOutBy);
  r.lock = lock;
  r.frozenBy = std::move(frozenBy);
  r.changes = changes;
  return r;
}

void ExpectSame(const ObjectRow& a, const ObjectRow& b) {
  EXPECT_EQ(a.ddid, b.ddid);
  EXPECT_EQ(a.cls, b.cls);
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.ident, b.ident);
  EXPECT_EQ(a.part, b.part);
  EXPECT_EQ(a.checkedOutBy, b.checkedOutBy);
  EXPECT_EQ(a.lock, b.lock);
  EXPECT_EQ(a.frozenBy, b.frozenBy);
  EXPECT_EQ(a.changes, b.changes);
}

// Rows of every shape of texts, put side by side, each found as it was put;
// then each put again with other texts (shorter, as long, longer than its
// room), which leaves its neighbours as they were.
TEST(RowMemory, ARowFoundIsTheRowLastPutWhateverItsTextsAndThoseBesideIt) {
  const std::string most(RowMemory::kMostText, 'x');
  const std::vector<ObjectRow> rows = {
      Row(1, "Order", "Order", "Order"),
      Row(2, "A.B.MatrixCell", "\x1f" "A\x1f" "B\x1fMatrixCell", "MatrixCell"),  // a keyed definition
      Row(3, "Take Order", "take order", "Take"),                               // a part that does not end the name
      Row(4, "", "", ""),
      Row(5, "Locked", "Locked", "Locked", "ann", "bob", 2, 41),
      Row(6, "ab", "b", "ab"),                                                  // an identity that ends the name
      Row(7, most, most, most),                                                 // as much text as may be
      Row(8, "x", "", "y", "", "frozen"),
  };
  RowMemory memory;
  for (const ObjectRow& r : rows) memory.Put(r);
  ASSERT_EQ(memory.Size(), rows.size());
  for (const ObjectRow& r : rows) {
    SCOPED_TRACE(r.ddid);
    ObjectRow found = Row(99, "old", "old", "old", "old", "old", 9, 9);  // its strings re-used
    ASSERT_TRUE(memory.Find(r.ddid, found));
    ExpectSame(found, r);
    ObjectRowView view;  // the texts as kept, none copied
    ASSERT_TRUE(memory.View(r.ddid, view));
    ExpectSame(view.Row(), r);
  }

  const std::vector<ObjectRow> again = {
      Row(1, "Ord", "ord", "Ord"),                                  // shorter: in its own room
      Row(2, "A.B.MatrixCelL", "\x1f" "A\x1f" "B\x1fMatrixCelL", "MatrixCelL"),  // as long
      Row(3, "Take Order Now", "take order now", "Take Order", "carl", "dora", 1, 7),  // longer: outgrows it
      Row(4, "Now named", "Now named", "named"),
      Row(5, "", "", ""),
  };
  for (const ObjectRow& r : again) memory.Put(r);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ObjectRow& expected = i < again.size() ? again[i] : rows[i];
    SCOPED_TRACE(expected.ddid);
    ObjectRow found;
    ASSERT_TRUE(memory.Find(expected.ddid, found));
    ExpectSame(found, expected);
  }
  EXPECT_EQ(memory.Size(), rows.size());
}

TEST(RowMemory, ARowWithTooMuchTextIsNotRememberedAndForgetsTheRowBeforeIt) {
  RowMemory memory;
  memory.Put(Row(1, "Order", "Order", "Order"));
  memory.Put(Row(2, "Invoice", "Invoice", "Invoice"));
  const std::string big(RowMemory::kMostText, 'y');
  memory.Put(Row(1, big, big + "z", big));  // its identity one byte too many
  ObjectRow found;
  EXPECT_FALSE(memory.Find(1, found));
  EXPECT_FALSE(memory.Contains(1));
  memory.Put(Row(3, big, "", "", "a"));
  EXPECT_FALSE(memory.Contains(3));
  ASSERT_TRUE(memory.Find(2, found));
  ExpectSame(found, Row(2, "Invoice", "Invoice", "Invoice"));
  EXPECT_EQ(memory.Size(), 1u);
}

TEST(RowMemory, ACounterSetOrARowErasedIsWhatIsFoundAfter) {
  RowMemory memory;
  EXPECT_FALSE(memory.SetChanges(1, 5));  // none remembered
  memory.Put(Row(1, "Order", "Order", "Order", "", "", 0, 3));
  memory.Put(Row(2, "Invoice", "Invoice", "Invoice"));
  EXPECT_TRUE(memory.SetChanges(1, 4));
  ObjectRow found;
  ASSERT_TRUE(memory.Find(1, found));
  ExpectSame(found, Row(1, "Order", "Order", "Order", "", "", 0, 4));
  memory.Erase(1);
  EXPECT_FALSE(memory.Find(1, found));
  EXPECT_FALSE(memory.Keep(1));
  EXPECT_FALSE(memory.SetChanges(1, 6));
  memory.Erase(1);  // nothing to erase
  memory.Put(Row(3, "Customer", "Customer", "Customer"));  // in the entry freed
  ASSERT_TRUE(memory.Find(3, found));
  ExpectSame(found, Row(3, "Customer", "Customer", "Customer"));
  ASSERT_TRUE(memory.Find(2, found));
  ExpectSame(found, Row(2, "Invoice", "Invoice", "Invoice"));
  memory.Clear();
  EXPECT_EQ(memory.Size(), 0u);
  EXPECT_FALSE(memory.Contains(2));
  EXPECT_FALSE(memory.Contains(3));
}

// Ddids in runs (as a store gives them), in strides that put many homes in one
// line of the index or on one slot, and at random: after puts, erasures in
// the midst of the clusters they make, and puts again, every row remembered
// is found and every one erased is not.
TEST(RowMemory, RowsAreFoundAndErasedWhateverTheirDdidsHaveInCommon) {
  struct Case {
    const char* what;
    Long (*ddid)(Long i);
  };
  static const Case kCases[] = {
      {"dense", [](Long i) { return 1 + i; }},
      {"runs of three", [](Long i) { return 1 + 1000 * (i / 3) + i % 3; }},
      {"stride 16", [](Long i) { return 16 * (i + 1); }},
      {"stride 2^20", [](Long i) { return (i + 1) << 20; }},
      {"random", [](Long i) { return static_cast<Long>(std::mt19937(static_cast<unsigned>(i))() >> 2); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    RowMemory memory;
    std::map<Long, ObjectRow> put;
    constexpr Long kRows = 1500;  // the index grows (and is built again) on the way
    for (Long i = 0; i < kRows; ++i) {
      const Long d = c.ddid(i);
      put[d] = Row(d, "Row " + std::to_string(i), "Row " + std::to_string(i), "Row");
      memory.Put(put[d]);
    }
    for (Long i = 0; i < kRows; i += 3) {
      memory.Erase(c.ddid(i));
      put.erase(c.ddid(i));
    }
    for (Long i = 0; i < kRows; i += 6) {
      const Long d = c.ddid(i);
      put[d] = Row(d, "Again " + std::to_string(i), "Again", "Again");
      memory.Put(put[d]);
    }
    EXPECT_EQ(memory.Size(), put.size());
    for (Long i = 0; i < kRows; ++i) {
      const Long d = c.ddid(i);
      SCOPED_TRACE(testing::Message() << "ddid " << d);
      ObjectRow found;
      auto it = put.find(d);
      ASSERT_EQ(memory.Find(d, found), it != put.end());
      if (it != put.end()) ExpectSame(found, it->second);
    }
  }
}

// Many rows through a small memory, against a plain map of the rows last put:
// what is found is that row exactly (after generations let go, entries were
// re-used and texts compacted), and a row put fewer than a generation of
// other rows ago is found.
TEST(RowMemory, RowsFoundThroughManyGenerationsAreTheRowsLastPutAndRecentOnesStay) {
  constexpr std::size_t kGeneration = 64;
  RowMemory memory(kGeneration);
  std::map<Long, ObjectRow> put;   // the row last put for each ddid not erased
  std::list<Long> recent;          // ddids remembered, the one put last first
  std::mt19937 random(7);
  auto text = [&](std::size_t most) {
    std::string t(random() % most, 'a');
    for (char& c : t) c = static_cast<char>('a' + random() % 26);
    return t;
  };
  auto putNow = [&](Long ddid) {
    recent.remove(ddid);
    recent.push_front(ddid);
  };
  auto mustFind = [&](Long ddid) {
    std::size_t ahead = 0;
    for (Long d : recent) {
      if (d == ddid) return ahead < kGeneration;
      ++ahead;
    }
    return false;
  };
  std::size_t found = 0;
  for (int step = 0; step < 60000; ++step) {
    const Long ddid = 1 + static_cast<Long>(random() % 300);
    SCOPED_TRACE(testing::Message() << "step " << step << ", ddid " << ddid);
    switch (random() % 8) {
      case 0: case 1: case 2: {  // put, often much longer or shorter than before
        std::string name = text(random() % 4 == 0 ? 3000 : 40);
        std::string part = random() % 2 ? name.substr(name.size() / 2) : text(20);
        std::string ident = random() % 2 ? name : text(30);
        ObjectRow r = Row(ddid, name, ident, part, text(4), text(4), static_cast<Long>(random() % 3), random() % 100);
        memory.Put(r);
        put[ddid] = r;
        putNow(ddid);
        break;
      }
      case 3:
        memory.Erase(ddid);
        put.erase(ddid);
        recent.remove(ddid);
        break;
      case 4: {
        const std::int64_t changes = 1000 + step;
        const bool known = memory.SetChanges(ddid, changes);
        EXPECT_TRUE(!known || put.count(ddid));
        EXPECT_TRUE(known || !mustFind(ddid));
        if (known) {
          put[ddid].changes = changes;
        } else {
          recent.remove(ddid);
        }
        break;
      }
      default: {
        ObjectRow row;
        const bool known = memory.Find(ddid, row);
        EXPECT_TRUE(known || !mustFind(ddid));
        if (known) {
          ++found;
          ASSERT_TRUE(put.count(ddid));
          ExpectSame(row, put[ddid]);
        } else {
          recent.remove(ddid);
        }
      }
    }
    ASSERT_LE(memory.Size(), 2 * kGeneration);
  }
  EXPECT_GT(found, 1000u);  // the comparisons above were made
  // What outgrown and let-go rows left in the blocks was given back: a few
  // blocks of text for at most two generations of rows of a few KiB.
  EXPECT_LT(memory.Bytes(), std::size_t{4} << 20);
}

// Rows put in one pass over almost two generations are all found in the
// next pass in the same order, and again after: finding a row moves nothing
// (were each row found moved into the newer generation, it would fill up
// halfway through and push out the rows not found yet).
TEST(RowMemory, APassOverTwoGenerationsOfRowsFindsThemAllAgainInTheNext) {
  constexpr std::size_t kGeneration = 64;
  RowMemory memory(kGeneration);
  const Long rows = 2 * kGeneration - 1;
  for (Long d = 1; d <= rows; ++d) memory.Put(Row(d, "Row " + std::to_string(d), "Row " + std::to_string(d), "Row"));
  for (int pass = 0; pass < 2; ++pass)
    for (Long d = 1; d <= rows; ++d) {
      SCOPED_TRACE(testing::Message() << "pass " << pass << ", ddid " << d);
      ObjectRow found;
      ASSERT_TRUE(memory.Find(d, found));
      EXPECT_EQ(found.name, "Row " + std::to_string(d));
      EXPECT_TRUE(memory.SetChanges(d, pass + 1));
    }
  // One more row put: the older generation (the first kGeneration) goes.
  memory.Put(Row(rows + 1, "Last", "Last", "Last"));
  EXPECT_FALSE(memory.Contains(1));
  EXPECT_FALSE(memory.Contains(static_cast<Long>(kGeneration)));
  ObjectRow found;
  ASSERT_TRUE(memory.Find(static_cast<Long>(kGeneration) + 1, found));
  EXPECT_EQ(found.changes, 2);
  EXPECT_TRUE(memory.Contains(rows + 1));
}

}  // namespace
}  // namespace orvane
