#include "video/PngFile.h"

#include <png.h>

#include <cstdio>
#include <exception>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace qx {

namespace {

constexpr const char* kCannotWrite = "Cannot write a PNG file: ";

// What libpng reports by a long jump, kept for the exception; and the stream it writes to,
// whose own error is kept whole.
struct PngSink {
  Stream* out = nullptr;
  std::exception_ptr streamError;
  char text[200] = "";
};

void OnError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::snprintf(sink->text, sizeof sink->text, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// No C++ exception crosses libpng: a failed write is kept and becomes libpng's error.
void OnWrite(png_structp png, png_bytep data, png_size_t size) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  try {
    sink->out->WriteBuffer(data, size);
  } catch (...) {
    sink->streamError = std::current_exception();
    png_error(png, "write error");
  }
}

void OnFlush(png_structp) {}

}  // namespace

void WritePng(const Bitmap& bitmap, Stream& out) {
  const int width = bitmap.Width(), height = bitmap.Height();
  if (width <= 0 || height <= 0) throw Exception(std::string(kCannotWrite) + "the picture is empty");

  // Rows as 0x00BBGGRR values, then packed to R, G, B bytes in place.
  std::vector<TColor> row(static_cast<std::size_t>(width));
  PngSink sink;
  sink.out = &out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw EOutOfMemory("Out of memory");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (sink.streamError) std::rethrow_exception(sink.streamError);
    throw Exception(kCannotWrite + std::string(sink.text));
  }
  png_set_write_fn(png, &sink, OnWrite, OnFlush);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    bitmap.ReadRow(y, row.data());
    auto* bytes = reinterpret_cast<png_bytep>(row.data());
    for (int x = 0; x < width; ++x) {
      const TColor c = row[std::size_t(x)];
      bytes[3 * x] = png_byte(GetRValue(c));
      bytes[3 * x + 1] = png_byte(GetGValue(c));
      bytes[3 * x + 2] = png_byte(GetBValue(c));
    }
    png_write_row(png, bytes);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

}  // namespace qx
