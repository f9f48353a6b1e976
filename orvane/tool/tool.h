// The running stand-in tool: the application object ("Orv2001.Application")
// with its extended interface, the open encyclopedia, the status line, the
// journal of menu commands and window events, and the tool's home.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/object_model.h"
#include "orvane/model/encyclopedia.h"
#include "orvane/tool/settings.h"
#include "platform/help_viewer.h"

namespace orvane {

class Tool;

class Imf final : public host::IOrvImf {
 public:
  explicit Imf(Tool& tool) : tool_(tool) {}
  Long OrvExecuteMenuCommand(host::Integer command) override;
  host::Variant OrvCurrentDiagramIsClean() override;
  Long OrvSetLineConnectionXY(Long diagramHandle, host::Integer end, Long symbolHandle, Long lineHandle, Long& x,
                              Long& y) override;
  Long OrvSetSymbolChild(Long diagramHandle, Long symbolHandle, Long childDiagramId) override;
  Long OrvSetSymbolSelectState(Long diagramHandle, Long symbolHandle, host::Integer state) override;
  Long OrvFilexExists(const std::string& name, const std::string& folder, Long& result) override;
  Long OrvFileExport(const std::string& name, const std::string& path) override;
  Long OrvFileImport(const std::string& path, const std::string& name) override;
  Long OrvFileDelete(const std::string& name) override;
  Long OrvCloseAllWindows() override;
  Long OrvGetOrvMethodActive(const std::string& key, Long& active) override;

 private:
  EncyclopediaImpl& Ency();
  Tool& tool_;
};

// Result codes of the file store members.
inline constexpr Long kFileOk = 0;
inline constexpr Long kFileNotInStore = 202;
inline constexpr Long kFileUnreadable = 203;
inline constexpr Long kFileUnwritable = 204;

class Tool final : public host::IApplication, public std::enable_shared_from_this<Tool> {
 public:
  explicit Tool(Home home);

  // host::IApplication
  std::shared_ptr<host::IOrvImf> Interface(const std::string& name) override;
  std::shared_ptr<host::IEncyclopedia> Encyclopedia() override { return ency_; }
  void WriteStatusLine(const std::string& text) override;
  std::string GetExePath() override { return home_.ProgramFolder(); }
  void OpenEncyclopediaUsingDisplayName(const std::string& name) override;

  // The tool's own operations.
  const EncyclopediaPtr& ency() const { return ency_; }
  void Open(const std::string& path);
  void Attach(EncyclopediaPtr ency);
  // Lets go of the encyclopedia, its last writes committed.
  void Close();
  const Home& home() const { return home_; }
  Settings& settings() { return settings_; }
  // The text the status line shows now. Earlier texts are not kept: a long
  // command sets hundreds of thousands; onStatus sees each as it comes.
  const std::string& statusLine() const { return status_; }
  std::vector<std::string>& journal() { return journal_; }
  // Called with each status text and journal line as it happens.
  std::function<void(const std::string&)> onStatus, onJournal;
  // Called for each write of an object of the open encyclopedia.
  std::function<void()> onWrite;
  // The help viewer: called with each topic the help entry point shows.
  std::function<void(const platform::HelpTopic&)> onHelp;
  // How many calls of the message pump a reopen of the encyclopedia takes
  // (OpenEncyclopediaUsingDisplayName): it completes in the last of them.
  int reopenPumps = 2;
  void Journal(const std::string& line);

  // Runs the work that waits for the message pump (a pending reopen).
  void Pump();
  // Registers this tool under "Orv2001.Application" and installs its pump and
  // its help viewer.
  void Register();
  void Unregister();

 private:
  Home home_;
  Settings settings_;
  EncyclopediaPtr ency_;
  std::shared_ptr<Imf> imf_;
  // Extended interfaces the add-in holds: it takes one when a command's
  // session begins and lets it go when the session ends.
  int sessions_ = 0;
  void SessionEnded();
  std::string status_;
  std::vector<std::string> journal_;
  struct Pending {
    int pumpsLeft;
    std::function<void()> work;
  };
  std::vector<Pending> pending_;
};

// The declarations file "ORVDECLAR.CFG" the tool starts a new encyclopedia
// with: its standard method, and the SOA method "OrvForSOA" when soa.
std::string DefaultDeclarations(bool soa);

// The menu commands the tool knows, by number, with their captions.
const char* MenuCommandCaption(host::Integer command);

}  // namespace orvane
