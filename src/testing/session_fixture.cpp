/*
 * Sets up a tool for one test and turns its callbacks into lines of one shared list, events, in
 * the order they fire. The constructor registers the components first, then the string resource,
 * the dialogs and the spreadsheet server; the destructor undoes the dialogs and the components.
 */
#include "testing/session_fixture.h"

#include <utility>

namespace nuvar::testing {

// Ignores the caller's path and leaves it unchanged; the local copy is there because the inner
// call takes a non-const reference.
void SourceTreeXRes::SetStringtablePath(std::string&) {
  std::string folder = orvane::testing::FrameworkDir();
  inner_.SetStringtablePath(folder);
}

SessionFixture::SessionFixture(std::vector<std::string> answers, bool sourceTreeStrings)
    : tool_(dir_), displays(std::make_shared<orvane::Displays>()) {
  orvane::RegisterComponents(tool_.tool, displays);
  if (sourceTreeStrings)
    platform::RegisterProgID("OrvXRes.Resource", [] { return std::make_shared<SourceTreeXRes>(); });
  dialogs = std::make_shared<orvane::ScriptedDialogs>(std::move(answers));
  // This and the handlers below capture this, so the fixture must stay at one address while they
  // can fire.
  dialogs->onBox = [this](const orvane::BoxRecord& b) {
    if (b.kind != "ListDialog") {
      events.push_back("box [" + b.title + "] " + b.prompt + " {" + std::to_string(b.buttons) + "} -> " + b.answer);
      return;
    }
    std::string line = "list [" + b.title + "] " + b.prompt + " {";
    for (std::size_t i = 0; i < b.entries.size(); ++i) line += (i ? " | " : "") + b.entries[i];
    line += "}";
    // Indexes count from zero but are written from one: index 0 reads "#1".
    for (std::size_t i : b.preselected) line += " preselected #" + std::to_string(i + 1);
    line += " help " + std::to_string(b.helpTopic) + "/" + std::to_string(b.formHelpTopic) + " -> " + b.answer;
    events.push_back(line);
  };
  displays->onOpen = [this](const orvane::LogWindow& w) { events.push_back("open [" + w.title + "]"); };
  displays->onText = [this](const orvane::LogWindow& w, const std::string& t) {
    events.push_back("text [" + w.title + "] " + t);
  };
  displays->onClose = [this](const orvane::LogWindow& w) { events.push_back("close [" + w.title + "]"); };
  tool_.tool->onStatus = [this](const std::string& s) { events.push_back("status " + s); };
  platform::SetDialogs(dialogs);
  excel.Register();
}

// The body runs before the members are destroyed, so the dialogs and components are withdrawn
// while tool_ and displays still exist.
SessionFixture::~SessionFixture() {
  platform::SetDialogs(nullptr);
  orvane::UnregisterComponents();
}

}  // namespace nuvar::testing
