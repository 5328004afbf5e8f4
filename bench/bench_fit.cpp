// The automatic mesh fit: its speed at 340 x 340 and 2720 x 2720 (Google Benchmark), and, with
// --quality[=DIR], its node errors on pairs of known correspondence: the constructed pairs of
// the tests and, from DIR (bench/fit_photos.py), photos deformed by known maps and a measured
// stereo pair. --write-pair=DIR writes the 340 x 340 hand-held pair as src.bmp and dst.bmp
// with its 15 x 15 source mesh src.msh, for the whole-process comparison of scripts/bench.
// --nodes=PAIR (with --quality) lists, under each row of that pair, its scored nodes that miss
// by more than a pixel.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../tests/fit/FitPairs.h"
#include "fit/AjustaMalha.h"
#include "fit/CelulasDobradas.h"
#include "platform/BmpCodec.h"
#include "platform/Processors.h"
#include "platform/Stream.h"

#include <opencv2/imgproc.hpp>

namespace qx {
namespace {

using namespace fittest;

const Motion kHandHeld{15, 1.12, 18, -14, 3, 5};

Pair HandHeldPair(int side) {
  // The smooth local change scales with the picture.
  Motion m = kHandHeld;
  m.dx *= side / 340.0;
  m.dy *= side / 340.0;
  m.amplitude *= side / 340.0;
  return DeformedPair("hand-held", TexturedPicture(side, side, 11), m);
}

void BM_Fit(benchmark::State& state) {
  const int side = int(state.range(0));
  static std::vector<std::pair<int, Pair>> pairs;
  const Pair* pair = nullptr;
  for (auto& [s, p] : pairs)
    if (s == side) pair = &p;
  if (!pair) pair = &pairs.emplace_back(side, HandHeldPair(side)).second;
  const TMalha source = Grid(15, side, side);
  DefineThreadsDoAjuste(Processors());
  for (auto _ : state) benchmark::DoNotOptimize(AjustaMalha(pair->source, source, pair->destination, TMalha{}));
}
BENCHMARK(BM_Fit)->Arg(340)->Arg(2720)->Unit(benchmark::kMillisecond)->UseRealTime();

cv::Mat ReadPicture(const std::string& path) {
  FileStream file(path, FileStream::Mode::Read);
  return ToMat(ReadBmp(file));
}

// The measured stereo pair of DIR: the right view shows left pixel p at p.x - parallax(p).
// Scored at the nodes on one surface round them: within 3 pixels the parallax is known and
// varies by less than 2, and the node's pixel (or, where wholeDisc, every pixel of that disc) is
// seen in both views: no nearer point of its row lands on the same place of the right view.
bool RealStereo(const std::string& dir, bool wholeDisc, Pair& pair) {
  std::ifstream in(dir + "/parallax.f32", std::ios::binary);
  if (!in) return false;
  std::int32_t w = 0, h = 0;
  in.read(reinterpret_cast<char*>(&w), 4);
  in.read(reinterpret_cast<char*>(&h), 4);
  auto d = std::make_shared<std::vector<float>>(std::size_t(w) * std::size_t(h));
  in.read(reinterpret_cast<char*>(d->data()), std::streamsize(d->size() * 4));
  if (!in) return false;
  pair.name = wholeDisc ? "motorcycle seen" : "motorcycle";
  pair.source = ToBitmap(ReadPicture(dir + "/left.bmp"));
  pair.destination = ToBitmap(ReadPicture(dir + "/right.bmp"));
  auto at = [d, w, h](int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return std::nanf("");
    return (*d)[std::size_t(y) * std::size_t(w) + std::size_t(x)];
  };
  // Pixels a nearer point of their row hides in the right view.
  auto hidden = std::make_shared<std::vector<bool>>(d->size(), false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float here = at(x, y);
      if (!std::isfinite(here)) continue;
      for (int q = 0; q < w; ++q) {
        const float v = at(q, y);
        if (std::isfinite(v) && v > here + 1 && std::fabs((q - v) - (x - here)) < 1) {
          (*hidden)[std::size_t(y) * std::size_t(w) + std::size_t(x)] = true;
          break;
        }
      }
    }
  pair.truth = [at](cv::Point2d p) { return cv::Point2d(p.x - at(int(p.x), int(p.y)), p.y); };
  pair.scored = [at, hidden, w, wholeDisc](cv::Point2d p) {
    const int x = int(p.x), y = int(p.y);
    const float here = at(x, y);
    if (!std::isfinite(here) || x - here < 0 || x - here > w - 1) return false;
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -3; dx <= 3; ++dx) {
        if (dx * dx + dy * dy > 9) continue;
        const float v = at(x + dx, y + dy);
        if (!std::isfinite(v) || std::fabs(v - here) >= 2) return false;
        if ((wholeDisc || (!dx && !dy)) && (*hidden)[std::size_t(y + dy) * std::size_t(w) + std::size_t(x + dx)])
          return false;
      }
    return true;
  };
  return true;
}

// The pair whose poorly placed nodes PrintTable lists (--nodes).
std::string nodesOf;

// The scored inner nodes of a fit that miss by more than a pixel, one a line.
void PrintMisses(const Pair& pair, const TMalha& source, const TMalha& fitted) {
  ForEachScoredNode(pair, source, fitted, [&](int r, int c, double error) {
    if (error <= 1.0) return;
    const TPoint s = source.Pontos[r][c], f = fitted.Pontos[r][c];
    const cv::Point2d t = pair.truth(cv::Point2d(s.X, s.Y));
    std::printf("  node (%d,%d) at (%d,%d): fitted (%d,%d), true (%.1f,%.1f), error %.2f\n", r, c, s.X, s.Y, f.X,
                f.Y, t.x, t.y, error);
  });
}

// Prints each pair's node errors on the regular meshes of 7 x 7 to 15 x 15.
void PrintTable(const std::vector<Pair>& pairs, int width) {
  std::printf("%-*s %5s %6s %7s %5s  %s\n", width, "pair", "mesh", "nodes", "median", "p95", "global motion, folds");
  for (const Pair& pair : pairs) {
    const int w = pair.source.Width(), h = pair.source.Height();
    for (int n : {7, 9, 11, 13, 15}) {
      const TMalha source = Grid(n, w, h);
      RelatorioDoAjuste rel;
      const TMalha fitted = AjustaMalha(pair.source, source, pair.destination, TMalha{}, &rel);
      const Errors e = Score(pair, source, fitted);
      std::printf("%-*s %2dx%-2d %6d %7.2f %5.2f  %s (%d of %d matches), %zu folds\n", width, pair.name.c_str(), n, n,
                  e.nodes, e.median, e.p95,
                  rel.movimentoGlobal ? (rel.semMovimento ? "unmoved" : rel.homografia ? "homography" : "similarity") : "none", rel.concordantes,
                  rel.correspondencias, CelulasDobradas(fitted, w, h).size());
      if (pair.name == nodesOf) PrintMisses(pair, source, fitted);
    }
  }
}

// A second set of pairs within the same ranges (other seeds of the smooth change, other turns,
// zooms and shifts, the cartoon samples), so that the figures are not tuned to one set.
std::vector<Pair> HeldOutPairs(const std::string& dir) {
  std::vector<Pair> pairs;
  for (const char* name : {"cat", "face"}) {
    const cv::Mat picture = SamplePicture(std::string(name) + ".bmp");
    pairs.push_back(DeformedPair(std::string(name) + " smooth", picture, {0, 1, 0, 0, 5, 4}));
    pairs.push_back(DeformedPair(std::string(name) + " turned -15", picture, {-15, 0.9, -20, 16, 3, 6}));
  }
  pairs.push_back(DeformedPair("texture smooth s9", TexturedPicture(340, 340, 21), {0, 1, 0, 0, 5, 9}));
  pairs.push_back(DeformedPair("texture turned -20", TexturedPicture(340, 340, 22), {-20, 1.1, -30, -22, 3, 10}));
  if (dir.empty()) return pairs;
  for (const char* name : {"astronaut", "chelsea", "coffee"}) {
    const cv::Mat photo = ReadPicture(dir + "/" + name + ".bmp");
    const std::string n(name);
    pairs.push_back(DeformedPair(n + " smooth s11", photo, {0, 1, 0, 0, 5, 11}));
    pairs.push_back(DeformedPair(n + " smooth s17", photo, {0, 1, 0, 0, 4, 17}));
    pairs.push_back(DeformedPair(n + " smooth s23 a6", photo, {0, 1, 0, 0, 6, 23}));
    pairs.push_back(DeformedPair(n + " turned -20 z.9", photo, {-20, 0.9, -20, 15, 3, 13}));
    pairs.push_back(DeformedPair(n + " turned 12 z1.1", photo, {12, 1.1, 34, -30, 4, 19}));
    pairs.push_back(DeformedPair(n + " turned -5 z1.2", photo, {-5, 1.2, -34, -34, 3, 23}));
    pairs.push_back(DeformedPair(n + " turned -20 z.9 b", photo, {-20, 0.9, 30, -25, 4, 29}));
    pairs.push_back(DeformedPair(n + " turned 17 z.85", photo, {17, 0.85, -15, 34, 5, 31}));
  }
  return pairs;
}

// A textured picture with a cup seen from above: a wide flat bright disc in a dark ring, a
// flat darker middle. Along the ring's edges the flow is fixed only across them, so there a
// node keeps what the global motion and the flow of the surroundings give it.
cv::Mat CupPicture(unsigned seed) {
  cv::Mat cup = TexturedPicture(340, 340, seed);
  cv::ellipse(cup, cv::Point(170, 110), cv::Size(100, 85), 0, 0, 360, cv::Scalar(40, 40, 150), cv::FILLED, cv::LINE_AA);
  cv::ellipse(cup, cv::Point(170, 110), cv::Size(88, 74), 0, 0, 360, cv::Scalar(235, 240, 245), cv::FILLED, cv::LINE_AA);
  cv::ellipse(cup, cv::Point(170, 125), cv::Size(65, 45), 0, 0, 360, cv::Scalar(60, 120, 190), cv::FILLED, cv::LINE_AA);
  return cup;
}

int Quality(const std::string& dir) {
  std::vector<Pair> pairs;
  pairs.push_back(DeformedPair("texture smooth", TexturedPicture(340, 340, 7), {0, 1, 0, 0, 5, 3}));
  pairs.push_back(DeformedPair("texture turned", TexturedPicture(340, 340, 11), {20, 1.0, 20, -10, 3, 5}));
  pairs.push_back(DeformedPair("texture zoom .8", TexturedPicture(340, 340, 12), {-12, 0.8, -34, 20, 3, 6}));
  pairs.push_back(DeformedPair("texture zoom 1.25", TexturedPicture(340, 340, 13), {8, 1.25, 25, 34, 3, 8}));
  pairs.push_back(DeformedPair("face drawing", SamplePicture("face.bmp"), {10, 1.1, 12, -8, 3, 9}));
  pairs.push_back(StereoPair(340, 340, 30, 21));
  pairs.push_back(PostsStereoPair(340, 240, 24, 23));
  pairs.push_back(DeformedPair("cup smooth", CupPicture(51), {0, 1, 0, 0, 5, 11}));
  if (!dir.empty()) {
    for (const char* name : {"astronaut", "chelsea", "coffee"}) {
      const cv::Mat photo = ReadPicture(dir + "/" + name + ".bmp");
      const std::string n(name);
      pairs.push_back(DeformedPair(n + " smooth", photo, {0, 1, 0, 0, 5, 3}));
      pairs.push_back(DeformedPair(n + " turned 20", photo, {20, 1.05, 16, -12, 3, 5}));
      pairs.push_back(DeformedPair(n + " zoom .8", photo, {-10, 0.8, -30, 24, 3, 6}));
      pairs.push_back(DeformedPair(n + " zoom 1.25", photo, {6, 1.25, 30, 34, 3, 7}));
    }
    for (bool wholeDisc : {false, true}) {
      Pair real;
      if (RealStereo(dir, wholeDisc, real)) pairs.push_back(std::move(real));
    }
  }
  DefineThreadsDoAjuste(Processors());
  PrintTable(pairs, 20);
  std::printf("\nheld out (not to tune on)\n");
  PrintTable(HeldOutPairs(dir), 26);
  return 0;
}

int WritePair(const std::string& dir) {
  const Pair pair = HandHeldPair(340);
  pair.source.SaveToFile(dir + "/src.bmp");
  pair.destination.SaveToFile(dir + "/dst.bmp");
  SalvaMalha(Grid(15, 340, 340), dir + "/src.msh");
  return 0;
}

}  // namespace
}  // namespace qx

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--nodes=", 8) == 0) qx::nodesOf = argv[i] + 8;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quality") return qx::Quality("");
    if (a.rfind("--quality=", 0) == 0) return qx::Quality(a.substr(10));
    if (a.rfind("--write-pair=", 0) == 0) return qx::WritePair(a.substr(13));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
