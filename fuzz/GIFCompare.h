#pragma once
// What two animations show, for the fuzz targets that save one and read it back.
#include <cstring>
#include <tuple>
#include <vector>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "platform/Stream.h"

namespace qx::fuzz {

// A frame's graphic control extensions in list order: packed fields, delay, transparent index.
inline std::vector<std::tuple<int, int, int>> Controls(const TGIFSubImage& frame) {
  std::vector<std::tuple<int, int, int>> controls;
  for (int e = 0; e < frame.ExtensionList().Count(); ++e)
    if (auto* gce = dynamic_cast<const TGIFGraphicControlExtension*>(frame.ExtensionList().ItemAt(e)))
      controls.emplace_back(gce->Packed(), gce->DelayTime(), gce->TransparentColorIndex());
  return controls;
}

// Every frame in order, empty ones included, each with its bounds, its graphic control
// extensions and transparency, whether it holds data, its pixels and the colour of every
// pixel alike.
inline bool SamePictures(const TGIFImage& a, const TGIFImage& b) {
  if (a.FrameList().Count() != b.FrameList().Count()) return false;
  for (int i = 0; i < a.FrameList().Count(); ++i) {
    const TGIFSubImage& x = *a.FrameList().ItemAt(i);
    const TGIFSubImage& y = *b.FrameList().ItemAt(i);
    if (x.Left() != y.Left() || x.Top() != y.Top() || x.Width() != y.Width() || x.Height() != y.Height() ||
        x.PixelCount() != y.PixelCount() || x.NoData() != y.NoData() || x.IsTransparent() != y.IsTransparent() ||
        Controls(x) != Controls(y))
      return false;
    if (x.PixelCount() == 0) continue;
    if (std::memcmp(x.Pixels(), y.Pixels(), std::size_t(x.PixelCount())) != 0) return false;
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
