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
