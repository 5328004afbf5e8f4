// BMP files as a picture opens them, then read row by row as the picture control shows
// them, copied as a picture assignment copies, and written and read back: the same size,
// pixel format and colours.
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
    std::unique_ptr<TGraphic> copy = bitmap.Clone();
    MemoryStream saved;
    copy->SaveToStream(saved);
    saved.Seek(0, SeekOrigin::Begin);
    Bitmap again;
    again.LoadFromStream(saved);
    if (again.Width() != bitmap.Width() || again.Height() != bitmap.Height() ||
        again.GetPixelFormat() != bitmap.GetPixelFormat())
      fuzz::Fail("a saved bitmap reads back with another size or format");
    std::vector<TColor> row(std::size_t(bitmap.Width())), back(row.size());
    for (int y = 0; y < bitmap.Height(); ++y) {
      bitmap.ReadRow(y, row.data());
      again.ReadRow(y, back.data());
      if (row != back) fuzz::Fail("a saved bitmap reads back with other colours");
    }
  });
}
