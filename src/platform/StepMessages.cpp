#include "platform/StepMessages.h"

#include <exception>
#include <string>
#include <vector>

#include "platform/ConcurrentSteps.h"
#include "platform/Interaction.h"

namespace qx {

namespace {

struct Said {
  enum class Kind { Error, Message, Report } kind;
  std::string text;
};

// What the step being made on this thread has said so far; null outside a step.
thread_local std::vector<Said>* heldHere = nullptr;

// Holds what steps say on worker threads; the calling thread's calls go to `shown`.
class HeldInteraction : public Interaction {
 public:
  explicit HeldInteraction(Interaction& shown) : shown_(shown) {}

  void ShowError(const std::string& text) override { Say(Said::Kind::Error, text); }
  void ShowMessage(const std::string& text) override { Say(Said::Kind::Message, text); }
  void ReportError(const std::string& text) override { Say(Said::Kind::Report, text); }
  std::optional<std::string> OpenDialog(const FileDialogRequest& request) override {
    if (heldHere) return std::nullopt;
    return shown_.OpenDialog(request);
  }
  std::optional<std::string> SaveDialog(const FileDialogRequest& request) override {
    if (heldHere) return std::nullopt;
    return shown_.SaveDialog(request);
  }
  void SetCursor(Cursor cursor) override {
    if (!heldHere) shown_.SetCursor(cursor);
  }
  Answer Ask(const std::string& text) override { return heldHere ? Answer::Cancel : shown_.Ask(text); }

  // Passes what a step said on to `shown`, in order.
  void Show(std::vector<Said>& said) {
    std::vector<Said> now;
    now.swap(said);
    for (const Said& s : now) Pass(s);
  }

 private:
  void Say(Said::Kind kind, const std::string& text) {
    if (heldHere) {
      heldHere->push_back({kind, text});
    } else {
      Pass({kind, text});
    }
  }
  void Pass(const Said& s) {
    switch (s.kind) {
      case Said::Kind::Error: shown_.ShowError(s.text); break;
      case Said::Kind::Message: shown_.ShowMessage(s.text); break;
      case Said::Kind::Report: shown_.ReportError(s.text); break;
    }
  }

  Interaction& shown_;
};

}  // namespace

void RunStepsShowingInOrder(int count, int workers, int lookahead,
                            const std::function<void(int)>& make,
                            const std::function<void(int)>& use) {
  if (count <= 0) return;
  Interaction& shown = Ui();
  HeldInteraction held(shown);
  SetUi(&held);
  struct Restore {
    Interaction& shown;
    ~Restore() { SetUi(&shown); }
  } restore{shown};

  std::vector<std::vector<Said>> said(static_cast<std::size_t>(count));
  std::vector<std::exception_ptr> failed(static_cast<std::size_t>(count));
  // A step's error waits for its turn, after what the step said has been shown.
  auto heldMake = [&](int k) {
    heldHere = &said[std::size_t(k)];
    try {
      make(k);
    } catch (...) {
      failed[std::size_t(k)] = std::current_exception();
    }
    heldHere = nullptr;
  };
  auto shownUse = [&](int k) {
    held.Show(said[std::size_t(k)]);
    if (failed[std::size_t(k)]) std::rethrow_exception(failed[std::size_t(k)]);
    use(k);
  };
  RunStepsConcurrently(count, workers, lookahead, heldMake, shownUse);
}

}  // namespace qx
