/*
 * Opens a named file as a FileStream and passes it to the subclass's virtual stream methods.
 */
#include "platform/Graphic.h"

#include "platform/Stream.h"

namespace qx {

void TGraphic::SaveToFile(const std::string& path) const {
  FileStream f(path, FileStream::Mode::Create);
  SaveToStream(f);
  f.Close();
}

void TGraphic::LoadFromFile(const std::string& path) {
  FileStream f(path, FileStream::Mode::Read);
  LoadFromStream(f);
}

}  // namespace qx
