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
  if (module.read) return module;
  const std::string path = BesideProgram(kModuleName);
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    throw EInvalidGraphic(std::string("pictures other than BMP need ") + kModuleName + ": " +
                          (why ? why : "cannot load it"));
  }
  module.start = reinterpret_cast<QxCliQtStart>(::dlsym(handle, "qx_cli_qt_start"));
  module.read = reinterpret_cast<QxCliQtRead>(::dlsym(handle, "qx_cli_qt_read"));
  if (!module.start || !module.read) {
    module = {};
    throw EInvalidGraphic(path + " is not quimerix-cli's Qt module");
  }
  module.start(gui ? 1 : 0);
  return module;
}

}  // namespace

ExtraReader QtModuleReader(bool gui) {
  return [gui](const std::string& path) -> std::unique_ptr<Bitmap> {
    const Module& m = LoadModule(gui);
    int w = 0, h = 0;
    unsigned char* rows = nullptr;
    char error[512] = {};
    const int answer = m.read(path.c_str(), &w, &h, &rows, error, sizeof error);
    if (answer == QX_QT_READ_UNKNOWN) return nullptr;
    if (answer != QX_QT_READ_OK) throw EInvalidGraphic(error);
    std::unique_ptr<unsigned char, decltype(&std::free)> owned(rows, &std::free);
    auto bitmap = std::make_unique<Bitmap>(w, h, PixelFormat::pf24bit);
    const std::size_t line = std::size_t(w) * 3;
    for (int y = 0; y < h; ++y) std::memcpy(bitmap->ScanLine(y), rows + line * std::size_t(y), line);
    return bitmap;
  };
}

}  // namespace qx::cli
