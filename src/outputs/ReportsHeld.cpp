/*
 * Counts the reports already in a file by scanning it in fixed-size chunks for the line that
 * starts each summary, then words that count as a note for the user. The count is taken when the
 * note is built, so build it before the append, or the run's own report is counted too. A negative
 * count means there is nothing to say and gives an empty note.
 */
#include "outputs/ReportsHeld.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace trirec {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;

// "second" for 2 up to "twentieth" for 20; "report number N" beyond.
std::string AppendedOrdinal(std::int64_t n) {
  static constexpr const char* kWords[] = {
      "second",     "third",      "fourth",     "fifth",     "sixth",
      "seventh",    "eighth",     "ninth",      "tenth",     "eleventh",
      "twelfth",    "thirteenth", "fourteenth", "fifteenth", "sixteenth",
      "seventeenth", "eighteenth", "nineteenth", "twentieth"};
  if (n == 8 || n == 11) return std::string("an ") + kWords[n - 2];
  if (n >= 2 && n <= 20) return std::string("a ") + kWords[n - 2];
  return "report number " + std::to_string(n);
}

}  // namespace

std::int64_t CountReportsHeld(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a named pipe that has no writer; the fstat check
  // then turns such a path away.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size == 0) {
    close(fd);
    return -1;
  }
  // A summary line begins the file or follows a line end; the chunk keeps
  // the last bytes of the one before, so a line cut between chunks counts.
  std::string needle(1, '\n');
  needle += kReportSummaryStart;
  std::vector<char> buffer(needle.size() + kChunk);
  // Stands in for a line end before the file, so a summary on its very first line matches.
  buffer[0] = '\n';
  std::size_t kept = 1;
  std::int64_t count = 0;
  for (;;) {
    const ssize_t n = read(fd, buffer.data() + kept, kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return -1;
    }
    if (n == 0) break;
    const std::string_view text(buffer.data(), kept + static_cast<std::size_t>(n));
    for (std::size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + 1)) {
      ++count;
    }
    // One byte short of the needle, so a match already counted cannot be found again. After a
    // short read the two ranges can overlap, hence memmove.
    kept = std::min(text.size(), needle.size() - 1);
    std::memmove(buffer.data(), text.data() + text.size() - kept, kept);
  }
  close(fd);
  return count;
}

std::string ReportsHeldNote(const std::string& path) {
  const std::int64_t count = CountReportsHeld(path);
  if (count < 0) return "";
  if (count == 0) {
    return path + " already held text but no report; this run appended its "
                  "report after that text";
  }
  return path + " already held " + std::to_string(count) +
         (count == 1 ? " report" : " reports") + "; this run appended " +
         AppendedOrdinal(count + 1);
}

}  // namespace trirec
