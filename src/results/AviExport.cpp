#include "results/AviExport.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "platform/Bitmap.h"
#include "platform/Color.h"

namespace qx {

namespace {

using namespace avi;

constexpr std::uint32_t kRate = 65;  // the stream rate: a delay of D gives 65 / D frames a second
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

// Sets the application cursor back to the default when the export ends, however it ends.
struct CursorRestore {
  ~CursorRestore() { Ui().SetCursor(Cursor::Default); }
};

struct LibraryExit {
  AviLibrary& library;
  ~LibraryExit() { library.FileExit(); }
};

struct FileRelease {
  AviLibrary& library;
  PAVIFILE file;
  ~FileRelease() { library.FileRelease(file); }
};

struct StreamRelease {
  AviLibrary& library;
  PAVISTREAM stream;
  ~StreamRelease() { library.StreamRelease(stream); }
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

namespace {

// The export up to the release of the file.
AviExportResult WriteAvi(TGIFImage& animation, const std::string& fileName, AviLibrary& library) {
  // The guards are declared in the reverse of the clean-up order: buffers, stream, file,
  // library, cursor.
  Ui().SetCursor(Cursor::AppStart);
  CursorRestore cursor;

  library.FileInit();
  LibraryExit exit{library};

  PAVIFILE file = nullptr;
  if (library.FileOpen(&file, fileName.c_str(), kOpenMode) != AVIERR_OK || !file)
    throw EAviError(avimsg::CreateFileFailed);
  FileRelease fileRelease{library, file};

  TGIFImageList& frames = animation.FrameList();
  // Frame 0 fixes the format; an animation without a picture in frame 0 has none to give.
  const Bitmap* first = frames.Count() > 0 && !frames[0]->IsEmpty() ? frames[0]->RenderBitmap() : nullptr;
  if (!first || first->Width() <= 0 || first->Height() <= 0)
    throw EAviError(avimsg::BitmapInfoFailed);
  const int width = first->Width(), height = first->Height();
  const std::int64_t dibSize = DibStride(width, 8) * height;
  if (dibSize > std::numeric_limits<std::int32_t>::max()) throw EAviError(avimsg::BitmapInfoFailed);
  const std::int32_t imageSize = std::int32_t(dibSize);

  AVISTREAMINFO info{};
  info.dwRate = kRate;
  info.dwScale = 0;
  bool ownColourTables = false;
  for (int i = 0; i < frames.Count(); ++i) {
    TGIFSubImage* frame = frames[i];
    if (frame->LocalColors().Count() > 0) ownColourTables = true;
    if (TGIFGraphicControlExtension* control = frame->ControlBlock())
      info.dwScale = control->DelayTime();
    if (ownColourTables && info.dwScale > 0) break;
  }
  if (info.dwScale == 0) info.dwScale = 1;
  info.fccType = streamtypeVIDEO;
  info.fccHandler = 0;
  info.dwFlags = 0;
  info.dwSuggestedBufferSize = std::uint32_t(imageSize);
  info.rcFrame = {0, 0, animation.Width(), animation.Height()};

  // One colour table for the whole stream: every frame dithered to the 216-colour cube.
  if (ownColourTables)
    animation.SetRenderFlags(TGIFDrawOptions((animation.RenderFlags() | rfDither) & ~rfAutoDither));

  PAVISTREAM stream = nullptr;
  if (library.FileCreateStream(file, &stream, &info) != AVIERR_OK || !stream)
    throw EAviError(avimsg::CreateStreamFailed);
  StreamRelease streamRelease{library, stream};

  auto format = std::make_unique<BITMAPINFO256>();
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(imageSize));

  auto fits = [&](const Bitmap* b) { return b && b->Width() == width && b->Height() == height; };
  const Bitmap* rendered0 = frames[0]->RenderBitmap();
  if (!fits(rendered0)) throw EAviError(avimsg::BitmapInfoFailed);
  FillBuffers(*rendered0, *format, pixels);
  if (library.StreamSetFormat(stream, 0, format.get(), kFormatSize) != AVIERR_OK)
    throw EAviError(avimsg::SetFormatFailed);

  AviExportResult result;
  for (int i = 0; i < frames.Count(); ++i) {
    TGIFSubImage* frame = frames[i];
    if (frame->IsEmpty()) {
      result.emptyFrames.push_back(i);
      continue;
    }
    if (i > 0) {
      // A frame of another size than frame 0 would not fit the buffers: its position stays
      // without a frame.
      const Bitmap* rendered = frame->RenderBitmap();
      if (!fits(rendered)) {
        result.mismatchedFrames.push_back(i);
        continue;
      }
      FillBuffers(*rendered, *format, pixels);
    }
    std::int32_t samplesWritten = 0, bytesWritten = 0;
    if (library.StreamWrite(stream, i, 1, pixels.data(), imageSize, AVIIF_KEYFRAME, &samplesWritten,
                            &bytesWritten) != AVIERR_OK)
      throw EAviError(avimsg::AddFrameFailed);
    ++result.framesWritten;
  }
  return result;
}

}  // namespace

AviExportResult exportAvi(TGIFImage& animation, const std::string& fileName, AviLibrary& library) {
  AviExportResult result = WriteAvi(animation, fileName, library);
  if (library.FileCompletionFailed()) throw EAviError(avimsg::AddFrameFailed);
  return result;
}

}  // namespace qx
