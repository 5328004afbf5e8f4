#pragma once
// Writing GIF data: the stream adapter, the data sub-block writer, and the LZW and
// run-length pixel encoders with the LZW string table.
#include <array>
#include <cstdint>
#include <memory>

#include "platform/Stream.h"

namespace qx {

class TGIFImage;

// A stream adapter; operations it does not support raise "Invalid stream operation".
class TGIFStream : public Stream {
 public:
  explicit TGIFStream(Stream& target) : target_(target) {}
  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

 protected:
  Stream& target_;
};

// Collects bytes in 255-byte data sub-blocks (length byte first). Release flushes a part
// block; a zero-length block is never produced.
class TGIFWriter : public TGIFStream {
 public:
  explicit TGIFWriter(Stream& target) : TGIFStream(target) {}
  ~TGIFWriter() override;  // flushes, swallowing errors: call Flush() first to see them
  std::size_t Write(const void* buffer, std::size_t count) override;
  void WriteByteFast(std::uint8_t b) {
    buffer_[fill_++] = b;
    if (fill_ == 256) FlushFull();
  }
  void Flush();
  // Drops a partly filled block (after an error nothing more is written).
  void Discard() { fill_ = 1; }

 private:
  void FlushFull();
  std::array<std::uint8_t, 256> buffer_{};
  int fill_ = 1;
};

// The LZW string table: 8009 slots holding (key shl 12) or code; all bits set when empty.
class THashTable {
 public:
  static constexpr int kSize = 8009;
  THashTable() { Clear(); }
  void Clear();
  void Insert(std::uint32_t key, int code);
  // The code stored for key, or -1.
  int Lookup(std::uint32_t key) const;
  // (key xor (key shr 4)) mod 8009; keys are 20 bits (12-bit prefix, 8-bit pixel), so the
  // remainder comes from an exact reciprocal multiply.
  static int HomeSlot(std::uint32_t key) {
    const std::uint32_t h = key ^ (key >> 4);
    if (h >= (1u << 20)) return int(h % kSize);
    const std::uint32_t q = std::uint32_t((std::uint64_t(h) * 2145071u) >> 34);
    return int(h - q * std::uint32_t(kSize));
  }

 private:
  std::array<std::uint32_t, kSize> slots_;
};

// The string table the LZW encoder works with. It holds what THashTable holds (the code of
// each (prefix, pixel) key inserted since the last clear), so the code stream is the same.
// The lookup of every pixel waits on the one before, so its latency is the encoder's speed:
// the home slot is the prefix xor a scatter value of the pixel (read before the prefix is
// known), and the probes step 4099 slots on (odd, so they reach every slot): the codes a
// string table hands out are consecutive, so the keys of one pixel have consecutive home
// slots, whose probes would otherwise run through one another's clusters. At most 3837 keys
// in 16384 slots keep the probes short.
class TLZWStringTable {
 public:
  static constexpr int kBits = 14;
  static constexpr std::uint32_t kSize = 1u << kBits;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  TLZWStringTable() { Clear(); }
  void Clear() { slots_.fill(kEmpty); }
  // Prefixes are below 4096 and scatter values below kSize, so no mask is needed.
  static std::uint32_t Home(std::uint32_t prefix, std::uint32_t pixel) { return prefix ^ kScatter[pixel]; }
  static constexpr std::uint32_t kStride = 4099;
  static std::uint32_t Next(std::uint32_t slot) { return (slot + kStride) & (kSize - 1); }
  // The code stored for key, or -1; the empty slot where key would go is kept for Insert.
  int Find(std::uint32_t key) {
    std::uint32_t slot = Home(key >> 8, key & 0xFF);
    for (;;) {
      const std::uint32_t s = slots_[slot];
      if ((s >> 12) == key) return int(s & 0xFFF);
      if (s == kEmpty) {
        free_ = slot;
        return -1;
      }
      slot = Next(slot);
    }
  }
  // Stores key right after a Find that did not find it.
  void Insert(std::uint32_t key, int code) { slots_[free_] = (key << 12) | std::uint32_t(code & 0xFFF); }
  // Each slot: (key shl 12) or code, kEmpty when free.
  std::uint32_t* Slots() { return slots_.data(); }

 private:
  // Pseudo-random values below kSize, one per pixel value.
  static constexpr std::array<std::uint16_t, 256> kScatter = [] {
    std::array<std::uint16_t, 256> t{};
    std::uint32_t seed = 12345;
    for (auto& v : t) {
      seed = seed * 1664525u + 1013904223u;
      v = std::uint16_t((seed >> 8) & (kSize - 1));
    }
    return t;
  }();
  std::array<std::uint32_t, kSize> slots_;
  std::uint32_t free_ = 0;
};

class TGIFEncoder {
 public:
  explicit TGIFEncoder(TGIFImage* image = nullptr) : image_(image) {}
  virtual ~TGIFEncoder() = default;
  // Writes one frame's image data: code-size byte, data sub-blocks, terminator. pixels
  // are width x height values in display order; each must be below colors.
  void Encode(Stream& stream, int bitsPerPixel, int colors, const std::uint8_t* pixels, bool interlace,
              int height, int width);

 protected:
  virtual void EmitCode(int value);
  virtual void EmitClear();
  virtual void EncodePixels() = 0;
  // The next pixel value in encoding order (checked against the colour count), and
  // whether one remains.
  bool HasPixel() const { return pixel_ != nullptr; }
  int TakePixel();
  void Emit(int value);

  TGIFImage* image_;
  Stream* stream_ = nullptr;
  int colors_ = 0;
  int bitsPerPixel_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool interlace_ = false;
  const std::uint8_t* pixels_ = nullptr;
  TGIFWriter* writer_ = nullptr;
  std::uint32_t bitBuffer_ = 0;
  int bitCount_ = 0;
  bool clearPending_ = false;
  int initialBitSize_ = 0;
  int bitSize_ = 0;
  int maxCode_ = 0;
  int clearCode_ = 0;
  int eoiCode_ = 0;
  int baseCode_ = 0;
  // Row stepping.
  const std::uint8_t* pixel_ = nullptr;  // the next pixel, nullptr when done
  long long pixelsLeft_ = 0;
  int row_ = 0;
  int pass_ = 0;
  // Moves to the first pixel of the next row in interlace order (pixel_ nullptr at the end).
  void NextRow();
};

class TLZWEncoder : public TGIFEncoder {
 public:
  using TGIFEncoder::TGIFEncoder;

 protected:
  void EmitCode(int value) override;
  void EmitClear() override;
  void EncodePixels() override;

 private:
  void EncodeRun(const std::uint8_t* p, const std::uint8_t* end, int& prefix);
  // Hands the packed bytes to the sub-block writer.
  void FlushPacked();
  std::unique_ptr<TLZWStringTable> table_;
  std::uint16_t freeEntry_ = 0;
  // Whole bytes of codes packed by EncodeRun, written out a chunk at a time; a code's bits
  // are stored as a 64-bit word, so the buffer has room for one past the chunk.
  static constexpr int kChunk = 4096;
  std::unique_ptr<std::uint8_t[]> packed_;
  int packedFill_ = 0;
};

// A valid GIF code stream coding runs of equal pixels with growing run-length codes.
class TRLEEncoder : public TGIFEncoder {
 public:
  using TGIFEncoder::TGIFEncoder;

 protected:
  void EncodePixels() override;
};

}  // namespace qx
