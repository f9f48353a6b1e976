/*
 * Drives the tool as an add-in would and checks what reached the store, the journal and the raised
 * errors. The tool tests hold the extended interface from the start, so they run inside a session
 * with writes held until something commits them. Nothing waits on real time or a user: each
 * DoEvents() is one turn of the message pump, and scripted dialogs answer questions. The settings
 * tests need no tool and work on a file in a temporary folder.
 */
#include "orvane/tool/tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "orvane/testing/testing.h"
#include "orvane/tool/dialogs.h"
#include "platform/dialogs.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using host::Variant;
using testing::RaisedBy;
using namespace testing::types;


// Members are built in the order written and destroyed in reverse, and that order matters: fx
// needs dir, tool and ency refer to what fx made, and imf goes first, so its session ends while
// the tool still exists. ency is the encyclopedia the test starts with; after a reopen tool.ency()
// is a different object.
class ToolTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::ToolFixture fx{dir};
  Tool& tool = *fx.tool;
  EncyclopediaImpl& ency = *fx.ency;
  // Taking the interface starts the session, so the count of holders is 1 when a test body begins.
  std::shared_ptr<host::IOrvImf> imf = tool.Interface("IOrvImf");
};

// ---------------------------------------------------------------- held writes

// The add-in holds the extended interface while a command runs: the writes of
// one object in a row are held until the tool stops working for a while.
TEST_F(ToolTest, ACommandsHeldWritesCommitBeforeAQuestionAndWhenItsSessionEnds) {
  const std::string path = ency.FullName();
  // Queries the encyclopedia's file by its path, so it sees only what has been committed. An empty
  // string means the symbol's row is not there yet.
  auto placed = [&](Long symbol) {
    return testing::RawQuery(path, "SELECT CAST(x AS INTEGER) FROM symbols WHERE ddid = " + std::to_string(symbol));
  };
  auto dgm = ency.CreateDiagram("Landscape", kBisModel);
  auto sym = dgm->CreateSymbol("Take Order", Variant(kSymBis));
  sym->xpos(500);
  // The symbol's creation is held along with its position, so not even the row is visible.
  EXPECT_EQ(placed(sym->ddid()), "");
  // The script answers the question at once; what matters here is that the question hook runs
  // before it.
  platform::SetDialogs(std::make_shared<ScriptedDialogs>(std::vector<std::string>{"OK"}));
  platform::Dialogs().MsgBox("Go on?", platform::kButtonsOK, "Test", "", 0);
  // Takes the script away again, so that it does not answer questions of later tests.
  platform::SetDialogs(nullptr);
  EXPECT_EQ(placed(sym->ddid()), "500\n");

  sym->xpos(600);
  // The second way to commit within a session: the pump hook ends the held writes before it does
  // its other work.
  platform::DoEvents();
  EXPECT_EQ(placed(sym->ddid()), "600\n");

  sym->xpos(700);
  auto second = tool.Interface("IOrvImf");  // a nested session
  // The count of holders goes from 2 to 1, so 700 stays held and the file still shows 600.
  imf.reset();
  EXPECT_EQ(placed(sym->ddid()), "600\n");
  second.reset();  // the last one ends the command
  EXPECT_EQ(placed(sym->ddid()), "700\n");
  sym->xpos(800);  // outside a command: at once
  EXPECT_EQ(placed(sym->ddid()), "800\n");
}

// ---------------------------------------------------------------- file store

TEST_F(ToolTest, TheFileStoreImportsExportsAndDeletesByNameInAnyCase) {
  const std::string logo = dir.File("logo.png");
  // The length is given because the content holds a zero byte: without it the string would stop
  // after 8 of the 10 bytes, and the binary round trip would not be tested.
  testing::WriteText(logo, std::string("\x89PNG\r\n\x1a\n\0\x01", 10));
  EXPECT_EQ(imf->OrvFileImport(logo, "images\\Logo.png"), kFileOk);

  struct Exists {
    const char* name;
    const char* folder;
    Long result;
  };
  // Without a folder the name must be the full name in the store, so "Logo.png" alone is not found
  // while "images\logo.png" is. The last row is a file the store has without this test importing
  // it.
  const Exists exists[] = {
      {"Logo.png", "images", 1},  {"LOGO.PNG", "IMAGES", 1}, {"images\\logo.png", "", 1},
      {"Logo.png", "", 0},        {"Logo.png", "icons", 0},  {"usrprops.txt", "", 1},
  };
  for (const auto& e : exists) {
    SCOPED_TRACE(std::string(e.folder) + "|" + e.name);
    // Starts at a value that is neither answer, so a call that leaves result alone fails the test.
    Long result = -1;
    EXPECT_EQ(imf->OrvFilexExists(e.name, e.folder, result), 0);
    EXPECT_EQ(result, e.result);
  }

  const std::string out = dir.File("out.png");
  EXPECT_EQ(imf->OrvFileExport("IMAGES\\LOGO.png", out), kFileOk);
  EXPECT_EQ(testing::ReadText(out), testing::ReadText(logo));  // binary content intact

  // Importing under a name that differs only in case replaces the file.
  testing::WriteText(logo, "second");
  EXPECT_EQ(imf->OrvFileImport(logo, "Images\\LOGO.PNG"), kFileOk);
  EXPECT_EQ(ency.store().ReadFile("images\\logo.png"), "second");
  // The replaced file is listed once, under the spelling of the latest import, and the earlier
  // spelling is gone.
  const auto files = ency.store().Files();
  EXPECT_EQ(std::count(files.begin(), files.end(), "Images\\LOGO.PNG"), 1);
  EXPECT_EQ(std::count(files.begin(), files.end(), "images\\Logo.png"), 0);

  struct Code {
    const char* what;
    std::function<Long()> call;
    Long code;
  };
  // The rows run in order and depend on it: the export into a missing folder needs the logo still
  // in the store, and the second delete needs the first to have removed it.
  const Code codes[] = {
      {"import of a missing file", [&] { return imf->OrvFileImport(dir.File("missing.png"), "x.png"); },
       kFileUnreadable},
      {"import of a folder", [&] { return imf->OrvFileImport(dir.path().string(), "x.png"); }, kFileUnreadable},
      {"export of a file the store lacks", [&] { return imf->OrvFileExport("missing.png", dir.File("m.png")); },
       kFileNotInStore},
      {"export into a missing folder", [&] { return imf->OrvFileExport("images\\logo.png", dir.File("no/such.png")); },
       kFileUnwritable},
      {"delete", [&] { return imf->OrvFileDelete("IMAGES\\logo.PNG"); }, kFileOk},
      {"delete again", [&] { return imf->OrvFileDelete("images\\logo.png"); }, kFileNotInStore},
  };
  for (const auto& c : codes) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.code);
  }
  // Neither refused import left an entry behind.
  EXPECT_FALSE(ency.store().FileExists("x.png"));
  EXPECT_FALSE(ency.store().FileExists("images\\logo.png"));
}

TEST_F(ToolTest, TheFileStoreNeedsAnOpenEncyclopedia) {
  // The interface taken earlier outlives the encyclopedia; its calls then raise and do not return
  // a result code.
  tool.Close();
  Long result = 0;
  auto e = RaisedBy([&] { imf->OrvFilexExists("usrprops.txt", "", result); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description, "no encyclopedia is open");
}

// ---------------------------------------------------------------- method query

TEST_F(ToolTest, MethodQueryCountsTheDefinedDeclarations) {
  struct Case {
    const char* cfg;  // nullptr: no declarations file
    const char* key;
    Long active;
  };
  // A name declared twice in different case counts twice. UNDEFINED, a missing DEFINED and a
  // leading REM each keep a line from counting, and OrvForSOAX shows that the whole name is
  // compared and not just its beginning.
  const Case cases[] = {
      {nullptr, "ORVDECLAR:OrvForSOA", 0},
      {"DECLARE \"OrvForSOA\" DEFINED\n", "ORVDECLAR:OrvForSOA", 1},
      {"DECLARE \"OrvForSOA\" DEFINED\r\ndeclare \"orvforsoa\" defined\r\n", "ORVDECLAR:OrvForSOA", 2},
      {"DECLARE \"OrvForSOA\" UNDEFINED\nDECLARE \"OrvForSOA\"\nREM DECLARE \"OrvForSOA\" DEFINED\n",
       "ORVDECLAR:OrvForSOA", 0},
      {"DECLARE \"OrvForSOAX\" DEFINED\nDECLARE \"Other\" DEFINED\n", "ORVDECLAR:OrvForSOA", 0},
      {"  DECLARE   \"OrvForSOA\"   DEFINED  \n", "ORVDECLAR:OrvForSOA", 1},
      {"DECLARE \"Orv For SOA\" DEFINED\n", "ORVDECLAR:Orv For SOA", 1},  // a name with blanks
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cfg ? c.cfg : "(no file)");
    // Each row writes or deletes the declarations file itself, so no row sees the one before.
    if (c.cfg) ency.store().WriteFile("ORVDECLAR.CFG", c.cfg);
    else ency.store().DeleteFile("ORVDECLAR.CFG");
    // Not a possible count, so the rows that expect 0 also prove that the call sets it.
    Long active = -1;
    EXPECT_EQ(imf->OrvGetOrvMethodActive(c.key, active), 0);
    EXPECT_EQ(active, c.active);
  }
  Long active = 0;
  // The bare name without its prefix is an error and not a count of 0.
  auto e = RaisedBy([&] { imf->OrvGetOrvMethodActive("OrvForSOA", active); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number, platform::kErrInvalidCall);
  EXPECT_EQ(e->description, "\"OrvForSOA\" is not a method query (ORVDECLAR:<name>)");
}

// ---------------------------------------------------------------- diagrams

class DiagramToolTest : public ToolTest {
 protected:
  // Built after the members of ToolTest, so the diagram and its symbols are already created within
  // the session.
  std::shared_ptr<host::IDiagram> dgm = ency.CreateDiagram("Order Handling BIS", kBisModel);
  std::shared_ptr<host::ISymbol> a = dgm->CreateSymbol("Take Order", Variant(kSymBis));
  std::shared_ptr<host::ISymbol> b = dgm->CreateSymbol("Bill Customer", Variant(kSymBis));
  std::shared_ptr<host::ISymbol> line = dgm->CreateSymbol("Invoice", Variant(kSymBisContract));
};

TEST_F(DiagramToolTest, LineConnectionPointsAreStoredPerEnd) {
  // Opened and saved first, so that the diagram starts out clean and the "not clean" answer
  // further down comes from the moved line ends.
  ency.OpenDiagram(dgm->ddid());
  dgm->save();
  EXPECT_EQ(imf->OrvCurrentDiagramIsClean(), Variant(true));
  const Long h = dgm->Handle();
  Long x = 310, y = 205;
  EXPECT_EQ(imf->OrvSetLineConnectionXY(h, host::kLineEndStart, a->Handle(), line->Handle(), x, y), 0);
  x = 590;
  y = 215;
  EXPECT_EQ(imf->OrvSetLineConnectionXY(h, host::kLineEndEnd, b->Handle(), line->Handle(), x, y), 0);
  // Read once after both calls: the second must have kept the start that the first one stored.
  auto row = ency.store().GetSymbol(line->ddid());
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->hasStart);
  EXPECT_EQ(row->sx, 310);
  EXPECT_EQ(row->sy, 205);
  EXPECT_TRUE(row->hasEnd);
  EXPECT_EQ(row->ex, 590);
  EXPECT_EQ(row->ey, 215);
  EXPECT_EQ(imf->OrvCurrentDiagramIsClean(), Variant(false));

  // A symbol that exists but sits on another diagram, to show that being in the store is not
  // enough.
  auto other = ency.CreateDiagram("Elsewhere", kBisModel);
  auto stranger = other->CreateSymbol("Stranger", Variant(kSymBis));
  struct Case {
    Long diagram;
    host::Integer end;
    Long symbol;
    std::string description;
  };
  // Each row spoils one argument and leaves the others valid, so the expected message can come
  // from one check only.
  const Case cases[] = {
      {h, 7, a->Handle(), "line end 7 is neither 6 (start) nor 8 (end)"},
      {h + 1000, host::kLineEndStart, a->Handle(), "no diagram window has the handle " + std::to_string(h + 1000)},
      {h, host::kLineEndStart, stranger->Handle(),
       "the symbol " + std::to_string(stranger->Handle()) + " is not on that diagram"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    Long cx = 1, cy = 1;
    auto e = RaisedBy([&] { imf->OrvSetLineConnectionXY(c.diagram, c.end, c.symbol, line->Handle(), cx, cy); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->number, platform::kErrInvalidCall);
    EXPECT_EQ(e->description, c.description);
  }

  // A lock under another user's name: the call then fails with the lock error and not with the
  // invalid call error of the rows above.
  ency.SetLockState(line->ddid(), "alice", 0, "");
  Long lx = 1, ly = 1;
  auto e = RaisedBy([&] { imf->OrvSetLineConnectionXY(h, host::kLineEndStart, a->Handle(), line->Handle(), lx, ly); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->number, platform::kErrObjectLocked);
  // The refused move to (1, 1) left the stored start as it was.
  EXPECT_EQ(ency.store().GetSymbol(line->ddid())->sx, 310);
}

TEST_F(DiagramToolTest, ASymbolTakesAChildDiagram) {
  auto child = ency.CreateDiagram("Take Order detail", kBisModel);
  const Long h = dgm->Handle();
  EXPECT_EQ(imf->OrvSetSymbolChild(h, a->Handle(), child->ddid()), 0);
  EXPECT_EQ(ency.store().GetSymbol(a->ddid())->child, child->ddid());
  // A definition has a valid id too, so this shows that the class of the object is checked and not
  // only that it exists.
  auto def = ency.CreateDefinition("Take Order", kBis);
  auto e = RaisedBy([&] { imf->OrvSetSymbolChild(h, b->Handle(), def->ddid()); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description, "there is no diagram " + std::to_string(def->ddid()));
  // 0 stands for no child: the refused call did not touch the symbol.
  EXPECT_EQ(ency.store().GetSymbol(b->ddid())->child, 0);
}

// ---------------------------------------------------------------- the running tool

TEST_F(ToolTest, MenuCommandsAreJournalled) {
  EXPECT_EQ(imf->OrvExecuteMenuCommand(92), 0);
  EXPECT_EQ(imf->OrvExecuteMenuCommand(30005), 0);
  // A number the tool does not know returns 1, yet gets its journal line like the others.
  EXPECT_EQ(imf->OrvExecuteMenuCommand(5), 1);
  // Comparing the whole journal also shows that taking the interface, done when the test was set
  // up, writes no line.
  EXPECT_EQ(tool.journal(), (std::vector<std::string>{"menu command 92 (Refresh Diagram)",
                                                      "menu command 30005 (Reload Metamodel)",
                                                      "menu command 5 (unknown)"}));
  auto e = RaisedBy([&] { tool.Interface("IOther"); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->description, "the tool has no interface \"IOther\"");
}

TEST_F(ToolTest, EachWriteOfTheOpenEncyclopediaIsCountedARefusedOneIsNotAndAReopenedOneGoesOn) {
  int writes = 0;
  tool.onWrite = [&] { ++writes; };
  auto def = ency.CreateDefinition("Take Order", kBis);
  def->setProperty("Description", Variant("Takes orders"));
  // Counted from here, because creating the definition may already have caused writes.
  int before = writes;
  def->save();
  EXPECT_EQ(writes, before + 1);

  // Locks the definition by changing its row in the store directly, behind the back of def, whose
  // next save must then be refused.
  ObjectRow row = *ency.store().GetObject(def->ddid());
  row.lock = 1;
  ency.store().UpdateObject(row);
  // Taken anew, so that the write which set the lock cannot blur the count.
  before = writes;
  EXPECT_TRUE(RaisedBy([&] { def->save(); }));
  EXPECT_EQ(writes, before);

  // The encyclopedia a command reopens is counted as the first was.
  tool.OpenEncyclopediaUsingDisplayName(ency.FullName());
  // Two turns, as reopenPumps is 2 unless a test changes it.
  platform::DoEvents();
  platform::DoEvents();
  ASSERT_NE(tool.ency(), nullptr);
  before = writes;
  // Goes through tool.ency(), since ency is still the encyclopedia that was closed. Creating and
  // saving may write more than once, hence only "greater than".
  tool.ency()->CreateDefinition("Bill Customer", kBis)->save();
  EXPECT_GT(writes, before);
}

TEST_F(ToolTest, AReopenCompletesInALaterCallOfTheMessagePump) {
  auto app = platform::CreateObjectAs<host::IApplication>("Orv2001.Application");
  // The registered name leads to the tool already running and does not create a second one.
  ASSERT_EQ(app.get(), static_cast<host::IApplication*>(&tool));
  // Created while writes are held. Close() commits them, which is why the reopened encyclopedia
  // can find the definition below.
  const Long id = ency.CreateDefinition("Take Order", kBis)->ddid();
  const std::string name = ency.FullName();

  app->OpenEncyclopediaUsingDisplayName(name);
  EXPECT_EQ(app->Encyclopedia(), nullptr);  // closed until the pump has run twice
  EXPECT_EQ(tool.journal().back(), "close encyclopedia " + name);
  platform::DoEvents();
  EXPECT_EQ(app->Encyclopedia(), nullptr);
  platform::DoEvents();
  EXPECT_EQ(tool.journal().back(), "open encyclopedia " + name);
  auto reopened = app->Encyclopedia();
  ASSERT_NE(reopened, nullptr);
  // The reopen makes a new object, so a pointer to the old one does not follow it.
  EXPECT_NE(reopened.get(), static_cast<host::IEncyclopedia*>(&ency));
  EXPECT_EQ(reopened->FullName(), name);
  ASSERT_NE(reopened->GetDefinitionById(Variant(id)), nullptr);
  EXPECT_EQ(reopened->GetDefinitionById(Variant(id))->Name(), "Take Order");
  platform::DoEvents();  // nothing left to do
  EXPECT_EQ(app->Encyclopedia(), reopened);
}

TEST_F(ToolTest, AReopenThatFailsLeavesNoEncyclopediaOpenAndSaysWhyInTheJournal) {
  const std::string missing = dir.File("gone.ency");
  // One turn is enough here, so the failure is in the journal after a single DoEvents().
  tool.reopenPumps = 1;
  tool.OpenEncyclopediaUsingDisplayName(missing);
  platform::DoEvents();
  EXPECT_EQ(tool.Encyclopedia(), nullptr);
  ASSERT_FALSE(tool.journal().empty());
  // Finding the text at position 0 means the line begins with it. The reason after "failed: "
  // comes from the store and is left open.
  EXPECT_EQ(tool.journal().back().rfind("open encyclopedia " + missing + " failed: ", 0), 0u) << tool.journal().back();
}

TEST_F(ToolTest, ClosingAllWindowsNamesEachWindowInTheJournal) {
  Long d = ency.CreateDiagram("Order Handling", kBisModel)->ddid();
  ency.OpenDiagram(d);
  // Drops what creating and opening the diagram may have journalled, so the indexes below start at
  // the close.
  tool.journal().clear();
  // Hides the fixture's imf and starts a nested session, which ends with this test body.
  auto imf = tool.Interface("IOrvImf");
  EXPECT_EQ(imf->OrvCloseAllWindows(), 0);
  ASSERT_EQ(tool.journal().size(), 2u);
  // The window's handle stands between the two checked parts and is not known in advance, so the
  // line is compared in pieces.
  EXPECT_EQ(tool.journal()[0].rfind("close window ", 0), 0u);
  EXPECT_NE(tool.journal()[0].find("(diagram \"Order Handling\")"), std::string::npos) << tool.journal()[0];
  EXPECT_EQ(tool.journal()[1], "close all windows");
  EXPECT_EQ(ency.GetCurrentDiagram(), nullptr);
}

// ---------------------------------------------------------------- settings

TEST(SettingsFile, RoundTripWithCaseInsensitiveSectionsAndKeys) {
  testing::TempDir dir;
  const std::string path = dir.File("home/settings.ini");
  Settings s(path);
  s.Load();  // a missing file is an empty one
  EXPECT_FALSE(s.Get("Framework", "Path"));
  EXPECT_TRUE(s.Set("Framework", "Path", "/opt/nuvar"));
  EXPECT_TRUE(s.Set("framework", "PATH", "/opt/nuvar4"));  // the same setting
  EXPECT_TRUE(s.Set("Ärger", "Straße", "ja"));
  EXPECT_TRUE(s.Set("Framework", "Version", "11.4"));
  // The second Set changed the value but kept the first spelling, "Path". Version joined its
  // section although another section had been written in between.
  EXPECT_EQ(testing::ReadText(path), "[Framework]\nPath=/opt/nuvar4\nVersion=11.4\n\n[Ärger]\nStraße=ja\n\n");
  // The temporary file used for the write is gone once Set has succeeded.
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  Settings again(path);
  again.Load();
  EXPECT_EQ(again.Get("FRAMEWORK", "path"), "/opt/nuvar4");
  // Folding goes beyond ASCII: "ä" matches "Ä", and "SS" matches "ß".
  EXPECT_EQ(again.Get("ärger", "STRASSE"), "ja");
  EXPECT_EQ(again.Get("Framework", "Version"), "11.4");
  EXPECT_FALSE(again.Get("Framework", "Missing"));
  EXPECT_FALSE(again.Get("Missing", "Path"));
}

TEST(SettingsFile, AWriteThatCannotCompleteLeavesTheFileAsItWas) {
  testing::TempDir dir;
  const std::string path = dir.File("settings.ini");
  Settings s(path);
  ASSERT_TRUE(s.Set("Framework", "Path", "/opt/nuvar"));
  const std::string before = testing::ReadText(path);
  // A folder with the temporary file's name stands in its way, so the write fails before the
  // settings file itself is touched.
  fs::create_directory(path + ".tmp");  // the temporary file cannot be made
  EXPECT_FALSE(s.Set("Framework", "Path", "/elsewhere"));
  EXPECT_EQ(testing::ReadText(path), before);
}

TEST(SettingsFile, TextsTheFileCannotHoldAreRefused) {
  testing::TempDir dir;
  const std::string path = dir.File("settings.ini");
  Settings s(path);
  ASSERT_TRUE(s.Set("Framework", "Path", "/opt/nuvar"));
  const std::string before = testing::ReadText(path);
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  // A line break in any part would split the entry, "=" in a key would move the point where key
  // and value part, and an empty key names nothing.
  const Case cases[] = {
      {"Framework", "Path", "two\nlines"}, {"Framework", "Path", "cr\r"}, {"Frame\nwork", "Path", "x"},
      {"Framework", "Pa\nth", "x"},        {"Framework", "a=b", "x"},     {"Framework", "", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "|" + c.key + "|" + c.value);
    EXPECT_FALSE(s.Set(c.section, c.key, c.value));
    EXPECT_EQ(testing::ReadText(path), before);
  }
  // Reads the file afresh, to show that it still parses and holds the old value.
  Settings again(path);
  again.Load();
  EXPECT_EQ(again.Get("Framework", "Path"), "/opt/nuvar");
}

TEST(SettingsFile, AHandEditedFileIsReadAndWrittenAtItsFirstEntry) {
  testing::TempDir dir;
  const std::string path = dir.File("settings.ini");
  // The same setting twice, in different case, with a comment line and blanks around key and
  // value. The first entry counts, and its value is read without the blanks.
  testing::WriteText(path, "; written by hand\n[Framework]\nPath = /first \n[FRAMEWORK]\npath=/second\n");
  Settings s(path);
  s.Load();
  EXPECT_EQ(s.Get("Framework", "Path"), "/first");
  ASSERT_TRUE(s.Set("framework", "PATH", "/third"));
  EXPECT_EQ(s.Get("Framework", "Path"), "/third");
  // Had Set changed the second entry or added a third, a fresh read would still find /first.
  Settings again(path);
  again.Load();
  EXPECT_EQ(again.Get("Framework", "Path"), "/third");

  testing::WriteText(path, "[Framework]\nPath=/x\nno equals sign\n");
  auto e = RaisedBy([&] { s.Load(); });
  ASSERT_TRUE(e);
  // The message gives the path and the line, counted from 1: the text without an equals sign is
  // the third.
  EXPECT_EQ(e->description, path + ":3: expected [section] or key=value");
}

}  // namespace
}  // namespace orvane
