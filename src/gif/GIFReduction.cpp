/*
 * Turns a true-colour bitmap into an 8-bit one in which each pixel is an index into a palette.
 * ReducePicture drives the work: it chooses or computes a palette, pairs it with a lookup that
 * maps a colour to an index, and sends each row through a ditherer into a TDIBWriter, which hands
 * the picture over when finished. Ditherers keep a column, a direction and pending errors between
 * calls, so every DitherRow must be followed by NextLine, and rows alternate in direction. The
 * fast lookup gathers its candidates as colours arrive, and palettes taken from the picture come
 * from an octree that shrinks while pixels are added.
 */
#include "gif/GIFReduction.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gif/GIFMessages.h"
#include "platform/Exceptions.h"

namespace qx {

// Palettes --------------------------------------------------------------------------------

const Palette& NetscapePalette() {
  // Built once, on the first call. Red is the outermost loop, so the entry for levels (r, g, b)
  // sits at 36r + 6g + b, the index the cube lookup and ReduceToCube compute without searching:
  // RGB(51, 102, 255) is 36 + 12 + 5 = 53.
  static const Palette cube = [] {
    Palette p;
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) p.push_back(RGB(r * 51, g * 51, b * 51));
    return p;
  }();
  return cube;
}

Palette Stock20Palette() {
  return {RGB(0, 0, 0),       RGB(128, 0, 0),     RGB(0, 128, 0),     RGB(128, 128, 0),   RGB(0, 0, 128),
          RGB(128, 0, 128),   RGB(0, 128, 128),   RGB(192, 192, 192), RGB(192, 220, 192), RGB(166, 202, 240),
          RGB(255, 251, 240), RGB(160, 160, 164), RGB(128, 128, 128), RGB(255, 0, 0),     RGB(0, 255, 0),
          RGB(255, 255, 0),   RGB(0, 0, 255),     RGB(255, 0, 255),   RGB(0, 255, 255),   RGB(255, 255, 255)};
}

Palette HalftonePalette() {
  // The first ten stock colours, the cube, twenty greys, the last ten stock colours.
  Palette stock = Stock20Palette();
  Palette p(stock.begin(), stock.begin() + 10);
  const Palette& cube = NetscapePalette();
  p.insert(p.end(), cube.begin(), cube.end());
  for (int i = 1; i <= 20; ++i) {
    // The greys run from 12 (255 / 21) to 242 (5100 / 21), leaving out black and white, which the
    // stock colours already hold. The total is 10 + 216 + 20 + 10 = 256 entries.
    int v = i * 255 / 21;
    p.push_back(RGB(v, v, v));
  }
  p.insert(p.end(), stock.begin() + 10, stock.end());
  return p;
}

Palette WindowsGrayPalette() { return {RGB(0, 0, 0), RGB(128, 128, 128), RGB(192, 192, 192), RGB(255, 255, 255)}; }

Palette MonochromePalette() { return {RGB(0, 0, 0), RGB(255, 255, 255)}; }

Palette Gray256Palette() {
  Palette p;
  for (int i = 0; i < 256; ++i) p.push_back(RGB(i, i, i));
  return p;
}

// Lookups ---------------------------------------------------------------------------------

int TNetscapeColorLookup::Lookup(int red, int green, int blue, int& r, int& g, int& b) {
  // Each channel is rounded on its own to one of the cube's levels, so no search is needed. The
  // index formula must match the order of NetscapePalette.
  int lr = NetscapeLevel(red), lg = NetscapeLevel(green), lb = NetscapeLevel(blue);
  r = lr * 51;
  g = lg * 51;
  b = lb * 51;
  return 36 * lr + 6 * lg + lb;
}

TFastColorLookup::TFastColorLookup(const Palette& given)
    : TColorLookup(int(std::min<std::size_t>(given.size(), 256))) {
  // Entries past the 256th are dropped, since an index has to fit in a byte.
  const Palette palette(given.begin(), given.begin() + colors_);
  // Without entries every colour gets index 0 and black, rather than a read past the end.
  if (colors_ == 0) channels_.assign(4, 0);
  for (int i = 0; i < colors_; ++i) {
    const TColor c = palette[std::size_t(i)];
    // The fourth value keeps entries four apart, so that Choose can load a whole colour as one
    // vector.
    channels_.insert(channels_.end(), {GetRValue(c), GetGValue(c), GetBValue(c), 0});
  }
  // The mark for an unfilled cell: it carries index 0 but differs from entry 0 in a colour bit, so
  // it equals no entry's packed word.
  unknown_ = Packed(0) ^ 1;
  cache_.assign(32768, unknown_);
  for (int i = 0; i < colors_; ++i) {
    const TColor c = palette[std::size_t(i)];
    std::uint32_t& slot = cache_[Cell(GetRValue(c), GetGValue(c), GetBValue(c))];
    // The first entry that falls in a cell keeps it, so of duplicate colours the lowest index is
    // used.
    if (slot == unknown_) slot = Packed(i);
  }
  // Rounded up to whole blocks so that vector loads stay inside the arrays: with eight lanes, 20
  // colours take 24 places.
  const std::size_t padded = (std::size_t(colors_) + kLanes - 1) / kLanes * kLanes;
  // Filler: a distance beyond any entry's.
  red_.assign(padded, 4000);
  green_.assign(padded, 4000);
  blue_.assign(padded, 4000);
  for (int i = 0; i < colors_; ++i) {
    const TColor c = palette[std::size_t(i)];
    red_[std::size_t(i)] = std::int16_t(GetRValue(c));
    green_[std::size_t(i)] = std::int16_t(GetGValue(c));
    blue_[std::size_t(i)] = std::int16_t(GetBValue(c));
  }
  // -1 marks a box whose candidates have not been gathered yet; Nearest calls MakeBox the first
  // time a colour falls in it.
  boxFirst_.assign(std::size_t(1) << (3 * (8 - kBoxShift)), -1);
  boxBlocks_.assign(boxFirst_.size(), 0);
}

namespace {

// Eight entries side by side: their distances (at most 3 x 255, and the filler's) fit.
using Lanes = std::int16_t __attribute__((vector_size(16)));

// Copying through memcpy puts no alignment demand on the pointer.
inline Lanes LoadLanes(const std::int16_t* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline Lanes Min(Lanes a, Lanes b) {
#if defined(__SSE2__)
  return Lanes(_mm_min_epi16(__m128i(a), __m128i(b)));
#else
  // A vector comparison gives all ones in the lanes where it holds and zero elsewhere, so it
  // serves as a mask for picking a or b.
  const Lanes less = a < b;
  return (a & less) | (b & ~less);
#endif
}

inline Lanes Max(Lanes a, Lanes b) {
#if defined(__SSE2__)
  return Lanes(_mm_max_epi16(__m128i(a), __m128i(b)));
#else
  const Lanes more = a > b;
  return (a & more) | (b & ~more);
#endif
}

// |a - b| lane by lane.
inline Lanes Difference(Lanes a, Lanes b) { return Max(a, b) - Min(a, b); }

// The least lane, in every lane.
inline Lanes Least(Lanes v) {
#if defined(__clang__)
  // Each step takes the minimum with a rearranged copy: first the halves swapped, then the pairs,
  // then the neighbours. After three steps every lane has met all eight.
  v = Min(v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3));
  v = Min(v, __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5));
  return Min(v, __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6));
#else
  v = Min(v, __builtin_shuffle(v, Lanes{4, 5, 6, 7, 0, 1, 2, 3}));
  v = Min(v, __builtin_shuffle(v, Lanes{2, 3, 0, 1, 6, 7, 4, 5}));
  return Min(v, __builtin_shuffle(v, Lanes{1, 0, 3, 2, 5, 4, 7, 6}));
#endif
}

}  // namespace

// Gathers the entries that can be nearest to some colour in the box. The bound is the smallest
// worst-case distance of any entry; an entry whose best case is beyond it always loses to that
// one. On one channel with a box of 0..31, an entry at 40 is at most 40 away, so an entry at 80,
// at least 49 away, is left out.
void TFastColorLookup::MakeBox(int box) const {
  const int side = 1 << kBoxShift;
  // The box number holds the red, green and blue box levels as digits in base kBoxLevels, red
  // first; times the side they give the box's lowest corner.
  const int lo[3] = {box / (kBoxLevels * kBoxLevels) * side, box / kBoxLevels % kBoxLevels * side, box % kBoxLevels * side};
  const Lanes zero{};
  Lanes low[3], high[3];
  for (int c = 0; c < 3; ++c) {
    low[c] = zero + std::int16_t(lo[c]);
    high[c] = zero + std::int16_t(lo[c] + side - 1);
  }
  auto least = [&](const Lanes& e, int c) {  // from the entry to the box's range, per channel
    // Zero when the entry lies within the range, else the gap to the nearer edge. At most one of
    // the two terms is above zero.
    return Max(low[c] - e, zero) + Max(e - high[c], zero);
  };
  auto most = [&](const Lanes& e, int c) { return Max(e - low[c], high[c] - e); };
  const std::size_t blocks = red_.size() / kLanes;
  Lanes bound = zero + std::numeric_limits<std::int16_t>::max();
  for (std::size_t k = 0; k < blocks; ++k) {
    const Lanes r = LoadLanes(&red_[k * kLanes]), g = LoadLanes(&green_[k * kLanes]), b = LoadLanes(&blue_[k * kLanes]);
    // Filler cannot set the bound, because its distance is far above the 765 that a real entry can
    // reach. This needs at least one real entry, which Nearest ensures by returning early for an
    // empty palette.
    bound = Min(bound, most(r, 0) + most(g, 1) + most(b, 2));
  }
  bound = Least(bound);
  // Every entry is written at the end, and the end moves past those that are near.
  const std::size_t first = poolIndex_.size();
  std::size_t end = first;
  // Room for the case that every entry is kept; the surplus is cut off below. Growing may move the
  // pools, which is why boxes are remembered by block number and not by pointer.
  for (auto* pool : {&poolRed_, &poolGreen_, &poolBlue_, &poolIndex_}) pool->resize(first + red_.size() + kLanes);
  for (std::size_t k = 0; k < blocks; ++k) {
    const Lanes r = LoadLanes(&red_[k * kLanes]), g = LoadLanes(&green_[k * kLanes]), b = LoadLanes(&blue_[k * kLanes]);
    // Entries exactly at the bound stay, so that a tie can still go to the lowest index. The entry
    // that set the bound always passes, so a box has at least one candidate.
    const Lanes near = (least(r, 0) + least(g, 1) + least(b, 2)) <= bound;
    for (int lane = 0; lane < kLanes; ++lane) {
      poolRed_[end] = r[lane];
      poolGreen_[end] = g[lane];
      poolBlue_[end] = b[lane];
      poolIndex_[end] = std::int16_t(k * kLanes + std::size_t(lane));
      // A lane that holds is -1, whose lowest bit is 1, so the end advances without a branch. A
      // rejected entry is overwritten by the next one.
      end += std::size_t(near[lane] & 1);
    }
  }
  // Every box ends on a whole block, so the next box starts on one and the divisions by kLanes
  // below are exact. With eight lanes, a box starting at 16 with five candidates ends at 21 and
  // gets three fillers.
  const std::size_t padded = (end + kLanes - 1) / kLanes * kLanes;
  for (std::size_t i = end; i < padded; ++i) {
    poolRed_[i] = poolGreen_[i] = poolBlue_[i] = 4000;
    poolIndex_[i] = 256;
  }
  end = padded;
  for (auto* pool : {&poolRed_, &poolGreen_, &poolBlue_, &poolIndex_}) pool->resize(end);
  boxFirst_[std::size_t(box)] = std::int32_t(first / kLanes);
  boxBlocks_[std::size_t(box)] = std::int32_t((end - first) / kLanes);
}

// Finds the entry with the smallest sum of channel differences, looking only at the candidates of
// the colour's box. The channels must be 0..255, or the box number would leave the tables.
int TFastColorLookup::Nearest(int red, int green, int blue) const {
  if (colors_ == 0) return 0;
  const int box = Box(red, green, blue);
  if (boxFirst_[std::size_t(box)] < 0) MakeBox(box);
  const std::size_t first = std::size_t(boxFirst_[std::size_t(box)]) * kLanes;
  const std::size_t end = first + std::size_t(boxBlocks_[std::size_t(box)]) * kLanes;
  const Lanes r = Lanes{} + std::int16_t(red), g = Lanes{} + std::int16_t(green), b = Lanes{} + std::int16_t(blue);
  // The least distance, then the first candidate (the lowest index) at it.
  Lanes distances[256 / kLanes];
  Lanes least = Lanes{} + std::numeric_limits<std::int16_t>::max();
  for (std::size_t at = first, k = 0; at < end; at += kLanes, ++k) {
    distances[k] = Difference(LoadLanes(&poolRed_[at]), r) + Difference(LoadLanes(&poolGreen_[at]), g) +
                   Difference(LoadLanes(&poolBlue_[at]), b);
    least = Min(least, distances[k]);
  }
  least = Least(least);
  // No end test is needed, because the least distance was taken from these same blocks and must
  // turn up. Candidates are stored in palette order, so the first hit has the lowest index, and
  // filler is too far away to match.
  for (std::size_t k = 0;; ++k) {
    const Lanes hit = distances[k] == least;
    for (int lane = 0; lane < kLanes; ++lane)
      if (hit[lane]) return poolIndex_[first + k * kLanes + std::size_t(lane)];
  }
}

int TGrayScaleLookup::Lookup(int red, int green, int blue, int& r, int& g, int& b) {
  // The weights add up to 256, so the shift brings the result back to 0..255: white gives 255, and
  // pure red gives 19635 >> 8 = 76.
  int grey = (red * 77 + green * 150 + blue * 29) >> 8;
  r = g = b = grey;
  return grey;
}

int TMonochromeLookup::Lookup(int red, int green, int blue, int& r, int& g, int& b) {
  // The same weighted sum without the shift, split near the middle: a neutral grey of 127 gives
  // 32512 and turns black, 128 gives 32768 and turns white.
  if (red * 77 + green * 150 + blue * 29 < 32513) {
    r = g = b = 0;
    return 0;
  }
  r = g = b = 255;
  return 1;
}

// Ditherers -------------------------------------------------------------------------------

TDitherEngine::TDitherEngine(TColorLookup& lookup, int width) : lookup_(lookup), width_(width) {}

// Plain nearest colour: the chosen channels are dropped and no error is passed on. Moving the
// column is part of the contract, since DitherRow relies on it to advance.
int TDitherEngine::Dither(int red, int green, int blue) {
  int r, g, b;
  int index = lookup_.Lookup(red, green, blue, r, g, b);
  column_ += direction_;
  return index;
}

void TDitherEngine::DitherRow(const std::uint8_t* bgr, std::uint8_t* indices) {
  // Dither moves column_, so x is read from it again after each pixel, and the loop ends on either
  // side of the row. The source bytes are in blue, green, red order.
  for (int x = column_; x >= 0 && x < width_; x = column_)
    indices[x] = std::uint8_t(Dither(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]));
}

void TDitherEngine::NextLine() {
  // After a row the column stands just outside it. Turning round puts it back on the last pixel of
  // that side, so the next row is scanned the other way.
  direction_ = -direction_;
  column_ = direction_ > 0 ? 0 : width_ - 1;
}

void TDitherEngine::Skip() { column_ += direction_; }

namespace {
inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
}  // namespace

TFloydSteinbergDitherer::TFloydSteinbergDitherer(TColorLookup& lookup, int width)
    : TDitherEngine(lookup, width), errors_((std::size_t(std::max(width, 0)) + 2) * 4, 0) {}

namespace {

using Channels = TFloydSteinbergDitherer::Channels;

inline Channels LoadChannels(const std::int32_t* p) {
  Channels v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void StoreChannels(std::int32_t* p, Channels v) { std::memcpy(p, &v, sizeof v); }

// The lookup's entry for the colour: its index, and its channels in `chosen`.
template <class Lookup>
inline int Choose(Lookup& lookup, Channels colour, Channels& chosen) {
  int r, g, b;
  const int index = lookup.Lookup(colour[0], colour[1], colour[2], r, g, b);
  chosen = Channels{r, g, b, 0};
  return index;
}

// Preferred over the template for the fast lookup: the index comes from Find, and the colour is
// loaded from the lookup's own table instead of through four output values.
inline int Choose(TFastColorLookup& lookup, Channels colour, Channels& chosen) {
  const int index = lookup.Find(colour[0], colour[1], colour[2]);
  chosen = LoadChannels(lookup.Channels(index));
  return index;
}

}  // namespace

// Step 3 of a pixel at column x: its error e passed on in sixteenths, 7 to the next pixel of
// the row, 3, 5 and 1 to the pixels below-behind, below and below-ahead.
inline void TFloydSteinbergDitherer::Spread(Carry& carry, std::int32_t* errors, int x, int d, Channels e) {
  // One row of errors serves both lines: the slot behind x was already read for this line, so it
  // can now take the finished sum for the next. The slots are shifted by one, with a spare at each
  // end, because this store reaches column -1 or width at the start of a row. The sum must be
  // stored before belowPrevious is replaced.
  StoreChannels(errors + 4 * (x + 1 - d), carry.belowPrevious + 3 * e);
  carry.belowPrevious = carry.below + 5 * e;
  carry.below = e;
  carry.current = 7 * e;
}

template <class Lookup>
inline int TFloydSteinbergDitherer::Step(Lookup& lookup, Carry& carry, std::int32_t* errors, int x, int d,
                                         Channels value) {
  // The carried sixteenths rounded, the division truncating toward zero; then 0..255.
  Channels t = LoadChannels(errors + 4 * (x + 1)) + carry.current + 8;
  // A plain shift rounds down, so negative lanes get 15 added first to truncate toward zero: -12
  // becomes 3 >> 4 = 0, where -12 >> 4 would be -1.
  t = (t + ((t >> 31) & 15)) >> 4;
  Channels corrected = value + t;
  // The sign shift gives all ones for a negative lane, which clears it to 0.
  corrected &= ~(corrected >> 31);
  const Channels over = corrected > 255;
  corrected = (corrected & ~over) | (over & 255);
  Channels chosen;
  const int index = Choose(lookup, corrected, chosen);
  // The error is measured from the clamped value, so what the clamp cut off is not carried
  // further.
  Spread(carry, errors, x, d, corrected - chosen);
  return index;
}

// One pixel at a time through the virtual Lookup. It uses the same carry and errors as DitherRow,
// so both can work on one row.
int TFloydSteinbergDitherer::Dither(int red, int green, int blue) {
  const int index = Step(lookup_, carry_, errors_.data(), column_, direction_, Channels{red, green, blue, 0});
  column_ += direction_;
  return index;
}

// Step for the fast lookup, channel by channel in scalar registers: the error passed to the
// next pixel waits on the lookup of this one, and this way that wait is shortest (no moves
// between vector and scalar registers, the entry's colour in the word the cell holds).
// Kept scalar: GCC would otherwise pair two channels in a vector register, and the moves in
// and out of it lengthen the wait.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-slp-vectorize")))
#endif
void TFloydSteinbergDitherer::FastRow(TFastColorLookup& lookup, const std::uint8_t* bgr, std::uint8_t* indices) {
  // One channel's part of a step: the value corrected by the carried sixteenths (rounded,
  // truncating toward zero) and clamped; then its error e after the lookup, spread on.
  struct Channel {
    std::int32_t current, below, belowPrevious;
    int Corrected(int value, std::int32_t carried) const {
      return std::clamp(value + (carried + current + 8) / 16, 0, 255);
    }
    void Spread(std::int32_t e, std::int32_t& behind) {
      behind = belowPrevious + 3 * e;
      belowPrevious = below + 5 * e;
      below = e;
      current = 7 * e;
    }
  };
  // The carried state is held in locals for the row and written back after the loop, so later
  // calls on this ditherer continue from it.
  Channel red{carry_.current[0], carry_.below[0], carry_.belowPrevious[0]};
  Channel green{carry_.current[1], carry_.below[1], carry_.belowPrevious[1]};
  Channel blue{carry_.current[2], carry_.below[2], carry_.belowPrevious[2]};
  std::int32_t* const errors = errors_.data();
  const int d = direction_, width = width_;
  int x = column_;
  for (; x >= 0 && x < width; x += d) {
    const std::uint8_t* p = bgr + 3 * x;
    const std::int32_t* here = errors + 4 * (x + 1);
    std::int32_t* behind = errors + 4 * (x + 1 - d);
    // The errors at this column are read before the slot behind is written.
    const int r = red.Corrected(p[2], here[0]), g = green.Corrected(p[1], here[1]), b = blue.Corrected(p[0], here[2]);
    // The word holds the index in its top byte, then blue, green and red down to the lowest:
    // 0x05FF8000 is entry 5 with red 0, green 128 and blue 255.
    const std::uint32_t entry = lookup.Entry(r, g, b);
    indices[x] = std::uint8_t(entry >> 24);
    red.Spread(r - std::int32_t(entry & 0xFF), behind[0]);
    green.Spread(g - std::int32_t((entry >> 8) & 0xFF), behind[1]);
    blue.Spread(b - std::int32_t((entry >> 16) & 0xFF), behind[2]);
  }
  carry_ = Carry{Channels{red.current, green.current, blue.current, 0}, Channels{red.below, green.below, blue.below, 0},
                 Channels{red.belowPrevious, green.belowPrevious, blue.belowPrevious, 0}};
  // The column is left just past the last pixel, where NextLine expects it when it looks for the
  // column that is still owed an error.
  column_ = x;
}

template <class Lookup>
void TFloydSteinbergDitherer::Row(Lookup& lookup, const std::uint8_t* bgr, std::uint8_t* indices) {
  // The state in locals for the row, so that no store through a pointer makes the compiler
  // read it again.
  std::int32_t* const errors = errors_.data();
  Carry carry = carry_;
  const int d = direction_, width = width_;
  int x = column_;
  for (; x >= 0 && x < width; x += d) {
    const std::uint8_t* p = bgr + 3 * x;
    indices[x] = std::uint8_t(Step(lookup, carry, errors, x, d, Channels{p[2], p[1], p[0], 0}));
  }
  carry_ = carry;
  column_ = x;
}

void TFloydSteinbergDitherer::DitherRow(const std::uint8_t* bgr, std::uint8_t* indices) {
  // The lookups of ReducePicture called directly; any other through its virtual Lookup.
  if (auto* fast = dynamic_cast<TFastColorLookup*>(&lookup_))
    FastRow(*fast, bgr, indices);
  else if (auto* cube = dynamic_cast<TNetscapeColorLookup*>(&lookup_))
    Row(*cube, bgr, indices);
  else
    Row(lookup_, bgr, indices);
}

// Passes over a pixel without choosing a colour. Spreading a zero error still moves the pending
// sums one column on; otherwise they would be stored in the wrong place. The share meant for the
// skipped pixel is dropped.
void TFloydSteinbergDitherer::Skip() {
  Spread(carry_, errors_.data(), column_, direction_, Channels{});
  column_ += direction_;
}

void TFloydSteinbergDitherer::NextLine() {
  // The last pixel's column receives what is still carried below it.
  const int last = column_ - direction_;
  // The test fails when no pixel of the row was handled, and then nothing is stored. The share
  // meant for the column beyond the last pixel is discarded.
  if (last >= 0 && last < width_)
    StoreChannels(errors_.data() + 4 * (last + 1), carry_.belowPrevious);
  carry_ = Carry{};
  // Last, because it changes the column and direction from which the final pixel was worked out
  // above.
  TDitherEngine::NextLine();
}

TKernelDitherer::TKernelDitherer(TColorLookup& lookup, int width, const Kernel& kernel)
    : TDitherEngine(lookup, width), kernel_(kernel) {
  for (auto& row : errors_)
    for (auto& channel : row) channel.assign(std::size_t(width) + 6, 0);
}

// Errors are kept as weighted sums and divided only when their pixel comes up. With kStucki, an
// error of 42 adds 8 x 42 = 336 to the next pixel, which is 336 / 42 = 8 levels there.
int TKernelDitherer::Dither(int red, int green, int blue) {
  // The three spare columns on each side take the weights that reach past the row's ends, so no
  // bounds test is needed.
  const int x = column_ + 3;
  const int d = direction_;
  const int value[3] = {red, green, blue};
  int corrected[3];
  for (int ch = 0; ch < 3; ++ch)
    corrected[ch] = Clamp255(value[ch] + errors_[0][ch][std::size_t(x)] / kernel_.divisor);
  int chosen[3];
  int index = lookup_.Lookup(corrected[0], corrected[1], corrected[2], chosen[0], chosen[1], chosen[2]);
  for (int ch = 0; ch < 3; ++ch) {
    const int e = corrected[ch] - chosen[ch];
    if (e == 0) continue;
    for (int k = 0; k < 3; ++k)
      if (kernel_.ahead[k]) errors_[0][ch][std::size_t(x + (k + 1) * d)] += kernel_.ahead[k] * e;
    // Multiplying the offset by the direction mirrors the kernel, so "behind" and "ahead" follow
    // the scan.
    for (int r = 0; r < kernel_.rowCount; ++r)
      for (int o = -3; o <= 3; ++o)
        if (kernel_.rows[r][o + 3]) errors_[r + 1][ch][std::size_t(x + o * d)] += kernel_.rows[r][o + 3] * e;
  }
  column_ += d;
  return index;
}

void TKernelDitherer::NextLine() {
  // The swaps move each row up one place and carry the used current row to the bottom, where it is
  // cleared for reuse. Only buffers change hands, not their contents.
  for (int r = 0; r < 3; ++r)
    for (int ch = 0; ch < 3; ++ch) errors_[r][ch].swap(errors_[r + 1][ch]);
  for (auto& channel : errors_[3]) std::fill(channel.begin(), channel.end(), 0);
  TDitherEngine::NextLine();
}

namespace {
using K = TKernelDitherer::Kernel;
// Weights: ahead at +1..+3 on the current row; further rows at -3..+3 (mirrored when
// scanning right to left).
constexpr K kStucki = {{8, 4, 0}, {{0, 2, 4, 8, 4, 2, 0}, {0, 1, 2, 4, 2, 1, 0}, {}}, 2, 42};
// The weights add up to the divisor, 8 + 17 + 7 = 32, so the whole error is passed on, apart from
// rounding and the row's ends.
constexpr K kSierra = {{5, 3, 0}, {{0, 2, 4, 5, 4, 2, 0}, {0, 0, 2, 3, 2, 0, 0}, {}}, 2, 32};
constexpr K kJaJuNi = {{7, 5, 0}, {{0, 3, 5, 7, 5, 3, 0}, {0, 1, 3, 5, 3, 1, 0}, {}}, 2, 38};
// The widest kernel, reaching three columns to each side and three rows down; its weights add up
// to 32 + 84 + 50 + 34 = 200.
constexpr K kSteveArche = {{0, 32, 0},
                           {{12, 0, 26, 0, 30, 0, 16}, {0, 12, 0, 26, 0, 12, 0}, {5, 0, 12, 0, 12, 0, 5}},
                           3,
                           200};
constexpr K kBurkes = {{8, 4, 0}, {{0, 2, 4, 8, 4, 2, 0}, {}, {}}, 1, 32};
}  // namespace

TStuckiDitherer::TStuckiDitherer(TColorLookup& lookup, int width) : T5by3Ditherer(lookup, width, kStucki) {}
TSierraDitherer::TSierraDitherer(TColorLookup& lookup, int width) : T5by3Ditherer(lookup, width, kSierra) {}
TJaJuNiDitherer::TJaJuNiDitherer(TColorLookup& lookup, int width) : T5by3Ditherer(lookup, width, kJaJuNi) {}
TSteveArcheDitherer::TSteveArcheDitherer(TColorLookup& lookup, int width)
    : TKernelDitherer(lookup, width, kSteveArche) {}
TBurkesDitherer::TBurkesDitherer(TColorLookup& lookup, int width) : TKernelDitherer(lookup, width, kBurkes) {}

// The ditherer keeps a reference to the lookup, which must outlive it. An unknown kind gives null,
// which ReducePicture answers with an empty bitmap.
std::unique_ptr<TDitherEngine> MakeDitherer(TDitherKind kind, TColorLookup& lookup, int width) {
  switch (kind) {
    case dkNearest: return std::make_unique<TDitherEngine>(lookup, width);
    case dkFloydSteinberg: return std::make_unique<TFloydSteinbergDitherer>(lookup, width);
    case dkStucki: return std::make_unique<TStuckiDitherer>(lookup, width);
    case dkSierra: return std::make_unique<TSierraDitherer>(lookup, width);
    case dkJaJuNi: return std::make_unique<TJaJuNiDitherer>(lookup, width);
    case dkSteveArche: return std::make_unique<TSteveArcheDitherer>(lookup, width);
    case dkBurkes: return std::make_unique<TBurkesDitherer>(lookup, width);
    default: return nullptr;
  }
}

// DIB access ------------------------------------------------------------------------------

TDIBReader::TDIBReader(Bitmap& bitmap, PixelFormat format) : bitmap_(bitmap) {
  // Converts the caller's bitmap in place, which is why ReducePicture hands it a copy.
  if (bitmap_.GetPixelFormat() != format) bitmap_.SetPixelFormat(format);
}

TDIBWriter::TDIBWriter(Bitmap& target, const Palette& palette, int height, int width, PixelFormat format,
                       bool everyPixelWritten)
    : target_(target) {
  // The checks come before anything is allocated, and a constructor that throws leaves the target
  // as it was.
  if (format != PixelFormat::pf8bit && format != PixelFormat::pf24bit)
    throw GIFException(gifmsg::UnsupportedPixelFormat);
  if (width <= 0 || height <= 0) throw GIFException(gifmsg::BadDimension);
  try {
    // An unfilled bitmap saves the clearing, but is right only if the caller then writes every
    // pixel.
    image_ = everyPixelWritten ? Bitmap::Unfilled(width, height, format) : Bitmap(width, height, format);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(gifmsg::OutOfMemoryDIB);
  } catch (const std::length_error&) {
    throw EOutOfMemory(gifmsg::OutOfMemoryDIB);
  }
  if (format == PixelFormat::pf8bit) {
    Palette table(palette.begin(), palette.begin() + std::min<std::size_t>(palette.size(), 256));
    // The table always has 256 entries; those the palette lacks are black.
    table.resize(256, 0);
    image_.SetPalette(table);
  }
}

TDIBWriter::~TDIBWriter() { Finish(); }

std::uint8_t* TDIBWriter::Row(int y) { return image_.ScanLine(y); }

void TDIBWriter::Finish() {
  // The destructor calls this as well; without the flag it would move the emptied image over the
  // finished target.
  if (finished_) return;
  finished_ = true;
  target_ = std::move(image_);
}

// Reduction -------------------------------------------------------------------------------

namespace {

// The fixed-cube mapping without diffusion: a table per channel.
void ReduceToCube(const Bitmap& source, TDIBWriter& writer, int width, int height) {
  // Each table holds one channel's share of the index, so a pixel costs three reads and two
  // additions. The largest sum is 180 + 30 + 5 = 215, the last entry of the cube.
  static const auto tables = [] {
    std::array<std::array<std::uint8_t, 256>, 3> t{};
    for (int v = 0; v < 256; ++v) {
      t[0][std::size_t(v)] = std::uint8_t(36 * NetscapeLevel(v));
      t[1][std::size_t(v)] = std::uint8_t(6 * NetscapeLevel(v));
      t[2][std::size_t(v)] = std::uint8_t(NetscapeLevel(v));
    }
    return t;
  }();
  const auto& red = tables[0];
  const auto& green = tables[1];
  const auto& blue = tables[2];
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = source.ScanLine(y);
    std::uint8_t* out = writer.Row(y);
    for (int x = 0; x < width; ++x, in += 3) out[x] = std::uint8_t(blue[in[0]] + green[in[1]] + red[in[2]]);
  }
}

Palette ChoosePalette(const Bitmap& source, TGIFPaletteMode mode, int quantizeBits, const Palette* given) {
  switch (mode) {
    case pmStock20: return Stock20Palette();
    case pmHalftone: return HalftonePalette();
    case pmWindowsGray: return WindowsGrayPalette();
    case pmMonochrome: return MonochromePalette();
    case pmGray256: return Gray256Palette();
    case pmNetscape: return NetscapePalette();
    // The bits are held to 1..8, giving 2 to 256 colours; 4 bits give 16.
    case pmQuantize: return QuantizePalette(source, 1 << std::clamp(quantizeBits, 1, 8), 8);
    case pmOptimized: {
      Palette stock = Stock20Palette();
      Palette p(stock.begin(), stock.begin() + 10);
      Palette q = QuantizePalette(source, 236, 8);
      // Padded with black so that the last ten stock colours always land at 246..255, even when
      // the picture has few colours.
      q.resize(236, 0);
      p.insert(p.end(), q.begin(), q.end());
      p.insert(p.end(), stock.begin() + 10, stock.end());
      return p;
    }
    // Without a given palette the result is empty, and ReducePicture then returns an empty bitmap.
    case pmGivenPalette: return given ? *given : Palette{};
    default: return {};
  }
}

}  // namespace

// The result is a 24-bit copy for pmNone, an empty bitmap for an unknown mode or kind or a palette
// without entries, and otherwise an 8-bit picture. With a usable palette, a source of zero width
// or height raises GIFException from TDIBWriter.
std::unique_ptr<Bitmap> ReducePicture(const Bitmap& bitmap, TGIFPaletteMode mode, TDitherKind dither,
                                      int quantizeBits, const Palette* palette) {
  auto result = std::make_unique<Bitmap>(0, 0);
  if (mode == pmNone) {
    *result = bitmap;
    result->SetPixelFormat(PixelFormat::pf24bit);
    return result;
  }
  if (mode > pmGivenPalette || dither > dkBurkes) return result;

  // The source rows in 24 bits (a copy when the bitmap has another format).
  Bitmap converted;
  const Bitmap* source = &bitmap;
  if (bitmap.GetPixelFormat() != PixelFormat::pf24bit) {
    converted = bitmap;
    TDIBReader reader(converted, PixelFormat::pf24bit);
    source = &converted;
  }
  const int width = source->Width(), height = source->Height();

  Palette chosen = ChoosePalette(*source, mode, quantizeBits, palette);
  std::unique_ptr<TColorLookup> lookup;
  // These three lookups compute the index by formula, so they agree with the chosen palette only
  // while its order stays as it is; the others search the palette itself.
  switch (mode) {
    case pmMonochrome: lookup = std::make_unique<TMonochromeLookup>(); break;
    case pmGray256: lookup = std::make_unique<TGrayScaleLookup>(); break;
    case pmNetscape: lookup = std::make_unique<TNetscapeColorLookup>(); break;
    default: lookup = std::make_unique<TFastColorLookup>(chosen); break;
  }
  if (lookup->Colors() == 0) return result;
  std::unique_ptr<TDitherEngine> ditherer = MakeDitherer(dither, *lookup, width);
  if (!ditherer) return result;

  // Nearest colour on the cube needs no state between pixels, so whole rows go through tables.
  // That path writes every pixel, which allows the unfilled bitmap.
  const bool cube = mode == pmNetscape && dither == dkNearest;
  TDIBWriter writer(*result, chosen, height, width, PixelFormat::pf8bit, cube);
  if (cube) {
    ReduceToCube(*source, writer, width, height);
  } else {
    for (int y = 0; y < height; ++y) {
      ditherer->DitherRow(source->ScanLine(y), writer.Row(y));
      ditherer->NextLine();
    }
  }
  writer.Finish();
  return result;
}

// Octree quantization ---------------------------------------------------------------------

namespace {

// A tree that splits colours by one bit of each channel per level. Leaves hold the count and
// channel sums of their pixels, and after each Add there are no more than maxColors_ of them.
// Nodes refer to each other by index, because the vector may move them as it grows.
class Octree {
 public:
  Octree(int maxColors, int colorBits) : maxColors_(maxColors), depth_(std::clamp(colorBits, 1, 8)) {
    nodes_.reserve(4096);
    nodes_.push_back(Node{});
  }

  void Add(int r, int g, int b) {
    int node = 0;
    for (int level = 0;; ++level) {
      Node& n = nodes_[std::size_t(node)];
      // A leaf can sit at any level, since Reduce turns inner nodes into leaves; colours that
      // reach it are added there and go no deeper.
      if (n.leaf) {
        n.count += 1;
        n.r += std::uint64_t(r);
        n.g += std::uint64_t(g);
        n.b += std::uint64_t(b);
        break;
      }
      int shift = 7 - level;
      // One bit of each channel forms the child number, from the highest bit down. Colour (200,
      // 100, 50) goes to child 4 at level 0 (bits 1, 0, 0) and to child 6 at level 1 (bits 1, 1,
      // 0).
      int child = (((r >> shift) & 1) << 2) | (((g >> shift) & 1) << 1) | ((b >> shift) & 1);
      if (n.children[child] < 0) {
        int created = int(nodes_.size());
        Node c{};
        c.leaf = level + 1 >= depth_;
        if (c.leaf)
          ++leaves_;
        else
          reducible_[std::size_t(level + 1)].push_back(created);
        nodes_[std::size_t(node)].children[child] = created;
        nodes_.push_back(c);
      }
      // The node is looked up again because push_back may have moved the array, leaving the
      // reference n invalid.
      node = nodes_[std::size_t(node)].children[child];
    }
    // A loop, because merging a node with a single child frees no leaf.
    while (leaves_ > maxColors_ && Reduce()) {
    }
  }

  Palette Colors() const {
    Palette p;
    Collect(0, p);
    return p;
  }

 private:
  struct Node {
    bool leaf = false;
    std::uint64_t count = 0, r = 0, g = 0, b = 0;
    int children[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  };

  // Merges the children of the deepest reducible node into it.
  bool Reduce() {
    // Starting at the deepest level ensures that the merged children are all leaves; an inner
    // child would be listed one level further down. The root is in no list and is merged last.
    int level = depth_ - 1;
    while (level > 0 && reducible_[std::size_t(level)].empty()) --level;
    int node;
    if (level == 0) {
      if (nodes_[0].leaf) return false;
      node = 0;
    } else {
      node = reducible_[std::size_t(level)].back();
      reducible_[std::size_t(level)].pop_back();
    }
    Node& n = nodes_[std::size_t(node)];
    int merged = 0;
    for (int& c : n.children) {
      if (c < 0) continue;
      Node& child = nodes_[std::size_t(c)];
      n.count += child.count;
      n.r += child.r;
      n.g += child.g;
      n.b += child.b;
      ++merged;
      // The child is detached but stays in the array, so the indices of the other nodes remain
      // valid.
      c = -1;
    }
    n.leaf = true;
    // The merged leaves give way to one: five children lower the count by 4, a single child leaves
    // it unchanged.
    leaves_ -= merged - 1;
    return true;
  }

  void Collect(int node, Palette& p) const {
    const Node& n = nodes_[std::size_t(node)];
    if (n.leaf) {
      // The entry is the mean of the leaf's pixels, rounded down.
      if (n.count > 0) p.push_back(RGB(int(n.r / n.count), int(n.g / n.count), int(n.b / n.count)));
      return;
    }
    for (int c : n.children)
      if (c >= 0) Collect(c, p);
  }

  int maxColors_;
  int depth_;
  int leaves_ = 0;
  std::vector<Node> nodes_;
  std::array<std::vector<int>, 9> reducible_;
};

}  // namespace

Palette QuantizePalette(const Bitmap& bitmap, int colors, int colorBits) {
  // At least one colour is allowed, so that the tree can always shrink to its limit. A bitmap
  // without pixels leaves the root childless and gives an empty palette.
  Octree tree(std::max(colors, 1), colorBits);
  std::vector<TColor> row(std::size_t(bitmap.Width()));
  for (int y = 0; y < bitmap.Height(); ++y) {
    bitmap.ReadRow(y, row.data());
    // Merging happens while pixels are added, so the palette can depend on their order as well as
    // on their colours.
    for (TColor c : row) tree.Add(GetRValue(c), GetGValue(c), GetBValue(c));
  }
  return tree.Colors();
}

}  // namespace qx
