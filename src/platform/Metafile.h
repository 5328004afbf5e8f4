#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Color.h"
#include "platform/Graphic.h"
#include "platform/MetaTile.h"

namespace qx {

namespace msg {
inline constexpr const char* InvalidMetafile = "Metafile is not valid";
inline constexpr const char* NoMetafileRenderer = "No metafile renderer is installed";
}  // namespace msg

// A metafile's drawing, reduced to what a painter needs. Every coordinate is in pixels of
// the picture (0..Width, 0..Height); the mapping modes, window and viewport, world
// transform and the object table of the file are already applied.
struct MetaPoint {
  double X = 0;
  double Y = 0;
};

struct MetaRect {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Figures of straight and cubic segments.
struct MetaPath {
  enum class Verb : std::uint8_t { MoveTo, LineTo, CubicTo, Close };
  std::vector<Verb> Verbs;
  std::vector<MetaPoint> Points;  // one per MoveTo and LineTo, three per CubicTo, none per Close
  bool Empty() const { return Verbs.empty(); }
};

enum class MetaPenStyle { Solid, Dash, Dot, DashDot, DashDotDot };
enum class MetaCap { Round, Square, Flat };
enum class MetaJoin { Round, Bevel, Miter };

struct MetaPen {
  TColor Color = clBlack;
  double Width = 0;  // 0: one pixel of the target, whatever the scale
  MetaPenStyle Style = MetaPenStyle::Solid;
  MetaCap Cap = MetaCap::Round;
  MetaJoin Join = MetaJoin::Round;
  double MiterLimit = 10;
};

enum class MetaHatch { None, Horizontal, Vertical, ForwardDiagonal, BackwardDiagonal, Cross, DiagonalCross };

struct MetaBrush {
  TColor Color = clWhite;
  MetaHatch Hatch = MetaHatch::None;
  std::shared_ptr<const MetaTile> Pattern;  // a pattern brush's tile, else null
  bool OpaqueBackground = false;          // hatch gaps filled with Background
  TColor Background = clWhite;
};

struct MetaText {
  MetaPoint Origin;  // the reference point that the alignment refers to
  std::string Text;  // UTF-8
  std::string Family;
  double Height = 0;       // pixels
  bool CellHeight = false; // Height counts the whole cell (ascent + descent), else the em
  int Weight = 400;
  bool Italic = false, Underline = false, StrikeOut = false;
  double Angle = 0;  // degrees, counter-clockwise
  TColor Color = clBlack;
  enum class HAlign { Left, Center, Right } Horizontal = HAlign::Left;
  enum class VAlign { Top, Baseline, Bottom } Vertical = VAlign::Top;
  bool Opaque = false;  // the text's box is first filled with Background
  TColor Background = clWhite;
};

enum class MetaRop { Copy, And, Or, Xor, NotCopy };

struct MetaImage {
  std::shared_ptr<const Bitmap> Pixels;
  MetaRect Source;   // in image pixels, rows counted from the top
  MetaPoint Dest[3]; // where the source's top-left, top-right and bottom-left corners land
  MetaRop Rop = MetaRop::Copy;
};

struct MetaOp {
  enum class OpKind { Shape, Text, Image };
  OpKind Kind = OpKind::Shape;
  // Shape: the path filled with Brush (if any, by the winding or the alternate rule), then
  // outlined with Pen (if any).
  MetaPath Path;
  std::optional<MetaPen> Pen;
  std::optional<MetaBrush> Brush;
  bool Winding = false;
  MetaText Text;
  MetaImage Image;
  std::optional<MetaRect> Clip;  // drawing outside this rectangle is masked
};

// A metafile's drawing: its size in pixels and its operations.
struct MetaDrawing {
  int Width = 0;
  int Height = 0;
  std::vector<MetaOp> Ops;
};

// Draws a metafile's operations (in pixels of a width x height picture) scaled onto rect of
// target. The Qt side installs one that paints with QPainter.
class MetafileRenderer {
 public:
  virtual ~MetafileRenderer() = default;
  virtual void Render(const std::vector<MetaOp>& ops, int width, int height, Bitmap& target,
                      const TRect& rect) = 0;
};
void SetMetafileRenderer(std::shared_ptr<MetafileRenderer> renderer);
std::shared_ptr<MetafileRenderer> GetMetafileRenderer();

// A Windows metafile (.wmf, with or without the placeable header) or an enhanced
// metafile (.emf), told apart by their contents. Held as the file's bytes with the
// drawing read from them; size in pixels at 96 dots per inch from the placeable header or
// the EMF frame (a plain WMF: its window extent, else the extent of what it draws).
// Records outside the usual drawing set are skipped; a damaged file raises
// EInvalidGraphic "Metafile is not valid".
class Metafile : public TGraphic {
 public:
  enum class Kind { Wmf, Emf };
  static constexpr int kMaxSide = 8192;

  int Width() const override { return drawing_.Width; }
  int Height() const override { return drawing_.Height; }
  Kind GetKind() const { return kind_; }
  const std::vector<MetaOp>& Ops() const { return drawing_.Ops; }
  const std::vector<std::uint8_t>& Data() const { return data_; }

  // Draws through the installed renderer (raises "No metafile renderer is installed").
  void Draw(Canvas& canvas, const TRect& rect) const override;
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<Metafile>(*this); }
  void SaveToStream(Stream& stream) const override;  // the file's own bytes
  void LoadFromStream(Stream& stream) override;      // unchanged on failure

 private:
  std::vector<std::uint8_t> data_;
  Kind kind_ = Kind::Emf;
  MetaDrawing drawing_;
};

}  // namespace qx
