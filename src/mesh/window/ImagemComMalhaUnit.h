#pragma once
// The image window: one of the two input pictures with its mesh drawn over it as
// Catmull-Rom curves, edited by dragging nodes, saved, loaded and reset from a popup menu.
// It tells the main window that it closes through a signal; the main window gives it its
// role and connects it.
#include "mesh/Malha.h"
#include "platform/Interaction.h"
#include "qt/MdiChild.h"

class QAction;
class QMenu;

namespace qx {

class ImageControl;

// The mesh dialogs' filter and default extension.
inline constexpr const char* kFiltroMalha = "Arquivo de Malha do Quimerix (*.msh)|*.msh";
inline constexpr const char* kExtensaoMalha = "msh";
// Half the side of the square around a node that grabs it (a 7 x 7 square).
inline constexpr int kRaioDeCaptura = 3;

class TImagemComMalha : public TMdiChildForm {
  Q_OBJECT
 public:
  // A new, visible child of area, without a caption; its mesh is all zero.
  explicit TImagemComMalha(QMdiArea* area);

  ImageControl* Imagem;       // the picture, sized to it
  ImageControl* MalhaImagem;  // the mesh overlay above it: black is see-through
  QMenu* PopupMenu1;
  QAction* SalvarMalha1;
  QAction* CarregarMalha1;
  QAction* IniciarMalha1;
  const FileDialogRequest SaveDialog1{kFiltroMalha, kExtensaoMalha, ""};
  const FileDialogRequest OpenDialog1{kFiltroMalha, "", ""};
  TMalha Malha{};

  // The regular n x n grid of the picture.
  void IniciaMalha(int n);
  // Draws the overlay: black, the row and column curves in blue, the node markers, and the
  // bottom-left pixel black again (it keys the transparency).
  void DesenhaMalha();
  // Whether a node lies within 3 pixels (both ways) of (X, Y) on the overlay; the last such
  // node in row-by-row order becomes the current node.
  bool EncontraPonto(int X, int Y);

  // The mouse on the overlay.
  void MalhaImagemMouseDown(int X, int Y);
  void MalhaImagemMouseMove(int X, int Y);
  void MalhaImagemMouseUp(int X, int Y);
  // The popup menu.
  void SalvarMalha1Click();
  void CarregarMalha1Click();
  void IniciarMalha1Click();

  // The editor state shared by every image window: the drag flag and the current node.
  struct EstadoDoEditor {
    bool arrastando = false;
    int linha = 0;
    int coluna = 0;
  };
  static EstadoDoEditor& Editor();

 signals:
  // The window is closing (FormClose); it frees itself once the current event is over.
  void Closing();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormClose();
  int LarguraDaImagem() const;
  int AlturaDaImagem() const;
  int NosEmUso() const;
};

}  // namespace qx
