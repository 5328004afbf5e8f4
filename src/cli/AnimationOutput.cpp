#include "cli/AnimationOutput.h"

#include "gif/GIFHeader.h"
#include "gif/GIFSubImage.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "results/AviExport.h"
#include "results/CyclicAnimation.h"
#include "sequences/MorphUnit.h"

namespace qx::cli {

AnimationFilesOutput::AnimationFilesOutput(const std::string& gifPath, const std::string& aviPath, bool cyclic,
                                           TGIFFrameColors gifColors)
    : cyclic_(cyclic), gifColors_(gifColors) {
  if (!gifPath.empty()) gif_ = std::make_unique<FileStream>(gifPath, FileStream::Mode::Create);
  if (!aviPath.empty()) {
    avi_ = std::make_unique<AviFrameWriter>(aviPath);
    if (cyclic_) avi_->KeepForRepeats();
    // The video dithers every frame to the cube (each has its own colours). Set while the
    // animation is empty, so that no frame's colours move to the global table.
    animation_.SetRenderFlags(TGIFDrawOptions((animation_.RenderFlags() | rfDither) & ~rfAutoDither));
  }
}

AnimationFilesOutput::~AnimationFilesOutput() = default;

void AnimationFilesOutput::Add(const Bitmap& frame, int index) {
  if (index != count_) throw Exception("frame " + std::to_string(index) + " out of order");
  if (gif_ && gifColors_ == fcAdaptive && !avi_ && index > 0) {
    // No video wants the cube's colours: the frame takes its own at once. (Frame 0 goes the
    // cube's way below: the header's fields come from the frames in the animation.)
    TGIFSubImage& f = AppendMorphFrame(animation_, *ReduceAdaptive(frame), false);
    ++count_;
    WriteGif(f);
    Release(f);
    return;
  }
  TGIFSubImage& f = AppendMorphFrame(animation_, frame, index == 0);
  ++count_;
  if (gif_ && gifColors_ == fcAdaptive) {
    // The GIF's copy of the frame takes its own palette; the frame stays as the AVI wants it.
    TGIFSubImage own(&animation_);
    own.Assign(f);
    RecolorFrame(own, frame);
    WriteGif(own);
  } else if (gif_) {
    WriteGif(f);
  }
  if (avi_) WriteAvi(f, index);
  Release(f);
}

void AnimationFilesOutput::WriteGif(TGIFSubImage& frame) {
  // The header once the first frame has given the screen its size; its colour fields are
  // completed at the end.
  if (count_ == 1) animation_.ScreenHeader().SaveToStream(*gif_);
  if (!cyclic_) {
    frame.SaveToStream(*gif_);
    return;
  }
  MemoryStream extensions, bytes;
  frame.ExtensionList().SaveToStream(extensions);
  frame.SaveToStream(bytes);
  const std::vector<std::uint8_t>& data = bytes.Data();
  gif_->WriteBuffer(data.data(), data.size());
  repeats_.emplace_back(data.begin() + std::ptrdiff_t(extensions.Data().size()), data.end());
}

void AnimationFilesOutput::WriteAvi(TGIFSubImage& frame, int index) {
  if (index == 0) {
    // Frame 0 fixes the format; it has its own colours and a delay, so the stream's period
    // and dithering are settled by it as they would be by the whole animation.
    const Bitmap* first = frame.IsEmpty() ? nullptr : frame.RenderBitmap();
    if (!first) throw EAviError(avimsg::BitmapInfoFailed);
    const AviStreamChoice choice = ChooseAviStream(animation_.FrameList(), 1);
    if (!choice.settled) throw Exception("the video's format is not settled by its first frame");
    avi_->CreateStream(first->Width(), first->Height(), choice.scale, animation_.Width(), animation_.Height());
  }
  // Rendered anew for the video's drawing options (what the change of options does to a
  // frame, without keeping the old rendering to compare: the pixels are the same).
  frame.FreeCaches();
  if (index == 0) avi_->SetFormat(frame);
  avi_->Add(frame, index);
}

void AnimationFilesOutput::Release(TGIFSubImage& frame) {
  TGIFSubImage* drop = &frame;
  if (!first_) {
    first_ = widest_ = &frame;
    drop = nullptr;
  } else if (frame.LocalColors().BitsPerPixel() > widest_->LocalColors().BitsPerPixel()) {
    drop = widest_ == first_ ? nullptr : widest_;
    widest_ = &frame;
  }
  // A frame kept for the header needs no renderings.
  if (drop != &frame) frame.FreeCaches();
  delete drop;  // leaves the frame list
}

void AnimationFilesOutput::Finish() {
  if (gif_) {
    // The backward frames: the repeat's control extension, then the frame's own bytes.
    for (int k = count_ - 2; k >= 1 && cyclic_; --k) {
      TGIFSubImage repeat(&animation_);
      SetRepeatExtensions(repeat);
      repeat.SaveToStream(*gif_);
      const std::vector<std::uint8_t>& data = repeats_[std::size_t(k)];
      gif_->WriteBuffer(data.data(), data.size());
    }
    TGIFTrailer trailer(&animation_);
    trailer.SaveToStream(*gif_);
    // Version, screen and colour resolution over every frame: frame 0 and the widest
    // table decide them, and they are still there.
    gif_->Seek(0, SeekOrigin::Begin);
    animation_.ScreenHeader().SaveToStream(*gif_);
    gif_->Close();
  }
  if (avi_) {
    for (int k = count_ - 2, position = count_; k >= 1 && cyclic_; --k) avi_->Repeat(k, position++);
    avi_->Finish();
  }
}

}  // namespace qx::cli
