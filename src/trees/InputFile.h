#pragma once
// Reads an input file whole, refusing what is not a regular file (a device
// or FIFO would block or never end) and what is larger than a limit, both
// before reading a byte.

#include <sys/types.h>

#include <cstdint>
#include <limits>
#include <string>

namespace trirec {

inline constexpr std::uint64_t kNoSizeLimit =
    std::numeric_limits<std::uint64_t>::max();

// Which file a path named when it was read: two paths with the same identity
// are the same file, however they are spelled or linked.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool known = false;  // false until a file was found
  bool operator==(const FileIdentity& other) const {
    return known && other.known && device == other.device &&
           inode == other.inode;
  }
};

enum class ReadOutcome {
  Read,
  NotFound,    // cannot be opened (missing, no permission, a folder)
  NotRegular,  // a device, FIFO or socket
  TooLarge,    // larger than the limit
  ReadError,
};

// Reads the file at path into *content. On anything but Read fills *err
// with the path and the reason (for NotFound a generic one, which callers
// may word for what they were reading). *identity (may be null) is set whenever the
// file was found.
ReadOutcome ReadInputFile(const std::string& path, std::uint64_t maxBytes,
                          std::string* content, FileIdentity* identity,
                          std::string* err);

// The identity of the file a path names now (links followed); known is
// false when there is none.
FileIdentity IdentityOf(const std::string& path);

}  // namespace trirec
