#pragma once
#include <memory>
#include <string>

namespace qx {

class Canvas;
class Stream;

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
};

struct TPoint {
  int X = 0;
  int Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Base of everything a picture can hold: bitmaps, icons, metafiles, animations.
class TGraphic {
 public:
  virtual ~TGraphic() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual bool Empty() const { return Width() == 0 || Height() == 0; }
  // Draws the graphic stretched onto rect of canvas.
  virtual void Draw(Canvas& canvas, const TRect& rect) const = 0;
  // A deep copy of the same class.
  virtual std::unique_ptr<TGraphic> Clone() const = 0;
  virtual void SaveToStream(Stream& stream) const = 0;
  virtual void LoadFromStream(Stream& stream) = 0;
  void SaveToFile(const std::string& path) const;
  void LoadFromFile(const std::string& path);
};

}  // namespace qx
