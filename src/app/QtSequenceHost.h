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
  ~QtSequenceHost() override;

  void OpenResult(const Picture& picture, const std::string& caption, WindowPlace place) override;
  void OpenAnimation(std::unique_ptr<TGIFImage> animation, int width, int height,
                     const std::string& caption, WindowPlace place) override;
  void SetGauge(int percent) override;
  void Repaint() override;
  // Steps are made on every processor, ahead of the windows that the calling thread opens in
  // order; what a step's making says is shown before its window.
  void RunSteps(int count, const std::function<void(int)>& make,
                const std::function<void(int)>& use) override;

  // A sequence starts: its frames, named with prefixo, replace the last one's; the window it
  // opens last is made the active one when it ends.
  void ComecaSequencia(const std::string& prefixo);
  void TerminaSequencia();

  // The frames of the last sequence, in the order their windows opened, kept until the next
  // sequence starts (whether their windows are open or not), for "Salvar todos os quadros...".
  struct SequenciaGravada {
    std::string prefixo;
    std::vector<std::shared_ptr<const Bitmap>> quadros;
  };
  const SequenciaGravada& UltimaSequencia() const { return ultimaSequencia_; }
  // Whether one of the latest morph's windows is still open.
  bool MorphAberto() const;

  // The most recent morph, for "Exportar vídeo..."; no frames until a morph has ended.
  const MorphGravado& UltimoMorph() const { return ultimoMorph_; }

 private:
  // A new result window of the main window, its signals connected.
  TResultadoForm* NewWindow();
  void Place(TResultadoForm& window, const std::string& caption, WindowPlace place);

  TPrincipal& principal_;
  QPointer<TResultadoForm> ultima_;
  SequenciaGravada ultimaSequencia_;
  // The windows of the sequence under way, and of the latest morph.
  std::vector<QPointer<TResultadoForm>> janelas_, janelasDoMorph_;
  std::vector<QMetaObject::Connection> fechamentos_;
  // Follows the windows of the latest morph to their closing.
  void AtualizaComandos();
  // The frames of the sequence under way (the first window of every sequence stands at
  // row 1, index 0); a morph's become ultimoMorph_ when its animation comes.
  std::vector<std::shared_ptr<const Bitmap>> quadros_;
  MorphGravado ultimoMorph_;
};

}  // namespace qx
