// The logical screen descriptor with the global colour table, and the trailer.
#include "gif/GIFHeader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "gif/GIFFormat.h"
#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "gif/GIFSubImage.h"
#include "platform/ByteWriter.h"
#include "platform/Stream.h"

namespace qx {

// Header --------------------------------------------------------------------------------

TGIFHeader::TGIFHeader(TGIFImage* image) : TGIFItem(image), globalColors_(this) {}

TGIFVersion TGIFHeader::Version() const {
  TGIFVersion version = gvUnknown;
  const TGIFImageList& frames = image_->FrameList();
  for (int i = 0; i < frames.Count(); ++i) {
    version = std::max(version, frames.ItemAt(i)->Version());
    if (version == gv89a) break;
  }
  return version;
}

void TGIFHeader::Clear() {
  globalColors_.Clear();
  width_ = height_ = 0;
  packed_ = backgroundColorIndex_ = aspectRatio_ = 0;
}

void TGIFHeader::Assign(const TGIFHeader& source) {
  if (&source == this) return;
  width_ = source.width_;
  height_ = source.height_;
  packed_ = source.packed_;
  backgroundColorIndex_ = source.backgroundColorIndex_;
  aspectRatio_ = source.aspectRatio_;
  globalColors_.Assign(source.globalColors_);
}

void TGIFHeader::SaveToStream(Stream& stream) {
  const TGIFVersion version = Version();
  if (version == gvUnknown) throw GIFException(gifmsg::UnsupportedVersion);

  // Colour resolution and table size: the largest over the global and every local table
  // (an empty table counts as resolution -1).
  int bits = globalColors_.BitsPerPixel();
  const TGIFImageList& frames = image_->FrameList();
  for (int i = 0; i < frames.Count(); ++i) bits = std::max(bits, frames.ItemAt(i)->LocalColors().BitsPerPixel());
  const int resolution = std::max(bits - 1, 0);
  // The size field tells a reader how many global entries follow, so with a global table
  // it is that table's own size (the largest of all tables would announce entries that
  // are not written when a local table is larger).
  const int sizeBits = globalColors_.Count() > 0 ? globalColors_.BitsPerPixel() - 1 : std::max(bits - 1, 0);
  std::uint8_t packed = 0;
  if (globalColors_.Count() > 0) {
    packed |= sdGlobalColorTable;
    if (globalColors_.Sorted()) packed |= sdSort;
  }
  packed |= std::uint8_t((resolution << sdColorResolutionShift) & sdColorResolution);
  packed |= std::uint8_t(sizeBits & sdColorTableSize);
  packed_ = packed;

  // Signature and version, then the screen descriptor.
  const std::string_view versionText = version == gv89a ? kVersion89a : kVersion87a;
  ByteWriter bytes;
  bytes.Raw(kSignature.data(), 3).Raw(versionText.data(), 3);
  bytes.U16(std::uint16_t(width_)).U16(std::uint16_t(height_));
  bytes.U8(packed_).U8(backgroundColorIndex_).U8(aspectRatio_);
  stream.WriteBuffer(bytes.Data().data(), bytes.Size());
  if (packed_ & sdGlobalColorTable) globalColors_.SaveToStream(stream);
}

// Trailer -------------------------------------------------------------------------------

void TGIFTrailer::SaveToStream(Stream& stream) { stream.WriteByte(bsTrailer); }

void TGIFTrailer::LoadFromStream(Stream& stream) {
  std::uint8_t b = 0;
  if (stream.Read(&b, 1) != 1 || b != bsTrailer) throw GIFException(gifmsg::InvalidTrailer);
}

}  // namespace qx
