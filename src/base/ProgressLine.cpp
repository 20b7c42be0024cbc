#include "base/ProgressLine.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <ostream>

namespace trirec {
namespace {

// Back to the start of the line, then erase to its end.
constexpr const char kRewind[] = "\r\x1b[K";

// The signals that end a run from the terminal, and what they did before a
// progress line took them over.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t kSignalCount = std::size(kEndingSignals);
struct sigaction previousActions[kSignalCount];
bool taken[kSignalCount] = {};

// A line is on the screen; read by the signal handler, so lock-free.
std::atomic<bool> lineOnScreen{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Erases the line, gives the signal back its earlier action and sends it
// again: it is delivered as this handler returns, so the run ends the way
// it would have ended without a progress line.
void EraseAndResend(int signal) {
  EraseProgressLineFromSignal();
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (kEndingSignals[i] == signal) {
      sigaction(signal, &previousActions[i], nullptr);
    }
  }
  raise(signal);
}

void TakeEndingSignals() {
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    struct sigaction previous {};
    if (sigaction(kEndingSignals[i], nullptr, &previous) != 0) continue;
    // A signal that the run was started to ignore stays ignored.
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction erase {};
    erase.sa_handler = EraseAndResend;
    sigemptyset(&erase.sa_mask);
    if (sigaction(kEndingSignals[i], &erase, &previousActions[i]) == 0) {
      taken[i] = true;
    }
  }
}

void GiveBackEndingSignals() {
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (taken[i]) sigaction(kEndingSignals[i], &previousActions[i], nullptr);
    taken[i] = false;
  }
}

}  // namespace

void EraseProgressLineFromSignal() {
  if (!lineOnScreen.exchange(false)) return;
  const int saved = errno;
  ssize_t ignored = write(STDERR_FILENO, kRewind, sizeof kRewind - 1);
  (void)ignored;
  errno = saved;
}

ProgressLine::ProgressLine(std::ostream& err, bool enabled)
    : err_(err), enabled_(enabled), tookSignals_(enabled) {
  if (tookSignals_) TakeEndingSignals();
}

ProgressLine::~ProgressLine() {
  Clear();
  if (tookSignals_) GiveBackEndingSignals();
}

void ProgressLine::Show(std::size_t index, std::size_t count, int nodes,
                        std::size_t rowsDone, std::size_t rows) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!enabled_ || midLine_) return;
  const auto now = std::chrono::steady_clock::now();
  if (shown_ && rowsDone != 0 && rowsDone != rows &&
      now - lastDrawn_ < kRedrawInterval) {
    return;
  }
  lastDrawn_ = now;
  const std::string text =
      kRewind + ("trirec: domain tree " + std::to_string(index) + " of " +
                 std::to_string(count) + " (" + std::to_string(nodes) +
                 " nodes): " + std::to_string(rowsDone) + " of " +
                 std::to_string(rows) + " rows");
  // Marked before it is written and unmarked only after it is erased, so
  // that a signal never misses a line on the screen.
  lineOnScreen.store(true);
  err_ << text << std::flush;
  shown_ = true;
}

bool ProgressLine::WriteAbove(std::streambuf* target, const char* text,
                              std::size_t size) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (shown_) EraseLocked();
  const auto n = static_cast<std::streamsize>(size);
  const bool written = target->sputn(text, n) == n && target->pubsync() == 0;
  midLine_ = enabled_ && size > 0 && text[size - 1] != '\n';
  return written;
}

void ProgressLine::Clear() {
  const std::lock_guard<std::mutex> lock(mutex_);
  enabled_ = false;
  if (shown_) EraseLocked();
}

void ProgressLine::EraseLocked() {
  err_ << kRewind << std::flush;
  lineOnScreen.store(false);
  shown_ = false;
}

TerminalStreams::TerminalStreams(std::ostream& out, std::ostream& err,
                                 ProgressLine* line)
    : outBuffer_(out.rdbuf(), line),
      errBuffer_(err.rdbuf(), line),
      wrappedOut_(&outBuffer_),
      wrappedErr_(&errBuffer_),
      out_(&out),
      err_(&err) {
  if (line != nullptr && line->Enabled()) {
    out_ = &wrappedOut_;
    err_ = &wrappedErr_;
  }
}

TerminalStreams::~TerminalStreams() {
  if (out_ == &wrappedOut_) {
    wrappedOut_.flush();
    wrappedErr_.flush();
  }
}

TerminalStreams::AboveBuffer::int_type TerminalStreams::AboveBuffer::overflow(
    int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) {
    return traits_type::not_eof(c);
  }
  pending_ += traits_type::to_char_type(c);
  if (pending_.back() == '\n') WriteLines(false);
  return failed_ ? traits_type::eof() : c;
}

std::streamsize TerminalStreams::AboveBuffer::xsputn(const char* s,
                                                     std::streamsize n) {
  pending_.append(s, static_cast<std::size_t>(n));
  if (std::memchr(s, '\n', static_cast<std::size_t>(n)) != nullptr) {
    WriteLines(false);
  }
  return failed_ ? 0 : n;
}

int TerminalStreams::AboveBuffer::sync() {
  WriteLines(true);
  return failed_ ? -1 : 0;
}

bool TerminalStreams::AboveBuffer::WriteLines(bool partToo) {
  const std::size_t cut =
      partToo ? pending_.size() : pending_.rfind('\n') + 1;
  if (cut == 0 || cut > pending_.size()) return true;
  const bool written = line_->WriteAbove(target_, pending_.data(), cut);
  pending_.erase(0, cut);
  if (!written) failed_ = true;
  return written;
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace trirec
