#pragma once
// Exit statuses of the whole program and the prefixes of the lines it
// writes to standard error, in one place for every caller.

#include <ostream>
#include <string_view>

#include "base/PrintableText.h"
#include "base/MemoryBudget.h"

namespace trirec {

inline constexpr int kExitOk = 0;       // the report was written
inline constexpr int kExitFailure = 1;  // bad input or any other failure
inline constexpr int kExitUsage = 2;    // a missing or bad option
inline constexpr int kExitExhausted = 3;  // memory, disk, file size or threads ran out

inline constexpr std::string_view kCannotAllocate = "cannot allocate ";

inline constexpr std::string_view kErrorPrefix = "trirec: error: ";
inline constexpr std::string_view kWarningPrefix = "trirec: warning: ";

// Writes one "trirec: error: ..." line to err and returns kExitFailure, or
// the status given. Control bytes that the message echoes from the input
// are escaped. A failure that is the run's memory budget refusing a piece
// of work (MemoryBudget::Refuse), or a step that could not allocate its
// tables, returns kExitExhausted instead.
inline int PrintError(std::ostream& err, std::string_view message,
                      int status = kExitFailure) {
  err << kErrorPrefix << Printable(message) << '\n';
  if (status == kExitFailure &&
      RunMemoryBudget().IsRefusal(std::string(message))) {
    return kExitExhausted;
  }
  // The steps that catch an allocation failure themselves say so in these
  // words: running out of memory, not bad input.
  if (status == kExitFailure &&
      message.find(kCannotAllocate) != std::string_view::npos) {
    return kExitExhausted;
  }
  return status;
}

// Writes one "trirec: warning: ..." line to err.
inline void PrintWarning(std::ostream& err, std::string_view message) {
  err << kWarningPrefix << Printable(message) << '\n';
}

}  // namespace trirec
