/*
 * Paints a group box by hand. The caption's font gives the caption's rectangle, and that rectangle
 * fixes both the height of the frame's top line and the gap cut in it.
 */
#include "qt/GroupBox.h"

#include <QPainter>
#include <qdrawutil.h>

namespace qx {

namespace {
constexpr int kCaptionIndent = 8;
constexpr double kSmallestPoints = 6;
}  // namespace

GroupBox::GroupBox(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

QFont GroupBox::CaptionFont() const {
  QFont caption = font();
  if (captionPoints_ > 0) {
    caption.setPointSizeF(captionPoints_);
    return caption;
  }
  const int room = width() - 2 * kCaptionIndent;
  // The step is half a point and stops before going below 6, so a very long caption can still be
  // wider than the room.
  while (caption.pointSizeF() - 0.5 >= kSmallestPoints && QFontMetrics(caption).horizontalAdvance(title()) > room)
    caption.setPointSizeF(caption.pointSizeF() - 0.5);
  return caption;
}

void GroupBox::MatchCaptions(std::initializer_list<GroupBox*> row) {
  double points = 0;
  for (GroupBox* box : row) {
    // A box matched before reports its agreed size here, not a fresh fit.
    const double own = box->CaptionFont().pointSizeF();
    if (points <= 0 || own < points) points = own;
  }
  for (GroupBox* box : row) {
    box->captionPoints_ = points;
    box->update();
  }
}

QRect GroupBox::CaptionRect() const {
  const QFontMetrics metrics(CaptionFont());
  return QRect(kCaptionIndent, 0, metrics.horizontalAdvance(title()), metrics.height());
}

QRect GroupBox::FrameRect() const {
  // A caption 16 pixels high has its centre at row 7, so a box 100 high gets a frame of 93.
  const int top = CaptionRect().center().y();
  return QRect(0, top, width(), height() - top);
}

void GroupBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect caption = CaptionRect();
  painter.save();
  painter.setClipRegion(QRegion(rect()).subtracted(caption));
  qDrawShadeRect(&painter, FrameRect(), palette(), true, 1, 0);  // an etched line
  painter.restore();
  painter.setFont(CaptionFont());
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  painter.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title());
}

}  // namespace qx
