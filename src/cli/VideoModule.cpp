// quimerix-cli's full-colour module: the video writer and PNG files behind a C interface.
#include "cli/VideoModule.h"

#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "video/PngFile.h"
#include "video/VideoWriter.h"

namespace {

// C linkage keeps the plain names that a lookup by name needs, and default visibility exports them
// even from a build that hides its symbols.
#define QX_EXPORT extern "C" __attribute__((visibility("default")))

void Say(const std::string& text, char* error, int errorSize) {
  if (!error || errorSize <= 0) return;
  // One byte is kept for the closing zero: an errorSize of 512 takes at most 511 bytes of text.
  const std::size_t n = std::min(text.size(), std::size_t(errorSize - 1));
  std::memcpy(error, text.data(), n);
  error[n] = '\0';
}

// Runs f; any failure becomes 1 and its message.
template <class F>
int Guarded(char* error, int errorSize, F&& f) {
  // bad_alloc has to come before std::exception, its base, or its own message would never be used.
  try {
    f();
    return 0;
  } catch (const qx::Exception& e) {
    Say(e.Message(), error, errorSize);
  } catch (const std::bad_alloc&) {
    Say("out of memory", error, errorSize);
  } catch (const std::exception& e) {
    Say(e.what(), error, errorSize);
  }
  return 1;
}

qx::Bitmap FromRows(const unsigned char* rows, int stride, int width, int height) {
  qx::Bitmap bitmap(width, height, qx::PixelFormat::pf24bit);
  for (int y = 0; y < height; ++y) std::memcpy(bitmap.ScanLine(y), rows + std::size_t(stride) * y, std::size_t(width) * 3);
  return bitmap;
}

// The caller's receiver of a file's bytes as a stream to write.
class CallbackStream : public qx::Stream {
 public:
  // Passes each write straight on and holds no bytes itself, so it suits only a writer that goes
  // forward from start to end.
  CallbackStream(QxCliWrite write, void* context) : write_(write), context_(context) {}
  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void* buffer, std::size_t count) override {
    // A refused block counts as 0 bytes written and leaves the position where it was.
    if (write_(context_, static_cast<const unsigned char*>(buffer), static_cast<unsigned long>(count)) != 0) return 0;
    position_ += std::int64_t(count);
    return count;
  }
  // Moves nothing: whatever is asked, the answer is the number of bytes accepted so far.
  std::int64_t Seek(std::int64_t, qx::SeekOrigin) override { return position_; }

 private:
  QxCliWrite write_;
  void* context_;
  std::int64_t position_ = 0;
};

// What the caller's opaque pointer stands for. The size is kept from opening because later frames
// arrive with only their rows and stride.
struct Video {
  std::unique_ptr<qx::VideoWriter> writer;
  int width = 0, height = 0;
};

}  // namespace

QX_EXPORT void* qx_cli_video_open(const char* path, int width, int height, double fps, int delay, char* error,
                                     int errorSize) {
  auto video = std::make_unique<Video>();
  const int failed = Guarded(error, errorSize, [&] {
    // A positive fps wins over delay; with fps 0 and delay 4 the video runs at 25 frames a second.
    const qx::VideoRate rate = fps > 0 ? qx::RateFromFps(fps) : qx::RateOfFrameDelay(delay);
    video->writer = std::make_unique<qx::VideoWriter>(path, width, height, rate);
    video->width = width;
    video->height = height;
  });
  // On success the caller owns the video and must give it to qx_cli_video_free; on failure it is
  // destroyed here.
  return failed ? nullptr : video.release();
}

QX_EXPORT int qx_cli_video_add(void* video, const unsigned char* rows, int stride, char* error, int errorSize) {
  auto* v = static_cast<Video*>(video);
  // The rows must have the size given at opening. They are copied into a bitmap first, so the
  // writer never sees the caller's buffer.
  return Guarded(error, errorSize, [&] { v->writer->AddFrame(FromRows(rows, stride, v->width, v->height)); });
}

QX_EXPORT int qx_cli_video_close(void* video, char* error, int errorSize) {
  // Closing does not release the object: qx_cli_video_free is still due, whether this succeeds or
  // fails.
  return Guarded(error, errorSize, [&] { static_cast<Video*>(video)->writer->Close(); });
}

QX_EXPORT void qx_cli_video_free(void* video) { delete static_cast<Video*>(video); }

QX_EXPORT int qx_cli_png_write(const unsigned char* rows, int stride, int width, int height, QxCliWrite write,
                               void* context, char* error, int errorSize) {
  return Guarded(error, errorSize, [&] {
    CallbackStream out(write, context);
    qx::WritePng(FromRows(rows, stride, width, height), out);
  });
}
