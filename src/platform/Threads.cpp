#include "platform/Threads.h"

#include <chrono>
#include <exception>

#include "platform/Exceptions.h"
#include "platform/PlatformMessages.h"

namespace qx {

namespace {
// The thread that runs static initialisation, i.e. the one that runs main().
const std::thread::id kStartThread = std::this_thread::get_id();
}  // namespace

std::uint32_t TimeGetTime() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  return static_cast<std::uint32_t>(ms);
}

void SleepMs(int ms) {
  if (ms <= 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---- AutoResetEvent ----

void AutoResetEvent::Set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  cv_.notify_one();
}

void AutoResetEvent::Reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool AutoResetEvent::Wait(int ms) {
  std::unique_lock lock(mutex_);
  if (ms < 0)
    cv_.wait(lock, [this] { return set_; });
  else if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return set_; }))
    return false;
  set_ = false;
  return true;
}

// ---- Synchronizer ----

// One queued call; it lives on the waiting worker's stack, and its own lock keeps the
// worker's wait independent of the synchroniser's lifetime.
struct Synchronizer::Request {
  const std::function<void()>* fn = nullptr;
  std::exception_ptr error;
  bool abandoned = false;
  bool done = false;
  std::mutex mutex;
  std::condition_variable cv;

  // Notifies under the lock: once it is released the worker may return and free this.
  void Finish() {
    std::lock_guard lock(mutex);
    done = true;
    cv.notify_one();
  }
};

Synchronizer::Synchronizer() : ui_(std::this_thread::get_id()) {}

Synchronizer::~Synchronizer() {
  std::deque<Request*> abandoned;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    abandoned.swap(pending_);
  }
  for (Request* r : abandoned) {
    r->abandoned = true;
    r->Finish();
  }
  // A released worker may still be signalling queued_ or running the wake handler.
  std::unique_lock lock(mutex_);
  left_.wait(lock, [this] { return inside_ == 0; });
}

void Synchronizer::Bind() { Bind(std::this_thread::get_id()); }

void Synchronizer::Bind(std::thread::id ui) {
  std::lock_guard lock(mutex_);
  ui_ = ui;
}

bool Synchronizer::IsUiThread() const {
  std::lock_guard lock(mutex_);
  return ui_ == std::this_thread::get_id();
}

void Synchronizer::SetWakeHandler(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

void Synchronizer::Synchronize(const std::function<void()>& fn) {
  if (IsUiThread()) {
    fn();
    return;
  }
  Request request;
  request.fn = &fn;
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    if (closing_) throw Exception(msg::SyncEnded);
    pending_.push_back(&request);
    wake = wake_;
    ++inside_;
  }
  queued_.notify_all();
  if (wake) wake();
  {
    // The last touch of this object: notified under the lock, so the destructor cannot
    // go on before it is done.
    std::lock_guard lock(mutex_);
    if (--inside_ == 0) left_.notify_all();
  }
  {
    std::unique_lock lock(request.mutex);
    request.cv.wait(lock, [&] { return request.done; });
  }
  if (request.abandoned) throw Exception(msg::SyncEnded);
  if (request.error) std::rethrow_exception(request.error);
}

bool Synchronizer::ProcessPending() {
  bool ran = false;
  for (;;) {
    Request* r = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty()) break;
      r = pending_.front();
      pending_.pop_front();
    }
    try {
      (*r->fn)();
    } catch (...) {
      r->error = std::current_exception();
    }
    r->Finish();  // the worker may leave at once: r is not touched after this
    ran = true;
  }
  return ran;
}

bool Synchronizer::HasPending() const {
  std::lock_guard lock(mutex_);
  return !pending_.empty();
}

bool Synchronizer::WaitFor(const std::function<bool()>& done, int timeoutMs) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    ProcessPending();
    if (done()) return true;
    if (timeoutMs >= 0 && clock::now() >= deadline) return false;
    // The condition may change without a queued call: look again at least every ms.
    std::unique_lock lock(mutex_);
    queued_.wait_for(lock, std::chrono::milliseconds(1), [this] { return !pending_.empty(); });
  }
}

Synchronizer& MainSynchronizer() {
  static Synchronizer instance;
  static const bool bound = (instance.Bind(kStartThread), true);
  (void)bound;
  return instance;
}

}  // namespace qx
