#include "qt/MdiChild.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMdiArea>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>

#include "qt/ImageControl.h"

namespace qx {

TMdiChildForm::TMdiChildForm(QMdiArea* area, int width, int height)
    : QMdiSubWindow(nullptr), client_(new QWidget) {
  setAttribute(Qt::WA_DeleteOnClose);
  larguraPedida_ = std::max(width, 0);
  logico_ = QSize(larguraPedida_, std::max(height, 0));
  client_->setFixedSize(logico_);
  setWidget(client_);
  area->addSubWindow(this, Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // The form cannot be resized: no "Size" in its system menu (Qt's entry, found by Qt's words).
  for (QAction* action : systemMenu()->actions())
    if (action->text() == QMdiSubWindow::tr("&Size")) systemMenu()->removeAction(action);
  // A caption longer than the picture is wide widens the client area (see FitFrame).
  connect(this, &QWidget::windowTitleChanged, this, &TMdiChildForm::AjustaALegenda);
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
    bar.rect = QRect(0, 0, width(), widget()->y());
    const QStyle::SubControl over = style()->hitTestComplexControl(QStyle::CC_TitleBar, &bar, help->pos(), this);
    // Over the caption bar, away from its buttons (the window's icon is no button here).
    const bool button = over != QStyle::SC_TitleBarLabel && over != QStyle::SC_TitleBarSysMenu && over != QStyle::SC_None;
    if (help->pos().y() < widget()->y() && !button) {
      QToolTip::showText(help->globalPos(), windowTitle(), this);
      return true;
    }
  }
  return QMdiSubWindow::event(event);
}

void TMdiChildForm::AjustaALegenda() {
  const int largura = windowTitle().isEmpty() ? larguraPedida_ : std::max(larguraPedida_, CaptionWidth());
  if (largura != logico_.width()) SetClientWidth(larguraPedida_);
}

void TMdiChildForm::changeEvent(QEvent* event) {
  QMdiSubWindow::changeEvent(event);
  // The caption's font may come late, from the window area.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) AjustaALegenda();
}

int TMdiChildForm::ClientWidth() const { return logico_.width(); }
int TMdiChildForm::ClientHeight() const { return logico_.height(); }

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
  bar.rect = QRect(border, border, wide - 2 * border, height);
  const QRect label = style()->subControlRect(QStyle::CC_TitleBar, &bar, QStyle::SC_TitleBarLabel, this);
  // The frame's sides (the form's width less the client's holds only once the form is wider
  // than the least a caption bar takes).
  const int frame = 2 * style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
  // The caption's font: the caption bar's own, or the form's once it has taken its parent's.
  const int text = std::max(QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(windowTitle()),
                            fontMetrics().horizontalAdvance(windowTitle())) +
                   kFolgaDaLegenda;
  return text + (wide - label.width()) - frame;
}

void TMdiChildForm::SetClientWidth(int width) {
  larguraPedida_ = std::max(width, 0);
  logico_.setWidth(windowTitle().isEmpty() ? larguraPedida_ : std::max(larguraPedida_, CaptionWidth()));
  AplicaZoom();
}

void TMdiChildForm::SetClientHeight(int height) {
  logico_.setHeight(std::max(height, 0));
  AplicaZoom();
}

void TMdiChildForm::FitFrame() {
  // The frame follows the client area; the user cannot resize it.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  setFixedSize(sizeHint());
}

}  // namespace qx

namespace qx {

void TMdiChildForm::PermiteZoom() {
  auto acao = [this](QList<QKeySequence> teclas, int passo) {
    auto* a = new QAction(this);
    a->setShortcuts(teclas);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);  // the active window's own
    connect(a, &QAction::triggered, this, [this, passo] { SetZoom(passo == 0 ? 0 : zoom_ + passo); });
    addAction(a);
    return a;
  };
  AumentaZoom1 = acao({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)}, 1);
  DiminuiZoom1 = acao({QKeySequence(Qt::CTRL | Qt::Key_Minus)}, -1);
  ZoomNormal1 = acao({QKeySequence(Qt::CTRL | Qt::Key_0)}, 0);
  client_->installEventFilter(this);
}

bool TMdiChildForm::eventFilter(QObject* watched, QEvent* event) {
  if (AumentaZoom1 && event->type() == QEvent::Wheel && (watched == client_ || (vista_ && watched == vista_->viewport()))) {
    auto* roda = static_cast<QWheelEvent*>(event);
    if (roda->modifiers() & Qt::ControlModifier) {
      // A notch (120) a step; smaller deltas add up.
      rodaAcumulada_ += roda->angleDelta().y();
      const int passos = rodaAcumulada_ / 120;
      rodaAcumulada_ -= passos * 120;
      if (passos != 0) SetZoom(zoom_ + passos);
      roda->accept();
      return true;
    }
  }
  return QMdiSubWindow::eventFilter(watched, event);
}

void TMdiChildForm::SetZoom(int zoom) {
  zoom = std::clamp(zoom, kZoomMinimo, kZoomMaximo);
  if (zoom == zoom_) return;
  // The picture point at the middle of the view stays there.
  QPointF meio(0.5, 0.5);
  if (vista_) {
    const QScrollBar* h = vista_->horizontalScrollBar();
    const QScrollBar* v = vista_->verticalScrollBar();
    meio = {(h->value() + vista_->viewport()->width() / 2.0) / std::max(1, client_->width()),
            (v->value() + vista_->viewport()->height() / 2.0) / std::max(1, client_->height())};
  }
  zoom_ = zoom;
  for (ImageControl* controle : client_->findChildren<ImageControl*>(Qt::FindDirectChildrenOnly)) controle->SetZoom(zoom_);
  AplicaZoom();
  if (vista_) {
    vista_->horizontalScrollBar()->setValue(int(meio.x() * client_->width() - vista_->viewport()->width() / 2.0));
    vista_->verticalScrollBar()->setValue(int(meio.y() * client_->height() - vista_->viewport()->height() / 2.0));
  }
  emit ZoomMudou();
}

void TMdiChildForm::AplicaZoom() {
  if (zoom_ == 0) {
    if (vista_) {
      // Back to the form as designed: the client area is the frame's own widget again.
      vista_->takeWidget();
      QScrollArea* velha = vista_;
      vista_ = nullptr;
      setWidget(client_);
      client_->show();
      delete velha;
      client_->installEventFilter(this);  // the frame took its own filter, ours too, off
    }
    client_->setFixedSize(logico_);
    FitFrame();
    return;
  }
  auto naTela = [this](int pixels) {
    return zoom_ >= 0 ? pixels << zoom_ : (pixels + (1 << -zoom_) - 1) >> -zoom_;
  };
  const QSize tela(naTela(logico_.width()), naTela(logico_.height()));
  if (!vista_) {
    vista_ = new QScrollArea;
    vista_->setFrameShape(QFrame::NoFrame);
    vista_->setWidgetResizable(false);
    vista_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    vista_->viewport()->installEventFilter(this);
    vista_->setWidget(client_);  // taken from the frame before the frame takes the view
    setWidget(vista_);
    vista_->show();
    client_->show();
    client_->installEventFilter(this);  // the frame took its own filter, ours too, off
  }
  client_->setFixedSize(tela);
  // As large as the pictures, the caption whole, at most what the window area shows.
  QSize visivel(std::max(tela.width(), windowTitle().isEmpty() ? 0 : CaptionWidth()), tela.height());
  if (QMdiArea* area = mdiArea()) {
    const QSize moldura = size() - widget()->size();
    const QSize livre = (area->viewport()->size() - moldura).expandedTo(QSize(1, 1));
    const int barra = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const bool larga = visivel.width() > livre.width();
    const bool alta = visivel.height() + (larga ? barra : 0) > livre.height();
    if (alta) visivel.rwidth() += barra;
    if (larga || (alta && visivel.width() > livre.width())) visivel.rheight() += barra;
    visivel = visivel.boundedTo(livre);
  }
  vista_->setFixedSize(visivel);
  FitFrame();
}

}  // namespace qx
