/*
 * Turns a running sequence into result windows inside the main window, while keeping copies of its
 * frames for the save and export commands. ComecaSequencia empties the sequence record; OpenResult
 * then adds windows and frames, and OpenAnimation hands what has gathered to the latest morph's
 * record. TerminaSequencia activates the window opened last. The enabled state of both commands is
 * recomputed from these records whenever they change, including when a morph window is destroyed.
 */
#include "app/QtSequenceHost.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <algorithm>

#include "app/PrincipalUnit.h"
#include "gif/GIFImage.h"
#include "platform/StepMessages.h"
#include "platform/Processors.h"
#include "qt/ImageControl.h"
#include "results/AnimationFiles.h"
#include "results/window/ResultadoUnit.h"

namespace qx {

TResultadoForm* QtSequenceHost::NewWindow() {
  auto* window = new TResultadoForm(principal_.MdiArea());
  principal_.LigaResultado(window);
  ultima_ = window;
  janelas_.emplace_back(window);
  return window;
}

// The handlers in fechamentos_ capture this, but their context object is the main window, so Qt
// would not drop them with the host; a window destroyed later would call into a dead object.
QtSequenceHost::~QtSequenceHost() {
  // The windows outlive the host while the main window goes.
  for (const QMetaObject::Connection& c : fechamentos_) QObject::disconnect(c);
}

void QtSequenceHost::ComecaSequencia(const std::string& prefixo) {
  // A sequence that opens no window thus leaves TerminaSequencia nothing to activate.
  ultima_ = nullptr;
  ultimaSequencia_ = {prefixo, {}};
  AtualizaComandos();
}

bool QtSequenceHost::MorphAberto() const {
  return std::any_of(janelasDoMorph_.begin(), janelasDoMorph_.end(), [](const auto& j) { return !j.isNull(); });
}

void QtSequenceHost::AtualizaComandos() {
  principal_.SalvarQuadros1->setEnabled(!ultimaSequencia_.quadros.empty());
  // Exporting needs an open morph window as well as the frames; saving the frames above needs only
  // the frames.
  principal_.ExportarVideo1->setEnabled(!ultimoMorph_.quadros.empty() && MorphAberto());
}

void QtSequenceHost::TerminaSequencia() {
  if (!ultima_) return;
  principal_.Ativa(ultima_);
}

void QtSequenceHost::Place(TResultadoForm& window, const std::string& caption, WindowPlace place) {
  window.setWindowTitle(QString::fromStdString(caption));
  const TPoint at = WindowPosition(place, window.OuterHeight(), window.ClientWidth());
  window.move(principal_.NaArea(at.X, at.Y));
}

void QtSequenceHost::OpenResult(const Picture& picture, const std::string& caption,
                                WindowPlace place) {
  // Drops what an earlier sequence without an animation left behind, which the next morph would
  // otherwise take as its own.
  if (place == WindowPlace{1, 0}) {
    quadros_.clear();
    janelas_.clear();
  }
  if (const Bitmap* frame = picture.AsBitmap()) {
    // One copy is shared by both lists, so the frame outlives its window without being stored
    // twice.
    quadros_.push_back(std::make_shared<const Bitmap>(*frame));
    ultimaSequencia_.quadros.push_back(quadros_.back());
  }
  TResultadoForm* window = NewWindow();
  window->Image1->SetPicture(picture);
  // Sized before Place, which computes the position from the window's outer height and client
  // width.
  window->SetClientWidth(picture.Width());
  window->SetClientHeight(picture.Height());
  Place(*window, caption, place);
  AtualizaComandos();
}

void QtSequenceHost::OpenAnimation(std::unique_ptr<TGIFImage> animation, int width, int height,
                                   const std::string& caption, WindowPlace place) {
  ultimoMorph_.quadros = std::move(quadros_);
  quadros_.clear();
  ultimoMorph_.animacao = copyAnimation(*animation);
  // Made before janelas_ is moved below, so that the animation's own window counts among the
  // morph's.
  TResultadoForm* window = NewWindow();
  // "Exportar vídeo..." follows these windows: off once the last of them has gone.
  for (const QMetaObject::Connection& c : fechamentos_) QObject::disconnect(c);
  fechamentos_.clear();
  janelasDoMorph_ = std::move(janelas_);
  janelas_.clear();
  for (const QPointer<TResultadoForm>& janela : janelasDoMorph_)
    fechamentos_.push_back(QObject::connect(janela, &QObject::destroyed, &principal_, [this](QObject* foi) {
      // Told before its pointers are cleared.
      std::erase_if(janelasDoMorph_, [foi](const QPointer<TResultadoForm>& j) { return j.isNull() || j.data() == foi; });
      AtualizaComandos();
    }));
  window->SetClientWidth(width);
  window->SetClientHeight(height);
  window->Animacao = std::move(animation);
  window->Image1->SetPopupMenu(window->PopupMenuAnimacao);
  window->MostraAnimacao(copyAnimation(*window->Animacao));
  Place(*window, caption, place);
  AtualizaComandos();
}

void QtSequenceHost::SetGauge(int percent) { principal_.SetGauge(percent); }

void QtSequenceHost::Repaint() {
  // Paints at once what has changed since the last paint: the new windows, the places they
  // left, the gauge. The rest of the main window is on the screen as it should be.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

void QtSequenceHost::RunSteps(int count, const std::function<void(int)>& make,
                              const std::function<void(int)>& use) {
  const int workers = Processors();
  // The third argument grows with the processors: 4 workers give 10.
  RunStepsShowingInOrder(count, workers, 2 * workers + 2, make, use);
}

}  // namespace qx
