#pragma once
// "Maplog.txt" in the working directory: one line per leaf that leaf
// mapping could not match, appended by every run and never emptied.

#include <string>
#include <vector>

namespace trirec {

inline constexpr const char* kMapLogName = "Maplog.txt";

// Appends the lines (each without its line end) to the log in one write
// under an exclusive lock, so runs sharing the log never tear each other's
// lines, creating the file when it is missing, even for no lines. Returns
// false and fills *problem when the log cannot be written; the mapping
// stands either way.
bool AppendMapLog(const std::vector<std::string>& lines,
                  std::string* problem = nullptr,
                  const std::string& path = kMapLogName);

// What AppendMapLog does with no lines, for the many domain trees whose
// leaves all match: a path that already names a regular file is left
// alone, since opening it to append nothing would change nothing; a log
// that is missing, or anything else, goes to AppendMapLog.
bool TouchMapLog(std::string* problem = nullptr,
                 const std::string& path = kMapLogName);

}  // namespace trirec
