/*
 * Turns a bitmap into an 8-bit indexed one: the palette mode picks the colours and the lookup that
 * finds them, and the dither kind picks the engine that spreads the error. ReducePicture brings
 * the source to 24 bits, chooses the palette, builds a lookup and then a ditherer on top of it,
 * and fills the result row by row through a TDIBWriter. The fixed cube without diffusion takes a
 * shorter path through two static tables. Until the writer is made the result is a 0 by 0 bitmap,
 * which is how the early returns report failure.
 */
#include "gif/GIFReduction.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "gif/GIFColorLookup.h"
#include "gif/GIFDIB.h"
#include "gif/GIFDitherEngine.h"
#include "gif/GIFOctree.h"
#include "gif/GIFPalettes.h"

namespace qx {

namespace {

// The fixed-cube mapping without diffusion: one table for a pixel's blue and green bytes
// together (read as one 16-bit value), one for its red.
void ReduceToCube(const Bitmap& source, TDIBWriter& writer, int width, int height) {
  // The index is 36 times the red level plus 6 times the green plus the blue, so levels 1, 2 and 3
  // give 36 + 12 + 3 = 51. Splitting the sum in two leaves one addition per pixel.
  struct Tables {
    std::array<std::uint8_t, 65536> blueGreen;
    std::array<std::uint8_t, 256> red;
  };
  // Built on the first call and shared by later ones; the language makes this initialisation
  // happen once even when threads reduce at the same time.
  static const Tables tables = [] {
    Tables t;
    std::array<std::uint8_t, 256> green, blue;
    for (int v = 0; v < 256; ++v) {
      t.red[std::size_t(v)] = std::uint8_t(36 * NetscapeLevel(v));
      green[std::size_t(v)] = std::uint8_t(6 * NetscapeLevel(v));
      blue[std::size_t(v)] = std::uint8_t(NetscapeLevel(v));
    }
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; ++b) {
        // The key is assembled from bytes in the order a row stores them, as the pixel loop reads
        // it, so the table fits either byte order of the machine.
        const std::uint8_t bytes[2] = {std::uint8_t(b), std::uint8_t(g)};
        std::uint16_t key;
        std::memcpy(&key, bytes, sizeof key);
        t.blueGreen[key] = std::uint8_t(green[std::size_t(g)] + blue[std::size_t(b)]);
      }
    }
    return t;
  }();
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = source.ScanLine(y);
    std::uint8_t* out = writer.Row(y);
    for (int x = 0; x < width; ++x, in += 3) {
      std::uint16_t blueAndGreen;
      std::memcpy(&blueAndGreen, in, sizeof blueAndGreen);
      out[x] = std::uint8_t(tables.blueGreen[blueAndGreen] + tables.red[in[2]]);
    }
  }
}

Palette ChoosePalette(const Bitmap& source, TGIFPaletteMode mode, int quantizeBits, const Palette* given) {
  switch (mode) {
    case pmStock20: return Stock20Palette();
    case pmHalftone: return HalftonePalette();
    case pmWindowsGray: return WindowsGrayPalette();
    case pmMonochrome: return MonochromePalette();
    case pmGray256: return Gray256Palette();
    case pmNetscape: return NetscapePalette();
    // The clamp gives 2 to 256 colours: 0 bits count as 1 and 12 bits as 8.
    case pmQuantize: return QuantizePalette(source, 1 << std::clamp(quantizeBits, 1, 8), 8);
    case pmOptimized: {
      // The stock colours are split around the picture's own: 10 entries, then 236, then the rest
      // from index 246. Padding the quantized part with black keeps that last group in place when
      // the picture has fewer colours.
      Palette stock = Stock20Palette();
      Palette p(stock.begin(), stock.begin() + 10);
      Palette q = QuantizePalette(source, 236, 8);
      q.resize(236, 0);
      p.insert(p.end(), q.begin(), q.end());
      p.insert(p.end(), stock.begin() + 10, stock.end());
      return p;
    }
    case pmGivenPalette: return given ? *given : Palette{};
    default: return {};
  }
}

}  // namespace

std::unique_ptr<Bitmap> ReducePicture(const Bitmap& bitmap, TGIFPaletteMode mode, TDitherKind dither,
                                      int quantizeBits, const Palette* palette) {
  auto result = std::make_unique<Bitmap>(0, 0);
  if (mode == pmNone) {
    *result = bitmap;
    result->SetPixelFormat(PixelFormat::pf24bit);
    return result;
  }
  if (mode > pmGivenPalette || dither > dkBurkes) return result;

  // The source rows in 24 bits (a copy when the bitmap has another format).
  Bitmap converted;
  const Bitmap* source = &bitmap;
  if (bitmap.GetPixelFormat() != PixelFormat::pf24bit) {
    converted = bitmap;
    // Building the reader is what converts the copy; its rows are then read from the copy itself.
    // The caller's bitmap is const and stays as it is.
    TDIBReader reader(converted, PixelFormat::pf24bit);
    source = &converted;
  }
  const int width = source->Width(), height = source->Height();

  Palette chosen = ChoosePalette(*source, mode, quantizeBits, palette);
  std::unique_ptr<TColorLookup> lookup;
  switch (mode) {
    case pmMonochrome: lookup = std::make_unique<TMonochromeLookup>(); break;
    case pmGray256: lookup = std::make_unique<TGrayScaleLookup>(); break;
    case pmNetscape: lookup = std::make_unique<TNetscapeColorLookup>(); break;
    default: lookup = std::make_unique<TFastColorLookup>(chosen); break;
  }
  if (lookup->Colors() == 0) return result;
  std::unique_ptr<TDitherEngine> ditherer = MakeDitherer(dither, *lookup, width);
  if (!ditherer) return result;

  const bool cube = mode == pmNetscape && dither == dkNearest;
  TDIBWriter writer(*result, chosen, height, width, PixelFormat::pf8bit, cube);
  if (cube) {
    ReduceToCube(*source, writer, width, height);
  } else {
    // Rows go top to bottom with NextLine after each, because the ditherer carries error from one
    // row into the next.
    for (int y = 0; y < height; ++y) {
      ditherer->DitherRow(source->ScanLine(y), writer.Row(y));
      ditherer->NextLine();
    }
  }
  writer.Finish();
  return result;
}

}  // namespace qx
