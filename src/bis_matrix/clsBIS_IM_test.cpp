// The BIS and matrix synchroniser through the command class, on the real
// stand-in with scripted answers; display logs and boxes asserted exactly.
#include "bis_matrix/clsBIS_IM.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>

#include "host/forwarding.h"
#include "orvane/model/names.h"
#include "orvane/store/errors.h"
#include "testing/session_fixture.h"

namespace nuvar {
namespace {

using ::testing::ElementsAre;
using platform::Long;
using platform::Variant;

const std::string kTitle = "Orvane for Nuvar 11.4.2.4";
// Both the proposal and the commit write under one window title, so a case's expected text is this
// heading, then the proposed changes, then the commit lines if the answer was Yes.
const std::string kMatrixToBisHead =
    "Changes proposed to BIS from Information Interaction Matrix\r\n"
    "this will update all Business Information Service Definitions from the Information Interaction matrix\r\n";
const std::string kBisToMatrixHead =
    "Update Information Interaction Matrix\r\n"
    "Changes proposed to Information Interaction Matrix driven from BIS\r\n"
    "this will update all Information Interaction definitions from the BIS definitions\r\n";

// Shared base of the fixtures below. The helpers fill the encyclopedia before a command runs and
// read back definitions, log windows and message boxes afterwards. They are public because the
// case tables call them from lambdas that receive a Sync&, not from member functions.
class Sync : public ::testing::Test {
 public:
  // The answers have to be known at construction, since they are handed straight to the session.
  // The default empty list lets TEST_F use Sync directly; those tests then install a
  // ScriptedDialogs of their own.
  explicit Sync(std::vector<std::string> answers = {}) : f(std::move(answers)) {}

  // Makes and saves a definition of type 147. The lists are comma-separated names, as in
  // "G1,G2,T". An empty argument leaves the property unset instead of writing an empty list.
  std::shared_ptr<host::IDefinition> Bis(const std::string& name, const std::string& inputs = "",
                                         const std::string& outputs = "") {
    auto d = f.ency().CreateDefinition(name, 147);
    if (!inputs.empty()) d->setProperty("Inputs", Variant(inputs));
    if (!outputs.empty()) d->setProperty("Outputs", Variant(outputs));
    d->save();
    return d;
  }
  // Finds or makes the cell of one row and column, then sets its mark ("T" or "F" in most cases)
  // and its kind ("Get", "Write", "Transform" or empty). Cell("B", "O", "T", "Get") gives the
  // definition B.O.MatrixCell of type 143.
  std::shared_ptr<host::IDefinition> Cell(const std::string& bis, const std::string& io, const std::string& mark,
                                          const std::string& kind) {
    auto ency = f.ency().shared_from_this();
    // The lookup comes first so that a second call for the same row and column rewrites the cell
    // instead of making another of the same name. The three parts are joined by the library, which
    // also quotes names that hold a dot or a double quote.
    auto list = ency->GetFilteredDefinitions(orvane::JoinQualifiedName({bis, io, "MatrixCell"}), 143);
    // Item counts from 1, so Item(1) is the first match and may be asked for once Count is not 0.
    auto c = list->Count() ? platform::As<host::IDefinition>(list->Item(1))
                           : f.ency().CreateDefinition(orvane::JoinQualifiedName({bis, io, "MatrixCell"}), 143);
    c->setProperty("Intersection?", Variant(mark));
    c->setProperty("Description", Variant(kind));
    c->save();
    return c;
  }
  // Reads a property as text from the first definition of that name and type. "(none)" means there
  // is no such definition, which keeps it apart from a definition whose property is empty: a
  // missing cell reads "(none)/(none)", a blank one "/".
  std::string Prop(const std::string& name, Long type, const std::string& prop) {
    auto list = f.ency().GetFilteredDefinitions(name, type);
    return list->Count() ? list->Item(1)->GetProperty(prop) : "(none)";
  }
  // Joins the text of the windows with this title in the order they are held, so a log spread over
  // several windows is compared as one string. With no such window the result is empty.
  std::string Log(const std::string& title) {
    std::string all;
    for (auto& w : f.displays->windows())
      if (w.title == title) all += w.text;
    return all;
  }
  // The error log the command showed at its end, without its heading.
  std::string Errors() {
    std::string shown = Log("Error Log");
    const std::string head = "ERROR LOG\r\n\t";
    // rfind with position 0 tests for a prefix. When no error log was shown the text is empty,
    // fails this test and is returned as it is, so an expected "" also asserts that no log
    // appeared.
    if (shown.rfind(head, 0) != 0) return shown;
    // Besides the heading, the last two characters are cut. The line end of the last message
    // stays, which is why the expected error texts still end in "\r\n".
    return shown.substr(head.size(), shown.size() - head.size() - 2);
  }
  // Puts each box into one string in the order shown, for example "Commit Changes? {4} Yes".
  // Comparing the whole list therefore checks the wording, the buttons value, the answer and that
  // no further box appeared.
  std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    for (auto& b : f.dialogs->boxes()) out.push_back(b.prompt + " {" + std::to_string(b.buttons) + "} " + b.answer);
    return out;
  }

  // Public because the build lambdas reach through it for steps the helpers do not cover, such as
  // SetLockState or a definition with an unusual name.
  testing::SessionFixture f;
};

// One row of the matrix-to-BIS table. The answers are consumed by the fixture's constructor,
// before build runs, so build cannot change them. The name becomes part of the test name and must
// keep to letters, digits and underscores.
struct IimCase {
  const char* name;
  std::function<void(Sync&)> build;
  std::vector<std::string> answers;
  std::string log;                 // the display log after the two heading lines
  std::vector<std::string> boxes;  // prompt {buttons} answer
  // Checked for BIS "B" alone. Where a case also has a BIS "C", its outcome shows through the log.
  std::string inputs, outputs;     // of BIS "B" afterwards
  std::string errors = "";         // the error log shown at the end
};

// GetParam is a static member of the parameter interface, so it can be used to initialise Sync
// although that base is constructed first.
class MatrixToBis : public Sync, public ::testing::WithParamInterface<IimCase> {
 protected:
  MatrixToBis() : Sync(GetParam().answers) {}
};

// Runs one table row from start to end: fill the encyclopedia, run the command, then compare the
// log, the boxes, the stored lists of "B" and the error log. The stored lists are read after the
// command, so they show what was really written and not just what was announced.
TEST_P(MatrixToBis, ProposesAsksAndCommits) {
  const IimCase& c = GetParam();
  c.build(*this);
  testing::RunCommand(&clsBIS_IM::UpdateIIMtoBIS);
  EXPECT_EQ(Log("Update Business Information Service"), kMatrixToBisHead + c.log);
  EXPECT_EQ(Boxes(), c.boxes);
  EXPECT_EQ(Prop("B", 147, "Inputs"), c.inputs);
  EXPECT_EQ(Prop("B", 147, "Outputs"), c.outputs);
  EXPECT_EQ(Errors(), c.errors);
  // An answer left over would mean that a question the case expects was never asked.
  EXPECT_EQ(f.dialogs->unusedAnswers(), 0u);
}

// Shown in place of the commit question when there is nothing to propose, so cases that expect it
// script no answer.
const std::string kNoChanges = "No Changes to be committed {48} OK";
const std::string kCommitYes = "Commit Changes? {4} Yes";
const std::string kCommitNo = "Commit Changes? {4} No";
// Written to the log after a Yes and before any line about a definition that could not be written,
// as the locked cases show. A case answered No must not contain it.
const std::string kCommitted = "Changes committed to BIS driven from Information Interaction Matrix\r\n";
// Comes as the last box, after the commit question or the no-changes box, when the command has
// logged errors.
const std::string kErrorsShown = "There were errors, review the error log. {16} OK";

// The proposal of a BIS "C" whose Inputs gain the objects O1 ... On.
std::string InputsAddedToC(int n) {
  std::string log = "C\r\n";
  // InputsAddedToC(2) gives "C", then O1, then O2, each object on an indented line. The numbers
  // run in counting order, so for 100 objects O2 is expected before O10, which a sort by name
  // would reverse.
  for (int i = 1; i <= n; ++i) log += "\tO" + std::to_string(i) + " - Input to be added\r\n";
  return log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatrixToBis,
    ::testing::Values(
        IimCase{"empty_matrix", [](Sync& s) { s.Bis("B", "O"); }, {}, "", {kNoChanges}, "O", ""},
        IimCase{"in_step",
                [](Sync& s) {
                  // A Get cell stands for an entry in Inputs and a Write cell for one in Outputs,
                  // so these two cells already match the two lists.
                  s.Bis("B", "O", "P");
                  s.Cell("B", "O", "T", "Get");
                  s.Cell("B", "P", "T", "Write");
                },
                {}, "", {kNoChanges}, "O", "P"},
        IimCase{"to_add",
                [](Sync& s) {
                  s.Bis("B");
                  s.Cell("B", "O", "T", "Get");
                },
                {"Yes"}, "B\r\n\tO - Input to be added\r\n" + kCommitted, {kCommitYes}, "O", ""},
        IimCase{"to_remove",
                [](Sync& s) {
                  s.Bis("B", "O");
                  // A cell marked "F" is no relation. O then has nothing in the matrix behind it
                  // and is proposed for removal, just as if the cell did not exist.
                  s.Cell("B", "O", "F", "");
                },
                {"Yes"}, "B\r\n\tO - Input to be removed\r\n" + kCommitted, {kCommitYes}, "", ""},
        IimCase{"transform_adds_the_missing_output",
                [](Sync& s) {
                  // Transform stands for both lists. O is already an input, so the output is the
                  // one change proposed, and afterwards O is in both.
                  s.Bis("B", "O");
                  s.Cell("B", "O", "T", "Transform");
                },
                {"Yes"}, "B\r\n\tO - Output to be added\r\n" + kCommitted, {kCommitYes}, "O", "O"},
        IimCase{"a_lower_case_kind_adds_nothing",
                [](Sync& s) {
                  s.Bis("B", "O");
                  // The kind is compared with its letter case. "get" gives no relation although
                  // the cell is marked, so O counts as unsupported and is removed from Inputs.
                  s.Cell("B", "O", "T", "get");
                },
                {"Yes"}, "B\r\n\tO - Input to be removed\r\n" + kCommitted, {kCommitYes}, "", ""},
        IimCase{"a_name_in_another_case_is_added_but_not_removed",
                [](Sync& s) {
                  // The list holds "ORDER" while the cell names "Order". The search for additions
                  // tells the two apart, so "Order" is proposed, but no removal of "ORDER" is
                  // announced. After the commit Inputs is "Order" alone, because the list is
                  // written as the matrix gives it.
                  s.Bis("B", "ORDER");
                  s.f.ency().CreateDefinition("Order", 144);
                  s.Cell("B", "Order", "T", "Get");
                },
                {"Yes"}, "B\r\n\tOrder - Input to be added\r\n" + kCommitted, {kCommitYes}, "Order", ""},
        IimCase{"answer_no_writes_nothing",
                [](Sync& s) {
                  // Two differences at once fix the order of the log: additions come before
                  // removals. After No the log ends with the proposal and the lists stay as they
                  // were.
                  s.Bis("B", "O");
                  s.Cell("B", "P", "T", "Write");
                },
                {"No"}, "B\r\n\tP - Output to be added\r\n\tO - Input to be removed\r\n", {kCommitNo}, "O", ""},
        IimCase{"a_cell_without_a_row_is_skipped",
                [](Sync& s) {
                  s.Bis("B", "O");
                  s.Cell("B", "O", "T", "Get");
                  // The name has a single part, so the cell has a column but no row. It is marked
                  // as a Get of "P", yet must neither change a BIS nor raise an error.
                  auto partial = s.f.ency().CreateDefinition("MatrixCell", 143);
                  partial->setProperty("ColumnDefinition", Variant("P"));
                  partial->setProperty("Intersection?", Variant("T"));
                  partial->setProperty("Description", Variant("Get"));
                  partial->save();
                },
                {}, "", {kNoChanges}, "O", ""},
        IimCase{"two_bis_named_alike_but_for_case_are_both_left_unchanged",
                [](Sync& s) {
                  // "B" and "b" each have a cell that would add an input. Neither is proposed, and
                  // each is reported once with the other as its counterpart, so the no-changes box
                  // is followed by the error box.
                  s.Bis("B");
                  s.Bis("b");
                  s.Cell("B", "O", "T", "Get");
                  s.Cell("b", "P", "T", "Get");
                },
                {}, "", {kNoChanges, kErrorsShown}, "", "",
                "Business Information Service \"B\" differs from \"b\" only in letter case: its Inputs and Outputs were "
                "left unchanged\r\n"
                "Business Information Service \"b\" differs from \"B\" only in letter case: its Inputs and Outputs were "
                "left unchanged\r\n"},
        IimCase{"two_objects_named_alike_but_for_case_leave_their_bis_unchanged_and_the_rest_goes_on",
                [](Sync& s) {
                  // One clash among the objects holds back the whole BIS: "X" has no cell and
                  // would otherwise be removed, but it stays. "C" is unaffected and is still
                  // proposed and committed in the same run.
                  s.Bis("B", "X");
                  s.Cell("B", "Order", "T", "Get");
                  s.Cell("B", "ORDER", "T", "Get");
                  s.Bis("C");
                  s.Cell("C", "O", "T", "Get");
                },
                {"Yes"}, "C\r\n\tO - Input to be added\r\n" + kCommitted, {kCommitYes, kErrorsShown}, "X", "",
                "Information Object \"Order\" differs from \"ORDER\" only in letter case: the Inputs and Outputs of "
                "Business Information Service \"B\" were left unchanged\r\n"
                "Information Object \"ORDER\" differs from \"Order\" only in letter case: the Inputs and Outputs of "
                "Business Information Service \"B\" were left unchanged\r\n"},
        IimCase{"transformed_objects_named_alike_but_for_case_are_each_named_once",
                [](Sync& s) {
                  // Each Transform belongs to Inputs and to Outputs, so the same clash turns up in
                  // two lists. The expected errors still hold one line for each name, not two.
                  s.Bis("B", "X");
                  s.Cell("B", "Order", "T", "Transform");
                  s.Cell("B", "ORDER", "T", "Transform");
                },
                {}, "", {kNoChanges, kErrorsShown}, "X", "",
                "Information Object \"Order\" differs from \"ORDER\" only in letter case: the Inputs and Outputs of "
                "Business Information Service \"B\" were left unchanged\r\n"
                "Information Object \"ORDER\" differs from \"Order\" only in letter case: the Inputs and Outputs of "
                "Business Information Service \"B\" were left unchanged\r\n"},
        IimCase{"two_cells_of_one_row_and_column_add_the_object_once",
                [](Sync& s) {
                  s.Bis("B");
                  s.Cell("B", "O", "T", "Get");
                  // This name differs from the first cell's in its last part only, so both cells
                  // stand for row B and column O. The object must be proposed and stored once.
                  auto again = s.f.ency().CreateDefinition("B.O.Again", 143);
                  again->setProperty("Intersection?", Variant("T"));
                  again->setProperty("Description", Variant("Get"));
                  again->save();
                },
                {"Yes"}, "B\r\n\tO - Input to be added\r\n" + kCommitted, {kCommitYes}, "O", ""},
        IimCase{"rows_of_many_columns_add_each_once_and_still_tell_names_alike_but_for_case",
                [](Sync& s) {
                  s.Bis("B");
                  s.Bis("C");
                  // The rows are filled in turn, B then C for each column, so the cells of one BIS
                  // do not lie together in the order they were made. With 100 columns for each row
                  // this exercises the name comparison on long lists.
                  for (int i = 1; i <= 100; ++i) {
                    s.Cell("B", "O" + std::to_string(i), "T", "Get");
                    s.Cell("C", "O" + std::to_string(i), "T", "Get");
                  }
                  // Clashes with "O50" far inside the row, so B is refused as a whole and its
                  // Inputs stay empty in spite of 100 valid cells.
                  s.Cell("B", "o50", "T", "Get");
                  // A second cell for row C and column O99. C's expected proposal still has 100
                  // lines, so the repeat must not add a line.
                  auto again = s.f.ency().CreateDefinition("C.O99.Again", 143);
                  again->setProperty("Intersection?", Variant("T"));
                  again->setProperty("Description", Variant("Get"));
                  again->save();
                },
                {"Yes"}, InputsAddedToC(100) + kCommitted, {kCommitYes, kErrorsShown}, "", "",
                "Information Object \"O50\" differs from \"o50\" only in letter case: the Inputs and Outputs of "
                "Business Information Service \"B\" were left unchanged\r\n"
                "Information Object \"o50\" differs from \"O50\" only in letter case: the Inputs and Outputs of "
                "Business Information Service \"B\" were left unchanged\r\n"},
        IimCase{"a_locked_bis_is_reported_and_never_written",
                [](Sync& s) {
                  auto b = s.Bis("B", "O");
                  s.Cell("B", "P", "T", "Get");
                  // The lock is set after the cell is saved and before the command runs. The
                  // refusal is logged once in the proposal and again in the commit; the question
                  // is still asked, and Inputs stays "O" without "P".
                  s.f.ency().SetLockState(b->ddid(), "", 1, "");
                },
                {"Yes"},
                "B\r\n\tUpdate access not available to Business Information Service: B\r\n" + kCommitted +
                    "\tUpdate access not available to Business Information Service: B\r\n",
                {kCommitYes}, "O", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the BIS-to-matrix table. It differs from IimCase in its result: this command writes
// cells, so the outcome is a list of cells to look up instead of the two lists of one BIS.
struct MatrixCase {
  const char* name;
  std::function<void(Sync&)> build;
  std::vector<std::string> answers;
  std::string log;
  std::vector<std::string> boxes;
  // The names must be written as they are stored, with quotes around a part that holds a dot or a
  // double quote. "(none)/(none)" asserts that the cell was not made.
  std::vector<std::pair<std::string, std::string>> cells;  // qualified name -> "mark/kind" afterwards
  std::string errors = "";                                 // the error log shown at the end
};

// Hands the row's answers to the session in the same way as MatrixToBis.
class BisToMatrix : public Sync, public ::testing::WithParamInterface<MatrixCase> {
 protected:
  BisToMatrix() : Sync(GetParam().answers) {}
};

// The counterpart of the matrix-to-BIS test. The cells are looked up after the command, so a case
// can also assert what the proposal itself left behind when the answer was No.
TEST_P(BisToMatrix, ProposesAsksAndCommits) {
  const MatrixCase& c = GetParam();
  c.build(*this);
  testing::RunCommand(&clsBIS_IM::UpdateBIStoIIM);
  EXPECT_EQ(Log("Update Information Interaction Matrix"), kBisToMatrixHead + c.log);
  EXPECT_EQ(Boxes(), c.boxes);
  for (auto& [cell, state] : c.cells)
    EXPECT_EQ(Prop(cell, 143, "Intersection?") + "/" + Prop(cell, 143, "Description"), state) << cell;
  EXPECT_EQ(Errors(), c.errors);
  EXPECT_EQ(f.dialogs->unusedAnswers(), 0u);
}

const std::string kMatrixCommitted = "Changes committed to Information Interaction Matrix driven from BIS\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, BisToMatrix,
    ::testing::Values(
        MatrixCase{"nothing_at_all", [](Sync&) {}, {}, "", {kNoChanges}, {}},
        MatrixCase{"in_step",
                   [](Sync& s) {
                     s.Bis("B", "O");
                     s.Cell("B", "O", "T", "Get");
                   },
                   {}, "", {kNoChanges}, {{"B.O.MatrixCell", "T/Get"}}},
        MatrixCase{"an_unmarked_cell_is_marked",
                   [](Sync& s) {
                     // The cell exists but is unmarked, so the relation from Inputs is missing in
                     // the matrix. The commit sets both the mark and the kind on that same cell:
                     // "F/" becomes "T/Get".
                     s.Bis("B", "O");
                     s.Cell("B", "O", "F", "");
                   },
                   {"Yes"}, "B\r\n\tO to be added as Get\r\n" + kMatrixCommitted, {kCommitYes},
                   {{"B.O.MatrixCell", "T/Get"}}},
        MatrixCase{"an_object_in_both_lists_is_a_transform",
                   [](Sync& s) {
                     // Being marked is not enough to be in step. The cell says Get, but O is in
                     // both lists and so needs Transform; the change is logged as an addition
                     // although the cell was already marked.
                     s.Bis("B", "O", "O");
                     s.Cell("B", "O", "T", "Get");
                   },
                   {"Yes"}, "B\r\n\tO to be added as Transform\r\n" + kMatrixCommitted, {kCommitYes},
                   {{"B.O.MatrixCell", "T/Transform"}}},
        MatrixCase{"a_marked_cell_no_bis_lists_is_cleared",
                   [](Sync& s) {
                     s.Bis("B");
                     // "X" is not defined as a BIS here. The second half of the proposal starts
                     // from the marked cells, so it also finds one whose row has no BIS. Clearing
                     // keeps the definition and leaves it with "F" and an empty kind.
                     s.Cell("X", "Y", "T", "Write");
                   },
                   {"Yes"},
                   "Information Interaction Matrix to be removed \"X\".\"Y\".\"MatrixCell\"\r\n" + kMatrixCommitted,
                   {kCommitYes}, {{"X.Y.MatrixCell", "F/"}}},
        MatrixCase{"a_missing_cell_is_made_during_the_proposal_and_kept_after_no",
                   [](Sync& s) { s.Bis("B", "", "O"); }, {"No"}, "B\r\n\tO to be added as Write\r\n", {kCommitNo},
                   {{"B.O.MatrixCell", "F/"}}},
        MatrixCase{"neither_t_nor_f_is_not_proposed",
                   [](Sync& s) {
                     s.Bis("B", "O");
                     // O is listed in Inputs, yet a cell whose mark is empty is passed over. It is
                     // neither proposed nor filled in, which makes an empty mark different from
                     // "F".
                     s.Cell("B", "O", "", "");
                   },
                   {}, "", {kNoChanges}, {{"B.O.MatrixCell", "/"}}},
        MatrixCase{"a_locked_marked_cell_is_reported_and_never_written",
                   [](Sync& s) {
                     s.Bis("B", "O");
                     // The kind disagrees with Inputs, which asks for Get, so the cell would be
                     // changed if it could be. Instead it keeps "T/Write" and is reported twice.
                     // The proposal quotes each part of its name, while the commit message gives
                     // the name unquoted and adds "unable to update".
                     auto c = s.Cell("B", "O", "T", "Write");
                     s.f.ency().SetLockState(c->ddid(), "alice", 0, "");
                   },
                   {"Yes"},
                   "B\r\nUpdate access not available to Information Interaction Matrix \"B\".\"O\".\"MatrixCell\"\r\n" +
                       kMatrixCommitted +
                       "Update access not available to Information Interaction Matrix B.O.MatrixCell - unable to update\r\n",
                   {kCommitYes}, {{"B.O.MatrixCell", "T/Write"}}},
        MatrixCase{"answer_no_changes_no_cell",
                   [](Sync& s) {
                     s.Bis("B", "O");
                     s.Cell("B", "O", "F", "");
                     // This marked cell has no BIS behind it and joins the pending addition in one
                     // proposal: additions are listed before cells to be cleared. After No both
                     // cells are as they were built.
                     s.Cell("X", "Y", "T", "Get");
                   },
                   {"No"},
                   "B\r\n\tO to be added as Get\r\nInformation Interaction Matrix to be removed "
                   "\"X\".\"Y\".\"MatrixCell\"\r\n",
                   {kCommitNo}, {{"B.O.MatrixCell", "F/"}, {"X.Y.MatrixCell", "T/Get"}}},
        MatrixCase{"a_bis_name_holding_a_double_quote_finds_its_cell",
                   [](Sync& s) {
                     // Inside a quoted part each double quote is doubled, so Say "Hi" becomes "Say
                     // ""Hi""" in the cell's name. The log shows the plain name. Without that
                     // doubling the lookup would miss the existing cell.
                     s.Bis("Say \"Hi\"", "O");
                     s.Cell("Say \"Hi\"", "O", "F", "");
                   },
                   {"Yes"}, "Say \"Hi\"\r\n\tO to be added as Get\r\n" + kMatrixCommitted, {kCommitYes},
                   {{"\"Say \"\"Hi\"\"\".O.MatrixCell", "T/Get"}}},
        MatrixCase{"a_cell_to_clear_is_named_with_each_part_quoted_once",
                   [](Sync& s) { s.Cell("Take.Order", "Plain.Old", "T", "Get"); },
                   {"Yes"},
                   "Information Interaction Matrix to be removed \"Take.Order\".\"Plain.Old\".\"MatrixCell\"\r\n" +
                       kMatrixCommitted,
                   {kCommitYes}, {{"\"Take.Order\".\"Plain.Old\".MatrixCell", "F/"}}},
        MatrixCase{"two_bis_named_alike_but_for_case_keep_their_cells_and_the_rest_goes_on",
                   [](Sync& s) {
                     // The two names differ only in letter case, so neither BIS has cells made or
                     // changed. The marked cell of "Take Order" must also escape the clearing
                     // step, although its BIS was left out of the additions. "B" is handled as
                     // usual.
                     s.Bis("TAKE ORDER", "Invoice");
                     s.Bis("Take Order", "Order");
                     s.Cell("Take Order", "Order", "T", "Get");
                     s.Bis("B", "O");
                   },
                   {"Yes"}, "B\r\n\tO to be added as Get\r\n" + kMatrixCommitted, {kCommitYes, kErrorsShown},
                   {{"Take Order.Order.MatrixCell", "T/Get"},
                    {"TAKE ORDER.Order.MatrixCell", "(none)/(none)"},
                    {"TAKE ORDER.Invoice.MatrixCell", "(none)/(none)"},
                    {"B.O.MatrixCell", "T/Get"}},
                   "Business Information Service \"TAKE ORDER\" differs from \"Take Order\" only in letter case: its "
                   "matrix cells were left unchanged\r\n"
                   "Business Information Service \"Take Order\" differs from \"TAKE ORDER\" only in letter case: its "
                   "matrix cells were left unchanged\r\n"},
        MatrixCase{"objects_of_one_list_named_alike_but_for_case_keep_their_cells_and_the_rest_goes_on",
                   [](Sync& s) {
                     // Here a clash holds back just the cells of the clashing objects, where the
                     // other direction refuses the whole BIS. P is still added, and the cell of
                     // "Order" keeps its Write although the list would make it Get.
                     s.Bis("B", "Order,ORDER,P");
                     s.Cell("B", "Order", "T", "Write");
                   },
                   {"Yes"}, "B\r\n\tP to be added as Get\r\n" + kMatrixCommitted, {kCommitYes, kErrorsShown},
                   {{"B.Order.MatrixCell", "T/Write"}, {"B.ORDER.MatrixCell", "(none)/(none)"}, {"B.P.MatrixCell", "T/Get"}},
                   "Information Object \"Order\" differs from \"ORDER\" only in letter case: its matrix cell with "
                   "Business Information Service \"B\" was left unchanged\r\n"
                   "Information Object \"ORDER\" differs from \"Order\" only in letter case: its matrix cell with "
                   "Business Information Service \"B\" was left unchanged\r\n"},
        MatrixCase{"an_input_and_an_output_named_alike_but_for_case_are_no_transform",
                   [](Sync& s) { s.Bis("B", "Order", "ORDER"); }, {}, "", {kNoChanges, kErrorsShown},
                   {{"B.Order.MatrixCell", "(none)/(none)"}, {"B.ORDER.MatrixCell", "(none)/(none)"}},
                   "Information Object \"Order\" differs from \"ORDER\" only in letter case: its matrix cell with "
                   "Business Information Service \"B\" was left unchanged\r\n"
                   "Information Object \"ORDER\" differs from \"Order\" only in letter case: its matrix cell with "
                   "Business Information Service \"B\" was left unchanged\r\n"},
        MatrixCase{"an_object_listed_twice_is_one_relation",
                   [](Sync& s) { s.Bis("B", "O,O"); }, {"Yes"}, "B\r\n\tO to be added as Get\r\n" + kMatrixCommitted,
                   {kCommitYes}, {{"B.O.MatrixCell", "T/Get"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A store whose list writes fail for one definition.
class FailListsOf final : public orvane::testing::ForwardingStore {
 public:
  // Takes over ownership of the real store and forwards to it. The id picks the one definition
  // whose lists cannot be written.
  FailListsOf(std::unique_ptr<orvane::Store> inner, Long ddid) : ForwardingStore(std::move(inner)), ddid_(ddid) {}
  // Throws before forwarding, so nothing of that list reaches the real store. Lists of other
  // definitions pass through.
  void SetList(Long ddid, const std::string& prop, const std::vector<Long>& targets) override {
    if (ddid == ddid_) throw orvane::StoreError(SQLITE_IOERR, "disk I/O error");
    ForwardingStore::SetList(ddid, prop, targets);
  }

 private:
  Long ddid_;
};

// The store fails on the second of three definitions, after the commit has begun. The database is
// then opened again through an ordinary store to see what each of the three really holds.
TEST_F(Sync, AFailureInTheMiddleOfACommitKeepsWhatWasWrittenWholeAndStopsThere) {
  // The fixture was built without answers, so a Yes is supplied here. The new object goes both to
  // the platform, which asks it, and into f.dialogs, from which Boxes reads.
  f.dialogs = std::make_shared<orvane::ScriptedDialogs>(std::vector<std::string>{"Yes"});
  platform::SetDialogs(f.dialogs);
  Bis("A");
  // The id is stored with the definition, so it still names "B" after the encyclopedia is closed
  // and opened again, both in the failing store and in the report at the end.
  Long b = Bis("B")->ddid();
  Bis("C");
  for (const char* bis : {"A", "B", "C"}) Cell(bis, "O", "T", "Get");
  // Has to be read before Close, while the encyclopedia is still there to be asked.
  const std::string path = f.ency().FullName();
  f.tool().Close();
  // Opens the same database a second time with the failing store in front. The definitions and
  // cells above were already saved, so the failure can strike during the command and not during
  // the setup.
  auto failing = orvane::EncyclopediaImpl::Open(std::make_unique<FailListsOf>(orvane::OpenSqliteStore(path), b), path);
  f.tool().Attach(failing);
  testing::RunCommand(&clsBIS_IM::UpdateIIMtoBIS);
  // The question was answered before the failure, so both boxes appear. The second carries the
  // message thrown by SetList.
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "Commit Changes? {4} Yes",
                         "There was an unknown error. Contact your administrator\r\ndisk I/O error {16} OK"}));
  f.tool().Close();
  // Drops the test's own reference after the tool has closed, so that the failing encyclopedia is
  // not kept alive while the database is opened again.
  failing.reset();
  f.tool().Open(path);
  auto after = f.tool().ency();
  // Reads through the newly opened encyclopedia, so the values come from what was stored and not
  // from objects the failed command had changed in memory.
  auto inputs = [&](const char* name) { return after->GetFilteredDefinitions(name, 147)->Item(1)->GetProperty("Inputs"); };
  EXPECT_EQ(inputs("A"), "O");  // written before the failure
  EXPECT_EQ(inputs("B"), "");   // the failing one: nothing of it
  EXPECT_EQ(inputs("C"), "");   // after the failure: not written
  std::string xml;
  // Asks for "B" by its id in a report. Finding its name shows that the definition itself survived
  // the failed write, not merely that its Inputs are empty.
  after->ExecuteReportString(xml, "TABULAR 1 { WHERE 'Identity' = " + std::to_string(b) + " SELECT 'Name'\r\n}");
  EXPECT_NE(xml.find("OrvPrpValue=\"B\""), std::string::npos);
}

// Scripts "No" for the question whether to update the matrix before refreshing. The cells these
// tests find afterwards therefore come from the drawing itself.
class Refresh : public Sync {
 protected:
  Refresh() : Sync({"No"}) {}
  // A BIS Interaction Model diagram with the symbol of BIS "B" at (1000, 1000).
  std::shared_ptr<host::IDiagram> DiagramOfB() {
    // In these tests 157 is the diagram type the command accepts, 601 the symbol of a BIS, 598
    // that of an object and 634 the line of a matrix cell.
    auto dgm = f.ency().CreateDiagram("BIS view", 157);
    auto bis = dgm->CreateSymbol("B", Variant(601));
    bis->xpos(1000);
    bis->ypos(1000);
    return dgm;
  }
};

// Checks the layout, the removal of old objects, the cells and the menu commands of one refresh.
// The expected positions are worked out here from the angles and the distance instead of being
// copied from a run.
TEST_F(Refresh, PlacesObjectsOnAHalfCircleAndMarksTheirCells) {
  // T is in both lists and is drawn once, as a Transform. Five list entries thus give four
  // objects, two on each side of the BIS.
  Bis("B", "G1,G2,T", "W,T");
  auto dgm = DiagramOfB();
  auto stale = dgm->CreateSymbol("Old", Variant(598));
  f.ency().OpenDiagram(dgm->ddid());
  testing::RunCommand(&clsBIS_IM::RefreshBIS_IM_Diagram);

  auto objects = dgm->GetFilteredSymbols("", Variant(598));
  ASSERT_EQ(objects->Count(), 4);  // G1, G2 on the left; W, T on the right
  const float turn = 6.2831852f;
  // The distance is half the diagonal of a 100 by 50 box plus half that of a 120 by 60 box: 55.90
  // + 67.08 = 122.98. The cast to float rounds it to single precision, and the comparisons allow
  // 0.01.
  const double d = static_cast<float>(0.5 * std::hypot(100.0, 50.0) + 0.5 * std::hypot(120.0, 60.0));
  struct Want {
    const char* name;
    // With two objects on a side, the half circle is cut into three steps of 60 degrees. G1 is at
    // 60 + 180 = 240 degrees, about (893.5, 938.5). W is at 60 + 360, the same as 60 degrees,
    // about (1106.5, 1061.5). Sine gives x and cosine gives y.
    double a;
  } want[] = {{"G1", turn / 6.0 * 1 + turn / 2}, {"G2", turn / 6.0 * 2 + turn / 2},
              {"W", turn / 6.0 * 1 + turn}, {"T", turn / 6.0 * 2 + turn}};
  for (auto& w : want) {
    auto s = platform::As<host::ISymbol>(dgm->GetFilteredSymbols(w.name, Variant(598))->Item(1));
    EXPECT_NEAR(s->xpos(), 1000 + d * std::sin(w.a), 0.01) << w.name;
    EXPECT_NEAR(s->ypos(), 1000 + d * std::cos(w.a), 0.01) << w.name;
    EXPECT_NEAR(std::hypot(s->xpos() - 1000, s->ypos() - 1000), d, 0.01) << w.name;
  }
  // States the sides without the formula: what the BIS gets lies to its left, what it writes to
  // its right.
  EXPECT_LT(platform::As<host::ISymbol>(dgm->GetFilteredSymbols("G1", Variant(598))->Item(1))->xpos(), 1000);
  EXPECT_GT(platform::As<host::ISymbol>(dgm->GetFilteredSymbols("W", Variant(598))->Item(1))->xpos(), 1000);
  EXPECT_EQ(dgm->GetFilteredSymbols("Old", Variant(598))->Count(), 0);
  (void)stale;
  auto lines = dgm->GetFilteredSymbols("", Variant(634));
  ASSERT_EQ(lines->Count(), 4);
  EXPECT_EQ(lines->Item(1)->GetField(51), "0x0001");
  // No cell existed before the refresh. Drawing an object also makes and marks its cell, even
  // though the matrix update was declined.
  EXPECT_EQ(Prop("B.G1.MatrixCell", 143, "Intersection?") + Prop("B.G1.MatrixCell", 143, "Description"), "TGet");
  EXPECT_EQ(Prop("B.W.MatrixCell", 143, "Description"), "Write");
  EXPECT_EQ(Prop("B.T.MatrixCell", 143, "Description"), "Transform");
  auto& journal = f.tool().journal();
  // Looks at the last four journal entries, since the setup adds entries of its own. The order
  // matters: the lines are selected before they are routed, routing runs twice, and the redraw
  // comes last.
  EXPECT_THAT(std::vector<std::string>(journal.end() - 4, journal.end()),
              ElementsAre("menu command 82 (Select All)", "menu command 102 (Route Selected Lines)",
                          "menu command 102 (Route Selected Lines)", "menu command 92 (Refresh Diagram)"));
}

// An open diagram of another type is treated like no diagram. The question about the matrix is
// asked first, so its answer is used up before the command stops.
TEST_F(Refresh, WithoutABisDiagramItSaysSoAndChangesNothing) {
  auto dgm = f.ency().CreateDiagram("BS view", 155);
  f.ency().OpenDiagram(dgm->ddid());
  testing::RunCommand(&clsBIS_IM::RefreshBIS_IM_Diagram);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Update Information Interaction matrix before refreshing diagram? {3} No",
                                               "Open a BIS Interaction Model diagram {48} OK"}));
}

// Old objects and lines are removed before any BIS symbol is looked for, so a diagram without one
// ends up empty. There is then nothing to select or route.
TEST_F(Refresh, ADiagramWithoutBisSymbolsLosesItsObjectsAndRunsNoMenuCommand) {
  auto dgm = f.ency().CreateDiagram("BIS view", 157);
  dgm->CreateSymbol("Old", Variant(598));
  dgm->CreateSymbol("MatrixCell", Variant(634));
  f.ency().OpenDiagram(dgm->ddid());
  // Taken after the diagram is opened, so that an entry made by the opening is not counted against
  // the command.
  auto before = f.tool().journal().size();
  testing::RunCommand(&clsBIS_IM::RefreshBIS_IM_Diagram);
  EXPECT_EQ(dgm->GetAllSymbols()->Count(), 0);
  EXPECT_EQ(f.tool().journal().size(), before);
}

TEST_F(Refresh, CellLinesRunFromTheBisToTheObjectWhateverTheKind) {
  // One object of each kind: G is a Get, W a Write and T, being in both lists, a Transform. That
  // makes three lines, expected in the order gets, writes, transforms.
  Bis("B", "G,T", "W,T");
  auto dgm = f.ency().CreateDiagram("BIS view", 157);
  auto bis = dgm->CreateSymbol("B", Variant(601));
  f.ency().OpenDiagram(dgm->ddid());
  testing::RunCommand(&clsBIS_IM::RefreshBIS_IM_Diagram);
  auto lines = dgm->GetFilteredSymbols("", Variant(634));
  ASSERT_EQ(lines->Count(), 3);
  std::vector<std::string> ends;
  for (auto line : *lines) {
    // The ends are read from the stored row, which holds the ids of both symbols. The line starts
    // at the BIS for a Get as well, so its direction does not tell the kind.
    auto row = f.ency().store().GetSymbol(line->ddid());
    EXPECT_EQ(row->from, bis->ddid());
    ends.push_back(f.ency().store().GetObject(row->to)->name);
  }
  EXPECT_THAT(ends, ElementsAre("G", "W", "T"));
}

// Another tool sees each drawn symbol once, made where it belongs: its making
// and its placement (a line's with its ends) are one write transaction, and
// any later one would have moved its change counter.
TEST_F(Refresh, EachDrawnSymbolIsMadeWithItsPlacementInOneWrite) {
  Bis("B", "G", "W");
  auto dgm = DiagramOfB();
  f.ency().OpenDiagram(dgm->ddid());
  testing::RunCommand(&clsBIS_IM::RefreshBIS_IM_Diagram);
  // Goes through objects first and lines second, because a line's placement depends on the symbols
  // at its ends. One Get and one Write give two of each.
  for (Long type : {598, 634}) {
    auto drawn = dgm->GetFilteredSymbols("", Variant(type));
    ASSERT_EQ(drawn->Count(), 2) << type;
    for (auto s : *drawn) {
      auto sym = platform::As<host::ISymbol>(s);
      // The BIS sits at (1000, 1000) and its objects lie around it, so an x of 0 would mean a
      // symbol left where it was made.
      EXPECT_NE(sym->xpos(), 0) << sym->Name() << " is placed";
      // The counter must still be 0: a symbol made first and moved afterwards would show a later
      // write here.
      EXPECT_EQ(f.ency().store().GetObject(sym->ddid())->changes, 0) << sym->Name() << " of type " << type;
    }
  }
}

TEST_F(Refresh, ObjectsNamedAlikeButForCaseAreNotDrawnAndTheirCellsStayAsTheyAre) {
  // The clash runs across the two lists: "Order" is an input and "ORDER" an output. They are not
  // merged into a Transform, and neither is drawn; G, in the same list, is.
  Bis("B", "Order,G", "ORDER");
  Cell("B", "ORDER", "T", "Get");
  auto dgm = f.ency().CreateDiagram("BIS view", 157);
  dgm->CreateSymbol("B", Variant(601));
  f.ency().OpenDiagram(dgm->ddid());
  testing::RunCommand(&clsBIS_IM::RefreshBIS_IM_Diagram);
  auto objects = dgm->GetFilteredSymbols("", Variant(598));
  ASSERT_EQ(objects->Count(), 1);
  EXPECT_EQ(objects->Item(1)->Name(), "G");
  EXPECT_EQ(dgm->GetFilteredSymbols("", Variant(634))->Count(), 1);
  EXPECT_EQ(Prop("B.G.MatrixCell", 143, "Description"), "Get");
  EXPECT_EQ(Prop("B.ORDER.MatrixCell", 143, "Description"), "Get");
  // No cell was made for "Order", while the existing one of "ORDER" kept its kind. Both halves of
  // the clash are left alone, whether or not they have a cell.
  EXPECT_EQ(Prop("B.Order.MatrixCell", 143, "Description"), "(none)");
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Update Information Interaction matrix before refreshing diagram? {3} No",
                                               kErrorsShown}));
  EXPECT_EQ(Errors(),
            "Information Object \"Order\" differs from \"ORDER\" only in letter case: it was not drawn for Business "
            "Information Service \"B\", and its matrix cell was left unchanged\r\n"
            "Information Object \"ORDER\" differs from \"Order\" only in letter case: it was not drawn for Business "
            "Information Service \"B\", and its matrix cell was left unchanged\r\n");
}

TEST_F(Refresh, ALockedCellStopsTheDrawingOfItsBisAndTheErrorLogSaysWhere) {
  Bis("B", "G1,G2");
  Bis("C", "H");
  // The id is kept because the expected error text names the locked cell by it. The cell starts as
  // "F", so a write that slipped through would show as "T".
  Long locked = Cell("B", "G1", "F", "")->ddid();
  f.ency().SetLockState(locked, "", 1, "");
  auto dgm = f.ency().CreateDiagram("BIS view", 157);
  dgm->CreateSymbol("B", Variant(601));
  dgm->CreateSymbol("C", Variant(601));
  f.ency().OpenDiagram(dgm->ddid());
  testing::RunCommand(&clsBIS_IM::RefreshBIS_IM_Diagram);
  // G1 is drawn up to its cell, G2 not at all; C is drawn whole.
  std::vector<std::string> drawn;
  auto objects = dgm->GetFilteredSymbols("", Variant(598));
  for (auto o : *objects) drawn.push_back(o->Name());
  // An object's symbol is made before its cell is written, so G1 remains on the diagram when the
  // locked cell raises the error. The error ends the work on B alone, and the loop goes on to C.
  EXPECT_THAT(drawn, ElementsAre("G1", "H"));
  EXPECT_EQ(Prop("B.G1.MatrixCell", 143, "Intersection?"), "F");
  EXPECT_EQ(Prop("C.H.MatrixCell", 143, "Intersection?"), "T");
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Update Information Interaction matrix before refreshing diagram? {3} No",
                                               kErrorsShown}));
  EXPECT_EQ(Errors(), "The drawing of Business Information Service \"B\" stopped at Matrix Cell \"B.G1.MatrixCell\": "
                      "Update access not available: Matrix Cell \"B.G1.MatrixCell\" (" +
                          std::to_string(locked) + ") is locked\r\n");
}

// Refuses the lock-state report of one definition, as a failing report would.
class RefusedLockReport final : public host::EncyclopediaWrapper {
 public:
  // Wraps the real encyclopedia and remembers the one definition whose report is to be refused.
  RefusedLockReport(std::shared_ptr<host::IEncyclopedia> target, Long id) : EncyclopediaWrapper(std::move(target)), id_(id) {}
  void ExecuteReportString(std::string& xml, const std::string& q) override {
    // The "\r" after the number makes the match exact: without it, a query for definition 120
    // would also match when the id is 12. Other reports go on to the real encyclopedia.
    if (q.find("WHERE 'Identity' = " + std::to_string(id_) + "\r") != std::string::npos)
      throw platform::AutomationError(orvane::kErrQueryCannotRun, "the report failed");
    target_->ExecuteReportString(xml, q);
  }

 private:
  Long id_;
};

// When the lock state cannot be read, the command must assume that it may not write. The log then
// reads the same as for a BIS that is locked, and the error log gives the reason.
TEST_F(Sync, ABisWhoseLockStateCannotBeReadIsReportedAsLockedAndNotWritten) {
  f.dialogs = std::make_shared<orvane::ScriptedDialogs>(std::vector<std::string>{"Yes"});
  platform::SetDialogs(f.dialogs);
  Long b = Bis("B", "O")->ddid();
  Cell("B", "P", "T", "Get");
  // The session is started and ended by hand instead of through RunCommand, because gApp has to be
  // replaced after it is set up and before the command uses it.
  InitialiseSession();
  // The new application wraps the current one and differs in the encyclopedia it returns, which is
  // the refusing wrapper around the real one.
  gApp = std::make_shared<host::ApplicationWithEncyclopedia>(gApp, std::make_shared<RefusedLockReport>(gApp->Encyclopedia(), b));
  clsBIS_IM().UpdateIIMtoBIS();
  DestroySession();
  EXPECT_EQ(Log("Update Business Information Service"),
            kMatrixToBisHead + "B\r\n\tUpdate access not available to Business Information Service: B\r\n" + kCommitted +
                "\tUpdate access not available to Business Information Service: B\r\n");
  // The cell would have replaced "O" with "P", so an unchanged list shows that neither the
  // addition nor the removal was written.
  EXPECT_EQ(Prop("B", 147, "Inputs"), "O");
  const std::string line = "The lock state of definition " + std::to_string(b) +
                           " could not be read (the lock-state report does not list it); it is treated as not updatable.";
  // The line is expected twice because the lock state is asked for once in the proposal and again
  // in the commit.
  EXPECT_EQ(Errors(), line + "\r\n" + line + "\r\n");
  EXPECT_EQ(Boxes(), (std::vector<std::string>{kCommitYes, kErrorsShown}));
}

}  // namespace
}  // namespace nuvar
