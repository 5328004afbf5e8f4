#pragma once
// Animated playback: the painter that steps through an animation's frames with their
// delays. A threaded painter waits out the delays in its own thread and hands every
// drawing step and every hook call to the user-interface thread through a Synchronizer;
// it is created and stopped by the container (TGIFImage::Draw, StopDrawPainter,
// StopAllPainters) and never outlives it.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "gif/GIFEngine.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Color.h"
#include "platform/Graphic.h"
#include "platform/Threads.h"

namespace qx {

class TGIFImage;
class TGIFSubImage;

// One delay unit lasts 12 ms, not the 10 ms a GIF's hundredths of a second would give: the
// program's painter has always played at that pace (a 30-hundredths frame for 360 ms), and
// keeps it.
constexpr int kDelayUnitMs = 12;
// Delay of a frame without a graphic control extension or with delay 0, in units.
constexpr int kDefaultFrameDelay = 10;
// Shorter delays are raised to this.
constexpr int kMinimumFrameDelay = 3;
// A painter that is not threaded lowers longer delays to this.
constexpr int kMaximumUnthreadedDelay = 1000;
// The wait when the delay cannot be computed (or, unthreaded, at a speed of 0 or below).
constexpr int kFallbackWaitMs = 1000 * kDelayUnitMs;
// A wait without time limit.
constexpr int kWaitForever = -1;
// A painter that is not threaded sleeps in slices of at most this many ms.
constexpr int kSleepSliceMs = 100;
// The system window colour: the background of disposal when nothing else gives one.
constexpr TColor kSystemWindowColor = clWhite;

// What a painter takes from the platform. Tests replace the clock and the waits so that
// timing is deterministic.
struct TGIFPainterPort {
  // The user-interface thread's synchroniser; nullptr for MainSynchronizer(). It must
  // outlive every painter that uses it (the container waits for its painters to end).
  Synchronizer* Sync = nullptr;
  // The millisecond clock; empty for TimeGetTime.
  std::function<std::uint32_t()> Clock;
  // A threaded painter's delay: waits on the event for ms (kWaitForever: without limit);
  // true when the event woke it. Empty for event.Wait(ms).
  std::function<bool(AutoResetEvent& event, int ms)> Wait;
  // An unthreaded painter's sleep (0 only yields); empty for SleepMs.
  std::function<void(int ms)> Sleep;
};

// The wait before a frame, in ms, for a delay in units at a speed in percent above 0: the
// delay shortened by half of the overrun of the previous step (halved toward zero), scaled
// by 100 / speed and rounded to nearest. None when it cannot be computed.
std::optional<int> GIFFrameWait(int delay, int speed, std::int64_t overrun);

// The delay in units that follows a frame: its control block's DelayTime raised to
// kMinimumFrameDelay (lowered to kMaximumUnthreadedDelay unthreaded), or kDefaultFrameDelay
// without one or for DelayTime 0.
int GIFFrameDelay(const TGIFSubImage& frame, bool threaded);

class TGIFPainter {
 public:
  // Prepares a painter of the container's frames onto target in rect (on the
  // user-interface thread): copies speed, port and hooks, removes rfThreaded and rfAnimate
  // for a single frame, and makes the disposal buffers when a frame disposes to background
  // or previous. Without a target it draws on surface (rect then covers it) and passes each
  // paint on as the container's change notification; it keeps surface alive. A target must
  // outlive the painter.
  TGIFPainter(TGIFImage& image, Canvas* target, std::shared_ptr<Bitmap> surface, const TRect& rect,
              TGIFDrawOptions flags);
  // Waits for the thread, which has ended (the container stops its painters first).
  ~TGIFPainter();
  TGIFPainter(const TGIFPainter&) = delete;
  TGIFPainter& operator=(const TGIFPainter&) = delete;

  // Read by hooks and by the container; hooks run on the user-interface thread while the
  // painter waits for them.
  TGIFImage* Image() const { return image_; }
  Canvas* Target() const { return target_; }
  const TRect& DestRect() const { return destRect_; }
  TGIFDrawOptions Flags() const { return flags_; }
  int Speed() const { return speed_; }
  bool Threaded() const { return (flags_ & rfThreaded) != 0; }
  int CurrentFrame() const { return currentFrame_; }
  // The after-frame hook may choose the next frame.
  void SetCurrentFrame(int frame) { currentFrame_ = frame; }
  int Disposal() const { return disposal_; }
  int PreviousDisposal() const { return previousDisposal_; }
  const Bitmap* BackBuffer() const { return backBuffer_.get(); }
  const Bitmap* PreviousBuffer() const { return previousBuffer_.get(); }
  const Bitmap* BackgroundCopy() const { return backgroundCopy_.get(); }
  TColor BackgroundColor() const { return backgroundColor_; }
  bool FramePainted() const { return framePainted_; }
  bool Terminated() const { return terminated_; }
  // True once the end of the painter has run: it is off the container's list.
  bool Ended() const { return ended_; }
  // The error that stopped the run, if any.
  std::exception_ptr Error() const { return error_; }
  // Plays the whole run again from frame 0.
  void Restart() { restartRequested_ = true; }

  // Tells the painter to stop: a threaded one is woken from its delay (and started when it
  // never was). It finishes its current step and ends.
  void Stop();
  // Threaded: starts the thread. Otherwise runs the whole animation at once on the calling
  // thread and ends the painter (the run's error stays in Error()).
  void Start();

 private:
  Synchronizer& Sync() const;
  std::uint32_t Now() const;
  // Runs fn on the user-interface thread.
  void Synchronized(const std::function<void()>& fn);
  void CallHook(const TGIFNotify& hook);
  void ThreadMain();
  // The run: every pass of the frames with their delays, until stopped, ended or failed.
  void Execute();
  // The wait before the current frame.
  void WaitDelay(int delay, std::uint32_t& lastTime, int& delayUsed);
  void SleepUnthreaded(int ms);
  void DoSleep(int ms);
  // Paint steps, on the user-interface thread.
  void PaintFrame(TGIFSubImage& frame);
  void DirectPaint(TGIFSubImage& frame);
  void BufferedPaint(TGIFSubImage& frame);
  // Fills area of buffer (in buffer coordinates) with the background.
  void RestoreBackground(Bitmap& buffer, const TRect& area);
  // The frame's area mapped into the buffers' rectangle.
  TRect FrameArea(const TGIFSubImage& frame) const;
  void Painted();
  // The end of the painter, on the user-interface thread: off the container's list.
  void End();

  TGIFImage* image_;
  Canvas* target_;
  std::shared_ptr<Bitmap> surface_;  // the bitmap under target_ when it is RenderBitmap
  std::unique_ptr<Canvas> surfaceCanvas_;
  TRect destRect_;
  TGIFDrawOptions flags_;
  int speed_;
  TGIFPainterPort port_;
  std::atomic<int> currentFrame_{-1};
  std::atomic<int> disposal_{dmNoDisposal};
  std::atomic<int> previousDisposal_{dmNoDisposal};
  std::unique_ptr<Bitmap> backBuffer_;
  std::unique_ptr<Bitmap> previousBuffer_;
  std::unique_ptr<Bitmap> backgroundCopy_;
  TColor backgroundColor_ = kSystemWindowColor;
  std::atomic<bool> restartRequested_{false};
  std::atomic<bool> framePainted_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> ended_{false};
  std::unique_ptr<AutoResetEvent> wakeEvent_;
  std::exception_ptr error_;
  TGIFNotify onStartPaint_, onPaint_, onAfterPaint_, onLoop_, onEndPaint_;
  std::thread thread_;
};

}  // namespace qx
