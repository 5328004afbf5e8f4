#include "platform/ConcurrentSteps.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace qx {

namespace {

thread_local int spareWorkers = 0;

class StepQueue {
 public:
  StepQueue(int count, int workers, int lookahead, const std::function<void(int)>& make)
      : count_(count), workers_(workers), lookahead_(std::max(lookahead, 1)), make_(make),
        done_(std::size_t(count), false), errors_(std::size_t(count)) {}

  // Worker: takes the next step while it lies within the look-ahead, makes it, records it.
  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      room_.wait(lock, [&] { return stop_ || next_ >= count_ || next_ < used_ + lookahead_; });
      if (stop_ || next_ >= count_) return;
      const int k = next_++;
      lock.unlock();
      std::exception_ptr error;
      // The run's last steps, as many as its workers: the others run out of steps meanwhile.
      spareWorkers = std::clamp(workers_ - (count_ - k) + 1, 0, workers_ - 1);
      try {
        make_(k);
      } catch (...) {
        error = std::current_exception();
      }
      spareWorkers = 0;
      lock.lock();
      done_[std::size_t(k)] = true;
      errors_[std::size_t(k)] = error;
      made_.notify_all();
    }
  }

  // Caller: waits for step k; answers its error, if any.
  std::exception_ptr WaitFor(int k) {
    std::unique_lock lock(mutex_);
    made_.wait(lock, [&] { return bool(done_[std::size_t(k)]); });
    return errors_[std::size_t(k)];
  }

  // Caller: step k has been used; its room goes to a later step.
  void Used(int k) {
    std::lock_guard lock(mutex_);
    used_ = k + 1;
    room_.notify_all();
  }

  void Stop() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    room_.notify_all();
  }

 private:
  const int count_;
  const int workers_;
  const int lookahead_;
  const std::function<void(int)>& make_;
  std::mutex mutex_;
  std::condition_variable room_, made_;
  std::vector<bool> done_;
  std::vector<std::exception_ptr> errors_;
  int next_ = 0;
  int used_ = 0;
  bool stop_ = false;
};

}  // namespace

int SpareWorkers() { return spareWorkers; }

void RunStepsConcurrently(int count, int workers, int lookahead,
                          const std::function<void(int)>& make,
                          const std::function<void(int)>& use) {
  if (count <= 0) return;
  const int n = std::clamp(workers, 1, count);
  StepQueue queue(count, n, lookahead, make);
  std::vector<std::thread> threads;
  auto finish = [&] {
    queue.Stop();
    for (auto& t : threads) t.join();
  };
  try {
    for (int w = 0; w < n; ++w) threads.emplace_back([&] { queue.Work(); });
    for (int k = 0; k < count; ++k) {
      if (std::exception_ptr error = queue.WaitFor(k)) std::rethrow_exception(error);
      use(k);
      queue.Used(k);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace qx
