// Two people synchronise the matrix and the BIS at once: one's command stops
// at its "Commit Changes?" question (a person at a terminal who has not
// answered yet) while the other's command runs whole in a process of its own;
// then the first commits. No commit writes on the strength of what the other
// made stale: the end state is one that the parts written give one after the
// other, and every object a commit left is named in its error log.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "cli/nuvar_process.h"
#include "orvane/model/encyclopedia.h"
#include "orvane/testing/store_kinds.h"
#include "orvane/testing/testing.h"

namespace {

using nuvar::cli::testing::NuvarProcess;
using nuvar::cli::testing::Result;
using orvane::testing::TempDir;

// A BIS out of step with the matrix in opposite ways ("B1" lists O1, the
// matrix marks O2 for it), one in step ("B2"), one with no cell yet ("B3"),
// and one whose only cell is not the one its list calls for ("B5": the cell
// of B5 and O5 that UpdateBIStoIIM makes and marks is one more cell of its
// row, the one it has is left alone).
constexpr const char* kModel = R"json({"definitions": [
  {"type": 144, "name": "O1"}, {"type": 144, "name": "O2"}, {"type": 144, "name": "O3"}, {"type": 144, "name": "O4"},
  {"type": 144, "name": "O5"}, {"type": 144, "name": "O6"},
  {"type": 147, "name": "B1", "lists": {"Inputs": ["O1"]}},
  {"type": 147, "name": "B2", "lists": {"Inputs": ["O3"]}},
  {"type": 147, "name": "B3", "lists": {"Inputs": ["O4"]}},
  {"type": 147, "name": "B5", "lists": {"Inputs": ["O5"]}},
  {"type": 143, "name": "MatrixCell", "lists": {"RowDefinition": ["B1"], "ColumnDefinition": ["O1"]},
   "properties": {"Intersection?": "F"}},
  {"type": 143, "name": "MatrixCell", "lists": {"RowDefinition": ["B1"], "ColumnDefinition": ["O2"]},
   "properties": {"Intersection?": "T", "Description": "Get"}},
  {"type": 143, "name": "MatrixCell", "lists": {"RowDefinition": ["B2"], "ColumnDefinition": ["O3"]},
   "properties": {"Intersection?": "T", "Description": "Get"}},
  {"type": 143, "name": "MatrixCell", "lists": {"RowDefinition": ["B5"], "ColumnDefinition": ["O6"]},
   "properties": {"Intersection?": "F"}}]})json";

constexpr const char* kToBis = "UpdateIIMtoBIS";
constexpr const char* kToMatrix = "UpdateBIStoIIM";

class Interleaved : public orvane::testing::StoreTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(nuvar.Run({"init", ency}).status, 0);
    orvane::testing::WriteText(dir.File("model.json"), kModel);
    Result r = nuvar.Run({"import", ency, dir.File("model.json")});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // The BIS lists and the cells, one line each, sorted.
  static std::string State(const std::string& location) {
    auto e = orvane::EncyclopediaImpl::Open(location, {.readOnly = true});
    std::vector<std::string> lines;
    auto bis = e->GetFilteredDefinitions("", 147);
    for (auto d : *bis)
      lines.push_back(d->Name() + ": Inputs " + d->GetProperty("Inputs") + "; Outputs " + d->GetProperty("Outputs"));
    auto cells = e->GetFilteredDefinitions("", 143);
    for (auto c : *cells)
      lines.push_back(c->Name() + ": " + c->GetProperty("Intersection?") + " " + c->GetProperty("Description"));
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (auto& l : lines) out += l + "\n";
    return out;
  }

  // The end state of commands run one after the other, each answering its
  // question as given, on a copy of the encyclopedia as SetUp made it.
  std::string Serial(const std::vector<std::pair<std::string, std::string>>& runs) {
    const std::string copy = where.Another("serial" + std::to_string(++copies) + ".ency");
    Result c = nuvar.Run({"copy", ency, copy});
    EXPECT_EQ(c.status, 0) << c.err;
    for (auto& [method, answer] : runs) {
      // A command with nothing to commit leaves its answer unused (status 3).
      Result r = nuvar.Run({"run", copy, method, "--answer", answer});
      EXPECT_TRUE(r.status == 0 || r.err == "nuvar: 1 answer(s) were not used\n") << method << ": " << r.err;
      // Alone, a command's own writes (the cells its proposal makes, a BIS
      // saved once per list) never count as another user's.
      EXPECT_EQ(ErrorLog(r.out), "") << method;
    }
    return State(copy);
  }

  // Runs `first` up to its "Commit Changes?" question, `second` whole (Yes),
  // then answers Yes to the first: the first's transcript.
  Result Interleave(const std::string& first, const std::string& second) {
    const std::string out = dir.File("first.out"), err = dir.File("first.err");
    int person = -1;
    pid_t pid = nuvar.StartAsking({"run", ency, first}, out, err, person);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const std::string question = "Commit Changes?\n[Yes/No] ";
    while (orvane::testing::ReadText(out).find(question) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(person);
        ADD_FAILURE() << first << " never asked: " << orvane::testing::ReadText(out) << orvane::testing::ReadText(err);
        return {};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Result other = nuvar.Run({"run", ency, second, "--answer", "Yes"});
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(ErrorLog(other.out), "") << "the second ran alone";
    const std::string yes = "Yes\n";
    EXPECT_EQ(write(person, yes.data(), yes.size()), static_cast<ssize_t>(yes.size()));
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    close(person);
    return Result{NuvarProcess::Status(wstatus), orvane::testing::ReadText(out), orvane::testing::ReadText(err)};
  }

  // The lines of a transcript that name an object left as it was read stale.
  static std::string ErrorLog(const std::string& transcript) {
    std::stringstream in(transcript);
    std::string out;
    for (std::string line; std::getline(in, line);)
      if (line.find("changed by another user since it was read") != std::string::npos) out += line + "\n";
    return out;
  }

  std::string Ddid(const std::string& name, int type) {
    auto e = orvane::EncyclopediaImpl::Open(ency, {.readOnly = true});
    return std::to_string(e->GetFilteredDefinitions(name, type)->Item(1)->ddid());
  }

  TempDir dir;
  NuvarProcess nuvar{dir, NUVAR_ADDIN_BUILD_DIR};
  orvane::testing::TempLocation where{GetParam(), "m.ency"};
  std::string ency = where.location();
  int copies = 0;
};

TEST_P(Interleaved, TheSerialOrdersOfTheTwoCommandsEndDifferently) {
  // Otherwise the tests below could not tell a lost update from a serial run.
  EXPECT_NE(Serial({{kToBis, "Yes"}, {kToMatrix, "Yes"}}), Serial({{kToMatrix, "Yes"}, {kToBis, "Yes"}}));
}

TEST_P(Interleaved, AMatrixToBisCommitLeavesEveryBisWhoseRowTheOtherCommandChanged) {
  const std::string cell = Ddid("\"B1\".\"O1\".\"MatrixCell\"", 143), b5 = Ddid("B5", 147);
  Result r = Interleave(kToBis, kToMatrix);
  EXPECT_EQ(r.status, 0) << r.err;
  // B1's cells were marked and cleared after the proposal read them, and B5's
  // row got a marked cell: both keep their lists. Nothing else was to be
  // written (B3 had no cell when the proposal read the matrix).
  const std::string changed = ") was changed by another user since it was read: ";
  EXPECT_EQ(ErrorLog(r.out), "log     Error Log| \tBusiness Information Service \"B1\": Matrix Cell "
                             "\"B1.O1.MatrixCell\" (" + cell + changed + "its Inputs and Outputs were left unchanged\r\n"
                             "Business Information Service \"B5\": Business Information Service \"B5\" (" + b5 +
                                 changed + "its Inputs and Outputs were left unchanged\r\n");
  EXPECT_EQ(State(ency), Serial({{kToBis, "No"}, {kToMatrix, "Yes"}}));
}

TEST_P(Interleaved, ABisToMatrixCommitLeavesEveryCellWhoseBisTheOtherCommandChanged) {
  const std::string b1 = Ddid("B1", 147), b3 = Ddid("B3", 147), b5 = Ddid("B5", 147);
  Result r = Interleave(kToMatrix, kToBis);
  EXPECT_EQ(r.status, 0) << r.err;
  // The other command rewrote B1, B3 and B5 (this one's proposal made the
  // cells of B3 and B5 that their lists call for, which the other then read
  // unmarked): none of their cells is cleared or marked.
  const std::string changed = ") was changed by another user since it was read: ";
  EXPECT_EQ(ErrorLog(r.out),
            "log     Error Log| \tMatrix Cell \"B1.O2.MatrixCell\": Business Information Service \"B1\" (" + b1 +
                changed + "it was not cleared\r\n"
                "Matrix Cell \"B1.O1.MatrixCell\": Business Information Service \"B1\" (" + b1 + changed +
                "it was not marked\r\n"
                "Matrix Cell \"B3.O4.MatrixCell\": Business Information Service \"B3\" (" + b3 + changed +
                "it was not marked\r\n"
                "Matrix Cell \"B5.O5.MatrixCell\": Business Information Service \"B5\" (" + b5 + changed +
                "it was not marked\r\n");
  EXPECT_EQ(State(ency), Serial({{kToMatrix, "No"}, {kToBis, "Yes"}}));
}

NUVAR_BOTH_STORES(Interleaved);

}  // namespace
