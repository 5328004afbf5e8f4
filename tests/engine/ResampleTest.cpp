#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Isa.h"
#include "Reference.h"
#include "engine/CrossDissolveUnit.h"
#include "engine/EngineTiers.h"
#include "engine/LineResample.h"
#include "engine/MeshWarpUnit.h"
#include "platform/Exceptions.h"

namespace qx {
namespace {

std::vector<TColor> Line(int len) {
  std::vector<TColor> in;
  for (int k = 0; k < len; ++k) in.push_back(RGB(10 * k + 3, 20 * k + 1, 30 * k));
  return in;
}

std::vector<TColor> Resample(const std::vector<TColor>& in, const std::vector<float>& map) {
  // Exactly sized heap buffers: the sanitizer build catches any access past them.
  std::vector<TColor> out(in.size(), 0xDEAD);
  resampleLine(in.data(), int(in.size()), map.data(), out.data());
  return out;
}

TEST(ResampleLine, IdentityMapCopiesTheLine) {
  for (int len : {1, 2, 3, 17}) {
    std::vector<float> map;
    for (int k = 0; k < len; ++k) map.push_back(float(k));
    EXPECT_EQ(Resample(Line(len), map), Line(len)) << len;
  }
}

TEST(ResampleLine, CompressedInputTakesTheLastWholePositionWithoutAveraging) {
  // Slope 1/2: output o takes input 2o + 1, the last whole position before the next
  // boundary. The map stops short of the line's end (3.5 < 7): the scan keeps to the last
  // segment, and once the input is used up the outputs take its last element.
  const auto in = Line(8);
  const auto out = Resample(in, {0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 3.5f});
  EXPECT_EQ(out, (std::vector<TColor>{in[1], in[3], in[5], in[7], in[7], in[7], in[7], in[7]}));
  const auto short4 = Resample(Line(4), {0, 0.5f, 1, 1.5f});
  EXPECT_EQ(short4, (std::vector<TColor>{Line(4)[1], Line(4)[3], Line(4)[3], Line(4)[3]}));
}

TEST(ResampleLine, StretchedInputInterpolatesNeighbours) {
  // Slope 2: outputs fall on whole and half input positions.
  const auto in = Line(8);
  const auto out = Resample(in, {0, 2, 4, 6, 8, 10, 12, 14});
  auto half = [&](int k) { return lerpColor(in[std::size_t(k)], in[std::size_t(k + 1)], 0.5L); };
  EXPECT_EQ(out, (std::vector<TColor>{in[0], half(0), in[1], half(1), in[2], half(2), in[3], in[7]}));
  EXPECT_EQ(half(0), RGB(8, 11, 15));  // (3+13)/2, (1+21)/2, (0+30)/2
}

TEST(ResampleLine, FlatMapStepsRaiseThePlatformErrors) {
  struct Case {
    std::vector<float> map;
    const char* message;
  };
  const Case cases[] = {
      {{0, 0, 1, 2}, "Invalid floating point operation"},  // 0 / 0 at the first position
      {{2, 2, 3, 4}, "Floating point division by zero"},    // -2 / 0
  };
  for (const Case& k : cases) {
    try {
      Resample(Line(4), k.map);
      ADD_FAILURE() << k.message;
    } catch (const EMathError& e) {
      EXPECT_EQ(e.Message(), k.message);
    }
  }
}

TEST(LerpColor, ChannelsAreRecombinedWithoutClampingOrMasking) {
  struct Case {
    TColor c1, c2;
    Extended w;
    TColor out;
  };
  const Case cases[] = {
      {0x0000FF, 0, 2, 510},                      // red 510 spills into green
      {0, 0x0000FF, 2, 0xFFFFFF01u},              // red -255 borrows from every bit above
      {0xFF000000u, 0, 1, 0xFF000000u},           // blue = c >> 16 keeps the top byte
      {0x010203, 0x030201, 0.5L, 0x020202},       // halves to even: 2.0, 2.0, 2.0
      {RGB(1, 2, 0), RGB(2, 3, 1), 0.5L, RGB(2, 2, 0)},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(lerpColor(k.c1, k.c2, k.w), k.out) << std::hex << k.c1 << " " << k.c2;
    EXPECT_EQ(reference::lerpColor(k.c1, k.c2, k.w), k.out);
  }
}

// A channel is rounded to a 32-bit integer: one that does not fit is the platform's invalid
// operation rather than a wrapped value; one that fits still spills over in the 32-bit sum.
TEST(LerpColor, ChannelsNoThirtyTwoBitIntegerHoldsAreInvalidOperations) {
  struct Case {
    TColor c1, c2;
    Extended w;
    bool fits;
    TColor out;
  };
  const Case cases[] = {
      {0x0000FF, 0, 8421504, true, 2147483520u},      // red 255 w just below 2^31
      {0x0000FF, 0, 8421505, false, 0},               // 2147483775
      {0, 0x0000FF, -8421503, true, 2147483520u},     // red 255 (1 - w)
      {0, 0x0000FF, 8421506, false, 0},               // -2147483775
      {0xFF0000u, 0, 1e30L, false, 0},                // blue, beyond 64 bits too
  };
  for (const Case& k : cases) {
    if (k.fits) {
      EXPECT_EQ(lerpColor(k.c1, k.c2, k.w), k.out) << double(k.w);
      EXPECT_EQ(dissolveColor(k.c1, k.c2, float(k.w)), k.out) << double(k.w);
    } else {
      EXPECT_THROW(lerpColor(k.c1, k.c2, k.w), EInvalidOp) << double(k.w);
      EXPECT_THROW(dissolveColor(k.c1, k.c2, float(k.w)), EInvalidOp) << double(k.w);
    }
    try {
      EXPECT_EQ(reference::lerpColor(k.c1, k.c2, k.w), k.out);
      EXPECT_TRUE(k.fits);
    } catch (const EInvalidOp&) {
      EXPECT_FALSE(k.fits);
    }
  }
}

// Each tier's blends of the walk give the plain form's pixels for every pair of channel
// values, at weights whose products land on halves (exact and near), the ends of the range
// the fast blends take, and weights outside it; counts around the vector widths.
TEST(LineBlend, EveryTierBlendsEveryChannelPairAsThePlainForm) {
  std::vector<TColor> L, R;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      L.push_back(TColor(a | b << 8 | ((a + b) & 0xFF) << 16));
      R.push_back(TColor(b | a << 8 | (a ^ 0x5A) << 16));
    }
  }
  const float weights[] = {0.0f, 0x1p-21f, 0.5f, 0.25f, 0.75f, 0.125f, 0.375f, 1.0f, std::nextafter(1.0f, 0.0f),
                           std::nextafter(0.5f, 0.0f), std::nextafter(0.5f, 1.0f), 3 * 0x1p-21f, 0.3f, 1 / 3.0f,
                           0.999f, 0x1p-22f, 1.5f, -0.25f};
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  testing_isa::ForEach([&] {
    const engine::Tier& tier = engine::ActiveTier();
    for (int k = 0; k <= int(std::size(weights)); ++k) {
      std::vector<float> S(L.size());
      for (float& s : S) s = k < int(std::size(weights)) ? weights[k] : unit(rng);
      for (const int count : {int(L.size()), 1, 15, 16, 17, 31, 33}) {
        std::vector<TColor> got(L.size() + 1, 0xDEADBEEF), want(got);
        tier.BlendOutputs(L.data(), R.data(), S.data(), count, got.data(), 0);
        engine::BlendOutputsPlain(L.data(), R.data(), S.data(), count, want.data(), 0);
        ASSERT_EQ(got, want) << "weight " << k << " count " << count;
      }
    }
  });
}

// Each tier's runs of segments are the plain form's: starts that step by 0 to kRunWidth,
// segment counts around the forms' turns of four, the last runs reaching past the line.
TEST(LineSegments, EveryTierFillsTheRunsAsThePlainForm) {
  std::mt19937 rng(9);
  testing_isa::ForEach([&] {
    const engine::Tier& tier = engine::ActiveTier();
    for (int trial = 0; trial < 600; ++trial) {
      const int lastSegment = trial % 45;
      std::vector<int> first(std::size_t(lastSegment) + 1);
      for (int k = 1; k <= lastSegment; ++k) {
        first[std::size_t(k)] = first[std::size_t(k) - 1] + int(rng() % std::uint32_t(trial % 3 ? 3 : engine::kRunWidth + 1));
      }
      const std::size_t size = std::size_t(first.back()) + engine::kRunWidth;
      std::vector<int> got(size, -1), want(size, -1);
      tier.FillRuns(first.data(), lastSegment, got.data());
      engine::FillRunsPlain(first.data(), lastSegment, want.data());
      ASSERT_EQ(got, want) << "trial " << trial;
    }
  });
}

// resampleLine and the plain form agree on a line and map: the same error, else the same
// output.
void ExpectPlainResult(const std::vector<TColor>& in, const std::vector<float>& map, int trial) {
  const int len = int(in.size());
  std::vector<TColor> a(in.size()), b(in.size());
  std::string ea, eb;
  try { resampleLine(in.data(), len, map.data(), a.data()); } catch (const Exception& e) { ea = e.Message(); }
  try { reference::resampleLine(in.data(), len, map.data(), b.data()); } catch (const Exception& e) { eb = e.Message(); }
  ASSERT_EQ(ea, eb) << trial;
  if (ea.empty()) {
    ASSERT_EQ(a, b) << trial;
  }
}

void MatchRandomMaps() {
  std::mt19937 rng(21);
  std::uniform_real_distribution<float> step(-0.6f, 2.5f);
  for (int trial = 0; trial < 2000; ++trial) {
    const int len = 1 + int(rng() % 60);
    std::vector<TColor> in(static_cast<std::size_t>(len));
    for (auto& c : in) c = (trial % 9 == 0) ? TColor(rng()) : (rng() & 0xFFFFFF);
    std::vector<float> map(static_cast<std::size_t>(len));
    float at = trial % 2 ? 0.0f : step(rng);
    for (auto& m : map) {
      m = at;
      at += trial % 3 ? std::abs(step(rng)) + 0.01f : step(rng);  // some maps fold back
    }
    ExpectPlainResult(in, map, trial);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Lines of every length around the vector forms' blocks of eight and sixteen, under maps
// that compress the input (many segments to a block: their ends gathered), stretch it (one
// segment to many positions) or bend it (windows near the map's end).
TEST(ResampleLine, MatchesThePlainFormAroundTheBlockWidths) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  testing_isa::ForEach([&] {
    for (int len = 2; len <= 72; ++len) {
      for (const float slope : {0.04f, 0.3f, 1.0f, 2.7f, 9.0f}) {
        std::vector<TColor> in(static_cast<std::size_t>(len));
        for (auto& c : in) c = rng() & 0xFFFFFF;
        std::vector<float> map(in.size());
        for (int u = 0; u < len; ++u) map[std::size_t(u)] = slope * float(u) + (u == 0 ? 0.0f : 0.3f * unit(rng));
        ExpectPlainResult(in, map, len);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  });
}

TEST(ResampleLine, MatchesThePlainFormOnRandomMaps) {
  testing_isa::ForEach([&] {
    MatchRandomMaps();
  });
}

// Floats of the resampler beyond the float range are the platform's overflow on every tier:
// an inverse position (a map whose last step is 1e-40 wide, extrapolated past its end), and
// the walk's steps (d = G[2] - G[1] beyond FLT_MAX). A walk whose weight runs off [0, 1]
// raises what its blends raise, those of the steps included (a channel of 10^10). The same
// maps with a last step the inverse positions still hold, or a weight that stays within
// 32-bit channels, resample as the plain form does.
TEST(ResampleLine, FloatsBeyondTheFloatRangeOverflow) {
  testing_isa::ForEach([&] {
    for (int len : {5, 12, 40}) {
      for (float last : {1e-40f, 1e-35f}) {
        std::vector<float> map;
        for (int k = 0; k < len - 1; ++k) map.push_back(float(k - (len - 2)));  // ..., -1, 0
        map.push_back(last);
        std::vector<TColor> in = Line(len), out(in.size());
        std::string error;
        try { resampleLine(in.data(), len, map.data(), out.data()); } catch (const Exception& e) { error = e.Message(); }
        EXPECT_EQ(error, last < 1e-38f ? "Floating point overflow" : "") << len << " " << last;
        ExpectPlainResult(in, map, len);
      }
    }
  });
  // Lines walked side by side, under inverse positions given as they are: every lane the
  // identity but one. G[1] = -3e38 and then G[2] = 3e38 make d overflow; G[1] = -1e9 leaves
  // s at 1e9 + 1, which the blend of the step that follows takes (colours 10 apart a channel).
  struct Case {
    float g1, g2;
    const char* message;
  };
  for (engine::Isa isa : testing_isa::Available()) {
    SCOPED_TRACE(testing_isa::Name(isa));
    testing_isa::Limit limit(isa);
    const engine::Tier& tier = engine::ActiveTier();
    for (auto [lanes, walk] : {std::pair{std::size_t(8), tier.WalkColumns8}, std::pair{std::size_t(16), tier.WalkColumns16}}) {
      if (!walk) continue;
      for (const Case& c : {Case{-3e38f, 3e38f, "Floating point overflow"}, Case{-1e9f, 3e9f, "Invalid floating point operation"},
                            Case{0.5f, 1.5f, ""}}) {
        for (std::size_t bad : {std::size_t(0), lanes - 1}) {
          const int len = 20;
          std::vector<float> G(std::size_t(len) * lanes);
          std::vector<TColor> in(G.size()), out(G.size());
          for (std::size_t y = 0; y < std::size_t(len); ++y) {
            for (std::size_t j = 0; j < lanes; ++j) {
              G[y * lanes + j] = float(y);
              in[y * lanes + j] = RGB(10 * int(y), 10 * int(y), 10 * int(y));
            }
          }
          G[lanes + bad] = c.g1;
          G[2 * lanes + bad] = c.g2;
          std::string error;
          try { walk(in.data(), lanes, len, G.data(), out.data(), lanes); } catch (const Exception& e) { error = e.Message(); }
          EXPECT_EQ(error, c.message) << lanes << " lanes, lane " << bad << ", G[1] " << c.g1;
          std::string alone;
          try { engine::CheckWalk(in.data() + bad, lanes, len, G.data() + bad, lanes); } catch (const Exception& e) { alone = e.Message(); }
          EXPECT_EQ(alone, c.message);
        }
      }
    }
  }
}

TEST(ResampleLine, MatchesThePlainFormOnWideStepsAndNaNs) {
  // Ordered maps whose output positions jump far apart (stretches, a start or end far from
  // the line's ends), and maps holding a NaN or an infinity.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const std::vector<std::vector<float>> maps = {
      {0, 9, 18, 27, 36, 45, 54, 63, 72, 81, 90, 99},      // every step 9 wide
      {0, 0.5f, 1, 1.5f, 2, 20, 20.5f, 21, 21.5f, 22},      // one step of 18
      {0, 7.5f, 15.5f, 16, 16.2f, 16.4f, 16.6f, 16.8f, 17}, // steps of 7.5 and 8
      {12, 13, 14, 15, 16, 17, 18, 19, 20, 21},            // starting beyond 8
      {-30, -20, -10, 0, 1, 2, 3},                         // starting far below 0
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 40},  // long last step
      {0, nan, 2},                                         // a lone inner NaN
      {0, nan, 2, 3, 4},
      {0, 1, 2, nan},
      {0, inf, 2, 3},
      {0, -inf, 2, 3},
      {0, 1, inf, inf},
  };
  testing_isa::ForEach([&] {
    for (std::size_t k = 0; k < maps.size(); ++k) {
      ExpectPlainResult(Line(int(maps[k].size())), maps[k], int(k));
      // The same maps over lines long enough for the eight-lane blocks.
      std::vector<float> longer = maps[k];
      for (int i = 0; i < 40; ++i) longer.push_back(longer.back() + 0.75f);
      if (std::isnan(longer.back())) longer = maps[k];
      std::vector<TColor> in(longer.size());
      for (std::size_t i = 0; i < in.size(); ++i) in[i] = TColor((i * 2654435761u) & 0xFFFFFF);
      ExpectPlainResult(in, longer, int(k));
    }
  });
}

// A tier's walks of several lines side by side: each lane gives what resampleLine gives for
// its own line, whatever its neighbours do. Lines near the identity and apart from one
// another (lanes whose elements lie far apart), squeezed (three or more steps at an output,
// inputs used up early), stretched and folded; colours with a top byte (blends the double
// form leaves to the extended one); rows wider than the lanes, whose other elements stay;
// outputs at the inputs' stride or at one of their own.
TEST(SideBySide, EachLaneWalksItsOwnLine) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (engine::Isa isa : testing_isa::Available()) {
    SCOPED_TRACE(testing_isa::Name(isa));
    testing_isa::Limit limit(isa);
    const engine::Tier& tier = engine::ActiveTier();
    struct Walk {
      std::size_t lanes;
      void (*interleave)(const void*, std::size_t, int, void*);
      void (*separate)(const void*, int, void*, std::size_t);
      void (*walk)(const TColor*, std::size_t, int, const float*, TColor*, std::size_t);
    };
    for (const Walk& w : {Walk{8, tier.Interleave8, tier.Separate8, tier.WalkColumns8},
                          Walk{16, tier.Interleave16, tier.Separate16, tier.WalkColumns16}}) {
      if (!w.walk) continue;
      SCOPED_TRACE(w.lanes);
      const std::size_t stride = w.lanes + 5;
      for (int trial = 0; trial < 400; ++trial) {
        const int len = 2 + int(rng() % 90);
        const std::size_t n = std::size_t(len);
        const int kind = trial % 5;
        const float shared = 4 * unit(rng);
        std::vector<std::vector<float>> maps(w.lanes, std::vector<float>(n));
        for (std::size_t j = 0; j < w.lanes; ++j) {
          const float offset = kind == 1 ? 24 * unit(rng) - 12 : 0.1f * float(j) * unit(rng);
          const float slope = kind == 2 ? 0.2f + 0.4f * unit(rng) : kind == 3 ? 1.5f + 1.5f * unit(rng) : 1.0f;
          float at = 0;
          for (std::size_t u = 0; u < n; ++u) {
            const float bend = shared * std::sin(float(u) / 9.0f + 0.05f * float(j));
            maps[j][u] = kind == 4 ? at : slope * float(u) + (u == 0 ? 0 : offset + bend);
            at += 2.5f * unit(rng) - 0.4f;  // some steps fold back
          }
        }
        // The outputs at a stride of their own or at the inputs'.
        const std::size_t outStride = trial % 2 ? stride : w.lanes + 9;
        std::vector<TColor> in(n * stride), out(n * outStride, 0xDEADBEEF), expected(n * w.lanes);
        for (auto& c : in) c = trial % 4 == 0 ? TColor(rng()) : (rng() & 0xFFFFFF);
        std::vector<float> lineG(n * w.lanes), blockG(n * w.lanes);
        std::vector<int> U(n + engine::kRunWidth), first(n + 2);
        bool raised = false;
        for (std::size_t j = 0; j < w.lanes && !raised; ++j) {
          std::vector<TColor> column(n), walked(n);
          for (std::size_t y = 0; y < n; ++y) column[y] = in[y * stride + j];
          try {
            engine::InversePositions(tier, maps[j].data(), len, &lineG[j * n], U.data(), first.data());
            reference::resampleLine(column.data(), len, maps[j].data(), walked.data());
          } catch (const Exception&) {
            raised = true;  // a flat map step: the walk is never reached
          }
          for (std::size_t y = 0; y < n; ++y) expected[y * w.lanes + j] = walked[y];
        }
        if (raised) continue;
        w.interleave(lineG.data(), n, len, blockG.data());
        std::vector<float> back(lineG.size());
        w.separate(blockG.data(), len, back.data(), n);
        ASSERT_EQ(back, lineG) << trial;
        w.walk(in.data(), stride, len, blockG.data(), out.data(), outStride);
        for (std::size_t y = 0; y < n; ++y) {
          for (std::size_t j = 0; j < outStride; ++j) {
            const TColor want = j < w.lanes ? expected[y * w.lanes + j] : 0xDEADBEEF;
            ASSERT_EQ(out[y * outStride + j], want) << "trial " << trial << " kind " << kind << " len " << len
                                                 << " row " << y << " lane " << j;
          }
        }
      }
    }
  }
}

// Each tier's 24-bit row forms give the pixels of readRow and the bytes of Bitmap::WriteRow,
// and touch nothing beside the row.
TEST(Rows24, MatchTheBitmapsRowsAndStayInsideTheRow) {
  std::mt19937 rng(4);
  testing_isa::ForEach([&] {
    const engine::Tier& tier = engine::ActiveTier();
    for (int width : {0, 1, 2, 7, 8, 10, 11, 12, 16, 19, 33, 340}) {
      SCOPED_TRACE(width);
      Bitmap b(width, 2, PixelFormat::pf24bit);
      std::vector<TColor> row(static_cast<std::size_t>(width));
      for (auto& c : row) c = rng();  // top bytes set: dropped when written
      b.WriteRow(0, row.data());
      // Read: the bitmap's own row, from a copy of its bytes with guards on either side.
      std::vector<std::uint8_t> bytes(std::size_t(3 * width) + 64, 0xA5);
      std::copy(b.ScanLine(0), b.ScanLine(0) + 3 * width, bytes.begin() + 32);
      std::vector<TColor> read(row.size() + 2, 0x12345678), expected(row.size());
      tier.ReadRow24(bytes.data() + 32, width, read.data() + 1);
      readRow(b, 0, expected.data());
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), read.begin() + 1));
      EXPECT_EQ(read.front(), 0x12345678u);
      EXPECT_EQ(read.back(), 0x12345678u);
      // Write: the bitmap's bytes, nothing outside them.
      std::vector<std::uint8_t> written(bytes.size(), 0x5A);
      tier.WriteRow24(row.data(), width, written.data() + 32);
      EXPECT_TRUE(std::equal(b.ScanLine(0), b.ScanLine(0) + 3 * width, written.begin() + 32));
      for (std::size_t i = 0; i < written.size(); ++i) {
        if (i < 32 || i >= std::size_t(32 + 3 * width)) {
          ASSERT_EQ(written[i], 0x5A) << i;
        }
      }
    }
  });
}

}  // namespace
}  // namespace qx
