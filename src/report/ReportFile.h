#pragma once
// The report file: checked before any work starts, with links followed, and
// appended to in one piece at the end under a lock (see LockedAppend.h), so
// it never holds half a report and never loses another run's.

#include <string>
#include <string_view>
#include <vector>

#include "trees/InputFile.h"

namespace trirec {

// True when path names a regular file that can be appended to, or a file
// that could be created, after following every link. A dangling link into
// a missing folder and a link loop are refused here. Creates nothing.
bool CheckReportWritable(const std::string& path, std::string* err);

// One file the run reads, for the check that the report is none of them.
struct RunInput {
  std::string what;  // "the species tree", "the domain list", ...
  std::string path;
};

// The input that the report path names, or null. Paths name the same file
// when they lead to the same device and inode.
const RunInput* InputThatIsReport(const std::string& reportPath,
                                  const std::vector<RunInput>& inputs);

// The message for a report path that is one of the run's inputs.
std::string SameFileMessage(const std::string& reportPath,
                            const RunInput& input);

enum class ReportAppend { Appended, IsAnInput, Failed };

// Appends text to the file at path (creating it when missing), refusing
// when the open file turns out to be one of inputs. On failure the file is
// as it was and *err says why.
ReportAppend AppendReport(const std::string& path, std::string_view text,
                          const std::vector<RunInput>& inputs,
                          std::string* err);

}  // namespace trirec
