#pragma once
// Text conversions to UTF-8: from Windows-1252 (the ANSI code page of metafiles) and from
// UTF-16 in little-endian order.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qx {

// Appends the code point's UTF-8 form.
void AppendUtf8(std::string& out, std::uint32_t c);
// Windows-1252 text of n bytes, ending at the first zero byte; the five bytes the code page
// leaves unassigned become U+FFFD.
std::string Windows1252ToUtf8(const std::uint8_t* s, std::size_t n);
// UTF-16 text of `units` little-endian units, ending at the first zero unit; a surrogate
// without its pair becomes U+FFFD.
std::string Utf16LeToUtf8(const std::uint8_t* s, std::size_t units);

}  // namespace qx
