// The solution alternative dialog of the scenario helpers: a label
// "Available Solution Alternatives", a single-selection list of the scenario
// diagram's solution alternatives, OK (the default button) and Cancel. It is
// shown through the platform's list dialog; the form keeps its own logic
// (what OK and Cancel leave in strSolAltName).
#pragma once

#include <string>
#include <vector>

#include "platform/automation.h"

namespace nuvar {

class frmSCHelper {
 public:
  // Help topic the dialog and its controls carry until the helper changes
  // the list's and the buttons' topic.
  static constexpr platform::Long kFormHelpTopic = 115;

  struct Control {
    std::string Caption;
    platform::Long HelpContextID = kFormHelpTopic;
  };
  struct ListBox {
    std::vector<std::string> items;
    int ListIndex = -1;  // the selected entry from 0; -1 none
    platform::Long HelpContextID = kFormHelpTopic;
    void AddItem(const std::string& text) { items.push_back(text); }
  };

  // The chosen solution alternative's name; empty when none was chosen.
  std::string strSolAltName;

  std::string Caption;
  platform::Long HelpContextID = kFormHelpTopic;
  Control lblSolutionAlternative{"Available Solution Alternatives"};
  ListBox lstSolAlt;
  Control cmdOK{"OK"};
  Control cmdCancel{"Cancel"};

  // Sets the caption to the product title.
  void Load();
  // Shows the dialog modally until it closes. OK sets strSolAltName to the
  // selected entry's text (empty when none is selected); Cancel, or closing
  // the dialog otherwise, leaves no choice (strSolAltName empty).
  void Show();
};

}  // namespace nuvar
