// Lock state and read-only opening: every write member of a checked-out,
// locked, frozen or read-only object raises 0x8004200E and changes nothing.
#include <gtest/gtest.h>

#include <functional>

#include "orvane/model/encyclopedia.h"
#include "orvane/model/objects.h"
#include "orvane/testing/store_kinds.h"
#include "orvane/testing/testing.h"

namespace orvane {
namespace {

using host::Variant;
using testing::RaisedBy;
using namespace testing::types;


// What makes an object unwritable, and how the error says so.
struct Condition {
  const char* what;
  // An empty name or a zero lock leaves that condition off, so each row below sets at most one
  // cause for the refusal.
  const char* checkedOutBy;
  Long lock;
  const char* frozenBy;
  bool readOnly;  // fetched while OpenObjectsAsReadOnly is True instead
  // Tail of the expected error text; the tests put the object's description and a space in front
  // of it.
  const char* reason;
};
// The first three rows are stored through SetLockState. The last one stores nothing: its refusal
// comes from the mode in force when the object is fetched.
const Condition kConditions[] = {
    {"checked out", "alice", 0, "", false, "is checked out by alice"},
    {"locked", "", 1, "", false, "is locked"},
    {"frozen", "", 0, "bob", false, "is frozen by bob"},
    {"fetched read-only", "", 0, "", true, "was opened read-only"},
};

// Googletest builds a new fixture for each test and parameter value, so lock states and the
// read-only mode set by one test do not reach the next.
class LocksTest : public testing::StoreTest {
 protected:
  // Reads the stored row and dereferences it unchecked, so ddid must name an object that exists in
  // the store.
  std::string Describe(Long ddid) { return ency->Describe(*ency->store().GetObject(ddid)); }
  void Apply(const Condition& c, Long ddid) { ency->SetLockState(ddid, c.checkedOutBy, c.lock, c.frozenBy); }
  void Lift(Long ddid) { ency->SetLockState(ddid, "", 0, ""); }
  // The ASSERT leaves only this helper, before the empty optional would be dereferenced; the
  // calling test goes on with its next check.
  static void ExpectLocked(const std::optional<platform::AutomationError>& e, const std::string& description) {
    ASSERT_TRUE(e) << "no error; expected: " << description;
    EXPECT_EQ(e->number, platform::kErrObjectLocked);
    EXPECT_EQ(e->description, description);
  }

  // Must be declared before ency: members are initialized in order of declaration, and ency is
  // built from this location. It is also destroyed after ency.
  testing::TempLocation where{GetParam()};
  EncyclopediaPtr ency = testing::NewEncyclopedia(where);
};

// Pairs each of the 4 conditions with each of the 6 writes, giving 24 cases. Each case has its own
// definition, so no result depends on an earlier one.
TEST_P(LocksTest, EveryWriteToAnUnwritableDefinitionRaisesAndChangesNothing) {
  struct Write {
    const char* member;
    std::function<void(host::IDefinition&)> call;
  };
  const Write writes[] = {
      {"save", [](host::IDefinition& d) { d.save(); }},
      {"setProperty", [](host::IDefinition& d) { d.setProperty("Description", Variant("changed")); }},
      {"setProperty of a list", [](host::IDefinition& d) { d.setProperty("Inputs", Variant("Invoice")); }},
      {"SetField", [](host::IDefinition& d) { d.SetField(20, Variant("changed")); }},
      {"the list's setProperty",
       [](host::IDefinition& d) {
         // The three calls form one case, which passes whichever of them raises the error. What
         // counts is that the stored list is still "Order" afterwards.
         auto inputs = d.GetPropertyAsCollection("Inputs");
         inputs->Clear();
         inputs->setProperty();
       }},
      {"Delete", [](host::IDefinition& d) { d.Delete(); }},
  };
  int n = 0;
  for (const auto& c : kConditions) {
    for (const auto& w : writes) {
      SCOPED_TRACE(std::string(w.member) + " of a definition " + c.what);
      // A new name for each pair, "Case 1" to "Case 24", lets the filtered fetch below ask for
      // this definition by name.
      const std::string name = "Case " + std::to_string(++n);
      auto def = ency->CreateDefinition(name, kBis);
      def->setProperty("Description", Variant("Original"));
      def->setProperty("Inputs", Variant("Order"));
      def->SetField(20, Variant("field"));
      // The original values have to be stored before the condition is applied, because afterwards
      // this save would be refused too.
      def->save();
      const Long id = def->ddid();

      std::shared_ptr<host::IDefinition> fetched;
      if (c.readOnly) {
        ency->OpenObjectsAsReadOnly(true);
        // Both the list fetch and Item run while the mode is on. The cast is needed because the
        // test calls members of IDefinition.
        fetched = std::dynamic_pointer_cast<host::IDefinition>(ency->GetFilteredDefinitions(name, kBis)->Item(1));
        ency->OpenObjectsAsReadOnly(false);  // the object stays read-only
      } else {
        // The lock state is set before the fetch, so the object under test is one obtained while
        // already unwritable.
        Apply(c, id);
        fetched = ency->GetDefinitionById(Variant(id));
      }
      ASSERT_NE(fetched, nullptr);
      ExpectLocked(RaisedBy([&] { w.call(*fetched); }),
                   "Update access not available: " + Describe(id) + " " + c.reason);

      auto check = [&] {
        // Asks the encyclopedia again instead of reading from fetched, which might show its own
        // values rather than the stored ones. After a refused Delete, the null check shows that
        // the definition is still there.
        auto stored = ency->GetDefinitionById(Variant(id));
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->GetProperty("Description"), "Original");
        EXPECT_EQ(stored->GetProperty("Inputs"), "Order");
        EXPECT_EQ(stored->GetField(20), "field");
      };
      check();
      // "Invoice" is the entry the refused list write tried to add to Inputs. A count of 0 shows
      // that no definition of that name was created on the way.
      EXPECT_EQ(ency->GetFilteredDefinitions("Invoice", kInfoObject)->Count(), 0);
      // The read-only case is left out because Lift clears the stored lock state, while that
      // refusal belongs to the fetched object itself.
      if (!c.readOnly) {
        // Nothing of the refused write waits in the object for a later save.
        Lift(id);
        fetched->save();
        check();
      }
    }
  }
}

// Runs 5 cases against 8 writes, so 40 diagrams, each with one symbol and one line. The fifth case
// locks the diagram and leaves the symbol's own lock state alone.
TEST_P(LocksTest, EveryWriteToAnUnwritableSymbolRaisesAndChangesNothing) {
  struct Write {
    const char* member;
    std::function<void(host::ISymbol&, const std::shared_ptr<host::ISymbol>& line)> call;
  };
  using Line = const std::shared_ptr<host::ISymbol>&;
  const Write writes[] = {
      {"xpos", [](host::ISymbol& s, Line) { s.xpos(999); }},
      {"XSize", [](host::ISymbol& s, Line) { s.XSize(999); }},
      {"setProperty", [](host::ISymbol& s, Line) { s.setProperty("Note", Variant("changed")); }},
      {"SetField", [](host::ISymbol& s, Line) { s.SetField(51, Variant("changed")); }},
      {"save", [](host::ISymbol& s, Line) { s.save(); }},
      {"Delete", [](host::ISymbol& s, Line) { s.Delete(); }},
      {"ConnectTo", [](host::ISymbol& s, Line line) { s.ConnectTo(line); }},
      {"ConnectFrom", [](host::ISymbol& s, Line line) { s.ConnectFrom(line); }},
  };
  struct Case {
    Condition condition;
    // Decides which object gets the lock, and adds "the diagram of" before the symbol's
    // description in the expected message.
    bool onDiagram;  // the condition is the diagram's
  };
  std::vector<Case> cases;
  for (const auto& c : kConditions) cases.push_back({c, false});
  // The lock is 1 here, yet the expected text names all three states: for a diagram's condition
  // the message does not say which one applies.
  cases.push_back({{"on a locked diagram", "", 1, "", false, "is checked out, locked or frozen"}, true});
  int n = 0;
  for (const auto& k : cases) {
    const Condition& c = k.condition;
    for (const auto& w : writes) {
      SCOPED_TRACE(std::string(w.member) + " of a symbol " + c.what);
      auto dgm = ency->CreateDiagram("Diagram " + std::to_string(++n), kBisModel);
      // Created before the line because the test later takes Item(1) of the diagram's symbols and
      // expects this one.
      auto sym = dgm->CreateSymbol("Take Order", Variant(kSymBis));
      sym->setProperty("Note", Variant("Original"));
      sym->SetField(51, Variant("field"));
      // The line has to exist before the condition is applied, since a locked diagram refuses
      // CreateSymbol.
      auto line = dgm->CreateSymbol("Flow", Variant(kSymBisContract));
      const Long id = sym->ddid();
      // Position and size are whatever CreateSymbol chose, so they are recorded here instead of
      // being compared with fixed numbers.
      const SymbolRow before = *ency->store().GetSymbol(id);

      std::shared_ptr<host::ISymbol> fetched;
      if (c.readOnly) {
        ency->OpenObjectsAsReadOnly(true);
        // Only the diagram is fetched by id; its symbols are expected to take over the read-only
        // state from it.
        auto readOnlyDiagram = ency->GetDiagramById(Variant(dgm->ddid()));
        fetched = std::dynamic_pointer_cast<host::ISymbol>(readOnlyDiagram->GetAllSymbols()->Item(1));
        ency->OpenObjectsAsReadOnly(false);
      } else {
        Apply(c, k.onDiagram ? dgm->ddid() : id);
        fetched = std::dynamic_pointer_cast<host::ISymbol>(dgm->GetAllSymbols()->Item(1));
      }
      ASSERT_NE(fetched, nullptr);
      ASSERT_EQ(fetched->ddid(), id);
      ExpectLocked(RaisedBy([&] { w.call(*fetched, line); }),
                   std::string("Update access not available: ") + (k.onDiagram ? "the diagram of " : "") +
                       Describe(id) + " " + c.reason);

      // Goes to the store directly, past the objects. The row must still exist, which is what the
      // Delete case is about.
      auto after = ency->store().GetSymbol(id);
      ASSERT_TRUE(after);
      EXPECT_EQ(after->x, before.x);
      EXPECT_EQ(after->w, before.w);
      EXPECT_EQ(ency->store().GetProperty(id, "Note"), "Original");
      EXPECT_EQ(ency->store().GetField(id, 51), "field");
      // The line was never connected, so 0 at both ends shows that the refused ConnectTo and
      // ConnectFrom left its row alone too.
      auto lineRow = ency->store().GetSymbol(line->ddid());
      EXPECT_EQ(lineRow->from, 0);
      EXPECT_EQ(lineRow->to, 0);
    }
  }
}

TEST_P(LocksTest, EveryWriteToAnUnwritableDiagramRaisesAndChangesNothing) {
  struct Write {
    const char* member;
    std::function<void(host::IDiagram&)> call;
  };
  const Write writes[] = {
      {"CreateSymbol", [](host::IDiagram& d) { d.CreateSymbol("New", Variant(kSymBis)); }},
      {"setProperty", [](host::IDiagram& d) { d.setProperty("Note", Variant("changed")); }},
      {"SetField", [](host::IDiagram& d) { d.SetField(51, Variant("changed")); }},
      {"save", [](host::IDiagram& d) { d.save(); }},
      {"Delete", [](host::IDiagram& d) { d.Delete(); }},
  };
  int n = 0;
  for (const auto& c : kConditions) {
    for (const auto& w : writes) {
      SCOPED_TRACE(std::string(w.member) + " of a diagram " + c.what);
      auto dgm = ency->CreateDiagram("Diagram " + std::to_string(++n), kBisModel);
      dgm->setProperty("Note", Variant("Original"));
      dgm->SetField(51, Variant("field"));
      dgm->CreateSymbol("Take Order", Variant(kSymBis));
      const Long id = dgm->ddid();

      std::shared_ptr<host::IDiagram> fetched;
      if (c.readOnly) {
        ency->OpenObjectsAsReadOnly(true);
        fetched = ency->GetDiagramById(Variant(id));
        ency->OpenObjectsAsReadOnly(false);
      } else {
        Apply(c, id);
        fetched = ency->GetDiagramById(Variant(id));
      }
      ASSERT_NE(fetched, nullptr);
      ExpectLocked(RaisedBy([&] { w.call(*fetched); }),
                   "Update access not available: " + Describe(id) + " " + c.reason);

      // Matters for the Delete case: the diagram must still be found by its id.
      ASSERT_NE(ency->GetDiagramById(Variant(id)), nullptr);
      EXPECT_EQ(ency->store().GetProperty(id, "Note"), "Original");
      EXPECT_EQ(ency->store().GetField(id, 51), "field");
      // One symbol was placed during setup. A CreateSymbol that got through would make this 2, and
      // a Delete that took the symbols along would make it 0.
      EXPECT_EQ(ency->store().SymbolsOf(id, 0, "").size(), 1u);
    }
  }
}

TEST_P(LocksTest, TheLockFieldsAreReadableProperties) {
  auto def = ency->CreateDefinition("Take Order", kBis);
  EXPECT_EQ(def->GetProperty("Lock"), "0");
  // A lock of 2 shows that the property returns the stored number as text, not just a yes or no.
  // Reading must work although all three states are set.
  ency->SetLockState(def->ddid(), "alice", 2, "bob");
  auto fetched = ency->GetDefinitionById(Variant(def->ddid()));
  EXPECT_EQ(fetched->GetProperty("Checked Out by"), "alice");
  EXPECT_EQ(fetched->GetProperty("Lock"), "2");
  EXPECT_EQ(fetched->GetProperty("Frozen by"), "bob");
}

TEST_P(LocksTest, CreatedObjectsAreWritableWhileObjectsOpenReadOnly) {
  ency->OpenObjectsAsReadOnly(true);
  auto def = ency->CreateDefinition("Take Order", kBis);
  def->setProperty("Description", Variant("Takes orders"));
  def->save();
  auto dgm = ency->CreateDiagram("Order Handling BIS", kBisModel);
  auto sym = dgm->CreateSymbol("Take Order", Variant(kSymBis));
  // No save follows, yet the stored row is expected to hold 500 below: setting a position reaches
  // the store at once.
  sym->xpos(500);
  ency->OpenObjectsAsReadOnly(false);
  EXPECT_EQ(ency->GetDefinitionById(Variant(def->ddid()))->GetProperty("Description"), "Takes orders");
  EXPECT_EQ(ency->store().GetSymbol(sym->ddid())->x, 500);
}

TEST_P(LocksTest, ListsKeepTheReadOnlyModeOfTheirFetch) {
  auto def = ency->CreateDefinition("Take Order", kBis);
  auto dgm = ency->CreateDiagram("Order Handling BIS", kBisModel);
  dgm->CreateSymbol("Take Order", Variant(kSymBis));
  const std::string readOnly = "Update access not available: " + Describe(def->ddid()) + " was opened read-only";

  auto writable = ency->GetFilteredDefinitions("", kBis);
  ency->OpenObjectsAsReadOnly(true);
  auto fetchedReadOnly = ency->GetFilteredDefinitions("", kBis);
  auto symbols = ency->GetDiagramById(Variant(dgm->ddid()))->GetAllSymbols();
  // dgm was created before the mode went on, but the definition reached through it now must still
  // come out read-only.
  auto viaSymbol = std::dynamic_pointer_cast<host::ISymbol>(dgm->GetAllSymbols()->Item(1))->definition();
  ency->OpenObjectsAsReadOnly(false);

  EXPECT_FALSE(RaisedBy([&] { writable->Item(1)->save(); }));  // fetched before read-only opening began
  // Item runs after the mode was switched off, so the refusal can only come from the mode the list
  // was fetched under.
  ExpectLocked(RaisedBy([&] { fetchedReadOnly->Item(1)->save(); }), readOnly);
  ExpectLocked(RaisedBy([&] { viaSymbol->save(); }), readOnly);
  auto sym = symbols->Item(1);
  ExpectLocked(RaisedBy([&] { sym->SetField(51, Variant("x")); }),
               "Update access not available: " + Describe(sym->ddid()) + " was opened read-only");
}

TEST_P(LocksTest, SavingAKeyedDefinitionKeepsTheStoredLockState) {
  // The definition is fetched while locked, unlocked elsewhere, then saved
  // with new keys: the save must not write the lock state it was fetched with.
  auto cell = ency->CreateDefinition("MatrixCell", kCell);
  ency->SetLockState(cell->ddid(), "alice", 1, "bob");
  auto fetched = ency->GetDefinitionById(Variant(cell->ddid()));
  // Changes the stored state without going through fetched, which was obtained while the cell was
  // still locked.
  ency->SetLockState(cell->ddid(), "", 0, "");
  fetched->setProperty("RowDefinition", Variant("Take Order"));
  fetched->setProperty("ColumnDefinition", Variant("Order"));
  fetched->save();
  // The saved name is composed of the two key values and the definition's own name, joined by
  // dots. The save therefore rewrites the name in the same row that holds the lock fields.
  EXPECT_EQ(fetched->Name(), "Take Order.Order.MatrixCell");
  auto row = ency->store().GetObject(cell->ddid());
  EXPECT_EQ(row->name, "Take Order.Order.MatrixCell");
  EXPECT_EQ(row->checkedOutBy, "");
  EXPECT_EQ(row->lock, 0);
  EXPECT_EQ(row->frozenBy, "");
}

NUVAR_BOTH_STORES(LocksTest);

}  // namespace
}  // namespace orvane
