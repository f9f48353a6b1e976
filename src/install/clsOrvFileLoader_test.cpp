// The framework installation as the tool runs it: the add-in folder of the
// build is copied into a folder of the test's own (so a test can take a file
// away or spoil one), the add-in library is loaded from there, and its
// commands LoadMetamodel, CheckInstallation and ShowHelp are called by name on
// an encyclopedia as the tool makes it (no framework yet).
#include <dlfcn.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "orvane/tool/settings.h"
#include "platform/folders.h"
#include "testing/session_fixture.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using orvane::testing::ReadText;
using orvane::testing::WriteText;
using platform::Variant;

// Expected events are plain text lines. A message box reads "box [title] text {flags} -> answer",
// where {4} is a Yes/No question, {16} a stop box and {64} an information box; a status text reads
// "status " and the text.
const std::string kTitle = "box [Orvane for Nuvar 11.4.2.4] ";
const std::string kFirst =
    kTitle +
    "Orvane For SOA provides some additional features to this product. The metamodel for this product should be "
    "loaded first. Continue?";
const std::string kSecond =
    kTitle +
    "The framework files are loaded. The encyclopedia must now be closed and opened again to load the Nuvar "
    "metamodel.\r\nClose all windows and reopen the encyclopedia now?";
const std::string kLoading = "status Loading the framework files into the encyclopedia...";
const std::string kReopening = "status Reopening the encyclopedia and loading the Nuvar metamodel...";
// Leads the text of a failure box when an operation ended in an error; the error's own message
// follows on the next line. Boxes with a specific text, such as the failed import of usrprops.txt,
// do not have it.
const std::string kLead = "The operation could not be completed.\r\n";

// The current folder, or the empty text when it cannot be read.
std::string CurDirOrEmpty() {
  try {
    return platform::CurDir();
  } catch (const platform::AutomationError&) {
    // The empty text tells TearDown that there is no folder to go back to, so a run started in a
    // deleted or unreadable folder can still use the fixture.
    return {};
  }
}

// Fixture for a tool with a bare encyclopedia and the add-in loaded from a private copy. A test
// spoils the add-in's files first, then calls Start, then Call. The helpers that read the store or
// the settings need a started tool. Member order matters: addin is built from dir, so dir must be
// declared before it.
class Install : public ::testing::Test {
 protected:
  orvane::testing::TempDir dir;
  std::string addin = dir.File("addin");
  std::unique_ptr<nuvar::testing::SessionFixture> f;
  std::vector<std::string> journal;
  void* library = nullptr;
  // The current folder belongs to the whole process and ShowHelp changes it, so it is noted before
  // the test body runs and restored in TearDown.
  std::string oldCwd = CurDirOrEmpty();

  void SetUp() override {
    // The recursive copy is needed for the subfolders "images" and "framework", which the tests
    // remove or rewrite without touching the build's own folder.
    fs::copy(NUVAR_ADDIN_BUILD_DIR, addin, fs::copy_options::recursive);
    fs::create_directories(dir.File("tmp"));
  }
  void TearDown() override {
    // The session goes first, while the add-in's code is still mapped: a destructor that ran in
    // the library after dlclose would have no code to execute.
    f.reset();
    if (library) dlclose(library);
    // Reset calls TearDown and the test framework calls it again at the end, so the handle is
    // cleared to keep a second dlclose from reaching a library that is already released.
    library = nullptr;
    if (!oldCwd.empty()) (void)chdir(oldCwd.c_str());
    unsetenv("TMPDIR");
    // Start creates "bare.ency" under the same name again after a Reset, so the database and its
    // "-wal" and "-shm" side files must go. Removing a file that does not exist is no error.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(dir.File(std::string("bare.ency") + suffix));
  }

  // Back to a fresh add-in folder and no tool, for the next row of a table.
  void Reset() {
    // The library is unloaded before its folder is deleted and copied afresh. The journal is
    // emptied after the tool is gone, so that lines written while it shuts down do not count for
    // the next row.
    TearDown();
    journal.clear();
    fs::remove_all(addin);
    SetUp();
  }

  // A running tool with a bare encyclopedia open (the tool's declarations,
  // SOA unless told), and the add-in loaded from the test's add-in folder.
  void Start(std::vector<std::string> answers, bool soa = true) {
    // The answers are used up in the order in which the boxes ask. LoadMetamodel needs two for a
    // whole run, or one when the first is "No".
    f = std::make_unique<nuvar::testing::SessionFixture>(std::move(answers), false);
    auto ency = orvane::EncyclopediaImpl::Create(dir.File("bare.ency"));
    ency->store().WriteFile("ORVDECLAR.CFG", orvane::DefaultDeclarations(soa));
    // Gives up this handle on the new encyclopedia before the tool opens the same file.
    ency.reset();
    f->tool().Open(dir.File("bare.ency"));
    // Hooked up after Open, so the journal starts with what the add-in's commands cause. The test
    // that answers "No" at once relies on this when it expects an empty journal.
    f->tool().onJournal = [this](const std::string& line) { journal.push_back(line); };
    // RTLD_NOW makes an unresolved symbol fail here, where dlerror can name it, and not in the
    // middle of a test. A failed assertion leaves Start but does not by itself end the calling
    // test.
    library = dlopen((addin + "/libORV_SLN_NUVAR.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    // Temporary files of the add-in go where the test can see them.
    setenv("TMPDIR", dir.File("tmp").c_str(), 1);
  }
  Variant Call(const std::string& method) {
    // The object is made by its registered name for each call, so two calls in one test share no
    // manager object; what carries over lies in the tool, the encyclopedia or the loaded library.
    auto mgr = platform::CreateObjectAs<platform::IDispatch>("ORV_SLN_NUVAR.NuvarMgr");
    std::vector<Variant> none;
    return mgr->Invoke(method, none);
  }
  // Fetch this again after LoadMetamodel: the reopen replaces the encyclopedia, and a reference
  // kept from before would dangle. It must not be called when none is open, as after a reopen that
  // timed out.
  orvane::EncyclopediaImpl& Ency() { return *f->tool().ency(); }
  // The marker keeps a file that is absent apart from one that is stored empty.
  std::string Stored(const std::string& name) { return Ency().store().ReadFile(name).value_or("<missing>"); }
  std::vector<std::string> StoreFiles() {
    auto names = Ency().store().Files();
    // Sorting makes the expected lists independent of the store's order. Capitals come before
    // small letters, so "ORVPROPS.bin" stands before "images\bis.svg".
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Setting(const std::string& key) {
    // Loads the settings file anew from disk, so a test sees what was really written and not a
    // value that the running tool holds in memory.
    orvane::Settings s(f->tool().home().SettingsFile());
    s.Load();
    return s.Get("Framework", key).value_or("<unset>");
  }
  bool Journaled(const std::string& line) { return std::find(journal.begin(), journal.end(), line) != journal.end(); }
};

// ---------------------------------------------------------------- LoadMetamodel

TEST_F(Install, LoadMetamodelWithBothAnswersYesGivesWhatAFrameworkEncyclopediaHolds) {
  Start({"Yes", "Yes"});
  EXPECT_EQ(Call("LoadMetamodel"), Variant(false));
  EXPECT_THAT(f->events, ElementsAre(kFirst + " {4} -> Yes", kLoading, kLoading, "status Modifying ORVDECLAR.cfg",
                                     kLoading, "status Loading images", kSecond + " {4} -> Yes", kReopening));
  // Read after the reopen and then looked for in both the close and the open line, which proves
  // that the same encyclopedia came back.
  const std::string name = Ency().FullName();
  EXPECT_TRUE(Journaled("close all windows"));
  EXPECT_TRUE(Journaled("close encyclopedia " + name));
  EXPECT_TRUE(Journaled("open encyclopedia " + name));
  EXPECT_TRUE(Journaled("SetXML " + addin + "/definitions.xml: metamodel merged"));
  // The menu command has to come last, since it reloads the metamodel that the merge of the
  // definitions file has just changed.
  EXPECT_EQ(journal.back(), "menu command 30005 (Reload Metamodel)");

  // The metamodel, the user properties and the file store of `nuvar init`.
  auto framework = orvane::testing::NewEncyclopedia(dir.File("framework.ency"));
  EXPECT_EQ(Ency().metamodel().ToXml(), framework->metamodel().ToXml());
  EXPECT_EQ(Ency().metamodel().UserPropertiesText(), framework->metamodel().UserPropertiesText());
  // Without this check the comparison above would also pass if both texts were empty.
  EXPECT_FALSE(Ency().metamodel().UserPropertiesText().empty());
  EXPECT_THAT(StoreFiles(), ElementsAre("ENCYBROWSERTABS.XML", "ORVDECLAR.CFG", "ORVPROPS.bin", "images\\bis.svg",
                                        "images\\information_object.svg", "images\\matrix_cell.svg", "usrprops.txt"));
  EXPECT_EQ(Stored("usrprops.txt"), ReadText(addin + "/usrprops.txt"));
  EXPECT_EQ(Stored("images\\bis.svg"), ReadText(addin + "/images/bis.svg"));
  EXPECT_EQ(Stored("ORVDECLAR.CFG"),
            "\r\nDECLARE \"OrvStandard\" DEFINED\r\nDECLARE \"OrvForSOA\" DEFINED\r\nDECLARE \"Nuvarv4\" DEFINED");
  // The text after << is evaluated when the check fails, so front() is not reached on an empty
  // list.
  EXPECT_TRUE(Ency().warnings().empty()) << Ency().warnings().front();
  EXPECT_EQ(Setting("Default Framework"), "Nuvar Framework");
  EXPECT_EQ(Setting("DefaultFrameworkDisplayName"), "Nuvarv4");
  EXPECT_EQ(Setting("Show Framework"), "True");
  EXPECT_TRUE(fs::is_empty(dir.File("tmp")));
}

TEST_F(Install, LoadMetamodelTwiceChangesNothingTheSecondTime) {
  Start({"Yes", "Yes", "Yes", "Yes"});
  Call("LoadMetamodel");
  // Taken as copies, because the second run closes this encyclopedia and opens another object in
  // its place.
  const std::string meta = Ency().metamodel().ToXml(), props = Ency().metamodel().UserPropertiesText();
  std::map<std::string, std::string> files;
  for (auto& n : StoreFiles()) files[n] = Stored(n);
  f->events.clear();
  Call("LoadMetamodel");
  // The second run asks both questions and goes through all the steps again; it does not stop
  // early because the framework is there. That nothing changes comes from the steps giving the
  // same result when repeated.
  EXPECT_THAT(f->events, ElementsAre(kFirst + " {4} -> Yes", kLoading, kLoading, "status Modifying ORVDECLAR.cfg",
                                     kLoading, "status Loading images", kSecond + " {4} -> Yes", kReopening));
  EXPECT_EQ(Ency().metamodel().ToXml(), meta);
  EXPECT_EQ(Ency().metamodel().UserPropertiesText(), props);
  std::map<std::string, std::string> again;
  for (auto& n : StoreFiles()) again[n] = Stored(n);
  EXPECT_EQ(again, files);
}

TEST_F(Install, AnsweringNoToTheFirstQuestionChangesNothing) {
  Start({"No"});
  const auto before = StoreFiles();
  const std::string settings = ReadText(f->tool().home().SettingsFile());
  Call("LoadMetamodel");
  EXPECT_THAT(f->events, ElementsAre(kFirst + " {4} -> No"));
  EXPECT_EQ(StoreFiles(), before);
  EXPECT_EQ(ReadText(f->tool().home().SettingsFile()), settings);
  EXPECT_TRUE(journal.empty());
}

TEST_F(Install, AnsweringNoToTheSecondQuestionLeavesTheFilesInAndTheMetamodelOut) {
  Start({"Yes", "No"});
  // A stored "ORVPROPS.bin" must be gone by the second question, as the list below shows. After a
  // complete run the file is there again, so the removal and the reopen belong together.
  Ency().store().WriteFile("ORVPROPS.bin", "old");
  Call("LoadMetamodel");
  EXPECT_THAT(f->events, ElementsAre(kFirst + " {4} -> Yes", kLoading, kLoading, "status Modifying ORVDECLAR.cfg",
                                     kLoading, "status Loading images", kSecond + " {4} -> No"));
  EXPECT_THAT(StoreFiles(), ElementsAre("ENCYBROWSERTABS.XML", "ORVDECLAR.CFG", "images\\bis.svg",
                                        "images\\information_object.svg", "images\\matrix_cell.svg", "usrprops.txt"));
  EXPECT_THAT(Stored("ORVDECLAR.CFG"), HasSubstr("DECLARE \"Nuvarv4\" DEFINED"));
  // The settings are written before the second question, so they stay in place even though the
  // user declines the reopen.
  EXPECT_EQ(Setting("Default Framework"), "Nuvar Framework");
  EXPECT_TRUE(Ency().metamodel().definitions().empty());
  EXPECT_FALSE(Journaled("close all windows"));
  EXPECT_TRUE(std::none_of(journal.begin(), journal.end(), [](auto& l) { return l.rfind("menu command", 0) == 0; }));
}

TEST_F(Install, TheDefinitionsFileFollowsTheSoaMethodAndAMissingOneIsPassedOverQuietly) {
  struct Case {
    const char* name;
    bool soa;
    const char* removed;  // a file taken from the add-in folder
    const char* loaded;   // the definitions file loaded, or ""
  } cases[] = {
      {"soa", true, "", "definitions.xml"},
      {"no soa", false, "", "definitions_no_soa.xml"},
      {"missing", true, "definitions.xml", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    // Taken away before Start, so the add-in meets the incomplete folder from the moment it is
    // loaded.
    if (*c.removed) fs::remove(addin + "/" + c.removed);
    Start({"Yes", "Yes"}, c.soa);
    Call("LoadMetamodel");
    EXPECT_EQ(f->events.back(), kReopening);  // no box after the reopen
    // In the row "missing" the name is empty, so the line looked for ends in "/: metamodel merged"
    // and is expected to be absent. The other rows must journal exactly the file that matches
    // their declarations.
    EXPECT_EQ(Journaled("SetXML " + addin + "/" + c.loaded + ": metamodel merged"), *c.loaded != 0);
    EXPECT_EQ(Ency().metamodel().definitions().empty(), *c.loaded == 0);
    EXPECT_EQ(journal.back(), "menu command 30005 (Reload Metamodel)");
  }
}

TEST_F(Install, ADefinitionsFileTheToolCannotLoadShowsTheInformationOnceAndChangesNoMetamodel) {
  WriteText(addin + "/definitions.xml", "<Metamodel><DefinitionType number=\"x\"/></Metamodel>");
  Start({"Yes", "Yes"});
  Call("LoadMetamodel");
  EXPECT_EQ(f->events.back(),
            kTitle + "Ensure Orv For SOA is installed. Some functions may not be available to the user. {64} -> OK");
  // Three boxes in all: the two questions and one information box. A second report of the same
  // failure would make it four.
  EXPECT_EQ(std::count_if(f->events.begin(), f->events.end(), [](auto& e) { return e.rfind("box", 0) == 0; }), 3);
  EXPECT_TRUE(Ency().metamodel().definitions().empty());
  EXPECT_EQ(journal.back(), "menu command 30005 (Reload Metamodel)");
  ASSERT_FALSE(Ency().warnings().empty());
  EXPECT_THAT(Ency().warnings().back(), HasSubstr("definitions.xml"));
}

TEST_F(Install, AReopenThatDoesNotCompleteEndsWithAStopBoxAfterTheSetWait) {
  Start({"Yes", "Yes"});
  f->tool().settings().Set("Framework", "Reopen Timeout", "0.2");
  // About a thousand million turns of the message loop keep the reopen from completing within the
  // 0.2 seconds set above. Without that setting the test would wait for the default of 60 seconds.
  f->tool().reopenPumps = 1 << 30;
  // Must be read now, because no encyclopedia is open once the wait has timed out.
  const std::string name = Ency().FullName();
  Call("LoadMetamodel");
  EXPECT_EQ(f->events.back(), kTitle + "The encyclopedia \"" + name +
                                  "\" did not open again within 0.2 seconds. Open it, then load the metamodel again "
                                  "to complete the installation. {16} -> OK");
  EXPECT_EQ(f->tool().ency(), nullptr);
  EXPECT_FALSE(std::any_of(journal.begin(), journal.end(), [](auto& l) { return l.rfind("menu command", 0) == 0; }));
}

TEST_F(Install, MissingOrUnreadableAddinFilesAreReportedAndTheInstallationGoesOn) {
  // usrprops.txt that cannot be read (a folder): the import's code 203.
  fs::remove(addin + "/usrprops.txt");
  // A folder in place of the file exists but cannot be read as one, which leads to the import's
  // failure code and not to a missing file.
  fs::create_directory(addin + "/usrprops.txt");
  fs::remove_all(addin + "/images");
  Start({"Yes", "Yes"});
  Call("LoadMetamodel");
  EXPECT_THAT(f->events,
              ElementsAre(kFirst + " {4} -> Yes", kLoading, kLoading,
                          kTitle + "The file " + addin + "/usrprops.txt could not be imported into the encyclopedia. {16} -> OK",
                          "status Modifying ORVDECLAR.cfg", kLoading, "status Loading images",
                          kTitle + kLead + "Path not found: " + addin + "/images {16} -> OK", kSecond + " {4} -> Yes",
                          kReopening));
  // Neither "usrprops.txt" nor an image was stored, and "ORVPROPS.bin", present after a complete
  // run, is absent as well. The browser tabs and the declarations do not depend on them.
  EXPECT_THAT(StoreFiles(), ElementsAre("ENCYBROWSERTABS.XML", "ORVDECLAR.CFG"));
  EXPECT_FALSE(Ency().metamodel().definitions().empty());
  EXPECT_EQ(journal.back(), "menu command 30005 (Reload Metamodel)");
}

TEST_F(Install, SettingsTheToolCannotWriteAreNamedInOneBoxAndTheInstallationGoesOn) {
  Start({"Yes", "Yes"});
  // A folder holding the name of the temporary file makes the rewrite fail whatever the user's
  // rights are, so this also works for an account that may write everywhere.
  fs::create_directory(f->tool().home().SettingsFile() + ".tmp");  // the settings file cannot be rewritten
  Call("LoadMetamodel");
  EXPECT_THAT(f->events,
              ElementsAre(kFirst + " {4} -> Yes", kLoading, kLoading, "status Modifying ORVDECLAR.cfg", kLoading,
                          "status Loading images",
                          kTitle + kLead +
                              "Path/File access error: the tool did not write the settings \"Default Framework\", "
                              "\"DefaultFrameworkDisplayName\", \"Show Framework\" of the section \"Framework\" {16} -> OK",
                          kSecond + " {4} -> Yes", kReopening));
  EXPECT_FALSE(Ency().metamodel().definitions().empty());
  EXPECT_EQ(ReadText(f->tool().home().SettingsFile()).find("Default Framework"), std::string::npos);
}

// ---------------------------------------------------------------- the declarations merge

TEST_F(Install, TheDeclarationsFileIsRewrittenLineByLine) {
  // Each kept line is written with a line break before it, hence the leading "\r\n" and no final
  // one. A line that mentions the name in any letter case becomes the whole declaration: the
  // second row has two such lines and ends with two equal declarations. With no mention, one is
  // appended. The last row shows that the leading empty line is dropped on reading, so repeated
  // installations do not pile up blank lines.
  struct Case {
    const char* name;
    const char* before;
    const char* after;
  } cases[] = {
      {"declared already", "DECLARE \"Nuvarv4\" DEFINED\r\n", "\r\nDECLARE \"Nuvarv4\" DEFINED"},
      {"mentioned in any case", "DECLARE \"A\" DEFINED\r\n; old NUVARV4 line\r\nDECLARE \"nuvarv4x\" DEFINED\n",
       "\r\nDECLARE \"A\" DEFINED\r\nDECLARE \"Nuvarv4\" DEFINED\r\nDECLARE \"Nuvarv4\" DEFINED"},
      {"not mentioned", "DECLARE \"A\" DEFINED", "\r\nDECLARE \"A\" DEFINED\r\nDECLARE \"Nuvarv4\" DEFINED"},
      {"rewritten before", "\r\nDECLARE \"A\" DEFINED\r\nDECLARE \"Nuvarv4\" DEFINED",
       "\r\nDECLARE \"A\" DEFINED\r\nDECLARE \"Nuvarv4\" DEFINED"},
  };
  Start({});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One Start serves all rows, because answering "No" to the second question leaves this
    // encyclopedia open.
    Ency().store().WriteFile("ORVDECLAR.CFG", c.before);
    // LoadMetamodel up to the second question runs the merge.
    f->dialogs = std::make_shared<orvane::ScriptedDialogs>(std::vector<std::string>{"Yes", "No"});
    platform::SetDialogs(f->dialogs);
    Call("LoadMetamodel");
    EXPECT_EQ(Stored("ORVDECLAR.CFG"), c.after);
    EXPECT_TRUE(fs::is_empty(dir.File("tmp")));
  }
}

TEST_F(Install, ADeclarationsFileThatCannotBeReadIsReportedAndNothingIsStored) {
  struct Case {
    const char* name;
    bool present;
    const char* content;
    std::string message;
  } cases[] = {
      {"absent", false, "", "File not found: "},
      {"empty", true, "", "Input past end of file: "},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Start({"Yes", "No"});
    if (c.present) Ency().store().WriteFile("ORVDECLAR.CFG", c.content);
    else Ency().store().DeleteFile("ORVDECLAR.CFG");
    Call("LoadMetamodel");
    // Guards the fixed positions below: the first question is event 0, two loading texts are 1 and
    // 2, the declarations status is 3 and the failure box is 4.
    ASSERT_GE(f->events.size(), 5u);
    EXPECT_EQ(f->events[3], "status Modifying ORVDECLAR.cfg");
    // This box has the title without the version, so kTitle does not fit. The text after the colon
    // is left uncompared; just the beginning and the end are fixed.
    EXPECT_THAT(f->events[4], ::testing::StartsWith("box [Orvane for Nuvar] " + kLead + c.message));
    EXPECT_THAT(f->events[4], ::testing::EndsWith(" {16} -> OK"));
    // The failed merge neither creates a missing file nor removes an empty one.
    EXPECT_EQ(Ency().store().ReadFile("ORVDECLAR.CFG").has_value(), c.present);
    EXPECT_TRUE(fs::is_empty(dir.File("tmp")));  // the temporary file is removed
    EXPECT_EQ(f->events.back(), kSecond + " {4} -> No");  // the installation went on
  }
}

// ---------------------------------------------------------------- CheckInstallation

class Catalogue : public Install {
 protected:
  // Both paths come from the running tool's home, so they can be used after Start and change with
  // every new session.
  std::string ToolCatalogue() { return f->tool().home().Catalogue(); }
  std::string ToolFolder() { return f->tool().home().root; }
};

TEST_F(Catalogue, CheckInstallationMergesTheCatalogueAndTheFoldersOnceAndAgainChangesNothing) {
  Start({});
  EXPECT_EQ(Call("CheckInstallation"), Variant(true));
  EXPECT_THAT(f->events, ElementsAre("status Merging the framework catalogue into the tool..."));
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(ToolCatalogue().c_str()));
  EXPECT_EQ(doc.select_nodes("Frameworks/Framework[@Name='Nuvar Framework']").size(), 1u);
  EXPECT_EQ(std::string(doc.child("Frameworks").child("Framework").attribute("DisplayName").value()), "Nuvarv4");
  EXPECT_TRUE(fs::is_directory(ToolFolder() + "/Nuvar Framework"));
  EXPECT_EQ(Setting("Default Framework"), "Nuvar Framework");
  EXPECT_EQ(Setting("DefaultFrameworkDisplayName"), "Nuvarv4");
  EXPECT_EQ(Setting("Show Framework"), "True");

  // Compared as text after the second call, so a duplicate entry and a mere change of layout would
  // both be noticed.
  const std::string catalogue = ReadText(ToolCatalogue());
  // A framework folder the tool has keeps its own files.
  for (auto& e : fs::directory_iterator(ToolFolder() + "/Nuvar Framework")) WriteText(e.path().string(), "mine");
  EXPECT_EQ(Call("CheckInstallation"), Variant(true));
  EXPECT_EQ(ReadText(ToolCatalogue()), catalogue);
  for (auto& e : fs::directory_iterator(ToolFolder() + "/Nuvar Framework")) EXPECT_EQ(ReadText(e.path().string()), "mine");
}

TEST_F(Catalogue, NamesAreComparedExactlyAndBoundNeverWrittenIntoTheExpression) {
  // Quotes of both kinds cannot be written as an XPath literal at all; a name
  // differing only in letter case is another framework.
  WriteText(addin + "/framework/orvframework.xml",
            "<Frameworks><Framework Name=\"nuvar framework\" DisplayName=\"lower\"/>"
            "<Framework Name=\"O'Neil &quot;X&quot;\" DisplayName=\"quoted\"/>"
            "<Framework Name=\"x' or '1'='1\" DisplayName=\"injected\"/></Frameworks>");
  Start({});
  WriteText(ToolCatalogue(), "<Frameworks><Framework Name=\"Nuvar Framework\" DisplayName=\"old\"/></Frameworks>");
  EXPECT_EQ(Call("CheckInstallation"), Variant(true));
  // The second call finds out whether the names are recognised: a name that failed to match its
  // own entry would be added twice.
  EXPECT_EQ(Call("CheckInstallation"), Variant(true));
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(ToolCatalogue().c_str()));
  std::vector<std::string> names;
  for (auto& n : doc.select_nodes("Frameworks/Framework")) names.push_back(n.node().attribute("Name").value());
  // The tool's own entry stays first and the new ones follow in the add-in's order. Pasted between
  // single quotes, the last name would turn the condition into @Name='x' or '1'='1', which is true
  // for every entry, so the framework would pass as present and not be added.
  EXPECT_THAT(names, ElementsAre("Nuvar Framework", "nuvar framework", "O'Neil \"X\"", "x' or '1'='1"));
  // With several frameworks in the add-in's catalogue, the last one becomes the default, here the
  // third, with its display name.
  EXPECT_EQ(Setting("Default Framework"), "x' or '1'='1");
  EXPECT_EQ(Setting("DefaultFrameworkDisplayName"), "injected");
}

TEST_F(Catalogue, ACatalogueThatIsMissingOrNotValidIsReportedAndAnswersFalse) {
  // The marks "<tool>" and "<addin>" stand for the box expected in a row, since the tool's path is
  // not known until Start. Without an add-in catalogue the command answers False silently, before
  // even the status text.
  struct Case {
    const char* name;
    const char* toolCatalogue;   // nullptr: the tool's own
    const char* addinCatalogue;  // nullptr: the add-in's own; "": removed
    std::vector<std::string> events;
  } cases[] = {
      {"no add-in catalogue", nullptr, "", {}},
      {"tool catalogue not XML", "<Frameworks>", nullptr, {"<tool>"}},
      {"tool catalogue without its root", "<Catalogue/>", nullptr, {"<tool>"}},
      {"add-in catalogue not XML", nullptr, "not xml", {"<addin>"}},
      {"add-in catalogue without its root", nullptr, "<Framework Name=\"A\"/>", {"<addin>"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    if (c.addinCatalogue && !*c.addinCatalogue) fs::remove(addin + "/framework/orvframework.xml");
    else if (c.addinCatalogue) WriteText(addin + "/framework/orvframework.xml", c.addinCatalogue);
    Start({});
    if (c.toolCatalogue) WriteText(ToolCatalogue(), c.toolCatalogue);
    // Read after the row has spoiled the catalogue, so the later comparison shows that the invalid
    // text was left as it was.
    const std::string before = ReadText(ToolCatalogue());
    const std::string settings = ReadText(f->tool().home().SettingsFile());
    EXPECT_EQ(Call("CheckInstallation"), Variant(false));
    std::vector<std::string> expected;
    for (auto& e : c.events) {
      expected.push_back("status Merging the framework catalogue into the tool...");
      if (e == "<tool>")
        expected.push_back(kTitle + "The OrvFramework.xml file \"" + ToolCatalogue() + "\" is not valid {16} -> OK");
      else
        expected.push_back(kTitle +
                           "The file framework/orvframework.xml is not valid! Reinstall the solution and try again. "
                           "{16} -> OK");
    }
    EXPECT_EQ(f->events, expected);
    EXPECT_EQ(ReadText(ToolCatalogue()), before);
    EXPECT_EQ(ReadText(f->tool().home().SettingsFile()), settings);
    // An invalid catalogue stops the command before the folders are copied, unlike a failed save,
    // after which the remaining steps go on.
    EXPECT_FALSE(fs::exists(ToolFolder() + "/Nuvar Framework"));
  }
}

TEST_F(Catalogue, ACatalogueTheToolCannotWriteIsReportedTheRestGoesOnAndTheAnswerIsFalse) {
  Start({});
  const std::string before = ReadText(ToolCatalogue());
  // The save goes through a ".part" file beside the catalogue; a folder of that name blocks it
  // while the old catalogue stays readable.
  fs::create_directory(ToolCatalogue() + ".part");  // the save's file cannot be made
  EXPECT_EQ(Call("CheckInstallation"), Variant(false));
  EXPECT_THAT(f->events, ElementsAre("status Merging the framework catalogue into the tool...",
                                     kTitle + kLead + "Path/File access error: " + ToolCatalogue() +
                                         " cannot be written {16} -> OK"));
  EXPECT_EQ(ReadText(ToolCatalogue()), before);
  EXPECT_EQ(Setting("Default Framework"), "Nuvar Framework");  // the settings are still written
  EXPECT_TRUE(fs::is_directory(ToolFolder() + "/Nuvar Framework"));

  // Settings the tool cannot write: named in one box, the folder copy still done.
  fs::remove(ToolCatalogue() + ".part");
  // Removed so that its return below proves a new copy and is not left over from the first call.
  fs::remove_all(ToolFolder() + "/Nuvar Framework");
  fs::create_directory(f->tool().home().SettingsFile() + ".tmp");
  f->events.clear();
  EXPECT_EQ(Call("CheckInstallation"), Variant(false));
  EXPECT_THAT(f->events, ElementsAre("status Merging the framework catalogue into the tool...",
                                     kTitle + kLead +
                                         "Path/File access error: the tool did not write the settings \"Default "
                                         "Framework\", \"DefaultFrameworkDisplayName\", \"Show Framework\" of the "
                                         "section \"Framework\" {16} -> OK"));
  EXPECT_TRUE(fs::is_directory(ToolFolder() + "/Nuvar Framework"));
}

// ---------------------------------------------------------------- ShowHelp

TEST_F(Install, ShowHelpShowsTheHelpFilesFirstTopicAndLeavesTheAddinFolderCurrent) {
  Start({});
  std::vector<platform::HelpTopic> shown;
  f->tool().onHelp = [&](const platform::HelpTopic& t) { shown.push_back(t); };
  // Starts from a folder that is neither of the two that matter, so the last check shows that
  // ShowHelp itself changed it.
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(Call("ShowHelp"), Variant());
  EXPECT_TRUE(f->events.empty()) << f->events.front();
  ASSERT_EQ(shown.size(), 1u);
  // The canonical path is compared because the current folder is reported with symbolic links
  // resolved, and the temporary folder may lie behind one.
  EXPECT_EQ(shown[0].file, fs::canonical(addin).string() + "/orv-sln-nuvar.chm");
  EXPECT_EQ(shown[0].title, "Nuvar v4 framework help");
  EXPECT_EQ(shown[0].topic, "index.html");
  ASSERT_FALSE(shown[0].lines.empty());
  EXPECT_EQ(shown[0].lines[0], "Nuvar v4 framework");
  EXPECT_EQ(platform::CurDir(), fs::canonical(addin).string());
}

TEST_F(Install, ShowHelpWithoutTheToolsHelpLibraryShowsOneStopBoxAndLeavesTheProgramFolderCurrent) {
  Start({});
  fs::remove(f->tool().home().ProgramFolder() + "/OrvDesign.so");
  EXPECT_EQ(Call("ShowHelp"), Variant());
  EXPECT_THAT(f->events, ElementsAre(kTitle + kLead + "File not found: OrvDesign.so {16} -> OK"));
  // A successful call ends in the add-in folder, so ending here shows that the failure came after
  // the change to the program folder and before the change to the add-in's.
  EXPECT_EQ(platform::CurDir(), fs::canonical(f->tool().home().ProgramFolder()).string());
}

}  // namespace
