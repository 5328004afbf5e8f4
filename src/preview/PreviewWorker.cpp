/*
 * Runs a single thread that turns the waiting request into a result and hands it to deliver_.
 * Request and Run share waiting_, serial_ and stop_ under mutex_, while making and delivering
 * happen outside the lock, so a caller is never held up by a frame.
 */
#include "preview/PreviewWorker.h"

#include <exception>
#include <new>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/Interaction.h"
#include "platform/PlatformMessages.h"

namespace qx {

namespace {

// Answers the engine on the worker's thread: messages are kept for the result, dialogs are
// cancelled, cursors left alone.
class Collected : public Interaction {
 public:
  explicit Collected(std::vector<std::string>& said) : said_(said) {}
  void ShowError(const std::string& text) override { said_.push_back(text); }
  void ShowMessage(const std::string& text) override { said_.push_back(text); }
  void ReportError(const std::string& text) override { said_.push_back(text); }
  std::optional<std::string> OpenDialog(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<std::string> SaveDialog(const FileDialogRequest&) override { return std::nullopt; }
  void SetCursor(Cursor) override {}

 private:
  std::vector<std::string>& said_;
};

std::string Reason(const std::exception& e) {
  if (const auto* qe = dynamic_cast<const Exception*>(&e)) return qe->Message();
  return e.what();
}

}  // namespace

PreviewWorker::PreviewWorker(Deliver deliver, Make make)
    : deliver_(std::move(deliver)), make_(make ? std::move(make) : Make([](const PreviewRequest& r, Picture& out) {
        PreviewFrame(r.kind, r.inputs, r.weights, out);
      })) {
  // Started in the body, when every member that Run uses has been initialised.
  thread_ = std::thread([this] { Run(); });
}

PreviewWorker::~PreviewWorker() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so the worker cannot miss it between testing its condition and going to
    // sleep.
    stop_ = true;
    waiting_.reset();
  }
  wake_.notify_one();
  thread_.join();
}

std::uint64_t PreviewWorker::Request(PreviewRequest request) {
  std::uint64_t serial;
  {
    std::lock_guard lock(mutex_);
    serial = ++serial_;
    waiting_ = std::move(request);
  }
  wake_.notify_one();
  return serial;
}

void PreviewWorker::Run() {
  for (;;) {
    PreviewRequest request;
    PreviewResult result;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || waiting_.has_value(); });
      if (stop_) return;
      request = std::move(*waiting_);
      waiting_.reset();
      // Read under the same lock that Request holds to set both, so the serial is that of the
      // request just taken.
      result.serial = serial_;
    }
    {
      Collected ui(result.said);
      ThreadUi here(ui);
      try {
        make_(request, result.frame);
        // Reached only if make_ did not throw.
        result.made = true;
      } catch (const std::bad_alloc&) {
        result.problem = msg::OutOfMemory;
      } catch (const std::exception& e) {
        result.problem = Reason(e);
      } catch (...) {
        result.problem = "Unknown error";
      }
    }
    // Whatever a failed attempt left in the frame is dropped.
    if (!result.made) result.frame = Picture();
    deliver_(std::move(result));
  }
}

}  // namespace qx
