/*
 * Turns a graphic into a 24-bit bitmap: the canvas is filled with white first, then the graphic
 * draws itself over it at natural size.
 */
#include "platform/DrawnOnWhite.h"

#include "platform/Canvas.h"

namespace qx {

std::unique_ptr<Bitmap> DrawnOnWhite(const TGraphic& graphic) {
  // The white fill writes every pixel.
  auto bitmap = std::make_unique<Bitmap>(Bitmap::Unfilled(graphic.Width(), graphic.Height(), PixelFormat::pf24bit));
  Canvas canvas(*bitmap);
  canvas.BrushColor = clWhite;
  const TRect all{0, 0, graphic.Width(), graphic.Height()};
  canvas.FillRect(all);
  canvas.Draw(all, graphic);
  return bitmap;
}

}  // namespace qx
