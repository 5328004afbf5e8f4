#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Graphic.h"

namespace qx {

namespace msg {
inline constexpr const char* InvalidIcon = "Icon image is not valid";
}

// A little-endian reader over a byte range that raises EInvalidGraphic with its message
// for any read outside the range: the only way the icon and metafile readers touch bytes.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size, const char* message)
      : data_(data), size_(size), message_(message) {}
  std::size_t Size() const { return size_; }
  const std::uint8_t* Data() const { return data_; }
  bool Has(std::size_t offset, std::size_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }
  // Raises unless offset..offset+count lies inside the range.
  void Need(std::size_t offset, std::size_t count) const {
    if (!Has(offset, count)) Fail();
  }
  std::uint8_t U8(std::size_t at) const { Need(at, 1); return data_[at]; }
  std::uint16_t U16(std::size_t at) const {
    Need(at, 2);
    return std::uint16_t(data_[at] | (data_[at + 1] << 8));
  }
  std::int16_t I16(std::size_t at) const { return std::int16_t(U16(at)); }
  std::uint32_t U32(std::size_t at) const {
    Need(at, 4);
    return std::uint32_t(data_[at]) | (std::uint32_t(data_[at + 1]) << 8) |
           (std::uint32_t(data_[at + 2]) << 16) | (std::uint32_t(data_[at + 3]) << 24);
  }
  std::int32_t I32(std::size_t at) const { return std::int32_t(U32(at)); }
  float F32(std::size_t at) const;
  // The sub-range offset..offset+count (raises when it does not fit).
  ByteReader Sub(std::size_t offset, std::size_t count) const {
    Need(offset, count);
    return ByteReader(data_ + offset, count, message_);
  }
  [[noreturn]] void Fail() const;
  const char* Message() const { return message_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  const char* message_;
};

// Reads the rest of a stream (from its position) into memory; raises EInvalidGraphic with
// message when it is larger than any picture file we accept.
std::vector<std::uint8_t> ReadRemaining(Stream& stream, const char* message);

// A 32-bit image with straight alpha: pixels 0xAARRGGBB, rows top first.
struct ArgbImage {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint32_t> Pixels;
  std::uint32_t At(int x, int y) const { return Pixels[std::size_t(y) * std::size_t(Width) + std::size_t(x)]; }
};

// Decodes a PNG stream; false when it cannot. The Qt side installs one.
using PngDecoder = std::function<bool(const std::uint8_t* data, std::size_t size, ArgbImage& out)>;
void SetPngDecoder(PngDecoder decoder);
const PngDecoder& GetPngDecoder();

// An icon file (.ico): held as the file's bytes, shown through its largest image.
// BMP images (1, 4, 8, 16, 24, 32 bits with their AND mask) are decoded here; PNG images
// by the installed PNG decoder. Drawing blends the image over the canvas by its alpha.
// Damaged files raise EInvalidGraphic "Icon image is not valid".
class Icon : public TGraphic {
 public:
  // Largest side accepted for an icon image.
  static constexpr int kMaxSide = 4096;

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  // Number of images in the file and the index of the one shown.
  int ImageCount() const { return count_; }
  int ShownImage() const { return shown_; }
  bool IsPng() const { return png_; }
  // The shown image; a PNG image is decoded on first use (needs the PNG decoder).
  const ArgbImage& Image() const;
  const std::vector<std::uint8_t>& Data() const { return data_; }

  void Draw(Canvas& canvas, const TRect& rect) const override;
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<Icon>(*this); }
  void SaveToStream(Stream& stream) const override;  // the file's own bytes
  void LoadFromStream(Stream& stream) override;      // unchanged on failure

 private:
  void Parse();

  std::vector<std::uint8_t> data_;
  int width_ = 0;
  int height_ = 0;
  int count_ = 0;
  int shown_ = -1;
  bool png_ = false;
  std::size_t offset_ = 0;  // the shown image's bytes
  std::size_t size_ = 0;
  mutable std::shared_ptr<const ArgbImage> image_;  // decoded pixels (shared by clones)
};

}  // namespace qx
