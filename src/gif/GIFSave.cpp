// Writing the container as a GIF file: header, frames, trailer.
#include <algorithm>
#include <exception>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "gif/GIFWriter.h"
#include "platform/ConcurrentSteps.h"
#include "platform/Numerics.h"
#include "platform/Stream.h"

namespace qx {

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
    packed |= 0x80;
    if (globalColors_.Sorted()) packed |= 0x08;
  }
  packed |= std::uint8_t((resolution & 7) << 4);
  packed |= std::uint8_t(sizeBits & 7);
  packed_ = packed;

  std::uint8_t bytes[13] = {'G', 'I', 'F', '8', std::uint8_t(version == gv89a ? '9' : '7'), 'a',
                            std::uint8_t(width_), std::uint8_t(width_ >> 8), std::uint8_t(height_),
                            std::uint8_t(height_ >> 8), packed_, backgroundColorIndex_, aspectRatio_};
  stream.WriteBuffer(bytes, sizeof bytes);
  if (packed_ & 0x80) globalColors_.SaveToStream(stream);
}

void TGIFSubImage::SaveToStream(Stream& stream) {
  extensionList_.SaveToStream(stream);
  if (IsEmpty()) return;

  if (localColors_.Count() > 0) {
    descriptor_.PackedFields = std::uint8_t(idLocalColorTable | (localColors_.Sorted() ? idSort : 0) |
                                            ((localColors_.BitsPerPixel() - 1) & idColorTableSize));
  } else {
    descriptor_.PackedFields &= std::uint8_t(idInterlaced | idReserved);
  }
  const TImageDescriptor& d = descriptor_;
  std::uint8_t bytes[10] = {d.Separator,
                            std::uint8_t(d.Left),  std::uint8_t(d.Left >> 8),
                            std::uint8_t(d.Top),   std::uint8_t(d.Top >> 8),
                            std::uint8_t(d.Width), std::uint8_t(d.Width >> 8),
                            std::uint8_t(d.Height), std::uint8_t(d.Height >> 8),
                            d.PackedFields};
  stream.WriteBuffer(bytes, sizeof bytes);

  int bits;
  int colors;
  if (localColors_.Count() > 0) {
    localColors_.SaveToStream(stream);
    bits = localColors_.BitsPerPixel();
    colors = localColors_.Count();
  } else {
    bits = image_ ? image_->BitsPerPixel() : 0;
    colors = 1 << bits;
  }
  std::unique_ptr<TGIFEncoder> encoder;
  if (image_ && image_->Encoding == enRLE)
    encoder = std::make_unique<TRLEEncoder>(image_);
  else
    encoder = std::make_unique<TLZWEncoder>(image_);
  encoder->Encode(stream, bits, colors, pixels_.get(), Interlaced(), Height(), Width());
}

void TGIFImage::SaveToStream(Stream& stream) const { SaveToStream(stream, 1); }

void TGIFImage::SaveToStream(Stream& stream, int workers) const {
  // Writing stores the recomputed packed fields in the header and the frames.
  auto* self = const_cast<TGIFImage*>(this);
  self->Progress(self, psStarting, 0, gifmsg::Saving);
  try {
    self->header_.SaveToStream(stream);
    const int count = frameList_.Count();
    auto written = [&](int i) { self->Progress(self, psRunning, MulDiv(i + 1, 100, count), gifmsg::Saving); };
    if (workers <= 1 || count < 2) {
      for (int i = 0; i < count; ++i) {
        frameList_.ItemAt(i)->SaveToStream(stream);
        written(i);
      }
    } else {
      // Each frame writes only its own fields: frames can be encoded side by side. A frame
      // that fails passes on what it wrote before its error, as it would straight to stream.
      struct Encoded {
        MemoryStream bytes;
        std::exception_ptr error;
      };
      std::vector<Encoded> encoded(static_cast<std::size_t>(count));
      RunStepsConcurrently(
          count, workers, 2 * workers,
          [&](int i) {
            Encoded& e = encoded[std::size_t(i)];
            try {
              frameList_.ItemAt(i)->SaveToStream(e.bytes);
            } catch (...) {
              e.error = std::current_exception();
            }
          },
          [&](int i) {
            Encoded e = std::move(encoded[std::size_t(i)]);
            stream.WriteBuffer(e.bytes.Data().data(), e.bytes.Data().size());
            if (e.error) std::rethrow_exception(e.error);
            written(i);
          });
    }
    TGIFTrailer trailer(self);
    trailer.SaveToStream(stream);
  } catch (...) {
    self->Progress(self, psEnding, 0, gifmsg::Saving);
    throw;
  }
  self->Progress(self, psEnding, 100, gifmsg::Saving);
}

}  // namespace qx
