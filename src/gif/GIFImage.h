#pragma once
// The in-memory animation: container, logical screen header, frames, extension blocks,
// colour tables and the owning lists that hold them.
//
// Ownership: a TGIFImage owns its header and its frame list; a list owns every distinct
// item it holds (a frame appended twice is destroyed once); a frame owns its pixels,
// colour table, extension list and caches. Destroying an item removes every reference to
// it from the list that holds it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Color.h"
#include "platform/Exceptions.h"
#include "platform/Graphic.h"

namespace qx {

class Canvas;
class Picture;
class Stream;

class TGIFImage;
class TGIFItem;
class TGIFSubImage;
class TGIFExtension;
class TGIFGraphicControlExtension;
class TGIFPainter;

// Stand-in for the class library's persistent base of the GIF parts.
class TGIFPersistent {
 public:
  virtual ~TGIFPersistent() = default;
};

// The progress callback's silent abort: swallowed where the engine allows cancelling.
class EGIFAbort : public Exception {
 public:
  EGIFAbort() : Exception("Operation aborted") {}
};

enum TGIFVersion : int { gvUnknown = 0, gv87a = 1, gv89a = 2 };

// Painting options (TGIFImage::RenderFlags).
using TGIFDrawOptions = std::uint16_t;
constexpr TGIFDrawOptions rfThreaded = 1 << 0;
constexpr TGIFDrawOptions rfTransparent = 1 << 1;
constexpr TGIFDrawOptions rfAnimate = 1 << 2;
constexpr TGIFDrawOptions rfLoop = 1 << 3;
constexpr TGIFDrawOptions rfLoopForever = 1 << 4;
constexpr TGIFDrawOptions rfValidateCanvas = 1 << 5;
constexpr TGIFDrawOptions rfDirectPaint = 1 << 6;
constexpr TGIFDrawOptions rfClearOnLoop = 1 << 7;
constexpr TGIFDrawOptions rfTile = 1 << 8;
constexpr TGIFDrawOptions rfDither = 1 << 9;
constexpr TGIFDrawOptions rfAutoDither = 1 << 10;
constexpr TGIFDrawOptions kDefaultRenderFlags = 0x060F;

// How a true-colour picture is reduced when added. Plain enumerations on a byte: values
// outside the named ones are representable (and give an empty reduction).
enum TGIFPaletteMode : std::uint8_t {
  pmNone = 0,
  pmStock20 = 1,
  pmHalftone = 2,
  pmWindowsGray = 3,
  pmMonochrome = 4,
  pmGray256 = 5,
  pmNetscape = 6,
  pmQuantize = 7,
  pmOptimized = 8,
  pmGivenPalette = 9,
};

enum TDitherKind : std::uint8_t {
  dkNearest = 0,
  dkFloydSteinberg = 1,
  dkStucki = 2,
  dkSierra = 3,
  dkJaJuNi = 4,
  dkSteveArche = 5,
  dkBurkes = 6,
};

enum TGIFEncoding : std::uint8_t { enLZW = 0, enRLE = 1 };

enum TDisposalMethod : int { dmNone = 0, dmNoDisposal = 1, dmBackground = 2, dmPrevious = 3 };

enum TProgressStage { psStarting, psRunning, psEnding };

// Callbacks. sender is the object that reports (an item, a list, a colour map or the image).
using TGIFWarning = std::function<void(const void* sender, int severity, const std::string& message)>;
using TGIFProgress = std::function<void(const void* sender, TProgressStage stage, int percent,
                                        const std::string& message)>;
using TGIFNotify = std::function<void(const void* sender)>;

// Whether the screen uses a palette (at most 8 bits per pixel). Decided once by
// InitGIFEngine; a true-colour display unless set otherwise (tests set it).
bool GIFPaletteDisplay();
void SetGIFPaletteDisplay(bool paletteDisplay);

// Registers "gif" / "GIF Image" with the picture registry (idempotent). Called at start-up.
void InitGIFEngine();

// ---------------------------------------------------------------------------------------
// Colour tables

struct TGIFColor {
  std::uint8_t Red = 0;
  std::uint8_t Green = 0;
  std::uint8_t Blue = 0;
  friend bool operator==(const TGIFColor&, const TGIFColor&) = default;
};

// Bits per pixel of a table of n colours: 0 for none, else the smallest b >= 1 with 2^b >= n.
int ColorsToBits(int count);

class TGIFColorMap : public TGIFPersistent {
 public:
  static constexpr int kMaxColors = 256;

  TGIFColorMap() = default;
  TGIFColorMap(const TGIFColorMap&) = delete;
  TGIFColorMap& operator=(const TGIFColorMap&) = delete;

  int Count() const { return count_; }
  int Capacity() const { return capacity_; }
  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted) { sorted_ = sorted; }
  const TGIFColor* Entries() const { return entries_.data(); }
  TGIFColor& Entry(int index) { return entries_[std::size_t(index)]; }  // unchecked
  const TGIFColor& Entry(int index) const { return entries_[std::size_t(index)]; }
  int BitsPerPixel() const { return ColorsToBits(count_); }

  // Appends; raises "Color table overflow" at 256 colours. Returns the new index.
  int Add(TColor color);
  // The found index or a new one.
  int AddUnique(TColor color);
  // Exact match; from 0 up when Sorted, otherwise from the last entry down; -1 when absent.
  int IndexOf(TColor color) const;
  // Raises "Invalid color index" outside 0..Count-1.
  void Delete(int index);
  void Clear();
  // Colour at index: warning "Invalid color index" and index 0 outside the range;
  // raises "Color table is empty" when there are no colours.
  TColor Colors(int index);
  void SetColors(int index, TColor color);

  // At most 256 entries each.
  void ImportPalette(const Palette& palette);
  void ImportDIBColors(const std::uint8_t* quads, int count);  // blue, green, red, reserved
  // The table as a platform palette; empty for an empty table.
  Palette ExportPalette() const;
  // Swaps the first and third byte of every entry (blue-green-red <-> red-green-blue).
  void SwapRedBlue();

  // Entries, count, capacity and Sorted.
  void Assign(const TGIFColorMap& source);
  friend bool operator==(const TGIFColorMap& a, const TGIFColorMap& b);

  // Count entries of red, green, blue, then zero entries up to 2^BitsPerPixel.
  void SaveToStream(Stream& stream) const;
  // Replaces the table with count entries read from the stream.
  void LoadFromStream(Stream& stream, int count);

  virtual void ReportWarning(const void* sender, int severity, const std::string& message);
  // Uses of each index by the pixels this table colours.
  virtual std::array<int, 256> BuildHistogram() const;
  // Replaces every pixel value p of the pixels this table colours by map[p].
  virtual void MapImages(const std::array<std::uint8_t, 256>& map);
  // Sorts the entries by use, most used first, remapping the pixels; sets Sorted.
  virtual void Optimize();
  virtual void Changed();

 protected:
  void Grow(int needed);

  std::array<TGIFColor, kMaxColors> entries_{};
  int count_ = 0;
  int capacity_ = 0;
  bool sorted_ = false;
};

class TGIFHeader;

class TGIFGlobalColorMap : public TGIFColorMap {
 public:
  explicit TGIFGlobalColorMap(TGIFHeader* header) : header_(header) {}
  TGIFHeader* Header() const { return header_; }
  void ReportWarning(const void* sender, int severity, const std::string& message) override;
  std::array<int, 256> BuildHistogram() const override;
  void MapImages(const std::array<std::uint8_t, 256>& map) override;
  void Changed() override;

 private:
  TGIFHeader* header_;
};

class TGIFLocalColorMap : public TGIFColorMap {
 public:
  explicit TGIFLocalColorMap(TGIFSubImage* frame) : frame_(frame) {}
  TGIFSubImage* Frame() const { return frame_; }
  void ReportWarning(const void* sender, int severity, const std::string& message) override;
  std::array<int, 256> BuildHistogram() const override;
  void MapImages(const std::array<std::uint8_t, 256>& map) override;
  void Changed() override;

 private:
  TGIFSubImage* frame_;
};

// ---------------------------------------------------------------------------------------
// Items and lists

class TGIFItem : public TGIFPersistent {
 public:
  explicit TGIFItem(TGIFImage* image) : image_(image) {}
  TGIFItem(const TGIFItem&) = delete;
  TGIFItem& operator=(const TGIFItem&) = delete;

  TGIFImage* Image() const { return image_; }

  // The GIF version this item needs: 87a unless overridden.
  virtual TGIFVersion Version() const { return gv87a; }
  // Forwards to the owning image.
  virtual void ReportWarning(const void* sender, int severity, const std::string& message);
  virtual void SaveToStream(Stream& stream) = 0;
  // Items that cannot read themselves raise "Invalid stream operation".
  virtual void LoadFromStream(Stream& stream);
  void SaveToFile(const std::string& path);
  void LoadFromFile(const std::string& path);

  void Warning(int severity, const std::string& message) { ReportWarning(this, severity, message); }

 protected:
  TGIFImage* image_;
};

// An owning list of items. Items may appear more than once; each distinct item is
// destroyed once.
class TGIFList : public TGIFPersistent {
 public:
  explicit TGIFList(TGIFImage* image) : image_(image) {}
  ~TGIFList() override;
  TGIFList(const TGIFList&) = delete;
  TGIFList& operator=(const TGIFList&) = delete;

  TGIFImage* Image() const { return image_; }
  int Count() const { return int(items_.size()); }
  // Raises "List index out of bounds (%d)" outside 0..Count-1.
  TGIFItem* ItemAt(int index) const;
  int IndexOf(const TGIFItem* item) const;
  // Removes the item at index and destroys it (with every other reference to it).
  void RemoveAt(int index);
  // Removes and destroys from the front until empty.
  void Clear();
  // Takes every reference to item out of the list without destroying it.
  void Detach(const TGIFItem* item);
  // Removes the item at index without destroying it; the caller owns it afterwards
  // unless it is still referenced elsewhere in the list.
  TGIFItem* Extract(int index);

  virtual void ReportWarning(const void* sender, int severity, const std::string& message);
  // Writes every item in list order, duplicates included.
  virtual void SaveToStream(Stream& stream);
  virtual void LoadFromStream(Stream& stream);

 protected:
  // Takes ownership (no duplicate check). Returns the new index.
  int AppendItem(TGIFItem* item);

  TGIFImage* image_;
  std::vector<TGIFItem*> items_;
};

class TGIFImageList : public TGIFList {
 public:
  using TGIFList::TGIFList;
  TGIFSubImage* ItemAt(int index) const;
  TGIFSubImage* operator[](int index) const { return ItemAt(index); }
  // Takes ownership of a new frame, or appends one more reference to a frame already held.
  int Append(TGIFSubImage* frame);
  int Append(std::unique_ptr<TGIFSubImage> frame);
};

class TGIFExtensionList : public TGIFList {
 public:
  TGIFExtensionList(TGIFSubImage* frame);
  TGIFSubImage* Frame() const { return frame_; }
  TGIFExtension* ItemAt(int index) const;
  TGIFExtension* operator[](int index) const { return ItemAt(index); }
  int Append(TGIFExtension* extension);
  int Append(std::unique_ptr<TGIFExtension> extension);
  // The extension reader: reads extension blocks until an image separator (0x2C), a
  // trailer (0x3B) or the end of the stream, creating the class chosen from the bytes.
  void LoadFromStream(Stream& stream) override;

 private:
  TGIFSubImage* frame_;
};

// ---------------------------------------------------------------------------------------
// Header (logical screen descriptor and global colour table)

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

// ---------------------------------------------------------------------------------------
// Frame

// The 10 bytes of an image descriptor as written to the file.
struct TImageDescriptor {
  std::uint8_t Separator = 0x2C;
  std::uint16_t Left = 0;
  std::uint16_t Top = 0;
  std::uint16_t Width = 0;
  std::uint16_t Height = 0;
  std::uint8_t PackedFields = 0;
  friend bool operator==(const TImageDescriptor&, const TImageDescriptor&) = default;
};

constexpr std::uint8_t idLocalColorTable = 0x80;
constexpr std::uint8_t idInterlaced = 0x40;
constexpr std::uint8_t idSort = 0x20;
constexpr std::uint8_t idReserved = 0x18;
constexpr std::uint8_t idColorTableSize = 0x07;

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

  // 89a when the colour table is sorted or the frame has an extension.
  TGIFVersion Version() const override;
  // Extensions, then (unless empty) descriptor, colour table and encoded pixels.
  void SaveToStream(Stream& stream) override;
  // Reads extension blocks (the extension reader) into this frame's list.
  void LoadFromStream(Stream& stream) override;

 private:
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
  std::shared_ptr<const Bitmap> previousRender_;  // dropped by RenderFlagsChanged
  std::unique_ptr<Bitmap> transparencyMask_;
  bool maskWanted_ = true;
  std::optional<Palette> paletteCache_;
  std::shared_ptr<std::uint8_t[]> pixels_;  // shared with frame copies until written
  std::size_t pixelCount_ = 0;
  bool pixelsHandedOut_ = false;  // a writable pointer went out: copies get their own pixels
  TGIFLocalColorMap localColors_;
  TImageDescriptor descriptor_;
  TGIFExtensionList extensionList_;
  bool isTransparent_ = false;
  TGIFGraphicControlExtension* controlBlock_ = nullptr;
  bool importing_ = false;  // colour changes while filling keep RenderCache
};

// ---------------------------------------------------------------------------------------
// Extensions

constexpr std::uint8_t bsExtensionIntroducer = 0x21;
constexpr std::uint8_t bsImageDescriptor = 0x2C;
constexpr std::uint8_t bsTrailer = 0x3B;
constexpr std::uint8_t bsPlainTextExtension = 0x01;
constexpr std::uint8_t bsGraphicControlExtension = 0xF9;
constexpr std::uint8_t bsCommentExtension = 0xFE;
constexpr std::uint8_t bsApplicationExtension = 0xFF;

class TGIFExtension : public TGIFItem {
 public:
  explicit TGIFExtension(TGIFSubImage* frame);
  // Removes every reference to this extension from its frame's list.
  ~TGIFExtension() override;

  TGIFSubImage* Frame() const { return frame_; }
  virtual std::uint8_t ExtensionType() const = 0;
  TGIFVersion Version() const override { return gv89a; }
  // Creates the extension class that fits the block starting at the stream position
  // (introducer, label, ...). The stream position is left unchanged. Raises "Unknown
  // extension type" for a label not registered.
  static std::unique_ptr<TGIFExtension> FindExtension(Stream& stream, TGIFSubImage* frame);

 protected:
  // Reads introducer and label; raises "Internal error: Extension Instance does not match
  // Extension Label" when the label is not this class's.
  void ReadLabel(Stream& stream);
  void WriteLabel(Stream& stream) const;

  TGIFSubImage* frame_;
};

class TGIFGraphicControlExtension : public TGIFExtension {
 public:
  // Becomes the frame's ControlBlock when the frame has none; not added to its list.
  explicit TGIFGraphicControlExtension(TGIFSubImage* frame);
  // Clears the frame's IsTransparent when its flag is set; clears ControlBlock if it is it.
  ~TGIFGraphicControlExtension() override;

  std::uint8_t ExtensionType() const override { return bsGraphicControlExtension; }
  std::uint8_t BlockSize() const { return blockSize_; }
  std::uint8_t Packed() const { return packed_; }
  std::uint16_t DelayTime() const { return delayTime_; }
  void SetDelayTime(int hundredths) { delayTime_ = std::uint16_t(hundredths); }
  int DisposalMethod() const { return (packed_ >> 2) & 7; }
  void SetDisposalMethod(int method);
  bool TransparentColorFlag() const { return (packed_ & 0x01) != 0; }
  void SetTransparentColorFlag(bool flag);  // also sets the frame's IsTransparent
  bool UserInputFlag() const { return (packed_ & 0x02) != 0; }
  void SetUserInputFlag(bool flag);
  std::uint8_t TransparentColorIndex() const { return transparentColorIndex_; }
  // An index not below the active colour table's count (when above 0) becomes 0 after
  // the warning "Invalid color index".
  void SetTransparentColorIndex(int index);
  // The colour of the transparent index in the frame's active table.
  TColor TransparentColor() const;

  void SaveToStream(Stream& stream) override;
  void LoadFromStream(Stream& stream) override;

 private:
  std::uint8_t blockSize_ = 4;
  std::uint8_t packed_ = 0;
  std::uint16_t delayTime_ = 0;
  std::uint8_t transparentColorIndex_ = 0;
  std::uint8_t terminator_ = 0;
};

class TGIFApplicationExtension : public TGIFExtension {
 public:
  explicit TGIFApplicationExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}
  std::uint8_t ExtensionType() const override { return bsApplicationExtension; }

  std::array<char, 8> Identifier{};
  std::array<char, 3> AuthenticationCode{};

  // 0x21 0xFF 0x0B, identifier, authentication code, then the application data.
  void SaveToStream(Stream& stream) override;
  void LoadFromStream(Stream& stream) override;

  // The 11-byte identifier plus code of the block at the stream position (position kept),
  // or an empty string when the block size is not 11.
  static std::string PeekIdentifier(Stream& stream);

 protected:
  virtual void SaveData(Stream& stream);
  virtual void LoadData(Stream& stream);
};

class TGIFAppExtNSLoop : public TGIFApplicationExtension {
 public:
  // Identifier "NETSCAPE", code "2.0", LoopCount 0, BufferBytes 0.
  explicit TGIFAppExtNSLoop(TGIFSubImage* frame);
  std::uint16_t LoopCount = 0;    // 0 loops for ever
  std::uint32_t BufferBytes = 0;  // written only when above 0

 protected:
  void SaveData(Stream& stream) override;
  void LoadData(Stream& stream) override;
};

// A raw data sub-block.
struct TGIFBlock {
  std::vector<std::uint8_t> Data;
  friend bool operator==(const TGIFBlock&, const TGIFBlock&) = default;
};

class TGIFUnknownAppExtension : public TGIFApplicationExtension {
 public:
  explicit TGIFUnknownAppExtension(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {}
  std::vector<TGIFBlock> Blocks;

 protected:
  void SaveData(Stream& stream) override;
  void LoadData(Stream& stream) override;
};

class TGIFCommentExtension : public TGIFExtension {
 public:
  explicit TGIFCommentExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}
  std::uint8_t ExtensionType() const override { return bsCommentExtension; }
  std::string Text;
  void SaveToStream(Stream& stream) override;
  void LoadFromStream(Stream& stream) override;
};

class TGIFTextExtension : public TGIFExtension {
 public:
  explicit TGIFTextExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}
  std::uint8_t ExtensionType() const override { return bsPlainTextExtension; }
  std::uint16_t Left = 0, Top = 0, GridWidth = 0, GridHeight = 0;
  std::uint8_t CellWidth = 0, CellHeight = 0;
  std::uint8_t ForegroundColorIndex = 0, BackgroundColorIndex = 0;
  std::string Text;
  void SaveToStream(Stream& stream) override;
  void LoadFromStream(Stream& stream) override;
};

class TGIFTrailer : public TGIFItem {
 public:
  using TGIFItem::TGIFItem;
  void SaveToStream(Stream& stream) override;  // the byte 0x3B
  // Raises "Invalid Image trailer" unless the next byte is 0x3B.
  void LoadFromStream(Stream& stream) override;
};

// ---------------------------------------------------------------------------------------
// Container

class TGIFImage : public TGraphic {
 public:
  TGIFImage();
  ~TGIFImage() override;
  TGIFImage(const TGIFImage&) = delete;
  TGIFImage& operator=(const TGIFImage&) = delete;

  // TGraphic
  int Width() const override;
  int Height() const override;
  bool Empty() const override { return frameList_.Count() == 0; }
  void Draw(Canvas& canvas, const TRect& rect) const override;
  std::unique_ptr<TGraphic> Clone() const override;
  // Writes the whole file (header, every frame, trailer).
  void SaveToStream(Stream& stream) const override;
  // The same file, with the frames encoded in memory by `workers` threads at once ahead of
  // their writing: the same bytes, progress reports and errors as the plain form.
  void SaveToStream(Stream& stream, int workers) const;
  // Replaces the contents with the GIF file read from the stream.
  void LoadFromStream(Stream& stream) override;

  // Raise "Image width/height too small for contained frames" when a frame would stick out.
  void SetWidth(int width);
  void SetHeight(int height);

  // Appends a frame: a new one filled from a graphic, or that very frame object (owned by
  // this image). Returns its index. Other objects raise "Object type not supported for
  // operation"; a frame of another image raises "Invalid owner".
  int AddFrame(const TGraphic& source);
  int AddFrame(TGIFSubImage* frame);
  int AddFrame(std::unique_ptr<TGIFSubImage> frame);
  int AddFrame(TGIFPersistent* source);

  TGIFImageList& FrameList() { return frameList_; }
  const TGIFImageList& FrameList() const { return frameList_; }
  TGIFImageList& Images() { return frameList_; }
  TGIFHeader& ScreenHeader() { return header_; }
  const TGIFHeader& ScreenHeader() const { return header_; }
  TGIFGlobalColorMap& GlobalColorMap() { return header_.GlobalColors(); }
  const TGIFGlobalColorMap& GlobalColorMap() const { return header_.GlobalColors(); }
  int BitsPerPixel() const;
  int ColorResolution() const;

  TGIFDrawOptions RenderFlags() const { return renderFlags_; }
  void SetRenderFlags(TGIFDrawOptions flags);
  // rfDither set and, with rfAutoDither, a palette display.
  bool DoDither() const;

  // Deep copy of another image (new frames, extensions read back from their bytes);
  // QuantizeBits, Encoding and SpeedPercent keep their defaults. nullptr clears.
  void Assign(const TGIFImage* source);
  // Any other graphic becomes a one-frame image.
  void Assign(const TGraphic& source);
  // Stops the painters, destroys all frames, empties the global colours, 0 x 0 screen.
  void Clear();

  // The palette the image is drawn with; empty when none.
  Palette GetPalette() const;
  Bitmap* RenderBitmap() const { return renderBitmap_.get(); }
  void FreeRenderBitmap() { renderBitmap_.reset(); }
  void FreePaletteCache() { paletteCache_.reset(); }

  // Painters (animated playback).
  void StopDrawPainter();
  void StopAllPainters();
  TGIFPainter* DrawPainter() const { return drawPainter_; }

  virtual void ReportWarning(const void* sender, int severity, const std::string& message);
  // Progress through OnProgress; a stage start/end pair per long operation.
  void Progress(const void* sender, TProgressStage stage, int percent, const std::string& message);
  // The graphic's change notification (OnChange).
  void Changed();

  TGIFPaletteMode PaletteMode = pmNetscape;
  int QuantizeBits = 8;
  TDitherKind DitherKind = dkNearest;
  TGIFEncoding Encoding = enLZW;
  TGIFWarning WarningHandler;
  std::uint8_t PainterPriority = 3;
  int SpeedPercent = 100;
  TColor BackdropColor = 0x1FFFFFFF;
  // Painter notifications: start, before-frame, after-frame, loop, end.
  TGIFNotify OnStartPaint, OnPaint, OnAfterPaint, OnLoop, OnEndPaint;
  TGIFProgress OnProgress;
  std::function<void(const TGIFImage* sender)> OnChange;

 private:
  friend class TGIFPainter;

  mutable bool drawing_ = false;
  mutable bool resolvingPalette_ = false;
  TGIFImageList frameList_;
  TGIFHeader header_;
  mutable std::optional<Palette> paletteCache_;
  mutable std::mutex painterLock_;
  std::vector<TGIFPainter*> painterList_;
  TGIFDrawOptions renderFlags_ = kDefaultRenderFlags;
  mutable std::unique_ptr<Bitmap> renderBitmap_;
  TGIFPainter* drawPainter_ = nullptr;
};

}  // namespace qx
