// What of the machine a run takes by default: control group limits read
// from files laid out as the kernel shows them, and the CPUs of the
// process's affinity.

#include "base/MachineShare.h"

#include <sched.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "parallel/ParallelFor.h"

namespace trirec {
namespace {

namespace fs = std::filesystem;
using testing::ScopedTempDir;
using testing::WriteFile;

// One control group layout and the limits expected from it. procCgroup is the text a process would
// read as its own group list, and the file paths are relative to the temporary directory that
// stands for the mount. An expected UINT64_MAX for memory or 0 for cpus means that no limit was
// found.
struct CgroupCase {
  const char* name;
  const char* procCgroup;
  // Files under the mount, path and first line.
  std::vector<std::pair<std::string, std::string>> files;
  std::uint64_t memoryBytes;
  double cpus;
};

// CPUs are quota over period, so "200000 100000" gives 2.0. A limit holds for all groups below it:
// with the leaf at "max", the parent's 52428800 bytes and the mount's 150000/100000 = 1.5 CPUs are
// what count.
TEST(MachineShare, ReadsBothControlGroupVersionsAndTheSmallestAbove) {
  const std::vector<CgroupCase> cases = {
      {"v2 leaf limits", "0::/job/step\n",
       {{"job/step/memory.max", "1073741824\n"},
        {"job/step/cpu.max", "200000 100000\n"}},
       1073741824, 2.0},
      {"v2 parent smaller, leaf unlimited", "0::/job/step\n",
       {{"job/step/memory.max", "max\n"},
        {"job/memory.max", "52428800\n"},
        {"job/step/cpu.max", "max 100000\n"},
        {"cpu.max", "150000 100000\n"}},
       52428800, 1.5},
      {"v2 group not visible here: the mount's own files", "0::/elsewhere\n",
       {{"memory.max", "1000\n"}}, 1000, 0},
      {"v2 on the unified mount of a hybrid layout",
       "1:name=systemd:/\n0::/a\n", {{"unified/a/memory.max", "4096\n"}},
       4096, 0},
      {"v1 memory and cpu,cpuacct",
       "4:memory:/docker/x\n2:cpu,cpuacct:/docker/x\n",
       {{"memory/docker/x/memory.limit_in_bytes", "268435456\n"},
        {"memory/memory.limit_in_bytes", "9223372036854771712\n"},
        {"cpu,cpuacct/docker/x/cpu.cfs_quota_us", "50000\n"},
        {"cpu,cpuacct/docker/x/cpu.cfs_period_us", "100000\n"}},
       268435456, 0.5},
      {"v1 no quota", "3:cpu:/\n",
       {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
       UINT64_MAX, 0},
      {"nothing readable, odd lines", "garbage\n\n7:memory\n0::/\n", {},
       UINT64_MAX, 0},
      {"malformed values ignored", "0::/\n",
       {{"memory.max", "12abc\n"}, {"cpu.max", "100000 0\n"}}, UINT64_MAX, 0},
  };
  for (const CgroupCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedTempDir dir;
    for (const auto& [path, text] : c.files) {
      // The group's directories must exist before the file is written; a second file in the same
      // group finds them already there, which is no error.
      fs::create_directories((dir.path() / path).parent_path());
      WriteFile(dir.path() / path, text);
    }
    const CgroupLimits limits = ReadCgroupLimits(c.procCgroup, dir.path());
    EXPECT_EQ(limits.memoryBytes, c.memoryBytes);
    EXPECT_DOUBLE_EQ(limits.cpus, c.cpus);
  }
}

// A quota of 0 means no cap, so 15 CPUs stay 15. A fraction rounds up, 1.5 to 2 and 0.25 to 1, and
// an affinity of 0 still gives one thread. The quota 1e30 is beyond the range of int, and the
// affinity of 4 must win.
TEST(MachineShare, ThreadsAreTheAffinityCappedByTheQuotaRoundedUp) {
  struct Case {
    int affinity;
    double quota;
    int threads;
  };
  for (const Case& c : {Case{15, 0, 15}, Case{15, 2, 2}, Case{15, 1.5, 2},
                        Case{15, 0.25, 1}, Case{2, 8, 2}, Case{0, 0, 1},
                        Case{4, 1e30, 4}}) {
    EXPECT_EQ(ThreadsFor(c.affinity, c.quota), c.threads)
        << c.affinity << " CPUs, quota " << c.quota;
  }
}

// As under taskset -c 0-1: the default is the two CPUs, not the machine's.
TEST(MachineShare, DefaultThreadsFollowTheAffinity) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  if (CPU_COUNT(&before) < 2) GTEST_SKIP() << "fewer than two CPUs here";
  cpu_set_t two;
  CPU_ZERO(&two);
  // Takes the first two CPUs this process may use, not simply 0 and 1: from an allowed set of 4, 5
  // and 6 it picks 4 and 5.
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  // Both counts are read while the mask is narrow, and the old mask is put back before any check,
  // so that later tests in this process get all their CPUs again.
  const int threads = DefaultThreadCount();
  const int workers = DefaultWorkerThreads();
  sched_setaffinity(0, sizeof before, &before);
  // The worker default must be exactly the two CPUs; the thread count is only held between 1 and
  // 2.
  EXPECT_EQ(workers, 2);
  EXPECT_LE(threads, 2);
  EXPECT_GE(threads, 1);
}

TEST(MachineShare, DefaultMemoryIsNoMoreThanWhatIsAvailable) {
  const std::uint64_t limit = DefaultMemoryLimitBytes();
  EXPECT_GT(limit, std::uint64_t{0});
  // Without a control group limit the right side is UINT64_MAX and this check holds for any value.
  EXPECT_LE(limit, OwnCgroupLimits().memoryBytes);
}

}  // namespace
}  // namespace trirec
