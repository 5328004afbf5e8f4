// The container: frames, options, copying, loading, writing and drawing.
#include "gif/GIFImage.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "gif/GIFMessages.h"
#include "gif/GIFReader.h"
#include "gif/GIFPalettes.h"
#include "gif/GIFSubImage.h"
#include "platform/ConcurrentSteps.h"
#include "platform/Numerics.h"
#include "platform/Stream.h"

namespace qx {

// The header keeps the pointer to this image and walks its frame list through it to work out
// version and packed fields, so it is tied to this one object; Assign copies its fields and leaves
// that pointer alone.
TGIFImage::TGIFImage() : frameList_(this), header_(this) {}

// Painters are stopped while the frames they play still exist; clearing the list first would pull
// the frames from under a running thread.
TGIFImage::~TGIFImage() {
  StopAllPainters();
  frameList_.Clear();
}

int TGIFImage::Width() const { return header_.Width(); }
int TGIFImage::Height() const { return header_.Height(); }

void TGIFImage::SetWidth(int width) {
  // The header stores 16 bits, so 65536 would be kept as 0.
  if (width < 0 || width > 0xFFFF) throw GIFException(gifmsg::BadDimension);
  for (int i = 0; i < frameList_.Count(); ++i) {
    const TGIFSubImage* f = frameList_.ItemAt(i);
    // A frame with Left 10 and Width 20 needs 30: a width of 29 raises, 30 passes. Nothing has
    // been changed yet when this raises.
    if (f->Left() + f->Width() > width) throw GIFException(gifmsg::ImageWidthTooSmall);
  }
  if (width == header_.Width()) return;
  // The running painter and its surface were made for the old screen size, so they go before the
  // new one is stored.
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

// On success the frame list takes ownership; when one of the two checks raises, the caller still
// owns the frame. A frame must have been built for this image, since it keeps a pointer to its
// image.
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
  // Ownership is given up only once the raw overload has returned, so a frame it refuses is still
  // destroyed here.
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

// An image whose tables are all empty gives -1; 8 bits per pixel give 7, the form the packed field
// uses. The header's writer clamps the -1 to 0 for itself.
int TGIFImage::ColorResolution() const { return BitsPerPixel() - 1; }

void TGIFImage::SetRenderFlags(TGIFDrawOptions flags) {
  if (flags == renderFlags_) return;
  StopDrawPainter();
  renderFlags_ = flags;
  FreeRenderBitmap();
  // DoDither depends on the flags, so a palette cached under the old ones may be the wrong choice.
  paletteCache_.reset();
  for (int i = 0; i < frameList_.Count(); ++i) frameList_.ItemAt(i)->RenderFlagsChanged();
  // A single frame's colours become the global table.
  if (GlobalColorMap().Count() == 0 && frameList_.Count() == 1) {
    // Done only while the global table is empty, so existing global colours are not overwritten.
    // The copy has to come before the local table is cleared, as that table is its source.
    TGIFSubImage* frame = frameList_.ItemAt(0);
    GlobalColorMap().Assign(frame->LocalColors());
    frame->LocalColors().Clear();
  }
  Changed();
}

// rfDither alone always dithers; together with rfAutoDither it does so only on a palette display.
// rfAutoDither without rfDither has no effect.
bool TGIFImage::DoDither() const {
  return (renderFlags_ & rfDither) && (!(renderFlags_ & rfAutoDither) || GIFPaletteDisplay());
}

namespace {

// Restores a callback on every path.
template <class T>
class Borrowed {
 public:
  // saved_ is initialised before the body overwrites the slot, so it holds the old callback. The
  // slot must outlive this object, which writes to it on destruction.
  Borrowed(T& slot, const T& value) : slot_(slot), saved_(slot) { slot_ = value; }
  ~Borrowed() { slot_ = std::move(saved_); }

 private:
  T& slot_;
  T saved_;
};

}  // namespace

// Makes this image a copy of the source, with null meaning empty. The self test comes first
// because Clear would otherwise destroy the very frames to be copied. While copying, the source's
// progress and warning handlers stand in for this image's own, and each added frame also triggers
// OnChange.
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
    // Stored directly, not through SetRenderFlags, which would also call Changed.
    renderFlags_ = source->renderFlags_;
    PaletteMode = source->PaletteMode;
    DitherKind = source->DitherKind;
    const int count = source->frameList_.Count();
    for (int i = 0; i < count; ++i) {
      // A new frame is built for this image and filled from the source's, because AddFrame refuses
      // a frame that belongs to another image.
      auto frame = std::make_unique<TGIFSubImage>(this);
      frame->Assign(*source->frameList_.ItemAt(i));
      AddFrame(std::move(frame));
      // With 4 frames this reports 25, 50, 75 and 100.
      Progress(this, psRunning, MulDiv(i + 1, 100, count), gifmsg::Copying);
    }
  } catch (...) {
    // The borrowed handlers live outside the try block, so the source's progress handler still
    // gets the closing call before the error travels on.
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

// Stops painters before dropping the frames they use. The header's packed fields, background index
// and aspect ratio, the render flags and the handlers stay as they are, and Changed is not called.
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
    // The header goes first and takes the version from all frames; without frames it raises before
    // a byte is written.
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
      // All slots exist before the work starts, so the vector never reallocates while a step holds
      // a reference into it.
      std::vector<Encoded> encoded(static_cast<std::size_t>(count));
      // The first callback encodes frame i into its own slot; the second alone touches the shared
      // stream and the progress handler. The file comes out right only if the second runs in frame
      // order, one call at a time.
      RunStepsConcurrently(
          count, workers, 2 * workers,
          [&](int i) {
            Encoded& e = encoded[std::size_t(i)];
            try {
              frameList_.ItemAt(i)->SaveToStream(e.bytes);
            } catch (...) {
              // Kept in the slot so that it is raised at this frame's turn in the file, after the
              // frames before it have been written.
              e.error = std::current_exception();
            }
          },
          [&](int i) {
            // Moving the slot into a local frees the frame's bytes at the end of this step instead
            // of holding every encoded frame until the whole file is written.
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
  // A nested call, made while a palette is still being worked out, raises instead of recursing
  // without end. It raises before its own Reset exists, so the outer call's flag stays set.
  if (resolvingPalette_) throw GIFException(gifmsg::NoColorTable);
  resolvingPalette_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{resolvingPalette_};
  // The order is the choice: the surface being shown, the cached palette, the dither palette, the
  // global table, then the first frame.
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
  // Not put in the cache, so each call asks the frame again.
  return frameList_.ItemAt(0)->FramePalette();
}

// Drawing and painters ---------------------------------------------------------------------

void TGIFImage::Draw(Canvas& canvas, const TRect& rect) const {
  // A Draw that is entered again while one is running returns without painting.
  if (drawing_ || frameList_.Count() == 0) return;
  drawing_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{drawing_};
  if (frameList_.Count() == 1 || !(renderFlags_ & rfAnimate)) {
    frameList_.ItemAt(0)->DrawFrame(canvas, rect, (renderFlags_ & rfTile) != 0, (renderFlags_ & rfTransparent) != 0);
    return;
  }
  // Playing changes the image's painters and surface, not what it holds.
  const_cast<TGIFImage*>(this)->DrawAnimated(canvas, rect);
}

// Starts playback or shows the current state of one already running. Without rfDirectPaint the
// painter draws on renderBitmap_ and this method copies it to the canvas; with it, the painter
// gets the canvas itself.
void TGIFImage::DrawAnimated(Canvas& canvas, const TRect& rect) {
  ReapPainters();
  const bool direct = (renderFlags_ & rfDirectPaint) != 0;
  if (renderBitmap_ && !direct) {
    DrawRenderBitmap(canvas, rect);
    return;
  }
  {
    // A direct painter already playing on this canvas in the same rectangle is left alone;
    // restarting it on each repaint would begin the animation again.
    std::lock_guard lock(painterLock_);
    if (drawPainter_ && drawPainter_->Target() == &canvas && drawPainter_->DestRect().Left == rect.Left &&
        drawPainter_->DestRect().Top == rect.Top && drawPainter_->DestRect().Right == rect.Right &&
        drawPainter_->DestRect().Bottom == rect.Bottom)
      return;
  }
  StopDrawPainter();

  std::shared_ptr<TGIFPainter> painter;
  if (direct) {
    painter = CreatePainter(&canvas, nullptr, rect, renderFlags_);
  } else {
    // The painter draws on a surface of the logical screen's size, which starts as what
    // the canvas holds under rect (all of it when rect lies on the canvas).
    const Bitmap& under = canvas.Target();
    // When rect lies wholly on the canvas, the copy below covers every pixel of the surface, so
    // filling it first can be skipped.
    const bool covered = rect.Left >= 0 && rect.Top >= 0 && rect.Right <= under.Width() &&
                         rect.Bottom <= under.Height() && rect.Right > rect.Left && rect.Bottom > rect.Top;
    auto surface = std::make_shared<Bitmap>(covered ? Bitmap::Unfilled(Width(), Height()) : Bitmap(Width(), Height()));
    surface->SetPalette(GetPalette());
    CopyStretched(canvas.Target(), rect, *surface, {0, 0, Width(), Height()});
    // Shared with the painter, so what it draws later is what the next Draw copies out.
    renderBitmap_ = surface;
    painter = CreatePainter(nullptr, surface, {0, 0, Width(), Height()}, renderFlags_);
  }
  // Null means there is nothing to start: the image or rect was empty, or an unthreaded painter
  // has already run to its end.
  if (!painter) return;
  {
    // Set before Start, so that PainterEnded can clear it; set afterwards, a painter that ends
    // quickly would leave a stale pointer here.
    std::lock_guard lock(painterLock_);
    drawPainter_ = painter.get();
  }
  painter->Start();
  if (direct) return;
  // Waits for the first painted frame, so the copy below has something to show. The other two
  // conditions keep a stopped or failed painter from blocking the wait for ever.
  PainterSync().WaitFor([&] { return painter->FramePainted() || painter->Terminated() || painter->Ended(); });
  if (renderBitmap_) DrawRenderBitmap(canvas, rect);
}

// Needs renderBitmap_ to be set; callers test it first.
void TGIFImage::DrawRenderBitmap(Canvas& canvas, const TRect& rect) const {
  const Bitmap& source = *renderBitmap_;
  if (!(renderFlags_ & rfTile)) {
    canvas.StretchDraw(rect, source);
    return;
  }
  const int w = source.Width(), h = source.Height();
  // With a size of 0 the loops below would never advance.
  if (w <= 0 || h <= 0) return;
  for (int y = rect.Top; y < rect.Bottom; y += h)
    for (int x = rect.Left; x < rect.Right; x += w) {
      // The repetition clipped to rect.
      const TRect part{x, y, std::min(x + w, rect.Right), std::min(y + h, rect.Bottom)};
      // Tiles keep their scale: a rect 250 wide and a source 100 wide give parts at 0, 100 and
      // 200, the last one taking just the first 50 columns.
      CopyStretched(source, {0, 0, part.Width(), part.Height()}, canvas.Target(), part);
    }
}

// A threaded painter is returned registered but not started, and the caller must call Start. Any
// other is played to its end here and gives null, with its error raised to the caller.
std::shared_ptr<TGIFPainter> TGIFImage::CreatePainter(Canvas* target, std::shared_ptr<Bitmap> surface,
                                                      const TRect& rect, TGIFDrawOptions flags) {
  if (Empty() || rect.Width() <= 0 || rect.Height() <= 0) return nullptr;
  auto painter = std::make_shared<TGIFPainter>(*this, target, std::move(surface), rect, flags);
  {
    std::lock_guard lock(painterLock_);
    // Registered before it starts, so the stop methods can find it and PainterEnded can move it.
    painterList_.push_back(painter);
  }
  if (painter->Threaded()) return painter;
  painter->Start();
  const std::exception_ptr error = painter->Error();
  ReapPainters();
  if (error) std::rethrow_exception(error);
  return nullptr;
}

// Moves the painter to the ended list instead of destroying it, because its destruction waits for
// its thread and painterLock_ is held here. For a painter no longer in the list this does nothing
// more.
void TGIFImage::PainterEnded(TGIFPainter* painter) {
  std::lock_guard lock(painterLock_);
  if (drawPainter_ == painter) drawPainter_ = nullptr;
  auto it = std::find_if(painterList_.begin(), painterList_.end(), [&](const auto& p) { return p.get() == painter; });
  if (it == painterList_.end()) return;
  endedPainters_.push_back(std::move(*it));
  painterList_.erase(it);
}

void TGIFImage::ReapPainters() {
  // The list is swapped out under the lock and destroyed outside it; waiting for a thread with the
  // lock held would block any painter that needs it to finish.
  std::vector<std::shared_ptr<TGIFPainter>> ended;
  {
    std::lock_guard lock(painterLock_);
    ended.swap(endedPainters_);
  }
  ended.clear();  // each waits for its thread, which is past its end
}

Synchronizer& TGIFImage::PainterSync() const { return PainterPort.Sync ? *PainterPort.Sync : MainSynchronizer(); }

TGIFPainter* TGIFImage::DrawPainter() const {
  std::lock_guard lock(painterLock_);
  return drawPainter_;
}

int TGIFImage::PainterCount() const {
  std::lock_guard lock(painterLock_);
  return int(painterList_.size());
}

// Stops the painter behind drawPainter_ and looks again after each wait, until none is registered.
// The shared_ptr keeps the painter alive once the lock is released, and the wait runs unlocked
// because PainterEnded takes the same lock.
void TGIFImage::StopDrawPainter() {
  for (;;) {
    std::shared_ptr<TGIFPainter> painter;
    {
      std::lock_guard lock(painterLock_);
      for (const auto& p : painterList_)
        if (p.get() == drawPainter_) painter = p;
      if (!painter) break;
      painter->Stop();
      // An unthreaded painter runs on this very thread, so waiting here for its end would never
      // return.
      if (!painter->Threaded()) break;
    }
    PainterSync().WaitFor([&] { return painter->Ended(); });
  }
  ReapPainters();
  FreeRenderBitmap();
}

// Asks all registered painters to stop, waits for the threaded ones and then checks the list
// again, since another may have been added during the wait.
void TGIFImage::StopAllPainters() {
  for (;;) {
    std::vector<std::shared_ptr<TGIFPainter>> threaded;
    {
      std::lock_guard lock(painterLock_);
      for (const auto& p : painterList_) {
        p->Stop();
        if (p->Threaded()) threaded.push_back(p);
      }
    }
    // A painter that is not threaded runs on this very thread: it ends when it returns.
    if (threaded.empty()) break;
    PainterSync().WaitFor([&] {
      return std::all_of(threaded.begin(), threaded.end(), [](const auto& p) { return p->Ended(); });
    });
  }
  ReapPainters();
  FreeRenderBitmap();
}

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
