#include "app/PrincipalUnit.h"

#include <QMdiArea>

namespace qx {

TPrincipal::TPrincipal(QWidget* parent) : QMainWindow(parent), mdi_(new QMdiArea(this)) {
  setWindowTitle("Quimerix 2.5");
  mdi_->setBackground(QColor(0x80, 0x80, 0x80));
  setCentralWidget(mdi_);
}

}  // namespace qx
