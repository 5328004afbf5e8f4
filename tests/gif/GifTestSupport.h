#pragma once
// Helpers of the GIF engine tests: pictures, a reference code-stream decoder and a
// straightforward LZW encoder used as oracles, warning recorders.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/GIFPalettes.h"
#include "platform/Bitmap.h"
#include "platform/Stream.h"

namespace qx::giftest {

using Bytes = std::vector<std::uint8_t>;

// A 24-bit picture whose pixel (x, y) is f(x, y).
template <class F>
Bitmap Picture24(int width, int height, F f) {
  Bitmap b(width, height, PixelFormat::pf24bit);
  std::vector<TColor> row(std::size_t(width), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) row[std::size_t(x)] = f(x, y);
    b.WriteRow(y, row.data());
  }
  return b;
}

// A colourful picture: every channel varies over the picture.
inline Bitmap Gradient(int width, int height, int seed = 0) {
  return Picture24(width, height, [&](int x, int y) {
    return RGB((x * 255 / std::max(width - 1, 1) + seed * 37) & 0xFF,
               (y * 255 / std::max(height - 1, 1) + seed * 11) & 0xFF, ((x + y) * 7 + seed * 53) & 0xFF);
  });
}

// Palettes that try a nearest-colour search against a scan of the whole palette: the given
// ones, then random palettes of each size with full and narrow channels (spread 8: many
// repeated entries and ties), and entries crowded into one corner (colours far from them all).
inline std::vector<Palette> LookupTrialPalettes(std::vector<Palette> given, std::initializer_list<int> sizes,
                                                std::mt19937& rng) {
  for (int size : sizes)
    for (int spread : {256, 8}) {
      Palette p;
      for (int i = 0; i < size; ++i)
        p.push_back(RGB(int(rng() % spread) * (256 / spread), int(rng() % spread) * (256 / spread),
                        int(rng() % spread) * (256 / spread)));
      given.push_back(p);
    }
  Palette corner;
  for (int i = 0; i < 40; ++i) corner.push_back(RGB(200 + i % 7, 230 + i % 5, 10 + i));
  given.push_back(corner);
  return given;
}

inline int CubeIndex(TColor c) {
  return 36 * ((GetRValue(c) + 3) / 51) + 6 * ((GetGValue(c) + 3) / 51) + (GetBValue(c) + 3) / 51;
}

// Records warnings given to an image.
struct WarningLog {
  std::vector<std::pair<int, std::string>> entries;
  void Attach(TGIFImage& image) {
    image.WarningHandler = [this](const void*, int severity, const std::string& message) {
      entries.push_back({severity, message});
    };
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> m;
    for (auto& e : entries) m.push_back(e.second);
    return m;
  }
};

// One decoded code of a GIF code stream with the width it was read at.
struct Code {
  int value;
  int width;
};

// Decodes a table-based image data block (code size byte, sub-blocks, terminator) starting
// at data[at]; at is moved past the terminator. Pixels come out in stream order.
struct DecodedImage {
  int minCodeSize = 0;
  std::vector<std::size_t> blockSizes;
  std::vector<Code> codes;
  Bytes pixels;
  bool endSeen = false;
};

inline DecodedImage DecodeImageData(const Bytes& data, std::size_t& at) {
  DecodedImage out;
  out.minCodeSize = data.at(at++);
  Bytes stream;
  for (;;) {
    std::size_t n = data.at(at++);
    if (n == 0) break;
    out.blockSizes.push_back(n);
    stream.insert(stream.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + n));
    at += n;
  }
  const int clear = 1 << out.minCodeSize, eoi = clear + 1;
  std::vector<Bytes> table;
  auto reset = [&] {
    table.assign(std::size_t(clear + 2), {});
    for (int i = 0; i < clear; ++i) table[std::size_t(i)] = {std::uint8_t(i)};
  };
  reset();
  int width = out.minCodeSize + 1;
  std::size_t bit = 0;
  int prev = -1;
  while (bit + std::size_t(width) <= stream.size() * 8) {
    int code = 0;
    for (int i = 0; i < width; ++i, ++bit) code |= ((stream[bit / 8] >> (bit % 8)) & 1) << i;
    out.codes.push_back({code, width});
    if (code == clear) {
      reset();
      width = out.minCodeSize + 1;
      prev = -1;
      continue;
    }
    if (code == eoi) {
      out.endSeen = true;
      break;
    }
    Bytes entry;
    if (code < int(table.size())) {
      entry = table[std::size_t(code)];
      if (prev >= 0 && table.size() < 4096) {
        Bytes added = table[std::size_t(prev)];
        added.push_back(entry[0]);
        table.push_back(added);
      }
    } else {
      // The entry being defined (only valid as the next code).
      if (prev < 0 || code != int(table.size())) throw std::runtime_error("bad code");
      entry = table[std::size_t(prev)];
      entry.push_back(entry[0]);
      table.push_back(entry);
    }
    out.pixels.insert(out.pixels.end(), entry.begin(), entry.end());
    prev = code;
    if (int(table.size()) == (1 << width) && width < 12) ++width;
  }
  return out;
}

// The encoder as a plain map-based LZW, following the same rules: clear at start, clear
// when the next free code would be 4095, code size growing once a code above the largest
// of the current size has been handed out. Returns the code stream bytes (not blocked).
inline Bytes ReferenceLZW(const Bytes& pixels, int bitsPerPixel) {
  const int minCode = std::max(bitsPerPixel, 2);
  const int clear = 1 << minCode, eoi = clear + 1;
  int size = minCode + 1, maxCode = (1 << size) - 1, next = clear + 2;
  std::map<std::pair<int, int>, int> table;
  Bytes out;
  std::uint64_t acc = 0;
  int bits = 0;
  bool clearing = false;
  auto put = [&](int code) {
    acc |= std::uint64_t(code) << bits;
    bits += size;
    while (bits >= 8) {
      out.push_back(std::uint8_t(acc));
      acc >>= 8;
      bits -= 8;
    }
    if (clearing) {
      size = minCode + 1;
      maxCode = (1 << size) - 1;
      clearing = false;
    } else if (next > maxCode) {
      ++size;
      maxCode = size == 12 ? 4096 : (1 << size) - 1;
    }
  };
  auto doClear = [&] {
    table.clear();
    next = clear + 2;
    clearing = true;
    put(clear);
  };
  doClear();
  if (!pixels.empty()) {
    int prefix = pixels[0];
    for (std::size_t i = 1; i < pixels.size(); ++i) {
      auto it = table.find({prefix, pixels[i]});
      if (it != table.end()) {
        prefix = it->second;
        continue;
      }
      put(prefix);
      if (next >= 4095) {
        table.erase(table.begin(), table.end());
        prefix = pixels[i];
        doClear();
        continue;
      }
      table[{prefix, pixels[i]}] = next++;
      prefix = pixels[i];
    }
    put(prefix);
  }
  put(eoi);
  if (bits > 0) out.push_back(std::uint8_t(acc));
  return out;
}

// Splits data into sub-blocks of at most 255 bytes followed by the terminator.
inline Bytes Blocked(const Bytes& data) {
  Bytes out;
  for (std::size_t i = 0; i < data.size(); i += 255) {
    std::size_t n = std::min<std::size_t>(255, data.size() - i);
    out.push_back(std::uint8_t(n));
    out.insert(out.end(), data.begin() + std::ptrdiff_t(i), data.begin() + std::ptrdiff_t(i + n));
  }
  out.push_back(0);
  return out;
}

inline Bytes Saved(const TGIFImage& image) {
  MemoryStream s;
  image.SaveToStream(s);
  return s.Data();
}

// A deterministic pseudo-random sequence.
inline std::uint32_t NextRandom(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

}  // namespace qx::giftest
