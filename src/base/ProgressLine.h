#pragma once
// A one-line progress display for long runs: rewritten in place with a
// carriage return, and erased before every line the run writes to standard
// output or standard error (through the streams of TerminalStreams), so that
// the terminal shows the lines a file would hold with the progress line only
// ever below them. It is erased at the end of the run, on an error, and when
// SIGINT, SIGTERM, SIGHUP or SIGQUIT ends the run. It is meant for a terminal
// only; the driver switches it off when standard error is a file or a pipe,
// or with -q.

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <mutex>
#include <streambuf>
#include <string>

namespace trirec {

class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool enabled);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool Enabled() const { return enabled_; }

  // Domain tree `index` (from 1) of `count`, with `nodes` nodes, of whose
  // dynamic-program rows `rowsDone` of `rows` are filled.
  void Show(std::size_t index, std::size_t count, int nodes,
            std::size_t rowsDone, std::size_t rows);

  // Rows come fast on small trees: the line is redrawn at most every
  // kRedrawInterval, and always at a domain tree's first and last row and
  // after a line of output took its place. Several domain trees may be under
  // way at once, each on its own workers; the line shows the one heard from
  // last.
  static constexpr std::chrono::milliseconds kRedrawInterval{100};

  // Writes text to target with the line erased first; the next Show draws
  // it again below. Text that does not end a line holds the line back until
  // a line end follows. False when target took less than all of it.
  bool WriteAbove(std::streambuf* target, const char* text, std::size_t size);

  // Erases the line for good: later calls of Show draw nothing, so that a
  // step still finishing on a worker cannot leave a line behind.
  void Clear();

 private:
  void EraseLocked();

  std::mutex mutex_;  // rows are told from the workers that fill them
  std::ostream& err_;
  bool enabled_;
  bool tookSignals_;  // the ending signals erase the line first
  bool shown_ = false;
  bool midLine_ = false;  // output ended without a line end
  std::chrono::steady_clock::time_point lastDrawn_{};
};

// The two standard streams of a run with a progress line: each line written
// through them goes out with the line erased first. Without a progress line
// they are the streams given. Destroying them writes out what they hold.
class TerminalStreams {
 public:
  TerminalStreams(std::ostream& out, std::ostream& err, ProgressLine* line);
  ~TerminalStreams();
  TerminalStreams(const TerminalStreams&) = delete;
  TerminalStreams& operator=(const TerminalStreams&) = delete;

  std::ostream& Out() { return *out_; }
  std::ostream& Err() { return *err_; }

 private:
  // Keeps what it is given up to a line end, then hands whole lines to the
  // progress line to write above it.
  class AboveBuffer : public std::streambuf {
   public:
    AboveBuffer(std::streambuf* target, ProgressLine* line)
        : target_(target), line_(line) {}

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    bool WriteLines(bool partToo);

    std::streambuf* target_;
    ProgressLine* line_;
    std::string pending_;
    bool failed_ = false;
  };

  AboveBuffer outBuffer_;
  AboveBuffer errBuffer_;
  std::ostream wrappedOut_;
  std::ostream wrappedErr_;
  std::ostream* out_;
  std::ostream* err_;
};

// True when standard error is a terminal.
bool StandardErrorIsTerminal();

// Erases the progress line, if one is on the screen, with a single write to
// standard error; safe to call from a signal handler.
void EraseProgressLineFromSignal();

}  // namespace trirec
