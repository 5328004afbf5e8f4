/*
 * Turns the bytes of a WMF into a pixel size and a list of drawing operations. The header is read
 * first, then the window and size are settled from one of three sources, and last the records are
 * played through a Player whose collected operations become the result. Records depend on the ones
 * before them, through the Player's drawing state and the object table, so they must be run in
 * file order. Finding the window or measuring the drawing takes a walk of its own before the
 * playing one, each over the same record loop.
 */
#include "platform/WmfReader.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/MetafilePlayer.h"
#include "platform/TextCodec.h"

namespace qx::meta {

namespace {

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;

// What the header says: where the standard header begins and, for a placeable file, its frame in
// logical units with the number of those units to an inch.
struct WmfLayout {
  std::size_t start = 0;  // the 18-byte header
  bool placeable = false;
  int left = 0, top = 0, right = 0, bottom = 0, inch = 0;
};

// The placeable header takes 22 bytes in front of the standard one, so everything after it is
// found relative to start. The standard header must state its own length as 9 words, the 18 bytes
// that the record walk skips.
WmfLayout ReadWmfHeader(const ByteReader& r) {
  WmfLayout l;
  if (r.Has(0, 4) && r.U32(0) == kPlaceableKey) {
    l.placeable = true;
    l.left = r.I16(6), l.top = r.I16(8), l.right = r.I16(10), l.bottom = r.I16(12);
    l.inch = r.U16(14);
    l.start = 22;
  }
  r.Need(l.start, 18);
  std::uint16_t type = r.U16(l.start), headerWords = r.U16(l.start + 2);
  if ((type != 1 && type != 2) || headerWords != 9) r.Fail();
  return l;
}

// Calls f(function, record) for each record up to the end-of-file record.
template <class F>
void ForEachWmfRecord(const ByteReader& r, std::size_t start, F&& f) {
  std::size_t pos = start + 18;
  while (pos < r.Size()) {
    std::uint32_t words = r.U32(pos);
    // Sizes count 16-bit words and include the 3-word record header. The lower bound makes the
    // walk advance and puts the function number inside the record; the upper one is a division so
    // that no product can overflow. With 20 bytes left, 10 words pass and 11 fail.
    if (words < 3 || words > (r.Size() - pos) / 2) r.Fail();
    ByteReader rec = r.Sub(pos, std::size_t(words) * 2);
    std::uint16_t function = rec.U16(4);
    // Whatever follows the end record is ignored. A file without one ends normally when its last
    // record closes exactly at the end of the data.
    if (function == META_EOF) return;
    f(function, rec);
    pos += std::size_t(words) * 2;
  }
}

// Size in bytes of a packed DIB's header and colour table; 0 if the header is unusable.
std::size_t PackedDibInfoSize(const ByteReader& dib) {
  if (!dib.Has(0, 4)) return 0;
  std::uint32_t hs = dib.U32(0);
  if (hs == 12) {
    if (!dib.Has(0, 12)) return 0;
    int bpp = dib.U16(10);
    // Colour entries after the 12-byte header have 3 bytes, not 4: at 8 bits per pixel the result
    // is 12 + 256 * 3 = 780.
    return 12 + (bpp <= 8 ? (std::size_t(1) << bpp) * 3 : 0);
  }
  if (hs < 40 || hs > 124 || !dib.Has(0, 40)) return 0;
  int bpp = dib.U16(14);
  std::uint32_t compression = dib.U32(16), used = dib.U32(32);
  std::size_t size = hs;
  // With compression 3, three 4-byte colour masks follow a 40-byte header; longer headers have
  // them inside the size they state.
  if (hs == 40 && compression == 3) size += 12;
  if (used > 256) return 0;
  // A count of zero means a full table: 4 bits per pixel with a 40-byte header gives 40 + 16 * 4 =
  // 104. Above 8 bits a table is present only when the count says so, and must still be skipped to
  // reach the pixels.
  if (bpp <= 8) size += std::size_t(used ? used : (1u << (bpp & 15))) * 4;
  else size += std::size_t(used) * 4;
  return size;
}

// Point arrays hold x before y, unlike the single points among record parameters. The whole array
// is checked against the record before the vector is made.
std::vector<MetaPoint> WmfPoints(const ByteReader& rec, std::size_t at, std::size_t count) {
  rec.Need(at, count * 4);
  std::vector<MetaPoint> pts(count);
  for (std::size_t i = 0; i < count; ++i) pts[i] = {double(rec.I16(at + 4 * i)), double(rec.I16(at + 4 * i + 2))};
  return pts;
}

// Carries out one record on the Player and the object table. Both the measuring run and the final
// run come through here, so a change to a record affects the measured size as well as the drawing.
void PlayWmfRecord(std::uint16_t fn, const ByteReader& rec, Player& p, ObjectTable& objects) {
  // Parameters are 16-bit words after the 6-byte record header, often in reverse order.
  auto w = [&rec](std::size_t i) { return double(rec.I16(6 + 2 * i)); };
  // Unsigned reading, for modes, counts, flags and object indexes; coordinates go through w, which
  // keeps their sign. Index 1 is the word at byte 8.
  auto u = [&rec](std::size_t i) { return rec.U16(6 + 2 * i); };
  auto u32 = [&rec](std::size_t i) { return rec.U32(6 + 2 * i); };
  std::size_t params = (rec.Size() - 6) / 2;
  switch (fn) {
    case META_SETBKCOLOR: p.dc.bkColor = ColorRef(u32(0)); break;
    case META_SETBKMODE: p.dc.bkMode = u(0); break;
    case META_SETMAPMODE: p.SetMapMode(u(0)); break;
    case META_SETPOLYFILLMODE: p.dc.polyFill = u(0); break;
    case META_SETTEXTALIGN: p.dc.textAlign = u(0); break;
    case META_SETTEXTCOLOR: p.dc.textColor = ColorRef(u32(0)); break;
    // Here y is stored before x, so w(1) is the horizontal value; the reversed indexes in the
    // cases below follow the same order.
    case META_SETWINDOWORG: p.SetWindowOrg(w(1), w(0)); break;
    case META_SETWINDOWEXT: p.SetWindowExt(w(1), w(0)); break;
    case META_OFFSETWINDOWORG:
      p.SetWindowOrg(p.dc.winOrg.X + w(1), p.dc.winOrg.Y + w(0));
      break;
    case META_SCALEWINDOWEXT: p.ScaleWindowExt(w(3), w(2), w(1), w(0)); break;
    case META_LINETO: p.LineTo(w(1), w(0)); break;
    case META_MOVETO: p.MoveTo(w(1), w(0)); break;
    case META_INTERSECTCLIPRECT: p.IntersectClip(w(3), w(2), w(1), w(0)); break;
    case META_ARC: case META_CHORD: case META_PIE: {
      // Backwards from the end, the record holds the box as left, top, right, bottom, then the
      // start point, then the end point.
      auto kind = fn == META_ARC ? Player::ArcKind::Arc : fn == META_CHORD ? Player::ArcKind::Chord : Player::ArcKind::Pie;
      p.Arc(kind, w(7), w(6), w(5), w(4), {w(3), w(2)}, {w(1), w(0)});
      break;
    }
    case META_ELLIPSE: p.Ellipse(w(3), w(2), w(1), w(0)); break;
    case META_RECTANGLE: p.Rectangle(w(3), w(2), w(1), w(0)); break;
    case META_ROUNDRECT: p.RoundRect(w(5), w(4), w(3), w(2), w(1), w(0)); break;
    // The raster operation fills words 0 and 1, so height, width, y and x begin at word 2.
    case META_PATBLT: p.PatternBlit(w(5), w(4), w(3), w(2), u32(0)); break;
    case META_SAVEDC: p.Save(); break;
    case META_RESTOREDC: p.Restore(int(w(0))); break;
    case META_SETPIXEL: p.SetPixel(w(3), w(2), ColorRef(u32(0))); break;
    case META_TEXTOUT: {
      std::size_t len = u(0);
      // The string is padded to an even length, and y and x come after it. With 5 characters,
      // padded is 6, y is at byte 14 and x at 16. The check below must come first, because the
      // text is read through a bare pointer.
      std::size_t at = 8, padded = (len + 1) & ~std::size_t(1);
      rec.Need(at, padded + 4);
      std::string text = Windows1252ToUtf8(rec.Data() + at, len);
      p.Text(rec.I16(at + padded + 2), rec.I16(at + padded), std::move(text), 0, std::nullopt);
      break;
    }
    case META_EXTTEXTOUT: {
      double y = w(0), x = w(1);
      std::size_t len = u(2);
      std::uint16_t options = u(3);
      std::size_t at = 14;
      std::optional<MetaRect> rect;
      // The rectangle is in the record only when one of these flags is set, and it moves the text
      // from byte 14 to byte 22. Its corners are stored in plain order, left first.
      if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
        rect = MetaRect{double(rec.I16(14)), double(rec.I16(16)), double(rec.I16(18)), double(rec.I16(20))};
        at = 22;
      }
      p.Text(x, y, Windows1252ToUtf8(rec.Bytes(at, len), len), options, rect);
      break;
    }
    case META_POLYGON: case META_POLYLINE: {
      std::vector<MetaPoint> pts = WmfPoints(rec, 8, u(0));
      if (fn == META_POLYGON) p.Polygon({pts});
      else p.Polyline(pts);
      break;
    }
    case META_POLYPOLYGON: {
      // All the point counts come first, then the points of all polygons in one run. For two
      // polygons of 3 and 4 points, the points start at byte 12 and the second polygon's at 24.
      std::size_t n = u(0), at = 8 + 2 * n;
      rec.Need(8, 2 * n);
      std::vector<std::vector<MetaPoint>> polys;
      for (std::size_t i = 0; i < n; ++i) {
        std::size_t count = rec.U16(8 + 2 * i);
        polys.push_back(WmfPoints(rec, at, count));
        at += 4 * count;
      }
      p.Polygon(polys);
      break;
    }
    case META_SELECTOBJECT: objects.Select(u(0), p); break;
    case META_DELETEOBJECT: objects.Delete(u(0)); break;
    case META_CREATEPENINDIRECT: {
      Object o;
      o.Type = Object::Type::Pen;
      // Word 2, the y part of the width, is not used; the colour starts at word 3.
      o.pen = MakePen(u(0), w(1), ColorRef(u32(3)), false);
      objects.Add(o);
      break;
    }
    case META_CREATEBRUSHINDIRECT: {
      Object o;
      o.Type = Object::Type::Brush;
      std::uint16_t style = u(0);
      o.brush.Color = ColorRef(u32(1));
      o.brush.Null = style == BS_NULL;
      if (style == BS_HATCHED) o.brush.Hatch = HatchOf(u(3));
      objects.Add(o);
      break;
    }
    case META_CREATEFONTINDIRECT: {
      Object o;
      o.Type = Object::Type::Font;
      o.font.Height = int(w(0));
      o.font.Escapement = int(w(2));
      o.font.Weight = int(w(4));
      o.font.Italic = rec.U8(16) != 0;
      o.font.Underline = rec.U8(17) != 0;
      o.font.StrikeOut = rec.U8(18) != 0;
      // The face name takes up to 32 bytes, but a record may end sooner: one of 34 bytes leaves 10
      // for it. The length is cut here because the conversion does not know where the record ends.
      std::size_t at = 24, n = rec.Size() > at ? std::min<std::size_t>(32, rec.Size() - at) : 0;
      o.font.Family = Windows1252ToUtf8(rec.Data() + at, n);
      objects.Add(o);
      break;
    }
    case META_DIBCREATEPATTERNBRUSH: {
      Object o;
      o.Type = Object::Type::Brush;
      // The bitmap follows the style and colour-usage words. The minimum keeps the length from
      // wrapping round when the record is shorter than 10 bytes.
      ByteReader dib = rec.Sub(10, rec.Size() - std::min<std::size_t>(10, rec.Size()));
      std::size_t info = u(1) == 0 ? PackedDibInfoSize(dib) : 0;  // palette-index colours are not drawn
      if (info && info <= dib.Size()) o.brush.Pattern = DeferDib(dib.Sub(0, info), dib.Sub(info, dib.Size() - info), p.imageBudget);
      // A pattern that cannot be used leaves a null brush instead of failing the file.
      o.brush.Null = !o.brush.Pattern;
      objects.Add(o);
      break;
    }
    case META_CREATEPALETTE: case META_CREATEPATTERNBRUSH: case META_CREATEREGION: {  // objects that draw nothing
      Object o;
      o.Type = fn == META_CREATEPATTERNBRUSH ? Object::Type::Brush : Object::Type::Other;
      o.brush.Null = true;
      // Later records name objects by table index, so these must take their place too, or the
      // following selections and deletions would hit the wrong objects.
      objects.Add(o);
      break;
    }
    case META_DIBBITBLT: case META_DIBSTRETCHBLT: case META_STRETCHDIB: case META_SETDIBTODEV: {
      std::uint32_t rop = fn == META_SETDIBTODEV ? SRCCOPY : u32(0);
      // Without a bitmap the blits carry one more (reserved) word and no DIB.
      std::size_t bare = fn == META_DIBBITBLT ? 9 : 11;
      if ((fn == META_DIBBITBLT || fn == META_DIBSTRETCHBLT) && params == bare) {
        // The reserved word stands between the source and destination values, so each destination
        // index is one higher than in the forms with a bitmap: x is w(8) here, w(7) there.
        if (fn == META_DIBBITBLT) p.PatternBlit(w(8), w(7), w(6), w(5), rop);
        else p.PatternBlit(w(10), w(9), w(8), w(7), rop);
        break;
      }
      double sx, sy, sw, sh, dx, dy, dw, dh;
      std::size_t dibAt;
      bool dibOrigin = false;  // source rows counted from the bottom for bottom-up DIBs
      if (fn == META_DIBBITBLT) {
        sy = w(2), sx = w(3), dh = sh = w(4), dw = sw = w(5), dy = w(6), dx = w(7), dibAt = 6 + 16;
      } else if (fn == META_DIBSTRETCHBLT) {
        sh = w(2), sw = w(3), sy = w(4), sx = w(5), dh = w(6), dw = w(7), dy = w(8), dx = w(9), dibAt = 6 + 20;
      } else if (fn == META_STRETCHDIB) {
        if (u(2) != 0) break;  // palette-index colours
        sh = w(3), sw = w(4), sy = w(5), sx = w(6), dh = w(7), dw = w(8), dy = w(9), dx = w(10), dibAt = 6 + 22;
        dibOrigin = true;
      } else {
        if (u(0) != 0) break;
        // This record has no separate destination size: the source size serves for both, so the
        // image is not scaled.
        sy = w(3), sx = w(4), dh = sh = w(5), dw = sw = w(6), dy = w(7), dx = w(8), dibAt = 6 + 18;
        dibOrigin = true;
      }
      // Without this the subtraction in the next line could wrap. A record cut short fails the
      // file, while a bitmap that cannot be used only drops its own image.
      if (dibAt > rec.Size()) rec.Fail();
      ByteReader dib = rec.Sub(dibAt, rec.Size() - dibAt);
      std::size_t info = PackedDibInfoSize(dib);
      if (!info || info > dib.Size()) break;
      auto bmp = DecodeDib(dib.Sub(0, info), dib.Sub(info, dib.Size() - info), p.imageBudget);
      if (!bmp) break;
      // Turns a row counted from the bottom into one counted from the top: for a bitmap 100 high,
      // sy 10 and sh 30 give 60. A positive height marks a bottom-up bitmap; the 12-byte header is
      // left out because it has no 32-bit height at byte 8.
      if (dibOrigin && dib.U32(0) != 12 && dib.I32(8) > 0) sy = bmp->Height() - sy - sh;
      p.Image(bmp, sx, sy, sw, sh, dx, dy, dw, dh, rop);
      break;
    }
    default: break;  // everything else is not drawn
  }
}

// The window stated by a plain WMF: the first SETWINDOWORG and SETWINDOWEXT.
bool WmfWindow(const ByteReader& r, std::size_t start, MetaPoint& org, MetaPoint& ext) {
  bool haveOrg = false, haveExt = false;
  ForEachWmfRecord(r, start, [&](std::uint16_t fn, const ByteReader& rec) {
    if (fn == META_SETWINDOWORG && !haveOrg) {
      org = {double(rec.I16(8)), double(rec.I16(6))};
      haveOrg = true;
    } else if (fn == META_SETWINDOWEXT && !haveExt && rec.I16(6) != 0 && rec.I16(8) != 0) {
      ext = {double(rec.I16(8)), double(rec.I16(6))};
      haveExt = true;
    }
  });
  // An origin alone gives no size, so only the extent decides. Without an origin record org keeps
  // the caller's value; on false it may already have been changed, and the caller must set it
  // again.
  return haveExt;
}

// Plays the file with the given window stretched over the whole picture. It starts from a new
// Player and object table, so nothing from a measuring run carries over.
std::vector<MetaOp> PlayWmf(const ByteReader& r, const WmfLayout& l, MetaPoint org, MetaPoint ext,
                            int width, int height, bool ignoreWindow) {
  Player p;
  p.wmf = true;
  p.ignoreWindow = ignoreWindow;
  // In this mode the two axes scale independently, from window extent to viewport extent. It is
  // set before the first record, so a file that states no mapping of its own still fills the
  // picture.
  p.dc.mapMode = MM_ANISOTROPIC;
  p.dc.winOrg = org;
  p.dc.winExt = ext;
  p.dc.vpExt = {double(width), double(height)};
  p.SetPicture(width, height);
  ObjectTable objects;
  ForEachWmfRecord(r, l.start, [&](std::uint16_t fn, const ByteReader& rec) { PlayWmfRecord(fn, rec, p, objects); });
  // The explicit move is needed: returning a member of a local object would otherwise copy the
  // whole list.
  return std::move(p.ops);
}

}  // namespace

MetaDrawing ReadWmf(const ByteReader& r) {
  int width = 0, height = 0;
  WmfLayout l = ReadWmfHeader(r);
  MetaPoint org{0, 0}, ext{1, 1};
  bool ignoreWindow = false;
  // A frame without units per inch or without area is passed over, which also avoids dividing by
  // zero below, and the window records are tried instead.
  if (l.placeable && l.inch > 0 && l.right != l.left && l.bottom != l.top) {
    org = {double(l.left), double(l.top)};
    ext = {double(l.right - l.left), double(l.bottom - l.top)};
    // A frame may run backwards, so the size uses the absolute extent while ext keeps its sign for
    // the mapping. A frame 2880 units wide at 1440 to the inch is two inches, or 2 * kScreenDpi
    // pixels.
    width = int(std::lround(std::fabs(ext.X) * kScreenDpi / l.inch));
    height = int(std::lround(std::fabs(ext.Y) * kScreenDpi / l.inch));
  } else if (WmfWindow(r, l.start, org, ext)) {
    // A plain WMF counts its window in pixels.
    width = int(std::lround(std::fabs(ext.X)));
    height = int(std::lround(std::fabs(ext.Y)));
  } else {
    // Nothing states a size: measure what is drawn, one logical unit to a pixel.
    ignoreWindow = true;
    Player probe;
    probe.wmf = true;
    probe.ignoreWindow = true;
    probe.dc.mapMode = MM_TEXT;
    ObjectTable objects;
    ForEachWmfRecord(r, l.start, [&](std::uint16_t fn, const ByteReader& rec) { PlayWmfRecord(fn, rec, probe, objects); });
    MetaRect box;
    // A file that draws nothing has no extent to measure and fails here.
    if (!probe.Extent(box)) r.Fail();
    constexpr double kSlack = 1e-6;  // rounding noise of curve points on whole coordinates
    // The box is widened to whole units, except where it misses one by mere noise: 2.9999999 to
    // 13.0000001 becomes 3 to 13, a width of 10, where plain rounding outwards would give 2 to 14.
    org = {std::floor(box.Left + kSlack), std::floor(box.Top + kSlack)};
    ext = {std::ceil(box.Right - kSlack) - org.X, std::ceil(box.Bottom - kSlack) - org.Y};
    width = int(ext.X);
    height = int(ext.Y);
    if (width <= 0 || height <= 0) r.Fail();
  }
  // Checked once for all three sources of the size, and before the records are played at that
  // size.
  CheckFrame(width, height);
  return {width, height, PlayWmf(r, l, org, ext, width, height, ignoreWindow)};
}

}  // namespace qx::meta
