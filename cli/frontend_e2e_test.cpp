// End-to-end tests of nuvar as people and scripts use it: the table of
// command lines with their exit status and output, model updates through
// import --update, the JSON transcript, --fail-on-error, --quiet, the
// transcript at a terminal (a pseudo-terminal), and the pictures of every
// diagram the demo makes.
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cairo.h>
#include <sqlite3.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "cli/nuvar_process.h"
#include "orvane/testing/store_kinds.h"
#include "orvane/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using orvane::testing::TempDir;
using platform::Long;

// A file that cannot be opened gives an empty string, so a missing output shows up as a failed
// comparison. Binary mode keeps CR LF as it is.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is closed at the end of the statement, so the file is complete before nuvar
// is started on it.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

using nuvar::cli::testing::Result;

// nuvar with a tool home of the test's own.
class Nuvar : public nuvar::cli::testing::NuvarProcess {
 public:
  explicit Nuvar(const TempDir& dir) : NuvarProcess(dir, NUVAR_ADDIN_BUILD_DIR) {}
};

// Two diagrams named alike (of two types), a BIS with its matrix cell locked,
// and a diagram showing that BIS: refreshing it logs an error.
constexpr const char* kModel = R"json({"definitions": [
  {"type": 147, "name": "B", "properties": {"Description": "Books orders"}, "lists": {"Inputs": ["G1", "G2"]}},
  {"type": 143, "name": "MatrixCell", "lists": {"RowDefinition": ["B"], "ColumnDefinition": ["G1"]},
   "properties": {"Intersection?": "F", "Description": ""}, "lock": 1},
  {"type": "Business Service", "name": "Take Order"}],
 "diagrams": [
  {"type": 157, "name": "BIS view", "symbols": [{"id": "b", "type": 601, "name": "B", "x": 200, "y": 100}]},
  {"type": 155, "name": "Same", "symbols": [
    {"id": "t", "type": "Business Service", "name": "Take Order", "x": 200, "y": 100},
    {"id": "n", "type": 4, "name": "Note", "x": 500, "y": 100}]},
  {"type": "BIS Interaction Model", "name": "Same"}]}
)json";

// Each test runs on an encyclopedia file and on a database (../Sqlite, ../Postgres).
class Frontend : public orvane::testing::StoreTest {
 protected:
  // The assertions are fatal ones: if the encyclopedia or the sample model cannot be made, the
  // test's body is not run.
  void SetUp() override {
    ASSERT_EQ(nuvar.Run({"init", ency}).status, 0);
    Write(dir.File("model.json"), kModel);
    Result r = nuvar.Run({"import", ency, dir.File("model.json")});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Looks the object up in a fresh export, definitions first and then diagrams. The type is needed
  // because two diagrams share the name "Same"; 0 means that there is no such object.
  Long DdidOf(const std::string& name, Long type) {
    json m = json::parse(nuvar.Run({"export", ency}).out);
    for (auto& list : {m["definitions"], m["diagrams"]})
      for (auto& o : list)
        if (o["name"] == name && o["type"] == type) return o["ddid"].get<Long>();
    return 0;
  }

  // Members are constructed in the order of declaration, which matters here: nuvar is built from
  // dir, and ency is taken from where.
  TempDir dir;
  Nuvar nuvar{dir};
  orvane::testing::TempLocation where{GetParam(), "m.ency"};
  const std::string ency = where.location();
};

// ------------------------------------------------------------ the table

TEST_P(Frontend, CommandLinesExitWithTheirStatusAndSayWhatTheyDid) {
  // The locked cell is addressed by its ddid, which its rows also expect in the messages. It is
  // read before the table is built, since the arguments and patterns contain it.
  const std::string lockedCell = std::to_string(DdidOf("MatrixCell", 143));
  // One query for several rows: they read it as a file with "@" and the path, and one gets the
  // same text through standard input with "@-".
  Write(dir.File("q.txt"), "TABULAR 1 { WHERE Class = Definition WHERE \"Type Number\" = 147 SELECT \"Name\", \"Description\" }");
  // The rows run from top to bottom on one encyclopedia and build on each other: the queries
  // expect the description that a later row overwrites, and "Same" must be ambiguous for render,
  // run and delete before the last rows remove one of the two diagrams.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;  // regular expressions searched in the outputs ("" : the output is empty)
    // Text for the command's standard input, given by the rows that name "-" or "@-". Importing
    // kModel this way with --update counts 9 unchanged: 3 definitions, 3 diagrams and 3 symbols.
    // G1 and G2 are only named in the file's lists, so they are not counted.
    std::string input = "";
  } cases[] = {
      {{"--version"}, 0, "^nuvar 11\\.4\\.2\\.4\n$", ""},
      {{"frobnicate", ency}, 2, "", "^nuvar: 'frobnicate' is not a nuvar subcommand \\(nuvar --help lists them\\)\n$"},
      {{"import", ency, "-", "--update"}, 0,
       "^Updated from standard input: 0 changed, 9 unchanged, added 0 definitions, 0 diagrams, 0 symbols; deleted 0\n$", "",
       kModel},
      {{"import", ency, "-"}, 2, "",
       "^nuvar: standard input: definitions\\[0\\] \"B\": Business Information Service \"B\" exists already \\(ddid \\d+\\)\n$",
       kModel},
      {{"import", ency, dir.File("model.json"), "--prune"}, 2, "", "^nuvar: --prune needs --update\n$"},
      {{"import", ency, dir.File("none.json")}, 2, "", "^nuvar: " + dir.File("none.json") + ": no such file\n$"},
      {{"init", "/no/such/folder/x.ency"}, 2, "", "^nuvar: /no/such/folder/x.ency: cannot be made: there is no folder /no/such/folder\n$"},
      {{"export", ency, "-o", "-"}, 0, "^\\{\n  \"definitions\": \\[", ""},
      {{"types", "147"}, 0,
       "^definition type 147 \"Business Information Service\"\n  Description +Text\n(.|\n)*  Inputs +List of 144 "
       "Information Object\n",
       ""},
      {{"types", "--definitions", "matrix cell"}, 0,
       "^definition type 143 \"Matrix Cell\", keyed by RowDefinition, ColumnDefinition", ""},
      {{"types", "--symbols", "601"}, 0,
       "^symbol type 601 \"Business Information Service\": node 120 x 60, definition 147 Business Information Service\n$", ""},
      {{"types", "--diagrams"}, 0, "^diagram types\n(.|\n)*\n +155  BS Interaction Model\n", ""},
      {{"types", "--diagrams", "999"}, 2, "", "^nuvar: the metamodel has no diagram type \"999\"\n$"},
      {{"types", "-e", ency, "143"}, 0, "^definition type 143 \"Matrix Cell\"", ""},
      {{"render", ency, "Same"}, 2, "",
       "^nuvar: " + ency + " has 2 diagrams named \"Same\": ddid \\d+ \\(type 155 BS Interaction Model\\), ddid \\d+ "
       "\\(type 157 BIS Interaction Model\\); choose one with --diagram-type\n$"},
      {{"render", ency, "Same", "--diagram-type", "155"}, 0, "^<\\?xml(.|\n)*>Take Order</text>", ""},
      {{"render", ency, "Same", "--diagram-type", "158"}, 2, "",
       "^nuvar: " + ency + " has no diagram named \"Same\" of type 158 ISS Interaction Model\n$"},
      {{"render", ency, "Same", "--diagram-type", "4"}, 2, "",
       "^nuvar: 4 is not a diagram type \\(nuvar types --diagrams lists them\\)\n$"},
      {{"render", ency}, 2, "", "^nuvar: render needs a DIAGRAM, or --all\n$"},
      {{"render", ency, "--all"}, 2, "", "^nuvar: --all needs -o DIR, the folder for the pictures\n$"},
      {{"render", ency, "BIS view", "-o", dir.File("b.png")}, 0, "^wrote " + dir.File("b.png") + "\n$", ""},
      {{"run", ency, "RefreshBIS_IM_Diagram", "--diagram", "Same", "--answer", "No"}, 2, "",
       "^nuvar: " + ency + " has 2 diagrams named \"Same\": .+; choose one with --diagram-type\n$"},
      {{"run", ency, "UpdateBIStoIIM", "--diagram-type", "157"}, 2, "", "^nuvar: --diagram-type needs --diagram\n$"},
      {{"query", ency, "@" + dir.File("q.txt"), "--format", "csv"}, 0, "^Level,Class,Name,Description\r\n1,3,B,Books orders\r\n$", ""},
      {{"query", ency, "@-", "--format", "table"}, 0,
       "^Level  Class  Name  Description\n-----  -----  ----  ------------\n1      3      B     Books orders\n\\(1 row\\)\n$", "",
       Slurp(dir.File("q.txt"))},
      {{"query", ency, "@" + dir.File("q.txt"), "--format", "json"}, 0,
       "^\\[\n  \\{\n    \"class\": 3,\n    \"properties\": \\{\n      \"Description\": \"Books orders\",\n      \"Name\": \"B\"", ""},
      {{"query", ency, "@" + dir.File("q.txt"), "--indent"}, 0, "^<\\?xml.*\\?>\n<OrvReport>\n  <OrvLevel>\n    <OrvItem Class=\"3\">\n", ""},
      {{"query", ency, "@" + dir.File("q.txt"), "--format", "csv", "--indent"}, 2, "", "^nuvar: --indent is for --format xml\n$"},
      {{"query", ency, "x", "--format", "yaml"}, 2, "", "^nuvar: --format: yaml not in \\{"},
      {{"set", ency, "B", "Description", "Takes orders"}, 0,
       "^Business Information Service \"B\" \\(\\d+\\): Description = Takes orders\n$", ""},
      {{"set", ency, "B", "Colour", "red"}, 2, "",
       "^nuvar: Business Information Service \"B\" \\(\\d+\\): Business Information Service has no property \"Colour\" \\(nuvar types 147 lists them\\)\n$"},
      {{"set", ency, lockedCell, "Description", "Get"}, 1, "",
       "^nuvar: Update access not available: Matrix Cell \"B.G1.MatrixCell\" \\(" + lockedCell + "\\) is locked\n$"},
      {{"set", ency, "Nobody", "Description", "x"}, 2, "", "^nuvar: " + ency + " has no definition or diagram named \"Nobody\"\n$"},
      {{"delete", ency, "Same"}, 2, "",
       "^nuvar: " + ency + " has 2 objects named \"Same\": ddid \\d+ \\(type 155 BS Interaction Model\\), ddid \\d+ \\(type "
       "157 BIS Interaction Model\\); give the ddid or --type\n$"},
      {{"delete", ency, "Same", "--type", "157"}, 0, "^Deleted BIS Interaction Model \"Same\" \\(\\d+\\)\n$", ""},
      {{"delete", ency, lockedCell}, 1, "", "^nuvar: Update access not available: Matrix Cell .+ is locked\n$"},
  };
  for (auto& c : cases) {
    std::string shown;
    for (auto& a : c.args) shown += " " + a;
    // The whole command line goes into each failure message, since the checks below are the same
    // for all rows.
    SCOPED_TRACE("nuvar" + shown);
    Result r = nuvar.Run(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // An empty pattern would match any output when searched for, so it is taken as a demand that
    // nothing was printed. This also catches a message that went to the wrong stream.
    if (c.out.empty()) EXPECT_EQ(r.out, "");
    else EXPECT_TRUE(std::regex_search(r.out, std::regex(c.out))) << r.out;
    if (c.err.empty()) EXPECT_EQ(r.err, "");
    else EXPECT_TRUE(std::regex_search(r.err, std::regex(c.err))) << r.err;
  }
  // Checked after the loop because a render row of the table writes this picture; the eight bytes
  // are the PNG signature.
  EXPECT_EQ(Slurp(dir.File("b.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST(Help, EverySubcommandsHelpListsItsExitStatusAndEnvironment) {
  TempDir dir;
  Nuvar nuvar(dir);
  // A new subcommand has to be added to this list by hand to be covered.
  for (const char* sub : {"init", "import", "export", "show", "lock", "demo", "commands", "run", "query", "render", "types",
                          "delete", "set", "files", "settings", "copy"}) {
    SCOPED_TRACE(sub);
    Result r = nuvar.Run({sub, "--help"});
    EXPECT_EQ(r.status, 0);
    // The leading line break and the two blanks pin the heading to the start of a line and the
    // first status to an indented entry under it.
    EXPECT_NE(r.out.find("\nExit status:\n  0  "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nEnvironment:\n  "), std::string::npos) << r.out;
  }
  // run has a status of its own, 4, and reads more variables than the general check looks for, so
  // its lines are checked by their text.
  Result run = nuvar.Run({"run", "--help"});
  EXPECT_NE(run.out.find("  4  with --fail-on-error: it ran and showed a stop box or an error log\n"), std::string::npos);
  EXPECT_NE(run.out.find("  ORVANE_HOME  "), std::string::npos);
  EXPECT_NE(run.out.find("  NUVAR_ADDIN_DIR  "), std::string::npos);
  EXPECT_NE(run.out.find("  PGPASSWORD, PGPASSFILE  "), std::string::npos);
}

// ------------------------------------------------------------ import --update

// An export with the ddids taken out and the symbol ids renumbered by place,
// so that two exports compare by content.
json Content(json m) {
  // m is a copy, so the caller's document keeps its ddids and can still be written to a file or
  // searched afterwards.
  for (auto& d : m["definitions"]) d.erase("ddid");
  for (auto& g : m["diagrams"]) {
    g.erase("ddid");
    std::map<std::string, std::string> ids;
    // The whole map is made before any reference is rewritten, as a line may name a symbol that
    // stands later in the list. The ids "s1", "x", "l" become "s1", "s2", "s3".
    for (std::size_t i = 0; i < g["symbols"].size(); ++i) ids[g["symbols"][i]["id"]] = "s" + std::to_string(i + 1);
    for (auto& s : g["symbols"]) {
      s.erase("ddid");
      s["id"] = ids[s["id"]];
      // Lines and nested symbols refer to others by id, so these references are renumbered with
      // the same map; symbols without them are left as they are.
      for (const char* k : {"from", "to", "parent"})
        if (s.contains(k)) s[k] = ids[s[k]];
    }
  }
  return m;
}

TEST_P(Frontend, AnEditedExportImportedWithUpdateExportsAsEdited) {
  // The edits start from an export rather than from kModel, so the objects carry their ddids and
  // the implied G1 and G2 are in the file.
  json m = json::parse(nuvar.Run({"export", ency}).out);
  // Returns a reference, so that assigning through it edits m itself; without the explicit return
  // type it would hand back a copy and the edits would be lost.
  auto def = [&](const std::string& name) -> json& {
    for (auto& d : m["definitions"])
      if (d["name"] == name) return d;
    // A lambda that returns a value cannot use the fatal assertions, so a missing name is reported
    // by throwing, which fails the test.
    throw std::runtime_error("no " + name);
  };
  def("B")["properties"]["Description"] = "Books and confirms orders";  // a changed property
  def("B")["properties"]["Reference"] = "BIS-7";                       // a new one
  def("B")["lists"]["Inputs"] = {"G2", "G3"};                          // a list, with an entry that is new
  // An empty set of properties is no change for this definition: it is among the unchanged ones in
  // the count below.
  def("Take Order")["properties"] = json::object();
  // Fields such as the lock state and the empty lists are spelled out because the later export has
  // them, and the two documents are compared whole.
  m["definitions"].push_back({{"type", 178}, {"name", "Ship Goods"}, {"properties", {{"Description", "new"}}},
                              {"checkedOutBy", ""}, {"lock", 0}, {"frozenBy", ""}, {"lists", json::object()}});
  for (auto& g : m["diagrams"]) {
    if (g["name"] != "Same" || g["type"] != 155) continue;
    g["properties"]["Owner"] = "Ann";
    g["symbols"][0]["x"] = 260;                        // moved
    // Removed before the new symbols are added, so index 1 is still the note; afterwards the list
    // is Take Order, "x", "l".
    g["symbols"].erase(1);                             // the note goes
    // The new symbols have no ddid, only ids of the file's own. The line "l" joins an exported
    // symbol, "s1", to the new "x", so the import has to resolve both kinds of id.
    g["symbols"].push_back({{"id", "x"}, {"type", 596}, {"name", "Ship Goods"}, {"x", 500}, {"y", 100}, {"w", 120},
                            {"h", 60}, {"definition", "Ship Goods"}});
    g["symbols"].push_back({{"id", "l"}, {"type", 597}, {"name", "Order Released"}, {"from", "s1"}, {"to", "x"},
                            {"x", 0}, {"y", 0}, {"w", 0}, {"h", 0}, {"definition", nullptr}});
  }
  // The file is kept under its name for the whole test, because it is imported a second time
  // further down.
  Write(dir.File("edited.json"), m.dump(1));
  Result r = nuvar.Run({"import", ency, dir.File("edited.json"), "--update"});
  // The count adds up to what the file holds: it has 10 objects that existed before (5
  // definitions, 3 diagrams, 2 symbols), which are the 3 changed and 7 unchanged.
  ASSERT_EQ(r.status, 0) << r.err;
  // B, the diagram and the moved symbol changed; G3, Ship Goods and two symbols are new; the note went.
  EXPECT_EQ(r.out, "Updated from " + dir.File("edited.json") +
                       ": 3 changed, 7 unchanged, added 2 definitions, 0 diagrams, 2 symbols; deleted 1\n");
  json after = json::parse(nuvar.Run({"export", ency}).out);
  // G3 is implied by the list entry: the export has it as the import made it.
  json expected = Content(m);
  // The last definition of the export, which has to be Ship Goods: the insertion below relies on
  // the new definition standing at the end in both documents.
  json g3 = after["definitions"].back();
  ASSERT_EQ(g3["name"], "Ship Goods");
  json implied;
  for (auto& d : after["definitions"])
    if (d["name"] == "G3") implied = d;
  // Without this check a missing G3 would put a null into the expected document, and the failure
  // would be harder to read.
  ASSERT_FALSE(implied.is_null());
  implied.erase("ddid");
  auto& defs = expected["definitions"];
  // The export lists G3 directly before Ship Goods, so it is inserted one place before the end.
  // The comparison is sensitive to the order of the definitions.
  defs.insert(defs.end() - 1, implied);
  EXPECT_EQ(Content(after), expected);

  // The same file again changes nothing: its new symbols ("x", "l") are known
  // now by type and name.
  r = nuvar.Run({"import", ency, dir.File("edited.json"), "--update"});
  // All 13 objects of the file are found again: 6 definitions, 3 diagrams and 4 symbols. G3 is
  // named in a list only and is not counted.
  EXPECT_EQ(r.out, "Updated from " + dir.File("edited.json") +
                       ": 0 changed, 13 unchanged, added 0 definitions, 0 diagrams, 0 symbols; deleted 0\n");
  // The counts alone would not show a silent change, so the contents before and after the second
  // import are compared as well.
  EXPECT_EQ(Content(json::parse(nuvar.Run({"export", ency}).out)), Content(after));
}

TEST_P(Frontend, PruneDeletesWhatTheFileNeitherHoldsNorNames) {
  // The export holds 5 definitions and 3 diagrams. The file written below keeps 4 definitions, one
  // diagram and its one symbol, which are the 6 unchanged objects expected.
  json m = json::parse(nuvar.Run({"export", ency}).out);
  json kept = json::array();
  for (auto& d : m["definitions"])
    if (d["name"] != "Take Order") kept.push_back(d);
  m["definitions"] = kept;
  json diagrams = json::array();
  for (auto& g : m["diagrams"])
    if (g["name"] == "BIS view") diagrams.push_back(g);
  m["diagrams"] = diagrams;
  Write(dir.File("less.json"), m.dump());
  // The three deletions are Take Order and the two diagrams named "Same". The symbols on those
  // diagrams go with them and are not counted separately.
  Result r = nuvar.Run({"import", ency, dir.File("less.json"), "--update", "--prune"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Take Order is still named by a symbol of the diagram "Same" (155) until it goes too: both are deleted.
  EXPECT_EQ(r.out, "Updated from " + dir.File("less.json") +
                       ": 0 changed, 6 unchanged, added 0 definitions, 0 diagrams, 0 symbols; deleted 3\n");
  // What is left must equal the reduced file, so pruning has removed nothing that the file still
  // holds.
  EXPECT_EQ(Content(json::parse(nuvar.Run({"export", ency}).out)), Content(m));
}

TEST_P(Frontend, AnUpdateOfLockedObjectsIsRefusedNamingThemAndWritesNothing) {
  const Long view = DdidOf("BIS view", 157);
  // Checking the diagram out gives a second kind of refusal beside the cell, which kModel has
  // locked from the start.
  ASSERT_EQ(nuvar.Run({"lock", ency, std::to_string(view), "--checked-out-by", "ann"}).status, 0);
  // Taken after the diagram was checked out, so that the comparison at the end sees only what the
  // update did.
  const std::string before = nuvar.Run({"export", ency}).out;
  json m = json::parse(before);
  for (auto& d : m["definitions"]) {
    // The locked cell is accepted under its short name and under the name built from its keys, the
    // one that messages use.
    if (d["name"] == "MatrixCell" || d["name"] == "B.G1.MatrixCell") d["properties"]["Description"] = "Get";  // locked
    // This object could be written on its own. It is edited to show that one refused object holds
    // back the whole file, including the changes that would be allowed.
    if (d["name"] == "Take Order") d["properties"]["Description"] = "free to change";
  }
  for (auto& g : m["diagrams"])
    if (g["name"] == "BIS view") g["symbols"][0]["x"] = 999;  // a symbol of a checked-out diagram
  Write(dir.File("locked.json"), m.dump());
  Result r = nuvar.Run({"import", ency, dir.File("locked.json"), "--update"});
  // Refusing a locked object exits with 1, as in the rows of the table; status 2 is for input that
  // is wrong in itself.
  EXPECT_EQ(r.status, 1);
  const std::string cell = std::to_string(DdidOf("MatrixCell", 143));
  // The symbol's ddid is taken from the exported document, since DdidOf searches only definitions
  // and diagrams. The edit above changed its place, not its ddid.
  Long symbol = 0;
  for (auto& g : m["diagrams"])
    if (g["name"] == "BIS view") symbol = g["symbols"][0]["ddid"].get<Long>();
  // Both blocked objects are named in one message, the definition before the symbol, and the
  // symbol with its diagram and the person who holds it. The free definition is not mentioned.
  EXPECT_EQ(r.err, "nuvar: " + dir.File("locked.json") +
                       ": nothing was written: the update would change 2 objects that may not be written: Matrix Cell "
                       "\"B.G1.MatrixCell\" (" + cell + ") is locked; Business Information Service \"B\" (" +
                       std::to_string(symbol) + ") is on BIS Interaction Model \"BIS view\" (" + std::to_string(view) +
                       "), which is checked out by ann\n");
  // The raw texts are compared, not their Content: ddids, symbol ids and lock states must be
  // untouched too.
  EXPECT_EQ(nuvar.Run({"export", ency}).out, before);
}

// ------------------------------------------------------------ run

TEST_P(Frontend, RunAsJsonLinesGivesEveryEventWithItsExactTexts) {
  // The answer "No" is for the first question. The box that reports the errors gets its OK without
  // an answer being given here.
  Result r = nuvar.Run({"run", ency, "RefreshBIS_IM_Diagram", "--diagram", "BIS view", "--answer", "No", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<json> events;
  std::istringstream lines(r.out);
  // Each line is parsed by itself, so a line that is not complete JSON throws and fails the test.
  for (std::string line; std::getline(lines, line);) events.push_back(json::parse(line));
  ASSERT_GE(events.size(), 5u) << r.out;
  // Compared as parsed objects, so the order of the keys is free, but a missing or additional key
  // fails.
  EXPECT_EQ(events.front(), json::parse(R"({"event":"box","title":"Orvane for Nuvar 11.4.2.4","prompt":"Update Information Interaction matrix before refreshing diagram?","buttons":3,"icon":0,"answer":"No"})"));
  EXPECT_EQ(events.back(), json::parse(R"({"event":"result","value":"Empty"})"));
  std::vector<std::string> kinds;
  for (auto& e : events) kinds.push_back(e["event"]);
  // The sequence is fixed as well as the kinds: the question comes first, the result last, and the
  // error box before the log.
  EXPECT_THAT(kinds, ::testing::ElementsAre("box", "box", "window", "log", "log", "window", "result"));
  // The error box and the error log, texts as the command gave them (line breaks included).
  json stop, log;
  // Picks out the events by their contents instead of their positions. If several match, the last
  // one is kept; if none does, the variable stays null.
  for (auto& e : events) {
    if (e["event"] == "box" && e["icon"] == 16) stop = e;
    if (e["event"] == "log" && e["window"] == "Error Log" && e["level"] == 1) log = e;
  }
  EXPECT_EQ(stop["prompt"], "There were errors, review the error log.");
  EXPECT_EQ(stop["buttons"], 0);
  // Fatal, because reading the text of a null log as a string below would throw instead of showing
  // the output.
  ASSERT_TRUE(log.is_object()) << r.out;
  EXPECT_EQ(log["text"].get<std::string>().substr(0, 1), "\t");
  // The text holds line breaks, yet the event came from a single line: JSON writes them escaped,
  // so a reader can split the output at line ends.
  EXPECT_NE(log["text"].get<std::string>().find("\r\n"), std::string::npos);
  // The plain transcript tells the same, line for line, in a pipe as always.
  Result plain = nuvar.Run({"run", ency, "RefreshBIS_IM_Diagram", "--diagram", "BIS view", "--answer", "No"});
  // The plain form of the same box event, here with the buttons and the icon in words and numbers
  // behind the prompt.
  EXPECT_NE(plain.out.find("box     [Orvane for Nuvar 11.4.2.4] There were errors, review the error log. (OK, icon 16) -> OK\n"),
            std::string::npos);
}

TEST_P(Frontend, FailOnErrorTellsARunThatFailedFromOneThatRanAndQuietDropsStatusTexts) {
  const std::vector<std::string> refresh{"run", ency, "RefreshBIS_IM_Diagram", "--diagram", "BIS view", "--answer", "No"};
  // Works on a copy of the base arguments, so each call adds its options to the same unchanged
  // command.
  auto with = [&](std::vector<std::string> extra) {
    auto args = refresh;
    args.insert(args.end(), extra.begin(), extra.end());
    return nuvar.Run(args);
  };
  // Run without the option first: the command reports errors and still exits with 0, which is the
  // behaviour the option changes.
  Result ran = with({});
  EXPECT_EQ(ran.status, 0);
  Result failed = with({"--fail-on-error"});
  EXPECT_EQ(failed.status, 4);
  EXPECT_EQ(failed.err, "nuvar: RefreshBIS_IM_Diagram ran and reported errors (see the error log)\n");
  // The option affects the status and the standard error only; a script that reads the transcript
  // gets the same text either way.
  EXPECT_EQ(failed.out, ran.out);
  // A command that reports no errors exits 0 with the option too.
  Result fine = nuvar.Run({"run", ency, "CheckInstallation", "--fail-on-error"});
  EXPECT_EQ(fine.status, 0) << fine.err;

  // --quiet leaves out the status texts and nothing else.
  const std::vector<std::string> update{"run", ency, "UpdateBIStoIIM", "--answer", "No"};
  // Both runs use the same encyclopedia one after the other, so the comparison below also needs
  // the second to report what the first did.
  Result loud = nuvar.Run(update);
  auto quietArgs = update;
  quietArgs.push_back("--quiet");
  Result quiet = nuvar.Run(quietArgs);
  EXPECT_EQ(quiet.status, 0);
  // Makes sure that this command shows status texts at all; otherwise their absence under --quiet
  // would prove nothing.
  EXPECT_NE(loud.out.find("\nstatus  Re-used def Matrix Cell - \"B\".\"G1\".\"MatrixCell\"\n"), std::string::npos) << loud.out;
  EXPECT_EQ(quiet.out.find("status  "), std::string::npos) << quiet.out;
  // The expected quiet output is built from the loud one by dropping the lines that begin with
  // "status  ", so a line lost or added anywhere else is noticed.
  std::string withoutStatus;
  std::istringstream lines(loud.out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("status  ", 0) != 0) withoutStatus += line + "\n";
  EXPECT_EQ(quiet.out, withoutStatus);
  // Added to the quiet arguments, so this run has both options: status events must be missing from
  // the JSON lines too, while the boxes stay.
  quietArgs.push_back("--json");
  Result quietJson = nuvar.Run(quietArgs);
  EXPECT_EQ(quietJson.status, 0);
  EXPECT_EQ(quietJson.out.find("\"event\":\"status\""), std::string::npos);
  EXPECT_NE(quietJson.out.find("\"event\":\"box\""), std::string::npos);
}

TEST_P(Frontend, AtATerminalStatusTextsShareOneLineAndPromptsBreakIntoIndentedLines) {
  // A second encyclopedia, made with --bare, because the command tested here loads the framework
  // itself.
  const std::string bare = where.Another("bare.ency");
  ASSERT_EQ(nuvar.Run({"init", "--bare", bare}).status, 0);
  Result r = nuvar.RunAtTerminal({"run", bare, "LoadMetamodel", "--answer", "Yes", "--answer", "Yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The searches below expect plain line feeds; a carriage return left over would come from a
  // prompt whose CR LF was passed on unchanged.
  EXPECT_EQ(r.out.find('\r'), std::string::npos) << r.out;
  // The prompt's CR LF is a line break, and the next line is indented under the text.
  EXPECT_NE(r.out.find("to load the Nuvar metamodel.\n        Close all windows and reopen the encyclopedia now? (Yes/No) -> Yes\n"),
            std::string::npos)
      << r.out;
  // Status texts rewrite one line (cursor to the first column, line cleared) with the time taken.
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\x1b\\[G\x1b\\[Kstatus  Loading the framework files into the "
                                                  "encyclopedia\\.\\.\\.  \\[\\d+\\.\\ds\\]")))
      << r.out;
  EXPECT_EQ(r.out.find("\nstatus  Loading"), std::string::npos) << "status texts are not lines of their own";
  // A narrow terminal gets status lines that fit.
  Result narrow = nuvar.RunAtTerminal({"run", ency, "UpdateIIMtoBIS", "--answer", "Yes"}, 40);
  // Captures what follows each cursor reset and line clear, up to the next escape sequence or line
  // break: the text of one rewrite. It may have at most 39 characters, one fewer than the terminal
  // has columns.
  std::regex status("\x1b\\[G\x1b\\[K([^\x1b\n]*)");
  for (auto it = std::sregex_iterator(narrow.out.begin(), narrow.out.end(), status); it != std::sregex_iterator(); ++it)
    EXPECT_LE((*it)[1].length(), 39) << (*it)[1];
}

// Another program writing to an encyclopedia file for 3.5 s: what nuvar
// writes meanwhile waits for it.
class OtherWriter {
 public:
  explicit OtherWriter(const std::string& ency) {
    // BEGIN IMMEDIATE takes SQLite's write lock at once instead of at the first write. As this
    // happens in the constructor, the lock is held before the test starts nuvar.
    if (sqlite3_open(ency.c_str(), &db_) != SQLITE_OK || sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(ency + ": the other writer could not begin");
    // The lock is released from a thread because the test itself is blocked meanwhile in the call
    // that runs nuvar. The transaction is rolled back, so the encyclopedia is left as it was.
    thread_ = std::thread([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(3500));
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    });
  }
  ~OtherWriter() {
    // Joined before the connection is closed, since the thread still uses it for the rollback.
    // Leaving the scope therefore waits for the full time, even if nuvar has ended earlier.
    thread_.join();
    sqlite3_close(db_);
  }

 private:
  sqlite3* db_ = nullptr;
  std::thread thread_;
};

// A command that shows nothing for a while shows at a terminal that it is at
// work: here it waits for another program's write to end.
TEST(Progress, ACommandThatWaitsShowsTheTimeAtATerminalAndTheLineGoesWhenItGoesOn) {
  TempDir dir;
  Nuvar nuvar(dir);
  // A file in every case, not a store by parameter: OtherWriter opens the encyclopedia with SQLite
  // directly.
  const std::string ency = dir.File("m.ency");
  ASSERT_EQ(nuvar.Run({"init", ency}).status, 0);
  Write(dir.File("model.json"), kModel);
  ASSERT_EQ(nuvar.Run({"import", ency, dir.File("model.json")}).status, 0);
  // Declared outside the block, which ends the other writer, so that the result can still be
  // examined after it.
  Result r;
  {
    OtherWriter other(ency);
    // The question comes before the command writes, so the box line is shown first and the wait
    // begins after it.
    r = nuvar.RunAtTerminal({"run", ency, "RefreshBIS_IM_Diagram", "--diagram", "BIS view", "--answer", "No"});
  }
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // A second after the question it ran into the other program's write.
  EXPECT_TRUE(std::regex_search(r.out, std::regex("^box     \\[[^\n]*refreshing diagram\\? \\(Yes/No/Cancel\\) -> No\n"
                                                  "\x1b\\[G\x1b\\[Kworking  \\[\\d\\.\\ds[^\\]]*\\]")))
      << r.out;
  // Once it goes on, what it shows takes the line's place.
  EXPECT_TRUE(std::regex_search(r.out, std::regex("working  \\[\\d\\.\\ds[^\x1b]*\\]\x1b\\[G\x1b\\[Kbox     ")))
      << r.out;
  // The result line has 14 characters with its line break and must be the very end: no progress
  // line may be drawn after it. The size is tested first so that the subtraction cannot wrap
  // around.
  EXPECT_TRUE(r.out.size() > 14 && r.out.substr(r.out.size() - 14) == "result  Empty\n") << r.out;
}

// The subcommands that print only when they end (import, copy, export) do the
// same, and the line is gone before what they print.
TEST(Progress, AnImportThatWaitsShowsTheTimeAtATerminalUntilItSaysWhatItDid) {
  TempDir dir;
  Nuvar nuvar(dir);
  const std::string ency = dir.File("m.ency");
  ASSERT_EQ(nuvar.Run({"init", ency}).status, 0);
  Write(dir.File("model.json"), kModel);
  Result r;
  {
    OtherWriter other(ency);
    // import prints nothing until it has finished, so while it waits the progress line is the only
    // output.
    r = nuvar.RunAtTerminal({"import", ency, dir.File("model.json")});
  }
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // regex_match covers the whole output: one or more progress lines, each redrawn in place, then
  // the line cleared and the summary. The 5 definitions are the 3 of the file plus G1 and G2,
  // which its lists only name.
  EXPECT_TRUE(std::regex_match(r.out, std::regex("(\x1b\\[G\x1b\\[Kworking  \\[\\d\\.\\ds\\])+\x1b\\[G\x1b\\[KImported " +
                                                 dir.File("model.json") + ": 5 definitions, 3 diagrams, 3 symbols\n")))
      << r.out;
}

// ------------------------------------------------------------ the demo

TEST(Demo, ARelativeFolderServesTheWholeDemoThoughHelpMovesTheProcessIntoTheToolsFolder) {
  TempDir dir;
  Nuvar nuvar(dir);
  // Sets the folder the process starts in, so that the relative "here" has a known place to
  // resolve to.
  nuvar.cwd = dir.path().string();
  Result r = nuvar.Run({"demo", "here"});
  ASSERT_EQ(r.status, 0) << r.err;
  // These files are written after ShowHelp has run; one that followed the changed folder would be
  // missing here.
  for (const char* file : {"demo.ency", "bis.svg", "iss.svg", "BISIOReport1.xlsx", "SolutionScore1.xlsx"})
    EXPECT_TRUE(fs::exists(dir.path() / "here" / file)) << file;
  // The JSON run of the demo, and what a script reads from it.
  EXPECT_NE(r.out.find("\n{\"event\":\"box\",\"title\":\"Orvane for Nuvar 11.4.2.4\",\"prompt\":\"Update Information "
                       "Interaction matrix before refreshing diagram?\",\"buttons\":3,\"icon\":0,\"answer\":\"No\"}\n"),
            std::string::npos);
  // The readable lines must agree with the JSON events above, which the demo parses to produce
  // them.
  EXPECT_NE(r.out.find("\nasked: Update Information Interaction matrix before refreshing diagram? -> No\nresult: Empty\n"),
            std::string::npos);
}

// ------------------------------------------------------------ pictures

struct Rect {
  // The corner with the smallest coordinates, then width and height, as an SVG rect gives them.
  double x, y, w, h;
};

// How far a point lies from a rectangle's border.
double FromBorder(const Rect& r, double x, double y) {
  // Each of the two is 0 while the point lies within the rectangle's span on that axis, otherwise
  // the gap to the nearer side. For a box of 120 by 60 at the origin, the point (123, 64) gives 3
  // and 4, a distance of 5.
  const double dx = std::max({r.x - x, 0.0, x - (r.x + r.w)}), dy = std::max({r.y - y, 0.0, y - (r.y + r.h)});
  if (dx > 0 || dy > 0) return std::hypot(dx, dy);
  // For a point inside, the distance to the nearest side: (10, 30) in the same box gives 10. A
  // line that ends deep within a symbol is thus as wrong as one that stops short of it.
  return std::min({x - r.x, r.x + r.w - x, y - r.y, r.y + r.h - y});
}

TEST(Pictures, EveryDiagramOfTheDemoIsDrawnWithLinesEndingOnTheBordersOfTheirSymbols) {
  TempDir dir;
  Nuvar nuvar(dir);
  Result demo = nuvar.Run({"demo", dir.File("demo")});
  ASSERT_EQ(demo.status, 0) << demo.err;
  const std::string ency = dir.File("demo/demo.ency");
  // The SVG files are what the geometry is measured in; the PNG files of the second run are
  // checked only for their size and for being drawn on.
  Result svg = nuvar.Run({"render", ency, "--all", "-o", dir.File("svg")});
  ASSERT_EQ(svg.status, 0) << svg.err;
  Result png = nuvar.Run({"render", ency, "--all", "--png", "-o", dir.File("png")});
  ASSERT_EQ(png.status, 0) << png.err;
  // Counted from an export, independently of render, so that a diagram left out by --all is
  // noticed at the end.
  const std::size_t diagrams = json::parse(nuvar.Run({"export", ency}).out)["diagrams"].size();
  ASSERT_GE(diagrams, 8u);
  EXPECT_THAT(png.out, ::testing::EndsWith(std::to_string(diagrams) + " diagrams in " + dir.File("png") + "\n"));
  std::size_t pictures = 0, lines = 0;
  for (auto& entry : fs::directory_iterator(dir.File("svg"))) {
    SCOPED_TRACE(entry.path().filename().string());
    ++pictures;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(entry.path().c_str()));
    pugi::xml_node root = doc.child("svg");
    // Filled from the groups before the lines and labels are examined, since those are measured
    // against the boxes of the whole picture.
    std::map<std::string, Rect> boxes;
    for (pugi::xml_node g : root.children("g")) {
      pugi::xml_node r = g.child("rect");
      // Keyed by the group's id, the value that a line's data-from and data-to hold.
      boxes[g.attribute("id").value()] = {r.attribute("x").as_double(), r.attribute("y").as_double(),
                                          r.attribute("width").as_double(), r.attribute("height").as_double()};
      // Captions in lines that fit their symbol.
      for (pugi::xml_node t : g.children("text")) {
        const double size = t.attribute("font-size").as_double();
        const std::string text = t.text().get();
        // The width is estimated at 0.6 of the font size for each byte. At size 10 a symbol 120
        // wide takes 20 bytes (120 against a limit of 121), while 21 would need 126 and fail.
        EXPECT_LE(0.6 * size * static_cast<double>(text.size()), boxes[g.attribute("id").value()].w + 1) << text;
      }
    }
    for (pugi::xml_node l : root.children("line")) {
      ++lines;
      // Both ends go through the same checks, each with its own attribute names.
      for (auto [end, x, y] : {std::tuple{"data-from", "x1", "y1"}, std::tuple{"data-to", "x2", "y2"}}) {
        // An end without this attribute is attached to no symbol, so there is no border to measure
        // it against.
        if (!l.attribute(end)) continue;
        // Tested before the lookup, because operator[] would add an empty box for an unknown id
        // and measure against that.
        ASSERT_TRUE(boxes.count(l.attribute(end).value())) << l.attribute(end).value();
        EXPECT_LE(FromBorder(boxes[l.attribute(end).value()], l.attribute(x).as_double(), l.attribute(y).as_double()), 0.11)
            << end << " " << l.attribute(x).value() << "," << l.attribute(y).value();
      }
    }
    // Line labels (the 8-point texts outside the symbols) cross no symbol's
    // border: each lies wholly inside or wholly outside every box.
    for (pugi::xml_node t : root.children("text")) {
      if (t.attribute("font-size").as_double() != 8) continue;
      const std::string text = t.text().get();
      std::size_t chars = 0;
      // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are
      // skipped, so a letter stored as C3 A9 counts once.
      for (char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      // Half the estimated width, to be taken on either side of x: 2.4 per character at size 8, so
      // 10 characters reach 24 to the left and to the right.
      const double half = 0.3 * 8 * static_cast<double>(chars), x = t.attribute("x").as_double(),
                   y = t.attribute("y").as_double();
      for (auto& [id, b] : boxes) {
        // The label's height is taken from 8 above its y to 2 below. With a box that begins at x
        // 200, a label of 10 characters centred on 170 ends at 194 and is outside; centred on 180
        // it ends at 204 and crosses, if the heights overlap.
        const bool outside = x + half < b.x || x - half > b.x + b.w || y + 2 < b.y || y - 8 > b.y + b.h;
        const bool inside = x - half >= b.x && x + half <= b.x + b.w && y - 8 >= b.y && y + 2 <= b.y + b.h;
        EXPECT_TRUE(outside || inside) << text << " crosses the border of " << id;
      }
    }
    // The PNG of the same diagram is a picture, not an empty page.
    fs::path picture = fs::path(dir.File("png")) / entry.path().filename().replace_extension(".png");
    cairo_surface_t* image = cairo_image_surface_create_from_png(picture.c_str());
    // cairo returns a surface object even when the file cannot be read, so the status has to be
    // asked for before the pixels are used.
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS) << picture;
    cairo_surface_flush(image);
    const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    // Rows may be padded, so each row is found by the stride and not by the width times 4.
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    long inked = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint32_t p;
        // Copied into an integer of its own, since the data is a byte array and reading it through
        // a cast pointer would break the aliasing rules.
        std::memcpy(&p, data + y * stride + x * 4, 4);
        // The mask drops the top byte, which is no colour, and compares the other three with
        // white.
        if ((p & 0xFFFFFF) != 0xFFFFFF) ++inked;
      }
    cairo_surface_destroy(image);
    // A picture has whole pixels, so a fractional SVG width is rounded up: 800.5 becomes 801.
    EXPECT_EQ(w, static_cast<int>(std::ceil(root.attribute("width").as_double())));
    // More than one pixel in a hundred must differ from white: over 4800 for a picture of 800 by
    // 600.
    EXPECT_GT(inked, static_cast<long>(w) * h / 100) << "almost blank";
  }
  EXPECT_EQ(pictures, diagrams);
  // A guard for the checks within the loop, which would pass without having measured anything if
  // no lines were drawn.
  EXPECT_GT(lines, 10u);
}

// Creates the instances of the TEST_P tests, which do not run without one. The plain TEST cases
// above stand outside it and use encyclopedia files.
NUVAR_BOTH_STORES(Frontend);

}  // namespace
