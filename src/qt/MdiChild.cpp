#include "qt/MdiChild.h"

#include <QHelpEvent>
#include <QMdiArea>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QToolTip>
#include <algorithm>

namespace qx {

TMdiChildForm::TMdiChildForm(QMdiArea* area, int width, int height)
    : QMdiSubWindow(nullptr), client_(new QWidget) {
  setAttribute(Qt::WA_DeleteOnClose);
  client_->setFixedSize(width, height);
  setWidget(client_);
  area->addSubWindow(this, Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // The form cannot be resized: no "Size" in its system menu (Qt's entry, found by Qt's words).
  for (QAction* action : systemMenu()->actions())
    if (action->text() == QMdiSubWindow::tr("&Size")) systemMenu()->removeAction(action);
  FitFrame();
  show();
}

bool TMdiChildForm::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    QStyleOptionTitleBar bar;
    bar.initFrom(this);
    bar.text = windowTitle();
    bar.titleBarFlags = windowFlags();
    bar.subControls = QStyle::SC_All;
    bar.rect = QRect(0, 0, width(), client_->y());
    const QStyle::SubControl over = style()->hitTestComplexControl(QStyle::CC_TitleBar, &bar, help->pos(), this);
    // Over the caption bar, away from its buttons (the window's icon is no button here).
    const bool button = over != QStyle::SC_TitleBarLabel && over != QStyle::SC_TitleBarSysMenu && over != QStyle::SC_None;
    if (help->pos().y() < client_->y() && !button) {
      QToolTip::showText(help->globalPos(), windowTitle(), this);
      return true;
    }
  }
  return QMdiSubWindow::event(event);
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
