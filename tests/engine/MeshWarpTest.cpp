#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Isa.h"
#include "Reference.h"
#include "engine/CatmullRomUnit.h"
#include "engine/CrossDissolveUnit.h"
#include "engine/MeshWarpUnit.h"
#include "mesh/Malha.h"
#include "platform/ConcurrentSteps.h"
#include "platform/Exceptions.h"
#include "platform/Graphic.h"
#include "platform/Interaction.h"
#include "platform/Picture.h"

namespace qx {
namespace {

Bitmap RandomPicture(int w, int h, unsigned seed, PixelFormat pf = PixelFormat::pf24bit) {
  Bitmap b(w, h, PixelFormat::pf24bit);
  std::mt19937 rng(seed);
  std::vector<TColor> row(static_cast<std::size_t>(w));
  for (int y = 0; y < h; ++y) {
    for (auto& c : row) c = rng() & 0xFFFFFF;
    b.WriteRow(y, row.data());
  }
  b.SetPixelFormat(pf);
  return b;
}

TMalha Grid(int n, int w, int h) {
  TMalha m;
  IniciaMalha(m, n, w, h);
  return m;
}

// The regular grid with inner nodes moved by up to `spread` pixels (folds when it is large).
TMalha Jittered(int n, int w, int h, int spread, std::mt19937& rng) {
  TMalha m = Grid(n, w, h);
  std::uniform_int_distribution<int> d(-spread, spread);
  for (int r = 1; r < n - 1; ++r) {
    for (int c = 1; c < n - 1; ++c) {
      m.Pontos[r][c].X += d(rng);
      m.Pontos[r][c].Y += d(rng);
    }
  }
  return m;
}

std::vector<TColor> Row(const Bitmap& b, int y) {
  std::vector<TColor> r(static_cast<std::size_t>(b.Width()));
  b.ReadRow(y, r.data());
  return r;
}

TEST(MeshWarp, EqualMeshesKeepEveryPixel) {
  for (int n : {2, 5, 15}) {
    const Bitmap src = RandomPicture(61, 47, unsigned(n));
    const TMalha m = Grid(n, 61, 47);
    Bitmap out;
    meshWarp(src, m, m, out);
    // Every pixel, the last row and column included (they take the lines' last elements).
    EXPECT_EQ(out, src) << n;
  }
}

TEST(MeshWarp, OneInnerNodeMovedRight) {
  const int W = 101, H = 101, n = 5, k = 6;
  const Bitmap src = RandomPicture(W, H, 3);
  const TMalha S = Grid(n, W, H);  // nodes at 0, 25, 50, 75, 100
  TMalha D = S;
  D.Pontos[2][2].X += k;  // node (50, 50) to (56, 50)
  Bitmap out;
  meshWarp(src, S, D, out);

  // The rows through the neighbouring mesh rows keep their pixels; the node's row moves.
  for (int y : {0, 25, 75, 100}) EXPECT_EQ(Row(out, y), Row(src, y)) << y;
  EXPECT_NE(Row(out, 50), Row(src, 50));

  // Only X moved, so the intermediate and destination row curves coincide and the vertical
  // pass changes nothing: every row is the horizontal pass alone, the row resampled under
  // the map from S's column crossings to D's.
  std::vector<float> pos(W), map(W), crossings(H);
  for (int i = 0; i < W; ++i) pos[std::size_t(i)] = float(i);
  const float ys[] = {0, 25, 50, 75, 100}, column2[] = {50, 50, 56, 50, 50};
  ASSERT_TRUE(catmullRom(ys, column2, n, pos.data(), crossings.data(), H));
  for (int y = 0; y < H; ++y) {
    const float xs[] = {0, 25, 50, 75, 100};
    const float xd[] = {0, 25, crossings[std::size_t(y)], 75, 100};
    ASSERT_TRUE(catmullRom(xs, xd, n, pos.data(), map.data(), W));
    if (y == 50) {
      EXPECT_EQ(map[50], 50.0f + k);  // the node's x goes to x + k
    }
    std::vector<TColor> expected(W);
    resampleLine(Row(src, y).data(), W, map.data(), expected.data());
    ASSERT_EQ(Row(out, y), expected) << y;
  }
}

TEST(MeshWarp, FullSizePicturesStayInBounds) {
  // Run under the sanitizers too: no table, plane or line is overrun.
  std::mt19937 rng(5);
  struct Case { int w, h, n, spread; };
  for (const Case& k : {Case{340, 340, 15, 10}, Case{700, 500, 15, 20}, Case{700, 500, 16, 200},
                        Case{1, 1, 2, 0}, Case{1, 9, 4, 3}, Case{9, 1, 4, 3}, Case{2, 2, 2, 0}}) {
    const Bitmap src = RandomPicture(k.w, k.h, 6);
    const TMalha S = Jittered(k.n, k.w, k.h, k.spread, rng);
    const TMalha D = Jittered(k.n, k.w, k.h, k.spread, rng);
    ScriptedInteraction ui;
    Bitmap out;
    try {
      meshWarp(src, S, D, out);
      EXPECT_EQ(out.Width(), k.w);
      EXPECT_EQ(out.Height(), k.h);
    } catch (const EMathError&) {
      // A badly folded mesh may meet coincident knots: a reported error, never a crash.
    }
  }
}

TEST(MeshWarp, MeshForASmallerPictureReportsEachFailingRequest) {
  const Bitmap src = RandomPicture(80, 60, 7);
  const TMalha small = Grid(4, 50, 40);  // outer nodes at x = 49, y = 39: short of the edges
  ScriptedInteraction ui;
  Bitmap out;
  meshWarp(src, small, small, out);
  EXPECT_EQ(out.Width(), 80);
  EXPECT_EQ(out.Height(), 60);
  // Failing requests: the 4 + 4 column curves (60 samples beyond y = 39), the 60 row maps,
  // the 4 + 4 row curves (80 samples beyond x = 49) and the 80 column maps. Each curve
  // continues its end chords straight on beyond the mesh.
  ASSERT_EQ(ui.messages.size(), std::size_t(4 + 4 + 60 + 4 + 4 + 80));
  for (const auto& m : ui.messages) EXPECT_EQ(m, "catmullRom: Output x-coord out of range of input");
  // The plain form agrees pixel for pixel, messages included.
  ScriptedInteraction ui2;
  Bitmap expected;
  reference::meshWarp(src, small, small, expected);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(ui2.messages.size(), ui.messages.size());
  // Equal meshes: every curve and map is the identity, its straight continuation too.
  EXPECT_EQ(out, src);
}

TEST(MeshWarp, NonBitmapsAndBadCountsAreRefused) {
  class Shape : public TGraphic {
   public:
    int Width() const override { return 4; }
    int Height() const override { return 4; }
    void Draw(Canvas&, const TRect&) const override {}
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<Shape>(); }
    void SaveToStream(Stream&) const override {}
    void LoadFromStream(Stream&) override {}
  };
  Picture icon, out;
  icon.SetGraphic(std::make_unique<Shape>());
  const TMalha m = Grid(4, 4, 4);
  try {
    meshWarp(icon, m, m, out);
    FAIL();
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_EQ(e.Message(), "Can only modify an image if it contains a bitmap");
  }
  EXPECT_EQ(out.Graphic(), nullptr);

  Picture pic;
  pic.SetGraphic(std::make_unique<Bitmap>(RandomPicture(8, 8, 1)));
  for (auto [c, l] : {std::pair{1, 1}, {17, 17}, {0, 4}, {4, -1}}) {
    TMalha bad = m;
    bad.Colunas = c;
    bad.Linhas = l;
    EXPECT_THROW(meshWarp(pic, bad, m, out), EMalhaInvalida);
  }
}

TEST(MeshWarp, PictureFormsCopyTheSourceFormat) {
  std::mt19937 rng(8);
  for (PixelFormat pf : {PixelFormat::pf8bit, PixelFormat::pf16bit, PixelFormat::pf32bit}) {
    Picture src, out;
    src.SetGraphic(std::make_unique<Bitmap>(RandomPicture(30, 20, 9, pf)));
    const TMalha S = Jittered(5, 30, 20, 2, rng), D = Jittered(5, 30, 20, 2, rng);
    meshWarp(src, S, D, out);
    ASSERT_NE(out.AsBitmap(), nullptr);
    EXPECT_EQ(out.AsBitmap()->GetPixelFormat(), pf);
    Bitmap expected;
    reference::meshWarp(*src.AsBitmap(), S, D, expected);
    EXPECT_EQ(*out.AsBitmap(), expected);
    // The source may be its own output.
    meshWarp(src, S, D, src);
    EXPECT_EQ(*src.AsBitmap(), expected);
  }
}

// The warp and the plain form make the same picture, or raise the same error after
// showing the same messages.
void ExpectSameAsPlainForm(const Bitmap& src, const TMalha& S, const TMalha& D) {
  ScriptedInteraction ui;
  Bitmap fast, plain;
  std::string fastError, plainError;
  try { meshWarp(src, S, D, fast); } catch (const Exception& e) { fastError = e.Message(); }
  const auto fastMessages = ui.messages.size();
  try { reference::meshWarp(src, S, D, plain); } catch (const Exception& e) { plainError = e.Message(); }
  ASSERT_EQ(fastError, plainError);
  EXPECT_EQ(ui.messages.size(), 2 * fastMessages);
  if (fastError.empty()) {
    ASSERT_EQ(fast, plain);
  }
}

void MatchRandomWarps() {
  std::mt19937 rng(12);
  for (int trial = 0; trial < 40; ++trial) {
    // Nodes at least four pixels apart, moved by one at most, except in the meshes made to
    // fold (which may meet coincident knots and end in a division error, like the plain form).
    const int n = 2 + int(rng() % 15);
    const int W = 4 * n + int(rng() % 60), H = 4 * n + int(rng() % 60);
    const int spread = trial % 4 == 0 ? 60 : int(rng() % 2);
    TMalha S = Jittered(n, W, H, spread, rng), D = Jittered(n, W, H, spread, rng);
    if (trial % 5 == 1) D = Jittered(n, W - 1 - int(rng() % (W / 2 + 1)), H, spread, rng);
    const Bitmap src = RandomPicture(W, H, unsigned(trial));
    ExpectSameAsPlainForm(src, S, D);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << trial << " " << W << "x" << H << " n=" << n;
      return;
    }
  }
}

// The mesh with rows and columns exchanged, x and y with them.
TMalha Transposed(const TMalha& m) {
  TMalha t = m;
  for (int r = 0; r < m.Linhas; ++r) {
    for (int c = 0; c < m.Colunas; ++c) t.Pontos[c][r] = TPoint{m.Pontos[r][c].Y, m.Pontos[r][c].X};
  }
  t.Colunas = m.Linhas;
  t.Linhas = m.Colunas;
  return t;
}

// Both passes walk neighbouring lines side by side: pictures of several blocks of lines and
// a remainder, meshes moved along the lines only (columns for the vertical pass, or rows
// when `rows` is set, the same cases transposed), squeezed (lines whose input runs out
// before their outputs), stretched, folded (errors met inside a block) or made for a
// shorter picture (curves out of range, with their messages).
void MatchRandomLineWarps(bool rows) {
  std::mt19937 rng(rows ? 43 : 41);
  for (int trial = 0; trial < 60; ++trial) {
    const int n = 2 + int(rng() % 9);
    const int W = 8 + int(rng() % 40), H = 4 * n + int(rng() % 50);  // columns of H pixels
    const int fold = trial % 3 == 0 ? 60 : 0;
    TMalha S = Jittered(n, W, H, fold > 0 ? fold : 1, rng);
    TMalha D = Jittered(n, W, H, fold > 0 ? fold : int(rng() % 3), rng);
    const int kind = trial % 5;
    if (kind == 1) D = Jittered(n, W, H - 1 - int(rng() % (H / 2)), 1, rng);
    if (kind == 2) D = Jittered(n, W, H + 1 + int(rng() % H), 1, rng);
    if (kind == 3) S = Jittered(n, W, H - 1 - int(rng() % (H / 2)), 0, rng);
    if (kind == 4) {
      // Only some lines squeezed: the last mesh row moves up by different amounts.
      for (int c = 0; c < n; ++c) D.Pontos[n - 1][c].Y -= int(rng() % 8);
    }
    for (int r = 0; r < n && fold == 0; ++r) {
      for (int c = 0; c < n; ++c) D.Pontos[r][c].X = S.Pontos[r][c].X;
    }
    if (rows) {
      S = Transposed(S);
      D = Transposed(D);
    }
    const Bitmap src = rows ? RandomPicture(H, W, unsigned(200 + trial)) : RandomPicture(W, H, unsigned(100 + trial));
    ExpectSameAsPlainForm(src, S, D);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << trial << " " << W << "x" << H << " n=" << n << " kind=" << kind << " rows=" << rows;
      return;
    }
  }
}

TEST(MeshWarp, ThreadsWarpingAtOnceGetTheirOwnResults) {
  // Each thread keeps its own working storage: two threads warping pictures of different
  // sizes at the same time get what one thread alone gets.
  struct Job {
    Bitmap source;
    TMalha S, D;
    Bitmap expected;
  };
  std::mt19937 rng(31);
  std::vector<Job> jobs;
  for (auto [w, h] : {std::pair{120, 90}, std::pair{70, 150}}) {
    Job job{RandomPicture(w, h, unsigned(w)), Jittered(9, w, h, 3, rng), Jittered(9, w, h, 3, rng), {}};
    meshWarp(job.source, job.S, job.D, job.expected);
    jobs.push_back(std::move(job));
  }
  std::vector<int> mismatches(jobs.size(), 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < jobs.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        Bitmap out;
        meshWarp(jobs[t].source, jobs[t].S, jobs[t].D, out);
        mismatches[t] += !(out == jobs[t].expected);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(jobs.size(), 0));
}

// A folded mesh whose border nodes stay on their edges: on a 7 x 11 picture with 3 x 3
// meshes, the bottom-middle node of S slid to the corner and its inner node moved up and
// left. Its rows' curves sample beyond the float range (6.05e38 on one row): the warp raises
// the platform's overflow, as the method does, on every tier and through the frame's two
// warps at once, instead of going on with an infinity. Other inner nodes fold it without
// reaching it, and warp as the plain form does.
TEST(MeshWarp, SplineSamplesBeyondTheFloatRangeOverflow) {
  struct Case {
    TPoint inner;
    bool overflows;
  };
  const Bitmap src = RandomPicture(7, 11, 5);
  testing_isa::ForEach([&] {
    for (const Case& c : {Case{{3, 3}, true}, Case{{0, 5}, true}, Case{{3, 5}, false}, Case{{5, 8}, false}}) {
      TMalha S = Grid(3, 7, 11);
      const TMalha D = S;
      S.Pontos[2][1] = {0, 10};
      S.Pontos[1][1] = c.inner;
      Bitmap out, want, dissolved;
      std::string error, expected, fused;
      try { meshWarp(src, S, D, out); } catch (const Exception& e) { error = e.Message(); }
      try { reference::meshWarp(src, S, D, want); } catch (const Exception& e) { expected = e.Message(); }
      try { warpAndDissolve(src, S, src, S, D, 0.5f, dissolved); } catch (const Exception& e) { fused = e.Message(); }
      EXPECT_EQ(error, c.overflows ? "Floating point overflow" : "") << c.inner.X << "," << c.inner.Y;
      EXPECT_EQ(expected, error);
      EXPECT_EQ(fused, error);
      if (!c.overflows) {
        EXPECT_TRUE(out == want);
      }
    }
  });
}

TEST(MeshWarp, MatchesThePlainFormOnRandomMeshesAndPictures) {
  testing_isa::ForEach([&] {
    MatchRandomWarps();
  });
}

TEST(MeshWarp, LinesWalkedSideBySideMatchThePlainForm) {
  testing_isa::ForEach([&] {
    MatchRandomLineWarps(false);
    MatchRandomLineWarps(true);
  });
}

// A morph frame warped and dissolved in one go equals the two warps and the dissolve, on
// every tier, folded meshes, a wide picture (many bands of columns) and a mesh made for a
// smaller picture included; errors are the first warp's, and the target is then untouched.
// Checked on its own, and as a step of a run whose other workers have run out of steps,
// where the two warps run at once.
void WarpAndDissolveEqualsTwoWarpsAndTheirDissolve() {
  testing_isa::ForEach([&] {
    std::mt19937 rng(23);
    struct Case {
      int w, h, n, spread;
      float weight;
    };
    for (const Case& c : {Case{61, 47, 5, 3, 0.5f}, Case{33, 90, 15, 1, 0.25f}, Case{17, 9, 4, 9, 0.8f},
                          Case{57, 44, 4, 12, 0.3f}, Case{40, 40, 16, 2, 1.0f}, Case{64, 35, 7, 4, 0.0f},
                          Case{1500, 1400, 6, 3, 0.4f}}) {  // many bands of columns
      const Bitmap a = RandomPicture(c.w, c.h, rng()), b = RandomPicture(c.w, c.h, rng());
      const TMalha SA = Jittered(c.n, c.w, c.h, c.spread, rng), SB = Jittered(c.n, c.w, c.h, c.spread, rng);
      const TMalha M = Jittered(c.n, c.w, c.h, c.spread, rng);
      // Folds may bring knots together: then both raise the same error.
      Bitmap e, f, want(c.w, c.h), got;
      std::string wantError, gotError;
      try {
        meshWarp(a, SA, M, e);
        meshWarp(b, SB, M, f);
        crossDissolve(e, f, want, c.weight);
      } catch (const Exception& x) {
        wantError = x.Message();
      }
      try {
        warpAndDissolve(a, SA, b, SB, M, c.weight, got);
      } catch (const Exception& x) {
        gotError = x.Message();
      }
      EXPECT_EQ(gotError, wantError) << c.w << " x " << c.h << ", mesh " << c.n;
      if (wantError.empty()) {
        EXPECT_TRUE(got == want) << c.w << " x " << c.h << ", mesh " << c.n;
      }
    }
    // The mesh of a smaller picture: the same messages, in the same order, and pixels.
    const Bitmap a = RandomPicture(50, 40, 1), b = RandomPicture(50, 40, 2);
    const TMalha small = Grid(4, 30, 30), M = Grid(4, 50, 40);
    std::vector<std::string> twice, fused;
    Bitmap e, f, want(50, 40), got;
    {
      ScriptedInteraction ui;
      meshWarp(a, small, small, e);
      meshWarp(b, M, small, f);
      crossDissolve(e, f, want, 0.5f);
      twice = ui.messages;
    }
    {
      ScriptedInteraction ui;
      warpAndDissolve(a, small, b, M, small, 0.5f, got);
      fused = ui.messages;
    }
    EXPECT_FALSE(fused.empty());
    EXPECT_EQ(fused, twice);
    EXPECT_TRUE(got == want);
    // A bad count of the second mesh raises after the first warp; the target stays.
    TMalha bad = M;
    bad.Colunas = 17;
    Bitmap kept(3, 2);
    EXPECT_THROW(warpAndDissolve(a, M, b, bad, M, 0.5f, kept), EMalhaInvalida);
    EXPECT_EQ(kept.Width(), 3);
    // The first warp's messages, then the second's error (two rows of a column meeting): the
    // same messages and the same error, the target kept.
    TMalha meeting = M;
    for (int c = 0; c < 4; ++c) meeting.Pontos[1][c] = meeting.Pontos[0][c];
    std::string twiceError, fusedError;
    {
      ScriptedInteraction ui;
      try {
        meshWarp(a, small, small, e);
        meshWarp(b, meeting, small, f);
      } catch (const Exception& x) {
        twiceError = x.Message();
      }
      twice = ui.messages;
    }
    {
      ScriptedInteraction ui;
      try {
        warpAndDissolve(a, small, b, meeting, small, 0.5f, kept);
      } catch (const Exception& x) {
        fusedError = x.Message();
      }
      fused = ui.messages;
    }
    EXPECT_FALSE(twiceError.empty());
    EXPECT_EQ(fusedError, twiceError);
    EXPECT_FALSE(fused.empty());
    EXPECT_EQ(fused, twice);
    EXPECT_EQ(kept.Width(), 3);
  });
}

TEST(MeshWarp, WarpAndDissolveEqualsTwoWarpsAndTheirDissolve) {
  WarpAndDissolveEqualsTwoWarpsAndTheirDissolve();
  int spare = -1;
  RunStepsConcurrently(
      2, 2, 2,
      [&](int k) {
        if (k != 1) return;
        spare = SpareWorkers();
        WarpAndDissolveEqualsTwoWarpsAndTheirDissolve();
      },
      [](int) {});
  EXPECT_EQ(spare, 1);
}

}  // namespace
}  // namespace qx
