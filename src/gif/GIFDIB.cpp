/*
 * Converts a bitmap for row reading, and builds a new one that replaces a target's contents. The
 * writer fills a private image, so the target stays as it was until Finish moves that image in.
 * The destructor calls Finish if the caller has not, while a constructor that throws leaves the
 * target alone.
 */
#include "gif/GIFDIB.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "gif/GIFEngine.h"
#include "gif/GIFMessages.h"
#include "platform/Exceptions.h"

namespace qx {

TDIBReader::TDIBReader(Bitmap& bitmap, PixelFormat format) : bitmap_(bitmap) {
  if (bitmap_.GetPixelFormat() != format) bitmap_.SetPixelFormat(format);
}

TDIBWriter::TDIBWriter(Bitmap& target, const Palette& palette, int height, int width, PixelFormat format,
                       bool everyPixelWritten)
    : target_(target) {
  if (format != PixelFormat::pf8bit && format != PixelFormat::pf24bit)
    throw GIFException(gifmsg::UnsupportedPixelFormat);
  if (width <= 0 || height <= 0) throw GIFException(gifmsg::BadDimension);
  try {
    image_ = everyPixelWritten ? Bitmap::Unfilled(width, height, format) : Bitmap(width, height, format);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(gifmsg::OutOfMemoryDIB);
  } catch (const std::length_error&) {
    throw EOutOfMemory(gifmsg::OutOfMemoryDIB);
  }
  if (format == PixelFormat::pf8bit) {
    Palette table(palette.begin(), palette.begin() + std::min<std::size_t>(palette.size(), 256));
    table.resize(256, 0);
    image_.SetPalette(table);
  }
}

TDIBWriter::~TDIBWriter() { Finish(); }

std::uint8_t* TDIBWriter::Row(int y) { return image_.ScanLine(y); }

void TDIBWriter::Finish() {
  if (finished_) return;
  // Set before the move, so the destructor's later call returns instead of moving the emptied
  // image over the target.
  finished_ = true;
  target_ = std::move(image_);
}

}  // namespace qx
