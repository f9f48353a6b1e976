// What `nuvar run` prints while a command runs: one event at a time, as the
// plain transcript for people (and for the pipes of today's scripts) or as
// JSON lines for programs. The run feeds the events in the order they happen.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "orvane/tool/dialogs.h"
#include "platform/help_viewer.h"

namespace nuvar::cli {

class Transcript {
 public:
  virtual ~Transcript() = default;
  virtual void Status(const std::string& text) = 0;
  virtual void Journal(const std::string& line) = 0;
  virtual void Box(const orvane::BoxRecord& box) = 0;
  virtual void WindowOpened(const std::string& title) = 0;
  virtual void WindowClosed(const std::string& title) = 0;
  virtual void Log(const std::string& window, const std::string& text) = 0;
  // A workbook written, with its sheets and the cells in use of each ("A1:D9", "" when none).
  virtual void Workbook(const std::string& path, const std::vector<std::pair<std::string, std::string>>& sheets) = 0;
  virtual void Help(const platform::HelpTopic& topic) = 0;
  virtual void Result(const std::string& value) = 0;
  virtual void Error(std::int32_t number, const std::string& description) = 0;
  // The tool wrote an object: counted for the progress line at a terminal.
  virtual void Changed() {}
  // Ends the status line being rewritten, before something else writes to
  // the terminal (a person being asked a question); the progress line stays
  // away until the next event.
  virtual void Settle() {}
  // Ends what is pending; called once, last.
  virtual void Finish() {}
};

struct TranscriptOptions {
  bool json = false;
  bool quiet = false;     // no status texts
  // out is a terminal: status texts overwrite one line, line breaks shown as
  // such, and a command that runs on for a second without showing anything
  // gets a progress line (the time taken, the objects' writes and the texts
  // logged so far) that the next event takes away.
  bool terminal = false;
  int width = 80;         // the terminal's width, for the status line
};

// The automation error number as the transcript writes it: "0x8004200E".
std::string HexNumber(std::int32_t number);

// An output stream for a terminal over another one: every line break (CR LF,
// a lone CR or LF) arrives as LF, so that nothing it passes on moves the
// cursor back over a line (the questions asked of a person, among them).
class TerminalStream : public std::ostream {
 public:
  explicit TerminalStream(std::ostream& out);

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(std::ostream& out) : out_(out) {}

   protected:
    int_type overflow(int_type c) override;
    int sync() override;

   private:
    std::ostream& out_;
    bool afterCr_ = false;
  };
  Buffer buffer_;
};

std::unique_ptr<Transcript> MakeTranscript(const TranscriptOptions& options, std::ostream& out);

// The indent level of a logged text: the tabs it starts with.
int LogLevel(const std::string& text);

// A text for a terminal: every line break (CR LF, a lone CR or LF) becomes
// LF followed by the indent, and no CR is left.
std::string ForTerminal(const std::string& text, const std::string& indent);

}  // namespace nuvar::cli
