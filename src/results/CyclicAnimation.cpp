#include "results/CyclicAnimation.h"

#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "results/AnimationFiles.h"

namespace qx {

namespace {

// A new frame showing what `source` shows for as long, with the repeat's one control
// extension.
std::unique_ptr<TGIFSubImage> MakeRepeat(TGIFImage& animation, TGIFSubImage& source) {
  const TGIFGraphicControlExtension* control = source.ControlBlock();
  const int delay = control && control->DelayTime() > kFrameDelay ? control->DelayTime() : kFrameDelay;
  auto repeat = std::make_unique<TGIFSubImage>(&animation);
  repeat->Assign(source);
  SetRepeatExtensions(*repeat, delay);
  return repeat;
}

}  // namespace

void SetRepeatExtensions(TGIFSubImage& repeat, int delay) {
  repeat.ExtensionList().Clear();
  repeat.SetIsTransparent(false);
  auto control = std::make_unique<TGIFGraphicControlExtension>(&repeat);
  control->SetDelayTime(delay);
  repeat.ExtensionList().Append(std::move(control));
}

int appendCyclicFrames(TGIFImage& animation) {
  const int count = animation.FrameList().Count();
  int appended = 0;
  // Positions refer to the list as it was: appending never moves the frames before.
  for (int k = count - 2; k >= 1; --k) {
    animation.AddFrame(MakeRepeat(animation, *animation.FrameList()[k]));
    ++appended;
  }
  return appended;
}

std::unique_ptr<TGIFImage> makeCyclic(TGIFImage& animation) {
  appendCyclicFrames(animation);
  return copyAnimation(animation);
}

}  // namespace qx
