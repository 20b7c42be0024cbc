#pragma once
// The page file of -html: checked before any work starts, never one of the
// run's inputs or its report, written whole at the end, and removed again
// if that write fails, so a failed run leaves no half page behind.

#include <string>
#include <vector>

#include "report/ReportFile.h"

namespace trirec {

// True when path names a regular file that can be replaced, or a file that
// could be created. Creates nothing.
bool CheckHtmlPageWritable(const std::string& path, std::string* err);

// The input (or report) that the page path names, or null; the same device
// and inode count as the same file.
const RunInput* InputThatIsPage(const std::string& pagePath,
                                const std::vector<RunInput>& inputs);

// The message for a page path that names one of the run's files.
std::string PageIsInputMessage(const std::string& pagePath,
                               const RunInput& input);

// Replaces the file at path with page. On failure removes it and fills *err.
bool WriteHtmlPage(const std::string& path, const std::string& page,
                   std::string* err);

// Removes the page of a run that failed after writing it.
void RemoveHtmlPage(const std::string& path);

}  // namespace trirec
