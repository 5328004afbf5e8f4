/*
 * Checks how metafiles are read, using fixture files and small EMF and WMF files assembled in
 * memory by EmfBuilder and WmfBuilder. Most tests build or read the bytes, pass them through Load
 * and compare the resulting list of drawing operations: their order, path boxes, brushes, pens,
 * images, text and clips, in picture pixels. ErrorOf turns a refused file into its message, so
 * limits and damage can be checked as plain strings. The last tests cover saving, cloning, drawing
 * and use inside a Picture. The installed renderer and the registered file formats outlive a
 * single test, so the renderer is set back to null after use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "MetaBuilder.h"
#include "platform/Canvas.h"
#include "platform/Exceptions.h"
#include "platform/Metafile.h"
#include "platform/Picture.h"
#include "platform/Stream.h"

using namespace qx;
using namespace qxtest;

namespace {

// Reads the bytes through a memory stream, the same entry point that other callers use. A refused
// file leaves here as an exception, so a test that does not expect one fails at once.
Metafile Load(const std::vector<std::uint8_t>& bytes) {
  MemoryStream s(bytes);
  Metafile m;
  m.LoadFromStream(s);
  return m;
}

// A fixture that cannot be opened yields an empty byte vector, which the loader refuses like any
// empty file. A wrong fixture folder therefore shows up as an EInvalidGraphic, not as a file
// error.
Metafile LoadFixture(const std::string& name) { return Load(ReadFixture(name)); }

// Grows a box around the stored points of the path. It looks at the points alone, not at the
// curves between them, and takes no account of pen width.
MetaRect BoxOf(const MetaPath& p) {
  // The box starts inside out, so the first point sets all four sides. A path without points keeps
  // these huge values and fails the comparison in ExpectBox.
  MetaRect r{1e9, 1e9, -1e9, -1e9};
  for (const MetaPoint& q : p.Points)
    r = {std::min(r.Left, q.X), std::min(r.Top, q.Y), std::max(r.Right, q.X), std::max(r.Bottom, q.Y)};
  return r;
}

// Compares side by side and carries on after a mismatch, so one run reports each wrong side under
// the label in what. A tolerance of 0 asks for exact equality.
void ExpectBox(const MetaRect& got, const MetaRect& want, double tolerance, const std::string& what) {
  EXPECT_NEAR(got.Left, want.Left, tolerance) << what;
  EXPECT_NEAR(got.Top, want.Top, tolerance) << what;
  EXPECT_NEAR(got.Right, want.Right, tolerance) << what;
  EXPECT_NEAR(got.Bottom, want.Bottom, tolerance) << what;
}

// Gives the message of a refused file, or the fixed text "(loaded)" when the file is accepted, so
// both outcomes can be compared with EXPECT_EQ. Only EInvalidGraphic is caught: another kind of
// exception escapes and fails the test.
std::string ErrorOf(const std::vector<std::uint8_t>& bytes) {
  try {
    Load(bytes);
  } catch (const EInvalidGraphic& e) {
    return e.Message();
  }
  return "(loaded)";
}

// A red solid brush selected at slot 1 and a null pen, as most cases want.
EmfBuilder RedFill(int w = 48, int h = 24) {
  // Colours in these records hold red in the lowest byte, so 0x0000FF is red. The high bit in
  // 0x80000008 marks a stock object, here the null pen; without it each shape would also carry the
  // default pen.
  EmfBuilder b(w, h);
  b.Brush(1, 0, 0x0000FF).Select(1).Select(0x80000008);
  return b;
}

}  // namespace

// The sizes are physical sizes turned into pixels at 96 per inch and rounded. For shapes.emf, 32
// mm * 96 / 25.4 = 120.9 gives 121 and 22 mm gives 83.1, so 83. For shapes.wmf, 1500 / 1200 * 96 =
// 120 and 1000 / 1200 * 96 = 80.
TEST(Metafile, SizeComesFromThePlaceableHeaderTheFrameOrTheWindow) {
  struct Case {
    const char* file;
    Metafile::Kind kind;
    int width, height;
  } cases[] = {
      {"shapes.emf", Metafile::Kind::Emf, 121, 83},  // the frame Inkscape states (32 x 22 mm)
      {"shapes.wmf", Metafile::Kind::Wmf, 120, 80},  // 1500 x 1000 units at 1200 per inch
      {"picture.emf", Metafile::Kind::Emf, 102, 60},
      {"picture.wmf", Metafile::Kind::Wmf, 100, 60},
      {"text.emf", Metafile::Kind::Emf, 102, 42},
      {"text.wmf", Metafile::Kind::Wmf, 100, 40},
      {"plain-window.wmf", Metafile::Kind::Wmf, 40, 30},  // no placeable header: its window
      {"plain-extent.wmf", Metafile::Kind::Wmf, 40, 40},  // nothing stated: what it draws
  };
  for (const Case& c : cases) {
    Metafile m = LoadFixture(c.file);
    EXPECT_EQ(m.GetKind(), c.kind) << c.file;
    EXPECT_EQ(m.Width(), c.width) << c.file;
    EXPECT_EQ(m.Height(), c.height) << c.file;
  }
  // The builder writes a frame of 96 * 635 / 24 = 2540 hundredths of a millimetre, which is one
  // inch and so 96 pixels.
  EXPECT_EQ(Load(EmfBuilder(96, 48).Finish()).Width(), 96);
  // With 1440 units per inch the box is 1 by 0.5 inch, so 96 by 48 pixels.
  Metafile placeable = Load(WmfBuilder().Placeable(0, 0, 1440, 720, 1440).Finish());
  EXPECT_EQ(placeable.Width(), 96);
  EXPECT_EQ(placeable.Height(), 48);
}

TEST(Metafile, InkscapeShapesGiveTheSameDrawingFromWmfAndEmf) {
  // shapes.svg: white page 120 x 80, red rectangle, blue ellipse, green 4-wide polyline,
  // yellow triangle with a black 2-wide outline.
  struct Shape {
    // An empty value means that the operation must have no brush or no pen at all, not that the
    // colour is left unchecked.
    std::optional<TColor> brush, pen;
    double penWidth;
    MetaRect box;
  } shapes[] = {
      {clWhite, std::nullopt, 0, {0, 0, 120, 80}},
      {RGB(255, 0, 0), std::nullopt, 0, {10, 10, 50, 40}},
      {RGB(0, 0, 255), std::nullopt, 0, {65, 10, 105, 40}},
      {std::nullopt, RGB(0, 255, 0), 4, {10, 60, 60, 75}},
      {RGB(255, 255, 0), clBlack, 2, {80, 50, 110, 75}},
  };
  for (const char* file : {"shapes.emf", "shapes.wmf"}) {
    Metafile m = LoadFixture(file);
    // The number of operations is asserted first because the loop below indexes Ops() by the
    // position in shapes. The order matters too, as later shapes paint over earlier ones.
    ASSERT_EQ(m.Ops().size(), std::size(shapes)) << file;
    for (std::size_t i = 0; i < std::size(shapes); ++i) {
      const MetaOp& op = m.Ops()[i];
      std::string what = std::string(file) + " shape " + std::to_string(i);
      ASSERT_EQ(op.Kind, MetaOp::OpKind::Shape) << what;
      // Both sides must agree on having a brush before the colour is compared; otherwise the
      // expected value could be read from an empty optional. The pen is handled the same way.
      ASSERT_EQ(op.Brush.has_value(), shapes[i].brush.has_value()) << what;
      if (op.Brush) {
        EXPECT_EQ(op.Brush->Color, *shapes[i].brush) << what;
      }
      ASSERT_EQ(op.Pen.has_value(), shapes[i].pen.has_value()) << what;
      if (op.Pen) {
        EXPECT_EQ(op.Pen->Color, *shapes[i].pen) << what;
        EXPECT_NEAR(op.Pen->Width, shapes[i].penWidth, 0.05) << what;
      }
      // The files store coordinates in their own units and not in picture pixels, so the boxes are
      // compared within a quarter of a pixel.
      ExpectBox(BoxOf(op.Path), shapes[i].box, 0.25, what);
    }
  }
}

TEST(Metafile, InkscapeImageAndTextRecordsAreRead) {
  // picture.svg: a 4 x 2 image stretched to 40 x 20 at (50, 10).
  const std::uint32_t colours[8] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0),
                                    RGB(0, 255, 255), RGB(255, 0, 255), RGB(0, 0, 0), RGB(255, 255, 255)};
  for (const char* file : {"picture.emf", "picture.wmf"}) {
    Metafile m = LoadFixture(file);
    // The image is searched for by kind, since the file may yield other operations before it.
    auto it = std::find_if(m.Ops().begin(), m.Ops().end(), [](const MetaOp& o) { return o.Kind == MetaOp::OpKind::Image; });
    ASSERT_NE(it, m.Ops().end()) << file;
    const MetaImage& img = it->Image;
    ASSERT_EQ(img.Pixels->Width(), 4) << file;
    ASSERT_EQ(img.Pixels->Height(), 2) << file;
    // The expected colours run row by row from the top: i = 5 is pixel (1, 1), in the second row.
    // This also catches a reader that leaves the rows upside down.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(img.Pixels->Pixel(i % 4, i / 4), colours[i]) << file << " pixel " << i;
    ExpectBox({img.Source.Left, img.Source.Top, img.Source.Right, img.Source.Bottom}, {0, 0, 4, 2}, 0, file);
    // Dest holds three corners: top left, top right and bottom left. The right side of the box is
    // therefore taken from Dest[1] and the bottom from Dest[2].
    ExpectBox({img.Dest[0].X, img.Dest[0].Y, img.Dest[1].X, img.Dest[2].Y}, {50, 10, 90, 30}, 0.3, file);
    EXPECT_EQ(img.Rop, MetaRop::Copy);
  }
  // text.svg: "HH" in bold red DejaVu Sans of 28 pixels, its baseline at (4, 30).
  for (const char* file : {"text.emf", "text.wmf"}) {
    Metafile m = LoadFixture(file);
    auto it = std::find_if(m.Ops().begin(), m.Ops().end(), [](const MetaOp& o) { return o.Kind == MetaOp::OpKind::Text; });
    ASSERT_NE(it, m.Ops().end()) << file;
    const MetaText& t = it->Text;
    EXPECT_EQ(t.Text, "HH") << file;
    EXPECT_EQ(t.Family, "DejaVu Sans") << file;
    EXPECT_EQ(t.Color, RGB(255, 0, 0)) << file;
    EXPECT_GE(t.Weight, 700) << file;
    EXPECT_NEAR(t.Height, 28, 0.5) << file;
    // False means that Height measures the characters and not the whole cell. The font test
    // further down shows that the sign of the height in the file decides this.
    EXPECT_FALSE(t.CellHeight) << file;
    EXPECT_EQ(t.Vertical, MetaText::VAlign::Baseline) << file;
    EXPECT_EQ(t.Horizontal, MetaText::HAlign::Left) << file;
    EXPECT_NEAR(t.Origin.X, 4, 0.5) << file;
    EXPECT_NEAR(t.Origin.Y, 30, 0.5) << file;
    EXPECT_NEAR(t.Angle, 0, 1e-9) << file;
  }
}

// Each case changes the mapping and then draws the same rectangle. Anisotropic scales by 50/100
// across and 200/100 down, so 10 becomes 5 and 20; isotropic uses the smaller factor, 0.5, for
// both. Multiplying the window width 10 by 2/1 halves x. With a scale of 2, mode 2 moves first,
// (10 + 5) * 2 = 30, while mode 3 moves last, 10 * 2 + 5 = 25.
TEST(Metafile, MappingModesWindowViewportAndWorldTransformPlaceTheDrawing) {
  struct Case {
    const char* name;
    // Appends the records that set up the mapping. They must come before the rectangle, since a
    // record affects only what is drawn after it.
    std::function<void(EmfBuilder&)> setup;
    MetaRect box;  // where RECTANGLE(10, 10, 20, 20) lands
  } cases[] = {
      {"default", [](EmfBuilder&) {}, {10, 10, 20, 20}},
      {"window origin", [](EmfBuilder& b) { b.Point(10, 5, 5); }, {5, 5, 15, 15}},
      {"viewport origin", [](EmfBuilder& b) { b.Point(12, 2, 3); }, {12, 13, 22, 23}},
      {"anisotropic",
       [](EmfBuilder& b) { b.Value(17, 8).Point(9, 100, 100).Point(11, 50, 200); }, {5, 20, 10, 40}},
      {"isotropic keeps the aspect",
       [](EmfBuilder& b) { b.Value(17, 7).Point(9, 100, 100).Point(11, 50, 200); }, {5, 5, 10, 10}},
      {"extents ignored in MM_TEXT", [](EmfBuilder& b) { b.Point(9, 100, 100).Point(11, 50, 200); }, {10, 10, 20, 20}},
      {"scaled window extent",
       [](EmfBuilder& b) { b.Value(17, 8).Point(9, 10, 10).Point(11, 10, 10).Record(32, Bytes().I32(2).I32(1).I32(1).I32(1)); },
       {5, 10, 10, 20}},
      {"himetric, y up",
       [](EmfBuilder& b) { b.Value(17, 3).Point(12, 0, 24); }, {10 * 96 / 2540.0, 24 - 20 * 96 / 2540.0, 20 * 96 / 2540.0, 24 - 10 * 96 / 2540.0}},
      {"world scale", [](EmfBuilder& b) { b.Xform(35, 2, 0, 0, 2, 0, 0); }, {20, 20, 40, 40}},
      {"world translate applied before the scale",
       [](EmfBuilder& b) { b.Xform(35, 2, 0, 0, 2, 0, 0).Xform(36, 1, 0, 0, 1, 5, 0, 2); }, {30, 20, 50, 40}},
      {"world translate applied after the scale",
       [](EmfBuilder& b) { b.Xform(35, 2, 0, 0, 2, 0, 0).Xform(36, 1, 0, 0, 1, 5, 0, 3); }, {25, 20, 45, 40}},
      {"world reset", [](EmfBuilder& b) { b.Xform(35, 2, 0, 0, 2, 0, 0).Xform(36, 0, 0, 0, 0, 0, 0, 1); }, {10, 10, 20, 20}},
      {"restored state", [](EmfBuilder& b) { b.Simple(33).Point(10, 5, 5).Value(34, std::uint32_t(-1)); }, {10, 10, 20, 20}},
      {"restore past the first save is ignored",
       [](EmfBuilder& b) { b.Point(10, 5, 5).Value(34, std::uint32_t(-3)); }, {5, 5, 15, 15}},
  };
  for (const Case& c : cases) {
    // A fresh builder for each case keeps the mapping of one case out of the next. The null pen
    // leaves one operation with nothing but the filled rectangle.
    EmfBuilder b = RedFill();
    c.setup(b);
    b.Rectangle(10, 10, 20, 20);
    Metafile m = Load(b.Finish());
    ASSERT_EQ(m.Ops().size(), 1u) << c.name;
    ExpectBox(BoxOf(m.Ops()[0].Path), c.box, 1e-4, c.name);
  }
}

TEST(Metafile, WmfWindowIsMappedOntoThePicture) {
  // Placeable 96 x 48 pixels (1440 x 720 twips): the window defaults to the bounding box,
  // and a window record of the file replaces it.
  auto rect = [](WmfBuilder& w) {
    // WMF parameters are stored last first, so {360, 720, 0, 0} is bottom, right, top, left. The
    // brush must be created before slot 0 can be selected.
    w.Record(0x02FC, {0, 0xFF, 0, 0}).Record(0x012D, {0}).Record(0x041B, {360, 720, 0, 0});
  };
  WmfBuilder a;
  a.Placeable(0, 0, 1440, 720, 1440);
  rect(a);
  // 1440 units per inch at 96 pixels per inch is 15 units a pixel, so 720 by 360 units become 48
  // by 24 pixels.
  ExpectBox(BoxOf(Load(a.Finish()).Ops().at(0).Path), {0, 0, 48, 24}, 1e-9, "bounding box");

  WmfBuilder b;
  // Here too y comes before x: the window is 2880 wide and 360 high and starts at x = -720. The
  // left side lands at (0 + 720) / 2880 * 96 = 24 and the right side at 1440 / 2880 * 96 = 48,
  // while 360 units of height fill all 48 pixels.
  b.Placeable(0, 0, 1440, 720, 1440).Record(0x020C, {360, 2880}).Record(0x020B, {0, -720});
  rect(b);
  ExpectBox(BoxOf(Load(b.Finish()).Ops().at(0).Path), {24, 0, 48, 48}, 1e-9, "window records");

  // Viewport and map-mode records are for the writer's device: the picture is the viewport.
  WmfBuilder c;
  c.Placeable(0, 0, 1440, 720, 1440).Record(0x0103, {1}).Record(0x020E, {10, 10}).Record(0x020D, {5, 5});
  rect(c);
  ExpectBox(BoxOf(Load(c.Finish()).Ops().at(0).Path), {0, 0, 48, 24}, 1e-9, "viewport ignored");
}

TEST(Metafile, ObjectsAreSelectedFromTheTableAndStock) {
  // EMF: a deleted or unknown object leaves the selection as it was; stock objects.
  EmfBuilder b;
  b.Brush(1, 0, 0x0000FF).Select(1).Pen(2, 0, 3, 0x00FF00).Select(2).Rectangle(0, 0, 5, 5);
  // The brush is deleted while it is selected, and drawing goes on with it. Slot 1 is then empty
  // and slot 77 was never filled, so neither selection changes anything.
  b.Delete(1).Select(1).Select(77).Rectangle(0, 0, 5, 5);
  b.Select(0x80000005).Rectangle(0, 0, 5, 5);  // NULL_BRUSH
  b.Select(0x80000008).Rectangle(0, 0, 5, 5);  // NULL_PEN too: nothing at all is drawn
  b.Select(0x80000002).Rectangle(0, 0, 5, 5);  // GRAY_BRUSH
  // Style 2 is a hatched brush and 4 picks the cross pattern. Blue sits in the third byte of the
  // colour.
  b.Brush(3, 2, 0xFF0000, 4).Select(3).Rectangle(0, 0, 5, 5);  // blue cross hatch
  Metafile m = Load(b.Finish());
  // Six rectangles give five operations, because the one with neither brush nor pen is dropped.
  // From there on the index runs one behind: Ops()[3] is the gray one, which still has the null
  // pen.
  ASSERT_EQ(m.Ops().size(), 5u);
  EXPECT_EQ(m.Ops()[0].Brush->Color, RGB(255, 0, 0));
  EXPECT_EQ(m.Ops()[0].Pen->Color, RGB(0, 255, 0));
  EXPECT_DOUBLE_EQ(m.Ops()[0].Pen->Width, 3);
  EXPECT_EQ(m.Ops()[1].Brush->Color, RGB(255, 0, 0));
  EXPECT_FALSE(m.Ops()[2].Brush.has_value());
  EXPECT_TRUE(m.Ops()[2].Pen.has_value());
  EXPECT_EQ(m.Ops()[3].Brush->Color, clGray);
  EXPECT_FALSE(m.Ops()[3].Pen.has_value());
  EXPECT_EQ(m.Ops()[4].Brush->Hatch, MetaHatch::Cross);
  EXPECT_EQ(m.Ops()[4].Brush->Color, RGB(0, 0, 255));
  EXPECT_TRUE(m.Ops()[4].Brush->OpaqueBackground);  // the default background mode is opaque

  // WMF: a new object takes the lowest free slot.
  WmfBuilder w;
  // A colour takes two 16-bit words in a WMF record, the low word first, and Color splits it that
  // way. The record names no slot; the reader assigns one.
  auto brush = [&w](std::uint32_t colorref) {
    std::vector<int> c = WmfBuilder::Color(colorref);
    w.Record(0x02FC, {0, c[0], c[1], 0});
  };
  brush(0x0000FF);                       // slot 0: red
  brush(0x00FF00);                       // slot 1: green
  w.Record(0x01F0, {0});                 // delete slot 0
  brush(0xFF0000);                       // slot 0 again: blue
  w.Record(0x012D, {0}).Record(0x041B, {10, 10, 0, 0});
  w.Record(0x012D, {1}).Record(0x041B, {10, 10, 0, 0});
  w.Record(0x012D, {9}).Record(0x041B, {10, 10, 0, 0});  // no such object: selection kept
  Metafile mw = Load(w.Finish());
  ASSERT_EQ(mw.Ops().size(), 3u);
  // The first rectangle is blue only if the third brush went into the freed slot 0. Had it been
  // appended as slot 2, slot 0 would be empty and this colour would differ.
  EXPECT_EQ(mw.Ops()[0].Brush->Color, RGB(0, 0, 255));
  EXPECT_EQ(mw.Ops()[1].Brush->Color, RGB(0, 255, 0));
  EXPECT_EQ(mw.Ops()[2].Brush->Color, RGB(0, 255, 0));
}

TEST(Metafile, PathBracketCollectsFiguresUntilFilledOrStroked) {
  EmfBuilder b = RedFill();
  // RedFill leaves the null pen selected, so a real one is needed here for stroking to produce
  // anything.
  b.Pen(2, 0, 1, 0).Select(2);
  // Record 59 opens the path and 60 ends it. In between, the lines and the rectangle only add
  // figures; nothing is drawn until a later record fills or strokes the path.
  b.Simple(59).Point(27, 0, 0).Point(54, 10, 0).Point(54, 10, 10).Simple(61);  // figure 1, closed
  b.Rectangle(20, 0, 30, 10);                                                  // figure 2
  b.Simple(60);
  // Each copy holds the same finished path and gets its own last records, so the four outcomes
  // differ only in how the path is used.
  EmfBuilder fill = b, stroke = b, both = b, aborted = b;
  fill.Record(62, Bytes().I32(0).I32(0).I32(-1).I32(-1));
  stroke.Record(64, Bytes().I32(0).I32(0).I32(-1).I32(-1));
  both.Record(63, Bytes().I32(0).I32(0).I32(-1).I32(-1));
  // Record 68 throws the path away, so the fill that follows has nothing to paint and the file
  // yields no operation.
  aborted.Simple(68).Record(62, Bytes().I32(0).I32(0).I32(-1).I32(-1));

  Metafile f = Load(fill.Finish());
  ASSERT_EQ(f.Ops().size(), 1u);
  EXPECT_TRUE(f.Ops()[0].Brush.has_value());
  EXPECT_FALSE(f.Ops()[0].Pen.has_value());
  auto verbs = f.Ops()[0].Path.Verbs;
  // One MoveTo and one Close for each figure: the triangle is closed by its own record, the
  // rectangle closes itself.
  EXPECT_EQ(std::count(verbs.begin(), verbs.end(), MetaPath::Verb::MoveTo), 2);
  EXPECT_EQ(std::count(verbs.begin(), verbs.end(), MetaPath::Verb::Close), 2);
  ExpectBox(BoxOf(f.Ops()[0].Path), {0, 0, 30, 10}, 0, "fill");

  Metafile s = Load(stroke.Finish());
  ASSERT_EQ(s.Ops().size(), 1u);
  EXPECT_FALSE(s.Ops()[0].Brush.has_value());
  EXPECT_TRUE(s.Ops()[0].Pen.has_value());
  Metafile sf = Load(both.Finish());
  ASSERT_EQ(sf.Ops().size(), 1u);
  EXPECT_TRUE(sf.Ops()[0].Brush && sf.Ops()[0].Pen);
  EXPECT_TRUE(Load(aborted.Finish()).Ops().empty());
}

TEST(Metafile, ArcsFollowTheArcDirection) {
  // A pie from angle 0 (right) to 90 degrees (top) of the circle in (0,0)-(20,20).
  auto pie = [](bool clockwise) {
    EmfBuilder b = RedFill();
    // Without this record the arc runs counter-clockwise, which is the default the first half of
    // the test relies on.
    if (clockwise) b.Value(57, 2);
    // The circle's box comes first, then a point on the start ray, (20, 10), and one on the end
    // ray, (10, 0). They only give directions from the centre (10, 10).
    b.Record(47, Bytes().I32(0).I32(0).I32(20).I32(20).I32(20).I32(10).I32(10).I32(0));
    return Load(b.Finish()).Ops().at(0).Path;
  };
  MetaPath ccw = pie(false);
  EXPECT_EQ(ccw.Verbs.front(), MetaPath::Verb::MoveTo);
  EXPECT_DOUBLE_EQ(ccw.Points.front().X, 10);  // from the centre
  EXPECT_DOUBLE_EQ(ccw.Points.front().Y, 10);
  ExpectBox(BoxOf(ccw), {10, 0, 20, 10}, 1e-9, "counter-clockwise quarter");
  // The same two rays, followed the other way, pass the bottom and the left of the circle, so the
  // box covers all of it.
  ExpectBox(BoxOf(pie(true)), {0, 0, 20, 20}, 1e-9, "clockwise three quarters");
}

TEST(Metafile, TextKeepsItsFontAlignmentAndEncoding) {
  EmfBuilder b;
  // A height of -12 means characters 12 high, and 900 tenths of a degree is 90 degrees. Alignment
  // 6 | 24 is centred on the baseline. The final record sets the background mode to transparent.
  b.Font(1, -12, 900, 700, u"Serif").Select(1).Value(22, 6 | 24).Value(24, 0x00FF00).Value(18, 1);
  // The last character lies outside the 16-bit range and is stored as a surrogate pair. It must
  // come out as one four-byte UTF-8 sequence, not as two halves.
  b.Text(30, 12, u"A\u00e9\U0001F600");
  // The positive height 15 measures the whole cell, hence CellHeight below. The rectangle is
  // painted although the background mode is still transparent, since the option asks for it by
  // itself.
  b.Font(2, 15, 0, 400, u"").Select(2).Text(0, 0, u"x", 2 /*ETO_OPAQUE*/, 1, 2, 11, 12);
  b.Text(0, 0, u"\x0012", 0x10);  // glyph indices: not drawn
  Metafile m = Load(b.Finish());
  // Three text records give three operations: the first text, the opaque box and the second text.
  // The glyph-index record adds none, because its values are not characters.
  ASSERT_EQ(m.Ops().size(), 3u);
  const MetaText& t = m.Ops()[0].Text;
  EXPECT_EQ(m.Ops()[0].Kind, MetaOp::OpKind::Text);
  EXPECT_EQ(t.Text, "A\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(t.Family, "Serif");
  EXPECT_DOUBLE_EQ(t.Height, 12);
  EXPECT_FALSE(t.CellHeight);
  EXPECT_DOUBLE_EQ(t.Angle, 90);
  EXPECT_EQ(t.Weight, 700);
  EXPECT_EQ(t.Horizontal, MetaText::HAlign::Center);
  EXPECT_EQ(t.Vertical, MetaText::VAlign::Baseline);
  EXPECT_EQ(t.Color, RGB(0, 255, 0));
  EXPECT_FALSE(t.Opaque);  // transparent background mode
  EXPECT_DOUBLE_EQ(t.Origin.X, 30);
  EXPECT_DOUBLE_EQ(t.Origin.Y, 12);
  // ETO_OPAQUE fills its rectangle with the background colour before the text.
  EXPECT_EQ(m.Ops()[1].Kind, MetaOp::OpKind::Shape);
  EXPECT_EQ(m.Ops()[1].Brush->Color, clWhite);
  ExpectBox(BoxOf(m.Ops()[1].Path), {1, 2, 11, 12}, 0, "opaque box");
  EXPECT_TRUE(m.Ops()[2].Text.CellHeight);
  EXPECT_DOUBLE_EQ(m.Ops()[2].Text.Height, 15);

  // WMF text is ANSI (Windows-1252).
  WmfBuilder w;
  // The record holds the length 3, the bytes, one byte of padding to an even length, then y before
  // x. Byte 0x80 is the euro sign in Windows-1252, three bytes in UTF-8, and 0xE9 is e acute, two
  // bytes.
  w.Placeable(0, 0, 96, 96, 96).RecordBytes(0x0521, Bytes().U16(3).U8('x').U8(0x80).U8(0xE9).U8(0).I16(7).I16(5));
  Metafile mw = Load(w.Finish());
  ASSERT_EQ(mw.Ops().size(), 1u);
  EXPECT_EQ(mw.Ops()[0].Text.Text, "x\xE2\x82\xAC\xC3\xA9");
  EXPECT_DOUBLE_EQ(mw.Ops()[0].Text.Origin.X, 5);
  EXPECT_DOUBLE_EQ(mw.Ops()[0].Text.Origin.Y, 7);
}

TEST(Metafile, StretchedBitmapsKeepTheirPixelsAndSourceRectangle) {
  // These values are 0xRRGGBB with the top row first: red and green above blue and white. Dib24
  // writes them bottom row first, so the reader has to turn the rows round again.
  Dib24 dib{2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}};
  EmfBuilder b;
  b.StretchDib(dib, 0, 0, 2, 2, 10, 4, 20, 16);
  // Source row 0 with height 1 is the lowest row of the bitmap. Counted from the top, as MetaImage
  // does, that is y from 1 to 2. The operation code combines the pixels with And instead of
  // copying them.
  b.StretchDib(dib, 0, 0, 2, 1, 0, 0, 2, 1, 0x008800C6);  // bottom-up: y counts from the bottom
  Metafile m = Load(b.Finish());
  ASSERT_EQ(m.Ops().size(), 2u);
  const MetaImage& img = m.Ops()[0].Image;
  EXPECT_EQ(img.Pixels->Pixel(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(img.Pixels->Pixel(1, 0), RGB(0, 255, 0));
  EXPECT_EQ(img.Pixels->Pixel(0, 1), RGB(0, 0, 255));
  EXPECT_EQ(img.Pixels->Pixel(1, 1), RGB(255, 255, 255));
  ExpectBox({img.Dest[0].X, img.Dest[0].Y, img.Dest[1].X, img.Dest[2].Y}, {10, 4, 30, 20}, 0, "dest");
  // The other coordinate of these corners shows that the image is neither turned nor skewed: top
  // right stays at y = 4 and bottom left at x = 10.
  EXPECT_DOUBLE_EQ(img.Dest[1].Y, 4);
  EXPECT_DOUBLE_EQ(img.Dest[2].X, 10);
  const MetaImage& low = m.Ops()[1].Image;
  ExpectBox({low.Source.Left, low.Source.Top, low.Source.Right, low.Source.Bottom}, {0, 1, 2, 2}, 0, "bottom row");
  EXPECT_EQ(low.Rop, MetaRop::And);
}

TEST(Metafile, UnusableBitmapsAreSkippedNotFatal) {
  EmfBuilder b;
  Bytes info;
  info.U32(40).I32(100000).I32(100000).U16(1).U16(24).U32(0).U32(0).I32(0).I32(0).U32(0).U32(0);
  // A header that claims a picture far larger than its bits: the record is not drawn.
  Bytes rec;
  rec.I32(0).I32(0).I32(-1).I32(-1).I32(0).I32(0).I32(0).I32(0).I32(1).I32(1);
  // The offsets count from the start of the record: 8 bytes of type and size plus 72 of fixed
  // fields put the header at 80, and its 40 bytes put the bits at 120. Just 4 bytes of bits
  // follow, so the record itself is well formed and only the claimed picture size is not met.
  rec.U32(80).U32(40).U32(120).U32(4).U32(0).U32(0x00CC0020).I32(1).I32(1).Raw(info.v).U32(0);
  b.Record(81, rec);
  // This shape comes after the bad bitmap and must still be read, which shows that only the one
  // record was skipped.
  b.Brush(1, 0, 0).Select(1).Rectangle(0, 0, 1, 1);
  Metafile m = Load(b.Finish());
  ASSERT_EQ(m.Ops().size(), 1u);
  EXPECT_EQ(m.Ops()[0].Kind, MetaOp::OpKind::Shape);
}

// A pattern brush keeps its tile as the file holds it and decodes it when it is drawn: a
// file refused for the area its fills paint never decodes a tile, however large, and a tile
// whose bits turn out damaged paints nothing.
TEST(Metafile, PatternTilesAreDecodedWhenDrawn) {
  // A WMF DIBCREATEPATTERNBRUSH of a side x side 8-bit tile (bottom-up rows), selected, then
  // PATBLTs over the whole picture.
  auto file = [](std::uint32_t compression, const Bytes& bits, int fills = 1, int side = 2, int picture = 4) {
    Bytes brush;
    brush.U16(5).U16(0);  // BS_DIBPATTERNPT, DIB_RGB_COLORS
    brush.U32(40).I32(side).I32(side).U16(1).U16(8).U32(compression).U32(std::uint32_t(bits.Size())).I32(0).I32(0);
    // The colour table has two entries stored as blue, green, red, the reverse of the order in
    // brush records. Index 0 is therefore blue, though 0x0000FF means red elsewhere in these
    // tests, and index 1 is green.
    brush.U32(2).U32(0).U32(0x0000FF).U32(0x00FF00).Raw(bits.v);
    WmfBuilder w;
    // At 96 units per inch one unit is one pixel, so picture is the side in pixels.
    w.Placeable(0, 0, picture, picture, 96).RecordBytes(0x0142, brush).Record(0x012D, {0});
    // The operation code is split into words, low word first, making 0x00F00021; then come height,
    // width, y and x.
    for (int i = 0; i < fills; ++i) w.Record(0x061D, {0x0021, 0x00F0, picture, picture, 0, 0});
    return w.Finish();
  };
  // Each row of two pixels is padded to four bytes. The first four bytes are the bottom row, 0 and
  // 1, and the next four the top row, 1 and 1.
  const Metafile m = Load(file(0, Bytes().U8(0).U8(1).U8(0).U8(0).U8(1).U8(1).U8(0).U8(0)));
  ASSERT_EQ(m.Ops().size(), 1u);
  ASSERT_TRUE(m.Ops()[0].Brush.has_value());
  ASSERT_TRUE(m.Ops()[0].Brush->Pattern);
  const Bitmap* tile = m.Ops()[0].Brush->Pattern->Pixels();
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->Width(), 2);
  EXPECT_EQ(tile->Pixel(0, 1), RGB(0, 0, 255));  // the bottom row: index 0, 1
  EXPECT_EQ(tile->Pixel(1, 1), RGB(0, 255, 0));
  EXPECT_EQ(tile->Pixel(0, 0), RGB(0, 255, 0));
  EXPECT_EQ(m.Ops()[0].Brush->Pattern->Pixels(), tile);  // decoded once

  // RLE8 bits with a run past the row's end: the brush is kept, its tile paints nothing.
  const Metafile damaged = Load(file(1, Bytes().U8(3).U8(0).U8(0).U8(1)));
  ASSERT_EQ(damaged.Ops().size(), 1u);
  ASSERT_TRUE(damaged.Ops()[0].Brush->Pattern);
  EXPECT_EQ(damaged.Ops()[0].Brush->Pattern->Pixels(), nullptr);

  // An 8192 x 8192 RLE8 tile of a few bytes, filling the picture far past its paint budget:
  // refused, and the tile never decoded (its 64 MB would be allocated by Pixels()).
  Bytes blank;  // deltas of 255 rows up to the top row, then the end of the bitmap
  // 32 moves of 255 rows and one of 31 add up to 8191, the top row of 8192, without writing a
  // single pixel. The tile is thus valid RLE8 and very large in only 134 bytes.
  for (int i = 0; i < 32; ++i) blank.U8(0).U8(2).U8(0).U8(255);
  blank.U8(0).U8(2).U8(0).U8(31).U8(0).U8(1);
  // The picture has about 67 million pixels, below the size limit of 100 million, so it is the
  // 2000 fills that get the file refused.
  EXPECT_EQ(ErrorOf(file(1, blank, 2000, 8192, 8192)), msg::InvalidMetafile);
}

TEST(Metafile, ClipRectanglesFollowSaveAndRestore) {
  EmfBuilder b = RedFill();
  // The two clips inside the saved state intersect: left and top are the larger values, 10 and 5,
  // right and bottom the smaller ones, 15 and 12.
  b.Simple(33).Record(30, Bytes().I32(5).I32(5).I32(15).I32(15)).Record(30, Bytes().I32(10).I32(0).I32(40).I32(12));
  b.Rectangle(0, 0, 48, 24);
  b.Value(34, std::uint32_t(-1)).Rectangle(0, 0, 48, 24);
  // The region data take 48 bytes: a header of 32, which includes the bounds, and one rectangle of
  // 16. Mode 5 replaces the clip instead of combining with it.
  b.Record(75, Bytes().U32(48).U32(5).U32(32).U32(1).U32(1).U32(16).I32(2).I32(3).I32(4).I32(5).I32(2).I32(3).I32(4).I32(5));
  b.Rectangle(0, 0, 48, 24);
  // With no region data, the same mode removes the clip, so the last rectangle is unclipped again.
  b.Record(75, Bytes().U32(0).U32(5)).Rectangle(0, 0, 48, 24);
  Metafile m = Load(b.Finish());
  ASSERT_EQ(m.Ops().size(), 4u);
  ASSERT_TRUE(m.Ops()[0].Clip.has_value());
  ExpectBox(*m.Ops()[0].Clip, {10, 5, 15, 12}, 0, "intersected clip");
  EXPECT_FALSE(m.Ops()[1].Clip.has_value());
  ASSERT_TRUE(m.Ops()[2].Clip.has_value());
  ExpectBox(*m.Ops()[2].Clip, {2, 3, 4, 5}, 0, "region clip");
  EXPECT_FALSE(m.Ops()[3].Clip.has_value());
}

TEST(Metafile, UnknownRecordsAndAnythingAfterTheEndAreIgnored) {
  EmfBuilder b = RedFill();
  b.Record(0x7777, Bytes().U32(1).U32(2)).Record(70, Bytes().U32(4).U32(0x2B464D45)).Rectangle(0, 0, 4, 4);
  std::vector<std::uint8_t> bytes = b.Finish();
  // Read as a record, these bytes would have size 0, which is refused elsewhere in these tests.
  // Loading therefore succeeds only if reading stops at the end record.
  bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 1});  // garbage after EOF
  EXPECT_EQ(Load(bytes).Ops().size(), 1u);

  WmfBuilder w;
  w.Placeable(0, 0, 96, 96, 96).Record(0x0626, {15, 2, 0}).Record(0x0F00, {1, 2, 3}).Record(0x041B, {4, 4, 0, 0});
  std::vector<std::uint8_t> wb = w.Finish();
  // Six zero bytes would be a WMF record of size 0, again an error if the reader went past the end
  // record.
  wb.insert(wb.end(), {0, 0, 0, 0, 0, 0});
  EXPECT_EQ(Load(wb).Ops().size(), 1u);
  // A file that ends without its EOF record is read to its end.
  EXPECT_EQ(Load(RedFill().Rectangle(0, 0, 4, 4).Finish(false)).Ops().size(), 1u);
}

// The limits on saved states, objects and painted area leave files within them alone.
TEST(Metafile, FilesWithinTheLimitsLoad) {
  auto repeated = [](int n, std::uint16_t function, const std::vector<int>& words, int side = 9) {
    WmfBuilder w;
    w.Placeable(0, 0, side, side, 96);
    for (int i = 0; i < n; ++i) w.Record(function, words);
    return w.Finish();
  };
  // 4096 saved states and 65536 objects are the largest accepted numbers; the test of damaged
  // files has one more of each and expects a refusal. Changing a limit means changing both tests.
  EXPECT_EQ(ErrorOf(repeated(4096, 0x001E, {})), "(loaded)");
  EXPECT_EQ(ErrorOf(repeated(65536, 0x02FC, {0, 0, 0, 0})), "(loaded)");
  // Four fills of 4096 x 4096 come to 67,108,864 pixels and are accepted, while a fifth is refused
  // in the test of damaged files.
  const Metafile fills = Load(repeated(4, 0x061D, {0x0021, 0x00F0, 4096, 4096, 0, 0}, 4096));
  EXPECT_EQ(fills.Ops().size(), 4u);
  // Fills outside the picture paint nothing and cost nothing.
  EXPECT_EQ(ErrorOf(repeated(100, 0x061D, {0x0021, 0x00F0, 4096, 4096, 5000, 5000}, 4096)), "(loaded)");

  // Deleted objects free their slot for the next one: a hundred thousand brushes made and deleted in turn.
  WmfBuilder w;
  w.Placeable(0, 0, 9, 9, 96);
  // This creates more brushes than the 65536 allowed, but no more than one exists at a time. The
  // limit thus counts live objects, and every new brush lands in slot 0 again, the slot deleted
  // here.
  for (int i = 0; i < 100000; ++i) w.Record(0x02FC, {0, 0, 0, 0}).Record(0x01F0, {0});
  EXPECT_EQ(ErrorOf(w.Finish()), "(loaded)");
}

TEST(Metafile, DamagedFilesAreRejectedWithAClearMessage) {
  std::vector<std::uint8_t> emf = RedFill().Rectangle(0, 0, 4, 4).Finish();
  WmfBuilder wb;
  wb.Placeable(0, 0, 96, 96, 96).Record(0x041B, {4, 4, 0, 0});
  std::vector<std::uint8_t> wmf = wb.Finish();
  // Overwrites four bytes, low byte first, in a copy, so calls can be nested and the original
  // stays whole for the next case. In the EMF header the size is at 4, the bounds are at 8 to 20
  // and the frame's right and bottom at 32 and 36. An EMF record has its size at offset 4, a WMF
  // record at 0.
  auto patch32 = [](std::vector<std::uint8_t> v, std::size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + std::size_t(i)] = std::uint8_t(x >> (8 * i));
    return v;
  };
  auto cut = [](std::vector<std::uint8_t> v, std::size_t n) {
    v.resize(n);
    return v;
  };
  std::size_t firstRecord = 108;          // EMF: after the header
  std::size_t firstWmfRecord = 22 + 18;   // WMF: after the placeable and standard headers
  auto repeated = [](int n, std::uint16_t function, const std::vector<int>& words, int side = 9) {
    WmfBuilder w;
    w.Placeable(0, 0, side, side, 96);
    for (int i = 0; i < n; ++i) w.Record(function, words);
    return w.Finish();
  };
  auto tooLarge = [](const char* size) {
    return std::string("The picture is too large: ") + size + " pixels (at most 100 million pixels)";
  };
  const std::vector<int> patBltWhole = {0x0021, 0x00F0, 4096, 4096, 0, 0};  // PATCOPY of the picture
  // Setting the frame's right side to 0 makes the reader fall back on the bounds, whose width is
  // right - left + 1; for the extreme values that is 4294967296, more than 32 bits hold. The
  // largest frame, 264609 by 264583 hundredths of a millimetre, rounds to 10001 x 10000 pixels,
  // just over the limit of 100 million.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // Cases that name no message expect the general one. Only pictures refused for their stated
    // size have a message that gives the dimensions.
    std::string message = msg::InvalidMetafile;
  } cases[] = {
      {"empty file", {}},
      {"not a metafile", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
      {"EMF header cut short", cut(emf, 60)},
      {"EMF header size beyond the file", patch32(emf, 4, 0x100000)},
      {"EMF header size too small", patch32(emf, 4, 40)},
      {"EMF record of size 0", patch32(emf, firstRecord + 4, 0)},
      {"EMF record size not a multiple of 4", patch32(emf, firstRecord + 4, 22)},
      {"EMF record past the end", patch32(emf, firstRecord + 4, 4000)},
      {"EMF second header", patch32(emf, firstRecord, 1)},
      {"EMF empty frame and bounds", patch32(patch32(emf, 32, 0), 16, std::uint32_t(-5))},
      {"EMF frame of a kilometre", patch32(emf, 32, 100000000)},
      {"EMF without a frame, bounds wider than any int",
       patch32(patch32(patch32(emf, 32, 0), 8, 0x80000000u), 16, 0x7FFFFFFF), tooLarge("4294967296 x 24")},
      {"EMF without a frame, bounds taller than any int",
       patch32(patch32(patch32(emf, 32, 0), 12, 0x80000000u), 20, 0x7FFFFFFF), tooLarge("48 x 4294967296")},
      {"EMF frame of 10001 x 10000 pixels", patch32(patch32(emf, 32, 264609), 36, 264583),
       tooLarge("10001 x 10000")},
      {"EMF polygon count beyond its record",
       EmfBuilder().Record(86, Bytes().I32(0).I32(0).I32(1).I32(1).U32(1000).I16(1).I16(2)).Finish()},
      {"EMF poly-polygon counts beyond the points",
       EmfBuilder().Record(91, Bytes().I32(0).I32(0).I32(1).I32(1).U32(1).U32(1).U32(9).I16(1).I16(2)).Finish()},
      {"EMF text beyond its record", [] {
         EmfBuilder b;
         Bytes t;
         // The text claims 50 characters at offset 76, right after the fixed fields, but only two
         // follow: 4 bytes where 100 are needed.
         t.I32(0).I32(0).I32(-1).I32(-1).U32(1).F32(1).F32(1).I32(0).I32(0).U32(50).U32(76).U32(0);
         t.I32(0).I32(0).I32(0).I32(0).U32(0).Utf16(u"ab");
         b.Record(84, t);
         return b.Finish();
       }()},
      {"WMF header cut short", cut(wmf, 30)},
      {"WMF header size not 9 words", [&] { auto v = wmf; v[22 + 2] = 7; return v; }()},
      {"WMF record of size 0", patch32(wmf, firstWmfRecord, 0)},
      {"WMF record past the end", patch32(wmf, firstWmfRecord, 500)},
      {"WMF polygon count beyond its record", WmfBuilder().Placeable(0, 0, 9, 9, 96).Record(0x0324, {200, 1, 1}).Finish()},
      {"WMF text beyond its record", WmfBuilder().Placeable(0, 0, 9, 9, 96).Record(0x0521, {40, 0}).Finish()},
      {"plain WMF that states and draws nothing", WmfBuilder().Finish()},
      {"WMF beyond the largest picture", WmfBuilder().Placeable(0, 0, 30000, 30000, 10).Finish(),
       tooLarge("288000 x 288000")},
      {"WMF of 9000 x 9000 pixels", WmfBuilder().Placeable(0, 0, 9000, 9000, 96).Finish()},
      {"WMF saving its state 4097 times", repeated(4097, 0x001E, {})},
      {"WMF of 65537 brushes never deleted", repeated(65537, 0x02FC, {0, 0, 0, 0})},
      {"WMF filling its picture 5 times", repeated(5, 0x061D, patBltWhole, 4096)},
  };
  // The cases are compared without stopping, so one run names each damaged file that gives the
  // wrong result.
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.bytes), c.message) << c.name;
  // The cases above compare with the constant itself and would pass whatever it said. This line
  // pins the wording that users see.
  EXPECT_EQ(std::string(msg::InvalidMetafile), "Metafile is not valid");
}

// Loading a cut-off EMF into a loaded WMF must change nothing. As the two files differ in kind,
// size and bytes, a load that stored its results before it had finished would show up in the
// checks below.
TEST(Metafile, FailedLoadLeavesTheMetafileAsItWas) {
  Metafile m = LoadFixture("shapes.wmf");
  std::vector<std::uint8_t> bad = ReadFixture("shapes.emf");
  bad.resize(300);
  MemoryStream s(bad);
  EXPECT_THROW(m.LoadFromStream(s), EInvalidGraphic);
  EXPECT_EQ(m.GetKind(), Metafile::Kind::Wmf);
  EXPECT_EQ(m.Width(), 120);
  EXPECT_EQ(m.Ops().size(), 5u);
  EXPECT_EQ(m.Data(), ReadFixture("shapes.wmf"));
}

// Saving gives back the bytes that were loaded, not a file rebuilt from the operations, so the
// comparison is exact for both formats.
TEST(Metafile, SavesItsOwnBytesAndClonesDeeply) {
  for (const char* file : {"shapes.emf", "plain-window.wmf"}) {
    Metafile m = LoadFixture(file);
    MemoryStream out;
    m.SaveToStream(out);
    EXPECT_EQ(out.Data(), ReadFixture(file)) << file;
    std::unique_ptr<TGraphic> copy = m.Clone();
    // The pointer only looks into the object that copy owns. The cast also shows that Clone keeps
    // the real type behind the TGraphic interface.
    auto* c = dynamic_cast<Metafile*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Width(), m.Width());
    EXPECT_EQ(c->Ops().size(), m.Ops().size());
    EXPECT_EQ(c->Data(), m.Data());
  }
}

namespace {

// Draws nothing and keeps the arguments of the last call, so a test can see what a metafile hands
// to its renderer. It stores only the address of the bitmap, which has to outlive the checks.
struct RecordingRenderer : MetafileRenderer {
  int calls = 0;
  std::size_t ops = 0;
  int width = 0, height = 0;
  Bitmap* target = nullptr;
  TRect rect;
  void Render(const std::vector<MetaOp>& o, int w, int h, Bitmap& t, const TRect& r) override {
    ++calls;
    ops = o.size();
    width = w, height = h, target = &t, rect = r;
  }
};

}  // namespace

TEST(Metafile, DrawsThroughTheInstalledRenderer) {
  Metafile m = LoadFixture("shapes.wmf");
  Bitmap target(200, 100);
  Canvas canvas(target);
  // The renderer is shared by the whole program, so it is cleared first; the failure tested next
  // must not depend on what ran before.
  SetMetafileRenderer(nullptr);
  try {
    m.Draw(canvas, {0, 0, 120, 80});
    // Reached only when Draw does not throw. The failure is recorded without ending the test.
    ADD_FAILURE() << "drawing without a renderer succeeded";
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_EQ(e.Message(), "No metafile renderer is installed");
  }
  auto rec = std::make_shared<RecordingRenderer>();
  SetMetafileRenderer(rec);
  // The target rectangle is 240 by 160, twice the metafile's size and larger than the 200 by 100
  // bitmap. The renderer must receive it unclipped, with bottom 166, next to the metafile's own
  // size of 120 by 80; scaling is left to the renderer.
  canvas.Draw({5, 6, 245, 166}, m);
  // Cleared before the checks, so that no later test draws through this recorder. The local
  // pointer keeps it alive for reading the results.
  SetMetafileRenderer(nullptr);
  EXPECT_EQ(rec->calls, 1);
  EXPECT_EQ(rec->ops, 5u);
  EXPECT_EQ(rec->width, 120);
  EXPECT_EQ(rec->height, 80);
  EXPECT_EQ(rec->target, &target);
  EXPECT_EQ(rec->rect.Left, 5);
  EXPECT_EQ(rec->rect.Bottom, 166);
}

TEST(Metafile, APictureHoldingAMetafileRefusesPixelAccess) {
  // Registration is global and is not undone here, so the formats stay known to tests that run
  // later in the same process.
  Picture::RegisterFileFormat("wmf", "Metafiles", [] { return std::make_unique<Metafile>(); });
  Picture::RegisterFileFormat("emf", "Enhanced Metafiles", [] { return std::make_unique<Metafile>(); });
  for (const char* file : {"shapes.wmf", "shapes.emf"}) {
    Picture p;
    p.LoadFromFile(Fixture(file));
    // Makes sure the picture really holds a metafile; otherwise the refusal below could come from
    // an empty or different graphic.
    ASSERT_NE(dynamic_cast<Metafile*>(p.Graphic()), nullptr);
    try {
      // A metafile has drawing operations and no pixels of its own to edit, so asking for a bitmap
      // canvas must throw and not quietly replace the drawing with an empty bitmap.
      p.CanvasBitmap(10, 10);
      ADD_FAILURE() << file;
    } catch (const EInvalidGraphicOperation& e) {
      EXPECT_EQ(e.Message(), "Can only modify an image if it contains a bitmap");
    }
  }
}
