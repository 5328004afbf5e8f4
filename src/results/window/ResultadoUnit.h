#pragma once
// The result window: one frame of a sequence (a still window) or the morph's animation (the
// animation window), with the popup menu of its kind and the saves behind it.
#include <exception>
#include <memory>

#include "qt/MdiChild.h"
#include "platform/Interaction.h"

class QAction;
class QMenu;

namespace qx {

class ImageControl;
class TGIFImage;

// Texts of the result window.
inline constexpr const char* kResultadoCaption = "Resultado";
inline constexpr const char* kSalvarImagem = "Salvar Imagem...";
inline constexpr const char* kSalvarGif = "Salvar como Gif Animado...";
inline constexpr const char* kSalvarAvi = "Salvar como AVI...";
inline constexpr const char* kAnimacaoCiclica = "Animação cíclica";
inline constexpr const char* kFiltroGif = "GIF Animado (*.gif)|*.gif";
// The designed client area, replaced by the builders.
inline constexpr int kResultadoLargura = 107;
inline constexpr int kResultadoAltura = 120;

class TResultadoForm : public TMdiChildForm {
  Q_OBJECT
 public:
  // A new, visible child of area captioned "Resultado", 107 x 120, centred in the area: a
  // still window until given an animation.
  explicit TResultadoForm(QMdiArea* area);
  ~TResultadoForm() override;

  ImageControl* Image1;  // fills the client area, sized to its picture
  QMenu* PopupMenuImagem;
  QAction* SalvarImagem1;
  QMenu* PopupMenuAnimacao;
  QAction* SalvarcomoGifAnimado1;
  QAction* SalvarcomoAVI1;
  QAction* Idf1;
  const FileDialogRequest SaveDialogAVI;
  const FileDialogRequest SaveDialogGIF{kFiltroGif, "gif", ""};
  const FileDialogRequest SaveDialogBMP;
  // The morph's animation, kept by the animation window and freed with it; null in a still
  // window. Saves read it, the cyclic command extends it; the window shows a copy.
  std::unique_ptr<TGIFImage> Animacao;

  // Shows `copia`, a copy of Animacao, in Image1 in place of the one shown before (whose
  // playback ends). The one place where the animation window's picture is drawn.
  void MostraAnimacao(std::unique_ptr<TGIFImage> copia);

  // The menu commands. A raised error goes to Falhou.
  void SalvarImagem1Click();
  void SalvarcomoGifAnimado1Click();
  void SalvarcomoAVI1Click();
  void Idf1Click();
  // The close event: playback ends at once; the window is freed once it has closed.
  void FormClose();

 signals:
  // A command of the window raised this error; the main window reports it. Without a
  // receiver, the window reports it itself.
  void Falhou(std::exception_ptr erro);

 protected:
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace qx
