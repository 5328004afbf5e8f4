/*
 * Runs the program-wide set-up on the first call and returns at once on later ones.
 */
#include "app/StartUp.h"

#include "gif/GIFEngine.h"
#include "qt/EventLoopSync.h"
#include "qt/PictureFormats.h"

namespace qx {

void PrepareProgram() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterPictureFormats();
  InitGIFEngine();
  DrainSynchronizerInEventLoop();
}

}  // namespace qx
