/*
 * Turns the form's fields into a request for the platform's list dialog, shows it, and writes the
 * answer back to the form's list index and chosen name.
 */
#include "scenario/frmSCHelper.h"

#include "host/session.h"
#include "platform/dialogs.h"

namespace nuvar {

void frmSCHelper::Load() { Caption = kProductTitle; }

void frmSCHelper::Show() {
  platform::ListDialogRequest request;
  request.caption = Caption;
  request.label = lblSolutionAlternative.Caption;
  for (std::size_t i = 0; i < lstSolAlt.items.size(); ++i)
    request.entries.push_back({lstSolAlt.items[i], 0, static_cast<int>(i) == lstSolAlt.ListIndex});
  request.multiSelect = false;
  request.helpTopic = lstSolAlt.HelpContextID;
  request.formHelpTopic = HelpContextID;
  platform::ListDialogResult result = platform::Dialogs().ListDialog(request);
  // Cleared before the answer is looked at, so neither Cancel nor an empty selection can leave the
  // name of an earlier run.
  strSolAltName.clear();
  if (!result.ok) return;  // Cancel or closed: no choice
  if (!result.selected.empty() && result.selected.front() < lstSolAlt.items.size()) {
    lstSolAlt.ListIndex = static_cast<int>(result.selected.front());
    strSolAltName = lstSolAlt.items[result.selected.front()];
  }
}

}  // namespace nuvar
