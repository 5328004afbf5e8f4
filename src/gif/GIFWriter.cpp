#include "gif/GIFWriter.h"

#include <cstring>

#include "gif/GIFMessages.h"
#include "gif/GIFPixelScan.h"
#include "platform/Exceptions.h"

namespace qx {

// Stream adapter ----------------------------------------------------------------------------

std::size_t TGIFStream::Read(void*, std::size_t) { throw GIFException(gifmsg::InvalidStream); }

std::size_t TGIFStream::Write(const void* buffer, std::size_t count) { return target_.Write(buffer, count); }

std::int64_t TGIFStream::Seek(std::int64_t, SeekOrigin) { throw GIFException(gifmsg::InvalidStream); }

// Sub-block writer --------------------------------------------------------------------------

TGIFWriter::~TGIFWriter() {
  // An exception must not leave a destructor, so a failed flush is dropped here.
  try {
    Flush();
  } catch (...) {
  }
}

std::size_t TGIFWriter::Write(const void* buffer, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  for (std::size_t left = count; left > 0;) {
    // Slot 0 is reserved for the length byte, so fill_ stays in 1..255 between calls and n is at
    // least 1.
    std::size_t n = std::min<std::size_t>(left, std::size_t(256 - fill_));
    std::memcpy(buffer_.data() + fill_, p, n);
    fill_ += int(n);
    p += n;
    left -= n;
    if (fill_ == 256) FlushFull();
  }
  return count;
}

void TGIFWriter::FlushFull() {
  buffer_[0] = 255;
  fill_ = 1;  // reset first: a failing target does not see the same block twice
  target_.WriteBuffer(buffer_.data(), 256);
}

void TGIFWriter::Flush() {
  // With nothing collected, a block of length 0 would read as the end of the image data.
  if (fill_ <= 1) return;
  buffer_[0] = std::uint8_t(fill_ - 1);
  int n = fill_;
  fill_ = 1;
  target_.WriteBuffer(buffer_.data(), std::size_t(n));
}

// String table ------------------------------------------------------------------------------

void THashTable::Clear() { slots_.fill(0xFFFFFFFFu); }

namespace {
constexpr std::uint32_t kEmptyKey = 0xFFFFFu;

// Steps backwards with wrap-around. Home slot 5 has displacement 8004, so the next probe is 5 -
// 8004 + 8009 = 10.
inline int NextSlot(int slot, int displacement) {
  slot -= displacement;
  return slot < 0 ? slot + THashTable::kSize : slot;
}

// Slot 0 would get displacement 8009 and probe itself forever, hence 1. As 8009 is prime, other
// displacements reach every slot.
inline int Displacement(int slot) { return slot == 0 ? 1 : THashTable::kSize - slot; }
}  // namespace

// Needs a free slot to end its search, and does not look for an existing entry with the same key.
void THashTable::Insert(std::uint32_t key, int code) {
  int slot = HomeSlot(key);
  const int displacement = Displacement(slot);
  while ((slots_[std::size_t(slot)] >> 12) != kEmptyKey) slot = NextSlot(slot, displacement);
  slots_[std::size_t(slot)] = (key << 12) | std::uint32_t(code & 0xFFF);
}

int THashTable::Lookup(std::uint32_t key) const {
  int slot = HomeSlot(key);
  const int displacement = Displacement(slot);
  for (;;) {
    std::uint32_t s = slots_[std::size_t(slot)];
    if ((s >> 12) == key) return int(s & 0xFFF);
    if ((s >> 12) == kEmptyKey) return -1;
    slot = NextSlot(slot, displacement);
  }
}

// Encoder frame -----------------------------------------------------------------------------

void TGIFEncoder::Encode(Stream& stream, int bitsPerPixel, int colors, const std::uint8_t* pixels, bool interlace,
                         int height, int width) {
  stream_ = &stream;
  bitsPerPixel_ = bitsPerPixel;
  colors_ = colors;
  pixels_ = pixels;
  interlace_ = interlace;
  height_ = height;
  width_ = width;

  // GIF codes need at least 2 bits, so a two-colour image uses 2: clear code 4, end code 5, first
  // free entry 6, initial width 3.
  const int minCodeSize = bitsPerPixel < 2 ? 2 : bitsPerPixel;
  stream.WriteByte(std::uint8_t(minCodeSize));
  initialBitSize_ = minCodeSize + 1;
  bitSize_ = initialBitSize_;
  maxCode_ = (1 << bitSize_) - 1;
  clearCode_ = 1 << minCodeSize;
  eoiCode_ = clearCode_ + 1;
  baseCode_ = clearCode_ + 2;
  bitBuffer_ = 0;
  bitCount_ = 0;
  clearPending_ = false;

  // Counts one row when interlaced, since rows are not adjacent in encoding order, otherwise the
  // whole image.
  pixelsLeft_ = interlace ? (long long)width : (long long)width * height;
  row_ = 0;
  pass_ = 0;
  pixel_ = (pixels && width > 0 && height > 0) ? pixels : nullptr;

  TGIFWriter writer(stream);
  writer_ = &writer;
  try {
    if (pixel_) EncodePixels();
    EmitCode(eoiCode_);
    writer.Flush();
  } catch (...) {
    // Without this the writer's destructor would still send the partial block after the failure.
    writer.Discard();
    writer_ = nullptr;
    throw;
  }
  writer_ = nullptr;
  stream.WriteByte(0);
}

void TGIFEncoder::Emit(int value) {
  // Earlier bits stay lowest. At width 3, codes 4, 1, 2 give 4 + 8 + 128 = 140 as the first byte,
  // with one bit left over.
  bitBuffer_ = bitCount_ == 0 ? std::uint32_t(value)
                              : (std::uint32_t(value) << bitCount_) | (bitBuffer_ & ((1u << bitCount_) - 1));
  bitCount_ += bitSize_;
  while (bitCount_ >= 8) {
    writer_->WriteByteFast(std::uint8_t(bitBuffer_));
    bitBuffer_ >>= 8;
    bitCount_ -= 8;
  }
  // The end code is the last one, so its leftover bits go out as a zero-padded byte.
  if (value == eoiCode_ && bitCount_ > 0) {
    writer_->WriteByteFast(std::uint8_t(bitBuffer_ & ((1u << bitCount_) - 1)));
    bitBuffer_ = 0;
    bitCount_ = 0;
  }
}

void TGIFEncoder::EmitCode(int value) { Emit(value); }

void TGIFEncoder::EmitClear() {
  // Set before the code is emitted: the clear code itself still goes out at the old width, and the
  // LZW EmitCode resets the width afterwards.
  clearPending_ = true;
  EmitCode(clearCode_);
}

void TGIFEncoder::NextRow() {
  // Rows of the GIF interlace passes: every 8th from 0, every 8th from 4, every 4th from
  // 2, every 2nd from 1.
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  row_ += kStep[pass_];
  // Loops because short images skip whole passes. Height 5 gives rows 0, 4, 2, 1, 3; height 1
  // gives row 0 alone.
  while (row_ >= height_) {
    if (++pass_ > 3) {
      pixel_ = nullptr;
      return;
    }
    row_ = kStart[pass_];
  }
  pixelsLeft_ = width_;
  pixel_ = pixels_ + std::size_t(row_) * std::size_t(width_);
}

int TGIFEncoder::TakePixel() {
  int value = *pixel_;
  if (value >= colors_) throw GIFException(gifmsg::ColorNotInTable);
  if (--pixelsLeft_ > 0) {
    ++pixel_;
  } else if (interlace_) {
    NextRow();
  } else {
    pixel_ = nullptr;
  }
  return value;
}

// LZW ---------------------------------------------------------------------------------------

void TLZWEncoder::EmitCode(int value) {
  Emit(value);
  if (clearPending_) {
    bitSize_ = initialBitSize_;
    maxCode_ = (1 << bitSize_) - 1;
    // The decoder's table runs one entry behind, so the width grows after the code during which
    // freeEntry_ passed maxCode_. With 3-bit codes, free entry 8 exceeds 7 and the next code takes
    // 4 bits. At 12 bits the limit of 4096 is out of reach, which stops further growth.
    clearPending_ = false;
  } else if (freeEntry_ > maxCode_) {
    ++bitSize_;
    maxCode_ = bitSize_ == 12 ? 4096 : (1 << bitSize_) - 1;
  }
}

void TLZWEncoder::EmitClear() {
  table_->Clear();
  freeEntry_ = std::uint16_t(clearCode_ + 2);
  TGIFEncoder::EmitClear();
}

void TLZWEncoder::FlushPacked() {
  if (packedFill_ > 0) writer_->Write(packed_.get(), std::size_t(packedFill_));
  packedFill_ = 0;
}

// Encodes the pixels p..end-1 that continue the string `prefix`: what EmitCode, EmitClear and
// the table's Find and Insert do, with the state in locals. Codes are packed into whole bytes
// of packed_ (the bits left over stay in bitBuffer_), which reach the writer a chunk at a time.
void TLZWEncoder::EncodeRun(const std::uint8_t* p, const std::uint8_t* end, int& prefix) {
  // A pixel past the colour table ends the run there, with everything before it encoded.
  const std::uint8_t* bad = colors_ < 256 ? FirstPastTable(p, end, colors_) : end;
  std::uint32_t* const slots = table_->Slots();
  std::uint8_t* const packed = packed_.get();
  std::uint64_t bits = bitBuffer_;
  int count = bitCount_;
  int fill = packedFill_;
  int size = bitSize_, maxCode = maxCode_;
  std::uint32_t next = freeEntry_;
  // Least significant bits first; whole bytes go out as one 64-bit store.
  auto put = [&](std::uint32_t code) {
    bits |= std::uint64_t(code) << count;
    count += size;
    std::memcpy(packed + fill, &bits, sizeof bits);
    fill += count >> 3;
    bits >>= count & ~7;
    count &= 7;
  };
  std::uint32_t current = std::uint32_t(prefix);
  for (; p < bad; ++p) {
    const std::uint32_t pixel = *p;
    const std::uint32_t key = (current << 8) | pixel;
    std::uint32_t slot = TLZWStringTable::Home(current, pixel);
    std::uint32_t s;
    while (((s = slots[slot]) >> 12) != key) {
      if (s == TLZWStringTable::kEmpty) goto absent;
      slot = TLZWStringTable::Next(slot);
    }
    current = s & 0xFFF;
    continue;
  absent:
    put(current);
    if (next > std::uint32_t(maxCode)) {
      ++size;
      maxCode = size == 12 ? 4096 : (1 << size) - 1;
    }
    if (next >= 4095) {
      table_->Clear();
      next = std::uint32_t(clearCode_ + 2);
      put(std::uint32_t(clearCode_));
      size = initialBitSize_;
      maxCode = (1 << size) - 1;
    } else {
      slots[slot] = (key << 12) | next;
      ++next;
    }
    current = pixel;
    if (fill >= kChunk) [[unlikely]] {
      writer_->Write(packed, std::size_t(kChunk));
      fill -= kChunk;
      std::memcpy(packed, packed + kChunk, std::size_t(fill));
    }
  }
  prefix = int(current);
  bitBuffer_ = std::uint32_t(bits);
  bitCount_ = count;
  packedFill_ = fill;
  bitSize_ = size;
  maxCode_ = maxCode;
  freeEntry_ = std::uint16_t(next);
  if (bad != end) {
    FlushPacked();
    throw GIFException(gifmsg::ColorNotInTable);
  }
}

void TLZWEncoder::EncodePixels() {
  table_ = std::make_unique<TLZWStringTable>();
  // The last store can begin at byte 4097 and end before 4105, within the 4112 allocated.
  packed_ = std::make_unique<std::uint8_t[]>(std::size_t(kChunk) + 2 * sizeof(std::uint64_t));
  packedFill_ = 0;
  EmitClear();
  int prefix = TakePixel();
  // The rest of the current row (of the whole image when not interlaced), then row by row.
  while (pixel_) {
    EncodeRun(pixel_, pixel_ + pixelsLeft_, prefix);
    if (interlace_)
      NextRow();
    else
      pixel_ = nullptr;
  }
  // The final string goes straight to the writer, so the packed bytes must precede it. EmitCode
  // also applies any width step due before the end code.
  FlushPacked();
  TLZWEncoder::EmitCode(prefix);
  table_.reset();
  packed_.reset();
}

// Run-length ------------------------------------------------------------------------------

void TRLEEncoder::EncodePixels() {
  // Every code is a run of one pixel value: a literal, or a table entry the decoder built
  // from two runs of the same value. Clears keep the decoder at the initial code size.
  std::vector<std::uint16_t> runCodes[256];
  int next = 0;
  bool first = true;
  int prevPixel = -1;
  std::size_t prevLength = 0;
  // Stopping at this entry count avoids a wider code. For 8-bit pixels, entries 258 to 510 allow
  // 254 codes per clear.
  const int limit = (1 << initialBitSize_) - 1;
  auto clear = [&] {
    EmitClear();
    // The base EmitCode does not reset this flag, and the width never changes here.
    clearPending_ = false;
    for (auto& codes : runCodes) codes.clear();
    next = baseCode_;
    first = true;
  };
  clear();
  while (HasPixel()) {
    const int pixel = TakePixel();
    std::size_t run = 1;
    while (HasPixel() && *pixel_ == pixel) {
      TakePixel();
      ++run;
    }
    while (run > 0) {
      if (!first && next >= limit) clear();
      std::vector<std::uint16_t>& codes = runCodes[pixel];
      // codes[k] stands for k + 2 equal pixels, so the longest codable run is codes.size() + 1.
      std::size_t length = std::min(run, codes.size() + 1);
      EmitCode(length == 1 ? pixel : codes[length - 2]);
      // Only an entry one longer than the known runs is recorded, yet next counts every decoder
      // entry. Six pixels of value 1 after an 8-bit clear become 1, 1, 258, 258, leaving 258 for
      // two pixels and 260 for three; 259 duplicates 258.
      if (!first) {
        // The decoder adds the previous run followed by this run's first pixel.
        if (prevPixel == pixel && prevLength + 1 == codes.size() + 2) codes.push_back(std::uint16_t(next));
        ++next;
      }
      first = false;
      prevPixel = pixel;
      prevLength = length;
      run -= length;
    }
  }
}

}  // namespace qx
