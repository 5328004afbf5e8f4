#pragma once
// The morph's animation files, written while the frames are made.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/FrameOutput.h"
#include "gif/GIFImage.h"
#include "results/AnimationChoices.h"

namespace qx {
class AviFrameWriter;
class FileStream;
class TGIFSubImage;
}  // namespace qx

namespace qx::cli {

// The animated GIF and the AVI video of a morph as its frames come: each frame is reduced
// once, as the animation's frame (AppendMorphFrame), its GIF data encoded and its AVI
// rendering made (Prepare, on the thread that made the frame, or else in Add); Add then
// writes them in frame order and lets the frame go. Kept meanwhile is only what a file still
// needs: frame 0 and the frame with the widest colour table (the GIF header, written again
// at the end, takes its fields from them), the AVI index, and with `cyclic` the compressed
// GIF bytes and AVI chunks of the frames played again backwards. The files hold the bytes
// saveAnimationGif and exportAvi write for the whole animation (made cyclic first with
// `cyclic`). An empty path writes no such file.
//
// With holds (hundredths of a second for each frame index, 0 for most), a held frame's GIF
// delay is the frame delay plus its hold, and the AVI, which runs at the frame delay, writes
// it round(hold / delay) more times; the way back of `cyclic` keeps them.
class AnimationFilesOutput : public FrameOutput {
 public:
  // With colours other than the plain cube the GIF's frames are reduced their own way (the
  // AVI keeps the cube); without an AVI only frame 0 is also reduced to the cube.
  AnimationFilesOutput(const std::string& gifPath, const std::string& aviPath, bool cyclic,
                       AnimationChoices choices = {}, std::vector<int> holds = {});
  ~AnimationFilesOutput() override;
  AnimationFilesOutput(const AnimationFilesOutput&) = delete;
  AnimationFilesOutput& operator=(const AnimationFilesOutput&) = delete;

  bool Prepare(const Bitmap& frame, int index) override;
  void Add(const Bitmap& frame, int index) override;
  void Finish() override;

 private:
  struct Prepared;
  std::unique_ptr<Prepared> Made(const Bitmap& frame, int index) const;
  void WriteAvi(TGIFSubImage& frame, int index);
  int Hold(int index) const;
  // Lets the frame go unless the header still needs it.
  void Release(TGIFSubImage& frame);

  TGIFImage animation_;  // the frames while they are written
  std::unique_ptr<FileStream> gif_;
  std::unique_ptr<AviFrameWriter> avi_;
  bool cyclic_;
  AnimationChoices choices_;
  TGIFDrawOptions renderFlags_;
  int count_ = 0;
  std::vector<int> holds_;
  int aviPosition_ = 0;            // the next position of the AVI
  std::vector<int> aviPositions_;  // with cyclic: each frame's first position
  TGIFSubImage* first_ = nullptr;
  TGIFSubImage* widest_ = nullptr;
  // With cyclic: each frame's GIF bytes after its extensions (descriptor, colours, data).
  std::vector<std::vector<std::uint8_t>> repeats_;
  std::mutex preparedMutex_;
  std::map<int, std::unique_ptr<Prepared>> prepared_;
};

}  // namespace qx::cli
