#include "platform/DrawnOnWhite.h"

#include "platform/Canvas.h"

namespace qx {

std::unique_ptr<Bitmap> DrawnOnWhite(const TGraphic& graphic) {
  auto bitmap = std::make_unique<Bitmap>(graphic.Width(), graphic.Height(), PixelFormat::pf24bit);
  Canvas canvas(*bitmap);
  canvas.BrushColor = clWhite;
  const TRect all{0, 0, graphic.Width(), graphic.Height()};
  canvas.FillRect(all);
  canvas.Draw(all, graphic);
  return bitmap;
}

}  // namespace qx
