/*
 * Runs the preview window: a slider and a list of kinds choose what is made, and a worker thread
 * makes it. Each change goes through Atualiza, which copies the inputs of the moment into a
 * request and hands it to the worker. The result is queued back to the window's own thread, where
 * Recebe drops it if a newer one is shown and otherwise fills in the picture, the notices and the
 * save commands. Ajusta then fits the window to the new frame.
 */
#include "preview/window/PreVisualizacaoUnit.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <algorithm>

#include "qt/ImageControl.h"
#include "qt/QtText.h"
#include "qt/SaveCommand.h"

namespace qx {

namespace {

// The controls below the frame keep this width at least.
constexpr int kLarguraDoPainel = 300;

QString PercentText(int percent) { return QString::number(percent) + QStringLiteral(" %"); }

}  // namespace

TPreVisualizacao::TPreVisualizacao(QMdiArea* area, Entradas entradas, PreviewWorker::Make make)
    : TMdiChildForm(area, kLarguraDoPainel, kLarguraDoPainel),
      SaveDialogBMP(SaveDialogFor("bmp")),
      entradas_(std::move(entradas)) {
  setWindowTitle(Q(kPreVisualizacaoCaption));
  Imagem = new ImageControl(Client());
  Imagem->SetAutoSize(true);
  Imagem->move(0, 0);

  painel_ = new QWidget(Client());
  auto* grade = new QGridLayout(painel_);
  grade->setContentsMargins(6, 6, 6, 6);
  Tipo = new QComboBox(painel_);
  for (const char* tipo : kPreviaTipos) Tipo->addItem(Q(tipo));
  Salvar = new QPushButton(Q(kPreviaSalvarImagem), painel_);
  Peso = new QSlider(Qt::Horizontal, painel_);
  Peso->setRange(0, 100);
  Peso->setValue(kPreviaInicio);
  Percentual = new QLabel(PercentText(kPreviaInicio), painel_);
  // Room for the widest text from the start, so the slider keeps its length when 99 % becomes 100
  // %.
  Percentual->setMinimumWidth(Percentual->fontMetrics().horizontalAdvance(QStringLiteral("100 %")));
  Percentual->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Aviso = new QLabel(painel_);
  Aviso->setWordWrap(true);
  grade->addWidget(Tipo, 0, 0);
  grade->addWidget(Salvar, 0, 1, 1, 2);
  grade->addWidget(Peso, 1, 0, 1, 2);
  grade->addWidget(Percentual, 1, 2);
  grade->addWidget(Aviso, 2, 0, 1, 3);

  PopupMenu1 = new QMenu(this);
  SalvarImagem1 = PopupMenu1->addAction(Q(kPreviaSalvarImagem));
  Imagem->SetPopupMenu(PopupMenu1);

  // Connected after the items and the start value are set: those changes emit the same signals,
  // and Atualiza would then run while worker_ is still null.
  connect(Peso, &QSlider::valueChanged, this, [this](int p) {
    Percentual->setText(PercentText(p));
    Atualiza();
  });
  connect(Tipo, &QComboBox::currentIndexChanged, this, [this] { Atualiza(); });
  auto salvar = [this] { Command(&TPreVisualizacao::Falhou, [this] { SalvarImagem1Click(); }); };
  connect(Salvar, &QPushButton::clicked, this, salvar);
  connect(SalvarImagem1, &QAction::triggered, this, salvar);

  // Results come on the worker's thread and are shown on this one; one still under way when
  // the window goes is dropped with the window's events.
  worker_ = std::make_unique<PreviewWorker>(
      [this](PreviewResult resultado) {
        // The shared pointer lets the queued call be copied without copying the picture; the call
        // runs once, so it may move the result out.
        auto r = std::make_shared<PreviewResult>(std::move(resultado));
        QMetaObject::invokeMethod(this, [this, r] { Recebe(std::move(*r)); }, Qt::QueuedConnection);
      },
      std::move(make));
  Imagem->show();
  painel_->show();
  Ajusta();
  Atualiza();
}

// Ends the thread while the window is still whole: a last delivery calls invokeMethod on it, which
// must not meet a half-destroyed object.
TPreVisualizacao::~TPreVisualizacao() { worker_.reset(); }

PreviewKind TPreVisualizacao::TipoEscolhido() const {
  // The cast relies on kPreviaTipos and PreviewKind having the same order. With no item chosen the
  // index is -1, which the clamp turns into 0, Morph.
  return static_cast<PreviewKind>(std::clamp(Tipo->currentIndex(), 0, 3));
}

FrameWeights TPreVisualizacao::Pesos() const { return PreviewWeight(Peso->value()); }

void TPreVisualizacao::Atualiza() {
  PreviewRequest pedido;
  pedido.kind = TipoEscolhido();
  pedido.weights = Pesos();
  // Without a function the inputs keep their null pictures, which PreviewFrame answers with
  // kPreviewNeedsPictures.
  if (entradas_) pedido.inputs = entradas_();
  pedido_ = worker_->Request(std::move(pedido));
}

void TPreVisualizacao::Recebe(PreviewResult resultado) {
  if (!mostrado_.Accept(resultado.serial)) return;  // a newer one is shown already
  QStringList avisos;
  if (!resultado.made) avisos << Q(resultado.problem);
  // A message the engine repeats is shown once, in the place where it first came.
  for (const std::string& dito : resultado.said)
    if (!avisos.contains(Q(dito))) avisos << Q(dito);
  Aviso->setText(avisos.join(QLatin1Char('\n')));
  Aviso->setVisible(!avisos.isEmpty());
  // Set for a failed request too, so the picture and the notice above the controls' edge belong to
  // the same result.
  Imagem->SetPicture(resultado.frame);
  Salvar->setEnabled(resultado.made);
  SalvarImagem1->setEnabled(resultado.made);
  Ajusta();
  emit Mostrou(resultado.serial);
}

// Stacks the panel under the frame and sizes the window to both. A 200 x 150 frame gives a width
// of 300, the panel at y = 150 and a client height of 150 plus the panel's. An empty picture is
// hidden and the panel moves to the top.
void TPreVisualizacao::Ajusta() {
  const int W = Imagem->GetPicture().Width(), H = Imagem->GetPicture().Height();
  Imagem->setVisible(W > 0 && H > 0);
  const int largura = std::max(W, kLarguraDoPainel);
  painel_->setFixedWidth(largura);
  // Aviso wraps its words, so the height needed depends on the width; a layout without such a
  // height returns -1, and the size hint serves instead.
  painel_->setFixedHeight(painel_->layout()->heightForWidth(largura) > 0
                              ? painel_->layout()->heightForWidth(largura)
                              : painel_->sizeHint().height());
  painel_->move(0, H);
  SetClientWidth(largura);
  SetClientHeight(H + painel_->height());
}

void TPreVisualizacao::SalvarImagem1Click() {
  // Without a frame there is nothing to offer.
  if (!Imagem->GetPicture().Empty()) SaveImageCommand(Imagem->GetPicture(), SaveDialogBMP);
}

}  // namespace qx
