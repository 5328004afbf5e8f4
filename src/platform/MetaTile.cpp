/*
 * Decodes a tile once, even when threads ask together; a failure leaves null and is not retried.
 */
#include "platform/MetaTile.h"

#include "platform/BmpCodec.h"
#include "platform/Exceptions.h"

namespace qx {

const Bitmap* MetaTile::Pixels() const {
  std::call_once(decoded_, [this] {
    try {
      pixels_ = std::make_unique<const Bitmap>(ReadDib(header_, bits_));
    } catch (const Exception&) {
    }
  });
  return pixels_.get();
}

}  // namespace qx
