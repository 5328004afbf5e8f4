// The reader against the container and the writer: a written animation reads back with
// identical frames, tables and extensions, and loading replaces an image cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <tuple>

#include "ReaderTestSupport.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFReader.h"
#include "gif/GIFSubImage.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Picture.h"
#include "platform/Stream.h"

namespace qx {
namespace {

using namespace readertest;

// Returns the bytes SaveToStream writes, kept in memory so that tests can compare two saved files
// byte for byte.
Bytes Save(const TGIFImage& image) {
  MemoryStream out;
  image.SaveToStream(out);
  return out.Data();
}

// Loads a file from memory into a new image. Given a warnings vector, it installs a handler that
// appends each message and expects severity 1. The handler stays on the returned image and holds
// the bare pointer, so the vector must live as long as that image can still warn.
std::unique_ptr<TGIFImage> Load(const Bytes& file, std::vector<std::string>* warnings = nullptr) {
  auto image = std::make_unique<TGIFImage>();
  if (warnings)
    image->WarningHandler = [warnings](const void*, int severity, const std::string& m) {
      EXPECT_EQ(severity, 1);
      warnings->push_back(m);
    };
  MemoryStream in(file);
  image->LoadFromStream(in);
  return image;
}

// Field by field equality of two extensions of the same class.
void ExpectSameExtension(const TGIFExtension* a, const TGIFExtension* b, const std::string& where) {
  // Compares the dynamic types, since both pointers are of the base class. The casts of b below
  // are used without a null check and rely on this assertion, which returns from the function when
  // the classes differ.
  ASSERT_EQ(typeid(*a), typeid(*b)) << where;
  if (auto* x = dynamic_cast<const TGIFGraphicControlExtension*>(a)) {
    auto* y = dynamic_cast<const TGIFGraphicControlExtension*>(b);
    EXPECT_EQ(x->Packed(), y->Packed()) << where;
    EXPECT_EQ(x->DelayTime(), y->DelayTime()) << where;
    EXPECT_EQ(x->TransparentColorIndex(), y->TransparentColorIndex()) << where;
  } else if (auto* x = dynamic_cast<const TGIFAppExtNSLoop*>(a)) {
    auto* y = dynamic_cast<const TGIFAppExtNSLoop*>(b);
    EXPECT_EQ(x->Identifier, y->Identifier) << where;
    EXPECT_EQ(x->AuthenticationCode, y->AuthenticationCode) << where;
    EXPECT_EQ(x->LoopCount, y->LoopCount) << where;
    EXPECT_EQ(x->BufferBytes, y->BufferBytes) << where;
  } else if (auto* x = dynamic_cast<const TGIFUnknownAppExtension*>(a)) {
    auto* y = dynamic_cast<const TGIFUnknownAppExtension*>(b);
    EXPECT_EQ(x->Identifier, y->Identifier) << where;
    EXPECT_EQ(x->AuthenticationCode, y->AuthenticationCode) << where;
    EXPECT_EQ(x->Blocks, y->Blocks) << where;
  } else if (auto* x = dynamic_cast<const TGIFCommentExtension*>(a)) {
    EXPECT_EQ(x->Text, dynamic_cast<const TGIFCommentExtension*>(b)->Text) << where;
  } else if (auto* x = dynamic_cast<const TGIFTextExtension*>(a)) {
    auto* y = dynamic_cast<const TGIFTextExtension*>(b);
    // The fields are compared as one tuple of references, so a single failure covers the whole
    // block.
    EXPECT_EQ(std::tie(x->Left, x->Top, x->GridWidth, x->GridHeight, x->CellWidth, x->CellHeight,
                       x->ForegroundColorIndex, x->BackgroundColorIndex, x->Text),
              std::tie(y->Left, y->Top, y->GridWidth, y->GridHeight, y->CellWidth, y->CellHeight,
                       y->ForegroundColorIndex, y->BackgroundColorIndex, y->Text))
        << where;
  } else {
    // A class without a branch above fails here instead of passing uncompared, so a new extension
    // class needs its own branch.
    ADD_FAILURE() << where << ": unexpected extension class";
  }
}

// The table read back is the one written: the same entries, padded with black to a power
// of two as the file holds it.
void ExpectSameTable(const TGIFColorMap& written, const TGIFColorMap& read, const std::string& where) {
  // An empty table stays empty rather than becoming one slot. Otherwise the count is rounded up to
  // the power of two: 3 colours at 2 bits per pixel are expected back as 4 entries, the last of
  // them black.
  const int slots = written.Count() ? 1 << written.BitsPerPixel() : 0;
  // Asserted before the loop, which reads every slot of the table read back.
  ASSERT_EQ(read.Count(), slots) << where;
  EXPECT_EQ(read.Sorted(), written.Sorted()) << where;
  for (int i = 0; i < slots; ++i)
    EXPECT_EQ(read.Entry(i), i < written.Count() ? written.Entry(i) : TGIFColor{}) << where << ", entry " << i;
}

// Compares everything the container holds: screen header, tables, pixels and extensions. Each
// caller has already saved the first image, so its header is compared as it stands after writing.
// An assertion that fails in a helper ends only that helper, and the later frames are still
// compared; one that fails here ends the whole comparison.
void ExpectSameImage(const TGIFImage& a, const TGIFImage& b, const std::string& what) {
  const TGIFHeader& ha = a.ScreenHeader();
  const TGIFHeader& hb = b.ScreenHeader();
  EXPECT_EQ(ha.Width(), hb.Width()) << what;
  EXPECT_EQ(ha.Height(), hb.Height()) << what;
  EXPECT_EQ(ha.Packed(), hb.Packed()) << what;
  EXPECT_EQ(ha.BackgroundColorIndex(), hb.BackgroundColorIndex()) << what;
  EXPECT_EQ(ha.AspectRatio(), hb.AspectRatio()) << what;
  ExpectSameTable(ha.GlobalColors(), hb.GlobalColors(), what + ": global colours");
  // Both lists are walked with one index below, so a different count has to stop the comparison.
  ASSERT_EQ(a.FrameList().Count(), b.FrameList().Count()) << what;
  for (int i = 0; i < a.FrameList().Count(); ++i) {
    const std::string where = what + ", frame " + std::to_string(i);
    const TGIFSubImage* fa = a.FrameList().ItemAt(i);
    const TGIFSubImage* fb = b.FrameList().ItemAt(i);
    EXPECT_TRUE(fa->Descriptor() == fb->Descriptor()) << where;
    ExpectSameTable(fa->LocalColors(), fb->LocalColors(), where + ": local colours");
    // std::equal below takes no end for the second range and would read past it if the second
    // frame had fewer pixels.
    ASSERT_EQ(fa->PixelCount(), fb->PixelCount()) << where;
    if (fa->PixelCount()) {
      EXPECT_TRUE(std::equal(fa->Pixels(), fa->Pixels() + fa->PixelCount(), fb->Pixels())) << where;
    }
    EXPECT_EQ(fa->IsTransparent(), fb->IsTransparent()) << where;
    // Extensions are paired by position, so their order in the file is checked along with their
    // contents.
    ASSERT_EQ(fa->ExtensionList().Count(), fb->ExtensionList().Count()) << where;
    for (int e = 0; e < fa->ExtensionList().Count(); ++e)
      ExpectSameExtension(fa->ExtensionList().ItemAt(e), fb->ExtensionList().ItemAt(e),
                          where + ", extension " + std::to_string(e));
    // ControlBlock is the first graphic control extension in both.
    EXPECT_EQ(fa->ControlBlock() != nullptr, fb->ControlBlock() != nullptr) << where;
    if (fa->ControlBlock()) {
      // The two control blocks are different objects in different images, so their positions in
      // the lists are compared, not the pointers.
      EXPECT_EQ(fa->ExtensionList().IndexOf(fa->ControlBlock()), fb->ExtensionList().IndexOf(fb->ControlBlock()))
          << where;
    }
  }
}

// A frame's graphic control extensions in list order: packed fields, delay, transparent index.
std::vector<std::tuple<int, int, int>> Controls(const TGIFSubImage& frame) {
  // Other extension classes are skipped. As the result is an ordered list, comparing two of them
  // also checks how many control extensions there are and in what order, not just the one
  // ControlBlock returns.
  std::vector<std::tuple<int, int, int>> controls;
  for (int e = 0; e < frame.ExtensionList().Count(); ++e)
    if (auto* gce = dynamic_cast<const TGIFGraphicControlExtension*>(frame.ExtensionList().ItemAt(e)))
      controls.emplace_back(gce->Packed(), gce->DelayTime(), gce->TransparentColorIndex());
  return controls;
}

// What the frames show, read again from a saved file: every frame in order, empty ones
// included, each with its bounds, its graphic control extensions and transparency, its
// pixels and the colour of every pixel.
void ExpectSamePictures(const TGIFImage& a, const TGIFImage& b, const std::string& what) {
  // Looser than ExpectSameImage: the screen header, the table sizes and the extensions other than
  // graphic controls are not compared. That lets a table come back padded or lengthened, as long
  // as each pixel still has the same index and colour.
  ASSERT_EQ(a.FrameList().Count(), b.FrameList().Count()) << what;
  for (int i = 0; i < a.FrameList().Count(); ++i) {
    const std::string where = what + ", frame " + std::to_string(i);
    const TGIFSubImage& fa = *a.FrameList().ItemAt(i);
    const TGIFSubImage& fb = *b.FrameList().ItemAt(i);
    ASSERT_EQ(std::make_tuple(fa.Left(), fa.Top(), fa.Width(), fa.Height()),
              std::make_tuple(fb.Left(), fb.Top(), fb.Width(), fb.Height()))
        << where;
    ASSERT_EQ(Controls(fa), Controls(fb)) << where;
    ASSERT_EQ(fa.IsTransparent(), fb.IsTransparent()) << where;
    ASSERT_EQ(fa.PixelCount(), fb.PixelCount()) << where;
    ASSERT_EQ(fa.NoData(), fb.NoData()) << where;
    // An empty frame may have no colour table at all, so the lookups below are skipped. The loop
    // goes on, because frames after it still have to match.
    if (fa.PixelCount() == 0) continue;
    // Once the pixels are known to be equal, the index taken from the first frame below serves for
    // both tables.
    ASSERT_TRUE(std::equal(fa.Pixels(), fa.Pixels() + fa.PixelCount(), fb.Pixels())) << where;
    const TGIFColorMap& ca = fa.ActiveColorMap();
    const TGIFColorMap& cb = fb.ActiveColorMap();
    for (int p = 0; p < fa.PixelCount(); ++p) {
      const int index = fa.Pixels()[p];
      // Both tables must reach the index before Entry is asked for it. This also checks that no
      // pixel points past the end of its table after loading.
      ASSERT_LT(index, ca.Count()) << where;
      ASSERT_LT(index, cb.Count()) << where;
      ASSERT_EQ(ca.Entry(index), cb.Entry(index)) << where << ", pixel " << p;
    }
  }
}

// The shape of one frame for MakeAnimation. A transparent frame uses index 1 as its transparent
// colour, so its table needs at least 2 entries.
struct FrameSpec {
  int left, top, width, height;
  int colors;  // local table size; 0: the frame uses the global table
  bool transparent;
};

// One animation to build. The name appears in failure messages only; globalColors of 0 leaves the
// global table empty.
struct AnimationSpec {
  const char* name;
  int globalColors;
  std::vector<FrameSpec> frames;
};

// An animation of the given shape: pseudo-random pixels over every colour of the table
// (so the last entry is in use), a graphic control extension per frame, the looping block
// on frame 0 and, on the last frame, a comment, a plain-text block and an unknown
// application block.
std::unique_ptr<TGIFImage> MakeAnimation(const AnimationSpec& spec) {
  auto image = std::make_unique<TGIFImage>();
  // The seed comes from the shape alone, so a failing spec can be run again with the same data.
  // Two frames with 8 global colours give 2 * 131 + 8 = 270.
  std::mt19937 rng(unsigned(spec.frames.size() * 131 + unsigned(spec.globalColors)));
  auto fill = [&rng](TGIFColorMap& map, int count) {
    // Blue is the entry's own number, so with up to 256 entries no two colours of a table are
    // equal, whatever red and green turn out to be. A shifted or swapped entry therefore shows up
    // as a different colour.
    for (int c = 0; c < count; ++c) map.Add(RGB(int(rng() % 256), int(rng() % 256), c % 256));
  };
  fill(image->GlobalColorMap(), spec.globalColors);
  for (std::size_t i = 0; i < spec.frames.size(); ++i) {
    const FrameSpec& f = spec.frames[i];
    auto frame = std::make_unique<TGIFSubImage>(image.get());
    // The size has to be set before the pixel loop, which runs over PixelCount.
    frame->SetBounds(f.left, f.top, f.width, f.height);
    fill(frame->LocalColors(), f.colors);
    // A frame with pixels needs at least one colour here, because the fill below takes a remainder
    // by this number. Both counts may be 0 only for a frame of zero size, where the loop does not
    // run.
    const int colors = f.colors ? f.colors : spec.globalColors;
    for (int p = 0; p < frame->PixelCount(); ++p)
      frame->Pixels()[p] = std::uint8_t(p == 0 ? colors - 1 : int(rng() % unsigned(colors)));
    // Taken before the move, which leaves frame null. The extensions are then added through this
    // pointer to the frame the image now owns.
    TGIFSubImage* raw = frame.get();
    image->AddFrame(std::move(frame));
    if (i == 0) {
      auto loop = std::make_unique<TGIFAppExtNSLoop>(raw);
      loop->LoopCount = 7;
      // Four different bytes, so a value stored in the wrong byte order reads back as another
      // number.
      loop->BufferBytes = i == 0 ? 0x01020304 : 0;
      raw->ExtensionList().Append(std::move(loop));
    }
    auto gce = std::make_unique<TGIFGraphicControlExtension>(raw);
    // Delay and disposal change with the frame number: frame 0 gets 10 and 0, frame 3 gets 13 and
    // 3. Control extensions attached to the wrong frame would thus be noticed.
    gce->SetDelayTime(int(10 + i));
    gce->SetDisposalMethod(int(i % 4));
    if (f.transparent) {
      gce->SetTransparentColorFlag(true);
      gce->SetTransparentColorIndex(1);
    }
    raw->ExtensionList().Append(std::move(gce));
    // With a single frame this is also frame 0, which then carries all five extensions in the
    // order loop, control, comment, text, application.
    if (i + 1 == spec.frames.size()) {
      auto comment = std::make_unique<TGIFCommentExtension>(raw);
      // 323 characters, more than the 255 bytes one GIF data block can hold, so the text must be
      // split when written and joined again when read.
      comment->Text = std::string(300, 'c') + " made by the round trip";
      raw->ExtensionList().Append(std::move(comment));
      auto text = std::make_unique<TGIFTextExtension>(raw);
      text->Left = 1, text->Top = 2, text->GridWidth = 30, text->GridHeight = 8;
      text->CellWidth = 6, text->CellHeight = 8, text->ForegroundColorIndex = 1;
      text->Text = "plain";
      raw->ExtensionList().Append(std::move(text));
      auto app = std::make_unique<TGIFUnknownAppExtension>(raw);
      // Both fields have a fixed length, 8 and 3 bytes, and are filled without a terminating zero.
      std::memcpy(app->Identifier.data(), "QXTESTAP", 8);
      std::memcpy(app->AuthenticationCode.data(), "1.0", 3);
      // A short block and one of 255 bytes, the longest a GIF data block can be. They are compared
      // block by block, so the boundaries must survive as well as the bytes.
      app->Blocks = {TGIFBlock{{1, 2, 3}}, TGIFBlock{Bytes(255, 9)}};
      raw->ExtensionList().Append(std::move(app));
    }
  }
  return image;
}

// Each animation is saved, loaded and compared, must load without a warning, and must give the
// same bytes when saved again. The last check also covers anything in the file that the field
// comparison does not look at.
TEST(GIFReaderRoundTrip, WrittenAnimationsReadBackIdentical) {
  // The shapes aim at limits. Tables of 3 and 216 colours need padding. A frame of 120 by 90 has
  // 10800 random pixels over 256 colours, far more than the 4096 codes an LZW table can hold.
  // Global 16 and local 12 both take 4 bits. Frames with zero width, zero height or both stand
  // between ordinary ones.
  const AnimationSpec specs[] = {
      {"one pixel, 2 colours", 0, {{0, 0, 1, 1, 2, false}}},
      {"3 colours (padded to 4)", 0, {{0, 0, 7, 3, 3, true}}},
      {"216 colours (padded to 256)", 0, {{0, 0, 17, 13, 216, false}, {0, 0, 17, 13, 216, false}}},
      {"256 colours, long rows", 0, {{0, 0, 300, 2, 256, false}, {0, 0, 300, 2, 256, true}}},
      {"string table fills up", 0, {{0, 0, 120, 90, 256, false}}},
      {"placed frames of mixed tables", 0,
       {{0, 0, 20, 10, 16, false}, {5, 3, 4, 4, 5, true}, {19, 9, 1, 1, 2, false}}},
      {"global table only", 8, {{0, 0, 9, 9, 0, false}, {2, 2, 3, 3, 0, true}}},
      {"global and local tables of one size", 16, {{0, 0, 9, 9, 0, false}, {0, 0, 9, 9, 12, false}}},
      // Frames of zero size keep their extensions, table and place.
      {"frames of zero size among others", 4,
       {{0, 0, 0, 0, 0, false}, {0, 0, 6, 4, 0, false}, {2, 1, 0, 3, 0, true}, {1, 1, 5, 3, 8, false},
        {3, 2, 2, 0, 2, true}}},
      {"a single frame of zero size", 0, {{0, 0, 0, 0, 0, false}}},
  };
  for (const AnimationSpec& spec : specs) {
    auto original = MakeAnimation(spec);
    const Bytes file = Save(*original);
    std::vector<std::string> warnings;
    auto copy = Load(file, &warnings);
    ExpectSameImage(*original, *copy, spec.name);
    EXPECT_TRUE(warnings.empty()) << spec.name << ": " << (warnings.empty() ? "" : warnings[0]);
    EXPECT_EQ(Save(*copy), file) << spec.name << ": written again differently";
  }
}

// The screen descriptor's table size is the largest of all tables, so a smaller global
// table must be written padded to that size, or the file's blocks slip out of place.
TEST(GIFReaderRoundTrip, GlobalTableSmallerThanALocalOne) {
  // The second frame's 16 colours decide the size the header states, so sizeBits is 4 and the
  // global table of 2 colours has to fill 16 entries in the file.
  auto original = MakeAnimation({"global 2, local 16", 2, {{0, 0, 9, 9, 0, false}, {0, 0, 9, 9, 16, false}}});
  const Bytes file = Save(*original);
  // Byte 10 follows the 6-byte signature and the 2-byte width and height. Its low three bits hold
  // the table size in bits less one, here 3 for 16 entries; its top bit says that a global table
  // is present.
  const int sizeBits = (file.at(10) & 7) + 1;
  EXPECT_EQ(file.at(10) & 0x80, 0x80);
  // Screen descriptor, then 2^sizeBits entries, then the first frame's first extension.
  ASSERT_GT(file.size(), 13u + (3u << sizeBits));
  // The table starts at byte 13 and takes 3 * 16 = 48 bytes, so byte 61 must be 0x21, which
  // introduces an extension: the looping block of frame 0. With only 2 entries written, this
  // position would fall inside later data.
  EXPECT_EQ(file[13 + (3u << sizeBits)], 0x21) << "global table written with fewer entries than the header states";
  std::unique_ptr<TGIFImage> copy;
  ASSERT_NO_THROW(copy = Load(file));
  // The reader cannot tell padding from colours, so the 2 colours come back as 16 entries.
  EXPECT_EQ(copy->GlobalColorMap().Count(), 1 << sizeBits);
  EXPECT_EQ(copy->FrameList().Count(), 2);
}

TEST(GIFReaderRoundTrip, ProgramAnimationFromTrueColourPictures) {
  // As the morph builder makes it: 24-bit pictures reduced to the 216-colour cube, the
  // looping block and a 30/100 s delay per frame.
  auto image = std::make_unique<TGIFImage>();
  // The factors keep every channel within a byte: at most 22 * 11 = 242, 16 * 15 = 240 and 2 * 100
  // = 200. The blue step makes the three pictures differ.
  for (int i = 0; i < 3; ++i) {
    Bitmap picture(23, 17, PixelFormat::pf24bit);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 23; ++x) picture.SetPixel(x, y, RGB(x * 11, y * 15, i * 100));
    // AddFrame makes its own frame from the bitmap and returns its index, so the frame is fetched
    // from the list before extensions are attached to it.
    const int index = image->AddFrame(picture);
    TGIFSubImage* frame = image->FrameList().ItemAt(index);
    if (i == 0) {
      auto loop = std::make_unique<TGIFAppExtNSLoop>(frame);
      frame->ExtensionList().Append(std::move(loop));
    }
    auto gce = std::make_unique<TGIFGraphicControlExtension>(frame);
    gce->SetDelayTime(30);
    frame->ExtensionList().Append(std::move(gce));
  }
  const Bytes file = Save(*image);
  auto copy = Load(file);
  ExpectSameImage(*image, *copy, "program animation");
  for (int i = 0; i < 3; ++i)  // tables identical, not merely alike once padded
    EXPECT_TRUE(image->FrameList().ItemAt(i)->LocalColors() == copy->FrameList().ItemAt(i)->LocalColors());
  EXPECT_EQ(copy->FrameList().ItemAt(2)->ControlBlock()->DelayTime(), 30);
  EXPECT_EQ(Save(*copy), file);
}

TEST(GIFReaderRoundTrip, HandMadeFilesThroughTheContainer) {
  // A file read, written and read again keeps its frames: interlaced rows, placement,
  // both kinds of table, every extension class, images of zero size.
  for (const char* name : {"tiny87a.gif", "interlaced8.gif", "localglobal.gif", "extensions.gif",
                           "tablefull.gif", "deferredclear.gif", "zerosize.gif", "nodata.gif"}) {
    auto first = Load(Fixture(name));
    const Bytes written = Save(*first);
    auto second = Load(written);
    // This shows only that both loads agree. An error the loader makes the same way twice would
    // pass, which is why the original file is also parsed directly below.
    ExpectSameImage(*first, *second, name);
    // And the pixels are those the file holds, showing the same first picture.
    const Bytes file = Fixture(name);
    // ReadGIFPicture works from the bytes without the container, so this compares the two files as
    // a viewer would show them.
    EXPECT_TRUE(ReadGIFPicture(written.data(), written.size()) == ReadGIFPicture(file.data(), file.size())) << name;
    GIFFileData parsed = ParseGIF(file.data(), file.size());
    ASSERT_EQ(second->FrameList().Count(), int(parsed.frames.size())) << name;
    for (int i = 0; i < second->FrameList().Count(); ++i) {
      const TGIFSubImage* f = second->FrameList().ItemAt(i);
      const GIFFrameData& want = parsed.frames[std::size_t(i)];
      // The parser may mark an image of zero size as having no data, while the container reports
      // NoData only for a frame that has pixels to lack.
      EXPECT_EQ(f->NoData(), want.noData && f->PixelCount() > 0) << name << ", frame " << i;
      if (!f->NoData()) {
        EXPECT_EQ(Bytes(f->Pixels(), f->Pixels() + f->PixelCount()), want.pixels) << name;
      }
    }
  }
}

// Files whose frames the container holds otherwise than the file has them: saved, they
// open again with the same frames.
TEST(GIFReaderRoundTrip, SavedFilesOpenAgainWithTheSameFrames) {
  // In the hand-made streams, the code size sets the special codes: at size 2 the clear code is 4
  // and the end code 5, both 3 bits wide, and at size 8 the end code is 257 in 9 bits.
  // PackCodes({{5, 3}}) is therefore a stream that ends before any pixel.
  struct Case {
    const char* name;
    Bytes file;
    // Left false for the 10-byte identifier and for the table shorter than its pixels; for those
    // two only the frames are compared, not the picture shown first.
    bool samePicture = false;  // the first picture too
  } cases[] = {
      {"an image without data draws nothing, saved too",
       Concat({Header(3, 2, 2), Image(0, 0, 3, 2, 2, {}), kTrailer}), true},
      {"without data, with a local table only",
       Concat({Header(3, 2, 0), Image(0, 0, 3, 2, 2, {}, 0x80, Bytes{9, 9, 9, 8, 8, 8}), kTrailer}), true},
      {"a code stream of the end code alone, over an image with data",
       Concat({Header(3, 2, 2), Image(0, 0, 3, 2, 2, LiteralCodes({1, 2, 3, 3, 2, 1}, 2)), Control(1, 0, 2),
               Image(1, 0, 2, 2, 2, PackCodes({{5, 3}})), kTrailer}),
       true},
      {"clear codes then the end code, interlaced, with a delay",
       Concat({Header(2, 3, 2), Control(0, 10), Image(0, 0, 2, 3, 2, PackCodes({{4, 3}, {4, 3}, {5, 3}}), 0x40),
               Image(0, 0, 2, 1, 2, LiteralCodes({1, 2}, 2)), kTrailer}),
       true},
      {"the end code alone at a wide code size, with a local table and transparency",
       Concat({Header(4, 1, 2), kLoop, Image(0, 0, 4, 1, 2, LiteralCodes({0, 1, 2, 3}, 2)), Control(2, 5, 0),
               Image(2, 0, 2, 1, 8, PackCodes({{257, 9}}), 0x81, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
               kTrailer}),
       true},
      {"an application identifier of 10 bytes (written with 11)",
       Concat({Header(2, 1, 2), Bytes{0x21, 0xFF, 10, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', 3, 1, 0, 0, 0},
               Image(0, 0, 2, 1, 2, LiteralCodes({1, 2}, 2)), kTrailer})},
      {"a table shorter than its pixels (lengthened)",
       Concat({Header(3, 1, 1), Image(0, 0, 3, 1, 2, LiteralCodes({0, 1, 3}, 2)), kTrailer})},
      {"an image of zero size ending at its descriptor",
       Concat({Header(2, 1, 2), kLoop, Bytes{0x2C, 0, 0, 0, 0, 0, 0, 1, 0, 0x80},
               Image(0, 0, 2, 1, 2, LiteralCodes({1, 2}, 2)), kTrailer}),
       true},
      {"a transparency setting on an image of zero size stays there",
       Concat({Header(2, 1, 2), Image(0, 0, 2, 1, 2, LiteralCodes({1, 2}, 2)), Control(0, 0, 1),
               Image(0, 0, 0, 0, 2, LiteralCodes({}, 2)), Image(0, 0, 2, 1, 2, LiteralCodes({1, 3}, 2)), kTrailer}),
       true},
      {"a delay on an image of zero size ending at its descriptor stays there",
       Concat({Header(2, 1, 2), Control(0, 10), Bytes{0x2C, 1, 0, 0, 0, 0, 0, 1, 0, 0},
               Image(0, 0, 2, 1, 2, LiteralCodes({1, 2}, 2)), kTrailer}),
       true},
      {"extensions on a last image of zero size with a local table",
       Concat({Header(2, 1, 2), Image(0, 0, 2, 1, 2, LiteralCodes({1, 2}, 2)), Control(2, 7, 0),
               Image(1, 0, 1, 0, 1, LiteralCodes({}, 1), 0x80, Bytes{1, 2, 3, 4, 5, 6}), kTrailer}),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto first = Load(c.file);
    const Bytes saved = Save(*first);
    std::unique_ptr<TGIFImage> second;
    ASSERT_NO_THROW(second = Load(saved));
    ExpectSamePictures(*first, *second, c.name);
    // The first save may change how the file is laid out, but a second one must change nothing
    // more.
    EXPECT_EQ(Save(*second), saved);
    // An image without data is written without data, its table kept.
    const GIFFileData was = ParseGIF(c.file.data(), c.file.size());
    // Both files are parsed without the container, to see what was really written and not what the
    // container makes of it.
    const GIFFileData is = ParseGIF(saved.data(), saved.size());
    ASSERT_EQ(was.frames.size(), is.frames.size());
    for (std::size_t i = 0; i < was.frames.size(); ++i) {
      const GIFFrameData& a = was.frames[i];
      const GIFFrameData& b = is.frames[i];
      // Only images that have an area but no data are checked here. Their local table must match
      // byte for byte, with no padding, while their extensions are only counted.
      if (!a.noData || a.width == 0 || a.height == 0) continue;
      EXPECT_TRUE(b.noData) << "frame " << i;
      EXPECT_EQ(a.localColors.rgb, b.localColors.rgb) << "frame " << i;
      EXPECT_EQ(a.extensions.size(), b.extensions.size()) << "frame " << i;
    }
    if (c.samePicture) {
      EXPECT_TRUE(ReadGIFPicture(saved.data(), saved.size()) == ReadGIFPicture(c.file.data(), c.file.size()));
    }
  }
}

// A frame without data draws nothing and is written without data, until its pixels are
// written, a new size is given or a frame copy of it is written.
TEST(GIFReaderRoundTrip, AFrameWithoutDataHasDataOnceWritten) {
  // An image of 3 by 2 whose stream holds the end code alone, with a control extension before it
  // so that the test can see whether the extension is kept.
  const Bytes file = Concat({Header(3, 2, 2), Control(0, 0, 1), Image(0, 0, 3, 2, 2, PackCodes({{5, 3}})), kTrailer});
  // Each change is applied to a freshly loaded frame; data says whether the frame must count as
  // having data afterwards. Giving SetBounds the size it already has leaves the frame without
  // data, while 3 by 1 does not.
  struct Case {
    const char* name;
    std::function<void(TGIFSubImage&)> change;
    bool data;
  } cases[] = {
      {"held as read", [](TGIFSubImage&) {}, false},
      {"a pixel set", [](TGIFSubImage& f) { f.SetPixel(2, 1, 3); }, true},
      {"pixels written through Pixels", [](TGIFSubImage& f) { f.Pixels()[5] = 3; }, true},
      {"a row written", [](TGIFSubImage& f) { f.Scanline(1)[2] = 3; }, true},
      {"a new size", [](TGIFSubImage& f) { f.SetBounds(0, 0, 3, 1); }, true},
      {"moved only", [](TGIFSubImage& f) { f.SetBounds(0, 0, 3, 2); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = Load(file);
    TGIFSubImage& frame = *image->FrameList().ItemAt(0);
    ASSERT_TRUE(frame.NoData());
    // Lacking data does not make the frame empty: it still has its 6 pixels, but there is no
    // bitmap to draw from.
    EXPECT_EQ(frame.PixelCount(), 6);
    EXPECT_EQ(frame.RenderBitmap(), nullptr);
    c.change(frame);
    EXPECT_EQ(frame.NoData(), !c.data);
    EXPECT_EQ(frame.RenderBitmap() != nullptr, c.data);
    Bitmap screen(3, 2);
    Canvas canvas(screen);
    canvas.FillRect({0, 0, 3, 2});
    // Copied before Draw, as the reference for whether drawing touched the screen at all.
    const Bitmap blank = screen;
    canvas.Draw({0, 0, 3, 2}, *image);
    EXPECT_EQ(screen == blank, !c.data);  // the data drawn holds a pixel of colour 3
    TGIFImage copy;
    // The copy is saved as well, so Assign must carry over both the pixels and the state of having
    // no data.
    copy.Assign(image.get());
    for (const TGIFImage* held : {image.get(), &copy}) {
      const Bytes saved = Save(*held);
      const GIFFileData parsed = ParseGIF(saved.data(), saved.size());
      ASSERT_EQ(parsed.frames.size(), 1u);
      EXPECT_EQ(parsed.frames[0].noData, !c.data);
      EXPECT_EQ(parsed.frames[0].extensions.size(), 1u);
      // The pixels are compared with those of the loaded frame for both images, so the copy must
      // hold the same ones.
      if (c.data) {
        EXPECT_EQ(Bytes(frame.Pixels(), frame.Pixels() + frame.PixelCount()), parsed.frames[0].pixels);
      }
    }
  }
}

TEST(GIFReaderRoundTrip, ContainerHoldsWhatTheFileSays) {
  auto image = Load(Fixture("extensions.gif"));
  ASSERT_EQ(image->FrameList().Count(), 1);
  const TGIFSubImage* frame = image->FrameList().ItemAt(0);
  const TGIFExtensionList& ext = frame->ExtensionList();
  // Fixes the number of extensions before ItemAt is called with 0 to 4 below. The casts at each
  // position then check that the file's order is kept.
  ASSERT_EQ(ext.Count(), 5);
  auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(ext.ItemAt(0));
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->LoopCount, 5);
  auto* gce = dynamic_cast<TGIFGraphicControlExtension*>(ext.ItemAt(1));
  ASSERT_NE(gce, nullptr);
  // ControlBlock must point to the very object in the list, so that a change made through one is
  // seen through the other.
  EXPECT_EQ(frame->ControlBlock(), gce);
  EXPECT_EQ(gce->DelayTime(), 42);
  EXPECT_EQ(gce->DisposalMethod(), 1);
  EXPECT_TRUE(gce->TransparentColorFlag());
  EXPECT_EQ(gce->TransparentColorIndex(), 3);
  EXPECT_TRUE(frame->IsTransparent());
  auto* comment = dynamic_cast<TGIFCommentExtension*>(ext.ItemAt(2));
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->Text, "made by hand for the reader");
  auto* text = dynamic_cast<TGIFTextExtension*>(ext.ItemAt(3));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GridWidth, 16);
  EXPECT_EQ(text->Text, "Hi");
  auto* app = dynamic_cast<TGIFUnknownAppExtension*>(ext.ItemAt(4));
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(std::string(app->Identifier.data(), 8), "EXAMPLE1");
  // The two data blocks stay separate and are not joined into one run of 8 bytes.
  EXPECT_EQ(app->Blocks, (std::vector<TGIFBlock>{TGIFBlock{{7, 'r', 'a', 'w'}}, TGIFBlock{{'d', 'a', 't', 'a'}}}));
  EXPECT_EQ(image->Width(), 2);
  EXPECT_EQ(image->Height(), 2);
  EXPECT_EQ(image->GlobalColorMap().Count(), 4);
}

TEST(GIFReaderRoundTrip, FramesBeyondTheScreenGrowItWithWarnings) {
  // The image starts at (2, 3) and measures 5 by 2 on a screen of 4 by 4. Its right edge is at 2 +
  // 5 = 7 and its bottom at 3 + 2 = 5, which is the size the screen must grow to.
  Bytes file = Concat({Header(4, 4, 1), Image(2, 3, 5, 2, 2, LiteralCodes(Bytes(10, 1), 2)), kTrailer});
  std::vector<std::string> warnings;
  auto image = Load(file, &warnings);
  EXPECT_EQ(image->Width(), 7);
  EXPECT_EQ(image->Height(), 5);
  // The vector is compared whole, so the texts, their number and their order are all part of the
  // expected behaviour.
  EXPECT_EQ(warnings, (std::vector<std::string>{"Image width too small for contained frames",
                                                "Image height too small for contained frames",
                                                "Image exceeds Logical Screen size"}));
}

TEST(GIFReaderRoundTrip, LoadingReplacesAndAFailureChangesNothing) {
  auto image = Load(Fixture("localglobal.gif"));
  ASSERT_EQ(image->FrameList().Count(), 2);
  const Bytes tiny = Fixture("tiny87a.gif");
  // The last three bytes are cut off, so the reader meets the damage only after the header and
  // much of the image have been read.
  MemoryStream damaged(Bytes(tiny.begin(), tiny.end() - 3));
  try {
    image->LoadFromStream(damaged);
    ADD_FAILURE() << "a truncated file was read";
  } catch (const GIFException& e) {
    EXPECT_EQ(e.Message(), "Premature end of data");
  }
  // The frames and width are still those of the first file, so a load must not touch the image
  // before the new file has been read completely.
  EXPECT_EQ(image->FrameList().Count(), 2);
  EXPECT_EQ(image->Width(), 5);

  std::vector<std::pair<TProgressStage, int>> progress;
  // Set after the failed load, so the list holds only the stages of the successful one.
  image->OnProgress = [&](const void*, TProgressStage stage, int percent, const std::string& m) {
    EXPECT_EQ(m, "Loading...");
    progress.push_back({stage, percent});
  };
  // The three bytes after the trailer must be left unread, so that a caller can go on with
  // whatever follows the GIF in the same stream.
  MemoryStream good(Concat({tiny, Bytes{1, 2, 3}}));
  image->LoadFromStream(good);
  EXPECT_EQ(progress.front(), std::make_pair(psStarting, 0));
  EXPECT_EQ(progress.back(), std::make_pair(psEnding, 100));
  EXPECT_EQ(image->FrameList().Count(), 1);
  EXPECT_EQ(image->Width(), 3);
  EXPECT_EQ(good.Position(), std::int64_t(tiny.size()));  // just past the trailer
}

TEST(GIFReaderRoundTrip, PictureOpensGIFFilesByExtension) {
  InitGIFEngine();
  Picture picture;
  picture.LoadFromFile(FixturePath("localglobal.gif"));
  auto* gif = dynamic_cast<TGIFImage*>(picture.Graphic());
  ASSERT_NE(gif, nullptr);
  EXPECT_EQ(gif->FrameList().Count(), 2);
  EXPECT_EQ(picture.Width(), 5);

  const std::string bad = ::testing::TempDir() + "qx-reader-bad.gif";
  {
    // The inner scope closes the file, so its contents are written out before the picture opens
    // it.
    std::ofstream out(bad, std::ios::binary);
    out << "GIF89a and then nothing useful";
  }
  EXPECT_THROW(picture.LoadFromFile(bad), GIFException);
  // The same pointer as before: the old graphic is kept, not replaced by an empty or equal one.
  EXPECT_EQ(picture.Graphic(), gif);  // the picture keeps what it held
  std::remove(bad.c_str());
}

// Mutated files through the whole load: only GIFException, and nothing leaks (the
// sanitizer build checks).
TEST(GIFReaderRoundTrip, MutatedFilesLoadOrRaiseGIFException) {
  // Two fixtures and a generated animation with two local tables take turns as the starting file.
  const std::vector<Bytes> seeds = {Fixture("localglobal.gif"), Fixture("extensions.gif"),
                                    Save(*MakeAnimation({"seed", 0, {{0, 0, 6, 5, 5, true}, {1, 1, 3, 3, 3, false}}}))};
  std::mt19937 rng(7);
  // One image serves all rounds, so each load also runs over what an earlier one left, after
  // successes and failures alike.
  auto image = std::make_unique<TGIFImage>();
  int loaded = 0;
  for (int round = 0; round < 2000; ++round) {
    Bytes file = seeds[std::size_t(round) % seeds.size()];
    // Counts down from 0, 1 or 2 to 0, which gives one to three changes per file.
    for (int e = int(rng() % 3); e >= 0; --e) {
      // The remainder needs a file that is not empty; the cut below therefore leaves at least one
      // byte.
      const std::size_t at = rng() % file.size();
      // Either overwrites a byte, flips a single bit or cuts the file off at the chosen place.
      switch (rng() % 3) {
        case 0: file[at] = std::uint8_t(rng()); break;
        case 1: file[at] ^= std::uint8_t(1u << (rng() % 8)); break;
        case 2: file.resize(std::max<std::size_t>(at, 1)); break;
      }
    }
    MemoryStream in(file);
    try {
      image->LoadFromStream(in);
    } catch (const GIFException&) {
      // A refused file is a valid outcome. Any other type of exception is not caught here and
      // fails the test.
      continue;
    }
    ++loaded;
    if (image->Empty()) continue;  // no frame: nothing to write ("Unsupported GIF version")
    // What was read can be written again, and opens again with the same frames.
    const Bytes saved = Save(*image);
    std::unique_ptr<TGIFImage> again;
    // Whatever the reader accepted, the writer must turn into a file the reader accepts again,
    // however odd the mutated input was.
    ASSERT_NO_THROW(again = Load(saved)) << "round " << round;
    ExpectSamePictures(*image, *again, "round " + std::to_string(round));
  }
  // If every mutated file were refused, the checks above would never run, and the test would pass
  // without having compared anything.
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace qx
