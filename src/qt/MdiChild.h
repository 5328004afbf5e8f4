#pragma once
// A child form of the MDI frame: a tool-window frame with only the close button, a client
// area of a set size (not resizable by the user, so its system menu offers no "Size"),
// visible from its creation, freed after it has closed. A client area narrower than its
// caption needs is widened until the caption reads whole beside the close button (the
// controls stay at its top-left); the caption also shows whole as a tool tip over the
// caption bar.
#include <QMdiSubWindow>
#include <QMetaMethod>
#include <exception>

#include "qt/Guarded.h"

class QMdiArea;

namespace qx {

class TMdiChildForm : public QMdiSubWindow {
  Q_OBJECT
 public:
  // Adds itself to area and shows itself, with a client area of width x height.
  TMdiChildForm(QMdiArea* area, int width, int height);

  // The area the form's own controls live in.
  QWidget* Client() const { return client_; }
  // The client area as it is: the width set, or more for a long caption.
  int ClientWidth() const;
  int ClientHeight() const;
  void SetClientWidth(int width);
  void SetClientHeight(int height);
  // Height of the whole window, frame and caption included.
  int OuterHeight() const { return height(); }

 protected:
  bool event(QEvent* event) override;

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
  // The client width at which the caption reads whole, at least the width set.
  int CaptionWidth() const;
  static constexpr int kFolgaDaLegenda = 4;  // room around the caption's text
  QWidget* client_;
  int larguraPedida_ = 0;
};

}  // namespace qx
