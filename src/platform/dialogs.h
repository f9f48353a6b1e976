// Dialog facilities: the system message box, the input box and a modal list
// dialog. The tool installs an implementation (terminal or scripted, orvane/);
// the add-in reaches it through Dialogs().
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/automation.h"

namespace platform {

// Message box results.
inline constexpr Long kBoxOK = 1;
inline constexpr Long kBoxCancel = 2;
inline constexpr Long kBoxYes = 6;
inline constexpr Long kBoxNo = 7;

// Message box styles: the low four bits choose the buttons, the next four the icon.
inline constexpr Long kButtonsOK = 0;
inline constexpr Long kButtonsOKCancel = 1;
inline constexpr Long kButtonsYesNoCancel = 3;
inline constexpr Long kButtonsYesNo = 4;
inline constexpr Long kIconStop = 16;
inline constexpr Long kIconQuestion = 32;
inline constexpr Long kIconExclamation = 48;
inline constexpr Long kIconInformation = 64;

struct ListEntry {
  std::string text;
  Long itemData = 0;
  bool selected = false;  // preselection
};

struct ListDialogRequest {
  std::string caption;
  std::string label;
  std::vector<ListEntry> entries;
  bool multiSelect = false;
  Long helpTopic = 0;      // of the list and the buttons
  Long formHelpTopic = 0;  // of the dialog itself and its label; 0: helpTopic
};

struct ListDialogResult {
  bool ok = false;                    // OK pressed (Cancel or closed: false)
  std::vector<std::size_t> selected;  // positions from 0, in list order
};

// A question that no answer is left for (scripted dialogs). It is not an
// AutomationError on purpose: worker code that traps failures must not take
// it for one of the tool's and answer it with another box.
class UnansweredQuestion : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IDialogs {
 public:
  virtual ~IDialogs() = default;
  // Shows a message box; answers the button pressed (kBoxOK ...).
  virtual Long MsgBox(const std::string& prompt, Long buttons, const std::string& title,
                      const std::string& helpFile, Long context) = 0;
  // Asks for a text; nothing on Cancel.
  virtual std::optional<std::string> InputBox(const std::string& prompt, const std::string& title,
                                              const std::string& defaultText) = 0;
  // Shows a list dialog until OK or Cancel. A dialog that keeps itself open
  // after OK (a check of its own failed) calls this again.
  virtual ListDialogResult ListDialog(const ListDialogRequest& request) = 0;
};

// The dialogs of this process; raises AutomationError when none are installed.
// Before it answers them, it runs the hook the tool installed (the tool ends
// there what it keeps open while it works, so that nothing waits on a person).
IDialogs& Dialogs();
void SetDialogs(std::shared_ptr<IDialogs> dialogs);
void SetBeforeQuestion(std::function<void()> hook);

// The button set of a message box style as words, e.g. "Yes/No/Cancel".
std::string ButtonsText(Long buttons);

}  // namespace platform
