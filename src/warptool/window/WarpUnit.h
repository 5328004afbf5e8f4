#pragma once
// The warping window: one picture deformed by mouse drags, with a white rubber band from
// the drag's start to the pointer on a see-through overlay, saved as a bitmap file from a
// popup menu, every drag undone and redone from the same menu or the keys.
#include <cstddef>
#include <string>

#include "qt/MdiChild.h"
#include "platform/Graphic.h"
#include "platform/Interaction.h"
#include "platform/Picture.h"
#include "warptool/window/HistoricoDoWarp.h"

class QAction;
class QMenu;

namespace qx {

class ImageControl;

class TWarp : public TMdiChildForm {
  Q_OBJECT
 public:
  // A new, visible child of area captioned "Image Warping", with a client area of 116 x 201
  // and no drag under way. It frees itself, its picture and its snapshot once closed.
  explicit TWarp(QMdiArea* area);

  ImageControl* Image1;            // the picture being edited, sized to it
  ImageControl* MalhaImagemFonte;  // the overlay above it: black is see-through
  QMenu* PopupMenuImagem;
  QAction* SalvarImagem1;
  QAction* Desfazer1;  // Ctrl+Z
  QAction* Refazer1;   // Ctrl+Shift+Z, Ctrl+Y
  const FileDialogRequest SaveDialogBMP;
  // The drags' history: the last kPassosDoHistorico of them, within kBytesDoHistorico.
  static constexpr int kPassosDoHistorico = 100;
  static constexpr std::size_t kBytesDoHistorico = std::size_t(64) << 20;
  HistoricoDoWarp Historico{kPassosDoHistorico, kBytesDoHistorico};

  // The drag state of this window.
  TPoint PontoInicial;     // where the button went down
  TPoint PontoFinal;       // where it was released
  bool Arrastando = false;
  Picture ImagemAnterior;  // the picture as it was before the current drag; never shown

  // Loads a picture file into Image1 and fits the client area and the overlay to it.
  void AbreImagem(const std::string& path);

  // The mouse on the overlay, with any button.
  void MalhaImagemFonteMouseDown(int X, int Y);
  void MalhaImagemFonteMouseMove(int X, int Y);
  void MalhaImagemFonteMouseUp(int X, int Y);
  // Applies the drag from PontoInicial to PontoFinal to the picture.
  void WarpPixels();
  // The popup menu: the picture written to the chosen file in its own format, through a
  // temporary file renamed once complete.
  void SalvarImagem1Click();
  // The last drag undone, the last undone drag made again.
  void Desfazer1Click();
  void Refazer1Click();

 private:
  // Fills the overlay black over the picture and keys its transparency on black.
  void LimpaMalha();
  void ChaveDeTransparencia();
  void AtualizaHistorico();
};

}  // namespace qx
