// One frame: descriptor and pixels, copying, filling from a picture, rendering back to a
// bitmap, drawing and writing.
#include "gif/GIFSubImage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "gif/GIFColorLookup.h"
#include "gif/GIFDIB.h"
#include "gif/GIFDitherEngine.h"
#include "gif/GIFPalettes.h"
#include "gif/GIFPixelScan.h"
#include "gif/GIFReduction.h"
#include "gif/GIFWriter.h"
#include "platform/ByteWriter.h"
#include "platform/Canvas.h"
#include "platform/Numerics.h"
#include "platform/Picture.h"
#include "platform/Stream.h"

namespace qx {

namespace {

// Rows between two progress reports: a frame of 100 rows reports after rows 32, 64 and 96.
constexpr int kProgressRows = 32;

// Sets a flag for the lifetime of the guard.
class FlagGuard {
 public:
  // The destructor clears the flag on an exception too. It sets false and does not restore the
  // earlier value, so two guards on one flag must not be nested.
  explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagGuard() { flag_ = false; }

 private:
  bool& flag_;
};

// The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1, shifted right by 5.
bool MaskBit(const Bitmap& mask, int x, int y) {
  return (mask.ScanLine(y)[x >> 3] >> (7 - (x & 7))) & 1;
}

// The transparent index of a frame: that of its control block, or of the first graphic
// control extension with the transparent flag; -1 when none.
int TransparentIndex(const TGIFSubImage& frame) {
  // The frame's own flag is the master switch: with it off, a control extension that names an
  // index has no effect.
  if (!frame.IsTransparent()) return -1;
  const TGIFGraphicControlExtension* gce = frame.ControlBlock();
  if (gce && gce->TransparentColorFlag()) return gce->TransparentColorIndex();
  for (int i = 0; i < frame.ExtensionList().Count(); ++i) {
    auto* e = dynamic_cast<const TGIFGraphicControlExtension*>(frame.ExtensionList().ItemAt(i));
    if (e && e->TransparentColorFlag()) return e->TransparentColorIndex();
  }
  return -1;
}

// Whether every colour the pixels use, apart from the transparent one (which passes on no
// error), is a colour of the cube, so that dithering to the cube changes nothing.
bool CubeColour(const TGIFColor& c) { return c.Red % 51 == 0 && c.Green % 51 == 0 && c.Blue % 51 == 0; }

bool CubeExact(const std::array<TGIFColor, 256>& table, const std::array<bool, 256>& used, int transparent) {
  for (std::size_t p = 0; p < 256; ++p) {
    // Entries no pixel uses are skipped, so a stray colour in an unused part of the table does not
    // force the slower dithering.
    if (!used[p] || int(p) == transparent) continue;
    if (!CubeColour(table[p])) return false;
  }
  return true;
}

}  // namespace

// Descriptor and pixels -------------------------------------------------------------------

TGIFSubImage::TGIFSubImage(TGIFImage* image) : TGIFItem(image), localColors_(this), extensionList_(this) {}

// Detaching keeps the image's frame list from holding a pointer to a dead frame. The extensions
// are cleared here, while the frame's other members still exist.
TGIFSubImage::~TGIFSubImage() {
  if (image_) image_->FrameList().Detach(this);
  extensionList_.Clear();
}

void TGIFSubImage::SetInterlaced(bool interlaced) {
  if (interlaced)
    descriptor_.PackedFields |= idInterlaced;
  else
    descriptor_.PackedFields &= std::uint8_t(~idInterlaced);
}

void TGIFSubImage::SetBounds(int left, int top, int width, int height) { Resize(left, top, width, height, true); }

// Moves or resizes the frame. With zero false the new pixels are indeterminate, and the caller has
// to fill every one of them before they are read.
void TGIFSubImage::Resize(int left, int top, int width, int height, bool zero) {
  // The far edge is limited too, not just the size: left 65000 with width 600 reaches 65600 and is
  // refused. Nothing has been changed at this point.
  if (left < 0 || top < 0 || width < 0 || height < 0 || left + width > 0xFFFF || top + height > 0xFFFF)
    throw GIFException(gifmsg::BadDimension);
  descriptor_.Left = std::uint16_t(left);
  descriptor_.Top = std::uint16_t(top);
  // A call that keeps the size only moves the frame: pixels, caches and the noData flag survive. A
  // new size discards the old pixels rather than cropping them.
  if (width != Width() || height != Height()) {
    renderCache_.reset();
    previousRender_.reset();
    transparencyMask_.reset();
    maskWanted_ = true;
    descriptor_.Width = std::uint16_t(width);
    descriptor_.Height = std::uint16_t(height);
    // Widened before multiplying, since 65535 x 65535 is more than a 32-bit int holds.
    pixelCount_ = std::size_t(width) * std::size_t(height);
    pixels_ = !pixelCount_ ? nullptr
              : zero       ? std::make_shared<std::uint8_t[]>(pixelCount_)
                           : std::make_shared_for_overwrite<std::uint8_t[]>(pixelCount_);
    pixelsHandedOut_ = false;
    noData_ = false;
  }
  if (!image_) return;
  TGIFHeader& header = image_->ScreenHeader();
  bool warned = false;
  // The logical screen grows to cover the frame. With a screen 100 wide, left 80 and width 50
  // widen it to 130 with a warning; a screen of width 0 has not been set yet and grows silently.
  if (left + width > header.Width()) {
    if (header.Width() != 0) {
      Warning(1, gifmsg::ImageWidthTooSmall);
      warned = true;
    }
    header.SetWidth(left + width);
  }
  if (top + height > header.Height()) {
    if (header.Height() != 0) {
      Warning(1, gifmsg::ImageHeightTooSmall);
      warned = true;
    }
    header.SetHeight(top + height);
  }
  if (warned) Warning(1, gifmsg::ScreenBadSize);
}

bool TGIFSubImage::IsEmpty() const { return pixelCount_ == 0 || Width() == 0 || Height() == 0; }

// RenderBitmap returns an existing cache before it looks at this flag, so the cache has to go
// whenever the flag changes.
void TGIFSubImage::SetNoData(bool noData) {
  if (noData == noData_) return;
  noData_ = noData;
  FreeCaches();
  transparencyMask_.reset();
  maskWanted_ = true;
}

// Copy on write: call this before changing a pixel, because Assign lets frames share one buffer. A
// sole owner gets its buffer back uncopied. The frame counts as having data from here on, even if
// the caller then writes nothing.
std::uint8_t* TGIFSubImage::OwnPixels() {
  noData_ = false;
  if (pixels_.use_count() > 1) {
    auto own = std::make_shared_for_overwrite<std::uint8_t[]>(pixelCount_);
    std::memcpy(own.get(), pixels_.get(), pixelCount_);
    pixels_ = std::move(own);
  }
  return pixels_.get();
}

std::uint8_t* TGIFSubImage::Pixels() {
  if (pixelCount_ == 0) return nullptr;
  std::uint8_t* pixels = OwnPixels();
  // From now on Assign copies this buffer instead of sharing it, as the pointer may be written
  // through at any later time. The writes are not seen here, so a rendering made before them stays
  // until FreeCaches is called.
  pixelsHandedOut_ = true;
  return pixels;
}

// Emptiness is tested first, since an empty frame has no valid row and deserves the clearer error.
const std::uint8_t* TGIFSubImage::Scanline(int y) const {
  if (pixelCount_ == 0) throw GIFException(gifmsg::ImageEmpty);
  if (y < 0 || y >= Height()) throw GIFException(gifmsg::BadPixelCoordinates);
  return pixels_.get() + std::size_t(y) * std::size_t(Width());
}

// The row is checked before Pixels is called, so a bad y neither copies a shared buffer nor marks
// the pixels as handed out.
std::uint8_t* TGIFSubImage::Scanline(int y) {
  std::as_const(*this).Scanline(y);  // the checks
  return Pixels() + std::size_t(y) * std::size_t(Width());
}

std::uint8_t TGIFSubImage::Pixel(int x, int y) const {
  const std::uint8_t* row = Scanline(y);
  if (x < 0 || x >= Width()) throw GIFException(gifmsg::BadPixelCoordinates);
  return row[x];
}

void TGIFSubImage::SetPixel(int x, int y, std::uint8_t index) {
  std::as_const(*this).Scanline(y);  // the checks
  if (x < 0 || x >= Width()) throw GIFException(gifmsg::BadPixelCoordinates);
  // OwnPixels rather than Pixels: no pointer leaves the class, so later copies of the frame can
  // still share its buffer.
  OwnPixels()[std::size_t(y) * std::size_t(Width()) + std::size_t(x)] = index;
  FreeCaches();
}

// A local table with entries wins over the global one. A frame without an image falls back on its
// local table even when that is empty, so callers must allow for a count of 0.
TGIFColorMap& TGIFSubImage::ActiveColorMap() {
  if (localColors_.Count() > 0 || !image_) return localColors_;
  return image_->GlobalColorMap();
}

const TGIFColorMap& TGIFSubImage::ActiveColorMap() const {
  return const_cast<TGIFSubImage*>(this)->ActiveColorMap();
}

int TGIFSubImage::BitsPerPixel() const {
  if (localColors_.Count() > 0 || !image_) return localColors_.BitsPerPixel();
  return image_->BitsPerPixel();
}

// Both the sort flag of a local table and extension blocks came with 89a, so either of them calls
// for the newer version.
TGIFVersion TGIFSubImage::Version() const {
  return (localColors_.Sorted() || extensionList_.Count() > 0) ? gv89a : gv87a;
}

// The position in the descriptor is kept, and AssignBitmap relies on that: it clears the frame and
// then resizes it at the old Left and Top.
void TGIFSubImage::Clear() {
  extensionList_.Clear();
  localColors_.Clear();
  pixels_.reset();
  pixelCount_ = 0;
  pixelsHandedOut_ = false;
  noData_ = false;
  descriptor_.Width = descriptor_.Height = 0;
  isTransparent_ = false;
  controlBlock_ = nullptr;
  renderCache_.reset();
  previousRender_.reset();
  transparencyMask_.reset();
  maskWanted_ = true;
  paletteCache_.reset();
}

// The transparency mask is not dropped with these; it is rebuilt only once maskWanted_ has been
// set again.
void TGIFSubImage::FreeCaches() {
  renderCache_.reset();
  previousRender_.reset();
  paletteCache_.reset();
}

void TGIFSubImage::RenderFlagsChanged() {
  // The old rendering is set aside instead of freed: Render hands it out again if the new flags
  // lead to the same picture. Without a current rendering, one set aside earlier is kept, so
  // several flag changes in a row still leave a candidate.
  if (renderCache_) previousRender_ = std::move(renderCache_);
  paletteCache_.reset();
}

void TGIFSubImage::ColorsChanged() {
  paletteCache_.reset();
  previousRender_.reset();
  // While importing_ is set the changes come from ImportBitmap filling the table, and the cache
  // stays. A true-colour cache also stays, as it holds colours rather than indices into a palette.
  if (!importing_ && renderCache_ && IsPalettised(renderCache_->GetPixelFormat())) renderCache_.reset();
}

void TGIFSubImage::SetRenderCache(std::unique_ptr<Bitmap> bitmap) { renderCache_ = std::move(bitmap); }

void TGIFSubImage::Assign(const TGIFSubImage& source) {
  // Without this test Clear would wipe the source before it is read.
  if (&source == this) return;
  Clear();
  if (source.IsEmpty()) return;
  // Copied whole, without going through Resize, so the pixels can be shared and the image's screen
  // is not grown here.
  descriptor_ = source.descriptor_;
  isTransparent_ = source.isTransparent_;
  // The pixels are shared until one of the two frames writes; a source that has handed
  // out a writable pointer may still be written through it, so it is copied.
  pixelCount_ = source.pixelCount_;
  if (source.pixelsHandedOut_) {
    pixels_ = std::make_shared_for_overwrite<std::uint8_t[]>(pixelCount_);
    std::memcpy(pixels_.get(), source.pixels_.get(), pixelCount_);
  } else {
    pixels_ = source.pixels_;
  }
  noData_ = source.noData_;
  localColors_.Assign(source.localColors_);
  if (source.extensionList_.Count() > 0) {
    // Each copy is made by the extension reader from the source's bytes.
    MemoryStream bytes;
    for (int i = 0; i < source.extensionList_.Count(); ++i) source.extensionList_.ItemAt(i)->SaveToStream(bytes);
    // Writing left the stream at its end; reading has to start from the first block.
    bytes.Seek(0, SeekOrigin::Begin);
    extensionList_.LoadFromStream(bytes);
  }
  renderCache_ = source.renderCache_;  // never changed once made: shared
}

void TGIFSubImage::Assign(const Picture& source) {
  if (source.Graphic())
    Assign(*source.Graphic());
  else
    Clear();
}

void TGIFSubImage::LoadFromStream(Stream& stream) { extensionList_.LoadFromStream(stream); }

// Filling ---------------------------------------------------------------------------------

void TGIFSubImage::Assign(const TGraphic& source) {
  // A bitmap gives its pixels directly. Any other graphic can only be asked to draw itself, which
  // is what the rest of this method does.
  if (auto* bitmap = dynamic_cast<const Bitmap*>(&source)) {
    AssignBitmap(*bitmap, nullptr);
    return;
  }
  const int width = source.Width(), height = source.Height();
  if (width <= 0 || height <= 0) {
    Clear();
    return;
  }
  // Drawn at its own size on black; the pixels that differ when drawn on white are its
  // transparent ones.
  Bitmap onBlack(width, height, PixelFormat::pf24bit);
  Bitmap onWhite(width, height, PixelFormat::pf24bit);
  {
    // The inner block ends both canvases before the rows they drew on are read.
    Canvas black(onBlack);
    source.Draw(black, {0, 0, width, height});
    Canvas white(onWhite);
    white.BrushColor = clWhite;
    white.FillRect({0, 0, width, height});
    source.Draw(white, {0, 0, width, height});
  }
  Bitmap mask(width, height, PixelFormat::pf1bit);
  bool any = false;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* a = onBlack.ScanLine(y);
    const std::uint8_t* b = onWhite.ScanLine(y);
    std::uint8_t* m = mask.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      // An opaque pixel hides the background and comes out the same twice. A half-covered red one
      // gives about (127, 0, 0) on black and (255, 127, 127) on white; it differs, so partial
      // cover becomes full transparency.
      if (std::memcmp(a + 3 * x, b + 3 * x, 3) != 0) {
        m[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
        any = true;
      }
    }
  }
  // Passing no mask for a fully opaque graphic saves a colour table entry and a control extension.
  AssignBitmap(onBlack, any ? &mask : nullptr);
}

// Replaces the frame's contents with the bitmap: reduce it to a palette if it has none, import
// indices and colours, then keep the reduced bitmap as the rendering, so the first drawing need
// not call Render.
void TGIFSubImage::AssignBitmap(const Bitmap& bitmap, const Bitmap* mask) {
  Clear();
  if (bitmap.Empty()) return;
  // Every pixel comes from the import below (zeroed again should it fail).
  Resize(Left(), Top(), bitmap.Width(), bitmap.Height(), false);

  PixelFormat format = bitmap.GetPixelFormat();
  std::unique_ptr<Bitmap> cache;
  if (IsPalettised(format)) {
    cache = std::make_unique<Bitmap>(bitmap);
  } else {
    // A frame outside an image has no settings to follow and uses the fixed cube with nearest
    // colours.
    const TGIFPaletteMode mode = image_ ? image_->PaletteMode : pmNetscape;
    const TDitherKind dither = image_ ? image_->DitherKind : dkNearest;
    const int bits = image_ ? image_->QuantizeBits : 8;
    std::unique_ptr<Bitmap> reduced = ReducePicture(bitmap, mode, dither, bits);
    // An empty bitmap is how ReducePicture reports a mode or dither kind it cannot serve.
    if (reduced->Empty()) throw GIFException(gifmsg::InvalidReduction);
    cache = std::move(reduced);
  }

  if (image_) image_->Progress(this, psStarting, 0, gifmsg::Converting);
  bool imported = false;
  try {
    ImportBitmap(*cache);
    imported = true;
    // The cache is stored before the mask is applied, because ApplyTransparencyMask frees it once
    // it changes pixels. Stored afterwards, it would show the frame as it was before the mask.
    renderCache_ = std::move(cache);
    if (mask) ApplyTransparencyMask(*mask);
  } catch (...) {
    // The buffer was allocated without being cleared, so a half-finished import would leave
    // indeterminate pixels. Once the import is complete, a failure in the mask step keeps them.
    if (!imported) std::memset(pixels_.get(), 0, pixelCount_);
    if (image_) image_->Progress(this, psEnding, 0, gifmsg::Converting);
    throw;
  }
  if (image_) image_->Progress(this, psEnding, 100, gifmsg::Converting);
}

// Fills pixels and local table from the bitmap. The frame must already have the bitmap's size,
// since the loops run over the frame's width and height.
void TGIFSubImage::ImportBitmap(Bitmap& rendered) {
  FlagGuard importing(importing_);
  PixelFormat format = rendered.GetPixelFormat();
  // Formats with 1, 4 or 8 bits hand over their indices and palette as they are; the rest are read
  // as 24 bits and their colours collected into the table.
  if (format != PixelFormat::pf1bit && format != PixelFormat::pf4bit && format != PixelFormat::pf8bit)
    format = PixelFormat::pf24bit;
  TDIBReader reader(rendered, format);
  const Bitmap& rows = reader.GetBitmap();
  const int width = Width(), height = Height();
  std::uint8_t* pixels = OwnPixels();

  if (format != PixelFormat::pf24bit) localColors_.ImportPalette(rows.GetPalette());

  struct CacheEntry {
    std::uint32_t color;
    int index;
  };
  CacheEntry cache[8];
  // A colour fills only the low 24 bits, so this start value matches no pixel.
  for (auto& c : cache) c = {0xFFFFFFFFu, 0};
  int lastHit = 0;

  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = reader.Row(y);
    std::uint8_t* out = pixels + std::size_t(y) * std::size_t(width);
    switch (format) {
      case PixelFormat::pf8bit:
        std::memcpy(out, in, std::size_t(width));
        break;
      case PixelFormat::pf4bit:
        // Even columns take the high half of the byte: 0x3A gives 3, then 10.
        for (int x = 0; x < width; ++x) out[x] = std::uint8_t((x & 1) ? (in[x >> 1] & 0x0F) : (in[x >> 1] >> 4));
        break;
      case PixelFormat::pf1bit:
        for (int x = 0; x < width; ++x) out[x] = std::uint8_t((in[x >> 3] >> (7 - (x & 7))) & 1);
        break;
      default:
        for (int x = 0; x < width; ++x, in += 3) {
          // Collected as blue, green, red; swapped into GIF order at the end.
          const std::uint32_t color = std::uint32_t(in[0]) | (std::uint32_t(in[1]) << 8) | (std::uint32_t(in[2]) << 16);
          // The eight most recent slots save a table search for repeated colours. The walk starts
          // at the last hit and goes backwards, so from slot 2 it tries 2, 1, 0, 7, 6, 5, 4 and 3.
          int slot = lastHit;
          bool hit = false;
          for (int n = 0; n < 8; ++n) {
            if (cache[slot].color == color) {
              hit = true;
              break;
            }
            slot = (slot + 7) & 7;
          }
          if (!hit) {
            // The slot replaced is the one the walk reaches last: after a hit in slot 2 that is
            // slot 3.
            slot = (lastHit + 1) & 7;
            cache[slot] = {color, localColors_.AddUnique(color)};
          }
          lastHit = slot;
          out[x] = std::uint8_t(cache[slot].index);
        }
        break;
    }
    if (image_ && (y + 1) % kProgressRows == 0)
      image_->Progress(this, psRunning, MulDiv(y + 1, 100, height), gifmsg::Converting);
  }
  // Done once after the last row. Swapping earlier would make AddUnique compare new colours with
  // entries in the other byte order.
  if (format == PixelFormat::pf24bit) localColors_.SwapRedBlue();
}

void TGIFSubImage::ApplyTransparencyMask(const Bitmap& mask) {
  localColors_.Optimize();
  const int count = localColors_.Count();
  // Transparency needs an index of its own. When the table is still full after Optimize there is
  // none to spare, and the picture stays opaque.
  if (count == 0 || count == TGIFColorMap::kMaxColors) return;
  // Added as a separate entry even if black is already there; sharing that entry would make the
  // visible black pixels transparent too.
  const int t = localColors_.Add(clBlack);
  bool any = false;
  std::uint8_t* pixels = OwnPixels();
  for (int y = 0; y < Height(); ++y) {
    std::uint8_t* row = pixels + std::size_t(y) * std::size_t(Width());
    for (int x = 0; x < Width(); ++x)
      if (MaskBit(mask, x, y)) {
        row[x] = std::uint8_t(t);
        any = true;
      }
  }
  // The mask marked nothing, so the entry is taken back and no control extension is added.
  if (!any) {
    localColors_.Delete(t);
    return;
  }
  FreeCaches();
  auto gce = std::make_unique<TGIFGraphicControlExtension>(this);
  // Flag and index are set before the extension joins the list, which thus never holds it half
  // filled.
  gce->SetTransparentColorFlag(true);
  gce->SetTransparentColorIndex(t);
  extensionList_.Append(std::move(gce));
}

// Rendering -------------------------------------------------------------------------------

Palette TGIFSubImage::FramePalette() {
  // An indexed rendering brings its own palette, and its indices mean nothing in another one, so
  // it comes before the tables.
  if (renderCache_ && IsPalettised(renderCache_->GetPixelFormat())) return renderCache_->GetPalette();
  if (paletteCache_) return *paletteCache_;
  if (image_ && image_->DoDither()) {
    paletteCache_ = NetscapePalette();
  } else if (localColors_.Count() > 0) {
    paletteCache_ = localColors_.ExportPalette();
  } else if (image_) {
    return image_->GetPalette();
  }
  return paletteCache_ ? *paletteCache_ : Palette{};
}

void TGIFSubImage::BuildTransparencyMask() {
  if (!maskWanted_) return;
  // Cleared before the scan: a frame that turns out to have no transparent pixel keeps a null mask
  // and is not scanned again on each drawing.
  maskWanted_ = false;
  const int t = TransparentIndex(*this);
  if (t < 0 || IsEmpty()) return;
  auto mask = std::make_unique<Bitmap>(Width(), Height(), PixelFormat::pf1bit);
  bool any = false;
  for (int y = 0; y < Height(); ++y) {
    const std::uint8_t* row = pixels_.get() + std::size_t(y) * std::size_t(Width());
    std::uint8_t* m = mask->ScanLine(y);
    for (int x = 0; x < Width(); ++x)
      if (row[x] == t) {
        m[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
        any = true;
      }
  }
  // With no pixel marked the mask stays null, which lets DrawFrame take its unmasked path.
  if (any) transparencyMask_ = std::move(mask);
}

// Makes the indexed picture in one of three ways: copying the indices, translating them through
// map, or diffusing errors over the cube. It prefers the cheapest that gives the right result, and
// may return the rendering set aside by RenderFlagsChanged.
std::shared_ptr<const Bitmap> TGIFSubImage::Render() {
  const int width = Width(), height = Height();
  const bool dither = image_ && image_->DoDither();
  const Palette palette = FramePalette();
  // Moved out, so the old rendering is released at the end of this call unless it is the one
  // returned.
  std::shared_ptr<const Bitmap> previous = std::move(previousRender_);
  if (isTransparent_) BuildTransparencyMask();
  const int transparent = TransparentIndex(*this);
  auto progress = [&](int y) {
    if (image_ && (y + 1) % kProgressRows == 0)
      image_->Progress(this, psRunning, MulDiv(y + 1, 100, height), gifmsg::Rendering);
  };

  // Plain rendering copies the indices; dithering to the cube maps each index to the cube
  // index of its colour when no pixel has an error to pass on.
  std::array<std::uint8_t, 256> map;
  bool mapped = true;
  bool identity = true;  // map leaves every index the pixels use as it is
  bool outside = false;
  std::array<TGIFColor, 256> table;
  if (!dither) {
    for (std::size_t p = 0; p < 256; ++p) map[p] = std::uint8_t(p);
  } else {
    // Colours of the active table; an index past its end takes entry 0 (one warning).
    TGIFColorMap& colors = ActiveColorMap();
    if (colors.Count() == 0) throw GIFException(gifmsg::NoColorTable);
    for (int i = 0; i < 256; ++i) table[std::size_t(i)] = colors.Entry(i < colors.Count() ? i : 0);
    TNetscapeColorLookup lookup;
    for (std::size_t p = 0; p < 256; ++p) {
      int r, g, b;
      map[p] = std::uint8_t(lookup.Lookup(table[p].Red, table[p].Green, table[p].Blue, r, g, b));
    }
    // The leading entries that are cube colours (or transparent) mapped to themselves: when
    // every pixel lies among them, the pixels need not be looked at one by one.
    int leading = 0;
    // A table holding the 216 cube colours in the cube's order gives leading = 216. If the pixels
    // all lie below that, mapped and identity keep their starting value of true and the indices
    // are copied.
    while (leading < colors.Count() && map[std::size_t(leading)] == leading &&
           (leading == transparent || CubeColour(table[std::size_t(leading)])))
      ++leading;
    const std::uint8_t* end = pixels_.get() + pixelCount_;
    // Some pixel lies past the leading entries, so the indices in use are collected and the
    // decisions rest on those alone.
    if (leading == 0 || FirstPastTable(pixels_.get(), end, leading) != end) {
      std::array<bool, 256> used{};
      for (std::size_t i = 0; i < pixelCount_; ++i) used[pixels_[i]] = true;
      // With a table of 16 colours, a pixel of index 20 sets this; it is drawn in the colour of
      // entry 0.
      for (int p = colors.Count(); p < 256; ++p) outside = outside || used[std::size_t(p)];
      // A single visible colour off the cube rules out mapping, since its error has to be spread
      // over the neighbours.
      mapped = CubeExact(table, used, transparent);
      for (std::size_t p = 0; p < 256 && mapped; ++p) identity = identity && (!used[p] || map[p] == p);
    }
  }

  // Only a mapped result can be compared this way; a dithered pixel depends on its neighbours and
  // not on its index alone. Progress and the warning are still given, so a reused rendering looks
  // like a fresh one to the outside.
  if (mapped && previous && SameRendering(*previous, palette, identity ? nullptr : &map)) {
    // The rendering discarded by the last change of the render flags is this one.
    for (int y = 0; y < height; ++y) progress(y);
    if (outside) Warning(1, gifmsg::InvalidColorIndex);
    return previous;
  }

  auto bitmap = std::make_unique<Bitmap>(0, 0);
  TDIBWriter writer(*bitmap, palette, height, width, PixelFormat::pf8bit, mapped);
  if (mapped) {
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* in = pixels_.get() + std::size_t(y) * std::size_t(width);
      std::uint8_t* out = writer.Row(y);
      if (identity)
        std::memcpy(out, in, std::size_t(width));
      else
        for (int x = 0; x < width; ++x) out[x] = map[in[x]];
      progress(y);
    }
  } else {
    TNetscapeColorLookup lookup;
    TFloydSteinbergDitherer ditherer(lookup, width);
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* in = pixels_.get() + std::size_t(y) * std::size_t(width);
      std::uint8_t* out = writer.Row(y);
      // The ditherer decides which column comes next, and a column outside the row ends it. The
      // loop therefore makes no assumption about the direction.
      for (int x = ditherer.Column(); x >= 0 && x < width; x = ditherer.Column()) {
        const int p = in[x];
        const TGIFColor& c = table[std::size_t(p)];
        // A transparent pixel takes the nearest cube colour and is skipped by the ditherer, so
        // that a colour nobody sees passes no error to visible pixels.
        if (p == transparent) {
          int r, g, b;
          out[x] = std::uint8_t(lookup.Lookup(c.Red, c.Green, c.Blue, r, g, b));
          ditherer.Skip();
        } else {
          out[x] = std::uint8_t(ditherer.Dither(c.Red, c.Green, c.Blue));
        }
      }
      ditherer.NextLine();
      progress(y);
    }
  }
  if (outside) Warning(1, gifmsg::InvalidColorIndex);
  writer.Finish();
  return bitmap;
}

// True when the bitmap is byte for byte what mapping this frame would write: format, size, colour
// table, rows and row padding. A null map stands for indices copied unchanged.
bool TGIFSubImage::SameRendering(const Bitmap& bitmap, const Palette& palette,
                                 const std::array<std::uint8_t, 256>* map) const {
  const int width = Width(), height = Height();
  if (bitmap.GetPixelFormat() != PixelFormat::pf8bit || bitmap.Width() != width || bitmap.Height() != height)
    return false;
  // The colour table as the DIB writer makes it: the palette's entries, then zeros.
  const Palette& have = bitmap.GetPalette();
  const std::size_t n = std::min<std::size_t>(palette.size(), 256);
  // A palette of 16 colours must match the first 16 of the 256 entries, and the other 240 must be
  // zero.
  if (have.size() != 256 || !std::equal(palette.begin(), palette.begin() + std::ptrdiff_t(n), have.begin()) ||
      std::any_of(have.begin() + std::ptrdiff_t(n), have.end(), [](TColor c) { return c != 0; }))
    return false;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = pixels_.get() + std::size_t(y) * std::size_t(width);
    const std::uint8_t* row = bitmap.ScanLine(y);
    bool same = true;
    if (map)
      for (int x = 0; x < width; ++x) same &= row[x] == (*map)[in[x]];
    else
      same = std::memcmp(row, in, std::size_t(width)) == 0;
    // The bytes between width and stride count as well: a row of 10 pixels in a stride of 12 needs
    // zeros at 10 and 11.
    for (int x = width; x < bitmap.Stride(); ++x) same &= row[x] == 0;
    if (!same) return false;
  }
  return true;
}

const Bitmap* TGIFSubImage::RenderBitmap() {
  // Held for the whole rendering, so a second thread waits and then receives the finished cache
  // instead of rendering again.
  std::lock_guard lock(renderLock_);
  if (renderCache_) return renderCache_.get();
  // Callers must accept null: an empty frame, one without data and an aborted rendering have no
  // picture.
  if (IsEmpty() || noData_) return nullptr;
  if (image_) image_->Progress(this, psStarting, 0, gifmsg::Rendering);
  try {
    renderCache_ = Render();
  } catch (const EGIFAbort&) {
    // An abort is not passed on as an error. The cache stays empty, so the next call starts the
    // rendering anew.
    renderCache_.reset();
    if (image_) image_->Progress(this, psEnding, 0, gifmsg::Rendering);
    return nullptr;
  } catch (...) {
    if (image_) image_->Progress(this, psEnding, 0, gifmsg::Rendering);
    throw;
  }
  if (image_) image_->Progress(this, psEnding, 100, gifmsg::Rendering);
  // The frame keeps ownership; the pointer holds only until the cache is dropped or replaced.
  return renderCache_.get();
}

// Drawing ---------------------------------------------------------------------------------

void CopyStretched(const Bitmap& source, const TRect& sourceRect, Bitmap& target, const TRect& targetRect,
                   const TRect* clip, const Bitmap* mask) {
  // Kept in 64 bits because the row mapping multiplies an offset by a height: 60000 x 60000 does
  // not fit in an int.
  const std::int64_t sw = sourceRect.Width(), sh = sourceRect.Height();
  const std::int64_t tw = targetRect.Width(), th = targetRect.Height();
  if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0 || source.Empty()) return;
  int x0 = std::max(targetRect.Left, 0), x1 = std::min(targetRect.Right, target.Width());
  int y0 = std::max(targetRect.Top, 0), y1 = std::min(targetRect.Bottom, target.Height());
  if (clip) {
    x0 = std::max(x0, clip->Left), x1 = std::min(x1, clip->Right);
    y0 = std::max(y0, clip->Top), y1 = std::min(y1, clip->Bottom);
  }
  if (x0 >= x1 || y0 >= y1) return;
  // The source column of each target column is worked out once and reused for every row.
  const std::vector<std::int64_t> columns = StretchSources(x0, x1, targetRect.Left, tw, sourceRect.Left, sw);
  std::vector<TColor> in(std::size_t(source.Width()));
  std::vector<TColor> out(std::size_t(target.Width()));
  // Rows the copy covers whole need not be read from the target first.
  const bool wholeRows = !mask && x0 == 0 && x1 == target.Width() && columns.front() >= 0 &&
                         columns.back() < source.Width();
  std::int64_t rowRead = -1;
  for (int y = y0; y < y1; ++y) {
    // Nearest source row, rounded down: 10 rows drawn on 4 take rows 0, 2, 5 and 7.
    const std::int64_t sy = sourceRect.Top + (y - targetRect.Top) * sh / th;
    if (sy < 0 || sy >= source.Height()) continue;
    // Enlarging repeats source rows, which are then read once. When a bitmap is copied onto itself
    // the row is read again, since writing may have changed it.
    if (sy != rowRead || &source == &target) source.ReadRow(int(sy), in.data()), rowRead = sy;
    // Reading the target row first lets masked pixels and those outside the copied columns be
    // written back unchanged.
    if (!wholeRows) target.ReadRow(y, out.data());
    if (!mask) {
      for (int x = x0; x < x1; ++x) {
        const std::int64_t sx = columns[std::size_t(x - x0)];
        if (sx >= 0 && sx < source.Width()) out[std::size_t(x)] = in[std::size_t(sx)];
      }
    } else {
      for (int x = x0; x < x1; ++x) {
        const std::int64_t sx = columns[std::size_t(x - x0)];
        // The mask is looked up at the source position, so it is stretched exactly as the picture
        // is.
        if (sx < 0 || sx >= source.Width() || MaskBit(*mask, int(sx), int(sy))) continue;
        out[std::size_t(x)] = in[std::size_t(sx)];
      }
    }
    target.WriteRow(y, out.data());
  }
}

// Scales both edges rather than the width, so frames that touch on the screen share an edge here
// too. On a screen 200 wide shown in 100, left 50 and width 100 run from 25 to 75.
TRect TGIFSubImage::MappedBounds(const TRect& rect) const {
  const int screenW = image_ ? image_->Width() : 0, screenH = image_ ? image_->Height() : 0;
  if (screenW <= 0 || screenH <= 0) return rect;
  return {rect.Left + MulDiv(Left(), rect.Width(), screenW), rect.Top + MulDiv(Top(), rect.Height(), screenH),
          rect.Left + MulDiv(Left() + Width(), rect.Width(), screenW),
          rect.Top + MulDiv(Top() + Height(), rect.Height(), screenH)};
}

void TGIFSubImage::DrawFrame(Canvas& canvas, const TRect& rect, bool tile, bool transparent) {
  const Bitmap* bitmap = RenderBitmap();
  if (!bitmap || !image_) return;
  if (transparent && isTransparent_) BuildTransparencyMask();
  const Bitmap* mask = (transparent && isTransparent_) ? transparencyMask_.get() : nullptr;
  const int screenW = image_->Width(), screenH = image_->Height();
  // These are the steps of the tiling loops below; a step of 0 would never reach the end of rect.
  if (screenW <= 0 || screenH <= 0) return;
  if (!tile) {
    const TRect dest = MappedBounds(rect);
    if (mask)
      CopyStretched(*bitmap, {0, 0, Width(), Height()}, canvas.Target(), dest, &rect, mask);
    else
      canvas.StretchDraw(dest, *bitmap);
    return;
  }
  // Tiles are whole screens at their own size, with the frame at its offset in each. In a rect 250
  // wide with a screen of 100 they start at 0, 100 and 200, and the clip cuts the last one.
  for (int oy = rect.Top; oy < rect.Bottom; oy += screenH)
    for (int ox = rect.Left; ox < rect.Right; ox += screenW) {
      TRect dest{ox + Left(), oy + Top(), ox + Left() + Width(), oy + Top() + Height()};
      CopyStretched(*bitmap, {0, 0, Width(), Height()}, canvas.Target(), dest, &rect, mask);
    }
}

// Writing ---------------------------------------------------------------------------------

void TGIFSubImage::SaveToStream(Stream& stream) {
  extensionList_.SaveToStream(stream);
  // An empty frame is written too (its code stream holds the end code alone): without its
  // descriptor its extensions would be read as the next image's.

  if (localColors_.Count() > 0) {
    // The size field holds the bits less one: 16 colours need 4 bits and are stored as 3.
    descriptor_.PackedFields = std::uint8_t(idLocalColorTable | (localColors_.Sorted() ? idSort : 0) |
                                            ((localColors_.BitsPerPixel() - 1) & idColorTableSize));
  } else {
    // Without a local table its size and sort bits must go, or a reader would expect entries that
    // are not written.
    descriptor_.PackedFields &= std::uint8_t(idInterlaced | idReserved);
  }
  // Interlaced, as passed to the encoder below, reads these same fields, so the order of the rows
  // agrees with the flag in the stream.
  const TImageDescriptor& d = descriptor_;
  ByteWriter bytes;
  bytes.U8(d.Separator).U16(std::uint16_t(d.Left)).U16(std::uint16_t(d.Top));
  bytes.U16(std::uint16_t(d.Width)).U16(std::uint16_t(d.Height)).U8(d.PackedFields);
  stream.WriteBuffer(bytes.Data().data(), bytes.Size());

  int bits;
  int colors;
  if (localColors_.Count() > 0) {
    // The table has to come straight after the descriptor and before the codes, where a reader
    // expects it.
    localColors_.SaveToStream(stream);
    bits = localColors_.BitsPerPixel();
    colors = localColors_.Count();
  } else {
    // The pixels refer to the global table here, so its depth sets the number of colours: 4 bits
    // give 16.
    bits = image_ ? image_->BitsPerPixel() : 0;
    colors = 1 << bits;
  }
  std::unique_ptr<TGIFEncoder> encoder;
  if (image_ && image_->Encoding == enRLE)
    encoder = std::make_unique<TRLEEncoder>(image_);
  else
    encoder = std::make_unique<TLZWEncoder>(image_);
  // A frame without data keeps none: its code stream is the end code alone, as it was read.
  encoder->Encode(stream, bits, colors, noData_ ? nullptr : pixels_.get(), Interlaced(), Height(), Width());
}

}  // namespace qx
