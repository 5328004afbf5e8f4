#pragma once
// One frame: its image descriptor, pixels, local colour table, extensions, and the caches
// of its rendering. Filling a frame from a picture, rendering it back to a bitmap, drawing
// it and writing it are all here.
//
// Ownership: a frame owns its pixels, colour table, extension list and caches.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "gif/GIFColorMap.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFFormat.h"
#include "gif/GIFItem.h"
#include "platform/Bitmap.h"
#include "platform/Graphic.h"

namespace qx {

class Canvas;
class Picture;

// Draws sourceRect of source scaled into targetRect of target (nearest pixel), clipped to
// clip (when given) and to the target; pixels whose bit is set in mask (a monochrome
// bitmap over source) leave the target unchanged. Equal sizes copy.
void CopyStretched(const Bitmap& source, const TRect& sourceRect, Bitmap& target, const TRect& targetRect,
                   const TRect* clip = nullptr, const Bitmap* mask = nullptr);

// The 10 bytes of an image descriptor as written to the file.
struct TImageDescriptor {
  std::uint8_t Separator = bsImageDescriptor;
  std::uint16_t Left = 0;
  std::uint16_t Top = 0;
  std::uint16_t Width = 0;
  std::uint16_t Height = 0;
  std::uint8_t PackedFields = 0;
  friend bool operator==(const TImageDescriptor&, const TImageDescriptor&) = default;
};

class TGIFSubImage : public TGIFItem {
 public:
  explicit TGIFSubImage(TGIFImage* image);
  // Removes every reference to this frame from its image's frame list.
  ~TGIFSubImage() override;

  // Descriptor. Pixels are always held in display order (top row first), whatever the
  // interlace flag says.
  const TImageDescriptor& Descriptor() const { return descriptor_; }
  int Left() const { return descriptor_.Left; }
  int Top() const { return descriptor_.Top; }
  int Width() const { return descriptor_.Width; }
  int Height() const { return descriptor_.Height; }
  void SetLeft(int left) { descriptor_.Left = std::uint16_t(left); }
  void SetTop(int top) { descriptor_.Top = std::uint16_t(top); }
  void SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
  void SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }
  // A changed size discards the caches and reallocates Pixels (zero bytes); the image's
  // logical screen then grows to cover the frame, with warnings once it was non-zero.
  void SetBounds(int left, int top, int width, int height);
  std::uint8_t Packed() const { return descriptor_.PackedFields; }
  void SetPacked(std::uint8_t packed) { descriptor_.PackedFields = packed; }
  bool Interlaced() const { return (descriptor_.PackedFields & idInterlaced) != 0; }
  void SetInterlaced(bool interlaced);

  // True when there are no pixels or Width or Height is 0.
  bool IsEmpty() const;
  // A frame read without image data (no code stream, or one that ends at once): its pixels
  // read as index 0, it draws nothing (RenderBitmap gives nullptr) and it is written with
  // the code stream of the end code alone. Writing its pixels, a new size, Clear or a
  // picture assigned to it give it data.
  bool NoData() const { return noData_; }
  void SetNoData(bool noData);
  // The pixels, nullptr when there are none. A frame copy shares its source's pixels until
  // either of them writes: the writable accessors (Pixels, Scanline, SetPixel) first give
  // this frame pixels of its own, and a frame that has handed out a writable pointer is
  // never shared afterwards (later copies of it get their own pixels), so writes through
  // such a pointer never reach another frame.
  std::uint8_t* Pixels();
  const std::uint8_t* Pixels() const { return pixelCount_ ? pixels_.get() : nullptr; }
  int PixelCount() const { return int(pixelCount_); }
  // Row y of the pixels; raises "Image is empty" without pixels and "Invalid pixel
  // coordinates" outside 0..Height-1.
  std::uint8_t* Scanline(int y);
  const std::uint8_t* Scanline(int y) const;
  // Raises as Scanline, and for x outside 0..Width-1.
  std::uint8_t Pixel(int x, int y) const;
  void SetPixel(int x, int y, std::uint8_t index);

  TGIFLocalColorMap& LocalColors() { return localColors_; }
  const TGIFLocalColorMap& LocalColors() const { return localColors_; }
  // The local table when it is not empty, otherwise the image's global table.
  TGIFColorMap& ActiveColorMap();
  const TGIFColorMap& ActiveColorMap() const;
  // Bits per pixel and colour count used to encode the pixels.
  int BitsPerPixel() const;
  int ColorResolution() const { return LocalColors().BitsPerPixel() - 1; }

  TGIFExtensionList& ExtensionList() { return extensionList_; }
  const TGIFExtensionList& ExtensionList() const { return extensionList_; }
  bool IsTransparent() const { return isTransparent_; }
  void SetIsTransparent(bool transparent) { isTransparent_ = transparent; }
  // The first graphic control extension created for this frame (not owned), or nullptr.
  TGIFGraphicControlExtension* ControlBlock() const { return controlBlock_; }
  void SetControlBlock(TGIFGraphicControlExtension* block) { controlBlock_ = block; }

  // Copies: from another frame (descriptor, pixels, colours, extensions through the
  // extension reader, render cache), from a picture (reduction), or empties the frame.
  void Assign(const TGIFSubImage& source);
  void Assign(const TGraphic& source);
  void Assign(const Picture& source);
  void Clear();

  // The frame as an 8-bit bitmap, cached in RenderCache; nullptr for an empty frame. The
  // cached bitmap is never changed once made (frame copies share it).
  const Bitmap* RenderBitmap();
  const Bitmap* RenderCache() const { return renderCache_.get(); }
  void SetRenderCache(std::unique_ptr<Bitmap> bitmap);
  // Monochrome mask of transparent pixels (bit set = transparent), or nullptr.
  const Bitmap* TransparencyMask() const { return transparencyMask_.get(); }
  bool MaskWanted() const { return maskWanted_; }
  // The palette used for rendering; empty when there is none.
  Palette FramePalette();
  // Drops RenderCache and PaletteCache (the next rendering follows the current settings).
  void FreeCaches();
  // The container's render flags changed: drops RenderCache and PaletteCache, keeping the
  // dropped bitmap aside so that a new rendering found equal to it reuses it.
  void RenderFlagsChanged();
  void FreePaletteCache() { paletteCache_.reset(); }
  // The colour table changed: drops PaletteCache, and RenderCache when it is palettised.
  void ColorsChanged();

  // Draws the frame's rendered bitmap onto canvas, its bounds mapped into rect.
  void DrawFrame(Canvas& canvas, const TRect& rect, bool tile, bool transparent);
  // The frame's bounds mapped into rect, which the whole logical screen maps to (each
  // edge rounded to nearest); rect itself without an image or screen.
  TRect MappedBounds(const TRect& rect) const;

  // 89a when the colour table is sorted or the frame has an extension.
  TGIFVersion Version() const override;
  // Extensions, then descriptor, colour table and encoded pixels (an empty frame's code
  // stream holds the end-of-information code alone).
  void SaveToStream(Stream& stream) override;
  // Reads extension blocks (the extension reader) into this frame's list.
  void LoadFromStream(Stream& stream) override;

 private:
  // SetBounds, the pixels of a new size zeroed or (for a caller that writes them all) not.
  void Resize(int left, int top, int width, int height, bool zero);
  void AssignBitmap(const Bitmap& bitmap, const Bitmap* mask);
  void ImportBitmap(Bitmap& rendered);
  // Pixels of this frame's own (copied when shared), for writing inside the frame.
  std::uint8_t* OwnPixels();
  void ApplyTransparencyMask(const Bitmap& mask);
  std::shared_ptr<const Bitmap> Render();
  // Whether bitmap is the 8-bit rendering of these pixels through map (none: the indices
  // themselves) with the palette.
  bool SameRendering(const Bitmap& bitmap, const Palette& palette, const std::array<std::uint8_t, 256>* map) const;
  void BuildTransparencyMask();

  std::shared_ptr<const Bitmap> renderCache_;  // shared with frame copies
  // RenderBitmap is asked by a painter thread (a frame ahead of its paint) and by the
  // user-interface thread: one renders, the other waits for it.
  std::mutex renderLock_;
  std::shared_ptr<const Bitmap> previousRender_;  // dropped by RenderFlagsChanged
  std::unique_ptr<Bitmap> transparencyMask_;
  bool maskWanted_ = true;
  std::optional<Palette> paletteCache_;
  std::shared_ptr<std::uint8_t[]> pixels_;  // shared with frame copies until written
  std::size_t pixelCount_ = 0;
  bool pixelsHandedOut_ = false;  // a writable pointer went out: copies get their own pixels
  bool noData_ = false;
  TGIFLocalColorMap localColors_;
  TImageDescriptor descriptor_;
  TGIFExtensionList extensionList_;
  bool isTransparent_ = false;
  TGIFGraphicControlExtension* controlBlock_ = nullptr;
  bool importing_ = false;  // colour changes while filling keep RenderCache
};

}  // namespace qx
