#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "FitPairs.h"
#include "fit/AjustaMalha.h"
#include "fit/CelulasDobradas.h"

namespace qx {
namespace {

using namespace fittest;

// Every border node on its edge, the corners in their corners.
void ExpectBorders(const TMalha& m, int w, int h) {
  const int n = m.Colunas;
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(m.Pontos[0][i].Y, 0) << i;
    EXPECT_EQ(m.Pontos[n - 1][i].Y, h - 1) << i;
    EXPECT_EQ(m.Pontos[i][0].X, 0) << i;
    EXPECT_EQ(m.Pontos[i][n - 1].X, w - 1) << i;
    for (const TPoint& p : {m.Pontos[0][i], m.Pontos[n - 1][i], m.Pontos[i][0], m.Pontos[i][n - 1]}) {
      EXPECT_GE(p.X, 0);
      EXPECT_LE(p.X, w - 1);
      EXPECT_GE(p.Y, 0);
      EXPECT_LE(p.Y, h - 1);
    }
  }
}

struct QualityCase {
  const char* name;
  Pair (*make)();
  double median, p95;
};

Pair Smooth() { return DeformedPair("smooth", TexturedPicture(340, 340, 7), {0, 1, 0, 0, 5, 3}); }
Pair HandHeld1() { return DeformedPair("turned", TexturedPicture(340, 340, 11), {20, 1.0, 20, -10, 3, 5}); }
Pair HandHeld2() { return DeformedPair("zoomed out", TexturedPicture(340, 340, 12), {-12, 0.8, -34, 20, 3, 6}); }
Pair HandHeld3() { return DeformedPair("zoomed in", TexturedPicture(340, 340, 13), {8, 1.25, 25, 34, 3, 8}); }
Pair Face() { return DeformedPair("face", SamplePicture("face.bmp"), {10, 1.1, 12, -8, 3, 9}); }
Pair Stereo() { return StereoPair(340, 340, 30, 21); }
Pair Posts() { return PostsStereoPair(340, 240, 24, 23); }
// Larger than the side the flow works at: the nodes are chosen on the reduced pictures.
Pair LargePosts() { return PostsStereoPair(1020, 720, 72, 23); }

TEST(AjustaMalha, KnownDeformationsRecovered) {
  // The bounds the fit is held to: a median of 0.75 pixel and a 95th percentile of 2 for
  // deformed and hand-held pairs, 0.5 and 1.5 for the stereo pair; the textured pictures are
  // held to what the fit reaches on them (medians under 0.5, 95th percentiles up to 1.56 for the
  // smooth deformation, 0.76, 0.68 and 0.82 for the turned and zoomed ones). A faint background
  // between textured posts at another depth (windows holding two motions) is a stereo pair too.
  const QualityCase cases[] = {
      {"smooth", Smooth, 0.5, 1.6},       {"turned", HandHeld1, 0.5, 0.8}, {"zoomed out", HandHeld2, 0.5, 0.7},
      {"zoomed in", HandHeld3, 0.5, 0.85}, {"face", Face, 0.75, 2.0},       {"stereo", Stereo, 0.5, 1.5},
      {"posts", Posts, 0.5, 1.5},          {"large posts", LargePosts, 0.5, 1.5},
  };
  for (const QualityCase& q : cases) {
    const Pair pair = q.make();
    const int w = pair.source.Width(), h = pair.source.Height();
    for (int n : {7, 11, 15}) {
      const TMalha source = Grid(n, w, h);
      RelatorioDoAjuste rel;
      const TMalha fitted = AjustaMalha(pair.source, source, pair.destination, TMalha{}, &rel);
      const Errors e = Score(pair, source, fitted);
      std::printf("%-10s n=%2d nodes %3d median %.2f p95 %.2f (matches %d, inliers %d, %s, matched %d, pulled %d, relaxed %d)\n",
                  q.name, n, e.nodes, e.median, e.p95, rel.correspondencias, rel.concordantes,
                  rel.movimentoGlobal ? (rel.homografia ? "homography" : "similarity") : "none", rel.nosCasados,
                  rel.nosRecuados, rel.nosAliviados);
      EXPECT_GT(e.nodes, (n - 2) * (n - 2) / 3) << q.name << " n=" << n;
      EXPECT_LE(e.median, q.median) << q.name << " n=" << n;
      EXPECT_LE(e.p95, q.p95) << q.name << " n=" << n;
      EXPECT_TRUE(CelulasDobradas(fitted, w, h).empty()) << q.name << " n=" << n;
      ExpectBorders(fitted, w, h);
    }
  }
}

}  // namespace
}  // namespace qx
namespace qx { namespace {
// The feature matches the fit counts are those of OpenCV's brute-force matcher on the same
// grey pictures: of the two nearest by Hamming distance, the nearest when clearly nearer (a
// thousand ORB features a picture, a ratio of 0.8).
TEST(AjustaMalha, FeatureMatchesAreTheBruteForceMatchers) {
  auto grey = [](const Bitmap& bitmap) {
    cv::Mat m(bitmap.Height(), bitmap.Width(), CV_8UC1);
    std::vector<TColor> row(std::size_t(bitmap.Width()));
    for (int y = 0; y < bitmap.Height(); ++y) {
      bitmap.ReadRow(y, row.data());
      for (int x = 0; x < bitmap.Width(); ++x) {
        const TColor c = row[std::size_t(x)];
        m.at<std::uint8_t>(y, x) =
            std::uint8_t((77 * GetRValue(c) + 150 * GetGValue(c) + 29 * GetBValue(c) + 128) >> 8);
      }
    }
    return m;
  };
  for (Pair (*make)() : {HandHeld1, Face, Stereo}) {
    const Pair pair = make();
    std::vector<cv::KeyPoint> ka, kb;
    cv::Mat da, db;
    cv::ORB::create(1000)->detectAndCompute(grey(pair.source), cv::noArray(), ka, da);
    cv::ORB::create(1000)->detectAndCompute(grey(pair.destination), cv::noArray(), kb, db);
    std::vector<std::vector<cv::DMatch>> pairs;
    cv::BFMatcher(cv::NORM_HAMMING).knnMatch(da, db, pairs, 2);
    int expected = 0;
    for (const auto& p : pairs) expected += p.size() == 2 && p[0].distance < 0.8f * p[1].distance;
    RelatorioDoAjuste rel;
    AjustaMalha(pair.source, Grid(7, pair.source.Width(), pair.source.Height()), pair.destination, TMalha{}, &rel);
    EXPECT_GT(expected, 50) << pair.name;
    EXPECT_EQ(rel.correspondencias, expected) << pair.name;
  }
}

TEST(AjustaMalha, SameMeshWhateverTheThreads) {
  // A hand-held pair, and a stereo pair whose nodes are chosen between surfaces.
  for (fittest::Pair (*make)() : {HandHeld1, Posts}) {
    const fittest::Pair pair = make();
    const TMalha source = Grid(13, pair.source.Width(), pair.source.Height());
    DefineThreadsDoAjuste(1);
    const TMalha one = AjustaMalha(pair.source, source, pair.destination, TMalha{});
    DefineThreadsDoAjuste(7);
    const TMalha seven = AjustaMalha(pair.source, source, pair.destination, TMalha{});
    DefineThreadsDoAjuste(16);
    const TMalha sixteen = AjustaMalha(pair.source, source, pair.destination, TMalha{});
    EXPECT_EQ(std::memcmp(&one, &seven, sizeof one), 0) << pair.name;
    EXPECT_EQ(std::memcmp(&one, &sixteen, sizeof one), 0) << pair.name;
  }
}
}}

namespace qx {
namespace {

using namespace fittest;

TEST(AjustaMalha, DissimilarPicturesGiveAValidMeshOnTheSource) {
  const Bitmap face = ToBitmap(SamplePicture("face.bmp")), cat = ToBitmap(SamplePicture("cat.bmp"));
  for (int n : {4, 9, 15}) {
    const TMalha source = Grid(n, 300, 300);
    RelatorioDoAjuste rel;
    const TMalha fitted = AjustaMalha(face, source, cat, TMalha{}, &rel);
    EXPECT_FALSE(rel.movimentoGlobal) << n;
    EXPECT_TRUE(CelulasDobradas(fitted, 300, 300).empty()) << n;
    ExpectBorders(fitted, 300, 300);
    // Nodes stay where the face's are unless something matched there.
    int moved = 0;
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) moved += !(fitted.Pontos[r][c] == source.Pontos[r][c]);
    EXPECT_LE(moved, rel.nosCasados + rel.nosAliviados + rel.nosRecuados) << n;
  }
}

TEST(AjustaMalha, AFoldedSourceMeshGivesAnUnfoldedFit) {
  // The source mesh folds three cells (a node past its neighbour); its own place is no refuge.
  const Pair pair = DeformedPair("folded", TexturedPicture(200, 160, 3), {5, 1.05, 4, -3, 2, 4});
  TMalha source = Grid(6, 200, 160);
  source.Pontos[2][2] = source.Pontos[3][3];
  source.Pontos[2][2].X += 5;
  ASSERT_FALSE(CelulasDobradas(source, 200, 160).empty());
  const TMalha fitted = AjustaMalha(pair.source, source, pair.destination, TMalha{});
  EXPECT_TRUE(CelulasDobradas(fitted, 200, 160).empty());
  ExpectBorders(fitted, 200, 160);
}

TEST(AjustaMalha, SlotsOutsideTheCornerKeepTheRecord) {
  const Pair pair = Smooth();
  TMalha record{};
  for (int r = 0; r < kMalhaSlots; ++r)
    for (int c = 0; c < kMalhaSlots; ++c) record.Pontos[r][c] = {1000 + r, 2000 + c};
  record.Colunas = record.Linhas = 12;
  const TMalha fitted = AjustaMalha(pair.source, Grid(7, 340, 340), pair.destination, record);
  EXPECT_EQ(fitted.Colunas, 7);
  EXPECT_EQ(fitted.Linhas, 7);
  for (int r = 0; r < kMalhaSlots; ++r)
    for (int c = 0; c < kMalhaSlots; ++c) {
      if (r < 7 && c < 7) continue;
      EXPECT_EQ(fitted.Pontos[r][c], (TPoint{1000 + r, 2000 + c})) << r << "," << c;
    }
}

TEST(AjustaMalha, RefusesWhatItCannotFit) {
  const Bitmap a(40, 30), b(40, 31);
  EXPECT_THROW(AjustaMalha(a, Grid(4, 40, 30), b, TMalha{}), Exception);
  TMalha odd = Grid(4, 40, 30);
  odd.Linhas = 5;
  EXPECT_THROW(AjustaMalha(a, odd, a, TMalha{}), EMalhaInvalida);
  try {
    AjustaMalha(a, Grid(4, 40, 30), b, TMalha{});
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), kAjusteTamanhosDiferentes);
  }
}

TEST(AjustaMalha, PicturesTooSmallOrBlankKeepTheSourceMesh) {
  const struct {
    int w, h, n;
  } cases[] = {{5, 300, 15}, {12, 12, 4}, {1, 1, 2}, {64, 48, 16}};
  for (const auto& c : cases) {
    const Bitmap blank(c.w, c.h);
    const TMalha source = Grid(c.n, c.w, c.h);
    const TMalha fitted = AjustaMalha(blank, source, blank, TMalha{});
    EXPECT_TRUE(fitted == source) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

// A faint background of broad blobs, unmoved, behind a small sharply textured square that the
// destination shows zoomed by 1.37 about its middle: every feature match agrees on the
// square's zoom, which is wrong for the rest of the picture.
struct ZoomedSquare {
  cv::Mat source, destination;
  cv::Rect zoomed;  // where the destination shows the square
};
ZoomedSquare ZoomedSquarePair() {
  const int side = 240, square = 64;
  cv::RNG rng(5);
  cv::Mat blobs(side / 8, side / 8, CV_32FC3);
  rng.fill(blobs, cv::RNG::UNIFORM, cv::Scalar::all(40), cv::Scalar::all(215));
  cv::Mat background;
  cv::resize(blobs, background, cv::Size(side, side), 0, 0, cv::INTER_CUBIC);
  cv::GaussianBlur(background, background, cv::Size(), 6);
  cv::Mat detail(square, square, CV_8UC3);
  rng.fill(detail, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(255));
  cv::GaussianBlur(detail, detail, cv::Size(), 0.8);
  ZoomedSquare pair;
  background.convertTo(pair.source, CV_8UC3);
  pair.destination = pair.source.clone();
  const cv::Point middle(side / 2 - 20, side / 2 + 10);
  detail.copyTo(pair.source(cv::Rect(middle.x - square / 2, middle.y - square / 2, square, square)));
  const int big = int(std::lround(square * 1.37));
  cv::Mat zoomed;
  cv::resize(detail, zoomed, cv::Size(big, big), 0, 0, cv::INTER_CUBIC);
  pair.zoomed = cv::Rect(middle.x - big / 2, middle.y - big / 2, big, big);
  zoomed.copyTo(pair.destination(pair.zoomed));
  return pair;
}

TEST(AjustaMalha, AMotionOfOnePartIsNotTakenForThePicture) {
  const ZoomedSquare pair = ZoomedSquarePair();
  const Bitmap source = ToBitmap(pair.source), destination = ToBitmap(pair.destination);
  const int w = source.Width(), h = source.Height();
  for (int n : {7, 11}) {
    const TMalha grid = Grid(n, w, h);
    RelatorioDoAjuste rel;
    const TMalha fitted = AjustaMalha(source, grid, destination, TMalha{}, &rel);
    EXPECT_TRUE(rel.movimentoGlobal) << n;
    EXPECT_TRUE(rel.semMovimento) << n << ": " << rel.concordantes << " of " << rel.correspondencias;
    EXPECT_TRUE(CelulasDobradas(fitted, w, h).empty()) << n;
    ExpectBorders(fitted, w, h);
    // The background stays: its nodes (away from the zoomed square) where they were.
    const cv::Rect near(pair.zoomed.x - 8, pair.zoomed.y - 8, pair.zoomed.width + 16, pair.zoomed.height + 16);
    for (int r = 1; r < n - 1; ++r)
      for (int c = 1; c < n - 1; ++c) {
        const TPoint p = grid.Pontos[r][c], q = fitted.Pontos[r][c];
        if (near.contains(cv::Point(p.X, p.Y))) continue;
        EXPECT_LE(std::hypot(q.X - p.X, q.Y - p.Y), 1.5) << n << " node " << r << "," << c;
      }
  }
}

}  // namespace
}  // namespace qx
