#include "outputs/ReportFile.h"

#include <sys/stat.h>

#include "parallel/EachInParallel.h"

namespace trirec {
namespace {

// Input files looked at on one worker in a row.
constexpr std::size_t kFileLooksPerRun = 64;

}  // namespace

std::string SameFileMessage(const std::string& reportPath,
                            const RunInput& input) {
  return "-o " + reportPath + " is the same file as " + input.what + " " +
         input.path + "; appending the report would change that input; give "
         "another report path";
}

ReportAppend AppendReport(const std::string& path, std::string_view text,
                          const std::vector<RunInput>& inputs,
                          std::string* err, const AppendCheck& alsoCheck,
                          const AfterAppend& afterWrite, int* error,
                          int threads) {
  // A run may read thousands of files: they are looked at on the workers,
  // and the first in input order that is the report is named.
  const auto notAnInput = [&](const struct stat& report, std::string* why) {
    const FileIdentity opened{report.st_dev, report.st_ino, true};
    std::vector<char> same(inputs.size(), 0);
    // A look at a file is a few microseconds: dozens go to a worker.
    EachInParallel(
        threads, inputs.size(),
        [&](size_t i) { same[i] = IdentityOf(inputs[i].path) == opened; },
        kFileLooksPerRun);
    for (size_t i = 0; i < inputs.size(); ++i) {
      if (same[i]) {
        *why = SameFileMessage(path, inputs[i]);
        return false;
      }
    }
    return !alsoCheck || alsoCheck(report, why);
  };
  std::string reason;
  switch (AppendLocked(path, "the report", text, notAnInput, &reason,
                       afterWrite, error)) {
    case AppendOutcome::Appended:
      return ReportAppend::Appended;
    case AppendOutcome::Refused:
      *err = reason;
      return ReportAppend::IsAnInput;
    case AppendOutcome::Failed:
      break;
  }
  *err = reason;
  return ReportAppend::Failed;
}

}  // namespace trirec
