#include "qt/MdiChild.h"

#include <QApplication>
#include <QFontMetrics>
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
  larguraPedida_ = std::max(width, 0);
  client_->setFixedSize(width, height);
  setWidget(client_);
  area->addSubWindow(this, Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // The form cannot be resized: no "Size" in its system menu (Qt's entry, found by Qt's words).
  for (QAction* action : systemMenu()->actions())
    if (action->text() == QMdiSubWindow::tr("&Size")) systemMenu()->removeAction(action);
  // A caption longer than the picture is wide widens the client area (see FitFrame).
  connect(this, &QWidget::windowTitleChanged, this, [this] { SetClientWidth(larguraPedida_); });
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

int TMdiChildForm::CaptionWidth() const {
  // What the caption bar takes besides its label (buttons, margins, the frame), found from
  // the style's own layout of a wide bar; Qt draws the bar inside a border of 4 pixels.
  QStyleOptionTitleBar bar;
  bar.initFrom(this);
  bar.text = windowTitle();
  bar.titleBarFlags = windowFlags();
  bar.subControls = QStyle::SC_All;
  constexpr int border = 4, wide = 2000;
  const int height = style()->pixelMetric(QStyle::PM_TitleBarHeight, &bar, this);
  bar.rect = QRect(border, border, wide - 2 * border, height - border);
  const QRect label = style()->subControlRect(QStyle::CC_TitleBar, &bar, QStyle::SC_TitleBarLabel, this);
  // The frame's sides (the form's width less the client's holds only once the form is wider
  // than the least a caption bar takes).
  const int frame = 2 * style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
  const QFont font = QApplication::font("QMdiSubWindowTitleBar");
  const int text = QFontMetrics(font).horizontalAdvance(windowTitle()) + kFolgaDaLegenda;
  return std::max(larguraPedida_, text + (wide - label.width()) - frame);
}

void TMdiChildForm::SetClientWidth(int width) {
  larguraPedida_ = std::max(width, 0);
  client_->setFixedWidth(larguraPedida_);
  FitFrame();
  if (!windowTitle().isEmpty()) {
    const int legivel = CaptionWidth();
    if (legivel > client_->width()) {
      client_->setFixedWidth(legivel);
      FitFrame();
    }
  }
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
