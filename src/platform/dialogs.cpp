/*
 * Holds the process's one dialogs object and the hook that runs before Dialogs() hands it out, and
 * turns a button style into words.
 */
#include "platform/dialogs.h"

namespace platform {

namespace {
std::shared_ptr<IDialogs>& Current() {
  static std::shared_ptr<IDialogs> d;
  return d;
}
std::function<void()>& BeforeQuestion() {
  static std::function<void()> hook;
  return hook;
}
}  // namespace

IDialogs& Dialogs() {
  if (!Current()) throw AutomationError(kErrInvalidCall, "no dialogs are available in this process");
  // The hook runs before the result is read, so dialogs that it installs are the ones returned.
  if (BeforeQuestion()) BeforeQuestion()();
  return *Current();
}

void SetDialogs(std::shared_ptr<IDialogs> dialogs) { Current() = std::move(dialogs); }

void SetBeforeQuestion(std::function<void()> hook) { BeforeQuestion() = std::move(hook); }

std::string ButtonsText(Long buttons) {
  // The icon bits are masked off: 36 (question icon plus Yes/No) leaves 4.
  switch (buttons & 0xF) {
    case kButtonsOK: return "OK";
    case kButtonsOKCancel: return "OK/Cancel";
    case 2: return "Abort/Retry/Ignore";
    case kButtonsYesNoCancel: return "Yes/No/Cancel";
    case kButtonsYesNo: return "Yes/No";
    case 5: return "Retry/Cancel";
    default: return "OK";
  }
}

}  // namespace platform
