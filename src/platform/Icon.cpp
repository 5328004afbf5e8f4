/*
 * Reads an .ico file, picks one of its images, decodes it to ARGB pixels and blends those onto a
 * canvas. LoadFromStream fills a temporary Icon and runs Parse on it, which checks the directory,
 * selects the image and then either decodes a DIB at once or measures a PNG from its header. Draw
 * gets its pixels from Image(), which returns the cached image_ or calls the process-wide PNG
 * decoder. SetPngDecoder therefore has to run before a PNG icon is drawn.
 */
#include "platform/Icon.h"

#include <algorithm>
#include <cstring>

#include "platform/Bitmap.h"
#include "platform/ByteReader.h"
#include "platform/Canvas.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace qx {

namespace {

[[noreturn]] void InvalidIcon() { throw EInvalidGraphic(msg::InvalidIcon); }

// The decoder lives in a function-local static, built on first use, so it can be installed even
// while other static objects are still being constructed.
PngDecoder& InstalledPngDecoder() {
  static PngDecoder decoder;
  return decoder;
}

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr const char* kNoPngDecoder = "Cannot draw a PNG icon image without a PNG decoder";

std::uint32_t BigEndian32(const ByteReader& r, std::size_t at) {
  const std::uint8_t* p = r.Bytes(at, 4);
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

bool IsPngData(const ByteReader& r) {
  return r.Has(0, 8) && std::memcmp(r.Data(), kPngSignature, 8) == 0;
}

// Width and height from the PNG's IHDR chunk, which must come first.
void PngSize(const ByteReader& r, int& width, int& height) {
  // After the 8 signature bytes come the chunk length at 8, its type at 12, and the width and
  // height at 16 and 20. The length must be the 13 bytes of an IHDR.
  if (BigEndian32(r, 8) != 13 || !r.Has(12, 4) || std::memcmp(r.Bytes(12, 4), "IHDR", 4) != 0) r.Fail();
  std::uint32_t w = BigEndian32(r, 16), h = BigEndian32(r, 20);
  // The sides are compared while still unsigned, so a value above the int range is refused here
  // instead of turning negative in the casts below.
  if (w == 0 || h == 0 || w > std::uint32_t(Icon::kMaxSide) || h > std::uint32_t(Icon::kMaxSide)) r.Fail();
  width = int(w);
  height = int(h);
}

// One channel of a bit-field pixel, scaled to 0..255.
std::uint32_t Channel(std::uint32_t value, std::uint32_t mask) {
  // The mask is shifted down to its lowest set bit, and the field is then scaled with rounding.
  // With mask 0x7C00 the maximum is 31, so a field of 16 gives (16 * 255 + 15) / 31 = 132 and 31
  // gives 255. A zero mask returns early because the shift loop would find no set bit, and the
  // product is 64-bit because a wide mask would overflow 32 bits.
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  std::uint32_t max = mask >> shift;
  return std::uint32_t((std::uint64_t((value & mask) >> shift) * 255 + max / 2) / max);
}

// An icon's BMP image: a DIB whose height counts the colour rows and the AND mask rows.
ArgbImage DecodeIconDib(const ByteReader& d) {
  std::uint32_t headerSize = d.U32(0);
  std::int64_t width, doubledHeight;
  int bits;
  std::uint32_t compression = 0, colorsUsed = 0;
  std::size_t entrySize = 4;
  if (headerSize == 12) {
    width = d.U16(4);
    doubledHeight = d.U16(6);
    bits = d.U16(10);
    entrySize = 3;
  } else if (headerSize >= 40 && headerSize <= 124) {
    width = d.I32(4);
    doubledHeight = d.I32(8);
    bits = d.U16(14);
    compression = d.U32(16);
    colorsUsed = d.U32(32);
  } else {
    d.Fail();
  }
  // The stored height covers colour rows plus mask rows, so it must be even: 64 means an image 32
  // rows high.
  if (width <= 0 || doubledHeight < 2 || doubledHeight % 2 != 0) d.Fail();
  std::int64_t height = doubledHeight / 2;
  if (width > Icon::kMaxSide || height > Icon::kMaxSide) d.Fail();
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) d.Fail();

  std::size_t pos = headerSize;
  std::uint32_t masks[3] = {0, 0, 0};
  if (compression == 3 && (bits == 16 || bits == 32)) {  // BI_BITFIELDS
    // The masks start at byte 40 in either case. After a 40-byte header they are extra data, so
    // pos must step over their 12 bytes; a longer header already contains them.
    std::size_t at = headerSize == 40 ? headerSize : 40;
    for (int i = 0; i < 3; ++i) masks[i] = d.U32(at + 4 * std::size_t(i));
    if (headerSize == 40) pos += 12;
  } else if (compression != 0) {
    d.Fail();
  } else if (bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (bits == 32) {
    masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
  }

  std::vector<std::uint32_t> palette;
  if (bits <= 8) {
    // A colour count of zero stands for the full table, 16 entries at 4 bits. The table's length
    // also fixes where the pixel rows begin.
    std::uint32_t n = colorsUsed ? colorsUsed : (1u << bits);
    if (n > 256) d.Fail();
    const std::uint8_t* table = d.Bytes(pos, n * entrySize);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint8_t* q = table + i * entrySize;
      palette.push_back(0xFF000000u | (std::uint32_t(q[2]) << 16) | (std::uint32_t(q[1]) << 8) | q[0]);
    }
    pos += n * entrySize;
  }

  std::size_t w = std::size_t(width), h = std::size_t(height);
  std::size_t colorStride = std::size_t(DibStride(width, bits));
  std::size_t maskStride = std::size_t(DibStride(width, 1));
  const std::uint8_t* colors = d.Bytes(pos, colorStride * h);
  bool hasMask = d.Has(pos + colorStride * h, maskStride * h);
  if (!hasMask && bits != 32) d.Fail();  // only 32-bit images may leave out the mask
  const std::uint8_t* mask = hasMask ? d.Bytes(pos + colorStride * h, maskStride * h) : nullptr;

  ArgbImage img;
  img.Width = int(w);
  img.Height = int(h);
  img.Pixels.resize(w * h);
  bool anyAlpha = false;
  for (std::size_t y = 0; y < h; ++y) {
    // Output row 0 comes from the last stored row: with h = 32 it reads stored row 31.
    const std::uint8_t* row = colors + (h - 1 - y) * colorStride;  // rows are stored bottom-up
    std::uint32_t* out = img.Pixels.data() + y * w;
    for (std::size_t x = 0; x < w; ++x) {
      std::uint32_t argb;
      if (bits <= 8) {
        std::size_t index;
        // Packed pixels start at the high end of each byte. At 4 bits an even x takes the upper
        // half; at 1 bit x = 5 is reached by shifting right by 2.
        if (bits == 8) index = row[x];
        else if (bits == 4) index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
        else index = (row[x / 8] >> (7 - x % 8)) & 1;
        // A short palette is allowed, so an index past its end gives opaque black instead of
        // reading outside the vector.
        argb = index < palette.size() ? palette[index] : 0xFF000000u;
      } else if (bits == 24) {
        const std::uint8_t* p = row + 3 * x;
        argb = 0xFF000000u | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
      } else {
        std::uint32_t v = bits == 16 ? LittleEndian16(row + 2 * x) : LittleEndian32(row + 4 * x);
        std::uint32_t a = bits == 32 ? v >> 24 : 0xFF;
        if (bits == 32 && compression == 3) a = 0xFF;  // bit fields carry no alpha here
        anyAlpha = anyAlpha || (bits == 32 && a != 0);
        argb = (a << 24) | (Channel(v, masks[0]) << 16) | (Channel(v, masks[1]) << 8) | Channel(v, masks[2]);
      }
      out[x] = argb;
    }
  }
  // A 32-bit image with an alpha channel uses it; any other image uses its AND mask
  // (a set bit is a transparent pixel).
  bool useAlpha = bits == 32 && anyAlpha && compression == 0;
  // This needs a second pass because whether the alpha channel counts is known only after every
  // pixel has been seen: a 32-bit image whose alpha bytes are all zero falls back to its mask.
  // Without a mask it becomes fully opaque.
  for (std::size_t y = 0; y < h; ++y) {
    std::uint32_t* out = img.Pixels.data() + y * w;
    const std::uint8_t* m = mask ? mask + (h - 1 - y) * maskStride : nullptr;
    for (std::size_t x = 0; x < w; ++x) {
      if (useAlpha) continue;
      bool transparent = m && ((m[x / 8] >> (7 - x % 8)) & 1);
      out[x] = (out[x] & 0x00FFFFFFu) | (transparent ? 0u : 0xFF000000u);
    }
  }
  return img;
}

}  // namespace

void SetPngDecoder(PngDecoder decoder) { InstalledPngDecoder() = std::move(decoder); }
const PngDecoder& GetPngDecoder() { return InstalledPngDecoder(); }

void Icon::Parse() {
  ByteReader r(data_.data(), data_.size(), InvalidIcon);
  std::uint16_t type = r.U16(2);
  if (r.U16(0) != 0 || (type != 1 && type != 2)) r.Fail();  // icons, and cursors alike
  count_ = r.U16(4);
  if (count_ == 0) r.Fail();
  // The whole directory is checked once here, so the loop can read its 16-byte entries by offset.
  r.Need(6, std::size_t(count_) * 16);

  // The largest image; on equal sizes the deepest, then the first.
  long long bestArea = -1;
  int bestBits = -1;
  for (int i = 0; i < count_; ++i) {
    std::size_t e = 6 + 16 * std::size_t(i);
    // A side is stored in one byte, where 0 means 256. These sides serve the choice of image; the
    // icon's real size is taken from the image data further down.
    int w = r.U8(e) ? r.U8(e) : 256, h = r.U8(e + 1) ? r.U8(e + 1) : 256;
    int bits = r.U16(e + 6);
    std::uint32_t size = r.U32(e + 8), offset = r.U32(e + 12);
    // An image must have bytes and must start behind the directory. With two entries the smallest
    // valid offset is 6 + 32 = 38.
    if (size == 0 || offset < 6 + 16 * std::size_t(count_)) r.Fail();
    r.Need(offset, size);  // every image must lie inside the file
    long long area = (long long)w * h;
    if (area > bestArea || (area == bestArea && bits > bestBits)) {
      bestArea = area;
      bestBits = bits;
      shown_ = i;
      offset_ = offset;
      size_ = size;
    }
  }

  ByteReader img = r.Sub(offset_, size_);
  png_ = IsPngData(img);
  image_.reset();
  if (png_) {
    PngSize(img, width_, height_);
    // Without a decoder the load still succeeds with the size from the header, and damage inside
    // the PNG shows up at the first call of Image().
    if (GetPngDecoder()) Image();  // decode now, so that a damaged image fails the load
  } else {
    auto decoded = std::make_shared<ArgbImage>(DecodeIconDib(img));
    width_ = decoded->Width;
    height_ = decoded->Height;
    image_ = std::move(decoded);
  }
}

const ArgbImage& Icon::Image() const {
  if (!image_) {
    // No cached image and no PNG means that nothing has been loaded, so a shared 0 by 0 image is
    // returned.
    if (!png_) {
      static const ArgbImage empty;
      return empty;
    }
    const PngDecoder& decode = GetPngDecoder();
    if (!decode) throw EInvalidGraphicOperation(kNoPngDecoder);
    auto decoded = std::make_shared<ArgbImage>();
    // The decoded size must agree with the header's, and the pixel vector must fill it, because
    // Draw indexes Pixels from these dimensions without checking again.
    if (!decode(data_.data() + offset_, size_, *decoded) || decoded->Width != width_ ||
        decoded->Height != height_ ||
        decoded->Pixels.size() != std::size_t(width_) * std::size_t(height_))
      InvalidIcon();
    image_ = std::move(decoded);
  }
  return *image_;
}

void Icon::Draw(Canvas& canvas, const TRect& rect) const {
  int w = rect.Width(), h = rect.Height();
  if (w <= 0 || h <= 0 || Empty()) return;
  const ArgbImage& img = Image();
  Bitmap& target = canvas.Target();
  // The loops run over the visible part, but source positions are still measured from the
  // unclipped rect, so an icon partly off the canvas is cut and not squeezed.
  int x0 = std::max(rect.Left, 0), x1 = std::min(rect.Right, target.Width());
  int y0 = std::max(rect.Top, 0), y1 = std::min(rect.Bottom, target.Height());
  if (x0 >= x1 || y0 >= y1) return;
  std::vector<TColor> row(std::size_t(target.Width()));
  for (int ty = y0; ty < y1; ++ty) {
    // Picks the nearest source row by integer division: a 32-row image drawn 64 high maps target
    // row 33 to 33 * 32 / 64 = 16. The product is widened to 64 bits before dividing.
    int sy = int((long long)(ty - rect.Top) * img.Height / h);
    // The full row is read first because WriteRow puts the full row back, including pixels beside
    // the icon and those skipped as transparent.
    target.ReadRow(ty, row.data());
    for (int tx = x0; tx < x1; ++tx) {
      int sx = int((long long)(tx - rect.Left) * img.Width / w);
      std::uint32_t p = img.At(sx, sy);
      std::uint32_t a = p >> 24;
      if (a == 0) continue;
      int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
      TColor& d = row[std::size_t(tx)];
      if (a != 255) {
        // Weighted mean with rounding: a = 128 over black turns 255 into (255 * 128 + 127) / 255 =
        // 128.
        auto mix = [a](int s, int t) { return int((s * int(a) + t * int(255 - a) + 127) / 255); };
        r = mix(r, GetRValue(d));
        g = mix(g, GetGValue(d));
        b = mix(b, GetBValue(d));
      }
      d = RGB(r, g, b);
    }
    target.WriteRow(ty, row.data());
  }
}

void Icon::SaveToStream(Stream& stream) const { stream.WriteBuffer(data_.data(), data_.size()); }

void Icon::LoadFromStream(Stream& stream) {
  // Parsing happens in a temporary, so an exception leaves this icon as it was.
  Icon loaded;
  loaded.data_ = ReadRemaining(stream, msg::InvalidIcon);
  loaded.Parse();
  *this = std::move(loaded);
}

}  // namespace qx
