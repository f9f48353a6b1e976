#include "cli/run.h"

#include "cli/commands.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "orvane/tool/components.h"
#include "orvane/tool/dialogs.h"
#include "orvane/tool/menu.h"
#include "orvane/tool/tool.h"
#include "platform/dialogs.h"
#include "spreadsheet/spreadsheet.h"

namespace nuvar::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLibrary = "libORV_SLN_NUVAR.so";

std::string Hex(platform::Long n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(n));
  return buf;
}

std::string ResultText(const platform::Variant& v) {
  if (v.IsEmpty()) return "Empty";
  if (v.IsObject()) return "an object";
  return v.ToText();
}

// Everything the tool shows while a command runs, one line per event.
void Watch(orvane::Tool& tool, orvane::Displays& displays, orvane::ScriptedDialogs& dialogs, std::ostream& out,
           bool verbose) {
  tool.onStatus = [&out](const std::string& s) { out << "status  " << s << "\n"; };
  if (verbose) tool.onJournal = [&out](const std::string& s) { out << "journal " << s << "\n"; };
  dialogs.onBox = [&out](const orvane::BoxRecord& b) {
    if (b.kind == "MsgBox") {
      out << "box     [" << b.title << "] " << b.prompt << " (" << platform::ButtonsText(b.buttons);
      if (b.buttons & 0xF0) out << ", icon " << (b.buttons & 0xF0);
      out << ") -> " << b.answer << "\n";
    } else if (b.kind == "InputBox") {
      out << "input   [" << b.title << "] " << b.prompt << " -> " << b.answer << "\n";
    } else {
      out << "list    [" << b.title << "] " << b.prompt << " {";
      for (std::size_t i = 0; i < b.entries.size(); ++i) out << (i ? " | " : "") << b.entries[i];
      out << "}";
      for (std::size_t i : b.preselected) out << " preselected #" << i + 1;
      if (b.helpTopic) out << " help " << b.helpTopic;
      if (b.formHelpTopic && b.formHelpTopic != b.helpTopic) out << " (dialog " << b.formHelpTopic << ")";
      out << " -> " << b.answer << "\n";
    }
  };
  displays.onOpen = [&out](const orvane::LogWindow& w) { out << "window  " << w.title << " (opened)\n"; };
  displays.onText = [&out](const orvane::LogWindow& w, const std::string& t) { out << "log     " << w.title << "| " << t; };
  displays.onClose = [&out](const orvane::LogWindow& w) { out << "window  " << w.title << " (closed)\n"; };
  tool.onHelp = [&out](const platform::HelpTopic& h) {
    out << "help    [" << h.title << "] " << h.topic << "\n";
    for (auto& line : h.lines) out << "help    | " << line << "\n";
  };
}

// Opens the diagram named on the command line and selects its symbols.
bool Prepare(orvane::EncyclopediaImpl& ency, const RunOptions& o, std::ostream& err) {
  if (o.diagram.empty()) {
    if (!o.select.empty()) {
      err << "nuvar: --select needs --diagram\n";
      return false;
    }
    return true;
  }
  platform::Long diagram = ency.FindDiagram(o.diagram);
  if (!diagram) {
    err << "nuvar: " << ency.FullName() << " has no diagram named \"" << o.diagram << "\"\n";
    return false;
  }
  ency.OpenDiagram(diagram);
  for (auto& name : o.select) {
    if (ency.SelectSymbols(diagram, name) == 0) {
      err << "nuvar: the diagram \"" << o.diagram << "\" has no symbol named \"" << name << "\"\n";
      return false;
    }
  }
  return true;
}

// Empty when workbooks can be written into the folder (made when missing),
// else why not.
std::string UsableOutputFolder(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return ec.message();
  if (!fs::is_directory(folder, ec)) return "it is not a folder";
  // The one sure test: make a file there and remove it again.
  std::string probe = (fs::path(folder) / (".nuvar-probe-" + std::to_string(::getpid()))).string();
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  fs::remove(probe, ec);
  return {};
}

// The workbooks the command left open, written into the folder and listed;
// 1 when one could not be written (after the ones that could).
int SaveWorkbooks(spreadsheet::Server& excel, const std::string& folder, std::ostream& out, std::ostream& err) {
  int status = 0;
  try {
    for (auto& book : excel.SaveAll(folder)) {
      out << "workbook " << book.path << "\n";
      for (auto& [sheet, used] : book.sheets) out << "sheet    " << sheet << " (" << (used.empty() ? "empty" : used) << ")\n";
    }
  } catch (const platform::AutomationError& e) {
    err << "nuvar: " << e.description << "\n";
    status = 1;
  }
  for (auto& w : excel.TakeWarnings()) err << "nuvar: warning: " << w << "\n";
  return status;
}

}  // namespace

int Commands(std::ostream& out, std::ostream& err) {
  try {
    auto home = orvane::Home::FromEnvironment();
    for (auto& e : orvane::ReadMenu(home)) out << e.method << "\t" << e.caption << "\n";
    return 0;
  } catch (const platform::AutomationError& e) {
    err << "nuvar: " << e.description << "\n";
    return 2;
  }
}

int Run(const RunOptions& o, std::ostream& out, std::ostream& err) {
  orvane::Home home = orvane::Home::FromEnvironment();
  std::vector<orvane::MenuEntry> menu;
  std::shared_ptr<orvane::Tool> tool;
  try {
    home.Prepare();
    menu = orvane::ReadMenu(home);
    tool = std::make_shared<orvane::Tool>(home);
    tool->Open(o.encyclopedia);
  } catch (const platform::AutomationError& e) {
    err << "nuvar: " << e.description << "\n";
    return 2;
  }
  const orvane::MenuEntry* entry = nullptr;
  for (auto& m : menu)
    if (m.method == o.method) entry = &m;
  if (!entry) {
    err << "nuvar: \"" << o.method << "\" is not a command of the menu (nuvar commands lists them)\n";
    return 2;
  }
  if (!Prepare(*tool->ency(), o, err)) return 2;
  // Workbooks go to --out, checked before the command runs, or to the current folder.
  const std::string outFolder = o.out.empty() ? "." : o.out;
  if (!o.out.empty()) {
    if (std::string why = UsableOutputFolder(o.out); !why.empty()) {
      err << "nuvar: the output folder " << o.out << " cannot be used: " << why << "\n";
      return 2;
    }
  }

  std::string library;
  try {
    library = (fs::path(AddinFolder()) / kLibrary).string();
  } catch (const BadInput& e) {
    err << "nuvar: " << e.what() << "\n";
    return 2;
  }
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    err << "nuvar: cannot load the add-in: " << dlerror() << "\n";
    return 2;
  }

  auto displays = std::make_shared<orvane::Displays>();
  auto dialogs = std::make_shared<orvane::ScriptedDialogs>(o.answers);
  if (o.interactive) {
    auto terminal = std::make_shared<orvane::TerminalDialogs>(std::cin, out);
    // The encyclopedia open at that moment: a command may have reopened it.
    terminal->beforeWaiting = [t = tool.get()] {
      if (t->ency()) t->ency()->store().Refresh();
    };
    dialogs->fallback = terminal;
  }
  Watch(*tool, *displays, *dialogs, out, o.verbose);
  tool->Register();
  orvane::RegisterComponents(tool, displays);
  platform::SetDialogs(dialogs);
  spreadsheet::Server excel;
  excel.Register();
  struct Cleanup {
    std::shared_ptr<orvane::Tool> tool;
    ~Cleanup() {
      platform::SetDialogs(nullptr);
      orvane::UnregisterComponents();
      tool->Unregister();
    }
  } cleanup{tool};

  int status = 0;
  try {
    auto obj = platform::CreateObjectAs<platform::IDispatch>(entry->progid);
    std::vector<platform::Variant> none;
    platform::Variant result = obj->Invoke(entry->method, none);
    out << "result  " << ResultText(result) << "\n";
  } catch (const platform::AutomationError& e) {
    out << "error   " << Hex(e.number) << " " << e.description << "\n";
    status = 1;
  } catch (const platform::UnansweredQuestion& e) {
    err << "nuvar: " << e.what() << "\n";
    return 3;
  }
  if (int saved = SaveWorkbooks(excel, outFolder, out, err); saved && status == 0) status = saved;
  if (dialogs->unusedAnswers()) {
    err << "nuvar: " << dialogs->unusedAnswers() << " answer(s) were not used\n";
    // An automation error that escaped the command says more than the
    // answers it never came to ask for: it decides the status.
    if (status == 0) return 3;
  }
  for (auto& w : tool->ency() ? tool->ency()->warnings() : std::vector<std::string>{}) err << "nuvar: warning: " << w << "\n";
  return status;
}

}  // namespace nuvar::cli
