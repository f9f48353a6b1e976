// The transcripts of `nuvar run`. The plain one writes one line per event,
// texts verbatim, as it always has in a pipe; at a terminal it shows line
// breaks as indented lines and keeps the status texts on one line that is
// rewritten in place. The JSON one writes one object a line with the texts
// exactly as the command gave them.
#include "cli/transcript.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/dialogs.h"

namespace nuvar::cli {

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::ordered_json;

constexpr const char* kIndent = "        ";  // under the text after the event's name

// Display columns of a UTF-8 text, counting each character as one.
std::size_t Columns(const std::string& s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The first `columns` characters of a UTF-8 text.
std::string Clip(const std::string& s, std::size_t columns) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (n == columns) return s.substr(0, i);
      ++n;
    }
  }
  return s;
}

// A count with its thousands apart: "12,345".
std::string Thousands(std::uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// At a terminal a ticker thread keeps the live line (the status text, or the
// progress line when there is none) up to date while the command is silent;
// every member takes the one lock, so that the ticker and the command never
// write to the terminal at once.
class PlainTranscript final : public Transcript {
 public:
  PlainTranscript(const TranscriptOptions& o, std::ostream& out) : o_(o), out_(out), start_(Clock::now()) {
    shown_ = start_;
    if (o_.terminal && !o_.quiet) ticker_ = std::thread([this] { Tick(); });
  }
  ~PlainTranscript() override { StopTicker(); }

  void Status(const std::string& text) override {
    if (o_.quiet) return;
    std::lock_guard<std::mutex> lock(m_);
    paused_ = false;
    if (!o_.terminal) {
      out_ << "status  " << text << "\n";
      return;
    }
    pending_ = text;
    hasPending_ = true;
    auto now = Clock::now();
    statusSince_ = now;
    if (now - drawn_ >= std::chrono::milliseconds(50)) DrawStatus(now);
  }
  void Journal(const std::string& line) override { Line("journal " + Shown(line) + "\n"); }
  void Box(const orvane::BoxRecord& b) override {
    std::string line;
    if (b.kind == "MsgBox") {
      line = "box     [" + Shown(b.title) + "] " + Shown(b.prompt) + " (" + platform::ButtonsText(b.buttons);
      if (b.buttons & 0xF0) line += ", icon " + std::to_string(b.buttons & 0xF0);
      line += ") -> " + b.answer + "\n";
    } else if (b.kind == "InputBox") {
      line = "input   [" + Shown(b.title) + "] " + Shown(b.prompt) + " -> " + Shown(b.answer) + "\n";
    } else {
      line = "list    [" + Shown(b.title) + "] " + Shown(b.prompt) + " {";
      for (std::size_t i = 0; i < b.entries.size(); ++i) line += (i ? " | " : "") + Shown(b.entries[i]);
      line += "}";
      for (std::size_t i : b.preselected) line += " preselected #" + std::to_string(i + 1);
      if (b.helpTopic) line += " help " + std::to_string(b.helpTopic);
      if (b.formHelpTopic && b.formHelpTopic != b.helpTopic) line += " (dialog " + std::to_string(b.formHelpTopic) + ")";
      line += " -> " + Shown(b.answer) + "\n";
    }
    Line(line);
  }
  void WindowOpened(const std::string& title) override { Line("window  " + Shown(title) + " (opened)\n"); }
  void WindowClosed(const std::string& title) override { Line("window  " + Shown(title) + " (closed)\n"); }
  void Log(const std::string& window, const std::string& text) override {
    // The text carries its own line breaks.
    Line("log     " + Shown(window) + "| " + Shown(text), true);
  }
  void Workbook(const std::string& path, const std::vector<std::pair<std::string, std::string>>& sheets) override {
    std::string text = "workbook " + path + "\n";
    for (auto& [name, used] : sheets) text += "sheet    " + name + " (" + (used.empty() ? "empty" : used) + ")\n";
    Line(text);
  }
  void Help(const platform::HelpTopic& h) override {
    std::string text = "help    [" + Shown(h.title) + "] " + Shown(h.topic) + "\n";
    for (auto& line : h.lines) text += "help    | " + Shown(line) + "\n";
    Line(text);
  }
  void Result(const std::string& value) override { Line("result  " + value + "\n"); }
  void Error(std::int32_t number, const std::string& description) override {
    Line("error   " + HexNumber(number) + " " + Shown(description) + "\n");
  }
  void Changed() override {
    if (!o_.terminal) return;
    std::lock_guard<std::mutex> lock(m_);
    ++changed_;
  }
  void Settle() override {
    std::lock_guard<std::mutex> lock(m_);
    EndStatus();
    paused_ = true;
    out_.flush();
  }
  void Finish() override {
    StopTicker();
    std::lock_guard<std::mutex> lock(m_);
    EndStatus();
    if (o_.terminal && !atLineStart_) out_ << "\n";
    out_.flush();
  }

 private:
  static constexpr std::chrono::milliseconds kTick{250};
  // How long a command may show nothing before the progress line appears.
  static constexpr std::chrono::seconds kSilence{1};

  std::string Shown(const std::string& text) const { return o_.terminal ? ForTerminal(text, kIndent) : text; }

  void Line(const std::string& text, bool logged = false) {
    std::lock_guard<std::mutex> lock(m_);
    paused_ = false;
    if (logged) ++logged_;
    EndStatus();
    if (o_.terminal && !atLineStart_) out_ << "\n";
    out_ << text;
    atLineStart_ = text.empty() || text.back() == '\n';
    shown_ = Clock::now();
  }

  // What the live line says after its text: the time taken, and once the
  // command has shown nothing new for a while, what the tool counted.
  std::string Tail(Clock::time_point now, bool counts) const {
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1fs", std::chrono::duration<double>(now - start_).count());
    std::string tail = std::string("  [") + elapsed;
    if (counts && (changed_ || logged_)) {
      tail += ":";
      if (changed_) tail += " " + Thousands(changed_) + (changed_ == 1 ? " write" : " writes");
      if (changed_ && logged_) tail += ",";
      if (logged_) tail += " " + Thousands(logged_) + " logged";
    }
    return tail + "]";
  }

  // Rewrites the live line: the cursor goes to the first column (an escape
  // sequence, not a carriage return) and the line is cleared. Without a
  // status text it is the progress line.
  void DrawLive(Clock::time_point now, const std::string& head, bool counts) {
    std::size_t room = o_.width > 20 ? static_cast<std::size_t>(o_.width) - 1 : 79;
    std::string tail = Tail(now, counts);
    if (Columns(tail) + 10 > room) tail = Tail(now, false);
    std::string line = head;
    const std::size_t tailColumns = Columns(tail);
    if (Columns(line) + tailColumns > room) line = Clip(line, room > tailColumns + 1 ? room - tailColumns - 1 : 0) + "~";
    if (!atLineStart_ && !onStatusLine_ && !progress_) out_ << "\n";
    out_ << "\x1b[G\x1b[K" << line << tail;
    out_.flush();
    atLineStart_ = false;
    drawn_ = now;
  }

  void DrawStatus(Clock::time_point now) {
    std::string text = ForTerminal(pending_, " ");
    for (char& c : text)
      if (c == '\n') c = ' ';
    DrawLive(now, "status  " + text, now - statusSince_ >= kSilence);
    onStatusLine_ = true;
    progress_ = false;
    shown_ = now;
  }

  void DrawProgress(Clock::time_point now) {
    DrawLive(now, "working", true);
    progress_ = true;
  }

  // The last status text stays on the screen as a line of its own; the
  // progress line goes.
  void EndStatus() {
    if (!o_.terminal) return;
    if (hasPending_) DrawStatus(Clock::now());
    if (progress_) {
      out_ << "\x1b[G\x1b[K";
      atLineStart_ = true;
      progress_ = false;
    }
    if (onStatusLine_) {
      out_ << "\n";
      atLineStart_ = true;
    }
    onStatusLine_ = false;
    hasPending_ = false;
  }

  void Tick() {
    std::unique_lock<std::mutex> lock(m_);
    while (!stop_) {
      ticked_.wait_for(lock, kTick);
      if (stop_ || paused_) continue;
      const auto now = Clock::now();
      if (onStatusLine_ || hasPending_) DrawStatus(now);
      else if (progress_ || now - shown_ >= kSilence) DrawProgress(now);
    }
  }

  void StopTicker() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    ticked_.notify_all();
    if (ticker_.joinable()) ticker_.join();
  }

  const TranscriptOptions o_;
  std::ostream& out_;
  const Clock::time_point start_;
  Clock::time_point drawn_{};
  Clock::time_point shown_;        // when something was last shown
  Clock::time_point statusSince_;  // when the status text shown came
  std::string pending_;
  bool hasPending_ = false;
  bool onStatusLine_ = false;
  bool progress_ = false;  // the live line is the progress line
  bool atLineStart_ = true;
  std::uint64_t changed_ = 0, logged_ = 0;
  std::mutex m_;
  std::condition_variable ticked_;
  bool stop_ = false, paused_ = false;
  std::thread ticker_;
};

class JsonTranscript final : public Transcript {
 public:
  JsonTranscript(const TranscriptOptions& o, std::ostream& out) : o_(o), out_(out) {}

  void Status(const std::string& text) override {
    if (!o_.quiet) Emit({{"event", "status"}, {"text", text}});
  }
  void Journal(const std::string& line) override { Emit({{"event", "journal"}, {"text", line}}); }
  void Box(const orvane::BoxRecord& b) override {
    if (b.kind == "MsgBox") {
      Emit({{"event", "box"}, {"title", b.title}, {"prompt", b.prompt}, {"buttons", b.buttons & 0xF},
            {"icon", b.buttons & 0xF0}, {"answer", b.answer}});
    } else if (b.kind == "InputBox") {
      Emit({{"event", "input"}, {"title", b.title}, {"prompt", b.prompt}, {"default", b.defaultText},
            {"answer", b.answer}});
    } else {
      json preselected = json::array();
      for (std::size_t i : b.preselected) preselected.push_back(i + 1);
      Emit({{"event", "list"}, {"title", b.title}, {"prompt", b.prompt}, {"entries", b.entries},
            {"preselected", preselected}, {"helpTopic", b.helpTopic}, {"formHelpTopic", b.formHelpTopic},
            {"answer", b.answer}});
    }
  }
  void WindowOpened(const std::string& title) override {
    Emit({{"event", "window"}, {"title", title}, {"state", "opened"}});
  }
  void WindowClosed(const std::string& title) override {
    Emit({{"event", "window"}, {"title", title}, {"state", "closed"}});
  }
  void Log(const std::string& window, const std::string& text) override {
    Emit({{"event", "log"}, {"window", window}, {"level", LogLevel(text)}, {"text", text}});
  }
  void Workbook(const std::string& path, const std::vector<std::pair<std::string, std::string>>& sheets) override {
    json list = json::array();
    for (auto& [name, used] : sheets) list.push_back({{"name", name}, {"cells", used}});
    Emit({{"event", "workbook"}, {"path", path}, {"sheets", list}});
  }
  void Help(const platform::HelpTopic& h) override {
    Emit({{"event", "help"}, {"title", h.title}, {"topic", h.topic}, {"file", h.file}, {"lines", h.lines}});
  }
  void Result(const std::string& value) override { Emit({{"event", "result"}, {"value", value}}); }
  void Error(std::int32_t number, const std::string& description) override {
    Emit({{"event", "error"}, {"number", HexNumber(number)}, {"description", description}});
  }
  void Finish() override { out_.flush(); }

 private:
  void Emit(const json& event) {
    out_ << event.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    out_.flush();  // a script reads the events as they happen
  }

  const TranscriptOptions o_;
  std::ostream& out_;
};

}  // namespace

std::string HexNumber(std::int32_t number) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(number));
  return buf;
}

int LogLevel(const std::string& text) {
  int level = 0;
  while (static_cast<std::size_t>(level) < text.size() && text[static_cast<std::size_t>(level)] == '\t') ++level;
  return level;
}

std::string ForTerminal(const std::string& text, const std::string& indent) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\r' && c != '\n') {
      out += c;
      continue;
    }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out += '\n';
    if (i + 1 < text.size()) out += indent;  // a break at the very end just ends the line
  }
  return out;
}

TerminalStream::TerminalStream(std::ostream& out) : std::ostream(nullptr), buffer_(out) { rdbuf(&buffer_); }

TerminalStream::Buffer::int_type TerminalStream::Buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  if (ch == '\r') {
    out_.put('\n');
    afterCr_ = true;
  } else {
    if (!(ch == '\n' && afterCr_)) out_.put(ch);
    afterCr_ = false;
  }
  return out_ ? c : traits_type::eof();
}

int TerminalStream::Buffer::sync() {
  out_.flush();
  return out_ ? 0 : -1;
}

std::unique_ptr<Transcript> MakeTranscript(const TranscriptOptions& options, std::ostream& out) {
  if (options.json) return std::make_unique<JsonTranscript>(options, out);
  return std::make_unique<PlainTranscript>(options, out);
}

}  // namespace nuvar::cli
