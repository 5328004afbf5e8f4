/*
 * Runs the automatic mesh fit behind one C function: pictures and mesh are rebuilt from the
 * caller's plain bytes, fitted, and the resulting mesh is written back in its file form.
 * Exceptions are caught before they reach the C boundary and become 1 and a message.
 */
#include "cli/FitModule.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "fit/AjustaMalha.h"
#include "mesh/Malha.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace {

qx::Bitmap FromRows(const unsigned char* rows, int stride, int width, int height) {
  qx::Bitmap bitmap(width, height, qx::PixelFormat::pf24bit);
  // Only the 3 x width pixel bytes of a row are copied, so stride may exceed them: with width 5
  // and stride 16, row 2 starts at byte 32 and gives 15.
  for (int y = 0; y < height; ++y)
    std::memcpy(bitmap.ScanLine(y), rows + std::size_t(stride) * std::size_t(y), std::size_t(width) * 3);
  return bitmap;
}

void Tell(const char* text, char* error, int errorSize) {
  // A long text is cut to errorSize - 1 characters and still ends with a zero.
  if (error && errorSize > 0) std::snprintf(error, std::size_t(errorSize), "%s", text);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int qx_cli_fit(const unsigned char* source,
                                                                const unsigned char* destination, int stride,
                                                                int width, int height,
                                                                const unsigned char* sourceMesh,
                                                                unsigned char* fitted, int threads, char* error,
                                                                int errorSize) {
  try {
    qx::TMalha mesh;
    qx::MemoryStream in(std::vector<std::uint8_t>(sourceMesh, sourceMesh + qx::kMalhaBytes));
    qx::CarregaMalha(mesh, in);
    qx::DefineThreadsDoAjuste(threads);
    const qx::TMalha result = qx::AjustaMalha(FromRows(source, stride, width, height), mesh,
                                              FromRows(destination, stride, width, height), qx::TMalha{});
    qx::MemoryStream out;
    qx::SalvaMalha(result, out);
    // Reached only when nothing raised, so a failed fit leaves fitted untouched.
    std::memcpy(fitted, out.Data().data(), qx::kMalhaBytes);
    return 0;
  } catch (const std::exception& e) {
    Tell(e.what(), error, errorSize);
  } catch (...) {
    Tell("the fit failed", error, errorSize);
  }
  return 1;
}
