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
  return window;
}

void QtSequenceHost::TerminaSequencia() {
  if (!ultima_) return;
  // Already active when it opened, before the builder placed it: brought into view here.
  principal_.MdiArea()->setActiveSubWindow(ultima_);
  principal_.MostraNaArea(ultima_);
}

void QtSequenceHost::Place(TResultadoForm& window, const std::string& caption, WindowPlace place) {
  window.setWindowTitle(QString::fromStdString(caption));
  const TPoint at = WindowPosition(place, window.OuterHeight(), window.ClientWidth());
  window.move(principal_.NaArea(at.X, at.Y));
}

void QtSequenceHost::OpenResult(const Picture& picture, const std::string& caption,
                                WindowPlace place) {
  if (place == WindowPlace{1, 0}) quadros_.clear();
  if (const Bitmap* frame = picture.AsBitmap()) quadros_.push_back(std::make_shared<const Bitmap>(*frame));
  TResultadoForm* window = NewWindow();
  window->Image1->SetPicture(picture);
  window->SetClientWidth(picture.Width());
  window->SetClientHeight(picture.Height());
  Place(*window, caption, place);
}

void QtSequenceHost::OpenAnimation(std::unique_ptr<TGIFImage> animation, int width, int height,
                                   const std::string& caption, WindowPlace place) {
  ultimoMorph_.quadros = std::move(quadros_);
  quadros_.clear();
  ultimoMorph_.animacao = copyAnimation(*animation);
  principal_.ExportarVideo1->setEnabled(true);
  TResultadoForm* window = NewWindow();
  window->SetClientWidth(width);
  window->SetClientHeight(height);
  window->Animacao = std::move(animation);
  window->Image1->SetPopupMenu(window->PopupMenuAnimacao);
  window->MostraAnimacao(copyAnimation(*window->Animacao));
  Place(*window, caption, place);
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
  RunStepsShowingInOrder(count, workers, 2 * workers + 2, make, use);
}

}  // namespace qx
