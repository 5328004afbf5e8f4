/*
 * Holds a GIF colour table in a fixed array, with a count, a nominal capacity and a flag saying
 * whether the colours stand in order of use. Edits finish by calling Changed(), through which the
 * global and local tables drop what their image or frame has cached. Optimize() sorts the colours
 * by how often pixels use them, then has MapImages() rewrite the stored indices so that the pixels
 * keep their colours. The base table has no pixels, so its hooks do nothing, and the two derived
 * tables reach theirs through header_ and frame_.
 */
#include "gif/GIFColorMap.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "gif/GIFExtensions.h"
#include "gif/GIFHeader.h"
#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "gif/GIFSubImage.h"
#include "platform/Stream.h"

namespace qx {

// Finds the smallest width whose power of two holds count, at least 1 for a non-empty table: 1
// gives 1, 5 gives 3 and 256 gives 8.
int ColorsToBits(int count) {
  if (count <= 0) return 0;
  int bits = 1;
  while ((1 << bits) < count) ++bits;
  return bits;
}

// Allocates nothing: only the recorded capacity moves, to 16 at first and then to multiples of 32,
// so 17 gives 32 and 33 gives 64, capped at kMaxColors.
void TGIFColorMap::Grow(int needed) {
  if (needed <= capacity_) return;
  int cap = needed <= 16 ? 16 : (needed + 31) / 32 * 32;
  capacity_ = std::min(cap, kMaxColors);
}

// Appends even when the colour is already present; AddUnique looks first. A full table throws
// before anything changes.
int TGIFColorMap::Add(TColor color) {
  if (count_ >= kMaxColors) throw GIFException(gifmsg::ColorTableOverflow);
  Grow(count_ + 1);
  entries_[std::size_t(count_)] = {std::uint8_t(GetRValue(color)), std::uint8_t(GetGValue(color)),
                                    std::uint8_t(GetBValue(color))};
  ++count_;
  sorted_ = false;
  Changed();
  return count_ - 1;
}

// Duplicates make the direction matter: for red, blue, red, a search for red gives 0 in a sorted
// table, where the most used colours come first, and 2 in an unsorted one. Returns -1 when absent.
int TGIFColorMap::IndexOf(TColor color) const {
  TGIFColor c{std::uint8_t(GetRValue(color)), std::uint8_t(GetGValue(color)), std::uint8_t(GetBValue(color))};
  if (sorted_) {
    for (int i = 0; i < count_; ++i)
      if (entries_[std::size_t(i)] == c) return i;
  } else {
    for (int i = count_ - 1; i >= 0; --i)
      if (entries_[std::size_t(i)] == c) return i;
  }
  return -1;
}

int TGIFColorMap::AddUnique(TColor color) {
  int i = IndexOf(color);
  return i >= 0 ? i : Add(color);
}

// Colours above index each move down one place, so an index held elsewhere for one of them no
// longer matches.
void TGIFColorMap::Delete(int index) {
  if (index < 0 || index >= count_) throw GIFException(gifmsg::InvalidColorIndex);
  std::copy(entries_.begin() + index + 1, entries_.begin() + count_, entries_.begin() + index);
  --count_;
  entries_[std::size_t(count_)] = {};
  sorted_ = false;
  Changed();
}

void TGIFColorMap::Clear() {
  // An already empty table returns here, so Changed() does not discard caches for nothing.
  if (count_ == 0 && capacity_ == 0 && !sorted_) return;
  entries_.fill({});
  count_ = 0;
  capacity_ = 0;
  sorted_ = false;
  Changed();
}

// Reading is lenient where SetColors throws: a bad index gives a warning and colour 0. The empty
// check must come first, as it guarantees that colour 0 exists.
TColor TGIFColorMap::Colors(int index) {
  if (count_ == 0) throw GIFException(gifmsg::ColorTableEmpty);
  if (index < 0 || index >= count_) {
    ReportWarning(this, 1, gifmsg::InvalidColorIndex);
    index = 0;
  }
  const TGIFColor& c = entries_[std::size_t(index)];
  return RGB(c.Red, c.Green, c.Blue);
}

void TGIFColorMap::SetColors(int index, TColor color) {
  if (index < 0 || index >= count_) throw GIFException(gifmsg::InvalidColorIndex);
  entries_[std::size_t(index)] = {std::uint8_t(GetRValue(color)), std::uint8_t(GetGValue(color)),
                                   std::uint8_t(GetBValue(color))};
  sorted_ = false;
  Changed();
}

void TGIFColorMap::ImportPalette(const Palette& palette) {
  int n = std::min<int>(int(palette.size()), kMaxColors);
  entries_.fill({});
  for (int i = 0; i < n; ++i) {
    TColor c = palette[std::size_t(i)];
    entries_[std::size_t(i)] = {std::uint8_t(GetRValue(c)), std::uint8_t(GetGValue(c)), std::uint8_t(GetBValue(c))};
  }
  count_ = n;
  // Starting from 0 makes Grow size the capacity for n alone; otherwise a larger earlier capacity
  // would remain.
  capacity_ = 0;
  Grow(n);
  sorted_ = false;
  Changed();
}

// Each entry takes four bytes in the order blue, green, red, reserved, hence the reversed reads.
// quads must hold four bytes for each colour taken; a negative count empties the table.
void TGIFColorMap::ImportDIBColors(const std::uint8_t* quads, int count) {
  int n = std::clamp(count, 0, kMaxColors);
  entries_.fill({});
  for (int i = 0; i < n; ++i, quads += 4) entries_[std::size_t(i)] = {quads[2], quads[1], quads[0]};
  count_ = n;
  capacity_ = 0;
  Grow(n);
  sorted_ = false;
  Changed();
}

// Gives exactly count_ colours, without the padding that SaveToStream adds.
Palette TGIFColorMap::ExportPalette() const {
  Palette p;
  p.reserve(std::size_t(count_));
  for (int i = 0; i < count_; ++i) {
    const TGIFColor& c = entries_[std::size_t(i)];
    p.push_back(RGB(c.Red, c.Green, c.Blue));
  }
  return p;
}

// sorted_ stays as it is, since the order depends on use and not on the colour values.
void TGIFColorMap::SwapRedBlue() {
  for (int i = 0; i < count_; ++i) std::swap(entries_[std::size_t(i)].Red, entries_[std::size_t(i)].Blue);
  Changed();
}

void TGIFColorMap::Assign(const TGIFColorMap& source) {
  if (&source == this) return;
  entries_ = source.entries_;
  count_ = source.count_;
  capacity_ = source.capacity_;
  sorted_ = source.sorted_;
  Changed();
}

// The sorted flag takes part but the capacity does not. Comparing the counts first lets one length
// serve both ranges.
bool operator==(const TGIFColorMap& a, const TGIFColorMap& b) {
  return a.count_ == b.count_ && a.sorted_ == b.sorted_ &&
         std::equal(a.entries_.begin(), a.entries_.begin() + a.count_, b.entries_.begin());
}

void TGIFColorMap::SaveToStream(Stream& stream) const {
  int bits = BitsPerPixel();
  // The table is written at a full power of two: five colours at 3 bits make 8 entries, 24 bytes,
  // the last three black. BitsPerPixel() must cover count_, or the loop would run past bytes.
  int total = bits > 0 ? (1 << bits) : 0;
  std::vector<std::uint8_t> bytes(std::size_t(total) * 3, 0);
  for (int i = 0; i < count_; ++i) {
    bytes[std::size_t(i) * 3] = entries_[std::size_t(i)].Red;
    bytes[std::size_t(i) * 3 + 1] = entries_[std::size_t(i)].Green;
    bytes[std::size_t(i) * 3 + 2] = entries_[std::size_t(i)].Blue;
  }
  stream.WriteBuffer(bytes.data(), bytes.size());
}

void TGIFColorMap::LoadFromStream(Stream& stream, int count) {
  int n = std::clamp(count, 0, kMaxColors);
  std::vector<std::uint8_t> bytes(std::size_t(n) * 3);
  // The read goes into a separate buffer before any member is touched, so a short stream throws
  // with the old table intact.
  if (n > 0 && stream.Read(bytes.data(), bytes.size()) != bytes.size()) throw GIFException(gifmsg::PrematureEnd);
  entries_.fill({});
  for (int i = 0; i < n; ++i)
    entries_[std::size_t(i)] = {bytes[std::size_t(i) * 3], bytes[std::size_t(i) * 3 + 1], bytes[std::size_t(i) * 3 + 2]};
  count_ = n;
  capacity_ = 0;
  Grow(n);
  sorted_ = false;
  Changed();
}

void TGIFColorMap::ReportWarning(const void*, int, const std::string&) {}

std::array<int, 256> TGIFColorMap::BuildHistogram() const { return {}; }

void TGIFColorMap::MapImages(const std::array<std::uint8_t, 256>&) {}

// With uses 2, 9, 5 for colours 0, 1, 2 the order becomes 1, 2, 0, and map sends 1 to 0, 2 to 1
// and 0 to 2.
void TGIFColorMap::Optimize() {
  if (count_ == 0) return;
  std::array<int, 256> histogram = BuildHistogram();
  std::vector<int> order(static_cast<std::size_t>(count_));
  std::iota(order.begin(), order.end(), 0);
  // Stable, so equally used colours keep their relative order.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return histogram[std::size_t(a)] > histogram[std::size_t(b)]; });
  std::array<std::uint8_t, 256> map{};
  // Starts as the identity, so an index at or beyond count_ passes through unchanged.
  for (int i = 0; i < 256; ++i) map[std::size_t(i)] = std::uint8_t(i);
  std::array<TGIFColor, kMaxColors> sorted{};
  for (int i = 0; i < count_; ++i) {
    sorted[std::size_t(i)] = entries_[std::size_t(order[std::size_t(i)])];
    map[std::size_t(order[std::size_t(i)])] = std::uint8_t(i);
  }
  entries_ = sorted;
  MapImages(map);
  sorted_ = true;
  Changed();
}

void TGIFColorMap::Changed() {}

// Global table ------------------------------------------------------------------------

void TGIFGlobalColorMap::ReportWarning(const void* sender, int severity, const std::string& message) {
  header_->ReportWarning(sender, severity, message);
}

std::array<int, 256> TGIFGlobalColorMap::BuildHistogram() const {
  std::array<int, 256> h{};
  TGIFImage* image = header_->Image();
  for (int f = 0; f < image->FrameList().Count(); ++f) {
    const TGIFSubImage* frame = image->FrameList().ItemAt(f);
    // A frame with its own colours, or without pixels, does not use the global table.
    if (frame->LocalColors().Count() > 0 || !frame->Pixels()) continue;
    const std::uint8_t* p = frame->Pixels();
    for (int i = 0; i < frame->PixelCount(); ++i) ++h[p[i]];
  }
  return h;
}

void TGIFGlobalColorMap::MapImages(const std::array<std::uint8_t, 256>& map) {
  TGIFImage* image = header_->Image();
  std::vector<const TGIFSubImage*> done;
  for (int f = 0; f < image->FrameList().Count(); ++f) {
    TGIFSubImage* frame = image->FrameList().ItemAt(f);
    if (frame->LocalColors().Count() > 0 || !frame->Pixels()) continue;
    // Mapping the same pixels twice would apply the permutation twice and give wrong colours.
    if (std::find(done.begin(), done.end(), frame) != done.end()) continue;  // a repeated frame
    done.push_back(frame);
    std::uint8_t* p = frame->Pixels();
    for (int i = 0; i < frame->PixelCount(); ++i) p[i] = map[p[i]];
    frame->FreeCaches();
  }
  // The background is an index too, and must follow its colour to the new place.
  header_->SetBackgroundColorIndex(map[header_->BackgroundColorIndex()]);
}

void TGIFGlobalColorMap::Changed() {
  TGIFImage* image = header_->Image();
  image->FreePaletteCache();
  // A palettised rendering stores indices into the old palette, so it cannot outlive a change of
  // colours.
  if (image->RenderBitmap() && IsPalettised(image->RenderBitmap()->GetPixelFormat())) image->FreeRenderBitmap();
}

// Local table -------------------------------------------------------------------------

void TGIFLocalColorMap::ReportWarning(const void* sender, int severity, const std::string& message) {
  frame_->ReportWarning(sender, severity, message);
}

std::array<int, 256> TGIFLocalColorMap::BuildHistogram() const {
  std::array<int, 256> h{};
  // std::as_const selects the const form of Pixels(), as counting only reads.
  const std::uint8_t* p = std::as_const(*frame_).Pixels();
  if (p)
    for (int i = 0; i < frame_->PixelCount(); ++i) ++h[p[i]];
  return h;
}

void TGIFLocalColorMap::MapImages(const std::array<std::uint8_t, 256>& map) {
  std::uint8_t* p = frame_->Pixels();
  if (p)
    for (int i = 0; i < frame_->PixelCount(); ++i) p[i] = map[p[i]];
  for (int i = 0; i < frame_->ExtensionList().Count(); ++i) {
    auto* gce = dynamic_cast<TGIFGraphicControlExtension*>(frame_->ExtensionList().ItemAt(i));
    // The transparent index moves with its colour; otherwise another colour would turn
    // transparent. Extensions of other kinds give a null cast and are passed over.
    if (gce && gce->TransparentColorFlag()) gce->SetTransparentColorIndex(map[gce->TransparentColorIndex()]);
  }
  frame_->FreeCaches();
}

void TGIFLocalColorMap::Changed() { frame_->ColorsChanged(); }

}  // namespace qx
