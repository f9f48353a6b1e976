/*
 * Serves an add-in's session with the tool: calls on the extended interface act on the open
 * encyclopedia's store and workspace, and several of them leave a line in the journal. Interface()
 * hands out counted holders of one shared Imf; while the count is above zero the encyclopedia
 * holds its writes, and letting go of the last holder commits them. A reopen closes the
 * encyclopedia at once but completes later, when Pump() has counted it down. Register() ties the
 * platform's pump, question and help hooks to the tool through weak pointers, so a shared_ptr must
 * own the tool before Register() or Interface() is called.
 */
#include "orvane/tool/tool.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "orvane/model/names.h"
#include "orvane/report/report.h"
#include "platform/dialogs.h"

namespace orvane {

namespace {

struct MenuCommand {
  host::Integer number;
  const char* caption;
};
// The tool's menu commands that add-ins run. Their effects are on the display
// only (the headless tool has none to show), so each is journalled.
constexpr MenuCommand kMenuCommands[] = {
    {82, "Select All"},         {92, "Refresh Diagram"},   {100, "Zoom to Fit"},
    {102, "Route Selected Lines"}, {30005, "Reload Metamodel"},
};

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  // An empty file inserts no characters, which sets the fail bit of ss but not the bad bit of in,
  // so it yields an empty string and not "nothing".
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

// The name of a declaration line DECLARE "name" DEFINED (words in any case,
// inner quotes of the name doubled, anything after DEFINED ignored), or
// nothing for any other line.
std::optional<std::string> DeclaredName(std::string_view line) {
  // The cursor both lambdas share: each leaves it on the first character it did not take.
  std::size_t i = 0;
  auto blanks = [&] {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  };
  auto word = [&] {
    std::size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    // A word ends only at a blank or the end of the line, so DECLARE"X" is one word and is
    // refused. At the end of the line the word is empty.
    return FoldKey(line.substr(start, i - start));
  };
  blanks();
  if (word() != "declare") return std::nullopt;
  blanks();
  if (i >= line.size() || line[i] != '"') return std::nullopt;
  std::string name;
  // Copies up to the closing quote: "a""b" gives a"b. A line that ends before the closing quote
  // declares nothing.
  for (++i;; ++i) {
    if (i >= line.size()) return std::nullopt;
    if (line[i] == '"') {
      if (i + 1 < line.size() && line[i + 1] == '"') {
        name += '"';
        ++i;
        continue;
      }
      ++i;
      break;
    }
    name += line[i];
  }
  // The closing quote must be followed by a blank or the end of the line, so "A"DEFINED is
  // refused.
  if (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) return std::nullopt;
  blanks();
  // The CR of a CR LF line counts as a blank, so it ends the word DEFINED and does not become part
  // of it.
  if (word() != "defined") return std::nullopt;
  return name;  // what follows DEFINED is a remark
}

}  // namespace

// Each line has the form DeclaredName() accepts, so a method query over this text counts 1 for
// OrvStandard, and 1 for OrvForSOA only when soa is set.
std::string DefaultDeclarations(bool soa) {
  std::string text = "DECLARE \"OrvStandard\" DEFINED\r\n";
  if (soa) text += "DECLARE \"OrvForSOA\" DEFINED\r\n";
  return text;
}

const char* MenuCommandCaption(host::Integer command) {
  for (auto& m : kMenuCommands)
    if (m.number == command) return m.caption;
  return nullptr;
}

// ---------------------------------------------------------------- Imf

EncyclopediaImpl& Imf::Ency() {
  // Checked at each call, since an add-in can keep the interface across a Close() or while a
  // reopen is still pending.
  if (!tool_.ency()) Raise("no encyclopedia is open", kErrNoEncyclopedia);
  return *tool_.ency();
}

Long Imf::OrvExecuteMenuCommand(host::Integer command) {
  const char* caption = MenuCommandCaption(command);
  // An unknown number is journalled too; only the result, 1 instead of 0, tells the caller.
  tool_.Journal("menu command " + std::to_string(command) + (caption ? std::string(" (") + caption + ")" : " (unknown)"));
  return caption ? 0 : 1;
}

host::Variant Imf::OrvCurrentDiagramIsClean() {
  auto& ws = Ency().workspace();
  // No current diagram counts as clean, and so does a diagram without an entry in the dirty map.
  if (!ws.current) return host::Variant(true);
  auto it = ws.dirty.find(ws.current);
  return host::Variant(it == ws.dirty.end() || !it->second);
}

// Reads the line's row, changes one end and writes the whole row back. The symbol is only checked
// to be on the same diagram; the row takes the point, not the symbol.
Long Imf::OrvSetLineConnectionXY(Long diagramHandle, host::Integer end, Long symbolHandle, Long lineHandle, Long& x,
                                 Long& y) {
  auto& e = Ency();
  // The line's writes in a row share one transaction (see SymbolImpl).
  const bool joined = e.holdWrites() && e.store().Resume(lineHandle);
  StoreTransaction tx(e.store());  // the rows read are the rows written
  // Diagram handles belong to windows and are looked up in the workspace, while symbol and line
  // handles are used directly as store ids.
  Long diagram = e.workspace().DiagramOfHandle(diagramHandle);
  if (!diagram) Raise("no diagram window has the handle " + std::to_string(diagramHandle), platform::kErrInvalidCall);
  auto line = e.store().GetSymbol(lineHandle);
  if (!line || line->diagram != diagram) Raise("the line " + std::to_string(lineHandle) + " is not on that diagram", platform::kErrInvalidCall);
  auto sym = e.store().GetSymbol(symbolHandle);
  if (!sym || sym->diagram != diagram) Raise("the symbol " + std::to_string(symbolHandle) + " is not on that diagram", platform::kErrInvalidCall);
  // Only the named end changes: a start of (310, 205) stays when a later call sets the end to
  // (590, 215). Another number raises before anything is written.
  if (end == host::kLineEndStart) {
    line->hasStart = true;
    line->sx = x;
    line->sy = y;
  } else if (end == host::kLineEndEnd) {
    line->hasEnd = true;
    line->ex = x;
    line->ey = y;
  } else {
    Raise("line end " + std::to_string(end) + " is neither 6 (start) nor 8 (end)", platform::kErrInvalidCall);
  }
  // Skipped when the call goes on with a held transaction of this line: in this method a
  // transaction is held only after this check has passed.
  if (!joined) e.CheckWritable(lineHandle, false, "line " + std::to_string(lineHandle));
  e.store().UpdateSymbol(lineHandle, *line);
  // Hold() leaves the transaction to the next write of the same line; outside a session the change
  // is committed at once.
  if (e.holdWrites()) tx.Hold(lineHandle);
  else tx.Commit();
  e.MarkDirty(diagram);
  return 0;
}

Long Imf::OrvSetSymbolChild(Long diagramHandle, Long symbolHandle, Long childDiagramId) {
  auto& e = Ency();
  StoreTransaction tx(e.store());  // the rows read are the rows written
  Long diagram = e.workspace().DiagramOfHandle(diagramHandle);
  if (!diagram) Raise("no diagram window has the handle " + std::to_string(diagramHandle), platform::kErrInvalidCall);
  auto sym = e.store().GetSymbol(symbolHandle);
  if (!sym || sym->diagram != diagram) Raise("the symbol " + std::to_string(symbolHandle) + " is not on that diagram", platform::kErrInvalidCall);
  // The id must be that of a diagram; an existing object of another class is refused like a
  // missing one.
  auto child = e.store().GetObject(childDiagramId);
  if (!child || child->cls != host::kClassDiagram) Raise("there is no diagram " + std::to_string(childDiagramId), platform::kErrInvalidCall);
  e.CheckWritable(symbolHandle, false, "symbol " + std::to_string(symbolHandle));
  sym->child = childDiagramId;
  e.store().UpdateSymbol(symbolHandle, *sym);
  // Committed before the diagram is marked dirty and the journal written, so a commit that raises
  // leaves no trace in either.
  tx.Commit();
  e.MarkDirty(diagram);
  auto row = e.store().GetObject(symbolHandle);
  tool_.Journal("child diagram " + child->name + " of symbol " + (row ? row->name : std::to_string(symbolHandle)));
  return 0;
}

Long Imf::OrvSetSymbolSelectState(Long diagramHandle, Long symbolHandle, host::Integer state) {
  auto& e = Ency();
  Long diagram = e.workspace().DiagramOfHandle(diagramHandle);
  if (!diagram) Raise("no diagram window has the handle " + std::to_string(diagramHandle), platform::kErrInvalidCall);
  auto sym = e.store().GetSymbol(symbolHandle);
  if (!sym || sym->diagram != diagram) Raise("the symbol " + std::to_string(symbolHandle) + " is not on that diagram", platform::kErrInvalidCall);
  // Any state but 0 selects. This call neither checks the lock nor marks the diagram dirty.
  sym->selected = state != 0;
  e.store().UpdateSymbol(symbolHandle, *sym);
  auto row = e.store().GetObject(symbolHandle);
  tool_.Journal("select state " + std::to_string(state) + " of symbol " +
                (row ? row->name : std::to_string(symbolHandle)));
  return 0;
}

// The answer is in result and the return value is 0 either way. Folder "images" and name
// "Logo.png" ask for images\Logo.png; with an empty folder the name is taken as it stands.
Long Imf::OrvFilexExists(const std::string& name, const std::string& folder, Long& result) {
  std::string full = folder.empty() ? name : folder + "\\" + name;
  result = Ency().store().FileExists(full) ? 1 : 0;
  return 0;
}

Long Imf::OrvFileExport(const std::string& name, const std::string& path) {
  auto content = Ency().store().ReadFile(name);
  // Decided before the target is opened, because opening truncates it: a name the store lacks
  // leaves an existing file untouched.
  if (!content) return kFileNotInStore;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return kFileUnwritable;
  out << *content;
  // Forces buffered bytes out, so that a failed write shows in the stream's state while the result
  // can still report it.
  out.flush();
  return out ? kFileOk : kFileUnwritable;
}

Long Imf::OrvFileImport(const std::string& path, const std::string& name) {
  // Read before Ency() is called, so an unreadable path returns its code even when no encyclopedia
  // is open.
  auto content = ReadWholeFile(path);
  // Some platforms let a folder be opened as a file, so a folder is refused explicitly.
  if (!content || std::filesystem::is_directory(path)) return kFileUnreadable;
  Ency().store().WriteFile(name, *content);
  return kFileOk;
}

Long Imf::OrvFileDelete(const std::string& name) { return Ency().store().DeleteFile(name) ? kFileOk : kFileNotInStore; }

Long Imf::OrvCloseAllWindows() {
  auto& e = Ency();
  auto& ws = e.workspace();
  // Journalled before the list is cleared, while handles and diagram ids are still known. Two
  // windows give three lines, counting the closing one below.
  for (auto& [diagram, window] : ws.windows) {
    auto row = e.store().GetObject(diagram);
    tool_.Journal("close window " + std::to_string(window.handle) + " (diagram \"" + (row ? row->name : "?") + "\")");
  }
  ws.windows.clear();
  ws.current = 0;
  tool_.Journal("close all windows");
  return 0;
}

Long Imf::OrvGetOrvMethodActive(const std::string& key, Long& active) {
  // The prefix is matched with its case, and a key shorter than it raises as well.
  // "ORVDECLAR:OrvForSOA" loses its first 10 characters, and the rest is compared folded.
  const std::string prefix = "ORVDECLAR:";
  if (key.compare(0, prefix.size(), prefix) != 0)
    Raise("\"" + key + "\" is not a method query (ORVDECLAR:<name>)", platform::kErrInvalidCall);
  std::string wanted = FoldKey(key.substr(prefix.size()));
  active = 0;
  auto text = Ency().store().ReadFile("ORVDECLAR.CFG");
  if (!text) return 0;
  // Lines of the form DECLARE "name" DEFINED; the name may hold blanks.
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    // Counts the declarations and does not stop at the first: a name declared twice gives 2.
    if (auto name = DeclaredName(line); name && FoldKey(*name) == wanted) ++active;
  }
  return 0;
}

// ---------------------------------------------------------------- Tool

Tool::Tool(Home home) : home_(std::move(home)), settings_(home_.SettingsFile()) {
  imf_ = std::make_shared<Imf>(*this);
  // A malformed settings file raises here, out of the constructor; a missing one is read as empty.
  settings_.Load();
}

std::shared_ptr<host::IOrvImf> Tool::Interface(const std::string& name) {
  if (name != "IOrvImf") Raise("the tool has no interface \"" + name + "\"", platform::kErrInvalidCall);
  // While a command runs (the add-in holds the interface), writes of one
  // symbol or diagram in a row may share a transaction; when it lets go of
  // the interface, they are committed.
  ++sessions_;
  // With no encyclopedia open the count alone is kept, and Attach() turns holding on for one
  // opened during the session.
  if (ency_) ency_->HoldWrites(true);
  std::weak_ptr<Tool> weak = weak_from_this();
  // The deleter destroys nothing: its capture keeps the shared Imf alive, and its call marks the
  // end of this holder's session if the tool still exists.
  return std::shared_ptr<host::IOrvImf>(imf_.get(), [keep = imf_, weak](host::IOrvImf*) {
    if (auto t = weak.lock()) t->SessionEnded();
  });
}

void Tool::SessionEnded() {
  if (--sessions_ > 0 || !ency_) return;
  // Holding is turned off first, so that writes after the session commit by themselves.
  ency_->HoldWrites(false);
  // This runs inside a shared_ptr deleter, where an escaping exception would end the program.
  try {
    ency_->EndWrites();
  } catch (const platform::AutomationError& e) {
    // The session's last writes could not be committed; the next call of the
    // store raises the reason again (a damaged file, a lost connection).
    Journal("the last writes could not be committed: " + e.description);
  }
}

void Tool::WriteStatusLine(const std::string& text) {
  status_ = text;
  if (onStatus) onStatus(text);
}

void Tool::Journal(const std::string& line) {
  journal_.push_back(line);
  if (onJournal) onJournal(line);
}

void Tool::Open(const std::string& path) {
  StoreOptions options;
  options.busyTimeoutMs = BusyTimeoutMs(settings_);
  // The new encyclopedia is opened before Attach() closes the old one, so a failed open leaves the
  // old one in place.
  Attach(EncyclopediaImpl::Open(path, options));
}

void Tool::Close() {
  // What was written stays written, whoever else still holds the encyclopedia.
  if (ency_) {
    ency_->HoldWrites(false);
    ency_->EndWrites();
  }
  ency_.reset();
}

void Tool::Attach(EncyclopediaPtr ency) {
  Close();
  ency_ = std::move(ency);
  // A session already running carries over to the new encyclopedia.
  if (ency_) ency_->HoldWrites(sessions_ > 0);
  if (ency_) ency_->SetReportEngine(&report::RunReport);
  // Window events of the encyclopedia go into the tool's journal.
  if (ency_) ency_->workspace().onJournal = [this](const std::string& line) { Journal(line); };
  if (ency_)
    ency_->onWrite = [this] {
      // Looked up at each write, so a callback set or replaced after the attach is still heard.
      if (onWrite) onWrite();
    };
}

void Tool::OpenEncyclopediaUsingDisplayName(const std::string& name) {
  Close();
  Journal("close encyclopedia " + name);
  // The reopen completes in the message pump, a few calls after this one returned.
  pending_.push_back({std::max(reopenPumps, 1), [this, name] {
                        // This runs from the pump, long after the caller returned, so a failure
                        // goes to the journal and no encyclopedia is open.
                        try {
                          Open(name);
                          Journal("open encyclopedia " + name);
                        } catch (const platform::AutomationError& e) {
                          Journal("open encyclopedia " + name + " failed: " + e.description);
                        }
                      }});
}

void Tool::Pump() {
  // Due work is taken out of pending_ before it runs, because it may queue more work and so
  // invalidate the iterator. What it queues waits for a later call.
  std::vector<std::function<void()>> due;
  for (auto it = pending_.begin(); it != pending_.end();) {
    // With pumpsLeft 2 the first call leaves 1 and the second reaches 0, so the work runs in the
    // second.
    if (--it->pumpsLeft <= 0) {
      due.push_back(std::move(it->work));
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& work : due) work();
}

void Tool::Register() {
  // Weak, so that the platform's hooks do not keep the tool alive; once it is gone they do
  // nothing.
  std::weak_ptr<Tool> weak = weak_from_this();
  platform::RegisterProgID("Orv2001.Application", [weak]() -> platform::ObjectPtr { return weak.lock(); });
  platform::SetMessagePump([weak] {
    if (auto t = weak.lock()) {
      // Held writes are committed before the waiting work runs.
      if (t->ency_) t->ency_->EndWrites();
      t->Pump();
    }
  });
  // Commits the held writes before a question is put, so that their transaction is not left open
  // while the answer is awaited.
  platform::SetBeforeQuestion([weak] {
    if (auto t = weak.lock())
      if (t->ency_) t->ency_->EndWrites();
  });
  platform::SetHelpViewer([weak](const platform::HelpTopic& topic) {
    auto t = weak.lock();
    if (!t) return;
    t->Journal("help " + topic.file + " topic " + topic.topic);
    if (t->onHelp) t->onHelp(topic);
  });
}

// Undoes Register() hook by hook; a hook added there must be cleared here too.
void Tool::Unregister() {
  platform::UnregisterProgID("Orv2001.Application");
  platform::SetMessagePump(nullptr);
  platform::SetBeforeQuestion(nullptr);
  platform::SetHelpViewer(nullptr);
}

}  // namespace orvane
