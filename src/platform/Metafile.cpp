#include "platform/Metafile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/BmpCodec.h"
#include "platform/ByteReader.h"
#include "platform/Canvas.h"
#include "platform/Exceptions.h"
#include "platform/Icon.h"
#include "platform/Stream.h"

namespace qx {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kScreenDpi = 96;
constexpr double kMmPerInch = 25.4;
constexpr std::size_t kMaxObjects = 65536;
// Pixels of all the bitmaps one metafile may decode.
constexpr std::int64_t kImageBudget = std::int64_t(1) << 26;
// What one metafile may draw: operations, path points, and how far outside the picture
// (in pixels) a coordinate may lie before it is pulled in.
constexpr std::size_t kMaxOps = std::size_t(1) << 19;
constexpr std::size_t kMaxPoints = std::size_t(1) << 24;
constexpr double kFarAway = 1e7;

[[noreturn]] void InvalidMetafile() { throw EInvalidGraphic(msg::InvalidMetafile); }

// ---------------------------------------------------------------------------------------
// Text encodings

void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// Windows-1252, the code page of ANSI text in metafiles.
std::string AnsiToUtf8(const std::uint8_t* s, std::size_t n) {
  static constexpr std::uint16_t k80[32] = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  std::string out;
  for (std::size_t i = 0; i < n && s[i]; ++i)
    AppendUtf8(out, s[i] >= 0x80 && s[i] < 0xA0 ? k80[s[i] - 0x80] : s[i]);
  return out;
}

std::string Utf16ToUtf8(const ByteReader& r, std::size_t at, std::size_t count) {
  r.Need(at, count * 2);
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t c = r.U16(at + 2 * i);
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < count) {
      std::uint32_t lo = r.U16(at + 2 * i + 2);
      if (lo >= 0xDC00 && lo < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Device context

// x' = x*M11 + y*M21 + Dx, y' = x*M12 + y*M22 + Dy, as the XFORM of the files.
struct Xform {
  double M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
  MetaPoint Apply(double x, double y) const { return {x * M11 + y * M21 + Dx, x * M12 + y * M22 + Dy}; }
  // This transform followed by b.
  Xform Then(const Xform& b) const {
    return {M11 * b.M11 + M12 * b.M21, M11 * b.M12 + M12 * b.M22,
            M21 * b.M11 + M22 * b.M21, M21 * b.M12 + M22 * b.M22,
            Dx * b.M11 + Dy * b.M21 + b.Dx, Dx * b.M12 + Dy * b.M22 + b.Dy};
  }
  double Scale() const { return std::sqrt(std::fabs(M11 * M22 - M12 * M21)); }
  bool Finite() const {
    return std::isfinite(M11) && std::isfinite(M12) && std::isfinite(M21) && std::isfinite(M22) &&
           std::isfinite(Dx) && std::isfinite(Dy);
  }
};

struct Pen {
  bool Null = false;
  bool Cosmetic = true;
  TColor Color = clBlack;
  double Width = 0;  // logical units
  MetaPenStyle Style = MetaPenStyle::Solid;
  MetaCap Cap = MetaCap::Round;
  MetaJoin Join = MetaJoin::Round;
};

struct Brush {
  bool Null = false;
  TColor Color = clWhite;
  MetaHatch Hatch = MetaHatch::None;
  std::shared_ptr<const Bitmap> Pattern;
};

struct Font {
  std::string Family;
  int Height = 0;
  int Escapement = 0;  // tenths of a degree
  int Weight = 400;
  bool Italic = false, Underline = false, StrikeOut = false;
};

struct Object {
  enum class Type { Free, Pen, Brush, Font, Other } Type = Type::Free;
  Pen pen;
  Brush brush;
  Font font;
};

enum MapMode { MM_TEXT = 1, MM_LOMETRIC, MM_HIMETRIC, MM_LOENGLISH, MM_HIENGLISH, MM_TWIPS, MM_ISOTROPIC, MM_ANISOTROPIC };
enum { TRANSPARENT = 1, OPAQUE = 2 };
enum { ALTERNATE = 1, WINDING = 2 };
enum { TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24 };
enum { ETO_OPAQUE = 2, ETO_CLIPPED = 4, ETO_GLYPH_INDEX = 0x10 };
enum { BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2, BS_PATTERN = 3, BS_DIBPATTERN = 5, BS_DIBPATTERNPT = 6 };

struct DcState {
  Pen pen;
  Brush brush;
  Font font;
  TColor textColor = clBlack;
  TColor bkColor = clWhite;
  int bkMode = OPAQUE;
  int textAlign = 0;
  int polyFill = ALTERNATE;
  int mapMode = MM_TEXT;
  MetaPoint winOrg{0, 0}, winExt{1, 1}, vpOrg{0, 0}, vpExt{1, 1};
  Xform world;
  MetaPoint cur{0, 0};  // logical
  std::optional<MetaRect> clip;
  bool clockwise = false;
};

TColor ColorRef(std::uint32_t v) { return v & 0xFFFFFF; }

MetaBrush Solid(TColor color) {
  MetaBrush b;
  b.Color = color;
  return b;
}

MetaHatch HatchOf(std::uint32_t h) {
  switch (h) {
    case 0: return MetaHatch::Horizontal;
    case 1: return MetaHatch::Vertical;
    case 2: return MetaHatch::ForwardDiagonal;
    case 3: return MetaHatch::BackwardDiagonal;
    case 4: return MetaHatch::Cross;
    case 5: return MetaHatch::DiagonalCross;
    default: return MetaHatch::None;
  }
}

Pen MakePen(std::uint32_t style, double width, TColor color, bool extended) {
  Pen p;
  p.Color = color;
  p.Width = width;
  switch (style & 0x0F) {
    case 1: p.Style = MetaPenStyle::Dash; break;
    case 2: case 8: p.Style = MetaPenStyle::Dot; break;
    case 3: p.Style = MetaPenStyle::DashDot; break;
    case 4: p.Style = MetaPenStyle::DashDotDot; break;
    case 5: p.Null = true; break;
    default: break;  // solid, inside frame, user styles
  }
  p.Cap = (style & 0xF00) == 0x100 ? MetaCap::Square : (style & 0xF00) == 0x200 ? MetaCap::Flat : MetaCap::Round;
  p.Join = (style & 0xF000) == 0x1000 ? MetaJoin::Bevel : (style & 0xF000) == 0x2000 ? MetaJoin::Miter : MetaJoin::Round;
  // Plain pens and wide extended pens are geometric; extended pens may ask to be cosmetic.
  p.Cosmetic = extended ? (style & 0xF0000) == 0 : false;
  return p;
}

MetaRect Normalised(double l, double t, double r, double b) {
  return {std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

std::optional<MetaRect> Intersect(const std::optional<MetaRect>& a, const MetaRect& b) {
  if (!a) return b;
  MetaRect r{std::max(a->Left, b.Left), std::max(a->Top, b.Top), std::min(a->Right, b.Right),
             std::min(a->Bottom, b.Bottom)};
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

// A DIB as metafile records carry it: the header with its colour table, and the bits.
// Returns null for what cannot be decoded (the record is then skipped).
std::shared_ptr<const Bitmap> DecodeDib(const ByteReader& bmi, const ByteReader& bits,
                                        std::int64_t& budget) {
  if (!bmi.Has(0, 4)) return nullptr;
  std::uint32_t hs = bmi.U32(0);
  if (hs != 12 && (hs < 40 || hs > 124) ) return nullptr;
  if (!bmi.Has(0, hs)) return nullptr;
  std::int64_t w = hs == 12 ? bmi.U16(4) : bmi.I32(4);
  std::int64_t h = hs == 12 ? bmi.I16(6) : bmi.I32(8);
  int bpp = hs == 12 ? bmi.U16(10) : bmi.U16(14);
  std::uint32_t compression = hs == 12 ? 0 : bmi.U32(16);
  if (w <= 0 || h == 0 || w > Metafile::kMaxSide || std::llabs(h) > Metafile::kMaxSide) return nullptr;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
  if (compression > 3) return nullptr;  // JPEG and PNG payloads are not drawn
  if (w * std::llabs(h) > budget) return nullptr;
  budget -= w * std::llabs(h);
  if (compression == 0 || compression == 3) {
    std::uint64_t stride = (std::uint64_t(w) * std::uint64_t(bpp) + 31) / 32 * 4;
    if (bits.Size() < stride * std::uint64_t(std::llabs(h))) return nullptr;
  }
  // A BMP file around them, for the bitmap codec.
  std::vector<std::uint8_t> file;
  auto put32 = [&file](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file.push_back(std::uint8_t(v >> (8 * i)));
  };
  file.push_back('B');
  file.push_back('M');
  put32(std::uint32_t(14 + bmi.Size() + bits.Size()));
  put32(0);
  put32(std::uint32_t(14 + bmi.Size()));
  file.insert(file.end(), bmi.Data(), bmi.Data() + bmi.Size());
  file.insert(file.end(), bits.Data(), bits.Data() + bits.Size());
  try {
    MemoryStream stream(std::move(file));
    return std::make_shared<const Bitmap>(ReadBmp(stream));
  } catch (const Exception&) {
    return nullptr;
  }
}

// Size in bytes of a packed DIB's header and colour table; 0 if the header is unusable.
std::size_t PackedDibInfoSize(const ByteReader& dib) {
  if (!dib.Has(0, 4)) return 0;
  std::uint32_t hs = dib.U32(0);
  if (hs == 12) {
    if (!dib.Has(0, 12)) return 0;
    int bpp = dib.U16(10);
    return 12 + (bpp <= 8 ? (std::size_t(1) << bpp) * 3 : 0);
  }
  if (hs < 40 || hs > 124 || !dib.Has(0, 40)) return 0;
  int bpp = dib.U16(14);
  std::uint32_t compression = dib.U32(16), used = dib.U32(32);
  std::size_t size = hs;
  if (hs == 40 && compression == 3) size += 12;
  if (used > 256) return 0;
  if (bpp <= 8) size += std::size_t(used ? used : (1u << (bpp & 15))) * 4;
  else size += std::size_t(used) * 4;
  return size;
}

MetaRop RopOf(std::uint32_t rop) {
  switch (rop) {
    case 0x008800C6: return MetaRop::And;
    case 0x00EE0086: return MetaRop::Or;
    case 0x00660046: return MetaRop::Xor;
    case 0x00330008: return MetaRop::NotCopy;
    default: return MetaRop::Copy;
  }
}

// ---------------------------------------------------------------------------------------
// Playback: GDI's drawing calls, turned into operations in picture pixels.

class Player {
 public:
  std::vector<MetaOp> ops;
  DcState dc;
  Xform devToPic;          // device units to picture pixels
  double pxPerMmX = kScreenDpi / kMmPerInch, pxPerMmY = kScreenDpi / kMmPerInch;
  bool wmf = false;        // WMF: the viewport is the picture, map modes are not used
  bool ignoreWindow = false;
  std::int64_t imageBudget = kImageBudget;

  // --- state ---
  void Save() { saved_.push_back(dc); }
  void Restore(int n) {
    if (n < 0) {
      std::size_t back = std::size_t(-(long long)n);
      if (back > saved_.size()) return;
      dc = saved_[saved_.size() - back];
      saved_.resize(saved_.size() - back);
    } else if (n > 0 && std::size_t(n) <= saved_.size()) {
      dc = saved_[std::size_t(n) - 1];
      saved_.resize(std::size_t(n) - 1);
    }
  }
  void SetWindowOrg(double x, double y) { if (!ignoreWindow) dc.winOrg = {x, y}; }
  void SetWindowExt(double x, double y) {
    if (!ignoreWindow && x != 0 && y != 0) dc.winExt = {x, y};
  }
  void ScaleWindowExt(double xn, double xd, double yn, double yd) {
    if (xd != 0 && yd != 0) SetWindowExt(dc.winExt.X * xn / xd, dc.winExt.Y * yn / yd);
  }
  void SetViewportOrg(double x, double y) { if (!wmf) dc.vpOrg = {x, y}; }
  void SetViewportExt(double x, double y) { if (!wmf && x != 0 && y != 0) dc.vpExt = {x, y}; }
  void ScaleViewportExt(double xn, double xd, double yn, double yd) {
    if (xd != 0 && yd != 0) SetViewportExt(dc.vpExt.X * xn / xd, dc.vpExt.Y * yn / yd);
  }
  void SetMapMode(int mode) { if (!wmf && mode >= MM_TEXT && mode <= MM_ANISOTROPIC) dc.mapMode = mode; }
  void SetWorld(const Xform& x) { if (x.Finite()) dc.world = x; }
  void ModifyWorld(const Xform& x, std::uint32_t mode) {
    if (!x.Finite()) return;
    if (mode == 1) dc.world = Xform();
    else if (mode == 2) dc.world = x.Then(dc.world);
    else if (mode == 3) dc.world = dc.world.Then(x);
    else if (mode == 4) dc.world = x;
  }

  // Logical coordinates to picture pixels.
  Xform Total() const {
    double sx = 1, sy = 1;
    switch (dc.mapMode) {
      case MM_LOMETRIC: sx = pxPerMmX * 0.1, sy = -pxPerMmY * 0.1; break;
      case MM_HIMETRIC: sx = pxPerMmX * 0.01, sy = -pxPerMmY * 0.01; break;
      case MM_LOENGLISH: sx = pxPerMmX * 0.254, sy = -pxPerMmY * 0.254; break;
      case MM_HIENGLISH: sx = pxPerMmX * 0.0254, sy = -pxPerMmY * 0.0254; break;
      case MM_TWIPS: sx = pxPerMmX * kMmPerInch / 1440, sy = -pxPerMmY * kMmPerInch / 1440; break;
      case MM_ISOTROPIC: case MM_ANISOTROPIC:
        sx = dc.vpExt.X / dc.winExt.X;
        sy = dc.vpExt.Y / dc.winExt.Y;
        if (dc.mapMode == MM_ISOTROPIC) {
          double m = std::min(std::fabs(sx), std::fabs(sy));
          sx = std::copysign(m, sx);
          sy = std::copysign(m, sy);
        }
        break;
      default: break;
    }
    Xform page{sx, 0, 0, sy, dc.vpOrg.X - dc.winOrg.X * sx, dc.vpOrg.Y - dc.winOrg.Y * sy};
    return dc.world.Then(page).Then(devToPic);
  }
  MetaPoint Map(double x, double y) const { return Total().Apply(x, y); }
  MetaPoint Map(MetaPoint p) const { return Map(p.X, p.Y); }

  // --- objects ---
  void SelectPen(const Pen& p) { dc.pen = p; }
  void SelectBrush(const Brush& b) { dc.brush = b; }
  void SelectFont(const Font& f) { dc.font = f; }
  void SelectStock(std::uint32_t n) {
    static constexpr TColor greys[5] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
    if (n <= 4 || n == 18) {
      Brush b;
      b.Color = n == 18 ? clWhite : greys[n];
      dc.brush = b;
    } else if (n == 5) {
      dc.brush.Null = true;
    } else if (n == 6 || n == 7 || n == 19) {
      Pen p;
      p.Color = n == 6 ? clWhite : clBlack;
      dc.pen = p;
    } else if (n == 8) {
      dc.pen.Null = true;
    } else if (n >= 10 && n <= 17 && n != 15) {
      dc.font = Font();
    }
  }

  // --- clipping ---
  void IntersectClip(double l, double t, double r, double b) {
    MetaRect box = Bounds({Map(l, t), Map(r, t), Map(r, b), Map(l, b)});
    dc.clip = Intersect(dc.clip, box);
  }
  // A region in device units selected as the clip, by its bounding box.
  void SelectClipRegion(int mode, std::optional<MetaRect> deviceBox) {
    std::optional<MetaRect> box;
    if (deviceBox) {
      MetaPoint a = devToPic.Apply(deviceBox->Left, deviceBox->Top);
      MetaPoint b = devToPic.Apply(deviceBox->Right, deviceBox->Bottom);
      box = Normalised(a.X, a.Y, b.X, b.Y);
    }
    if (mode == 5) dc.clip = box;                       // RGN_COPY
    else if (mode == 1 && box) dc.clip = Intersect(dc.clip, *box);  // RGN_AND
    else if (mode != 1) dc.clip.reset();                // union-like modes: show it all
  }

  // --- paths ---
  void BeginPath() {
    inPath_ = true;
    path_ = MetaPath();
    figureOpen_ = false;
  }
  void EndPath() { inPath_ = false; }
  void AbortPath() {
    inPath_ = false;
    path_ = MetaPath();
  }
  void CloseFigure() {
    if (inPath_ && figureOpen_) {
      path_.Verbs.push_back(MetaPath::Verb::Close);
      figureOpen_ = false;
    }
  }
  void DrawPath(bool stroke, bool fill) {
    if (inPath_) return;
    MetaPath p = std::move(path_);
    path_ = MetaPath();
    if (fill) CloseOpenFigures(p);
    Emit(std::move(p), stroke, fill);
  }
  void DiscardPath() {
    if (!inPath_) path_ = MetaPath();
  }

  // --- drawing in logical coordinates ---
  void MoveTo(double x, double y) {
    dc.cur = {x, y};
    if (inPath_) figureOpen_ = false;
  }
  void LineTo(double x, double y) { PolylineTo({{x, y}}); }
  void PolylineTo(const std::vector<MetaPoint>& pts) {
    if (pts.empty()) return;
    Builder b = Start(true);
    for (const MetaPoint& p : pts) b.Line(p.X, p.Y);
    dc.cur = pts.back();
    Finish(b, true, false);
  }
  void Polyline(const std::vector<MetaPoint>& pts) {
    if (pts.size() < 2) return;
    Builder b = Start(false);
    b.Move(pts[0].X, pts[0].Y);
    for (std::size_t i = 1; i < pts.size(); ++i) b.Line(pts[i].X, pts[i].Y);
    Finish(b, true, false);
  }
  void Polygon(const std::vector<std::vector<MetaPoint>>& polys) {
    Builder b = Start(false);
    for (const auto& pts : polys) {
      if (pts.size() < 2) continue;
      b.Move(pts[0].X, pts[0].Y);
      for (std::size_t i = 1; i < pts.size(); ++i) b.Line(pts[i].X, pts[i].Y);
      b.Close();
    }
    Finish(b, true, true);
  }
  void PolyPolyline(const std::vector<std::vector<MetaPoint>>& lines) {
    for (const auto& pts : lines) Polyline(pts);
  }
  // Bezier: a start point then three points per curve; "To" starts at the current position.
  void PolyBezier(const std::vector<MetaPoint>& pts, bool to) {
    std::size_t first = to ? 0 : 1;
    if (pts.size() < first + 3) return;
    Builder b = Start(to);
    if (!to) b.Move(pts[0].X, pts[0].Y);
    std::size_t i = first;
    for (; i + 3 <= pts.size(); i += 3) b.Cubic(pts[i], pts[i + 1], pts[i + 2]);
    if (to) dc.cur = pts[i - 1];
    Finish(b, true, false);
  }
  void Rectangle(double l, double t, double r, double b) {
    MetaRect n = Normalised(l, t, r, b);
    Polygon({{{n.Left, n.Top}, {n.Right, n.Top}, {n.Right, n.Bottom}, {n.Left, n.Bottom}}});
  }
  void RoundRect(double l, double t, double r, double bt, double w, double h) {
    MetaRect n = Normalised(l, t, r, bt);
    double rx = std::min(std::fabs(w) / 2, (n.Right - n.Left) / 2);
    double ry = std::min(std::fabs(h) / 2, (n.Bottom - n.Top) / 2);
    Builder b = Start(false);
    b.Move(n.Left + rx, n.Top);
    b.Arc(n.Right - rx, n.Top + ry, rx, ry, kPi / 2, -kPi / 2, true);
    b.Arc(n.Right - rx, n.Bottom - ry, rx, ry, 0, -kPi / 2, true);
    b.Arc(n.Left + rx, n.Bottom - ry, rx, ry, -kPi / 2, -kPi / 2, true);
    b.Arc(n.Left + rx, n.Top + ry, rx, ry, kPi, -kPi / 2, true);
    b.Close();
    Finish(b, true, true);
  }
  void Ellipse(double l, double t, double r, double bt) {
    MetaRect n = Normalised(l, t, r, bt);
    Builder b = Start(false);
    b.Arc((n.Left + n.Right) / 2, (n.Top + n.Bottom) / 2, (n.Right - n.Left) / 2,
          (n.Bottom - n.Top) / 2, 0, 2 * kPi, false);
    b.Close();
    Finish(b, true, true);
  }
  enum class ArcKind { Arc, ArcTo, Chord, Pie };
  void Arc(ArcKind kind, double l, double t, double r, double bt, MetaPoint start, MetaPoint end) {
    MetaRect n = Normalised(l, t, r, bt);
    double cx = (n.Left + n.Right) / 2, cy = (n.Top + n.Bottom) / 2;
    double rx = (n.Right - n.Left) / 2, ry = (n.Bottom - n.Top) / 2;
    if (rx <= 0 || ry <= 0) return;
    double a0 = std::atan2(-(start.Y - cy) * rx, (start.X - cx) * ry);
    double a1 = std::atan2(-(end.Y - cy) * rx, (end.X - cx) * ry);
    double sweep = a1 - a0;
    if (dc.clockwise) {
      while (sweep >= 0) sweep -= 2 * kPi;
    } else {
      while (sweep <= 0) sweep += 2 * kPi;
    }
    Builder b = Start(kind == ArcKind::ArcTo);
    if (kind == ArcKind::Pie) b.Move(cx, cy);
    b.Arc(cx, cy, rx, ry, a0, sweep, kind == ArcKind::Pie || kind == ArcKind::ArcTo);
    bool closed = kind == ArcKind::Chord || kind == ArcKind::Pie;
    if (closed) b.Close();
    if (kind == ArcKind::ArcTo) dc.cur = {cx + rx * std::cos(a0 + sweep), cy - ry * std::sin(a0 + sweep)};
    Finish(b, true, closed);
  }
  void SetPixel(double x, double y, TColor color) {
    MetaPoint p = Map(x, y);
    double s = std::max(devToPic.Scale(), 1.0);
    MetaOp op;
    op.Path = RectPath(p.X, p.Y, p.X + s, p.Y + s);
    op.Brush = Solid(color);
    op.Clip = dc.clip;
    Push(std::move(op));
  }
  // Fills a rectangle given in logical units (a pattern blit).
  void FillLogicalRect(double x, double y, double w, double h, std::optional<TColor> color) {
    if (!color && dc.brush.Null) return;
    MetaOp op;
    op.Path = MappedRect(x, y, x + w, y + h);
    op.Brush = color ? Solid(*color) : CurrentBrush();
    op.Clip = dc.clip;
    Push(std::move(op));
  }
  // Fills rectangles given in logical units with a brush (regions).
  void FillRects(const std::vector<MetaRect>& rects, const Brush& brush) {
    if (brush.Null || rects.empty()) return;
    MetaOp op;
    for (const MetaRect& r : rects) {
      MetaPath p = MappedRect(r.Left, r.Top, r.Right, r.Bottom);
      op.Path.Verbs.insert(op.Path.Verbs.end(), p.Verbs.begin(), p.Verbs.end());
      op.Path.Points.insert(op.Path.Points.end(), p.Points.begin(), p.Points.end());
    }
    Brush saved = dc.brush;
    dc.brush = brush;
    op.Brush = CurrentBrush();
    dc.brush = saved;
    op.Winding = true;
    op.Clip = dc.clip;
    Push(std::move(op));
  }

  void Text(double x, double y, std::string text, std::uint32_t options,
            std::optional<MetaRect> logicalRect) {
    if (options & ETO_GLYPH_INDEX) return;  // glyph numbers of an unknown font
    std::optional<MetaRect> rect;
    if (logicalRect) {
      rect = Bounds({Map(logicalRect->Left, logicalRect->Top), Map(logicalRect->Right, logicalRect->Top),
                     Map(logicalRect->Right, logicalRect->Bottom), Map(logicalRect->Left, logicalRect->Bottom)});
    }
    if ((options & ETO_OPAQUE) && rect) {
      MetaOp fill;
      fill.Path = RectPath(rect->Left, rect->Top, rect->Right, rect->Bottom);
      fill.Brush = Solid(dc.bkColor);
      fill.Clip = dc.clip;
      Push(std::move(fill));
    }
    if (text.empty()) return;
    if (dc.textAlign & TA_UPDATECP) x = dc.cur.X, y = dc.cur.Y;
    Xform m = Total();
    MetaOp op;
    op.Kind = MetaOp::OpKind::Text;
    MetaText& t = op.Text;
    t.Origin = m.Apply(x, y);
    t.Text = std::move(text);
    t.Family = dc.font.Family;
    double yScale = std::hypot(m.M21, m.M22);
    if (dc.font.Height == 0) {
      t.Height = 16 * devToPic.Scale();
      t.CellHeight = true;
    } else {
      t.Height = std::fabs(double(dc.font.Height)) * yScale;
      t.CellHeight = dc.font.Height > 0;
    }
    if (!(t.Height > 0) || !std::isfinite(t.Height)) return;
    t.Weight = dc.font.Weight;
    t.Italic = dc.font.Italic;
    t.Underline = dc.font.Underline;
    t.StrikeOut = dc.font.StrikeOut;
    t.Angle = dc.font.Escapement / 10.0 + std::atan2(-m.M12, m.M11) * 180 / kPi;
    t.Color = dc.textColor;
    int h = dc.textAlign & TA_CENTER;
    t.Horizontal = h == TA_CENTER ? MetaText::HAlign::Center : h == TA_RIGHT ? MetaText::HAlign::Right
                                                                             : MetaText::HAlign::Left;
    int v = dc.textAlign & TA_BASELINE;
    t.Vertical = v == TA_BASELINE ? MetaText::VAlign::Baseline : v == TA_BOTTOM ? MetaText::VAlign::Bottom
                                                                                : MetaText::VAlign::Top;
    t.Opaque = dc.bkMode == OPAQUE;
    t.Background = dc.bkColor;
    op.Clip = dc.clip;
    if ((options & ETO_CLIPPED) && rect) op.Clip = Intersect(op.Clip, *rect);
    Push(std::move(op));
  }

  // An image: source rectangle in the bitmap (rows from the top), destination in logical units.
  void Image(std::shared_ptr<const Bitmap> bmp, double sx, double sy, double sw, double sh,
             double dx, double dy, double dw, double dh, std::uint32_t rop) {
    if (!bmp || sw == 0 || sh == 0 || dw == 0 || dh == 0) return;
    MetaOp op;
    op.Kind = MetaOp::OpKind::Image;
    op.Image.Pixels = std::move(bmp);
    op.Image.Source = {sx, sy, sx + sw, sy + sh};
    op.Image.Dest[0] = Map(dx, dy);
    op.Image.Dest[1] = Map(dx + dw, dy);
    op.Image.Dest[2] = Map(dx, dy + dh);
    op.Image.Rop = RopOf(rop);
    op.Clip = dc.clip;
    Push(std::move(op));
  }
  // A raster operation without a source bitmap.
  void PatternBlit(double x, double y, double w, double h, std::uint32_t rop) {
    if (rop == 0x00F00021) FillLogicalRect(x, y, w, h, std::nullopt);  // PATCOPY
    else if (rop == 0x00000042) FillLogicalRect(x, y, w, h, clBlack);   // BLACKNESS
    else if (rop == 0x00FF0062) FillLogicalRect(x, y, w, h, clWhite);   // WHITENESS
  }

  // Extent of everything drawn, in picture pixels (for files that do not state a size).
  bool Extent(MetaRect& out) const {
    bool any = false;
    auto add = [&](MetaPoint p) {
      if (!std::isfinite(p.X) || !std::isfinite(p.Y)) return;
      if (!any) out = {p.X, p.Y, p.X, p.Y};
      out = {std::min(out.Left, p.X), std::min(out.Top, p.Y), std::max(out.Right, p.X), std::max(out.Bottom, p.Y)};
      any = true;
    };
    for (const MetaOp& op : ops) {
      for (const MetaPoint& p : op.Path.Points) add(p);
      if (op.Kind == MetaOp::OpKind::Text) add(op.Text.Origin);
      if (op.Kind == MetaOp::OpKind::Image) {
        for (const MetaPoint& p : op.Image.Dest) add(p);
        add({op.Image.Dest[1].X + op.Image.Dest[2].X - op.Image.Dest[0].X,
             op.Image.Dest[1].Y + op.Image.Dest[2].Y - op.Image.Dest[0].Y});
      }
    }
    return any;
  }

 private:
  // Appends mapped points to a path.
  struct Builder {
    Xform m;
    MetaPath path;
    void Move(double x, double y) { Add(MetaPath::Verb::MoveTo, {m.Apply(x, y)}); }
    void Line(double x, double y) { Add(MetaPath::Verb::LineTo, {m.Apply(x, y)}); }
    void Cubic(MetaPoint a, MetaPoint b, MetaPoint c) {
      path.Verbs.push_back(MetaPath::Verb::CubicTo);
      for (MetaPoint p : {a, b, c}) path.Points.push_back(m.Apply(p.X, p.Y));
    }
    void Close() { path.Verbs.push_back(MetaPath::Verb::Close); }
    // An elliptical arc from angle a0 over sweep (radians, counter-clockwise on screen),
    // in cubic pieces of at most a quarter turn; joined by a line or started afresh.
    void Arc(double cx, double cy, double rx, double ry, double a0, double sweep, bool join) {
      auto at = [&](double a) { return MetaPoint{cx + rx * std::cos(a), cy - ry * std::sin(a)}; };
      MetaPoint s = at(a0);
      if (join) Line(s.X, s.Y);
      else Move(s.X, s.Y);
      int n = std::max(1, int(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)));
      double step = sweep / n;
      double k = 4.0 / 3.0 * std::tan(step / 4);
      for (int i = 0; i < n; ++i) {
        double a = a0 + step * i, b = a + step;
        MetaPoint p0 = at(a), p3 = at(b);
        MetaPoint p1{p0.X - k * rx * std::sin(a), p0.Y - k * ry * std::cos(a)};
        MetaPoint p2{p3.X + k * rx * std::sin(b), p3.Y + k * ry * std::cos(b)};
        Cubic(p1, p2, p3);
      }
    }
    void Add(MetaPath::Verb v, MetaPoint p) {
      path.Verbs.push_back(v);
      path.Points.push_back(p);
    }
  };

  // A builder for one figure; a "continuing" figure starts at the current position (or
  // extends the open figure of a path).
  Builder Start(bool continuing) {
    Builder b{Total(), {}};
    if (continuing && !(inPath_ && figureOpen_)) b.Move(dc.cur.X, dc.cur.Y);
    return b;
  }
  void Finish(Builder& b, bool stroke, bool fill) {
    if (inPath_) {
      path_.Verbs.insert(path_.Verbs.end(), b.path.Verbs.begin(), b.path.Verbs.end());
      path_.Points.insert(path_.Points.end(), b.path.Points.begin(), b.path.Points.end());
      figureOpen_ = !path_.Verbs.empty() && path_.Verbs.back() != MetaPath::Verb::Close;
      return;
    }
    Emit(std::move(b.path), stroke, fill);
  }
  void Emit(MetaPath path, bool stroke, bool fill) {
    if (path.Empty()) return;
    MetaOp op;
    op.Path = std::move(path);
    if (stroke && !dc.pen.Null) op.Pen = CurrentPen();
    if (fill && !dc.brush.Null) op.Brush = CurrentBrush();
    if (!op.Pen && !op.Brush) return;
    op.Winding = dc.polyFill == WINDING;
    op.Clip = dc.clip;
    Push(std::move(op));
  }
  static void CloseOpenFigures(MetaPath& p) {
    MetaPath out;
    bool open = false;
    std::size_t pi = 0;
    for (MetaPath::Verb v : p.Verbs) {
      if (v == MetaPath::Verb::MoveTo && open) out.Verbs.push_back(MetaPath::Verb::Close);
      out.Verbs.push_back(v);
      std::size_t n = v == MetaPath::Verb::CubicTo ? 3 : v == MetaPath::Verb::Close ? 0 : 1;
      for (std::size_t i = 0; i < n; ++i) out.Points.push_back(p.Points[pi++]);
      open = v != MetaPath::Verb::Close;
    }
    if (open) out.Verbs.push_back(MetaPath::Verb::Close);
    p = std::move(out);
  }
  MetaPen CurrentPen() const {
    MetaPen p;
    p.Color = dc.pen.Color;
    p.Style = dc.pen.Style;
    p.Cap = dc.pen.Cap;
    p.Join = dc.pen.Join;
    double w = dc.pen.Cosmetic ? 0 : dc.pen.Width * Total().Scale();
    p.Width = w >= 1 && std::isfinite(w) ? w : 0;
    return p;
  }
  MetaBrush CurrentBrush() const {
    MetaBrush b;
    b.Color = dc.brush.Color;
    b.Hatch = dc.brush.Hatch;
    b.Pattern = dc.brush.Pattern;
    b.OpaqueBackground = dc.bkMode == OPAQUE;
    b.Background = dc.bkColor;
    return b;
  }
  static MetaPath RectPath(double l, double t, double r, double b) {
    MetaPath p;
    p.Verbs = {MetaPath::Verb::MoveTo, MetaPath::Verb::LineTo, MetaPath::Verb::LineTo,
               MetaPath::Verb::LineTo, MetaPath::Verb::Close};
    p.Points = {{l, t}, {r, t}, {r, b}, {l, b}};
    return p;
  }
  MetaPath MappedRect(double l, double t, double r, double b) const {
    MetaPath p = RectPath(0, 0, 0, 0);
    p.Points = {Map(l, t), Map(r, t), Map(r, b), Map(l, b)};
    return p;
  }
  static MetaRect Bounds(std::initializer_list<MetaPoint> pts) {
    MetaRect r{pts.begin()->X, pts.begin()->Y, pts.begin()->X, pts.begin()->Y};
    for (MetaPoint p : pts)
      r = {std::min(r.Left, p.X), std::min(r.Top, p.Y), std::max(r.Right, p.X), std::max(r.Bottom, p.Y)};
    return r;
  }
  // Keeps an operation unless the drawing is already as large as we allow; a point that
  // is not a number drops the operation, one far outside is pulled in.
  void Push(MetaOp op) {
    if (ops.size() >= kMaxOps || points_ + op.Path.Points.size() > kMaxPoints) return;
    auto tame = [](MetaPoint& p) {
      if (!std::isfinite(p.X) || !std::isfinite(p.Y)) return false;
      p.X = std::clamp(p.X, -kFarAway, kFarAway);
      p.Y = std::clamp(p.Y, -kFarAway, kFarAway);
      return true;
    };
    for (MetaPoint& p : op.Path.Points)
      if (!tame(p)) return;
    for (MetaPoint& p : op.Image.Dest)
      if (!tame(p)) return;
    if (!tame(op.Text.Origin)) return;
    if (op.Pen) op.Pen->Width = std::min(op.Pen->Width, kFarAway);
    if (op.Kind == MetaOp::OpKind::Text && op.Text.Height > 4.0 * Metafile::kMaxSide) return;
    if (op.Clip && !(std::isfinite(op.Clip->Left) && std::isfinite(op.Clip->Top) &&
                     std::isfinite(op.Clip->Right) && std::isfinite(op.Clip->Bottom)))
      return;
    points_ += op.Path.Points.size();
    ops.push_back(std::move(op));
  }
  std::size_t points_ = 0;

  std::vector<DcState> saved_;
  bool inPath_ = false;
  bool figureOpen_ = false;
  MetaPath path_;
};

// An object table: WMF puts a new object in the lowest free slot, EMF names the slot.
class ObjectTable {
 public:
  std::size_t Add(Object o) {
    for (std::size_t i = 0; i < objects_.size(); ++i) {
      if (objects_[i].Type == Object::Type::Free) {
        objects_[i] = std::move(o);
        return i;
      }
    }
    if (objects_.size() < kMaxObjects) objects_.push_back(std::move(o));
    return objects_.size() - 1;
  }
  void Put(std::uint32_t index, Object o) {
    if (index >= kMaxObjects) return;
    if (index >= objects_.size()) objects_.resize(index + 1);
    objects_[index] = std::move(o);
  }
  void Delete(std::uint32_t index) {
    if (index < objects_.size()) objects_[index] = Object();
  }
  void Select(std::uint32_t index, Player& p) const {
    if (index >= objects_.size()) return;
    const Object& o = objects_[index];
    if (o.Type == Object::Type::Pen) p.SelectPen(o.pen);
    else if (o.Type == Object::Type::Brush) p.SelectBrush(o.brush);
    else if (o.Type == Object::Type::Font) p.SelectFont(o.font);
  }

 private:
  std::vector<Object> objects_;
};

// ---------------------------------------------------------------------------------------
// WMF

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;

struct WmfLayout {
  std::size_t start = 0;  // the 18-byte header
  bool placeable = false;
  int left = 0, top = 0, right = 0, bottom = 0, inch = 0;
};

WmfLayout ReadWmfHeader(const ByteReader& r) {
  WmfLayout l;
  if (r.Has(0, 4) && r.U32(0) == kPlaceableKey) {
    l.placeable = true;
    l.left = r.I16(6), l.top = r.I16(8), l.right = r.I16(10), l.bottom = r.I16(12);
    l.inch = r.U16(14);
    l.start = 22;
  }
  r.Need(l.start, 18);
  std::uint16_t type = r.U16(l.start), headerWords = r.U16(l.start + 2);
  if ((type != 1 && type != 2) || headerWords != 9) r.Fail();
  return l;
}

// Calls f(function, record) for each record up to the end-of-file record.
template <class F>
void ForEachWmfRecord(const ByteReader& r, std::size_t start, F&& f) {
  std::size_t pos = start + 18;
  while (pos < r.Size()) {
    std::uint32_t words = r.U32(pos);
    if (words < 3 || words > (r.Size() - pos) / 2) r.Fail();
    ByteReader rec = r.Sub(pos, std::size_t(words) * 2);
    std::uint16_t function = rec.U16(4);
    if (function == 0) return;
    f(function, rec);
    pos += std::size_t(words) * 2;
  }
}

std::vector<MetaPoint> WmfPoints(const ByteReader& rec, std::size_t at, std::size_t count) {
  rec.Need(at, count * 4);
  std::vector<MetaPoint> pts(count);
  for (std::size_t i = 0; i < count; ++i) pts[i] = {double(rec.I16(at + 4 * i)), double(rec.I16(at + 4 * i + 2))};
  return pts;
}

void PlayWmfRecord(std::uint16_t fn, const ByteReader& rec, Player& p, ObjectTable& objects) {
  // Parameters are 16-bit words after the 6-byte record header, often in reverse order.
  auto w = [&rec](std::size_t i) { return double(rec.I16(6 + 2 * i)); };
  auto u = [&rec](std::size_t i) { return rec.U16(6 + 2 * i); };
  auto u32 = [&rec](std::size_t i) { return rec.U32(6 + 2 * i); };
  std::size_t params = (rec.Size() - 6) / 2;
  switch (fn) {
    case 0x0201: p.dc.bkColor = ColorRef(u32(0)); break;              // SETBKCOLOR
    case 0x0102: p.dc.bkMode = u(0); break;                           // SETBKMODE
    case 0x0103: p.SetMapMode(u(0)); break;                           // SETMAPMODE
    case 0x0106: p.dc.polyFill = u(0); break;                         // SETPOLYFILLMODE
    case 0x012E: p.dc.textAlign = u(0); break;                        // SETTEXTALIGN
    case 0x0209: p.dc.textColor = ColorRef(u32(0)); break;            // SETTEXTCOLOR
    case 0x020B: p.SetWindowOrg(w(1), w(0)); break;                   // SETWINDOWORG
    case 0x020C: p.SetWindowExt(w(1), w(0)); break;                   // SETWINDOWEXT
    case 0x020F:                                                      // OFFSETWINDOWORG
      p.SetWindowOrg(p.dc.winOrg.X + w(1), p.dc.winOrg.Y + w(0));
      break;
    case 0x0410: p.ScaleWindowExt(w(3), w(2), w(1), w(0)); break;     // SCALEWINDOWEXT
    case 0x0213: p.LineTo(w(1), w(0)); break;                         // LINETO
    case 0x0214: p.MoveTo(w(1), w(0)); break;                         // MOVETO
    case 0x0416: p.IntersectClip(w(3), w(2), w(1), w(0)); break;      // INTERSECTCLIPRECT
    case 0x0817: case 0x0830: case 0x081A: {                          // ARC, CHORD, PIE
      auto kind = fn == 0x0817 ? Player::ArcKind::Arc : fn == 0x0830 ? Player::ArcKind::Chord : Player::ArcKind::Pie;
      p.Arc(kind, w(7), w(6), w(5), w(4), {w(3), w(2)}, {w(1), w(0)});
      break;
    }
    case 0x0418: p.Ellipse(w(3), w(2), w(1), w(0)); break;            // ELLIPSE
    case 0x041B: p.Rectangle(w(3), w(2), w(1), w(0)); break;          // RECTANGLE
    case 0x061C: p.RoundRect(w(5), w(4), w(3), w(2), w(1), w(0)); break;  // ROUNDRECT
    case 0x061D: p.PatternBlit(w(5), w(4), w(3), w(2), u32(0)); break;    // PATBLT
    case 0x001E: p.Save(); break;                                     // SAVEDC
    case 0x0127: p.Restore(int(w(0))); break;                         // RESTOREDC
    case 0x041F: p.SetPixel(w(3), w(2), ColorRef(u32(0))); break;     // SETPIXEL
    case 0x0521: {                                                    // TEXTOUT
      std::size_t len = u(0);
      std::size_t at = 8, padded = (len + 1) & ~std::size_t(1);
      rec.Need(at, padded + 4);
      std::string text = AnsiToUtf8(rec.Data() + at, len);
      p.Text(rec.I16(at + padded + 2), rec.I16(at + padded), std::move(text), 0, std::nullopt);
      break;
    }
    case 0x0A32: {                                                    // EXTTEXTOUT
      double y = w(0), x = w(1);
      std::size_t len = u(2);
      std::uint16_t options = u(3);
      std::size_t at = 14;
      std::optional<MetaRect> rect;
      if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
        rect = MetaRect{double(rec.I16(14)), double(rec.I16(16)), double(rec.I16(18)), double(rec.I16(20))};
        at = 22;
      }
      p.Text(x, y, AnsiToUtf8(rec.Bytes(at, len), len), options, rect);
      break;
    }
    case 0x0324: case 0x0325: {                                       // POLYGON, POLYLINE
      std::vector<MetaPoint> pts = WmfPoints(rec, 8, u(0));
      if (fn == 0x0324) p.Polygon({pts});
      else p.Polyline(pts);
      break;
    }
    case 0x0538: {                                                    // POLYPOLYGON
      std::size_t n = u(0), at = 8 + 2 * n;
      rec.Need(8, 2 * n);
      std::vector<std::vector<MetaPoint>> polys;
      for (std::size_t i = 0; i < n; ++i) {
        std::size_t count = rec.U16(8 + 2 * i);
        polys.push_back(WmfPoints(rec, at, count));
        at += 4 * count;
      }
      p.Polygon(polys);
      break;
    }
    case 0x012D: objects.Select(u(0), p); break;                      // SELECTOBJECT
    case 0x01F0: objects.Delete(u(0)); break;                         // DELETEOBJECT
    case 0x02FA: {                                                    // CREATEPENINDIRECT
      Object o;
      o.Type = Object::Type::Pen;
      o.pen = MakePen(u(0), w(1), ColorRef(u32(3)), false);
      objects.Add(o);
      break;
    }
    case 0x02FC: {                                                    // CREATEBRUSHINDIRECT
      Object o;
      o.Type = Object::Type::Brush;
      std::uint16_t style = u(0);
      o.brush.Color = ColorRef(u32(1));
      o.brush.Null = style == BS_NULL;
      if (style == BS_HATCHED) o.brush.Hatch = HatchOf(u(3));
      objects.Add(o);
      break;
    }
    case 0x02FB: {                                                    // CREATEFONTINDIRECT
      Object o;
      o.Type = Object::Type::Font;
      o.font.Height = int(w(0));
      o.font.Escapement = int(w(2));
      o.font.Weight = int(w(4));
      o.font.Italic = rec.U8(16) != 0;
      o.font.Underline = rec.U8(17) != 0;
      o.font.StrikeOut = rec.U8(18) != 0;
      std::size_t at = 24, n = rec.Size() > at ? std::min<std::size_t>(32, rec.Size() - at) : 0;
      o.font.Family = AnsiToUtf8(rec.Data() + at, n);
      objects.Add(o);
      break;
    }
    case 0x0142: {                                                    // DIBCREATEPATTERNBRUSH
      Object o;
      o.Type = Object::Type::Brush;
      ByteReader dib = rec.Sub(10, rec.Size() - std::min<std::size_t>(10, rec.Size()));
      std::size_t info = u(1) == 0 ? PackedDibInfoSize(dib) : 0;  // palette-index colours are not drawn
      if (info && info <= dib.Size()) o.brush.Pattern = DecodeDib(dib.Sub(0, info), dib.Sub(info, dib.Size() - info), p.imageBudget);
      o.brush.Null = !o.brush.Pattern;
      objects.Add(o);
      break;
    }
    case 0x00F7: case 0x01F9: case 0x06FF: {                          // palette, pattern brush, region
      Object o;
      o.Type = fn == 0x01F9 ? Object::Type::Brush : Object::Type::Other;
      o.brush.Null = true;
      objects.Add(o);
      break;
    }
    case 0x0940: case 0x0B41: case 0x0F43: case 0x0D33: {             // DIBBITBLT, DIBSTRETCHBLT, STRETCHDIB, SETDIBTODEV
      std::uint32_t rop = fn == 0x0D33 ? 0x00CC0020 : u32(0);
      // Without a bitmap the blits carry one more (reserved) word and no DIB.
      std::size_t bare = fn == 0x0940 ? 9 : 11;
      if ((fn == 0x0940 || fn == 0x0B41) && params == bare) {
        if (fn == 0x0940) p.PatternBlit(w(8), w(7), w(6), w(5), rop);
        else p.PatternBlit(w(10), w(9), w(8), w(7), rop);
        break;
      }
      double sx, sy, sw, sh, dx, dy, dw, dh;
      std::size_t dibAt;
      bool dibOrigin = false;  // source rows counted from the bottom for bottom-up DIBs
      if (fn == 0x0940) {
        sy = w(2), sx = w(3), dh = sh = w(4), dw = sw = w(5), dy = w(6), dx = w(7), dibAt = 6 + 16;
      } else if (fn == 0x0B41) {
        sh = w(2), sw = w(3), sy = w(4), sx = w(5), dh = w(6), dw = w(7), dy = w(8), dx = w(9), dibAt = 6 + 20;
      } else if (fn == 0x0F43) {
        if (u(2) != 0) break;  // palette-index colours
        sh = w(3), sw = w(4), sy = w(5), sx = w(6), dh = w(7), dw = w(8), dy = w(9), dx = w(10), dibAt = 6 + 22;
        dibOrigin = true;
      } else {
        if (u(0) != 0) break;
        sy = w(3), sx = w(4), dh = sh = w(5), dw = sw = w(6), dy = w(7), dx = w(8), dibAt = 6 + 18;
        dibOrigin = true;
      }
      if (dibAt > rec.Size()) rec.Fail();
      ByteReader dib = rec.Sub(dibAt, rec.Size() - dibAt);
      std::size_t info = PackedDibInfoSize(dib);
      if (!info || info > dib.Size()) break;
      auto bmp = DecodeDib(dib.Sub(0, info), dib.Sub(info, dib.Size() - info), p.imageBudget);
      if (!bmp) break;
      if (dibOrigin && dib.U32(0) != 12 && dib.I32(8) > 0) sy = bmp->Height() - sy - sh;
      p.Image(bmp, sx, sy, sw, sh, dx, dy, dw, dh, rop);
      break;
    }
    default: break;  // everything else is not drawn
  }
}

// The window stated by a plain WMF: the first SETWINDOWORG and SETWINDOWEXT.
bool WmfWindow(const ByteReader& r, std::size_t start, MetaPoint& org, MetaPoint& ext) {
  bool haveOrg = false, haveExt = false;
  ForEachWmfRecord(r, start, [&](std::uint16_t fn, const ByteReader& rec) {
    if (fn == 0x020B && !haveOrg) {
      org = {double(rec.I16(8)), double(rec.I16(6))};
      haveOrg = true;
    } else if (fn == 0x020C && !haveExt && rec.I16(6) != 0 && rec.I16(8) != 0) {
      ext = {double(rec.I16(8)), double(rec.I16(6))};
      haveExt = true;
    }
  });
  return haveExt;
}

std::vector<MetaOp> PlayWmf(const ByteReader& r, const WmfLayout& l, MetaPoint org, MetaPoint ext,
                            int width, int height, bool ignoreWindow) {
  Player p;
  p.wmf = true;
  p.ignoreWindow = ignoreWindow;
  p.dc.mapMode = MM_ANISOTROPIC;
  p.dc.winOrg = org;
  p.dc.winExt = ext;
  p.dc.vpExt = {double(width), double(height)};
  ObjectTable objects;
  ForEachWmfRecord(r, l.start, [&](std::uint16_t fn, const ByteReader& rec) { PlayWmfRecord(fn, rec, p, objects); });
  return std::move(p.ops);
}

void LoadWmf(const ByteReader& r, int& width, int& height, std::vector<MetaOp>& ops) {
  WmfLayout l = ReadWmfHeader(r);
  MetaPoint org{0, 0}, ext{1, 1};
  bool ignoreWindow = false;
  if (l.placeable && l.inch > 0 && l.right != l.left && l.bottom != l.top) {
    org = {double(l.left), double(l.top)};
    ext = {double(l.right - l.left), double(l.bottom - l.top)};
    width = int(std::lround(std::fabs(ext.X) * kScreenDpi / l.inch));
    height = int(std::lround(std::fabs(ext.Y) * kScreenDpi / l.inch));
  } else if (WmfWindow(r, l.start, org, ext)) {
    // A plain WMF counts its window in pixels.
    width = int(std::lround(std::fabs(ext.X)));
    height = int(std::lround(std::fabs(ext.Y)));
  } else {
    // Nothing states a size: measure what is drawn, one logical unit to a pixel.
    ignoreWindow = true;
    Player probe;
    probe.wmf = true;
    probe.ignoreWindow = true;
    probe.dc.mapMode = MM_TEXT;
    ObjectTable objects;
    ForEachWmfRecord(r, l.start, [&](std::uint16_t fn, const ByteReader& rec) { PlayWmfRecord(fn, rec, probe, objects); });
    MetaRect box;
    if (!probe.Extent(box)) r.Fail();
    constexpr double kSlack = 1e-6;  // rounding noise of curve points on whole coordinates
    org = {std::floor(box.Left + kSlack), std::floor(box.Top + kSlack)};
    ext = {std::ceil(box.Right - kSlack) - org.X, std::ceil(box.Bottom - kSlack) - org.Y};
    width = int(ext.X);
    height = int(ext.Y);
    if (width <= 0 || height <= 0) r.Fail();
  }
  if (width <= 0 || height <= 0 || width > Metafile::kMaxSide || height > Metafile::kMaxSide) r.Fail();
  ops = PlayWmf(r, l, org, ext, width, height, ignoreWindow);
}

// ---------------------------------------------------------------------------------------
// EMF

constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"

bool IsEmf(const ByteReader& r) {
  return r.Has(0, 44) && r.U32(0) == 1 && r.U32(40) == kEmfSignature;
}

std::vector<MetaPoint> EmfPoints(const ByteReader& rec, std::size_t at, std::size_t count, bool small) {
  std::size_t size = small ? 4 : 8;
  if (count > rec.Size() / size) rec.Fail();
  rec.Need(at, count * size);
  std::vector<MetaPoint> pts(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t a = at + i * size;
    pts[i] = small ? MetaPoint{double(rec.I16(a)), double(rec.I16(a + 2))}
                   : MetaPoint{double(rec.I32(a)), double(rec.I32(a + 4))};
  }
  return pts;
}

Xform EmfXform(const ByteReader& rec, std::size_t at) {
  return {rec.F32(at), rec.F32(at + 4), rec.F32(at + 8), rec.F32(at + 12), rec.F32(at + 16), rec.F32(at + 20)};
}

// The rectangles of a region (RGNDATA) at the given offset.
std::vector<MetaRect> RegionRects(const ByteReader& rec, std::size_t at, std::size_t size) {
  ByteReader rgn = rec.Sub(at, size);
  std::uint32_t count = rgn.U32(8);
  if (count > rgn.Size() / 16) rgn.Fail();
  std::vector<MetaRect> rects;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::size_t a = 32 + 16 * std::size_t(i);
    rects.push_back({double(rgn.I32(a)), double(rgn.I32(a + 4)), double(rgn.I32(a + 8)), double(rgn.I32(a + 12))});
  }
  return rects;
}

// A bitmap referred to by offsets in the record; null when absent or undecodable.
std::shared_ptr<const Bitmap> EmfBitmap(const ByteReader& rec, std::size_t offBmi, std::size_t cbBmi,
                                        std::size_t offBits, std::size_t cbBits, Player& p) {
  if (cbBmi == 0) return nullptr;
  return DecodeDib(rec.Sub(offBmi, cbBmi), rec.Sub(offBits, cbBits), p.imageBudget);
}

void PlayEmfRecord(std::uint32_t type, const ByteReader& rec, Player& p, ObjectTable& objects) {
  auto i32 = [&rec](std::size_t at) { return double(rec.I32(at)); };
  switch (type) {
    case 2: case 3: case 4: case 5: case 6:                           // POLYBEZIER .. POLYLINETO
    case 85: case 86: case 87: case 88: case 89: {                    // ... their 16-bit forms
      bool small = type >= 85;
      std::uint32_t kind = small ? type - 83 : type;
      std::vector<MetaPoint> pts = EmfPoints(rec, 28, rec.U32(24), small);
      if (kind == 2) p.PolyBezier(pts, false);
      else if (kind == 3) p.Polygon({pts});
      else if (kind == 4) p.Polyline(pts);
      else if (kind == 5) p.PolyBezier(pts, true);
      else p.PolylineTo(pts);
      break;
    }
    case 7: case 8: case 90: case 91: {                               // POLYPOLYLINE, POLYPOLYGON (+16)
      bool small = type >= 90;
      std::uint32_t n = rec.U32(24), total = rec.U32(28);
      if (n > rec.Size() / 4) rec.Fail();
      std::size_t at = 32 + 4 * std::size_t(n);
      std::vector<MetaPoint> all = EmfPoints(rec, at, total, small);
      std::vector<std::vector<MetaPoint>> polys;
      std::size_t used = 0;
      for (std::uint32_t i = 0; i < n; ++i) {
        std::size_t count = rec.U32(32 + 4 * std::size_t(i));
        if (count > all.size() - used) rec.Fail();
        polys.emplace_back(all.begin() + std::ptrdiff_t(used), all.begin() + std::ptrdiff_t(used + count));
        used += count;
      }
      if (type == 8 || type == 91) p.Polygon(polys);
      else p.PolyPolyline(polys);
      break;
    }
    case 9: p.SetWindowExt(i32(8), i32(12)); break;
    case 10: p.SetWindowOrg(i32(8), i32(12)); break;
    case 11: p.SetViewportExt(i32(8), i32(12)); break;
    case 12: p.SetViewportOrg(i32(8), i32(12)); break;
    case 15: p.SetPixel(i32(8), i32(12), ColorRef(rec.U32(16))); break;
    case 17: p.SetMapMode(int(rec.U32(8))); break;
    case 18: p.dc.bkMode = int(rec.U32(8)); break;
    case 19: p.dc.polyFill = int(rec.U32(8)); break;
    case 22: p.dc.textAlign = int(rec.U32(8)); break;
    case 24: p.dc.textColor = ColorRef(rec.U32(8)); break;
    case 25: p.dc.bkColor = ColorRef(rec.U32(8)); break;
    case 27: p.MoveTo(i32(8), i32(12)); break;
    case 30: p.IntersectClip(i32(8), i32(12), i32(16), i32(20)); break;
    case 31: p.ScaleViewportExt(i32(8), i32(12), i32(16), i32(20)); break;
    case 32: p.ScaleWindowExt(i32(8), i32(12), i32(16), i32(20)); break;
    case 33: p.Save(); break;
    case 34: p.Restore(rec.I32(8)); break;
    case 35: p.SetWorld(EmfXform(rec, 8)); break;
    case 36: p.ModifyWorld(EmfXform(rec, 8), rec.U32(32)); break;
    case 37: {                                                        // SELECTOBJECT
      std::uint32_t ih = rec.U32(8);
      if (ih & 0x80000000u) p.SelectStock(ih & 0x7FFFFFFFu);
      else objects.Select(ih, p);
      break;
    }
    case 38: {                                                        // CREATEPEN
      Object o;
      o.Type = Object::Type::Pen;
      o.pen = MakePen(rec.U32(12), i32(16), ColorRef(rec.U32(24)), false);
      objects.Put(rec.U32(8), o);
      break;
    }
    case 95: {                                                        // EXTCREATEPEN
      Object o;
      o.Type = Object::Type::Pen;
      o.pen = MakePen(rec.U32(28), double(rec.U32(32)), ColorRef(rec.U32(40)), true);
      if (rec.U32(36) == BS_NULL) o.pen.Null = true;
      objects.Put(rec.U32(8), o);
      break;
    }
    case 39: {                                                        // CREATEBRUSHINDIRECT
      Object o;
      o.Type = Object::Type::Brush;
      std::uint32_t style = rec.U32(12);
      o.brush.Color = ColorRef(rec.U32(16));
      o.brush.Null = style == BS_NULL;
      if (style == BS_HATCHED) o.brush.Hatch = HatchOf(rec.U32(20));
      objects.Put(rec.U32(8), o);
      break;
    }
    case 93: case 94: {                                               // CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT
      Object o;
      o.Type = Object::Type::Brush;
      if (rec.U32(12) == 0)
        o.brush.Pattern = EmfBitmap(rec, rec.U32(16), rec.U32(20), rec.U32(24), rec.U32(28), p);
      o.brush.Null = !o.brush.Pattern;
      objects.Put(rec.U32(8), o);
      break;
    }
    case 82: {                                                        // EXTCREATEFONTINDIRECTW
      Object o;
      o.Type = Object::Type::Font;
      o.font.Height = rec.I32(12);
      o.font.Escapement = rec.I32(20);
      o.font.Weight = rec.I32(28);
      o.font.Italic = rec.U8(32) != 0;
      o.font.Underline = rec.U8(33) != 0;
      o.font.StrikeOut = rec.U8(34) != 0;
      o.font.Family = Utf16ToUtf8(rec, 40, 32);
      objects.Put(rec.U32(8), o);
      break;
    }
    case 49: {                                                        // CREATEPALETTE
      Object o;
      o.Type = Object::Type::Other;
      objects.Put(rec.U32(8), o);
      break;
    }
    case 40: objects.Delete(rec.U32(8)); break;                       // DELETEOBJECT
    case 42: p.Ellipse(i32(8), i32(12), i32(16), i32(20)); break;
    case 43: p.Rectangle(i32(8), i32(12), i32(16), i32(20)); break;
    case 44: p.RoundRect(i32(8), i32(12), i32(16), i32(20), i32(24), i32(28)); break;
    case 45: case 46: case 47: case 55: {                             // ARC, CHORD, PIE, ARCTO
      auto kind = type == 45 ? Player::ArcKind::Arc : type == 46 ? Player::ArcKind::Chord
                  : type == 47 ? Player::ArcKind::Pie : Player::ArcKind::ArcTo;
      p.Arc(kind, i32(8), i32(12), i32(16), i32(20), {i32(24), i32(28)}, {i32(32), i32(36)});
      break;
    }
    case 54: p.LineTo(i32(8), i32(12)); break;
    case 57: p.dc.clockwise = rec.U32(8) == 2; break;                 // SETARCDIRECTION
    case 59: p.BeginPath(); break;
    case 60: p.EndPath(); break;
    case 61: p.CloseFigure(); break;
    case 62: p.DrawPath(false, true); break;                          // FILLPATH
    case 63: p.DrawPath(true, true); break;                           // STROKEANDFILLPATH
    case 64: p.DrawPath(true, false); break;                          // STROKEPATH
    case 67: p.DiscardPath(); break;                                  // SELECTCLIPPATH
    case 68: p.AbortPath(); break;
    case 71: case 74: {                                               // FILLRGN, PAINTRGN
      std::size_t size = rec.U32(24);
      std::vector<MetaRect> rects = RegionRects(rec, type == 71 ? 32 : 28, size);
      if (type == 74) {
        p.FillRects(rects, p.dc.brush);
      } else {
        Player scratch;  // the brush of the record, looked up without selecting it
        scratch.dc.brush.Null = true;
        objects.Select(rec.U32(28), scratch);
        p.FillRects(rects, scratch.dc.brush);
      }
      break;
    }
    case 75: {                                                        // EXTSELECTCLIPRGN
      std::size_t size = rec.U32(8);
      int mode = int(rec.U32(12));
      std::optional<MetaRect> box;
      if (size >= 32) {
        ByteReader rgn = rec.Sub(16, size);
        box = Normalised(rgn.I32(16), rgn.I32(20), rgn.I32(24), rgn.I32(28));
      }
      p.SelectClipRegion(mode, box);
      break;
    }
    case 76: case 77: {                                               // BITBLT, STRETCHBLT
      double dx = i32(24), dy = i32(28), dw = i32(32), dh = i32(36);
      std::uint32_t rop = rec.U32(40);
      std::uint32_t cbBmi = rec.U32(88);
      if (cbBmi == 0) {
        p.PatternBlit(dx, dy, dw, dh, rop);
        break;
      }
      auto bmp = EmfBitmap(rec, rec.U32(84), cbBmi, rec.U32(92), rec.U32(96), p);
      double sw = type == 77 ? i32(100) : dw, sh = type == 77 ? i32(104) : dh;
      p.Image(bmp, i32(44), i32(48), sw, sh, dx, dy, dw, dh, rop);
      break;
    }
    case 80: case 81: {                                               // SETDIBITSTODEVICE, STRETCHDIBITS
      if (rec.U32(64) != 0) break;  // palette-index colours
      auto bmp = EmfBitmap(rec, rec.U32(48), rec.U32(52), rec.U32(56), rec.U32(60), p);
      if (!bmp) break;
      double sx = i32(32), sy = i32(36), sw = i32(40), sh = i32(44);
      double dw = type == 81 ? i32(72) : sw, dh = type == 81 ? i32(76) : sh;
      if (rec.I32(rec.U32(48) + 8) > 0 && rec.U32(rec.U32(48)) != 12) sy = bmp->Height() - sy - sh;
      p.Image(bmp, sx, sy, sw, sh, i32(24), i32(28), dw, dh, type == 81 ? rec.U32(68) : 0x00CC0020);
      break;
    }
    case 83: case 84: {                                               // EXTTEXTOUTA, EXTTEXTOUTW
      double x = i32(36), y = i32(40);
      std::uint32_t count = rec.U32(44), offset = rec.U32(48), options = rec.U32(52);
      MetaRect rect{i32(56), i32(60), i32(64), i32(68)};
      std::string text;
      if (type == 84) {
        if (count > rec.Size() / 2) rec.Fail();
        text = Utf16ToUtf8(rec, offset, count);
      } else {
        text = AnsiToUtf8(rec.Bytes(offset, count), count);
      }
      p.Text(x, y, std::move(text), options, rect);
      break;
    }
    default: break;  // everything else is not drawn
  }
}

void LoadEmf(const ByteReader& r, int& width, int& height, std::vector<MetaOp>& ops) {
  std::uint32_t headerSize = r.U32(4);
  if (headerSize < 88 || headerSize % 4 != 0 || !r.Has(0, headerSize)) r.Fail();
  ByteReader h = r.Sub(0, headerSize);
  double frameL = h.I32(24), frameT = h.I32(28), frameR = h.I32(32), frameB = h.I32(36);
  double devX = h.I32(72), devY = h.I32(76), mmX = h.I32(80), mmY = h.I32(84);
  if (headerSize >= 108 && h.I32(100) > 0 && h.I32(104) > 0) mmX = h.I32(100) / 1000.0, mmY = h.I32(104) / 1000.0;

  Player p;
  if (devX > 0 && devY > 0 && mmX > 0 && mmY > 0) p.pxPerMmX = devX / mmX, p.pxPerMmY = devY / mmY;
  if (frameR > frameL && frameB > frameT) {
    width = int(std::lround((frameR - frameL) * kScreenDpi / 2540));
    height = int(std::lround((frameB - frameT) * kScreenDpi / 2540));
    // The frame, in reference-device pixels, is what fills the picture.
    double fl = frameL / 100 * p.pxPerMmX, ft = frameT / 100 * p.pxPerMmY;
    double fw = (frameR - frameL) / 100 * p.pxPerMmX, fh = (frameB - frameT) / 100 * p.pxPerMmY;
    if (width > 0 && height > 0)
      p.devToPic = {width / fw, 0, 0, height / fh, -fl * width / fw, -ft * height / fh};
  } else {
    // No frame: the bounds, in device pixels, inclusive.
    double bl = h.I32(8), bt = h.I32(12), br = h.I32(16), bb = h.I32(20);
    width = int(br - bl + 1);
    height = int(bb - bt + 1);
    p.devToPic = {1, 0, 0, 1, -bl, -bt};
  }
  if (width <= 0 || height <= 0 || width > Metafile::kMaxSide || height > Metafile::kMaxSide) r.Fail();

  ObjectTable objects;
  std::size_t pos = headerSize;
  while (pos < r.Size()) {
    std::uint32_t type = r.U32(pos), size = r.U32(pos + 4);
    if (size < 8 || size % 4 != 0 || size > r.Size() - pos) r.Fail();
    if (type == 14) break;  // EOF
    if (type == 1) r.Fail();  // a second header
    PlayEmfRecord(type, r.Sub(pos, size), p, objects);
    pos += size;
  }
  ops = std::move(p.ops);
}

std::shared_ptr<MetafileRenderer>& InstalledRenderer() {
  static std::shared_ptr<MetafileRenderer> renderer;
  return renderer;
}

}  // namespace

void SetMetafileRenderer(std::shared_ptr<MetafileRenderer> renderer) { InstalledRenderer() = std::move(renderer); }
std::shared_ptr<MetafileRenderer> GetMetafileRenderer() { return InstalledRenderer(); }

void Metafile::Draw(Canvas& canvas, const TRect& rect) const {
  if (Empty() || rect.Width() == 0 || rect.Height() == 0) return;
  std::shared_ptr<MetafileRenderer> renderer = GetMetafileRenderer();
  if (!renderer) throw EInvalidGraphicOperation(msg::NoMetafileRenderer);
  renderer->Render(ops_, width_, height_, canvas.Target(), rect);
}

void Metafile::SaveToStream(Stream& stream) const { stream.WriteBuffer(data_.data(), data_.size()); }

void Metafile::LoadFromStream(Stream& stream) {
  Metafile loaded;
  loaded.data_ = ReadRemaining(stream, msg::InvalidMetafile);
  ByteReader r(loaded.data_.data(), loaded.data_.size(), InvalidMetafile);
  if (IsEmf(r)) {
    loaded.kind_ = Kind::Emf;
    LoadEmf(r, loaded.width_, loaded.height_, loaded.ops_);
  } else {
    loaded.kind_ = Kind::Wmf;
    LoadWmf(r, loaded.width_, loaded.height_, loaded.ops_);
  }
  *this = std::move(loaded);
}

}  // namespace qx
