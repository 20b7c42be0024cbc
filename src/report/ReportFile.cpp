#include "report/ReportFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "report/EachInParallel.h"
#include "report/LockedAppend.h"

namespace trirec {
namespace {

namespace fs = std::filesystem;

// As many links as the system itself follows before it calls it a loop.
constexpr int kMaxLinks = 40;

// Input files looked at on one worker in a row.
constexpr std::size_t kFileLooksPerRun = 64;

std::string SystemReason(int error) { return std::strerror(error); }

// Follows path through every link to the name the report would really be
// written under. Fails on a loop and on a link that cannot be read.
bool FollowLinks(const std::string& path, std::string* resolved,
                 std::string* err) {
  fs::path current = path;
  for (int hops = 0;; ++hops) {
    struct stat status {};
    if (lstat(current.c_str(), &status) != 0) {
      if (errno == ENOENT) break;  // a new file: its folder is checked next
      *err = path + ": cannot write the report: " + SystemReason(errno);
      return false;
    }
    if (!S_ISLNK(status.st_mode)) break;
    if (hops == kMaxLinks) {
      *err = path + ": cannot write the report: too many levels of links "
                    "(a link loop)";
      return false;
    }
    std::error_code ec;
    const fs::path target = fs::read_symlink(current, ec);
    if (ec) {
      *err = path + ": cannot write the report: cannot read the link " +
             current.string() + ": " + ec.message();
      return false;
    }
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  *resolved = current.string();
  return true;
}

}  // namespace

bool CheckReportWritable(const std::string& path, std::string* err) {
  if (path.empty()) {
    *err = "the report path is empty; give one with -o";
    return false;
  }
  std::string target;
  if (!FollowLinks(path, &target, err)) return false;
  const std::string through =
      target == path ? "" : " (a link to " + target + ")";
  struct stat status {};
  if (stat(target.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      *err = path + ": cannot write the report: it is a directory" + through;
      return false;
    }
    // A FIFO or socket could block the run at its very end; a character
    // device such as /dev/null takes the report as it comes.
    if (!S_ISREG(status.st_mode) && !S_ISCHR(status.st_mode)) {
      *err = path + ": cannot write the report: it is not a regular file" +
             through;
      return false;
    }
    if (access(target.c_str(), W_OK) != 0) {
      *err = path + ": cannot write the report: " + SystemReason(errno);
      return false;
    }
    return true;
  }
  if (errno != ENOENT) {
    *err = path + ": cannot write the report: " + SystemReason(errno);
    return false;
  }
  // A new file: its folder must exist and take new files.
  fs::path folder = fs::path(target).parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    *err = path + ": cannot write the report: folder " + folder.string() +
           " does not exist" + through;
    return false;
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    *err = path + ": cannot write the report: " + SystemReason(errno);
    return false;
  }
  return true;
}

const RunInput* InputThatIsReport(const std::string& reportPath,
                                  const std::vector<RunInput>& inputs) {
  const FileIdentity report = IdentityOf(reportPath);
  if (!report.known) return nullptr;
  for (const RunInput& input : inputs) {
    if (IdentityOf(input.path) == report) return &input;
  }
  return nullptr;
}

std::string SameFileMessage(const std::string& reportPath,
                            const RunInput& input) {
  return "-o " + reportPath + " is the same file as " + input.what + " " +
         input.path + "; appending the report would change that input; give "
         "another report path";
}

ReportAppend AppendReport(const std::string& path, std::string_view text,
                          const std::vector<RunInput>& inputs,
                          std::string* err) {
  // A run may read thousands of files: they are looked at on the workers,
  // and the first in input order that is the report is named.
  const auto notAnInput = [&](const struct stat& report, std::string* why) {
    const FileIdentity opened{report.st_dev, report.st_ino, true};
    std::vector<char> same(inputs.size(), 0);
    // A look at a file is a few microseconds: dozens go to a worker.
    EachInParallel(
        inputs.size(),
        [&](size_t i) { same[i] = IdentityOf(inputs[i].path) == opened; },
        kFileLooksPerRun);
    for (size_t i = 0; i < inputs.size(); ++i) {
      if (same[i]) {
        *why = SameFileMessage(path, inputs[i]);
        return false;
      }
    }
    return true;
  };
  std::string reason;
  switch (AppendLocked(path, "the report", text, notAnInput, &reason)) {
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
