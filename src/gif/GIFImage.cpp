// The container: frames, options, copying, loading, writing and drawing.
#include "gif/GIFImage.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "gif/GIFMessages.h"
#include "gif/GIFReader.h"
#include "gif/GIFReduction.h"
#include "gif/GIFSubImage.h"
#include "platform/ConcurrentSteps.h"
#include "platform/Numerics.h"
#include "platform/Stream.h"

namespace qx {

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

void TGIFImage::SaveToStream(Stream& stream) const { SaveToStream(stream, 1); }

void TGIFImage::SaveToStream(Stream& stream, int workers) const {
  // Writing stores the recomputed packed fields in the header and the frames.
  auto* self = const_cast<TGIFImage*>(this);
  self->Progress(self, psStarting, 0, gifmsg::Saving);
  try {
    self->header_.SaveToStream(stream);
    const int count = frameList_.Count();
    auto written = [&](int i) { self->Progress(self, psRunning, MulDiv(i + 1, 100, count), gifmsg::Saving); };
    if (workers <= 1 || count < 2) {
      for (int i = 0; i < count; ++i) {
        frameList_.ItemAt(i)->SaveToStream(stream);
        written(i);
      }
    } else {
      // Each frame writes only its own fields: frames can be encoded side by side. A frame
      // that fails passes on what it wrote before its error, as it would straight to stream.
      struct Encoded {
        MemoryStream bytes;
        std::exception_ptr error;
      };
      std::vector<Encoded> encoded(static_cast<std::size_t>(count));
      RunStepsConcurrently(
          count, workers, 2 * workers,
          [&](int i) {
            Encoded& e = encoded[std::size_t(i)];
            try {
              frameList_.ItemAt(i)->SaveToStream(e.bytes);
            } catch (...) {
              e.error = std::current_exception();
            }
          },
          [&](int i) {
            Encoded e = std::move(encoded[std::size_t(i)]);
            stream.WriteBuffer(e.bytes.Data().data(), e.bytes.Data().size());
            if (e.error) std::rethrow_exception(e.error);
            written(i);
          });
    }
    TGIFTrailer trailer(self);
    trailer.SaveToStream(stream);
  } catch (...) {
    self->Progress(self, psEnding, 0, gifmsg::Saving);
    throw;
  }
  self->Progress(self, psEnding, 100, gifmsg::Saving);
}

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
