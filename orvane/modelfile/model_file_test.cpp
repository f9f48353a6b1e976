// Tests of model files: what an import writes, how it resolves references,
// the errors of a bad file (exact messages, nothing written), a store failure
// at every write of an import, and the export round trip.
#include "orvane/modelfile/model_file.h"

#include <gtest/gtest.h>

#include <regex>
#include <tuple>
#include <utility>

#include "orvane/testing/testing.h"

namespace orvane {
namespace {

using host::IDefinition;
using host::ISymbol;
using testing::TempDir;

// Finds the one definition of this type that the filter matches. No match and several matches both
// give nullptr, so a duplicate written by an import fails a test just as a missing object does.
// The filter takes a qualified name such as "Take Order.Order.MatrixCell" and also a bare name
// part: the tests find "P" although its full name carries its key in front.
std::shared_ptr<IDefinition> Def(EncyclopediaImpl& e, const std::string& name, Long type) {
  auto list = e.GetFilteredDefinitions(name, type);
  // Exactly one match is required because the collections count from 1, and Item(1) on a longer
  // list would hide the others.
  if (list->Count() != 1) return nullptr;
  return platform::As<IDefinition>(list->Item(1));
}

// The diagram counterpart of Def, with the same rule: anything but one match is nullptr. Tests
// that go on to dereference the result need the diagram to be there, so a wrong name or type
// number ends the test program instead of failing one check.
std::shared_ptr<host::IDiagram> Dgm(EncyclopediaImpl& e, const std::string& name, Long type) {
  auto list = e.GetFilteredDiagrams(name, type);
  if (list->Count() != 1) return nullptr;
  return platform::As<host::IDiagram>(list->Item(1));
}

// Looks inside one diagram only. Several symbols may share a name across types, so the type number
// is part of each lookup; zero or several matches give nullptr.
std::shared_ptr<ISymbol> Sym(host::IDiagram& d, const std::string& name, Long type) {
  auto list = d.GetFilteredSymbols(name, Long{type});
  if (list->Count() != 1) return nullptr;
  return platform::As<ISymbol>(list->Item(1));
}

// Cuts each "ddid":N, out of an export so that two encyclopedias can be compared. The pattern
// takes the comma after the number with it, which works because keys are sorted and "type" at
// least comes after "ddid" in each object: {"ddid":3,"definition":"Ship" becomes
// {"definition":"Ship".
std::string WithoutDdids(const std::string& text) { return std::regex_replace(text, std::regex("\"ddid\":[0-9]+,"), ""); }

// Runs an import that should fail and returns its message. The origin is fixed to "m.json", so
// expected messages start with that prefix. Only AutomationError is caught; another exception type
// leaves the helper and fails the test by itself.
std::string ImportError(EncyclopediaImpl& e, const std::string& text) {
  try {
    ImportModel(e, text, "m.json");
  } catch (const platform::AutomationError& err) {
    // A non-fatal check, so the message is still returned and compared when the error number is
    // wrong.
    EXPECT_EQ(err.number, kErrBadModel) << err.description;
    return err.description;
  }
  // A marker no expected message equals, so an import that wrongly succeeds shows up as a plain
  // mismatch in the caller.
  return "(no error)";
}

// The model of the design notes, with a Business Service for the symbols to attach to.
constexpr const char* kOrderModel = R"json({ "definitions": [
    { "type": 147, "name": "Take Order", "properties": { "Description": "Takes orders", "Reference": "BIS-01" },
      "lists": { "Inputs": ["Order"], "Outputs": ["Invoice"] },
      "checkedOutBy": "", "lock": 0, "frozenBy": "" },
    { "type": 143, "name": "MatrixCell", "lists": { "RowDefinition": ["Take Order"], "ColumnDefinition": ["Order"] },
      "properties": { "Intersection?": "T", "Description": "Get" } },
    { "type": 178, "name": "Take Order", "checkedOutBy": "alice", "lock": 2 } ],
  "diagrams": [
    { "type": 155, "name": "Order Handling", "properties": { "Author": "bob" },
      "symbols": [
        { "id": "a", "type": 596, "name": "Take Order", "x": 300, "y": 200, "w": 120, "h": 60 },
        { "id": "b", "type": 596, "name": "Bill Customer", "x": 600, "y": 200, "w": 120, "h": 60 },
        { "id": "c", "type": 597, "name": "Order Placed", "from": "a", "to": "b" },
        { "id": "s", "type": 616, "name": "Option A", "selected": true },
        { "id": "k", "type": 607, "name": "Sales", "parent": "s", "fields": { "51": "0x0001" } } ] } ] })json";

// Gives each test a new, empty encyclopedia, so ddids start from the same point each time and
// tests can't see each other's objects.
class ModelImport : public ::testing::Test {
 protected:
  // Declared before ency on purpose: members are destroyed in reverse order, so the encyclopedia
  // lets go of its file before the directory object goes.
  TempDir dir;
  EncyclopediaPtr ency = testing::NewEncyclopedia(dir.File("m.ency"));
};

// Follows the order model through the definition side of an import. Two definitions share the name
// "Take Order" and differ only in type (147 and 178), so the lookups also show that the type
// belongs to the identity.
TEST_F(ModelImport, WritesDefinitionsWithPropertiesListsKeysAndLockState) {
  ImportStats stats = ImportModel(*ency, kOrderModel, "m.json");
  // "Order" is named twice, by the Inputs list and by the cell's ColumnDefinition, but is created
  // and counted once: 3 + 2 = 5.
  EXPECT_EQ(stats.definitions, 5);  // three given, "Order" and "Invoice" created for the lists
  EXPECT_EQ(stats.diagrams, 1);
  EXPECT_EQ(stats.symbols, 5);

  auto bis = Def(*ency, "Take Order", 147);
  ASSERT_NE(bis, nullptr);
  EXPECT_EQ(bis->GetProperty("Description"), "Takes orders");
  EXPECT_EQ(bis->GetProperty("Reference"), "BIS-01");
  EXPECT_EQ(bis->GetProperty("Inputs"), "Order");
  EXPECT_EQ(bis->GetProperty("Outputs"), "Invoice");
  ASSERT_NE(Def(*ency, "Invoice", 144), nullptr);

  // A keyed definition is known by its key entries in key order and then its name part: row "Take
  // Order", column "Order", name "MatrixCell". The file gives only the last part under "name".
  auto cell = Def(*ency, "Take Order.Order.MatrixCell", 143);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->Name(), "Take Order.Order.MatrixCell");
  EXPECT_EQ(cell->GetProperty("Intersection?"), "T");
  EXPECT_EQ(cell->GetProperty("RowDefinition"), "Take Order");
  EXPECT_EQ(cell->GetProperty("ColumnDefinition"), "Order");

  auto bs = Def(*ency, "Take Order", 178);
  ASSERT_NE(bs, nullptr);
  EXPECT_EQ(bs->GetProperty("Checked Out by"), "alice");
  EXPECT_EQ(bs->GetProperty("Lock"), "2");
  // The import may write a definition together with its checked-out state, but later writes
  // through the object model must be refused. FAIL returns from the test, so reaching it can't be
  // mistaken for the expected exception.
  try {
    bs->setProperty("Description", "x");
    FAIL() << "a checked-out definition was written";
  } catch (const platform::AutomationError& e) {
    EXPECT_EQ(e.number, platform::kErrObjectLocked);
  }
}

// Follows the same model through its diagram: places, line ends, containment, raw fields, and how
// a symbol without a "definition" entry finds its definition by its own name.
TEST_F(ModelImport, WritesSymbolsWithPlacesLinesParentsFieldsAndDefinitions) {
  ImportModel(*ency, kOrderModel, "m.json");
  auto d = Dgm(*ency, "Order Handling", 155);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetProperty("Author"), "bob");
  auto a = Sym(*d, "Take Order", 596), b = Sym(*d, "Bill Customer", 596), c = Sym(*d, "Order Placed", 597);
  auto s = Sym(*d, "Option A", 616), k = Sym(*d, "Sales", 607);
  // Each of the five is dereferenced below, so a missing one has to stop the test here.
  ASSERT_TRUE(a && b && c && s && k);
  EXPECT_EQ(a->xpos(), 300);
  EXPECT_EQ(a->ypos(), 200);
  EXPECT_EQ(a->definition()->ddid(), Def(*ency, "Take Order", 178)->ddid());  // attached by name, of type 178
  EXPECT_THROW(b->definition(), platform::AutomationError);                  // no such Business Service
  // The file's "from" and "to" are ids local to the diagram ("a", "b"); after the import they are
  // relations to the real symbols, so ddids are compared and not names.
  EXPECT_EQ(c->GetRelatedObjects(host::kRelLineStart)->Item(1)->ddid(), a->ddid());
  EXPECT_EQ(c->GetRelatedObjects(host::kRelLineEnd)->Item(1)->ddid(), b->ddid());
  EXPECT_EQ(c->XSize(), 0);  // lines have no size
  EXPECT_TRUE(s->Selected());
  EXPECT_FALSE(k->Selected());
  // "parent" is given on the child, k, and read back here from the other side, as the children of
  // s.
  auto inside = s->GetRelatedObjects(host::kRelChildren);
  ASSERT_EQ(inside->Count(), 1);
  EXPECT_EQ(inside->Item(1)->ddid(), k->ddid());
  EXPECT_EQ(k->GetField(51), "0x0001");
  // Missing sizes come from the symbol type, missing places from the tool's grid.
  EXPECT_EQ(s->XSize(), 160);
  EXPECT_EQ(s->YSize(), 80);
  // Neither s nor k has a place in the file. The expected values are the sums 200 for s and 180 by
  // 120 for k, so the two don't land on one spot. A change to the default sizes or the grid has to
  // be carried over here.
  EXPECT_EQ(s->xpos(), 40 + 160);
  EXPECT_EQ(k->xpos(), 40 + 140);
  EXPECT_EQ(k->ypos(), 40 + 80);
}

// Covers the forms of a symbol's "definition": null, another name, a quoted name, and none at all,
// where the symbol's own name decides.
TEST_F(ModelImport, SymbolDefinitionsCanBeNamedOrLeftOut) {
  ImportModel(*ency, R"json({"definitions": [{"type": 178, "name": "Ship"}, {"type": 178, "name": "A.B"}],
    "diagrams": [{"type": 155, "name": "D", "symbols": [
      {"type": 596, "name": "Ship", "definition": null},
      {"type": 596, "name": "Shipping", "definition": "Ship"},
      {"type": 596, "name": "ab", "definition": "\"A.B\""},
      {"type": 596, "name": "A.B"}]}]})json", "m.json");
  auto d = Dgm(*ency, "D", 155);
  Long ship = Def(*ency, "Ship", 178)->ddid(), ab = Def(*ency, "A.B", 178)->ddid();
  // A Business Service called "Ship" exists, so without the explicit null this symbol would have
  // been attached to it by name.
  EXPECT_THROW(Sym(*d, "Ship", 596)->definition(), platform::AutomationError);
  EXPECT_EQ(Sym(*d, "Shipping", 596)->definition()->ddid(), ship);
  // A "definition" entry is read as a qualified name, in which a dot separates parts. A name that
  // holds a dot therefore has to be quoted, as "A.B" is in the file.
  EXPECT_EQ(Sym(*d, "ab", 596)->definition()->ddid(), ab);
  // With no "definition" entry the symbol's name is taken as it stands, so the dot in A.B needs no
  // quotes here.
  EXPECT_EQ(Sym(*d, "A.B", 596)->definition()->ddid(), ab);
}

// A second file refers to objects the first one wrote. Its references must find those instead of
// creating doubles, and must also find "Bill", which the second file itself adds.
TEST_F(ModelImport, ReferencesReachDefinitionsAlreadyInTheEncyclopedia) {
  ImportModel(*ency, kOrderModel, "m.json");
  ImportStats stats = ImportModel(*ency, R"json({"definitions": [
      {"type": 147, "name": "Bill", "lists": {"Inputs": ["Order", "Invoice"]}},
      {"type": 143, "name": "MatrixCell", "lists": {"RowDefinition": ["Take Order"], "ColumnDefinition": ["Invoice"]}},
      {"type": 143, "name": "MatrixCell", "lists": {"RowDefinition": ["Bill"], "ColumnDefinition": ["Order"]}}],
    "diagrams": [{"type": 157, "name": "BIS view", "symbols": [{"type": 601, "name": "Take Order"}]}]})json",
                                  "second.json");
  EXPECT_EQ(stats.definitions, 3);  // nothing created for the entries
  // Still only "Order" and "Invoice" of type 144, the two the first import created.
  EXPECT_EQ(ency->GetFilteredDefinitions("", 144)->Count(), 2);
  EXPECT_EQ(Def(*ency, "Bill", 147)->GetProperty("Inputs"), "Order,Invoice");
  EXPECT_NE(Def(*ency, "Take Order.Invoice.MatrixCell", 143), nullptr);
  EXPECT_NE(Def(*ency, "Bill.Order.MatrixCell", 143), nullptr);
  auto sym = Sym(*Dgm(*ency, "BIS view", 157), "Take Order", 601);
  // The symbol type decides which definition type a name is looked up in: 601 attaches to the
  // Business Information Service "Take Order" (147), where 596 in the order model attached to the
  // Business Service (178) of the same name.
  EXPECT_EQ(sym->definition()->ddid(), Def(*ency, "Take Order", 147)->ddid());
}

// Creating a keyed definition counts as a change to each definition it uses as a key, because they
// gain a referrer. Anything that relies on the change counters to notice this depends on the
// import moving them too.
TEST_F(ModelImport, AKeyedDefinitionMadeMovesTheChangeCountersOfTheDefinitionsThatKeyIt) {
  ImportModel(*ency, kOrderModel, "m.json");
  const Long takeOrder = Def(*ency, "Take Order", 147)->ddid();
  const Long invoice = Def(*ency, "Invoice", 144)->ddid();
  const Long order = Def(*ency, "Order", 144)->ddid();
  auto changes = [&](Long d) { return ency->store().GetObject(d)->changes; };
  // The counters are read before the second import and compared relative to that, since the first
  // import has already moved them by amounts this test doesn't care about.
  const auto before = std::make_tuple(changes(takeOrder), changes(invoice), changes(order));
  ImportModel(*ency, R"json({"definitions": [
      {"type": 143, "name": "MatrixCell", "lists": {"RowDefinition": ["Take Order"], "ColumnDefinition": ["Invoice"]}}]})json",
              "cell.json");
  // One new cell moves each of its two keys by exactly 1. "Order" keys only the older cell, so its
  // counter must stay put.
  EXPECT_EQ(changes(takeOrder), std::get<0>(before) + 1);
  EXPECT_EQ(changes(invoice), std::get<1>(before) + 1);
  EXPECT_EQ(changes(order), std::get<2>(before)) << "a definition that keys nothing new is left as it was";
}

// The first definition refers to others that stand after it, so list entries can't be resolved in
// a single pass in file order. "Depot" is a key target given last, while "Shop" is given nowhere
// and has to be created.
TEST_F(ModelImport, KeyedEntriesResolveByQualifiedNameOrNamePartAndKeyTargetsMayComeLater) {
  ImportModel(*ency, R"json({"definitions": [
      {"type": 173, "name": "PB", "lists": {"From Physical Business Component": ["Shop"],
        "To Physical Business Component": ["Depot"],
        "Comprises Logical Component Contract": ["Sales.\"Log.istics\".Link", "Other"]}},
      {"type": 159, "name": "Link", "lists": {"From Logical Business Component": ["Sales"],
        "To Logical Business Component": ["Log.istics"]}},
      {"type": 159, "name": "Other", "lists": {"From Logical Business Component": ["Sales"],
        "To Logical Business Component": ["Sales"]}},
      {"type": 169, "name": "Depot"}]})json", "m.json");
  auto pb = Def(*ency, "Shop.Depot.PB", 173);
  ASSERT_NE(pb, nullptr);
  // Both spellings of an entry end up as full names. Sales."Log.istics".Link was already
  // qualified, with quotes around the part that holds a dot; the bare name part "Other" matches
  // one definition and reads back as Sales.Sales.Other.
  EXPECT_EQ(pb->GetProperty("Comprises Logical Component Contract"), "Sales.\"Log.istics\".Link,Sales.Sales.Other");
  EXPECT_NE(Def(*ency, "Shop", 169), nullptr);  // created for the key entry
}

// Leaving out all key lists is allowed and gives a definition whose name is just its name part.
// Giving one key list and not the other is refused, as the "key list missing" case of kBadModels
// shows.
TEST_F(ModelImport, AKeyedDefinitionWithoutKeysIsImportedIncomplete) {
  ImportModel(*ency, R"json({"definitions": [{"type": 143, "name": "Loose", "properties": {"Description": "Get"}}]})json",
              "m.json");
  auto cell = Def(*ency, "Loose", 143);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->Name(), "Loose");
  EXPECT_EQ(cell->GetProperty("RowDefinition"), "");
}

// Chains of keys: a definition can't be named until its keys are, and those may be keyed
// themselves. For Q the import has to settle Zed, then Zed.Order.Cell, then Q, although the file
// gives them as Cell, Q, Zed.
TEST_F(ModelImport, KeysMayBeKeyedDefinitionsThatComeLaterInTheFile) {
  // Adds a type whose key points at another keyed type, 143, so that a key is itself a name of
  // several parts.
  ASSERT_TRUE(ency->MergeMetamodel(R"xml(<Metamodel name="t">
      <DefinitionType number="900" name="Pair">
        <Property name="Of" edit="List" target="143" key="true"/>
      </DefinitionType></Metamodel>)xml",
                                   "t.xml"));
  // P's key comes later; Q's comes earlier but is named only once Zed, its own
  // key, is written.
  ImportModel(*ency, R"json({"definitions": [
      {"type": 900, "name": "P", "lists": {"Of": ["Take Order.Order.MatrixCell"]}},
      {"type": 143, "name": "MatrixCell", "lists": {"RowDefinition": ["Take Order"], "ColumnDefinition": ["Order"]}},
      {"type": 143, "name": "Cell", "lists": {"RowDefinition": ["Zed"], "ColumnDefinition": ["Order"]}},
      {"type": 900, "name": "Q", "lists": {"Of": ["Zed.Order.Cell"]}},
      {"type": 147, "name": "Zed"}]})json",
              "m.json");
  auto p = Def(*ency, "P", 900), q = Def(*ency, "Q", 900);
  ASSERT_TRUE(p && q);
  // A key that contains dots is quoted as a whole when it becomes part of another name, so P's
  // name has two parts and not four. As a list entry, in the next check, the same name stands
  // unquoted.
  EXPECT_EQ(p->Name(), "\"Take Order.Order.MatrixCell\".P");
  EXPECT_EQ(p->GetProperty("Of"), "Take Order.Order.MatrixCell");
  EXPECT_EQ(q->Name(), "\"Zed.Order.Cell\".Q");
}

// JSON true is stored as "T" and 2.5 as "2.5", the same texts the object model uses. This holds
// for Boolean and number properties only; a JSON number for a text property is refused, as the
// "property not a text" case shows.
TEST_F(ModelImport, ValuesOfBooleanAndNumberPropertiesMayBeJsonValues) {
  ImportModel(*ency, R"json({"definitions": [
      {"type": 143, "name": "C", "properties": {"Intersection?": true}},
      {"type": 676, "name": "Cost", "properties": {"Rating": 2.5}}]})json", "m.json");
  EXPECT_EQ(Def(*ency, "C", 143)->GetProperty("Intersection?"), "T");
  EXPECT_EQ(Def(*ency, "Cost", 676)->GetProperty("Rating"), "2.5");
}

// One refused import. The ddids in the messages (3, 4 and 6) are those the order model gets in a
// new encyclopedia, so adding or reordering objects in kOrderModel, or changing the order in which
// an import creates them, means updating these messages as well.
struct BadModel {
  // Names the case in the trace when a check fails; it has no effect on the import.
  const char* what;
  // The model text. Some cases are written as ordinary strings with \n in them because their
  // message reports a line, and the break has to be where it is.
  const char* text;
  // The whole message, compared exactly. Columns count characters and not bytes: in the syntax
  // error case the two-byte \xC3\x84 takes one column, which puts the stray x at column 33. At the
  // end of input the column is one past the last character, 18 for a text of 17.
  const char* message;
};

// Each bad model is imported into an encyclopedia that holds the order model;
// the import must raise the message and change nothing.
const BadModel kBadModels[] = {
    {"syntax error", "{\"definitions\": [\n  {\"type\": 147, \"name\": \"\xC3\x84rger\" x}\n]}",
     "m.json: line 2, column 33: syntax error while parsing object - invalid literal; last read: '\"\xC3\x84rger\" x'; "
     "expected '}'"},
    {"end of input", "{\"definitions\": [", "m.json: line 1, column 18: syntax error while parsing value - unexpected "
                                             "end of input; expected '[', '{', or a literal"},
    {"not an object", "[]", "m.json: the model must be a JSON object"},
    {"unknown top-level field", R"({"definitions": [], "colours": 1})", "m.json: unknown top-level field \"colours\""},
    {"definitions not a list", R"({"definitions": {}})", "m.json: \"definitions\" must be a list"},
    {"definition not an object", R"({"definitions": [{"type": 178, "name": "A"}, 7]})",
     "m.json: definitions[1] must be an object"},
    {"unknown field", R"({"definitions": [{"type": 178, "name": "A"}, {"type": 147, "name": "Take", "colour": "red"}]})",
     "m.json: definitions[1] \"Take\": unknown field \"colour\""},
    {"missing type", R"({"definitions": [{"name": "A"}]})", "m.json: definitions[0] \"A\": \"type\" is missing"},
    {"type neither a number nor a name", R"({"definitions": [{"type": 1.5, "name": "A"}]})",
     "m.json: definitions[0] \"A\": \"type\" must be a type number or name"},
    {"type name not in the metamodel", R"({"definitions": [{"type": "Business Colour", "name": "A"}]})",
     "m.json: definitions[0] \"A\": \"Business Colour\" is not a definition type"},
    {"symbol type name not in the metamodel", R"({"diagrams": [{"type": "BIS Interaction Model", "name": "D", "symbols": [{"id": "a", "type": "Cloud"}]}]})",
     "m.json: diagrams[0] \"D\" symbols[0] (id \"a\"): \"Cloud\" is not a symbol type"},
    {"missing name", R"({"definitions": [{"type": 147}]})", "m.json: definitions[0]: \"name\" is missing"},
    {"unknown definition type", R"({"definitions": [{"type": 999, "name": "A"}]})",
     "m.json: definitions[0] \"A\": 999 is not a definition type"},
    {"property not in the type", R"({"definitions": [{"type": 147, "name": "A", "properties": {"Colour": "red"}}]})",
     "m.json: definitions[0] \"A\": Business Information Service has no property \"Colour\""},
    {"list under properties", R"({"definitions": [{"type": 147, "name": "A", "properties": {"Inputs": "Order"}}]})",
     "m.json: definitions[0] \"A\": \"Inputs\" is a list property; give its entries under \"lists\""},
    {"text property under lists", R"({"definitions": [{"type": 147, "name": "A", "lists": {"Reference": ["x"]}}]})",
     "m.json: definitions[0] \"A\": \"Reference\" is not a list property"},
    {"list of non-names", R"({"definitions": [{"type": 147, "name": "A", "lists": {"Inputs": "Order"}}]})",
     "m.json: definitions[0] \"A\": list \"Inputs\" must be a list of names"},
    {"property not a text", R"({"definitions": [{"type": 147, "name": "A", "properties": {"Reference": 7}}]})",
     "m.json: definitions[0] \"A\": property \"Reference\" must be a text"},
    {"bad Boolean", R"({"definitions": [{"type": 143, "name": "C", "properties": {"Intersection?": "Y"}}]})",
     "m.json: definitions[0] \"C\": \"Intersection?\" takes T or F, not \"Y\""},
    {"bad number", R"({"definitions": [{"type": 676, "name": "C", "properties": {"Rating": "high"}}]})",
     "m.json: definitions[0] \"C\": \"Rating\" takes a number, not \"high\""},
    {"name field", R"({"definitions": [{"type": 178, "name": "A", "fields": {"12": "B"}}]})",
     "m.json: definitions[0] \"A\": field 12 holds the name and cannot be set"},
    {"bad field number", R"({"definitions": [{"type": 178, "name": "A", "fields": {"x1": "B"}}]})",
     "m.json: definitions[0] \"A\": field number \"x1\" is not a whole number"},
    {"empty list entry", R"({"definitions": [{"type": 147, "name": "A", "lists": {"Inputs": ["Order", ""]}}]})",
     "m.json: definitions[0] \"A\": list \"Inputs\" holds an empty name"},
    {"unresolvable keyed entry",
     R"({"definitions": [{"type": 173, "name": "A", "lists": {"Comprises Logical Component Contract": ["X.Y.Z"]}}]})",
     "m.json: definitions[0] \"A\": list \"Comprises Logical Component Contract\": \"X.Y.Z\" names no LB Service "
     "Contract Line"},
    {"key list with two entries",
     R"({"definitions": [{"type": 143, "name": "C", "lists": {"RowDefinition": ["Take Order", "B"], "ColumnDefinition": ["Order"]}}]})",
     "m.json: definitions[0] \"C\": key list \"RowDefinition\" must hold exactly one entry"},
    {"key list missing", R"({"definitions": [{"type": 143, "name": "C", "lists": {"RowDefinition": ["Take Order"]}}]})",
     "m.json: definitions[0] \"C\": key list \"ColumnDefinition\" must hold exactly one entry"},
    {"duplicate in the file", R"({"definitions": [{"type": 178, "name": "Ship"}, {"type": 144, "name": "Ship"}, {"type": 178, "name": "Ship"}]})",
     "m.json: definitions[2] \"Ship\": Business Service \"Ship\" is given twice (also definitions[0] \"Ship\")"},
    {"already in the encyclopedia", R"({"definitions": [{"type": 147, "name": "Take Order"}]})",
     "m.json: definitions[0] \"Take Order\": Business Information Service \"Take Order\" exists already (ddid 3)"},
    {"keyed duplicate in the file",
     R"({"definitions": [{"type": 143, "name": "M", "lists": {"RowDefinition": ["R"], "ColumnDefinition": ["C"]}},
                         {"type": 143, "name": "M", "lists": {"RowDefinition": ["R"], "ColumnDefinition": ["C"]}}]})",
     "m.json: definitions[1] \"M\": Matrix Cell R.C.M is given twice (also definitions[0] \"M\")"},
    {"keyed already in the encyclopedia",
     R"({"definitions": [{"type": 143, "name": "MatrixCell", "lists": {"RowDefinition": ["Take Order"], "ColumnDefinition": ["Order"]}}]})",
     "m.json: definitions[0] \"MatrixCell\": Matrix Cell Take Order.Order.MatrixCell exists already (ddid 4)"},
    {"unknown diagram type", R"({"diagrams": [{"type": 999, "name": "D"}]})",
     "m.json: diagrams[0] \"D\": 999 is not a diagram type"},
    {"diagram already in the encyclopedia", R"({"diagrams": [{"type": 155, "name": "Order Handling"}]})",
     "m.json: diagrams[0] \"Order Handling\": BS Interaction Model \"Order Handling\" exists already (ddid 6)"},
    {"symbols not a list", R"({"diagrams": [{"type": 155, "name": "D", "symbols": {}}]})",
     "m.json: diagrams[0] \"D\": \"symbols\" must be a list"},
    {"unknown symbol field", R"({"diagrams": [{"type": 155, "name": "D", "symbols": [{"id": "a", "type": 596, "colour": 1}]}]})",
     "m.json: diagrams[0] \"D\" symbols[0] (id \"a\"): unknown field \"colour\""},
    {"unknown symbol type", R"({"diagrams": [{"type": 155, "name": "D", "symbols": [{"type": 596}, {"type": 999}]}]})",
     "m.json: diagrams[0] \"D\" symbols[1]: 999 is not a symbol type"},
    {"duplicate symbol id", R"({"diagrams": [{"type": 155, "name": "D", "symbols": [{"id": "a", "type": 596}, {"id": "a", "type": 596}]}]})",
     "m.json: diagrams[0] \"D\" symbols[1] (id \"a\"): the id \"a\" is taken by symbols[0]"},
    {"from names no symbol", R"({"diagrams": [{"type": 155, "name": "D", "symbols": [{"id": "a", "type": 596}, {"id": "c", "type": 597, "from": "a", "to": "x"}]}]})",
     "m.json: diagrams[0] \"D\" symbols[1] (id \"c\"): \"to\" \"x\" names no symbol of this diagram"},
    {"from on a node", R"({"diagrams": [{"type": 155, "name": "D", "symbols": [{"id": "a", "type": 596}, {"id": "b", "type": 596, "from": "a"}]}]})",
     "m.json: diagrams[0] \"D\" symbols[1] (id \"b\"): \"from\" is for lines, and Business Service symbols are not lines"},
    {"parent cycle", R"({"diagrams": [{"type": 160, "name": "D", "symbols": [{"id": "a", "type": 616, "parent": "b"}, {"id": "b", "type": 607, "parent": "a"}]}]})",
     "m.json: diagrams[0] \"D\" symbols[0] (id \"a\"): its \"parent\" chain comes back to it"},
    {"named definition missing", R"({"diagrams": [{"type": 155, "name": "D", "symbols": [{"type": 596, "definition": "Nobody"}]}]})",
     "m.json: diagrams[0] \"D\" symbols[0]: \"definition\" \"Nobody\" names no Business Service"},
    {"child missing", R"({"diagrams": [{"type": 155, "name": "D", "symbols": [{"type": 596, "child": {"name": "E", "type": 157}}]}]})",
     "m.json: diagrams[0] \"D\" symbols[0]: \"child\" names no BIS Interaction Model \"E\""},
    // One key twice in one object would leave one of its values unread.
    {"key twice in a definition", "{\"definitions\": [\n  {\"type\": 147,\n   \"type\": 144, \"name\": \"A\"}]}",
     "m.json: line 3: \"type\" is given twice in one object"},
    {"key twice in properties",
     "{\"definitions\": [{\"type\": 147, \"name\": \"A\",\n  \"properties\": {\"Reference\": \"a\", \"Reference\": \"b\"}}]}",
     "m.json: line 2: \"Reference\" is given twice in one object"},
    {"top-level key twice", "{\"definitions\": [],\n\"diagrams\": [],\n\"definitions\": []}",
     "m.json: line 3: \"definitions\" is given twice in one object"},
    {"key twice in a diagram", "{\"diagrams\": [{\"type\": 155, \"name\": \"D\",\n \"name\": \"E\"}]}",
     "m.json: line 2: \"name\" is given twice in one object"},
    {"key twice in a symbol", "{\"diagrams\": [{\"type\": 155, \"name\": \"D\", \"symbols\": [\n{\"type\": 596, \"x\": 1, \"x\": 2}]}]}",
     "m.json: line 2: \"x\" is given twice in one object"},
    // Names that report results could not carry are refused where they enter.
    {"NUL in a name", R"({"definitions": [{"type": 144, "name": "a\u0000b"}]})",
     "m.json: definitions[0] \"a\\u0000b\": \"name\" holds the character U+0000, which names cannot hold"},
    {"control character in a list entry", R"({"definitions": [{"type": 147, "name": "A", "lists": {"Inputs": ["x\u0001"]}}]})",
     "m.json: definitions[0] \"A\": list \"Inputs\": \"x\\u0001\" holds the character U+0001, which names cannot hold"},
    {"control character in a diagram name", R"({"diagrams": [{"type": 155, "name": "D\u001f"}]})",
     "m.json: diagrams[0] \"D\\u001f\": \"name\" holds the character U+001F, which names cannot hold"},
    {"control character in a symbol name", R"({"diagrams": [{"type": 155, "name": "D", "symbols": [{"type": 596, "name": "\u0007"}]}]})",
     "m.json: diagrams[0] \"D\" symbols[0]: \"name\" holds the character U+0007, which names cannot hold"},
};

// All cases run against one encyclopedia, so something left behind by one of them also fails the
// cases after it. The first failing trace is the one to look at.
TEST_F(ModelImport, ABadModelRaisesItsMessageAndChangesNothing) {
  ImportModel(*ency, kOrderModel, "m.json");
  // The export holds ddids, lock state, lists and symbols, so comparing it whole also catches a
  // definition that was created for a list entry before the error was found.
  const std::string before = ExportModel(*ency);
  for (const BadModel& bad : kBadModels) {
    SCOPED_TRACE(bad.what);
    // Non-fatal checks, so one run reports every case whose message changed.
    EXPECT_EQ(ImportError(*ency, bad.text), bad.message);
    EXPECT_EQ(ExportModel(*ency), before);
  }
}

// A store that fails its nth write.
class FailingStore final : public Store {
 public:
  // Takes over the real store. failAt counts from 1: with 1 the first write fails, and a number
  // above the count of writes means nothing fails.
  FailingStore(std::unique_ptr<Store> s, long failAt) : s_(std::move(s)), failAt_(failAt) {}
  // Tells the test whether the fault was reached. The test loop ends on the first run where it
  // stays false.
  bool fired = false;

  // Transaction calls pass straight through and aren't counted. Rollback above all must reach the
  // real store, since undoing the earlier writes is what the test checks.
  void Begin() override { s_->Begin(); }
  void Commit() override { s_->Commit(); }
  void Rollback() override { s_->Rollback(); }
  // The comma operator runs Write() first, so an injected failure is thrown before the real store
  // sees the call: the nth write doesn't happen at all. The value returned is that of the
  // right-hand call. The other counted methods work the same way.
  Long InsertObject(const ObjectRow& r) override { return Write(), s_->InsertObject(r); }
  void InsertObjectAt(const ObjectRow& r) override { Write(), s_->InsertObjectAt(r); }
  // Reads are forwarded without counting, so failAt numbers changes only and doesn't shift when
  // the import looks something up once more.
  std::optional<ObjectRow> GetObject(Long d) override { return s_->GetObject(d); }
  void UpdateObject(const ObjectRow& r) override { Write(), s_->UpdateObject(r); }
  // Returns a value like a read, but it is counted as a write.
  std::int64_t Touch(Long d) override { return Write(), s_->Touch(d); }
  bool OwnChanges(Long d, std::int64_t read, std::int64_t now) override { return s_->OwnChanges(d, read, now); }
  void DeleteObject(Long d) override { Write(), s_->DeleteObject(d); }
  std::vector<ObjectRow> FindAll(Long c, Long t) override { return s_->FindAll(c, t); }
  std::vector<ObjectRow> AllObjects() override { return s_->AllObjects(); }
  std::vector<ObjectRow> FindByPart(Long c, Long t, const std::string& p) override { return s_->FindByPart(c, t, p); }
  std::vector<ObjectRow> FindByIdent(Long c, Long t, const std::string& i) override { return s_->FindByIdent(c, t, i); }
  Long CountOfType(Long c, Long t) override { return s_->CountOfType(c, t); }
  std::optional<std::string> GetProperty(Long d, const std::string& n) override { return s_->GetProperty(d, n); }
  void SetProperty(Long d, const std::string& n, const std::string& v) override { Write(), s_->SetProperty(d, n, v); }
  std::vector<std::pair<std::string, std::string>> Properties(Long d) override { return s_->Properties(d); }
  std::vector<ObjectRow> GetList(Long d, const std::string& p) override { return s_->GetList(d, p); }
  void SetList(Long d, const std::string& p, const std::vector<Long>& t) override { Write(), s_->SetList(d, p, t); }
  void InsertList(Long d, const std::string& p, const std::vector<Long>& t) override { Write(), s_->InsertList(d, p, t); }
  std::vector<std::pair<std::string, std::vector<Long>>> Lists(Long d) override { return s_->Lists(d); }
  std::vector<ObjectRow> Referrers(Long d) override { return s_->Referrers(d); }
  std::vector<ObjectRow> Referenced(Long d) override { return s_->Referenced(d); }
  std::optional<std::string> GetField(Long d, Long n) override { return s_->GetField(d, n); }
  void SetField(Long d, Long n, const std::string& v) override { Write(), s_->SetField(d, n, v); }
  void DeleteField(Long d, Long n) override { Write(), s_->DeleteField(d, n); }
  void DeleteProperty(Long d, const std::string& n) override { Write(), s_->DeleteProperty(d, n); }
  std::vector<std::pair<Long, std::string>> Fields(Long d) override { return s_->Fields(d); }
  void InsertSymbol(Long d, const SymbolRow& r) override { Write(), s_->InsertSymbol(d, r); }
  std::optional<SymbolRow> GetSymbol(Long d) override { return s_->GetSymbol(d); }
  void UpdateSymbol(Long d, const SymbolRow& r) override { Write(), s_->UpdateSymbol(d, r); }
  std::vector<ObjectRow> SymbolsOf(Long d, Long t, const std::string& n) override { return s_->SymbolsOf(d, t, n); }
  std::vector<ObjectRow> ChildSymbols(Long p) override { return s_->ChildSymbols(p); }
  Long CountSymbols(Long d, Long t) override { return s_->CountSymbols(d, t); }
  std::vector<ObjectRow> SymbolsOfDefinition(Long d) override { return s_->SymbolsOfDefinition(d); }
  bool FileExists(const std::string& n) override { return s_->FileExists(n); }
  std::optional<std::string> ReadFile(const std::string& n) override { return s_->ReadFile(n); }
  // File and metadata writes pass through uncounted, so no fault is injected into them; the
  // numbering covers objects, properties, lists, fields, symbols and the ddid floor. A new Store
  // method that changes model content needs a Write() call to be part of the fault test.
  void WriteFile(const std::string& n, const std::string& c) override { s_->WriteFile(n, c); }
  bool DeleteFile(const std::string& n) override { return s_->DeleteFile(n); }
  std::vector<std::string> Files() override { return s_->Files(); }
  std::optional<std::string> GetMeta(const std::string& k) override { return s_->GetMeta(k); }
  void SetMeta(const std::string& k, const std::string& v) override { s_->SetMeta(k, v); }
  std::vector<std::string> MetaKeys() override { return s_->MetaKeys(); }
  Long LastDdid() override { return s_->LastDdid(); }
  void KeepDdidsAbove(Long d) override { Write(), s_->KeepDdidsAbove(d); }

 private:
  // Compares for equality, so the fault happens once. With failAt 3, writes 1 and 2 go through,
  // the third throws, and a fourth would go through again, which lets any work after the failure
  // reach the store.
  void Write() {
    if (++writes_ == failAt_) {
      fired = true;
      throw StoreError(SQLITE_IOERR, "disk I/O error (injected)");
    }
  }
  std::unique_ptr<Store> s_;
  long failAt_;
  // Counts from the creation of the wrapper, not from the start of the import.
  long writes_ = 0;
};

// Repeats one import with the fault at write 1, then 2, and so on, reopening the file each time,
// until a run gets through without meeting the fault. After each failed run the file must export
// exactly as before.
TEST(ModelImportFaults, AFailedWriteAnywhereInAnImportLeavesTheOldContent) {
  TempDir dir;
  const std::string path = dir.File("f.ency");
  // The temporary encyclopedia is gone at the end of this statement, so the file isn't held open
  // when the next line opens it.
  ImportModel(*testing::NewEncyclopedia(path), kOrderModel, "m.json");
  const std::string before = ExportModel(*EncyclopediaImpl::Open(path));
  // Chosen to pass through many kinds of write: "Fee" is created for a list entry, the cell is
  // keyed by two definitions new to the file, and the diagram brings a property, an attached
  // symbol, a line and a field.
  const std::string second = R"json({"definitions": [{"type": 147, "name": "Bill", "lists": {"Inputs": ["Order", "Fee"]}},
      {"type": 143, "name": "MatrixCell", "lists": {"RowDefinition": ["Bill"], "ColumnDefinition": ["Fee"]}}],
    "diagrams": [{"type": 155, "name": "More", "properties": {"Author": "bob"}, "symbols": [
      {"id": "a", "type": 596, "name": "Take Order"}, {"type": 597, "from": "a", "to": "a", "fields": {"1": "x"}}]}]})json";
  // Declared outside the loop because its final value is checked afterwards.
  long n = 1;
  for (;; ++n) {
    // Stops the test if the fault is met in each round, for example because an import keeps
    // writing without end.
    ASSERT_LT(n, 500) << "the import kept failing";
    auto store = std::make_unique<FailingStore>(OpenSqliteStore(path), n);
    // Taken before the pointer is moved into the encyclopedia. The object itself stays where it
    // is, so the reference holds until ency is reset, and fired must be read before that.
    FailingStore& failing = *store;
    auto ency = std::make_shared<EncyclopediaImpl>(std::move(store), path);
    // The encyclopedia is built directly on the wrapped store here, so the metamodel kept in the
    // file is merged by hand before the import needs its types.
    ASSERT_TRUE(ency->MergeMetamodel(*failing.GetMeta("metamodel"), path));
    try {
      ImportModel(*ency, second, "second.json");
    } catch (const StoreError& e) {
      // The store's own error has to come out unchanged. The round doesn't insist on an exception:
      // if one were swallowed, fired would still be true and the export comparison would decide.
      EXPECT_EQ(std::string(e.what()), "disk I/O error (injected)");
    }
    // No fault was met, so n is past the last counted write and this import went through. Its
    // content stays in the file for the last check.
    if (!failing.fired) break;
    // Closes the failed encyclopedia first, so the comparison reads what is in the file and not
    // what the old object still holds in memory.
    ency.reset();
    EXPECT_EQ(ExportModel(*EncyclopediaImpl::Open(path)), before) << "failed at write " << n;
  }
  // Guards against a loop that ends too early: if no writes were counted, n would still be 1 here.
  // The final n is one more than the number of writes that were made to fail.
  EXPECT_GT(n, 10);  // every one of the import's writes failed once
  EXPECT_NE(Def(*EncyclopediaImpl::Open(path), "Bill.Fee.MatrixCell", 143), nullptr);
}

TEST(ModelImportFaults, TwoImportsOfOneFileAtOnceWriteItOnce) {
  // The other import runs and commits at the moment this one takes its first
  // transaction: either the other's objects are seen by this one's checks, or
  // this one holds the write lock until it has written; never both written.
  TempDir dir;
  const std::string path = dir.File("f.ency");
  // Creates the file and closes it at once; both imports then open it for themselves.
  testing::NewEncyclopedia(path).reset();
  struct Racing final : testing::ForwardingStore {
    using ForwardingStore::ForwardingStore;
    // Runs once, just before the first transaction starts.
    std::function<void()> atBegin;
    void Begin() override {
      // The exchange empties atBegin before running it, so later transactions don't start the
      // other import again. The other import commits completely before the line below begins this
      // one's transaction.
      if (auto run = std::exchange(atBegin, nullptr)) run();
      ForwardingStore::Begin();
    }
  };
  auto racing = std::make_unique<Racing>(OpenSqliteStore(path));
  // Opens the same path with a store of its own, so the two imports share nothing but the file. It
  // has to be set before racing is moved away below.
  racing->atBegin = [&] { ImportModel(*EncyclopediaImpl::Open(path), kOrderModel, "other.json"); };
  auto ency = EncyclopediaImpl::Open(std::move(racing), path);
  const std::string error = ImportError(*ency, kOrderModel);
  // The refusal names ddid 3, the object the other import wrote. This shows that the check for
  // existing objects reads the state inside the transaction and not one from before it.
  EXPECT_EQ(error, "m.json: definitions[0] \"Take Order\": Business Information Service \"Take Order\" exists already (ddid 3)");
  ency.reset();
  auto check = EncyclopediaImpl::Open(path);
  EXPECT_EQ(check->GetFilteredDefinitions("Take Order", 147)->Count(), 1);
  EXPECT_EQ(check->GetFilteredDiagrams("Order Handling", 155)->Count(), 1);
  // The order model has two symbols of type 596, "Take Order" and "Bill Customer"; a second
  // writing would make it four.
  EXPECT_EQ(check->store().CountOfType(host::kClassSymbol, 596), 2);
}

// Exports a model with awkward content, imports it into an empty encyclopedia and exports that
// again. Ids are left out of the comparison because the first encyclopedia was built in another
// order than an import creates things.
TEST(ModelExport, ReimportingAnExportGivesTheSameExportApartFromTheIds) {
  TempDir dir;
  auto first = testing::NewEncyclopedia(dir.File("a.ency"));
  ImportModel(*first, kOrderModel, "m.json");
  // Objects made through the object model: a cell created before its key target,
  // a keyed definition between plain ones, quoted names, a child diagram link
  // and line attachment points.
  auto cell = first->CreateDefinition("Late", 143);
  // In a quoted name two quotes stand for one, so this definition is called Late "Row", with the
  // quotes as part of the name.
  auto late = first->CreateDefinition("\"Late \"\"Row\"\"\"", 147);
  auto rows = cell->GetPropertyAsCollection("RowDefinition");
  rows->Add(late);
  rows->setProperty();
  auto cols = cell->GetPropertyAsCollection("ColumnDefinition");
  // Given as plain text with a dot in it, this is one name and not two parts. The export below has
  // to quote it so that it reads back as one.
  cols->Add("Ledger.2024");
  cols->setProperty();
  cell->save();
  first->CreateDefinition("Plain", 154);
  auto child = first->CreateDiagram("Order Handling BIS", 157);
  auto d = Dgm(*first, "Order Handling", 155);
  auto line = Sym(*d, "Order Placed", 597);
  // The row is changed as a copy and written back through the store, which sets the child link,
  // both attachment points and the place in one step. The values include a negative number and a
  // fraction, so that rounding or clamping on the way would show.
  auto row = *first->store().GetSymbol(line->ddid());
  row.child = child->ddid();
  row.hasStart = true;
  row.sx = 301;
  row.sy = -4;
  row.hasEnd = true;
  row.ex = 480;
  row.ey = 170;
  row.x = 12.25;
  first->store().UpdateSymbol(line->ddid(), row);
  line->setProperty("Note", "a line");

  const std::string exported = ExportModel(*first);
  // The export gives a keyed definition's name part alone; its keys stand under "lists". Writing
  // the full name here would put the keys into the name a second time on import.
  EXPECT_NE(exported.find(R"("name":"Late","properties":{},"type":143)"), std::string::npos) << exported;
  // Lists are sorted by property name, so the column comes before the row although the row is the
  // first part of the identity.
  EXPECT_NE(exported.find(R"("lists":{"ColumnDefinition":["\"Ledger.2024\""],"RowDefinition":["\"Late \"\"Row\"\"\""]})"),
            std::string::npos);
  // The child is given by name and type and not by ddid, so the link still holds in an
  // encyclopedia where the ids differ.
  EXPECT_NE(exported.find(R"("child":{"name":"Order Handling BIS","type":157})"), std::string::npos);
  EXPECT_NE(exported.find(R"("end":{"x":480,"y":170})"), std::string::npos);
  EXPECT_NE(exported.find(R"("x":12.25)"), std::string::npos);

  auto second = testing::NewEncyclopedia(dir.File("b.ency"));
  ImportModel(*second, exported, "export.json");
  const std::string again = ExportModel(*second);
  EXPECT_EQ(WithoutDdids(again), WithoutDdids(exported));
  // Shows that the import built the identity from the resolved keys, row first, with both parts
  // quoted: one holds quotes and the other a dot.
  EXPECT_NE(Def(*second, "\"Late \"\"Row\"\"\".\"Ledger.2024\".Late", 143), nullptr);  // its identity follows its keys
}

// Pins the exact layout, so exports of a slightly changed model differ in few lines. Each
// definition and each symbol has its own line, and lists without entries stay on one line.
TEST(ModelExport, WritesOneObjectALineWithSortedKeys) {
  TempDir dir;
  auto e = testing::NewEncyclopedia(dir.File("a.ency"));
  EXPECT_EQ(ExportModel(*e), "{\n  \"definitions\": [],\n  \"diagrams\": []\n}\n");
  ImportModel(*e, R"json({"definitions": [{"type": 178, "name": "Ship", "properties": {"Reference": "R", "Description": "D"}}],
    "diagrams": [{"type": 155, "name": "D", "symbols": [{"id": "x", "type": 596, "name": "Ship", "x": 130, "y": 70}]}]})json",
              "m.json");
  // The symbol's id "x" isn't kept: exported ids follow the position in the diagram, so the first
  // is "s1". The size 120 by 60 wasn't in the file and comes from the symbol type, and
  // "Description" now stands before "Reference" because keys are sorted.
  EXPECT_EQ(ExportModel(*e),
            "{\n"
            "  \"definitions\": [\n"
            "    {\"checkedOutBy\":\"\",\"ddid\":1,\"frozenBy\":\"\",\"lists\":{},\"lock\":0,\"name\":\"Ship\","
            "\"properties\":{\"Description\":\"D\",\"Reference\":\"R\"},\"type\":178}\n"
            "  ],\n"
            "  \"diagrams\": [\n"
            "    {\"checkedOutBy\":\"\",\"ddid\":2,\"frozenBy\":\"\",\"lock\":0,\"name\":\"D\",\"properties\":{},\"symbols\":[\n"
            "      {\"ddid\":3,\"definition\":\"Ship\",\"h\":60,\"id\":\"s1\",\"name\":\"Ship\",\"type\":596,\"w\":120,"
            "\"x\":130,\"y\":70}\n"
            "    ],\"type\":155}\n"
            "  ]\n"
            "}\n");
}

}  // namespace
}  // namespace orvane
