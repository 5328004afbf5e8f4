#pragma once
// Colour lookups: the palette entry a true colour is reduced to.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/Bitmap.h"

namespace qx {

class TColorLookup {
 public:
  explicit TColorLookup(int colors) : colors_(colors) {}
  virtual ~TColorLookup() = default;
  int Colors() const { return colors_; }
  // The index of the entry chosen for the colour; red, green, blue receive its colour.
  virtual int Lookup(int red, int green, int blue, int& r, int& g, int& b) = 0;

 protected:
  // Lookup's answer: the index, and its entry's red, green and blue from channels.
  static int Answer(int index, const std::int32_t* channels, int& r, int& g, int& b) {
    r = channels[0];
    g = channels[1];
    b = channels[2];
    return index;
  }

  int colors_;
};

class TNetscapeColorLookup final : public TColorLookup {
 public:
  TNetscapeColorLookup() : TColorLookup(216) {}
  int Lookup(int red, int green, int blue, int& r, int& g, int& b) override;
};

// Nearest entry by the sum of absolute channel differences (lowest index on ties), cached
// per 5-5-5 colour cell; each cell starts with the first palette entry falling into it.
class TFastColorLookup final : public TColorLookup {
 public:
  explicit TFastColorLookup(const Palette& palette);
  int Lookup(int red, int green, int blue, int& r, int& g, int& b) override {
    const int index = Find(red, green, blue);
    return Answer(index, Channels(index), r, g, b);
  }
  // Lookup's index alone.
  int Find(int red, int green, int blue) { return int(Entry(red, green, blue) >> 24); }
  // Lookup's answer in one word: red, green and blue of the entry in the low three bytes, its
  // index in the top byte.
  std::uint32_t Entry(int red, int green, int blue) {
    std::uint32_t& slot = cache_[Cell(red, green, blue)];
    if (slot == unknown_) [[unlikely]]
      slot = Packed(Nearest(red, green, blue));
    return slot;
  }
  // The red, green and blue of an entry, and a zero.
  const std::int32_t* Channels(int index) const { return &channels_[std::size_t(index) * 4]; }

  // The entry nearest to the colour by the sum of channel differences, the lowest index on
  // ties: the same answer as a scan of the whole palette, without the cells.
  int Nearest(int red, int green, int blue) const;

 private:
  static std::size_t Cell(int red, int green, int blue) {
    return std::size_t((blue >> 3) * 1024 + (green >> 3) * 32 + (red >> 3));
  }
  std::uint32_t Packed(int index) const {
    const std::int32_t* c = Channels(index);
    return std::uint32_t(c[0]) | std::uint32_t(c[1]) << 8 | std::uint32_t(c[2]) << 16 | std::uint32_t(index) << 24;
  }
  static constexpr int kLanes = 8;
  // Boxes of 32 x 32 x 32 colours.
  static constexpr int kBoxShift = 5;
  static constexpr int kBoxLevels = 256 >> kBoxShift;
  static int Box(int red, int green, int blue) {
    return (((red >> kBoxShift) * kBoxLevels) + (green >> kBoxShift)) * kBoxLevels + (blue >> kBoxShift);
  }
  // Lists the box's candidates: every entry whose least distance to a colour of the box is
  // within the greatest distance of some one entry to every colour of the box. The nearest
  // entries of each colour of the box (ties included) are among them.
  void MakeBox(int box) const;

  std::vector<std::int32_t> channels_;  // four per entry
  // 32768 cells, each the Packed answer or unknown_ until answered: entry 0 with its red
  // changed, which no answer is.
  std::vector<std::uint32_t> cache_;
  std::uint32_t unknown_ = 0;
  // The entries channel by channel in index order, in blocks of kLanes; the last block is
  // filled with entries that never win.
  std::vector<std::int16_t> red_, green_, blue_;
  // Each box's candidates in index order, made on first use, in blocks of kLanes (filled
  // likewise) in the pool: the first block and the number of blocks, -1 until made.
  mutable std::vector<std::int32_t> boxFirst_;
  mutable std::vector<std::int32_t> boxBlocks_;
  mutable std::vector<std::int16_t> poolRed_, poolGreen_, poolBlue_, poolIndex_;
};

// The entry nearest to the colour by the squared distance, the lowest index on ties: exact
// for every colour (the lookup of the adaptive frames, beside the specified ones). Each box
// of 8 x 8 x 8 colours lists, on first use, the entries that can be nearest to one of its
// colours; a colour is compared with its box's candidates alone.
class TNearestColorLookup final : public TColorLookup {
 public:
  explicit TNearestColorLookup(const Palette& palette);
  int Lookup(int red, int green, int blue, int& r, int& g, int& b) override {
    const int index = Find(red, green, blue);
    return Answer(index, Channels(index), r, g, b);
  }
  // Lookup's index alone.
  int Find(int red, int green, int blue) {
    const std::size_t box = std::size_t((red >> kBoxShift) << (2 * kBoxBits) | (green >> kBoxShift) << kBoxBits |
                                        (blue >> kBoxShift));
    if (boxFirst_[box] < 0) [[unlikely]]
      MakeBox(box);
    const Block* block = &blocks_[std::size_t(boxFirst_[box])];
    return Nearest(block, block + boxCount_[box], red, green, blue);
  }
  // The red, green and blue of an entry, and a zero.
  const std::int32_t* Channels(int index) const { return &channels_[std::size_t(index) * 4]; }
  // The same answer by a scan of the whole palette: Find's oracle.
  int Scan(int red, int green, int blue) const;

 private:
  struct Candidate {
    std::int16_t red, green, blue, index;
  };
  // Four candidates side by side: red and green in pairs, blue and a zero in pairs, and the
  // indices. A filler candidate lies beyond every colour (1000 on each channel).
  struct alignas(16) Block {
    std::int16_t redGreen[8];
    std::int16_t blueZero[8];
    std::int32_t index[4];
  };
  static constexpr int kFiller = 1000;
  // Of the blocks' candidates, the one of least distance * 256 + index: the nearest, the
  // lowest index among equals (the filler's key, at most 3 x 1000^2 x 256, fits).
  static int Nearest(const Block* block, const Block* end, int red, int green, int blue);
  static constexpr int kBoxShift = 3;
  static constexpr int kBoxBits = 8 - kBoxShift;
  // Boxes of 32 x 32 x 32 colours, each holding 64 boxes.
  static constexpr int kRegionShift = 5;
  static constexpr int kRegionBits = 8 - kRegionShift;
  // Lists the box's candidates in index order: of the candidates of its region, every one
  // whose least distance to a colour of the box is within the greatest distance of some one
  // of them to every colour of the box. A region's candidates are found likewise among all
  // the entries. (A colour's nearest entries are candidates of its region, so within the
  // least greatest distance of those to the box, and candidates of the box.)
  void MakeBox(std::size_t box);
  // Appends to `to` the given candidates that pass for the box of `side` colours from low.
  static void Select(const Candidate* from, std::size_t count, const int low[3], int side, std::vector<Candidate>& to);

  std::vector<std::int32_t> channels_;  // four per entry
  std::vector<Candidate> entries_;
  std::vector<Candidate> regions_;      // the regions' candidates
  std::vector<std::int32_t> regionFirst_;  // in regions_, -1 until made
  std::vector<std::uint16_t> regionCount_;
  std::vector<Block> blocks_;           // the boxes' candidates
  std::vector<std::int32_t> boxFirst_;  // in blocks_, -1 until made
  std::vector<std::uint16_t> boxCount_;  // blocks
  std::vector<Candidate> scratch_;
};

class TGrayScaleLookup : public TColorLookup {
 public:
  TGrayScaleLookup() : TColorLookup(256) {}
  int Lookup(int red, int green, int blue, int& r, int& g, int& b) override;
};

class TMonochromeLookup : public TColorLookup {
 public:
  TMonochromeLookup() : TColorLookup(2) {}
  int Lookup(int red, int green, int blue, int& r, int& g, int& b) override;
};

}  // namespace qx
