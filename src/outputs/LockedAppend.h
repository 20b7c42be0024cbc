#pragma once
// One append of a whole text to a file that other runs may append to at the
// same time: under an exclusive lock on the open file, in one go, cut back
// to the size found under the lock when the write fails, and with the
// signals that end a run held back until the file is whole again.

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

namespace trirec {

enum class AppendOutcome {
  Appended,  // the whole text is in the file
  Refused,   // beforeWrite said no; the file is as it was
  Failed,    // the file could not be opened or written; it is as it was
};

// Called under the lock with the open file's status, before anything is
// written; returns false (filling *err) to leave the file alone.
using AppendCheck = std::function<bool(const struct stat&, std::string*)>;

// Appends text to the regular file at path, creating it when missing (an
// empty text only creates it). Never removes the file: another run may
// already hold it open. what ("the report") names the text in messages.
//
// afterWrite, when given, runs under the lock once the whole text is
// written; returning false (filling *err) cuts the file back, as a failed
// write does. *error, when given, gets the errno of a failed open or write
// (0 for anything else).
using AfterAppend = std::function<bool(std::string*)>;
AppendOutcome AppendLocked(const std::string& path, const std::string& what,
                           std::string_view text,
                           const AppendCheck& beforeWrite, std::string* err,
                           const AfterAppend& afterWrite = nullptr,
                           int* error = nullptr);

}  // namespace trirec
