#include "app/StartUp.h"

#include "app/PictureFormats.h"
#include "gif/GIFEngine.h"

namespace qx {

void PrepareProgram() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterPictureFormats();
  InitGIFEngine();
}

}  // namespace qx
