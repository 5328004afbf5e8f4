/*
 * Checks the step that makes a GIF animation play forwards and then back by appending repeats of
 * its inner frames. Each test builds a small animation, extends it in place, and then looks at the
 * result from a different side: picture order, frame ownership, saved GIF bytes or exported AVI.
 * Pictures are compared through signatures, which the order tests take before the call, because
 * the call changes the very list they describe. makeCyclic both extends the animation it is given
 * and returns a separate copy for display, so tests that save or export may drop the return value
 * and use the original.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnimationFixtures.h"
#include "AviProbe.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "platform/Stream.h"
#include "results/AviExport.h"
#include "results/CyclicAnimation.h"

namespace qx {
namespace {

using testing::ExtensionSummary;
using testing::MorphLike;
using testing::Signature;

// Which original frame each entry shows (by its picture), -1 for none of them.
std::vector<int> Order(const TGIFImage& gif, const std::vector<testing::FrameSignature>& originals) {
  std::vector<int> order;
  for (int i = 0; i < gif.FrameList().Count(); ++i) {
    auto s = Signature(*gif.FrameList()[i]);
    int found = -1;
    // The search does not stop at a match, so if two originals had the same picture the later
    // index would win. The order tests therefore need originals that all look different.
    for (std::size_t k = 0; k < originals.size(); ++k)
      if (originals[k] == s) found = int(k);
    order.push_back(found);
  }
  return order;
}

std::vector<testing::FrameSignature> Signatures(const TGIFImage& gif) {
  std::vector<testing::FrameSignature> s;
  for (int i = 0; i < gif.FrameList().Count(); ++i) s.push_back(Signature(*gif.FrameList()[i]));
  return s;
}

// The rule applied to a list of frame numbers: positions L-2 down to 1 appended.
std::vector<int> Cycled(std::vector<int> list) {
  // The length is fixed before the loop because the list grows inside it. It is a signed int so
  // that an empty list starts at k = -2 and adds nothing, where an unsigned size would wrap round.
  const int count = int(list.size());
  for (int k = count - 2; k >= 1; --k) list.push_back(list[std::size_t(k)]);
  return list;
}

TEST(CyclicAnimation, AppendsTheFramesFromSecondToLastDownToSecond) {
  auto gif = MorphLike(4, 8, 4);
  const auto originals = Signatures(*gif);
  appendCyclicFrames(*gif);
  EXPECT_EQ(Order(*gif, originals), (std::vector<int>{0, 1, 2, 3, 2, 1}));
  // The second use takes all six entries as the new list, so positions 4 down to 1 are appended:
  // 2, 3, 2, 1.
  appendCyclicFrames(*gif);
  EXPECT_EQ(Order(*gif, originals), (std::vector<int>{0, 1, 2, 3, 2, 1, 2, 3, 2, 1}));
}

TEST(CyclicAnimation, ThirtyFramesGrowToFiftyEightThenOneHundredFourteen) {
  auto gif = MorphLike(30, 6, 3);
  const auto originals = Signatures(*gif);
  std::vector<int> expected(30);
  for (int i = 0; i < 30; ++i) expected[std::size_t(i)] = i;
  // Each use adds L-2 frames: 30 + 28 = 58, then 58 + 56 = 114.
  for (int size : {58, 114}) {
    expected = Cycled(expected);
    appendCyclicFrames(*gif);
    ASSERT_EQ(gif->FrameList().Count(), size);
    EXPECT_EQ(Order(*gif, originals), expected);
  }
}

TEST(CyclicAnimation, FewerThanThreeFramesGetNothingButTheCopyIsStillMade) {
  for (int n : {0, 1, 2}) {
    SCOPED_TRACE(n);
    auto gif = MorphLike(n, 8, 4);
    auto shown = makeCyclic(*gif);
    EXPECT_EQ(gif->FrameList().Count(), n);
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown.get(), gif.get());
    EXPECT_EQ(shown->FrameList().Count(), n);
  }
}

TEST(CyclicAnimation, RepeatsAreFramesOfTheirOwnWithOneControlExtension) {
  auto gif = MorphLike(5, 8, 4);
  // The return value is the number of frames added, here positions 3, 2 and 1 of five.
  EXPECT_EQ(appendCyclicFrames(*gif), 3);
  const TGIFImageList& frames = gif->FrameList();
  ASSERT_EQ(frames.Count(), 8);
  // The loop extension sits on frame 0, which is never repeated, so no later frame may carry one.
  EXPECT_EQ(ExtensionSummary(*frames[0]), (std::vector<std::string>{"loop:0", "gce:30"}));
  for (int i = 1; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ExtensionSummary(*frames[i]), std::vector<std::string>{"gce:30"});
    ASSERT_NE(frames[i]->ControlBlock(), nullptr);
    // Pointer equality matters here: a repeat's control block must be the object in its own
    // extension list, not one still belonging to the frame it was copied from.
    EXPECT_EQ(frames[i]->ControlBlock(), frames[i]->ExtensionList()[0]);
    EXPECT_FALSE(frames[i]->IsTransparent());
    for (int j = 0; j < i; ++j) EXPECT_NE(frames[i], frames[j]);
  }
  // The repeats show the pictures of positions 3, 2, 1.
  for (auto [repeat, original] : {std::pair{5, 3}, std::pair{6, 2}, std::pair{7, 1}})
    EXPECT_TRUE(Signature(*frames[repeat]) == Signature(*frames[original])) << repeat;
}

TEST(CyclicAnimation, TheWindowGetsAFreshDeepCopyWithTheDrawingOptions) {
  auto gif = MorphLike(5, 8, 4);
  // One flag is switched on and another off, so the copies have to carry both changes over.
  gif->SetRenderFlags(TGIFDrawOptions((gif->RenderFlags() | rfDither) & ~rfAutoDither));
  auto first = makeCyclic(*gif);
  auto second = makeCyclic(*gif);
  // Two uses on the same animation: 5 + 3 = 8, then 8 + 6 = 14.
  ASSERT_EQ(gif->FrameList().Count(), 14);
  for (const TGIFImage* shown : {first.get(), second.get()}) {
    ASSERT_NE(shown, gif.get());
    EXPECT_EQ(shown->RenderFlags(), gif->RenderFlags());
    EXPECT_EQ(shown->Width(), gif->Width());
    EXPECT_EQ(shown->Height(), gif->Height());
  }
  EXPECT_EQ(first->FrameList().Count(), 8);  // the copy of the moment, not a view
  ASSERT_EQ(second->FrameList().Count(), 14);
  for (int i = 0; i < 14; ++i) {
    EXPECT_NE(second->FrameList()[i], gif->FrameList()[i]);
    EXPECT_TRUE(Signature(*second->FrameList()[i]) == Signature(*gif->FrameList()[i])) << i;
    EXPECT_EQ(ExtensionSummary(*second->FrameList()[i]), ExtensionSummary(*gif->FrameList()[i]));
  }
  // Each copy and the animation free their own frames once.
  first.reset();
  // With its source gone, the second copy must still be readable, which fails if it borrowed any
  // frames.
  gif.reset();
  EXPECT_EQ(second->FrameList().Count(), 14);
}

// The blocks of a GIF file in order: "ext:<label>[:delay]" for extensions (the loop
// extension as "ext:loop"), "image" for image descriptors. Walks the bytes independently
// of the engine.
std::vector<std::string> GifBlocks(const std::vector<std::uint8_t>& b) {
  std::vector<std::string> out;
  // Records a test failure and hands back the blocks read so far, so the caller's comparison still
  // shows how far the walk got.
  auto fail = [&](const char* why) {
    ADD_FAILURE() << why;
    return out;
  };
  if (b.size() < 13 || std::string(b.begin(), b.begin() + 6) != "GIF89a") return fail("signature");
  std::size_t at = 13;
  // The 13 bytes passed are the signature and the screen descriptor. The top bit of the flags byte
  // announces a global colour table of 3 * 2^(n+1) bytes, so n = 7 skips 768.
  if (b[10] & 0x80) at += 3u << ((b[10] & 7) + 1);
  // Sub-blocks are a length byte followed by that many bytes, ended by a zero length; the last
  // step moves past that zero.
  auto skipSubBlocks = [&]() {
    while (at < b.size() && b[at] != 0) at += 1 + b[at];
    ++at;
  };
  while (at < b.size()) {
    std::uint8_t kind = b[at];
    if (kind == 0x3B) return out;
    if (kind == 0x21) {
      std::uint8_t label = b[at + 1];
      std::string name = "ext:" + std::to_string(label);
      // The delay is stored low byte first, so 0x1E 0x00 gives "gce:30". A nonzero flags byte or
      // transparent index adds "+fields", which makes the comparison with a plain "gce:30" fail.
      if (label == 0xF9 && b[at + 2] == 4)
        name = "gce:" + std::to_string(b[at + 4] | b[at + 5] << 8) +
               (b[at + 3] || b[at + 6] ? "+fields" : "");
      if (label == 0xFF && b[at + 2] == 11 &&
          std::string(b.begin() + long(at) + 3, b.begin() + long(at) + 14) == "NETSCAPE2.0")
        name = "loop";
      out.push_back(name);
      // Only the introducer and label are stepped over: the extension's fixed header starts with
      // its own length, 4 or 11 in the cases above, so it is skipped like any other sub-block.
      at += 2;
      skipSubBlocks();
    } else if (kind == 0x2C) {
      out.push_back("image");
      // The flags are the last byte of the ten-byte image descriptor, and a local colour table
      // follows the same size rule as the global one.
      std::uint8_t packed = b[at + 9];
      at += 10;
      if (packed & 0x80) at += 3u << ((packed & 7) + 1);
      ++at;  // LZW minimum code size
      skipSubBlocks();
    } else {
      return fail("unknown block");
    }
  }
  return fail("no trailer");
}

TEST(CyclicAnimation, AGifSavedAfterOneUseHoldsEightImagesEachWithOneControlExtension) {
  auto gif = MorphLike(5, 8, 4);
  makeCyclic(*gif);
  MemoryStream out;
  gif->SaveToStream(out);
  std::vector<std::string> expected = {"loop", "gce:30", "image"};
  for (int i = 1; i < 8; ++i) {
    expected.push_back("gce:30");
    expected.push_back("image");
  }
  // Comparing the whole sequence also rules out a second loop extension or a doubled control
  // extension anywhere in the file.
  EXPECT_EQ(GifBlocks(out.Data()), expected);
}

TEST(CyclicAnimation, AnAviExportedAfterOneUseHasEightFrames) {
  testing::TempDir dir;
  auto gif = MorphLike(5, 8, 4);
  makeCyclic(*gif);
  const std::string path = dir.Path("cycle.avi");
  // All delays are equal, so each GIF frame becomes exactly one AVI frame.
  EXPECT_EQ(exportAvi(*gif, path).framesWritten, 8);
  auto p = testing::Probe(path);
  EXPECT_EQ(p["nb_frames"], "8");
  EXPECT_EQ(testing::PacketTimes(path), (std::vector<long>{0, 1, 2, 3, 4, 5, 6, 7}));
  // Position 5 repeats frame 3.
  EXPECT_EQ(testing::DecodeFrameRgb(path, 5), testing::DecodeFrameRgb(path, 3));
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

// A chain's animation: frames whose delays carry their keys' holds.
std::unique_ptr<TGIFImage> HeldLike(const std::vector<int>& delays) {
  auto gif = testing::MorphLike(int(delays.size()), 8, 4);
  // Every frame needs a control block already, since the delay is written straight into it.
  for (int i = 0; i < gif->FrameList().Count(); ++i) gif->FrameList()[i]->ControlBlock()->SetDelayTime(delays[std::size_t(i)]);
  return gif;
}

std::vector<int> Delays(const TGIFImage& gif) {
  std::vector<int> out;
  for (int i = 0; i < gif.FrameList().Count(); ++i) out.push_back(gif.FrameList()[i]->ControlBlock()->DelayTime());
  return out;
}

// The way back keeps the keys' holds, in the GIF and in the AVI, as the command line's
// cyclic project does.
TEST(CyclicAnimation, RepeatsOfHeldFramesKeepTheirHolds) {
  // Keys at positions 0, 2 and 4 held 0, 90 and 40 hundredths.
  auto gif = HeldLike({30, 30, 120, 30, 70});
  makeCyclic(*gif);
  // The repeats come from positions 3, 2 and 1, so they bring 30, 120 and 30; the last frame's 70
  // is not played twice.
  EXPECT_EQ(Delays(*gif), (std::vector<int>{30, 30, 120, 30, 70, 30, 120, 30}));
  ASSERT_TRUE(HeldAnimation(gif->FrameList()));
  testing::TempDir dir;
  // Forwards 5 frames and 3 + 1 repeats, back 3 frames and 3 repeats.
  EXPECT_EQ(exportAvi(*gif, dir.Path("held.avi")).framesWritten, 15);
}

}  // namespace
}  // namespace qx
