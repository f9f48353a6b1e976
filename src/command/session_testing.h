// Test support for the command tests: a running stand-in tool with its
// components and scripted dialogs, and one ordered transcript of everything
// the user would see (status texts, message boxes, display windows).
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "orvane/components.h"
#include "orvane/dialogs.h"
#include "orvane/testing.h"

namespace nuvar::testing {

// The string resource reads the add-in folder's string tables; in-process
// tests have no add-in folder, so it reads those of the source tree.
class SourceTreeXRes final : public host::IOrvXRes {
 public:
  void SetStringtablePath(std::string&) override {
    std::string folder = orvane::testing::FrameworkDir();
    inner_.SetStringtablePath(folder);
  }
  std::string GetLocalString(host::Long n) override { return inner_.GetLocalString(n); }
  std::string FormatLocalString(const std::string& f, const host::Variant& v) override {
    return inner_.FormatLocalString(f, v);
  }

 private:
  orvane::OrvXRes inner_;
};

class SessionFixture {
  orvane::testing::TempDir dir_;
  orvane::testing::ToolFixture tool_;

 public:
  explicit SessionFixture(std::vector<std::string> answers = {}, bool sourceTreeStrings = true)
      : tool_(dir_), displays(std::make_shared<orvane::Displays>()) {
    orvane::RegisterComponents(tool_.tool, displays);
    if (sourceTreeStrings)
      platform::RegisterProgID("OrvXRes.Resource", [] { return std::make_shared<SourceTreeXRes>(); });
    dialogs = std::make_shared<orvane::ScriptedDialogs>(std::move(answers));
    dialogs->onBox = [this](const orvane::BoxRecord& b) {
      events.push_back("box [" + b.title + "] " + b.prompt + " {" + std::to_string(b.buttons) + "} -> " + b.answer);
    };
    displays->onOpen = [this](const orvane::LogWindow& w) { events.push_back("open [" + w.title + "]"); };
    displays->onText = [this](const orvane::LogWindow& w, const std::string& t) {
      events.push_back("text [" + w.title + "] " + t);
    };
    displays->onClose = [this](const orvane::LogWindow& w) { events.push_back("close [" + w.title + "]"); };
    tool_.tool->onStatus = [this](const std::string& s) { events.push_back("status " + s); };
    platform::SetDialogs(dialogs);
  }
  ~SessionFixture() {
    platform::SetDialogs(nullptr);
    orvane::UnregisterComponents();
  }

  orvane::Tool& tool() { return *tool_.tool; }
  orvane::EncyclopediaImpl& ency() { return *tool_.ency; }

  std::vector<std::string> events;
  std::shared_ptr<orvane::Displays> displays;
  std::shared_ptr<orvane::ScriptedDialogs> dialogs;
};

}  // namespace nuvar::testing
