#pragma once
// Pictures the program's own readers do not take (PNG, JPEG, GIF, ...), read with QtGui's
// image reader; no display is needed.
#include <memory>
#include <string>

#include "platform/Bitmap.h"

namespace qx::cli {

// The picture as a 24-bit bitmap (transparent pixels over white). nullptr when Qt has no
// reader for the file's format; raises EInvalidGraphic with Qt's reason when the file
// cannot be read.
std::unique_ptr<Bitmap> ReadWithQt(const std::string& path);

}  // namespace qx::cli
