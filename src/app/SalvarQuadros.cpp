/*
 * Writes a sequence's frames as numbered BMP files and runs the dialogs around that. SalvarQuadros
 * asks for the folder and owns the progress window; GravaQuadros does the writing and knows the
 * window only through its callback, whose false answer ends the loop between files.
 */
#include "app/SalvarQuadros.h"

#include <QProgressDialog>
#include <filesystem>

#include "platform/AtomicFile.h"
#include "platform/Interaction.h"
#include "platform/Picture.h"
#include "platform/Stream.h"
#include "qt/QtText.h"
#include "sequences/FrameNames.h"

namespace qx {

bool GravaQuadros(const std::string& folder, const std::string& prefix,
                  const std::vector<std::shared_ptr<const Bitmap>>& frames,
                  const std::function<bool(int, int)>& progress) {
  const int total = int(frames.size());
  const auto* bmp = Picture::Writable("bmp");
  for (int i = 0; i < total; ++i) {
    if (!progress(i, total)) return false;
    // File numbers start at 1: frame 0 of 12 is named as number 1, the last as 12.
    const std::string path = (std::filesystem::path(folder) / FrameFileName(prefix, i + 1, total)).string();
    WriteAtomically(path, [&](const std::string& temporary) {
      FileStream file(temporary, FileStream::Mode::Create);
      bmp->writer(*frames[std::size_t(i)], file);
      // Closed before WriteAtomically goes on to give the file its final name.
      file.Close();
    });
  }
  // Takes the progress window to its maximum, where QProgressDialog by default resets and hides
  // itself.
  return progress(total, total);
}

void SalvarQuadros(QWidget* parent, const std::string& prefix, const std::vector<std::shared_ptr<const Bitmap>>& frames) {
  if (frames.empty()) return;
  const std::optional<std::string> folder = Ui().FolderDialog(kSalvarQuadrosTitulo);
  if (!folder) return;
  QProgressDialog progresso(Q("Gravando os quadros..."), Q("Cancelar"), 0, int(frames.size()), parent);
  progresso.setWindowTitle(Q(kSalvarQuadrosTitulo));
  progresso.setWindowModality(Qt::WindowModal);
  progresso.setMinimumDuration(500);
  const HourGlass hourGlass;
  const bool feito = GravaQuadros(*folder, prefix, frames, [&](int done, int) {
    // For a modal dialog setValue also processes events, so a click on the cancel button is
    // noticed here.
    progresso.setValue(done);
    return !progresso.wasCanceled();
  });
  if (feito) {
    // hourGlass is still in scope, so the normal cursor is put back before the message waits for
    // the user.
    Ui().SetCursor(Cursor::Default);
    Ui().ShowMessage(std::to_string(frames.size()) + " quadros gravados em " + *folder + " (" +
                     FrameFileName(prefix, 1, int(frames.size())) + " a " +
                     FrameFileName(prefix, int(frames.size()), int(frames.size())) + ").");
  }
}

}  // namespace qx
