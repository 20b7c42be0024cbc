// The lock is flock on the open descriptor, taken before the size is read,
// so the size to cut back to is the end of the last whole append, and a
// roll-back removes this run's bytes only. The file is opened without
// blocking, so a FIFO in its place is refused instead of waiting for a
// reader. SIGINT, SIGTERM, SIGHUP and SIGQUIT are blocked from the lock to
// the unlock: one that arrives meanwhile ends the run right after, with the
// file whole. SIGXFSZ is ignored meanwhile, so a file-size limit becomes a
// failed write that is rolled back instead of a kill that leaves a fragment.

#include "outputs/LockedAppend.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trirec {
namespace {

std::string Reason(int error) { return std::strerror(error); }

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Holds the run-ending signals and ignores SIGXFSZ while it lives.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, s);
    pthread_sigmask(SIG_BLOCK, &held, &previousMask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previousXfsz_);
  }
  ~HeldSignals() {
    sigaction(SIGXFSZ, &previousXfsz_, nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t previousMask_;
  struct sigaction previousXfsz_ {};
};

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, so that a late write error (some network file systems
  // report one only here) still counts; returns errno or 0.
  int Close() {
    const int result = close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Writes all of text; returns 0 or the errno of the write that failed.
int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

AppendOutcome AppendLocked(const std::string& path, const std::string& what,
                           std::string_view text,
                           const AppendCheck& beforeWrite, std::string* err,
                           const AfterAppend& afterWrite, int* errorOut) {
  int ignored = 0;
  int& failedWith = errorOut != nullptr ? *errorOut : ignored;
  failedWith = 0;
  Descriptor file(open(path.c_str(),
                       O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC |
                           O_NOCTTY,
                       0666));
  if (file.get() < 0) {
    const int error = errno;
    failedWith = error;
    *err = path + ": cannot open " + what + " for appending: " +
           (error == ENXIO ? std::string("it is a FIFO with no reader")
                           : Reason(error));
    return AppendOutcome::Failed;
  }
  struct stat status {};
  if (fstat(file.get(), &status) != 0) {
    *err = path + ": cannot open " + what + " for appending: " + Reason(errno);
    return AppendOutcome::Failed;
  }
  // A character device (/dev/null, a terminal) takes the text as it comes;
  // a FIFO or socket could block and cannot be rolled back.
  if (!S_ISREG(status.st_mode) && !S_ISCHR(status.st_mode)) {
    *err = path + ": cannot append " + what + " to it: it is " +
           KindOf(status.st_mode) + ", not a regular file";
    return AppendOutcome::Failed;
  }
  while (flock(file.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      *err = path + ": cannot lock the file for appending " + what + ": " + Reason(errno);
      return AppendOutcome::Failed;
    }
  }
  const HeldSignals held;
  if (fstat(file.get(), &status) != 0) {
    *err = path + ": cannot read the file's size: " + Reason(errno);
    return AppendOutcome::Failed;
  }
  if (beforeWrite && !beforeWrite(status, err)) return AppendOutcome::Refused;
  const off_t oldSize = status.st_size;
  int error = WriteAll(file.get(), text);
  if (error != 0) {
    failedWith = error;
    // Still under the lock: everything past oldSize is this run's.
    const bool restored = ftruncate(file.get(), oldSize) == 0;
    *err = path + ": writing " + what + " failed: " + Reason(error) +
           (restored ? "; the file is as it was"
                     : "; cutting it back also failed: " + Reason(errno));
    return AppendOutcome::Failed;
  }
  if (afterWrite && !afterWrite(err)) {
    if (ftruncate(file.get(), oldSize) != 0) {
      *err += "; cutting " + path + " back also failed: " + Reason(errno);
    }
    return AppendOutcome::Failed;
  }
  // Closing releases the lock.
  error = file.Close();
  if (error != 0) {
    *err = path + ": writing " + what + " may have failed: " + Reason(error);
    return AppendOutcome::Failed;
  }
  return AppendOutcome::Appended;
}

}  // namespace trirec
