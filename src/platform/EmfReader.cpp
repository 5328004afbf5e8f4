/*
 * Turns an enhanced metafile into a picture size and a list of drawing operations. ReadEmf checks
 * the header, works out the size and the transform from device pixels to picture pixels, then
 * hands the records in file order to PlayEmfRecord, which reads fields at fixed offsets and passes
 * them to a Player. The Player holds the drawing state and gathers the operations, while an
 * ObjectTable keeps pens, brushes and fonts under the handles the records use. Both live for the
 * whole file, because a record depends on the state left by those before it.
 */
#include "platform/EmfReader.h"

#include <cmath>
#include <string>

#include "platform/MetafilePlayer.h"
#include "platform/TextCodec.h"

namespace qx::meta {

namespace {

constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"

std::string Utf16ToUtf8(const ByteReader& r, std::size_t at, std::size_t count) {
  return Utf16LeToUtf8(r.Bytes(at, count * 2), count);
}

// Reads count points stored as pairs of 16-bit (4 bytes a point) or 32-bit (8 bytes) signed
// integers, starting at byte at of the record.
std::vector<MetaPoint> EmfPoints(const ByteReader& rec, std::size_t at, std::size_t count, bool small) {
  std::size_t size = small ? 4 : 8;
  // Bounding the count by division keeps count * size from wrapping where size_t is 32 bits; the
  // exact range is then checked before the vector is allocated, so a huge count in a damaged file
  // asks for no memory.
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
  // The rectangles follow a 32-byte header that has their count at offset 8; each takes 16 bytes,
  // so the third (i = 2) starts at 64.
  ByteReader rgn = rec.Sub(at, size);
  std::uint32_t count = rgn.U32(8);
  if (count > rgn.Size() / 16) rgn.Fail();
  std::vector<MetaRect> rects;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::size_t a = 32 + 16 * std::size_t(i);
    rects.push_back({double(rgn.I32(a)), double(rgn.I32(a + 4)), double(rgn.I32(a + 8)), double(rgn.I32(a + 12))});
  }
  return rects;
}

// A bitmap referred to by offsets in the record; null when absent or undecodable.
std::shared_ptr<const Bitmap> EmfBitmap(const ByteReader& rec, std::size_t offBmi, std::size_t cbBmi,
                                        std::size_t offBits, std::size_t cbBits, Player& p) {
  // Zero header bytes mean that the record carries no bitmap, so the other offsets are not looked
  // at.
  if (cbBmi == 0) return nullptr;
  return DecodeDib(rec.Sub(offBmi, cbBmi), rec.Sub(offBits, cbBits), p.imageBudget);
}

// Draws one record or applies it to the state. Offsets count from the start of the record, whose
// type and size take the first 8 bytes, so parameters start at 8, or at 24 where a bounding
// rectangle, which is not read, comes first.
void PlayEmfRecord(std::uint32_t type, const ByteReader& rec, Player& p, ObjectTable& objects) {
  auto i32 = [&rec](std::size_t at) { return double(rec.I32(at)); };
  switch (type) {
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
    case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16: case EMR_POLYLINETO16: {
      // The 16-bit record types are numbered after all the 32-bit ones, so one comparison tells
      // the point size.
      const bool small = type >= EMR_POLYBEZIER16;
      std::vector<MetaPoint> pts = EmfPoints(rec, 28, rec.U32(24), small);
      switch (type) {
        case EMR_POLYBEZIER: case EMR_POLYBEZIER16: p.PolyBezier(pts, false); break;
        case EMR_POLYGON: case EMR_POLYGON16: p.Polygon({pts}); break;
        case EMR_POLYLINE: case EMR_POLYLINE16: p.Polyline(pts); break;
        case EMR_POLYBEZIERTO: case EMR_POLYBEZIERTO16: p.PolyBezier(pts, true); break;
        default: p.PolylineTo(pts); break;
      }
      break;
    }
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16: {
      const bool small = type >= EMR_POLYPOLYLINE16;
      std::uint32_t n = rec.U32(24), total = rec.U32(28);
      if (n > rec.Size() / 4) rec.Fail();
      // The n point counts start at 32 and the points of all the polygons follow them in one run:
      // with n = 2 they start at 40.
      std::size_t at = 32 + 4 * std::size_t(n);
      std::vector<MetaPoint> all = EmfPoints(rec, at, total, small);
      std::vector<std::vector<MetaPoint>> polys;
      std::size_t used = 0;
      for (std::uint32_t i = 0; i < n; ++i) {
        std::size_t count = rec.U32(32 + 4 * std::size_t(i));
        // used never passes all.size(), so the subtraction cannot wrap, and a polygon that claims
        // more points than are left fails here before its iterators are formed.
        if (count > all.size() - used) rec.Fail();
        polys.emplace_back(all.begin() + std::ptrdiff_t(used), all.begin() + std::ptrdiff_t(used + count));
        used += count;
      }
      if (type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16) p.Polygon(polys);
      else p.PolyPolyline(polys);
      break;
    }
    case EMR_SETWINDOWEXTEX: p.SetWindowExt(i32(8), i32(12)); break;
    case EMR_SETWINDOWORGEX: p.SetWindowOrg(i32(8), i32(12)); break;
    case EMR_SETVIEWPORTEXTEX: p.SetViewportExt(i32(8), i32(12)); break;
    case EMR_SETVIEWPORTORGEX: p.SetViewportOrg(i32(8), i32(12)); break;
    case EMR_SETPIXELV: p.SetPixel(i32(8), i32(12), ColorRef(rec.U32(16))); break;
    case EMR_SETMAPMODE: p.SetMapMode(int(rec.U32(8))); break;
    case EMR_SETBKMODE: p.dc.bkMode = int(rec.U32(8)); break;
    case EMR_SETPOLYFILLMODE: p.dc.polyFill = int(rec.U32(8)); break;
    case EMR_SETTEXTALIGN: p.dc.textAlign = int(rec.U32(8)); break;
    case EMR_SETTEXTCOLOR: p.dc.textColor = ColorRef(rec.U32(8)); break;
    case EMR_SETBKCOLOR: p.dc.bkColor = ColorRef(rec.U32(8)); break;
    case EMR_MOVETOEX: p.MoveTo(i32(8), i32(12)); break;
    case EMR_INTERSECTCLIPRECT: p.IntersectClip(i32(8), i32(12), i32(16), i32(20)); break;
    case EMR_SCALEVIEWPORTEXTEX: p.ScaleViewportExt(i32(8), i32(12), i32(16), i32(20)); break;
    case EMR_SCALEWINDOWEXTEX: p.ScaleWindowExt(i32(8), i32(12), i32(16), i32(20)); break;
    case EMR_SAVEDC: p.Save(); break;
    // Read as signed, because a negative value counts back from the latest save: -1 is the last
    // one.
    case EMR_RESTOREDC: p.Restore(rec.I32(8)); break;
    case EMR_SETWORLDTRANSFORM: p.SetWorld(EmfXform(rec, 8)); break;
    // The mode follows the six 4-byte floats of the matrix: 8 + 24 = 32.
    case EMR_MODIFYWORLDTRANSFORM: p.ModifyWorld(EmfXform(rec, 8), rec.U32(32)); break;
    case EMR_SELECTOBJECT: {
      std::uint32_t ih = rec.U32(8);
      // The top bit marks a stock object, which needs no creating record: 0x80000005 selects stock
      // object 5. Other values are handles in the file's own table.
      if (ih & 0x80000000u) p.SelectStock(ih & 0x7FFFFFFFu);
      else objects.Select(ih, p);
      break;
    }
    case EMR_CREATEPEN: {
      Object o;
      o.Type = Object::Type::Pen;
      // The width is a point of which only x, at 16, is used; that is why the colour comes at 24
      // and not at 20.
      o.pen = MakePen(rec.U32(12), i32(16), ColorRef(rec.U32(24)), false);
      objects.Put(rec.U32(8), o);
      break;
    }
    case EMR_EXTCREATEPEN: {
      Object o;
      o.Type = Object::Type::Pen;
      o.pen = MakePen(rec.U32(28), double(rec.U32(32)), ColorRef(rec.U32(40)), true);
      // An extended pen has a brush style of its own, and a null one makes the pen draw nothing
      // whatever its line style says.
      if (rec.U32(36) == BS_NULL) o.pen.Null = true;
      objects.Put(rec.U32(8), o);
      break;
    }
    case EMR_CREATEBRUSHINDIRECT: {
      Object o;
      o.Type = Object::Type::Brush;
      std::uint32_t style = rec.U32(12);
      o.brush.Color = ColorRef(rec.U32(16));
      o.brush.Null = style == BS_NULL;
      if (style == BS_HATCHED) o.brush.Hatch = HatchOf(rec.U32(20));
      objects.Put(rec.U32(8), o);
      break;
    }
    case EMR_CREATEMONOBRUSH: case EMR_CREATEDIBPATTERNBRUSHPT: {
      Object o;
      o.Type = Object::Type::Brush;
      // Only a tile with usage 0 (colours given as RGB) and a header that is not empty becomes a
      // pattern. Its decoding is deferred; any other brush is stored as null, so that its handle
      // still has an entry.
      if (rec.U32(12) == 0 && rec.U32(20) != 0)
        o.brush.Pattern = DeferDib(rec.Sub(rec.U32(16), rec.U32(20)), rec.Sub(rec.U32(24), rec.U32(28)), p.imageBudget);
      o.brush.Null = !o.brush.Pattern;
      objects.Put(rec.U32(8), o);
      break;
    }
    case EMR_EXTCREATEFONTINDIRECTW: {
      Object o;
      o.Type = Object::Type::Font;
      // The font description starts at 12, after the handle; its face name is a fixed field of 32
      // UTF-16 units at 40.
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
    case EMR_CREATEPALETTE: {
      Object o;
      // The palette's entries are not read; the object only fills the slot of its handle.
      o.Type = Object::Type::Other;
      objects.Put(rec.U32(8), o);
      break;
    }
    case EMR_DELETEOBJECT: objects.Delete(rec.U32(8)); break;
    case EMR_ELLIPSE: p.Ellipse(i32(8), i32(12), i32(16), i32(20)); break;
    case EMR_RECTANGLE: p.Rectangle(i32(8), i32(12), i32(16), i32(20)); break;
    case EMR_ROUNDRECT: p.RoundRect(i32(8), i32(12), i32(16), i32(20), i32(24), i32(28)); break;
    case EMR_ARC: case EMR_CHORD: case EMR_PIE: case EMR_ARCTO: {
      auto kind = type == EMR_ARC ? Player::ArcKind::Arc : type == EMR_CHORD ? Player::ArcKind::Chord
                  : type == EMR_PIE ? Player::ArcKind::Pie : Player::ArcKind::ArcTo;
      // The box comes first, then the two points whose directions from its centre set where the
      // arc starts and ends.
      p.Arc(kind, i32(8), i32(12), i32(16), i32(20), {i32(24), i32(28)}, {i32(32), i32(36)});
      break;
    }
    case EMR_LINETO: p.LineTo(i32(8), i32(12)); break;
    case EMR_SETARCDIRECTION: p.dc.clockwise = rec.U32(8) == 2; break;
    case EMR_BEGINPATH: p.BeginPath(); break;
    case EMR_ENDPATH: p.EndPath(); break;
    case EMR_CLOSEFIGURE: p.CloseFigure(); break;
    case EMR_FILLPATH: p.DrawPath(false, true); break;
    case EMR_STROKEANDFILLPATH: p.DrawPath(true, true); break;
    case EMR_STROKEPATH: p.DrawPath(true, false); break;
    case EMR_SELECTCLIPPATH: p.DiscardPath(); break;
    case EMR_ABORTPATH: p.AbortPath(); break;
    case EMR_FILLRGN: case EMR_PAINTRGN: {
      std::size_t size = rec.U32(24);
      // EMR_FILLRGN has a brush handle at 28, which moves its region data to 32; EMR_PAINTRGN has
      // none and uses the current brush.
      std::vector<MetaRect> rects = RegionRects(rec, type == EMR_FILLRGN ? 32 : 28, size);
      if (type == EMR_PAINTRGN) {
        p.FillRects(rects, p.dc.brush);
      } else {
        Player scratch;  // the brush of the record, looked up without selecting it
        // Set before the lookup, so that a handle that supplies no brush leaves a null one instead
        // of the Player's initial brush.
        scratch.dc.brush.Null = true;
        objects.Select(rec.U32(28), scratch);
        p.FillRects(rects, scratch.dc.brush);
      }
      break;
    }
    case EMR_EXTSELECTCLIPRGN: {
      std::size_t size = rec.U32(8);
      int mode = int(rec.U32(12));
      std::optional<MetaRect> box;
      // Only the region's bounding rectangle, at 16 in its header, is used. Data too short for
      // that header leaves box empty, as when a record carries no region at all.
      if (size >= 32) {
        ByteReader rgn = rec.Sub(16, size);
        box = Normalised(rgn.I32(16), rgn.I32(20), rgn.I32(24), rgn.I32(28));
      }
      p.SelectClipRegion(mode, box);
      break;
    }
    case EMR_BITBLT: case EMR_STRETCHBLT: {
      double dx = i32(24), dy = i32(28), dw = i32(32), dh = i32(36);
      std::uint32_t rop = rec.U32(40);
      std::uint32_t cbBmi = rec.U32(88);
      // Without a source bitmap the raster operation has only the brush and the destination to
      // work on.
      if (cbBmi == 0) {
        p.PatternBlit(dx, dy, dw, dh, rop);
        break;
      }
      auto bmp = EmfBitmap(rec, rec.U32(84), cbBmi, rec.U32(92), rec.U32(96), p);
      // Only EMR_STRETCHBLT stores a source size; EMR_BITBLT copies at the size of the
      // destination.
      double sw = type == EMR_STRETCHBLT ? i32(100) : dw, sh = type == EMR_STRETCHBLT ? i32(104) : dh;
      p.Image(bmp, i32(44), i32(48), sw, sh, dx, dy, dw, dh, rop);
      break;
    }
    case EMR_SETDIBITSTODEVICE: case EMR_STRETCHDIBITS: {
      if (rec.U32(64) != 0) break;  // palette-index colours
      auto bmp = EmfBitmap(rec, rec.U32(48), rec.U32(52), rec.U32(56), rec.U32(60), p);
      if (!bmp) break;
      double sx = i32(32), sy = i32(36), sw = i32(40), sh = i32(44);
      // EMR_SETDIBITSTODEVICE does not stretch, so the source size is also the destination size.
      // The fields from 68 on mean something else in that record, which is why its raster
      // operation is fixed to SRCCOPY below.
      double dw = type == EMR_STRETCHDIBITS ? i32(72) : sw, dh = type == EMR_STRETCHDIBITS ? i32(76) : sh;
      // A positive height means rows stored bottom first, with the source y counted from the
      // bottom, so it is turned into a distance from the top: height 100, sy 10 and sh 20 give 70.
      if (rec.I32(rec.U32(48) + 8) > 0 && rec.U32(rec.U32(48)) != 12) sy = bmp->Height() - sy - sh;
      p.Image(bmp, sx, sy, sw, sh, i32(24), i32(28), dw, dh, type == EMR_STRETCHDIBITS ? rec.U32(68) : std::uint32_t(SRCCOPY));
      break;
    }
    case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW: {
      double x = i32(36), y = i32(40);
      std::uint32_t count = rec.U32(44), offset = rec.U32(48), options = rec.U32(52);
      MetaRect rect{i32(56), i32(60), i32(64), i32(68)};
      std::string text;
      if (type == EMR_EXTTEXTOUTW) {
        // Checked first so that doubling the count for its byte length cannot wrap.
        if (count > rec.Size() / 2) rec.Fail();
        text = Utf16ToUtf8(rec, offset, count);
      } else {
        text = Windows1252ToUtf8(rec.Bytes(offset, count), count);
      }
      p.Text(x, y, std::move(text), options, rect);
      break;
    }
    default: break;  // everything else is not drawn
  }
}

}  // namespace

// Needs 44 bytes: the first record must be of type 1, the header, and have the signature at offset
// 40.
bool IsEmf(const ByteReader& r) {
  return r.Has(0, 44) && r.U32(0) == 1 && r.U32(40) == kEmfSignature;
}

MetaDrawing ReadEmf(const ByteReader& r) {
  int width = 0, height = 0;
  std::uint32_t headerSize = r.U32(4);
  // 88 bytes is the smallest header and covers every field read without a further check below.
  if (headerSize < 88 || headerSize % 4 != 0 || !r.Has(0, headerSize)) r.Fail();
  ByteReader h = r.Sub(0, headerSize);
  double frameL = h.I32(24), frameT = h.I32(28), frameR = h.I32(32), frameB = h.I32(36);
  double devX = h.I32(72), devY = h.I32(76), mmX = h.I32(80), mmY = h.I32(84);
  // Longer headers also give the device size in micrometres, which is finer than whole
  // millimetres: 320500 becomes 320.5.
  if (headerSize >= 108 && h.I32(100) > 0 && h.I32(104) > 0) mmX = h.I32(100) / 1000.0, mmY = h.I32(104) / 1000.0;

  Player p;
  if (devX > 0 && devY > 0 && mmX > 0 && mmY > 0) p.pxPerMmX = devX / mmX, p.pxPerMmY = devY / mmY;
  if (frameR > frameL && frameB > frameT) {
    // The frame is in hundredths of a millimetre, 2540 to the inch, so a frame 2540 wide becomes
    // kScreenDpi pixels wide.
    width = int(std::lround((frameR - frameL) * kScreenDpi / 2540));
    height = int(std::lround((frameB - frameT) * kScreenDpi / 2540));
    // The frame, in reference-device pixels, is what fills the picture.
    double fl = frameL / 100 * p.pxPerMmX, ft = frameT / 100 * p.pxPerMmY;
    double fw = (frameR - frameL) / 100 * p.pxPerMmX, fh = (frameB - frameT) / 100 * p.pxPerMmY;
    // Maps the frame's left edge to 0 and its right edge to width: with fl = 10, fw = 200 and
    // width = 100, x = 10 gives 5 - 5 = 0 and x = 210 gives 105 - 5 = 100.
    if (width > 0 && height > 0)
      p.devToPic = {width / fw, 0, 0, height / fh, -fl * width / fw, -ft * height / fh};
  } else {
    // No frame: the bounds, in device pixels, inclusive. Their span may pass the int range.
    double bl = h.I32(8), bt = h.I32(12), br = h.I32(16), bb = h.I32(20);
    // Both edges belong to the picture, hence the + 1: bounds 0 to 99 are 100 pixels wide.
    double w = br - bl + 1, ht = bb - bt + 1;
    // Must come before the conversions to int, which are undefined for a double outside the int
    // range.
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
    // A size of at least 8 makes each turn move forward, and one within the remaining bytes keeps
    // pos from passing the end, so the subtraction cannot wrap.
    if (size < 8 || size % 4 != 0 || size > r.Size() - pos) r.Fail();
    // Bytes after this record are ignored; a file that simply ends after a whole record is
    // accepted too.
    if (type == EMR_EOF) break;
    if (type == EMR_HEADER) r.Fail();  // a second header
    PlayEmfRecord(type, r.Sub(pos, size), p, objects);
    pos += size;
  }
  return {width, height, std::move(p.ops)};
}

}  // namespace qx::meta
