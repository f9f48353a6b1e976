// The interaction model conversions one level down the framework: a BS
// interaction model diagram to a BIS one (clsBSItoII), and a BIS one to an
// ISS one with the user's choice of automation criteria (clsIItoISI, with the
// dialog frmSelectAutomationCriteria).
#pragma once

#include <memory>
#include <string>

#include "host/Collection.h"
#include "host/object_model.h"

namespace nuvar {

class clsBSItoII : public platform::Object {
 public:
  void TransformBSIModel();
};

class clsIItoISI : public platform::Object {
 public:
  void TransformIIModel();
};

// The modal dialog that lists the automation criteria definitions (type 181).
class frmSelectAutomationCriteria : public platform::Object {
 public:
  // Fills the list (the form's load).
  frmSelectAutomationCriteria();
  // Shows the dialog until OK with a selection, or Cancel.
  void Show();

  bool blnOKPressed = false;
  std::shared_ptr<Collection> colObjectsSelected;  // the chosen definitions, keyed by ddid
  std::string Caption;

 private:
  void FillCriteriaList();
  std::shared_ptr<Collection> GetSelectedCriteria(const std::vector<std::size_t>& selected);
  std::vector<std::pair<std::string, platform::Long>> entries_;  // text, item data (ddid)
};

}  // namespace nuvar
