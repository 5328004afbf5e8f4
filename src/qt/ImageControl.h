#pragma once
// The picture control: shows a Picture, optionally sized to it, stretched over the control
// or transparent, and tells its owner about the mouse. Its place and size are kept in
// picture pixels (Left, Top, Width, Height); a zoom of 2^k (k from -2 to 3) shows it that
// many times larger, pixels drawn nearest-neighbour, and the mouse is still told in picture
// pixels. At zoom 1 the widget's geometry is the control's own.
#include <QImage>
#include <QWidget>

#include "platform/Picture.h"

class QMenu;

namespace qx {

class Bitmap;

// The picture as the control shows it, at its own size: ARGB, where transparent (when asked)
// makes every pixel of the bottom-left pixel's colour see-through. Graphics that are not
// bitmaps draw themselves onto a blank bitmap. A null image for an empty picture.
QImage PictureImage(const Picture& picture, bool transparent);

class ImageControl : public QWidget {
  Q_OBJECT
 public:
  explicit ImageControl(QWidget* parent = nullptr);

  const Picture& GetPicture() const { return picture_; }
  Picture& GetPicture() { return picture_; }
  // Replaces the picture by a deep copy of another.
  void SetPicture(const Picture& picture);
  // Takes a graphic over as the picture.
  void SetGraphic(std::unique_ptr<TGraphic> graphic);
  // Loads a file by its extension; on failure the picture stays as it was.
  void LoadFromFile(const std::string& path);
  // Opens a picture file as the program's open commands take it: a GIF file becomes the
  // picture it shows first (as quimerix-cli opens it) in a 24-bit bitmap, as PNG and JPEG
  // pictures do, so that every sequence and the warping tool can work on it; other files
  // load by their extension (icons and metafiles stay drawings).
  void OpenPictureFile(const std::string& path);

  // The bitmap to draw on; an empty picture becomes a blank bitmap of the control's size.
  // Raises "Can only modify an image if it contains a bitmap" for icons, metafiles and
  // animations. Call Changed() after drawing.
  Bitmap& CanvasBitmap();
  // The picture was changed in place: show it again.
  void Changed();

  // The control's place and size in picture pixels (at zoom 1 the widget's geometry, however
  // it was set).
  int Left() const { return zoom_ == 0 ? x() : lugar_.x(); }
  int Top() const { return zoom_ == 0 ? y() : lugar_.y(); }
  int Width() const { return zoom_ == 0 ? width() : tamanho_.width(); }
  int Height() const { return zoom_ == 0 ? height() : tamanho_.height(); }
  void SetBounds(int left, int top, int width, int height);
  void SetSize(int width, int height) { SetBounds(Left(), Top(), width, height); }

  // The zoom as a power of two: 0 is 1:1, 1 twice as large, -1 half as large.
  int Zoom() const { return zoom_; }
  void SetZoom(int zoom);
  // A length or a place of picture pixels on the widget; the centre of pixel (x, y).
  int ToWidget(int picturePixels) const;
  QPoint PixelCentre(int x, int y) const;
  // The picture pixel under a widget position (negative and far ones included).
  QPoint FromWidget(QPointF position) const;

  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);
  bool Stretch() const { return stretch_; }
  void SetStretch(bool on);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool on);

  // Opened at the pointer after a right-button release, once MouseUp has been told.
  QMenu* PopupMenu() const { return popup_; }
  void SetPopupMenu(QMenu* menu) { popup_ = menu; }

  // The image painted, at picture size (before stretching).
  QImage ShownImage() const;

 signals:
  void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
  void MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y);
  void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
  // After every change of the picture, in place or whole.
  void PictureChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void PictureReplaced();

  void Place();

  Picture picture_;
  QPoint lugar_;
  QSize tamanho_;
  int zoom_ = 0;
  bool autoSize_ = false;
  bool stretch_ = false;
  bool transparent_ = false;
  QMenu* popup_ = nullptr;
  mutable QImage shown_;
  mutable bool stale_ = true;
};

}  // namespace qx
