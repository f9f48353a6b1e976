/*
 * Checks how an encyclopedia names, creates, finds, links and stores its definitions, diagrams and
 * symbols, and how its metamodel is merged and read back. Tests on the shared fixture work through
 * the host interfaces: they create an object, set properties on it, save it, then fetch the same
 * ddid again to see what reached the store. That fetch matters, because a writing object answers
 * its own unsaved values while a fresh one answers only stored ones. Refused calls are caught with
 * RaisedBy and compared by number and full text, so a reworded message fails here. Parameterised
 * tests run once per kind of store; plain ones open an encyclopedia in a temporary directory of
 * their own, or merge a bare Metamodel.
 */
#include "orvane/model/encyclopedia.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "orvane/model/names.h"
#include "orvane/model/objects.h"
#include "orvane/testing/store_kinds.h"
#include "orvane/testing/testing.h"

namespace orvane {
namespace {

using host::Variant;
using testing::RaisedBy;
using namespace testing::types;


// The literal has its top bit set, so where int has 32 bits its type is unsigned; the cast turns
// it into the Long that the error's number is compared with.
constexpr Long kErrExists = static_cast<Long>(0x80042003);
constexpr Long kErrNoProperty = static_cast<Long>(0x80042002);

// Keeps the list's own order and its duplicates, so a comparison with the result checks the order
// of the entries as well as their names.
std::vector<std::string> Names(host::IObjectList& list) {
  std::vector<std::string> out;
  for (auto obj : list) out.push_back(obj->Name());
  return out;
}

// Compares by identity, for places where equal names would not prove that two lists hold the same
// definitions: a name is unique only within its type.
std::vector<Long> Ids(host::IObjectList& list) {
  std::vector<Long> out;
  for (auto obj : list) out.push_back(obj->ddid());
  return out;
}

// Gives a test an empty encyclopedia on the kind of store named by the test parameter. The helpers
// shorten the calls that the tests repeat; they hold no state besides the location and the
// encyclopedia.
class EncyclopediaTest : public testing::StoreTest {
 protected:
  // A null answer becomes an exception, so callers can use the result without a check. An error
  // that CreateDefinition itself raises passes through unchanged, with its own number and text.
  std::shared_ptr<host::IDefinition> Create(const std::string& name, Long type) {
    auto d = ency->CreateDefinition(name, type);
    if (!d) throw std::runtime_error("the tool refused " + name);
    return d;
  }
  // Answers a new view of what is stored, without another object's unsaved writes, and null once
  // the definition is deleted. Tests therefore call it after save() instead of reading back from
  // the object they wrote with.
  std::shared_ptr<host::IDefinition> Fetch(Long ddid) { return ency->GetDefinitionById(Variant(ddid)); }
  // The name is read as a name expression, so quotes around a part are taken off before matching;
  // an empty name lists the definitions of the type in creation order.
  std::shared_ptr<host::IObjectList> Find(const std::string& name, Long type) {
    return ency->GetFilteredDefinitions(name, type);
  }
  // Builds the wording that error messages use for an object from its stored row, so expected
  // texts need not spell out a ddid that is known only at run time.
  std::string Describe(host::IObject& obj) { return ency->Describe(*ency->store().GetObject(obj.ddid())); }

  // Must stay above ency: members are built in the order of their declaration and destroyed in
  // reverse, so the location exists before the encyclopedia opens on it and outlives it.
  testing::TempLocation where{GetParam()};
  EncyclopediaPtr ency = testing::NewEncyclopedia(where);
};

// ---------------------------------------------------------------- names

TEST(KeyedNames, TheQuotedAndTheUnquotedFormNameOneCell) {
  struct Case {
    const char* create;
    const char* lookup;
    const char* name;  // the cell's Name: parts quoted only where needed
    const char* row;   // the RowDefinition entry's name
  };
  // In the third row the parts are v1.2, say "hi" and Cell. The first needs quotes for its full
  // stop and the second for its quotes, which are doubled inside; Cell stands bare in the name
  // although the lookup quotes it. The last row has a key with a leading space and an empty name
  // part, which is allowed when written as a pair of quotes.
  const Case cases[] = {
      {"Take Order.Order.MatrixCell", "\"Take Order\".\"Order\".\"MatrixCell\"", "Take Order.Order.MatrixCell",
       "Take Order"},
      {"\"Take Order\".\"Order\".\"MatrixCell\"", "Take Order.Order.MatrixCell", "Take Order.Order.MatrixCell",
       "Take Order"},
      {"\"v1.2\".\"say \"\"hi\"\"\".Cell", "\"v1.2\".\"say \"\"hi\"\"\".\"Cell\"", "\"v1.2\".\"say \"\"hi\"\"\".Cell",
       "v1.2"},
      {"\" lead\".Order.\"\"", "\" lead\".\"Order\".\"\"", "\" lead\".Order.\"\"", " lead"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.create);
    // A new directory for each case, because the first two cases name the same cell and the second
    // creation would be refused in a shared encyclopedia.
    testing::TempDir dir;
    auto ency = testing::NewEncyclopedia(dir.File("test.ency"));
    auto cell = ency->CreateDefinition(c.create, kCell);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->Name(), c.name);
    // A key property reads as list text, so the row's bare name v1.2 comes back with quotes around
    // it, while Name() of the row definition answers it without them.
    EXPECT_EQ(cell->GetProperty("RowDefinition"), QuoteIfNeeded(c.row));
    // The three spellings must lead to the same ddid, including the one the cell answers itself,
    // so a name that was read from a cell can be used to look it up.
    for (const std::string& form : {std::string(c.lookup), std::string(c.create), cell->Name()}) {
      auto found = ency->GetFilteredDefinitions(form, kCell);
      ASSERT_EQ(found->Count(), 1) << form;
      EXPECT_EQ(found->Item(1)->ddid(), cell->ddid());
    }
    // The key definitions were created as plain definitions of the key types.
    auto row = ency->GetFilteredDefinitions(QuoteIfNeeded(c.row), kBis);
    ASSERT_EQ(row->Count(), 1);
    EXPECT_EQ(row->Item(1)->Name(), c.row);
    // Uses the spelling the cell was not created with, which shows that uniqueness is decided on
    // the parsed parts and not on the text.
    auto again = RaisedBy([&] { ency->CreateDefinition(c.lookup, kCell); });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->number, kErrExists);
    EXPECT_EQ(again->description, std::string("Matrix Cell ") + c.name + " exists already");
  }
}

TEST_P(EncyclopediaTest, IsMoreThanIsEmptyOnlyForAnUnmatchedNamePartOfAKeyedType) {
  // No cell exists yet. For a keyed type, a name part that matches nothing gives an Empty variant,
  // which a caller can tell apart from False.
  EXPECT_TRUE(Find("MatrixCell", kCell)->IsMoreThan(0).IsEmpty());
  Create("Take Order.Order.MatrixCell", kCell);
  Create("Take Order.Invoice.MatrixCell", kCell);
  Create("Bill Customer.Invoice.Other", kCell);

  auto byPart = Find("MatrixCell", kCell);
  EXPECT_EQ(Names(*byPart), (std::vector<std::string>{"Take Order.Order.MatrixCell", "Take Order.Invoice.MatrixCell"}));
  // Two cells match: 2 is more than 0 but not more than 2, so the limit itself does not count.
  EXPECT_EQ(byPart->IsMoreThan(0), Variant(true));
  EXPECT_EQ(byPart->IsMoreThan(2), Variant(false));
  EXPECT_TRUE(Find("Nothing", kCell)->IsMoreThan(0).IsEmpty());
  EXPECT_TRUE(Find("\"Nothing\"", kCell)->IsMoreThan(0).IsEmpty());

  // Qualified names and names of plain types answer a Boolean even when nothing matches.
  struct Case {
    const char* name;
    Long type;
    bool more;
  };
  // Order exists as an Information Object only because it was created as a key of the first cell.
  // The name part Other exists too, but under Bill Customer and Invoice, so asking for it under
  // Take Order and Order answers False. The empty name matches the three cells.
  const Case cases[] = {
      {"Take Order.Order.MatrixCell", kCell, true}, {"Take Order.Nothing.MatrixCell", kCell, false},
      {"Take Order.Order.Other", kCell, false},     {"Order", kInfoObject, true},
      {"Nobody", kInfoObject, false},               {"", kCell, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Variant v = Find(c.name, c.type)->IsMoreThan(0);
    // The type is checked first, since the point of these cases is that they answer a Boolean and
    // not Empty.
    ASSERT_TRUE(v.IsBoolean());
    EXPECT_EQ(v.ToBoolean(), c.more);
  }
}

TEST_P(EncyclopediaTest, AMalformedQualifiedNameRaisesWithItsPosition) {
  // Positions count from 1: "Take Order" takes 10 characters and its full stop is the 11th, so the
  // empty part is reported at 12, where the second full stop stands.
  auto e = RaisedBy([&] { Find("Take Order..MatrixCell", kCell); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number, platform::kErrInvalidCall);
  EXPECT_EQ(e->description, "\"Take Order..MatrixCell\" is not a qualified name: empty name part at position 12");
  // Two keys and the cell's own name part make three parts; this name has two and is refused
  // before its row definition Take Order could be created.
  e = RaisedBy([&] { ency->CreateDefinition("Take Order.MatrixCell", kCell); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description,
            "Matrix Cell is keyed by 2 properties: \"Take Order.MatrixCell\" must have 3 name parts");
  EXPECT_EQ(Find("", kBis)->Count(), 0);  // nothing was created on the way
}

TEST_P(EncyclopediaTest, NamesAreExactAndUniquePerType) {
  auto order = Create("Order", kInfoObject);
  auto upper = Create("ORDER", kInfoObject);
  auto service = Create("Order", kBis);  // another type: another definition
  EXPECT_NE(order->ddid(), upper->ddid());
  // Order and ORDER are two definitions, so a lookup must answer exactly one of them, and order in
  // lower case must answer neither.
  EXPECT_EQ(Ids(*Find("Order", kInfoObject)), std::vector<Long>{order->ddid()});
  EXPECT_EQ(Ids(*Find("\"ORDER\"", kInfoObject)), std::vector<Long>{upper->ddid()});
  EXPECT_EQ(Find("order", kInfoObject)->Count(), 0);
  EXPECT_EQ(Ids(*Find("Order", kBis)), std::vector<Long>{service->ddid()});
  EXPECT_EQ(Names(*Find("", kInfoObject)), (std::vector<std::string>{"Order", "ORDER"}));  // creation order

  // The bare and the quoted spelling are the same name, so both collide with the first definition,
  // and the message shows the name without quotes.
  for (const char* name : {"Order", "\"Order\""}) {
    auto e = RaisedBy([&] { ency->CreateDefinition(name, kInfoObject); });
    ASSERT_TRUE(e) << name;
    EXPECT_EQ(e->number, kErrExists);
    EXPECT_EQ(e->description, "Information Object Order exists already");
  }
  EXPECT_EQ(Find("", kInfoObject)->Count(), 2);
  // Full stops separate parts only in names of keyed types. Here the text is one name, so the
  // quoted and the bare spelling find the same definition.
  auto dotted = Create("v1.2", kInfoObject);  // a plain type's name may hold full stops
  EXPECT_EQ(Ids(*Find("\"v1.2\"", kInfoObject)), std::vector<Long>{dotted->ddid()});
  EXPECT_EQ(Ids(*Find("v1.2", kInfoObject)), std::vector<Long>{dotted->ddid()});
}

// ---------------------------------------------------------------- lists

TEST_P(EncyclopediaTest, ListEntriesKeepOrderAndAddByNameRefersOrCreates) {
  auto order = Create("Order", kInfoObject);
  auto bis = Create("Take Order", kBis);
  auto inputs = bis->GetPropertyAsCollection("Inputs");
  EXPECT_EQ(inputs->Count(), 0);
  // A text entry is looked up by name in the list's target type. Order exists and is referred to;
  // Invoice and v1.2 do not, and are created. The quotes around v1.2 belong to the spelling and
  // not to the name.
  inputs->Add(Variant("Order"));
  inputs->Add(Variant("Invoice"));
  inputs->Add(Variant("\"v1.2\""));
  inputs->Add(Variant(std::static_pointer_cast<host::IObject>(Create("Address", kInfoObject))));
  // Two steps are needed: setProperty() hands the edited list to its definition, and save() writes
  // the definition to the store.
  inputs->setProperty();
  bis->save();

  auto again = Fetch(bis->ddid());
  EXPECT_EQ(again->GetProperty("Inputs"), "Order,Invoice,\"v1.2\",Address");
  auto entries = again->GetPropertyAsCollection("Inputs");
  EXPECT_EQ(Names(*entries), (std::vector<std::string>{"Order", "Invoice", "v1.2", "Address"}));
  EXPECT_EQ(entries->Item(1)->ddid(), order->ddid());  // referred to, not created again
  // Order stands here once, which shows that adding it by name made no second definition. Address
  // comes last because it was created only when the last Add was reached.
  EXPECT_EQ(Names(*Find("", kInfoObject)), (std::vector<std::string>{"Order", "Invoice", "v1.2", "Address"}));

  // An object entry is checked against the target type too, so a list cannot be given a definition
  // of another type by passing the object instead of its name.
  auto wrongType = RaisedBy([&] { entries->Add(Variant(std::static_pointer_cast<host::IObject>(bis))); });
  ASSERT_TRUE(wrongType);
  EXPECT_EQ(wrongType->number, platform::kErrTypeMismatch);
  EXPECT_EQ(wrongType->description,
            "\"Take Order\" is a Business Information Service; the list \"Inputs\" holds Information Object definitions");
  auto empty = RaisedBy([&] { entries->Add(Variant("")); });
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->description, "an empty name cannot be added to the list \"Inputs\"");
  // GetFilteredDefinitions answers a plain list; its Add is refused.
  auto plain = std::dynamic_pointer_cast<host::IPropertyList>(Find("", kBis));
  // Add belongs to the property list interface. The plain list also implements it, so the refusal
  // has to come from the call itself and not from a failed cast.
  ASSERT_NE(plain, nullptr);
  auto notAProperty = RaisedBy([&] { plain->Add(Variant("x")); });
  ASSERT_TRUE(notAProperty);
  EXPECT_EQ(notAProperty->description, "Add is available only on the list of a list property");
  // The two refused additions left the four entries as they were.
  EXPECT_EQ(entries->Count(), 4);
}

// A stored list's items are made as they are asked for; once the list is
// edited, the items asked before stay the same objects, and every entry is
// stored back in order. A list made before a save answers the entries it
// was made with.
TEST_P(EncyclopediaTest, AStoredListEditedAfterItsItemsWereAskedKeepsThemAndStoresEveryEntry) {
  auto bis = Create("Take Order", kBis);
  bis->setProperty("Inputs", Variant("Order,Invoice,Address"));
  bis->save();
  auto again = Fetch(bis->ddid());
  auto inputs = again->GetPropertyAsCollection("Inputs");
  // A second view of the same stored list, taken before the edit. Its items are not asked for
  // until after the save, which is the case where it could wrongly show the new entries.
  auto before = Fetch(bis->ddid())->GetPropertyAsCollection("Inputs");
  auto second = inputs->Item(2);
  EXPECT_EQ(second->Name(), "Invoice");
  inputs->Add(Variant("Payment"));
  // Compares the pointers: the item asked for before the Add must be the very same object
  // afterwards, not a new one for the same ddid.
  EXPECT_EQ(inputs->Item(2), second);
  EXPECT_EQ(Names(*inputs), (std::vector<std::string>{"Order", "Invoice", "Address", "Payment"}));
  inputs->setProperty();
  again->save();
  EXPECT_EQ(Fetch(bis->ddid())->GetProperty("Inputs"), "Order,Invoice,Address,Payment");
  // Payment is stored by now, yet this list still answers the three entries that it was made with.
  EXPECT_EQ(Names(*before), (std::vector<std::string>{"Order", "Invoice", "Address"}));

  // Cleared after an item was asked, the list holds what is added after.
  auto list = Fetch(bis->ddid())->GetPropertyAsCollection("Inputs");
  // Items count from 1, so this is the last of the four entries. Asking for it first makes sure
  // that Clear also drops an item that was already made.
  EXPECT_EQ(list->Item(4)->Name(), "Payment");
  list->Clear();
  list->Add(Variant("Invoice"));
  EXPECT_EQ(Names(*list), (std::vector<std::string>{"Invoice"}));
  // One entry is left after Clear and Add, so 2 is the first index out of range; the message names
  // both the index asked for and the length.
  auto missing = RaisedBy([&] { list->Item(2); });
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->description, "Subscript out of range: item 2 of a list of 1");
}

// A definition another client deleted after it was fetched is refused by
// name, and the list stays as it was.
TEST_P(EncyclopediaTest, ADefinitionDeletedElsewhereCannotBeAddedToAList) {
  auto order = Create("Order", kInfoObject);
  auto bis = Create("Take Order", kBis);
  auto inputs = bis->GetPropertyAsCollection("Inputs");
  // The deletion goes through a second encyclopedia opened on the same location, as another client
  // would do it. The order object held here still has its ddid, and the Refresh that follows comes
  // before the Add so that this store has caught up with the change.
  EncyclopediaImpl::Open(where.location())->store().DeleteObject(order->ddid());
  ency->store().Refresh();
  auto gone = RaisedBy([&] { inputs->Add(Variant(std::static_pointer_cast<host::IObject>(order))); });
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->description, "definition " + std::to_string(order->ddid()) +
                                   " no longer exists: it cannot be added to the list \"Inputs\"");
  EXPECT_EQ(inputs->Count(), 0);
}

TEST_P(EncyclopediaTest, SetPropertyWithAListTextSetsTheList) {
  auto bis = Create("Take Order", kBis);
  Create("Invoice", kInfoObject);
  // Must exist before the cases run. The text Name, Address is taken as one entry only because a
  // definition has that whole name; the comma would otherwise separate two entries.
  Create("Name, Address", kInfoObject);
  struct Case {
    const char* text;
    const char* stored;  // GetProperty after save
    Long entries;
  };
  // The cases share one definition, so each text has to replace the list left by the one before;
  // the last, an empty text, clears two entries. In the first case Invoice is found, while New One
  // and a.b are created on the way.
  const Case cases[] = {
      {"Invoice,New One,\"a.b\"", "Invoice,New One,\"a.b\"", 3},
      {"Name, Address", "\"Name, Address\"", 1},  // the whole text names one definition
      {"\"Name, Address\",Invoice", "\"Name, Address\",Invoice", 2},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    bis->setProperty("Outputs", Variant(c.text));
    bis->save();
    auto again = Fetch(bis->ddid());
    EXPECT_EQ(again->GetProperty("Outputs"), c.stored);
    EXPECT_EQ(again->GetPropertyAsCollection("Outputs")->Count(), c.entries);
  }
  EXPECT_EQ(Find("a.b", kInfoObject)->Count(), 1);
  EXPECT_EQ(Find("New One", kInfoObject)->Count(), 1);

  // Nothing stands between the two commas. The text is refused as a whole instead of dropping the
  // empty entry.
  auto e = RaisedBy([&] { bis->setProperty("Outputs", Variant("Invoice,,Order")); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description, "the list text \"Invoice,,Order\" holds an empty entry");
}

TEST_P(EncyclopediaTest, AListTextReadsBackAsTheSameEntriesForEveryName) {
  // Each name is an entry between two others; the list text a definition
  // answers is set on another one, whose list must hold the same definitions
  // and answer the same text, creating none.
  ASSERT_TRUE(ency->MergeMetamodel(R"(<Metamodel>
      <DefinitionType number="9001" name="Cell Set"><Property name="Cells" edit="List" target="143"/></DefinitionType>
    </Metamodel>)", "cellset.xml"));
  // The names hold what list texts and qualified names use as syntax: commas, quotes, full stops
  // and outer spaces. The name "a","b" looks like a list of two entries as it stands, and the name
  // made of two quotes looks like the quoted form of an empty name; both must come back as one
  // entry.
  const std::string names[] = {"Order, Large", "Order,", ",", ",,", "a,b.c", "say \"hi\", ok", " lead, trail ",
                               "\"quoted\"", "\"a\",\"b\"", "tab\there", "two\nlines", "x\"", "Dépôt, Ärger", "a.b",
                               "\"\"", " "};
  Create("First", kInfoObject);
  Create("Last", kInfoObject);
  auto copy = Create("Copy", kBis);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Without the quoting, a name that holds its own outer quotes would be read as the quoted form
    // of a shorter name and lose them. The assertion after it makes sure that the test works with
    // the intended name.
    auto target = Create(QuoteIfNeeded(name, true), kInfoObject);  // the name as it stands, as a model file gives it
    ASSERT_EQ(target->Name(), name);
    // The target's ddid keeps the name unique across the rounds, which share one encyclopedia.
    auto bis = Create("BIS " + std::to_string(target->ddid()), kBis);
    auto list = bis->GetPropertyAsCollection("Inputs");
    list->Add(Variant("First"));
    list->Add(Variant(std::static_pointer_cast<host::IObject>(target)));
    list->Add(Variant("Last"));
    list->setProperty();
    // Unsaved, the text is made from the entries set; saved and fetched
    // afresh, from the stored lists: the two must agree.
    const std::string unsaved = bis->GetProperty("Inputs");
    bis->save();
    // Counted before the text is set on the other definition. If an entry were split or unquoted
    // wrongly, its pieces would be created as new Information Objects and the count further down
    // would grow.
    const Long before = ency->store().CountOfType(host::kClassDefinition, kInfoObject);
    const std::string text = Fetch(bis->ddid())->GetProperty("Inputs");
    EXPECT_EQ(text, unsaved);
    copy->setProperty("Inputs", Variant(text));
    copy->save();
    // Equal texts alone would not prove the entries equal, so the ddids are compared as well. The
    // copy is used again in each round, so its list must also have lost the entries of the round
    // before.
    EXPECT_EQ(Ids(*Fetch(copy->ddid())->GetPropertyAsCollection("Inputs")), Ids(*list));
    EXPECT_EQ(Fetch(copy->ddid())->GetProperty("Inputs"), text);
    EXPECT_EQ(ency->store().CountOfType(host::kClassDefinition, kInfoObject), before) << "stray definitions";

    // The same name as a key of a matrix cell in a list of cells.
    auto cell = Create("MatrixCell", kCell);
    cell->setProperty("RowDefinition", Variant(std::static_pointer_cast<host::IObject>(bis)));
    cell->setProperty("ColumnDefinition", Variant(std::static_pointer_cast<host::IObject>(target)));
    cell->save();
    auto set = Create("Set " + std::to_string(target->ddid()), 9001);
    // A single object set on a list property makes a list of that one entry.
    set->setProperty("Cells", Variant(std::static_pointer_cast<host::IObject>(Fetch(cell->ddid()))));
    set->save();
    const std::string cells = Fetch(set->ddid())->GetProperty("Cells");
    auto again = Create("Again " + std::to_string(target->ddid()), 9001);
    // The same qualified name twice with a comma between: the parser must find the comma that ends
    // an entry among those inside quoted parts. Both entries must name the existing cell, and a
    // repeated entry is kept.
    again->setProperty("Cells", Variant(cells + "," + cells));
    again->save();
    EXPECT_EQ(Ids(*Fetch(again->ddid())->GetPropertyAsCollection("Cells")), (std::vector<Long>{cell->ddid(), cell->ddid()}));
  }
}

TEST_P(EncyclopediaTest, AListTextThatIsRefusedCreatesNothing) {
  auto bis = Create("Take Order", kBis);
  // A comma at the end leaves an empty entry after it, just like two commas in a row. In the first
  // and the last text the entries before the fault are new names, so creating them while still
  // reading would leave stray definitions behind.
  const char* texts[] = {"New A,New B,", "Order,", "New A,,New B"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // Counted anew for each text, so that a stray definition is reported for the text that made
    // it.
    const Long before = ency->store().CountOfType(host::kClassDefinition, kInfoObject);
    auto e = RaisedBy([&] { bis->setProperty("Inputs", Variant(text)); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->description, std::string("the list text \"") + text + "\" holds an empty entry");
    EXPECT_EQ(ency->store().CountOfType(host::kClassDefinition, kInfoObject), before);
  }
  EXPECT_EQ(Find("New A", kInfoObject)->Count(), 0);
  EXPECT_EQ(Find("Order", kInfoObject)->Count(), 0);
  // With quotes the comma is part of the name, so this text, close to the refused ones, has two
  // entries and creates both.
  bis->setProperty("Inputs", Variant("New A,\"Order,\""));  // the quoted form names "Order,"
  bis->save();
  EXPECT_EQ(Fetch(bis->ddid())->GetProperty("Inputs"), "New A,\"Order,\"");
  EXPECT_EQ(Find("Order,", kInfoObject)->Count(), 1);
}

TEST_P(EncyclopediaTest, ADdidNamesOneObjectForTheEncyclopediasWholeLife) {
  auto a = Create("A", kInfoObject);
  auto b = Create("B", kInfoObject);
  auto dgm = ency->CreateDiagram("D", kBisModel);
  auto sym = dgm->CreateSymbol("S", Variant(kSymBis));
  // Collects the ddids handed out so far, of definitions, diagrams and symbols alike, because they
  // share one numbering.
  std::set<Long> given = {a->ddid(), b->ddid(), dgm->ddid(), sym->ddid()};
  // Inserting into the set reports whether the value was new, so one call both checks a ddid and
  // records it for the later checks.
  auto fresh = [&](Long ddid) {
    EXPECT_TRUE(given.insert(ddid).second) << ddid << " was given before";
  };
  // Deleting the newest object is the hard case: a rule of highest stored ddid plus one would hand
  // the same number out again.
  sym->Delete();  // the highest
  fresh(dgm->CreateSymbol("S2", Variant(kSymBis))->ddid());
  dgm->Delete();  // with its symbol
  fresh(Create("C", kInfoObject)->ddid());
  // The set is sorted, so its last element is the greatest ddid given, here that of C. It is a
  // definition, as Fetch needs.
  Fetch(*given.rbegin())->Delete();
  {
    // Inside one write transaction as well (an import, a command's batch).
    StoreTransaction tx(ency->store());
    // Y is created and deleted before the commit, so it never shows in the committed data; Z must
    // still get another ddid.
    auto y = Create("Y", kInfoObject);
    fresh(y->ddid());
    y->Delete();
    fresh(Create("Z", kInfoObject)->ddid());
    tx.Commit();
  }
  // The old encyclopedia is let go before the location is opened again, so the next ddid can only
  // come from what was stored, not from a counter in memory.
  ency.reset();
  ency = EncyclopediaImpl::Open(where.location());
  fresh(ency->CreateDiagram("E", kBisModel)->ddid());
  if (postgres()) return;  // a database's ddids come from a sequence of its own

  // A file without the record of the highest ddid (made before it was kept)
  // goes on from the highest there is.
  {
    // Changes the file directly through SQL. The block ends this connection before the
    // encyclopedia is opened again and has to manage without the record.
    sql::Db db(where.location(), false);
    db.Exec("DELETE FROM meta WHERE key = 'last ddid'");
  }
  ency.reset();
  ency = EncyclopediaImpl::Open(where.location());
  fresh(Create("F", kInfoObject)->ddid());
}

TEST_P(EncyclopediaTest, ANameReportsCannotCarryIsRefusedWhereverItEnters) {
  auto dgm = ency->CreateDiagram("D", kBisModel);
  auto bis = Create("Take Order", kBis);
  // The first literal is split because the letter b would otherwise be read as a digit of the hex
  // escape. The second gives its length, 7, because a string built from the pointer alone would
  // end at the NUL. The last two differ in kind: the first encodes the noncharacter U+FFFE in
  // valid UTF-8, the other is the pattern of a surrogate, which UTF-8 does not allow.
  const std::string bad[] = {std::string("a\x01" "b"), std::string("nul\0cut", 7), "\x1f", "bad \xff byte",
                             "\xef\xbf\xbe", "\xed\xa0\x80"};
  const std::string why[] = {"holds the character U+0001, which names cannot hold",
                             "holds the character U+0000, which names cannot hold",
                             "holds the character U+001F, which names cannot hold", "is not UTF-8 text (byte 5)",
                             "holds the character U+FFFE, which names cannot hold", "is not UTF-8 text (byte 1)"};
  for (std::size_t i = 0; i < std::size(bad); ++i) {
    const std::string& name = bad[i];
    SCOPED_TRACE(Printable(name));
    const std::string shown = "\"" + Printable(name) + "\"";
    // Each pair holds the type the message must show and one way for a name to come in: directly,
    // as the last part of a keyed name, as a list entry, inside a list text, as a diagram or as a
    // symbol. The functions refer to the loop's name, so they are called within the same round.
    const std::pair<const char*, std::function<void()>> entries[] = {
        {"Information Object", [&] { ency->CreateDefinition(name, kInfoObject); }},
        {"Matrix Cell", [&] { ency->CreateDefinition("Take Order.Order." + name, kCell); }},
        {"Information Object", [&] { bis->GetPropertyAsCollection("Inputs")->Add(Variant(name)); }},
        {"Information Object", [&] { bis->setProperty("Inputs", Variant("Order," + name)); }},
        {"BIS Interaction Model", [&] { ency->CreateDiagram(name, kBisModel); }},
        {"Business Information Service symbol", [&] { dgm->CreateSymbol(name, Variant(kSymBis)); }},
    };
    for (auto& [type, enter] : entries) {
      auto e = RaisedBy(enter);
      ASSERT_TRUE(e);
      EXPECT_EQ(e->number, platform::kErrInvalidCall);
      EXPECT_EQ(e->description, "the name " + shown + " (" + type + ") " + why[i]);
    }
  }
  // The keyed name and the list text both mention Order, which does not exist, before the bad
  // name. A count of 0 shows that the bad name is found before Order is created.
  EXPECT_EQ(ency->store().CountOfType(host::kClassDefinition, kInfoObject), 0) << "nothing was created";
  // Tab, line feed and carriage return are characters XML carries.
  EXPECT_NO_THROW(ency->CreateDefinition("tab\tline\nreturn\r", kInfoObject));
}

TEST_P(EncyclopediaTest, AListPropertyTakesOnlyDefinitionsOfItsTargetType) {
  auto bis = Create("Take Order", kBis);
  auto other = Create("Bill Customer", kBis);
  // Passing an object to setProperty gets the same type check and message as adding it to the
  // list.
  auto e = RaisedBy([&] { bis->setProperty("Outputs", Variant(std::static_pointer_cast<host::IObject>(other))); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number, platform::kErrTypeMismatch);
  EXPECT_EQ(e->description,
            "\"Bill Customer\" is a Business Information Service; the list \"Outputs\" holds Information Object "
            "definitions");
  // Saved after the refusal to show that the refused object left nothing behind in the unsaved
  // writes.
  bis->save();
  EXPECT_EQ(Fetch(bis->ddid())->GetProperty("Outputs"), "");

  auto order = Create("Order", kInfoObject);
  bis->setProperty("Outputs", Variant(std::static_pointer_cast<host::IObject>(order)));
  bis->save();
  EXPECT_EQ(Fetch(bis->ddid())->GetProperty("Outputs"), "Order");
}

TEST_P(EncyclopediaTest, EntriesOfAKeyedTypeAreShownByTheirQualifiedNames) {
  ASSERT_TRUE(ency->MergeMetamodel(R"(<Metamodel>
      <DefinitionType number="9001" name="Cell Set"><Property name="Cells" edit="List" target="143"/></DefinitionType>
    </Metamodel>)", "cellset.xml"));
  // The type comes from the metamodel merged above, so the merge has to succeed before a
  // definition of it can be created.
  auto set = Create("Set", 9001);
  auto cells = set->GetPropertyAsCollection("Cells");
  cells->Add(Variant("Take Order.Order.MatrixCell"));  // created with its keys
  cells->Add(Variant("\"v1.2\".Order.Cell"));
  cells->setProperty();
  set->save();
  // Only v1.2 is quoted here. The quotes guard the full stop inside the name part; the qualified
  // name as a whole needs none, since it holds no comma.
  EXPECT_EQ(Fetch(set->ddid())->GetProperty("Cells"), "Take Order.Order.MatrixCell,\"v1.2\".Order.Cell");
  EXPECT_EQ(Find("\"Take Order\".Order.MatrixCell", kCell)->Count(), 1);
  // For a plain type an unknown name would create the entry. A matrix cell cannot be made that way
  // without its keys, so the list refuses the name.
  auto e = RaisedBy([&] { cells->Add(Variant("MatrixCell2")); });  // a name part alone cannot create a cell
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description, "\"MatrixCell2\" does not name a Matrix Cell");
}

// ---------------------------------------------------------------- saving

TEST_P(EncyclopediaTest, WritesWaitForSaveAndOnlyTheWritingObjectSeesThemBefore) {
  auto bis = Create("Take Order", kBis);
  bis->setProperty("Description", Variant("Takes orders"));
  bis->setProperty("Inputs", Variant("Order"));
  bis->SetField(20, Variant("field"));
  EXPECT_EQ(bis->GetProperty("Description"), "Takes orders");
  EXPECT_EQ(bis->GetProperty("Inputs"), "Order");
  EXPECT_EQ(bis->GetField(20), "field");

  // Another object for the same ddid, taken while the writes are pending. It must answer the
  // stored values, here empty, though the first object already answers the new ones.
  auto before = Fetch(bis->ddid());
  EXPECT_EQ(before->GetProperty("Description"), "");
  EXPECT_EQ(before->GetProperty("Inputs"), "");
  EXPECT_EQ(before->GetField(20), "");

  bis->save();
  auto after = Fetch(bis->ddid());
  EXPECT_EQ(after->GetProperty("Description"), "Takes orders");
  EXPECT_EQ(after->GetProperty("Inputs"), "Order");
  EXPECT_EQ(after->GetField(20), "field");
  // The name was not written through SetField: this field reads it from the definition itself.
  EXPECT_EQ(after->GetField(12), "Take Order");  // field 12 is the name
}

TEST_P(EncyclopediaTest, PropertyValuesFollowTheirEditTypes) {
  auto cell = Create("Take Order.Order.MatrixCell", kCell);
  auto criterion = Create("Cost", kCriterion);
  // Nothing has been set yet, so these are the defaults of the property types. A Boolean property
  // reads as the text T or F.
  EXPECT_EQ(cell->GetProperty("Intersection?"), "F");  // defaults
  EXPECT_EQ(criterion->GetProperty("Rating"), "0");
  cell->setProperty("Intersection?", Variant(true));
  EXPECT_EQ(cell->GetProperty("Intersection?"), "T");
  criterion->setProperty("Rating", Variant("2.5"));

  struct Case {
    // A plain pointer is enough, as the shared pointers of the cell and the criterion live to the
    // end of the test.
    host::IDefinition* def;
    const char* prop;
    const char* value;
    Long number;
    std::string description;
  };
  // A value of the wrong kind is a type mismatch, while an unknown property name has an error
  // number of its own and is described by the type, not by the single definition.
  const Case cases[] = {
      {cell.get(), "Intersection?", "X", platform::kErrTypeMismatch,
       "\"Intersection?\" of " + Describe(*cell) + " takes T or F, not \"X\""},
      {criterion.get(), "Rating", "high", platform::kErrTypeMismatch,
       "\"Rating\" of " + Describe(*criterion) + " takes a number, not \"high\""},
      {criterion.get(), "Nope", "x", kErrNoProperty, "Evaluation Criterion has no property \"Nope\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prop);
    auto e = RaisedBy([&] { c.def->setProperty(c.prop, Variant(c.value)); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->number, c.number);
    EXPECT_EQ(e->description, c.description);
  }
  // Saved after the refusals: the good values T and 2.5 must still be waiting and be stored, not
  // the refused X and high.
  cell->save();
  criterion->save();
  EXPECT_EQ(Fetch(cell->ddid())->GetProperty("Intersection?"), "T");
  EXPECT_EQ(Fetch(criterion->ddid())->GetProperty("Rating"), "2.5");
  auto e = RaisedBy([&] { criterion->GetProperty("Nope"); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number, kErrNoProperty);
}

TEST_P(EncyclopediaTest, AKeyedDefinitionTakesItsIdentityFromItsKeysOnSave) {
  auto cell = Create("MatrixCell", kCell);  // a name part alone: no keys yet
  EXPECT_EQ(cell->Name(), "MatrixCell");
  cell->setProperty("RowDefinition", Variant("Take Order"));
  cell->setProperty("ColumnDefinition", Variant("Order"));
  cell->save();
  // The object that was saved takes the new name at once; it need not be fetched again. The two
  // keys come first, in the order of the key properties, and the old name part last.
  EXPECT_EQ(cell->Name(), "Take Order.Order.MatrixCell");
  EXPECT_EQ(Ids(*Find("\"Take Order\".\"Order\".MatrixCell", kCell)), std::vector<Long>{cell->ddid()});

  // A second cell with the same keys and name part is refused and keeps what it had.
  auto twin = Create("MatrixCell", kCell);
  twin->setProperty("Description", Variant("Get"));
  twin->setProperty("RowDefinition", Variant("Take Order"));
  twin->setProperty("ColumnDefinition", Variant("Order"));
  auto e = RaisedBy([&] { twin->save(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number, kErrExists);
  EXPECT_EQ(e->description, "Matrix Cell Take Order.Order.MatrixCell exists already");
  auto stored = Fetch(twin->ddid());
  EXPECT_EQ(stored->Name(), "MatrixCell");
  EXPECT_EQ(stored->GetProperty("RowDefinition"), "");
  // The description has no part in the clash, yet it is not stored either: a refused save writes
  // none of the pending values.
  EXPECT_EQ(stored->GetProperty("Description"), "");
}

TEST_P(EncyclopediaTest, DeleteRemovesTheObjectAndTheListEntriesThatReferToIt) {
  auto bis = Create("Take Order", kBis);
  bis->setProperty("Inputs", Variant("Order,Invoice"));
  bis->save();
  auto order = Find("Order", kInfoObject)->Item(1);
  // Takes effect at once, without a save. The list of the saved service loses the entry and closes
  // up, so no empty entry or dangling ddid remains in its text.
  order->Delete();
  EXPECT_EQ(Fetch(order->ddid()), nullptr);
  EXPECT_EQ(Fetch(bis->ddid())->GetProperty("Inputs"), "Invoice");

  auto dgm = ency->CreateDiagram("Order Handling BIS", kBisModel);
  auto sym = dgm->CreateSymbol("Take Order", Variant(kSymBis));
  dgm->Delete();
  EXPECT_EQ(ency->GetDiagramById(Variant(dgm->ddid())), nullptr);
  // Deleting the diagram takes its symbols with it. The Take Order definition that the symbol
  // stands for belongs to the encyclopedia and is checked next.
  EXPECT_FALSE(ency->store().GetObject(sym->ddid()));
  EXPECT_NE(Fetch(bis->ddid()), nullptr);  // the definition stays
}

// ---------------------------------------------------------------- symbols and relations

class SymbolTest : public EncyclopediaTest {
 protected:
  // Draws on the fixture's own diagram and wraps the type number in the Variant that CreateSymbol
  // takes.
  std::shared_ptr<host::ISymbol> Symbol(const std::string& name, Long type) {
    return dgm->CreateSymbol(name, Variant(type));
  }
  // Writes the parent straight into the symbol's row through the implementation class. The cast to
  // a reference throws if the symbol is not a SymbolImpl, so a wrong object cannot be skipped
  // silently.
  static void SetParent(host::ISymbol& child, Long parent) {
    dynamic_cast<SymbolImpl&>(child).Change([parent](SymbolRow& r) { r.parent = parent; });
  }
  // Can use ency in its initialiser because the members of the base class are built before those
  // of the derived one.
  std::shared_ptr<host::IDiagram> dgm = ency->CreateDiagram("Order Handling BIS", kBisModel);
};

TEST_P(SymbolTest, LinesKnowTheirEndsAndSymbolsTheirChildren) {
  auto a = Symbol("Take Order", kSymBis);
  auto b = Symbol("Bill Customer", kSymBis);
  auto line = Symbol("Invoice", kSymBisContract);
  auto loose = Symbol("Loose", kSymBisContract);
  a->ConnectTo(line);    // a is the start
  b->ConnectFrom(line);  // b is the end
  EXPECT_EQ(Ids(*line->GetRelatedObjects(host::kRelLineStart)), std::vector<Long>{a->ddid()});
  EXPECT_EQ(Ids(*line->GetRelatedObjects(host::kRelLineEnd)), std::vector<Long>{b->ddid()});
  // The line is looked up again in its diagram, with no save() in between: connecting a line
  // stores its ends at once.
  auto stored = dgm->GetFilteredSymbols("Invoice", Variant(kSymBisContract));  // as stored
  ASSERT_EQ(stored->Count(), 1);
  auto storedLine = std::dynamic_pointer_cast<host::ISymbol>(stored->Item(1));
  EXPECT_EQ(Ids(*storedLine->GetRelatedObjects(host::kRelLineStart)), std::vector<Long>{a->ddid()});
  EXPECT_EQ(Ids(*storedLine->GetRelatedObjects(host::kRelLineEnd)), std::vector<Long>{b->ddid()});
  // A line without ends answers an empty list, not an error; an error is kept for relations that
  // symbols do not have.
  EXPECT_EQ(loose->GetRelatedObjects(host::kRelLineStart)->Count(), 0);

  auto option = Symbol("Option A", kSymSolution);
  // Both symbols get the same parent. The children are then found from the parent's side, although
  // only the child's row was written.
  SetParent(*a, option->ddid());
  SetParent(*b, option->ddid());
  EXPECT_EQ(Names(*option->GetRelatedObjects(host::kRelChildren)),
            (std::vector<std::string>{"Take Order", "Bill Customer"}));
  EXPECT_EQ(a->GetRelatedObjects(host::kRelChildren)->Count(), 0);

  auto e = RaisedBy([&] { a->GetRelatedObjects(host::kRelReferences); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description, "relation 116 is not a relation of symbols");
}

TEST_P(EncyclopediaTest, RelationOfDefinitionsJoinsReferencesBothWays) {
  auto take = Create("Take Order", kBis);
  auto bill = Create("Bill Customer", kBis);
  auto lone = Create("Lone", kInfoObject);
  // Creates Order and Invoice in this order. Bill Customer later refers to the same Order, which
  // gives it two referring definitions.
  take->setProperty("Inputs", Variant("Order,Invoice"));
  take->setProperty("Outputs", Variant("Order"));  // Order twice: listed once
  take->save();
  bill->setProperty("Inputs", Variant("Order"));
  bill->save();
  auto order = Find("Order", kInfoObject)->Item(1);
  auto invoice = Find("Invoice", kInfoObject)->Item(1);
  auto cell = Create("Take Order.Invoice.MatrixCell", kCell);

  // Take Order refers to Order and Invoice through its lists, and the matrix cell refers to Take
  // Order as its row key. Both directions come back in one list, and Order stands there once
  // although Inputs and Outputs both hold it.
  EXPECT_EQ(Ids(*take->GetRelatedObjects(host::kRelReferences)),
            (std::vector<Long>{order->ddid(), invoice->ddid(), cell->ddid()}));
  EXPECT_EQ(Ids(*order->GetRelatedObjects(host::kRelReferences)), (std::vector<Long>{take->ddid(), bill->ddid()}));
  // Key properties count as references like other lists do, so a cell is related to its row and
  // its column.
  EXPECT_EQ(Ids(*cell->GetRelatedObjects(host::kRelReferences)), (std::vector<Long>{take->ddid(), invoice->ddid()}));
  EXPECT_EQ(lone->GetRelatedObjects(host::kRelReferences)->Count(), 0);
  auto e = RaisedBy([&] { take->GetRelatedObjects(host::kRelLineStart); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description, "relation 7 is not a relation of definitions");
}

TEST_P(SymbolTest, CreateSymbolAttachesTheDefinitionOfItsNameAndType) {
  auto take = Create("Take Order", kBis);
  auto order = Create("Order", kInfoObject);
  auto cell = Create("Take Order.Order.MatrixCell", kCell);
  take->setProperty("Description", Variant("Takes orders"));
  take->save();

  struct Case {
    const char* name;
    Variant type;
    Long definition;  // 0: none
  };
  // The symbol type may be given as a number, by its name or as a number in text. A definition is
  // attached only if its type is the one the symbol type stands for, and a cell only by its full
  // qualified name, in either spelling.
  const Case cases[] = {
      {"Take Order", Variant(kSymBis), take->ddid()},
      {"Take Order", Variant("Business Information Service"), take->ddid()},  // type by name
      {"Take Order", Variant("601"), take->ddid()},
      {"Order", Variant(kSymInfoObject), order->ddid()},
      {"Order", Variant(kSymBis), 0},  // a definition of that name, but of another type
      {"Brand New", Variant(kSymBis), 0},
      {"Take Order.Order.MatrixCell", Variant(kSymCellLine), cell->ddid()},
      {"\"Take Order\".\"Order\".\"MatrixCell\"", Variant(kSymCellLine), cell->ddid()},
      {"MatrixCell", Variant(kSymCellLine), 0},  // a name part alone names no cell
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " as " + c.type.ToText());
    auto sym = dgm->CreateSymbol(c.name, c.type);
    // The symbol keeps the name as it was typed, quotes included, even when it was matched to a
    // cell whose own name is written without them.
    EXPECT_EQ(sym->Name(), c.name);
    if (c.definition) {
      EXPECT_EQ(sym->definition()->ddid(), c.definition);
    } else {
      // Asking a symbol without a definition raises an error instead of answering null, so callers
      // must be ready for it.
      auto e = RaisedBy([&] { sym->definition(); });
      ASSERT_TRUE(e);
      EXPECT_EQ(e->number, platform::kErrObjectRequired);
      EXPECT_EQ(e->description, Describe(*sym) + " has no definition");
    }
  }
  EXPECT_EQ(Find("Brand New", kBis)->Count(), 0);  // symbols never create definitions
  // The one cell is the one created at the top; neither the quoted name nor the lone name part
  // added another.
  EXPECT_EQ(Find("", kCell)->Count(), 1);
  // A symbol answers its definition's properties.
  EXPECT_EQ(Symbol("Take Order", kSymBis)->GetProperty("Description"), "Takes orders");
  auto e = RaisedBy([&] { dgm->CreateSymbol("x", Variant("No Such Symbol")); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description, "\"No Such Symbol\" is not a symbol type");
}

// ---------------------------------------------------------------- metamodel

TEST_P(EncyclopediaTest, MetamodelObjectsDescribeTypesAndTheirKeys) {
  auto meta = ency->MetaModel();
  auto defs = meta->MetaClasses(host::kClassDefinition);
  ASSERT_NE(defs, nullptr);
  auto cell = defs->MetaItems(kCell);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->TypeName(), "Matrix Cell");
  struct Expected {
    const char* name;
    bool key;
    Long edit;
    Long target;
  };
  // In the order the metamodel answers them: the keys first, in the order they have in a qualified
  // name, and the common Description last. A target of 0 stands for a property that does not point
  // at a type.
  const Expected expected[] = {
      {"RowDefinition", true, 4, kBis},
      {"ColumnDefinition", true, 4, kInfoObject},
      {"Intersection?", false, 3, 0},
      {"Description", false, 1, 0},
  };
  auto props = cell->MetaProperties();
  // Asserted, not just expected, since the loop below uses the same index for both lists.
  ASSERT_EQ(props.size(), std::size(expected));
  for (std::size_t i = 0; i < props.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(props[i]->Name(), expected[i].name);
    EXPECT_EQ(props[i]->Key(), expected[i].key);
    EXPECT_EQ(props[i]->EditType(), expected[i].edit);
    EXPECT_EQ(props[i]->OfMinorType(), expected[i].target);
  }
  auto criterion = defs->MetaItems(kCriterion)->MetaProperties();
  ASSERT_EQ(criterion.size(), 3u);  // Description, Reference and the user property
  EXPECT_EQ(criterion[2]->Name(), "Rating");
  EXPECT_EQ(criterion[2]->EditType(), 2);

  EXPECT_EQ(meta->MetaClasses(host::kClassSymbol)->MetaItems(kSymCellLine)->TypeName(), "Matrix Cell Line");
  EXPECT_EQ(meta->MetaClasses(host::kClassDiagram)->MetaItems(kBisModel)->TypeName(), "BIS Interaction Model");
  // Unknown numbers, of types as well as of classes, answer null and do not raise.
  EXPECT_EQ(defs->MetaItems(9999), nullptr);
  EXPECT_EQ(meta->MetaClasses(host::kClassSymbol)->MetaItems(kCell), nullptr);  // numbered per class
  EXPECT_EQ(meta->MetaClasses(0), nullptr);
  EXPECT_EQ(meta->MetaClasses(4), nullptr);
}

TEST(UserProperties, AreCompiledFromTheTextWhenTheCompiledCopyIsMissing) {
  testing::TempDir dir;
  const std::string path = dir.File("test.ency");
  auto ency = testing::NewEncyclopedia(path);
  // The compiled copy is plain text with one property per line, so it can be compared directly. It
  // is already there once a new encyclopedia has been made.
  EXPECT_EQ(ency->store().ReadFile("ORVPROPS.bin"),
            "PROPERTY 144 \"Governance Characteristics\" Text\n"
            "PROPERTY 144 \"Security Characteristics\" Text\n"
            "PROPERTY 147 \"Governance Characteristics\" Text\n"
            "PROPERTY 147 \"Security Characteristics\" Text\n"
            "PROPERTY 676 \"Rating\" Number DEFAULT \"0\"\n");
  // Appends to the existing text, so that the properties already there, Rating among them, must
  // survive the later compilation too.
  const std::string more = *ency->store().ReadFile("usrprops.txt") + "PROPERTY 144 \"Owner\" Text DEFAULT \"nobody\"\n";
  ency->store().WriteFile("usrprops.txt", more);
  // Looks the property up anew on each call. The pointer it answers leads into that encyclopedia's
  // metamodel, so it must not be kept once the encyclopedia is reset.
  auto ownerOf = [](EncyclopediaImpl& e) -> const PropertyType* {
    return e.metamodel().Definition(kInfoObject)->Property("Owner");
  };
  ency.reset();

  ency = EncyclopediaImpl::Open(path);  // the compiled copy is there: the text is not read
  EXPECT_EQ(ownerOf(*ency), nullptr);
  ASSERT_NE(ency->metamodel().Definition(kCriterion)->Property("Rating"), nullptr);
  // With the compiled copy gone, the next opening has to read the text, which by now holds Owner.
  EXPECT_TRUE(ency->store().DeleteFile("ORVPROPS.bin"));
  ency.reset();

  ency = EncyclopediaImpl::Open(path);
  ASSERT_NE(ownerOf(*ency), nullptr);
  EXPECT_EQ(ownerOf(*ency)->defaultValue, "nobody");
  EXPECT_EQ(ency->CreateDefinition("Order", kInfoObject)->GetProperty("Owner"), "nobody");
  // Opening also wrote the compiled copy again, so later openings find Owner there without reading
  // the text.
  auto compiled = ency->store().ReadFile("ORVPROPS.bin");
  ASSERT_TRUE(compiled);
  EXPECT_NE(compiled->find("PROPERTY 144 \"Owner\" Text DEFAULT \"nobody\"\n"), std::string::npos);
  EXPECT_TRUE(ency->warnings().empty());

  // A malformed text is reported and compiles nothing.
  ency->store().WriteFile("usrprops.txt", "PROPERTY 144 Owner Text\n");
  ency->store().DeleteFile("ORVPROPS.bin");
  ency.reset();
  ency = EncyclopediaImpl::Open(path);
  // The size is asserted before the first warning is read. Opening itself succeeds: a bad text
  // costs the user properties but not the encyclopedia.
  ASSERT_EQ(ency->warnings().size(), 1u);
  EXPECT_EQ(ency->warnings()[0],
            "usrprops.txt:1: the property name must be a non-empty quoted text (user properties not loaded)");
  // No compiled copy is left behind, so the faulty text is not hidden by one the next time the
  // encyclopedia is opened.
  EXPECT_FALSE(ency->store().FileExists("ORVPROPS.bin"));
  EXPECT_EQ(ency->metamodel().Definition(kCriterion)->Property("Rating"), nullptr);
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST(KeyedNames, AnEmptyKeyPartNamesNoDefinitionAndCreatesNone) {
  testing::TempDir dir;
  auto e = testing::NewEncyclopedia(dir.File("k.ency"));
  // Creates the row Take Order and the column Order as well; the last check counts on exactly this
  // one row definition.
  e->CreateDefinition("Take Order.Order.MatrixCell", 143);
  // An empty part written as a pair of quotes is well formed, unlike two full stops in a row, so
  // the lookup finds nothing and raises no error. Only creating the cell fails, because a key must
  // name a definition.
  EXPECT_EQ(e->GetFilteredDefinitions("\"\".Order.MatrixCell", 143)->Count(), 0);
  auto err = testing::RaisedBy([&] { e->CreateDefinition("\"\".Order.MatrixCell", 143); });
  ASSERT_TRUE(err);
  EXPECT_EQ(err->description, "\"\"\".Order.MatrixCell\": its part 1 (RowDefinition) names no Business Information Service");
  EXPECT_EQ(e->GetFilteredDefinitions("", 147)->Count(), 1);
}

// A name part is unquoted once, where the name comes in: a definition created
// for a list entry or a key part keeps the double quotes its name holds.
TEST(KeyedNames, ANameHoldingDoubleQuotesKeepsThemWhenAnEntryOrAKeyCreatesIt) {
  testing::TempDir dir;
  auto e = testing::NewEncyclopedia(dir.File("q.ency"));
  auto bis = e->CreateDefinition("Take Order", kBis);
  auto inputs = bis->GetPropertyAsCollection("Inputs");
  inputs->Add(Variant("\"\"\"v1\"\"\""));  // the quoted form of "v1", quotes included
  inputs->setProperty();
  bis->save();
  EXPECT_EQ(bis->GetProperty("Inputs"), "\"\"\"v1\"\"\"");
  // The stored name still has its own quotes. Unquoting a second time while creating the entry
  // would have left a bare v1.
  EXPECT_EQ(Names(*e->GetFilteredDefinitions("", kInfoObject)), (std::vector<std::string>{"\"v1\""}));

  // The middle part stands for a name that is "v2" with its quotes. The column definition is
  // created from the part already unquoted, and must not be unquoted again on the way.
  auto cell = e->CreateDefinition("\"Take Order\".\"\"\"v2\"\"\".MatrixCell", kCell);
  EXPECT_EQ(cell->Name(), "Take Order.\"\"\"v2\"\"\".MatrixCell");
  EXPECT_EQ(cell->GetProperty("ColumnDefinition"), "\"\"\"v2\"\"\"");
  EXPECT_EQ(Names(*e->GetFilteredDefinitions("", kInfoObject)), (std::vector<std::string>{"\"v1\"", "\"v2\""}));
  EXPECT_EQ(e->GetFilteredDefinitions("\"Take Order\".\"\"\"v2\"\"\".MatrixCell", kCell)->Count(), 1);
}

// Googletest runs parameterised tests only for a fixture that is instantiated, so this line is
// what sets the tests above going on the two kinds of store.
NUVAR_BOTH_STORES(EncyclopediaTest);
// Needed as well, since instantiating the base fixture does not cover the tests of a class derived
// from it.
NUVAR_BOTH_STORES(SymbolTest);

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// Contract diagrams: a line of a type that takes its definition from its ends
// gets the definition keyed by its ends' definitions once both are connected
// (the existing one, or a new one with its two keys); new component symbols
// go onto rings below the description's band.
class ContractDiagramTest : public ::testing::Test {
 protected:
  // Declared first, so that the directory is there before the encyclopedia's file is made and is
  // removed only after the encyclopedia is gone.
  testing::TempDir dir;
  EncyclopediaPtr ency = testing::NewEncyclopedia(dir.File("contracts.ency"));
  std::shared_ptr<host::IDiagram> dgm = ency->CreateDiagram("Option A", 198);  // LB Service Contract
};

TEST_F(ContractDiagramTest, ALineTakesTheDefinitionKeyedByItsEnds) {
  // The two components must exist before their symbols are drawn: symbols attach existing
  // definitions and create none, and the line is keyed by what its ends stand for.
  ency->CreateDefinition("North", 154);
  ency->CreateDefinition("South.EU", 154);
  auto north = dgm->CreateSymbol("North", Variant(607));
  auto south = dgm->CreateSymbol("South.EU", Variant(607));
  // The line's own name becomes the last part of the definition's name, after the keys of its
  // start and its end: North, South.EU and North again.
  auto line = dgm->CreateSymbol("North", Variant(612));
  north->ConnectTo(line);
  EXPECT_THROW(line->definition(), platform::AutomationError);  // one end only: none yet
  // Connecting the second end is the step that finds or creates the definition; no separate call
  // or save follows.
  south->ConnectFrom(line);
  auto def = line->definition();
  EXPECT_EQ(def->Name(), "North.\"South.EU\".North");
  EXPECT_EQ(def->GetProperty("From Logical Business Component"), "North");
  EXPECT_EQ(def->GetProperty("To Logical Business Component"), "\"South.EU\"");
  // A second line between the same ends with the same name shares it; the
  // other direction has its own.
  auto again = dgm->CreateSymbol("North", Variant(612));
  north->ConnectTo(again);
  south->ConnectFrom(again);
  EXPECT_EQ(again->definition()->ddid(), def->ddid());
  // Start and end are swapped, so the keys are too. Together with the definition shared by the
  // first two lines that makes the two counted below.
  auto back = dgm->CreateSymbol("South.EU", Variant(612));
  south->ConnectTo(back);
  north->ConnectFrom(back);
  EXPECT_EQ(back->definition()->Name(), "\"South.EU\".North.\"South.EU\"");
  EXPECT_EQ(ency->GetFilteredDefinitions("", 159)->Count(), 2);
  // A line of another type between them gets none: the BS contract lines keep theirs as drawn.
  auto other = dgm->CreateSymbol("Loose", Variant(597));
  north->ConnectTo(other);
  south->ConnectFrom(other);
  EXPECT_THROW(other->definition(), platform::AutomationError);
}

TEST_F(ContractDiagramTest, NewComponentSymbolsGoOnRingsThatClearTheDescription) {
  std::vector<std::shared_ptr<host::ISymbol>> placed;
  // At 45 degrees apart a ring has room for 8 symbols, so ten of them make the layout start
  // another ring, and the overlap check covers both.
  for (int i = 0; i < 10; ++i) placed.push_back(dgm->CreateSymbol("C" + std::to_string(i), Variant(607)));
  auto description = dgm->CreateSymbol("Option A", Variant(4));
  // Positions are those of the right and the lower edge, so setting them to the symbol's own size
  // puts its upper left corner at 0, 0.
  description->xpos(description->XSize());
  description->ypos(description->YSize());
  // The first of a ring is at its top, the next ones clockwise, 45 degrees apart.
  EXPECT_DOUBLE_EQ(placed[0]->xpos(), 600 + 70);
  // The ring is centred on 600, 600 with a radius of 420, and 70 and 40 are half the width and
  // height of a component. The first box is centred at 600, 180, so its right edge is at 670 and
  // its lower edge at 220.
  EXPECT_DOUBLE_EQ(placed[0]->ypos(), 600 - 420 + 40);
  // The third symbol is two steps of 45 degrees on, a quarter turn clockwise, so its centre is at
  // 1020, 600 and its edges are at 1090 and 640.
  EXPECT_DOUBLE_EQ(placed[2]->xpos(), 600 + 420 + 70);
  EXPECT_DOUBLE_EQ(placed[2]->ypos(), 600 + 40);
  // No two boxes overlap, and none the description's.
  auto box = [](host::ISymbol& s) {
    // Turns the stored position into left, top, right and bottom, in that order; the overlap test
    // relies on these indexes.
    return std::array<double, 4>{s.xpos() - s.XSize(), s.ypos() - s.YSize(), s.xpos(), s.ypos()};
  };
  placed.push_back(description);
  for (std::size_t i = 0; i < placed.size(); ++i)
    for (std::size_t j = i + 1; j < placed.size(); ++j) {
      auto a = box(*placed[i]), b = box(*placed[j]);
      // Two boxes are apart if one ends before the other begins on at least one axis. Touching
      // edges are allowed.
      EXPECT_TRUE(a[2] <= b[0] || b[2] <= a[0] || a[3] <= b[1] || b[3] <= a[1]) << i << " and " << j;
    }
  // Other diagrams keep the grid.
  auto grid = ency->CreateDiagram("Grid", 160)->CreateSymbol("C", Variant(607));
  // The first place of the grid has its left edge at 40, and the width of 140 gives the right edge
  // that xpos answers.
  EXPECT_DOUBLE_EQ(grid->xpos(), 40 + 140);
}

TEST(ContractMetamodel, DefinitionsFromEndsAndLayoutsAreChecked) {
  // The root element is left open on purpose: the body of a case and the closing tag are added
  // before merging. The three types offer one keyed by two properties and two without keys.
  const std::string head = R"(<Metamodel>
  <DefinitionType number="1" name="Node"/>
  <DefinitionType number="2" name="Edge"><Property name="From" edit="List" target="1" key="true"/><Property name="To" edit="List" target="1" key="true"/></DefinitionType>
  <DefinitionType number="3" name="Plain"/>
)";
  // An empty error marks the one case that must be accepted. Only that case defines both symbol
  // type 9 and diagram type 5, which the checks after a merge look up.
  struct Case {
    std::string body, error;
  } cases[] = {
      {R"(<SymbolType number="9" name="E" definition="2" line="true" definitionFromEnds="true"/><DiagramType number="5" name="D" layout="ring"/>)", ""},
      {R"(<SymbolType number="9" name="E" definition="2" line="false" definitionFromEnds="true"/>)",
       "symbol type 9: definitionFromEnds is for lines only"},
      {R"(<SymbolType number="9" name="E" definition="3" line="true" definitionFromEnds="true"/>)",
       "t: symbol type 9 takes its definition from its ends, so it must stand for a definition type keyed by two "
       "properties"},
      {R"(<DiagramType number="5" name="D" layout="spiral"/>)", "diagram type 5: unknown layout \"spiral\""},
  };
  for (auto& c : cases) {
    // A new metamodel for each case, so that types merged by one case cannot affect the next.
    Metamodel m;
    MetaResult r = m.MergeXml(head + c.body + "</Metamodel>", "t");
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << r.error;
      EXPECT_TRUE(m.Symbol(9)->definitionFromEnds);
      EXPECT_EQ(m.Diagram(5)->layout, Layout::Ring);
      // The stored form keeps both.
      Metamodel again;
      // Writes the metamodel out as XML and merges that into an empty one, so an attribute that
      // ToXml forgot would show up here as lost.
      EXPECT_TRUE(again.MergeXml(m.ToXml(), "stored").ok());
      EXPECT_TRUE(again.Symbol(9)->definitionFromEnds);
      EXPECT_EQ(again.Diagram(5)->layout, Layout::Ring);
    } else {
      // Looks for the expected words anywhere in the message, so the cases need not repeat what
      // stands around them.
      EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
  }
}

}  // namespace
}  // namespace orvane
