#include "qt/MdiChild.h"

#include <QMdiArea>
#include <algorithm>

namespace qx {

TMdiChildForm::TMdiChildForm(QMdiArea* area, int width, int height)
    : QMdiSubWindow(nullptr), client_(new QWidget) {
  setAttribute(Qt::WA_DeleteOnClose);
  client_->setFixedSize(width, height);
  setWidget(client_);
  area->addSubWindow(this, Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  FitFrame();
  show();
}

int TMdiChildForm::ClientWidth() const { return client_->width(); }
int TMdiChildForm::ClientHeight() const { return client_->height(); }

void TMdiChildForm::SetClientWidth(int width) {
  client_->setFixedWidth(std::max(width, 0));
  FitFrame();
}

void TMdiChildForm::SetClientHeight(int height) {
  client_->setFixedHeight(std::max(height, 0));
  FitFrame();
}

void TMdiChildForm::FitFrame() {
  // The frame follows the client area; the user cannot resize it.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  setFixedSize(sizeHint());
}

}  // namespace qx
