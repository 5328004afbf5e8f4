#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

namespace qx {

// Little-endian values from bytes already known to be there.
inline std::uint16_t LittleEndian16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t LittleEndian32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

// A little-endian reader over a byte range in memory: the only way the file decoders
// touch a file's bytes. Any read outside the range calls the decoder's failure function,
// which raises that format's own error, so a short or lying file can only end there.
//
// Values are read either at an offset (U16(at): the reader is not changed) or from the
// cursor (U16(): the cursor moves past them).
class ByteReader {
 public:
  // Raises the format's error; never returns.
  using FailFunction = void (*)();

  ByteReader(const std::uint8_t* data, std::size_t size, FailFunction fail)
      : data_(data), size_(size), fail_(fail) {}

  std::size_t Size() const { return size_; }
  const std::uint8_t* Data() const { return data_; }
  [[noreturn]] void Fail() const;

  // Reads at an offset.
  bool Has(std::size_t offset, std::size_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }
  void Need(std::size_t offset, std::size_t count) const {
    if (!Has(offset, count)) Fail();
  }
  const std::uint8_t* Bytes(std::size_t offset, std::size_t count) const {
    Need(offset, count);
    return data_ + offset;
  }
  std::uint8_t U8(std::size_t at) const { return *Bytes(at, 1); }
  std::uint16_t U16(std::size_t at) const { return LittleEndian16(Bytes(at, 2)); }
  std::int16_t I16(std::size_t at) const { return std::int16_t(U16(at)); }
  std::uint32_t U32(std::size_t at) const { return LittleEndian32(Bytes(at, 4)); }
  std::int32_t I32(std::size_t at) const { return std::int32_t(U32(at)); }
  float F32(std::size_t at) const { return std::bit_cast<float>(U32(at)); }
  // The bytes offset..offset+count as a reader of their own, failing alike.
  ByteReader Sub(std::size_t offset, std::size_t count) const {
    Need(offset, count);
    return ByteReader(data_ + offset, count, fail_);
  }

  // Reads from the cursor.
  std::size_t Pos() const { return pos_; }
  std::size_t Remaining() const { return size_ - pos_; }
  void Seek(std::size_t pos) {
    if (pos > size_) Fail();
    pos_ = pos;
  }
  const std::uint8_t* Take(std::size_t count) {
    if (count > Remaining()) Fail();
    const std::uint8_t* p = data_ + pos_;
    pos_ += count;
    return p;
  }
  void Skip(std::size_t count) { Take(count); }
  std::uint8_t U8() { return *Take(1); }
  std::uint16_t U16() { return LittleEndian16(Take(2)); }
  std::int16_t I16() { return std::int16_t(U16()); }
  std::uint32_t U32() { return LittleEndian32(Take(4)); }
  std::int32_t I32() { return std::int32_t(U32()); }
  float F32() { return std::bit_cast<float>(U32()); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  FailFunction fail_;
  std::size_t pos_ = 0;
};

}  // namespace qx
