#pragma once
// Thread services of the platform: an auto-reset event, the hand-over of calls from
// worker threads to the user-interface thread, and the millisecond clock.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qx {

// Milliseconds since an arbitrary start, wrapping at 2^32 like the system clock it stands
// for. Differences of two readings (as uint32 or int32) give elapsed time.
std::uint32_t TimeGetTime();

// Sleeps for ms milliseconds; 0 only yields the processor.
void SleepMs(int ms);

// An event that stays set until one waiter is released by it, then resets itself.
class AutoResetEvent {
 public:
  explicit AutoResetEvent(bool initiallySet = false) : set_(initiallySet) {}
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void Set();
  void Reset();
  // Waits until the event is set (and resets it) or ms milliseconds have passed; a
  // negative ms waits without limit. True when released by the event, false on time-out.
  bool Wait(int ms);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_;
};

// Runs calls of worker threads on the user-interface thread. A worker calls Synchronize(fn)
// and blocks until the user-interface thread has run fn (an exception raised by fn is
// raised again in the worker). The user-interface thread runs the queued calls whenever
// its event loop calls ProcessPending, and while it waits in WaitFor.
class Synchronizer {
 public:
  // The constructing thread is the user-interface thread until Bind says otherwise.
  Synchronizer();
  Synchronizer(const Synchronizer&) = delete;
  Synchronizer& operator=(const Synchronizer&) = delete;
  // Calls still queued are abandoned: their workers raise "Thread synchronization ended".
  // Waits until no worker is inside Synchronize any more; calls made from then on raise
  // the same at once.
  ~Synchronizer();

  // Makes the calling thread (or the given one) the user-interface thread.
  void Bind();
  void Bind(std::thread::id ui);
  bool IsUiThread() const;

  // Runs fn on the user-interface thread and returns when it has run. On that thread
  // itself fn runs at once.
  void Synchronize(const std::function<void()>& fn);

  // User-interface thread: runs every queued call in the order queued (calls queued while
  // they run included). True when at least one ran.
  bool ProcessPending();
  bool HasPending() const;

  // User-interface thread: waits until done() is true, running queued calls meanwhile.
  // With timeoutMs >= 0 it gives up after that long and answers done() then.
  bool WaitFor(const std::function<bool()>& done, int timeoutMs = -1);

  // Called (on the queuing thread) each time a call is queued, so an event loop can be
  // woken to call ProcessPending. Set it before workers start.
  void SetWakeHandler(std::function<void()> wake);

 private:
  struct Request;

  mutable std::mutex mutex_;
  std::condition_variable queued_;  // signalled when a call is queued
  std::condition_variable left_;    // signalled when the last worker leaves
  std::deque<Request*> pending_;
  int inside_ = 0;       // workers that may still touch this object
  bool closing_ = false;  // the destructor has begun
  std::thread::id ui_;
  std::function<void()> wake_;
};

// The program's synchroniser; its user-interface thread is the one that runs main().
Synchronizer& MainSynchronizer();

}  // namespace qx
