#pragma once
// The page file of -html: checked before any work starts, written whole at
// the end, and removed again if that write fails, so a failed run leaves no
// half page behind.

#include <string>

namespace trirec {

bool CheckHtmlPageWritable(const std::string& path, std::string* err);

// Replaces the file at path with page. On failure removes it and fills *err.
bool WriteHtmlPage(const std::string& path, const std::string& page,
                   std::string* err);

// Removes the page of a run that failed after writing it.
void RemoveHtmlPage(const std::string& path);

}  // namespace trirec
