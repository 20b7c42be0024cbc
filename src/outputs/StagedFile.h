#pragma once
// A whole-file output (event table, recPhyloXML files, page, sweep files)
// written to a new file of its own beside its target, and only renamed
// over the target at the run's commit, so that the target is either as it
// was or whole. A target that is a device or an open descriptor
// (/dev/null, /dev/stdout) is written in place instead, and never removed.
//
// CommitSignals keeps the run-ending signals from leaving staged files
// behind: before the commit, one removes them and ends the run; from the
// commit's start to its end, one is held and reported after it.

#include <string>
#include <string_view>

namespace trirec {

// The descriptor a path names by number (/dev/stdout, /dev/stderr,
// /dev/fd/N, /proc/self/fd/N), or -1.
int DescriptorNamedBy(const std::string& path);

class StagedFile {
 public:
  // target: the path with its links followed; what: "the event table".
  StagedFile(std::string target, std::string what, bool inPlace);
  ~StagedFile();  // removes the staged file unless it was committed
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Each returns false on failure, with *err saying what failed and
  // *error the errno (0 when none applies).
  bool Open(std::string* err, int* error);
  bool Write(std::string_view text, std::string* err, int* error);
  bool Close(std::string* err, int* error);  // all written; not yet in place
  // Renames the staged file over the target, keeping the old target under
  // another name until Settle or RollBack.
  bool Commit(std::string* err, int* error);
  // After Commit: the old target back in its place; false, with *err
  // naming it, when the folder no longer allows it.
  bool RollBack(std::string* err);
  // Before Commit (or after RollBack): removes the staged file now; false,
  // with *err naming it, when the folder no longer lets it go.
  bool Discard(std::string* err);
  void Settle();    // after every Commit: the kept old target goes

  const std::string& target() const { return target_; }

 private:
  std::string target_;
  std::string what_;
  bool inPlace_;
  std::string staged_;  // the new file's path while it is ours to remove
  std::string kept_;    // the old target's other name during the commit
  bool targetExisted_ = false;
  bool committed_ = false;
  int fd_ = -1;
  int slot_ = -1;  // in the list the signal handler removes
};

// The run-ending signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) for the time
// staged files exist; one that the run was started ignoring stays ignored.
// One per run, made before the first staged file.
class CommitSignals {
 public:
  CommitSignals();
  ~CommitSignals();
  CommitSignals(const CommitSignals&) = delete;
  CommitSignals& operator=(const CommitSignals&) = delete;

  // From here to the end of this object's life a signal is held: the run
  // is past the point where it could undo the commit. False when a signal
  // has already begun to end the run (its handler removes the staged files).
  bool BeginCommit();
  // The signal that came since BeginCommit, or 0.
  int EndCommit();
  // For a process that ends right after the run: signals stay held to the
  // exit, so that one arriving after the commit cannot turn its status 0
  // into a kill.
  void HoldToExit() { holdToExit_ = true; }

 private:
  bool holdToExit_ = false;
};

}  // namespace trirec
