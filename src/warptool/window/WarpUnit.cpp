/*
 * Runs a window where a mouse drag deforms a picture. Two controls are stacked: the lower one
 * holds the picture, the upper one takes the mouse and shows the line being dragged. Press stores
 * the start, move redraws the line, and release clears it and warps the picture, after saving the
 * affected square for undo. Each change to the history is followed by a refresh of the two menu
 * actions and a repaint.
 */
#include "warptool/window/WarpUnit.h"

#include <QAction>
#include <QMenu>
#include <algorithm>
#include <cstdint>

#include "platform/Canvas.h"
#include "qt/Guarded.h"
#include "qt/ImageControl.h"
#include "qt/QtText.h"
#include "qt/SaveCommand.h"
#include "warptool/WarpPixels.h"

namespace qx {

namespace {

constexpr const char* kTitulo = "Image Warping";
// Client area as designed, before a picture is loaded.
constexpr int kLarguraInicial = 116;
constexpr int kAlturaInicial = 201;

}  // namespace

TWarp::TWarp(QMdiArea* area)
    : TMdiChildForm(area, kLarguraInicial, kAlturaInicial), SaveDialogBMP(SaveDialogFor("bmp")) {
  setWindowTitle(Q(kTitulo));

  Image1 = new ImageControl(Client());
  Image1->SetAutoSize(true);
  Image1->SetBounds(0, 0, kLarguraInicial, kAlturaInicial);

  MalhaImagemFonte = new ImageControl(Client());
  MalhaImagemFonte->SetStretch(true);
  MalhaImagemFonte->SetTransparent(true);
  MalhaImagemFonte->SetBounds(0, 0, kLarguraInicial, kAlturaInicial);
  // Has to stay on top: the mouse handlers are connected to this control, not to Image1.
  MalhaImagemFonte->raise();
  Image1->show();
  MalhaImagemFonte->show();

  PopupMenuImagem = new QMenu(this);
  SalvarImagem1 = PopupMenuImagem->addAction(Q("Salvar Imagem..."));
  PopupMenuImagem->addSeparator();
  Desfazer1 = PopupMenuImagem->addAction(Q("Desfazer"));
  Refazer1 = PopupMenuImagem->addAction(Q("Refazer"));
  // The mesh editor's keys, the active window's own.
  Desfazer1->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Z)});
  Refazer1->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  // With this context a shortcut fires only while the focus is in a widget holding the action or
  // in one of its children. Adding the action to the window itself makes the keys work anywhere
  // inside it, without clashing with another warp window. Both start disabled because the history
  // is empty.
  for (QAction* acao : {Desfazer1, Refazer1}) {
    acao->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    acao->setEnabled(false);
    addAction(acao);
  }
  MalhaImagemFonte->SetPopupMenu(PopupMenuImagem);
  PermiteZoom();

  connect(MalhaImagemFonte, &ImageControl::MouseDown, this,
          [this](Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) { Guarded([&] { MalhaImagemFonteMouseDown(x, y); }); });
  connect(MalhaImagemFonte, &ImageControl::MouseMove, this,
          [this](Qt::MouseButtons, Qt::KeyboardModifiers, int x, int y) { Guarded([&] { MalhaImagemFonteMouseMove(x, y); }); });
  connect(MalhaImagemFonte, &ImageControl::MouseUp, this,
          [this](Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) { Guarded([&] { MalhaImagemFonteMouseUp(x, y); }); });
  connect(SalvarImagem1, &QAction::triggered, this, [this] { Guarded([&] { SalvarImagem1Click(); }); });
  connect(Desfazer1, &QAction::triggered, this, [this] { Guarded([&] { Desfazer1Click(); }); });
  connect(Refazer1, &QAction::triggered, this, [this] { Guarded([&] { Refazer1Click(); }); });
}

void TWarp::AbreImagem(const std::string& path) {
  Image1->OpenPictureFile(path);
  SetClientHeight(Image1->Height());
  SetClientWidth(Image1->Width());
  // Must follow the load, which sets the size read here. Equal sizes let overlay coordinates serve
  // as picture coordinates in the warp.
  MalhaImagemFonte->SetSize(Image1->Width(), Image1->Height());
}

// Writes the bottom-left pixel. Call it after drawing, since a line through that corner would
// leave it white.
void TWarp::ChaveDeTransparencia() {
  MalhaImagemFonte->CanvasBitmap().SetPixel(0, MalhaImagemFonte->Height() - 1, clBlack);
}

void TWarp::LimpaMalha() {
  Canvas canvas(MalhaImagemFonte->CanvasBitmap());
  canvas.BrushColor = clBlack;
  canvas.FillRect({0, 0, Image1->Width(), Image1->Height()});
}

void TWarp::MalhaImagemFonteMouseDown(int X, int Y) {
  PontoInicial = {X, Y};
  Arrastando = true;
}

void TWarp::MalhaImagemFonteMouseMove(int X, int Y) {
  if (!Arrastando) return;
  // The whole overlay is wiped at each move, otherwise the lines to earlier pointer positions
  // would remain.
  LimpaMalha();
  Canvas canvas(MalhaImagemFonte->CanvasBitmap());
  canvas.PenColor = clWhite;
  canvas.MoveTo(PontoInicial.X, PontoInicial.Y);
  canvas.LineTo(X, Y);
  ChaveDeTransparencia();
  MalhaImagemFonte->Changed();
}

void TWarp::MalhaImagemFonteMouseUp(int X, int Y) {
  // A release with no press before it would otherwise warp from an old starting point.
  if (!Arrastando) return;
  PontoFinal = {X, Y};
  // The drag ends whatever happens below.
  struct FimDoArraste {
    bool& arrastando;
    ~FimDoArraste() { arrastando = false; }
  } fim{Arrastando};
  LimpaMalha();
  ChaveDeTransparencia();
  MalhaImagemFonte->Changed();
  WarpPixels();
}

void TWarp::WarpPixels() {
  // The square the drag can change (the last column and row excepted), kept for undo.
  RetalhoDoWarp antes;
  // The same length the warp computes, so the saved square matches the one it writes. A drag from
  // (10, 10) to (13, 14) is 5 long and gives d = 10.
  const std::int64_t d = DragLength(PontoInicial, PontoFinal);
  const Bitmap* imagem = Image1->GetPicture().AsBitmap();
  if (d > 0 && imagem) {
    const int W = imagem->Width(), H = imagem->Height();
    // Clamping to -1..maximo makes the 64-bit sums fit an int yet keeps them out of range for
    // ClipRect to treat as usual. With W = 100, end X = 95 and d = 20, the right side 115 becomes
    // 100, then 99, so columns 75 to 98 are kept.
    auto limite = [](std::int64_t v, int maximo) { return int(std::clamp<std::int64_t>(v, -1, maximo)); };
    TRect quadrado{limite(PontoFinal.X - d, W), limite(PontoFinal.Y - d, H), limite(PontoFinal.X + d, W),
                   limite(PontoFinal.Y + d, H)};
    ClipRect(quadrado, W, H);
    antes = CopiaRetalho(*imagem, quadrado);
  }
  // Also after a failure part way, what changed can be undone.
  auto registra = [&] {
    // Empty for a click, for a square wholly off the picture or for a picture that is not a
    // bitmap. No step is recorded then, and steps waiting to be redone survive.
    if (!antes.bytes.empty()) Historico.Registra(std::move(antes));
    AtualizaHistorico();
    Image1->Changed();
  };
  try {
    // Qualified because the member function of the same name hides the free one. ImagemAnterior
    // receives the snapshot that the resampling reads.
    qx::WarpPixels(Image1->GetPicture(), ImagemAnterior, PontoInicial, PontoFinal);
  } catch (...) {
    registra();
    throw;
  }
  registra();
}

void TWarp::AtualizaHistorico() {
  Desfazer1->setEnabled(Historico.PodeDesfazer());
  Refazer1->setEnabled(Historico.PodeRefazer());
}

void TWarp::Desfazer1Click() {
  // Without a bitmap the history is left as it stands, so its count never moves without the pixels
  // being swapped.
  if (Bitmap* imagem = Image1->GetPicture().AsBitmap()) Historico.Desfaz(*imagem);
  AtualizaHistorico();
  Image1->Changed();
}

void TWarp::Refazer1Click() {
  if (Bitmap* imagem = Image1->GetPicture().AsBitmap()) Historico.Refaz(*imagem);
  AtualizaHistorico();
  Image1->Changed();
}

void TWarp::SalvarImagem1Click() { SaveImageCommand(Image1->GetPicture(), SaveDialogBMP); }

}  // namespace qx
