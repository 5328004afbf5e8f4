#pragma once
// A child form of the MDI frame: a tool-window frame with only the close button, a client
// area of a set size (not resizable by the user, so its system menu offers no "Size"),
// visible from its creation, freed after it has closed. A client area narrower than its
// caption needs is widened until the caption reads whole beside the close button (the
// controls stay at its top-left); the caption also shows whole as a tool tip over the
// caption bar.
//
// A form that allows zoom shows its picture controls 1/4 to 8 times larger, in steps of
// two (Ctrl++, Ctrl+-, Ctrl+0 for 1:1, Ctrl+wheel): the client area grows with them up to
// the window area and scrolls beyond it. At 1:1 the form is exactly as without zoom.
#include <QMdiSubWindow>
#include <QMetaMethod>
#include <exception>

#include "qt/Guarded.h"

class QAction;
class QMdiArea;
class QScrollArea;

namespace qx {

class TMdiChildForm : public QMdiSubWindow {
  Q_OBJECT
 public:
  // Adds itself to area and shows itself, with a client area of width x height.
  TMdiChildForm(QMdiArea* area, int width, int height);

  // The area the form's own controls live in.
  QWidget* Client() const { return client_; }
  // The client area as it is at 1:1: the width set, or more for a long caption.
  int ClientWidth() const;
  int ClientHeight() const;
  void SetClientWidth(int width);
  void SetClientHeight(int height);
  // Height of the whole window, frame and caption included.
  int OuterHeight() const { return height(); }

  // Zoom as a power of two, kZoomMinimo (1/4) to kZoomMaximo (8); 0 is 1:1.
  static constexpr int kZoomMinimo = -2;
  static constexpr int kZoomMaximo = 3;
  int Zoom() const { return zoom_; }
  // Shows every picture control of the client area at that zoom (kept within the limits).
  void SetZoom(int zoom);
  // The zoom keys; null in a form that does not allow zoom.
  QAction* AumentaZoom1 = nullptr;  // Ctrl++ (and Ctrl+=)
  QAction* DiminuiZoom1 = nullptr;  // Ctrl+-
  QAction* ZoomNormal1 = nullptr;   // Ctrl+0
  // The scroll area round the client area while zoomed, else null.
  QScrollArea* Vista() const { return vista_; }

 signals:
  // The zoom changed: controls placed on a picture control by hand follow it.
  void ZoomMudou();

 protected:
  // Offers the zoom keys and Ctrl+wheel (the image, result and warping windows).
  void PermiteZoom();
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Runs a command of the window. A raised error goes to the window's signal `failed` when
  // it has a receiver (the main window reports it), otherwise to the application's default
  // report (Guarded).
  template <class Window, class Handler>
  void Command(void (Window::*failed)(std::exception_ptr), Handler&& handler) {
    try {
      handler();
    } catch (...) {
      std::exception_ptr erro = std::current_exception();
      if (isSignalConnected(QMetaMethod::fromSignal(failed))) {
        emit(static_cast<Window*>(this)->*failed)(erro);
      } else {
        Guarded([&] { std::rethrow_exception(erro); });
      }
    }
  }

 private:
  void FitFrame();
  // The client width at which the caption reads whole.
  int CaptionWidth() const;
  // Widens the client area for the caption, or narrows it back to the width set.
  void AjustaALegenda();
  // Sizes the client area, the scroll area and the frame for the zoom.
  void AplicaZoom();
  static constexpr int kFolgaDaLegenda = 4;  // room around the caption's text
  QWidget* client_;
  QScrollArea* vista_ = nullptr;
  QSize logico_;  // the client area at 1:1
  int larguraPedida_ = 0;
  int zoom_ = 0;
  int rodaAcumulada_ = 0;
};

}  // namespace qx
