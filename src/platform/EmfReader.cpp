/*
 * Turns the bytes of an enhanced metafile into a list of drawing operations. ReadEmf checks the
 * header, derives the picture size and the device-to-picture transform, then walks the records in
 * file order and hands them to PlayEmfRecord. That function reads fields at fixed offsets and
 * calls the Player, whose device context carries state from one record to the next, while the
 * ObjectTable keeps pens, brushes and fonts under the handles the file gives them. Counts and
 * sizes that do not fit their record end the read through the reader's Fail.
 */
#include "platform/EmfReader.h"

#include <cmath>
#include <string>

#include "platform/MetafilePlayer.h"

namespace qx::meta {

namespace {

constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"

// Stops at the first zero unit, so a fixed-size name field yields only its used part. A surrogate
// pair joins into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone
// surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const ByteReader& r, std::size_t at, std::size_t count) {
  r.Need(at, count * 2);
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t c = r.U16(at + 2 * i);
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < count) {
      std::uint32_t lo = r.U16(at + 2 * i + 2);
      if (lo >= 0xDC00 && lo < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      } else {
        // The following unit is not consumed here; the next round decodes it by itself.
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::vector<MetaPoint> EmfPoints(const ByteReader& rec, std::size_t at, std::size_t count, bool small) {
  std::size_t size = small ? 4 : 8;
  // The count is held against the record size before it is multiplied or used to allocate, so a
  // damaged count cannot ask for a huge vector.
  if (count > rec.Size() / size) rec.Fail();
  rec.Need(at, count * size);
  std::vector<MetaPoint> pts(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t a = at + i * size;
    pts[i] = small ? MetaPoint{double(rec.I16(a)), double(rec.I16(a + 2))}
                   : MetaPoint{double(rec.I32(a)), double(rec.I32(a + 4))};
  }
  return pts;
}

Xform EmfXform(const ByteReader& rec, std::size_t at) {
  return {rec.F32(at), rec.F32(at + 4), rec.F32(at + 8), rec.F32(at + 12), rec.F32(at + 16), rec.F32(at + 20)};
}

// The rectangles of a region (RGNDATA) at the given offset.
std::vector<MetaRect> RegionRects(const ByteReader& rec, std::size_t at, std::size_t size) {
  ByteReader rgn = rec.Sub(at, size);
  std::uint32_t count = rgn.U32(8);
  if (count > rgn.Size() / 16) rgn.Fail();
  std::vector<MetaRect> rects;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The rectangles, 16 bytes each, follow a 32-byte region header.
    std::size_t a = 32 + 16 * std::size_t(i);
    rects.push_back({double(rgn.I32(a)), double(rgn.I32(a + 4)), double(rgn.I32(a + 8)), double(rgn.I32(a + 12))});
  }
  return rects;
}

// A bitmap referred to by offsets in the record; null when absent or undecodable.
std::shared_ptr<const Bitmap> EmfBitmap(const ByteReader& rec, std::size_t offBmi, std::size_t cbBmi,
                                        std::size_t offBits, std::size_t cbBits, Player& p) {
  if (cbBmi == 0) return nullptr;
  return DecodeDib(rec.Sub(offBmi, cbBmi), rec.Sub(offBits, cbBits), p.imageBudget);
}

// Offsets count from the start of the record: type at 0, size at 4, first parameter at 8.
void PlayEmfRecord(std::uint32_t type, const ByteReader& rec, Player& p, ObjectTable& objects) {
  auto i32 = [&rec](std::size_t at) { return double(rec.I32(at)); };
  switch (type) {
    case 2: case 3: case 4: case 5: case 6:                           // POLYBEZIER .. POLYLINETO
    case 85: case 86: case 87: case 88: case 89: {                    // ... their 16-bit forms
      bool small = type >= 85;
      // Types 85 to 89 map onto 2 to 6, so 87 becomes 87 - 83 = 4 and is drawn as a polyline.
      std::uint32_t kind = small ? type - 83 : type;
      std::vector<MetaPoint> pts = EmfPoints(rec, 28, rec.U32(24), small);
      if (kind == 2) p.PolyBezier(pts, false);
      else if (kind == 3) p.Polygon({pts});
      else if (kind == 4) p.Polyline(pts);
      else if (kind == 5) p.PolyBezier(pts, true);
      else p.PolylineTo(pts);
      break;
    }
    case 7: case 8: case 90: case 91: {                               // POLYPOLYLINE, POLYPOLYGON (+16)
      bool small = type >= 90;
      std::uint32_t n = rec.U32(24), total = rec.U32(28);
      if (n > rec.Size() / 4) rec.Fail();
      // The n point counts start at offset 32 and the points of all figures follow in one run;
      // with n = 3 they begin at 32 + 12 = 44.
      std::size_t at = 32 + 4 * std::size_t(n);
      std::vector<MetaPoint> all = EmfPoints(rec, at, total, small);
      std::vector<std::vector<MetaPoint>> polys;
      std::size_t used = 0;
      for (std::uint32_t i = 0; i < n; ++i) {
        std::size_t count = rec.U32(32 + 4 * std::size_t(i));
        // used never exceeds all.size(), so the subtraction cannot wrap. Counts that add up to
        // less than total leave the last points undrawn.
        if (count > all.size() - used) rec.Fail();
        polys.emplace_back(all.begin() + std::ptrdiff_t(used), all.begin() + std::ptrdiff_t(used + count));
        used += count;
      }
      if (type == 8 || type == 91) p.Polygon(polys);
      else p.PolyPolyline(polys);
      break;
    }
    case 9: p.SetWindowExt(i32(8), i32(12)); break;
    case 10: p.SetWindowOrg(i32(8), i32(12)); break;
    case 11: p.SetViewportExt(i32(8), i32(12)); break;
    case 12: p.SetViewportOrg(i32(8), i32(12)); break;
    case 15: p.SetPixel(i32(8), i32(12), ColorRef(rec.U32(16))); break;
    case 17: p.SetMapMode(int(rec.U32(8))); break;
    case 18: p.dc.bkMode = int(rec.U32(8)); break;
    case 19: p.dc.polyFill = int(rec.U32(8)); break;
    case 22: p.dc.textAlign = int(rec.U32(8)); break;
    case 24: p.dc.textColor = ColorRef(rec.U32(8)); break;
    case 25: p.dc.bkColor = ColorRef(rec.U32(8)); break;
    case 27: p.MoveTo(i32(8), i32(12)); break;
    case 30: p.IntersectClip(i32(8), i32(12), i32(16), i32(20)); break;
    case 31: p.ScaleViewportExt(i32(8), i32(12), i32(16), i32(20)); break;
    case 32: p.ScaleWindowExt(i32(8), i32(12), i32(16), i32(20)); break;
    case 33: p.Save(); break;
    case 34: p.Restore(rec.I32(8)); break;
    case 35: p.SetWorld(EmfXform(rec, 8)); break;
    case 36: p.ModifyWorld(EmfXform(rec, 8), rec.U32(32)); break;
    case 37: {                                                        // SELECTOBJECT
      std::uint32_t ih = rec.U32(8);
      // The high bit marks a stock object, numbered by the lower 31 bits; without it the handle
      // names an entry of the file's own table.
      if (ih & 0x80000000u) p.SelectStock(ih & 0x7FFFFFFFu);
      else objects.Select(ih, p);
      break;
    }
    case 38: {                                                        // CREATEPEN
      Object o;
      o.Type = Object::Type::Pen;
      o.pen = MakePen(rec.U32(12), i32(16), ColorRef(rec.U32(24)), false);
      objects.Put(rec.U32(8), o);
      break;
    }
    case 95: {                                                        // EXTCREATEPEN
      Object o;
      o.Type = Object::Type::Pen;
      o.pen = MakePen(rec.U32(28), double(rec.U32(32)), ColorRef(rec.U32(40)), true);
      // A null brush style makes the pen null whatever its own style says.
      if (rec.U32(36) == BS_NULL) o.pen.Null = true;
      objects.Put(rec.U32(8), o);
      break;
    }
    case 39: {                                                        // CREATEBRUSHINDIRECT
      Object o;
      o.Type = Object::Type::Brush;
      std::uint32_t style = rec.U32(12);
      o.brush.Color = ColorRef(rec.U32(16));
      o.brush.Null = style == BS_NULL;
      if (style == BS_HATCHED) o.brush.Hatch = HatchOf(rec.U32(20));
      objects.Put(rec.U32(8), o);
      break;
    }
    case 93: case 94: {                                               // CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT
      Object o;
      o.Type = Object::Type::Brush;
      // A pattern is taken only when the colour usage is 0 (RGB colours) and there are header
      // bytes. Otherwise the brush is stored as null, so that its handle is still filled.
      if (rec.U32(12) == 0 && rec.U32(20) != 0)
        o.brush.Pattern = DeferDib(rec.Sub(rec.U32(16), rec.U32(20)), rec.Sub(rec.U32(24), rec.U32(28)), p.imageBudget);
      o.brush.Null = !o.brush.Pattern;
      objects.Put(rec.U32(8), o);
      break;
    }
    case 82: {                                                        // EXTCREATEFONTINDIRECTW
      Object o;
      o.Type = Object::Type::Font;
      // The font description starts at offset 12; its width (16) and orientation (24) are not
      // used.
      o.font.Height = rec.I32(12);
      o.font.Escapement = rec.I32(20);
      o.font.Weight = rec.I32(28);
      o.font.Italic = rec.U8(32) != 0;
      o.font.Underline = rec.U8(33) != 0;
      o.font.StrikeOut = rec.U8(34) != 0;
      o.font.Family = Utf16ToUtf8(rec, 40, 32);
      objects.Put(rec.U32(8), o);
      break;
    }
    case 49: {                                                        // CREATEPALETTE
      Object o;
      // The palette's colours are not read, but a placeholder is stored under its handle for later
      // records that name it.
      o.Type = Object::Type::Other;
      objects.Put(rec.U32(8), o);
      break;
    }
    case 40: objects.Delete(rec.U32(8)); break;                       // DELETEOBJECT
    case 42: p.Ellipse(i32(8), i32(12), i32(16), i32(20)); break;
    case 43: p.Rectangle(i32(8), i32(12), i32(16), i32(20)); break;
    case 44: p.RoundRect(i32(8), i32(12), i32(16), i32(20), i32(24), i32(28)); break;
    case 45: case 46: case 47: case 55: {                             // ARC, CHORD, PIE, ARCTO
      auto kind = type == 45 ? Player::ArcKind::Arc : type == 46 ? Player::ArcKind::Chord
                  : type == 47 ? Player::ArcKind::Pie : Player::ArcKind::ArcTo;
      p.Arc(kind, i32(8), i32(12), i32(16), i32(20), {i32(24), i32(28)}, {i32(32), i32(36)});
      break;
    }
    case 54: p.LineTo(i32(8), i32(12)); break;
    case 57: p.dc.clockwise = rec.U32(8) == 2; break;                 // SETARCDIRECTION
    case 59: p.BeginPath(); break;
    case 60: p.EndPath(); break;
    case 61: p.CloseFigure(); break;
    case 62: p.DrawPath(false, true); break;                          // FILLPATH
    case 63: p.DrawPath(true, true); break;                           // STROKEANDFILLPATH
    case 64: p.DrawPath(true, false); break;                          // STROKEPATH
    case 67: p.DiscardPath(); break;                                  // SELECTCLIPPATH
    case 68: p.AbortPath(); break;
    case 71: case 74: {                                               // FILLRGN, PAINTRGN
      std::size_t size = rec.U32(24);
      // FILLRGN has a brush handle at offset 28, which moves its region to 32; PAINTRGN has no
      // handle and uses the current brush.
      std::vector<MetaRect> rects = RegionRects(rec, type == 71 ? 32 : 28, size);
      if (type == 74) {
        p.FillRects(rects, p.dc.brush);
      } else {
        Player scratch;  // the brush of the record, looked up without selecting it
        scratch.dc.brush.Null = true;
        objects.Select(rec.U32(28), scratch);
        p.FillRects(rects, scratch.dc.brush);
      }
      break;
    }
    case 75: {                                                        // EXTSELECTCLIPRGN
      std::size_t size = rec.U32(8);
      int mode = int(rec.U32(12));
      std::optional<MetaRect> box;
      // Only the bounding rectangle in the region's header is read, not its separate rectangles.
      // With fewer than 32 bytes there is no header, and box stays without a value.
      if (size >= 32) {
        ByteReader rgn = rec.Sub(16, size);
        box = Normalised(rgn.I32(16), rgn.I32(20), rgn.I32(24), rgn.I32(28));
      }
      p.SelectClipRegion(mode, box);
      break;
    }
    case 76: case 77: {                                               // BITBLT, STRETCHBLT
      double dx = i32(24), dy = i32(28), dw = i32(32), dh = i32(36);
      std::uint32_t rop = rec.U32(40);
      std::uint32_t cbBmi = rec.U32(88);
      // Without a source bitmap only the destination rectangle and the raster operation matter,
      // and the source fields are not read.
      if (cbBmi == 0) {
        p.PatternBlit(dx, dy, dw, dh, rop);
        break;
      }
      auto bmp = EmfBitmap(rec, rec.U32(84), cbBmi, rec.U32(92), rec.U32(96), p);
      // BITBLT does not scale and has no source size fields, so the source is as large as the
      // destination.
      double sw = type == 77 ? i32(100) : dw, sh = type == 77 ? i32(104) : dh;
      p.Image(bmp, i32(44), i32(48), sw, sh, dx, dy, dw, dh, rop);
      break;
    }
    case 80: case 81: {                                               // SETDIBITSTODEVICE, STRETCHDIBITS
      if (rec.U32(64) != 0) break;  // palette-index colours
      auto bmp = EmfBitmap(rec, rec.U32(48), rec.U32(52), rec.U32(56), rec.U32(60), p);
      if (!bmp) break;
      double sx = i32(32), sy = i32(36), sw = i32(40), sh = i32(44);
      double dw = type == 81 ? i32(72) : sw, dh = type == 81 ? i32(76) : sh;
      // A positive height means rows stored bottom-up, with sy counted from the bottom; it is
      // turned into a distance from the top. In a bitmap 100 high, sy = 10 and sh = 30 give 60. A
      // 12-byte header has no height at offset 8, so sy is then kept as read.
      if (rec.I32(rec.U32(48) + 8) > 0 && rec.U32(rec.U32(48)) != 12) sy = bmp->Height() - sy - sh;
      // SETDIBITSTODEVICE has neither a destination size nor a raster operation field, so it takes
      // the source size and a fixed operation.
      p.Image(bmp, sx, sy, sw, sh, i32(24), i32(28), dw, dh, type == 81 ? rec.U32(68) : 0x00CC0020);
      break;
    }
    case 83: case 84: {                                               // EXTTEXTOUTA, EXTTEXTOUTW
      double x = i32(36), y = i32(40);
      std::uint32_t count = rec.U32(44), offset = rec.U32(48), options = rec.U32(52);
      MetaRect rect{i32(56), i32(60), i32(64), i32(68)};
      std::string text;
      if (type == 84) {
        // Wide text counts 16-bit units, two bytes each; the narrow form below counts bytes.
        if (count > rec.Size() / 2) rec.Fail();
        text = Utf16ToUtf8(rec, offset, count);
      } else {
        text = AnsiToUtf8(rec.Bytes(offset, count), count);
      }
      p.Text(x, y, std::move(text), options, rect);
      break;
    }
    default: break;  // everything else is not drawn
  }
}

}  // namespace

// The length test comes first so that the reads, which reach byte 43, stay inside a short file.
bool IsEmf(const ByteReader& r) {
  return r.Has(0, 44) && r.U32(0) == 1 && r.U32(40) == kEmfSignature;
}

MetaDrawing ReadEmf(const ByteReader& r) {
  int width = 0, height = 0;
  std::uint32_t headerSize = r.U32(4);
  // The fixed header fields read below end at byte 88, so a shorter header is refused.
  if (headerSize < 88 || headerSize % 4 != 0 || !r.Has(0, headerSize)) r.Fail();
  ByteReader h = r.Sub(0, headerSize);
  double frameL = h.I32(24), frameT = h.I32(28), frameR = h.I32(32), frameB = h.I32(36);
  double devX = h.I32(72), devY = h.I32(76), mmX = h.I32(80), mmY = h.I32(84);
  // A longer header also gives the device size in micrometres, finer than whole millimetres:
  // 320500 becomes 320.5 mm.
  if (headerSize >= 108 && h.I32(100) > 0 && h.I32(104) > 0) mmX = h.I32(100) / 1000.0, mmY = h.I32(104) / 1000.0;

  Player p;
  // If a size is zero or negative, the Player keeps the pixel densities it started with.
  if (devX > 0 && devY > 0 && mmX > 0 && mmY > 0) p.pxPerMmX = devX / mmX, p.pxPerMmY = devY / mmY;
  if (frameR > frameL && frameB > frameT) {
    // The frame is in units of 0.01 mm, 2540 to the inch; at 96 dpi a frame 5080 wide would give
    // 192 pixels.
    width = int(std::lround((frameR - frameL) * kScreenDpi / 2540));
    height = int(std::lround((frameB - frameT) * kScreenDpi / 2540));
    // The frame, in reference-device pixels, is what fills the picture.
    double fl = frameL / 100 * p.pxPerMmX, ft = frameT / 100 * p.pxPerMmY;
    double fw = (frameR - frameL) / 100 * p.pxPerMmX, fh = (frameB - frameT) / 100 * p.pxPerMmY;
    // Scales the frame to the picture and moves its corner to the origin: with fl = 100, fw = 400
    // and width = 200, device x 100 maps to 0 and 500 to 200.
    if (width > 0 && height > 0)
      p.devToPic = {width / fw, 0, 0, height / fh, -fl * width / fw, -ft * height / fh};
  } else {
    // No frame: the bounds, in device pixels, inclusive. Their span may pass the int range.
    double bl = h.I32(8), bt = h.I32(12), br = h.I32(16), bb = h.I32(20);
    double w = br - bl + 1, ht = bb - bt + 1;
    // The check must precede the casts, because converting a double outside the int range is
    // undefined.
    CheckFrame(w, ht);
    width = int(w);
    height = int(ht);
    p.devToPic = {1, 0, 0, 1, -bl, -bt};
  }
  CheckFrame(width, height);
  p.SetPicture(width, height);

  ObjectTable objects;
  std::size_t pos = headerSize;
  while (pos < r.Size()) {
    std::uint32_t type = r.U32(pos), size = r.U32(pos + 4);
    // A size of at least 8 makes pos advance on every round, and comparing with the bytes left
    // avoids an overflowing sum.
    if (size < 8 || size % 4 != 0 || size > r.Size() - pos) r.Fail();
    // Anything after this record is ignored. A file may also do without it if its last record
    // stops exactly at the end.
    if (type == 14) break;  // EOF
    if (type == 1) r.Fail();  // a second header
    PlayEmfRecord(type, r.Sub(pos, size), p, objects);
    pos += size;
  }
  return {width, height, std::move(p.ops)};
}

}  // namespace qx::meta
