#pragma once
// The sequence builders' host in the desktop program: result windows inside the main window,
// the gauge and the repaint; the frames made ahead on every processor.
#include <QPointer>
#include <string>

#include "app/ExportarVideo.h"
#include "sequences/SequenceHost.h"

namespace qx {

class TPrincipal;
class TResultadoForm;

class QtSequenceHost : public SequenceHost {
 public:
  explicit QtSequenceHost(TPrincipal& principal) : principal_(principal) {}

  void OpenResult(const Picture& picture, const std::string& caption, WindowPlace place) override;
  void OpenAnimation(std::unique_ptr<TGIFImage> animation, int width, int height,
                     const std::string& caption, WindowPlace place) override;
  void SetGauge(int percent) override;
  void Repaint() override;
  // Steps are made on every processor, ahead of the windows that the calling thread opens in
  // order; what a step's making says is shown before its window.
  void RunSteps(int count, const std::function<void(int)>& make,
                const std::function<void(int)>& use) override;

  // The window a sequence opened last, made the active one when the sequence ends.
  void ComecaSequencia() { ultima_ = nullptr; }
  void TerminaSequencia();

  // The most recent morph, for "Exportar vídeo..."; no frames until a morph has ended.
  const MorphGravado& UltimoMorph() const { return ultimoMorph_; }

 private:
  // A new result window of the main window, its signals connected.
  TResultadoForm* NewWindow();
  void Place(TResultadoForm& window, const std::string& caption, WindowPlace place);

  TPrincipal& principal_;
  QPointer<TResultadoForm> ultima_;
  // The frames of the sequence under way (the first window of every sequence stands at
  // row 1, index 0); a morph's become ultimoMorph_ when its animation comes.
  std::vector<std::shared_ptr<const Bitmap>> quadros_;
  MorphGravado ultimoMorph_;
};

}  // namespace qx
