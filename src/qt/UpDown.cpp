/*
 * Implements a pair of arrows that steps a number within limits and mirrors it in an optional edit
 * box. Mouse presses, timer repeats and the box's arrow keys all go through Step, which first
 * reads typed text with Position and then stores and shows the clamped result with SetPosition. An
 * event filter on the box catches its keys and its loss of focus.
 */
#include "qt/UpDown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyleOption>
#include <QStylePainter>
#include <QTimer>
#include <algorithm>

namespace qx {

namespace {
constexpr int kRepeatDelayMs = 400;  // holding an arrow repeats after this ...
constexpr int kRepeatEveryMs = 80;   // ... at this pace
}  // namespace

TUpDown::TUpDown(int min, int max, int position, QWidget* parent)
    : QWidget(parent), min_(min), max_(max), position_(std::clamp(position, min, max)),
      repeat_(new QTimer(this)) {
  // Clicking an arrow leaves the keyboard focus where it was, so the user can go on typing in the
  // edit box.
  setFocusPolicy(Qt::NoFocus);
  connect(repeat_, &QTimer::timeout, this, [this] {
    // The first timeout comes after the long delay set by the press; from then on the short
    // interval applies.
    repeat_->setInterval(kRepeatEveryMs);
    if (pressed_ != 0) Step(pressed_);
  });
}

void TUpDown::SetAssociate(QLineEdit* edit) {
  // The filter must leave the old box, or its keys would still reach this object.
  if (associate_) associate_->removeEventFilter(this);
  associate_ = edit;
  if (associate_) {
    associate_->installEventFilter(this);
    associate_->setText(QString::number(position_));
  }
}

// Not a pure read: it may store typed text and rewrite the box. With limits 1 to 10 and position
// 5, " 7 " is taken and shown as "7", while "12" or "abc" is replaced by "5".
int TUpDown::Position() const {
  if (associate_) {
    bool ok = false;
    int typed = associate_->text().trimmed().toInt(&ok);
    if (ok && typed >= min_ && typed <= max_) position_ = typed;
    const QString shown = QString::number(position_);
    // Text that is already right is left alone, since setting it would move the text cursor.
    if (associate_->text() != shown) associate_->setText(shown);
  }
  return position_;
}

void TUpDown::SetPosition(int position) {
  position_ = std::clamp(position, min_, max_);
  if (associate_) associate_->setText(QString::number(position_));
}

// Starts from the typed text: with 7 typed over an old 5, one step up gives 8, not 6.
void TUpDown::Step(int delta) { SetPosition(Position() + delta); }

void TUpDown::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  const int half = height() / 2;
  // The lower half takes the odd pixel: a height of 21 splits into 10 and 11, matching the test in
  // mousePressEvent.
  const QRect halves[2] = {QRect(0, 0, width(), half), QRect(0, half, width(), height() - half)};
  for (int i = 0; i < 2; ++i) {
    QStyleOptionButton button;
    button.initFrom(this);
    button.rect = halves[i];
    const bool down = (i == 0 && pressed_ > 0) || (i == 1 && pressed_ < 0);
    button.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
    painter.drawPrimitive(QStyle::PE_PanelButtonBevel, button);
    QStyleOption arrow;
    arrow.initFrom(this);
    arrow.rect = halves[i].adjusted(3, 2, -3, -2);
    if (down) arrow.rect.translate(1, 1);
    painter.drawPrimitive(i == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown, arrow);
  }
}

void TUpDown::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = event->position().y() < height() / 2 ? +1 : -1;
  Step(pressed_);
  repeat_->start(kRepeatDelayMs);
  update();
}

// The repeat is stopped before the signal goes out, so a slot that takes long or opens a dialog
// finds no arrow still stepping.
void TUpDown::mouseReleaseEvent(QMouseEvent* event) {
  repeat_->stop();
  pressed_ = 0;
  update();
  const QPoint p = event->position().toPoint();
  emit MouseUp(event->button(), event->modifiers(), p.x(), p.y());
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == associate_ && event->type() == QEvent::FocusOut) Position();
  if (watched == associate_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up ? +1 : -1);
      // Consumes the key so the edit box does not handle it too; the focus event above is passed
      // on.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace qx
