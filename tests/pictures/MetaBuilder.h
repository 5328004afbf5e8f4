#pragma once
// Small writers of EMF and WMF files for tests, and the fixture folder.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qxtest {

inline std::string Fixture(const std::string& name) {
  return std::string(QX_SOURCE_DIR) + "/tests/pictures/fixtures/" + name;
}

inline std::vector<std::uint8_t> ReadFixture(const std::string& name) {
  std::ifstream f(Fixture(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Little-endian byte builder.
struct Bytes {
  std::vector<std::uint8_t> v;
  Bytes& U8(std::uint8_t x) { v.push_back(x); return *this; }
  Bytes& U16(std::uint16_t x) { return U8(std::uint8_t(x)).U8(std::uint8_t(x >> 8)); }
  Bytes& I16(int x) { return U16(std::uint16_t(std::int16_t(x))); }
  Bytes& U32(std::uint32_t x) { return U16(std::uint16_t(x)).U16(std::uint16_t(x >> 16)); }
  Bytes& I32(int x) { return U32(std::uint32_t(x)); }
  Bytes& F32(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return U32(u);
  }
  Bytes& Raw(const std::vector<std::uint8_t>& b) { v.insert(v.end(), b.begin(), b.end()); return *this; }
  Bytes& Utf16(const std::u16string& s) {
    for (char16_t c : s) U16(std::uint16_t(c));
    return *this;
  }
  Bytes& Pad4() {
    while (v.size() % 4) v.push_back(0);
    return *this;
  }
  std::size_t Size() const { return v.size(); }
};

// A bottom-up DIB (BITMAPINFOHEADER, no colour table) of 24-bit pixels given top row first
// as 0xRRGGBB values; Info() is the header, BitsData() the rows.
struct Dib24 {
  int width, height;
  std::vector<std::uint32_t> rgb;  // top row first
  std::vector<std::uint8_t> Info() const {
    Bytes b;
    b.U32(40).I32(width).I32(height).U16(1).U16(24).U32(0).U32(0).I32(0).I32(0).U32(0).U32(0);
    return b.v;
  }
  std::vector<std::uint8_t> BitsData() const {
    Bytes b;
    for (int y = height - 1; y >= 0; --y) {
      for (int x = 0; x < width; ++x) {
        std::uint32_t c = rgb[std::size_t(y * width + x)];
        b.U8(std::uint8_t(c)).U8(std::uint8_t(c >> 8)).U8(std::uint8_t(c >> 16));
      }
      b.Pad4();
    }
    return b.v;
  }
};

// An EMF whose reference device has 96 pixels per inch and whose frame is width x height
// pixels (both multiples of 24, so that the frame is a whole number of 0.01 mm), so that
// in the default mapping one logical unit is one pixel of the picture.
class EmfBuilder {
 public:
  EmfBuilder(int width = 48, int height = 24) : width_(width), height_(height) {}
  EmfBuilder& Record(std::uint32_t type, const Bytes& params) {
    Bytes r;
    r.U32(type).U32(std::uint32_t(8 + params.Size())).Raw(params.v);
    records_.Raw(r.v);
    return *this;
  }
  EmfBuilder& Raw(const std::vector<std::uint8_t>& bytes) { records_.Raw(bytes); return *this; }
  std::vector<std::uint8_t> Finish(bool withEof = true) const {
    Bytes body = records_;
    if (withEof) body.U32(14).U32(20).U32(0).U32(0).U32(20);
    Bytes h;
    h.U32(1).U32(108);
    h.I32(0).I32(0).I32(width_ - 1).I32(height_ - 1);                    // bounds
    h.I32(0).I32(0).I32(width_ * 635 / 24).I32(height_ * 635 / 24);      // frame, 0.01 mm
    h.U32(0x464D4520).U32(0x10000).U32(std::uint32_t(108 + body.Size())).U32(0).U16(16).U16(0);
    h.U32(0).U32(0).U32(0);                                              // description, palette
    h.I32(960).I32(960).I32(254).I32(254);                               // device: 960 px = 254 mm
    h.U32(0).U32(0).U32(0);                                              // pixel format, OpenGL
    h.I32(254000).I32(254000);                                           // micrometres
    h.Raw(body.v);
    return h.v;
  }

  // Record helpers (types as in the EMF format).
  EmfBuilder& Rectangle(int l, int t, int r, int b) { return Record(43, Bytes().I32(l).I32(t).I32(r).I32(b)); }
  EmfBuilder& Ellipse(int l, int t, int r, int b) { return Record(42, Bytes().I32(l).I32(t).I32(r).I32(b)); }
  EmfBuilder& Brush(std::uint32_t index, std::uint32_t style, std::uint32_t colorref, std::uint32_t hatch = 0) {
    return Record(39, Bytes().U32(index).U32(style).U32(colorref).U32(hatch));
  }
  EmfBuilder& Pen(std::uint32_t index, std::uint32_t style, int width, std::uint32_t colorref) {
    return Record(38, Bytes().U32(index).U32(style).I32(width).I32(0).U32(colorref));
  }
  EmfBuilder& Select(std::uint32_t index) { return Record(37, Bytes().U32(index)); }
  EmfBuilder& Delete(std::uint32_t index) { return Record(40, Bytes().U32(index)); }
  EmfBuilder& Simple(std::uint32_t type) { return Record(type, Bytes()); }
  EmfBuilder& Point(std::uint32_t type, int x, int y) { return Record(type, Bytes().I32(x).I32(y)); }
  EmfBuilder& Value(std::uint32_t type, std::uint32_t v) { return Record(type, Bytes().U32(v)); }
  EmfBuilder& Xform(std::uint32_t type, float m11, float m12, float m21, float m22, float dx, float dy,
                    int mode = -1) {
    Bytes b;
    b.F32(m11).F32(m12).F32(m21).F32(m22).F32(dx).F32(dy);
    if (mode >= 0) b.U32(std::uint32_t(mode));
    return Record(type, b);
  }
  // STRETCHDIBITS of a whole 24-bit DIB (source rectangle given) onto a destination.
  EmfBuilder& StretchDib(const Dib24& dib, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh,
                         std::uint32_t rop = 0x00CC0020) {
    std::vector<std::uint8_t> info = dib.Info(), bits = dib.BitsData();
    std::uint32_t offBmi = 8 + 72, offBits = offBmi + std::uint32_t(info.size());
    Bytes b;
    b.I32(0).I32(0).I32(-1).I32(-1).I32(dx).I32(dy).I32(sx).I32(sy).I32(sw).I32(sh);
    b.U32(offBmi).U32(std::uint32_t(info.size())).U32(offBits).U32(std::uint32_t(bits.size()));
    b.U32(0).U32(rop).I32(dw).I32(dh);
    b.Raw(info).Raw(bits).Pad4();
    return Record(81, b);
  }
  // EXTTEXTOUTW at (x, y) with options and the clip/opaque rectangle.
  EmfBuilder& Text(int x, int y, const std::u16string& s, std::uint32_t options = 0, int l = 0, int t = 0,
                   int r = -1, int bt = -1) {
    Bytes b;
    b.I32(0).I32(0).I32(-1).I32(-1).U32(1).F32(1).F32(1);
    b.I32(x).I32(y).U32(std::uint32_t(s.size())).U32(8 + 68).U32(options).I32(l).I32(t).I32(r).I32(bt).U32(0);
    b.Utf16(s).Pad4();
    return Record(84, b);
  }
  // EXTCREATEFONTINDIRECTW with a height, escapement (tenths of a degree) and face name.
  EmfBuilder& Font(std::uint32_t index, int height, int escapement, int weight, const std::u16string& face) {
    Bytes b;
    b.U32(index).I32(height).I32(0).I32(escapement).I32(escapement).I32(weight);
    b.U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0);
    std::u16string name = face;
    name.resize(32, u'\0');
    b.Utf16(name);
    return Record(82, b);
  }

 private:
  int width_, height_;
  Bytes records_;
};

// A WMF, with a placeable header when bbox/inch are given.
class WmfBuilder {
 public:
  WmfBuilder& Record(std::uint16_t function, const std::vector<int>& words) {
    Bytes r;
    r.U32(std::uint32_t(3 + words.size())).U16(function);
    for (int w : words) r.I16(w);
    records_.Raw(r.v);
    return *this;
  }
  WmfBuilder& RecordBytes(std::uint16_t function, const Bytes& params) {
    Bytes r;
    r.U32(std::uint32_t(3 + (params.Size() + 1) / 2)).U16(function).Raw(params.v);
    if (params.Size() % 2) r.U8(0);
    records_.Raw(r.v);
    return *this;
  }
  WmfBuilder& Placeable(int left, int top, int right, int bottom, int inch) {
    placeable_ = true;
    bbox_[0] = left, bbox_[1] = top, bbox_[2] = right, bbox_[3] = bottom;
    inch_ = inch;
    return *this;
  }
  std::vector<std::uint8_t> Finish(bool withEof = true) const {
    Bytes body = records_;
    if (withEof) body.U32(3).U16(0);
    Bytes out;
    if (placeable_) {
      out.U32(0x9AC6CDD7).U16(0).I16(bbox_[0]).I16(bbox_[1]).I16(bbox_[2]).I16(bbox_[3]).U16(std::uint16_t(inch_)).U32(0);
      std::uint16_t sum = 0;
      for (std::size_t i = 0; i < 20; i += 2) sum ^= std::uint16_t(out.v[i] | (out.v[i + 1] << 8));
      out.U16(sum);
    }
    out.U16(1).U16(9).U16(0x0300).U32(std::uint32_t(9 + body.Size() / 2)).U16(8).U32(64).U16(0);
    out.Raw(body.v);
    return out.v;
  }
  static std::vector<int> Color(std::uint32_t colorref) {
    return {int(std::int16_t(colorref & 0xFFFF)), int(std::int16_t(colorref >> 16))};
  }

 private:
  Bytes records_;
  bool placeable_ = false;
  int bbox_[4] = {0, 0, 0, 0};
  int inch_ = 0;
};

}  // namespace qxtest
