/*
 * Drives the AVI writer through its C-style calls and inspects the result both byte by byte and
 * through an independent reader. The calls follow a fixed order: initialise, open a file, create
 * its stream, set the format, write frames at rising positions, then release both. WriteFile runs
 * that sequence for bitmaps from Dib8, and tests of misuse or failure spell the calls out
 * themselves. The size limits are settings of the whole library, so the fixture restores them
 * after each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "AviProbe.h"
#include "platform/Bitmap.h"
#include "results/AviWriter.h"

namespace qx {
namespace {

using namespace qx::avi;
using testing::Chunk;
using testing::TempDir;
using testing::U16At;
using testing::U32At;

// The 216-colour cube: entry 36i + 6j + k = (51i, 51j, 51k).
RGBQUAD Cube(int index) {
  // RGBQUAD stores blue first, so the fastest-changing digit comes first here. Index 40 is 1, 0, 4
  // in base 6, which gives red 51, green 0 and blue 204. From 216 on, the entries are black.
  if (index >= 216) return {0, 0, 0, 0};
  return {std::uint8_t(51 * (index % 6)), std::uint8_t(51 * (index / 6 % 6)),
          std::uint8_t(51 * (index / 36)), 0};
}

// An 8-bit DIB: the 1064-byte header with the cube, and bottom-up padded rows.
struct Dib8 {
  BITMAPINFO256 info{};
  std::vector<std::uint8_t> bits;
  int stride = 0;

  // The index function sees picture coordinates with row 0 at the top; the constructor turns the
  // rows over when it stores them.
  Dib8(int w, int h, const std::function<int(int, int)>& index) {
    // Rows are padded to a multiple of 4 bytes, so 101 pixels take 104.
    stride = int(DibStride(w, 8));
    info.bmiHeader = {40, w, h, 1, 8, BI_RGB, std::uint32_t(stride * h), 0, 0, 256, 216};
    for (int i = 0; i < 256; ++i) info.bmiColors[i] = Cube(i);
    // Zeroing the whole buffer first sets the padding bytes, which the pixel loop never touches,
    // to a known value for the byte comparisons.
    bits.assign(std::size_t(stride) * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) bits[std::size_t(h - 1 - y) * stride + x] = std::uint8_t(index(x, y));
  }
};

AVISTREAMINFO VideoInfo(int w, int h, std::uint32_t scale, std::uint32_t buffer) {
  // Value initialisation zeroes the fields not set below, including the name, so a test sees a
  // stream name only if it adds one.
  AVISTREAMINFO si{};
  si.fccType = streamtypeVIDEO;
  si.dwScale = scale;
  si.dwRate = 65;
  si.dwSuggestedBufferSize = buffer;
  si.rcFrame = {0, 0, w, h};
  return si;
}

// Holds the library initialised for one test and restores the size limit.
class AviWriter : public ::testing::Test {
 protected:
  void SetUp() override { AVIFileInit(); }
  // The limits go back to their defaults here and not at the end of a test, because a fatal
  // assertion leaves the test body early.
  void TearDown() override {
    AVISetFileSizeLimit(kNoFileSizeLimit);
    AVISetPartSizeLimit(kOpenDmlPartSize);
    AVIFileExit();
  }

  // Writes frames at the given positions (each a DIB of the frame's own pattern).
  void WriteFile(const std::string& path, const std::vector<Dib8>& frames,
                 const std::vector<int>& positions, std::uint32_t scale = 30) {
    // The first frame supplies the size, the buffer size and the format for the whole stream, so
    // the list must not be empty and its frames must share one size.
    const Dib8& f0 = frames.front();
    PAVIFILE file = nullptr;
    ASSERT_EQ(AVIFileOpen(&file, path.c_str(), OF_WRITE | OF_SHARE_EXCLUSIVE | OF_CREATE, nullptr),
              AVIERR_OK);
    AVISTREAMINFO si = VideoInfo(f0.info.bmiHeader.biWidth, f0.info.bmiHeader.biHeight, scale,
                                 f0.info.bmiHeader.biSizeImage);
    PAVISTREAM stream = nullptr;
    ASSERT_EQ(AVIFileCreateStream(file, &stream, &si), AVIERR_OK);
    ASSERT_EQ(AVIStreamSetFormat(stream, 0, &f0.info, sizeof f0.info), AVIERR_OK);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      // Starting at -1 shows that the call really fills in both results.
      std::int32_t samples = -1, bytes = -1;
      ASSERT_EQ(AVIStreamWrite(stream, positions[i], 1, frames[i].bits.data(),
                               std::int32_t(frames[i].bits.size()), AVIIF_KEYFRAME, &samples,
                               &bytes),
                AVIERR_OK);
      EXPECT_EQ(samples, 1);
      EXPECT_EQ(bytes, std::int32_t(frames[i].bits.size()));
    }
    // The stream goes first. It holds a reference to the file, so only then does releasing the
    // file bring the count to 0 and complete the file.
    EXPECT_EQ(AVIStreamRelease(stream), 0u);
    EXPECT_EQ(AVIFileRelease(file), 0u);
  }

  TempDir dir;
};

std::vector<Dib8> Stripes(int w, int h, int count) {
  std::vector<Dib8> frames;
  for (int f = 0; f < count; ++f)
    frames.emplace_back(w, h, [f](int x, int y) { return (x / 10 + y / 7 + 40 * f) % 216; });
  return frames;
}

TEST_F(AviWriter, IndependentReaderSeesOnePal8StreamWithOurFramesAndColours) {
  const std::string path = dir.Path("stripes.avi");
  auto frames = Stripes(101, 50, 3);
  WriteFile(path, frames, {0, 1, 2});

  auto p = testing::Probe(path);
  EXPECT_EQ(p["streams"], "1");
  EXPECT_EQ(p["codec_type"], "video");
  EXPECT_EQ(p["codec_name"], "rawvideo");
  EXPECT_EQ(p["pix_fmt"], "pal8");
  EXPECT_EQ(p["width"], "101");
  EXPECT_EQ(p["height"], "50");
  EXPECT_TRUE(testing::RateIs(p["r_frame_rate"], 65, 30)) << p["r_frame_rate"];
  EXPECT_EQ(p["nb_frames"], "3");
  // This count comes from decoding, while nb_frames comes from the header; a frame that is
  // announced but unreadable would make them differ.
  EXPECT_EQ(p["nb_read_frames"], "3");

  for (int f : {0, 2}) {
    auto rgb = testing::DecodeFrameRgb(path, f);
    ASSERT_EQ(rgb.size(), 101u * 50 * 3) << "frame " << f;
    // Compared without tolerance: raw palette frames lose nothing, so each pixel has to come back
    // exactly.
    int mismatches = 0;
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 101; ++x) {
        RGBQUAD c = Cube((x / 10 + y / 7 + 40 * f) % 216);
        const std::uint8_t* px = &rgb[(std::size_t(y) * 101 + x) * 3];
        mismatches += px[0] != c.rgbRed || px[1] != c.rgbGreen || px[2] != c.rgbBlue;
      }
    EXPECT_EQ(mismatches, 0) << "frame " << f;
  }
}

TEST_F(AviWriter, HeadersCarryTheStreamValuesAndTheIndexPointsAtKeyFrames) {
  const std::string path = dir.Path("layout.avi");
  auto frames = Stripes(101, 50, 2);
  WriteFile(path, frames, {0, 1});
  auto b = testing::ReadFileBytes(path);
  auto riff = testing::ParseRiff(b);
  ASSERT_TRUE(riff);
  EXPECT_EQ(riff->type, "AVI ");
  // The header list, the frames and the index, in that order; the checks below rely on these
  // positions.
  ASSERT_EQ(riff->children.size(), 3u);
  EXPECT_EQ(riff->children[0].type, "hdrl");
  EXPECT_EQ(riff->children[1].type, "movi");
  EXPECT_EQ(riff->children[2].id, "idx1");

  const Chunk* avih = riff->Find("avih");
  ASSERT_TRUE(avih);
  ASSERT_EQ(avih->size, 56u);
  std::size_t a = avih->Data();
  // 30 x 1000000 / 65 is 461538.46, stored without the fraction.
  EXPECT_EQ(U32At(b, a), 461538u);        // microseconds a frame: 30/65 s
  EXPECT_EQ(U32At(b, a + 12), 0x10u);     // has an index
  EXPECT_EQ(U32At(b, a + 16), 2u);        // total frames
  EXPECT_EQ(U32At(b, a + 24), 1u);        // streams
  EXPECT_EQ(U32At(b, a + 28), 5200u);     // suggested buffer
  EXPECT_EQ(U32At(b, a + 32), 101u);
  EXPECT_EQ(U32At(b, a + 36), 50u);

  ASSERT_EQ(riff->Find("strl")->children.size(), 2u);  // strh, strf (no name)
  const Chunk* strh = riff->Find("strh");
  ASSERT_TRUE(strh);
  ASSERT_EQ(strh->size, 56u);
  std::size_t s = strh->Data();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[s]), 4), "vids");
  EXPECT_EQ(U32At(b, s + 4), 0u);    // no compressor
  EXPECT_EQ(U32At(b, s + 8), 0u);    // flags
  EXPECT_EQ(U32At(b, s + 20), 30u);  // scale
  EXPECT_EQ(U32At(b, s + 24), 65u);  // rate
  EXPECT_EQ(U32At(b, s + 28), 0u);   // start
  EXPECT_EQ(U32At(b, s + 32), 2u);   // length
  EXPECT_EQ(U32At(b, s + 36), 5200u);
  EXPECT_EQ(U16At(b, s + 48), 0u);
  EXPECT_EQ(U16At(b, s + 50), 0u);
  // The frame rectangle is stored as four 16-bit values, unlike the 32-bit fields of
  // AVISTREAMINFO, hence the steps of 2.
  EXPECT_EQ(U16At(b, s + 52), 101u);
  EXPECT_EQ(U16At(b, s + 54), 50u);

  const Chunk* strf = riff->Find("strf");
  ASSERT_TRUE(strf);
  ASSERT_EQ(strf->size, 1064u);
  // The format goes into the file unchanged, header and colour table alike.
  EXPECT_EQ(std::memcmp(&b[strf->Data()], &frames[0].info, 1064), 0);

  const Chunk* movi = riff->Find("movi");
  auto index = testing::ReadIndex(b, *riff);
  ASSERT_EQ(index.size(), 2u);
  for (std::size_t i = 0; i < index.size(); ++i) {
    EXPECT_EQ(index[i].id, "00db");
    EXPECT_EQ(index[i].flags, AVIIF_KEYFRAME);
    EXPECT_EQ(index[i].length, 5200u);
    // Offsets count from the 'movi' four-character code.
    std::size_t chunk = movi->offset + 8 + index[i].offset;
    // The index entry and the chunk it points at must agree on id and length, or a reader that
    // seeks through the index would see something else than one that reads straight on.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[chunk]), 4), "00db");
    EXPECT_EQ(U32At(b, chunk + 4), 5200u);
    EXPECT_EQ(std::memcmp(&b[chunk + 8], frames[i].bits.data(), 5200), 0);
  }
}

TEST_F(AviWriter, PositionsWithoutAFrameKeepTheTimelineAsEmptyChunks) {
  const std::string path = dir.Path("gaps.avi");
  auto frames = Stripes(16, 8, 3);
  // Skipping from 0 to 3 makes the writer fill positions 1 and 2 itself.
  WriteFile(path, frames, {0, 3, 4});
  auto b = testing::ReadFileBytes(path);
  auto riff = testing::ParseRiff(b);
  ASSERT_TRUE(riff);
  auto index = testing::ReadIndex(b, *riff);
  ASSERT_EQ(index.size(), 5u);
  // A width of 16 needs no padding, so a frame is 128 bytes.
  const std::uint32_t frameBytes = 16 * 8;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
      {AVIIF_KEYFRAME, frameBytes}, {0, 0}, {0, 0}, {AVIIF_KEYFRAME, frameBytes},
      {AVIIF_KEYFRAME, frameBytes}};
  const Chunk* movi = riff->Find("movi");
  for (std::size_t i = 0; i < 5; ++i) {
    // A filler chunk is not marked as a key frame, since there is no picture in it to start
    // decoding from.
    EXPECT_EQ(index[i].flags, expected[i].first) << i;
    EXPECT_EQ(index[i].length, expected[i].second) << i;
    EXPECT_EQ(U32At(b, movi->offset + 8 + index[i].offset + 4), expected[i].second) << i;
  }
  EXPECT_EQ(U32At(b, riff->Find("strh")->Data() + 32), 5u);  // length counts every position
  EXPECT_EQ(U32At(b, riff->Find("avih")->Data() + 16), 5u);

  // The reader places our three frames at 0, 3 and 4 on a timeline of five positions.
  auto p = testing::Probe(path);
  EXPECT_EQ(p["nb_frames"], "5");
  EXPECT_EQ(testing::PacketTimes(path), (std::vector<long>{0, 3, 4}));
  // ffmpeg counts only the frames it decodes, so frame 1 is the one written at position 3.
  auto rgb = testing::DecodeFrameRgb(path, 1);
  ASSERT_EQ(rgb.size(), 16u * 8 * 3);
  RGBQUAD c = Cube(40);  // pattern of the second frame at (0, 0)
  EXPECT_EQ(rgb[0], c.rgbRed);
  EXPECT_EQ(rgb[1], c.rgbGreen);
  EXPECT_EQ(rgb[2], c.rgbBlue);
}

TEST_F(AviWriter, AStreamNameIsWrittenAsAPaddedChunk) {
  const std::string path = dir.Path("named.avi");
  Dib8 f(4, 2, [](int x, int) { return x; });
  PAVIFILE file = nullptr;
  ASSERT_EQ(AVIFileOpen(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
  AVISTREAMINFO si = VideoInfo(4, 2, 1, 8);
  std::strcpy(si.szName, "abcd");  // 5 bytes with the terminator: padded
  PAVISTREAM stream = nullptr;
  ASSERT_EQ(AVIFileCreateStream(file, &stream, &si), AVIERR_OK);
  ASSERT_EQ(AVIStreamSetFormat(stream, 0, &f.info, sizeof f.info), AVIERR_OK);
  // Null is accepted for the two result pointers when the caller does not need the counts.
  ASSERT_EQ(AVIStreamWrite(stream, 0, 1, f.bits.data(), 8, AVIIF_KEYFRAME, nullptr, nullptr),
            AVIERR_OK);
  AVIStreamRelease(stream);
  AVIFileRelease(file);
  auto b = testing::ReadFileBytes(path);
  auto riff = testing::ParseRiff(b);
  ASSERT_TRUE(riff);
  const Chunk* strn = riff->Find("strn");
  ASSERT_TRUE(strn);
  // The recorded size leaves out the pad byte. Without that byte in the file, the parser would
  // start the next chunk one byte too late and report a broken tree.
  EXPECT_EQ(strn->size, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[strn->Data()])), "abcd");
  EXPECT_EQ(testing::Probe(path)["nb_frames"], "1");
}

TEST_F(AviWriter, FileNameExtensionChoosesTheType) {
  struct Case {
    std::string name;
    HRESULT result;
  };
  // A folder and a pipe whose names end in .avi show that the right extension is not enough: the
  // target has to be something that can be written as a regular file.
  std::filesystem::create_directory(dir.Path("folder.avi"));
  ASSERT_EQ(::mkfifo(dir.Path("pipe.avi").c_str(), 0600), 0);
  // The extension is looked at in the last part of the path, without regard to case, so
  // folder.avi/inner has none. A wrong extension and a file that cannot be opened give different
  // errors.
  for (const Case& c : {Case{"a.avi", AVIERR_OK}, Case{"b.AVI", AVIERR_OK},
                        Case{"c.aVi", AVIERR_OK}, Case{"d.avi.gif", REGDB_E_CLASSNOTREG},
                        Case{"e.mp4", REGDB_E_CLASSNOTREG}, Case{"noext", REGDB_E_CLASSNOTREG},
                        Case{"folder.avi/inner", REGDB_E_CLASSNOTREG},
                        Case{"missing/x.avi", AVIERR_FILEOPEN},
                        Case{"folder.avi", AVIERR_FILEOPEN},
                        Case{"pipe.avi", AVIERR_FILEOPEN}}) {
    // A non-null start value proves that a failed open sets the pointer to null and does not
    // merely leave it alone.
    PAVIFILE file = reinterpret_cast<PAVIFILE>(1);
    EXPECT_EQ(AVIFileOpen(&file, dir.Path(c.name).c_str(), OF_WRITE | OF_CREATE, nullptr),
              c.result)
        << c.name;
    if (c.result == AVIERR_OK) {
      ASSERT_NE(file, nullptr);
      AVIFileRelease(file);
      // A file that was opened and released without a stream still has to be a well-formed RIFF.
      EXPECT_TRUE(testing::ParseRiff(testing::ReadFileBytes(dir.Path(c.name)))) << c.name;
    } else {
      EXPECT_EQ(file, nullptr) << c.name;
      // Asks for a regular file and not for mere existence, because the folder and the pipe were
      // put there by the test.
      EXPECT_FALSE(std::filesystem::is_regular_file(dir.Path(c.name))) << c.name;  // none made
    }
  }
}

TEST_F(AviWriter, AnExistingFileIsReplaced) {
  const std::string path = dir.Path("old.avi");
  // The temporary stream closes at the end of this statement, so the old contents are on disk
  // before the writer opens the file.
  std::ofstream(path) << std::string(100000, 'x');
  WriteFile(path, Stripes(8, 8, 1), {0});
  auto b = testing::ReadFileBytes(path);
  // The new file needs 1064 bytes of format, 64 of pixels and some headers. Without truncation it
  // would still have 100000.
  EXPECT_LT(b.size(), 2000u);
  EXPECT_TRUE(testing::ParseRiff(b));
}

TEST_F(AviWriter, AFileHeldExclusivelyCannotBeOpenedAgainAndKeepsItsContents) {
  const std::string path = dir.Path("held.avi");
  auto f = Stripes(8, 8, 1)[0];
  PAVIFILE first = nullptr, second = nullptr;
  ASSERT_EQ(AVIFileOpen(&first, path.c_str(), OF_WRITE | OF_SHARE_EXCLUSIVE | OF_CREATE, nullptr),
            AVIERR_OK);
  AVISTREAMINFO si = VideoInfo(8, 8, 1, 64);
  PAVISTREAM stream = nullptr;
  ASSERT_EQ(AVIFileCreateStream(first, &stream, &si), AVIERR_OK);
  ASSERT_EQ(AVIStreamSetFormat(stream, 0, &f.info, sizeof f.info), AVIERR_OK);
  // A frame goes in first so that the file has contents which a second open could destroy.
  ASSERT_EQ(AVIStreamWrite(stream, 0, 1, f.bits.data(), 64, AVIIF_KEYFRAME, nullptr, nullptr),
            AVIERR_OK);
  EXPECT_EQ(AVIFileOpen(&second, path.c_str(), OF_WRITE | OF_SHARE_EXCLUSIVE | OF_CREATE, nullptr),
            AVIERR_FILEOPEN);
  EXPECT_EQ(second, nullptr);
  EXPECT_GT(std::filesystem::file_size(path), 64u);  // not truncated by the failed open
  AVIStreamRelease(stream);
  AVIFileRelease(first);
  EXPECT_EQ(testing::Probe(path)["nb_frames"], "1");
  // Released: the file can be written again.
  ASSERT_EQ(AVIFileOpen(&second, path.c_str(), OF_WRITE | OF_SHARE_EXCLUSIVE | OF_CREATE, nullptr),
            AVIERR_OK);
  AVIFileRelease(second);
}

TEST_F(AviWriter, TheStreamKeepsItsFileUntilBothAreReleased) {
  const std::string path = dir.Path("refs.avi");
  auto f = Stripes(8, 8, 1)[0];
  PAVIFILE file = nullptr;
  ASSERT_EQ(AVIFileOpen(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
  AVISTREAMINFO si = VideoInfo(8, 8, 1, 64);
  PAVISTREAM stream = nullptr;
  ASSERT_EQ(AVIFileCreateStream(file, &stream, &si), AVIERR_OK);
  ASSERT_EQ(AVIStreamSetFormat(stream, 0, &f.info, sizeof f.info), AVIERR_OK);
  EXPECT_EQ(AVIFileRelease(file), 1u);  // the stream still holds it
  ASSERT_EQ(AVIStreamWrite(stream, 0, 1, f.bits.data(), 64, AVIIF_KEYFRAME, nullptr, nullptr),
            AVIERR_OK);
  // The last release is the one that completes the file, even though it is the stream's and the
  // file handle was given up earlier.
  EXPECT_EQ(AVIStreamRelease(stream), 0u);
  EXPECT_EQ(testing::Probe(path)["nb_frames"], "1");
}

// One file goes through the whole series of refused calls with the valid ones in between, so each
// refusal also has to leave the file and the stream usable for the next step.
TEST_F(AviWriter, CallsOutsideWhatTheWriterSupportsFailWithoutHarm) {
  const std::string path = dir.Path("misuse.avi");
  auto f = Stripes(8, 8, 1)[0];
  PAVIFILE file = nullptr;
  ASSERT_EQ(AVIFileOpen(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
  PAVISTREAM stream = nullptr;
  AVISTREAMINFO bad = VideoInfo(8, 8, 0, 64);
  EXPECT_NE(AVIFileCreateStream(file, &stream, &bad), AVIERR_OK);  // scale 0
  bad = VideoInfo(8, 8, 1, 64);
  bad.fccType = MakeFourCC('a', 'u', 'd', 's');
  EXPECT_NE(AVIFileCreateStream(file, &stream, &bad), AVIERR_OK);
  EXPECT_EQ(stream, nullptr);

  AVISTREAMINFO si = VideoInfo(8, 8, 1, 64);
  ASSERT_EQ(AVIFileCreateStream(file, &stream, &si), AVIERR_OK);
  PAVISTREAM another = nullptr;
  EXPECT_NE(AVIFileCreateStream(file, &another, &si), AVIERR_OK);  // one stream only
  EXPECT_EQ(AVIStreamWrite(stream, 0, 1, f.bits.data(), 64, AVIIF_KEYFRAME, nullptr, nullptr),
            AVIERR_BADFORMAT);  // no format yet
  // One byte less than the 40-byte header.
  EXPECT_NE(AVIStreamSetFormat(stream, 0, &f.info, 39), AVIERR_OK);
  BITMAPINFO256 compressed = f.info;
  compressed.bmiHeader.biCompression = 1;
  EXPECT_NE(AVIStreamSetFormat(stream, 0, &compressed, sizeof compressed), AVIERR_OK);
  // The header announces 256 colours, but the size passed has room for only 100.
  BITMAPINFO256 shortTable = f.info;
  EXPECT_NE(AVIStreamSetFormat(stream, 0, &shortTable, 40 + 4 * 100), AVIERR_OK);
  BITMAPINFO256 huge = f.info;
  // The largest 32-bit width: its row size in bytes would not fit in a signed 32-bit number once
  // rounded up to a multiple of 4.
  huge.bmiHeader.biWidth = 0x7FFFFFFF;
  EXPECT_NE(AVIStreamSetFormat(stream, 0, &huge, sizeof huge), AVIERR_OK);
  ASSERT_EQ(AVIStreamSetFormat(stream, 0, &f.info, sizeof f.info), AVIERR_OK);

  // An 8 x 8 frame at 8 bits takes exactly 64 bytes, so 63 is refused.
  EXPECT_EQ(AVIStreamWrite(stream, 0, 1, f.bits.data(), 63, AVIIF_KEYFRAME, nullptr, nullptr),
            AVIERR_BADSIZE);
  ASSERT_EQ(AVIStreamWrite(stream, 0, 1, f.bits.data(), 64, AVIIF_KEYFRAME, nullptr, nullptr),
            AVIERR_OK);
  EXPECT_NE(AVIStreamWrite(stream, 0, 1, f.bits.data(), 64, AVIIF_KEYFRAME, nullptr, nullptr),
            AVIERR_OK);  // position already written
  EXPECT_NE(AVIStreamWrite(stream, 1, 2, f.bits.data(), 64, AVIIF_KEYFRAME, nullptr, nullptr),
            AVIERR_OK);  // one sample a call
  EXPECT_NE(AVIStreamSetFormat(stream, 0, &f.info, sizeof f.info), AVIERR_OK);  // frames written
  AVIStreamRelease(stream);
  AVIFileRelease(file);
  // The refused calls must leave no trace: the file holds the one valid frame and nothing else.
  auto p = testing::Probe(path);
  EXPECT_EQ(p["nb_frames"], "1");
  EXPECT_EQ(p["pix_fmt"], "pal8");
}

TEST_F(AviWriter, NothingOpensWithoutInitialisation) {
  AVIFileExit();  // undo SetUp's
  PAVIFILE file = reinterpret_cast<PAVIFILE>(1);
  EXPECT_EQ(AVIFileOpen(&file, dir.Path("x.avi").c_str(), OF_WRITE | OF_CREATE, nullptr),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(file, nullptr);
  // Balances the exit made by TearDown, which runs after this test as after the others.
  AVIFileInit();
}

TEST_F(AviWriter, AWriteThatWouldPassTheSizeLimitFailsAndTheFileStaysReadable) {
  const std::string path = dir.Path("limit.avi");
  auto frames = Stripes(32, 32, 3);  // 1024 bytes a frame
  // Each frame costs 1024 bytes of pixels, 8 of chunk header and 16 of index entry, 1048 in all.
  // With 1064 for the format and 200 allowed for the other headers, two frames fit, and the 100
  // bytes left are too few for a third.
  AVISetFileSizeLimit(1064 + 200 + 2 * (1024 + 8 + 16) + 100);
  PAVIFILE file = nullptr;
  ASSERT_EQ(AVIFileOpen(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
  AVISTREAMINFO si = VideoInfo(32, 32, 30, 1024);
  PAVISTREAM stream = nullptr;
  ASSERT_EQ(AVIFileCreateStream(file, &stream, &si), AVIERR_OK);
  ASSERT_EQ(AVIStreamSetFormat(stream, 0, &frames[0].info, 1064), AVIERR_OK);
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(AVIStreamWrite(stream, i, 1, frames[i].bits.data(), 1024, AVIIF_KEYFRAME, nullptr,
                             nullptr),
              AVIERR_OK);
  // The index entry has to be counted when the frame is written; otherwise the frame would fit but
  // the index could not be added at the release.
  EXPECT_EQ(AVIStreamWrite(stream, 2, 1, frames[2].bits.data(), 1024, AVIIF_KEYFRAME, nullptr,
                           nullptr),
            AVIERR_FILEWRITE);
  // A far position would need room for the gap as well; without a limit, a gap that alone
  // would pass the 32-bit sizes of a part is refused before anything moves.
  EXPECT_EQ(AVIStreamWrite(stream, 1 << 30, 1, frames[2].bits.data(), 1024, AVIIF_KEYFRAME,
                           nullptr, nullptr),
            AVIERR_FILEWRITE);
  AVISetFileSizeLimit(kNoFileSizeLimit);
  // The gap would take about 2^31 empty chunks with 8 header bytes each, some 16 GiB, far beyond a
  // 32-bit size.
  EXPECT_EQ(AVIStreamWrite(stream, 0x7FFFFFFF, 1, frames[2].bits.data(), 1024, AVIIF_KEYFRAME,
                           nullptr, nullptr),
            AVIERR_FILEWRITE);
  // The limit is set again before the release, so completing the file happens under it and the
  // size check below has a limit to compare with.
  AVISetFileSizeLimit(1064 + 200 + 2 * (1024 + 8 + 16) + 100);
  AVIStreamRelease(stream);
  AVIFileRelease(file);
  EXPECT_LE(std::filesystem::file_size(path), AVIFileSizeLimit());
  EXPECT_EQ(testing::Probe(path)["nb_frames"], "2");
}

}  // namespace
}  // namespace qx

namespace qx {
namespace {

using namespace qx::avi;
using testing::Chunk;

// Does no range check, so the four bytes at this offset must exist; callers take offsets from
// chunks that have been parsed.
std::string Id(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::string(reinterpret_cast<const char*>(&b[at]), 4);
}
// Both halves and their order are little-endian: the low 32 bits come first.
std::uint64_t U64At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint64_t(U32At(b, at)) | std::uint64_t(U32At(b, at + 4)) << 32;
}

// Past the part size the file takes the OpenDML form: RIFF parts, each part's chunks indexed
// by its 'ix00', the parts by the super index, the whole count in 'dmlh'; a reader sees every
// frame where it was written.
TEST_F(AviWriter, PastThePartSizeTheFileTakesTheOpenDmlFormThatReadersFollow) {
  const std::string path = dir.Path("parts.avi");
  auto frames = Stripes(32, 32, 20);  // 1024 bytes a frame
  std::vector<int> positions;
  // Positions 0 to 5 and 8 to 21 get a frame, so the stream has 22 positions for 20 frames.
  for (int i = 0; i < 20; ++i) positions.push_back(i < 6 ? i : i + 2);  // positions 6 and 7 stay empty
  const std::uint64_t limit = 9000;
  // 20 frames of 1032 bytes with their headers are 20640 bytes, more than two parts of 9000 can
  // take.
  AVISetPartSizeLimit(limit);
  WriteFile(path, frames, positions);
  const int length = 22;

  auto b = testing::ReadFileBytes(path);
  auto riffs = testing::ParseRiffs(b);
  ASSERT_GE(riffs.size(), 3u);
  EXPECT_EQ(riffs[0].type, "AVI ");
  ASSERT_EQ(riffs[0].children.size(), 3u);
  EXPECT_EQ(riffs[0].children[0].type, "hdrl");
  EXPECT_EQ(riffs[0].children[1].type, "movi");
  EXPECT_EQ(riffs[0].children[2].id, "idx1");
  // The first part passes the size by no more than the header's growth and its own index.
  EXPECT_LE(riffs[0].size + 8, limit + 4128 + 268 + 32 + 8 * 8);
  for (std::size_t k = 1; k < riffs.size(); ++k) {
    EXPECT_EQ(riffs[k].type, "AVIX") << k;
    ASSERT_EQ(riffs[k].children.size(), 1u) << k;
    EXPECT_EQ(riffs[k].children[0].type, "movi") << k;
    EXPECT_LE(riffs[k].size + 8, limit) << k;
  }

  // The counts: avih the first part's frames, strh and dmlh every position.
  const Chunk* hdrl = &riffs[0].children[0];
  const Chunk* dmlh = hdrl->Find("dmlh");
  ASSERT_TRUE(dmlh && hdrl->Find("odml"));
  EXPECT_EQ(dmlh->size, 248u);
  EXPECT_EQ(U32At(b, dmlh->Data()), std::uint32_t(length));
  EXPECT_EQ(U32At(b, hdrl->Find("strh")->Data() + 32), std::uint32_t(length));
  const Chunk* idx1 = &riffs[0].children[2];
  // Each entry of this index is 16 bytes, so the division gives the number of positions in the
  // first part. Older readers see only this part, and avih has to agree with it.
  const std::uint32_t firstPart = idx1->size / 16;
  EXPECT_EQ(U32At(b, hdrl->Find("avih")->Data() + 16), firstPart);

  // The super index names each part's standard index, whose entries point at the chunks' data.
  const Chunk* indx = hdrl->Find("indx");
  ASSERT_TRUE(indx);
  // The super index comes last in the stream list, after the header and the format.
  ASSERT_EQ(hdrl->Find("strl")->children.back().id, "indx");
  const std::size_t s = indx->Data();
  // The entry size in 32-bit words: 4 words are the 16 bytes used as the step below. The standard
  // indexes have 2 words, 8 bytes.
  EXPECT_EQ(U16At(b, s), 4u);
  EXPECT_EQ(b[s + 3], 0u);  // an index of indexes
  ASSERT_EQ(U32At(b, s + 4), riffs.size());
  EXPECT_EQ(Id(b, s + 8), "00db");
  std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;  // (size with flag, data) per position
  // Runs on across the parts, because the frames continue in the next part where the last one
  // stopped.
  int frame = 0;
  for (std::size_t k = 0; k < riffs.size(); ++k) {
    // After a 24-byte header, each entry holds a 64-bit file offset, a 32-bit size and a 32-bit
    // count of positions.
    const std::size_t e = s + 24 + 16 * k;
    const std::uint64_t ixAt = U64At(b, e);
    // In the first part the header list comes before the frames; the later parts contain nothing
    // but the frame list.
    const Chunk& movi = riffs[k].children[k == 0 ? 1 : 0];
    const Chunk& ix = movi.children.back();
    EXPECT_EQ(ix.id, "ix00") << k;
    EXPECT_EQ(ixAt, ix.offset) << k;
    // The super index counts the 8 bytes of chunk id and size, which the chunk's own size leaves
    // out.
    EXPECT_EQ(U32At(b, e + 8), ix.size + 8) << k;
    const std::uint32_t entries = U32At(b, ix.Data() + 4);
    EXPECT_EQ(U32At(b, e + 12), entries) << k;
    // The index is itself the last child of the frame list, hence one less.
    EXPECT_EQ(entries, movi.children.size() - 1) << k;
    if (k == 0) {
      EXPECT_EQ(entries, firstPart);
    }
    EXPECT_EQ(U16At(b, ix.Data()), 2u);
    EXPECT_EQ(b[ix.Data() + 3], 1u);  // an index of chunks
    EXPECT_EQ(Id(b, ix.Data() + 8), "00db");
    const std::uint64_t base = U64At(b, ix.Data() + 12);
    EXPECT_EQ(base, movi.offset + 8) << k;  // its 'movi'
    for (std::uint32_t i = 0; i < entries; ++i) {
      const std::size_t at = ix.Data() + 24 + 8 * i;
      // Entries point at the frame data and not at the chunk header, so the id lies 8 bytes before
      // and the size 4 bytes before. The offset is relative to the base, which keeps it within 32
      // bits.
      const std::size_t data = std::size_t(base + U32At(b, at));
      const std::uint32_t size = U32At(b, at + 4);
      EXPECT_EQ(Id(b, data - 8), "00db");
      // The top bit marks a chunk that is no key frame and is not part of the size, so it is
      // masked off before the comparison.
      EXPECT_EQ(U32At(b, data - 4), size & 0x7FFFFFFF);
      if (size == 1024) {
        EXPECT_EQ(std::memcmp(&b[data], frames[std::size_t(frame++)].bits.data(), 1024), 0) << frame;
      }
      seen.push_back({size, 0});
    }
  }
  ASSERT_EQ(seen.size(), std::size_t(length));
  // The empty positions 6 and 7 have size 0 with only the top bit set; each other position is a
  // key frame of 1024 bytes.
  for (int p = 0; p < length; ++p)
    EXPECT_EQ(seen[std::size_t(p)].first, p == 6 || p == 7 ? 0x80000000u : 1024u) << p;  // empty: no key frame
  EXPECT_EQ(frame, 20);

  // The reader's view: every frame at its position, the last one's pixels as written.
  auto p = testing::Probe(path);
  EXPECT_EQ(p["nb_frames"], std::to_string(length));
  std::vector<long> times(positions.begin(), positions.end());
  EXPECT_EQ(testing::PacketTimes(path), times);
  EXPECT_EQ(testing::DecodedFrameCount(path), 20);
  // Number 19 is the last of the 20 decoded frames, written at position 21, so reaching it takes a
  // reader through all the parts.
  auto rgb = testing::DecodeFrameRgb(path, 19);
  ASSERT_EQ(rgb.size(), 32u * 32 * 3);
  int mismatches = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      RGBQUAD c = Cube((x / 10 + y / 7 + 40 * 19) % 216);
      const std::uint8_t* px = &rgb[(std::size_t(y) * 32 + x) * 3];
      mismatches += px[0] != c.rgbRed || px[1] != c.rgbGreen || px[2] != c.rgbBlue;
    }
  EXPECT_EQ(mismatches, 0);
}

// A file that stays within the part size keeps its one-RIFF form byte for byte; one byte
// less and it takes the OpenDML form.
TEST_F(AviWriter, WithinThePartSizeAFileKeepsItsOneRiffForm) {
  auto frames = Stripes(32, 32, 6);
  // Position 3 is left out so that the comparison also covers an empty chunk.
  const std::vector<int> positions = {0, 1, 2, 4, 5, 6};
  WriteFile(dir.Path("default.avi"), frames, positions);
  const auto one = testing::ReadFileBytes(dir.Path("default.avi"));
  ASSERT_EQ(testing::ParseRiffs(one).size(), 1u);

  // The limit is inclusive: a file of exactly this size is still within it.
  AVISetPartSizeLimit(one.size());
  WriteFile(dir.Path("at.avi"), frames, positions);
  // Compared inside EXPECT_TRUE so that a failure does not print thousands of bytes.
  EXPECT_TRUE(testing::ReadFileBytes(dir.Path("at.avi")) == one);

  AVISetPartSizeLimit(one.size() - 1);
  WriteFile(dir.Path("past.avi"), frames, positions);
  const auto past = testing::ReadFileBytes(dir.Path("past.avi"));
  auto riffs = testing::ParseRiffs(past);
  ASSERT_EQ(riffs.size(), 2u);
  EXPECT_TRUE(riffs[0].Find("odml"));
  EXPECT_EQ(riffs[1].type, "AVIX");
  EXPECT_EQ(testing::PacketTimes(dir.Path("past.avi")), (std::vector<long>{0, 1, 2, 4, 5, 6}));
  const auto last = testing::DecodeFrameRgb(dir.Path("past.avi"), 5);
  // Checked first because two failed decodes would both be empty and would compare as equal.
  EXPECT_EQ(last.size(), 32u * 32 * 3);
  EXPECT_TRUE(last == testing::DecodeFrameRgb(dir.Path("default.avi"), 5));
}

}  // namespace
}  // namespace qx
