#pragma once
// "Exportar vídeo..." of the main window: the most recent morph's true-colour frames as an
// MP4 (H.264) or WebM (VP9) video, or as an animated GIF in the chosen colours.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;

namespace qx {

class TGIFImage;

inline constexpr const char* kExportarVideoFilter =
    "Vídeo MP4 (*.mp4)|*.mp4|Vídeo WebM (*.webm)|*.webm|GIF animado (*.gif)|*.gif";

// The most recent morph, as the sequence host saw it go by.
struct MorphGravado {
  std::vector<std::shared_ptr<const Bitmap>> quadros;  // the true-colour frames, in order
  std::unique_ptr<TGIFImage> animacao;                 // its animation as the morph made it
  MorphGravado();
  ~MorphGravado();
};

// Writes the morph to path by its extension: .mp4 or .webm a video at the animation's rate
// (a frame every 0.30 s, a held key's again for its hold), .gif the animation with the cube's colours or, with adaptive, a
// palette of each frame's own. progress(done, total) is told of every frame and answers
// false to stop: then nothing is written and false is returned. Raises on another extension
// and on every failure, leaving nothing under path.
// With cyclic, the frames go forwards and then backwards, as "Animação cíclica" plays them
// (frames N-2 down to 1 after the last).
bool ExportaMorph(const MorphGravado& morph, const std::string& path, bool adaptive,
                  const std::function<bool(int, int)>& progress, bool cyclic = false);

// The command: the dialog, then the export with a progress window for long ones (it
// appears after half a second; its "Cancelar" stops the export and leaves no file), then a
// message saying where the file was written.
void ExportarVideo(QWidget* parent, const MorphGravado& morph);

// The dialog: the file (typed, or chosen with "Procurar...") and the GIF's colours.
class TExportarVideoForm : public QDialog {
  Q_OBJECT
 public:
  explicit TExportarVideoForm(QWidget* parent = nullptr);

  QLineEdit* Arquivo;
  QPushButton* Procurar;
  QComboBox* CoresGif;  // 0: the 216-colour cube, 1: adaptive palettes
  QCheckBox* Ciclico;   // forwards and then backwards
  QDialogButtonBox* Botoes;

  std::string Caminho() const;
  bool Adaptativo() const;
  bool Ciclo() const;

 private:
  void ProcurarClick();
  void Atualiza();  // OK only with a known extension; colours only for a GIF
};

}  // namespace qx
