/*
 * Tests the event, the clock and the Synchronizer, which lets worker threads run calls on the UI
 * thread. A worker's call is queued and the worker blocks until the owning thread runs it, through
 * ProcessPending or while inside WaitFor. The owning thread must therefore keep processing until
 * its workers are done, and join them only then. Destroying the Synchronizer ends waiting calls
 * with an exception in their workers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Threads.h"

namespace qx {
namespace {

TEST(AutoResetEvent, ReleasesOneWaitThenResets) {
  AutoResetEvent e;
  // A timeout of 0 asks for the state without blocking.
  EXPECT_FALSE(e.Wait(0));
  e.Set();
  e.Set();  // setting twice still releases one wait
  EXPECT_TRUE(e.Wait(0));
  EXPECT_FALSE(e.Wait(0));
  AutoResetEvent initially(true);
  initially.Reset();
  EXPECT_FALSE(initially.Wait(0));
}

TEST(AutoResetEvent, WakesAWaitingThread) {
  AutoResetEvent e;
  std::atomic<bool> woke{false};
  // -1 waits without a limit. The event remembers a Set that comes before the Wait, so the thread
  // wakes whichever happens first.
  std::thread t([&] { woke = e.Wait(-1); });
  e.Set();
  t.join();
  EXPECT_TRUE(woke);
  EXPECT_FALSE(e.Wait(0));  // consumed by the waiter
}

TEST(TimeGetTime, NeverRunsBackwards) {
  std::uint32_t a = TimeGetTime();
  SleepMs(2);
  std::uint32_t b = TimeGetTime();
  // The unsigned difference stays right when the 32-bit counter wraps: from 0xFFFFFFFF to 1 it is
  // 2. Read as signed, a step backwards would be negative.
  EXPECT_GE(std::int32_t(b - a), 1);
}

TEST(Synchronizer, RunsWorkerCallsOnTheUiThreadInOrder) {
  Synchronizer sync;
  const auto ui = std::this_thread::get_id();
  std::vector<int> order;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i)
      sync.Synchronize([&, i] {
        EXPECT_EQ(std::this_thread::get_id(), ui);
        order.push_back(i);  // only the UI thread touches it
      });
    finished = true;
  });
  // Runs the queued calls while it waits. Joining the worker first would hang, as it blocks in
  // Synchronize until this thread runs its call.
  EXPECT_TRUE(sync.WaitFor([&] { return finished.load(); }));
  worker.join();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[std::size_t(i)], i);
  EXPECT_FALSE(sync.HasPending());
}

TEST(Synchronizer, WorkerBlocksUntilTheCallHasRun) {
  Synchronizer sync;
  int value = 0;
  std::atomic<int> seen{-1};
  std::thread worker([&] {
    sync.Synchronize([&] { value = 42; });
    seen = value;  // the call has run by now
  });
  // Nothing runs until the UI thread processes the queue.
  while (!sync.HasPending()) SleepMs(0);
  // The call is queued but has not run, so the worker is still blocked before its assignment to
  // seen.
  EXPECT_EQ(seen.load(), -1);
  EXPECT_TRUE(sync.ProcessPending());
  worker.join();
  EXPECT_EQ(seen.load(), 42);
  EXPECT_FALSE(sync.ProcessPending());
}

TEST(Synchronizer, CallOnTheUiThreadRunsAtOnce) {
  Synchronizer sync;
  bool ran = false;
  // Run directly, since a UI thread that queued a call to itself would wait for ever.
  sync.Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(sync.IsUiThread());
}

TEST(Synchronizer, ErrorOfTheCallIsRaisedInTheWorker) {
  Synchronizer sync;
  std::string caught;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    try {
      // Thrown on the UI thread inside WaitFor, then carried over to the worker with its type
      // intact, so the worker's own handler catches it.
      sync.Synchronize([] { throw EInvalidOp("Invalid floating point operation"); });
    } catch (const EInvalidOp& e) {
      caught = e.Message();
    }
    finished = true;
  });
  sync.WaitFor([&] { return finished.load(); });
  worker.join();
  EXPECT_EQ(caught, "Invalid floating point operation");
}

TEST(Synchronizer, WaitForTimesOutWhenTheConditionStaysFalse) {
  Synchronizer sync;
  EXPECT_FALSE(sync.WaitFor([] { return false; }, 5));
  // The condition is tested before the time limit, so a limit of 0 still succeeds when it already
  // holds.
  EXPECT_TRUE(sync.WaitFor([] { return true; }, 0));
}

TEST(Synchronizer, WakeHandlerIsToldOfEveryQueuedCall) {
  Synchronizer sync;
  std::atomic<int> wakes{0};
  // The handler runs on the calling worker, hence the atomic counter, and is set before that
  // worker starts.
  sync.SetWakeHandler([&] { ++wakes; });
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    sync.Synchronize([] {});
    sync.Synchronize([] {});
    finished = true;
  });
  sync.WaitFor([&] { return finished.load(); });
  worker.join();
  EXPECT_EQ(wakes.load(), 2);
}

TEST(Synchronizer, DestructionReleasesBlockedWorkers) {
  std::string caught;
  // Declared outside the block so that the thread outlives the Synchronizer and can be joined
  // after its destruction.
  std::thread worker;
  {
    Synchronizer sync;
    worker = std::thread([&] {
      try {
        sync.Synchronize([] {});
      } catch (const Exception& e) {
        caught = e.Message();
      }
    });
    while (!sync.HasPending()) SleepMs(0);
  }
  worker.join();
  EXPECT_EQ(caught, "Thread synchronization ended");
}

// A worker still inside Synchronize (here in the wake handler, after its call was queued)
// keeps the synchroniser alive: destruction abandons the call, then waits for the worker
// to leave. The pause only makes an early return likely to show.
TEST(Synchronizer, DestructionWaitsForWorkersStillInside) {
  std::string caught;
  std::atomic<bool> wakeReturned{false};
  bool returnedBeforeDestruction = false;
  std::thread worker;
  {
    Synchronizer sync;
    sync.SetWakeHandler([&] {
      SleepMs(20);
      wakeReturned = true;
    });
    worker = std::thread([&] {
      try {
        sync.Synchronize([] {});
      } catch (const Exception& e) {
        caught = e.Message();
      }
    });
    while (!sync.HasPending()) SleepMs(0);
  }
  // Read before the join: after it the handler would have returned in any case, and the check
  // would prove nothing.
  returnedBeforeDestruction = wakeReturned.load();
  worker.join();
  EXPECT_TRUE(returnedBeforeDestruction);
  EXPECT_EQ(caught, "Thread synchronization ended");
}

TEST(Synchronizer, ManyWorkersAtOnce) {
  Synchronizer sync;
  int total = 0;
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&] {
      // total needs no lock, because the increments run one after another on the UI thread,
      // whichever worker asked for them.
      for (int i = 0; i < 100; ++i) sync.Synchronize([&] { ++total; });
      ++finished;
    });
  sync.WaitFor([&] { return finished.load() == 4; });
  for (auto& t : workers) t.join();
  EXPECT_EQ(total, 400);
}

TEST(MainSynchronizer, BelongsToTheThreadThatRunsMain) {
  EXPECT_TRUE(MainSynchronizer().IsUiThread());
  // Starts as true so that the check passes only if the other thread really stored false.
  bool other = true;
  std::thread([&] { other = MainSynchronizer().IsUiThread(); }).join();
  EXPECT_FALSE(other);
}

}  // namespace
}  // namespace qx
