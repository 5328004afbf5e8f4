#pragma once
// What the WMF and the EMF reader share: GDI's device context with its objects, and the
// player that turns GDI's drawing calls into operations in picture pixels (MetaOp). The
// readers decode their records and call the player.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/ByteReader.h"
#include "platform/Color.h"
#include "platform/Metafile.h"

namespace qx::meta {

constexpr double kScreenDpi = 96;
constexpr double kMmPerInch = 25.4;
// Pixels of all the bitmaps one metafile may decode.
constexpr std::int64_t kImageBudget = std::int64_t(1) << 26;
// Nested saves of the device context (real files need a handful) and objects alive at once
// (a WMF header counts them in 16 bits).
constexpr std::size_t kMaxSavedStates = 4096;
constexpr std::size_t kMaxObjects = 65536;
// Fills and images together may paint this many times the picture's area, and a small
// picture at least kMinPaintBudget pixels.
constexpr double kPaintFactor = 4;
constexpr double kMinPaintBudget = double(1 << 24);

// Raises "Metafile is not valid": the readers' failure function.
[[noreturn]] void InvalidMetafile();
// A picture size the readers accept: from 1 to Metafile::kMaxSide pixels a side, else
// "Metafile is not valid", or the picture size limit's message past kMaxPicturePixels.
void CheckFrame(double width, double height);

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
  std::shared_ptr<const MetaTile> Pattern;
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
// The raster operations that are drawn.
enum : std::uint32_t {
  BLACKNESS = 0x00000042, NOTSRCCOPY = 0x00330008, SRCINVERT = 0x00660046, SRCAND = 0x008800C6,
  SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, PATCOPY = 0x00F00021, WHITENESS = 0x00FF0062
};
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

inline TColor ColorRef(std::uint32_t v) { return v & 0xFFFFFF; }
MetaHatch HatchOf(std::uint32_t h);
Pen MakePen(std::uint32_t style, double width, TColor color, bool extended);
MetaRect Normalised(double l, double t, double r, double b);

// A DIB as metafile records carry it: the header with its colour table, and the bits.
// Returns null for what cannot be decoded (the record is then skipped); the pixels decoded
// are taken from budget.
std::shared_ptr<const Bitmap> DecodeDib(const ByteReader& bmi, const ByteReader& bits,
                                        std::int64_t& budget);
// The same DIB as a pattern tile, decoded when first drawn: null, and nothing taken from
// budget, when its header already says it cannot be drawn.
std::shared_ptr<const MetaTile> DeferDib(const ByteReader& bmi, const ByteReader& bits, std::int64_t& budget);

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

  // Caps the area that fills and images may paint at kPaintFactor times the picture's
  // (at least kMinPaintBudget pixels); past it the file is not valid. Unset: no cap.
  void SetPicture(int width, int height);

  // --- state ---
  // Past kMaxSavedStates unrestored saves the file is not valid.
  void Save();
  void Restore(int n);
  void SetWindowOrg(double x, double y) { if (!ignoreWindow) dc.winOrg = {x, y}; }
  void SetWindowExt(double x, double y);
  void ScaleWindowExt(double xn, double xd, double yn, double yd);
  void SetViewportOrg(double x, double y) { if (!wmf) dc.vpOrg = {x, y}; }
  void SetViewportExt(double x, double y) { if (!wmf && x != 0 && y != 0) dc.vpExt = {x, y}; }
  void ScaleViewportExt(double xn, double xd, double yn, double yd);
  void SetMapMode(int mode) { if (!wmf && mode >= MM_TEXT && mode <= MM_ANISOTROPIC) dc.mapMode = mode; }
  void SetWorld(const Xform& x) { if (x.Finite()) dc.world = x; }
  void ModifyWorld(const Xform& x, std::uint32_t mode);

  // Logical coordinates to picture pixels.
  Xform Total() const;
  MetaPoint Map(double x, double y) const { return Total().Apply(x, y); }
  MetaPoint Map(MetaPoint p) const { return Map(p.X, p.Y); }

  // --- objects ---
  void SelectPen(const Pen& p) { dc.pen = p; }
  void SelectBrush(const Brush& b) { dc.brush = b; }
  void SelectFont(const Font& f) { dc.font = f; }
  void SelectStock(std::uint32_t n);

  // --- clipping ---
  void IntersectClip(double l, double t, double r, double b);
  // A region in device units selected as the clip, by its bounding box.
  void SelectClipRegion(int mode, std::optional<MetaRect> deviceBox);

  // --- paths ---
  void BeginPath();
  void EndPath() { inPath_ = false; }
  void AbortPath();
  void CloseFigure();
  void DrawPath(bool stroke, bool fill);
  void DiscardPath();

  // --- drawing in logical coordinates ---
  void MoveTo(double x, double y);
  void LineTo(double x, double y) { PolylineTo({{x, y}}); }
  void PolylineTo(const std::vector<MetaPoint>& pts);
  void Polyline(const std::vector<MetaPoint>& pts);
  void Polygon(const std::vector<std::vector<MetaPoint>>& polys);
  void PolyPolyline(const std::vector<std::vector<MetaPoint>>& lines);
  // Bezier: a start point then three points per curve; "To" starts at the current position.
  void PolyBezier(const std::vector<MetaPoint>& pts, bool to);
  void Rectangle(double l, double t, double r, double b);
  void RoundRect(double l, double t, double r, double bt, double w, double h);
  void Ellipse(double l, double t, double r, double bt);
  enum class ArcKind { Arc, ArcTo, Chord, Pie };
  void Arc(ArcKind kind, double l, double t, double r, double bt, MetaPoint start, MetaPoint end);
  void SetPixel(double x, double y, TColor color);
  // Fills a rectangle given in logical units (a pattern blit).
  void FillLogicalRect(double x, double y, double w, double h, std::optional<TColor> color);
  // Fills rectangles given in logical units with a brush (regions).
  void FillRects(const std::vector<MetaRect>& rects, const Brush& brush);

  // Text at a point in logical units with the ETO_ options; the rectangle, when given, is
  // filled first (ETO_OPAQUE) or clips the text (ETO_CLIPPED).
  void Text(double x, double y, std::string text, std::uint32_t options,
            std::optional<MetaRect> logicalRect);
  // An image: source rectangle in the bitmap (rows from the top), destination in logical units.
  void Image(std::shared_ptr<const Bitmap> bmp, double sx, double sy, double sw, double sh,
             double dx, double dy, double dw, double dh, std::uint32_t rop);
  // A raster operation without a source bitmap.
  void PatternBlit(double x, double y, double w, double h, std::uint32_t rop);

  // Extent of everything drawn, in picture pixels (for files that do not state a size).
  bool Extent(MetaRect& out) const;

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
    void Arc(double cx, double cy, double rx, double ry, double a0, double sweep, bool join);
    void Add(MetaPath::Verb v, MetaPoint p) {
      path.Verbs.push_back(v);
      path.Points.push_back(p);
    }
  };

  // A builder for one figure; a "continuing" figure starts at the current position (or
  // extends the open figure of a path).
  Builder Start(bool continuing);
  void Finish(Builder& b, bool stroke, bool fill);
  void Emit(MetaPath path, bool stroke, bool fill);
  static void CloseOpenFigures(MetaPath& p);
  MetaPen CurrentPen() const;
  MetaBrush CurrentBrush() const;
  static MetaPath RectPath(double l, double t, double r, double b);
  MetaPath MappedRect(double l, double t, double r, double b) const;
  static MetaRect Bounds(std::initializer_list<MetaPoint> pts);
  // Keeps an operation unless the drawing is already as large as we allow; a point that
  // is not a number drops the operation, one far outside is pulled in.
  void Push(MetaOp op);
  // Takes the area op paints inside the picture from the paint budget.
  void ChargePaint(const MetaOp& op);
  std::size_t points_ = 0;
  double pictureWidth_ = 0, pictureHeight_ = 0;
  double paintBudget_ = -1;  // pixels still allowed; negative: no cap

  std::vector<DcState> saved_;
  bool inPath_ = false;
  bool figureOpen_ = false;
  MetaPath path_;
};

// An object table: WMF puts a new object in the lowest free slot, EMF names the slot.
// At most kMaxObjects slots: a WMF object past them makes the file not valid, an EMF slot
// past them is ignored.
class ObjectTable {
 public:
  std::size_t Add(Object o);
  void Put(std::uint32_t index, Object o);
  void Delete(std::uint32_t index);
  // Selects the object at index into the player's device context (unknown slots: nothing).
  void Select(std::uint32_t index, Player& p) const;

 private:
  std::vector<Object> objects_;
  std::set<std::size_t> free_;  // free slots below objects_.size()
};

}  // namespace qx::meta
