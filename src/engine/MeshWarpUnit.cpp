#include "engine/MeshWarpUnit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/CatmullRomUnit.h"
#include "engine/EngineTiers.h"
#include "engine/LineResample.h"
#include "platform/Exceptions.h"
#include "platform/PlatformMessages.h"
#include "platform/UnwrittenAllocator.h"

namespace qx {

namespace {

// The straight continuation of the chord of knots a and b at p, rounded to float.
float ChordAt(const float* X, const float* Y, int a, int b, float p) {
  const Extended slope = Divide(Extended(Y[b]) - Y[a], Extended(X[b]) - X[a]);
  return static_cast<float>(Extended(Y[b]) + (Extended(p) - X[b]) * slope);
}

// A curve of the warp at the positions P[0..count-1] (consecutive whole numbers). A request
// out of range shows the catmullRom message as every request does; the curve is then
// completed instead of left with another curve's samples: the samples that pass the range
// check take the spline, the others continue the first or last knot chord in a straight
// line (one knot: its ordinate).
void Curve(const float* X, const float* Y, int n, const float* P, float* out, int count) {
  if (catmullRomConsecutive(X, Y, n, P, out, count)) return;
  if (n < 1) {
    std::fill(out, out + count, 0.0f);
    return;
  }
  const int direction = (n >= 2 && X[0] < X[1]) ? 1 : -1;
  auto before = [&](float p) { return direction > 0 ? p < X[0] : p > X[0]; };
  auto after = [&](float p) { return direction > 0 ? p > X[n - 1] : p < X[n - 1]; };
  int i0 = 0;
  while (i0 < count && before(P[i0])) ++i0;
  int i1 = count;
  while (i1 > i0 && after(P[i1 - 1])) --i1;
  if (i0 < i1) catmullRomConsecutive(X, Y, n, P + i0, out + i0, i1 - i0);  // in range: no message
  for (int i = 0; i < count; ++i) {
    if (i >= i0 && i < i1) continue;
    if (n == 1) {
      out[i] = Y[0];
    } else if (before(P[i])) {
      out[i] = ChordAt(X, Y, 1, 0, P[i]);
    } else {
      out[i] = ChordAt(X, Y, n - 2, n - 1, P[i]);
    }
  }
}

// Whether catmullRom takes samples first..last on the knots X[0..n-1] (n >= 1) without
// finding them out of range: the same test it makes.
bool SamplesInRange(const float* X, int n, float first, float last) {
  const int direction = (n >= 2 && X[0] < X[1]) ? 1 : -1;
  return direction > 0 ? !(first < X[0] || last > X[n - 1]) : !(first > X[0] || last < X[n - 1]);
}

void CheckCounts(const TMalha& m) {
  if (m.Colunas < 2 || m.Colunas > kMalhaSlots || m.Linhas < 2 || m.Linhas > kMalhaSlots) {
    throw EMalhaInvalida(kMalhaInvalida);
  }
}

// The warp's planes and tables are written whole before they are read, so they are not
// zeroed first.
template <class T>
using Plane = std::vector<T, UnwrittenAllocator<T>>;

// The most lines a tier walks side by side.
constexpr std::size_t kMaxLanes = 16;

// The tables and planes of a warp.
struct WarpStorage {
  void Resize(std::size_t w, std::size_t h, std::size_t nc, std::size_t nr) {
    const std::size_t longest = std::max(w, h);
    positions.resize(longest), spline.resize(longest);
    scratch.Resize(longest);
    XS.resize(h * nc), XD.resize(h * nc);
    YI.resize(nr * w), YD.resize(nr * w);
    plane.resize(w * h);
    lineIn.resize(longest), lineOut.resize(longest);
    lineG.resize(kMaxLanes * longest), blockG.resize(kMaxLanes * longest);
    lines.resize(kMaxLanes * w), laneIn.resize(kMaxLanes * w), laneOut.resize(kMaxLanes * w);
  }
  Plane<float> positions, spline;
  engine::LineScratch scratch;
  Plane<float> XS, XD, YI, YD;
  Plane<TColor> plane, lineIn, lineOut;
  // Lines walked side by side (up to kMaxLanes): their inverse positions line by line (lineG)
  // and interleaved (blockG); for rows, the lines read (lines), interleaved (laneIn) and the
  // interleaved results (laneOut).
  Plane<float> lineG, blockG;
  Plane<TColor> lines, laneIn, laneOut;
  // A band of columns of the plane and its results, for a warp that hands its columns over.
  Plane<TColor> bandIn, bandOut;
};

// A tier's walk of `lanes` lines side by side, with the interleaving of its lines.
struct SideBySide {
  std::size_t lanes;
  void (*interleave)(const void* inLines, std::size_t stride, int count, void* outLines);
  void (*separate)(const void* inLines, int count, void* outLines, std::size_t stride);
  void (*walk)(const TColor* in, std::size_t stride, int len, const float* G, TColor* out);
};

// The tier's side-by-side walks, widest first (none where it has none).
struct Walks {
  explicit Walks(const engine::Tier& tier) {
    if (tier.WalkColumns16) widths[count++] = {16, tier.Interleave16, tier.Separate16, tier.WalkColumns16};
    if (tier.WalkColumns8) widths[count++] = {8, tier.Interleave8, tier.Separate8, tier.WalkColumns8};
  }
  const SideBySide* begin() const { return widths; }
  const SideBySide* end() const { return widths + count; }
  SideBySide widths[2] = {};
  int count = 0;
};

// Lines 0..count-1: in blocks of each walk's width, widest first, through block where blocks
// are allowed and it succeeds (it answers false having changed nothing), one at a time
// through line otherwise.
template <class Block, class Line>
void InBlocks(std::size_t count, bool blocks, const Walks& walks, const Block& block, const Line& line) {
  std::size_t i = 0;
  for (const SideBySide& walk : walks) {
    if (!blocks) break;
    for (; i + walk.lanes <= count; i += walk.lanes) {
      if (!block(i, walk)) {
        for (std::size_t j = 0; j < walk.lanes; ++j) line(i + j);
      }
    }
  }
  for (; i < count; ++i) line(i);
}

// Bitmap::ReadRow and WriteRow, by the tier's forms for 24-bit rows.
bool Rows24(const Bitmap& b) {
  const PixelFormat f = b.GetPixelFormat();
  return f == PixelFormat::pf24bit || f == PixelFormat::pfDevice || f == PixelFormat::pfCustom;
}
void ReadRow(const engine::Tier& tier, const Bitmap& b, int y, TColor* out) {
  if (Rows24(b)) {
    tier.ReadRow24(b.ScanLine(y), b.Width(), out);
  } else {
    b.ReadRow(y, out);
  }
}
void WriteRow(const engine::Tier& tier, Bitmap& b, int y, const TColor* in) {
  if (Rows24(b)) {
    tier.WriteRow24(in, b.Width(), b.ScanLine(y));
  } else {
    b.WriteRow(y, in);
  }
}

// Where the warp's columns go when they are not kept in a plane: columns x..x+count-1 of
// every row y, column x + j at values[y * stride + j].
class ColumnSink {
 public:
  virtual void Put(std::size_t x, int count, const TColor* values, std::size_t stride) = 0;

 protected:
  ~ColumnSink() = default;
};

// The warped pixels of a non-empty source into result (W x H), or, given a sink, into the
// sink a band of columns at a time (result is then left as it is).
void WarpPixels(const Bitmap& source, const TMalha& S, const TMalha& D, Plane<TColor>& result,
                ColumnSink* sink = nullptr) {
  const int nc = S.Colunas;
  const int nr = S.Linhas;
  const int W = source.Width();
  const int H = source.Height();
  const std::size_t w = std::size_t(W), h = std::size_t(H);
  if (!sink) result.resize(w * h);
  const std::size_t longest = std::max(w, h);

  // Working storage, kept by the thread from one call to the next whatever the picture's
  // size (sized for this call; every element is written before it is read).
  thread_local WarpStorage storage;
  storage.Resize(w, h, std::size_t(nc), std::size_t(nr));
  Plane<float>& positions = storage.positions;
  Plane<float>& spline = storage.spline;
  engine::LineScratch& scratch = storage.scratch;
  Plane<float>& XS = storage.XS;
  Plane<float>& XD = storage.XD;
  Plane<float>& YI = storage.YI;
  Plane<float>& YD = storage.YD;
  Plane<TColor>& plane = storage.plane;
  Plane<TColor>& lineIn = storage.lineIn;
  Plane<TColor>& lineOut = storage.lineOut;
  Plane<float>& lineG = storage.lineG;
  Plane<float>& blockG = storage.blockG;
  const engine::Tier& tier = engine::ActiveTier();
  const Walks walks(tier);
  const bool sideBySide = walks.count > 0 && w * h <= std::size_t(INT_MAX);
  float knotX[kMalhaSlots], knotY[kMalhaSlots];
  for (std::size_t i = 0; i < longest; ++i) positions[i] = float(i);

  // Column curves: x as a function of y for every mesh column of S and of D.
  auto columnCurves = [&](const TMalha& m, Plane<float>& table) {
    for (int c = 0; c < nc; ++c) {
      for (int r = 0; r < nr; ++r) {
        knotX[r] = float(m.Pontos[r][c].Y);
        knotY[r] = float(m.Pontos[r][c].X);
      }
      Curve(knotX, knotY, nr, positions.data(), spline.data(), H);
      for (std::size_t y = 0; y < h; ++y) table[y * std::size_t(nc) + std::size_t(c)] = spline[y];
    }
  };
  columnCurves(S, XS);
  columnCurves(D, XD);

  // Horizontal pass: every pixel row moves its columns from S's crossings to D's.
  auto rowCurve = [&](std::size_t y) {
    Curve(&XS[y * std::size_t(nc)], &XD[y * std::size_t(nc)], nc, positions.data(), spline.data(), W);
  };
  auto row = [&](std::size_t y) {
    rowCurve(y);
    ReadRow(tier, source, int(y), lineIn.data());
    engine::Resample(tier, lineIn.data(), W, spline.data(), scratch, &plane[y * w]);
  };
  // The walk's lanes of rows from y on, walked side by side (as the column blocks below).
  auto rowBlock = [&](std::size_t y, const SideBySide& walk) {
    const std::size_t lanes = walk.lanes;
    for (std::size_t j = 0; j < lanes; ++j) {
      if (!SamplesInRange(&XS[(y + j) * std::size_t(nc)], nc, 0.0f, float(W - 1))) return false;
    }
    try {
      for (std::size_t j = 0; j < lanes; ++j) {
        rowCurve(y + j);
        engine::InversePositions(tier, spline.data(), W, &lineG[j * w], scratch.U.data(),
                                 scratch.first.data());
        ReadRow(tier, source, int(y + j), &storage.lines[j * w]);
      }
      walk.interleave(lineG.data(), w, W, blockG.data());
      walk.interleave(storage.lines.data(), w, W, storage.laneIn.data());
      walk.walk(storage.laneIn.data(), lanes, W, blockG.data(), storage.laneOut.data());
      walk.separate(storage.laneOut.data(), W, &plane[y * w], w);
    } catch (const Exception&) {
      return false;
    }
    return true;
  };
  InBlocks(h, sideBySide && w >= 2, walks, rowBlock, row);

  // Row curves of the intermediate mesh (D.X, S.Y) and of D, y as a function of x.
  for (int r = 0; r < nr; ++r) {
    for (int c = 0; c < nc; ++c) {
      knotX[c] = float(D.Pontos[r][c].X);
      knotY[c] = float(S.Pontos[r][c].Y);
    }
    Curve(knotX, knotY, nc, positions.data(), &YI[std::size_t(r) * w], W);
  }
  for (int r = 0; r < nr; ++r) {
    for (int c = 0; c < nc; ++c) {
      knotX[c] = float(D.Pontos[r][c].X);
      knotY[c] = float(D.Pontos[r][c].Y);
    }
    Curve(knotX, knotY, nc, positions.data(), &YD[std::size_t(r) * w], W);
  }

  // Vertical pass: every pixel column moves its rows from the intermediate mesh to D's.
  auto columnKnots = [&](std::size_t x) {
    for (int r = 0; r < nr; ++r) {
      knotX[r] = YI[std::size_t(r) * w + x];
      knotY[r] = YD[std::size_t(r) * w + x];
    }
  };
  // The columns' results go to out (column x at out[y * outStride + x - first]): the result
  // plane, or with a sink a band of columns that the sink then takes, read from in likewise
  // (the source plane, or the band's own copy of it).
  const TColor* in = plane.data();
  std::size_t inStride = w;
  TColor* out = sink ? nullptr : result.data();
  std::size_t outStride = w;
  std::size_t first = 0;
  auto column = [&](std::size_t x) {
    columnKnots(x);
    Curve(knotX, knotY, nr, positions.data(), spline.data(), H);
    for (std::size_t y = 0; y < h; ++y) lineIn[y] = in[y * inStride + x - first];
    engine::Resample(tier, lineIn.data(), H, spline.data(), scratch, lineOut.data());
    for (std::size_t y = 0; y < h; ++y) out[y * outStride + x - first] = lineOut[y];
  };
  // The walk's lanes of columns from x on, walked side by side. A block whose curves could
  // show a message, or that meets an error, is left to the columns one by one, which show and
  // raise exactly what they do alone, in their order (the block has then changed nothing else).
  auto block = [&](std::size_t x, const SideBySide& walk) {
    for (std::size_t j = 0; j < walk.lanes; ++j) {
      columnKnots(x + j);
      if (!SamplesInRange(knotX, nr, 0.0f, float(H - 1))) return false;
    }
    try {
      for (std::size_t j = 0; j < walk.lanes; ++j) {
        columnKnots(x + j);
        Curve(knotX, knotY, nr, positions.data(), spline.data(), H);
        engine::InversePositions(tier, spline.data(), H, &lineG[j * h], scratch.U.data(),
                                 scratch.first.data());
      }
      walk.interleave(lineG.data(), h, H, blockG.data());
      // Each lane walks its own column, whatever the rows' stride.
      walk.walk(&in[x - first], inStride, H, blockG.data(), &out[x - first]);
    } catch (const Exception&) {
      return false;
    }
    return true;
  };
  const bool blocks = sideBySide && h >= 2;
  if (!sink) {
    InBlocks(w, blocks, walks, block, column);
    return;
  }
  // With a sink: bands of kBand columns (a multiple of every walk's width, so that the blocks
  // are those of the whole width), each copied out of the plane, warped into the band's
  // results and handed over.
  constexpr std::size_t kBand = 64;
  static_assert(kBand % kMaxLanes == 0);
  storage.bandIn.resize(kBand * h), storage.bandOut.resize(kBand * h);
  inStride = outStride = kBand;
  in = storage.bandIn.data();
  out = storage.bandOut.data();
  for (first = 0; first < w; first += kBand) {
    const std::size_t count = std::min(kBand, w - first);
    for (std::size_t y = 0; y < h; ++y) {
      std::memcpy(&storage.bandIn[y * kBand], &plane[y * w + first], count * sizeof(TColor));
    }
    InBlocks(count, blocks, walks, [&](std::size_t j, const SideBySide& walk) { return block(first + j, walk); },
             [&](std::size_t j) { column(first + j); });
    sink->Put(first, int(count), out, kBand);
  }
}

// The warp's result plane, kept by the thread from one call to the next.
Plane<TColor>& ResultPlane() {
  thread_local Plane<TColor> result;
  return result;
}

void Warp(const Bitmap& source, const TMalha& S, const TMalha& D, Bitmap& output) {
  const int W = source.Width();
  const int H = source.Height();
  if (W <= 0 || H <= 0) {
    output = source;
    return;
  }
  const std::size_t w = std::size_t(W), h = std::size_t(H);
  Plane<TColor>& result = ResultPlane();
  WarpPixels(source, S, D, result);

  // The output takes the source's size, format and colours, and every row is written: it is
  // made unfilled rather than as a copy of the source. Formats of fewer than 8 bits per pixel
  // keep the source's bits beyond the last pixel of a row, so they start as its copy.
  const PixelFormat format = source.GetPixelFormat();
  if (source.BitsPerPixel() >= 8) {
    Bitmap warped = Bitmap::Unfilled(W, H, format);
    warped.SetPalette(source.GetPalette());
    const engine::Tier& tier = engine::ActiveTier();
    for (std::size_t y = 0; y < h; ++y) WriteRow(tier, warped, int(y), &result[y * w]);
    output = std::move(warped);
  } else {
    output = source;
    for (std::size_t y = 0; y < h; ++y) output.WriteRow(int(y), &result[y * w]);
  }
}

}  // namespace

void readRow(const Bitmap& picture, int y, TColor* line) { picture.ReadRow(y, line); }

void meshWarp(const Bitmap& source, const TMalha& S, const TMalha& D, Bitmap& output) {
  CheckCounts(S);
  try {
    Warp(source, S, D, output);
  } catch (const std::bad_alloc&) {  // a picture too large for the working planes
    throw EOutOfMemory(msg::OutOfMemory);
  }
}

void warpAndDissolve(const Bitmap& first, const TMalha& SA, const Bitmap& second, const TMalha& SB,
                     const TMalha& M, float w, Bitmap& target) {
  const int W = first.Width(), H = first.Height();
  CheckCounts(SA);
  try {
    Bitmap dissolved = Bitmap::Unfilled(W, H, PixelFormat::pf24bit);
    dissolved.SetPalette(first.GetPalette());
    const engine::Tier& tier = engine::ActiveTier();
    // The first warp's columns go straight into the target's rows, as its bitmap would hold
    // them; the second's are dissolved with them there: what the two warped bitmaps would give
    // back (their 24 bits of each pixel), dissolved, with no picture-sized plane of results.
    class Into : public ColumnSink {
     public:
      Into(const engine::Tier& tier, Bitmap& target) : tier_(tier), target_(target) {}
      void Put(std::size_t x, int count, const TColor* values, std::size_t stride) override {
        for (int y = 0; y < target_.Height(); ++y) {
          tier_.WriteRow24(values + std::size_t(y) * stride, count, target_.ScanLine(y) + 3 * x);
        }
      }

     private:
      const engine::Tier& tier_;
      Bitmap& target_;
    } into(tier, dissolved);
    class DissolvedInto : public ColumnSink {
     public:
      DissolvedInto(const engine::Tier& tier, Bitmap& target, float w) : tier_(tier), target_(target), w_(w) {}
      void Put(std::size_t x, int count, const TColor* values, std::size_t stride) override {
        a_.resize(std::size_t(count));
        for (int y = 0; y < target_.Height(); ++y) {
          std::uint8_t* row = target_.ScanLine(y) + 3 * x;
          tier_.ReadRow24(row, count, a_.data());
          tier_.DissolveRow24(a_.data(), values + std::size_t(y) * stride, w_, count, row);
        }
      }

     private:
      const engine::Tier& tier_;
      Bitmap& target_;
      float w_;
      std::vector<TColor> a_;
    } dissolve(tier, dissolved, w);
    Plane<TColor> unused;  // the sinks take the results
    WarpPixels(first, SA, M, unused, &into);
    CheckCounts(SB);
    WarpPixels(second, SB, M, unused, &dissolve);
    target = std::move(dissolved);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(msg::OutOfMemory);
  }
}

void meshWarp(Picture& source, const TMalha& S, const TMalha& D, Picture& output) {
  const Bitmap& src = source.CanvasBitmap();
  auto warped = std::make_unique<Bitmap>();
  meshWarp(src, S, D, *warped);
  output.SetGraphic(std::move(warped));
}

}  // namespace qx
