#pragma once
// What two animations show, for the fuzz targets that save one and read it back.
#include <cstring>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "platform/Stream.h"

namespace qx::fuzz {

// The frames with pixels in order, each with its bounds, pixels and the colour of every
// pixel alike. (A frame of zero size writes only its extensions: it is not read again, and
// its extensions go with the next image; so control extensions are not compared.)
inline bool SamePictures(const TGIFImage& a, const TGIFImage& b) {
  auto shown = [](const TGIFImage& image) {
    std::vector<const TGIFSubImage*> frames;
    for (int i = 0; i < image.FrameList().Count(); ++i)
      if (!image.FrameList().ItemAt(i)->IsEmpty()) frames.push_back(image.FrameList().ItemAt(i));
    return frames;
  };
  const auto fa = shown(a), fb = shown(b);
  if (fa.size() != fb.size()) return false;
  for (std::size_t i = 0; i < fa.size(); ++i) {
    const TGIFSubImage& x = *fa[i];
    const TGIFSubImage& y = *fb[i];
    if (x.Left() != y.Left() || x.Top() != y.Top() || x.Width() != y.Width() || x.Height() != y.Height() ||
        x.PixelCount() != y.PixelCount() || std::memcmp(x.Pixels(), y.Pixels(), x.PixelCount()) != 0)
      return false;
    const TGIFColorMap& cx = x.ActiveColorMap();
    const TGIFColorMap& cy = y.ActiveColorMap();
    for (int p = 0; p < x.PixelCount(); ++p) {
      const int index = x.Pixels()[p];
      if (index >= cx.Count() || index >= cy.Count()) return false;
      if (!(cx.Entry(index) == cy.Entry(index))) return false;
    }
  }
  return true;
}

}  // namespace qx::fuzz
