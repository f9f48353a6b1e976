/*
 * Converts the current diagram into a new one of another type. Each conversion fills a table of
 * symbol types, checks the diagram's type, asks for a free name, copies the definitions with
 * clsDefCopier and then draws the diagram with clsDgmCopier. The second conversion also shows a
 * dialog first, whose chosen definition filters both copies. Automation errors end in a message
 * box and do not reach the caller.
 */
#include "transform/conversions.h"

#include "host/clsStatusMgr.h"
#include "host/clsUtils.h"
#include "host/session.h"
#include "platform/dialogs.h"
#include "transform/clsDefCopier.h"
#include "transform/clsDgmCopier.h"

namespace nuvar {

using platform::Long;
using platform::Variant;

namespace {

constexpr const char* kToolsTitle = "Nuvar v4 Tools";
constexpr const char* kNamePrompt = "Enter a name for the target diagram.";
constexpr const char* kNameTaken = "This diagram already exists. Choose another name.";
// The caption the system gives a box without a title of its own.
constexpr const char* kLibraryCaption = "ORV_SLN_NUVAR";

// One round of definition copying: the symbol type to look for, the definition type to make, and
// the property that receives the source's name.
struct Copy {
  Long symbolType, targetType;
  const char* linkProperty;
};

// Asks for a free target name; empty when the user cancels or answers nothing.
std::string AskTargetName(const std::string& sourceName, Long targetType, bool readOnlyAround) {
  auto ency = gApp->Encyclopedia();
  while (true) {
    auto answer = platform::Dialogs().InputBox(kNamePrompt, kToolsTitle, sourceName);
    if (!answer || answer->empty()) return {};
    // The read-only mode covers just the lookup. If the lookup raises, the mode stays on, and the
    // handler in TransformBSIModel turns it off.
    if (readOnlyAround) ency->OpenObjectsAsReadOnly(true);
    auto taken = ency->GetFilteredDiagrams(*answer, targetType);
    Variant any = taken->IsMoreThan(0);
    if (readOnlyAround) ency->OpenObjectsAsReadOnly(false);
    if (!(any.IsBoolean() && any.ToBoolean())) return *answer;
    // The loop then asks again, offering the source diagram's name once more and not the rejected
    // answer.
    platform::Dialogs().MsgBox(kNameTaken, 0, kLibraryCaption, "", 0);
  }
}

// The table is keyed by type name because CopyDiagram looks rows up by the symbol's TypeName,
// while the conversions know their types by number.
void Map(clsDgmCopierMappings& m, Long from, Long to, bool line, bool criteria) {
  m.Add(gUtils->GetTypeNameFromNumber(host::kClassSymbol, from), to, line, criteria);
}

}  // namespace

void clsBSItoII::TransformBSIModel() {
  try {
    clsDgmCopierMappings mappings;
    // Symbols of type 596 become nodes of type 601, and those of type 597 become lines of type
    // 602. Neither row asks for the criteria test, and no criteria is passed later.
    Map(mappings, 596, 601, false, false);
    Map(mappings, 597, 602, true, false);
    gStatusMgr->SetStatus("Converting BS Interaction Model to BIS Interaction Model...");
    auto ency = gApp->Encyclopedia();
    auto source = ency->GetCurrentDiagram();
    // No diagram, one of another type, or a cancelled name skips the work but still ends with the
    // status "Complete."
    if (source && source->OrvType() == 155) {
      std::string name = AskTargetName(source->Name(), 157, true);
      if (!name.empty()) {
        gStatusMgr->SetStatus("Creating Definitions...");
        clsDefCopier copier;
        // Runs before the diagram is created, so these definitions remain even when CreateDiagram
        // returns nothing.
        for (const Copy& c : {Copy{596, 147, "Originates from Business Service"},
                              Copy{597, 148, "Originates from BS Contract"}})
          copier.CopyDefinitionsOnDiagram(source, c.symbolType, c.targetType, c.linkProperty, nullptr);
        auto target = ency->CreateDiagram(name, 157);
        if (target) {
          gStatusMgr->SetStatus("Building Diagram...");
          clsDgmCopier().CopyDiagram(source, target, mappings, nullptr);
        }
      }
    }
    gStatusMgr->SetStatus("Complete.");
  } catch (const platform::AutomationError& e) {
    // Restores the mode AskTargetName may have left on. It has its own handler so that a failure
    // here cannot keep the first error from being shown.
    try {
      gApp->Encyclopedia()->OpenObjectsAsReadOnly(false);
    } catch (const platform::AutomationError&) {
    }
    gStatusMgr->OrvMsgBox(std::string("An unknown error occurred.") + kCrLf + e.description, 0, kProductTitle);
  }
}

void clsIItoISI::TransformIIModel() {
  try {
    clsDgmCopierMappings mappings;
    // Only the nodes ask for the criteria test. The lines need no flag: CopyDiagram drops a line
    // when criteria is given and one of its ends was not copied.
    Map(mappings, 601, 603, false, true);
    Map(mappings, 602, 604, true, false);
    gStatusMgr->SetStatus("Converting BIS Interaction Model to ISS Interaction Model...");
    auto ency = gApp->Encyclopedia();
    auto source = ency->GetCurrentDiagram();
    // Unlike TransformBSIModel, this leaves at once for a wrong diagram or a cancelled name, so
    // "Complete." is not shown.
    if (!source || source->OrvType() != 157) return;
    std::string name = AskTargetName(source->Name(), 158, false);
    if (name.empty()) return;
    gStatusMgr->SetStatus("Creating Definitions...");
    auto dialog = std::make_shared<frmSelectAutomationCriteria>();
    dialog->Show();
    if (dialog->blnOKPressed) {
      // The first chosen definition, in list order, is the criteria for both copies; further
      // choices have no effect. Item 1 exists because Show sets blnOKPressed only for a collection
      // that is not empty.
      auto criteria = dialog->colObjectsSelected->ItemAs<host::IDefinition>(Variant(1));
      clsDefCopier copier;
      for (const Copy& c :
           {Copy{601, 149, "Is Used By BI Service"}, Copy{602, 150, "Originates from BIS Contract"}})
        copier.CopyDefinitionsOnDiagram(source, c.symbolType, c.targetType, c.linkProperty, criteria);
      auto target = ency->CreateDiagram(name, 158);
      if (target) {
        gStatusMgr->SetStatus("Building Diagram...");
        clsDgmCopier().CopyDiagram(source, target, mappings, criteria);
      }
    }
    dialog.reset();  // unloaded
    gStatusMgr->SetStatus("Complete.");
  } catch (const platform::AutomationError& e) {
    gStatusMgr->OrvMsgBox(std::string("An unknown error occurred. In module clsIItoISI") + kCrLf + e.description, 0,
                          kProductTitle);
  }
}

// A failure to read the list is shown inside FillCriteriaList, so construction still completes,
// perhaps with few or no entries.
frmSelectAutomationCriteria::frmSelectAutomationCriteria() {
  Caption = kProductTitle;
  FillCriteriaList();
}

void frmSelectAutomationCriteria::FillCriteriaList() {
  try {
    auto list = gApp->Encyclopedia()->GetFilteredDefinitions("", 181);
    list->ReadAll();
    // The order built here matters: the dialog reports choices as positions, and
    // GetSelectedCriteria uses them as indexes into entries_.
    entries_.clear();
    for (auto def : *list) entries_.emplace_back(def->Name(), def->ddid());
  } catch (const platform::AutomationError& e) {
    gStatusMgr->OrvMsgBox(std::string("An unknown error occurred. In module frmSelectAutomationCriteria") + kCrLf +
                              e.description,
                          0, kProductTitle);
  }
}

// Walks entries_ and not the selection, so the result follows list order: positions {2, 0} add
// entry 0 and then entry 2. Repeated positions count once and those past the end are ignored.
std::shared_ptr<Collection> frmSelectAutomationCriteria::GetSelectedCriteria(const std::vector<std::size_t>& selected) {
  auto col = std::make_shared<Collection>();
  try {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (std::find(selected.begin(), selected.end(), i) == selected.end()) continue;
      // Fetched again by ddid, since the list keeps only text and number; a definition no longer
      // found is left out.
      auto def = gApp->Encyclopedia()->GetDefinitionById(Variant(entries_[i].second));
      if (def) col->Add(Variant(def), std::to_string(def->ddid()));
    }
  } catch (const platform::AutomationError& e) {
    gStatusMgr->OrvMsgBox(std::string("An unknown error occurred. In module frmSelectAutomationCriteria") + kCrLf +
                              e.description,
                          0, kProductTitle);
  }
  return col;
}

void frmSelectAutomationCriteria::Show() {
  platform::ListDialogRequest request;
  request.caption = Caption;
  request.label = "&Select Automation Criteria To Automate This Business Information Service...";
  request.multiSelect = true;
  // Same order as entries_, and nothing is preselected.
  for (auto& [text, id] : entries_) request.entries.push_back({text, id, false});
  while (true) {
    platform::ListDialogResult result = platform::Dialogs().ListDialog(request);
    // colObjectsSelected may be null here, or empty after an earlier OK without a usable choice,
    // so callers must check blnOKPressed before using it.
    if (!result.ok) return;  // Cancel: blnOKPressed stays False
    colObjectsSelected = GetSelectedCriteria(result.selected);
    // The count is also zero when the chosen definitions could not be fetched; either way the user
    // gets the message and the dialog opens again.
    if (colObjectsSelected->Count() > 0) {
      blnOKPressed = true;
      return;
    }
    gStatusMgr->OrvMsgBox("You must select a Criteria", platform::kIconStop, "");
  }
}

}  // namespace nuvar
