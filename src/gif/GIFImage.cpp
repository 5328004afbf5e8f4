#include "gif/GIFImage.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "gif/GIFMessages.h"
#include "gif/GIFReader.h"
#include "gif/GIFReduction.h"
#include "platform/Canvas.h"
#include "platform/Numerics.h"
#include "platform/PlatformMessages.h"
#include "platform/Picture.h"
#include "platform/Stream.h"

namespace qx {

// Items ---------------------------------------------------------------------------------

void TGIFItem::ReportWarning(const void* sender, int severity, const std::string& message) {
  if (image_) image_->ReportWarning(sender, severity, message);
}

void TGIFItem::LoadFromStream(Stream&) { throw GIFException(gifmsg::InvalidStream); }

void TGIFItem::SaveToFile(const std::string& path) {
  FileStream f(path, FileStream::Mode::Create);
  SaveToStream(f);
  f.Close();
}

void TGIFItem::LoadFromFile(const std::string& path) {
  FileStream f(path, FileStream::Mode::Read);
  LoadFromStream(f);
}

// Lists ---------------------------------------------------------------------------------

TGIFList::~TGIFList() { Clear(); }

TGIFItem* TGIFList::ItemAt(int index) const {
  if (index < 0 || index >= Count()) throw EListError(Format(msg::ListIndexError, index));
  return items_[std::size_t(index)];
}

int TGIFList::IndexOf(const TGIFItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : int(it - items_.begin());
}

void TGIFList::RemoveAt(int index) {
  TGIFItem* item = ItemAt(index);
  Detach(item);
  delete item;
}

void TGIFList::Clear() {
  while (!items_.empty()) RemoveAt(0);
}

void TGIFList::Detach(const TGIFItem* item) {
  items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
}

TGIFItem* TGIFList::Extract(int index) {
  TGIFItem* item = ItemAt(index);
  items_.erase(items_.begin() + index);
  return item;
}

int TGIFList::AppendItem(TGIFItem* item) {
  items_.push_back(item);
  return Count() - 1;
}

void TGIFList::ReportWarning(const void* sender, int severity, const std::string& message) {
  if (image_) image_->ReportWarning(sender, severity, message);
}

void TGIFList::SaveToStream(Stream& stream) {
  for (TGIFItem* item : items_) item->SaveToStream(stream);
}

void TGIFList::LoadFromStream(Stream&) { throw GIFException(gifmsg::InvalidStream); }

TGIFSubImage* TGIFImageList::ItemAt(int index) const {
  return static_cast<TGIFSubImage*>(TGIFList::ItemAt(index));
}

int TGIFImageList::Append(TGIFSubImage* frame) {
  if (!frame) throw GIFException(gifmsg::UnsupportedClass);
  if (frame->Image() != image_) throw GIFException(gifmsg::InvalidOwner);
  return AppendItem(frame);
}

int TGIFImageList::Append(std::unique_ptr<TGIFSubImage> frame) {
  int index = Append(frame.get());
  frame.release();
  return index;
}

TGIFExtensionList::TGIFExtensionList(TGIFSubImage* frame) : TGIFList(frame->Image()), frame_(frame) {}

TGIFExtension* TGIFExtensionList::ItemAt(int index) const {
  return static_cast<TGIFExtension*>(TGIFList::ItemAt(index));
}

int TGIFExtensionList::Append(TGIFExtension* extension) {
  if (!extension) throw GIFException(gifmsg::UnsupportedClass);
  if (extension->Frame() != frame_) throw GIFException(gifmsg::InvalidOwner);
  return AppendItem(extension);
}

int TGIFExtensionList::Append(std::unique_ptr<TGIFExtension> extension) {
  int index = Append(extension.get());
  extension.release();
  return index;
}

namespace {

// The next byte without consuming it; -1 at the end of the stream.
int PeekByte(Stream& stream) {
  std::uint8_t b = 0;
  if (stream.Read(&b, 1) != 1) return -1;
  stream.Seek(-1, SeekOrigin::Current);
  return b;
}

}  // namespace

void TGIFExtensionList::LoadFromStream(Stream& stream) {
  for (;;) {
    int b = PeekByte(stream);
    if (b < 0 || b == bsImageDescriptor || b == bsTrailer) return;
    if (b != bsExtensionIntroducer) {
      ReportWarning(this, 1, gifmsg::BadExtensionIntroducer);
      return;
    }
    std::unique_ptr<TGIFExtension> extension = TGIFExtension::FindExtension(stream, frame_);
    extension->LoadFromStream(stream);
    Append(std::move(extension));
  }
}

// Header --------------------------------------------------------------------------------

TGIFHeader::TGIFHeader(TGIFImage* image) : TGIFItem(image), globalColors_(this) {}

TGIFVersion TGIFHeader::Version() const {
  TGIFVersion version = gvUnknown;
  const TGIFImageList& frames = image_->FrameList();
  for (int i = 0; i < frames.Count(); ++i) {
    version = std::max(version, frames.ItemAt(i)->Version());
    if (version == gv89a) break;
  }
  return version;
}

void TGIFHeader::Clear() {
  globalColors_.Clear();
  width_ = height_ = 0;
  packed_ = backgroundColorIndex_ = aspectRatio_ = 0;
}

void TGIFHeader::Assign(const TGIFHeader& source) {
  if (&source == this) return;
  width_ = source.width_;
  height_ = source.height_;
  packed_ = source.packed_;
  backgroundColorIndex_ = source.backgroundColorIndex_;
  aspectRatio_ = source.aspectRatio_;
  globalColors_.Assign(source.globalColors_);
}

// Frame ---------------------------------------------------------------------------------

TGIFSubImage::TGIFSubImage(TGIFImage* image) : TGIFItem(image), localColors_(this), extensionList_(this) {}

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

void TGIFSubImage::SetBounds(int left, int top, int width, int height) {
  if (left < 0 || top < 0 || width < 0 || height < 0 || left + width > 0xFFFF || top + height > 0xFFFF)
    throw GIFException(gifmsg::BadDimension);
  descriptor_.Left = std::uint16_t(left);
  descriptor_.Top = std::uint16_t(top);
  if (width != Width() || height != Height()) {
    renderCache_.reset();
    previousRender_.reset();
    transparencyMask_.reset();
    maskWanted_ = true;
    descriptor_.Width = std::uint16_t(width);
    descriptor_.Height = std::uint16_t(height);
    pixelCount_ = std::size_t(width) * std::size_t(height);
    pixels_ = pixelCount_ ? std::make_shared<std::uint8_t[]>(pixelCount_) : nullptr;  // zero bytes
    pixelsHandedOut_ = false;
  }
  if (!image_) return;
  TGIFHeader& header = image_->ScreenHeader();
  bool warned = false;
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

std::uint8_t* TGIFSubImage::OwnPixels() {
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
  pixelsHandedOut_ = true;
  return pixels;
}

const std::uint8_t* TGIFSubImage::Scanline(int y) const {
  if (pixelCount_ == 0) throw GIFException(gifmsg::ImageEmpty);
  if (y < 0 || y >= Height()) throw GIFException(gifmsg::BadPixelCoordinates);
  return pixels_.get() + std::size_t(y) * std::size_t(Width());
}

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
  OwnPixels()[std::size_t(y) * std::size_t(Width()) + std::size_t(x)] = index;
  FreeCaches();
}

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

TGIFVersion TGIFSubImage::Version() const {
  return (localColors_.Sorted() || extensionList_.Count() > 0) ? gv89a : gv87a;
}

void TGIFSubImage::Clear() {
  extensionList_.Clear();
  localColors_.Clear();
  pixels_.reset();
  pixelCount_ = 0;
  pixelsHandedOut_ = false;
  descriptor_.Width = descriptor_.Height = 0;
  isTransparent_ = false;
  controlBlock_ = nullptr;
  renderCache_.reset();
  previousRender_.reset();
  transparencyMask_.reset();
  maskWanted_ = true;
  paletteCache_.reset();
}

void TGIFSubImage::FreeCaches() {
  renderCache_.reset();
  previousRender_.reset();
  paletteCache_.reset();
}

void TGIFSubImage::RenderFlagsChanged() {
  if (renderCache_) previousRender_ = std::move(renderCache_);
  paletteCache_.reset();
}

void TGIFSubImage::ColorsChanged() {
  paletteCache_.reset();
  previousRender_.reset();
  if (!importing_ && renderCache_ && IsPalettised(renderCache_->GetPixelFormat())) renderCache_.reset();
}

void TGIFSubImage::SetRenderCache(std::unique_ptr<Bitmap> bitmap) { renderCache_ = std::move(bitmap); }

void TGIFSubImage::Assign(const TGIFSubImage& source) {
  if (&source == this) return;
  Clear();
  if (source.IsEmpty()) return;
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
  localColors_.Assign(source.localColors_);
  if (source.extensionList_.Count() > 0) {
    // Each copy is made by the extension reader from the source's bytes.
    MemoryStream bytes;
    for (int i = 0; i < source.extensionList_.Count(); ++i) source.extensionList_.ItemAt(i)->SaveToStream(bytes);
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

// Container -----------------------------------------------------------------------------

TGIFImage::TGIFImage() : frameList_(this), header_(this) {}

TGIFImage::~TGIFImage() {
  StopAllPainters();
  frameList_.Clear();
}

int TGIFImage::Width() const { return header_.Width(); }
int TGIFImage::Height() const { return header_.Height(); }

void TGIFImage::SetWidth(int width) {
  if (width < 0 || width > 0xFFFF) throw GIFException(gifmsg::BadDimension);
  for (int i = 0; i < frameList_.Count(); ++i) {
    const TGIFSubImage* f = frameList_.ItemAt(i);
    if (f->Left() + f->Width() > width) throw GIFException(gifmsg::ImageWidthTooSmall);
  }
  if (width == header_.Width()) return;
  StopDrawPainter();
  header_.SetWidth(width);
  FreeRenderBitmap();
  Changed();
}

void TGIFImage::SetHeight(int height) {
  if (height < 0 || height > 0xFFFF) throw GIFException(gifmsg::BadDimension);
  for (int i = 0; i < frameList_.Count(); ++i) {
    const TGIFSubImage* f = frameList_.ItemAt(i);
    if (f->Top() + f->Height() > height) throw GIFException(gifmsg::ImageHeightTooSmall);
  }
  if (height == header_.Height()) return;
  StopDrawPainter();
  header_.SetHeight(height);
  FreeRenderBitmap();
  Changed();
}

int TGIFImage::AddFrame(const TGraphic& source) {
  auto frame = std::make_unique<TGIFSubImage>(this);
  frame->Assign(source);
  return AddFrame(std::move(frame));
}

int TGIFImage::AddFrame(TGIFSubImage* frame) {
  if (!frame) throw GIFException(gifmsg::UnsupportedClass);
  if (frame->Image() != this) throw GIFException(gifmsg::InvalidOwner);
  StopDrawPainter();
  int index = frameList_.Append(frame);
  FreeRenderBitmap();
  Changed();
  return index;
}

int TGIFImage::AddFrame(std::unique_ptr<TGIFSubImage> frame) {
  int index = AddFrame(frame.get());
  frame.release();
  return index;
}

int TGIFImage::AddFrame(TGIFPersistent* source) {
  if (auto* frame = dynamic_cast<TGIFSubImage*>(source)) return AddFrame(frame);
  throw GIFException(gifmsg::UnsupportedClass);
}

int TGIFImage::BitsPerPixel() const {
  int bits = header_.GlobalColors().BitsPerPixel();
  for (int i = 0; i < frameList_.Count(); ++i) bits = std::max(bits, frameList_.ItemAt(i)->LocalColors().BitsPerPixel());
  return bits;
}

int TGIFImage::ColorResolution() const { return BitsPerPixel() - 1; }

void TGIFImage::SetRenderFlags(TGIFDrawOptions flags) {
  if (flags == renderFlags_) return;
  StopDrawPainter();
  renderFlags_ = flags;
  FreeRenderBitmap();
  paletteCache_.reset();
  for (int i = 0; i < frameList_.Count(); ++i) frameList_.ItemAt(i)->RenderFlagsChanged();
  // A single frame's colours become the global table.
  if (GlobalColorMap().Count() == 0 && frameList_.Count() == 1) {
    TGIFSubImage* frame = frameList_.ItemAt(0);
    GlobalColorMap().Assign(frame->LocalColors());
    frame->LocalColors().Clear();
  }
  Changed();
}

bool TGIFImage::DoDither() const {
  return (renderFlags_ & rfDither) && (!(renderFlags_ & rfAutoDither) || GIFPaletteDisplay());
}

namespace {

// Restores a callback on every path.
template <class T>
class Borrowed {
 public:
  Borrowed(T& slot, const T& value) : slot_(slot), saved_(slot) { slot_ = value; }
  ~Borrowed() { slot_ = std::move(saved_); }

 private:
  T& slot_;
  T saved_;
};

}  // namespace

void TGIFImage::Assign(const TGIFImage* source) {
  if (source == this) return;
  if (!source) {
    Clear();
    return;
  }
  Clear();
  Borrowed<TGIFProgress> progress(OnProgress, source->OnProgress);
  Borrowed<TGIFWarning> warnings(WarningHandler, source->WarningHandler);
  Progress(this, psStarting, 0, gifmsg::Copying);
  try {
    header_.Assign(source->header_);
    PainterPriority = source->PainterPriority;
    BackdropColor = source->BackdropColor;
    renderFlags_ = source->renderFlags_;
    PaletteMode = source->PaletteMode;
    DitherKind = source->DitherKind;
    const int count = source->frameList_.Count();
    for (int i = 0; i < count; ++i) {
      auto frame = std::make_unique<TGIFSubImage>(this);
      frame->Assign(*source->frameList_.ItemAt(i));
      AddFrame(std::move(frame));
      Progress(this, psRunning, MulDiv(i + 1, 100, count), gifmsg::Copying);
    }
  } catch (...) {
    Progress(this, psEnding, 0, gifmsg::Copying);
    throw;
  }
  Progress(this, psEnding, 100, gifmsg::Copying);
}

void TGIFImage::Assign(const TGraphic& source) {
  if (auto* gif = dynamic_cast<const TGIFImage*>(&source)) {
    Assign(gif);
    return;
  }
  Clear();
  auto frame = std::make_unique<TGIFSubImage>(this);
  frame->Assign(source);
  AddFrame(std::move(frame));
}

std::unique_ptr<TGraphic> TGIFImage::Clone() const {
  auto copy = std::make_unique<TGIFImage>();
  copy->Assign(this);
  return copy;
}

void TGIFImage::Clear() {
  StopAllPainters();
  FreeRenderBitmap();
  frameList_.Clear();
  header_.GlobalColors().Clear();
  header_.SetWidth(0);
  header_.SetHeight(0);
  paletteCache_.reset();
}

void TGIFImage::LoadFromStream(Stream& stream) { LoadGIFFromStream(*this, stream); }

Palette TGIFImage::GetPalette() const {
  if (resolvingPalette_) throw GIFException(gifmsg::NoColorTable);
  resolvingPalette_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{resolvingPalette_};
  if (renderBitmap_ && IsPalettised(renderBitmap_->GetPixelFormat())) return renderBitmap_->GetPalette();
  if (paletteCache_) return *paletteCache_;
  if (DoDither()) {
    paletteCache_ = NetscapePalette();
    return *paletteCache_;
  }
  if (header_.GlobalColors().Count() > 0) {
    paletteCache_ = header_.GlobalColors().ExportPalette();
    return *paletteCache_;
  }
  if (frameList_.Count() == 0) return {};
  return frameList_.ItemAt(0)->FramePalette();
}

void TGIFImage::Draw(Canvas& canvas, const TRect& rect) const {
  if (drawing_ || frameList_.Count() == 0) return;
  drawing_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{drawing_};
  frameList_.ItemAt(0)->DrawFrame(canvas, rect, (renderFlags_ & rfTile) != 0, (renderFlags_ & rfTransparent) != 0);
}

void TGIFImage::StopDrawPainter() { FreeRenderBitmap(); }

void TGIFImage::StopAllPainters() { FreeRenderBitmap(); }

void TGIFImage::ReportWarning(const void* sender, int severity, const std::string& message) {
  if (WarningHandler) WarningHandler(sender, severity, message);
}

void TGIFImage::Progress(const void* sender, TProgressStage stage, int percent, const std::string& message) {
  if (OnProgress) OnProgress(sender, stage, percent, message);
}

void TGIFImage::Changed() {
  if (OnChange) OnChange(this);
}

}  // namespace qx
