/*
 * Puts video and PNG encoding behind a table of C functions looked up in a shared library. The two
 * functions at the end only install callbacks; the library is opened when one of them first runs,
 * and later calls share the same table. Pictures cross over as rows of three bytes a pixel.
 * Failures come back as a status or a null pointer with text in a caller's buffer, and are raised
 * here as Exception.
 */
#include "cli/VideoModuleLoader.h"

#include <dlfcn.h>

#include <exception>
#include <vector>

#include "cli/BesideProgram.h"
#include "cli/Rows24.h"
#include "cli/VideoModule.h"
#include "platform/Exceptions.h"
#include "platform/Picture.h"
#include "platform/Stream.h"

namespace qx::cli {

namespace {

constexpr const char* kModuleName = "libquimerix-cli-video.so";
constexpr int kErrorSize = 512;
constexpr const char* kPngSaveFilter = "PNG File (*.png)|*.png";

struct Module {
  QxCliVideoOpen open = nullptr;
  QxCliVideoAdd add = nullptr;
  QxCliVideoClose close = nullptr;
  QxCliVideoFree free = nullptr;
  QxCliPngWrite png = nullptr;
};

// The handle is not closed here, so the function pointers taken from it stay valid after the
// return.
Module OpenModule() {
  void* handle = OpenBesideProgram<Exception>(kModuleName, "videos and PNG frames need");
  Module m;
  m.open = reinterpret_cast<QxCliVideoOpen>(::dlsym(handle, "qx_cli_video_open"));
  m.add = reinterpret_cast<QxCliVideoAdd>(::dlsym(handle, "qx_cli_video_add"));
  m.close = reinterpret_cast<QxCliVideoClose>(::dlsym(handle, "qx_cli_video_close"));
  m.free = reinterpret_cast<QxCliVideoFree>(::dlsym(handle, "qx_cli_video_free"));
  m.png = reinterpret_cast<QxCliPngWrite>(::dlsym(handle, "qx_cli_png_write"));
  // dlsym gives null for a name the library lacks. Refusing an incomplete set here lets the
  // callers use all five pointers unchecked.
  if (!m.open || !m.add || !m.close || !m.free || !m.png) {
    throw Exception(BesideProgram(kModuleName) + " is not quimerix-cli's video module");
  }
  return m;
}

// Loaded once, by whichever thread asks first, and kept until the program ends; a failed
// load is tried again by the next caller.
const Module& LoadModule() {
  static const Module module = OpenModule();
  return module;
}

// Owns one open video of the module. Copying is deleted because two owners would free the same
// handle twice.
class ModuleVideo : public VideoEncoder {
 public:
  ModuleVideo(const Module& m, void* video) : m_(m), video_(video) {}
  // Runs whether or not Close was called, so the handle is released on both paths.
  ~ModuleVideo() override { m_.free(video_); }
  ModuleVideo(const ModuleVideo&) = delete;
  ModuleVideo& operator=(const ModuleVideo&) = delete;

  void AddFrame(const Bitmap& frame) override {
    const std::vector<unsigned char> rows = Rows24(frame);
    char error[kErrorSize] = {};
    // The third argument is the bytes from one row to the next, without padding: a frame 5 pixels
    // wide gives 15.
    if (m_.add(video_, rows.data(), frame.Width() * 3, error, kErrorSize) != 0) throw Exception(error);
  }
  void Close() override {
    char error[kErrorSize] = {};
    if (m_.close(video_, error, kErrorSize) != 0) throw Exception(error);
  }

 private:
  // Refers to LoadModule's static table, which outlives the local reference it was passed through.
  const Module& m_;
  void* video_;
};

}  // namespace

FullColourOutputs VideoModuleOutputs() {
  FullColourOutputs outputs;
  outputs.openVideo = [](const std::string& path, int width, int height, double fps,
                          int delay) -> std::unique_ptr<VideoEncoder> {
    const Module& m = LoadModule();
    char error[kErrorSize] = {};
    void* video = m.open(path.c_str(), width, height, fps, delay, error, kErrorSize);
    if (!video) throw Exception(error);
    return std::make_unique<ModuleVideo>(m, video);
  };
  return outputs;
}

void RegisterModulePictureWriters() {
  Picture::RegisterFileWriter("png", kPngSaveFilter, [](const Bitmap& bitmap, Stream& out) {
    const Module& m = LoadModule();
    const std::vector<unsigned char> rows = Rows24(bitmap);
    char error[kErrorSize] = {};
    // A failed write of the stream stops the encoding; its own error is the one raised.
    struct Sink {
      Stream& out;
      std::exception_ptr failed;
    } sink{out, nullptr};
    // The lambda captures nothing, so that it converts to a plain function pointer; the stream
    // reaches it through context.
    const QxCliWrite write = [](void* context, const unsigned char* bytes, unsigned long size) {
      auto* s = static_cast<Sink*>(context);
      try {
        s->out.WriteBuffer(bytes, size);
        return 0;
      } catch (...) {
        // The exception is held here and not let unwind through the module's own frames; the 1
        // returned reports the failure to the module.
        s->failed = std::current_exception();
        return 1;
      }
    };
    const int failed = m.png(rows.data(), bitmap.Width() * 3, bitmap.Width(), bitmap.Height(), write, &sink, error,
                             kErrorSize);
    // Tested before the module's status, which would raise only the text in error.
    if (sink.failed) std::rethrow_exception(sink.failed);
    if (failed) throw Exception(error);
  });
}

}  // namespace qx::cli
