#include "gif/GIFDitherEngine.h"

#include <algorithm>
#include <cstring>

namespace qx {

TDitherEngine::TDitherEngine(TColorLookup& lookup, int width) : lookup_(lookup), width_(width) {}

int TDitherEngine::Dither(int red, int green, int blue) {
  int r, g, b;
  int index = lookup_.Lookup(red, green, blue, r, g, b);
  column_ += direction_;
  return index;
}

void TDitherEngine::DitherRow(const std::uint8_t* bgr, std::uint8_t* indices) {
  for (int x = column_; x >= 0 && x < width_; x = column_)
    indices[x] = std::uint8_t(Dither(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]));
}

void TDitherEngine::NextLine() {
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

inline int Choose(TFastColorLookup& lookup, Channels colour, Channels& chosen) {
  const int index = lookup.Find(colour[0], colour[1], colour[2]);
  chosen = LoadChannels(lookup.Channels(index));
  return index;
}

}  // namespace

// Step 3 of a pixel at column x: its error e passed on in sixteenths, 7 to the next pixel of
// the row, 3, 5 and 1 to the pixels below-behind, below and below-ahead.
inline void TFloydSteinbergDitherer::Spread(Carry& carry, std::int32_t* errors, int x, int d, Channels e) {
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
  t = (t + ((t >> 31) & 15)) >> 4;
  Channels corrected = value + t;
  corrected &= ~(corrected >> 31);
  const Channels over = corrected > 255;
  corrected = (corrected & ~over) | (over & 255);
  Channels chosen;
  const int index = Choose(lookup, corrected, chosen);
  Spread(carry, errors, x, d, corrected - chosen);
  return index;
}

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
    const int r = red.Corrected(p[2], here[0]), g = green.Corrected(p[1], here[1]), b = blue.Corrected(p[0], here[2]);
    const std::uint32_t entry = lookup.Entry(r, g, b);
    indices[x] = std::uint8_t(entry >> 24);
    red.Spread(r - std::int32_t(entry & 0xFF), behind[0]);
    green.Spread(g - std::int32_t((entry >> 8) & 0xFF), behind[1]);
    blue.Spread(b - std::int32_t((entry >> 16) & 0xFF), behind[2]);
  }
  carry_ = Carry{Channels{red.current, green.current, blue.current, 0}, Channels{red.below, green.below, blue.below, 0},
                 Channels{red.belowPrevious, green.belowPrevious, blue.belowPrevious, 0}};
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

void TFloydSteinbergDitherer::Skip() {
  Spread(carry_, errors_.data(), column_, direction_, Channels{});
  column_ += direction_;
}

void TFloydSteinbergDitherer::NextLine() {
  // The last pixel's column receives what is still carried below it.
  const int last = column_ - direction_;
  if (last >= 0 && last < width_)
    StoreChannels(errors_.data() + 4 * (last + 1), carry_.belowPrevious);
  carry_ = Carry{};
  TDitherEngine::NextLine();
}

TKernelDitherer::TKernelDitherer(TColorLookup& lookup, int width, const Kernel& kernel)
    : TDitherEngine(lookup, width), kernel_(kernel) {
  for (auto& row : errors_)
    for (auto& channel : row) channel.assign(std::size_t(width) + 6, 0);
}

int TKernelDitherer::Dither(int red, int green, int blue) {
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
    for (int r = 0; r < kernel_.rowCount; ++r)
      for (int o = -3; o <= 3; ++o)
        if (kernel_.rows[r][o + 3]) errors_[r + 1][ch][std::size_t(x + o * d)] += kernel_.rows[r][o + 3] * e;
  }
  column_ += d;
  return index;
}

void TKernelDitherer::NextLine() {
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
constexpr K kSierra = {{5, 3, 0}, {{0, 2, 4, 5, 4, 2, 0}, {0, 0, 2, 3, 2, 0, 0}, {}}, 2, 32};
constexpr K kJaJuNi = {{7, 5, 0}, {{0, 3, 5, 7, 5, 3, 0}, {0, 1, 3, 5, 3, 1, 0}, {}}, 2, 38};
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

}  // namespace qx
