#pragma once
// The preview window: the frame a sequence would make at a weight chosen on a slider, for the
// pictures and meshes of the two image windows, remade off the UI thread at every change.
// It learns its pictures and meshes through a function the main window gives it, and tells
// the main window of a failed save through a signal.
#include <QtGlobal>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "platform/Interaction.h"
#include "preview/PreviewWorker.h"
#include "qt/MdiChild.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QWidget;

namespace qx {

class ImageControl;

// Texts of the preview window.
inline constexpr const char* kPreVisualizacaoCaption = "Pré-visualização";
inline constexpr const char* kPreviaSalvarImagem = "Salvar Imagem...";
// The kinds offered, in the order of PreviewKind.
inline constexpr const char* kPreviaTipos[] = {"Morph", "Warp fonte", "Warp destino", "Cross"};
// The slider's start, in percent.
inline constexpr int kPreviaInicio = 50;

class TPreVisualizacao : public TMdiChildForm {
  Q_OBJECT
 public:
  // The pictures and meshes of the moment, copied.
  using Entradas = std::function<PreviewInputs()>;

  // A new, visible child of area; make replaces PreviewFrame (tests). The first frame is
  // asked for at once.
  TPreVisualizacao(QMdiArea* area, Entradas entradas, PreviewWorker::Make make = {});
  ~TPreVisualizacao() override;

  ImageControl* Imagem;  // the frame, sized to it
  QComboBox* Tipo;       // Morph / Warp fonte / Warp destino / Cross
  QSlider* Peso;         // 0..100 %
  QLabel* Percentual;    // the slider's position, "50 %"
  QLabel* Aviso;         // why there is no frame, or what the engine said making it
  QPushButton* Salvar;
  QMenu* PopupMenu1;
  QAction* SalvarImagem1;
  const FileDialogRequest SaveDialogBMP;

  // Asks for the frame of the current pictures, meshes, kind and weight; a request still
  // waiting is dropped.
  void Atualiza();
  PreviewKind TipoEscolhido() const;
  FrameWeights Pesos() const;
  // Serial of the newest request, and of the result shown (0 before the first).
  std::uint64_t UltimoPedido() const { return pedido_; }
  std::uint64_t Mostrado() const { return mostrado_.Shown(); }

  // Saves the frame shown as a BMP file: a temporary name, then the rename.
  void SalvarImagem1Click();

 signals:
  // The result of request serial is now shown (a frame, or the reason there is none).
  void Mostrou(quint64 serial);
  // A command of the window raised this error; the main window reports it.
  void Falhou(std::exception_ptr erro);

 private:
  void Recebe(PreviewResult resultado);
  void Ajusta();

  Entradas entradas_;
  QWidget* painel_;
  std::uint64_t pedido_ = 0;
  NewestShown mostrado_;
  std::unique_ptr<PreviewWorker> worker_;  // last: ends first
};

}  // namespace qx
