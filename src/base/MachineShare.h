#pragma once
// What of the machine this process may use: the CPUs it may run on and the
// memory it may have, as CPU affinity (taskset, batch schedulers), the
// control group (containers, systemd, Slurm), the address-space limit
// (ulimit -v) and the memory available now set them.

#include <cstdint>
#include <string>

namespace trirec {

// The CPUs this process may run on (its affinity, as taskset and batch
// schedulers set it), at least 1.
int DefaultWorkerThreads();

// The limits a control group sets, from its files under the control group
// mount(s) at cgroupRoot; procCgroup is the text of /proc/self/cgroup.
// Both versions are read: v2's memory.max and cpu.max, v1's
// memory.limit_in_bytes and cpu.cfs_quota_us / cpu.cfs_period_us, in the
// process's own group and every group above it (the smallest holds).
struct CgroupLimits {
  std::uint64_t memoryBytes = UINT64_MAX;  // UINT64_MAX: no limit found
  double cpus = 0;                         // 0: no quota found
};
CgroupLimits ReadCgroupLimits(const std::string& procCgroup,
                              const std::string& cgroupRoot);
// The same for this process, from /proc/self/cgroup and /sys/fs/cgroup.
CgroupLimits OwnCgroupLimits();

// Threads a run uses by default: the CPUs it may run on
// (DefaultWorkerThreads), no more than the control group's CPU quota
// rounded up, at least 1.
int DefaultThreadCount();
int ThreadsFor(int affinityCpus, double quotaCpus);

// The memory a run may use by default: the smallest of the address-space
// limit, the control group's memory limit and MemAvailable of
// /proc/meminfo; UINT64_MAX when none is known.
std::uint64_t DefaultMemoryLimitBytes();

}  // namespace trirec
