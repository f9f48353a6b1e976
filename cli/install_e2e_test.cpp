// End-to-end tests of the framework installation through nuvar: an
// encyclopedia made bare, the framework installed into it by LoadMetamodel,
// the catalogue merged, the help shown, the file store and settings listed,
// and then the BIS matrix commands, which must tell the same as on an
// encyclopedia that `nuvar init` made.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "orvane/testing/store_kinds.h"
#include "cli/nuvar_process.h"
#include "orvane/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using orvane::testing::ReadText;
using orvane::testing::TempDir;

using nuvar::cli::testing::Result;

// nuvar with a tool home of the test's own.
class Nuvar : public nuvar::cli::testing::NuvarProcess {
 public:
  // The add-in folder is the one from the build tree, so the tests install the framework files
  // just built.
  explicit Nuvar(const TempDir& dir) : NuvarProcess(dir, NUVAR_ADDIN_BUILD_DIR) {}
};

// Each message box in a transcript starts with this prefix, followed by its text, the choices and
// the answer given.
const std::string kBox = "box     [Orvane for Nuvar 11.4.2.4] ";
const std::string kLoading = "status  Loading the framework files into the encyclopedia...\n";

// Each test runs on encyclopedia files and on databases (../Sqlite, ../Postgres).
class Installation : public orvane::testing::StoreTest {
 protected:
  // The member order matters: nuvar is built from dir, and bare from where, so each must be
  // declared after what it uses.
  TempDir dir;
  Nuvar nuvar{dir};
  orvane::testing::TempLocation where{GetParam(), "bare.ency"};
  std::string bare = where.location();
};

// Follows one encyclopedia from bare to installed, comparing whole transcripts. The steps build on
// each other: the file sizes, settings, catalogue and help checked later depend on the
// LoadMetamodel run before them.
TEST_P(Installation, ABareEncyclopediaGetsTheFrameworkHelpAndCatalogueThroughTheCommands) {
  Result r = nuvar.Run({"init", "--bare", bare});
  ASSERT_EQ(r.status, 0) << r.err;
  // The 60 bytes are two declarations, each led by a line break of two bytes: 2 + 29 for
  // OrvStandard and 2 + 27 for OrvForSOA.
  r = nuvar.Run({"files", bare});
  EXPECT_EQ(r.out, "ORVDECLAR.CFG  60\n");

  // One answer for each of the two questions, in order: loading the SOA metamodel first, then
  // reopening the encyclopedia. The expected "result  False" is the method's return value and goes
  // with exit status 0.
  r = nuvar.Run({"run", bare, "LoadMetamodel", "--answer", "Yes", "--answer", "Yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            kBox + "Orvane For SOA provides some additional features to this product. The metamodel for this "
                   "product should be loaded first. Continue? (Yes/No) -> Yes\n" +
                kLoading + kLoading + "status  Modifying ORVDECLAR.cfg\n" + kLoading + "status  Loading images\n" +
                kBox +
                "The framework files are loaded. The encyclopedia must now be closed and opened again to load the "
                "Nuvar metamodel.\r\nClose all windows and reopen the encyclopedia now? (Yes/No) -> Yes\n"
                "status  Reopening the encyclopedia and loading the Nuvar metamodel...\n"
                "result  False\n");

  // Sizes of files copied from the add-in are taken from disk, so editing the framework does not
  // break the test. Only the sizes of ORVDECLAR.CFG and ORVPROPS.bin are fixed numbers.
  auto size = [](const std::string& path) { return std::to_string(fs::file_size(path)); };
  const std::string addin = NUVAR_ADDIN_BUILD_DIR;
  r = nuvar.Run({"files", bare});
  // The list is in byte order, capitals before small letters. Names are padded to the longest,
  // "images\information_object.svg" with 29 characters, plus two spaces.
  EXPECT_EQ(r.out, "ENCYBROWSERTABS.XML            " + size(addin + "/ENCYBROWSERTABS.XML") +
                       "\nORVDECLAR.CFG                  87\n"
                       "ORVPROPS.bin                   225\n"
                       "images\\bis.svg                 " + size(addin + "/images/bis.svg") +
                       "\nimages\\information_object.svg  " + size(addin + "/images/information_object.svg") +
                       "\nimages\\matrix_cell.svg         " + size(addin + "/images/matrix_cell.svg") +
                       "\nusrprops.txt                   " + size(addin + "/usrprops.txt") + "\n");
  const std::string declarations = dir.File("ORVDECLAR.CFG");
  r = nuvar.Run({"files", bare, "--export", "ORVDECLAR.CFG", "-o", declarations});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Wrote ORVDECLAR.CFG (87 bytes) to " + declarations + "\n");
  // LoadMetamodel appends to the bare declarations: a line break and 25 characters for Nuvarv4
  // take the 60 bytes to 87. The line break stands before each declaration, so the file ends
  // without one.
  EXPECT_EQ(ReadText(declarations),
            "\r\nDECLARE \"OrvStandard\" DEFINED\r\nDECLARE \"OrvForSOA\" DEFINED\r\nDECLARE \"Nuvarv4\" DEFINED");

  const std::string settings =
      "[Framework]\nDefault Framework=Nuvar Framework\nDefaultFrameworkDisplayName=Nuvarv4\nShow Framework=True\n";
  // The section is asked for in small letters and found as "Framework", which shows that the
  // lookup ignores case.
  r = nuvar.Run({"settings", "framework"});
  EXPECT_EQ(r.out, settings);

  // The second run shows that merging is repeatable: the output is the same, and the catalogue
  // checked below still has a single Framework entry.
  for (int run = 0; run < 2; ++run) {
    r = nuvar.Run({"run", bare, "CheckInstallation"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "status  Merging the framework catalogue into the tool...\nresult  True\n");
  }
  EXPECT_EQ(ReadText(dir.File("home/orvframework.xml")),
            "<?xml version=\"1.0\"?>\n<Frameworks>\n  <Framework Name=\"Nuvar Framework\" DisplayName=\"Nuvarv4\" />\n"
            "</Frameworks>\n");
  EXPECT_TRUE(fs::is_regular_file(dir.File("home/Nuvar Framework/framework.txt")));

  r = nuvar.Run({"run", bare, "ShowHelp"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Cuts out the first two lines: the inner find gives the first line break, the outer one the
  // second, and the final + 1 keeps that break.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n', r.out.find('\n') + 1) + 1),
            "help    [Nuvar v4 framework help] index.html\nhelp    | Nuvar v4 framework\n");
  EXPECT_NE(r.out.find("help    | - Load Nuvar Metamodel installs the framework into the tool and the open "
                       "encyclopedia.\n"),
            std::string::npos)
      << r.out;
  // "result  Empty" and its line break make 14 characters, so this compares exactly the last line.
  EXPECT_EQ(r.out.substr(r.out.size() - 14), "result  Empty\n");
}

// Runs the same work on an encyclopedia from a full init and on one installed by LoadMetamodel,
// then compares all output. Neither is checked against a fixed text, so the test survives changes
// to the demo model.
TEST_P(Installation, TheBisMatrixCommandsTellTheSameOnAnInstalledAndOnAnInitialisedEncyclopedia) {
  const std::string made = where.Another("init.ency");
  ASSERT_EQ(nuvar.Run({"init", made}).status, 0);
  ASSERT_EQ(nuvar.Run({"init", "--bare", bare}).status, 0);
  Result r = nuvar.Run({"run", bare, "LoadMetamodel", "--answer", "Yes", "--answer", "Yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The steps run in this order on the same encyclopedia, so each starts from what the one before
  // it committed. The second has no answer prepared, and the third declines its question.
  struct Step {
    std::vector<std::string> args;
  } steps[] = {
      {{"UpdateIIMtoBIS", "--answer", "Yes"}},
      {{"UpdateBIStoIIM"}},
      {{"RefreshBIS_IM_Diagram", "--diagram", "Order to Cash Information", "--answer", "No"}},
  };
  // Keyed by the encyclopedia's location, with one entry per command in the order run.
  std::map<std::string, std::vector<std::string>> transcripts;
  for (const std::string& ency : {made, bare}) {
    r = nuvar.Run({"import", ency, NUVAR_DEMO_MODEL});
    ASSERT_EQ(r.status, 0) << r.err;
    for (auto& step : steps) {
      std::vector<std::string> args{"run", ency};
      args.insert(args.end(), step.args.begin(), step.args.end());
      r = nuvar.Run(args);
      EXPECT_EQ(r.status, 0) << step.args[0] << "\n" << r.err;
      EXPECT_EQ(r.err, "") << step.args[0];
      transcripts[ency].push_back(r.out);
    }
    // The export goes in as the last transcript, to catch differences in stored content that the
    // commands' own output does not show.
    r = nuvar.Run({"export", ency});
    ASSERT_EQ(r.status, 0) << r.err;
    transcripts[ency].push_back(r.out);
  }
  // Three steps and the export make four. The assertion stops the test before the loop could index
  // past the end.
  ASSERT_EQ(transcripts[bare].size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(transcripts[bare][i], transcripts[made][i]) << i;
  // Equal transcripts would also result if neither encyclopedia had anything to change; the
  // question proves that the first command reached a proposal.
  EXPECT_NE(transcripts[bare][0].find("Commit Changes?"), std::string::npos) << transcripts[bare][0];
}

TEST_P(Installation, BadArgumentsOfFilesAndSettingsNameWhatIsMissing) {
  ASSERT_EQ(nuvar.Run({"init", "--bare", "--no-soa", bare}).status, 0);
  // A bare init sets no default framework, so the setting the first test finds comes from
  // LoadMetamodel.
  EXPECT_EQ(ReadText(dir.File("home/settings.ini")).find("Default Framework"), std::string::npos);
  // Each case expects status 2 and the full error text. The first asks for usrprops.txt, which a
  // bare store lacks, as it holds only the declarations.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"files", bare, "--export", "usrprops.txt", "-o", dir.File("x")}, 2,
       "nuvar: " + bare + ": the file store has no file \"usrprops.txt\" (nuvar files lists them)\n"},
      {{"files", dir.File("none.ency")}, 2, "nuvar: " + dir.File("none.ency") + ": no such encyclopedia file\n"},
      {{"settings", "Nowhere"}, 2, "nuvar: " + dir.File("home/settings.ini") + ": no section \"Nowhere\"\n"},
  };
  for (auto& c : cases) {
    Result r = nuvar.Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.err, c.err);
  }
  // The refused export must not leave an empty output file behind.
  EXPECT_FALSE(fs::exists(dir.File("x")));
  // Without the SOA method the metamodel without the service layer is loaded.
  Result r = nuvar.Run({"run", bare, "LoadMetamodel", "--answer", "Yes", "--answer", "Yes", "--verbose"});
  // The journal lines appear because of --verbose; this one names the metamodel file that was
  // merged, which the normal output does not tell.
  EXPECT_NE(r.out.find("journal SetXML " + std::string(NUVAR_ADDIN_BUILD_DIR) + "/definitions_no_soa.xml: metamodel merged\n"),
            std::string::npos)
      << r.out;
}

}  // namespace

// Supplies the store kinds that GetParam() returns in the fixture.
NUVAR_BOTH_STORES(Installation);
