// Frames encoded side by side: the file, the progress reports and the errors of the plain
// one-after-the-other save.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "GifTestSupport.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace qx {
namespace {

using giftest::Bytes;
using Stages = std::vector<std::pair<TProgressStage, int>>;

struct Outcome {
  Bytes bytes;
  Stages stages;
  std::string error;
};

Outcome Save(TGIFImage& gif, int workers) {
  Outcome o;
  gif.OnProgress = [&](const void*, TProgressStage stage, int percent, const std::string& message) {
    if (message == "Saving...") o.stages.push_back({stage, percent});
  };
  MemoryStream out;
  try {
    gif.SaveToStream(out, workers);
  } catch (const Exception& e) {
    o.error = e.Message();
  }
  gif.OnProgress = nullptr;
  o.bytes = out.Data();
  return o;
}

// Frames of different sizes and colour tables, with extensions, one of them interlaced.
void Fill(TGIFImage& gif, int frames) {
  for (int i = 0; i < frames; ++i) {
    gif.AddFrame(giftest::Gradient(30 + 7 * (i % 4), 20 + 5 * (i % 3), i));
    TGIFSubImage* frame = gif.FrameList().ItemAt(i);
    auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
    control->SetDelayTime(10 + i);
    frame->ExtensionList().Append(std::move(control));
    if (i == 2) frame->SetInterlaced(true);
  }
}

TEST(GIFConcurrentSave, SameFileAndProgressForAnyNumberOfWorkers) {
  for (int frames : {0, 1, 2, 9}) {
    TGIFImage gif;
    Fill(gif, frames);
    const Outcome plain = Save(gif, 1);
    // An empty container has no version to write.
    ASSERT_EQ(plain.error, frames ? "" : "Unsupported GIF version") << frames;
    if (frames) {
      EXPECT_EQ(plain.bytes, giftest::Saved(gif)) << frames;
    }
    for (int workers : {2, 3, 8}) {
      const Outcome side = Save(gif, workers);
      EXPECT_EQ(side.error, plain.error) << frames << " frames, " << workers << " workers";
      EXPECT_EQ(side.bytes, plain.bytes) << frames << " frames, " << workers << " workers";
      EXPECT_EQ(side.stages, plain.stages) << frames << " frames, " << workers << " workers";
    }
  }
}

// A frame that cannot be encoded stops the file where the plain save stops it: everything
// before that frame written, the stage closed at 0, a later bad frame not reported.
TEST(GIFConcurrentSave, AFrameThatFailsStopsTheFileAtThatFrame) {
  for (int bad : {0, 3, 6}) {
    TGIFImage gif;
    Fill(gif, 7);
    Bitmap mono(4, 1, PixelFormat::pf1bit);
    for (int at : {bad, 6}) {
      TGIFSubImage* frame = gif.FrameList().ItemAt(at);
      frame->Assign(mono);
      frame->SetPixel(2, 0, at == bad ? 2 : 3);
    }
    const Outcome plain = Save(gif, 1);
    ASSERT_EQ(plain.error, "Color not in color table") << bad;
    for (int workers : {2, 4}) {
      const Outcome side = Save(gif, workers);
      EXPECT_EQ(side.error, plain.error) << bad;
      EXPECT_EQ(side.bytes, plain.bytes) << bad << ", " << workers << " workers";
      EXPECT_EQ(side.stages, plain.stages) << bad << ", " << workers << " workers";
      EXPECT_EQ(side.stages.back(), std::make_pair(psEnding, 0));
    }
  }
}

}  // namespace
}  // namespace qx
