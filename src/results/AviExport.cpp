#include "results/AviExport.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "platform/Bitmap.h"
#include "platform/Color.h"
#include "platform/FrameDelay.h"

namespace qx {

namespace {

using namespace avi;

// The stream's rate, fixed at 65 a second (not 100) as the program's AVI files have always
// carried it: a delay of D hundredths becomes the frame period D / 65 s, so a frame of the
// 30-hundredths animation shows for about 0.46 s in the video where the GIF shows it 0.30 s.
constexpr std::uint32_t kRate = 65;
constexpr std::int32_t kFormatSize = std::int32_t(sizeof(BITMAPINFO256));  // 1064
constexpr unsigned kOpenMode = OF_WRITE | OF_SHARE_EXCLUSIVE | OF_CREATE;    // 0x1011

// The frame's rendered bitmap as an 8-bit DIB: header, colour table (the palette's entries,
// then zeros) and bottom-up rows padded with zeros to the stride. The buffers must have
// been sized for a bitmap of these dimensions.
void FillBuffers(const Bitmap& rendered, BITMAPINFO256& format, std::vector<std::uint8_t>& pixels) {
  std::unique_ptr<Bitmap> converted;
  const Bitmap* bitmap = &rendered;
  if (rendered.GetPixelFormat() != PixelFormat::pf8bit) {
    converted = std::make_unique<Bitmap>(rendered);
    converted->SetPixelFormat(PixelFormat::pf8bit);
    bitmap = converted.get();
  }
  const int width = bitmap->Width(), height = bitmap->Height();
  const int stride = int(DibStride(width, 8));
  const Palette& palette = bitmap->GetPalette();
  const int colours = int(std::min<std::size_t>(palette.size(), 256));

  std::memset(&format, 0, sizeof format);
  BITMAPINFOHEADER& h = format.bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;  // positive: bottom row first
  h.biPlanes = 1;
  h.biBitCount = 8;
  h.biCompression = BI_RGB;
  h.biSizeImage = std::uint32_t(stride) * std::uint32_t(height);
  h.biClrUsed = 256;
  h.biClrImportant = std::uint32_t(colours);
  for (int i = 0; i < colours; ++i) {
    TColor c = palette[std::size_t(i)];
    format.bmiColors[i] = {std::uint8_t(GetBValue(c)), std::uint8_t(GetGValue(c)),
                           std::uint8_t(GetRValue(c)), 0};
  }

  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = pixels.data() + std::size_t(height - 1 - y) * std::size_t(stride);
    std::memcpy(row, bitmap->ScanLine(y), std::size_t(width));
    std::memset(row + width, 0, std::size_t(stride - width));
  }
}

// Bytes of one 8-bit DIB frame; "Failed to retrieve bitmap info" for an empty size or one
// past the 32-bit sizes of the format.
std::int32_t ImageSize(int width, int height) {
  if (width <= 0 || height <= 0) throw EAviError(avimsg::BitmapInfoFailed);
  const std::int64_t dibSize = DibStride(width, 8) * height;
  if (dibSize > std::numeric_limits<std::int32_t>::max()) throw EAviError(avimsg::BitmapInfoFailed);
  return std::int32_t(dibSize);
}

// Sets the application cursor back to the default when the export ends, however it ends.
struct CursorRestore {
  ~CursorRestore() { Ui().SetCursor(Cursor::Default); }
};

}  // namespace

AviLibrary& DefaultAviLibrary() {
  static AviLibrary library;
  return library;
}

FileDialogRequest AviSaveDialogRequest() {
  FileDialogRequest r;
  r.filter = avimsg::DialogFilter;
  r.defaultExt = avimsg::DialogDefaultExt;
  return r;
}

std::optional<std::string> AskAviFileName() { return Ui().SaveDialog(AviSaveDialogRequest()); }

AviStreamChoice ChooseAviStream(const TGIFImageList& frames, int count) {
  AviStreamChoice choice;
  choice.scale = 0;
  for (int i = 0; i < count; ++i) {
    TGIFSubImage* frame = frames[i];
    if (frame->LocalColors().Count() > 0) choice.dither = true;
    if (TGIFGraphicControlExtension* control = frame->ControlBlock()) choice.scale = control->DelayTime();
    if (choice.dither && choice.scale > 0) {
      choice.settled = true;
      break;
    }
  }
  if (choice.scale == 0) choice.scale = 1;
  return choice;
}

bool HeldAnimation(const TGIFImageList& frames) {
  bool plain = false, longer = false;
  for (int i = 0; i < frames.Count(); ++i) {
    const TGIFGraphicControlExtension* control = frames[i]->ControlBlock();
    if (!control || control->DelayTime() < kFrameDelay) return false;
    (control->DelayTime() == kFrameDelay ? plain : longer) = true;
  }
  return plain && longer;
}

AviFrameWriter::AviFrameWriter(const std::string& fileName, AviLibrary& library) : library_(library) {
  library_.FileInit();
  started_ = true;
  if (library_.FileOpen(&file_, fileName.c_str(), kOpenMode) != AVIERR_OK || !file_) {
    file_ = nullptr;
    Release();
    throw EAviError(avimsg::CreateFileFailed);
  }
}

AviFrameWriter::~AviFrameWriter() { Release(); }

// Stream, file, library: the reverse of their making.
void AviFrameWriter::Release() {
  if (stream_) library_.StreamRelease(std::exchange(stream_, nullptr));
  if (file_) library_.FileRelease(std::exchange(file_, nullptr));
  if (started_) {
    started_ = false;
    library_.FileExit();
  }
}

void AviFrameWriter::CreateStream(int width, int height, std::uint32_t scale, int screenWidth,
                                  int screenHeight) {
  imageSize_ = ImageSize(width, height);
  width_ = width;
  height_ = height;

  AVISTREAMINFO info{};
  info.dwRate = kRate;
  info.dwScale = scale;
  info.fccType = streamtypeVIDEO;
  info.fccHandler = 0;
  info.dwFlags = 0;
  info.dwSuggestedBufferSize = std::uint32_t(imageSize_);
  info.rcFrame = {0, 0, screenWidth, screenHeight};
  if (library_.FileCreateStream(file_, &stream_, &info) != AVIERR_OK || !stream_) {
    stream_ = nullptr;
    throw EAviError(avimsg::CreateStreamFailed);
  }
  format_ = std::make_unique<BITMAPINFO256>();
  pixels_.assign(static_cast<std::size_t>(imageSize_), 0);
}

void AviFrameWriter::SetFormat(TGIFSubImage& first) {
  const Bitmap* rendered = first.RenderBitmap();
  if (!rendered || rendered->Width() != width_ || rendered->Height() != height_)
    throw EAviError(avimsg::BitmapInfoFailed);
  FillBuffers(*rendered, *format_, pixels_);
  if (library_.StreamSetFormat(stream_, 0, format_.get(), kFormatSize) != AVIERR_OK)
    throw EAviError(avimsg::SetFormatFailed);
}

void AviFrameWriter::Note(Outcome outcome, int position) {
  if (outcome == Outcome::Empty) result_.emptyFrames.push_back(position);
  if (outcome == Outcome::Mismatched) result_.mismatchedFrames.push_back(position);
}

void AviFrameWriter::Write(const std::vector<std::uint8_t>& dib, int position) {
  std::int32_t samplesWritten = 0, bytesWritten = 0;
  if (library_.StreamWrite(stream_, position, 1, dib.data(), imageSize_, AVIIF_KEYFRAME, &samplesWritten,
                           &bytesWritten) != AVIERR_OK)
    throw EAviError(avimsg::AddFrameFailed);
  ++result_.framesWritten;
}

void AviFrameWriter::Add(TGIFSubImage& frame, int position) {
  Outcome outcome = Outcome::Written;
  if (frame.IsEmpty()) {
    outcome = Outcome::Empty;
  } else if (position > 0) {
    // A frame of another size than frame 0 would not fit the buffers: its position stays
    // without a frame.
    const Bitmap* rendered = frame.RenderBitmap();
    if (rendered && rendered->Width() == width_ && rendered->Height() == height_)
      FillBuffers(*rendered, *format_, pixels_);
    else
      outcome = Outcome::Mismatched;
  }
  if (outcome == Outcome::Written)
    Write(pixels_, position);
  else
    Note(outcome, position);
  if (keep_) {
    kept_.resize(std::size_t(position));
    kept_.push_back({outcome, outcome == Outcome::Written ? pixels_ : std::vector<std::uint8_t>{}});
  }
}

void AviFrameWriter::Repeat(int source, int position) {
  const Kept& k = kept_.at(std::size_t(source));
  if (k.outcome == Outcome::Written)
    Write(k.dib, position);
  else
    Note(k.outcome, position);
}

AviExportResult AviFrameWriter::Finish() {
  Release();
  if (library_.FileCompletionFailed()) throw EAviError(avimsg::AddFrameFailed);
  return result_;
}

AviExportResult exportAvi(TGIFImage& animation, const std::string& fileName, AviLibrary& library) {
  Ui().SetCursor(Cursor::AppStart);
  CursorRestore cursor;
  AviFrameWriter writer(fileName, library);

  TGIFImageList& frames = animation.FrameList();
  // Frame 0 fixes the format; an animation without a picture in frame 0 has none to give.
  const Bitmap* first = frames.Count() > 0 && !frames[0]->IsEmpty() ? frames[0]->RenderBitmap() : nullptr;
  if (!first) throw EAviError(avimsg::BitmapInfoFailed);
  const int width = first->Width(), height = first->Height();
  ImageSize(width, height);

  AviStreamChoice choice = ChooseAviStream(frames, frames.Count());
  // A project's held keys show longer: the stream runs at the frame delay and writes them again.
  const bool held = HeldAnimation(frames);
  if (held) choice.scale = kFrameDelay;
  // One colour table for the whole stream: every frame dithered to the 216-colour cube.
  if (choice.dither)
    animation.SetRenderFlags(TGIFDrawOptions((animation.RenderFlags() | rfDither) & ~rfAutoDither));

  writer.CreateStream(width, height, choice.scale, animation.Width(), animation.Height());
  writer.SetFormat(*frames[0]);
  for (int i = 0, position = 0; i < frames.Count(); ++i) {
    const int times = held ? 1 + HoldRepeats(frames[i]->ControlBlock()->DelayTime() - kFrameDelay, kFrameDelay) : 1;
    for (int k = 0; k < times; ++k) writer.Add(*frames[i], position++);
  }
  return writer.Finish();
}

}  // namespace qx
