#pragma once
#include "platform/ByteReader.h"
#include "platform/Metafile.h"

namespace qx::meta {

// Reads a Windows metafile, with or without the placeable header. Its size comes from the
// placeable header, else from the window a plain file sets (counted in pixels), else from
// the extent of what it draws. A damaged file fails through the reader's failure function.
MetaDrawing ReadWmf(const ByteReader& file);

}  // namespace qx::meta
