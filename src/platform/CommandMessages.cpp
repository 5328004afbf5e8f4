#include "platform/CommandMessages.h"

namespace qx {

std::string HeldBackText(const std::string& text, int repeats) {
  return "A mensagem \"" + text + "\" repetiu-se mais " + std::to_string(repeats) +
         (repeats == 1 ? " vez." : " vezes.");
}

namespace {
// Commands running on this thread. One started inside another (a handler run while the outer
// command processes events, under whatever port the outer one has put in place meanwhile)
// leaves the counting to the outer one.
thread_local int commandsRunning = 0;
}  // namespace

CommandMessages::CommandMessages() : shown_(Ui()), outermost_(commandsRunning++ == 0) {
  if (outermost_) SetUi(this);
}

CommandMessages::~CommandMessages() {
  --commandsRunning;
  if (!outermost_) return;
  SetUi(&shown_);
  try {
    for (const Seen& s : seen_)
      if (s.repeats > 0) shown_.ShowMessage(HeldBackText(s.text, s.repeats));
  } catch (...) {
    // The command is over; a failing box has nobody left to tell.
  }
}

bool CommandMessages::First(Kind kind, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Seen& s : seen_) {
    if (s.kind == kind && s.text == text) {
      ++s.repeats;
      return false;
    }
  }
  seen_.push_back({kind, text, 0});
  return true;
}

// The lock is not held while a message is shown: a modal box runs events that may show more.
void CommandMessages::ShowError(const std::string& text) {
  if (First(Kind::Error, text)) shown_.ShowError(text);
}

void CommandMessages::ShowMessage(const std::string& text) {
  if (First(Kind::Message, text)) shown_.ShowMessage(text);
}

void CommandMessages::ReportError(const std::string& text) {
  if (First(Kind::Report, text)) shown_.ReportError(text);
}

std::optional<std::string> CommandMessages::OpenDialog(const FileDialogRequest& request) {
  return shown_.OpenDialog(request);
}

std::optional<std::string> CommandMessages::SaveDialog(const FileDialogRequest& request) {
  return shown_.SaveDialog(request);
}

std::optional<std::string> CommandMessages::OpenPictureDialog(const FileDialogRequest& request) {
  return shown_.OpenPictureDialog(request);
}

std::optional<std::string> CommandMessages::FolderDialog(const std::string& title) {
  return shown_.FolderDialog(title);
}

void CommandMessages::SetCursor(Cursor cursor) { shown_.SetCursor(cursor); }
Answer CommandMessages::Ask(const std::string& text) { return shown_.Ask(text); }

}  // namespace qx
