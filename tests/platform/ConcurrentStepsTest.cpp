// Steps made ahead on worker threads: use in order, the first error in step order, the
// look-ahead bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/ConcurrentSteps.h"

namespace qx {
namespace {

struct Failure {
  int makeFails = -1;      // make(k) raises "make k"
  int makeSlow = -1;       // make(k) sleeps before doing so, so later steps finish first
  int laterFails = -1;     // make(k) raises at once (a later error that must not win)
  int useFails = -1;       // use(k) raises "use k"
};

struct Record {
  std::mutex mutex;
  std::vector<int> used;
  std::vector<int> made;
  int furthestAhead = 0;  // largest (step made) - (steps used)
};

std::string RunSteps(int count, int workers, int lookahead, const Failure& f, Record& r) {
  auto make = [&](int k) {
    if (k == f.makeSlow) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    {
      std::lock_guard lock(r.mutex);
      r.made.push_back(k);
      r.furthestAhead = std::max(r.furthestAhead, k - int(r.used.size()));
    }
    if (k == f.makeFails) throw std::runtime_error("make " + std::to_string(k));
    if (k == f.laterFails) throw std::runtime_error("later " + std::to_string(k));
  };
  auto use = [&](int k) {
    if (k == f.useFails) throw std::runtime_error("use " + std::to_string(k));
    std::lock_guard lock(r.mutex);
    r.used.push_back(k);
  };
  try {
    RunStepsConcurrently(count, workers, lookahead, make, use);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

std::vector<int> Upto(int n) {
  std::vector<int> v;
  for (int k = 0; k < n; ++k) v.push_back(k);
  return v;
}

TEST(ConcurrentSteps, EveryStepMadeOnceAndUsedInOrder) {
  const struct {
    int count, workers, lookahead;
  } cases[] = {{0, 2, 4}, {1, 2, 4}, {2, 2, 4}, {28, 2, 6}, {28, 8, 3}, {13, 1, 1}, {40, 4, 40}};
  for (const auto& c : cases) {
    Record r;
    EXPECT_EQ(RunSteps(c.count, c.workers, c.lookahead, {}, r), "") << c.count;
    EXPECT_EQ(r.used, Upto(c.count)) << c.count << " steps, " << c.workers << " workers";
    std::sort(r.made.begin(), r.made.end());
    EXPECT_EQ(r.made, Upto(c.count)) << c.count;
    EXPECT_LE(r.furthestAhead, c.lookahead) << c.count;
  }
}

// The run's last steps, as many as its workers, tell how many workers run out of steps.
TEST(ConcurrentSteps, TheLastStepsKnowTheirSpareWorkers) {
  struct Case {
    int count, workers;
    std::vector<int> spare;
  };
  const Case cases[] = {
      {5, 2, {0, 0, 0, 1, 1}},
      {5, 3, {0, 0, 1, 2, 2}},
      {5, 1, {0, 0, 0, 0, 0}},
      {2, 8, {1, 1}},  // as many workers as steps
      {1, 4, {0}},
  };
  for (const Case& c : cases) {
    std::vector<int> spare(std::size_t(c.count), -1);
    RunStepsConcurrently(c.count, c.workers, c.count, [&](int k) { spare[std::size_t(k)] = SpareWorkers(); },
                         [](int) {});
    EXPECT_EQ(spare, c.spare) << c.count << " steps, " << c.workers << " workers";
  }
  EXPECT_EQ(SpareWorkers(), 0);
}

TEST(ConcurrentSteps, TheFirstErrorInStepOrderEndsTheRun) {
  const struct {
    const char* name;
    Failure failure;
    std::string error;
    int usedBefore;
  } cases[] = {
      {"first step fails", {0, -1, -1, -1}, "make 0", 0},
      {"middle step fails", {9, -1, -1, -1}, "make 9", 9},
      {"last step fails", {19, -1, -1, -1}, "make 19", 19},
      {"a slow failing step beats a later quick one", {5, 5, 7, -1}, "make 5", 5},
      {"a use fails", {-1, -1, -1, 4}, "use 4", 4},
      {"a use fails before a later make does", {-1, -1, 9, 6}, "use 6", 6},
  };
  for (const auto& c : cases) {
    Record r;
    EXPECT_EQ(RunSteps(20, 2, 6, c.failure, r), c.error) << c.name;
    EXPECT_EQ(r.used, Upto(c.usedBefore)) << c.name;
  }
}

}  // namespace
}  // namespace qx
