#pragma once
// The one way finished frames leave a quimerix-cli run: each true-colour frame of the
// sequence, as soon as it is made, passes in order to every output through Add; Finish
// completes the outputs after the last one. File writers and encoders plug in here.
namespace qx {
class Bitmap;
}

namespace qx::cli {

class FrameOutput {
 public:
  virtual ~FrameOutput() = default;
  // Frame `index`: 0, 1, 2, ... in turn, on the thread that runs the sequence. The bitmap
  // is only lent for the call.
  virtual void Add(const Bitmap& frame, int index) = 0;
  // Work on frame `index` ahead of its Add, on the thread that made the frame (several
  // frames at once, in any order); optional. Answers whether it took all it needs from the
  // frame, so that its Add may receive an empty bitmap instead.
  virtual bool Prepare(const Bitmap& /*frame*/, int /*index*/) { return false; }
  // After the last frame. An output left without Finish (the run failed) is incomplete.
  virtual void Finish() = 0;
};

}  // namespace qx::cli
