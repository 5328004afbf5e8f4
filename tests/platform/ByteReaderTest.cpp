/*
 * Checks that ByteReader takes little-endian values from a byte range, by offset or through a
 * cursor, and that ByteWriter produces bytes it reads back. Most tests read the same eight bytes
 * of kData. The reader gets Fail as its failure function, so a read outside the range shows up as
 * an OutOfRange exception.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

namespace qx {
namespace {

// A type of its own, so that an exception from the standard library cannot pass for the reader's
// failure.
struct OutOfRange {};
[[noreturn]] void Fail() { throw OutOfRange{}; }

// Adding even a small number to this wraps around, which exposes range checks that compare offset
// + count with the size.
constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();

// 0x3FC00000 is 1.5f.
const std::vector<std::uint8_t> kData = {0xFE, 0xFF, 0x00, 0x00, 0xC0, 0x3F, 0x81, 0x80};

// The same first bytes are read as signed and unsigned: 0xFE 0xFF is 0xFFFE or -2. Bytes() is
// compared by address, so it must point into the data and not at a copy.
TEST(ByteReader, ReadsLittleEndianValuesAtAnOffset) {
  const ByteReader r(kData.data(), kData.size(), Fail);
  EXPECT_EQ(r.U8(0), 0xFE);
  EXPECT_EQ(r.U16(0), 0xFFFE);
  EXPECT_EQ(r.I16(0), -2);
  EXPECT_EQ(r.U32(0), 0x0000FFFEu);
  EXPECT_EQ(r.I32(4), std::int32_t(0x80813FC0u));
  EXPECT_EQ(r.U16(6), 0x8081);
  EXPECT_EQ(r.F32(2), 1.5f);
  EXPECT_EQ(r.Bytes(6, 2), kData.data() + 6);
}

TEST(ByteReader, CursorReadsMoveItPastTheirBytes) {
  ByteReader r(kData.data(), kData.size(), Fail);
  EXPECT_EQ(r.U8(), 0xFE);
  EXPECT_EQ(r.U8(), 0xFF);
  EXPECT_EQ(r.F32(), 1.5f);
  EXPECT_EQ(r.Pos(), 6u);
  EXPECT_EQ(r.Remaining(), 2u);
  EXPECT_EQ(r.I16(), std::int16_t(0x8081));
  EXPECT_EQ(r.Remaining(), 0u);
  r.Seek(1);
  // Bytes 1 and 2 are 0xFF and 0x00. The cursor then stands at 3, and skipping one byte brings it
  // to the value at 4.
  EXPECT_EQ(r.U16(), 0x00FF);
  r.Skip(1);
  EXPECT_EQ(r.I32(), std::int32_t(0x80813FC0u));
  r.Seek(0);
  EXPECT_EQ(r.Take(3), kData.data());
  // Starts at the odd offset 3, where Take left the cursor; values need no alignment.
  EXPECT_EQ(r.U32(), 0x813FC000u);
  r.Seek(8);  // the end is a place to stand
  EXPECT_EQ(r.Take(0), kData.data() + 8);
}

TEST(ByteReader, SubRangesReadFromTheirOwnStart) {
  const ByteReader r(kData.data(), kData.size(), Fail);
  ByteReader s = r.Sub(4, 4);
  EXPECT_EQ(s.Size(), 4u);
  EXPECT_EQ(s.U16(0), 0x3FC0);
  // The read by offset just before did not move the cursor, so this one gives the same two bytes.
  EXPECT_EQ(s.U16(), 0x3FC0);
  EXPECT_EQ(s.Pos(), 2u);
  // An empty sub-range may start right at the end.
  EXPECT_EQ(r.Sub(8, 0).Size(), 0u);
}

// Every read that reaches outside the range ends in the failure function, however large
// the offset or count.
TEST(ByteReader, EveryReadOutsideTheRangeFails) {
  struct Case {
    std::string name;
    std::function<void(ByteReader&)> read;
  };
  // Two cases hinge on wrapping: 2 + kHuge gives 1 and kHuge - 1 + 4 gives 2, both of which look
  // as if they fit in 8 bytes. Reading byte 4 of Sub(0, 4) must fail although the parent range has
  // that byte.
  const std::vector<Case> cases = {
      {"U8 at the end", [](ByteReader& r) { r.U8(8); }},
      {"U16 across the end", [](ByteReader& r) { r.U16(7); }},
      {"I16 across the end", [](ByteReader& r) { r.I16(7); }},
      {"U32 across the end", [](ByteReader& r) { r.U32(5); }},
      {"I32 across the end", [](ByteReader& r) { r.I32(5); }},
      {"F32 across the end", [](ByteReader& r) { r.F32(6); }},
      {"bytes past the end", [](ByteReader& r) { r.Bytes(9, 0); }},
      {"huge offset", [](ByteReader& r) { r.U8(kHuge); }},
      {"huge count", [](ByteReader& r) { r.Bytes(2, kHuge); }},
      {"offset plus count wraps", [](ByteReader& r) { r.Bytes(kHuge - 1, 4); }},
      {"Need across the end", [](ByteReader& r) { r.Need(4, 5); }},
      {"sub-range across the end", [](ByteReader& r) { r.Sub(6, 3); }},
      {"read past a sub-range", [](ByteReader& r) { r.Sub(0, 4).U8(4); }},
      {"cursor read past a sub-range", [](ByteReader& r) { r.Sub(2, 2).U32(); }},
      {"Seek past the end", [](ByteReader& r) { r.Seek(9); }},
      {"Take past the end", [](ByteReader& r) { r.Take(9); }},
      {"Take a huge count", [](ByteReader& r) { r.Take(kHuge); }},
      {"Skip past the end", [](ByteReader& r) { r.Skip(9); }},
      {"cursor U8 at the end", [](ByteReader& r) { r.Skip(8); r.U8(); }},
      {"cursor U16 across the end", [](ByteReader& r) { r.Skip(7); r.U16(); }},
      {"cursor U32 across the end", [](ByteReader& r) { r.Skip(5); r.U32(); }},
      {"cursor I32 across the end", [](ByteReader& r) { r.Skip(5); r.I32(); }},
      {"cursor F32 across the end", [](ByteReader& r) { r.Skip(5); r.F32(); }},
      {"Fail itself", [](ByteReader& r) { r.Fail(); }},
  };
  for (const Case& c : cases) {
    // A new reader for each case, since some of them move the cursor before they fail.
    ByteReader r(kData.data(), kData.size(), Fail);
    EXPECT_THROW(c.read(r), OutOfRange) << c.name;
  }
}

// The check must come before the cursor moves. From 5, three bytes remain, so each call fails, and
// the U16 afterwards still reads 0x3F 0x81 from the old place.
TEST(ByteReader, AFailedCursorReadLeavesTheCursor) {
  ByteReader r(kData.data(), kData.size(), Fail);
  r.Skip(5);
  EXPECT_THROW(r.U32(), OutOfRange);
  EXPECT_THROW(r.Take(4), OutOfRange);
  EXPECT_THROW(r.Seek(9), OutOfRange);
  EXPECT_EQ(r.Pos(), 5u);
  EXPECT_EQ(r.U16(), 0x813F);
}

TEST(ByteReader, ReadsThatFitExactlySucceed) {
  ByteReader r(kData.data(), kData.size(), Fail);
  EXPECT_TRUE(r.Has(0, 8));
  EXPECT_TRUE(r.Has(8, 0));
  EXPECT_FALSE(r.Has(8, 1));
  // kHuge + 2 wraps to 1, so a check by plain addition would say yes.
  EXPECT_FALSE(r.Has(kHuge, 2));
  EXPECT_EQ(r.U8(7), 0x80);
  EXPECT_EQ(r.U32(4), 0x80813FC0u);
  r.Seek(4);
  EXPECT_EQ(r.U32(), 0x80813FC0u);
  EXPECT_EQ(r.Remaining(), 0u);
}

// The writer lays values out as the reader takes them: kData, written value by value.
TEST(ByteWriter, WritesLittleEndianValuesTheReaderReadsBack) {
  ByteWriter w;
  w.I16(-2).F32(1.5f).U16(0x8081);
  EXPECT_EQ(w.Data(), kData);
  ByteWriter v;
  // 4 + 4 + 2 + 1 makes 11 bytes, so PadToEven adds one zero byte and the total is 12.
  v.U32(0x80813FC0u).I32(-2).Raw("AB", 2).U8(7).PadToEven();
  const std::vector<std::uint8_t> bytes = v.Take();
  // Take hands over the bytes and leaves the writer empty.
  EXPECT_EQ(v.Size(), 0u);
  ASSERT_EQ(bytes.size(), 12u);
  ByteReader r(bytes.data(), bytes.size(), Fail);
  EXPECT_EQ(r.U32(), 0x80813FC0u);
  EXPECT_EQ(r.I32(), -2);
  EXPECT_EQ(r.U16(), 'A' | ('B' << 8));
  EXPECT_EQ(r.U8(), 7);
  EXPECT_EQ(r.U8(), 0);  // the pad byte
  std::uint8_t at[6] = {};
  PutLittleEndian16(at, 0xBEEF);
  PutLittleEndian32(at + 2, 0x01020304);
  EXPECT_EQ(LittleEndian16(at), 0xBEEF);
  EXPECT_EQ(LittleEndian32(at + 2), 0x01020304u);
  // The lowest byte comes first, so a matching mistake in both the put and get functions would be
  // noticed here.
  EXPECT_EQ(at[2], 0x04);
}

}  // namespace
}  // namespace qx
