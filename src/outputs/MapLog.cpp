/*
 * Joins a run's lines into one text for a single AppendLocked call, which keeps concurrent runs'
 * lines apart.
 */
#include "outputs/MapLog.h"

#include <sys/stat.h>

#include "outputs/LockedAppend.h"

namespace trirec {

bool AppendMapLog(const std::vector<std::string>& lines, std::string* problem,
                  const std::string& path) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  // AppendLocked writes its message through the pointer unconditionally, while problem may be
  // null.
  std::string reason;
  const bool written = AppendLocked(path, "the log", text, nullptr,
                                    &reason) == AppendOutcome::Appended;
  if (!written && problem != nullptr) *problem = reason;
  return written;
}

bool TouchMapLog(std::string* problem, const std::string& path) {
  struct stat status {};
  // stat follows links, so a link to a regular file also returns early.
  if (!path.empty() && stat(path.c_str(), &status) == 0 &&
      S_ISREG(status.st_mode)) {
    return true;
  }
  return AppendMapLog({}, problem, path);
}

}  // namespace trirec
