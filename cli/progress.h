// At a terminal, a subcommand that prints nothing until it ends (an import, a
// copy, an export) shows that it is at work: once it has run for a second, a
// line with the time taken, rewritten in place, which goes again before the
// first thing the subcommand prints. Anywhere else it does nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <thread>

namespace nuvar::cli {

class SilentProgress {
 public:
  // out: where the subcommand prints; terminal: whether out is a terminal.
  SilentProgress(std::ostream& out, bool terminal);
  ~SilentProgress();
  SilentProgress(const SilentProgress&) = delete;
  SilentProgress& operator=(const SilentProgress&) = delete;

  // The stream the subcommand prints to: its first write takes the line away.
  std::ostream& out() { return stream_; }

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(SilentProgress& owner) : owner_(owner) {}

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    SilentProgress& owner_;
  };

  void End();
  void Tick();

  std::ostream& out_;
  const std::chrono::steady_clock::time_point start_;
  Buffer buffer_;
  std::ostream stream_;
  std::mutex m_;
  std::condition_variable stopped_;
  bool stop_ = false, drawn_ = false, ended_ = false;
  std::thread ticker_;
};

}  // namespace nuvar::cli
