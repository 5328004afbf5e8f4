#pragma once
#include <QMainWindow>

class QMdiArea;

namespace qx {

// The main window: an MDI frame holding every other window of the program.
class TPrincipal : public QMainWindow {
  Q_OBJECT
 public:
  explicit TPrincipal(QWidget* parent = nullptr);

 private:
  QMdiArea* mdi_;
};

}  // namespace qx
