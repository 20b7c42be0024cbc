// Staged files are made with O_CREAT | O_EXCL under a name no other file
// has (a dot, the target's name, the process id and a count), in the
// target's own folder, so the rename at the commit stays on one file
// system and is atomic. They are not synced to disk: the promise is about
// what a run leaves when it ends, and the report beside them is not synced
// either; a sync per output would cost pipelines of thousands of families
// a disk flush each.
//
// The signal handler may run on any thread, so it only reads a fixed table
// of paths (no allocation) and takes the run's phase with one atomic
// exchange: either the commit starts, and the signal waits for its end,
// or the handler removes the staged files and the run ends.

#include "outputs/StagedFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace trirec {
namespace {

namespace fs = std::filesystem;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSlots = 32;       // staged files at once: a run has 7 at most
constexpr int kNameTries = 100;  // names tried before giving up

enum Phase : int { kIdle, kStaging, kCommitting, kEnding };

struct Slot {
  std::atomic<bool> used{false};
  char path[PATH_MAX + 1];
};

Slot slots[kSlots];
std::atomic<int> phase{kIdle};
std::atomic<int> heldSignal{0};
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];
bool installed[sizeof kSignals / sizeof kSignals[0]];
std::atomic<unsigned> nameCount{0};

void OnSignal(int signal) {
  int expected = kStaging;
  if (phase.compare_exchange_strong(expected, kEnding)) {
    for (Slot& slot : slots) {
      if (slot.used.load()) unlink(slot.path);
    }
  } else if (expected == kCommitting) {
    heldSignal.store(signal);
    return;
  } else if (expected == kEnding) {
    return;  // another thread is ending the run
  }
  // Delivered again as the handler returns, with the default action.
  ::signal(signal, SIG_DFL);
  raise(signal);
}

int TakeSlot(const std::string& path) {
  if (path.size() > PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (slots[i].used.load()) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].used.store(true);
    return i;
  }
  return -1;
}

void FreeSlot(int* slot) {
  if (*slot >= 0) slots[*slot].used.store(false);
  *slot = -1;
}

// A name beside target that no file has yet, for its kind ("new", "old").
std::string NameBeside(const std::string& target, const char* kind) {
  const fs::path path(target);
  std::string name = ".";
  name += path.filename().string();
  name += ".trirec-";
  name += std::to_string(getpid());
  name += '-';
  name += std::to_string(nameCount.fetch_add(1));
  name += '.';
  name += kind;
  return (path.parent_path() / name).string();
}

std::string Reason(int error) { return std::strerror(error); }

bool Fail(const std::string& message, int errorNumber, std::string* err,
          int* error) {
  *err = message + ": " + Reason(errorNumber);
  *error = errorNumber;
  return false;
}

}  // namespace

int DescriptorNamedBy(const std::string& path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const char* folder : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::size_t length = std::strlen(folder);
    if (path.compare(0, length, folder) != 0 || path.size() == length ||
        path.size() > length + 6) {
      continue;
    }
    int fd = 0;
    for (std::size_t i = length; i < path.size(); ++i) {
      if (path[i] < '0' || path[i] > '9') return -1;
      fd = fd * 10 + (path[i] - '0');
    }
    return fd;
  }
  return -1;
}

StagedFile::StagedFile(std::string target, std::string what, bool inPlace)
    : target_(std::move(target)), what_(std::move(what)), inPlace_(inPlace) {}

StagedFile::~StagedFile() {
  if (fd_ >= 0) close(fd_);
  if (!staged_.empty() && !committed_) unlink(staged_.c_str());
  FreeSlot(&slot_);
}

bool StagedFile::Open(std::string* err, int* error) {
  *error = 0;
  if (inPlace_) {
    const int named = DescriptorNamedBy(target_);
    fd_ = named >= 0 ? fcntl(named, F_DUPFD_CLOEXEC, 3)
                     : open(target_.c_str(),
                            O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
      return Fail(target_ + ": cannot open " + what_ + " for writing", errno,
                  err, error);
    }
    return true;
  }
  struct stat old {};
  targetExisted_ = stat(target_.c_str(), &old) == 0;
  for (int tries = 0; fd_ < 0; ++tries) {
    const std::string name = NameBeside(target_, "new");
    // In the handler's list before the file exists, so that no signal
    // finds a file it does not know of.
    slot_ = TakeSlot(name);
    if (slot_ < 0) {
      return Fail(target_ + ": cannot stage " + what_, ENAMETOOLONG, err,
                  error);
    }
    fd_ = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
               0666);
    if (fd_ >= 0) {
      staged_ = name;
      break;
    }
    const int failed = errno;
    FreeSlot(&slot_);
    if (failed != EEXIST || tries + 1 == kNameTries) {
      return Fail(target_ + ": cannot write " + what_ + " (a new file in its "
                  "folder)", failed, err, error);
    }
  }
  // The new file takes the old one's permissions, as a rewrite would.
  if (targetExisted_) fchmod(fd_, old.st_mode & 07777);
  return true;
}

bool StagedFile::Write(std::string_view text, std::string* err, int* error) {
  while (!text.empty()) {
    const ssize_t n = write(fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && inPlace_) {
      // A pipe without room yet: wait for the reader.
      fd_set writable;
      FD_ZERO(&writable);
      FD_SET(fd_, &writable);
      select(fd_ + 1, nullptr, &writable, nullptr, nullptr);
      continue;
    }
    if (n <= 0) {
      return Fail(target_ + ": writing " + what_ + " failed",
                  n < 0 ? errno : EIO, err, error);
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool StagedFile::Close(std::string* err, int* error) {
  const int result = close(fd_);
  fd_ = -1;
  if (result != 0 && errno != EINTR) {
    return Fail(target_ + ": writing " + what_ + " failed", errno, err, error);
  }
  return true;
}

bool StagedFile::Commit(std::string* err, int* error) {
  if (inPlace_) return true;
  if (targetExisted_) {
    // Kept by a second link, to be put back if a later step fails. A file
    // system without links still gets the rename, without the way back.
    for (int tries = 0; tries < kNameTries; ++tries) {
      const std::string name = NameBeside(target_, "old");
      if (link(target_.c_str(), name.c_str()) == 0) {
        kept_ = name;
        break;
      }
      if (errno != EEXIST) break;
    }
  }
  if (rename(staged_.c_str(), target_.c_str()) != 0) {
    const int failed = errno;
    if (!kept_.empty()) unlink(kept_.c_str());
    kept_.clear();
    return Fail(target_ + ": cannot put " + what_ + " in place", failed, err,
                error);
  }
  committed_ = true;
  FreeSlot(&slot_);
  return true;
}

bool StagedFile::RollBack(std::string* err) {
  if (!committed_) return true;
  bool restored = true;
  if (!kept_.empty()) {
    restored = rename(kept_.c_str(), target_.c_str()) == 0;
  } else if (!targetExisted_) {
    restored = unlink(target_.c_str()) == 0 || errno == ENOENT;
  }
  if (!restored) {
    *err = target_ + " could not be put back as it was: " + Reason(errno) +
           (kept_.empty() ? "" : "; the old file is " + kept_);
  }
  kept_.clear();
  committed_ = false;
  staged_.clear();
  return restored;
}

bool StagedFile::Discard(std::string* err) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (staged_.empty() || committed_) return true;
  const bool removed = unlink(staged_.c_str()) == 0 || errno == ENOENT;
  if (!removed) {
    *err = "the staged file " + staged_ + " could not be removed: " +
           Reason(errno) + "; remove it by hand";
  }
  staged_.clear();
  FreeSlot(&slot_);
  return removed;
}

void StagedFile::Settle() {
  if (!kept_.empty()) unlink(kept_.c_str());
  kept_.clear();
}

CommitSignals::CommitSignals() {
  heldSignal.store(0);
  phase.store(kStaging);
  struct sigaction handler {};
  handler.sa_handler = OnSignal;
  sigemptyset(&handler.sa_mask);
  for (const int s : kSignals) sigaddset(&handler.sa_mask, s);
  handler.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction now {};
    sigaction(kSignals[i], nullptr, &now);
    installed[i] = now.sa_handler != SIG_IGN;
    if (installed[i]) sigaction(kSignals[i], &handler, &previous[i]);
  }
}

CommitSignals::~CommitSignals() {
  if (holdToExit_ && phase.load() == kCommitting) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (installed[i]) sigaction(kSignals[i], &previous[i], nullptr);
  }
  phase.store(kIdle);
}

bool CommitSignals::BeginCommit() {
  int expected = kStaging;
  return phase.compare_exchange_strong(expected, kCommitting);
}

int CommitSignals::EndCommit() { return heldSignal.exchange(0); }

}  // namespace trirec
