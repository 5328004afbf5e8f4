#include "gif/GIFEngine.h"

#include <atomic>

#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "platform/Picture.h"

namespace qx {

namespace {
std::atomic<bool> paletteDisplay{false};
}  // namespace

bool GIFPaletteDisplay() { return paletteDisplay.load(); }
void SetGIFPaletteDisplay(bool value) { paletteDisplay.store(value); }

void InitGIFEngine() {
  // The display here is always true colour; tests may switch to a palette display.
  Picture::RegisterFileFormat("gif", gifmsg::GIFImage, [] { return std::make_unique<TGIFImage>(); });
}

}  // namespace qx
