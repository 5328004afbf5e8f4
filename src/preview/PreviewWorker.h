#pragma once
// The preview's worker: makes frames on a thread of its own, the newest request first. A
// request made while another waits replaces it; the frame being made is finished and
// delivered, so a fast hand still sees frames while it moves.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "preview/PreviewFrame.h"

namespace qx {

struct PreviewRequest {
  PreviewKind kind = PreviewKind::Morph;
  FrameWeights weights;
  PreviewInputs inputs;
};

// What became of request `serial`: the frame, or the reason there is none (the error's
// message), and what the engine said while making it (its messages, which the worker's
// thread may not show in a box).
struct PreviewResult {
  std::uint64_t serial = 0;
  bool made = false;
  Picture frame;
  std::string problem;
  std::vector<std::string> said;
};

class PreviewWorker {
 public:
  using Deliver = std::function<void(PreviewResult)>;
  using Make = std::function<void(const PreviewRequest&, Picture&)>;

  // deliver is called on the worker's thread with every finished request, in the order of
  // their serials; make defaults to PreviewFrame.
  explicit PreviewWorker(Deliver deliver, Make make = {});
  // Waits for the frame being made, drops the one waiting, and ends the thread.
  ~PreviewWorker();
  PreviewWorker(const PreviewWorker&) = delete;
  PreviewWorker& operator=(const PreviewWorker&) = delete;

  // Queues request in place of any request still waiting; its serial, counted from 1.
  std::uint64_t Request(PreviewRequest request);

 private:
  void Run();

  Deliver deliver_;
  Make make_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<PreviewRequest> waiting_;
  std::uint64_t serial_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

// The consumer's half of "newest wins": a result is shown only when no newer one has been
// shown, so a late frame never covers a newer one.
class NewestShown {
 public:
  // Whether serial is newer than every serial accepted so far; if so it is now the newest.
  bool Accept(std::uint64_t serial) {
    if (serial <= shown_) return false;
    shown_ = serial;
    return true;
  }
  std::uint64_t Shown() const { return shown_; }

 private:
  std::uint64_t shown_ = 0;
};

}  // namespace qx
