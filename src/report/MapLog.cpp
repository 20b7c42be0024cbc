/*
 * Joins the lines into one text and hands it to AppendLocked in a single call; any outcome but
 * Appended returns false, with the reason in *problem unless that is null.
 */
#include "report/MapLog.h"

#include "report/LockedAppend.h"

namespace trirec {

bool AppendMapLog(const std::vector<std::string>& lines, std::string* problem,
                  const std::string& path) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  std::string reason;
  const bool written = AppendLocked(path, "the log", text, nullptr,
                                    &reason) == AppendOutcome::Appended;
  if (!written && problem != nullptr) *problem = reason;
  return written;
}

}  // namespace trirec
