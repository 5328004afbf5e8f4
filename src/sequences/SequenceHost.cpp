/*
 * Spaces windows by their own size: row 1 with outer height 400 gives top 405.
 */
#include "sequences/SequenceHost.h"

namespace qx {

TPoint WindowPosition(WindowPlace place, int outerHeight, int clientWidth) {
  TPoint p;
  p.X = place.index * clientWidth + 10 * place.index;
  p.Y = place.row * outerHeight + 5 * place.row;
  return p;
}

}  // namespace qx
