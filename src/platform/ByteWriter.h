#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qx {

// Little-endian values into bytes already there: the inverse of LittleEndian16/32.
inline void PutLittleEndian16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
inline void PutLittleEndian32(std::uint8_t* p, std::uint32_t v) {
  PutLittleEndian16(p, std::uint16_t(v));
  PutLittleEndian16(p + 2, std::uint16_t(v >> 16));
}

// A little-endian writer that appends to a byte buffer in memory, the counterpart of
// ByteReader for the formats we write (headers, chunks, indexes).
class ByteWriter {
 public:
  ByteWriter() = default;

  std::size_t Size() const { return data_.size(); }
  const std::vector<std::uint8_t>& Data() const { return data_; }
  // Hands the bytes over; the writer is empty afterwards.
  std::vector<std::uint8_t> Take() { return std::exchange(data_, {}); }

  ByteWriter& U8(std::uint8_t v) {
    data_.push_back(v);
    return *this;
  }
  ByteWriter& U16(std::uint16_t v) {
    std::uint8_t b[2];
    PutLittleEndian16(b, v);
    return Raw(b, 2);
  }
  ByteWriter& I16(std::int16_t v) { return U16(std::uint16_t(v)); }
  ByteWriter& U32(std::uint32_t v) {
    std::uint8_t b[4];
    PutLittleEndian32(b, v);
    return Raw(b, 4);
  }
  ByteWriter& I32(std::int32_t v) { return U32(std::uint32_t(v)); }
  ByteWriter& F32(float v) { return U32(std::bit_cast<std::uint32_t>(v)); }
  ByteWriter& Raw(const void* bytes, std::size_t count) {
    auto* b = static_cast<const std::uint8_t*>(bytes);
    data_.insert(data_.end(), b, b + count);
    return *this;
  }
  // A zero byte when the size is odd (RIFF chunks and WMF records end on even sizes).
  ByteWriter& PadToEven() {
    if (data_.size() & 1) U8(0);
    return *this;
  }

 private:
  std::vector<std::uint8_t> data_;
};

}  // namespace qx
