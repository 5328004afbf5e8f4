// BMP files as a picture opens them, then read row by row as the picture control shows
// them, copied as a picture assignment copies, and written and read back unchanged.
#include "FuzzSupport.h"
#include "platform/Bitmap.h"

using namespace qx;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InstallQuietInteraction();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::Guarded([&] {
    std::unique_ptr<TGraphic> g = fuzz::LoadRegistered("bmp", data, size);
    const auto& bitmap = dynamic_cast<const Bitmap&>(*g);
    std::vector<TColor> row(std::size_t(bitmap.Width()));
    for (int y = 0; y < bitmap.Height(); ++y) bitmap.ReadRow(y, row.data());
    std::unique_ptr<TGraphic> copy = bitmap.Clone();
    MemoryStream saved;
    copy->SaveToStream(saved);
    saved.Seek(0, SeekOrigin::Begin);
    Bitmap again;
    again.LoadFromStream(saved);
    if (!(again == bitmap)) fuzz::Fail("a saved bitmap reads back different");
  });
}
