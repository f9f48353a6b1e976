// The tool's two dialog implementations: scripted (a queue of answers, every
// box recorded; a question with no answer left raises UnansweredQuestion, it
// never waits) and terminal (a person answers at a TTY).
//
// Answers: "Yes", "No", "OK", "Cancel" (letter case ignored) for message boxes;
// a text for an input box ("Cancel" cancels it); for a list dialog an entry's
// text or "#n" (its position from 1), "OK" to accept the preselection, or
// "Cancel". A message box with only an OK button takes an "OK" answer when one
// is next, and is otherwise answered OK without using one.
#pragma once

#include <deque>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace orvane {

struct BoxRecord {
  std::string kind;  // "MsgBox", "InputBox" or "ListDialog"
  std::string title;
  std::string prompt;  // list dialogs: the label
  platform::Long buttons = 0;
  std::vector<std::string> entries;  // list dialogs
  std::string answer;                // as taken: "Yes", a text, an entry, "Cancel"
  std::string defaultText;           // input boxes
  // List dialogs: the preselected entries (from 0) and the help topics of the
  // list and buttons and of the dialog itself.
  std::vector<std::size_t> preselected;
  platform::Long helpTopic = 0, formHelpTopic = 0;
};

class ScriptedDialogs final : public platform::IDialogs {
 public:
  explicit ScriptedDialogs(std::vector<std::string> answers);

  platform::Long MsgBox(const std::string& prompt, platform::Long buttons, const std::string& title,
                        const std::string& helpFile, platform::Long context) override;
  std::optional<std::string> InputBox(const std::string& prompt, const std::string& title,
                                      const std::string& defaultText) override;
  platform::ListDialogResult ListDialog(const platform::ListDialogRequest& request) override;

  const std::vector<BoxRecord>& boxes() const { return boxes_; }
  std::size_t unusedAnswers() const { return answers_.size(); }
  // Called with each box once it is answered.
  std::function<void(const BoxRecord&)> onBox;
  // Asked when no answer is left (a person at a terminal); none: raise.
  std::shared_ptr<platform::IDialogs> fallback;

 private:
  bool Next(std::string& answer);
  void Record(BoxRecord r);

  std::deque<std::string> answers_;
  std::vector<BoxRecord> boxes_;
};

class TerminalDialogs final : public platform::IDialogs {
 public:
  TerminalDialogs(std::istream& in, std::ostream& out) : in_(in), out_(out) {}

  platform::Long MsgBox(const std::string& prompt, platform::Long buttons, const std::string& title,
                        const std::string& helpFile, platform::Long context) override;
  std::optional<std::string> InputBox(const std::string& prompt, const std::string& title,
                                      const std::string& defaultText) override;
  platform::ListDialogResult ListDialog(const platform::ListDialogRequest& request) override;

  // Called each time before the person is waited for (the tool lets go of
  // its read snapshot there: a person may take minutes).
  std::function<void()> beforeWaiting;

 private:
  std::string ReadLine(const std::string& question);
  std::istream& in_;
  std::ostream& out_;
};

// The result code of a message box answer for a button set, or 0 when the
// answer is not one of its buttons.
platform::Long AnswerCode(const std::string& answer, platform::Long buttons);

}  // namespace orvane
