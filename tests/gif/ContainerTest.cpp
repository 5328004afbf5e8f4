// The animation container: defaults, frames and their ownership, bounds, render flags,
// copies, colour tables and the extension reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "GifTestSupport.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFMessages.h"
#include "gif/GIFSubImage.h"

namespace qx {
namespace {

using namespace giftest;

// Runs f and returns the message of the E it throws. An exception of another type passes through
// and fails the test, and a run without a throw gives a text that matches no expected message. E
// comes first so that it can be named while F is still deduced.
template <class E = GIFException, class F>
std::string ErrorOf(F f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return "(no error)";
}

TEST(GIFContainer, Defaults) {
  TGIFImage gif;
  EXPECT_TRUE(gif.Empty());
  EXPECT_EQ(gif.Width(), 0);
  EXPECT_EQ(gif.Height(), 0);
  EXPECT_EQ(gif.RenderFlags(), 0x060F);
  EXPECT_EQ(gif.PaletteMode, pmNetscape);
  EXPECT_EQ(gif.QuantizeBits, 8);
  EXPECT_EQ(gif.DitherKind, dkNearest);
  EXPECT_EQ(gif.Encoding, enLZW);
  EXPECT_EQ(gif.SpeedPercent, 100);
  EXPECT_EQ(gif.BackdropColor, 0x1FFFFFFFu);
  EXPECT_EQ(gif.PainterPriority, 3);
  EXPECT_EQ(gif.RenderBitmap(), nullptr);
  EXPECT_EQ(gif.ScreenHeader().GlobalColors().Count(), 0);

  // Declared after gif and therefore destroyed before the image it points to. The two extensions
  // below go before their frame in the same way.
  TGIFSubImage frame(&gif);
  EXPECT_TRUE(frame.IsEmpty());
  EXPECT_EQ(frame.Descriptor(), TImageDescriptor{});
  EXPECT_EQ(frame.Descriptor().Separator, 0x2C);
  EXPECT_EQ(frame.ControlBlock(), nullptr);
  EXPECT_FALSE(frame.IsTransparent());

  TGIFAppExtNSLoop loop(&frame);
  // Built from the iterators because the eight characters have no terminator. With the three of
  // the authentication code they make up the 11-byte identifier block.
  EXPECT_EQ(std::string(loop.Identifier.begin(), loop.Identifier.end()), "NETSCAPE");
  EXPECT_EQ(std::string(loop.AuthenticationCode.begin(), loop.AuthenticationCode.end()), "2.0");
  EXPECT_EQ(loop.LoopCount, 0);
  EXPECT_EQ(loop.BufferBytes, 0u);
  TGIFGraphicControlExtension gce(&frame);
  EXPECT_EQ(gce.BlockSize(), 4);
  EXPECT_EQ(gce.Packed(), 0);
  EXPECT_EQ(gce.DelayTime(), 0);
}

TEST(GIFContainer, FirstFrameSetsTheScreenSilentlyAndEqualFramesChangeNothing) {
  TGIFImage gif;
  WarningLog log;
  // Attached before the first frame, so a warning about growing from 0 x 0 would be recorded and
  // fail the check below.
  log.Attach(gif);
  int changes = 0;
  gif.OnChange = [&](const TGIFImage*) { ++changes; };
  EXPECT_EQ(gif.AddFrame(Gradient(340, 340)), 0);
  EXPECT_EQ(gif.Width(), 340);
  EXPECT_EQ(gif.Height(), 340);
  EXPECT_EQ(gif.AddFrame(Gradient(340, 340, 1)), 1);
  EXPECT_EQ(gif.Width(), 340);
  EXPECT_EQ(gif.Height(), 340);
  EXPECT_TRUE(log.entries.empty());
  // One notification for each AddFrame, also for the second frame, which leaves the screen size as
  // it was.
  EXPECT_EQ(changes, 2);
}

TEST(GIFContainer, LargerFrameGrowsTheScreenWithWarnings) {
  struct Case {
    int width, height;
    std::vector<std::string> warnings;
  } cases[] = {
      {20, 10, {}},
      {30, 10, {"Image width too small for contained frames", "Image exceeds Logical Screen size"}},
      {20, 12, {"Image height too small for contained frames", "Image exceeds Logical Screen size"}},
      {21, 11,
       {"Image width too small for contained frames", "Image height too small for contained frames",
        "Image exceeds Logical Screen size"}},
  };
  for (const Case& c : cases) {
    TGIFImage gif;
    gif.AddFrame(Gradient(20, 10));
    // Attached after the 20 x 10 frame, so the log holds only what the second frame causes. Width
    // is reported before height, and the general message comes once at the end: 21 x 11 gives
    // three messages, 30 x 10 gives two.
    WarningLog log;
    log.Attach(gif);
    gif.AddFrame(Gradient(c.width, c.height));
    EXPECT_EQ(log.Messages(), c.warnings) << c.width << "x" << c.height;
    for (auto& e : log.entries) EXPECT_EQ(e.first, 1);
    // Only the axis that was exceeded grows: 30 x 10 leaves the height at 10.
    EXPECT_EQ(gif.Width(), std::max(20, c.width));
    EXPECT_EQ(gif.Height(), std::max(10, c.height));
  }
  // Without a handler the warnings are dropped.
  TGIFImage quiet;
  quiet.AddFrame(Gradient(5, 5));
  quiet.AddFrame(Gradient(6, 6));
  EXPECT_EQ(quiet.Width(), 6);
}

TEST(GIFContainer, FrameAddedTwiceIsTheSameObjectAndDestroyedOnce) {
  auto gif = std::make_unique<TGIFImage>();
  gif->AddFrame(Gradient(8, 8));
  TGIFSubImage* frame = gif->FrameList().ItemAt(0);
  auto first = std::make_unique<TGIFGraphicControlExtension>(frame);
  TGIFGraphicControlExtension* firstPtr = first.get();
  frame->ExtensionList().Append(std::move(first));
  // Passing the pointer of a frame already in the list adds a second reference to it at index 1,
  // not a copy.
  EXPECT_EQ(gif->AddFrame(frame), 1);
  EXPECT_EQ(gif->FrameList().Count(), 2);
  EXPECT_EQ(gif->FrameList().ItemAt(1), frame);
  auto second = std::make_unique<TGIFGraphicControlExtension>(frame);
  frame->ExtensionList().Append(std::move(second));
  EXPECT_EQ(frame->ControlBlock(), firstPtr);
  EXPECT_EQ(frame->ExtensionList().Count(), 2);
  // Written at both positions.
  Bytes file = Saved(*gif);
  std::size_t descriptors = 0;
  // Counts the introducer and label of a control extension. One frame with two of them, written at
  // two positions, gives 2 * 2 = 4. The scan covers the image data as well, so another picture
  // could add chance matches.
  for (std::size_t i = 0; i + 1 < file.size(); ++i)
    if (file[i] == 0x21 && file[i + 1] == 0xF9) ++descriptors;
  EXPECT_EQ(descriptors, 4u);
  gif.reset();  // the sanitizer build catches a second destruction
}

TEST(GIFContainer, RemovingARepeatedFrameRemovesEveryReference) {
  TGIFImage gif;
  gif.AddFrame(Gradient(4, 4));
  gif.AddFrame(Gradient(4, 4, 1));
  TGIFSubImage* repeated = gif.FrameList().ItemAt(0);
  gif.AddFrame(repeated);
  gif.AddFrame(repeated);
  ASSERT_EQ(gif.FrameList().Count(), 4);
  // The list is A, B, A, A at this point. Removing index 2 destroys A, so its entries at 0 and 3
  // must go too or they would point to a dead frame, which leaves only B.
  gif.FrameList().RemoveAt(2);
  ASSERT_EQ(gif.FrameList().Count(), 1);
  EXPECT_NE(gif.FrameList().ItemAt(0), nullptr);
  gif.Clear();
  EXPECT_TRUE(gif.Empty());
}

TEST(GIFContainer, ObjectsThatAreNotFramesAreRefused) {
  TGIFImage gif;
  gif.AddFrame(Gradient(4, 4));
  TGIFColorMap map;
  // The cast hands the object over as its base type, so the refusal has to come from a check at
  // run time and not from the compiler.
  EXPECT_EQ(ErrorOf([&] { gif.AddFrame(static_cast<TGIFPersistent*>(&map)); }),
            "Object type not supported for operation");
  TGIFAppExtNSLoop loop(gif.FrameList().ItemAt(0));
  EXPECT_EQ(ErrorOf([&] { gif.AddFrame(static_cast<TGIFPersistent*>(&loop)); }),
            "Object type not supported for operation");
  TGIFImage other;
  // A frame made for another image. The refusal must leave it with the unique_ptr here, or it
  // would be destroyed twice.
  auto stranger = std::make_unique<TGIFSubImage>(&other);
  EXPECT_EQ(ErrorOf([&] { gif.AddFrame(stranger.get()); }), "Invalid owner");
  EXPECT_EQ(gif.FrameList().Count(), 1);
  EXPECT_THROW(gif.FrameList().ItemAt(1), EListError);
  // EListError is named because ErrorOf catches GIFException unless told otherwise.
  EXPECT_EQ(ErrorOf<EListError>([&] { gif.FrameList().ItemAt(-1); }), "List index out of bounds (-1)");
}

TEST(GIFContainer, FailedAddAddsNoFrame) {
  TGIFImage gif;
  gif.PaletteMode = pmNone;
  WarningLog log;
  log.Attach(gif);
  // Gives 300 different colours: red 0 to 255 with green 0, then red 0 to 43 with green 1. As
  // pmNone does not reduce them, they cannot fit a table of 256.
  Bitmap many = Picture24(300, 1, [](int x, int) { return RGB(x % 256, x / 256, 0); });
  EXPECT_EQ(ErrorOf([&] { gif.AddFrame(many); }), "Color table overflow");
  EXPECT_EQ(gif.FrameList().Count(), 0);
  EXPECT_EQ(gif.Width(), 300);  // the screen grown for it stays
  // A value outside the named palette modes, used to reach the branch for an unknown method. The
  // picture itself is harmless, so only the mode can cause the error.
  gif.PaletteMode = TGIFPaletteMode(12);
  EXPECT_EQ(ErrorOf([&] { gif.AddFrame(Gradient(3, 3)); }), "Invalid reduction method");
  EXPECT_EQ(gif.FrameList().Count(), 0);
}

TEST(GIFContainer, TwoControlExtensionsKeepTheFirst) {
  TGIFImage gif;
  gif.AddFrame(Gradient(4, 4));
  TGIFSubImage* frame = gif.FrameList().ItemAt(0);
  auto a = std::make_unique<TGIFGraphicControlExtension>(frame);
  auto b = std::make_unique<TGIFGraphicControlExtension>(frame);
  // The raw pointers are taken before the moves, as a and b are null afterwards.
  TGIFGraphicControlExtension* aPtr = a.get();
  TGIFGraphicControlExtension* bPtr = b.get();
  frame->ExtensionList().Append(std::move(a));
  frame->ExtensionList().Append(std::move(b));
  EXPECT_EQ(frame->ControlBlock(), aPtr);
  ASSERT_EQ(frame->ExtensionList().Count(), 2);
  EXPECT_EQ(frame->ExtensionList().ItemAt(1), bPtr);
  // Destroying the control block leaves none, and takes it out of the list.
  aPtr->SetTransparentColorFlag(true);
  EXPECT_TRUE(frame->IsTransparent());
  frame->ExtensionList().RemoveAt(0);
  // The second control extension does not step in for the first: the frame is left without a
  // control block although one is still in the list. aPtr dangles from here on.
  EXPECT_EQ(frame->ControlBlock(), nullptr);
  EXPECT_FALSE(frame->IsTransparent());
  EXPECT_EQ(frame->ExtensionList().Count(), 1);
}

TEST(GIFContainer, TransparentIndexMustBeInTheTable) {
  TGIFImage gif;
  WarningLog log;
  log.Attach(gif);
  Bitmap mono(2, 2, PixelFormat::pf1bit);
  gif.AddFrame(mono);
  TGIFSubImage* frame = gif.FrameList().ItemAt(0);
  // This extension is never put in the frame's list; it reaches the colour table through the frame
  // it was built with.
  TGIFGraphicControlExtension gce(frame);
  gce.SetTransparentColorIndex(1);
  EXPECT_EQ(gce.TransparentColorIndex(), 1);
  EXPECT_TRUE(log.entries.empty());
  // The 1-bit picture has a table of two colours, so 1 is the last valid index. Index 2 is not
  // clamped to 1 but stored as 0, with a warning instead of an exception.
  gce.SetTransparentColorIndex(2);
  EXPECT_EQ(gce.TransparentColorIndex(), 0);
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"Invalid color index"});
  gce.SetDisposalMethod(3);
  // The disposal method sits two bits up: 3 << 2 = 0x0C. The lowest bit is still clear, so setting
  // a transparent index does not switch transparency on.
  EXPECT_EQ(gce.Packed(), 0x0C);
  EXPECT_EQ(gce.DisposalMethod(), 3);
}

TEST(GIFContainer, CopyMakesNewEqualObjects) {
  TGIFImage source;
  source.AddFrame(Gradient(12, 9));
  source.AddFrame(Gradient(12, 9, 3));
  TGIFSubImage* f0 = source.FrameList().ItemAt(0);
  auto loop = std::make_unique<TGIFAppExtNSLoop>(f0);
  loop->LoopCount = 5;
  loop->BufferBytes = 1234;
  f0->ExtensionList().Append(std::move(loop));
  auto gce = std::make_unique<TGIFGraphicControlExtension>(f0);
  gce->SetDelayTime(30);
  gce->SetDisposalMethod(2);
  f0->ExtensionList().Append(std::move(gce));
  auto unknown = std::make_unique<TGIFUnknownAppExtension>(f0);
  std::memcpy(unknown->Identifier.data(), "XMP Data", 8);
  std::memcpy(unknown->AuthenticationCode.data(), "XMP", 3);
  unknown->Blocks = {{{1, 2, 3}}, {{4}}};
  f0->ExtensionList().Append(std::move(unknown));
  auto comment = std::make_unique<TGIFCommentExtension>(f0);
  // Longer than the 255 bytes a GIF sub-block can hold, so the text has to be split when it is
  // written.
  comment->Text = std::string(300, 'c');
  f0->ExtensionList().Append(std::move(comment));
  source.AddFrame(f0);  // repeated, as the cyclic command does
  // Speed, quantize bits and encoding get values other than the defaults to show that Assign
  // leaves them behind. The render flags and backdrop colour set after them do come across.
  source.SpeedPercent = 50;
  source.QuantizeBits = 4;
  source.Encoding = enRLE;
  source.SetRenderFlags(0x020F);
  source.BackdropColor = clAqua;

  TGIFImage copy;
  copy.Assign(&source);
  EXPECT_EQ(copy.SpeedPercent, 100);
  EXPECT_EQ(copy.QuantizeBits, 8);
  EXPECT_EQ(copy.Encoding, enLZW);
  EXPECT_EQ(copy.RenderFlags(), 0x020F);
  EXPECT_EQ(copy.BackdropColor, clAqua);
  EXPECT_EQ(copy.Width(), 12);
  ASSERT_EQ(copy.FrameList().Count(), 3);
  for (int i = 0; i < 3; ++i) {
    const TGIFSubImage* a = source.FrameList().ItemAt(i);
    const TGIFSubImage* b = copy.FrameList().ItemAt(i);
    EXPECT_NE(a, b);
    EXPECT_EQ(b->Image(), &copy);
    EXPECT_EQ(a->Descriptor(), b->Descriptor());
    EXPECT_EQ(Bytes(a->Pixels(), a->Pixels() + a->PixelCount()), Bytes(b->Pixels(), b->Pixels() + b->PixelCount()));
    EXPECT_TRUE(a->LocalColors() == b->LocalColors());
    ASSERT_EQ(a->ExtensionList().Count(), b->ExtensionList().Count());
    for (int e = 0; e < a->ExtensionList().Count(); ++e) {
      const TGIFExtension* ea = a->ExtensionList().ItemAt(e);
      const TGIFExtension* eb = b->ExtensionList().ItemAt(e);
      EXPECT_NE(ea, eb);
      EXPECT_EQ(eb->Frame(), b);
      // typeid of the objects, not of the pointers, compares the run-time classes, so a copy made
      // as a base class would fail here.
      EXPECT_EQ(typeid(*ea), typeid(*eb));
      MemoryStream sa, sb;
      // SaveToStream is not const, hence the cast. Comparing the written bytes covers the fields
      // of every extension class without naming them.
      const_cast<TGIFExtension*>(ea)->SaveToStream(sa);
      const_cast<TGIFExtension*>(eb)->SaveToStream(sb);
      EXPECT_EQ(sa.Data(), sb.Data());
    }
  }
  // The source holds one frame at positions 0 and 2, while the copy gets a separate object for
  // each position.
  EXPECT_NE(copy.FrameList().ItemAt(0), copy.FrameList().ItemAt(2));
  const TGIFSubImage* c0 = copy.FrameList().ItemAt(0);
  ASSERT_NE(c0->ControlBlock(), nullptr);
  // The control block must be the copy's own second extension. A pointer carried over from the
  // source would dangle once the source is cleared.
  EXPECT_EQ(c0->ControlBlock(), c0->ExtensionList().ItemAt(1));
  EXPECT_EQ(c0->ControlBlock()->DelayTime(), 30);
  EXPECT_EQ(static_cast<const TGIFAppExtNSLoop*>(c0->ExtensionList().ItemAt(0))->BufferBytes, 1234u);
  // The encoding changes the bytes of the image data, so it has to match before whole files can be
  // compared.
  copy.Encoding = source.Encoding;  // not copied
  EXPECT_EQ(Saved(copy), Saved(source));
  // The copies are independent.
  source.Clear();
  EXPECT_EQ(copy.FrameList().Count(), 3);
  // Back to the default encoding, so that both files are written with the same one even if Clone
  // leaves this setting behind as Assign does.
  copy.Encoding = enLZW;
  std::unique_ptr<TGraphic> clone = copy.Clone();
  EXPECT_EQ(Saved(*static_cast<TGIFImage*>(clone.get())), Saved(copy));
}

// Returns the pixels by value, so a snapshot taken before a write keeps the old bytes.
Bytes PixelsOf(const TGIFSubImage& f) { return Bytes(f.Pixels(), f.Pixels() + f.PixelCount()); }

// A copy may share its source's storage, but a write on either side is never seen on the
// other, whichever way it is made and whenever a writable pointer was obtained.
TEST(GIFContainer, CopiesAndSourcesNeverSeeEachOthersWrites) {
  struct Case {
    const char* what;
    bool writeCopy;  // else the source is written
    // A plain function pointer is enough because none of the writers captures anything. The pixel
    // writers use XOR with 0xFF, which changes a byte whatever it held.
    void (*write)(TGIFSubImage& frame);
  };
  const Case cases[] = {
      {"copy through Pixels", true, [](TGIFSubImage& f) { f.Pixels()[5] ^= 0xFF; }},
      {"copy through Scanline", true, [](TGIFSubImage& f) { f.Scanline(2)[1] ^= 0xFF; }},
      {"copy through SetPixel", true, [](TGIFSubImage& f) { f.SetPixel(3, 4, std::uint8_t(f.Pixel(3, 4) ^ 0xFF)); }},
      {"copy's colours sorted by use", true, [](TGIFSubImage& f) { f.LocalColors().Optimize(); }},
      {"source through Pixels", false, [](TGIFSubImage& f) { f.Pixels()[0] ^= 0xFF; }},
      {"source through SetPixel", false, [](TGIFSubImage& f) { f.SetPixel(0, 0, std::uint8_t(f.Pixel(0, 0) ^ 0xFF)); }},
  };
  for (const Case& c : cases) {
    TGIFImage source;
    source.AddFrame(Gradient(9, 7, 3));
    TGIFImage copy;
    copy.Assign(&source);
    TGIFSubImage& written = *(c.writeCopy ? copy : source).FrameList().ItemAt(0);
    const TGIFSubImage& other = *(c.writeCopy ? source : copy).FrameList().ItemAt(0);
    // Taken from the side that is not written. Both sides are equal at this point, so it also
    // serves as the old state of the written one.
    const Bytes before = PixelsOf(other);
    c.write(written);
    // Shows that the write really changed something; without this the next check would pass for a
    // writer that did nothing.
    EXPECT_NE(PixelsOf(written), before) << c.what;
    EXPECT_EQ(PixelsOf(other), before) << c.what;
  }

  // A pointer obtained before the copy still writes only its own frame, and copies of a
  // copy stay apart too.
  TGIFImage source;
  source.AddFrame(Gradient(9, 7, 4));
  // Obtained before any copy exists, so a copy that shares storage from then on has to reckon with
  // a writable pointer already handed out.
  std::uint8_t* early = source.FrameList().ItemAt(0)->Pixels();
  TGIFImage copy;
  copy.Assign(&source);
  TGIFImage second;
  second.Assign(&copy);
  const Bytes before = PixelsOf(*copy.FrameList().ItemAt(0));
  early[0] ^= 0xFF;
  // The early pointer must still reach the source's own pixels. Had the source moved to new
  // storage, the write would be lost.
  EXPECT_EQ(source.FrameList().ItemAt(0)->Pixels()[0], std::uint8_t(before[0] ^ 0xFF));
  EXPECT_EQ(PixelsOf(*copy.FrameList().ItemAt(0)), before);
  EXPECT_EQ(PixelsOf(*second.FrameList().ItemAt(0)), before);
  // The write goes to the copy of the copy, and the middle one must not change.
  second.FrameList().ItemAt(0)->Pixels()[1] ^= 0xFF;
  EXPECT_EQ(PixelsOf(*copy.FrameList().ItemAt(0)), before);
}

// The copy's rendered bitmap equals the source's and outlives changes on either side.
TEST(GIFContainer, CopyKeepsTheRenderedBitmap) {
  TGIFImage source;
  source.AddFrame(Gradient(9, 7, 5));
  source.AddFrame(Gradient(9, 7, 6));
  // Copies the bitmap out of the cache, so it can still be compared after the source has been
  // changed or cleared.
  const Bitmap rendered = *source.FrameList().ItemAt(1)->RenderCache();
  TGIFImage copy;
  copy.Assign(&source);
  ASSERT_NE(copy.FrameList().ItemAt(1)->RenderCache(), nullptr);
  EXPECT_EQ(*copy.FrameList().ItemAt(1)->RenderCache(), rendered);
  // New render flags drop the copy's cached bitmap. The source keeps its own, even if both shared
  // one until now.
  copy.SetRenderFlags(0x020F);
  EXPECT_EQ(copy.FrameList().ItemAt(1)->RenderCache(), nullptr);
  ASSERT_NE(source.FrameList().ItemAt(1)->RenderCache(), nullptr);
  EXPECT_EQ(*source.FrameList().ItemAt(1)->RenderCache(), rendered);
  TGIFImage again;
  again.Assign(&source);
  // With the source gone, the second copy has to deliver the bitmap from what it holds itself.
  source.Clear();
  EXPECT_EQ(*again.FrameList().ItemAt(1)->RenderBitmap(), rendered);
}

TEST(GIFContainer, SingleFrameMovesItsColoursToTheGlobalTable) {
  TGIFImage one;
  one.AddFrame(Gradient(6, 6));
  one.SetRenderFlags(0x020F);
  EXPECT_EQ(one.GlobalColorMap().Count(), 256);
  EXPECT_EQ(one.FrameList().ItemAt(0)->LocalColors().Count(), 0);
  Bytes file = Saved(one);
  // Byte 10 follows the 6-byte signature and the two 2-byte screen sizes. 0xF7 is 1 111 0 111 in
  // bits: a global table is present, 8 bits of colour resolution, not sorted, and 2^(7+1) = 256
  // entries.
  EXPECT_EQ(file.at(10), 0xF7);

  TGIFImage two;
  two.AddFrame(Gradient(6, 6));
  two.AddFrame(Gradient(6, 6, 1));
  two.SetRenderFlags(0x020F);
  // With two frames the tables stay local, since one global table could not stand for both.
  EXPECT_EQ(two.GlobalColorMap().Count(), 0);
  EXPECT_EQ(two.FrameList().ItemAt(1)->LocalColors().Count(), 256);
}

TEST(GIFContainer, ScreenSizeChecksTheFrames) {
  TGIFImage gif;
  gif.AddFrame(Gradient(30, 20));
  int changes = 0;
  gif.OnChange = [&](const TGIFImage*) { ++changes; };
  EXPECT_EQ(ErrorOf([&] { gif.SetWidth(29); }), "Image width too small for contained frames");
  EXPECT_EQ(ErrorOf([&] { gif.SetHeight(19); }), "Image height too small for contained frames");
  EXPECT_EQ(gif.Width(), 30);
  gif.SetWidth(30);
  // Covers three calls: the two refused sizes and the width set to its present value. None of them
  // may notify.
  EXPECT_EQ(changes, 0);
  gif.SetWidth(40);
  gif.SetHeight(25);
  EXPECT_EQ(gif.Width(), 40);
  EXPECT_EQ(gif.Height(), 25);
  EXPECT_EQ(changes, 2);
}

TEST(GIFContainer, ClearEmptiesEverything) {
  TGIFImage gif;
  gif.AddFrame(Gradient(6, 6));
  gif.SetRenderFlags(0x020F);  // one frame: colours go global
  gif.Clear();
  EXPECT_TRUE(gif.Empty());
  EXPECT_EQ(gif.Width(), 0);
  EXPECT_EQ(gif.Height(), 0);
  // Means something only because the flags above moved the colours to the global table; with local
  // colours it would be 0 anyway.
  EXPECT_EQ(gif.GlobalColorMap().Count(), 0);
}

TEST(GIFContainer, PixelAccessChecksCoordinates) {
  TGIFImage gif;
  TGIFSubImage empty(&gif);
  // Row 0 would be a valid coordinate in a picture, so an empty frame has its own message.
  EXPECT_EQ(ErrorOf([&] { empty.Scanline(0); }), "Image is empty");
  gif.AddFrame(Gradient(3, 2));
  TGIFSubImage* frame = gif.FrameList().ItemAt(0);
  // The frame is 3 wide and 2 high, so row 2 and column 3 are the first ones outside.
  EXPECT_EQ(ErrorOf([&] { frame->Scanline(2); }), "Invalid pixel coordinates");
  EXPECT_EQ(ErrorOf([&] { frame->Scanline(-1); }), "Invalid pixel coordinates");
  EXPECT_EQ(ErrorOf([&] { frame->Pixel(3, 0); }), "Invalid pixel coordinates");
  EXPECT_EQ(frame->Pixel(2, 1), frame->Scanline(1)[2]);
}

TEST(GIFColorMap, CapacityGrowsInSteps) {
  // The first step is 16 entries, after which the capacities here are multiples of 32: 17 gives
  // 32, 200 gives 224 and 225 gives 256.
  struct Case {
    int count, capacity;
  } cases[] = {{1, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 64}, {200, 224}, {225, 256}, {256, 256}};
  for (const Case& c : cases) {
    TGIFColorMap map;
    for (int i = 0; i < c.count; ++i) map.Add(RGB(i, 0, 0));
    EXPECT_EQ(map.Capacity(), c.capacity) << c.count;
  }
}

TEST(GIFColorMap, TableOperations) {
  TGIFColorMap map;
  EXPECT_EQ(map.BitsPerPixel(), 0);
  EXPECT_EQ(ErrorOf([&] { map.Colors(0); }), "Color table is empty");
  EXPECT_EQ(map.Add(clBlue), 0);
  EXPECT_EQ(map.Add(clRed), 1);
  // Add does not look for an equal colour, so the table is now blue, red, blue. The two blues let
  // the next checks tell the search directions apart.
  EXPECT_EQ(map.Add(clBlue), 2);
  EXPECT_EQ(map.Entry(0), (TGIFColor{0, 0, 255}));
  EXPECT_EQ(map.IndexOf(clBlue), 2);  // unsorted: from the last entry down
  // Sets the flag without moving an entry: red is still found at index 1 below.
  map.SetSorted(true);
  EXPECT_EQ(map.IndexOf(clBlue), 0);  // sorted: from the first entry up
  EXPECT_EQ(map.IndexOf(clWhite), -1);
  EXPECT_EQ(map.AddUnique(clRed), 1);
  EXPECT_TRUE(map.Sorted());
  // A colour found leaves the sorted flag alone, but a new one goes to the end, where the order
  // may no longer hold, so the flag is cleared.
  EXPECT_EQ(map.AddUnique(clWhite), 3);
  EXPECT_FALSE(map.Sorted());
  EXPECT_EQ(map.BitsPerPixel(), 2);
  map.Delete(0);
  EXPECT_EQ(map.Count(), 3);
  // The later entries move down by one: red, blue, white. Indices kept from before a Delete are
  // then off by one.
  EXPECT_EQ(map.Colors(0), clRed);
  EXPECT_EQ(ErrorOf([&] { map.Delete(3); }), "Invalid color index");
  // Reading is more lenient than deleting: a bad index falls back to the first entry, where Delete
  // throws.
  EXPECT_EQ(map.Colors(7), clRed);  // index 0 after the (dropped) warning
  for (int i = map.Count(); i < 256; ++i) map.Add(RGB(i, i, 0));
  EXPECT_EQ(map.BitsPerPixel(), 8);
  // The 257th colour is refused and the table stays as it was.
  EXPECT_EQ(ErrorOf([&] { map.Add(clBlack); }), "Color table overflow");
  EXPECT_EQ(map.Count(), 256);

  struct Bits {
    int count, bits;
  } bits[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {16, 4}, {17, 5}, {216, 8}, {256, 8}};
  // The smallest number of bits that can count the colours, with at least 1 for a table that is
  // not empty: 16 needs 4, 17 needs 5 and 216 needs 8.
  for (const Bits& b : bits) EXPECT_EQ(ColorsToBits(b.count), b.bits) << b.count;
}

TEST(GIFColorMap, WarningGoesThroughTheFrameToTheImage) {
  TGIFImage gif;
  WarningLog log;
  log.Attach(gif);
  gif.AddFrame(Bitmap(2, 2, PixelFormat::pf1bit));
  // Index 5 is outside the two-colour table, so the first entry, black, is returned. The map has
  // no handler itself; the warning reaches the log through the frame that owns it.
  EXPECT_EQ(gif.FrameList().ItemAt(0)->LocalColors().Colors(5), clBlack);
  EXPECT_EQ(log.entries, (std::vector<std::pair<int, std::string>>{{1, "Invalid color index"}}));
}

TEST(GIFColorMap, OptimizeSortsByUseAndRemapsPixels) {
  TGIFImage gif;
  // No reduction, so the three colours enter the table exactly as they are and the counts stay 1,
  // 2 and 3.
  gif.PaletteMode = pmNone;
  // Colours by first appearance: red (1 pixel), green (2), blue (3).
  TColor colours[] = {clRed, 0x00FF00, 0x00FF00, clBlue, clBlue, clBlue};
  gif.AddFrame(Picture24(6, 1, [&](int x, int) { return colours[x]; }));
  TGIFSubImage* frame = gif.FrameList().ItemAt(0);
  ASSERT_EQ(frame->LocalColors().Count(), 3);
  EXPECT_EQ(frame->LocalColors().Colors(0), clRed);  // red, green, blue order after the swap
  frame->LocalColors().Optimize();
  EXPECT_TRUE(frame->LocalColors().Sorted());
  EXPECT_EQ(frame->LocalColors().Colors(0), clBlue);
  EXPECT_EQ(frame->LocalColors().Colors(2), clRed);
  // The pixels were 0, 1, 1, 2, 2, 2. Blue moves from 2 to 0 and red from 0 to 2, so the indices
  // must be rewritten along with the table or the picture would change colour.
  EXPECT_EQ(Bytes(frame->Pixels(), frame->Pixels() + 6), (Bytes{2, 1, 1, 0, 0, 0}));
}

// Extension reader --------------------------------------------------------------------------

struct ReadResult {
  // Holds what was in the list when reading ended, so extensions read before an error are listed
  // along with it.
  std::vector<std::string> classes;
  std::string error;
  std::vector<std::string> warnings;
};

std::string ClassName(const TGIFExtension* e) {
  // A dynamic_cast also succeeds for derived classes, so a test for a base class would have to
  // come after the tests for the classes derived from it.
  if (dynamic_cast<const TGIFAppExtNSLoop*>(e)) return "loop";
  if (dynamic_cast<const TGIFUnknownAppExtension*>(e)) return "unknown-app";
  if (dynamic_cast<const TGIFGraphicControlExtension*>(e)) return "control";
  if (dynamic_cast<const TGIFCommentExtension*>(e)) return "comment";
  if (dynamic_cast<const TGIFTextExtension*>(e)) return "text";
  return "?";
}

ReadResult ReadExtensions(const Bytes& bytes) {
  TGIFImage gif;
  WarningLog log;
  log.Attach(gif);
  TGIFSubImage frame(&gif);
  MemoryStream in(bytes);
  ReadResult r;
  // The exception is caught here so that the list and the warnings can still be examined after a
  // failed read.
  try {
    frame.ExtensionList().LoadFromStream(in);
  } catch (const GIFException& e) {
    r.error = e.Message();
  }
  for (int i = 0; i < frame.ExtensionList().Count(); ++i) r.classes.push_back(ClassName(frame.ExtensionList().ItemAt(i)));
  r.warnings = log.Messages();
  return r;
}

// An application extension: introducer, label, the identifier block of `size` bytes taken
// from id11, then `data` (its sub-blocks and terminator).
Bytes AppBlock(const char* id11, const Bytes& data, int size = 11) {
  // Three header bytes come before the identifier. For "NETSCAPE2.0" with five data bytes the
  // block is 3 + 11 + 5 = 19 bytes long.
  Bytes b(3 + std::size_t(size) + data.size());
  b[0] = 0x21;
  b[1] = 0xFF;
  b[2] = std::uint8_t(size);
  // Reads size characters, so id11 must have at least that many: the case of size 12 passes a text
  // of twelve.
  std::copy_n(id11, size, b.begin() + 3);
  std::copy(data.begin(), data.end(), b.begin() + 3 + size);
  return b;
}

TEST(GIFExtensionReader, ClassesChosenFromTheBytes) {
  const Bytes control = {0x21, 0xF9, 4, 0x01, 30, 0, 7, 0};
  const Bytes comment = {0x21, 0xFE, 2, 'h', 'i', 0};
  // The header block has 12 bytes, followed by one sub-block with the single byte 'x' and the
  // terminator.
  const Bytes text = {0x21, 0x01, 12, 0, 0, 0, 0, 8, 0, 8, 0, 8, 8, 1, 0, 1, 'x', 0};
  // Loop data such as 3, 1, 5, 0, 0 reads as length 3, kind 1, count 5 in two bytes, and
  // terminator. Kind 1 with length 2 and kind 2 with length 4 are errors, while the unknown kind 7
  // is skipped by its length. A control block cut short is kept with a warning, but a cut
  // application block throws.
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<std::string> classes;
    std::string error;
    std::vector<std::string> warnings;
  } cases[] = {
      {"netscape", AppBlock("NETSCAPE2.0", {3, 1, 5, 0, 0}), {"loop"}, "", {}},
      {"animexts", AppBlock("ANIMEXTS1.0", {3, 1, 5, 0, 0}), {"loop"}, "", {}},
      {"other app", AppBlock("XMP DataXMP", {2, 9, 9, 0}), {"unknown-app"}, "", {}},
      {"size 10", AppBlock("ABCDEFGH12", {0}, 10), {"unknown-app"}, "", {}},
      {"size 9", AppBlock("ABCDEFGH1", {0}, 9), {}, "Unsupported Application Extension block size", {}},
      {"size 12", AppBlock("NETSCAPE2.0X", {3, 1, 5, 0, 0}, 12), {}, "Unsupported Application Extension block size",
       {}},
      {"short loop block", AppBlock("NETSCAPE2.0", {2, 1, 5, 0}), {}, "Invalid GIF data", {}},
      {"short buffer block", AppBlock("NETSCAPE2.0", {4, 2, 1, 2, 3, 0}), {}, "Invalid GIF data", {}},
      {"other loop sub-block skipped", AppBlock("NETSCAPE2.0", {2, 7, 7, 0}), {"loop"}, "", {}},
      {"all kinds then image", [&] {
         Bytes b = control;
         b.insert(b.end(), comment.begin(), comment.end());
         b.insert(b.end(), text.begin(), text.end());
         // 0x2C starts an image, so the reader must stop there. The 0x21 after it looks like a
         // further extension and would be noticed if the reader went on.
         b.push_back(0x2C);
         b.push_back(0x21);
         return b;
       }(), {"control", "comment", "text"}, "", {}},
      {"stops at trailer", Bytes{0x3B, 0x21, 0xF9}, {}, "", {}},
      {"bad introducer", Bytes{0x22, 0xF9}, {}, "", {"Invalid extension introducer"}},
      {"unknown label", Bytes{0x21, 0x77, 0}, {}, "Unknown extension type", {}},
      {"short control", Bytes{0x21, 0xF9, 4, 0}, {"control"}, "", {"Premature end of data"}},
      {"truncated app", Bytes{0x21, 0xFF, 11, 'N'}, {}, "Premature end of data", {}},
  };
  for (const Case& c : cases) {
    ReadResult r = ReadExtensions(c.bytes);
    EXPECT_EQ(r.classes, c.classes) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_EQ(r.warnings, c.warnings) << c.what;
  }
}

TEST(GIFExtensionReader, FieldsReadBack) {
  TGIFImage gif;
  TGIFSubImage frame(&gif);
  // Two sub-blocks: the loop count 0x1234 and the buffer size 0x04030201, both low byte first. The
  // bytes all differ within each number, so a swapped order would show.
  Bytes bytes = AppBlock("NETSCAPE2.0", {3, 1, 0x34, 0x12, 5, 2, 1, 2, 3, 4, 0});
  // 0x09 is 1001 in bits: transparency in the lowest bit and disposal method 2 from the third bit
  // up. The delay is 0x012C = 300.
  const Bytes control = {0x21, 0xF9, 4, 0x09, 0x2C, 0x01, 7, 0};
  bytes.insert(bytes.end(), control.begin(), control.end());
  MemoryStream in(bytes);
  frame.ExtensionList().LoadFromStream(in);
  // Must stop the test on a mismatch, because the unchecked casts below rely on both entries being
  // there.
  ASSERT_EQ(frame.ExtensionList().Count(), 2);
  auto* loop = static_cast<TGIFAppExtNSLoop*>(frame.ExtensionList().ItemAt(0));
  EXPECT_EQ(loop->LoopCount, 0x1234);
  EXPECT_EQ(loop->BufferBytes, 0x04030201u);
  auto* gce = static_cast<TGIFGraphicControlExtension*>(frame.ExtensionList().ItemAt(1));
  EXPECT_EQ(frame.ControlBlock(), gce);
  EXPECT_EQ(gce->DelayTime(), 300);
  EXPECT_EQ(gce->DisposalMethod(), 2);
  EXPECT_TRUE(gce->TransparentColorFlag());
  EXPECT_TRUE(frame.IsTransparent());
  EXPECT_EQ(gce->TransparentColorIndex(), 7);
  MemoryStream out;
  frame.ExtensionList().SaveToStream(out);
  // Writing must give back the same bytes, which also fixes the order of the two loop sub-blocks.
  EXPECT_EQ(out.Data(), bytes);
}

}  // namespace
}  // namespace qx

#include "platform/Picture.h"

namespace qx {
namespace {

TEST(GIFEngine, RegistersTheGIFFormat) {
  InitGIFEngine();
  // The second call must not register the format again; the count below would be 2.
  InitGIFEngine();
  int found = 0;
  for (const auto& f : Picture::Formats())
    if (f.extension == "gif") {
      ++found;
      EXPECT_EQ(f.description, "GIF Image");
      // The factory returns a plain TGraphic, so only the cast below shows that it makes a GIF
      // image.
      std::unique_ptr<TGraphic> g = f.factory();
      EXPECT_NE(dynamic_cast<TGIFImage*>(g.get()), nullptr);
    }
  EXPECT_EQ(found, 1);
  EXPECT_FALSE(GIFPaletteDisplay());
}

}  // namespace
}  // namespace qx
