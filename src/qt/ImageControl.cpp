/*
 * Keeps a picture and paints it through a cached QImage. Whole replacements pass through
 * PictureReplaced, which may resize the control, and then Changed, which marks the cache stale,
 * asks for a repaint and emits PictureChanged. The conversion itself waits until ShownImage is
 * next called. Mouse positions are signalled in the control's own coordinates, not scaled back
 * when the picture is stretched.
 */
#include "qt/ImageControl.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <vector>

#include "gif/GIFReader.h"
#include "platform/Bitmap.h"
#include "platform/DrawnOnWhite.h"

namespace qx {

namespace {

QRgb ToQRgb(TColor c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

QImage BitmapImage(const Bitmap& bitmap, bool transparent) {
  const int w = bitmap.Width(), h = bitmap.Height();
  QImage image(w, h, QImage::Format_ARGB32);
  std::vector<TColor> row(static_cast<std::size_t>(w));
  const TColor key = bitmap.Pixel(0, h - 1);
  for (int y = 0; y < h; ++y) {
    bitmap.ReadRow(y, row.data());
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x)
      out[x] = transparent && row[std::size_t(x)] == key ? qRgba(0, 0, 0, 0) : ToQRgb(row[std::size_t(x)]);
  }
  return image;
}

}  // namespace

QImage PictureImage(const Picture& picture, bool transparent) {
  if (picture.Empty()) return {};
  // Only bitmaps honour the transparent flag; a drawing keeps its white ground.
  if (const Bitmap* bitmap = picture.AsBitmap()) return BitmapImage(*bitmap, transparent);
  // Other graphics draw themselves onto a white bitmap of their own size.
  return BitmapImage(*DrawnOnWhite(*picture.Graphic()), false);
}

ImageControl::ImageControl(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);  // moves are reported without a button held, as the mesh editor needs
}

void ImageControl::SetPicture(const Picture& picture) {
  picture_.Assign(picture);
  PictureReplaced();
}

void ImageControl::SetGraphic(std::unique_ptr<TGraphic> graphic) {
  picture_.SetGraphic(std::move(graphic));
  PictureReplaced();
}

void ImageControl::LoadFromFile(const std::string& path) {
  picture_.LoadFromFile(path);
  PictureReplaced();
}

void ImageControl::OpenPictureFile(const std::string& path) {
  // The GIF is read in full before SetGraphic is called, so a read that raises leaves the old
  // picture in place.
  if (SameText(ExtensionOf(path), "gif")) SetGraphic(std::make_unique<Bitmap>(ReadGIFPictureFile(path)));
  else LoadFromFile(path);
}

Bitmap& ImageControl::CanvasBitmap() { return picture_.CanvasBitmap(width(), height()); }

void ImageControl::Changed() {
  stale_ = true;
  update();
  emit PictureChanged();
}

void ImageControl::PictureReplaced() {
  // Resizing comes before Changed, so slots of PictureChanged already find the new size. An empty
  // picture keeps the control's size.
  if (autoSize_ && !picture_.Empty()) resize(picture_.Width(), picture_.Height());
  Changed();
}

void ImageControl::SetAutoSize(bool on) {
  autoSize_ = on;
  if (on && !picture_.Empty()) resize(picture_.Width(), picture_.Height());
}

void ImageControl::SetStretch(bool on) {
  stretch_ = on;
  update();
}

void ImageControl::SetTransparent(bool on) {
  transparent_ = on;
  // Transparency is part of the cached image, so the cache must be dropped; stretching is applied
  // while painting and needs only a repaint.
  Changed();
}

QImage ImageControl::ShownImage() const {
  if (stale_) {
    shown_ = PictureImage(picture_, transparent_);
    // Cleared after the conversion, so one that raises is tried again at the next call.
    stale_ = false;
  }
  return shown_;
}

void ImageControl::paintEvent(QPaintEvent*) {
  QImage image = ShownImage();
  if (image.isNull()) return;
  QPainter painter(this);
  if (stretch_)
    painter.drawImage(rect(), image);
  else
    painter.drawImage(0, 0, image);
}

void ImageControl::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  emit MouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

void ImageControl::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  emit MouseMove(event->buttons(), event->modifiers(), p.x(), p.y());
}

void ImageControl::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  emit MouseUp(event->button(), event->modifiers(), p.x(), p.y());
  // Tested after the signal, so a slot of MouseUp can still set or clear the menu for this click.
  if (event->button() == Qt::RightButton && popup_) popup_->popup(event->globalPosition().toPoint());
}

}  // namespace qx
