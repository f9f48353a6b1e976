// The add-in's test fixture, linked by the tests of every worker folder and of
// the command class: a running stand-in tool with its components and scripted
// dialogs, one ordered transcript of everything the user would see (status
// texts, message boxes, display windows), and a worker run as a framework
// command runs it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/session.h"
#include "orvane/testing/testing.h"
#include "orvane/tool/components.h"
#include "orvane/tool/dialogs.h"
#include "spreadsheet/spreadsheet.h"

namespace nuvar::testing {

// The string resource over the string tables of the source tree: in-process
// tests and benchmarks have no add-in folder.
class SourceTreeXRes final : public host::IOrvXRes {
 public:
  void SetStringtablePath(std::string&) override;
  std::string GetLocalString(host::Long n) override { return inner_.GetLocalString(n); }
  std::string FormatLocalString(const std::string& f, const host::Variant& v) override {
    return inner_.FormatLocalString(f, v);
  }

 private:
  orvane::OrvXRes inner_;
};

// A running tool for one test. The string resource reads the string tables of
// the source tree unless sourceTreeStrings is false (then the add-in folder's,
// which in-process tests do not have). Registers the tool's components and the
// scripted dialogs for the test's lifetime.
class SessionFixture {
  orvane::testing::TempDir dir_;
  orvane::testing::ToolFixture tool_;

 public:
  explicit SessionFixture(std::vector<std::string> answers = {}, bool sourceTreeStrings = true);
  ~SessionFixture();
  SessionFixture(const SessionFixture&) = delete;
  SessionFixture& operator=(const SessionFixture&) = delete;

  orvane::Tool& tool() { return *tool_.tool; }
  orvane::EncyclopediaImpl& ency() { return *tool_.ency; }

  // "status T", "box [title] prompt {buttons} -> answer", "list [title] label
  // {entry | entry} preselected #n help list/dialog -> answer", "open [title]",
  // "text [title] T", "close [title]", in the order they happened.
  std::vector<std::string> events;
  std::shared_ptr<orvane::Displays> displays;
  std::shared_ptr<orvane::ScriptedDialogs> dialogs;
  // The spreadsheet application ("Excel.Application") and the workbooks left open in it.
  spreadsheet::Server excel;
};

// Runs a worker's method as a framework command runs it: builds the session,
// creates the worker, calls the method, tears the session down, and releases
// the worker last. What the method raises passes through.
template <class W>
void RunCommand(void (W::*method)()) {
  InitialiseSession();
  auto worker = std::make_shared<W>();
  ((*worker).*method)();
  DestroySession();
}

// The session for a test's own calls of the shared helpers.
class ScopedSession {
 public:
  ScopedSession() { InitialiseSession(); }
  ~ScopedSession() { DestroySession(); }
  ScopedSession(const ScopedSession&) = delete;
  ScopedSession& operator=(const ScopedSession&) = delete;
};

}  // namespace nuvar::testing
