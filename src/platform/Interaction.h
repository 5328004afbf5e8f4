#pragma once
#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace qx {

enum class Cursor { Default, HourGlass, AppStart };

// The answer to a question with the buttons Yes, No and Cancel.
enum class Answer { Yes, No, Cancel };

// A file dialog request. Filter uses the platform's form "Description|*.a;*.b|...".
struct FileDialogRequest {
  std::string filter;
  std::string defaultExt;  // without the dot; appended to a name that has no extension
  std::string title;
};

// What the program asks of the person at the screen. The desktop program answers with
// real dialogs; tests answer from a script; the CLI prints.
class Interaction {
 public:
  virtual ~Interaction() = default;
  // Modal error message box with one OK button.
  virtual void ShowError(const std::string& text) = 0;
  // Plain modal message box with one OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // The chosen path, or nothing when cancelled.
  virtual std::optional<std::string> OpenDialog(const FileDialogRequest& request) = 0;
  virtual std::optional<std::string> SaveDialog(const FileDialogRequest& request) = 0;
  // The open dialog of pictures: an open dialog that may preview the selected picture.
  virtual std::optional<std::string> OpenPictureDialog(const FileDialogRequest& request) {
    return OpenDialog(request);
  }
  // A folder chosen for writing many files, or nothing when cancelled. Answered as an open
  // dialog without a filter unless the implementation has a folder dialog.
  virtual std::optional<std::string> FolderDialog(const std::string& title) { return OpenDialog({"", "", title}); }
  virtual void SetCursor(Cursor cursor) = 0;
  // Modal question box with the buttons Yes, No and Cancel. Where nobody can answer it:
  // Cancel, which leaves everything as it is.
  virtual Answer Ask(const std::string& /*text*/) { return Answer::Cancel; }
  // The application's default error report: an error box titled "Quimerix 2.5".
  virtual void ReportError(const std::string& text) = 0;

  // Runs the report for a raised error (ReportError with ErrorReportText).
  void ReportException(const std::exception& e);
};

// The text of the default error report: the message with a full stop added when it lacks one.
std::string ErrorReportText(const std::string& message);
// The dialog's extension rule: name + "." + ext when the name has no extension.
std::string ApplyDefaultExtension(const std::string& path, const std::string& ext);

// The current implementation (a StreamInteraction on stderr until one is set); on a thread
// inside a ThreadUi scope, that scope's implementation.
Interaction& Ui();
void SetUi(Interaction* ui);

// The hourglass cursor while it lives; the default cursor again when it goes, also when what
// it covers raises.
class HourGlass {
 public:
  HourGlass() { Ui().SetCursor(Cursor::HourGlass); }
  ~HourGlass() { Ui().SetCursor(Cursor::Default); }
  HourGlass(const HourGlass&) = delete;
  HourGlass& operator=(const HourGlass&) = delete;
};

// For its lifetime, Ui() on the constructing thread answers through ui, whatever SetUi says:
// a worker thread that must not reach the screen collects what the engine says.
class ThreadUi {
 public:
  explicit ThreadUi(Interaction& ui);
  ~ThreadUi();
  ThreadUi(const ThreadUi&) = delete;
  ThreadUi& operator=(const ThreadUi&) = delete;

 private:
  Interaction* previous_;
};

// Answers from queues and records everything shown: for tests.
class ScriptedInteraction : public Interaction {
 public:
  ScriptedInteraction() : previous_(&Ui()) { SetUi(this); }
  ~ScriptedInteraction() override { SetUi(previous_); }

  std::deque<std::optional<std::string>> openAnswers;  // empty queue answers "cancel"
  std::deque<std::optional<std::string>> saveAnswers;
  std::deque<std::optional<std::string>> folderAnswers;
  std::vector<FileDialogRequest> openRequests, saveRequests;
  std::deque<Answer> askAnswers;  // empty queue answers Cancel
  std::vector<std::string> folderRequests;  // the folder dialogs' titles
  std::vector<std::string> errors, messages, reports, questions;
  std::vector<Cursor> cursors;

  void ShowError(const std::string& text) override { errors.push_back(text); }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  std::optional<std::string> OpenDialog(const FileDialogRequest& r) override;
  std::optional<std::string> SaveDialog(const FileDialogRequest& r) override;
  std::optional<std::string> FolderDialog(const std::string& title) override;
  void SetCursor(Cursor c) override { cursors.push_back(c); }
  Answer Ask(const std::string& text) override;
  void ReportError(const std::string& text) override { reports.push_back(text); }

 private:
  Interaction* previous_;
};

// Writes every message as one line on stderr; dialogs answer "cancel". For the CLI.
class StreamInteraction : public Interaction {
 public:
  void ShowError(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  std::optional<std::string> OpenDialog(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<std::string> SaveDialog(const FileDialogRequest&) override { return std::nullopt; }
  void SetCursor(Cursor) override {}
  void ReportError(const std::string& text) override;
};

}  // namespace qx
