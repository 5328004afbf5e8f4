#pragma once
#include "platform/ByteReader.h"
#include "platform/Metafile.h"

namespace qx::meta {

// True when the bytes start with an EMF header record.
bool IsEmf(const ByteReader& file);

// Reads an enhanced metafile. Its size comes from the header's frame (in 0.01 mm), else
// from its bounds (in device pixels). A damaged file fails through the reader's failure
// function.
MetaDrawing ReadEmf(const ByteReader& file);

}  // namespace qx::meta
