#include "app/StartUp.h"

#include "gif/GIFImage.h"
#include "qt/PictureFormats.h"

namespace qx {

void PrepareProgram() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterPictureFormats();
  InitGIFEngine();
}

}  // namespace qx
