#include "platform/Processors.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace qx {

namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Processors for quota microseconds per period, rounded up; 0 for no quota.
int ForQuota(double quota, double period) {
  if (!(quota > 0) || !(period > 0)) return 0;
  return std::max(1, int(std::min(std::ceil(quota / period), 1e6)));
}

// A v2 cpu.max: "max PERIOD" or "QUOTA PERIOD".
int FromCpuMax(const std::string& text) {
  std::istringstream in(text);
  std::string quota;
  double period = 0;
  if (!(in >> quota >> period) || quota == "max") return 0;
  try {
    return ForQuota(std::stod(quota), period);
  } catch (const std::exception&) {
    return 0;
  }
}

// A v1 cpu controller's folder: cpu.cfs_quota_us (-1 for none) over cpu.cfs_period_us.
int FromCfs(const std::filesystem::path& folder) {
  std::istringstream quotaText(ReadFile(folder / "cpu.cfs_quota_us"));
  std::istringstream periodText(ReadFile(folder / "cpu.cfs_period_us"));
  double quota = 0, period = 0;
  if (!(quotaText >> quota) || !(periodText >> period)) return 0;
  return ForQuota(quota, period);
}

// The least non-zero quota, as quotaOf reads it, of the mount and of the groups down from it
// to the group at `group`; 0 where none is set. A group path that the mount does not show (a
// process that sees its own group as the root) reads the mount alone.
template <class QuotaOf>
int LeastDownward(const std::filesystem::path& mount, std::string_view group, const QuotaOf& quotaOf) {
  std::filesystem::path steps = std::filesystem::path(group).relative_path().lexically_normal();
  std::error_code error;
  if (steps.empty() || *steps.begin() == ".." || !std::filesystem::is_directory(mount / steps, error)) {
    steps.clear();
  }
  int least = 0;
  auto take = [&](const std::filesystem::path& at) {
    const int here = quotaOf(at);
    if (here > 0 && (least == 0 || here < least)) least = here;
  };
  std::filesystem::path at = mount;
  take(at);
  for (const std::filesystem::path& step : steps) {
    if (step.empty() || step == ".") continue;
    at /= step;
    take(at);
  }
  return least;
}

// Whether a comma-separated controller list holds name.
bool Holds(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (list.substr(0, comma) == name) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

int QuotaProcessors(std::string_view membership, const std::filesystem::path& root) {
  int least = 0;
  auto take = [&](int n) {
    if (n > 0 && (least == 0 || n < least)) least = n;
  };
  // Lines "ID:CONTROLLERS:PATH"; the v2 group is the one of ID 0 with no controllers.
  while (!membership.empty()) {
    const std::size_t end = membership.find('\n');
    const std::string_view line = membership.substr(0, end);
    membership.remove_prefix(end == std::string_view::npos ? membership.size() : end + 1);
    const std::size_t a = line.find(':');
    const std::size_t b = a == std::string_view::npos ? a : line.find(':', a + 1);
    if (b == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(a + 1, b - a - 1);
    const std::string_view group = line.substr(b + 1);
    std::error_code error;
    if (line.substr(0, a) == "0" && controllers.empty()) {
      take(LeastDownward(root, group, [](const std::filesystem::path& at) { return FromCpuMax(ReadFile(at / "cpu.max")); }));
    } else if (Holds(controllers, "cpu")) {
      for (const char* folder : {"cpu", "cpu,cpuacct", "cpuacct,cpu"}) {
        if (std::filesystem::is_directory(root / folder, error)) {
          take(LeastDownward(root / folder, group, FromCfs));
          break;
        }
      }
    }
  }
  return least;
}

int Processors() {
  int count = 0;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
  if (count <= 0) count = int(std::thread::hardware_concurrency());
  const int quota = QuotaProcessors(ReadFile("/proc/self/cgroup"), "/sys/fs/cgroup");
  if (quota > 0) count = std::min(count, quota);
  return std::max(1, count);
}

}  // namespace qx
