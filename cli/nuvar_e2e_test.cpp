// End-to-end tests of nuvar: the built program runs in a child process with
// its add-in folder and tool home set through the environment; the tests
// check its exit status, its output and the encyclopedia it leaves, down to
// a SIGKILL in the middle of an import.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "orvane/model/encyclopedia.h"
#include "orvane/testing/store_kinds.h"
#include "cli/nuvar_process.h"
#include "orvane/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using orvane::testing::TempDir;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

using nuvar::cli::testing::Result;

// nuvar with a tool home of the test's own.
class Nuvar : public nuvar::cli::testing::NuvarProcess {
 public:
  explicit Nuvar(const TempDir& dir) : NuvarProcess(dir, orvane::testing::FrameworkDir()) {}
};

constexpr const char* kModel = R"json({"definitions": [
  {"type": 147, "name": "Take Order", "properties": {"Description": "Takes orders"}, "lists": {"Inputs": ["Order"]}},
  {"type": 143, "name": "MatrixCell", "lists": {"RowDefinition": ["Take Order"], "ColumnDefinition": ["Order"]},
   "properties": {"Intersection?": "T", "Description": "Get"}}],
 "diagrams": [{"type": 157, "name": "Order Handling BIS", "symbols": [
  {"id": "t", "type": 601, "name": "Take Order", "x": 300, "y": 200},
  {"id": "n", "type": 4, "name": "Note", "parent": "t", "fields": {"1": "x"}}]}]}
)json";

constexpr const char* kExport = R"json({
  "definitions": [
    {"checkedOutBy":"","ddid":1,"frozenBy":"","lists":{},"lock":0,"name":"Order","properties":{},"type":144},
    {"checkedOutBy":"","ddid":2,"frozenBy":"","lists":{"Inputs":["Order"]},"lock":0,"name":"Take Order","properties":{"Description":"Takes orders"},"type":147},
    {"checkedOutBy":"","ddid":3,"frozenBy":"","lists":{"ColumnDefinition":["Order"],"RowDefinition":["Take Order"]},"lock":0,"name":"MatrixCell","properties":{"Description":"Get","Intersection?":"T"},"type":143}
  ],
  "diagrams": [
    {"checkedOutBy":"","ddid":4,"frozenBy":"","lock":0,"name":"Order Handling BIS","properties":{},"symbols":[
      {"ddid":5,"definition":"Take Order","h":60,"id":"s1","name":"Take Order","type":601,"w":120,"x":300,"y":200},
      {"ddid":6,"definition":null,"fields":{"1":"x"},"h":60,"id":"s2","name":"Note","parent":"s1","type":4,"w":300,"x":340,"y":100}
    ],"type":157}
  ]
}
)json";

// Each test runs on an encyclopedia file and on a database (../Sqlite, ../Postgres).
class NuvarE2E : public orvane::testing::StoreTest {
 protected:
  TempDir dir;
  Nuvar nuvar{dir};
  orvane::testing::TempLocation where{GetParam(), "m.ency"};
  std::string ency = where.location();
  std::string model = dir.File("model.json");

  // A new encyclopedia holding kModel.
  void MakeEncyclopedia() {
    ASSERT_EQ(nuvar.Run({"init", ency}).status, 0);
    Write(model, kModel);
    Result r = nuvar.Run({"import", ency, model});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::string Export() {
    Result r = nuvar.Run({"export", ency});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
};

TEST_P(NuvarE2E, InitImportExport) {
  Result init = nuvar.Run({"init", ency});
  ASSERT_EQ(init.status, 0) << init.err;
  EXPECT_EQ(init.out.substr(0, init.out.find('\n')), "Created " + ency);
  EXPECT_EQ(init.err, "");
  Write(model, kModel);
  Result imported = nuvar.Run({"import", ency, model});
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, "Imported " + model + ": 3 definitions, 1 diagrams, 2 symbols\n");
  EXPECT_EQ(Export(), kExport);
  Result toFile = nuvar.Run({"export", ency, "-o", dir.File("out.json")});
  EXPECT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(Slurp(dir.File("out.json")), kExport);
}

TEST_P(NuvarE2E, InitInstallsTheFrameworkWithOrWithoutTheSoaLayer) {
  struct Case {
    std::vector<std::string> flags;
    bool soa;
    const char* declarations;
  } cases[] = {
      {{}, true, "DECLARE \"Nuvarv4\" DEFINED\r\nDECLARE \"OrvForSOA\" DEFINED\r\n"},
      {{"--no-soa"}, false, "DECLARE \"Nuvarv4\" DEFINED\r\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string path = dir.File("e" + std::to_string(n++) + ".ency");
    std::vector<std::string> args{"init", path};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    Result r = nuvar.Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    auto e = orvane::EncyclopediaImpl::Open(path);
    EXPECT_EQ(e->store().ReadFile("ORVDECLAR.CFG").value_or("(none)"), c.declarations);
    EXPECT_EQ(e->metamodel().Definition(149) != nullptr, c.soa);  // IS Service
    EXPECT_NE(e->metamodel().Definition(147), nullptr);
    EXPECT_EQ(e->store().ReadFile("usrprops.txt"), Slurp(orvane::testing::FrameworkDir() + "/usrprops.txt"));
    EXPECT_EQ(e->store().ReadFile("images\\bis.svg"), Slurp(orvane::testing::FrameworkDir() + "/images/bis.svg"));
    EXPECT_TRUE(e->store().FileExists("ENCYBROWSERTABS.XML"));
    ASSERT_NE(e->metamodel().Definition(147)->Property("Governance Characteristics"), nullptr);  // user properties
    EXPECT_TRUE(e->warnings().empty());
  }
  EXPECT_TRUE(fs::is_directory(dir.File("home")));
}

TEST_P(NuvarE2E, TheAddinFolderIsBesideTheProgramUnlessTheEnvironmentNamesOne) {
  nuvar.Set("NUVAR_ADDIN_DIR", "");
  Result beside = nuvar.Run({"init", dir.File("a.ency")});
  EXPECT_EQ(beside.status, 0) << beside.err;
  EXPECT_NE(beside.out.find(fs::path(NUVAR_EXE).parent_path().parent_path().string() + "/addin/definitions.xml"),
            std::string::npos)
      << beside.out;

  fs::create_directory(dir.File("empty"));
  nuvar.Set("NUVAR_ADDIN_DIR", dir.File("empty"));
  Result missing = nuvar.Run({"init", dir.File("b.ency")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "nuvar: " + dir.File("empty") + "/definitions.xml: no such file\n");
  EXPECT_FALSE(fs::exists(dir.File("b.ency")));
}

TEST_P(NuvarE2E, ABadModelFileExitsWithItsMessageAndChangesNothing) {
  MakeEncyclopedia();
  const std::string before = Export();
  struct Case {
    const char* what;
    const char* text;
    const char* message;  // after "nuvar: <file>: "
  } cases[] = {
      {"syntax error", "{\"definitions\": [\n  {\"type\": 147 \"name\": \"A\"}]}",
       "line 2, column 21: syntax error while parsing object - unexpected string literal; expected '}'"},
      {"unknown type number", R"({"definitions": [{"type": 146, "name": "A"}]})",
       "definitions[0] \"A\": 146 is not a definition type"},
      {"unresolvable list entry",
       R"({"definitions": [{"type": 177, "name": "A"}, {"type": 173, "name": "B", "lists": {"Comprises Logical Component Contract": ["Sales.Sales.None"]}}]})",
       "definitions[1] \"B\": list \"Comprises Logical Component Contract\": \"Sales.Sales.None\" names no LB Service "
       "Contract Line"},
      {"from naming no symbol",
       R"({"diagrams": [{"type": 155, "name": "D", "symbols": [{"id": "a", "type": 596}, {"type": 597, "from": "b", "to": "a"}]}]})",
       "diagrams[0] \"D\" symbols[1]: \"from\" \"b\" names no symbol of this diagram"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bad = dir.File("bad.json");
    Write(bad, c.text);
    Result r = nuvar.Run({"import", ency, bad});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "nuvar: " + bad + ": " + c.message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Export(), before);
  }
}

TEST_P(NuvarE2E, MissingFilesNonEncyclopediasAndBadArgumentsExitWith2) {
  MakeEncyclopedia();
  Write(dir.File("text.ency"), "not an encyclopedia\n");
  const std::string missing = dir.File("missing.ency"), text = dir.File("text.ency");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"show", missing}, "nuvar: " + missing + ": no such encyclopedia file\n"},
      {{"export", missing}, "nuvar: " + missing + ": no such encyclopedia file\n"},
      {{"import", missing, model}, "nuvar: " + missing + ": no such encyclopedia file\n"},
      {{"import", ency, dir.File("none.json")}, "nuvar: " + dir.File("none.json") + ": no such file\n"},
      {{"show", text}, "nuvar: " + text + ": not an encyclopedia (file is not a database)\n"},
      {{"lock", text, "1", "--lock", "1"}, "nuvar: " + text + ": not an encyclopedia (file is not a database)\n"},
      {{"init", ency},
       "nuvar: " + ency + (postgres() ? ": the database holds an encyclopedia already\n" : ": the file exists already\n")},
      {{"lock", ency, "99"}, "nuvar: " + ency + ": there is no object 99\n"},
      {{"lock", ency, "two"}, "nuvar: Could not convert: DDID = two\n"},
      {{"show", ency, "--type", "999"}, "nuvar: 999 is neither a definition type nor a diagram type\n"},
      {{}, "nuvar: A subcommand is required\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + " " + c.err);
    Result r = nuvar.Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_P(NuvarE2E, CopyMovesAnEncyclopediaToTheOtherStoreAndBackExactly) {
  MakeEncyclopedia();
  ASSERT_EQ(nuvar.Run({"lock", ency, "2", "--checked-out-by", "alice", "--frozen-by", "bob"}).status, 0);
  // The highest ddid given (7) belongs to an object deleted since: no copy gives it again.
  Write(dir.File("gone.json"), R"({"definitions": [{"type": 147, "name": "Gone"}]})");
  ASSERT_EQ(nuvar.Run({"import", ency, dir.File("gone.json")}).status, 0);
  Result deleted = nuvar.Run({"delete", ency, "7"});
  ASSERT_EQ(deleted.out, "Deleted Business Information Service \"Gone\" (7)\n") << deleted.err;
  const std::string exported = Export();
  const std::string files = nuvar.Run({"files", ency}).out;
  const auto other = postgres() ? orvane::testing::StoreKind::kSqlite : orvane::testing::StoreKind::kPostgres;
  orvane::testing::TempLocation there(other, "copy.ency");
  const std::string back = where.Another("back.ency");

  for (auto [from, to] : {std::pair{ency, there.location()}, std::pair{there.location(), back}}) {
    SCOPED_TRACE(from + " -> " + to);
    Result copied = nuvar.Run({"copy", from, to});
    ASSERT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(copied.out, "Copied " + from + " to " + to + ": 6 objects, 7 files\n");
    Result r = nuvar.Run({"export", to});
    EXPECT_EQ(r.out, exported);  // ddids, lock states, symbols and lists as they were
    EXPECT_EQ(nuvar.Run({"files", to}).out, files);
    // The copy is an encyclopedia like any other: commands write to it.
    Result show = nuvar.Run({"show", to, "Take Order"});
    EXPECT_NE(show.out.find("Checked Out by: alice"), std::string::npos) << show.out;
  }
  // Both copies go on above the deleted ddid, as the source does.
  Write(dir.File("new.json"), R"({"definitions": [{"type": 147, "name": "New"}]})");
  for (const std::string& to : {there.location(), back, ency}) {
    SCOPED_TRACE(to);
    ASSERT_EQ(nuvar.Run({"import", to, dir.File("new.json")}).status, 0);
    EXPECT_EQ(nuvar.Run({"show", to, "New"}).out, "Definitions\n  Business Information Service (147)\n    8  New\n");
  }

  // A target that holds an encyclopedia is left as it is; so is every target
  // when the source is not an encyclopedia.
  Result again = nuvar.Run({"copy", ency, there.location()});
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(again.err, "nuvar: " + there.location() +
                           (other == orvane::testing::StoreKind::kPostgres ? ": the database holds an encyclopedia already\n"
                                                                           : ": the file exists already\n"));
  const std::string missing = dir.File("missing.ency");
  const std::string fresh = where.Another("fresh.ency");
  Result bad = nuvar.Run({"copy", missing, fresh});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "nuvar: " + missing + ": no such encyclopedia file\n");
  EXPECT_EQ(nuvar.Run({"show", fresh}).status, 2);  // nothing was made there
}

TEST_P(NuvarE2E, ALockedDefinitionRefusesWritesUntilUnlocked) {
  MakeEncyclopedia();
  Result locked = nuvar.Run({"lock", ency, "2", "--checked-out-by", "alice", "--lock", "1"});
  EXPECT_EQ(locked.status, 0) << locked.err;
  EXPECT_EQ(locked.out, "Business Information Service \"Take Order\" (2): Checked Out by \"alice\", Lock 1, Frozen by \"\"\n");
  {
    auto e = orvane::EncyclopediaImpl::Open(ency);
    auto def = e->GetDefinitionById(host::Variant(platform::Long{2}));
    try {
      def->setProperty("Description", "changed");
      def->save();
      FAIL() << "a locked definition was written";
    } catch (const platform::AutomationError& err) {
      EXPECT_EQ(err.number, platform::kErrObjectLocked);
    }
  }
  Result unlocked = nuvar.Run({"lock", ency, "2", "--lock", "0", "--checked-out-by", ""});
  EXPECT_EQ(unlocked.out, "Business Information Service \"Take Order\" (2): Checked Out by \"\", Lock 0, Frozen by \"\"\n");
  auto e = orvane::EncyclopediaImpl::Open(ency);
  auto def = e->GetDefinitionById(host::Variant(platform::Long{2}));
  def->setProperty("Description", "changed");
  def->save();
  EXPECT_EQ(e->GetDefinitionById(host::Variant(platform::Long{2}))->GetProperty("Description"), "changed");
}

TEST_P(NuvarE2E, ShowListsDefinitionsByTypeAndDiagramsWithTheirSymbols) {
  MakeEncyclopedia();
  Result all = nuvar.Run({"show", ency});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out,
            "Definitions\n"
            "  Matrix Cell (143)\n"
            "    3  Take Order.Order.MatrixCell\n"
            "         RowDefinition: Take Order\n"
            "         ColumnDefinition: Order\n"
            "         Intersection?: T\n"
            "         Description: Get\n"
            "  Information Object (144)\n"
            "    1  Order\n"
            "  Business Information Service (147)\n"
            "    2  Take Order\n"
            "         Description: Takes orders\n"
            "         Inputs: Order\n"
            "Diagrams\n"
            "  BIS Interaction Model (157)\n"
            "    4  Order Handling BIS\n"
            "         5  Business Information Service \"Take Order\" at 300,200 size 120x60, definition \"Take Order\" (2)\n"
            "         6  Diagram Description \"Note\" at 340,100 size 300x60, no definition, in \"Take Order\" (5)\n");
  struct Case {
    std::vector<std::string> filter;
    std::string first;  // the first definition or diagram shown
    std::size_t lines;
  } cases[] = {
      {{"--type", "147"}, "    2  Take Order", 5},
      {{"Take Order"}, "    2  Take Order", 5},
      {{"\"Take Order\".\"Order\".MatrixCell"}, "    3  Take Order.Order.MatrixCell", 7},
      {{"MatrixCell"}, "    3  Take Order.Order.MatrixCell", 7},
      {{"--type", "157"}, "    4  Order Handling BIS", 5},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"show", ency};
    args.insert(args.end(), c.filter.begin(), c.filter.end());
    Result r = nuvar.Run(args);
    SCOPED_TRACE(r.out);
    EXPECT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line)) got.push_back(line);
    ASSERT_EQ(got.size(), c.lines);
    EXPECT_EQ(got[2], c.first);
  }
  EXPECT_EQ(nuvar.Run({"show", ency, "Nobody"}).out, "Nothing matches.\n");
}

TEST_P(NuvarE2E, DemoMakesTheSampleEncyclopediaInANewOrEmptyFolder) {
  const std::string folder = dir.File("demo");
  nuvar.Set("NUVAR_ADDIN_DIR", NUVAR_ADDIN_BUILD_DIR);  // the demo runs the add-in's commands
  Result r = nuvar.Run({"demo", folder});
  ASSERT_EQ(r.status, 0) << r.err;
  // The framework is installed by its own commands, as in the tool.
  EXPECT_NE(r.out.find("== nuvar run " + folder + "/demo.ency LoadMetamodel --answer Yes --answer Yes\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("status  Merging the framework catalogue into the tool...\nresult  True\n"), std::string::npos);
  EXPECT_NE(r.out.find("help    [Nuvar v4 framework help] index.html\n"), std::string::npos);
  EXPECT_NE(r.out.find("Imported the sample model: 57 definitions, 5 diagrams, 45 symbols\n"), std::string::npos);
  EXPECT_NE(r.out.find("    40  Record Payment.Customer.MatrixCell\n"), std::string::npos) << r.out;
  auto e = orvane::EncyclopediaImpl::Open(folder + "/demo.ency");
  EXPECT_EQ(e->GetFilteredDefinitions("", 143)->Count(), 13);
  // Record Payment's lists left out the Customer its last cell writes, the one
  // difference between the lists and the matrix: the demo's first command
  // proposes it and, answered Yes, writes it.
  EXPECT_NE(r.out.find("log     Update Business Information Service| \tCustomer - Output to be added\r\n"),
            std::string::npos);
  auto list = e->GetFilteredDefinitions("Record Payment", 147);
  auto bis = platform::As<host::IDefinition>(list->Item(1));
  EXPECT_EQ(bis->GetProperty("Outputs"), "Payment,Customer");
  // The refreshed BIS diagram holds the information objects, and its picture is there.
  auto dgm = platform::As<host::IDiagram>(e->GetFilteredDiagrams("Order to Cash Information", 157)->Item(1));
  EXPECT_GT(dgm->GetFilteredSymbols("", host::Variant(598))->Count(), 0);
  EXPECT_NE(orvane::testing::ReadText(folder + "/bis.svg").find("<svg"), std::string::npos);
  // The conversions: BS to BIS, then BIS to ISS with the sample criteria,
  // which only the services about orders pass.
  auto iss = e->GetFilteredDiagrams("Order to Cash ISS", 158);
  ASSERT_EQ(iss->Count(), 1);
  auto issSymbols = platform::As<host::IDiagram>(iss->Item(1))->GetFilteredSymbols("", host::Variant(603));
  std::vector<std::string> names;
  for (auto s : *issSymbols) names.push_back(s->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"Take Order", "Ship Goods"}));
  EXPECT_NE(orvane::testing::ReadText(folder + "/iss.svg").find("Ship Goods"), std::string::npos);
  // The scenario helpers: Option B's service contracts both ways, then the
  // platforms' component contracts made of those lines.
  const std::string services = orvane::testing::ReadText(folder + "/service-contracts.svg");
  EXPECT_NE(services.find(">Shipment Notice, Payment Received</text>"), std::string::npos) << services;
  EXPECT_NE(services.find(">Order Released</text>"), std::string::npos);
  const std::string components = orvane::testing::ReadText(folder + "/component-contracts.svg");
  EXPECT_NE(components.find(">Front Office.Back Office.Front Office</text>"), std::string::npos) << components;
  EXPECT_NE(components.find(">Back Office.Front Office.Back Office</text>"), std::string::npos);
  EXPECT_NE(components.find("Represents: Order to Cash Platforms / Platform 1 - Web Shop and ERP"), std::string::npos);
  // The two reports leave their workbooks in the demo's folder.
  EXPECT_NE(r.out.find("workbook " + folder + "/SolutionScore1.xlsx\nsheet    Solution Comparison (A1:D7)\n"), std::string::npos);
  EXPECT_NE(r.out.find("workbook " + folder + "/BISIOReport1.xlsx\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(folder + "/SolutionScore1.xlsx") && fs::exists(folder + "/BISIOReport1.xlsx"));
  EXPECT_EQ(nuvar.Run({"demo", folder}).err, "nuvar: " + folder + ": exists and is not an empty folder\n");
}

// A model big enough that its import writes for a while.
std::string BigModel(int n) {
  std::string text = "{\"definitions\": [\n";
  for (int i = 0; i < n; ++i)
    text += "{\"type\": 144, \"name\": \"Bulk Object " + std::to_string(i) + "\", \"properties\": {\"Reference\": \"R\"}},\n";
  for (int i = 0; i < n; ++i) {
    std::string bis = "Bulk Service " + std::to_string(i), io = "Bulk Object " + std::to_string(i);
    text += "{\"type\": 147, \"name\": \"" + bis + "\", \"lists\": {\"Inputs\": [\"" + io + "\"]}},\n";
    text += "{\"type\": 143, \"name\": \"MatrixCell\", \"lists\": {\"RowDefinition\": [\"" + bis +
            "\"], \"ColumnDefinition\": [\"" + io + "\"]}, \"properties\": {\"Description\": \"Get\"}},\n";
  }
  text += "{\"type\": 178, \"name\": \"Bulk Last\"}],\n\"diagrams\": [{\"type\": 157, \"name\": \"Bulk\", \"symbols\": [\n";
  for (int i = 0; i < n; ++i)
    text += std::string(i ? ",\n" : "") + "{\"type\": 601, \"name\": \"Bulk Service " + std::to_string(i) + "\"}";
  text += "]}]}\n";
  return text;
}

std::uintmax_t SizeOf(const std::string& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

TEST_P(NuvarE2E, AnImportKilledWhileItWritesLeavesTheOldContent) {
  MakeEncyclopedia();
  const std::string before = Export();
  const std::string big = dir.File("big.json");
  bool killedWhileWriting = false;
  for (int n = 4000, attempt = 0; attempt < 5 && !killedWhileWriting; n *= 2, ++attempt) {
    Write(big, BigModel(n));
    pid_t pid = nuvar.Start({"import", ency, big}, dir.File("big.out"), dir.File("big.err"));
    // Kill it once it writes: on a file once the write-ahead log grows (the
    // import's transaction is spilling pages, well before it commits); on a
    // server once its transaction has written rows for a while.
    auto writing = [&] {
      if (!postgres()) return SizeOf(ency + "-wal") >= 256 * 1024;
      return orvane::testing::RawQuery(ency, "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'nuvar' "
                                             "AND datname = current_database() AND backend_xid IS NOT NULL "
                                             "AND xact_start < now() - interval '200 milliseconds'") != "0\n";
    };
    int wstatus = 0;
    bool exited = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!exited && !writing() && std::chrono::steady_clock::now() < deadline) {
      exited = waitpid(pid, &wstatus, WNOHANG) == pid;
      std::this_thread::sleep_for(std::chrono::milliseconds(postgres() ? 10 : 2));
    }
    if (!exited) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
    }

    // A file must be sound; a server keeps its own tables sound, and what the
    // killed client had written is rolled back when its connection goes.
    if (!postgres()) {
      EXPECT_EQ(orvane::testing::RawQuery(ency, "PRAGMA integrity_check"), "ok\n");
    }

    const std::string after = Export();
    if (after == before) {
      killedWhileWriting = Nuvar::Status(wstatus) == 128 + SIGKILL;
      EXPECT_TRUE(killedWhileWriting) << "the import ended without writing: " << Slurp(dir.File("big.err"));
    } else {
      // The import got to its commit before the kill: all of it must be there.
      // Start again from the old content with a bigger model.
      ASSERT_NE(after.find("\"name\":\"Bulk Last\""), std::string::npos) << "a part of the import is in the encyclopedia";
      ASSERT_NE(after.find("\"name\":\"Bulk Service " + std::to_string(n - 1) + "\""), std::string::npos);
      ency = where.Another("m" + std::to_string(attempt) + ".ency");
      MakeEncyclopedia();
      ASSERT_EQ(Export(), before);
    }
  }
  EXPECT_TRUE(killedWhileWriting) << "every import finished before it could be killed";
}

}  // namespace

namespace {

constexpr const char* kRunModel = R"json({"definitions": [
  {"type": 147, "name": "Take Order"},
  {"type": 143, "name": "MatrixCell", "lists": {"RowDefinition": ["Take Order"], "ColumnDefinition": ["Order"]},
   "properties": {"Intersection?": "T", "Description": "Get"}}]}
)json";

// ---------------------------------------------------------------- the encyclopedia file as a whole

std::string Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string out;
  for (auto& n : names) out += n + " ";
  return out;
}

// What only a file can be: an output path, written by another program, read-only.
class NuvarE2EOnAFile : public NuvarE2E {
 protected:
  NuvarE2EOnAFile() { ency = dir.File("m.ency"); }  // beside the test's other files
};

TEST_P(NuvarE2EOnAFile, AnOutputFileThatIsTheEncyclopediaOrAFileBesideItIsRefused) {
  MakeEncyclopedia();
  const std::string bytes = Slurp(ency);
  fs::create_hard_link(ency, dir.File("hard.ency"));
  fs::create_symlink(ency, dir.File("soft.ency"));
  fs::create_directory(dir.File("sub"));
  const std::string itself = " is the encyclopedia " + ency + " itself: write the output elsewhere\n";
  struct Case {
    std::string output;
    std::string message;
  };
  const Case cases[] = {
      {ency, "nuvar: " + ency + itself},
      {dir.File("sub/../m.ency"), "nuvar: " + dir.File("sub/../m.ency") + itself},
      {dir.File("hard.ency"), "nuvar: " + dir.File("hard.ency") + itself},
      {dir.File("soft.ency"), "nuvar: " + dir.File("soft.ency") + itself},
      {ency + "-wal", "nuvar: " + ency + "-wal is " + ency + "-wal, a file the encyclopedia keeps beside it: write the output elsewhere\n"},
      {dir.File("sub/../m.ency-shm"), "nuvar: " + dir.File("sub/../m.ency-shm") + " is " + ency +
                                          "-shm, a file the encyclopedia keeps beside it: write the output elsewhere\n"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"export", "render"}) {
      SCOPED_TRACE(std::string(command) + " -o " + c.output);
      std::vector<std::string> args{command, ency};
      if (std::string(command) == "render") args.push_back("Order Handling BIS");
      args.insert(args.end(), {"-o", c.output});
      Result r = nuvar.Run(args);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, c.message);
      EXPECT_EQ(Slurp(ency), bytes);
    }
  }
  EXPECT_EQ(Export(), kExport);
  // Another file is written whole through a file of its own in the same
  // folder, which is gone afterwards, and gets the usual permissions.
  Result exported = nuvar.Run({"export", ency, "-o", dir.File("sub/out.json")});
  ASSERT_EQ(exported.status, 0) << exported.err;
  Result rendered = nuvar.Run({"render", ency, "Order Handling BIS", "-o", dir.File("sub/out.svg")});
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  EXPECT_EQ(Slurp(dir.File("sub/out.json")), kExport);
  EXPECT_EQ(Listing(dir.File("sub")), "out.json out.svg ");
  EXPECT_EQ(fs::status(dir.File("sub/out.json")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// Overwrites the root page of a table with bytes of no meaning.
void DamageTable(const std::string& path, const std::string& table) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master WHERE name = ?",
                     -1, &s, nullptr);
  sqlite3_bind_text(s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(s) != SQLITE_ROW) throw std::runtime_error("no table " + table);
  const long page = sqlite3_column_int(s, 0), size = sqlite3_column_int(s, 1);
  sqlite3_finalize(s);
  sqlite3_close(db);
  std::string bytes = Slurp(path);
  std::fill_n(bytes.begin() + (page - 1) * size, size, '\x5a');
  Write(path, bytes);
}

TEST_P(NuvarE2EOnAFile, AWriterWaitingPastTheTimeoutOfTheSettingsIsToldWhoIsWriting) {
  MakeEncyclopedia();
  Write(dir.File("home/settings.ini"), "[Encyclopedia]\nBusyTimeout = 0.2\n");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(ency.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string busy = "nuvar: another program is writing " + ency + "; waited 0.2 s\n";
  Result lock = nuvar.Run({"lock", ency, "2", "--lock", "1"});
  EXPECT_EQ(lock.status, 2);
  EXPECT_EQ(lock.err, busy);
  Write(dir.File("more.json"), R"({"definitions": [{"type": 144, "name": "Invoice"}]})");
  Result import = nuvar.Run({"import", ency, dir.File("more.json")});
  EXPECT_EQ(import.status, 2);
  EXPECT_EQ(import.err, busy);
  EXPECT_EQ(nuvar.Run({"show", ency}).status, 0);  // readers do not wait
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(nuvar.Run({"lock", ency, "2", "--lock", "1"}).status, 0);

  Write(dir.File("home/settings.ini"), "[Encyclopedia]\nBusyTimeout = soon\n");
  Result bad = nuvar.Run({"lock", ency, "2", "--lock", "0"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "nuvar: " + dir.File("home/settings.ini") +
                         ": [Encyclopedia] BusyTimeout must be a number of seconds from 0 to 3600, not \"soon\"\n");
}

TEST_P(NuvarE2EOnAFile, AReadOnlyEncyclopediaIsReadAndNoWritingCommandRuns) {
  // As a user who may not write the file or its folder (root may write
  // anything: the commands then run as nobody).
  MakeEncyclopedia();
  if (geteuid() == 0) {
    nuvar.prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    fs::create_directory(dir.File("reader-home"));  // the tool's home of that user
    fs::permissions(dir.File("reader-home"), fs::perms::all);
    nuvar.Set("ORVANE_HOME", dir.File("reader-home"));
  }
  for (const char* folderMode : {"0555", "0777"}) {
    SCOPED_TRACE(std::string("folder ") + folderMode);
    const std::string folder = dir.File(std::string("ro") + folderMode);
    fs::create_directory(folder);
    const std::string file = folder + "/m.ency";
    fs::copy_file(ency, file);
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(folder, static_cast<fs::perms>(std::stoi(folderMode, nullptr, 8)));
    const std::string bytes = Slurp(file);
    Result exported = nuvar.Run({"export", file});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, kExport);
    Result shown = nuvar.Run({"show", file, "--type", "147"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("Take Order"), std::string::npos) << shown.out;
    Result queried = nuvar.Run({"query", file, "TABULAR 1 { WHERE Class = Definition WHERE 'Type Number' = 147 SELECT 'Name' }"});
    EXPECT_EQ(queried.status, 0) << queried.err;
    Result rendered = nuvar.Run({"render", file, "Order Handling BIS"});
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    const std::string readOnly = "nuvar: " + file + " is read-only (the file or its folder cannot be written)\n";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"lock", file, "2", "--lock", "1"},
                                                std::vector<std::string>{"import", file, model},
                                                std::vector<std::string>{"run", file, "UpdateIIMtoBIS", "--answer", "Yes"}}) {
      SCOPED_TRACE(args[0]);
      Result r = nuvar.Run(args);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, readOnly);
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(Listing(folder), "m.ency ");
    EXPECT_EQ(Slurp(file), bytes);
    fs::permissions(folder, fs::perms::owner_all);
  }
}

// nuvar run with the add-in library of the build.
class NuvarRun : public NuvarE2E {
 protected:
  void SetUp() override {
    nuvar.Set("NUVAR_ADDIN_DIR", NUVAR_ADDIN_BUILD_DIR);
    ASSERT_EQ(nuvar.Run({"init", ency}).status, 0);
    Write(model, kRunModel);
    ASSERT_EQ(nuvar.Run({"import", ency, model}).status, 0);
  }
};

TEST_P(NuvarRun, ACommandRunsWithScriptedAnswersAndPrintsEverythingShownInOrder) {
  Result r = nuvar.Run({"run", ency, "UpdateIIMtoBIS", "--answer", "Yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string w = "Update Business Information Service";
  EXPECT_EQ(r.out, "window  " + w + " (opened)\n" +
                       "log     " + w + "| Changes proposed to BIS from Information Interaction Matrix\r\n" +
                       "log     " + w + "| this will update all Business Information Service Definitions from the "
                                        "Information Interaction matrix\r\n" +
                       "status  Re-used def Business Information Service - Take Order\n" +
                       "log     " + w + "| Take Order\r\n" +
                       "log     " + w + "| \tOrder - Input to be added\r\n" +
                       "box     [Orvane for Nuvar 11.4.2.4] Commit Changes? (Yes/No) -> Yes\n" +
                       "log     " + w + "| Changes committed to BIS driven from Information Interaction Matrix\r\n" +
                       "status  Re-used def Business Information Service - Take Order\n" +
                       "window  " + w + " (closed)\n" +
                       "result  Empty\n");
  EXPECT_EQ(r.err, "");
  Result shown = nuvar.Run({"show", ency, "--type", "147"});
  EXPECT_NE(shown.out.find("Inputs: Order"), std::string::npos) << shown.out;
}

// What only a file can be: damaged on disk.
class NuvarRunOnAFile : public NuvarRun {};

TEST_P(NuvarRunOnAFile, ADamagedEncyclopediaIsNamedAndNoCommandWritesToIt) {
  DamageTable(ency, "lists");
  const std::string bytes = Slurp(ency);
  const std::string damaged = "nuvar: " + ency + " is damaged (database disk image is malformed); nothing more is "
                              "written to it. What it holds may be saved with: sqlite3 " + ency +
                              " .recover | sqlite3 recovered.ency\n";
  const std::vector<std::string> commands[] = {
      {"run", ency, "UpdateIIMtoBIS", "--answer", "No"},  // read no matrix cell and proposed removals before
      {"lock", ency, "2", "--lock", "1"},                 // wrote a page the damage does not touch before
      {"import", ency, model},
      {"show", ency},  // prints what it read before it met the damage
      {"export", ency},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    Result r = nuvar.Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, damaged);
    if (args[0] != "show") {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(Slurp(ency), bytes);
  }
}

TEST_P(NuvarRun, ExitStatusTellsWhatHappened) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"run", ency, "UpdateIIMtoBIS"}, 3, "",
       "nuvar: no answer left for the message box \"Orvane for Nuvar 11.4.2.4\": Commit Changes? [Yes/No]\n"},
      {{"run", ency, "UpdateBIStoIIM", "--answer", "No", "--answer", "Yes"}, 3, "", "nuvar: 1 answer(s) were not used\n"},
      {{"run", ency, "RunBISIOReport", "--out", model + "/reports"}, 2, "",
       "nuvar: the output folder " + model + "/reports cannot be used: Not a directory\n"},
      {{"run", ency, "RunBISIOReport", "--out", dir.File("out"), "--answer", "Yes"}, 3, "result  Empty\n",
       "nuvar: 1 answer(s) were not used\n"},
      {{"run", ency, "Frobnicate"}, 2, "",
       "nuvar: \"Frobnicate\" is not a command of the menu (nuvar commands lists them)\n"},
      {{"run", ency, "RefreshBIS_IM_Diagram", "--diagram", "Nowhere"}, 2, "",
       "nuvar: " + ency + " has no diagram named \"Nowhere\"\n"},
      {{"run", dir.File("missing.ency"), "UpdateIIMtoBIS"}, 2, "",
       "nuvar: " + dir.File("missing.ency") + ": no such encyclopedia file\n"},
  };
  for (auto& c : cases) {
    Result r = nuvar.Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[2] << "\n" << r.err;
    if (!c.out.empty()) {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.err, c.err) << c.args[2];
  }
}

TEST_P(NuvarRun, AnAutomationErrorThatEscapesExits1EvenWithAnswersLeftOver) {
  // A menu entry for a method the add-in does not have: its call raises.
  std::ofstream(dir.File("home") + "/menus.txt", std::ios::app) << "Not Built\tORV_SLN_NUVAR.NuvarMgr\tNotBuilt\n";
  Result r = nuvar.Run({"run", ency, "NotBuilt", "--answer", "Yes"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("error   0x000001B6 "), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "nuvar: 1 answer(s) were not used\n");
}

TEST_P(NuvarRun, CommandsListsTheMenuWithCaptions) {
  Result r = nuvar.Run({"commands"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("UpdateIIMtoBIS\tUpdate BIS from Information Interaction Matrix\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("RunBISIOReport\tBIS Information Object Report\n"), std::string::npos);
}

}  // namespace

namespace {

constexpr const char* kChainModel = R"json({"definitions": [
  {"type": 178, "name": "Take Order", "properties": {"Description": "Accepts an order", "Reference": "BS-01"}},
  {"type": 178, "name": "Ship Goods", "properties": {"Description": "Sends the goods"}},
  {"type": 142, "name": "Order Released"},
  {"type": 181, "name": "Orders Only", "properties": {"Content":
    "TABULAR 1\r\n{\r\nWHERE Class = Definition\r\nWHERE \"Identity\" = #DDIDS#\r\nWHERE \"Description\" LIKE \"%order%\"\r\nSELECT \"Identity\" LEGEND \"OrvTargetIdentity\", \"Class Number\" LEGEND \"OrvTargetClass\"\r\n}"}}],
 "diagrams": [{"type": 155, "name": "Order Handling", "symbols": [
  {"id": "t", "type": 596, "name": "Take Order", "x": 300, "y": 200, "w": 120, "h": 60},
  {"id": "s", "type": 596, "name": "Ship Goods", "x": 700, "y": 200, "w": 120, "h": 60},
  {"id": "c", "type": 597, "name": "Order Released", "from": "t", "to": "s"}]}]}
)json";

// The diagrams of an export, without ids: type, name, and per symbol its type,
// name, place, definition and line ends.
std::string DiagramsOf(const std::string& exported) {
  auto doc = nlohmann::json::parse(exported);
  std::string out;
  for (auto& d : doc["diagrams"]) {
    out += std::to_string(d["type"].get<int>()) + " " + d["name"].get<std::string>() + "\n";
    for (auto& s : d["symbols"]) {
      out += "  " + std::to_string(s["type"].get<int>()) + " " + s["name"].get<std::string>();
      if (s.contains("x")) out += " at " + s["x"].dump() + "," + s["y"].dump();
      if (s.contains("definition") && !s["definition"].is_null()) out += " def " + s["definition"].get<std::string>();
      if (s.contains("from")) out += " from " + s["from"].get<std::string>() + " to " + s["to"].get<std::string>();
      if (s.contains("start")) out += " start " + s["start"].dump() + " end " + s["end"].dump();
      out += "\n";
    }
  }
  return out;
}

TEST_P(NuvarE2E, TheConversionsChainBsToBisToIss) {
  nuvar.Set("NUVAR_ADDIN_DIR", NUVAR_ADDIN_BUILD_DIR);
  ASSERT_EQ(nuvar.Run({"init", ency}).status, 0);
  Write(model, kChainModel);
  ASSERT_EQ(nuvar.Run({"import", ency, model}).status, 0);
  Result bis = nuvar.Run({"run", ency, "ConvertBSItoBISI", "--diagram", "Order Handling", "--answer", "Order Handling BIS"});
  ASSERT_EQ(bis.status, 0) << bis.err;
  Result iss = nuvar.Run({"run", ency, "ConvertBISItoISSI", "--diagram", "Order Handling BIS", "--answer",
                          "Order Handling ISS", "--answer", "Orders Only"});
  ASSERT_EQ(iss.status, 0) << iss.err;
  Result exported = nuvar.Run({"export", ency});
  ASSERT_EQ(exported.status, 0);
  // Same-height ends attach top middle to bottom middle (angle 90).
  EXPECT_EQ(DiagramsOf(exported.out),
            "155 Order Handling\n"
            "  596 Take Order at 300,200 def Take Order\n"
            "  596 Ship Goods at 700,200 def Ship Goods\n"
            "  597 Order Released at 0,0 def Order Released from s1 to s2\n"
            "157 Order Handling BIS\n"
            "  601 Take Order at 300,200 def Take Order\n"
            "  601 Ship Goods at 700,200 def Ship Goods\n"
            "  602 Order Released at 0,0 def Order Released from s1 to s2 start {\"x\":240,\"y\":140} end {\"x\":640,\"y\":200}\n"
            "158 Order Handling ISS\n"
            "  603 Take Order at 300,200 def Take Order\n");
}

}  // namespace

namespace {

constexpr const char* kScenarioModel = R"json({"definitions": [
  {"type": 178, "name": "Take Order"}, {"type": 178, "name": "Ship Goods"},
  {"type": 154, "name": "Sales"}, {"type": 154, "name": "Logistics"},
  {"type": 142, "name": "Order Released", "lists": {"From Business Service": ["Take Order"], "To Business Service": ["Ship Goods"]}},
  {"type": 142, "name": "Goods Shipped", "lists": {"From Business Service": ["Ship Goods"], "To Business Service": ["Take Order"]}}],
 "diagrams": [{"type": 160, "name": "Scenario 1", "symbols": [
  {"id": "a", "type": 616, "name": "Option A"},
  {"id": "s", "type": 607, "name": "Sales", "parent": "a"}, {"type": 596, "name": "Take Order", "parent": "s"},
  {"id": "l", "type": 607, "name": "Logistics", "parent": "a"}, {"type": 596, "name": "Ship Goods", "parent": "l"},
  {"id": "b", "type": 616, "name": "Option B"}]}]}
)json";

TEST_P(NuvarE2E, TheServiceContractHelperDrawsTheChosenAlternativesContracts) {
  nuvar.Set("NUVAR_ADDIN_DIR", NUVAR_ADDIN_BUILD_DIR);
  ASSERT_EQ(nuvar.Run({"init", ency}).status, 0);
  Write(model, kScenarioModel);
  ASSERT_EQ(nuvar.Run({"import", ency, model}).status, 0);
  // An answer that names no entry: exit 3 with the entries, nothing made.
  Result wrong = nuvar.Run({"run", ency, "InvokeBSCHelper", "--diagram", "Scenario 1", "--answer", "Option Q"});
  EXPECT_EQ(wrong.status, 3);
  EXPECT_EQ(wrong.err, "nuvar: the answer \"Option Q\" is not an entry of the list dialog \"Orvane for Nuvar 11.4.2.4\": "
                       "Available Solution Alternatives {Option A | Option B}\n");
  // Another scenario layer's command: its message, nothing else.
  Result other = nuvar.Run({"run", ency, "InvokePBHelper", "--diagram", "Scenario 1"});
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(other.out, "box     [Orvane for Nuvar 11.4.2.4] Open a PB Scenario diagram (OK, icon 48) -> OK\nresult  Empty\n");
  Result r = nuvar.Run({"run", ency, "InvokeBSCHelper", "--diagram", "Scenario 1", "--select", "Option A", "--answer", "OK",
                        "--verbose"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string sales = "Re-used def LB Service Contract Line - Sales.Logistics.Sales\n",
                    logistics = "Re-used def LB Service Contract Line - Logistics.Sales.Logistics\n";
  EXPECT_EQ(r.out,
            "journal save diagram Scenario 1\n"
            "list    [Orvane for Nuvar 11.4.2.4] Available Solution Alternatives {Option A | Option B} preselected #1 "
            "help 118 (dialog 115) -> OK\n"
            "status  Re-used def Logical Business Component - Sales\n"
            "status  Re-used def Logical Business Component - Logistics\n"
            "status  Re-used def Business Service - Take Order\n"
            "status  Re-used def Business Service - Ship Goods\n"
            "status  " + sales + "status  " + sales + "status  " + logistics + "status  " + logistics +
            "journal menu command 82 (Select All)\n"
            "journal menu command 102 (Route Selected Lines)\n"
            "journal menu command 102 (Route Selected Lines)\n"
            "journal menu command 92 (Refresh Diagram)\n"
            "journal menu command 100 (Zoom to Fit)\n"
            "journal child diagram Option A of symbol Option A\n"
            "journal focus diagram Option A\n"
            "journal save diagram Option A\n"
            "result  Empty\n");
  Result exported = nuvar.Run({"export", ency});
  ASSERT_EQ(exported.status, 0);
  EXPECT_EQ(DiagramsOf(exported.out),
            "160 Scenario 1\n"
            "  616 Option A at 200,120\n"
            "  607 Sales at 180,120 def Sales\n"
            "  596 Take Order at 160,100 def Take Order\n"
            "  607 Logistics at 380,120 def Logistics\n"
            "  596 Ship Goods at 340,100 def Ship Goods\n"
            "  616 Option B at 420,120\n"
            "198 Option A\n"
            "  607 Sales at 670,220 def Sales\n"
            "  607 Logistics at 967,343 def Logistics\n"
            "  612 Sales at 0,0 def Sales.Logistics.Sales from s1 to s2\n"
            "  612 Logistics at 0,0 def Logistics.Sales.Logistics from s2 to s1\n"
            "  4 Option A at 300,60\n");
  auto doc = nlohmann::json::parse(exported.out);
  std::map<std::string, std::string> lists;
  for (auto& d : doc["definitions"])
    if (d["type"] == 159) lists[d["name"].get<std::string>()] = d["lists"]["Comprises Service Contracts"].dump();
  EXPECT_EQ(lists, (std::map<std::string, std::string>{{"Sales", "[\"Order Released\"]"},
                                                       {"Logistics", "[\"Goods Shipped\"]"}}));
  EXPECT_NE(exported.out.find("\"child\":{\"name\":\"Option A\",\"type\":198}"), std::string::npos) << exported.out;
  Result picture = nuvar.Run({"render", ency, "Option A", "-o", dir.File("a.svg")});
  ASSERT_EQ(picture.status, 0) << picture.err;
  const std::string svg = Slurp(dir.File("a.svg"));
  for (const char* text : {">Sales</text>", ">Logistics</text>", ">Order Released</text>", ">Goods Shipped</text>",
                           ">Represents: Scenario 1 / Option A</text>"})
    EXPECT_NE(svg.find(text), std::string::npos) << text;
}

}  // namespace

// Solutions with rated items on a diagram "Compare", and BISs with their
// information objects: what the two workbook commands read.
constexpr const char* kWorkbookModel = R"json({"definitions": [
  {"type": 676, "name": "Cost", "properties": {"Rating": "3"}},
  {"type": 676, "name": "Speed", "properties": {"Rating": "2"}},
  {"type": 679, "name": "Cloud"},
  {"type": 677, "name": "Cloud Assessment", "lists": {"Assessed Platform": ["Cloud"], "Criteria": ["Cost", "Speed"]}},
  {"type": 765, "name": "Order DB", "lists": {"Runs On": ["Cloud"]}},
  {"type": 155, "name": "Orders", "lists": {"Stored In": ["Order DB"]}},
  {"type": 156, "name": "Order Component", "lists": {"Realises": ["Orders"]}},
  {"type": 144, "name": "Order", "properties": {"Reference": "IO-1"}},
  {"type": 147, "name": "Take Order", "properties": {"Reference": "BIS-1"}, "lists": {"Inputs": ["Order"], "Outputs": ["Order"]}}],
 "diagrams": [{"type": 161, "name": "Compare", "symbols": [
  {"id": "s", "type": 616, "name": "Cloud Option", "x": 800, "y": 300, "w": 700, "h": 260},
  {"id": "c", "type": 610, "name": "IS", "parent": "s", "x": 600, "y": 280, "w": 300, "h": 200},
  {"type": 606, "name": "Order Component", "parent": "c", "x": 500, "y": 200}]}]}
)json";

class NuvarWorkbooks : public NuvarE2E {
 protected:
  void SetUp() override {
    nuvar.Set("NUVAR_ADDIN_DIR", NUVAR_ADDIN_BUILD_DIR);
    ASSERT_EQ(nuvar.Run({"init", ency}).status, 0);
    Write(model, kWorkbookModel);
    ASSERT_EQ(nuvar.Run({"import", ency, model}).status, 0);
  }
  // A copy of the add-in folder to change.
  std::string AddinCopy() {
    const std::string copy = dir.File("addin");
    fs::copy(NUVAR_ADDIN_BUILD_DIR, copy, fs::copy_options::recursive);
    nuvar.Set("NUVAR_ADDIN_DIR", copy);
    return copy;
  }
  std::string out = dir.File("out");
};

TEST_P(NuvarWorkbooks, BothReportsWriteNumberedWorkbooksIntoTheOutputFolder) {
  Result r = nuvar.Run({"run", ency, "CompareSolutions", "--diagram", "Compare", "--out", out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "workbook " + out + "/SolutionScore1.xlsx\nsheet    Solution Comparison (A1:C5)\nresult  Empty\n");
  EXPECT_EQ(r.err, "");
  r = nuvar.Run({"run", ency, "CompareSolutions", "--diagram", "Compare", "--out", out});
  EXPECT_EQ(r.out, "workbook " + out + "/SolutionScore2.xlsx\nsheet    Solution Comparison (A1:C5)\nresult  Empty\n");
  r = nuvar.Run({"run", ency, "RunBISIOReport", "--out", out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "workbook " + out + "/BISIOReport1.xlsx\n" + "sheet    Business Information Services (A1:D4)\n" +
                       "sheet    Information Object (A1:D4)\n" + "sheet    LIC Interaction Model (A1:B3)\n" +
                       "sheet    LBISC Interaction Model (A1:B3)\nresult  Empty\n");
  EXPECT_TRUE(fs::exists(out + "/SolutionScore1.xlsx") && fs::exists(out + "/SolutionScore2.xlsx"));
  // As JSON lines, for programs: the file and its sheets.
  r = nuvar.Run({"run", ency, "CompareSolutions", "--diagram", "Compare", "--out", out, "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("{\"event\":\"workbook\",\"path\":\"" + out +
                       "/SolutionScore3.xlsx\",\"sheets\":[{\"name\":\"Solution Comparison\",\"cells\":\"A1:C5\"}]}\n"),
            std::string::npos)
      << r.out;
}

TEST_P(NuvarWorkbooks, BadOutputFoldersAndTemplates) {
  // A file where the folder should be: exit 2, and the command does not run.
  Write(dir.File("taken"), "x");
  Result r = nuvar.Run({"run", ency, "RunBISIOReport", "--out", dir.File("taken") + "/reports"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "nuvar: the output folder " + dir.File("taken") + "/reports cannot be used: Not a directory\n");

  // Without the template the report ends at once, with nothing shown and no workbook.
  const std::string addin = AddinCopy();
  fs::remove(addin + "/SolutionScore.xlt");
  r = nuvar.Run({"run", ency, "CompareSolutions", "--diagram", "Compare", "--out", out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "result  Empty\n");

  // A template without the LIC sheet: that sheet's failure is shown, the others are filled.
  std::string xlt = orvane::testing::ReadText(addin + "/BISIOReport.XLT");
  std::size_t from = xlt.find(" <Worksheet ss:Name=\"LIC Interaction Model\">");
  std::size_t to = xlt.find(" <Worksheet ss:Name=\"LBISC Interaction Model\">");
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
  Write(addin + "/BISIOReport.XLT", xlt.erase(from, to - from));
  r = nuvar.Run({"run", ency, "RunBISIOReport", "--out", out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "box     [Orvane for Nuvar 11.4.2.4] There was an unknown error. Contact your administrator\r\n"
                   "Subscript out of range: no sheet \"LIC Interaction Model\" (OK, icon 16) -> OK\n"
                   "workbook " + out + "/BISIOReport1.xlsx\n" + "sheet    Business Information Services (A1:D4)\n" +
                       "sheet    Information Object (A1:D4)\n" + "sheet    LBISC Interaction Model (A1:B3)\nresult  Empty\n");

  // Without the LBISC sheet and the information object sheet as well: those fail silently.
  xlt = orvane::testing::ReadText(addin + "/BISIOReport.XLT");
  for (const char* sheet : {"Information Object", "LBISC Interaction Model"}) {
    std::size_t at = xlt.find(std::string(" <Worksheet ss:Name=\"") + sheet + "\">");
    ASSERT_NE(at, std::string::npos) << sheet;
    xlt.erase(at, xlt.find("</Worksheet>\n", at) + 13 - at);
  }
  Write(addin + "/BISIOReport.XLT", xlt);
  r = nuvar.Run({"run", ency, "RunBISIOReport", "--out", out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "box     [Orvane for Nuvar 11.4.2.4] There was an unknown error. Contact your administrator\r\n"
                   "Subscript out of range: no sheet \"LIC Interaction Model\" (OK, icon 16) -> OK\n"
                   "workbook " + out + "/BISIOReport2.xlsx\n" + "sheet    Business Information Services (A1:D4)\n" +
                       "result  Empty\n");

  // Without its template the information-object report shows nothing and leaves no workbook.
  fs::remove(addin + "/BISIOReport.XLT");
  r = nuvar.Run({"run", ency, "RunBISIOReport", "--out", out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "result  Empty\n");
  EXPECT_EQ(r.err, "");
}

TEST_P(NuvarWorkbooks, QueryAnswersBothStagesOfTheSolutionItemsQuery) {
  auto e = orvane::EncyclopediaImpl::Open(ency);
  auto dgm = platform::As<host::IDiagram>(e->GetFilteredDiagrams("Compare", 161)->Item(1));
  const std::string solution = std::to_string(dgm->GetFilteredSymbols("", host::Variant(616))->Item(1)->ddid());
  const std::string component = std::to_string(e->GetFilteredDefinitions("Order Component", 156)->Item(1)->ddid());
  e.reset();
  Result first = nuvar.Run(
      {"query", ency,
       "TABULAR 1 { WHERE Class = Symbol  WHERE \"Identity\" = " + solution +
           " JOIN WHERE RELATION = \"is parent of\" JOIN WHERE Class = Symbol WHERE \"Type Number\" = 610 JOIN WHERE "
           "RELATION = \"is parent of\" JOIN WHERE Class = Symbol WHERE \"Type Number\" = 606 JOIN WHERE RELATION = "
           "\"defined by\" JOIN SELECT \"Identity\" LEGEND \"OrvTargetID\" WHERE Class = Definition WHERE \"Type Number\" = "
           "156 \r\n}"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("<OrvProperty OrvPrpName=\"OrvTargetID\" OrvPrpValue=\"" + component + "\"/>"), std::string::npos)
      << first.out;
  Result second = nuvar.Run(
      {"query", ency,
       "TABULAR 1 { WHERE Class = Definition WHERE \"Type Number\" = 156 WHERE \"Identity\" = " + component +
           " JOIN WHERE RELATION = \"uses\" JOIN WHERE Class = Definition WHERE \"Type Number\" = 155 JOIN WHERE RELATION = "
           "\"uses\" JOIN WHERE Class = Definition WHERE \"Type Number\" = 765 JOIN WHERE RELATION = \"uses\" JOIN WHERE "
           "Class = Definition WHERE \"Type Number\" = 679 JOIN WHERE RELATION = \"used by\" JOIN WHERE Class = Definition "
           "JOIN WHERE RELATION = \"uses\" JOIN SELECT \"Identity\" LEGEND \"OrvTargetID\" WHERE Class = Definition WHERE "
           "\"Type Number\" = 676 \r\n}"});
  EXPECT_EQ(second.status, 0) << second.err;
  std::size_t found = 0;
  for (std::size_t at = second.out.find("OrvTargetID"); at != std::string::npos; at = second.out.find("OrvTargetID", at + 1))
    ++found;
  EXPECT_EQ(found, 2u) << second.out;  // Cost and Speed
}

// Databases that hold no encyclopedia of ours, and servers that cannot be
// reached: exit status 2, the database named, never a password, nothing made.
TEST(NuvarOnADatabase, BadDatabasesExitWith2NamingTheDatabaseAndNothingIsMade) {
  TempDir dir;
  Nuvar nuvar{dir};
  orvane::testing::TempLocation empty(orvane::testing::StoreKind::kPostgres), other(orvane::testing::StoreKind::kPostgres),
      newer(orvane::testing::StoreKind::kPostgres);
  orvane::testing::RawQuery(other, "CREATE TABLE customers(id integer)");
  Write(dir.File("model.json"), kModel);
  ASSERT_EQ(nuvar.Run({"init", newer}).status, 0);
  orvane::testing::RawQuery(newer, "UPDATE orvane_schema SET version = 99");
  const std::string file = dir.File("m.ency");
  ASSERT_EQ(nuvar.Run({"init", file}).status, 0);
  const std::string port = std::to_string(orvane::testing::TestServer::Get().port());
  const std::string db = empty.location().substr(empty.location().rfind('/') + 1);
  const std::string withPassword = "postgresql://nuvar:Pa55word@127.0.0.1:" + port + "/" + db;
  const std::string shown = "postgresql://nuvar@127.0.0.1:" + port + "/" + db;
  struct Case {
    std::vector<std::string> args;
    std::string err;
    std::string password = "";  // PGPASSWORD for the run ("" none)
  } cases[] = {
      {{"init", "postgresql://nuvar@no-such-host.invalid/sales"},
       "nuvar: postgresql://nuvar@no-such-host.invalid/sales: cannot connect to the database server: could not translate "
       "host name \"no-such-host.invalid\" to address: Name or service not known\n"},
      {{"show", "postgresql://nuvar@127.0.0.1:1/sales"},
       "nuvar: postgresql://nuvar@127.0.0.1:1/sales: cannot connect to the database server: connection to server at "
       "\"127.0.0.1\", port 1 failed: Connection refused Is the server running on that host and accepting TCP/IP "
       "connections?\n"},
      {{"init", withPassword},
       "nuvar: " + shown + ": a password may not be given in the database location (give it in PGPASSWORD or ~/.pgpass)\n"},
      {{"show", empty}, "nuvar: " + empty.location() + ": cannot connect to the database server: connection to server at "
                        "\"127.0.0.1\", port " + port + " failed: FATAL: password authentication failed for user \"nuvar\"\n",
       "Pa55word"},
      {{"copy", file, empty}, "nuvar: " + empty.location() + ": cannot connect to the database server: connection to "
                                  "server at \"127.0.0.1\", port " + port + " failed: FATAL: password authentication "
                                  "failed for user \"nuvar\"\n",
       "Pa55word"},
      {{"show", empty}, "nuvar: " + empty.location() + ": the database holds no encyclopedia (nuvar init makes one)\n"},
      {{"import", other, dir.File("model.json")},
       "nuvar: " + other.location() + ": not an encyclopedia (the database holds tables of another program)\n"},
      {{"init", other}, "nuvar: " + other.location() + ": the database holds tables of another program\n"},
      {{"run", newer, "UpdateIIMtoBIS"},
       "nuvar: " + newer.location() + ": made by a newer version of the tool (schema 99, this tool reads up to 2)\n"},
      {{"copy", newer, empty},
       "nuvar: " + newer.location() + ": made by a newer version of the tool (schema 99, this tool reads up to 2)\n"},
  };
  const auto tables = [](const std::string& uri) {
    return orvane::testing::RawQuery(uri, "SELECT count(*) FROM pg_class WHERE relnamespace = current_schema()::regnamespace");
  };
  const std::string before = tables(empty) + tables(other) + tables(newer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    nuvar.Set("PGPASSWORD", c.password);
    Result r = nuvar.Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out.find("Pa55word"), std::string::npos);
    EXPECT_EQ(r.err.find("Pa55word"), std::string::npos);
  }
  EXPECT_EQ(tables(empty) + tables(other) + tables(newer), before);
}

// A run whose server restarts in the middle: the run ends at once with the
// lost connection named (exit 2), no object is left half written, and the
// next run on the same database works.
TEST(NuvarOnADatabase, AServerRestartedInTheMiddleOfARunEndsItClearlyAndTheNextRunWorks) {
  TempDir dir;
  Nuvar nuvar{dir};
  const char* shared = std::getenv("PGPASSFILE");
  const std::string sharedPassFile = shared ? shared : "";
  auto server = orvane::testing::TestServer::Own();  // points PGPASSFILE at its own password
  struct Restore {
    std::string file;
    ~Restore() { file.empty() ? unsetenv("PGPASSFILE") : setenv("PGPASSFILE", file.c_str(), 1); }
  } restore{sharedPassFile};
  nuvar.Set("PGPASSFILE", server->folder() + "/pgpass");
  nuvar.Set("NUVAR_ADDIN_DIR", NUVAR_ADDIN_BUILD_DIR);
  const std::string uri = server->NewDatabase();
  // A diagram of 60 BIS, each with one object it gets and one it writes:
  // the refresh draws 240 symbols, one write transaction after the other.
  nlohmann::json model = {{"definitions", nlohmann::json::array()}, {"diagrams", nlohmann::json::array()}};
  nlohmann::json symbols = nlohmann::json::array();
  for (int i = 0; i < 60; ++i) {
    const std::string bis = "S" + std::to_string(i);
    model["definitions"].push_back(
        {{"type", 147}, {"name", bis}, {"lists", {{"Inputs", {bis + " in"}}, {"Outputs", {bis + " out"}}}}});
    symbols.push_back({{"id", bis}, {"type", 601}, {"name", bis}, {"x", 200 + 150 * (i % 10)}, {"y", 100 + 100 * (i / 10)}});
  }
  model["diagrams"].push_back({{"type", 157}, {"name", "Landscape"}, {"symbols", symbols}});
  Write(dir.File("model.json"), model.dump());
  ASSERT_EQ(nuvar.Run({"init", uri}).status, 0);
  Result imported = nuvar.Run({"import", uri, dir.File("model.json")});
  ASSERT_EQ(imported.status, 0) << imported.err;
  const auto symbolCount = [&] { return std::stoi(orvane::testing::RawQuery(uri, "SELECT count(*) FROM objects WHERE class = 2")); };
  const std::vector<std::string> refresh{"run", uri, "RefreshBIS_IM_Diagram", "--diagram", "Landscape", "--answer", "No"};

  pid_t run = nuvar.Start(refresh, dir.File("run.out"), dir.File("run.err"));
  int wstatus = 0;
  bool ended = false;
  // The run is waited for (or killed) whatever the test finds.
  const auto end = [&](std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ended && waitpid(run, &wstatus, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ended = true;
    return true;
  };
  struct Reap {
    std::function<void()> f;
    ~Reap() { f(); }
  } reap{[&] {
    if (!ended && !end(std::chrono::seconds(0))) {
      kill(run, SIGKILL);
      waitpid(run, &wstatus, 0);
    }
  }};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (symbolCount() < 80) {  // a quarter of the picture drawn
    ASSERT_FALSE(end(std::chrono::seconds(0))) << "the run ended before the restart: "
                                              << orvane::testing::ReadText(dir.File("run.err"));
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the refresh never drew";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  server->Restart();
  ASSERT_TRUE(end(std::chrono::seconds(60))) << "the run hangs after the restart";
  EXPECT_EQ(Nuvar::Status(wstatus), 2);
  const std::string err = orvane::testing::ReadText(dir.File("run.err"));
  const std::string lost = "nuvar: " + uri + ": the connection to the database server was lost (";
  EXPECT_EQ(err.substr(0, lost.size()), lost) << err;
  EXPECT_LT(symbolCount(), 60 + 240) << "the restart came after the refresh had ended";

  // Every symbol that is there is whole: its placement came with it.
  EXPECT_EQ(orvane::testing::RawQuery(uri, "SELECT count(*) FROM objects o WHERE o.class = 2 AND NOT EXISTS "
                                           "(SELECT 1 FROM symbols s WHERE s.ddid = o.ddid)"),
            "0\n");
  Result again = nuvar.Run(refresh);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(symbolCount(), 60 + 240);
}

NUVAR_BOTH_STORES(NuvarE2E);
NUVAR_BOTH_STORES(NuvarRun);
NUVAR_BOTH_STORES(NuvarWorkbooks);
INSTANTIATE_TEST_SUITE_P(, NuvarRunOnAFile, ::testing::Values(orvane::testing::StoreKind::kSqlite),
                         orvane::testing::KindParamName);
INSTANTIATE_TEST_SUITE_P(, NuvarE2EOnAFile, ::testing::Values(orvane::testing::StoreKind::kSqlite),
                         orvane::testing::KindParamName);
