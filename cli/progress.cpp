/*
 * Shows elapsed time on out_ from a ticker thread until the first write through stream_ reaches
 * the buffer, which calls End() before passing the bytes on. End() sets stop_ under m_, wakes the
 * ticker and joins it, then erases the line, so no late tick can redraw it. From then on the
 * buffer only forwards to out_.
 */
#include "cli/progress.h"

#include <cstdio>

namespace nuvar::cli {

namespace {
constexpr std::chrono::milliseconds kTick{250};
constexpr std::chrono::seconds kSilence{1};
}  // namespace

SilentProgress::SilentProgress(std::ostream& out, bool terminal)
    : out_(out), start_(std::chrono::steady_clock::now()), buffer_(*this), stream_(&buffer_) {
  if (terminal) ticker_ = std::thread([this] { Tick(); });
  else ended_ = true;
}

SilentProgress::~SilentProgress() { End(); }

void SilentProgress::Tick() {
  std::unique_lock<std::mutex> lock(m_);
  while (!stop_) {
    stopped_.wait_for(lock, kTick);
    const auto taken = std::chrono::steady_clock::now() - start_;
    if (stop_ || taken < kSilence) continue;
    char line[64];
    std::snprintf(line, sizeof line, "\x1b[G\x1b[Kworking  [%.1fs]", std::chrono::duration<double>(taken).count());
    out_ << line << std::flush;
    drawn_ = true;
  }
}

// Called by the thread that runs the subcommand, never by the ticker.
void SilentProgress::End() {
  // Later writes and the destructor return here. Without a terminal ended_ starts true, so join()
  // is not reached for a thread that was never started.
  if (ended_) return;
  ended_ = true;
  {
    std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
  }
  stopped_.notify_all();
  ticker_.join();
  // Read without the lock: the join above has ended the only writer of drawn_.
  if (drawn_) out_ << "\x1b[G\x1b[K" << std::flush;
}

SilentProgress::Buffer::int_type SilentProgress::Buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  owner_.End();
  owner_.out_.put(traits_type::to_char_type(c));
  return owner_.out_ ? c : traits_type::eof();
}

std::streamsize SilentProgress::Buffer::xsputn(const char* s, std::streamsize n) {
  owner_.End();
  owner_.out_.write(s, n);
  return owner_.out_ ? n : 0;
}

int SilentProgress::Buffer::sync() {
  owner_.out_.flush();
  return owner_.out_ ? 0 : -1;
}

}  // namespace nuvar::cli
