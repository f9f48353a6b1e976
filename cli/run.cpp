#include "cli/run.h"

#include "cli/commands.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "orvane/tool/components.h"
#include "orvane/tool/dialogs.h"
#include "orvane/tool/menu.h"
#include "orvane/tool/tool.h"
#include "platform/dialogs.h"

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
    // Commands write: none runs on a damaged file (see OpenEncyclopedia).
    tool->ency()->store().CheckIntegrity();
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
  if (!o.out.empty()) {
    std::error_code ec;
    fs::create_directories(o.out, ec);
    if (ec) {
      err << "nuvar: cannot make the output folder " << o.out << ": " << ec.message() << "\n";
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
  // Damage found while the command ran ends every later store call with an
  // error, which the command may have shown or trapped: say it here.
  if (auto damage = tool->ency() ? tool->ency()->store().Damage() : std::nullopt) {
    err << "nuvar: " << *damage << "\n";
    return 2;
  }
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
