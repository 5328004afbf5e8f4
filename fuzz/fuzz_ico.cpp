// Icon files as a picture opens them, then drawn on white at their size as the picture
// control and the command line draw them, and copied as a picture assignment copies.
#include "FuzzSupport.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Icon.h"

using namespace qx;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InstallQuietInteraction();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::Guarded([&] {
    // The registry's factory for "ico" (installed with the Qt picture formats).
    Icon icon;
    MemoryStream stream = fuzz::StreamOf(data, size);
    icon.LoadFromStream(stream);
    Bitmap shown(icon.Width(), icon.Height());
    Canvas canvas(shown);
    canvas.FillRect({0, 0, icon.Width(), icon.Height()});
    canvas.Draw({0, 0, icon.Width(), icon.Height()}, icon);
    std::unique_ptr<TGraphic> copy = icon.Clone();
    canvas.Draw({1, 1, icon.Width() / 2, icon.Height() / 3}, *copy);
  });
}
