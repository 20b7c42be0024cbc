/*
 * Takes the smaller of two readings, the memory that /proc/meminfo calls available and the soft
 * address-space limit of this process. A reading that cannot be had leaves the other one in force.
 */
#include "MemoryLimit.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "trees/InputFile.h"

namespace trirec {
namespace {

constexpr std::uint64_t kKiB = 1024;

// MemAvailable of /proc/meminfo, in bytes, or kNoSizeLimit.
std::uint64_t AvailableBytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    std::istringstream fields(line);
    std::string name;
    std::uint64_t kib = 0;
    // The line "MemAvailable: 2048 kB" gives 2048 * 1024 = 2097152 bytes. A line whose second
    // field is not a number fails the extraction and is passed over.
    if (fields >> name >> kib && name == "MemAvailable:") return kib * kKiB;
  }
  return kNoSizeLimit;
}

}  // namespace

std::uint64_t DefaultMemoryLimitBytes() {
  std::uint64_t limit = AvailableBytes();
  struct rlimit space {};
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
    limit = std::min<std::uint64_t>(limit, space.rlim_cur);
  }
  return limit;
}

}  // namespace trirec
