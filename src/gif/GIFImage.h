#pragma once
// The animation container: the logical screen header, the frame list, the render options
// and the painters that play it.
//
// Ownership: a TGIFImage owns its header and its frame list; the list owns every distinct
// frame it holds (a frame appended twice is destroyed once). It also owns its painters and
// waits for them to end before it changes or goes.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gif/GIFEngine.h"
#include "gif/GIFHeader.h"
#include "gif/GIFItem.h"
#include "gif/GIFPainter.h"
#include "platform/Bitmap.h"
#include "platform/Color.h"
#include "platform/Graphic.h"

namespace qx {

class Stream;
class TGIFSubImage;

// No colour: BackdropColor unset.
constexpr TColor clNone = 0x1FFFFFFF;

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
  // Draws the image onto rect of canvas. A single frame, or any image without rfAnimate,
  // is drawn at once. Otherwise the first paint starts a painter that draws into
  // RenderBitmap (onto canvas itself with rfDirectPaint, which must then outlive the
  // painter), waits until it has drawn frame 0, and shows RenderBitmap; later paints only
  // show RenderBitmap. An animation is drawn on the user-interface thread of PainterPort's
  // synchroniser.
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
  // QuantizeBits, Encoding, SpeedPercent and PainterPort keep their defaults. nullptr clears.
  void Assign(const TGIFImage* source);
  // Any other graphic becomes a one-frame image.
  void Assign(const TGraphic& source);
  // Stops the painters, destroys all frames, empties the global colours, 0 x 0 screen.
  void Clear();

  // The palette the image is drawn with; empty when none.
  Palette GetPalette() const;
  // The drawing surface of the painter started by Draw: the logical screen at 24 bits.
  Bitmap* RenderBitmap() const { return renderBitmap_.get(); }
  // A painter still drawing on it keeps it until it ends.
  void FreeRenderBitmap() { renderBitmap_.reset(); }
  void FreePaletteCache() { paletteCache_.reset(); }

  // Painters (animated playback), on the user-interface thread. Stopping wakes a painter
  // from its delay and waits until it has ended, running the synchroniser's pending calls
  // meanwhile (so a painter waiting in a drawing step finishes it); both discard
  // RenderBitmap. StopDrawPainter stops the painter started by Draw, StopAllPainters every
  // painter of the image.
  void StopDrawPainter();
  void StopAllPainters();
  TGIFPainter* DrawPainter() const;
  // Painters that have not ended.
  int PainterCount() const;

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
  TColor BackdropColor = clNone;
  // Painter notifications, run on the user-interface thread with the painter as sender:
  // start, before-frame, after-frame, loop, end.
  TGIFNotify OnStartPaint, OnPaint, OnAfterPaint, OnLoop, OnEndPaint;
  // What painters take from the platform (synchroniser, clock, waits).
  TGIFPainterPort PainterPort;
  TGIFProgress OnProgress;
  // The graphic's change notification; a painter drawing into RenderBitmap sends it after
  // every frame, on the user-interface thread, so that the display repaints.
  std::function<void(const TGIFImage* sender)> OnChange;

 private:
  friend class TGIFPainter;

  // Draw with a painter: the first paint of an animation and every later one.
  void DrawAnimated(Canvas& canvas, const TRect& rect);
  // RenderBitmap onto rect of canvas, stretched or (rfTile) repeated at its own size.
  void DrawRenderBitmap(Canvas& canvas, const TRect& rect) const;
  // Makes and lists a painter; a threaded one is returned to be started, one that is not
  // runs at once (raising its error again) and nothing is returned. Nothing either for an
  // empty image or rectangle.
  std::shared_ptr<TGIFPainter> CreatePainter(Canvas* target, std::shared_ptr<Bitmap> surface, const TRect& rect,
                                             TGIFDrawOptions flags);
  // The end of a painter: it leaves the list (and DrawPainter); kept until reaped.
  void PainterEnded(TGIFPainter* painter);
  // Waits for the threads of ended painters and frees them.
  void ReapPainters();
  Synchronizer& PainterSync() const;

  mutable bool drawing_ = false;
  mutable bool resolvingPalette_ = false;
  TGIFImageList frameList_;
  TGIFHeader header_;
  mutable std::optional<Palette> paletteCache_;
  // Guards the painter list, the ended painters and DrawPainter; never held while waiting.
  mutable std::mutex painterLock_;
  std::vector<std::shared_ptr<TGIFPainter>> painterList_;
  std::vector<std::shared_ptr<TGIFPainter>> endedPainters_;
  TGIFPainter* drawPainter_ = nullptr;
  TGIFDrawOptions renderFlags_ = kDefaultRenderFlags;
  std::shared_ptr<Bitmap> renderBitmap_;
};

}  // namespace qx
