/*
 * Asks for a file name, then hands the writing to WriteAtomically; a cancelled dialog ends the
 * command before any file is touched.
 */
#include "qt/SaveCommand.h"

#include <optional>

#include "platform/AtomicFile.h"
#include "platform/Exceptions.h"
#include "platform/PlatformMessages.h"

namespace qx {

FileDialogRequest SaveDialogFor(const std::string& format) {
  const Picture::Format* f = Picture::Writable(format);
  // An unknown format raises here, before a dialog is shown.
  if (!f) throw EInvalidGraphic(Format(msg::NoPictureWriter, format));
  return {f->saveFilter, f->extension, ""};
}

void SaveCommand(const FileDialogRequest& dialog, const std::function<void(const std::string& path)>& write) {
  const std::optional<std::string> arquivo = Ui().SaveDialog(dialog);
  if (arquivo) WriteAtomically(*arquivo, write);
}

void SaveImageCommand(const Picture& picture, const FileDialogRequest& dialog) {
  const std::optional<std::string> arquivo = Ui().SaveDialog(dialog);
  // The picture as it is once the dialog has closed.
  if (!arquivo || !picture.Graphic()) return;
  // The format comes from the dialog's extension, so the temporary name need not carry it.
  WriteAtomically(*arquivo, [&](const std::string& temporario) { picture.SaveToFile(temporario, dialog.defaultExt); });
}

}  // namespace qx
