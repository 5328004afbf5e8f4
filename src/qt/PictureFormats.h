#pragma once

namespace qx {

// Registers with the picture registry the formats read beside bitmaps: icons ("ico"),
// metafiles ("wmf" and "emf", either kind under either extension) and PNG and JPEG
// pictures ("png", "jpg", "jpeg", read through QImage as 24-bit bitmaps, transparency
// blended over white); installs the QPainter renderer of metafiles and the PNG decoder
// of icons. Call once at start, on the user-interface thread.
void RegisterPictureFormats();

}  // namespace qx
