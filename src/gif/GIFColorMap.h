#pragma once
// Colour tables: the common table, the image's global table (which knows its header) and a
// frame's local table (which knows its frame).
#include <array>
#include <cstdint>
#include <string>

#include "gif/GIFEngine.h"
#include "platform/Bitmap.h"
#include "platform/Color.h"

namespace qx {

class Stream;
class TGIFHeader;
class TGIFSubImage;

struct TGIFColor {
  std::uint8_t Red = 0;
  std::uint8_t Green = 0;
  std::uint8_t Blue = 0;
  friend bool operator==(const TGIFColor&, const TGIFColor&) = default;
};

// Bits per pixel of a table of n colours: 0 for none, else the smallest b >= 1 with 2^b >= n.
int ColorsToBits(int count);

class TGIFColorMap : public TGIFPersistent {
 public:
  static constexpr int kMaxColors = 256;

  TGIFColorMap() = default;
  TGIFColorMap(const TGIFColorMap&) = delete;
  TGIFColorMap& operator=(const TGIFColorMap&) = delete;

  int Count() const { return count_; }
  int Capacity() const { return capacity_; }
  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted) { sorted_ = sorted; }
  const TGIFColor* Entries() const { return entries_.data(); }
  TGIFColor& Entry(int index) { return entries_[std::size_t(index)]; }  // unchecked
  const TGIFColor& Entry(int index) const { return entries_[std::size_t(index)]; }
  int BitsPerPixel() const { return ColorsToBits(count_); }

  // Appends; raises "Color table overflow" at 256 colours. Returns the new index.
  int Add(TColor color);
  // The found index or a new one.
  int AddUnique(TColor color);
  // Exact match; from 0 up when Sorted, otherwise from the last entry down; -1 when absent.
  int IndexOf(TColor color) const;
  // Raises "Invalid color index" outside 0..Count-1.
  void Delete(int index);
  void Clear();
  // Colour at index: warning "Invalid color index" and index 0 outside the range;
  // raises "Color table is empty" when there are no colours.
  TColor Colors(int index);
  void SetColors(int index, TColor color);

  // At most 256 entries each.
  void ImportPalette(const Palette& palette);
  void ImportDIBColors(const std::uint8_t* quads, int count);  // blue, green, red, reserved
  // The table as a platform palette; empty for an empty table.
  Palette ExportPalette() const;
  // Swaps the first and third byte of every entry (blue-green-red <-> red-green-blue).
  void SwapRedBlue();

  // Entries, count, capacity and Sorted.
  void Assign(const TGIFColorMap& source);
  friend bool operator==(const TGIFColorMap& a, const TGIFColorMap& b);

  // Count entries of red, green, blue, then zero entries up to 2^BitsPerPixel.
  void SaveToStream(Stream& stream) const;
  // Replaces the table with count entries read from the stream.
  void LoadFromStream(Stream& stream, int count);

  virtual void ReportWarning(const void* sender, int severity, const std::string& message);
  // Uses of each index by the pixels this table colours.
  virtual std::array<int, 256> BuildHistogram() const;
  // Replaces every pixel value p of the pixels this table colours by map[p].
  virtual void MapImages(const std::array<std::uint8_t, 256>& map);
  // Sorts the entries by use, most used first, remapping the pixels; sets Sorted.
  virtual void Optimize();
  virtual void Changed();

 protected:
  void Grow(int needed);

  std::array<TGIFColor, kMaxColors> entries_{};
  int count_ = 0;
  int capacity_ = 0;
  bool sorted_ = false;
};


class TGIFGlobalColorMap : public TGIFColorMap {
 public:
  explicit TGIFGlobalColorMap(TGIFHeader* header) : header_(header) {}
  TGIFHeader* Header() const { return header_; }
  void ReportWarning(const void* sender, int severity, const std::string& message) override;
  std::array<int, 256> BuildHistogram() const override;
  void MapImages(const std::array<std::uint8_t, 256>& map) override;
  void Changed() override;

 private:
  TGIFHeader* header_;
};

class TGIFLocalColorMap : public TGIFColorMap {
 public:
  explicit TGIFLocalColorMap(TGIFSubImage* frame) : frame_(frame) {}
  TGIFSubImage* Frame() const { return frame_; }
  void ReportWarning(const void* sender, int severity, const std::string& message) override;
  std::array<int, 256> BuildHistogram() const override;
  void MapImages(const std::array<std::uint8_t, 256>& map) override;
  void Changed() override;

 private:
  TGIFSubImage* frame_;
};

}  // namespace qx
