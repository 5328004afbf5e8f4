#pragma once
// The number of processors this process may use, for sizing pools of workers.
#include <filesystem>
#include <string_view>

namespace qx {

// The processors this process may run on: those of its affinity mask (sched_getaffinity,
// as taskset and cpusets narrow it), fewer where its control group's CPU quota allows fewer
// (cgroup v2 cpu.max, or v1 cpu.cfs_quota_us over cpu.cfs_period_us, on its group or any
// group above it; a fraction counts as a whole processor). At least 1.
int Processors();

// The processors the CPU quota of the control groups allows, 0 where none is set: for a
// process whose /proc/self/cgroup reads `membership`, with the groups mounted under root
// (/sys/fs/cgroup: the v2 groups there, the v1 cpu controller's under root/cpu or
// root/cpu,cpuacct).
int QuotaProcessors(std::string_view membership, const std::filesystem::path& root);

}  // namespace qx
