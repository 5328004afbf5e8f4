#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gif/GIFFormat.h"
#include "platform/Bitmap.h"

namespace qx {

class TGIFImage;
class Stream;

// Reads a GIF file (87a or 89a) from the stream's position into `image`, replacing what it
// held, and leaves the stream just past the trailer. Warnings go to the image's
// ReportWarning with severity 1; progress is reported as "Loading...". Extension blocks
// after the last image have no frame to belong to and are not kept. A damaged or hostile
// file raises GIFException; the image is then unchanged unless the failure came while
// filling it, in which case it is left empty.
void LoadGIFFromStream(TGIFImage& image, Stream& stream);

// The file as the engine will hold it, before it is put into a container.
struct GIFColorTableData {
  std::vector<std::uint8_t> rgb;  // red, green, blue per entry
  bool sorted = false;
  int Count() const { return int(rgb.size() / 3); }
};

struct GIFExtensionData {
  std::uint8_t label = 0;  // 0x01 plain text, 0xF9 graphic control, 0xFE comment, 0xFF application
  std::vector<std::vector<std::uint8_t>> subBlocks;  // without their length bytes
  // The block as a stream holds it: 0x21, label, sub-blocks with their lengths, 0x00.
  std::vector<std::uint8_t> Bytes() const;
};

struct GIFFrameData {
  std::vector<GIFExtensionData> extensions;  // those read since the previous image
  std::uint16_t left = 0, top = 0, width = 0, height = 0;
  std::uint8_t packed = 0;  // the image descriptor's packed fields as read
  GIFColorTableData localColors;
  std::vector<std::uint8_t> pixels;  // width x height indices, rows top to bottom
  bool noData = false;               // the image carried no code stream, or one ending at once
  bool Interlaced() const { return (packed & idInterlaced) != 0; }
};

struct GIFFileData {
  std::string version;  // "87a" or "89a"
  std::uint16_t width = 0, height = 0;
  std::uint8_t packed = 0, background = 0, aspect = 0;
  GIFColorTableData globalColors;
  std::vector<GIFFrameData> frames;
  std::vector<GIFExtensionData> trailingExtensions;  // after the last image
  std::size_t consumed = 0;  // bytes up to and including the trailer
};

using GIFWarning = std::function<void(const std::string& message)>;

// Parses a whole GIF file held in memory and decodes every frame.
//
// Beyond the file's own structure it makes the frames safe to hold and to write again:
// - colour tables keep every entry the file holds (2, 4, ... 256); one too short for the
//   pixels that use it is lengthened with black entries (warning "Invalid color index"),
//   and a frame of positive size without a table raises "No global or local color table
//   defined", whether it holds data or not;
// - a graphic control extension keeps its 4 body bytes and a plain-text extension its 12
//   header bytes (shorter ones raise "Invalid GIF data"), application extensions are
//   checked as the container's extension reader checks them, and extensions of an unknown
//   label are skipped with the warning "Unknown extension type";
// - a frame is refused with "Invalid image dimensions" when it reaches past 65535 pixels
//   from the screen's origin or all frames together pass 256M pixels; a frame or a logical
//   screen (grown to cover every frame) of more than kMaxPicturePixels raises the picture
//   size limit's message; a frame with more pixels than its data could encode raises
//   "Decoder bit buffer under-run" before its pixels are allocated;
// - an image without any code stream (no data sub-block), or with one whose first code
//   after any clear codes is the end code, is kept with noData set and its pixels left
//   empty (a container holds it as a frame without data, written again with the end code
//   alone); one with a code stream that runs out raises "Decoder bit buffer under-run", one
//   whose end code comes after some pixels "Premature end of data"; an image of zero size may end at its
//   descriptor, without the table it announces or a code stream, when the next block
//   follows there;
// - a file of more than 65536 frames, or of extensions holding more than 2^18 blocks and
//   sub-blocks together, raises "Invalid GIF data" (each would cost far more memory than
//   its few bytes in the file).
GIFFileData ParseGIF(const std::uint8_t* data, std::size_t size, const GIFWarning& warn = {});

// The picture a GIF shows first, as a browser shows it before any delay has passed: the
// logical screen in its background colour (the global table's background entry, else
// white), then the images of the first picture, each drawn without its transparent pixels
// and then disposed of as its extension says before the next is drawn (restored to the
// background or to what was under it). Images of zero size or without data draw nothing;
// a screen of zero width or height takes the size covering the images, and raises "Invalid
// image dimensions" when they cover nothing. 24 bits a pixel.
//
// Which images make the first picture: images are composed up to and including the first
// whose graphic control extension carries a delay, or, in a file with a looping extension
// (NETSCAPE2.0 or ANIMEXTS1.0), the first with a graphic control extension at all (an
// animation's frame of delay 0 is shown for a time of the browser's own); else up to the
// last. An image without a graphic control extension that draws over pixels an image
// before it drew is the next frame of an animation (files of full-screen images without
// extensions animate), so the first picture ends before it. Images side by side, and in
// a file without a looping extension images that a control extension without a delay
// puts over others, are thus composed into one picture.
Bitmap GIFFirstPicture(const GIFFileData& file);
// ParseGIF then GIFFirstPicture: a GIF file opened as a still picture.
Bitmap ReadGIFPicture(const std::uint8_t* data, std::size_t size);
// The GIF file at path opened as a still picture, as the program and quimerix-cli open it.
Bitmap ReadGIFPictureFile(const std::string& path);

// Limits on what a file may make the reader allocate.
inline constexpr std::uint64_t kMaxGIFFramePixels = std::uint64_t(kMaxPicturePixels);
inline constexpr std::uint64_t kMaxGIFTotalPixels = std::uint64_t(1) << 28;
inline constexpr std::size_t kMaxGIFFrames = std::size_t(1) << 16;
inline constexpr std::size_t kMaxGIFExtensionBlocks = std::size_t(1) << 18;

}  // namespace qx
