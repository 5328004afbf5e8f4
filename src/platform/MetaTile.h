#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Bitmap.h"

namespace qx {

// A pattern brush's tile as the file holds it (a DIB header with its colours, and the bits):
// decoded the first time it is drawn, so that a file refused before then never pays for
// its pixels.
class MetaTile {
 public:
  MetaTile(std::vector<std::uint8_t> header, std::vector<std::uint8_t> bits)
      : header_(std::move(header)), bits_(std::move(bits)) {}
  // The tile's pixels; null when they cannot be decoded (the brush then paints nothing).
  const Bitmap* Pixels() const;

 private:
  std::vector<std::uint8_t> header_, bits_;
  mutable std::once_flag decoded_;
  mutable std::unique_ptr<const Bitmap> pixels_;
};

}  // namespace qx
