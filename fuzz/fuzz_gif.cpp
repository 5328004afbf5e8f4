// GIF files as the picture registry loads them: the animation built by the engine's reader
// (the first-picture reader that the program and quimerix-cli open files with is the same
// parser), shown on white at the screen's size as the picture control shows it, every frame
// rendered and drawn onto the screen (with its transparency, and scaled), the animation
// copied, and saved: what was read is written again, and the file opens again with the
// same pictures.
#include "FuzzSupport.h"
#include "GIFCompare.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"

using namespace qx;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InstallQuietInteraction();
  InitGIFEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::Guarded([&] {
    std::unique_ptr<TGraphic> g = fuzz::LoadRegistered("gif", data, size);
    auto& gif = dynamic_cast<TGIFImage&>(*g);
    const TRect all{0, 0, gif.Width(), gif.Height()};
    Bitmap screen(gif.Width(), gif.Height());
    Canvas canvas(screen);
    canvas.FillRect(all);
    canvas.Draw(all, gif);
    const TRect half{1, 1, 1 + gif.Width() / 2, 1 + gif.Height() / 2};
    for (int i = 0; i < gif.FrameList().Count(); ++i) {
      TGIFSubImage* frame = gif.FrameList()[i];
      frame->RenderBitmap();
      frame->DrawFrame(canvas, all, false, true);
      frame->DrawFrame(canvas, half, false, false);
    }
    std::unique_ptr<TGraphic> copy = gif.Clone();
    if (copy->Width() != gif.Width() || copy->Height() != gif.Height()) fuzz::Fail("a copied animation has another size");
    if (gif.Empty()) return;  // no frame: no file to write ("Unsupported GIF version")
    MemoryStream saved;
    try {
      gif.SaveToStream(saved);
    } catch (const Exception&) {
      fuzz::Fail("an animation read cannot be written again");
    }
    saved.Seek(0, SeekOrigin::Begin);
    TGIFImage again;
    try {
      again.LoadFromStream(saved);
    } catch (const Exception&) {
      fuzz::Fail("a saved animation does not open again");
    }
    if (!fuzz::SamePictures(gif, again)) fuzz::Fail("a saved animation opens again with other pictures");
  });
}
