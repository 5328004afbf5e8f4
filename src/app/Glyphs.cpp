/*
 * Paints three small icons in code. Each glyph function passes its drawing steps to Draw, which
 * runs them on a transparent square and returns the result as an icon.
 */
#include "app/Glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace qx {

namespace {

constexpr int kGlyph = 16;

QIcon Draw(const std::function<void(QPainter&)>& paint) {
  QPixmap pixmap(kGlyph, kGlyph);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  paint(painter);
  // Painting has to finish before the pixmap is handed to the icon.
  painter.end();
  return QIcon(pixmap);
}

}  // namespace

QIcon MorphGlyph() {
  return Draw([](QPainter& p) {
    p.setPen(QPen(QColor(120, 0, 0), 1));
    p.setBrush(QColor(220, 40, 40));
    p.drawEllipse(QRectF(0.5, 1.5, 7, 7));
    p.setPen(QPen(QColor(130, 40, 120), 1));
    p.setBrush(QColor(170, 60, 170));
    p.drawRoundedRect(QRectF(4.5, 4.5, 7, 7), 2, 2);
    p.setPen(QPen(QColor(0, 0, 120), 1));
    p.setBrush(QColor(40, 80, 220));
    // Half-pixel edges keep 1-wide lines sharp: the stroke around 8.5 covers 8 to 9, and the one
    // around 15.5 fills the last pixel.
    p.drawRect(QRectF(8.5, 8.5, 7, 7));
  });
}

QIcon WarpGlyph() {
  return Draw([](QPainter& p) {
    p.setPen(QPen(QColor(0, 70, 160), 1.2));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
      const double at = 2.5 + i * 5.5;
      QPainterPath row;
      row.moveTo(1, at);
      // The bend fades with i: control points lie 3, 1.5, then 0 off the line, so the last row is
      // straight.
      row.cubicTo(6, at - 3 + i * 1.5, 10, at + 3 - i * 1.5, 15, at);
      p.drawPath(row);
      QPainterPath column;
      column.moveTo(at, 1);
      column.cubicTo(at + 3 - i * 1.5, 6, at - 3 + i * 1.5, 10, at, 15);
      p.drawPath(column);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 200, 220));
    p.drawRect(QRectF(6.5, 6.5, 3, 3));
  });
}

QIcon CrossGlyph() {
  return Draw([](QPainter& p) {
    p.setPen(QPen(QColor(120, 0, 0), 1));
    p.setBrush(QColor(230, 60, 40));
    p.drawRect(QRectF(0.5, 0.5, 10, 10));
    p.setPen(QPen(QColor(0, 0, 120), 1));
    // Alpha 150 of 255 lets the red square show through where the two overlap.
    p.setBrush(QColor(40, 90, 230, 150));
    p.drawRect(QRectF(5.5, 5.5, 10, 10));
  });
}

}  // namespace qx
