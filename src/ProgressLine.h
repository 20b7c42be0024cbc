#pragma once
// A one-line progress display for long runs: rewritten in place with a
// carriage return and cleared at the end, so nothing of it stays on the
// screen. It is meant for a terminal only; the driver switches it off when
// standard error is a file or a pipe, or with -q.

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <mutex>

namespace trirec {

class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool enabled)
      : err_(err), enabled_(enabled) {}
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Domain tree `index` (from 1) of `count`, with `nodes` nodes, of whose
  // dynamic-program rows `rowsDone` of `rows` are filled.
  void Show(std::size_t index, std::size_t count, int nodes,
            std::size_t rowsDone, std::size_t rows);

  // Rows come fast on small trees: the line is redrawn at most every
  // kRedrawInterval, and always at a domain tree's first and last row.
  // Several domain trees may be under way at once, each on its own
  // workers; the line shows the one heard from last.
  static constexpr std::chrono::milliseconds kRedrawInterval{100};

  // Erases the line for good: later calls of Show draw nothing, so that a
  // step still finishing on a worker cannot leave a line behind.
  void Clear();

 private:
  std::mutex mutex_;  // rows are told from the workers that fill them
  std::ostream& err_;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point lastDrawn_{};
};

// True when standard error is a terminal.
bool StandardErrorIsTerminal();

}  // namespace trirec
