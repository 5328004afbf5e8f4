/*
 * Decodes a picture through Qt, flattens it to opaque RGB and copies it into a bitmap. The file
 * name's suffix alone decides whether the format counts as known, so an unsupported one gives
 * nullptr before any decoding.
 */
#include "cli/QtImageReader.h"

#include <QByteArray>
#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QString>

#include "platform/Exceptions.h"

namespace qx::cli {

std::unique_ptr<Bitmap> ReadWithQt(const std::string& path) {
  const QString file = QString::fromStdString(path);
  const QByteArray ext = QFileInfo(file).suffix().toLower().toLatin1();
  if (ext.isEmpty() || !QImageReader::supportedImageFormats().contains(ext)) return nullptr;
  QImageReader reader(file);
  // Applies the orientation stored with the picture, which can swap width and height; the size is
  // therefore taken after reading.
  reader.setAutoTransform(true);
  QImage image = reader.read();
  if (image.isNull()) {
    throw EInvalidGraphic(path + ": " + reader.errorString().toStdString());
  }
  if (image.hasAlphaChannel()) {
    // Painting blends partly transparent pixels with the white below them.
    QImage flat(image.size(), QImage::Format_RGB888);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    image = flat;
  } else {
    image = image.convertToFormat(QImage::Format_RGB888);
  }

  const int w = image.width(), h = image.height();
  auto bitmap = std::make_unique<Bitmap>(w, h, PixelFormat::pf24bit);
  for (int y = 0; y < h; ++y) {
    // Fetched row by row because QImage pads its scan lines to 4 bytes.
    const uchar* in = image.constScanLine(y);
    std::uint8_t* out = bitmap->ScanLine(y);
    for (int x = 0; x < w; ++x) {  // RGB to the bitmap's B,G,R
      out[3 * x] = in[3 * x + 2];
      out[3 * x + 1] = in[3 * x + 1];
      out[3 * x + 2] = in[3 * x];
    }
  }
  return bitmap;
}

}  // namespace qx::cli
