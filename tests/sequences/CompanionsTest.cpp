// Frame weights, gauge positions, mesh interpolation, captions and window places.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "platform/Exceptions.h"
#include "sequences/MorphUnit.h"
#include "sequences/SequenceHost.h"

namespace qx {
namespace {

// Checks the arithmetic that the builders share, without a host or pictures: weights, gauge
// values, mesh nodes, captions and window places, mostly from tables worked out by hand. Weights
// are compared through their bit patterns, so a difference in the last binary place fails where a
// tolerance would hide it. The mesh tests feed FrameWeight's result into InterpolateMesh, as the
// two are meant to be used together.
std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// t is i / (N - 1) and u is 1 - t, so frame 2 of 5 gives 2/4 for both.
TEST(FrameWeight, ThirtyTwoBitWeightsFromExtendedQuotients) {
  struct Case {
    int i, N;
    std::uint32_t t, u;
  } cases[] = {
      {0, 4, 0x00000000, 0x3F800000},  // t = 0, u = 1
      {1, 4, 0x3EAAAAAB, 0x3F2AAAAA},  // 1/3 to float; 1 - t is a tie that goes to even
      {2, 4, 0x3F2AAAAB, 0x3EAAAAAA},  // 2/3; 1 - t is exact
      {3, 4, 0x3F800000, 0x00000000},
      {2, 5, 0x3F000000, 0x3F000000},  // 0.5 both
      {1, 30, 0x3D0D3DCB, 0x3F772C23},
  };
  for (const auto& c : cases) {
    FrameWeights w = FrameWeight(c.i, c.N);
    EXPECT_EQ(Bits(w.t), c.t) << c.i << "/" << c.N;
    EXPECT_EQ(Bits(w.u), c.u) << c.i << "/" << c.N;
  }
}

TEST(FrameWeight, SingleFrameRaisesThePlatformsError) {
  // With N = 1 the divisor N - 1 is zero: 0/0 is an invalid operation, while 1/0 is a division by
  // zero, hence two kinds of error.
  EXPECT_THROW(FrameWeight(0, 1), EInvalidOp);
  EXPECT_THROW(FrameWeight(1, 1), EZeroDivide);
}

// The position is (i + 1) / N times 100: for N = 8, frame 0 gives 12.5 and shows 12, and frame 2
// gives 37.5 and shows 38.
TEST(GaugePosition, QuotientFirstThenHalvesToEven) {
  struct Case {
    int N;
    std::vector<int> gauges;
  } cases[] = {
      {4, {25, 50, 75, 100}},
      {8, {12, 25, 38, 50, 62, 75, 88, 100}},
      {3, {33, 67, 100}},
      {16, {6, 12, 19, 25, 31, 38, 44, 50, 56, 62, 69, 75, 81, 88, 94, 100}},
  };
  for (const auto& c : cases) {
    std::vector<int> got;
    for (int i = 0; i < c.N; ++i) got.push_back(GaugePosition(i, c.N));
    EXPECT_EQ(got, c.gauges) << "N = " << c.N;
  }
}

TEST(GaugePosition, LastFrameShowsAHundredForEveryFrameCount) {
  for (int N = 2; N <= 30; ++N) EXPECT_EQ(GaugePosition(N - 1, N), 100) << "N = " << N;
  // Here the quotient is 1/0, as the frame is counted from 1 before the division.
  EXPECT_THROW(GaugePosition(0, 0), EZeroDivide);
}

TEST(InterpolateMesh, NodesRoundHalvesToEven) {
  TMalha MS, MD, M;
  MS.Colunas = MS.Linhas = 4;
  MD.Colunas = MD.Linhas = 4;
  MS.Pontos[1][2] = {10, 9};
  MD.Pontos[1][2] = {13, 12};
  // The same numbers with X and Y exchanged, so a mix-up of the two coordinates would show.
  MS.Pontos[2][1] = {9, 10};
  MD.Pontos[2][1] = {12, 13};
  MS.Pontos[3][3] = {-3, 100};
  MD.Pontos[3][3] = {0, 101};
  InterpolateMesh(MS, MD, FrameWeight(2, 5), M);  // t = u = 0.5
  EXPECT_EQ(M.Pontos[1][2], (TPoint{12, 10}));   // 11.5 -> 12, 10.5 -> 10
  EXPECT_EQ(M.Pontos[2][1], (TPoint{10, 12}));
  EXPECT_EQ(M.Pontos[3][3], (TPoint{-2, 100}));  // -1.5 -> -2, 100.5 -> 100
  EXPECT_EQ(M.Colunas, 4);
  EXPECT_EQ(M.Linhas, 4);
}

TEST(InterpolateMesh, EndsGiveTheMeshesThemselvesAndOtherSlotsStay) {
  TMalha MS, MD;
  MS.Colunas = MS.Linhas = 3;
  MD.Colunas = MD.Linhas = 3;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      MS.Pontos[r][c] = {c * 7 + r, r * 5 - c};
      MD.Pontos[r][c] = {c * 9 - r, r * 3 + 2 * c};
    }
  TMalha M;
  M.Pontos[3][3] = {77, 88};  // outside the corner in use
  // Frame 0 of 6 has t = 0 and gives the source mesh; frame 5 has t = 5/5 = 1 and gives the
  // destination mesh.
  InterpolateMesh(MS, MD, FrameWeight(0, 6), M);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(M.Pontos[r][c], MS.Pontos[r][c]);
  InterpolateMesh(MS, MD, FrameWeight(5, 6), M);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(M.Pontos[r][c], MD.Pontos[r][c]);
  // Checked after both calls, so neither has written beyond the 3 by 3 corner.
  EXPECT_EQ(M.Pontos[3][3], (TPoint{77, 88}));
}

TEST(InterpolateMesh, CountsBeyondTheRecordStopAtItsSlots) {
  TMalha MS, MD, M;
  MS.Colunas = 40;
  MS.Linhas = 1000;
  MS.Pontos[15][15] = {4, 4};
  MD.Pontos[15][15] = {8, 8};
  // t = 1/2 puts the node halfway between 4 and 8. Index 15 is the last slot, so the work has to
  // reach it and stop there.
  InterpolateMesh(MS, MD, FrameWeight(1, 3), M);
  EXPECT_EQ(M.Pontos[15][15], (TPoint{6, 6}));
  // The counts are copied from MS as they are, even though fewer nodes were computed.
  EXPECT_EQ(M.Colunas, 40);
  EXPECT_EQ(M.Linhas, 1000);
  // A negative count leaves no nodes to visit and must not raise an error.
  MS.Colunas = -5;
  EXPECT_NO_THROW(InterpolateMesh(MS, MD, FrameWeight(1, 3), M));
}

// The weights of frame 1 of 6 (t = 0.2 and u = 0.8 as floats) add up to 1 + 2^-26: a node
// that lies at the same place in both meshes comes out 2^-26 of itself further out, which
// near the ends of the 32-bit range is a whole number no 32-bit integer holds. That raises
// the platform's invalid operation instead of wrapping round.
TEST(InterpolateMesh, NodesNoThirtyTwoBitIntegerHoldsRaiseInsteadOfWrapping) {
  struct Case {
    int at;         // the node's X in both meshes (its Y is 0)
    bool fits;
    int out;
  };
  for (const Case& c : {Case{INT32_MAX - 40, true, INT32_MAX - 8}, Case{INT32_MAX - 32, true, INT32_MAX},
                        Case{INT32_MAX - 31, false, 0}, Case{INT32_MAX, false, 0},
                        Case{INT32_MIN + 40, true, INT32_MIN + 8}, Case{INT32_MIN, false, 0}}) {
    for (bool inY : {false, true}) {
      TMalha MS, MD, M;
      MS.Colunas = MS.Linhas = MD.Colunas = MD.Linhas = 3;
      TPoint node = inY ? TPoint{0, c.at} : TPoint{c.at, 0};
      MS.Pontos[1][2] = MD.Pontos[1][2] = node;
      if (c.fits) {
        InterpolateMesh(MS, MD, FrameWeight(1, 6), M);
        EXPECT_EQ(M.Pontos[1][2], (inY ? TPoint{0, c.out} : TPoint{c.out, 0})) << c.at;
      } else {
        EXPECT_THROW(InterpolateMesh(MS, MD, FrameWeight(1, 6), M), EInvalidOp) << c.at << " " << inY;
      }
    }
  }
}

TEST(FrameCaption, PlainDecimalNumbers) {
  EXPECT_EQ(FrameCaption("Morph", 1, 4), "Morph (1/4)");
  EXPECT_EQ(FrameCaption("Somente Warp; Imagem Destino", 12, 30),
            "Somente Warp; Imagem Destino (12/30)");
}

// One formula covers all rows: left is index * (clientWidth + 10) and top is row * (outerHeight +
// 5). For place {2, 1} that is 1 * 110 = 110 and 2 * 155 = 310.
TEST(WindowPosition, RowsAndIndicesFromTheWindowsOwnSizes) {
  struct Case {
    WindowPlace place;
    int outerHeight, clientWidth;
    TPoint topLeft;  // X = left, Y = top
  } cases[] = {
      {{1, 0}, 150, 100, {0, 155}},    // first morph window
      {{1, 3}, 150, 100, {330, 155}},  // i x width + 10 x i
      {{2, 1}, 150, 100, {110, 310}},  // warped destination: 2 x height + 10
      {{0, 2}, 150, 200, {420, 0}},    // animation: top 0, 2 x width + 20
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowPosition(c.place, c.outerHeight, c.clientWidth), c.topLeft)
        << c.place.row << "," << c.place.index;
  }
}

}  // namespace
}  // namespace qx
