#pragma once
// "Maplog.txt" in the working directory: one line per leaf that leaf
// mapping could not match, appended by every run and never emptied.

#include <string>
#include <vector>

namespace trirec {

inline constexpr const char* kMapLogName = "Maplog.txt";

// Appends the lines (each without its line end) to the log in one write,
// creating the file when it is missing, even for no lines. A log that
// cannot be written loses its lines without notice; the mapping stands.
void AppendMapLog(const std::vector<std::string>& lines);

}  // namespace trirec
