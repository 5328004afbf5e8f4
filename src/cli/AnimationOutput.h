#pragma once
// The morph's animation files, written while the frames are made.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/FrameOutput.h"
#include "gif/GIFImage.h"
#include "gif/GIFQuantizer.h"

namespace qx {
class AviFrameWriter;
class FileStream;
class TGIFSubImage;
}  // namespace qx

namespace qx::cli {

// The animated GIF and the AVI video of a morph as its frames come: each frame is reduced
// once, as the animation's frame (AppendMorphFrame), its GIF data encoded and written and
// its AVI chunk rendered and written at once; then it goes. Kept meanwhile is only what a
// file still needs: frame 0 and the frame with the widest colour table (the GIF header,
// written again at the end, takes its fields from them), the AVI index, and with `cyclic`
// the compressed GIF bytes and AVI chunks of the frames played again backwards. The files
// hold the bytes saveAnimationGif and exportAvi write for the whole animation (made cyclic
// first with `cyclic`). An empty path writes no such file.
class AnimationFilesOutput : public FrameOutput {
 public:
  // With fcAdaptive the GIF's frames take palettes of their own (the AVI keeps the cube);
  // without an AVI only frame 0 is also reduced to the cube.
  AnimationFilesOutput(const std::string& gifPath, const std::string& aviPath, bool cyclic,
                       TGIFFrameColors gifColors = fcCube);
  ~AnimationFilesOutput() override;
  AnimationFilesOutput(const AnimationFilesOutput&) = delete;
  AnimationFilesOutput& operator=(const AnimationFilesOutput&) = delete;

  void Add(const Bitmap& frame, int index) override;
  void Finish() override;

 private:
  void WriteGif(TGIFSubImage& frame);
  void WriteAvi(TGIFSubImage& frame, int index);
  // Lets the frame go unless the header still needs it.
  void Release(TGIFSubImage& frame);

  TGIFImage animation_;  // the frames while they are written
  std::unique_ptr<FileStream> gif_;
  std::unique_ptr<AviFrameWriter> avi_;
  bool cyclic_;
  TGIFFrameColors gifColors_;
  int count_ = 0;
  TGIFSubImage* first_ = nullptr;
  TGIFSubImage* widest_ = nullptr;
  // With cyclic: each frame's GIF bytes after its extensions (descriptor, colours, data).
  std::vector<std::vector<std::uint8_t>> repeats_;
};

}  // namespace qx::cli
