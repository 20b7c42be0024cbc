/*
 * Redraws one status line over itself, with a single mutex held across the flags, the last draw
 * time and the writes, so concurrent calls cannot mix their bytes.
 */
#include "ProgressLine.h"

#include <unistd.h>

#include <ostream>

namespace trirec {
namespace {

// Back to the start of the line, then erase to its end.
constexpr const char* kRewind = "\r\x1b[K";

}  // namespace

void ProgressLine::Show(std::size_t index, std::size_t count, int nodes,
                        std::size_t rowsDone, std::size_t rows) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // 40 ms after a draw, row 5 of 9 is dropped but row 9 still appears.
  if (rowsDone != 0 && rowsDone != rows &&
      now - lastDrawn_ < kRedrawInterval) {
    return;
  }
  lastDrawn_ = now;
  err_ << kRewind << "trirec: domain tree " << index << " of " << count << " ("
       << nodes << " nodes): " << rowsDone << " of " << rows << " rows"
       << std::flush;
  shown_ = true;
}

void ProgressLine::Clear() {
  const std::lock_guard<std::mutex> lock(mutex_);
  enabled_ = false;
  // With nothing drawn, no escape bytes go out, so the destructor can repeat an earlier Clear
  // without output.
  if (!shown_) return;
  err_ << kRewind << std::flush;
  shown_ = false;
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace trirec
