#include "results/window/ResultadoUnit.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMenu>
#include <algorithm>

#include "gif/GIFImage.h"
#include "platform/Processors.h"
#include "qt/ImageControl.h"
#include "qt/QtText.h"
#include "qt/SaveCommand.h"
#include "results/AnimationFiles.h"
#include "results/AviExport.h"
#include "results/CyclicAnimation.h"

namespace qx {

namespace {

// The animation a picture control shows, if it shows one.
TGIFImage* ShownAnimation(const ImageControl& image) {
  return dynamic_cast<TGIFImage*>(image.GetPicture().Graphic());
}

}  // namespace

TResultadoForm::TResultadoForm(QMdiArea* area)
    : TMdiChildForm(area, kResultadoLargura, kResultadoAltura),
      Image1(new ImageControl(Client())),
      PopupMenuImagem(new QMenu(this)),
      PopupMenuAnimacao(new QMenu(this)),
      SaveDialogAVI(AviSaveDialogRequest()),
      SaveDialogBMP(SaveDialogFor("bmp")) {
  setWindowTitle(Q(kResultadoCaption));
  // At the client area's top-left, sized to its picture, which the builders give the client
  // area's size.
  Image1->SetBounds(0, 0, kResultadoLargura, kResultadoAltura);
  Image1->SetAutoSize(true);
  Image1->show();  // at once: the form is on the screen already

  SalvarImagem1 = PopupMenuImagem->addAction(Q(kSalvarImagem));
  SalvarcomoGifAnimado1 = PopupMenuAnimacao->addAction(Q(kSalvarGif));
  SalvarcomoAVI1 = PopupMenuAnimacao->addAction(Q(kSalvarAvi));
  Idf1 = PopupMenuAnimacao->addAction(Q(kAnimacaoCiclica));
  Image1->SetPopupMenu(PopupMenuImagem);
  PermiteZoom();

  auto comando = [this](void (TResultadoForm::*handler)()) {
    return [this, handler] { Command(&TResultadoForm::Falhou, [&] { (this->*handler)(); }); };
  };
  connect(SalvarImagem1, &QAction::triggered, this, comando(&TResultadoForm::SalvarImagem1Click));
  connect(SalvarcomoGifAnimado1, &QAction::triggered, this, comando(&TResultadoForm::SalvarcomoGifAnimado1Click));
  connect(SalvarcomoAVI1, &QAction::triggered, this, comando(&TResultadoForm::SalvarcomoAVI1Click));
  connect(Idf1, &QAction::triggered, this, comando(&TResultadoForm::Idf1Click));

  // Centred in the visible part of the work area.
  const QSize visible = area->viewport()->size();
  move(std::max(0, (visible.width() - width()) / 2), std::max(0, (visible.height() - height()) / 2));
}

TResultadoForm::~TResultadoForm() {
  // The shown copy's playback ends before the animation it was copied from goes.
  if (TGIFImage* shown = ShownAnimation(*Image1)) shown->StopAllPainters();
}

void TResultadoForm::MostraAnimacao(std::unique_ptr<TGIFImage> copia) {
  // The picture control paints whatever the animation's Draw puts on its canvas; its first
  // paint starts the painter, whose every frame asks for a repaint.
  copia->OnChange = [imagem = Image1](const TGIFImage*) { imagem->Changed(); };
  Image1->SetGraphic(std::move(copia));
}

void TResultadoForm::SalvarImagem1Click() { SaveImageCommand(Image1->GetPicture(), SaveDialogBMP); }

void TResultadoForm::SalvarcomoGifAnimado1Click() {
  if (!Animacao) return;
  SaveCommand(SaveDialogGIF,
              [&](const std::string& temporario) { saveAnimationGif(*Animacao, temporario, Processors()); });
}

void TResultadoForm::SalvarcomoAVI1Click() {
  if (!Animacao) return;
  SaveCommand(SaveDialogAVI, [&](const std::string& temporario) { exportAvi(*Animacao, temporario); });
}

void TResultadoForm::Idf1Click() {
  if (!Animacao) return;
  MostraAnimacao(makeCyclic(*Animacao));
}

void TResultadoForm::FormClose() {
  if (TGIFImage* shown = ShownAnimation(*Image1)) shown->StopAllPainters();
  setAttribute(Qt::WA_DeleteOnClose);
}

void TResultadoForm::closeEvent(QCloseEvent* event) {
  TMdiChildForm::closeEvent(event);
  if (event->isAccepted()) FormClose();
}

}  // namespace qx
