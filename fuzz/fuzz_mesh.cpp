// Mesh files as the mesh editor opens them (over the regular grid it starts with), then
// used by the two-pass warp both ways between that grid and the loaded mesh, as a morph
// uses the meshes of its two pictures.
#include "FuzzSupport.h"
#include "engine/MeshWarpUnit.h"
#include "mesh/Malha.h"
#include "platform/Bitmap.h"

using namespace qx;

namespace {

constexpr int kWidth = 23, kHeight = 17;

Bitmap Pattern() {
  Bitmap b(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) b.SetPixel(x, y, RGB(x * 11, y * 15, (x ^ y) * 7));
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InstallQuietInteraction();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Bitmap source = Pattern();
  return fuzz::Guarded([&] {
    TMalha grid;
    IniciaMalha(grid, 4, kWidth, kHeight);
    TMalha loaded = grid;
    MemoryStream stream = fuzz::StreamOf(data, size);
    CarregaMalha(loaded, stream);
    if (!ContagensValidas(loaded)) fuzz::Fail("a mesh was loaded with counts it cannot be used with");
    TMalha start = grid;
    IniciaMalha(start, loaded.Colunas, kWidth, kHeight);
    Bitmap out;
    meshWarp(source, start, loaded, out);
    meshWarp(source, loaded, start, out);
  });
}
