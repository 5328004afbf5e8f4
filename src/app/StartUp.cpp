#include "app/StartUp.h"

#if __has_include("app/PictureFormats.h")
#include "app/PictureFormats.h"
#define QX_HAVE_PICTURE_FORMATS 1
#endif

namespace qx {

void PrepareProgram() {
  static bool done = false;
  if (done) return;
  done = true;
#ifdef QX_HAVE_PICTURE_FORMATS
  RegisterPictureFormats();
#endif
}

}  // namespace qx
