// Steps made on worker threads that speak through Ui(): what each step says is shown on the
// calling thread just before its use, so the order is that of the plain run.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Interaction.h"
#include "platform/StepMessages.h"

namespace qx {
namespace {

// Records everything shown, in one list, and the thread it was shown on.
class Log : public ScriptedInteraction {
 public:
  void ShowError(const std::string& t) override { Add("error " + t); }
  void ShowMessage(const std::string& t) override { Add("message " + t); }
  void ReportError(const std::string& t) override { Add("report " + t); }
  void Add(const std::string& line) {
    lines.push_back(line);
    if (std::this_thread::get_id() != caller) offThread = true;
  }
  std::vector<std::string> lines;
  std::thread::id caller = std::this_thread::get_id();
  bool offThread = false;
};

TEST(StepMessages, WhatAStepSaysIsShownOnTheCallingThreadBeforeItsUse) {
  const struct {
    const char* name;
    int failing;  // make(k) raises after speaking; -1 none
    std::vector<std::string> expected;
    std::string error;
  } cases[] = {
      {"no failure", -1,
       {"message 0", "use 0", "message 1", "error 1", "use 1", "message 2", "use 2", "message 3",
        "use 3"},
       ""},
      {"step 2 fails after speaking", 2,
       {"message 0", "use 0", "message 1", "error 1", "use 1", "message 2"},
       "make 2"},
  };
  for (const auto& c : cases) {
    Log log;
    auto make = [&](int k) {
      // Later steps finish first, so holding is what puts them in order.
      std::this_thread::sleep_for(std::chrono::milliseconds(4 * (4 - k)));
      Ui().ShowMessage(std::to_string(k));
      if (k == 1) Ui().ShowError("1");
      if (k == c.failing) throw std::runtime_error("make " + std::to_string(k));
      EXPECT_FALSE(Ui().SaveDialog({"", "", ""}));  // a worker cannot ask
    };
    auto use = [&](int k) { log.Add("use " + std::to_string(k)); };
    std::string error;
    try {
      RunStepsShowingInOrder(4, 3, 4, make, use);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(log.lines, c.expected) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_FALSE(log.offThread) << c.name;
    EXPECT_EQ(&Ui(), &log) << c.name;  // restored
    EXPECT_TRUE(log.saveRequests.empty()) << c.name;
  }
}

TEST(StepMessages, TheCallingThreadsOwnCallsGoStraightThrough) {
  Log log;
  log.saveAnswers.push_back("x.bmp");
  auto use = [&](int k) {
    Ui().ReportError("use " + std::to_string(k));
    EXPECT_EQ(Ui().SaveDialog({"", "", ""}), std::optional<std::string>("x.bmp"));
  };
  RunStepsShowingInOrder(1, 2, 2, [](int) {}, use);
  EXPECT_EQ(log.lines, std::vector<std::string>{"report use 0"});
}

}  // namespace
}  // namespace qx
