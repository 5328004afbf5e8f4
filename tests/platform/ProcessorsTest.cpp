// The processors a process may use: its affinity, and its control groups' CPU quota.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/Processors.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

// The expected count comes from the machine's own mask and quota, so the test also holds inside a
// container with a CPU limit.
TEST(Processors, CountsTheAffinityMask) {
  cpu_set_t set;
  // Asserted because the mask is used below; the call fails if the kernel's mask does not fit in a
  // cpu_set_t.
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  std::ifstream file("/proc/self/cgroup");
  const std::string membership((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const int quota = QuotaProcessors(membership, "/sys/fs/cgroup");
  EXPECT_EQ(Processors(), quota > 0 ? std::min(CPU_COUNT(&set), quota) : CPU_COUNT(&set));
  // Narrowed to one processor, the process may use one.
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int i = 0; i < CPU_SETSIZE; ++i) {
    if (CPU_ISSET(i, &set)) {
      CPU_SET(i, &one);
      break;
    }
  }
  // Process id 0 means the calling thread. Any quota counts as at least one processor, so the
  // result is 1 whatever the limit.
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(Processors(), 1);
  // Restores the full mask, or later tests on this thread would stay on one processor.
  ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
}

TEST(Processors, TheLeastQuotaOfTheGroupAndTheGroupsAboveIt) {
  struct Case {
    const char* name;
    const char* membership;                          // /proc/self/cgroup
    std::vector<std::pair<const char*, const char*>> files;  // under the mount root
    int expected;
  };
  // The expected value is quota divided by period, rounded up, with 0 for no limit: 250000/100000
  // gives 3 and 20000/100000 gives 1. Where several levels have a quota the smallest wins, so 4
  // above 100000/50000 gives 2. A zero period must not be divided by, "cpuacct" must not be taken
  // for "cpu", and a path with ".." stays at the mount root.
  const Case cases[] = {
      {"v2 without quota", "0::/job\n", {{"job/cpu.max", "max 100000\n"}}, 0},
      {"v2 quota of 2.5 rounds up", "0::/job\n", {{"job/cpu.max", "250000 100000\n"}}, 3},
      {"v2 quota below one processor", "0::/job\n", {{"job/cpu.max", "20000 100000\n"}}, 1},
      {"v2 parent's quota caps its child", "0::/a/b\n",
       {{"a/cpu.max", "200000 100000\n"}, {"a/b/cpu.max", "max 100000\n"}}, 2},
      {"v2 child's smaller quota", "0::/a/b\n",
       {{"a/cpu.max", "400000 100000\n"}, {"a/b/cpu.max", "100000 50000\n"}}, 2},
      {"v2 group not shown: the mount's own", "0::/elsewhere\n", {{"cpu.max", "300000 100000\n"}}, 3},
      {"v1 cpu,cpuacct quota", "4:memory:/x\n3:cpu,cpuacct:/job\n0::/\n",
       {{"cpu,cpuacct/job/cpu.cfs_quota_us", "150000\n"}, {"cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
       2},
      {"v1 cpu without quota", "1:cpu:/\n",
       {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}}, 0},
      {"v1 cpuacct alone holds no quota", "2:cpuacct:/job\n",
       {{"cpuacct/job/cpu.cfs_quota_us", "100000\n"}, {"cpuacct/job/cpu.cfs_period_us", "100000\n"}}, 0},
      {"damaged files", "0::/job\n", {{"job/cpu.max", "lots 0\n"}}, 0},
      {"no membership", "", {{"cpu.max", "100000 100000\n"}}, 0},
      {"a group path climbing out", "0::/../..\n", {{"cpu.max", "100000 100000\n"}}, 1},
  };
  const fs::path base = fs::path(::testing::TempDir()) / "processors_test";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from an empty tree, since a quota file left by the previous one could
    // change the result.
    fs::remove_all(base);
    fs::create_directories(base);
    for (const auto& [file, text] : c.files) {
      fs::create_directories((base / file).parent_path());
      // The temporary stream closes at the end of the statement, so the text is on file before it
      // is read.
      std::ofstream(base / file) << text;
    }
    EXPECT_EQ(QuotaProcessors(c.membership, base), c.expected);
  }
  fs::remove_all(base);
}

}  // namespace
}  // namespace qx
