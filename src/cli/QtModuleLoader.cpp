/*
 * Opens the Qt module on first use and wraps its C functions in a reader that returns bitmaps. The
 * module writes its rows straight into a Bitmap owned here, which it reaches through two callbacks
 * and an opaque context pointer. Failures arrive as a code and a text and are raised again on this
 * side.
 */
#include "cli/QtModuleLoader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli/BesideProgram.h"
#include "cli/QtPictureModule.h"
#include "platform/Exceptions.h"

namespace qx::cli {

namespace {

constexpr const char* kModuleName = "libquimerix-cli-qt.so";

struct Module {
  QxCliQtStart start = nullptr;
  QxCliQtRead read = nullptr;
};

// Loaded once, kept until the program ends (Qt cannot be unloaded cleanly).
const Module& LoadModule(bool gui) {
  static Module module;
  // A non-null read marks a completed load, so gui counts only in the call that starts the module.
  if (module.read) return module;
  void* handle = OpenBesideProgram<EInvalidGraphic>(kModuleName, "pictures other than BMP need");
  module.start = reinterpret_cast<QxCliQtStart>(::dlsym(handle, "qx_cli_qt_start"));
  module.read = reinterpret_cast<QxCliQtRead>(::dlsym(handle, "qx_cli_qt_read"));
  if (!module.start || !module.read) {
    // Empties a half-filled table, so that the next call tries again instead of returning it.
    module = {};
    throw EInvalidGraphic(BesideProgram(kModuleName) + " is not quimerix-cli's Qt module");
  }
  module.start(gui ? 1 : 0);
  return module;
}

}  // namespace

ExtraReader QtModuleReader(bool gui) {
  return [gui](const std::string& path) -> std::unique_ptr<Bitmap> {
    const Module& m = LoadModule(gui);
    std::unique_ptr<Bitmap> bitmap;
    const QxCliQtDestination destination{
        &bitmap,
        [](void* context, int w, int h) -> int {
          // No exception may unwind through the C interface, so a failed allocation is reported as
          // 0.
          try {
            *static_cast<std::unique_ptr<Bitmap>*>(context) = std::make_unique<Bitmap>(Bitmap::Unfilled(w, h));
            return 1;
          } catch (...) {
            return 0;
          }
        },
        [](void* context, int y) -> unsigned char* {
          return (*static_cast<std::unique_ptr<Bitmap>*>(context))->ScanLine(y);
        }};
    char error[512] = {};
    const int answer = m.read(path.c_str(), &destination, error, sizeof error);
    if (answer == QX_QT_READ_UNKNOWN) return nullptr;
    if (answer != QX_QT_READ_OK) throw EInvalidGraphic(error);
    return bitmap;
  };
}

}  // namespace qx::cli
