#include "cli/AnimationOutput.h"

#include "gif/GIFHeader.h"
#include "gif/GIFSubImage.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/FrameDelay.h"
#include "platform/Stream.h"
#include "project/Project.h"
#include "results/AviExport.h"
#include "results/CyclicAnimation.h"
#include "sequences/MorphUnit.h"

namespace qx::cli {

// A frame made ready for the files: reduced in a container of its own that has the
// animation's settings, its GIF bytes encoded and its AVI rendering made.
struct AnimationFilesOutput::Prepared {
  TGIFImage owner;
  TGIFSubImage* frame = nullptr;
  MemoryStream gif;             // extensions, descriptor, colours, data
  std::size_t extensions = 0;   // the extensions' share of gif
};

AnimationFilesOutput::AnimationFilesOutput(const std::string& gifPath, const std::string& aviPath, bool cyclic,
                                           AnimationChoices choices, std::vector<int> holds)
    : cyclic_(cyclic), choices_(choices), holds_(std::move(holds)) {
  if (!gifPath.empty()) gif_ = std::make_unique<FileStream>(gifPath, FileStream::Mode::Create);
  if (!aviPath.empty()) {
    avi_ = std::make_unique<AviFrameWriter>(aviPath);
    if (cyclic_) avi_->KeepForRepeats();
    // The video dithers every frame to the cube (each has its own colours). Set while the
    // animation is empty, so that no frame's colours move to the global table.
    animation_.SetRenderFlags(TGIFDrawOptions((animation_.RenderFlags() | rfDither) & ~rfAutoDither));
  }
  renderFlags_ = animation_.RenderFlags();
}

AnimationFilesOutput::~AnimationFilesOutput() = default;

int AnimationFilesOutput::Hold(int index) const {
  return index >= 0 && index < int(holds_.size()) ? holds_[std::size_t(index)] : 0;
}

std::unique_ptr<AnimationFilesOutput::Prepared> AnimationFilesOutput::Made(const Bitmap& frame, int index) const {
  auto p = std::make_unique<Prepared>();
  p->owner.SetRenderFlags(renderFlags_);  // while empty, as on the animation
  auto encode = [&](TGIFSubImage& g) {
    MemoryStream extensions;
    g.ExtensionList().SaveToStream(extensions);
    p->extensions = extensions.Data().size();
    g.SaveToStream(p->gif);
  };
  const int delay = HeldDelay(choices_.delay, Hold(index));
  if (gif_ && !choices_.CubeColors() && !avi_ && index > 0) {
    // No video wants the cube's colours: the frame takes its own at once. (Frame 0 goes the
    // cube's way below: the header's fields come from the frames in the animation.)
    TGIFSubImage& f =
        AppendMorphFrame(p->owner, *GifFrameColors(frame, choices_), false, delay);
    encode(f);
    p->frame = &f;
    return p;
  }
  TGIFSubImage& f = AppendMorphFrame(p->owner, frame, index == 0, delay);
  if (index == 0 && choices_.loops != 0) SetLoopCount(f, choices_.loops);
  if (gif_) {
    if (!choices_.CubeColors()) {
      // The GIF's copy of the frame takes its own colours; the frame stays as the AVI wants it.
      TGIFSubImage own(&p->owner);
      own.Assign(f);
      RefillFrame(own, *GifFrameColors(frame, choices_));
      encode(own);
    } else {
      encode(f);
    }
  }
  if (avi_) {
    // Rendered anew for the video's drawing options, as a change of options does it: the
    // rendering it finds equal to the reduction (the cube's indices, dithered to the cube)
    // is the reduction itself, no second bitmap.
    f.RenderFlagsChanged();
    f.RenderBitmap();
  }
  p->frame = &f;
  return p;
}

bool AnimationFilesOutput::Prepare(const Bitmap& frame, int index) {
  std::unique_ptr<Prepared> p = Made(frame, index);
  std::lock_guard<std::mutex> lock(preparedMutex_);
  prepared_[index] = std::move(p);
  return true;
}

void AnimationFilesOutput::Add(const Bitmap& frame, int index) {
  if (index != count_) throw Exception("frame " + std::to_string(index) + " out of order");
  std::unique_ptr<Prepared> p;
  {
    std::lock_guard<std::mutex> lock(preparedMutex_);
    auto it = prepared_.find(index);
    if (it != prepared_.end()) {
      p = std::move(it->second);
      prepared_.erase(it);
    }
  }
  if (!p) p = Made(frame, index);
  // The animation takes the frame's copy (its pixels and renderings shared), the screen
  // growing to cover it as it does for a frame made there.
  auto copy = std::make_unique<TGIFSubImage>(&animation_);
  copy->Assign(*p->frame);
  copy->SetBounds(copy->Left(), copy->Top(), copy->Width(), copy->Height());
  TGIFSubImage& f = *copy;
  animation_.AddFrame(std::move(copy));
  ++count_;
  if (gif_) {
    // The header once the first frame has given the screen its size; its colour fields are
    // completed at the end.
    if (count_ == 1) animation_.ScreenHeader().SaveToStream(*gif_);
    const std::vector<std::uint8_t>& data = p->gif.Data();
    gif_->WriteBuffer(data.data(), data.size());
    if (cyclic_) repeats_.emplace_back(data.begin() + std::ptrdiff_t(p->extensions), data.end());
  }
  if (avi_) WriteAvi(f, index);
  Release(f);
}

void AnimationFilesOutput::WriteAvi(TGIFSubImage& frame, int index) {
  const int first = aviPosition_;
  if (index == 0) {
    // Frame 0 fixes the format; it has its own colours and a delay, so the stream's period
    // and dithering are settled by it as they would be by the whole animation.
    const Bitmap* first = frame.IsEmpty() ? nullptr : frame.RenderBitmap();
    if (!first) throw EAviError(avimsg::BitmapInfoFailed);
    AviStreamChoice choice = ChooseAviStream(animation_.FrameList(), 1);
    if (!choice.settled) throw Exception("the video's format is not settled by its first frame");
    // Held frames show longer by being written again: the stream runs at the frame delay.
    if (!holds_.empty()) choice.scale = choices_.delay;
    avi_->CreateStream(first->Width(), first->Height(), choice.scale, animation_.Width(), animation_.Height());
    avi_->SetFormat(frame);
  }
  avi_->Add(frame, aviPosition_++);
  for (int r = HoldRepeats(Hold(index), choices_.delay); r > 0; --r) {
    // A kept frame is written again from what was kept, without keeping it twice.
    if (cyclic_) avi_->Repeat(first, aviPosition_++);
    else avi_->Add(frame, aviPosition_++);
  }
  if (cyclic_) aviPositions_.push_back(first);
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
      SetRepeatExtensions(repeat, HeldDelay(choices_.delay, Hold(k)));
      repeat.ExtensionList().SaveToStream(*gif_);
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
    for (int k = count_ - 2; k >= 1 && cyclic_; --k) {
      for (int r = HoldRepeats(Hold(k), choices_.delay); r >= 0; --r) avi_->Repeat(aviPositions_[std::size_t(k)], aviPosition_++);
    }
    avi_->Finish();
  }
}

}  // namespace qx::cli
