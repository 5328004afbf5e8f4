#pragma once
// "Salvar como AVI...": the animation written as an uncompressed 8-bit AVI video, one key
// frame per animation frame, through the AVI library calls of AviWriter.h.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Interaction.h"
#include "results/AviWriter.h"

namespace qx {

class TGIFImage;
class TGIFImageList;
class TGIFSubImage;

namespace avimsg {
inline constexpr const char* CreateFileFailed = "Failed to create AVI file";
inline constexpr const char* BitmapInfoFailed = "Failed to retrieve bitmap info";
inline constexpr const char* CreateStreamFailed = "Failed to create AVI stream";
inline constexpr const char* SetFormatFailed = "Failed to set AVI stream format";
inline constexpr const char* AddFrameFailed = "Failed to add frame to AVI";

inline constexpr const char* DialogFilter = "Vídeo AVI (*.avi)|*.avi";
inline constexpr const char* DialogDefaultExt = "avi";
}  // namespace avimsg

// The export's own failures, carrying one of the avimsg texts.
class EAviError : public Exception {
 public:
  using Exception::Exception;
};

// The AVI library as the export sees it. The default answers with our writer; tests put
// a recorder or a failing call in its place.
class AviLibrary {
 public:
  virtual ~AviLibrary() = default;
  virtual void FileInit() { avi::AVIFileInit(); }
  virtual avi::HRESULT FileOpen(avi::PAVIFILE* file, const char* name, unsigned mode) {
    return avi::AVIFileOpen(file, name, mode, nullptr);
  }
  virtual avi::HRESULT FileCreateStream(avi::PAVIFILE file, avi::PAVISTREAM* stream,
                                        const avi::AVISTREAMINFO* info) {
    return avi::AVIFileCreateStream(file, stream, info);
  }
  virtual avi::HRESULT StreamSetFormat(avi::PAVISTREAM stream, std::int32_t pos,
                                       const void* format, std::int32_t size) {
    return avi::AVIStreamSetFormat(stream, pos, format, size);
  }
  virtual avi::HRESULT StreamWrite(avi::PAVISTREAM stream, std::int32_t pos, std::int32_t samples,
                                   const void* buffer, std::int32_t size, std::uint32_t flags,
                                   std::int32_t* samplesWritten, std::int32_t* bytesWritten) {
    return avi::AVIStreamWrite(stream, pos, samples, buffer, size, flags, samplesWritten,
                               bytesWritten);
  }
  virtual void StreamRelease(avi::PAVISTREAM stream) { avi::AVIStreamRelease(stream); }
  virtual void FileRelease(avi::PAVIFILE file) { avi::AVIFileRelease(file); }
  virtual void FileExit() { avi::AVIFileExit(); }
  // After the file's release: whether completing it failed.
  virtual bool FileCompletionFailed() { return avi::AVIFileCompletionFailed(); }
};

// Our writer, shared by every export.
AviLibrary& DefaultAviLibrary();

// The save dialog of the animation window: default extension "avi", filter
// "Vídeo AVI (*.avi)|*.avi".
FileDialogRequest AviSaveDialogRequest();
// Asks Ui() for the file name; nothing when the user cancels.
std::optional<std::string> AskAviFileName();

// What an export wrote.
struct AviExportResult {
  int framesWritten = 0;
  std::vector<int> emptyFrames;      // positions left without a frame: no pixel data
  std::vector<int> mismatchedFrames; // positions left without a frame: size unlike frame 0's
};

// The stream's frame period (the delay of the last frame with a control extension seen,
// at least 1) and whether every frame is dithered to the 216-colour cube (some frame has
// its own colour table), from the first `count` frames; the search ends at the first frame
// that has both. settled: that frame was found, so no later frame can change the choice.
struct AviStreamChoice {
  std::uint32_t scale = 1;
  bool dither = false;
  bool settled = false;
};
AviStreamChoice ChooseAviStream(const TGIFImageList& frames, int count);

// Whether the frames are a morph with held keys: every frame has a control extension, its
// delay the frame delay (kFrameDelay) or longer, and both kinds are there. Such an
// animation runs at the frame delay, and a frame held for `hold` more hundredths is written
// round(hold / kFrameDelay) more times (HoldRepeats). Every animation a plain morph or the
// cyclic command makes has one delay and is exported as ChooseAviStream says.
bool HeldAnimation(const TGIFImageList& frames);

// The export's file, written one frame at a time: what exportAvi does, for a writer that
// has each frame only while it makes the next. The constructor starts the library and
// creates the file; CreateStream and SetFormat follow, then Add for each frame in order of
// position, then Finish. Errors raise as exportAvi's do; whatever was reached is released
// by Finish or, after an error, by the destructor (the file is then incomplete).
class AviFrameWriter {
 public:
  explicit AviFrameWriter(const std::string& fileName, AviLibrary& library = DefaultAviLibrary());
  ~AviFrameWriter();
  AviFrameWriter(const AviFrameWriter&) = delete;
  AviFrameWriter& operator=(const AviFrameWriter&) = delete;

  // The stream for frames of width x height ("Failed to retrieve bitmap info" for an empty
  // size or one past the 32-bit sizes), period `scale`, frame rectangle screen size.
  void CreateStream(int width, int height, std::uint32_t scale, int screenWidth, int screenHeight);
  // The stream's format from frame 0's rendering, which must have the stream's size.
  void SetFormat(TGIFSubImage& first);
  // Frame at `position` (after the positions written before): an empty frame, or one that
  // renders at another size than the stream's, is noted and leaves its position empty.
  // Frame 0 is the one SetFormat rendered.
  void Add(TGIFSubImage& frame, int position);
  // Keeps what each later Add writes, for Repeat.
  void KeepForRepeats() { keep_ = true; }
  // Writes again, at `position`, what Add wrote for position `source` (kept).
  void Repeat(int source, int position);
  // Releases the stream and the file and stops the library; a file that could not be
  // completed raises "Failed to add frame to AVI".
  AviExportResult Finish();

 private:
  enum class Outcome : std::uint8_t { Written, Empty, Mismatched };
  void Write(const std::vector<std::uint8_t>& dib, int position);
  void Note(Outcome outcome, int position);
  void Release();

  AviLibrary& library_;
  avi::PAVIFILE file_ = nullptr;
  avi::PAVISTREAM stream_ = nullptr;
  bool started_ = false;
  int width_ = 0, height_ = 0;
  std::int32_t imageSize_ = 0;
  std::unique_ptr<avi::BITMAPINFO256> format_;
  std::vector<std::uint8_t> pixels_;
  bool keep_ = false;
  struct Kept {
    Outcome outcome;
    std::vector<std::uint8_t> dib;
  };
  std::vector<Kept> kept_;
  AviExportResult result_;
};

// Writes `animation` to `fileName` (replacing a file there) as the command does after its
// dialog: application-starting cursor while working; frames rendered as 8-bit DIBs (dithered
// to the 216-colour cube when any frame has its own colour table, a drawing-option change
// that stays on the animation); the stream's format is frame 0's; frame i goes to position
// i; the frame period is the animation's delay (at least 1) in units of 1/65 s (a morph
// with held keys, HeldAnimation: the frame delay, each held frame written again). Raises
// EAviError with one of the avimsg texts, or the rendering's own error; whatever was
// reached is released in every case, and the cursor comes back to the default. A file that
// cannot be completed when it is released (its index or header not written) raises "Failed
// to add frame to AVI" as well, so that no failed export passes for a written file.
AviExportResult exportAvi(TGIFImage& animation, const std::string& fileName,
                          AviLibrary& library = DefaultAviLibrary());

}  // namespace qx
