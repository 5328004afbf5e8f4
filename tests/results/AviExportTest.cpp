/*
 * Exports small animations and checks three things: the order of library calls and cursor changes,
 * the arguments handed to the library, and the finished AVI as an independent reader sees it.
 * Recorder sits between exportAvi and the writer and notes a call before it fails it or passes it
 * on. TracingUi notes cursor changes in the same vector, so one list shows the order across both.
 * The fixture owns that vector and it grows until a test clears it, so tests that compare it after
 * more than one export clear it before each run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "AnimationFixtures.h"
#include "AviProbe.h"
#include "FileSizeLimit.h"
#include "gif/GIFImage.h"
#include "gif/GIFReduction.h"
#include "gif/GIFSubImage.h"
#include "platform/Interaction.h"
#include "results/AviExport.h"

namespace qx {
namespace {

using namespace qx::avi;
using testing::CubeColor;
using testing::CubeIndexAt;
using testing::MorphLike;
using testing::TempDir;

// The library calls of one export, in order, with what was passed; one call may be made to
// fail. Every call that is not failed goes on to our writer.
struct Recorder : AviLibrary {
  explicit Recorder(std::vector<std::string>& t) : trace(t) {}
  // A reference to the fixture's vector, not a copy: entries made here and by TracingUi have to
  // land in one list for their relative order to be visible.
  std::vector<std::string>& trace;
  std::string failCall;  // "open", "stream", "format" or "write"
  // Compared with the position argument of StreamWrite, not with a count of calls, so a frame that
  // is skipped does not shift it.
  int failPosition = 0;  // for "write"

  // These fields hold the arguments of the latest call and are overwritten by the next export. The
  // writes list below only grows, so a test that counts writes over several exports needs a new
  // Recorder for each.
  std::string name;
  unsigned mode = 0;
  AVISTREAMINFO info{};
  std::vector<std::uint8_t> format;
  struct Write {
    std::int32_t pos, samples, size;
    std::uint32_t flags;
  };
  std::vector<Write> writes;

  void FileInit() override {
    trace.push_back("init");
    AviLibrary::FileInit();
  }
  // The call is traced and its arguments are stored before the failure is decided, so a call that
  // is made to fail still shows up in the trace. The other overrides keep the same order.
  HRESULT FileOpen(PAVIFILE* file, const char* n, unsigned m) override {
    trace.push_back("open");
    name = n;
    mode = m;
    if (failCall == "open") return AVIERR_FILEOPEN;
    return AviLibrary::FileOpen(file, n, m);
  }
  HRESULT FileCreateStream(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFO* si) override {
    trace.push_back("stream");
    // Copies the structure, so the test can look at it after the export has returned.
    info = *si;
    if (failCall == "stream") return AVIERR_MEMORY;
    return AviLibrary::FileCreateStream(file, stream, si);
  }
  HRESULT StreamSetFormat(PAVISTREAM stream, std::int32_t pos, const void* f,
                          std::int32_t size) override {
    trace.push_back("format@" + std::to_string(pos));
    auto* b = static_cast<const std::uint8_t*>(f);
    // Keeps the raw bytes, header and colour table together, because the size passed is itself
    // something the tests check.
    format.assign(b, b + size);
    if (failCall == "format") return AVIERR_BADFORMAT;
    return AviLibrary::StreamSetFormat(stream, pos, f, size);
  }
  HRESULT StreamWrite(PAVISTREAM stream, std::int32_t pos, std::int32_t samples, const void* buffer,
                      std::int32_t size, std::uint32_t flags, std::int32_t* sw,
                      std::int32_t* bw) override {
    trace.push_back("write@" + std::to_string(pos));
    // Recorded even when the call is about to fail: a failure at position 2 leaves three entries,
    // for 0, 1 and 2.
    writes.push_back({pos, samples, size, flags});
    if (failCall == "write" && pos == failPosition) return AVIERR_FILEWRITE;
    return AviLibrary::StreamWrite(stream, pos, samples, buffer, size, flags, sw, bw);
  }
  void StreamRelease(PAVISTREAM s) override {
    trace.push_back("release stream");
    AviLibrary::StreamRelease(s);
  }
  void FileRelease(PAVIFILE f) override {
    trace.push_back("release file");
    AviLibrary::FileRelease(f);
  }
  void FileExit() override {
    trace.push_back("exit");
    AviLibrary::FileExit();
  }
};

// Scripted dialogs whose cursor changes go into the same trace as the library calls.
struct TracingUi : ScriptedInteraction {
  explicit TracingUi(std::vector<std::string>& t) : trace(t) {}
  std::vector<std::string>& trace;
  // The base class runs first so that its own cursor list is kept as well; some tests read that
  // list instead of the trace.
  void SetCursor(Cursor c) override {
    ScriptedInteraction::SetCursor(c);
    trace.push_back(c == Cursor::Default ? "cursor default"
                    : c == Cursor::AppStart ? "cursor appstart"
                                            : "cursor other");
  }
};

class AviExport : public ::testing::Test {
 protected:
  // Has to stay declared before ui and library. Members are initialised in declaration order, and
  // both of those bind a reference to it.
  std::vector<std::string> trace;
  // No test passes this object to exportAvi, yet its cursor changes arrive in the trace, so it has
  // to be alive while an export runs.
  TracingUi ui{trace};
  Recorder library{trace};
  TempDir dir;
};

// Builds an expected trace: the head, then write@0 up to write@(writes - 1), then the tail. It
// fits only exports whose positions run from 0 without a gap.
std::vector<std::string> Sequence(std::initializer_list<std::string> head, int writes,
                                  std::initializer_list<std::string> tail) {
  std::vector<std::string> s(head);
  for (int i = 0; i < writes; ++i) s.push_back("write@" + std::to_string(i));
  s.insert(s.end(), tail);
  return s;
}

TEST_F(AviExport, MorphOfFiveFramesGivesFiveKeyFramesDitheredToTheCube) {
  const int w = 40, h = 30;
  auto gif = MorphLike(5, w, h);
  const std::string path = dir.Path("morph.avi");
  AviExportResult r = exportAvi(*gif, path, library);
  EXPECT_EQ(r.framesWritten, 5);

  // The cursor changes enclose everything else, and the releases run in reverse order of creation:
  // stream, file, then the library itself.
  EXPECT_EQ(trace, Sequence({"cursor appstart", "init", "open", "stream", "format@0"}, 5,
                            {"release stream", "release file", "exit", "cursor default"}));
  EXPECT_EQ(library.name, path);
  EXPECT_EQ(library.mode, 0x1011u);

  const AVISTREAMINFO& si = library.info;
  EXPECT_EQ(si.fccType, MakeFourCC('v', 'i', 'd', 's'));
  EXPECT_EQ(si.fccHandler, 0u);
  EXPECT_EQ(si.dwFlags, 0u);
  // Scale over rate is the length of a frame in seconds: the fixture's delay of 30 against a rate
  // of 65 gives 30/65, about 0.46 s.
  EXPECT_EQ(si.dwScale, 30u);
  EXPECT_EQ(si.dwRate, 65u);
  // A width of 40 is already a multiple of 4, so rows carry no padding here and the size is simply
  // 40 x 30 = 1200.
  EXPECT_EQ(si.dwSuggestedBufferSize, 40u * 30);
  EXPECT_EQ(si.rcFrame.left, 0);
  EXPECT_EQ(si.rcFrame.top, 0);
  EXPECT_EQ(si.rcFrame.right, w);
  EXPECT_EQ(si.rcFrame.bottom, h);
  // Everything else stays zero.
  for (std::uint32_t v : {si.dwCaps, std::uint32_t(si.wPriority), std::uint32_t(si.wLanguage),
                          si.dwStart, si.dwLength, si.dwInitialFrames, si.dwQuality,
                          si.dwSampleSize, si.dwEditCount, si.dwFormatChangeCount})
    EXPECT_EQ(v, 0u);
  EXPECT_EQ(si.szName[0], '\0');

  // A header of 40 bytes and 256 colour entries of 4 bytes: 40 + 1024 = 1064.
  ASSERT_EQ(library.format.size(), 1064u);
  BITMAPINFO256 f;
  std::memcpy(&f, library.format.data(), sizeof f);
  EXPECT_EQ(f.bmiHeader.biSize, 40u);
  EXPECT_EQ(f.bmiHeader.biWidth, w);
  EXPECT_EQ(f.bmiHeader.biHeight, h);
  EXPECT_EQ(f.bmiHeader.biPlanes, 1);
  EXPECT_EQ(f.bmiHeader.biBitCount, 8);
  EXPECT_EQ(f.bmiHeader.biCompression, BI_RGB);
  EXPECT_EQ(f.bmiHeader.biSizeImage, 40u * 30);
  for (int i = 0; i < 256; ++i) {
    // The cube fills entries 0 to 215; the 40 entries left over must be black.
    TColor c = i < 216 ? CubeColor(i) : 0;
    const RGBQUAD& q = f.bmiColors[i];
    EXPECT_EQ(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue), c) << "entry " << i;
    EXPECT_EQ(q.rgbReserved, 0) << "entry " << i;
  }

  ASSERT_EQ(library.writes.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(library.writes[i].pos, i);
    EXPECT_EQ(library.writes[i].samples, 1);
    EXPECT_EQ(library.writes[i].size, 40 * 30);
    EXPECT_EQ(library.writes[i].flags, AVIIF_KEYFRAME);
  }
  // The drawing options stay switched to dithering on every display.
  EXPECT_TRUE(gif->RenderFlags() & rfDither);
  EXPECT_FALSE(gif->RenderFlags() & rfAutoDither);

  // The independent reader's view, and a decoded frame's colours.
  auto p = testing::Probe(path);
  EXPECT_EQ(p["streams"], "1");
  EXPECT_EQ(p["codec_name"], "rawvideo");
  EXPECT_EQ(p["pix_fmt"], "pal8");
  EXPECT_EQ(p["width"], std::to_string(w));
  EXPECT_EQ(p["height"], std::to_string(h));
  // Compared as a ratio because the reader reports fractions in lowest terms: 65/30 arrives as
  // 13/6.
  EXPECT_TRUE(testing::RateIs(p["r_frame_rate"], 65, 30)) << p["r_frame_rate"];
  EXPECT_EQ(p["nb_frames"], "5");
  for (int frame : {0, 3}) {
    auto rgb = testing::DecodeFrameRgb(path, frame);
    ASSERT_EQ(rgb.size(), std::size_t(w) * h * 3);
    // Mismatches are counted and checked once per frame, so a wrong picture gives one message and
    // not up to 1200.
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* px = &rgb[(std::size_t(y) * w + x) * 3];
        wrong += RGB(px[0], px[1], px[2]) != CubeColor(CubeIndexAt(frame, x, y));
      }
    EXPECT_EQ(wrong, 0) << "frame " << frame;
  }
  auto b = testing::ReadFileBytes(path);
  auto riff = testing::ParseRiff(b);
  ASSERT_TRUE(riff);
  for (const auto& e : testing::ReadIndex(b, *riff)) EXPECT_EQ(e.flags, AVIIF_KEYFRAME);
}

// A width that is not a multiple of 4 shows the row padding: 101 pixels take 104 bytes, and 104 x
// 50 = 5200. With 40 pixels a writer that forgot to pad would go unnoticed.
TEST_F(AviExport, SizesOfAHundredAndOneByFiftyAnimation) {
  auto gif = MorphLike(2, 101, 50);
  const std::string path = dir.Path("odd.avi");
  exportAvi(*gif, path, library);
  EXPECT_EQ(library.info.dwSuggestedBufferSize, 5200u);
  EXPECT_EQ(library.format.size(), 1064u);
  BITMAPINFO256 f;
  std::memcpy(&f, library.format.data(), sizeof f);
  EXPECT_EQ(f.bmiHeader.biSizeImage, 5200u);  // stride 104 x 50 rows
  ASSERT_EQ(library.writes.size(), 2u);
  EXPECT_EQ(library.writes[1].size, 5200);

  // Rows bottom first, padded with zeros: the chunk of frame 1 in the file.
  auto b = testing::ReadFileBytes(path);
  auto riff = testing::ParseRiff(b);
  ASSERT_TRUE(riff);
  auto index = testing::ReadIndex(b, *riff);
  ASSERT_EQ(index.size(), 2u);
  // Index offsets count from the 'movi' code, which lies 8 bytes into its LIST chunk. The last 8
  // steps over the frame chunk's own id and size to its pixels.
  const std::uint8_t* dib = &b[riff->Find("movi")->offset + 8 + index[1].offset + 8];
  for (int y : {0, 17, 49}) {
    // Rows are stored bottom first: picture row 0 is the last one, at 49 x 104 = 5096, and row 49
    // is at 0.
    const std::uint8_t* row = dib + std::size_t(49 - y) * 104;
    for (int x : {0, 50, 100}) {
      const RGBQUAD& q = f.bmiColors[row[x]];
      EXPECT_EQ(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue), CubeColor(CubeIndexAt(1, x, y)))
          << x << "," << y;
    }
    for (int x = 101; x < 104; ++x) EXPECT_EQ(row[x], 0) << "padding of row " << y;
  }
}

TEST_F(AviExport, FramePeriodComesFromTheDelayScan) {
  struct Case {
    const char* name;
    std::vector<int> delays;  // -1: no control extension
    std::vector<bool> ownTable;
    std::uint32_t scale;
    bool dithered;
    int settledBy;  // the first frames that settle the choice for any later ones; 0: none
  };
  // The scan stops at the first frame that has both its own colour table and a delay above 0. In
  // the case of own tables at frame 2, the delays 10 and 20 are passed over and 40 is taken, so
  // three frames settle it. If nothing stops the scan, the last delay seen counts, and 1 replaces
  // a result of 0.
  const std::vector<Case> cases = {
      {"no control extensions", {-1, -1, -1}, {true, true, true}, 1, true, 0},
      {"only delays of 0", {0, 0, 0}, {true, true, true}, 1, true, 0},
      {"first delay with an own table ends the scan", {30, 10, 20}, {true, true, true}, 30, true, 1},
      {"a delay of 0 does not end the scan", {0, 20, 40}, {true, true, true}, 20, true, 2},
      {"own tables first at frame 2", {10, 20, 40, 50}, {false, false, true, false}, 40, true, 3},
      {"no own tables: the last delay", {10, 20, -1}, {false, false, false}, 20, false, 0},
      {"no own tables: a last delay of 0", {10, 0}, {false, false}, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGIFImage gif;
    // Four colours, so that the fill values 0 to 3 used below are valid indexes in the global
    // table as well as in a frame's own.
    for (int colour : {0, 5, 215, 180}) gif.GlobalColorMap().Add(CubeColor(colour));
    for (std::size_t i = 0; i < c.delays.size(); ++i) {
      TGIFSubImage* frame = testing::AddIndexedFrame(gif, 12, 6, std::uint8_t(i % 4), c.delays[i]);
      if (c.ownTable[i])
        for (int colour : {10, 20, 30, 40}) frame->LocalColors().Add(CubeColor(colour));
    }
    // The first k frames settle the choice once they hold the frame that ends the scan;
    // the choice is then the whole animation's.
    for (int k = 1; k <= int(c.delays.size()); ++k) {
      const AviStreamChoice choice = ChooseAviStream(gif.FrameList(), k);
      // With fewer frames than settledBy the choice must report itself as open, since a later
      // frame could still change it.
      EXPECT_EQ(choice.settled, c.settledBy > 0 && k >= c.settledBy) << k;
      // Scale and dithering are compared only once settled; before that, they may differ from the
      // final ones.
      if (choice.settled) {
        EXPECT_EQ(choice.scale, c.scale) << k;
        EXPECT_EQ(choice.dither, c.dithered) << k;
      }
    }
    // Taken before the export because exportAvi may change these flags on the same object.
    const TGIFDrawOptions before = gif.RenderFlags();
    // A new recorder for each case starts with an empty writes list, so the count below covers
    // this export alone.
    Recorder lib(trace);
    exportAvi(gif, dir.Path("scale.avi"), lib);
    EXPECT_EQ(lib.info.dwScale, c.scale);
    EXPECT_EQ(lib.info.dwRate, 65u);
    EXPECT_EQ(lib.writes.size(), c.delays.size());
    // Dithering goes with own colour tables: one frame that has its own is enough to switch it on,
    // while frames that all share the global table leave the options as they were.
    if (c.dithered)
      EXPECT_EQ(gif.RenderFlags(), TGIFDrawOptions((before | rfDither) & ~rfAutoDither));
    else
      EXPECT_EQ(gif.RenderFlags(), before);
  }
}

// Each case fails one step and expects that only what had been obtained by then is released. A
// failed open has no file to release, and a failed stream has a file but no stream. The library
// exit and the default cursor follow in every case.
TEST_F(AviExport, EachFailureHasItsMessageAndReleasesWhatWasReachedInOrder) {
  struct Case {
    std::string fail;
    int position;
    const char* message;
    std::vector<std::string> trace;
  };
  const std::vector<Case> cases = {
      {"open", 0, "Failed to create AVI file",
       {"cursor appstart", "init", "open", "exit", "cursor default"}},
      {"stream", 0, "Failed to create AVI stream",
       {"cursor appstart", "init", "open", "stream", "release file", "exit", "cursor default"}},
      {"format", 0, "Failed to set AVI stream format",
       {"cursor appstart", "init", "open", "stream", "format@0", "release stream", "release file",
        "exit", "cursor default"}},
      {"write", 2, "Failed to add frame to AVI",
       Sequence({"cursor appstart", "init", "open", "stream", "format@0"}, 3,
                {"release stream", "release file", "exit", "cursor default"})},
  };
  auto gif = MorphLike(4, 16, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail);
    // The cases share the fixture's trace and recorder, so the entries of the case before have to
    // go.
    trace.clear();
    library.failCall = c.fail;
    library.failPosition = c.position;
    try {
      exportAvi(*gif, dir.Path("fail.avi"), library);
      // Reached only if exportAvi returns normally; without it, a missing error would pass
      // unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const EAviError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(trace, c.trace);
  }
}

TEST_F(AviExport, UnwritablePathsAndOtherExtensionsCannotBeCreated) {
  auto gif = MorphLike(4, 16, 8);
  // The first name has a valid extension but no folder to go in; the other two lack the .avi
  // extension. Both kinds end in the same message.
  for (std::string name : {"missing/folder/x.avi", "movie.mp4", "movie"}) {
    SCOPED_TRACE(name);
    trace.clear();
    try {
      exportAvi(*gif, dir.Path(name));
      ADD_FAILURE() << "no error";
    } catch (const EAviError& e) {
      EXPECT_EQ(e.Message(), "Failed to create AVI file");
    }
    // No recorder is passed here, so the cursor list is what shows that the error path restored
    // the cursor.
    EXPECT_EQ(ui.cursors.back(), Cursor::Default);
    EXPECT_FALSE(std::filesystem::exists(dir.Path(name)));
  }
  // A file another writer holds exclusively.
  PAVIFILE held = nullptr;
  // The direct open below needs an initialised library. The export in between makes its own init
  // and exit pair, so initialisations have to be counted for the held file to survive it.
  AVIFileInit();
  ASSERT_EQ(AVIFileOpen(&held, dir.Path("held.avi").c_str(), 0x1011, nullptr), AVIERR_OK);
  EXPECT_THROW(exportAvi(*gif, dir.Path("held.avi")), EAviError);
  AVIFileRelease(held);
  AVIFileExit();
  // The library is shut down after each failure: another export works.
  EXPECT_EQ(exportAvi(*gif, dir.Path("after.avi")).framesWritten, 4);
  EXPECT_EQ(testing::Probe(dir.Path("after.avi"))["nb_frames"], "4");
}

TEST_F(AviExport, AFileThatCannotBeCompletedIsNotTakenAsWritten) {
  auto gif = MorphLike(4, 16, 8);
  const std::string whole = dir.Path("whole.avi");
  exportAvi(*gif, whole);
  const auto size = std::filesystem::file_size(whole);
  // An 8-byte chunk header and 16 bytes for each of the 4 frames: 72 bytes.
  const auto index = 8 + 16 * 4;  // the index closes the file
  // Room for every frame but not for the whole index: the frames' writes succeed, the
  // completion at the release does not.
  {
    // The limit is 36 bytes short of the whole file, which cuts through the middle of the index.
    // The enclosing braces end the limit before the next export.
    testing::FileSizeLimit limit(size - index / 2);
    trace.clear();
    try {
      exportAvi(*gif, dir.Path("cut.avi"), library);
      ADD_FAILURE() << "no error";
    } catch (const EAviError& e) {
      EXPECT_EQ(e.Message(), "Failed to add frame to AVI");
    }
  }
  // The calls are the same as in a successful export; only the error tells them apart. The failure
  // surfaces while the file is being released, and the remaining clean-up still has to run.
  EXPECT_EQ(trace, Sequence({"cursor appstart", "init", "open", "stream", "format@0"}, 4,
                            {"release stream", "release file", "exit", "cursor default"}));
  // The next export, with room, is whole again.
  EXPECT_EQ(exportAvi(*gif, dir.Path("again.avi")).framesWritten, 4);
  EXPECT_EQ(std::filesystem::file_size(dir.Path("again.avi")), size);
}

// One animation has no frames, the other starts with a 0 x 0 frame. The usable 8 x 8 frame after
// it does not help, because the format is taken from frame 0.
TEST_F(AviExport, AnAnimationWithoutAPictureInFrameZeroHasNoBitmapInfo) {
  TGIFImage empty;
  TGIFImage emptyFirst;
  emptyFirst.GlobalColorMap().Add(clBlack);
  testing::AddIndexedFrame(emptyFirst, 0, 0, 0, 30);
  testing::AddIndexedFrame(emptyFirst, 8, 8, 0, 30);
  for (TGIFImage* gif : {&empty, &emptyFirst}) {
    trace.clear();
    try {
      exportAvi(*gif, dir.Path("none.avi"), library);
      ADD_FAILURE() << "no error";
    } catch (const EAviError& e) {
      EXPECT_EQ(e.Message(), "Failed to retrieve bitmap info");
    }
    // The error comes after the file is open and before a stream exists, so the file is released
    // but no stream is.
    EXPECT_EQ(trace, (std::vector<std::string>{"cursor appstart", "init", "open", "release file",
                                               "exit", "cursor default"}));
  }
}

TEST_F(AviExport, EmptyFramesAndFramesOfAnotherSizeLeaveTheirPositionsWithoutAFrame) {
  auto gif = MorphLike(3, 16, 8);
  // Frame 3 empty; frame 4 larger and frame 5 smaller than frame 0; frame 6 a normal one.
  testing::AddIndexedFrame(*gif, 0, 0, 0, 30)->LocalColors().Add(clBlack);
  for (auto [w, h] : {std::pair{20, 8}, std::pair{16, 4}})
    testing::AddIndexedFrame(*gif, w, h, 0, 30)->LocalColors().Add(clBlack);
  // A copy of frame 1 has the size of frame 0 again, so it shows that writing resumes after the
  // skipped frames.
  auto copy = std::make_unique<TGIFSubImage>(gif.get());
  copy->Assign(*gif->FrameList()[1]);
  gif->AddFrame(std::move(copy));
  // Three morph frames, one empty, two of another size and the copy.
  ASSERT_EQ(gif->FrameList().Count(), 7);
  const std::string path = dir.Path("holes.avi");
  AviExportResult r = exportAvi(*gif, path, library);
  EXPECT_EQ(r.framesWritten, 4);
  EXPECT_EQ(r.emptyFrames, std::vector<int>{3});
  EXPECT_EQ(r.mismatchedFrames, (std::vector<int>{4, 5}));
  std::vector<std::int32_t> positions;
  for (auto& w : library.writes) positions.push_back(w.pos);
  // Skipped frames keep their numbers: the last frame goes to position 6, not 3, so it appears at
  // its own time.
  EXPECT_EQ(positions, (std::vector<std::int32_t>{0, 1, 2, 6}));
  EXPECT_EQ(testing::PacketTimes(path), (std::vector<long>{0, 1, 2, 6}));
}

TEST_F(AviExport, ASecondExportWritesTheSameFramesWithoutRenderingAgain) {
  auto gif = MorphLike(3, 24, 12);
  exportAvi(*gif, dir.Path("one.avi"));
  std::vector<const Bitmap*> caches;
  // The addresses are noted after the first export, when the frames have been rendered.
  for (int i = 0; i < 3; ++i) caches.push_back(gif->FrameList()[i]->RenderCache());
  exportAvi(*gif, dir.Path("two.avi"));
  // The same address means that the bitmap was kept; a new rendering would be expected to replace
  // it.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(gif->FrameList()[i]->RenderCache(), caches[i]);
  EXPECT_EQ(testing::ReadFileBytes(dir.Path("one.avi")), testing::ReadFileBytes(dir.Path("two.avi")));
}

// The command-line tool exports a copy of the animation while another thread saves the
// original as a GIF: both files come out as when written one after the other, and the
// original keeps its drawing options and its rendered frames.
TEST_F(AviExport, ACopyExportsWhileTheOriginalIsSavedOnAnotherThread) {
  auto original = MorphLike(6, 40, 30);
  std::vector<const Bitmap*> caches;
  for (int i = 0; i < 6; ++i) caches.push_back(original->FrameList()[i]->RenderCache());
  {
    // exportAvi switches drawing options and renders frames on the object it is given, so working
    // on a copy keeps those changes away from the original the other thread is reading.
    TGIFImage copy;
    copy.Assign(original.get());
    exportAvi(copy, dir.Path("alone.avi"));
    original->SaveToFile(dir.Path("alone.gif"));
  }
  // Repeated because the two threads may interleave differently from one round to the next.
  for (int round = 0; round < 3; ++round) {
    TGIFImage copy;
    copy.Assign(original.get());
    std::thread gif([&] { original->SaveToFile(dir.Path("together.gif")); });
    exportAvi(copy, dir.Path("together.avi"));
    // The GIF is complete only once its thread has ended, so the join has to come before the files
    // are read.
    gif.join();
    EXPECT_EQ(testing::ReadFileBytes(dir.Path("together.avi")), testing::ReadFileBytes(dir.Path("alone.avi")));
    EXPECT_EQ(testing::ReadFileBytes(dir.Path("together.gif")), testing::ReadFileBytes(dir.Path("alone.gif")));
  }
  EXPECT_EQ(original->RenderFlags(), kDefaultRenderFlags);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(original->FrameList()[i]->RenderCache(), caches[i]);
}

TEST_F(AviExport, TheDialogAsksForAnAviNameAndCancellingDoesNothing) {
  // Two scripted answers, used in order: a name without an extension, then a cancelled dialog.
  ui.saveAnswers = {std::string("/tmp/clip"), std::nullopt};
  EXPECT_EQ(AskAviFileName(), std::optional<std::string>("/tmp/clip.avi"));
  ASSERT_EQ(ui.saveRequests.size(), 1u);
  EXPECT_EQ(ui.saveRequests[0].filter, "Vídeo AVI (*.avi)|*.avi");
  EXPECT_EQ(ui.saveRequests[0].defaultExt, "avi");
  EXPECT_EQ(AskAviFileName(), std::nullopt);
  // Asking for a name is not an export, so the cursor must not change.
  EXPECT_TRUE(ui.cursors.empty());
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

// A morph whose keys are held (a project's): frames of the frame delay and longer ones. The
// stream runs at the frame delay and a held frame is written round(hold / 30) more times;
// anything else keeps the delay scan's period.
TEST_F(AviExport, HeldKeysAreWrittenAgainAtTheFrameDelay) {
  struct Case {
    const char* name;
    std::vector<int> delays;
    bool held;
    std::uint32_t scale;
    // The extra time is the delay less 30. For 75 it is 45, and 45 / 30 = 1.5 rounds to 2 more
    // writes, 3 in all; for 120 it is 90, so 4 in all. For 44 it is 14, which rounds to none. In
    // the case {60, 90} no frame has the frame delay, and in {30, 20, 60} one is shorter, so
    // neither counts as held and each frame is written once.
    int writes;
  } cases[] = {
      {"first and last keys held", {75, 30, 30, 120}, true, 30, 3 + 1 + 1 + 4},
      {"a short hold", {30, 44, 30}, true, 30, 3},
      {"one delay: a plain morph", {30, 30, 30}, false, 30, 3},
      {"every frame held", {60, 90}, false, 60, 2},
      {"a shorter delay", {30, 20, 60}, false, 30, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto gif = MorphLike(int(c.delays.size()), 12, 6);
    // Overwrites the delay of 30 in the control extension that MorphLike gave each frame.
    for (std::size_t i = 0; i < c.delays.size(); ++i) gif->Images()[int(i)]->ControlBlock()->SetDelayTime(c.delays[i]);
    EXPECT_EQ(HeldAnimation(gif->FrameList()), c.held);
    Recorder lib(trace);
    const AviExportResult result = exportAvi(*gif, dir.Path("held.avi"), lib);
    EXPECT_EQ(lib.info.dwScale, c.scale);
    EXPECT_EQ(int(lib.writes.size()), c.writes);
    EXPECT_EQ(result.framesWritten, c.writes);
    // A repeated frame takes a position of its own, so the positions run on without gaps and later
    // frames move back.
    for (std::size_t k = 0; k < lib.writes.size(); ++k) EXPECT_EQ(lib.writes[k].pos, int(k));
  }
}

}  // namespace
}  // namespace qx
