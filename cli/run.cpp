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
#include <map>
#include <optional>

#include "cli/model_commands.h"
#include "cli/transcript.h"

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

std::string ResultText(const platform::Variant& v) {
  if (v.IsEmpty()) return "Empty";
  if (v.IsObject()) return "an object";
  return v.ToText();
}

// Everything the tool shows while a command runs goes to the transcript, and
// what tells of a failure is counted for --fail-on-error.
struct Failures {
  int stopBoxes = 0;
  int errorLogs = 0;
};

constexpr platform::Long kIconStop = 16;
constexpr const char* kErrorLogTitle = "Error Log";

// The transcript and the counts are shared with the callbacks: the session's
// last windows may close as the program ends, after Run has returned.
void Watch(orvane::Tool& tool, orvane::Displays& displays, orvane::ScriptedDialogs& dialogs,
           const std::shared_ptr<Transcript>& t, bool verbose, const std::shared_ptr<Failures>& failures) {
  tool.onStatus = [t](const std::string& s) { t->Status(s); };
  tool.onWrite = [t] { t->Changed(); };
  if (verbose) tool.onJournal = [t](const std::string& s) { t->Journal(s); };
  dialogs.onBox = [t, failures](const orvane::BoxRecord& b) {
    if (b.kind == "MsgBox" && (b.buttons & 0xF0) == kIconStop) ++failures->stopBoxes;
    t->Box(b);
  };
  displays.onOpen = [t, failures](const orvane::LogWindow& w) {
    if (w.title == kErrorLogTitle) ++failures->errorLogs;
    t->WindowOpened(w.title);
  };
  displays.onText = [t](const orvane::LogWindow& w, const std::string& text) { t->Log(w.title, text); };
  displays.onClose = [t](const orvane::LogWindow& w) { t->WindowClosed(w.title); };
  tool.onHelp = [t](const platform::HelpTopic& h) { t->Help(h); };
}

// The person's dialogs at a terminal: the transcript's live line is settled
// before each question is put, so that nothing rewrites the line it is on.
class SettledDialogs final : public platform::IDialogs {
 public:
  SettledDialogs(std::shared_ptr<platform::IDialogs> inner, std::shared_ptr<Transcript> transcript)
      : inner_(std::move(inner)), transcript_(std::move(transcript)) {}
  platform::Long MsgBox(const std::string& prompt, platform::Long buttons, const std::string& title,
                        const std::string& helpFile, platform::Long context) override {
    transcript_->Settle();
    return inner_->MsgBox(prompt, buttons, title, helpFile, context);
  }
  std::optional<std::string> InputBox(const std::string& prompt, const std::string& title,
                                      const std::string& defaultText) override {
    transcript_->Settle();
    return inner_->InputBox(prompt, title, defaultText);
  }
  platform::ListDialogResult ListDialog(const platform::ListDialogRequest& request) override {
    transcript_->Settle();
    return inner_->ListDialog(request);
  }

 private:
  std::shared_ptr<platform::IDialogs> inner_;
  std::shared_ptr<Transcript> transcript_;
};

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

// The workbooks the command left open in the spreadsheet application,
// written into the folder and named in the transcript; 1 when one could not
// be written (after the ones that could).
int SaveWorkbooks(spreadsheet::Server& excel, const std::string& folder, Transcript& transcript, std::ostream& err) {
  int status = 0;
  try {
    for (auto& book : excel.SaveAll(folder)) transcript.Workbook(book.path, book.sheets);
  } catch (const platform::AutomationError& e) {
    err << "nuvar: " << e.description << "\n";
    status = 1;
  }
  for (auto& w : excel.TakeWarnings()) err << "nuvar: warning: " << w << "\n";
  return status;
}

// Opens the diagram named on the command line and selects its symbols.
bool Prepare(orvane::EncyclopediaImpl& ency, const RunOptions& o, std::ostream& err) {
  if (o.diagram.empty()) {
    if (!o.select.empty() || o.diagramType) {
      err << "nuvar: " << (o.diagramType ? "--diagram-type" : "--select") << " needs --diagram\n";
      return false;
    }
    return true;
  }
  platform::Long diagram = 0;
  try {
    diagram = ChooseDiagram(ency, o.diagram, o.diagramType);
  } catch (const BadInput& e) {
    err << "nuvar: " << e.what() << "\n";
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
  TranscriptOptions to;
  to.json = o.json;
  to.quiet = o.quiet;
  to.terminal = o.terminal && !o.json;
  to.width = o.width;
  std::shared_ptr<Transcript> transcript = MakeTranscript(to, out);
  if (o.interactive) {
    // At a terminal the questions go out without carriage returns, as the transcript does.
    std::shared_ptr<std::ostream> asking;
    if (to.terminal) asking = std::make_shared<TerminalStream>(out);
    auto terminal = std::make_shared<orvane::TerminalDialogs>(std::cin, asking ? *asking : o.json ? err : out);
    // The encyclopedia open at that moment: a command may have reopened it.
    terminal->beforeWaiting = [t = tool.get(), transcript = transcript.get(), asking] {
      (void)asking;  // held here: the dialogs write to it as long as they live
      transcript->Settle();
      if (t->ency()) t->ency()->store().Refresh();
    };
    dialogs->fallback = std::make_shared<SettledDialogs>(terminal, transcript);
  }
  auto failures = std::make_shared<Failures>();
  Watch(*tool, *displays, *dialogs, transcript, o.verbose, failures);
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
  std::optional<std::string> result;
  try {
    auto obj = platform::CreateObjectAs<platform::IDispatch>(entry->progid);
    std::vector<platform::Variant> none;
    result = ResultText(obj->Invoke(entry->method, none));
    if (tool->ency()) tool->ency()->EndWrites();  // what the command wrote, committed before it is reported done
  } catch (const platform::AutomationError& e) {
    transcript->Error(e.number, e.description);
    status = 1;
  } catch (const platform::UnansweredQuestion& e) {
    transcript->Finish();
    err << "nuvar: " << e.what() << "\n";
    return 3;
  }
  if (int saved = SaveWorkbooks(excel, outFolder, *transcript, err); saved && status == 0) status = saved;
  if (result) transcript->Result(*result);
  transcript->Finish();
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
  if (status == 0 && o.failOnError && (failures->stopBoxes || failures->errorLogs)) {
    err << "nuvar: " << o.method << " ran and reported errors"
        << (failures->errorLogs ? " (see the error log)" : " (a stop box)") << "\n";
    return 4;
  }
  return status;
}

}  // namespace nuvar::cli
