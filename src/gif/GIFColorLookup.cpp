/*
 * Reduces a true colour to a palette index plus that entry's channels, by fixed arithmetic for the
 * Netscape, grey and two-tone palettes and by search for a given palette. Both searching classes
 * cut the colour cube into boxes and, when a box is first asked for, MakeBox lists the few entries
 * that can win there; later colours of that box are compared with that list alone. The lists are
 * appended to shared vectors and found by offset, since growth may move them. Filler entries
 * complete the last vector block, and index order is kept throughout so that ties go to the lowest
 * index.
 */
#include "gif/GIFColorLookup.h"

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gif/GIFPalettes.h"

namespace qx {

// Levels 2, 3 and 5 give the colour 102, 153, 255 and the index 72 + 18 + 5 = 95.
int TNetscapeColorLookup::Lookup(int red, int green, int blue, int& r, int& g, int& b) {
  int lr = NetscapeLevel(red), lg = NetscapeLevel(green), lb = NetscapeLevel(blue);
  r = lr * 51;
  g = lg * 51;
  b = lb * 51;
  return 36 * lr + 6 * lg + lb;
}

TFastColorLookup::TFastColorLookup(const Palette& given)
    : TColorLookup(int(std::min<std::size_t>(given.size(), 256))) {
  const Palette palette(given.begin(), given.begin() + colors_);
  // Without entries every colour gets index 0 and black, rather than a read past the end.
  if (colors_ == 0) channels_.assign(4, 0);
  for (int i = 0; i < colors_; ++i) {
    const TColor c = palette[std::size_t(i)];
    channels_.insert(channels_.end(), {GetRValue(c), GetGValue(c), GetBValue(c), 0});
  }
  // Flipping red's lowest bit leaves index 0 in the top byte with a red that entry 0 does not
  // have, so no Packed result can equal it.
  unknown_ = Packed(0) ^ 1;
  cache_.assign(32768, unknown_);
  // A seeded cell answers with its entry for all 512 of its colours, without a search. Where two
  // entries share a cell the earlier one stays.
  for (int i = 0; i < colors_; ++i) {
    const TColor c = palette[std::size_t(i)];
    std::uint32_t& slot = cache_[Cell(GetRValue(c), GetGValue(c), GetBValue(c))];
    if (slot == unknown_) slot = Packed(i);
  }
  // Rounds up to whole blocks: 10 entries take 16 slots, 256 take 256. A filler is at least 3 x
  // 3745 = 11235 from a colour, against 765 at most for a real entry, and its distance still fits
  // 16 bits.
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
  boxFirst_.assign(std::size_t(1) << (3 * (8 - kBoxShift)), -1);
  boxBlocks_.assign(boxFirst_.size(), 0);
}

namespace {

// Eight entries side by side: their distances (at most 3 x 255, and the filler's) fit.
using Lanes = std::int16_t __attribute__((vector_size(16)));

// Copying through memcpy asks no alignment of the vector's storage.
inline Lanes LoadLanes(const std::int16_t* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline Lanes Min(Lanes a, Lanes b) {
#if defined(__SSE2__)
  return Lanes(_mm_min_epi16(__m128i(a), __m128i(b)));
#else
  // A lane comparison gives all ones or all zeros, so it serves directly as a bit mask.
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
  // Swaps halves, then pairs, then neighbours, taking the minimum each time; after three steps
  // every lane has met the other seven.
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

void TFastColorLookup::MakeBox(int box) const {
  const int side = 1 << kBoxShift;
  // Undoes Box: 83 = 1 x 64 + 2 x 8 + 3 gives the corner 32, 64, 96, and the box reaches 63, 95,
  // 127.
  const int lo[3] = {box / (kBoxLevels * kBoxLevels) * side, box / kBoxLevels % kBoxLevels * side, box % kBoxLevels * side};
  const Lanes zero{};
  Lanes low[3], high[3];
  for (int c = 0; c < 3; ++c) {
    low[c] = zero + std::int16_t(lo[c]);
    high[c] = zero + std::int16_t(lo[c] + side - 1);
  }
  // At most one of the two terms is above zero: for the range 32 to 63, entry value 20 gives 12,
  // 70 gives 7 and 40 gives 0.
  auto least = [&](const Lanes& e, int c) {  // from the entry to the box's range, per channel
    return Max(low[c] - e, zero) + Max(e - high[c], zero);
  };
  // The distance to the farther end of the range: 40 in 32 to 63 gives 23.
  auto most = [&](const Lanes& e, int c) { return Max(e - low[c], high[c] - e); };
  const std::size_t blocks = red_.size() / kLanes;
  Lanes bound = zero + std::numeric_limits<std::int16_t>::max();
  for (std::size_t k = 0; k < blocks; ++k) {
    const Lanes r = LoadLanes(&red_[k * kLanes]), g = LoadLanes(&green_[k * kLanes]), b = LoadLanes(&blue_[k * kLanes]);
    bound = Min(bound, most(r, 0) + most(g, 1) + most(b, 2));
  }
  // The loop kept a minimum per lane; the bound has to be the least over all entries. The entry
  // that sets it also passes the test below, so a box gets at least one candidate.
  bound = Least(bound);
  // Every entry is written at the end, and the end moves past those that are near.
  const std::size_t first = poolIndex_.size();
  std::size_t end = first;
  for (auto* pool : {&poolRed_, &poolGreen_, &poolBlue_, &poolIndex_}) pool->resize(first + red_.size() + kLanes);
  for (std::size_t k = 0; k < blocks; ++k) {
    const Lanes r = LoadLanes(&red_[k * kLanes]), g = LoadLanes(&green_[k * kLanes]), b = LoadLanes(&blue_[k * kLanes]);
    // Fillers drop out here, as the bound comes from a real entry and is at most 765.
    const Lanes near = (least(r, 0) + least(g, 1) + least(b, 2)) <= bound;
    for (int lane = 0; lane < kLanes; ++lane) {
      poolRed_[end] = r[lane];
      poolGreen_[end] = g[lane];
      poolBlue_[end] = b[lane];
      poolIndex_[end] = std::int16_t(k * kLanes + std::size_t(lane));
      // A true lane is -1, so masking with 1 advances by one for a kept entry and by none for a
      // rejected one, whose values the next write replaces.
      end += std::size_t(near[lane] & 1);
    }
  }
  const std::size_t padded = (end + kLanes - 1) / kLanes * kLanes;
  // These slots may still hold rejected entries, so they are overwritten. Padding also keeps the
  // next box's first slot on a block boundary, which the division by kLanes below relies on.
  for (std::size_t i = end; i < padded; ++i) {
    poolRed_[i] = poolGreen_[i] = poolBlue_[i] = 4000;
    poolIndex_[i] = 256;
  }
  end = padded;
  for (auto* pool : {&poolRed_, &poolGreen_, &poolBlue_, &poolIndex_}) pool->resize(end);
  boxFirst_[std::size_t(box)] = std::int32_t(first / kLanes);
  boxBlocks_[std::size_t(box)] = std::int32_t((end - first) / kLanes);
}

// Channels must lie in 0 to 255, or Box leaves the table. Although const, the first call for a box
// extends the mutable pools.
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
  // A box has at most 256 candidates, hence 32 blocks, which is the size of distances.
  for (std::size_t at = first, k = 0; at < end; at += kLanes, ++k) {
    distances[k] = Difference(LoadLanes(&poolRed_[at]), r) + Difference(LoadLanes(&poolGreen_[at]), g) +
                   Difference(LoadLanes(&poolBlue_[at]), b);
    least = Min(least, distances[k]);
  }
  least = Least(least);
  // Needs no end test: least was taken from these very distances, so some lane equals it.
  for (std::size_t k = 0;; ++k) {
    const Lanes hit = distances[k] == least;
    for (int lane = 0; lane < kLanes; ++lane)
      if (hit[lane]) return poolIndex_[first + k * kLanes + std::size_t(lane)];
  }
}

TNearestColorLookup::TNearestColorLookup(const Palette& given)
    : TColorLookup(int(std::min<std::size_t>(given.size(), 256))) {
  // Without entries every colour gets index 0 and black.
  for (int i = 0; i < std::max(colors_, 1); ++i) {
    // An empty palette still yields one black entry, so Select has a candidate to keep and Find
    // needs no special case.
    const TColor c = colors_ ? given[std::size_t(i)] : TColor(0);
    channels_.insert(channels_.end(), {GetRValue(c), GetGValue(c), GetBValue(c), 0});
    entries_.push_back({std::int16_t(GetRValue(c)), std::int16_t(GetGValue(c)), std::int16_t(GetBValue(c)), std::int16_t(i)});
  }
  boxFirst_.assign(std::size_t(1) << (3 * kBoxBits), -1);
  boxCount_.assign(boxFirst_.size(), 0);
  regionFirst_.assign(std::size_t(1) << (3 * kRegionBits), -1);
  regionCount_.assign(regionFirst_.size(), 0);
}

// Keeps the order of from, on which the tie rule of the callers rests. The source must not be the
// vector appended to, since push_back may move its storage.
void TNearestColorLookup::Select(const Candidate* from, std::size_t count, const int low[3], int side,
                                 std::vector<Candidate>& to) {
  auto square = [](int v) { return v * v; };
  int bound = std::numeric_limits<int>::max();
  for (std::size_t i = 0; i < count; ++i) {
    const std::int16_t c[3] = {from[i].red, from[i].green, from[i].blue};
    int most = 0;
    // The two differences add up to side - 1, so the larger is never negative and squaring it is
    // right. For the range 8 to 15, channel 10 gives 5 and channel 20 gives 12.
    for (int k = 0; k < 3; ++k) most += square(std::max(c[k] - low[k], low[k] + side - 1 - c[k]));
    bound = std::min(bound, most);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::int16_t c[3] = {from[i].red, from[i].green, from[i].blue};
    int least = 0;
    // Channel 20 against 8 to 15 lies 5 outside and adds 25; a channel within the range adds
    // nothing.
    for (int k = 0; k < 3; ++k) least += square(std::max({low[k] - c[k], 0, c[k] - (low[k] + side - 1)}));
    if (least <= bound) to.push_back(from[i]);
  }
}

// Box 12505 is 12, 6, 25 in five-bit parts, so its corner is 96, 48, 200. Its region is 3, 1, 6,
// number 206, with corner 96, 32, 192.
void TNearestColorLookup::MakeBox(std::size_t box) {
  const int mask = (1 << kBoxBits) - 1;
  const int low[3] = {int(box >> (2 * kBoxBits)) << kBoxShift, int((box >> kBoxBits) & std::size_t(mask)) << kBoxShift,
                      int(box & std::size_t(mask)) << kBoxShift};
  const std::size_t region = std::size_t((low[0] >> kRegionShift) << (2 * kRegionBits) |
                                         (low[1] >> kRegionShift) << kRegionBits | (low[2] >> kRegionShift));
  if (regionFirst_[region] < 0) {
    const int corner[3] = {low[0] >> kRegionShift << kRegionShift, low[1] >> kRegionShift << kRegionShift,
                           low[2] >> kRegionShift << kRegionShift};
    const std::size_t first = regions_.size();
    Select(entries_.data(), entries_.size(), corner, 1 << kRegionShift, regions_);
    regionFirst_[region] = std::int32_t(first);
    regionCount_[region] = std::uint16_t(regions_.size() - first);
  }
  // Select appends, so the previous box's candidates must go first.
  scratch_.clear();
  Select(&regions_[std::size_t(regionFirst_[region])], regionCount_[region], low, 1 << kBoxShift, scratch_);
  boxFirst_[box] = std::int32_t(blocks_.size());
  for (std::size_t i = 0; i < scratch_.size(); i += 4) {
    Block block{};
    for (std::size_t lane = 0; lane < 4; ++lane) {
      // A filler's index 0 is never returned: its squared distance is at least 3 x 745^2 =
      // 1665075, while a real entry's is at most 195075.
      const Candidate c = i + lane < scratch_.size() ? scratch_[i + lane]
                                                     : Candidate{kFiller, kFiller, kFiller, 0};
      block.redGreen[2 * lane] = c.red;
      block.redGreen[2 * lane + 1] = c.green;
      block.blueZero[2 * lane] = c.blue;
      block.index[lane] = c.index;
    }
    blocks_.push_back(block);
  }
  boxCount_[box] = std::uint16_t(blocks_.size() - std::size_t(boxFirst_[box]));
}

int TNearestColorLookup::Nearest(const Block* block, const Block* end, int red, int green, int blue) {
#if defined(__SSE2__)
  // SSE2 has no 32-bit minimum, so it is built from a comparison and masks.
  auto least = [](__m128i a, __m128i b) {
    const __m128i less = _mm_cmplt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(less, a), _mm_andnot_si128(less, b));
  };
  // Green in the high half and red in the low half match the pair order of redGreen in memory.
  const __m128i redGreen = _mm_set1_epi32(green << 16 | red), blueZero = _mm_set1_epi32(blue);
  __m128i best = _mm_set1_epi32(std::numeric_limits<std::int32_t>::max());
  for (; block < end; ++block) {
    const __m128i rg = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(block->redGreen)), redGreen);
    const __m128i b = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(block->blueZero)), blueZero);
    // The multiply-add squares each 16-bit difference and sums the pairs into 32 bits; blue's
    // partner is zero on both sides and adds nothing.
    const __m128i distance = _mm_add_epi32(_mm_madd_epi16(rg, rg), _mm_madd_epi16(b, b));
    // Distance 9 with index 4 makes 2308 and with index 7 makes 2311, so one comparison settles
    // both distance and tie.
    const __m128i key =
        _mm_or_si128(_mm_slli_epi32(distance, 8), _mm_load_si128(reinterpret_cast<const __m128i*>(block->index)));
    best = least(key, best);
  }
  best = least(_mm_shuffle_epi32(best, _MM_SHUFFLE(1, 0, 3, 2)), best);
  best = least(_mm_shuffle_epi32(best, _MM_SHUFFLE(2, 3, 0, 1)), best);
  return _mm_cvtsi128_si32(best) & 0xFF;
#else
  int least = std::numeric_limits<int>::max();
  for (; block < end; ++block)
    for (int lane = 0; lane < 4; ++lane) {
      const int r = block->redGreen[2 * lane] - red, g = block->redGreen[2 * lane + 1] - green,
                b = block->blueZero[2 * lane] - blue;
      least = std::min(least, (r * r + g * g + b * b) << 8 | block->index[lane]);
    }
  return least & 0xFF;
#endif
}

int TNearestColorLookup::Scan(int red, int green, int blue) const {
  int best = 0, least = std::numeric_limits<int>::max();
  for (int i = 0; i < std::max(colors_, 1); ++i) {
    const std::int32_t* c = Channels(i);
    const int d = (c[0] - red) * (c[0] - red) + (c[1] - green) * (c[1] - green) + (c[2] - blue) * (c[2] - blue);
    // The strict comparison keeps the earlier entry on equal distances, as Find does.
    if (d < least) {
      least = d;
      best = i;
    }
  }
  return best;
}

int TGrayScaleLookup::Lookup(int red, int green, int blue, int& r, int& g, int& b) {
  // The weights add up to 256, so white gives exactly 255; 200, 100, 50 gives 31850 >> 8 = 124.
  int grey = (red * 77 + green * 150 + blue * 29) >> 8;
  r = g = b = grey;
  return grey;
}

int TMonochromeLookup::Lookup(int red, int green, int blue, int& r, int& g, int& b) {
  // The same weighted sum before the shift. Grey 127 gives 32512 and turns black, grey 128 gives
  // 32768 and turns white.
  if (red * 77 + green * 150 + blue * 29 < 32513) {
    r = g = b = 0;
    return 0;
  }
  r = g = b = 255;
  return 1;
}

}  // namespace qx
