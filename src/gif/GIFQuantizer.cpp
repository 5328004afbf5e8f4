#include "gif/GIFQuantizer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "gif/GIFColorLookup.h"
#include "gif/GIFDIB.h"
#include "gif/GIFDitherEngine.h"
#include "gif/GIFReduction.h"
#include "gif/GIFSubImage.h"
#include "platform/Stream.h"

namespace qx {

namespace {

constexpr int kLevels = 32;  // histogram levels per channel (the top five bits)
constexpr int kCells = kLevels * kLevels * kLevels;

// A histogram cell's coordinate on an axis (0 red, 1 green, 2 blue).
inline int Coordinate(int cell, int axis) { return (cell >> (10 - 5 * axis)) & (kLevels - 1); }

// Pixel count and exact channel sums of a cell or of a box of cells.
struct Moments {
  std::uint64_t n = 0;
  std::uint64_t sum[3] = {0, 0, 0};

  void Add(const Moments& m) {
    n += m.n;
    for (int c = 0; c < 3; ++c) sum[c] += m.sum[c];
  }
  // n times the squared length of the mean: the squared error of the pixels from their mean
  // is the sum of their squares less this.
  double Weight() const {
    if (n == 0) return 0;
    double s = 0;
    for (int c = 0; c < 3; ++c) s += double(sum[c]) * double(sum[c]);
    return s / double(n);
  }
};

struct Cell {
  int cell;
  Moments m;
};

// A box of histogram cells (a range of the cell list) and its best cut: along `axis`, the
// cells of coordinate up to `at` on one side. `gain` is how much the cut lowers the squared
// error, 0 when the box cannot be cut.
struct Box {
  std::size_t begin = 0, end = 0;
  Moments total;
  int axis = -1, at = 0;
  double gain = 0;
};

// Finds the box's cut of greatest gain, over every axis and place.
void ChooseCut(Box& box, const std::vector<Cell>& cells) {
  Moments slices[3][kLevels];
  for (std::size_t i = box.begin; i < box.end; ++i)
    for (int axis = 0; axis < 3; ++axis) slices[axis][Coordinate(cells[i].cell, axis)].Add(cells[i].m);
  const double whole = box.total.Weight();
  box.axis = -1;
  box.gain = 0;
  for (int axis = 0; axis < 3; ++axis) {
    Moments left;
    for (int at = 0; at + 1 < kLevels; ++at) {
      if (slices[axis][at].n == 0) continue;  // the same cut as at the last filled slice
      left.Add(slices[axis][at]);
      if (left.n == box.total.n) break;
      Moments right = box.total;
      right.n -= left.n;
      for (int c = 0; c < 3; ++c) right.sum[c] -= left.sum[c];
      const double gain = left.Weight() + right.Weight() - whole;
      if (box.axis < 0 || gain > box.gain) {
        box.gain = gain;
        box.axis = axis;
        box.at = at;
      }
    }
  }
}

// The non-empty cells of the bitmap's histogram, in cell order.
std::vector<Cell> Histogram(const Bitmap& bitmap) {
  const int width = bitmap.Width(), height = bitmap.Height();
  struct Count {
    std::uint64_t n, sum[3];
  };
  std::vector<Count> counts(kCells, Count{0, {0, 0, 0}});
  auto add = [&](int r, int g, int b) {
    Count& cell = counts[std::size_t(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3))];
    ++cell.n;
    cell.sum[0] += std::uint64_t(r);
    cell.sum[1] += std::uint64_t(g);
    cell.sum[2] += std::uint64_t(b);
  };
  if (bitmap.GetPixelFormat() == PixelFormat::pf24bit) {
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* p = bitmap.ScanLine(y);
      for (int x = 0; x < width; ++x, p += 3) add(p[2], p[1], p[0]);
    }
  } else {
    std::vector<TColor> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
      bitmap.ReadRow(y, row.data());
      for (TColor c : row) add(GetRValue(c), GetGValue(c), GetBValue(c));
    }
  }
  std::vector<Cell> cells;
  for (int i = 0; i < kCells; ++i) {
    const Count& c = counts[std::size_t(i)];
    if (c.n != 0) cells.push_back({i, Moments{c.n, {c.sum[0], c.sum[1], c.sum[2]}}});
  }
  return cells;
}

// The mean colour, rounded.
TColor Mean(const Moments& m) {
  auto mean = [&](int c) { return int((m.sum[c] + m.n / 2) / m.n); };
  return RGB(mean(0), mean(1), mean(2));
}

// Passes of k-means over the histogram's cells: each cell goes to the entry nearest to its
// mean, and each entry becomes the mean of its cells' pixels. An entry that no cell chose
// keeps its colour.
Palette Refined(Palette palette, const std::vector<Cell>& cells, int passes) {
  for (int pass = 0; pass < passes; ++pass) {
    TNearestColorLookup lookup(palette);
    std::vector<Moments> parts(palette.size());
    for (const Cell& c : cells) {
      const TColor mean = Mean(c.m);
      parts[std::size_t(lookup.Find(GetRValue(mean), GetGValue(mean), GetBValue(mean)))].Add(c.m);
    }
    bool moved = false;
    for (std::size_t i = 0; i < palette.size(); ++i) {
      if (parts[i].n == 0) continue;
      const TColor mean = Mean(parts[i]);
      moved |= mean != palette[i];
      palette[i] = mean;
    }
    if (!moved) break;
  }
  return palette;
}

}  // namespace

Palette AdaptivePalette(const Bitmap& bitmap, int colors, int refinements) {
  colors = std::clamp(colors, 1, 256);
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) return {};
  std::vector<Cell> cells = Histogram(bitmap);

  std::vector<Box> boxes(1);
  boxes.reserve(std::size_t(colors));
  boxes[0].end = cells.size();
  for (const Cell& c : cells) boxes[0].total.Add(c.m);
  ChooseCut(boxes[0], cells);

  // Each time the cut of greatest gain: the box's cells are parted in place, and each side
  // finds its own best cut.
  while (int(boxes.size()) < colors) {
    Box* best = nullptr;
    for (Box& b : boxes)
      if (b.axis >= 0 && (!best || b.gain > best->gain)) best = &b;
    if (!best) break;
    const int axis = best->axis, at = best->at;
    const auto middle = std::partition(cells.begin() + std::ptrdiff_t(best->begin),
                                       cells.begin() + std::ptrdiff_t(best->end),
                                       [&](const Cell& c) { return Coordinate(c.cell, axis) <= at; });
    Box other;
    other.begin = std::size_t(middle - cells.begin());
    other.end = best->end;
    best->end = other.begin;
    best->total = Moments{};
    for (std::size_t i = best->begin; i < best->end; ++i) best->total.Add(cells[i].m);
    for (std::size_t i = other.begin; i < other.end; ++i) other.total.Add(cells[i].m);
    ChooseCut(*best, cells);
    ChooseCut(other, cells);
    boxes.push_back(other);
  }

  Palette palette;
  palette.reserve(boxes.size());
  for (const Box& b : boxes) palette.push_back(Mean(b.total));
  return Refined(palette, cells, refinements);
}

std::unique_ptr<Bitmap> ReduceAdaptive(const Bitmap& bitmap, int colors, TDitherKind dither) {
  if (bitmap.Empty()) return std::make_unique<Bitmap>(0, 0);
  if (IsPalettised(bitmap.GetPixelFormat())) return std::make_unique<Bitmap>(bitmap);
  Bitmap converted;
  const Bitmap* source = &bitmap;
  if (bitmap.GetPixelFormat() != PixelFormat::pf24bit) {
    converted = bitmap;
    converted.SetPixelFormat(PixelFormat::pf24bit);
    source = &converted;
  }
  const Palette palette = AdaptivePalette(*source, colors);
  auto result = std::make_unique<Bitmap>(0, 0);
  TNearestColorLookup lookup(palette);
  std::unique_ptr<TDitherEngine> ditherer;
  if (dither != dkFloydSteinberg) {
    ditherer = MakeDitherer(dither, lookup, source->Width());
    if (!ditherer) return result;
  }
  TDIBWriter writer(*result, palette, source->Height(), source->Width(), PixelFormat::pf8bit, true);
  if (!ditherer) {
    DitherAdaptive(*source, palette, [&](int r, int g, int b) { return lookup.Find(r, g, b); },
                   [&](int y) { return writer.Row(y); });
  } else {
    for (int y = 0; y < source->Height(); ++y) {
      ditherer->DitherRow(source->ScanLine(y), writer.Row(y));
      ditherer->NextLine();
    }
  }
  writer.Finish();
  return result;
}

std::unique_ptr<Bitmap> ReduceFrameColors(const Bitmap& bitmap, TGIFFrameColors colors, TDitherKind dither) {
  switch (colors) {
    case fcAdaptive: return ReduceAdaptive(bitmap, 256, dither);
    case fcGray: return ReducePicture(bitmap, pmGray256, dither, 8);
    case fcMono: return ReducePicture(bitmap, pmMonochrome, dither, 8);
    default: return ReducePicture(bitmap, pmNetscape, dither, 8);
  }
}

void RecolorFrame(TGIFSubImage& frame, const Bitmap& picture) { RefillFrame(frame, *ReduceAdaptive(picture)); }

void RefillFrame(TGIFSubImage& frame, const Bitmap& reduced) {
  // Filling a frame empties it: its extensions go through their bytes and come back.
  MemoryStream extensions;
  for (int i = 0; i < frame.ExtensionList().Count(); ++i) frame.ExtensionList().ItemAt(i)->SaveToStream(extensions);
  frame.Assign(reduced);
  extensions.Seek(0, SeekOrigin::Begin);
  frame.ExtensionList().LoadFromStream(extensions);
}

}  // namespace qx
