#include "qt/PictureFormats.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/Exceptions.h"
#include "platform/Icon.h"
#include "platform/Metafile.h"
#include "platform/Picture.h"

namespace qx {

namespace {

constexpr const char* kInvalidPng = "PNG image is not valid";
constexpr const char* kInvalidJpeg = "JPEG image is not valid";

QColor ToQColor(TColor c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

QImage ToQImage(const Bitmap& b) {
  QImage img(b.Width(), b.Height(), QImage::Format_RGB32);
  std::vector<TColor> row(std::size_t(b.Width()));
  for (int y = 0; y < b.Height(); ++y) {
    b.ReadRow(y, row.data());
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < b.Width(); ++x) line[x] = qRgb(GetRValue(row[std::size_t(x)]), GetGValue(row[std::size_t(x)]), GetBValue(row[std::size_t(x)]));
  }
  return img;
}

// Loads a picture through QImage; null when Qt cannot read it.
QImage LoadImage(const std::vector<std::uint8_t>& bytes) {
  QImage img;
  if (bytes.empty() || bytes.size() > std::size_t(INT_MAX)) return img;
  img.loadFromData(bytes.data(), int(bytes.size()));
  return img;
}

// A PNG or JPEG picture, read into a 24-bit bitmap.
class ImageFileBitmap : public Bitmap {
 public:
  explicit ImageFileBitmap(const char* message) : message_(message) {}
  void LoadFromStream(Stream& stream) override {
    QImage img = LoadImage(ReadRemaining(stream, message_));
    if (img.isNull() || img.width() <= 0 || img.height() <= 0) throw EInvalidGraphic(message_);
    QImage rgb(img.size(), QImage::Format_RGB32);
    rgb.fill(Qt::white);  // under transparent parts
    {
      QPainter p(&rgb);
      p.drawImage(0, 0, img);
    }
    Bitmap b(rgb.width(), rgb.height(), PixelFormat::pf24bit);
    std::vector<TColor> row(std::size_t(rgb.width()));
    for (int y = 0; y < rgb.height(); ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
      for (int x = 0; x < rgb.width(); ++x) row[std::size_t(x)] = RGB(qRed(line[x]), qGreen(line[x]), qBlue(line[x]));
      b.WriteRow(y, row.data());
    }
    static_cast<Bitmap&>(*this) = std::move(b);
  }

 private:
  const char* message_;
};

bool DecodePng(const std::uint8_t* data, std::size_t size, ArgbImage& out) {
  if (size > std::size_t(INT_MAX)) return false;
  QImage img;
  if (!img.loadFromData(data, int(size), "PNG")) return false;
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
    case MetaHatch::None: break;
  }
  return Qt::SolidPattern;
}

// Pattern tiles converted once per drawing, however many fills use them.
class PatternCache {
 public:
  const QImage& Tile(const std::shared_ptr<const Bitmap>& pattern) {
    auto found = tiles_.find(pattern.get());
    if (found == tiles_.end()) found = tiles_.emplace(pattern.get(), Entry{pattern, ToQImage(*pattern)}).first;
    return found->second.image;
  }

 private:
  struct Entry {
    std::shared_ptr<const Bitmap> pattern;  // keeps the key alive
    QImage image;
  };
  std::unordered_map<const Bitmap*, Entry> tiles_;
};

void FillShape(QPainter& p, const QPainterPath& path, const MetaBrush& b, PatternCache& patterns) {
  if (b.Pattern) {
    QBrush brush(patterns.Tile(b.Pattern));
    brush.setTransform(p.transform().inverted());  // tiles stay at pixel size
    p.fillPath(path, brush);
  } else if (b.Hatch != MetaHatch::None) {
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
    if (cell.height() > 0) font.setPixelSize(pixels(t.Height * t.Height / cell.height()));
  }
  if (t.Weight > 0) font.setWeight(QFont::Weight(std::clamp(t.Weight, 100, 900)));
  font.setItalic(t.Italic);
  font.setUnderline(t.Underline);
  font.setStrikeOut(t.StrikeOut);
  QString text = QString::fromStdString(t.Text);
  QFontMetricsF fm(font);
  double width = fm.horizontalAdvance(text);
  double x = t.Horizontal == MetaText::HAlign::Left ? 0 : t.Horizontal == MetaText::HAlign::Center ? -width / 2 : -width;
  double y = t.Vertical == MetaText::VAlign::Top ? fm.ascent() : t.Vertical == MetaText::VAlign::Bottom ? -fm.descent() : 0;
  p.save();
  p.translate(t.Origin.X, t.Origin.Y);
  p.rotate(-t.Angle);
  if (t.Opaque) p.fillRect(QRectF(x, y - fm.ascent(), width, fm.ascent() + fm.descent()), ToQColor(t.Background));
  p.setFont(font);
  p.setPen(ToQColor(t.Color));
  p.drawText(QPointF(x, y), text);
  p.restore();
}

void DrawImage(QPainter& p, const MetaImage& m) {
  double sw = m.Source.Right - m.Source.Left, sh = m.Source.Bottom - m.Source.Top;
  if (!m.Pixels || sw == 0 || sh == 0) return;
  QImage src = ToQImage(*m.Pixels);
  if (m.Rop == MetaRop::NotCopy) src.invertPixels();
  const MetaPoint* d = m.Dest;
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

class QtMetafileRenderer : public MetafileRenderer {
 public:
  void Render(const std::vector<MetaOp>& ops, int width, int height, Bitmap& target,
              const TRect& rect) override {
    if (width <= 0 || height <= 0) return;
    QRect area = QRect(QPoint(std::min(rect.Left, rect.Right), std::min(rect.Top, rect.Bottom)),
                       QPoint(std::max(rect.Left, rect.Right) - 1, std::max(rect.Top, rect.Bottom) - 1))
                     .intersected(QRect(0, 0, target.Width(), target.Height()));
    if (area.isEmpty()) return;
    QImage img(area.size(), QImage::Format_RGB32);
    std::vector<TColor> row(std::size_t(target.Width()));
    for (int y = area.top(); y <= area.bottom(); ++y) {
      target.ReadRow(y, row.data());
      auto* line = reinterpret_cast<QRgb*>(img.scanLine(y - area.top()));
      for (int x = area.left(); x <= area.right(); ++x) {
        TColor c = row[std::size_t(x)];
        line[x - area.left()] = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
      }
    }
    {
      QPainter p(&img);
      p.setRenderHint(QPainter::TextAntialiasing, true);
      QTransform base;
      base.translate(rect.Left - area.left(), rect.Top - area.top());
      base.scale(double(rect.Width()) / width, double(rect.Height()) / height);
      PatternCache patterns;
      for (const MetaOp& op : ops) {
        p.setTransform(base);
        p.setClipping(false);
        if (op.Clip)
          p.setClipRect(QRectF(QPointF(op.Clip->Left, op.Clip->Top), QPointF(op.Clip->Right, op.Clip->Bottom)));
        switch (op.Kind) {
          case MetaOp::OpKind::Shape: {
            QPainterPath path = ToQPath(op.Path, op.Winding);
            if (op.Brush) FillShape(p, path, *op.Brush, patterns);
            if (op.Pen) p.strokePath(path, ToQPen(*op.Pen));
            break;
          }
          case MetaOp::OpKind::Text: DrawText(p, op.Text); break;
          case MetaOp::OpKind::Image: DrawImage(p, op.Image); break;
        }
      }
    }
    for (int y = area.top(); y <= area.bottom(); ++y) {
      target.ReadRow(y, row.data());
      const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y - area.top()));
      for (int x = area.left(); x <= area.right(); ++x) {
        QRgb c = line[x - area.left()];
        row[std::size_t(x)] = RGB(qRed(c), qGreen(c), qBlue(c));
      }
      target.WriteRow(y, row.data());
    }
  }
};

}  // namespace

void RegisterPictureFormats() {
  Picture::RegisterFileFormat("ico", "Icons", [] { return std::make_unique<Icon>(); });
  Picture::RegisterFileFormat("emf", "Enhanced Metafiles", [] { return std::make_unique<Metafile>(); });
  Picture::RegisterFileFormat("wmf", "Metafiles", [] { return std::make_unique<Metafile>(); });
  Picture::RegisterFileFormat("png", "PNG images", [] { return std::make_unique<ImageFileBitmap>(kInvalidPng); });
  Picture::RegisterFileFormat("jpg", "JPEG images", [] { return std::make_unique<ImageFileBitmap>(kInvalidJpeg); });
  Picture::RegisterFileFormat("jpeg", "JPEG images", [] { return std::make_unique<ImageFileBitmap>(kInvalidJpeg); });
  SetPngDecoder(DecodePng);
  SetMetafileRenderer(std::make_shared<QtMetafileRenderer>());
}

}  // namespace qx
