#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnimationFixtures.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "results/AnimationChoices.h"

namespace qx {
namespace {

using testing::ExtensionSummary;

// The defaults are the program's own animation: the cube undithered, 30 hundredths, for ever.
TEST(AnimationChoices, DefaultsAreTheAnimationsOwn) {
  const AnimationChoices plain;
  EXPECT_TRUE(plain.CubeColors());
  EXPECT_EQ(plain.delay, kFrameDelay);
  EXPECT_EQ(plain.loops, 0);
  struct Case {
    TGIFFrameColors colors;
    TDitherKind dither;
  } cases[] = {{fcCube, dkNearest}, {fcAdaptive, dkFloydSteinberg}, {fcGray, dkNearest}, {fcMono, dkFloydSteinberg}};
  for (const Case& c : cases) EXPECT_EQ(AnimationChoices(c.colors).dither, c.dither) << c.colors;
  EXPECT_FALSE(AnimationChoices(fcCube, dkBurkes, kFrameDelay, 0).CubeColors());
  EXPECT_FALSE(AnimationChoices(fcGray).CubeColors());
}

// A chosen delay keeps each frame's hold, a sum past the 16 bits stopping at 65535; the
// loop count goes into the loop extension only.
TEST(AnimationChoices, DelayKeepsTheHoldsAndLoopsGoIntoTheLoopExtension) {
  std::unique_ptr<TGIFImage> gif = testing::MorphLike(3, 4, 3);
  gif->Images()[1]->ControlBlock()->SetDelayTime(kFrameDelay + 100);
  struct Case {
    int delay;
    std::vector<int> delays;
  } cases[] = {{kFrameDelay, {30, 130, 30}}, {7, {7, 107, 7}}, {kMaxDelay, {65535, 65535, 65535}}};
  for (const Case& c : cases) {
    std::unique_ptr<TGIFImage> copy = testing::MorphLike(3, 4, 3);
    copy->Images()[1]->ControlBlock()->SetDelayTime(kFrameDelay + 100);
    for (int i = 0; i < 3; ++i) SetChosenDelay(*copy->Images()[i], c.delay);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(copy->Images()[i]->ControlBlock()->DelayTime(), c.delays[std::size_t(i)]);
  }
  EXPECT_EQ(HeldDelay(30, 0), 30);
  EXPECT_EQ(HeldDelay(65000, 535), 65535);
  EXPECT_EQ(HeldDelay(65000, 536), 65535);
  SetLoopCount(*gif->Images()[0], 3);
  SetLoopCount(*gif->Images()[1], 5);  // no loop extension: nothing changes
  EXPECT_EQ(ExtensionSummary(*gif->Images()[0]), (std::vector<std::string>{"loop:3", "gce:30"}));
  EXPECT_EQ(ExtensionSummary(*gif->Images()[1]), (std::vector<std::string>{"gce:130"}));
}

}  // namespace
}  // namespace qx
