#pragma once
#include <memory>

namespace qx {

class MetafileRenderer;

// Registers with the picture registry the formats read beside bitmaps: icons ("ico"),
// metafiles ("wmf" and "emf", either kind under either extension) and PNG and JPEG
// pictures ("png", "jpg", "jpeg", read through QImage as 24-bit bitmaps, transparency
// blended over white, pictures past kMaxPicturePixels refused with the size limit's
// message); raises Qt's allocation limit of its image readers so that every picture
// within that limit decodes; installs the QPainter renderer of metafiles and the PNG
// decoder of icons. Call once at start, on the user-interface thread.
void RegisterPictureFormats();

// The QPainter renderer of metafiles, holding at most bandPixels pixels of the target as
// RGB32 at once (a band of whole rows, one at least); RegisterPictureFormats installs it
// with bands of 4M pixels. Any band size paints the same pixels.
std::shared_ptr<MetafileRenderer> MakeMetafileRenderer(int bandPixels);

}  // namespace qx
