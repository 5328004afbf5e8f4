#include "engine/MeshWarpUnit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/CatmullRomUnit.h"
#include "engine/EngineTiers.h"
#include "engine/LineResample.h"
#include "platform/ConcurrentSteps.h"
#include "platform/Exceptions.h"
#include "platform/Interaction.h"
#include "platform/PlatformMessages.h"
#include "platform/UnwrittenAllocator.h"

namespace qx {

namespace {

// The straight continuation of the chord of knots a and b at p, rounded to float.
float ChordAt(const float* X, const float* Y, int a, int b, float p) {
  const Extended slope = Divide(Extended(Y[b]) - Y[a], Extended(X[b]) - X[a]);
  return StoreSingle(Extended(Y[b]) + (Extended(p) - X[b]) * slope);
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
  // A band of columns' results, for a warp that hands its columns over.
  Plane<TColor> bandOut;
};

// A tier's walk of `lanes` lines side by side, with the interleaving of its lines.
struct SideBySide {
  std::size_t lanes;
  void (*interleave)(const void* inLines, std::size_t stride, int count, void* outLines);
  void (*separate)(const void* inLines, int count, void* outLines, std::size_t stride);
  void (*walk)(const TColor* in, std::size_t stride, int len, const float* G, TColor* out, std::size_t outStride);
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

// The two passes of one warp of a non-empty source from mesh S to mesh D, in the calling
// thread's working storage (kept from one call to the next whatever the picture's size;
// every element is written before it is read): the column curves of S and D, the horizontal
// pass into the plane, the row curves of the intermediate mesh and of D, then the vertical
// pass into a result plane or, a band of columns at a time, into a sink.
class TwoPassWarp {
 public:
  TwoPassWarp(const Bitmap& source, const TMalha& S, const TMalha& D, const engine::Tier& tier)
      : source_(source), S_(S), D_(D), nc_(S.Colunas), nr_(S.Linhas), W_(source.Width()),
        H_(source.Height()), w_(std::size_t(W_)), h_(std::size_t(H_)), storage_(Storage()),
        tier_(tier), walks_(tier_), sideBySide_(walks_.count > 0 && w_ * h_ <= std::size_t(INT_MAX)) {}

  // The warped pixels into result (W x H).
  void Into(Plane<TColor>& result) {
    result.resize(w_ * h_);
    FirstPass();
    VerticalPass({storage_.plane.data(), w_, result.data(), w_, 0}, w_);
  }

  // The warped pixels into the sink, in bands of kBand columns (a multiple of every walk's
  // width, so that the blocks are those of the whole width), each read from the plane where
  // it lies, warped into the band's results and handed over.
  void Into(ColumnSink& sink) {
    FirstPass();
    constexpr std::size_t kBand = 64;
    static_assert(kBand % kMaxLanes == 0);
    storage_.bandOut.resize(kBand * h_);
    for (std::size_t first = 0; first < w_; first += kBand) {
      const std::size_t count = std::min(kBand, w_ - first);
      VerticalPass({&storage_.plane[first], w_, storage_.bandOut.data(), kBand, first}, count);
      sink.Put(first, int(count), storage_.bandOut.data(), kBand);
    }
  }

 private:
  // Where the vertical pass reads and writes column x: at in[y * inStride + x - first] and
  // out[y * outStride + x - first] (the plane and the result plane, or the plane from a
  // band's first column on and the band's results).
  struct Columns {
    const TColor* in;
    std::size_t inStride;
    TColor* out;
    std::size_t outStride;
    std::size_t first;
  };

  static WarpStorage& Storage() {
    thread_local WarpStorage storage;
    return storage;
  }

  // Everything up to the vertical pass.
  void FirstPass() {
    storage_.Resize(w_, h_, std::size_t(nc_), std::size_t(nr_));
    for (std::size_t i = 0; i < std::max(w_, h_); ++i) storage_.positions[i] = float(i);
    ColumnCurves(S_, storage_.XS);
    ColumnCurves(D_, storage_.XD);
    InBlocks(h_, sideBySide_ && w_ >= 2, walks_,
             [this](std::size_t y, const SideBySide& walk) { return RowBlock(y, walk); },
             [this](std::size_t y) { Row(y); });
    RowCurves(S_, storage_.YI);
    RowCurves(D_, storage_.YD);
  }

  // Column curves: x as a function of y for every mesh column of m.
  void ColumnCurves(const TMalha& m, Plane<float>& table) {
    for (int c = 0; c < nc_; ++c) {
      for (int r = 0; r < nr_; ++r) {
        knotX_[r] = float(m.Pontos[r][c].Y);
        knotY_[r] = float(m.Pontos[r][c].X);
      }
      Curve(knotX_, knotY_, nr_, storage_.positions.data(), storage_.spline.data(), H_);
      for (std::size_t y = 0; y < h_; ++y) table[y * std::size_t(nc_) + std::size_t(c)] = storage_.spline[y];
    }
  }

  // Horizontal pass: every pixel row moves its columns from S's crossings to D's.
  void RowCurve(std::size_t y) {
    const std::size_t at = y * std::size_t(nc_);
    Curve(&storage_.XS[at], &storage_.XD[at], nc_, storage_.positions.data(), storage_.spline.data(), W_);
  }
  void Row(std::size_t y) {
    RowCurve(y);
    ReadRow(tier_, source_, int(y), storage_.lineIn.data());
    engine::Resample(tier_, storage_.lineIn.data(), W_, storage_.spline.data(), storage_.scratch,
                     &storage_.plane[y * w_]);
  }
  // The walk's lanes of rows from y on, walked side by side (as ColumnBlock).
  bool RowBlock(std::size_t y, const SideBySide& walk) {
    WarpStorage& s = storage_;
    for (std::size_t j = 0; j < walk.lanes; ++j) {
      if (!SamplesInRange(&s.XS[(y + j) * std::size_t(nc_)], nc_, 0.0f, float(W_ - 1))) return false;
    }
    try {
      for (std::size_t j = 0; j < walk.lanes; ++j) {
        RowCurve(y + j);
        engine::InversePositions(tier_, s.spline.data(), W_, &s.lineG[j * w_], s.scratch.U.data(),
                                 s.scratch.first.data());
        ReadRow(tier_, source_, int(y + j), &s.lines[j * w_]);
      }
      walk.interleave(s.lineG.data(), w_, W_, s.blockG.data());
      walk.interleave(s.lines.data(), w_, W_, s.laneIn.data());
      walk.walk(s.laneIn.data(), walk.lanes, W_, s.blockG.data(), s.laneOut.data(), walk.lanes);
      walk.separate(s.laneOut.data(), W_, &s.plane[y * w_], w_);
    } catch (const Exception&) {
      return false;
    }
    return true;
  }

  // Row curves, y as a function of x, of the mesh of D's abscissae and the ordinates of
  // `ordinates` (S for the intermediate mesh, D for D itself).
  void RowCurves(const TMalha& ordinates, Plane<float>& table) {
    for (int r = 0; r < nr_; ++r) {
      for (int c = 0; c < nc_; ++c) {
        knotX_[c] = float(D_.Pontos[r][c].X);
        knotY_[c] = float(ordinates.Pontos[r][c].Y);
      }
      Curve(knotX_, knotY_, nc_, storage_.positions.data(), &table[std::size_t(r) * w_], W_);
    }
  }

  // Vertical pass: every pixel column moves its rows from the intermediate mesh to D's, for
  // the columns c.first .. c.first + count - 1.
  void VerticalPass(const Columns& c, std::size_t count) {
    InBlocks(count, sideBySide_ && h_ >= 2, walks_,
             [&](std::size_t j, const SideBySide& walk) { return ColumnBlock(c, c.first + j, walk); },
             [&](std::size_t j) { Column(c, c.first + j); });
  }
  void ColumnKnots(std::size_t x) {
    for (int r = 0; r < nr_; ++r) {
      knotX_[r] = storage_.YI[std::size_t(r) * w_ + x];
      knotY_[r] = storage_.YD[std::size_t(r) * w_ + x];
    }
  }
  void Column(const Columns& c, std::size_t x) {
    WarpStorage& s = storage_;
    ColumnKnots(x);
    Curve(knotX_, knotY_, nr_, s.positions.data(), s.spline.data(), H_);
    for (std::size_t y = 0; y < h_; ++y) s.lineIn[y] = c.in[y * c.inStride + x - c.first];
    engine::Resample(tier_, s.lineIn.data(), H_, s.spline.data(), s.scratch, s.lineOut.data());
    for (std::size_t y = 0; y < h_; ++y) c.out[y * c.outStride + x - c.first] = s.lineOut[y];
  }
  // The walk's lanes of columns from x on, walked side by side. A block whose curves could
  // show a message, or that meets an error, is left to the columns one by one, which show and
  // raise exactly what they do alone, in their order (the block has then changed nothing else).
  bool ColumnBlock(const Columns& c, std::size_t x, const SideBySide& walk) {
    WarpStorage& s = storage_;
    for (std::size_t j = 0; j < walk.lanes; ++j) {
      ColumnKnots(x + j);
      if (!SamplesInRange(knotX_, nr_, 0.0f, float(H_ - 1))) return false;
    }
    try {
      for (std::size_t j = 0; j < walk.lanes; ++j) {
        ColumnKnots(x + j);
        Curve(knotX_, knotY_, nr_, s.positions.data(), s.spline.data(), H_);
        engine::InversePositions(tier_, s.spline.data(), H_, &s.lineG[j * h_], s.scratch.U.data(),
                                 s.scratch.first.data());
      }
      walk.interleave(s.lineG.data(), h_, H_, s.blockG.data());
      // Each lane walks its own column, whatever the rows' strides.
      walk.walk(&c.in[x - c.first], c.inStride, H_, s.blockG.data(), &c.out[x - c.first], c.outStride);
    } catch (const Exception&) {
      return false;
    }
    return true;
  }

  const Bitmap& source_;
  const TMalha& S_;
  const TMalha& D_;
  const int nc_, nr_, W_, H_;
  const std::size_t w_, h_;
  WarpStorage& storage_;
  const engine::Tier& tier_;
  const Walks walks_;
  const bool sideBySide_;
  float knotX_[kMalhaSlots], knotY_[kMalhaSlots];
};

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
  TwoPassWarp(source, S, D, engine::ActiveTier()).Into(result);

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

bool CountsValid(const TMalha& m) {
  return m.Colunas >= 2 && m.Colunas <= kMalhaSlots && m.Linhas >= 2 && m.Linhas <= kMalhaSlots;
}

// What a thread's engine says (its warnings), held to be said later on another.
class HeldMessages : public Interaction {
 public:
  void ShowMessage(const std::string& text) override { said_.emplace_back(false, text); }
  void ShowError(const std::string& text) override { said_.emplace_back(true, text); }
  std::optional<std::string> OpenDialog(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<std::string> SaveDialog(const FileDialogRequest&) override { return std::nullopt; }
  void SetCursor(Cursor) override {}
  void ReportError(const std::string& text) override { said_.emplace_back(true, text); }
  // Says them again through the calling thread's Ui(), in order.
  void Say() const {
    for (const auto& [error, text] : said_) error ? Ui().ShowError(text) : Ui().ShowMessage(text);
  }

 private:
  std::vector<std::pair<bool, std::string>> said_;
};

// The two warps of a frame at once, for a processor that would otherwise wait: the first
// into `into` on the calling thread, the second into a plane of its own on a helper thread,
// then handed to `second_`. What the plain order (first warp, second warp) says and raises
// is kept: the second's messages are said after the first has finished, and its error is
// raised only when the first had none.
// Answers false, having done nothing, when no thread can be started.
template <class TakeSecond>
bool WarpBothAtOnce(const Bitmap& first, const TMalha& SA, const Bitmap& second, const TMalha& SB,
                    const TMalha& M, const engine::Tier& tier, ColumnSink& into, const TakeSecond& takeSecond) {
  Plane<TColor> warped;
  HeldMessages held;
  std::exception_ptr secondError;
  std::thread helper;
  try {
    helper = std::thread([&] {
      ThreadUi scope(held);
      try {
        TwoPassWarp(second, SB, M, tier).Into(warped);
      } catch (...) {
        secondError = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    return false;
  }
  try {
    TwoPassWarp(first, SA, M, tier).Into(into);
  } catch (...) {
    helper.join();
    throw;
  }
  helper.join();
  held.Say();
  if (secondError) std::rethrow_exception(secondError);
  takeSecond(warped);
  return true;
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
    // The last frames of a sequence, while workers would wait: the two warps at once.
    auto dissolveWhole = [&](const Plane<TColor>& warped) { dissolve.Put(0, W, warped.data(), std::size_t(W)); };
    const bool atOnce = SpareWorkers() > 0 && CountsValid(SB) &&
                        WarpBothAtOnce(first, SA, second, SB, M, tier, into, dissolveWhole);
    if (!atOnce) {
      TwoPassWarp(first, SA, M, tier).Into(into);
      CheckCounts(SB);
      TwoPassWarp(second, SB, M, tier).Into(dissolve);
    }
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
