#pragma once
// The report file: checked before any work starts, appended to in one piece
// at the end, and cut back to its old length if that append fails, so it
// never holds half a report.

#include <string>

namespace trirec {

// True when path names a file that can be appended to, or could be created.
// Creates nothing.
bool CheckReportWritable(const std::string& path, std::string* err);

// The same check for any output file; messages say "cannot write <what>".
bool CheckFileWritable(const std::string& path, const std::string& what,
                       std::string* err);

// Appends text to the file at path (creating it when missing). On failure
// restores the file as it was and fills *err.
bool AppendReport(const std::string& path, const std::string& text,
                  std::string* err);

}  // namespace trirec
