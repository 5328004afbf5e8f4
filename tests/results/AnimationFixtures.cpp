/*
 * Builds small GIF animations for tests and reduces frames to plain values that can be compared.
 * One builder paints 24-bit pictures from a computed colour pattern and adds them as frames; the
 * other writes palette indices straight into a frame. The summaries copy a frame's descriptor,
 * pixels, colours and extensions.
 */
#include "AnimationFixtures.h"

#include <string>

namespace qx::testing {

// Blocks of 8 x 5 pixels share an index, and each frame shifts it by 37, wrapping at 216: frame 1
// at (16, 10) gives 2 + 6 + 37 = 45.
int CubeIndexAt(int frame, int x, int y) { return (x / 8 + 3 * (y / 5) + 37 * frame) % 216; }

// Splits the index into three base-6 digits, red first: 45 is 1, 1, 3, giving RGB(51, 51, 153).
// Indices must lie in 0..215.
TColor CubeColor(int index) { return RGB(51 * (index / 36), 51 * (index / 6 % 6), 51 * (index % 6)); }

std::unique_ptr<TGIFImage> MorphLike(int n, int w, int h) {
  auto gif = std::make_unique<TGIFImage>();
  for (int i = 0; i < n; ++i) {
    Bitmap picture(w, h, PixelFormat::pf24bit);
    std::vector<TColor> row(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) row[std::size_t(x)] = CubeColor(CubeIndexAt(i, x, y));
      picture.WriteRow(y, row.data());
    }
    TGIFSubImage* frame = gif->FrameList()[gif->AddFrame(picture)];
    // Only the first frame carries the loop extension, appended ahead of its delay.
    if (i == 0) {
      auto loop = std::make_unique<TGIFAppExtNSLoop>(frame);
      loop->LoopCount = 0;
      frame->ExtensionList().Append(std::move(loop));
    }
    auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
    control->SetDelayTime(30);
    frame->ExtensionList().Append(std::move(control));
  }
  return gif;
}

TGIFSubImage* AddIndexedFrame(TGIFImage& gif, int w, int h, std::uint8_t fill, int delay) {
  auto frame = std::make_unique<TGIFSubImage>(&gif);
  frame->SetBounds(0, 0, w, h);
  if (w > 0 && h > 0)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) frame->SetPixel(x, y, fill);
  // A negative delay adds no control extension; zero still adds one.
  if (delay >= 0) {
    auto control = std::make_unique<TGIFGraphicControlExtension>(frame.get());
    control->SetDelayTime(delay);
    frame->ExtensionList().Append(std::move(control));
  }
  // Taken before the move, which leaves the unique_ptr null.
  TGIFSubImage* raw = frame.get();
  gif.AddFrame(std::move(frame));
  return raw;
}

FrameSignature Signature(const TGIFSubImage& frame) {
  FrameSignature s;
  s.descriptor = frame.Descriptor();
  // A frame without pixel data leaves the pixel list empty.
  if (frame.Pixels()) s.pixels.assign(frame.Pixels(), frame.Pixels() + frame.PixelCount());
  const TGIFColorMap& colours = frame.LocalColors();
  s.colours.assign(colours.Entries(), colours.Entries() + colours.Count());
  return s;
}

std::vector<std::string> ExtensionSummary(const TGIFSubImage& frame) {
  std::vector<std::string> out;
  const TGIFExtensionList& list = frame.ExtensionList();
  for (int i = 0; i < list.Count(); ++i) {
    TGIFExtension* e = list[i];
    if (auto* gce = dynamic_cast<TGIFGraphicControlExtension*>(e))
      out.push_back("gce:" + std::to_string(gce->DelayTime()) +
                    (gce->Packed() != 0 || gce->TransparentColorIndex() != 0 ? "+fields" : ""));
    else if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(e))
      out.push_back("loop:" + std::to_string(loop->LoopCount));
    else
      out.push_back("other");
  }
  return out;
}

}  // namespace qx::testing
