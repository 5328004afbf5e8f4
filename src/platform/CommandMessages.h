#pragma once
// The messages of one command: a message already shown is not shown again before the command
// ends, and then one more message says how many repeats of it were held back.
#include <mutex>
#include <string>
#include <vector>

#include "platform/Interaction.h"

namespace qx {

// The message that reports `repeats` held-back repeats of `text`.
std::string HeldBackText(const std::string& text, int repeats);

// While it lives it stands in for Ui(): the first of each message (error box, message box or
// error report, with its text) passes to the interaction it replaced, later ones are only
// counted; dialogs, questions and cursors pass untouched. When it ends it shows one HeldBackText message
// for each message that came again, in the order they first came, and puts the replaced
// interaction back. Made while another lives, it leaves Ui() alone, so the outermost command
// holds. Messages may come from several threads at once.
class CommandMessages : public Interaction {
 public:
  CommandMessages();
  ~CommandMessages() override;
  CommandMessages(const CommandMessages&) = delete;
  CommandMessages& operator=(const CommandMessages&) = delete;

  void ShowError(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  void ReportError(const std::string& text) override;
  std::optional<std::string> OpenDialog(const FileDialogRequest& request) override;
  std::optional<std::string> SaveDialog(const FileDialogRequest& request) override;
  std::optional<std::string> OpenPictureDialog(const FileDialogRequest& request) override;
  std::optional<std::string> FolderDialog(const std::string& title) override;
  void SetCursor(Cursor cursor) override;
  Answer Ask(const std::string& text) override;

 private:
  enum class Kind { Error, Message, Report };
  struct Seen {
    Kind kind;
    std::string text;
    int repeats;
  };
  // Whether the message is new (to be shown); counts it otherwise.
  bool First(Kind kind, const std::string& text);

  Interaction& shown_;
  bool outermost_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

}  // namespace qx
