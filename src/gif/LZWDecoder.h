#pragma once
#include <cstddef>
#include <cstdint>

namespace qx {

// The widest minimum code size: its first codes are already 12 bits wide.
inline constexpr int kMaxMinCodeSize = 11;

// Decodes the LZW code stream of one GIF image into `count` pixel values, in the order the
// stream holds them (rows of an interlaced image are not reordered here).
//
// `minCodeSize` is the stream's minimum code size byte (1 to 11: above 8 the first codes
// are wider, but a literal past 255 is refused as a value no pixel can hold); `data` is the image's data
// sub-blocks joined without their length bytes. Decoding stops as soon as `count` pixels
// are produced, so a missing end-of-information code or surplus data is accepted. Every
// fault raises GIFException: "Decoder bit buffer under-run" when the codes run out before
// the image is complete, "Premature end of data" when the end-of-information code comes
// too early, "Circular decoder table entry" for a code that would define itself (the
// first code after a clear naming the entry being built) and "Invalid GIF data" for a code
// beyond the string table, a literal past 255 or a minimum code size outside 1 to 11. Work is bounded by
// `size`: each code consumes at least two bits.
void DecodeLZW(int minCodeSize, const std::uint8_t* data, std::size_t size,
               std::uint8_t* pixels, std::size_t count);

// Whether the code stream ends at once: its first code other than a clear code is the
// end-of-information code, so that it holds no pixel. False for a minimum code size outside
// 1 to 11 and for a stream whose codes run out first.
bool LZWEndsAtOnce(int minCodeSize, const std::uint8_t* data, std::size_t size);

// An upper bound of the pixels that `size` bytes of code stream can produce at the given
// minimum code size; a frame that claims more cannot be complete and is refused before its
// pixels are allocated.
std::uint64_t MaxLZWPixels(int minCodeSize, std::size_t size);

}  // namespace qx
