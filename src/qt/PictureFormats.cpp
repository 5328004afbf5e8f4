#include "qt/PictureFormats.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Icon.h"
#include "platform/Metafile.h"
#include "platform/Picture.h"
#include "platform/Stream.h"

namespace qx {

namespace {

constexpr const char* kInvalidPng = "PNG image is not valid";
constexpr const char* kInvalidJpeg = "JPEG image is not valid";

QColor ToQColor(TColor c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The colour of every index a palettised bitmap can hold: its palette, black past it (as
// Bitmap::ReadRow reads them).
QList<QRgb> ColourTable(const Bitmap& b) {
  const Palette& palette = b.GetPalette();
  // Sized by what the format can hold, not by the palette, so an index beyond a short palette
  // still finds an entry. Entries of an overlong palette are left out by the loop's limit.
  QList<QRgb> table(PaletteCapacity(b.GetPixelFormat()), qRgb(0, 0, 0));
  for (qsizetype i = 0; i < std::min<qsizetype>(qsizetype(palette.size()), table.size()); ++i) {
    const TColor c = palette[std::size_t(i)];
    table[i] = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
  }
  return table;
}

// Index of pixel x of a 1, 4 or 8-bit row.
int IndexAt(const std::uint8_t* row, int x, int bits) {
  // The even one of two 4-bit pixels is in the high half of the byte, and the leftmost of eight
  // 1-bit pixels is in the top bit. Pixel 10 of a 1-bit row is in byte 1, shifted right by 5;
  // pixel 5 of a 4-bit row is the low half of byte 2.
  return bits == 8 ? row[x] : bits == 4 ? (x & 1 ? row[x >> 1] & 0x0F : row[x >> 1] >> 4) : (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// RowReader and TileOf step three bytes a pixel for these formats, in the order blue, green, red.
// WriteRow makes the same test on its own, so the two lists must agree.
bool ThreeBytes(PixelFormat pf) {
  return pf == PixelFormat::pf24bit || pf == PixelFormat::pfDevice || pf == PixelFormat::pfCustom;
}

// Rows of a bitmap as RGB32 pixels: 24-bit rows are read in place, palettised ones through
// their colour table, other formats through ReadRow.
class RowReader {
 public:
  // The format is looked at once, here, and the bitmap is held by reference: it must outlive the
  // reader and keep its format. Read later chooses its path by bgr_ and by whether table_ is
  // empty.
  explicit RowReader(const Bitmap& b) : b_(b), bgr_(ThreeBytes(b.GetPixelFormat())) {
    if (IsPalettised(b.GetPixelFormat())) table_ = ColourTable(b);
    else if (!bgr_) row_.resize(std::size_t(b.Width()));
  }
  // Pixels x0 .. x0 + n - 1 of row y into out.
  void Read(int y, int x0, int n, QRgb* out) {
    const std::uint8_t* p = b_.ScanLine(y);
    if (bgr_) {
      p += std::size_t(x0) * 3;
      for (int x = 0; x < n; ++x, p += 3) out[x] = qRgb(p[2], p[1], p[0]);
    } else if (!table_.empty()) {
      const int bits = b_.BitsPerPixel();
      for (int x = 0; x < n; ++x) out[x] = table_[IndexAt(p, x0 + x, bits)];
    } else {
      // ReadRow delivers a whole row, so the buffer is as wide as the bitmap and the wanted
      // stretch is picked out from x0 on.
      b_.ReadRow(y, row_.data());
      for (int x = 0; x < n; ++x) {
        const TColor c = row_[std::size_t(x0 + x)];
        out[x] = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
      }
    }
  }

 private:
  const Bitmap& b_;
  const bool bgr_;
  QList<QRgb> table_;
  std::vector<TColor> row_;
};

QImage ToQImage(const Bitmap& b) {
  QImage img(b.Width(), b.Height(), QImage::Format_RGB32);
  RowReader reader(b);
  for (int y = 0; y < b.Height(); ++y) reader.Read(y, 0, b.Width(), reinterpret_cast<QRgb*>(img.scanLine(y)));
  return img;
}

// What Qt's readers may allocate for one picture, in MiB: a picture at the size limit at
// 8 bytes a pixel (16-bit PNG with alpha), the widest form a reader decodes into.
constexpr int kAllocationLimitMiB = int((kMaxPicturePixels * 8 + (1 << 20) - 1) >> 20);

// Loads a picture through Qt's readers; null when Qt cannot read it. A picture past the
// size limit raises its message, before it is decoded when its header tells its size.
QImage LoadImage(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty() || bytes.size() > std::size_t(INT_MAX)) return {};
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  if (const QSize size = reader.size(); size.isValid()) CheckPictureSize(size.width(), size.height());
  QImage img = reader.read();
  if (!img.isNull()) CheckPictureSize(img.width(), img.height());
  return img;
}

// A PNG or JPEG picture, read into a 24-bit bitmap.
class ImageFileBitmap : public Bitmap {
 public:
  // Only the pointer is kept, so the text must live as long as the object; the constants above do.
  explicit ImageFileBitmap(const char* message) : message_(message) {}
  void LoadFromStream(Stream& stream) override {
    QImage img = LoadImage(ReadRemaining(stream, message_));
    if (img.isNull() || img.width() <= 0 || img.height() <= 0) throw EInvalidGraphic(message_);
    if (img.hasAlphaChannel()) {
      QImage rgb(img.size(), QImage::Format_RGB32);
      rgb.fill(Qt::white);  // under transparent parts
      {
        // The inner scope ends the painter before the image it paints on is moved away.
        QPainter p(&rgb);
        p.drawImage(0, 0, img);
      }
      img = std::move(rgb);
    } else if (img.format() != QImage::Format_RGB32) {
      img = img.convertToFormat(QImage::Format_RGB32);  // an opaque picture is its own colours
    }
    Bitmap b(img.width(), img.height(), PixelFormat::pf24bit);
    for (int y = 0; y < img.height(); ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
      std::uint8_t* p = b.ScanLine(y);
      for (int x = 0; x < img.width(); ++x, p += 3) {
        p[0] = std::uint8_t(qBlue(line[x]));
        p[1] = std::uint8_t(qGreen(line[x]));
        p[2] = std::uint8_t(qRed(line[x]));
      }
    }
    // Assigned only when every row is ready, so a failed load leaves the earlier pixels alone.
    // Going through the base class replaces the bitmap and keeps message_.
    static_cast<Bitmap&>(*this) = std::move(b);
  }

 private:
  const char* message_;
};

bool DecodePng(const std::uint8_t* data, std::size_t size, ArgbImage& out) {
  if (size > std::size_t(INT_MAX)) return false;
  QImage img;
  if (!img.loadFromData(data, int(size), "PNG")) return false;
  // From here on decoding has succeeded; until then out is untouched. ARGB32 takes four bytes a
  // pixel with colours not multiplied by alpha, so rows can be copied as they are. They go one at
  // a time because the image's stride is its own affair.
  img = img.convertToFormat(QImage::Format_ARGB32);
  out.Width = img.width();
  out.Height = img.height();
  out.Pixels.resize(std::size_t(out.Width) * std::size_t(out.Height));
  for (int y = 0; y < out.Height; ++y)
    std::memcpy(out.Pixels.data() + std::size_t(y) * std::size_t(out.Width), img.constScanLine(y),
                std::size_t(out.Width) * 4);
  return true;
}

// --- metafile renderer ---

QPainterPath ToQPath(const MetaPath& m, bool winding) {
  QPainterPath path;
  path.setFillRule(winding ? Qt::WindingFill : Qt::OddEvenFill);
  // The next unused point. Verbs and points are separate lists: MoveTo and LineTo take one point,
  // CubicTo three (two controls and the end) and Close none, so MoveTo, CubicTo, Close uses points
  // 0 to 3. Points must hold as many as the verbs take.
  std::size_t i = 0;
  auto pt = [&m](std::size_t k) { return QPointF(m.Points[k].X, m.Points[k].Y); };
  for (MetaPath::Verb v : m.Verbs) {
    switch (v) {
      case MetaPath::Verb::MoveTo: path.moveTo(pt(i)); i += 1; break;
      case MetaPath::Verb::LineTo: path.lineTo(pt(i)); i += 1; break;
      case MetaPath::Verb::CubicTo: path.cubicTo(pt(i), pt(i + 1), pt(i + 2)); i += 3; break;
      case MetaPath::Verb::Close: path.closeSubpath(); break;
    }
  }
  return path;
}

QPen ToQPen(const MetaPen& m) {
  QPen pen(ToQColor(m.Color));
  pen.setWidthF(m.Width);
  // A width of 0 gives a line one pixel wide at every scale; other widths are in drawing units and
  // grow with the transform.
  pen.setCosmetic(m.Width == 0);
  switch (m.Style) {
    case MetaPenStyle::Solid: pen.setStyle(Qt::SolidLine); break;
    case MetaPenStyle::Dash: pen.setStyle(Qt::DashLine); break;
    case MetaPenStyle::Dot: pen.setStyle(Qt::DotLine); break;
    case MetaPenStyle::DashDot: pen.setStyle(Qt::DashDotLine); break;
    case MetaPenStyle::DashDotDot: pen.setStyle(Qt::DashDotDotLine); break;
  }
  pen.setCapStyle(m.Cap == MetaCap::Square ? Qt::SquareCap : m.Cap == MetaCap::Flat ? Qt::FlatCap : Qt::RoundCap);
  pen.setJoinStyle(m.Join == MetaJoin::Bevel ? Qt::BevelJoin : m.Join == MetaJoin::Miter ? Qt::MiterJoin : Qt::RoundJoin);
  pen.setMiterLimit(m.MiterLimit);
  return pen;
}

Qt::BrushStyle HatchStyle(MetaHatch h) {
  switch (h) {
    case MetaHatch::Horizontal: return Qt::HorPattern;
    case MetaHatch::Vertical: return Qt::VerPattern;
    case MetaHatch::ForwardDiagonal: return Qt::FDiagPattern;
    case MetaHatch::BackwardDiagonal: return Qt::BDiagPattern;
    case MetaHatch::Cross: return Qt::CrossPattern;
    case MetaHatch::DiagonalCross: return Qt::DiagCrossPattern;
    // FillShape handles None before it asks for a hatch, so the solid pattern below is only a
    // fallback.
    case MetaHatch::None: break;
  }
  return Qt::SolidPattern;
}

// A pattern tile as Qt draws it. Tiles of 1, 8, 24 and 32 bits are read where they lie:
// their rows are bottom-up, so the image is upside down (Flipped). 4-bit tiles are widened
// to 8 bits and 15/16-bit ones converted to RGB32.
struct Tile {
  QImage image;
  bool flipped = false;
};

Tile TileOf(const Bitmap& b) {
  const PixelFormat pf = b.GetPixelFormat();
  const QImage::Format direct = pf == PixelFormat::pf1bit    ? QImage::Format_Mono
                                : pf == PixelFormat::pf8bit  ? QImage::Format_Indexed8
                                : ThreeBytes(pf)             ? QImage::Format_BGR888
                                : pf == PixelFormat::pf32bit ? QImage::Format_RGB32
                                                             : QImage::Format_Invalid;
  if (direct != QImage::Format_Invalid) {
    // The image may point into the bitmap's own memory instead of copying it, so the bitmap has to
    // outlive the tile.
    QImage view(b.Bits(), b.Width(), b.Height(), b.Stride(), direct);
    if (IsPalettised(pf)) view.setColorTable(ColourTable(b));
    return {view, true};
  }
  // ToQImage and the loop below fetch rows through ScanLine from the top down, so these tiles come
  // out upright and need no flip.
  if (pf != PixelFormat::pf4bit) return {ToQImage(b), false};
  // QImage has no 4-bit format, so each index gets a byte to itself and the colour table serves
  // unchanged.
  QImage img(b.Width(), b.Height(), QImage::Format_Indexed8);
  img.setColorTable(ColourTable(b));
  for (int y = 0; y < b.Height(); ++y) {
    const std::uint8_t* row = b.ScanLine(y);
    std::uint8_t* line = img.scanLine(y);
    for (int x = 0; x < b.Width(); ++x) line[x] = std::uint8_t(IndexAt(row, x, 4));
  }
  return {img, false};
}

// Pattern tiles made once per drawing, however many fills use them.
class PatternCache {
 public:
  // Null when the tile's pixels cannot be decoded.
  const Tile* Get(const std::shared_ptr<const MetaTile>& pattern) {
    auto found = tiles_.find(pattern.get());
    if (found == tiles_.end()) {
      const Bitmap* pixels = pattern->Pixels();
      // A failed decode is stored as well, as an empty tile, so later fills do not try it again.
      // The pointer returned below stays good while the cache grows, since an unordered_map does
      // not move its elements.
      found = tiles_.emplace(pattern.get(), Entry{pattern, pixels ? std::optional<Tile>(TileOf(*pixels)) : std::nullopt})
                  .first;
    }
    return found->second.tile ? &*found->second.tile : nullptr;
  }

 private:
  struct Entry {
    std::shared_ptr<const MetaTile> pattern;  // keeps the key and the pixels a view reads alive
    std::optional<Tile> tile;
  };
  std::unordered_map<const MetaTile*, Entry> tiles_;
};

void FillShape(QPainter& p, const QPainterPath& path, const MetaBrush& b, PatternCache& patterns) {
  if (b.Pattern) {
    const Tile* found = patterns.Get(b.Pattern);
    if (!found) return;  // a tile that cannot be decoded paints nothing
    const Tile& tile = *found;
    QBrush brush(tile.image);
    // Tiles stay at pixel size, from the target's origin; an upside-down one is turned back.
    QTransform toDevice = p.transform().inverted();
    // The left matrix acts first and turns y into height - y: in a tile 8 rows high, 0 becomes 8
    // and 8 becomes 0. The inverted transform then cancels the scaling the painter will apply.
    if (tile.flipped) toDevice = QTransform(1, 0, 0, -1, 0, tile.image.height()) * toDevice;
    brush.setTransform(toDevice);
    p.fillPath(path, brush);
  } else if (b.Hatch != MetaHatch::None) {
    // A hatch brush paints only its lines, so the background has to go down first.
    if (b.OpaqueBackground) p.fillPath(path, ToQColor(b.Background));
    p.fillPath(path, QBrush(ToQColor(b.Color), HatchStyle(b.Hatch)));
  } else {
    p.fillPath(path, ToQColor(b.Color));
  }
}

void DrawText(QPainter& p, const MetaText& t) {
  QFont font;
  if (!t.Family.empty()) font.setFamily(QString::fromStdString(t.Family));
  auto pixels = [](double h) { return std::max(1, int(std::lround(h))); };
  font.setPixelSize(pixels(t.Height));
  if (t.CellHeight) {
    QFontMetricsF cell(font);
    // Height here means the whole cell, while Qt's pixel size is that of the em, so the size is
    // corrected by the measured ratio: for a Height of 20 and a measured cell of 25, 20 * 20 / 25
    // = 16.
    if (cell.height() > 0) font.setPixelSize(pixels(t.Height * t.Height / cell.height()));
  }
  if (t.Weight > 0) font.setWeight(QFont::Weight(std::clamp(t.Weight, 100, 900)));
  font.setItalic(t.Italic);
  font.setUnderline(t.Underline);
  font.setStrikeOut(t.StrikeOut);
  QString text = QString::fromStdString(t.Text);
  QFontMetricsF fm(font);
  double width = fm.horizontalAdvance(text);
  // x and y place the start of the baseline relative to Origin. Centred text 60 wide starts at
  // -30; top alignment puts the baseline one ascent below Origin, bottom alignment one descent
  // above it, and otherwise it runs through Origin.
  double x = t.Horizontal == MetaText::HAlign::Left ? 0 : t.Horizontal == MetaText::HAlign::Center ? -width / 2 : -width;
  double y = t.Vertical == MetaText::VAlign::Top ? fm.ascent() : t.Vertical == MetaText::VAlign::Bottom ? -fm.descent() : 0;
  p.save();
  p.translate(t.Origin.X, t.Origin.Y);
  // With y running down, Qt turns clockwise for positive degrees, so the sign is reversed: an
  // Angle of 90 makes text run upwards. Translating first makes text and background turn about
  // Origin.
  p.rotate(-t.Angle);
  if (t.Opaque) p.fillRect(QRectF(x, y - fm.ascent(), width, fm.ascent() + fm.descent()), ToQColor(t.Background));
  p.setFont(font);
  p.setPen(ToQColor(t.Color));
  p.drawText(QPointF(x, y), text);
  p.restore();
}

void DrawImage(QPainter& p, const MetaImage& m) {
  double sw = m.Source.Right - m.Source.Left, sh = m.Source.Bottom - m.Source.Top;
  // The spans are divisors below, so an empty source must leave here.
  if (!m.Pixels || sw == 0 || sh == 0) return;
  QImage src = ToQImage(*m.Pixels);
  // NotCopy is done on the copied pixels, which the default case below then paints plainly.
  if (m.Rop == MetaRop::NotCopy) src.invertPixels();
  const MetaPoint* d = m.Dest;
  // Dest holds where the source's top-left, top-right and bottom-left corners go, so the image can
  // be scaled, slanted or mirrored. A source 10 wide with corners at x 5 and 25 gets a factor of
  // 2, and its right edge lands at 5 + 20 = 25.
  QTransform place((d[1].X - d[0].X) / sw, (d[1].Y - d[0].Y) / sw, (d[2].X - d[0].X) / sh,
                   (d[2].Y - d[0].Y) / sh, d[0].X, d[0].Y);
  p.save();
  p.setTransform(place * p.transform());
  switch (m.Rop) {
    case MetaRop::And: p.setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
    case MetaRop::Or: p.setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
    case MetaRop::Xor: p.setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    default: break;
  }
  p.drawImage(QRectF(0, 0, sw, sh), src, QRectF(m.Source.Left, m.Source.Top, sw, sh));
  p.restore();
}

// Plays the operations onto the target. A large area is painted a band of rows at a time:
// each band is an image of the whole area whose rows outside the band are never touched,
// clipped to the band, so every pixel is computed exactly as on one image of the area.
class QtMetafileRenderer : public MetafileRenderer {
 public:
  explicit QtMetafileRenderer(int bandPixels) : bandPixels_(std::max(bandPixels, 1)) {}

  void Render(const std::vector<MetaOp>& ops, int width, int height, Bitmap& target,
              const TRect& rect) override {
    if (width <= 0 || height <= 0 || ops.empty()) return;  // nothing paints a pixel
    // The right and bottom of rect are exclusive while QRect's corner is inclusive, hence the - 1:
    // Left 10 and Right 5 give columns 5 to 9. Cutting the area to the target keeps every later
    // row and column within it.
    QRect area = QRect(QPoint(std::min(rect.Left, rect.Right), std::min(rect.Top, rect.Bottom)),
                       QPoint(std::max(rect.Left, rect.Right) - 1, std::max(rect.Top, rect.Bottom) - 1))
                     .intersected(QRect(0, 0, target.Width(), target.Height()));
    if (area.isEmpty()) return;
    // At least one row, however wide the area. With 4194304 pixels a band, an area 3000 wide and
    // 2000 high is painted in bands of 1398 and 602 rows.
    const int bandRows = std::clamp(bandPixels_ / area.width(), 1, area.height());
    const bool banded = bandRows < area.height();
    const qsizetype stride = qsizetype(area.width()) * 4;
    std::vector<QRgb> band(std::size_t(area.width()) * std::size_t(bandRows));
    QTransform base;
    // Maps the drawing's width x height onto rect, counted from the area's corner. The scale acts
    // first: a drawing 100 wide on a rect from 50 to 250 puts x = 10 at image column 20. Where
    // rect begins left of the target at -30, the shift is -30 and that part falls outside the
    // image.
    base.translate(rect.Left - area.left(), rect.Top - area.top());
    base.scale(double(rect.Width()) / width, double(rect.Height()) / height);
    RowReader reader(target);
    PatternCache patterns;
    for (int top = 0; top < area.height(); top += bandRows) {
      const int rows = std::min(bandRows, area.height() - top);
      for (int y = 0; y < rows; ++y)
        reader.Read(area.top() + top + y, area.left(), area.width(), band.data() + std::size_t(y) * std::size_t(area.width()));
      // Row r of the image is row r - top of the band.
      auto* origin = reinterpret_cast<uchar*>(band.data()) - qsizetype(top) * stride;
      // The image claims the height of the whole area, but only the band's rows have memory, so
      // nothing may paint outside the band's clip. With top at 200, origin lies 200 strides before
      // the buffer and image row 200 is its first row.
      QImage img(origin, area.width(), area.height(), stride, QImage::Format_RGB32);
      {
        // This painter must end before the image goes and the rows are written back.
        QPainter p(&img);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        const QRect bandRect(0, top, area.width(), rows);
        for (const MetaOp& op : ops) {
          // Each operation starts without the clip and transform of the one before. The band's
          // clip is in image pixels and is set under the identity; the operation's own clip is in
          // drawing units and is set under base.
          p.setTransform(QTransform());
          p.setClipping(false);
          if (banded) p.setClipRect(bandRect);
          p.setTransform(base);
          // In bands the operation's clip must narrow the band's clip; replacing it would let
          // painting reach rows that have no memory.
          if (op.Clip)
            p.setClipRect(QRectF(QPointF(op.Clip->Left, op.Clip->Top), QPointF(op.Clip->Right, op.Clip->Bottom)),
                          banded ? Qt::IntersectClip : Qt::ReplaceClip);
          switch (op.Kind) {
            case MetaOp::OpKind::Shape: {
              QPainterPath path = ToQPath(op.Path, op.Winding);
              if (op.Brush) FillShape(p, path, *op.Brush, patterns);
              // Stroked after the fill, so the outline lies on top of it.
              if (op.Pen) p.strokePath(path, ToQPen(*op.Pen));
              break;
            }
            case MetaOp::OpKind::Text: DrawText(p, op.Text); break;
            case MetaOp::OpKind::Image: DrawImage(p, op.Image); break;
          }
        }
      }
      for (int y = 0; y < rows; ++y)
        WriteRow(band.data() + std::size_t(y) * std::size_t(area.width()), target, area.top() + top + y, area.left(),
                 area.width());
    }
  }

 private:
  // Pixels x0 .. x0 + n - 1 of row y of the target from RGB32 pixels.
  static void WriteRow(const QRgb* in, Bitmap& target, int y, int x0, int n) {
    const PixelFormat pf = target.GetPixelFormat();
    if (pf == PixelFormat::pf24bit || pf == PixelFormat::pfDevice || pf == PixelFormat::pfCustom) {
      std::uint8_t* p = target.ScanLine(y) + std::size_t(x0) * 3;
      for (int x = 0; x < n; ++x, p += 3) {
        p[0] = std::uint8_t(qBlue(in[x]));
        p[1] = std::uint8_t(qGreen(in[x]));
        p[2] = std::uint8_t(qRed(in[x]));
      }
      return;
    }
    std::vector<TColor> row(std::size_t(target.Width()));
    // WriteRow takes a whole row, so the present one is read first and only the stretch changed:
    // with a target 100 wide, x0 = 20 and n = 30, columns 0 to 19 and 50 to 99 go back as they
    // were read.
    target.ReadRow(y, row.data());
    for (int x = 0; x < n; ++x) row[std::size_t(x0 + x)] = RGB(qRed(in[x]), qGreen(in[x]), qBlue(in[x]));
    target.WriteRow(y, row.data());
  }

  const int bandPixels_;
};

}  // namespace

void RegisterPictureFormats() {
  // Qt's own limit (128 MiB) would refuse pictures well within ours, an 8000 x 6000 photo.
  QImageReader::setAllocationLimit(kAllocationLimitMiB);
  Picture::RegisterFileFormat("ico", "Icons", [] { return std::make_unique<Icon>(); });
  Picture::RegisterFileFormat("emf", "Enhanced Metafiles", [] { return std::make_unique<Metafile>(); });
  Picture::RegisterFileFormat("wmf", "Metafiles", [] { return std::make_unique<Metafile>(); });
  Picture::RegisterFileFormat("png", "PNG images", [] { return std::make_unique<ImageFileBitmap>(kInvalidPng); });
  Picture::RegisterFileFormat("jpg", "JPEG images", [] { return std::make_unique<ImageFileBitmap>(kInvalidJpeg); });
  Picture::RegisterFileFormat("jpeg", "JPEG images", [] { return std::make_unique<ImageFileBitmap>(kInvalidJpeg); });
  SetPngDecoder(DecodePng);
  SetMetafileRenderer(MakeMetafileRenderer(1 << 22));
}

// A smaller bandPixels saves memory but plays the whole list of operations once for each band. The
// renderer keeps nothing but this number between drawings.
std::shared_ptr<MetafileRenderer> MakeMetafileRenderer(int bandPixels) {
  return std::make_shared<QtMetafileRenderer>(bandPixels);
}

}  // namespace qx
