/*
 * Plays an animation onto a canvas or bitmap. Execute walks the frames: it waits out the delay
 * left by the previous frame, calls the hooks, reads the frame's extensions for looping and
 * disposal, and paints. On a threaded painter, painting and hooks pass through Synchronized, while
 * waiting stays on the painter's own thread. The atomic flags terminated_ and restartRequested_
 * are checked between steps, so a stop or restart takes effect at the next check and not in the
 * middle of a paint. End comes last, once, and releases the buffers and the link to the image.
 */
#include "gif/GIFPainter.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "platform/Numerics.h"

namespace qx {

// For example, delay 10 at speed 200 with an overrun of 41 gives 120 - 20 = 100, then 100 * 100 /
// 200 = 50 ms. A large overrun makes the result negative, which callers must accept.
std::optional<int> GIFFrameWait(int delay, int speed, std::int64_t overrun) {
  if (speed <= 0) return std::nullopt;
  // The halving truncates toward zero; the scaling rounds to nearest.
  const std::int64_t base = std::int64_t(delay) * kDelayUnitMs - overrun / 2;
  // Checked in 64 bits before base is narrowed to int; the range test comes first, so the
  // multiplication by 100 cannot overflow.
  if (base < INT_MIN || base > INT_MAX || std::llabs(base) * 100 / speed >= INT_MAX) return std::nullopt;
  return MulDiv(int(base), 100, speed);
}

// Zero is tested before the minimum applies, so DelayTime 1 becomes 3 units but 0 becomes 10.
int GIFFrameDelay(const TGIFSubImage& frame, bool threaded) {
  const TGIFGraphicControlExtension* control = frame.ControlBlock();
  if (!control || control->DelayTime() == 0) return kDefaultFrameDelay;
  const int delay = std::max<int>(control->DelayTime(), kMinimumFrameDelay);
  return threaded ? delay : std::min(delay, kMaximumUnthreadedDelay);
}

// Construction ------------------------------------------------------------------------------

TGIFPainter::TGIFPainter(TGIFImage& image, Canvas* target, std::shared_ptr<Bitmap> surface, const TRect& rect,
                         TGIFDrawOptions flags)
    : image_(&image),
      target_(target),
      surface_(std::move(surface)),
      destRect_(rect),
      flags_(flags),
      speed_(image.SpeedPercent),
      port_(image.PainterPort),
      onStartPaint_(image.OnStartPaint),
      onPaint_(image.OnPaint),
      onAfterPaint_(image.OnAfterPaint),
      onLoop_(image.OnLoop),
      onEndPaint_(image.OnEndPaint) {
  if (!target_) {
    surfaceCanvas_ = std::make_unique<Canvas>(*surface_);
    target_ = surfaceCanvas_.get();
  }
  const TGIFImageList& frames = image.FrameList();
  // Must precede the wakeEvent_ decision and any use of Threaded(), since both read flags_.
  if (frames.Count() == 1) flags_ &= TGIFDrawOptions(~(rfThreaded | rfAnimate));
  if ((flags_ & rfThreaded) && (flags_ & rfAnimate) && frames.Count() > 1 && speed_ >= 0)
    wakeEvent_ = std::make_unique<AutoResetEvent>();

  TGIFGlobalColorMap& global = image.GlobalColorMap();
  // The backdrop colour wins over the global map's background entry; with neither, the member's
  // default stays.
  if (image.BackdropColor != clNone)
    backgroundColor_ = image.BackdropColor;
  else if (global.Count() > 0)
    backgroundColor_ = global.Colors(image.ScreenHeader().BackgroundColorIndex());

  // Buffers only when some frame disposes to background or to the previous picture.
  bool toBackground = (flags_ & rfClearOnLoop) != 0;
  bool toPrevious = false;
  for (int i = 0; i < frames.Count(); ++i) {
    const TGIFGraphicControlExtension* control = frames.ItemAt(i)->ControlBlock();
    if (!control) continue;
    toBackground = toBackground || control->DisposalMethod() == dmBackground;
    toPrevious = toPrevious || control->DisposalMethod() == dmPrevious;
  }
  // The buffers have the size of destRect_ but start at 0,0, so buffered drawing uses this
  // rectangle and only the copy to the target uses destRect_.
  const TRect all{0, 0, destRect_.Width(), destRect_.Height()};
  auto copyOfTarget = [&] {
    auto copy = std::make_unique<Bitmap>(all.Right, all.Bottom);
    CopyStretched(target_->Target(), destRect_, *copy, all);
    return copy;
  };
  // Taken before anything is painted, so transparent disposal can bring back what lay under the
  // animation.
  if (toBackground && (flags_ & rfTransparent)) backgroundCopy_ = copyOfTarget();
  if (toBackground || toPrevious) {
    backBuffer_ = copyOfTarget();
    previousBuffer_ = std::make_unique<Bitmap>(all.Right, all.Bottom);
  }
}

TGIFPainter::~TGIFPainter() {
  if (thread_.joinable()) thread_.join();
}

// Starting and stopping ---------------------------------------------------------------------

void TGIFPainter::Start() {
  if (Threaded()) {
    if (!thread_.joinable()) thread_ = std::thread([this] { ThreadMain(); });
    return;
  }
  Execute();
  End();
}

// The flag is set before the event, so a thread woken by it already sees terminated_. A thread
// started here skips the frame loop but still runs the end hook and End, which takes the painter
// off the container's list.
void TGIFPainter::Stop() {
  terminated_ = true;
  if (!Threaded()) return;
  if (wakeEvent_) wakeEvent_->Set();
  if (!thread_.joinable()) Start();  // never started: it runs straight to its end
}

void TGIFPainter::ThreadMain() {
  Execute();
  try {
    Synchronized([this] { End(); });
  } catch (...) {
    // The synchroniser was abandoned: no user-interface thread is left to tell.
  }
}

Synchronizer& TGIFPainter::Sync() const { return port_.Sync ? *port_.Sync : MainSynchronizer(); }

std::uint32_t TGIFPainter::Now() const { return port_.Clock ? port_.Clock() : TimeGetTime(); }

void TGIFPainter::Synchronized(const std::function<void()>& fn) {
  // An unthreaded painter runs on the thread that drew: its steps run in place.
  if (Threaded())
    Sync().Synchronize(fn);
  else
    fn();
}

void TGIFPainter::CallHook(const TGIFNotify& hook) {
  if (hook) Synchronized([&] { hook(this); });
}

// The run ----------------------------------------------------------------------------------

void TGIFPainter::Execute() {
  const bool threaded = Threaded();
  try {
    restartRequested_ = true;
    while (restartRequested_ && !terminated_) {
      currentFrame_ = 0;
      CallHook(onStartPaint_);
      framePainted_ = false;
      restartRequested_ = false;
      int loopCount = 1;  // passes left; -1 for ever
      // Read after the start hook, so a frame set there is where playback begins and where it
      // loops to until a loop extension moves the point.
      int loopPoint = currentFrame_;
      bool loopSeen = false;
      // A threaded painter shows its first frame without a wait; an unthreaded one waits one unit.
      int delay = threaded ? 0 : 1;
      previousDisposal_ = dmNoDisposal;
      std::uint32_t lastTime = Now();
      int delayUsed = 0;
      for (;;) {
        currentFrame_ = loopPoint;
        if (framePainted_) CallHook(onLoop_);
        while (!terminated_ && !restartRequested_) {
          const TGIFImageList& frames = image_->FrameList();
          if (currentFrame_ >= frames.Count()) break;
          TGIFSubImage& frame = *frames.ItemAt(currentFrame_);
          if (frame.IsEmpty()) break;

          if (delay > 0) {
            frame.RenderBitmap();  // rendered before the delay is timed
            WaitDelay(delay, lastTime, delayUsed);
          } else {
            DoSleep(0);
          }
          if (terminated_) break;
          CallHook(onPaint_);
          if (terminated_) break;

          disposal_ = dmNoDisposal;
          const TGIFExtensionList& extensions = frame.ExtensionList();
          for (int i = 0; i < extensions.Count(); ++i) {
            TGIFExtension* extension = extensions.ItemAt(i);
            if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(extension)) {
              // Later passes meet the same extension again; without this test each would reset
              // loopCount and the animation would not end.
              if (loopSeen) continue;
              loopSeen = true;
              loopCount = loop->LoopCount;
              // LoopCount 3 gives three passes: the count is lowered to 2, 1 and 0 as they end.
              // The value -1 is never lowered. An unthreaded painter keeps 0 and so stops after
              // the current pass unless rfLoopForever is set.
              if ((loopCount == 0 || (flags_ & rfLoopForever)) && threaded) loopCount = -1;
              loopPoint = currentFrame_;
            } else if (auto* control = dynamic_cast<TGIFGraphicControlExtension*>(extension)) {
              disposal_ = control->DisposalMethod();  // the last one counts
            }
          }

          Synchronized([&] { PaintFrame(frame); });
          previousDisposal_ = disposal_.load();
          if (terminated_) break;

          delay = GIFFrameDelay(frame, threaded);
          const int shown = currentFrame_;
          CallHook(onAfterPaint_);
          if (terminated_) break;
          // Advances only if the hook left the frame alone: after frame 2 playback goes to 3, or
          // to 5 if the hook set 5.
          if (currentFrame_ == shown) ++currentFrame_;
          if (!(flags_ & rfAnimate)) break;
        }
        if (loopCount > 0) --loopCount;
        if (!(flags_ & rfAnimate) || !(flags_ & rfLoop)) break;
        if ((loopCount == 0 && !(flags_ & rfLoopForever)) || terminated_ || restartRequested_) break;
      }
    }
  } catch (...) {
    // The error is kept, not passed on, so the end hook and End still run. An error from the end
    // hook is recorded only if there was none before.
    error_ = std::current_exception();
    terminated_ = true;
  }
  currentFrame_ = -1;
  try {
    CallHook(onEndPaint_);
  } catch (...) {
    if (!error_) error_ = std::current_exception();
  }
}

// If the last wait began at 1000 with 120 ms and it is now 1150, the overrun is 30; a delay of 10
// units at speed 100 then waits 120 - 15 = 105 ms. The signed difference of unsigned times stays
// right when the clock wraps.
void TGIFPainter::WaitDelay(int delay, std::uint32_t& lastTime, int& delayUsed) {
  const bool threaded = Threaded();
  const std::uint32_t now = Now();
  int wait;
  if (speed_ > 0) {
    // The overrun of the previous step: the time since the last wait began beyond that wait.
    const std::int64_t overrun = std::int64_t(std::int32_t(now - lastTime)) - delayUsed;
    const std::optional<int> computed = GIFFrameWait(delay, speed_, overrun);
    wait = computed.value_or(kFallbackWaitMs);
    delayUsed = computed.value_or(0);
  } else {
    wait = threaded ? kWaitForever : kFallbackWaitMs;
  }
  lastTime = now;
  if (!threaded) {
    SleepUnthreaded(wait);
    return;
  }
  // A computed wait of zero or less is skipped, as the painter is already late. Speed 0 is let
  // through because its wait is kWaitForever, which is negative.
  if (!wakeEvent_ || !(wait > 0 || speed_ == 0)) return;
  const bool woken = port_.Wait ? port_.Wait(*wakeEvent_, wait) : wakeEvent_->Wait(wait);
  // A wait cut short would otherwise count as a negative overrun and lengthen the next one.
  if (woken) {
    delayUsed = 0;
    lastTime = Now();
  }
}

void TGIFPainter::SleepUnthreaded(int ms) {
  // Slices, with the user-interface thread's pending calls run between them.
  Synchronizer& sync = Sync();
  // At least 1 ms is slept even for a negative wait, so pending calls get a turn; one of them may
  // stop the painter, which the loop condition notices.
  for (int left = std::max(ms, 1); left > 0 && !terminated_;) {
    const std::uint32_t start = Now();
    DoSleep(std::min(left, kSleepSliceMs));
    // Subtracts the time that really passed: with slices taking 110 ms, 250 goes to 140, then 30.
    left -= std::int32_t(Now() - start);
    if (sync.IsUiThread()) sync.ProcessPending();
  }
}

void TGIFPainter::DoSleep(int ms) {
  if (port_.Sleep)
    port_.Sleep(ms);
  else
    SleepMs(ms);
}

// Painting ---------------------------------------------------------------------------------

void TGIFPainter::PaintFrame(TGIFSubImage& frame) {
  if (backBuffer_)
    BufferedPaint(frame);
  else
    DirectPaint(frame);
}

void TGIFPainter::DirectPaint(TGIFSubImage& frame) {
  frame.DrawFrame(*target_, destRect_, (flags_ & rfTile) != 0, (flags_ & rfTransparent) != 0);
  Painted();
}

void TGIFPainter::BufferedPaint(TGIFSubImage& frame) {
  const bool tile = (flags_ & rfTile) != 0;
  const bool transparent = (flags_ & rfTransparent) != 0;
  const TRect all{0, 0, backBuffer_->Width(), backBuffer_->Height()};
  auto show = [&](const Bitmap& composed) { CopyStretched(composed, all, target_->Target(), destRect_); };
  if ((flags_ & rfClearOnLoop) && currentFrame_ == 0) RestoreBackground(*backBuffer_, all);
  const int previous = previousDisposal_;
  switch (disposal_) {
    case dmBackground: {
      Canvas back(*backBuffer_);
      frame.DrawFrame(back, all, tile, transparent);
      show(*backBuffer_);
      // Only the buffer is cleared, after being shown; the target keeps the frame until the next
      // one is copied over it.
      RestoreBackground(*backBuffer_, frame.MappedBounds(all));
      break;
    }
    case dmPrevious:
      if (previous == dmBackground || previous == dmPrevious) {
        // Composed on a copy: the back buffer keeps the picture to return to.
        *previousBuffer_ = *backBuffer_;
        Canvas scratch(*previousBuffer_);
        frame.DrawFrame(scratch, all, tile, transparent);
        show(*previousBuffer_);
      } else {
        // The back buffer is left untouched, and the next frame, finding dmPrevious as the earlier
        // disposal, copies a full picture over this one.
        frame.DrawFrame(*target_, destRect_, tile, transparent);
      }
      break;
    default: {
      Canvas back(*backBuffer_);
      frame.DrawFrame(back, all, tile, transparent);
      show(*backBuffer_);
      break;
    }
  }
  Painted();
}

void TGIFPainter::RestoreBackground(Bitmap& buffer, const TRect& area) {
  if ((flags_ & rfTransparent) && backgroundCopy_) {
    CopyStretched(*backgroundCopy_, area, buffer, area);
    return;
  }
  Canvas canvas(buffer);
  canvas.BrushColor = backgroundColor_;
  canvas.FillRect(area);
}

void TGIFPainter::Painted() {
  framePainted_ = true;
  // A paint on RenderBitmap is the container's change: its display repaints from it.
  if (surface_ && image_) image_->Changed();
}

// The end ----------------------------------------------------------------------------------

void TGIFPainter::End() {
  if (TGIFImage* image = image_) {
    // A threaded painter's error is told as a warning of the container.
    if (error_ && Threaded()) {
      try {
        std::rethrow_exception(error_);
      } catch (const std::exception& e) {
        // A throwing warning handler must not keep PainterEnded from being called.
        try {
          image->ReportWarning(this, 1, e.what());
        } catch (...) {
        }
      } catch (...) {
      }
    }
    image->PainterEnded(this);
  }
  image_ = nullptr;
  backBuffer_.reset();
  previousBuffer_.reset();
  backgroundCopy_.reset();
  surfaceCanvas_.reset();
  target_ = nullptr;
  surface_.reset();
  wakeEvent_.reset();
  // Set last, so whoever sees Ended() finds the buffers and the target already released.
  ended_ = true;
}

}  // namespace qx
