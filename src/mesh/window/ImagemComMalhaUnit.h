#pragma once
// The image window: one of the two input pictures with its mesh drawn over it as
// Catmull-Rom curves, edited by dragging nodes, saved, loaded and reset from a popup menu,
// every edit kept in a history that undoes and redoes it. It tells the main window through
// signals that it closes, that its mesh changed and which node the mouse is on; the main
// window gives it its role and connects it.
#include <QPointer>
#include <QString>
#include <exception>
#include <optional>
#include <vector>

#include "mesh/Malha.h"
#include "platform/Interaction.h"
#include "qt/MdiChild.h"

class QAction;
class QMenu;
class QUndoStack;
class QWidget;

namespace qx {

class CamadaDeDobras;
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
  QAction* AjustarAOutraImagem1;  // "A&justar à outra imagem"
  QAction* Desfazer1;  // Ctrl+Z
  QAction* Refazer1;   // Ctrl+Shift+Z, Ctrl+Y
  // The history of the mesh: drags, right-click moves, resets and loads; the last
  // kPassosDoHistorico of them (each step holds two meshes, so a long day of editing keeps
  // its memory).
  QUndoStack* Historico;
  static constexpr int kPassosDoHistorico = 100;
  // The ring over the node paired with the one under the mouse in the other image window;
  // a child of the overlay, drawn above it, never in its bitmap.
  QWidget* MarcaDoPar;
  // During a node drag, a light square where the current node would land; a layer of its
  // own above the overlay, never in its bitmap.
  QWidget* MarcaDoArraste;
  // The folded cells of the mesh, marked on a layer of their own above the overlay.
  CamadaDeDobras* Dobras;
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
  // The mesh fitted to this picture from the other image window's mesh on its picture
  // (AjustaMalha), as one step of the history; without the other window, the error box.
  void AjustarAOutraImagem1Click();
  void Desfazer1Click();
  void Refazer1Click();

  // The mesh reset to the regular n x n grid and redrawn, as one step of the history (the
  // main window's mesh-size spinner).
  void RedimensionaMalha(int n);

  // The history as its steps, for a window that shows the same mesh again (a chain's key in
  // the other image window): each edit's name and meshes, and how many are done.
  struct PassoDoHistorico {
    QString nome;
    TMalha antes, depois;
  };
  struct CopiaDoHistorico {
    std::vector<PassoDoHistorico> passos;
    int feitos = 0;
  };
  CopiaDoHistorico Historia() const;
  // Puts such a history in place of this one; the mesh is the one it leaves (the steps done)
  // and stays as it is.
  void DefineHistoria(const CopiaDoHistorico& historia);

  // The other image window, whose picture and mesh a fit starts from; forgotten when it closes.
  void LigaOutraImagem(TImagemComMalha* outra);

  // Marks node (linha, coluna) with the ring, or takes the ring away when linha < 0.
  void MarcaNo(int linha, int coluna);

  // The mesh as a release at (X, Y) would leave it: the current node moved there, a border
  // node only along its edge, a corner not at all.
  TMalha MalhaNaSoltura(int X, int Y) const;
  // During a drag in this window, the mesh as a release at the mouse would leave it; else
  // the mesh. The mesh itself changes only at the release.
  const TMalha& MalhaPrevista() const;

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
  // The mesh was drawn anew after a change (an edit, an undo, a redo, a reset).
  void MalhaMudou();
  // The mouse is on node (linha, coluna), or drags it; linha = -1 when on none.
  void NoApontado(int linha, int coluna);
  // The mouse moved during a drag in this window: MalhaPrevista changed.
  void ArrasteMoveu();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class EdicaoDaMalha;
  // Runs change on the mesh; when it changed the mesh, the change becomes a step of the
  // history (already done: the step's first redo does nothing).
  template <class Change>
  void Registra(const char* nome, Change change);
  // Puts malha in place and redraws, from the history; a failing redraw is raised by the
  // caller once the history has moved.
  void Restaura(const TMalha& malha);
  // The centre of a node's pixel on the overlay widget, at the window's zoom.
  QPoint NaTela(TPoint no) const;
  // Puts MarcaDoArraste where the drag would leave the current node, or hides it.
  void MostraDestino();
  // Tells NoApontado when the node under the mouse changes.
  void Aponta(int linha, int coluna);
  // Whether a node lies within 3 pixels of (X, Y): the last one in row-by-row order.
  bool ProcuraNo(int X, int Y, int& linha, int& coluna) const;

  void FormClose();
  int LarguraDaImagem() const;
  int AlturaDaImagem() const;
  int NosEmUso() const;

  std::exception_ptr falhaAoRestaurar_;
  std::optional<TMalha> arraste_;
  QPointer<TImagemComMalha> outra_;
  bool arrastandoAqui_ = false;
  int apontadoLinha_ = -1, apontadoColuna_ = -1;
  int marcadoLinha_ = -1, marcadoColuna_ = -1;
};

}  // namespace qx
