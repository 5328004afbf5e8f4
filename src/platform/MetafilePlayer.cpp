/*
 * Turns GDI-style drawing calls into a flat list of operations in picture pixels. A caller changes
 * the device context, then draws. Most shape calls map their logical points through Total() into a
 * Builder, and Finish either adds the result to the open path or hands it to Emit, which attaches
 * the current pen, brush and clip. Pixels, fills, text and images skip the path and build their
 * operation directly. These routes all meet in Push, which enforces the size limits and charges
 * painted area to a budget set by SetPicture. The object table keeps pens, brushes and fonts by
 * slot and copies them into the device context when selected.
 */
#include "platform/MetafilePlayer.h"

#include <algorithm>
#include <cstdlib>
#include <numbers>

#include "platform/BmpCodec.h"
#include "platform/Exceptions.h"

namespace qx::meta {

namespace {

constexpr double kPi = std::numbers::pi;
// What one metafile may draw: operations, path points, and how far outside the picture
// (in pixels) a coordinate may lie before it is pulled in.
constexpr std::size_t kMaxOps = std::size_t(1) << 19;
constexpr std::size_t kMaxPoints = std::size_t(1) << 24;
constexpr double kFarAway = 1e7;

MetaBrush Solid(TColor color) {
  MetaBrush b;
  b.Color = color;
  return b;
}

// No clip yet means the whole picture, so b is returned as it is. Boxes that do not meet collapse
// to zero size instead of turning inside out: 0..10 with 20..30 gives Left 20 and Right 10, and
// Right is then raised to 20. The result stays an empty clip that masks everything, which differs
// from having no clip.
std::optional<MetaRect> Intersect(const std::optional<MetaRect>& a, const MetaRect& b) {
  if (!a) return b;
  MetaRect r{std::max(a->Left, b.Left), std::max(a->Top, b.Top), std::min(a->Right, b.Right),
             std::min(a->Bottom, b.Bottom)};
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

// Codes without a case here are drawn as a plain copy, so an image with an unusual operation still
// appears. PatternBlit does the opposite and draws nothing for codes it does not know.
MetaRop RopOf(std::uint32_t rop) {
  switch (rop) {
    case SRCAND: return MetaRop::And;
    case SRCPAINT: return MetaRop::Or;
    case SRCINVERT: return MetaRop::Xor;
    case NOTSRCCOPY: return MetaRop::NotCopy;
    default: return MetaRop::Copy;
  }
}

}  // namespace

void InvalidMetafile() { throw EInvalidGraphic(msg::InvalidMetafile); }

void CheckFrame(double width, double height) {
  // Written as a negated test so that NaN fails too; every comparison with NaN is false.
  if (!(width >= 1 && height >= 1)) InvalidMetafile();
  if (width * height > double(kMaxPicturePixels))
    throw EInvalidGraphic(PictureTooLargeMessage(std::int64_t(width), std::int64_t(height)));
  // The area test comes first, so a picture too big in both directions gets the size message. This
  // one catches long, thin pictures whose area is within the limit.
  if (width > Metafile::kMaxSide || height > Metafile::kMaxSide) InvalidMetafile();
}

// ---------------------------------------------------------------------------------------
// Device context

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

// The style packs four fields: line style in the low four bits, cap in 0xF00, join in 0xF000 and
// the pen type in 0xF0000. An extended style of 0x12201 gives dash, flat cap, miter join and a
// geometric pen; 0x2201 gives the same pen but cosmetic, so its width is later ignored.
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

namespace {

// Whether a DIB's header describes pixels a metafile draws, within the bits it comes with
// (pixels of a size it allows are taken from budget, drawn or not).
bool DrawableDib(const ByteReader& bmi, const ByteReader& bits, std::int64_t& budget) {
  if (!bmi.Has(0, 4)) return false;
  std::uint32_t hs = bmi.U32(0);
  // 12 is the old core header, with 16-bit sizes and no compression field; 40 to 124 covers the
  // info header and its longer successors. The offsets read below depend on which of the two it
  // is.
  if (hs != 12 && (hs < 40 || hs > 124)) return false;
  // Once the whole header is known to be present, the fixed offsets below are in range: the core
  // header is read up to byte 12, the others up to byte 20.
  if (!bmi.Has(0, hs)) return false;
  std::int64_t w = hs == 12 ? bmi.U16(4) : bmi.I32(4);
  std::int64_t h = hs == 12 ? bmi.I16(6) : bmi.I32(8);
  int bpp = hs == 12 ? bmi.U16(10) : bmi.U16(14);
  std::uint32_t compression = hs == 12 ? 0 : bmi.U32(16);
  // A negative height marks rows stored top-down, so only zero is refused and the size is judged
  // by magnitude. With both sides at most 8192 the product is at most 2^26, which is exactly
  // kImageBudget: one bitmap of the largest size uses all of it.
  if (w <= 0 || h == 0 || w > Metafile::kMaxSide || std::llabs(h) > Metafile::kMaxSide) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  if (compression > 3) return false;  // JPEG and PNG payloads are not drawn
  if (w * std::llabs(h) > budget) return false;
  budget -= w * std::llabs(h);
  // Only for these uncompressed layouts does the header fix how many bytes the rows take.
  // Run-length data (1 and 2) has no such length, so its checking is left to the decoder.
  if (compression == 0 || compression == 3) {
    if (bits.Size() < std::uint64_t(DibStride(w, bpp)) * std::uint64_t(std::llabs(h))) return false;
  }
  return true;
}

// A decoding error becomes null, so one bad bitmap costs only its own record and not the whole
// metafile.
std::shared_ptr<const Bitmap> Decoded(std::span<const std::uint8_t> bmi, std::span<const std::uint8_t> bits) {
  try {
    return std::make_shared<const Bitmap>(ReadDib(bmi, bits));
  } catch (const Exception&) {
    return nullptr;
  }
}

}  // namespace

std::shared_ptr<const Bitmap> DecodeDib(const ByteReader& bmi, const ByteReader& bits,
                                        std::int64_t& budget) {
  if (!DrawableDib(bmi, bits, budget)) return nullptr;
  return Decoded({bmi.Data(), bmi.Size()}, {bits.Data(), bits.Size()});
}

// The tile is decoded later, so it gets its own copies of both byte ranges and does not depend on
// the reader's memory. DecodeDib needs no copies because it decodes at once.
std::shared_ptr<const MetaTile> DeferDib(const ByteReader& bmi, const ByteReader& bits, std::int64_t& budget) {
  if (!DrawableDib(bmi, bits, budget)) return nullptr;
  return std::make_shared<const MetaTile>(std::vector<std::uint8_t>(bmi.Data(), bmi.Data() + bmi.Size()),
                                          std::vector<std::uint8_t>(bits.Data(), bits.Data() + bits.Size()));
}

// ---------------------------------------------------------------------------------------
// Playback

void Player::SetPicture(int width, int height) {
  pictureWidth_ = width;
  pictureHeight_ = height;
  // kPaintFactor is a double, so the product is not computed in int. A 4000 x 3000 picture gets
  // 48,000,000 pixels; a 1000 x 1000 one would get 4,000,000 and is raised to the minimum of
  // 16,777,216.
  paintBudget_ = std::max(kPaintFactor * width * height, kMinPaintBudget);
}

void Player::Save() {
  if (saved_.size() >= kMaxSavedStates) InvalidMetafile();
  saved_.push_back(dc);
}

// A negative n counts back from the latest save, a positive n names a save by its level from 1;
// zero or a level that does not exist changes nothing. With three saves, -1 restores the third and
// keeps two, while 1 restores the first and keeps none. The restored save and all later ones are
// dropped.
void Player::Restore(int n) {
  if (n < 0) {
    // Widened before the sign change, because the negative of the smallest int does not fit in an
    // int.
    std::size_t back = std::size_t(-(long long)n);
    if (back > saved_.size()) return;
    dc = saved_[saved_.size() - back];
    saved_.resize(saved_.size() - back);
  } else if (n > 0 && std::size_t(n) <= saved_.size()) {
    dc = saved_[std::size_t(n) - 1];
    saved_.resize(std::size_t(n) - 1);
  }
}

void Player::SetWindowExt(double x, double y) {
  // Total() divides by the window extent, so a zero on either axis is dropped and the earlier
  // extent stays.
  if (!ignoreWindow && x != 0 && y != 0) dc.winExt = {x, y};
}

void Player::ScaleWindowExt(double xn, double xd, double yn, double yd) {
  // Going through SetWindowExt keeps its rules: a scale that yields zero, or a window that is
  // being ignored, leaves the extent alone.
  if (xd != 0 && yd != 0) SetWindowExt(dc.winExt.X * xn / xd, dc.winExt.Y * yn / yd);
}

void Player::ScaleViewportExt(double xn, double xd, double yn, double yd) {
  if (xd != 0 && yd != 0) SetViewportExt(dc.vpExt.X * xn / xd, dc.vpExt.Y * yn / yd);
}

// Mode 2 applies x before the current world transform and mode 3 after it, and the order matters.
// With a world that doubles and an x that shifts by 10, the coordinate 5 becomes (5 + 10) * 2 = 30
// in mode 2 and 5 * 2 + 10 = 20 in mode 3.
void Player::ModifyWorld(const Xform& x, std::uint32_t mode) {
  if (!x.Finite()) return;
  if (mode == 1) dc.world = Xform();
  else if (mode == 2) dc.world = x.Then(dc.world);
  else if (mode == 3) dc.world = dc.world.Then(x);
  else if (mode == 4) dc.world = x;
}

// Builds the whole chain from logical units: world transform, then window to viewport, then device
// to picture. It is computed afresh on each call, so a change of state affects later drawing only;
// points already mapped keep their place.
Xform Player::Total() const {
  double sx = 1, sy = 1;
  switch (dc.mapMode) {
    // The fixed-unit modes have y pointing up while picture rows run down, hence the negative sy.
    // The factors turn one unit into millimetres and then pixels: at 96 dots per inch a twip is 96
    // / 1440 of a pixel, so 1440 twips make 96 pixels.
    case MM_LOMETRIC: sx = pxPerMmX * 0.1, sy = -pxPerMmY * 0.1; break;
    case MM_HIMETRIC: sx = pxPerMmX * 0.01, sy = -pxPerMmY * 0.01; break;
    case MM_LOENGLISH: sx = pxPerMmX * 0.254, sy = -pxPerMmY * 0.254; break;
    case MM_HIENGLISH: sx = pxPerMmX * 0.0254, sy = -pxPerMmY * 0.0254; break;
    case MM_TWIPS: sx = pxPerMmX * kMmPerInch / 1440, sy = -pxPerMmY * kMmPerInch / 1440; break;
    case MM_ISOTROPIC: case MM_ANISOTROPIC:
      sx = dc.vpExt.X / dc.winExt.X;
      sy = dc.vpExt.Y / dc.winExt.Y;
      if (dc.mapMode == MM_ISOTROPIC) {
        // Both axes take the smaller scale but keep their own sign, so shapes keep their
        // proportions and any mirroring survives. A 200 x 100 window on a 100 x 100 viewport has
        // scales 0.5 and 1, and both become 0.5.
        double m = std::min(std::fabs(sx), std::fabs(sy));
        sx = std::copysign(m, sx);
        sy = std::copysign(m, sy);
      }
      break;
    default: break;
  }
  // The offsets make the window origin land on the viewport origin. With winOrg 100, vpOrg 10 and
  // a scale of 0.5, x = 300 gives 300 * 0.5 + 10 - 50 = 110.
  Xform page{sx, 0, 0, sy, dc.vpOrg.X - dc.winOrg.X * sx, dc.vpOrg.Y - dc.winOrg.Y * sy};
  return dc.world.Then(page).Then(devToPic);
}

// Colours, pens and fonts replace the whole current object, while the null brush (5) and null pen
// (8) only set a flag that the next selection overwrites. Numbers with no case, such as 9 and 15,
// change nothing.
void Player::SelectStock(std::uint32_t n) {
  static constexpr TColor greys[5] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
  if (n <= 4 || n == 18) {
    Brush b;
    b.Color = n == 18 ? clWhite : greys[n];
    dc.brush = b;
  } else if (n == 5) {
    dc.brush.Null = true;
  } else if (n == 6 || n == 7 || n == 19) {
    // A default pen is cosmetic with width 0, so stock pens draw one target pixel wide at any
    // scale.
    Pen p;
    p.Color = n == 6 ? clWhite : clBlack;
    dc.pen = p;
  } else if (n == 8) {
    dc.pen.Null = true;
  } else if (n >= 10 && n <= 17 && n != 15) {
    dc.font = Font();
  }
}

// The clip is always an upright box in picture pixels. A rotated rectangle is therefore clipped by
// the box around its four mapped corners, which is larger than the rectangle itself.
void Player::IntersectClip(double l, double t, double r, double b) {
  MetaRect box = Bounds({Map(l, t), Map(r, t), Map(r, b), Map(l, b)});
  dc.clip = Intersect(dc.clip, box);
}

// The box is already in device units, so only devToPic applies; the world and window mappings must
// stay out of it. Two corners describe the result as long as devToPic only scales and shifts.
void Player::SelectClipRegion(int mode, std::optional<MetaRect> deviceBox) {
  std::optional<MetaRect> box;
  if (deviceBox) {
    MetaPoint a = devToPic.Apply(deviceBox->Left, deviceBox->Top);
    MetaPoint b = devToPic.Apply(deviceBox->Right, deviceBox->Bottom);
    box = Normalised(a.X, a.Y, b.X, b.Y);
  }
  // Copying with no region removes the clip, whereas intersecting with no region leaves it as it
  // was.
  if (mode == 5) dc.clip = box;                       // RGN_COPY
  else if (mode == 1 && box) dc.clip = Intersect(dc.clip, *box);  // RGN_AND
  else if (mode != 1) dc.clip.reset();                // union-like modes: show it all
}

// Throws away any earlier path. Until EndPath or AbortPath, Finish collects shapes here and
// nothing of them is drawn.
void Player::BeginPath() {
  inPath_ = true;
  path_ = MetaPath();
  figureOpen_ = false;
}

void Player::AbortPath() {
  inPath_ = false;
  path_ = MetaPath();
}

void Player::CloseFigure() {
  // Acts only on an open figure, so repeated calls do not add a second Close.
  if (inPath_ && figureOpen_) {
    path_.Verbs.push_back(MetaPath::Verb::Close);
    figureOpen_ = false;
  }
}

// Needs EndPath first and uses the path up, so a second call draws nothing. Points were mapped
// when they were added, but the pen, brush, fill rule and clip are those in force now.
void Player::DrawPath(bool stroke, bool fill) {
  if (inPath_) return;
  MetaPath p = std::move(path_);
  path_ = MetaPath();
  // A fill needs closed figures, and since the same path is outlined, the closing edges are
  // stroked too.
  if (fill) CloseOpenFigures(p);
  Emit(std::move(p), stroke, fill);
}

void Player::DiscardPath() {
  if (!inPath_) path_ = MetaPath();
}

void Player::MoveTo(double x, double y) {
  dc.cur = {x, y};
  // No verb is added here. Marking the figure as ended makes the next continuing shape begin with
  // a MoveTo at the new position.
  if (inPath_) figureOpen_ = false;
}

void Player::PolylineTo(const std::vector<MetaPoint>& pts) {
  if (pts.empty()) return;
  // Must run before dc.cur is updated, because the figure starts from the old position.
  Builder b = Start(true);
  for (const MetaPoint& p : pts) b.Line(p.X, p.Y);
  dc.cur = pts.back();
  Finish(b, true, false);
}

void Player::Polyline(const std::vector<MetaPoint>& pts) {
  if (pts.size() < 2) return;
  Builder b = Start(false);
  b.Move(pts[0].X, pts[0].Y);
  for (std::size_t i = 1; i < pts.size(); ++i) b.Line(pts[i].X, pts[i].Y);
  Finish(b, true, false);
}

// All polygons go into one path, so the fill rule decides how overlaps and holes come out.
// PolyPolyline needs no fill and sends each line separately.
void Player::Polygon(const std::vector<std::vector<MetaPoint>>& polys) {
  Builder b = Start(false);
  for (const auto& pts : polys) {
    if (pts.size() < 2) continue;
    b.Move(pts[0].X, pts[0].Y);
    for (std::size_t i = 1; i < pts.size(); ++i) b.Line(pts[i].X, pts[i].Y);
    b.Close();
  }
  Finish(b, true, true);
}

void Player::PolyPolyline(const std::vector<std::vector<MetaPoint>>& lines) {
  for (const auto& pts : lines) Polyline(pts);
}

// Points left over after the last full group of three are ignored. With 8 points and no "to", the
// first is the start, the next 6 make two curves and the eighth is unused.
void Player::PolyBezier(const std::vector<MetaPoint>& pts, bool to) {
  std::size_t first = to ? 0 : 1;
  if (pts.size() < first + 3) return;
  Builder b = Start(to);
  if (!to) b.Move(pts[0].X, pts[0].Y);
  std::size_t i = first;
  for (; i + 3 <= pts.size(); i += 3) b.Cubic(pts[i], pts[i + 1], pts[i + 2]);
  // After the loop i is one past the last point used, so the position moves to the end of the last
  // complete curve and not to a leftover point.
  if (to) dc.cur = pts[i - 1];
  Finish(b, true, false);
}

void Player::Rectangle(double l, double t, double r, double b) {
  MetaRect n = Normalised(l, t, r, b);
  Polygon({{{n.Left, n.Top}, {n.Right, n.Top}, {n.Right, n.Bottom}, {n.Left, n.Bottom}}});
}

void Player::RoundRect(double l, double t, double r, double bt, double w, double h) {
  MetaRect n = Normalised(l, t, r, bt);
  // w and h are the full size of the corner ellipse, so they are halved, then held to half the
  // side so corners cannot overlap. A 100 x 40 rectangle with 60 x 60 corners gets rx 30 and ry
  // 20.
  double rx = std::min(std::fabs(w) / 2, (n.Right - n.Left) / 2);
  double ry = std::min(std::fabs(h) / 2, (n.Bottom - n.Top) / 2);
  Builder b = Start(false);
  b.Move(n.Left + rx, n.Top);
  // The corners run clockwise from the top right, each a quarter turn. Joining each arc to the
  // previous point draws the straight edges between them.
  b.Arc(n.Right - rx, n.Top + ry, rx, ry, kPi / 2, -kPi / 2, true);
  b.Arc(n.Right - rx, n.Bottom - ry, rx, ry, 0, -kPi / 2, true);
  b.Arc(n.Left + rx, n.Bottom - ry, rx, ry, -kPi / 2, -kPi / 2, true);
  b.Arc(n.Left + rx, n.Top + ry, rx, ry, kPi, -kPi / 2, true);
  b.Close();
  Finish(b, true, true);
}

void Player::Ellipse(double l, double t, double r, double bt) {
  MetaRect n = Normalised(l, t, r, bt);
  Builder b = Start(false);
  b.Arc((n.Left + n.Right) / 2, (n.Top + n.Bottom) / 2, (n.Right - n.Left) / 2,
        (n.Bottom - n.Top) / 2, 0, 2 * kPi, false);
  b.Close();
  Finish(b, true, true);
}

void Player::Arc(ArcKind kind, double l, double t, double r, double bt, MetaPoint start, MetaPoint end) {
  MetaRect n = Normalised(l, t, r, bt);
  double cx = (n.Left + n.Right) / 2, cy = (n.Top + n.Bottom) / 2;
  double rx = (n.Right - n.Left) / 2, ry = (n.Bottom - n.Top) / 2;
  if (rx <= 0 || ry <= 0) return;
  // The start and end points only give directions from the centre and need not lie on the ellipse.
  // Multiplying by the opposite radius turns a direction into the ellipse's own angle: with rx 50
  // and ry 25, an offset of (50, 25) gives 1250 on both axes, thus -45 degrees. The minus makes
  // angles grow counter-clockwise though y runs down.
  double a0 = std::atan2(-(start.Y - cy) * rx, (start.X - cx) * ry);
  double a1 = std::atan2(-(end.Y - cy) * rx, (end.X - cx) * ry);
  double sweep = a1 - a0;
  // The sweep is forced to the sign of the drawing direction. From 170 to -170 degrees
  // counter-clockwise, -340 becomes 20. Equal angles end as a full turn, not as an empty arc.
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
  // The current position is kept in logical units, so the end point is computed here again instead
  // of being read from the mapped path.
  if (kind == ArcKind::ArcTo) dc.cur = {cx + rx * std::cos(a0 + sweep), cy - ry * std::sin(a0 + sweep)};
  Finish(b, true, closed);
}

void Player::SetPixel(double x, double y, TColor color) {
  MetaPoint p = Map(x, y);
  // The square has the size of one device unit in the picture, but at least one pixel, so a dot
  // does not vanish when the picture is scaled down.
  double s = std::max(devToPic.Scale(), 1.0);
  MetaOp op;
  op.Path = RectPath(p.X, p.Y, p.X + s, p.Y + s);
  op.Brush = Solid(color);
  op.Clip = dc.clip;
  Push(std::move(op));
}

void Player::FillLogicalRect(double x, double y, double w, double h, std::optional<TColor> color) {
  // A null brush matters only when no colour is given; an explicit colour does not use the brush.
  if (!color && dc.brush.Null) return;
  MetaOp op;
  op.Path = MappedRect(x, y, x + w, y + h);
  op.Brush = color ? Solid(*color) : CurrentBrush();
  op.Clip = dc.clip;
  Push(std::move(op));
}

void Player::FillRects(const std::vector<MetaRect>& rects, const Brush& brush) {
  if (brush.Null || rects.empty()) return;
  MetaOp op;
  for (const MetaRect& r : rects) {
    MetaPath p = MappedRect(r.Left, r.Top, r.Right, r.Bottom);
    op.Path.Verbs.insert(op.Path.Verbs.end(), p.Verbs.begin(), p.Verbs.end());
    op.Path.Points.insert(op.Path.Points.end(), p.Points.begin(), p.Points.end());
  }
  // CurrentBrush reads the device context, so the brush is swapped in for that call and the
  // selected one put back.
  Brush saved = dc.brush;
  dc.brush = brush;
  op.Brush = CurrentBrush();
  dc.brush = saved;
  // All rectangles share one path; under the alternate rule, places where two of them overlap
  // would be left unfilled.
  op.Winding = true;
  op.Clip = dc.clip;
  Push(std::move(op));
}

void Player::Text(double x, double y, std::string text, std::uint32_t options,
                  std::optional<MetaRect> logicalRect) {
  if (options & ETO_GLYPH_INDEX) return;  // glyph numbers of an unknown font
  std::optional<MetaRect> rect;
  if (logicalRect) {
    rect = Bounds({Map(logicalRect->Left, logicalRect->Top), Map(logicalRect->Right, logicalRect->Top),
                   Map(logicalRect->Right, logicalRect->Bottom), Map(logicalRect->Left, logicalRect->Bottom)});
  }
  // Done before the test for empty text, because an opaque call with no text still fills its
  // rectangle.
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
  // The length of a mapped vertical unit, which stays correct when the text is rotated.
  double yScale = std::hypot(m.M21, m.M22);
  // The sign of the font height chooses its meaning: positive is the whole cell, negative the em,
  // and zero falls back to a cell of 16 device units. A height of -20 at a scale of 0.5 gives an
  // em of 10 pixels.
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
  // Escapement is in tenths of a degree, so 900 is 90. The direction of the mapped x axis is
  // added, with M12 negated because picture y runs down while the angle is counter-clockwise.
  t.Angle = dc.font.Escapement / 10.0 + std::atan2(-m.M12, m.M11) * 180 / kPi;
  t.Color = dc.textColor;
  // TA_CENTER (6) includes the bit of TA_RIGHT (2), so the masked value is compared as a whole
  // instead of testing single bits. TA_BASELINE (24) and TA_BOTTOM (8) overlap in the same way
  // below.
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

void Player::Image(std::shared_ptr<const Bitmap> bmp, double sx, double sy, double sw, double sh,
                   double dx, double dy, double dw, double dh, std::uint32_t rop) {
  // A null bitmap is what DecodeDib returns for one it cannot draw, so callers can pass its result
  // on directly.
  if (!bmp || sw == 0 || sh == 0 || dw == 0 || dh == 0) return;
  MetaOp op;
  op.Kind = MetaOp::OpKind::Image;
  op.Image.Pixels = std::move(bmp);
  op.Image.Source = {sx, sy, sx + sw, sy + sh};
  // Three mapped corners are enough to carry rotation and mirroring: a negative dw puts the
  // top-right corner to the left of the top-left one.
  op.Image.Dest[0] = Map(dx, dy);
  op.Image.Dest[1] = Map(dx + dw, dy);
  op.Image.Dest[2] = Map(dx, dy + dh);
  op.Image.Rop = RopOf(rop);
  op.Clip = dc.clip;
  Push(std::move(op));
}

void Player::PatternBlit(double x, double y, double w, double h, std::uint32_t rop) {
  if (rop == PATCOPY) FillLogicalRect(x, y, w, h, std::nullopt);
  else if (rop == BLACKNESS) FillLogicalRect(x, y, w, h, clBlack);
  else if (rop == WHITENESS) FillLogicalRect(x, y, w, h, clWhite);
}

// Counts path points, text origins and image corners; pen width, the size of text and clipping
// play no part. When nothing was drawn it returns false and leaves out untouched.
bool Player::Extent(MetaRect& out) const {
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
      // The fourth corner follows from the other three: (0,0), (10,0) and (0,5) give (10,5).
      add({op.Image.Dest[1].X + op.Image.Dest[2].X - op.Image.Dest[0].X,
           op.Image.Dest[1].Y + op.Image.Dest[2].Y - op.Image.Dest[0].Y});
    }
  }
  return any;
}

void Player::Builder::Arc(double cx, double cy, double rx, double ry, double a0, double sweep, bool join) {
  auto at = [&](double a) { return MetaPoint{cx + rx * std::cos(a), cy - ry * std::sin(a)}; };
  MetaPoint s = at(a0);
  if (join) Line(s.X, s.Y);
  else Move(s.X, s.Y);
  // One cubic per quarter turn or part of one: 100 degrees takes two pieces of 50. The tiny
  // subtraction keeps rounding from adding a fifth piece to a full turn, and the minimum of 1
  // avoids dividing by zero for an empty sweep.
  int n = std::max(1, int(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)));
  double step = sweep / n;
  // The usual control-point distance for a circular arc, about 0.5523 of the radius for a quarter
  // turn. It takes the sign of step, so clockwise arcs get their tangents reversed without a
  // separate case.
  double k = 4.0 / 3.0 * std::tan(step / 4);
  for (int i = 0; i < n; ++i) {
    double a = a0 + step * i, b = a + step;
    MetaPoint p0 = at(a), p3 = at(b);
    MetaPoint p1{p0.X - k * rx * std::sin(a), p0.Y - k * ry * std::cos(a)};
    MetaPoint p2{p3.X + k * rx * std::sin(b), p3.Y + k * ry * std::cos(b)};
    Cubic(p1, p2, p3);
  }
}
Player::Builder Player::Start(bool continuing) {
  Builder b{Total(), {}};
  // With a figure open in the path, its last point is already where this one continues; another
  // MoveTo would split the figure in two.
  if (continuing && !(inPath_ && figureOpen_)) b.Move(dc.cur.X, dc.cur.Y);
  return b;
}

void Player::Finish(Builder& b, bool stroke, bool fill) {
  // Inside a path the stroke and fill flags are ignored; DrawPath supplies them later.
  if (inPath_) {
    path_.Verbs.insert(path_.Verbs.end(), b.path.Verbs.begin(), b.path.Verbs.end());
    path_.Points.insert(path_.Points.end(), b.path.Points.begin(), b.path.Points.end());
    figureOpen_ = !path_.Verbs.empty() && path_.Verbs.back() != MetaPath::Verb::Close;
    return;
  }
  Emit(std::move(b.path), stroke, fill);
}

void Player::Emit(MetaPath path, bool stroke, bool fill) {
  if (path.Empty()) return;
  MetaOp op;
  op.Path = std::move(path);
  if (stroke && !dc.pen.Null) op.Pen = CurrentPen();
  if (fill && !dc.brush.Null) op.Brush = CurrentBrush();
  // With neither pen nor brush there is nothing to see, so the operation is dropped before it
  // counts against any limit.
  if (!op.Pen && !op.Brush) return;
  op.Winding = dc.polyFill == WINDING;
  op.Clip = dc.clip;
  Push(std::move(op));
}

void Player::CloseOpenFigures(MetaPath& p) {
  MetaPath out;
  bool open = false;
  std::size_t pi = 0;
  for (MetaPath::Verb v : p.Verbs) {
    // A new figure starts while the last is still open, so the last is closed first. Two open
    // triangles, move-line-line twice, come out with a Close after each. Points are copied
    // unchanged, since Close has none.
    if (v == MetaPath::Verb::MoveTo && open) out.Verbs.push_back(MetaPath::Verb::Close);
    out.Verbs.push_back(v);
    std::size_t n = v == MetaPath::Verb::CubicTo ? 3 : v == MetaPath::Verb::Close ? 0 : 1;
    for (std::size_t i = 0; i < n; ++i) out.Points.push_back(p.Points[pi++]);
    open = v != MetaPath::Verb::Close;
  }
  if (open) out.Verbs.push_back(MetaPath::Verb::Close);
  p = std::move(out);
}

MetaPen Player::CurrentPen() const {
  MetaPen p;
  p.Color = dc.pen.Color;
  p.Style = dc.pen.Style;
  p.Cap = dc.pen.Cap;
  p.Join = dc.pen.Join;
  // Scale() is one factor for both axes, the square root of the area scale: 4 across and 1 down
  // widen the pen by 2.
  double w = dc.pen.Cosmetic ? 0 : dc.pen.Width * Total().Scale();
  // Widths under one pixel, or not finite, become 0, the one-pixel line. A width of 10 at a scale
  // of 0.05 would be 0.5 and so becomes 0.
  p.Width = w >= 1 && std::isfinite(w) ? w : 0;
  return p;
}

MetaBrush Player::CurrentBrush() const {
  MetaBrush b;
  b.Color = dc.brush.Color;
  b.Hatch = dc.brush.Hatch;
  b.Pattern = dc.brush.Pattern;
  b.OpaqueBackground = dc.bkMode == OPAQUE;
  b.Background = dc.bkColor;
  return b;
}

MetaPath Player::RectPath(double l, double t, double r, double b) {
  MetaPath p;
  p.Verbs = {MetaPath::Verb::MoveTo, MetaPath::Verb::LineTo, MetaPath::Verb::LineTo,
             MetaPath::Verb::LineTo, MetaPath::Verb::Close};
  p.Points = {{l, t}, {r, t}, {r, b}, {l, b}};
  return p;
}

// Keeps the four mapped corners as a path, so a rotated rectangle stays rotated, unlike the
// upright box from Bounds.
MetaPath Player::MappedRect(double l, double t, double r, double b) const {
  MetaPath p = RectPath(0, 0, 0, 0);
  p.Points = {Map(l, t), Map(r, t), Map(r, b), Map(l, b)};
  return p;
}

// The list must not be empty, because its first point starts the box.
MetaRect Player::Bounds(std::initializer_list<MetaPoint> pts) {
  MetaRect r{pts.begin()->X, pts.begin()->Y, pts.begin()->X, pts.begin()->Y};
  for (MetaPoint p : pts)
    r = {std::min(r.Left, p.X), std::min(r.Top, p.Y), std::max(r.Right, p.X), std::max(r.Bottom, p.Y)};
  return r;
}

void Player::Push(MetaOp op) {
  // Past these limits operations are dropped silently and playback goes on, unlike the paint
  // budget, which fails the file.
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
  // Charged only after the checks above, so a dropped operation costs nothing. This call can
  // throw, and then the operation is not added.
  ChargePaint(op);
  points_ += op.Path.Points.size();
  ops.push_back(std::move(op));
}

// The charge is the bounding box cut to the picture and the clip, so a slanted or hollow shape
// counts for more than it fills. Outlines without a brush and text are not charged.
void Player::ChargePaint(const MetaOp& op) {
  if (paintBudget_ < 0) return;
  double l = 0, t = 0, r = 0, b = 0;
  auto cover = [&](const MetaPoint& p, bool first) {
    l = first ? p.X : std::min(l, p.X);
    t = first ? p.Y : std::min(t, p.Y);
    r = first ? p.X : std::max(r, p.X);
    b = first ? p.Y : std::max(b, p.Y);
  };
  if (op.Kind == MetaOp::OpKind::Shape && op.Brush && !op.Path.Points.empty()) {
    for (std::size_t i = 0; i < op.Path.Points.size(); ++i) cover(op.Path.Points[i], i == 0);
  } else if (op.Kind == MetaOp::OpKind::Image && op.Image.Pixels) {
    const MetaPoint* d = op.Image.Dest;
    cover(d[0], true);
    cover(d[1], false);
    cover(d[2], false);
    cover({d[1].X + d[2].X - d[0].X, d[1].Y + d[2].Y - d[0].Y}, false);
  } else {
    return;
  }
  l = std::max(l, 0.0), t = std::max(t, 0.0);
  r = std::min(r, pictureWidth_), b = std::min(b, pictureHeight_);
  if (op.Clip) {
    l = std::max(l, op.Clip->Left), t = std::max(t, op.Clip->Top);
    r = std::min(r, op.Clip->Right), b = std::min(b, op.Clip->Bottom);
  }
  if (r <= l || b <= t) return;
  paintBudget_ -= (r - l) * (b - t);
  // Reaching exactly zero is still allowed. A 4000 x 3000 picture with its 48,000,000 pixels takes
  // four full fills, and the fifth raises the error.
  if (paintBudget_ < 0) InvalidMetafile();
}

// ---------------------------------------------------------------------------------------
// Object table

std::size_t ObjectTable::Add(Object o) {
  // The set is ordered, so its first entry is the lowest slot. With slots 0 to 2 in use and 1
  // deleted, the next object gets 1 and the one after it 3; records name objects by these numbers,
  // so the order must hold.
  if (!free_.empty()) {  // the lowest free slot
    const std::size_t i = *free_.begin();
    free_.erase(free_.begin());
    objects_[i] = std::move(o);
    return i;
  }
  if (objects_.size() >= kMaxObjects) InvalidMetafile();
  objects_.push_back(std::move(o));
  return objects_.size() - 1;
}

void ObjectTable::Put(std::uint32_t index, Object o) {
  if (index >= kMaxObjects) return;
  // Slots skipped over are recorded as free before the table grows, while the old size is still
  // known. Putting index 5 into a table of two frees 2, 3 and 4 and leaves six slots.
  for (std::size_t i = objects_.size(); i < index; ++i) free_.insert(i);
  if (index >= objects_.size()) objects_.resize(index + 1);
  free_.erase(index);
  objects_[index] = std::move(o);
}

// The slot is emptied but the table does not shrink, so other indexes stay valid. Deleting twice
// has no further effect, since a set holds each slot once.
void ObjectTable::Delete(std::uint32_t index) {
  if (index >= objects_.size()) return;
  objects_[index] = Object();
  free_.insert(index);
}

// The player copies the object, so deleting or replacing the slot later does not change what is
// selected. Free slots and objects of type Other leave the selection alone.
void ObjectTable::Select(std::uint32_t index, Player& p) const {
  if (index >= objects_.size()) return;
  const Object& o = objects_[index];
  if (o.Type == Object::Type::Pen) p.SelectPen(o.pen);
  else if (o.Type == Object::Type::Brush) p.SelectBrush(o.brush);
  else if (o.Type == Object::Type::Font) p.SelectFont(o.font);
}

}  // namespace qx::meta
