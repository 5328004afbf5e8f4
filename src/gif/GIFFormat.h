#pragma once
// The bytes of the GIF format that the writer and the reader both use: block introducers,
// extension labels and the bit fields of the packed bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qx {

// The file starts with the signature and the version.
constexpr std::string_view kSignature = "GIF";
constexpr std::string_view kVersion87a = "87a";
constexpr std::string_view kVersion89a = "89a";

// Block introducers.
constexpr std::uint8_t bsExtensionIntroducer = 0x21;
constexpr std::uint8_t bsImageDescriptor = 0x2C;
constexpr std::uint8_t bsTrailer = 0x3B;

// Extension labels (the byte after the introducer).
constexpr std::uint8_t bsPlainTextExtension = 0x01;
constexpr std::uint8_t bsGraphicControlExtension = 0xF9;
constexpr std::uint8_t bsCommentExtension = 0xFE;
constexpr std::uint8_t bsApplicationExtension = 0xFF;

// Packed fields of the logical screen descriptor.
constexpr std::uint8_t sdGlobalColorTable = 0x80;
constexpr std::uint8_t sdColorResolution = 0x70;
constexpr int sdColorResolutionShift = 4;
constexpr std::uint8_t sdSort = 0x08;
constexpr std::uint8_t sdColorTableSize = 0x07;

// Packed fields of the image descriptor.
constexpr std::uint8_t idLocalColorTable = 0x80;
constexpr std::uint8_t idInterlaced = 0x40;
constexpr std::uint8_t idSort = 0x20;
constexpr std::uint8_t idReserved = 0x18;
constexpr std::uint8_t idColorTableSize = 0x07;

// Packed fields of the graphic control extension.
constexpr std::uint8_t gcTransparent = 0x01;
constexpr std::uint8_t gcUserInput = 0x02;
constexpr std::uint8_t gcDisposal = 0x1C;
constexpr int gcDisposalShift = 2;

// Body sizes: the graphic control extension's one sub-block (packed fields, delay, transparent
// index), the plain-text extension's header sub-block and the application identifier block.
constexpr std::uint8_t kGraphicControlSize = 4;
constexpr std::uint8_t kPlainTextHeaderSize = 12;
constexpr std::uint8_t kApplicationIdSize = 11;
// An identifier block holds the 8-byte identifier and the 3-byte code, or a 2-byte code in
// some old files; a block of any other size cannot be written back as it was read.
inline bool IsApplicationIdSize(std::size_t size) { return size == kApplicationIdSize || size == kApplicationIdSize - 1; }

// Sub-block kinds (low three bits of the first byte) of the looping extension.
constexpr std::uint8_t kLoopSubBlock = 1;
constexpr std::uint8_t kBufferSubBlock = 2;

// Application identifiers (identifier plus authentication code) of the looping extension.
constexpr std::string_view kNetscapeLoopId = "NETSCAPE2.0";
constexpr std::string_view kAnimExtsLoopId = "ANIMEXTS1.0";
inline bool IsLoopIdentifier(std::string_view id) { return id == kNetscapeLoopId || id == kAnimExtsLoopId; }

}  // namespace qx
