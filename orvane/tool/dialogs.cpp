/*
 * Answers message boxes, input boxes and list dialogs in two ways: from a queue of prepared
 * answers, or from lines read from a stream. The scripted form uses its answers in order, turns to
 * the fallback when none is left, and records each box once it has a result. The terminal form
 * asks again when a reply fits no button or entry. Both share the same matching of button words
 * and entry numbers, and both throw UnansweredQuestion when no answer can be had.
 */
#include "orvane/tool/dialogs.h"

#include "orvane/model/names.h"

namespace orvane {

using platform::Long;

namespace {

std::string ResultWord(Long code) {
  switch (code) {
    case platform::kBoxOK: return "OK";
    case platform::kBoxCancel: return "Cancel";
    case platform::kBoxYes: return "Yes";
    case platform::kBoxNo: return "No";
    // A code outside the four known ones, which a fallback may return, is recorded as its number.
    default: return std::to_string(code);
  }
}

// The entry an answer names: its text, or #n; -1 when none.
long EntryOf(const std::string& answer, const std::vector<platform::ListEntry>& entries) {
  // Numbers count from 1, so "#2" gives index 1. A lone "#" is compared as text, but anything
  // longer that starts with "#" is read only as a number and never matched against the entries'
  // texts.
  if (answer.size() > 1 && answer[0] == '#') {
    try {
      std::size_t used = 0;
      long n = std::stol(answer.substr(1), &used);
      // The number must fill the rest of the answer: "#2x" uses one of two characters and gives
      // -1. Text that stol cannot convert throws and ends in the same -1.
      if (used == answer.size() - 1 && n >= 1 && n <= static_cast<long>(entries.size())) return n - 1;
    } catch (const std::exception&) {
    }
    return -1;
  }
  // Texts are compared exactly, including case, and the first of several equal entries wins.
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].text == answer) return static_cast<long>(i);
  return -1;
}

std::string Describe(const std::string& kind, const std::string& title, const std::string& prompt) {
  return kind + " \"" + title + "\": " + prompt;
}

}  // namespace

// Returns 0 when the answer is not a button of the box. Callers test for that, so no button code
// may itself be 0.
Long AnswerCode(const std::string& answer, Long buttons) {
  std::string a = FoldKey(answer);
  // The low four bits select the set of buttons; flags above them do not affect which answers are
  // accepted.
  switch (buttons & 0xF) {
    case platform::kButtonsOK:
      return a == "ok" ? platform::kBoxOK : 0;
    case platform::kButtonsOKCancel:
      return a == "ok" ? platform::kBoxOK : a == "cancel" ? platform::kBoxCancel : 0;
    case platform::kButtonsYesNoCancel:
      return a == "yes" ? platform::kBoxYes : a == "no" ? platform::kBoxNo : a == "cancel" ? platform::kBoxCancel : 0;
    case platform::kButtonsYesNo:
      return a == "yes" ? platform::kBoxYes : a == "no" ? platform::kBoxNo : 0;
    default:
      return a == "ok" ? platform::kBoxOK : 0;
  }
}

ScriptedDialogs::ScriptedDialogs(std::vector<std::string> answers) : answers_(answers.begin(), answers.end()) {}

bool ScriptedDialogs::Next(std::string& answer) {
  // With an empty queue the caller's string is left untouched.
  if (answers_.empty()) return false;
  answer = answers_.front();
  answers_.pop_front();
  return true;
}

void ScriptedDialogs::Record(BoxRecord r) {
  // The observer receives the stored record. The dialogs call this last, so a box that ends in an
  // exception is not recorded.
  boxes_.push_back(std::move(r));
  if (onBox) onBox(boxes_.back());
}

Long ScriptedDialogs::MsgBox(const std::string& prompt, Long buttons, const std::string& title,
                             const std::string& helpFile, Long context) {
  BoxRecord r{"MsgBox", title, prompt, buttons, {}, {}, {}, {}, 0, 0};
  Long code = 0;
  if ((buttons & 0xF) == platform::kButtonsOK) {
    // A box with only an OK button needs no answer. It uses up a waiting "ok" but leaves anything
    // else in place: a "yes" at the front stays for the next question.
    if (!answers_.empty() && FoldKey(answers_.front()) == "ok") answers_.pop_front();
    code = platform::kBoxOK;
  } else {
    std::string answer;
    if (!Next(answer)) {
      if (!fallback) throw platform::UnansweredQuestion("no answer left for the " + Describe("message box", title, prompt) +
                                                        " [" + platform::ButtonsText(buttons) + "]");
      code = fallback->MsgBox(prompt, buttons, title, helpFile, context);
    } else {
      // The answer has already left the queue, so one that fits no button is used up when the
      // exception is thrown. The fallback is not asked in that case.
      code = AnswerCode(answer, buttons);
      if (!code)
        throw platform::UnansweredQuestion("the answer \"" + answer + "\" is not a button of the " +
                                           Describe("message box", title, prompt) + " [" +
                                           platform::ButtonsText(buttons) + "]");
    }
  }
  r.answer = ResultWord(code);
  Record(std::move(r));
  return code;
}

std::optional<std::string> ScriptedDialogs::InputBox(const std::string& prompt, const std::string& title,
                                                     const std::string& defaultText) {
  BoxRecord r{"InputBox", title, prompt, 0, {}, {}, defaultText, {}, 0, 0};
  std::optional<std::string> result;
  std::string answer;
  if (!Next(answer)) {
    if (!fallback) throw platform::UnansweredQuestion("no answer left for the " + Describe("input box", title, prompt));
    result = fallback->InputBox(prompt, title, defaultText);
  } else if (FoldKey(answer) != "cancel") {
    // The answer is returned as it stands, even when empty; the default text is not put in its
    // place.
    result = answer;
  }
  r.answer = result ? *result : "Cancel";
  Record(std::move(r));
  return result;
}

platform::ListDialogResult ScriptedDialogs::ListDialog(const platform::ListDialogRequest& request) {
  BoxRecord r{"ListDialog", request.caption, request.label, 0, {}, {}, {}, {}, 0, 0};
  for (std::size_t i = 0; i < request.entries.size(); ++i) {
    r.entries.push_back(request.entries[i].text);
    // The record keeps preselected entries as indexes from 0, unlike the "#n" answers.
    if (request.entries[i].selected) r.preselected.push_back(i);
  }
  r.helpTopic = request.helpTopic;
  // A form help topic of 0 is recorded as the request's general help topic.
  r.formHelpTopic = request.formHelpTopic ? request.formHelpTopic : request.helpTopic;
  // Left as constructed, the result means Cancel; the other branches set ok.
  platform::ListDialogResult result;
  std::string answer;
  if (!Next(answer)) {
    if (!fallback)
      throw platform::UnansweredQuestion("no answer left for the " + Describe("list dialog", request.caption, request.label));
    result = fallback->ListDialog(request);
    // For a fallback's reply only OK or Cancel is recorded, not the entries chosen.
    r.answer = result.ok ? "OK" : "Cancel";
  } else if (FoldKey(answer) == "cancel") {
    r.answer = "Cancel";
  } else if (FoldKey(answer) == "ok") {
    result.ok = true;
    // "ok" confirms the dialog as it was shown, so the preselected entries become the selection.
    for (std::size_t i = 0; i < request.entries.size(); ++i)
      if (request.entries[i].selected) result.selected.push_back(i);
    r.answer = "OK";
  } else {
    // The words "ok" and "cancel" were tested first, so an entry with such a text can be chosen
    // only by its number.
    long i = EntryOf(answer, request.entries);
    if (i < 0) {
      std::string entries;
      for (std::size_t k = 0; k < request.entries.size(); ++k)
        entries += (k ? " | " : "") + request.entries[k].text;
      throw platform::UnansweredQuestion("the answer \"" + answer + "\" is not an entry of the " +
                                         Describe("list dialog", request.caption, request.label) + " {" + entries +
                                         "}");
    }
    result.ok = true;
    // Naming an entry replaces the preselection: the result holds this one index.
    result.selected.push_back(static_cast<std::size_t>(i));
    r.answer = request.entries[static_cast<std::size_t>(i)].text;
  }
  Record(std::move(r));
  return result;
}

std::string TerminalDialogs::ReadLine(const std::string& question) {
  // The flush makes the question visible before the read blocks, and beforeWaiting runs between
  // the two.
  out_ << question << std::flush;
  if (beforeWaiting) beforeWaiting();
  std::string line;
  // The end of the input must throw: an empty line in its place would make the loop in MsgBox ask
  // forever.
  if (!std::getline(in_, line)) throw platform::UnansweredQuestion("no answer: the input ended");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

Long TerminalDialogs::MsgBox(const std::string& prompt, Long buttons, const std::string& title,
                             const std::string& helpFile, Long context) {
  out_ << "[" << title << "]\n" << prompt << "\n";
  if ((buttons & 0xF) == platform::kButtonsOK) {
    // The line's content is ignored, so any reply counts as OK; only the end of the input prevents
    // a return.
    ReadLine("[OK] ");
    return platform::kBoxOK;
  }
  while (true) {
    Long code = AnswerCode(ReadLine("[" + platform::ButtonsText(buttons) + "] "), buttons);
    if (code) return code;
    out_ << "Answer one of " << platform::ButtonsText(buttons) << ".\n";
  }
}

std::optional<std::string> TerminalDialogs::InputBox(const std::string& prompt, const std::string& title,
                                                     const std::string& defaultText) {
  out_ << "[" << title << "]\n" << prompt << "\n";
  std::string line = ReadLine("(Enter: \"" + defaultText + "\", Cancel: a single -) ");
  // A single "-" always cancels, so it cannot be entered as text. An empty line takes the default.
  if (line == "-") return std::nullopt;
  return line.empty() ? defaultText : line;
}

platform::ListDialogResult TerminalDialogs::ListDialog(const platform::ListDialogRequest& request) {
  out_ << "[" << request.caption << "]\n" << request.label << "\n";
  for (std::size_t i = 0; i < request.entries.size(); ++i)
    out_ << "  " << (i + 1) << ". " << request.entries[i].text << (request.entries[i].selected ? "  (selected)" : "")
         << "\n";
  while (true) {
    std::string line = ReadLine("Number, Enter for OK, - for Cancel: ");
    // Each round starts with a new result, so nothing from a rejected reply is carried over.
    platform::ListDialogResult result;
    if (line == "-") return result;
    result.ok = true;
    if (line.empty()) {
      for (std::size_t i = 0; i < request.entries.size(); ++i)
        if (request.entries[i].selected) result.selected.push_back(i);
      return result;
    }
    // The added "#" makes EntryOf read the reply as a number: "2" becomes "#2" and gives index 1.
    // An entry's text is therefore not accepted here, unlike in the scripted form.
    long i = EntryOf("#" + line, request.entries);
    if (i >= 0) {
      result.selected.push_back(static_cast<std::size_t>(i));
      return result;
    }
    out_ << "No such entry.\n";
  }
}

}  // namespace orvane
