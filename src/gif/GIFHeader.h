#pragma once
// The blocks that open and close a file: the logical screen descriptor with the global
// colour table, and the trailer.
#include <cstdint>

#include "gif/GIFColorMap.h"
#include "gif/GIFItem.h"

namespace qx {

class TGIFHeader : public TGIFItem {
 public:
  explicit TGIFHeader(TGIFImage* image);

  // Raw logical screen fields; TGIFImage::SetWidth/SetHeight add the frame checks.
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetWidth(int w) { width_ = std::uint16_t(w); }
  void SetHeight(int h) { height_ = std::uint16_t(h); }
  std::uint8_t Packed() const { return packed_; }
  void SetPacked(std::uint8_t p) { packed_ = p; }
  std::uint8_t BackgroundColorIndex() const { return backgroundColorIndex_; }
  void SetBackgroundColorIndex(std::uint8_t i) { backgroundColorIndex_ = i; }
  std::uint8_t AspectRatio() const { return aspectRatio_; }
  void SetAspectRatio(std::uint8_t a) { aspectRatio_ = a; }
  TGIFGlobalColorMap& GlobalColors() { return globalColors_; }
  const TGIFGlobalColorMap& GlobalColors() const { return globalColors_; }

  // The file's version from the frames: 89a as soon as one frame needs it, else 87a;
  // gvUnknown without frames.
  TGIFVersion Version() const override;
  // Recomputes the packed fields and writes signature, screen descriptor and global table.
  // Raises "Unsupported GIF version" (before writing) when the image has no frames.
  void SaveToStream(Stream& stream) override;
  void Clear();
  void Assign(const TGIFHeader& source);

 private:
  std::uint16_t width_ = 0;
  std::uint16_t height_ = 0;
  std::uint8_t packed_ = 0;
  std::uint8_t backgroundColorIndex_ = 0;
  std::uint8_t aspectRatio_ = 0;
  TGIFGlobalColorMap globalColors_;
};

class TGIFTrailer : public TGIFItem {
 public:
  using TGIFItem::TGIFItem;
  void SaveToStream(Stream& stream) override;  // the trailer byte
  // Raises "Invalid Image trailer" unless the next byte is the trailer byte.
  void LoadFromStream(Stream& stream) override;
};

}  // namespace qx
