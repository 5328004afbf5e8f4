#pragma once
// The animation container: the logical screen header, the frame list, the render options
// and the painters that play it.
//
// Ownership: a TGIFImage owns its header and its frame list; the list owns every distinct
// frame it holds (a frame appended twice is destroyed once).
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
#include "platform/Bitmap.h"
#include "platform/Color.h"
#include "platform/Graphic.h"

namespace qx {

class Stream;
class TGIFPainter;
class TGIFSubImage;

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
