#include "warptool/window/WarpUnit.h"

#include <QAction>
#include <QMenu>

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
  Image1->setGeometry(0, 0, kLarguraInicial, kAlturaInicial);

  MalhaImagemFonte = new ImageControl(Client());
  MalhaImagemFonte->SetStretch(true);
  MalhaImagemFonte->SetTransparent(true);
  MalhaImagemFonte->setGeometry(0, 0, kLarguraInicial, kAlturaInicial);
  MalhaImagemFonte->raise();
  Image1->show();
  MalhaImagemFonte->show();

  PopupMenuImagem = new QMenu(this);
  SalvarImagem1 = PopupMenuImagem->addAction(Q("Salvar Imagem..."));
  MalhaImagemFonte->SetPopupMenu(PopupMenuImagem);

  connect(MalhaImagemFonte, &ImageControl::MouseDown, this,
          [this](Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) { Guarded([&] { MalhaImagemFonteMouseDown(x, y); }); });
  connect(MalhaImagemFonte, &ImageControl::MouseMove, this,
          [this](Qt::MouseButtons, Qt::KeyboardModifiers, int x, int y) { Guarded([&] { MalhaImagemFonteMouseMove(x, y); }); });
  connect(MalhaImagemFonte, &ImageControl::MouseUp, this,
          [this](Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) { Guarded([&] { MalhaImagemFonteMouseUp(x, y); }); });
  connect(SalvarImagem1, &QAction::triggered, this, [this] { Guarded([&] { SalvarImagem1Click(); }); });
}

void TWarp::AbreImagem(const std::string& path) {
  Image1->OpenPictureFile(path);
  SetClientHeight(Image1->height());
  SetClientWidth(Image1->width());
  MalhaImagemFonte->resize(Image1->width(), Image1->height());
}

void TWarp::ChaveDeTransparencia() {
  MalhaImagemFonte->CanvasBitmap().SetPixel(0, MalhaImagemFonte->height() - 1, clBlack);
}

void TWarp::LimpaMalha() {
  Canvas canvas(MalhaImagemFonte->CanvasBitmap());
  canvas.BrushColor = clBlack;
  canvas.FillRect({0, 0, Image1->width(), Image1->height()});
}

void TWarp::MalhaImagemFonteMouseDown(int X, int Y) {
  PontoInicial = {X, Y};
  Arrastando = true;
}

void TWarp::MalhaImagemFonteMouseMove(int X, int Y) {
  if (!Arrastando) return;
  LimpaMalha();
  Canvas canvas(MalhaImagemFonte->CanvasBitmap());
  canvas.PenColor = clWhite;
  canvas.MoveTo(PontoInicial.X, PontoInicial.Y);
  canvas.LineTo(X, Y);
  ChaveDeTransparencia();
  MalhaImagemFonte->Changed();
}

void TWarp::MalhaImagemFonteMouseUp(int X, int Y) {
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
  qx::WarpPixels(Image1->GetPicture(), ImagemAnterior, PontoInicial, PontoFinal);
  Image1->Changed();
}

void TWarp::SalvarImagem1Click() { SaveImageCommand(Image1->GetPicture(), SaveDialogBMP); }

}  // namespace qx
