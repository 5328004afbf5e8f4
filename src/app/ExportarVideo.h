#pragma once
// "Exportar vídeo..." of the main window: the most recent morph's true-colour frames as an
// MP4 (H.264) or WebM (VP9) video, or as an animated GIF in the chosen colours.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "results/AnimationChoices.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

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

// Writes the morph to path by its extension: .mp4 or .webm a video of a frame every
// choices.delay hundredths of a second (100 / delay frames a second, a held key's frame again
// for its hold), .gif the animation in the chosen colours, dithering, delay (holds kept) and
// loop count; the defaults give the animation's own file. progress(done, total) is told of
// every frame and answers false to stop: then nothing is written and false is returned.
// Raises on another extension and on every failure, leaving nothing under path.
// With cyclic, the frames go forwards and then backwards, as "Animação cíclica" plays them
// (frames N-2 down to 1 after the last).
bool ExportaMorph(const MorphGravado& morph, const std::string& path, const AnimationChoices& choices,
                  const std::function<bool(int, int)>& progress, bool cyclic = false);

// The command: the dialog, then the export with a progress window for long ones (it
// appears after half a second; its "Cancelar" stops the export and leaves no file), then a
// message saying where the file was written.
void ExportarVideo(QWidget* parent, const MorphGravado& morph);

// The dialog: the file (typed, or chosen with "Procurar..."), the GIF's colours, dithering
// and loop count, the frames' delay (also the videos' rate), the cyclic order, and a sample:
// one frame as the file will show it.
class TExportarVideoForm : public QDialog {
  Q_OBJECT
 public:
  // amostra: the frame shown as a sample (none: no sample).
  explicit TExportarVideoForm(QWidget* parent = nullptr, std::shared_ptr<const Bitmap> amostra = nullptr);

  QLineEdit* Arquivo;
  QPushButton* Procurar;
  QComboBox* CoresGif;    // by TGIFFrameColors: cube, adaptive, greys, black and white
  QComboBox* Pontilhado;  // by TDitherKind: none, Floyd-Steinberg, ..., Burkes
  QSpinBox* Atraso;       // hundredths of a second a frame, kMinDelay..kMaxDelay
  QSpinBox* Repeticoes;   // the GIF's loop count, 0 ("Para sempre") to kMaxLoops
  QCheckBox* Ciclico;     // forwards and then backwards
  QLabel* Amostra;        // the sample frame
  QDialogButtonBox* Botoes;

  std::string Caminho() const;
  AnimationChoices Escolhas() const;
  bool Ciclo() const;
  // The sample as shown: the frame reduced as the GIF will hold it, or the true-colour frame
  // for a video; none without a sample.
  const Bitmap* AmostraMostrada() const { return mostrada_.get(); }

 private:
  void ProcurarClick();
  void CoresGifChange();  // new colours take their own dithering
  void Atualiza();    // OK only with a known extension; the GIF's choices only for a GIF
  void MostraAmostra();

  std::shared_ptr<const Bitmap> amostra_;
  std::unique_ptr<Bitmap> mostrada_;
  int feita_ = -1;  // what mostrada_ shows: 0 the true colours, else 1 + colours x 8 + dithering
};

}  // namespace qx
