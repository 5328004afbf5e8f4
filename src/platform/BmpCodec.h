#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/Bitmap.h"
#include "platform/Stream.h"

namespace qx {

// Reads a BMP file from the stream's position; the bitmap keeps the file's pixel format.
// Anything damaged or unsupported raises EInvalidGraphic "Bitmap image is not valid".
// Afterwards the stream stands just past the pixel data.
//
// Accepted: core (OS/2 1.x, 12 bytes), OS/2 2.x (16-64 bytes), INFO (40), V2 (52), V3 (56),
// V4 (108) and V5 (124) headers; 1, 4, 8, 16, 24 and 32 bits; BI_RGB, BI_RLE8, BI_RLE4,
// BI_BITFIELDS and BI_ALPHABITFIELDS; bottom-up and top-down rows; palettes shorter than
// the maximum. Formats: 1/4/8 bits keep their palette, 16 bits 5-5-5 become pf15bit,
// 5-6-5 pf16bit, other 16-bit masks pf24bit; 32 bits become pf32bit (the fourth byte,
// alpha or unused, is cleared).
Bitmap ReadBmp(Stream& stream);
// The same from a file held in memory.
Bitmap ReadBmp(const std::uint8_t* data, std::size_t size);
// A bitmap given as its two parts, as metafile records carry it: the header followed by
// its bit-field masks and colour table (the table holds the entries that fit), and the
// pixel data. Same formats and error as ReadBmp.
Bitmap ReadDib(std::span<const std::uint8_t> header, std::span<const std::uint8_t> bits);

// Writes the bitmap as a BMP file (INFO header, bottom-up rows) in its own pixel format:
// 1/4/8 bits with their colour table, 15 bits as 16-bit BI_RGB, 16 bits as BI_BITFIELDS
// 5-6-5, 24 and 32 bits as BI_RGB (device and custom formats as 24 bits).
void WriteBmp(const Bitmap& bitmap, Stream& stream);

}  // namespace qx
