#include "app/StartUp.h"

#include "app/PictureFormats.h"
#include "gif/GIFImage.h"

namespace qx {

void PrepareProgram() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterPictureFormats();
  InitGIFEngine();
}

}  // namespace qx
