/*
 * Reads a whole input file into memory under a byte limit, and identifies files by device and
 * inode. The reader opens the path first and takes kind, size and identity from the open
 * descriptor, so they describe the very file whose bytes follow. Folders and special files are
 * turned away before a byte is read. The limit is applied to the reported size, then again to the
 * bytes as they arrive.
 */
#include "trees/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/MemoryBudget.h"

namespace trirec {
namespace {

constexpr size_t kReadChunk = size_t{1} << 20;

// Expects a mode that is neither a folder nor a regular file; the caller has sorted those out.
const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

// stat follows symbolic links, so a link and its target give the same identity. An empty path or
// failed stat gives a default one.
FileIdentity IdentityOf(const std::string& path) {
  struct stat status {};
  if (path.empty() || stat(path.c_str(), &status) != 0) return {};
  return {status.st_dev, status.st_ino, true};
}

ReadOutcome ReadInputFile(const std::string& path, std::uint64_t maxBytes,
                          std::string* content, FileIdentity* identity,
                          std::string* err) {
  if (path.empty()) {
    *err = "an empty path names no file";
    return ReadOutcome::NotFound;
  }
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *err = path + ": cannot open the file for reading";
    return ReadOutcome::NotFound;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    *err = path + ": cannot open the file for reading: " + std::strerror(errno);
    close(fd);
    return ReadOutcome::NotFound;
  }
  // Set before the checks below, so a refused file still has its identity reported.
  if (identity != nullptr) *identity = {status.st_dev, status.st_ino, true};
  if (S_ISDIR(status.st_mode)) {
    *err = path + ": is a folder, not a file";
    close(fd);
    return ReadOutcome::NotFound;
  }
  if (!S_ISREG(status.st_mode)) {
    *err = path + ": is " + KindOf(status.st_mode) +
           ", not a regular file; give a file";
    close(fd);
    return ReadOutcome::NotRegular;
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size > maxBytes) {
    *err = RunMemoryBudget().Refuse(
        path + ": the file has " + std::to_string(size) +
        " bytes, more than the memory limit of " + std::to_string(maxBytes) +
        " bytes (see -maxmem)");
    close(fd);
    return ReadOutcome::TooLarge;
  }
  // Earlier failures leave the caller's content as it was; from here on, a failure can leave part
  // of the file in it.
  content->clear();
  content->reserve(static_cast<size_t>(size));
  // The size is only a hint: a file that grows while it is read is still
  // held to the limit. The buffer fits the file with room to see it end,
  // so that reading a small file does not clear and map a whole chunk.
  std::string chunk(
      static_cast<size_t>(std::min<std::uint64_t>(kReadChunk, size + 4096)),
      '\0');
  for (;;) {
    const ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n < 0) {
      // A signal came before any data; nothing was lost, so read again.
      if (errno == EINTR) continue;
      *err = path + ": the file could not be read: " + std::strerror(errno);
      close(fd);
      return ReadOutcome::ReadError;
    }
    if (n == 0) break;
    // Checked before appending: with a limit of 10 and 8 bytes held, 2 more pass and 3 are
    // refused.
    if (content->size() + static_cast<size_t>(n) > maxBytes) {
      *err = RunMemoryBudget().Refuse(
          path + ": the file is larger than the memory limit of " +
          std::to_string(maxBytes) + " bytes (see -maxmem)");
      close(fd);
      return ReadOutcome::TooLarge;
    }
    content->append(chunk.data(), static_cast<size_t>(n));
  }
  close(fd);
  return ReadOutcome::Read;
}

}  // namespace trirec
