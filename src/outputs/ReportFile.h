#pragma once
// The report file, appended to in one piece at the end under a lock (see
// LockedAppend.h), so it never holds half a report and never loses another
// run's. It is checked before any work with the run's other outputs
// (OutputPlan.h).

#include <string>
#include <string_view>
#include <vector>

#include "outputs/LockedAppend.h"
#include "trees/InputFile.h"

namespace trirec {

// One file the run reads, for the check that the report is none of them.
struct RunInput {
  std::string what;  // "the species tree", "the domain list", ...
  std::string path;
};

// The message for a report path that is one of the run's inputs.
std::string SameFileMessage(const std::string& reportPath,
                            const RunInput& input);

enum class ReportAppend { Appended, IsAnInput, Failed };

// Appends text to the file at path (creating it when missing), refusing
// when the open file turns out to be one of inputs. On failure the file is
// as it was and *err says why.
//
// alsoCheck runs under the lock after that check (the run's other outputs
// looked at once more; false refuses, as IsAnInput); afterWrite and *error
// are as for AppendLocked. The inputs are looked at on threads threads.
ReportAppend AppendReport(const std::string& path, std::string_view text,
                          const std::vector<RunInput>& inputs,
                          std::string* err,
                          const AppendCheck& alsoCheck = nullptr,
                          const AfterAppend& afterWrite = nullptr,
                          int* error = nullptr, int threads = 1);

}  // namespace trirec
