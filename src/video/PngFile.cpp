/*
 * Writes a bitmap to disk through libpng, one row at a time, reusing a single row buffer. A libpng
 * error runs OnError, which stores the text in the caller's PngError and jumps back into SavePng,
 * where it becomes an Exception.
 */
#include "video/PngFile.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/PlatformMessages.h"

namespace qx {

namespace {

// libpng reports its errors by a long jump; its message is kept for the exception.
struct PngError {
  char text[200] = "";
};

// Must not return, since libpng cannot go on after an error; the jump lands at the setjmp in
// SavePng. A message longer than the buffer is cut at 199 characters.
void OnError(png_structp png, png_const_charp message) {
  auto* error = static_cast<PngError*>(png_get_error_ptr(png));
  std::snprintf(error->text, sizeof error->text, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

}  // namespace

void SavePng(const Bitmap& bitmap, const std::string& path) {
  const int width = bitmap.Width(), height = bitmap.Height();
  if (width <= 0 || height <= 0) throw Exception("Cannot write " + path + ": the picture is empty");
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) throw EFCreateError(Format(msg::FCreateError, path));

  // Rows as 0x00BBGGRR values, then packed to R, G, B bytes in place.
  std::vector<TColor> row(static_cast<std::size_t>(width));
  PngError error;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw EOutOfMemory("Out of memory");
  }
  // The file, row buffer and error text are created before this point, so a jump back here skips
  // no destructor.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw Exception("Cannot write " + path + ": " + error.text);
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    bitmap.ReadRow(y, row.data());
    auto* bytes = reinterpret_cast<png_bytep>(row.data());
    for (int x = 0; x < width; ++x) {
      // The value is copied before its bytes are overwritten, and packing never runs ahead of
      // reading: pixel 2 comes from bytes 8 to 11 and goes to bytes 6 to 8.
      const TColor c = row[std::size_t(x)];
      bytes[3 * x] = png_byte(GetRValue(c));
      bytes[3 * x + 1] = png_byte(GetGValue(c));
      bytes[3 * x + 2] = png_byte(GetBValue(c));
    }
    png_write_row(png, bytes);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Flushing here brings out a late write error, such as a full disk, which the automatic fclose
  // would drop.
  if (std::fflush(file.get()) != 0 || std::ferror(file.get())) throw Exception("Cannot write " + path + ": write error");
}

}  // namespace qx
