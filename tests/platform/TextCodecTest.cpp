/*
 * Checks the conversions to UTF-8 against byte strings written out by hand, for single code
 * points, Windows-1252 bytes and UTF-16 little-endian units. Each test runs a table through one
 * function and compares whole strings. Input that stands for no character has to come out as
 * U+FFFD, bytes EF BF BD, and a zero unit ends the text before the given length does.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/TextCodec.h"

namespace qx {
namespace {

TEST(TextCodec, CodePointsInEveryUtf8Length) {
  struct Case { std::uint32_t c; std::string utf8; };
  // 0x7F and 0x80, then 0x7FF and 0x800, are neighbours on either side of a change of length. 0xE9
  // is 11101001 in binary, split into 00011 and 101001, which gives C3 A9.
  for (const Case& k : {Case{0x41, "A"}, Case{0x7F, "\x7F"}, Case{0x80, "\xC2\x80"}, Case{0xE9, "\xC3\xA9"},
                        Case{0x7FF, "\xDF\xBF"}, Case{0x800, "\xE0\xA0\x80"}, Case{0x20AC, "\xE2\x82\xAC"},
                        Case{0xFFFD, "\xEF\xBF\xBD"}, Case{0x10000, "\xF0\x90\x80\x80"},
                        Case{0x1F600, "\xF0\x9F\x98\x80"}, Case{0x10FFFF, "\xF4\x8F\xBF\xBF"}}) {
    // Starting from "x" shows that the bytes go after what out already holds.
    std::string out = "x";
    AppendUtf8(out, k.c);
    EXPECT_EQ(out, "x" + k.utf8) << std::hex << k.c;
  }
}

TEST(TextCodec, Windows1252) {
  struct Case { std::vector<std::uint8_t> in; std::string utf8; };
  for (const Case& k : {Case{{'H', 'i'}, "Hi"},
                        Case{{0x80, 0x8A, 0x9F}, "\xE2\x82\xAC\xC5\xA0\xC5\xB8"},       // euro, S caron, Y diaeresis
                        Case{{0x81, 'x', 0x9D}, "\xEF\xBF\xBDx\xEF\xBF\xBD"},                   // unassigned
                        Case{{0xA0, 0xE9, 0xFF}, "\xC2\xA0\xC3\xA9\xC3\xBF"},          // Latin-1
                        Case{{'a', 0, 'b'}, "a"},                                      // ends at a zero
                        Case{{}, ""}}) {
    EXPECT_EQ(Windows1252ToUtf8(k.in.data(), k.in.size()), k.utf8);
  }
}

TEST(TextCodec, Utf16LittleEndian) {
  struct Case { std::vector<std::uint16_t> in; std::string utf8; };
  for (const Case& k : {Case{{'A', 0xE9}, "A\xC3\xA9"},
                        Case{{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},                   // a pair
                        Case{{0xD83D, 'x'}, "\xEF\xBF\xBDx"},                        // high alone
                        Case{{0xDE00, 'x'}, "\xEF\xBF\xBDx"},                        // low alone
                        Case{{'a', 0xD83D}, "a\xEF\xBF\xBD"},                        // high at the end
                        Case{{'a', 0, 'b'}, "a"},                                    // ends at a zero
                        Case{{}, ""}}) {
    std::vector<std::uint8_t> bytes;
    // Low byte first, so 0xD83D becomes 3D D8. The length passed below counts units, not bytes.
    for (std::uint16_t u : k.in) bytes.insert(bytes.end(), {std::uint8_t(u & 0xFF), std::uint8_t(u >> 8)});
    EXPECT_EQ(Utf16LeToUtf8(bytes.data(), k.in.size()), k.utf8);
  }
}

}  // namespace
}  // namespace qx
