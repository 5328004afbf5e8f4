/*
 * Finds the Interaction that speaks for the program and holds the scripted and stream
 * implementations. Ui() prefers the calling thread's own pointer, then the shared one, then a
 * fallback on stderr. Scripted dialogs record the request before they take an answer from their
 * queue.
 */
#include "platform/Interaction.h"

#include <cstdio>

#include "platform/Exceptions.h"
#include "platform/Picture.h"

namespace qx {

namespace {
// Built on first use, so Ui() also works during static initialisation.
StreamInteraction& Fallback() {
  static StreamInteraction s;
  return s;
}
// Neither pointer owns its object, which must outlive its use here.
Interaction* current = nullptr;
thread_local Interaction* currentHere = nullptr;
}  // namespace

Interaction& Ui() {
  if (currentHere) return *currentHere;
  return current ? *current : Fallback();
}
void SetUi(Interaction* ui) { current = ui; }

ThreadUi::ThreadUi(Interaction& ui) : previous_(currentHere) { currentHere = &ui; }
// Restoring the previous pointer lets scopes nest; as it is per thread, the scope must end on the
// thread that began it.
ThreadUi::~ThreadUi() { currentHere = previous_; }

std::string ErrorReportText(const std::string& message) {
  // The empty test protects back(); an empty message becomes ".".
  if (!message.empty() && message.back() == '.') return message;
  return message + ".";
}

std::string ApplyDefaultExtension(const std::string& path, const std::string& ext) {
  if (NameHasExtension(path) || ext.empty()) return path;
  return path + "." + ext;
}

void Interaction::ReportException(const std::exception& e) {
  if (auto* qe = dynamic_cast<const Exception*>(&e))
    ReportError(ErrorReportText(qe->Message()));
  else
    ReportError(ErrorReportText(e.what()));
}

std::optional<std::string> ScriptedInteraction::OpenDialog(const FileDialogRequest& r) {
  openRequests.push_back(r);
  if (openAnswers.empty()) return std::nullopt;
  auto a = openAnswers.front();
  openAnswers.pop_front();
  return a;
}

Answer ScriptedInteraction::Ask(const std::string& text) {
  questions.push_back(text);
  if (askAnswers.empty()) return Answer::Cancel;
  const Answer a = askAnswers.front();
  askAnswers.pop_front();
  return a;
}

std::optional<std::string> ScriptedInteraction::FolderDialog(const std::string& title) {
  folderRequests.push_back(title);
  if (folderAnswers.empty()) return std::nullopt;
  auto a = folderAnswers.front();
  folderAnswers.pop_front();
  return a;
}

std::optional<std::string> ScriptedInteraction::SaveDialog(const FileDialogRequest& r) {
  saveRequests.push_back(r);
  if (saveAnswers.empty()) return std::nullopt;
  auto a = saveAnswers.front();
  saveAnswers.pop_front();
  // A queued cancel passes through unchanged, while "a" with the extension "gif" becomes "a.gif".
  if (a) return ApplyDefaultExtension(*a, r.defaultExt);
  return a;
}

void StreamInteraction::ShowError(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }
void StreamInteraction::ShowMessage(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }
void StreamInteraction::ReportError(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

}  // namespace qx
