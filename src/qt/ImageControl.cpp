/*
 * Turns a picture into a cached image, paints it at the current zoom and reports mouse events in
 * picture pixels. Replacing the picture or calling Changed marks the cache stale, and the next
 * ShownImage call, usually from painting, rebuilds it. At zoom 0 the widget's geometry is the
 * truth for place and size; at other zooms the stored bounds are, and Place derives the geometry
 * from them.
 */
#include "qt/ImageControl.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <climits>
#include <cmath>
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
  if (const Bitmap* bitmap = picture.AsBitmap()) return BitmapImage(*bitmap, transparent);
  // Other graphics draw themselves onto a white bitmap of their own size.
  return BitmapImage(*DrawnOnWhite(*picture.Graphic()), false);
}

ImageControl::ImageControl(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);  // moves are reported without a button held, as the mesh editor needs
}

void ImageControl::SetBounds(int left, int top, int width, int height) {
  lugar_ = QPoint(left, top);
  tamanho_ = QSize(std::max(width, 0), std::max(height, 0));
  Place();
}

void ImageControl::SetZoom(int zoom) {
  zoom = std::clamp(zoom, -2, 3);
  if (zoom == zoom_) return;
  // At zoom 0 the geometry may have been set without SetBounds, so it is captured before the first
  // scaling. Between two other zooms it is already scaled, and reading it back would lose the true
  // bounds.
  if (zoom_ == 0) {
    lugar_ = pos();
    tamanho_ = size();
  }
  zoom_ = zoom;
  Place();
  update();
}

int ImageControl::ToWidget(int picturePixels) const {
  if (zoom_ >= 0) return picturePixels * (1 << zoom_);
  // Rounded up, so that a part of a pixel still shows.
  const int step = 1 << -zoom_;
  // Both branches round towards plus infinity, as integer division truncates: at zoom -2 the step
  // is 4, so 5 gives 8 / 4 = 2 and -5 gives -(5 / 4) = -1.
  return picturePixels >= 0 ? (picturePixels + step - 1) / step : -((-picturePixels) / step);
}

QPoint ImageControl::PixelCentre(int x, int y) const {
  const double scale = std::ldexp(1.0, zoom_);
  return {int(std::floor((x + 0.5) * scale)), int(std::floor((y + 0.5) * scale))};
}

QPoint ImageControl::FromWidget(QPointF position) const {
  if (zoom_ == 0) return position.toPoint();
  const double scale = std::ldexp(1.0, -zoom_);
  auto picture = [scale](double v) {
    // Floor keeps places left of or above the picture negative: at zoom 2, -1 becomes -0.25 and
    // then -1, not 0. The clamp comes before the cast because converting an out-of-range double to
    // int is undefined.
    return int(std::clamp(std::floor(v * scale), double(INT_MIN / 2), double(INT_MAX / 2)));
  };
  return {picture(position.x()), picture(position.y())};
}

void ImageControl::Place() {
  setGeometry(ToWidget(lugar_.x()), ToWidget(lugar_.y()), ToWidget(tamanho_.width()), ToWidget(tamanho_.height()));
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
  if (SameText(ExtensionOf(path), "gif")) SetGraphic(std::make_unique<Bitmap>(ReadGIFPictureFile(path)));
  else LoadFromFile(path);
}

Bitmap& ImageControl::CanvasBitmap() { return picture_.CanvasBitmap(Width(), Height()); }

void ImageControl::Changed() {
  // Set before the signal, so that a receiver asking for ShownImage gets the new picture.
  stale_ = true;
  update();
  emit PictureChanged();
}

void ImageControl::PictureReplaced() {
  // The size is settled before Changed emits, so receivers of PictureChanged already see it.
  if (autoSize_ && !picture_.Empty()) SetSize(picture_.Width(), picture_.Height());
  Changed();
}

void ImageControl::SetAutoSize(bool on) {
  autoSize_ = on;
  if (on && !picture_.Empty()) SetSize(picture_.Width(), picture_.Height());
}

void ImageControl::SetStretch(bool on) {
  stretch_ = on;
  update();
}

void ImageControl::SetTransparent(bool on) {
  transparent_ = on;
  // Transparency is baked into the cached image, so the cache must be rebuilt; stretching only
  // affects painting and needs just a repaint.
  Changed();
}

QImage ImageControl::ShownImage() const {
  if (stale_) {
    shown_ = PictureImage(picture_, transparent_);
    stale_ = false;
  }
  return shown_;
}

void ImageControl::paintEvent(QPaintEvent* event) {
  QImage image = ShownImage();
  if (image.isNull()) return;
  QPainter painter(this);
  if (stretch_) {
    // The widget's rectangle already includes the zoom, so stretching needs no scaling of its own.
    painter.drawImage(rect(), image);
  } else if (zoom_ == 0) {
    painter.drawImage(0, 0, image);
  } else {
    // Nearest-neighbour (no smoothing asked), the exposed part only.
    painter.setClipRegion(event->region());
    painter.drawImage(QRect(0, 0, ToWidget(image.width()), ToWidget(image.height())), image);
  }
}

void ImageControl::mousePressEvent(QMouseEvent* event) {
  const QPoint p = FromWidget(event->position());
  emit MouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

void ImageControl::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = FromWidget(event->position());
  emit MouseMove(event->buttons(), event->modifiers(), p.x(), p.y());
}

void ImageControl::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = FromWidget(event->position());
  emit MouseUp(event->button(), event->modifiers(), p.x(), p.y());
  // Read after the signal, so a menu set by a MouseUp receiver is the one opened; the pointer's
  // global position is used unscaled.
  if (event->button() == Qt::RightButton && popup_) popup_->popup(event->globalPosition().toPoint());
}

}  // namespace qx
