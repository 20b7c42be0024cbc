/*
 * Works out default thread and memory limits from what the system reports. The text of
 * /proc/self/cgroup names the process's groups; for each one the folders up to the mount are
 * visited, and the smallest memory limit and CPU quota found are gathered in one CgroupLimits. The
 * thread default then combines the quota with the CPU affinity, and the memory default combines
 * the group limit with the available memory and the address-space limit. A source that cannot be
 * read sets no limit.
 */
#include "base/MachineShare.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/LeadingInteger.h"

namespace trirec {

int DefaultWorkerThreads() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
    return std::max(1, CPU_COUNT(&cpus));
  }
  // Reached when the affinity call fails; hardware_concurrency may return 0 when it does not know,
  // hence the floor of 1.
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

namespace {

constexpr std::uint64_t kKiB = 1024;

// The first word of a file, or "" when it cannot be read.
std::string FirstWords(const std::string& path, std::string* second = nullptr) {
  std::ifstream file(path);
  std::string word;
  file >> word;
  if (second != nullptr) file >> *second;
  return word;
}

// The folders of a group and of every group above it, up to the mount.
std::vector<std::string> GroupAndAbove(const std::string& mount,
                                       std::string group) {
  std::vector<std::string> folders;
  while (!group.empty() && group.back() == '/') group.pop_back();
  // With mount "/m" and group "/a/b" this yields "/m/a/b", "/m/a" and "/m". The root group "/" has
  // become empty by now and yields the mount alone.
  while (true) {
    folders.push_back(mount + group);
    const std::size_t slash = group.rfind('/');
    if (group.empty() || slash == std::string::npos) break;
    group.erase(slash);
  }
  return folders;
}

bool HasController(const std::string& list, const std::string& name) {
  std::istringstream names(list);
  std::string one;
  // Compares whole names, so "cpu" is not found in "cpuset" or "cpuacct".
  while (std::getline(names, one, ',')) {
    if (one == name) return true;
  }
  return false;
}

// A figure that is not plain digits (v2's "max", v1's -1) sets no limit.
void ReadMemory(const std::string& folder, const char* file,
                CgroupLimits* limits) {
  std::uint64_t bytes = 0;
  // A missing file gives an empty word, which ReadDigits refuses, so the limit stays as it was.
  if (ReadDigits(FirstWords(folder + "/" + file), &bytes)) {
    limits->memoryBytes = std::min(limits->memoryBytes, bytes);
  }
}

void KeepSmallerQuota(std::uint64_t quota, std::uint64_t period,
                      CgroupLimits* limits) {
  if (period == 0) return;
  const double cpus =
      static_cast<double>(quota) / static_cast<double>(period);
  // Zero stands for no quota yet, so the first one is taken as it is. 150000 over 100000 gives 1.5
  // CPUs, and a parent's 200000 over 100000 then changes nothing.
  if (limits->cpus == 0 || cpus < limits->cpus) limits->cpus = cpus;
}

void ReadQuotaV2(const std::string& folder, CgroupLimits* limits) {
  std::string period;
  // cpu.max holds quota and period in one line; "max 100000" fails the digit test and sets no
  // quota.
  const std::string quota = FirstWords(folder + "/cpu.max", &period);
  std::uint64_t q = 0;
  std::uint64_t p = 0;
  if (ReadDigits(quota, &q) && ReadDigits(period, &p)) {
    KeepSmallerQuota(q, p, limits);
  }
}

void ReadQuotaV1(const std::string& folder, CgroupLimits* limits) {
  std::uint64_t q = 0;
  std::uint64_t p = 0;
  if (ReadDigits(FirstWords(folder + "/cpu.cfs_quota_us"), &q) &&
      ReadDigits(FirstWords(folder + "/cpu.cfs_period_us"), &p)) {
    KeepSmallerQuota(q, p, limits);
  }
}

// MemAvailable of /proc/meminfo, in bytes, or UINT64_MAX.
std::uint64_t AvailableBytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    std::istringstream fields(line);
    std::string name;
    std::uint64_t kib = 0;
    // The figure is in KiB: 2048 becomes 2097152 bytes.
    if (fields >> name >> kib && name == "MemAvailable:") return kib * kKiB;
  }
  return UINT64_MAX;
}

}  // namespace

CgroupLimits ReadCgroupLimits(const std::string& procCgroup,
                              const std::string& cgroupRoot) {
  CgroupLimits limits;
  std::istringstream lines(procCgroup);
  std::string line;
  // Each line: hierarchy id, controllers, the group's path. A group path
  // that the mount does not show (another namespace's) leaves the mount's
  // own files, which are the ones seen from here.
  while (std::getline(lines, line)) {
    // Only the first two colons split the line, so a group path may contain colons.
    // "4:cpu,cpuacct:/batch/job" gives controllers "cpu,cpuacct" and group "/batch/job".
    const std::size_t first = line.find(':');
    const std::size_t second =
        first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string group = line.substr(second + 1);
    // The version 2 hierarchy is the line with id 0 and no controllers, "0::/path". It may be
    // mounted at the root itself or, beside version 1 hierarchies, under "unified".
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      for (const char* mount : {"", "/unified"}) {
        for (const std::string& folder :
             GroupAndAbove(cgroupRoot + mount, group)) {
          ReadMemory(folder, "memory.max", &limits);
          ReadQuotaV2(folder, &limits);
        }
      }
      continue;
    }
    if (HasController(controllers, "memory")) {
      for (const std::string& folder :
           GroupAndAbove(cgroupRoot + "/memory", group)) {
        ReadMemory(folder, "memory.limit_in_bytes", &limits);
      }
    }
    if (HasController(controllers, "cpu")) {
      // The cpu controller may be mounted alone or jointly with cpuacct under either order of
      // names. Folders that do not exist add nothing, and reading one twice does not change the
      // minimum.
      for (const char* mount : {"/cpu", "/cpu,cpuacct", "/cpuacct,cpu"}) {
        for (const std::string& folder :
             GroupAndAbove(cgroupRoot + mount, group)) {
          ReadQuotaV1(folder, &limits);
        }
      }
    }
  }
  return limits;
}

CgroupLimits OwnCgroupLimits() {
  std::ifstream file("/proc/self/cgroup");
  std::ostringstream text;
  text << file.rdbuf();
  return ReadCgroupLimits(text.str(), "/sys/fs/cgroup");
}

int ThreadsFor(int affinityCpus, double quotaCpus) {
  int threads = std::max(1, affinityCpus);
  if (quotaCpus > 0) {
    // A quota of 2.5 allows 3 threads and one of 0.5 allows 1. The cap of 1e6 is applied before
    // the cast, so that a huge quota stays within an int.
    threads = std::min(threads, static_cast<int>(std::min(
                                    std::ceil(quotaCpus), 1e6)));
  }
  return std::max(1, threads);
}

int DefaultThreadCount() {
  return ThreadsFor(DefaultWorkerThreads(), OwnCgroupLimits().cpus);
}

std::uint64_t DefaultMemoryLimitBytes() {
  // Unknown figures are UINT64_MAX and so drop out of the minimum. With 8 GiB available, a group
  // limit of 4 GiB and an address-space limit of 6 GiB, the result is 4 GiB.
  std::uint64_t limit =
      std::min(AvailableBytes(), OwnCgroupLimits().memoryBytes);
  struct rlimit space {};
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
    limit = std::min<std::uint64_t>(limit, space.rlim_cur);
  }
  return limit;
}

}  // namespace trirec
