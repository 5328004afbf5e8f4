// PNG and JPEG pictures (fuzz_png, fuzz_jpeg) through the picture registry with the Qt
// picture formats installed, as the desktop program opens them, then read row by row as
// the picture control shows them.
#include <QGuiApplication>
#include <cstdlib>

#include "FuzzSupport.h"
#include QX_PICTURE_FORMATS_HEADER
#include "platform/Bitmap.h"

#ifndef QX_FUZZ_EXTENSION
#error "QX_FUZZ_EXTENSION names the registered extension to read"
#endif

using namespace qx;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InstallQuietInteraction();
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "fuzz";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* application = new QGuiApplication(argc, argv);  // kept to the end
  (void)application;
  RegisterPictureFormats();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::Guarded([&] {
    std::unique_ptr<TGraphic> g = fuzz::LoadRegistered(QX_FUZZ_EXTENSION, data, size);
    const auto& bitmap = dynamic_cast<const Bitmap&>(*g);
    std::vector<TColor> row(std::size_t(bitmap.Width()));
    for (int y = 0; y < bitmap.Height(); ++y) bitmap.ReadRow(y, row.data());
  });
}
