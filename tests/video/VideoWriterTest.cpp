// The video writer's files as ffprobe and ffmpeg read them: codec, size, frame count, rate and
// closeness to the true-colour frames; its errors leave nothing under the final name.
#include <gtest/gtest.h>

#include "VideoTestSupport.h"
#include "platform/Exceptions.h"
#include "video/VideoWriter.h"

namespace qx::videotest {
namespace {

// A short clip of moving photographs.
void WriteClip(const std::string& path, int width, int height, int frames, VideoRate rate = kAnimationRate) {
  VideoWriter writer(path, width, height, rate);
  for (int k = 0; k < frames; ++k) writer.AddFrame(Photo(width, height, 3 * k));
  EXPECT_EQ(writer.FrameCount(), frames);
  writer.Close();
}

struct ClipCase {
  const char* name;
  const char* codec;
  int width, height;   // of the frames
  int codedWidth, codedHeight;
};

class VideoClip : public testing::TestWithParam<ClipCase> {};

TEST_P(VideoClip, FfprobeReadsCodecSizeFramesAndRate) {
  const ClipCase& c = GetParam();
  TempDir dir;
  const std::string path = dir / c.name;
  WriteClip(path, c.width, c.height, 7);
  const std::string probe = Probe(path);
  EXPECT_NE(probe.find(std::string("codec_name=") + c.codec), std::string::npos) << probe;
  EXPECT_NE(probe.find("width=" + std::to_string(c.codedWidth) + "\n"), std::string::npos) << probe;
  EXPECT_NE(probe.find("height=" + std::to_string(c.codedHeight) + "\n"), std::string::npos) << probe;
  EXPECT_NE(probe.find("pix_fmt=yuv420p"), std::string::npos) << probe;
  EXPECT_NE(probe.find("r_frame_rate=10/3"), std::string::npos) << probe;
  EXPECT_NE(probe.find("nb_read_frames=7"), std::string::npos) << probe;
  // Only the finished file is left.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{c.name});
}

// Odd sizes: H.264 in 4:2:0 is padded to even sizes, VP9 keeps them.
INSTANTIATE_TEST_SUITE_P(Codecs, VideoClip,
                         testing::Values(ClipCase{"even.mp4", "h264", 64, 48, 64, 48},
                                         ClipCase{"odd.MP4", "h264", 33, 21, 34, 22},
                                         ClipCase{"even.webm", "vp9", 64, 48, 64, 48},
                                         ClipCase{"odd.webm", "vp9", 33, 21, 33, 21}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n) if (ch == '.') ch = '_';
                           return n;
                         });

// Decoded frames are close to the true-colour frames: the floors sit a few dB under what
// the encoders give here (39.4 to 39.6 dB for H.264 at crf 18, 38.5 to 39.6 dB for VP9 at
// crf 24).
TEST(VideoWriter, DecodedFramesAreCloseToTheTrueColourFrames) {
  struct Case {
    const char* name;
    int width, height;
    double floor;
  } cases[] = {{"clip.mp4", 96, 72, 36}, {"clip.webm", 96, 72, 35}, {"odd.mp4", 95, 71, 36}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / c.name;
    const int frames = 4;
    WriteClip(path, c.width, c.height, frames);
    const std::string decoded = DecodeVideo(path, dir / "frames.rgb");
    const int codedWidth = (c.width + 1) & ~1, codedHeight = (c.height + 1) & ~1;
    const bool padded = std::string(c.name).ends_with(".mp4");
    const int w = padded ? codedWidth : c.width, h = padded ? codedHeight : c.height;
    ASSERT_EQ(decoded.size(), std::size_t(3 * w * h * frames));
    for (int k = 0; k < frames; ++k) {
      const std::string truth = RgbBytes(Photo(c.width, c.height, 3 * k));
      const std::string frame = decoded.substr(std::size_t(3 * w * h * k), std::size_t(3 * w * h));
      const double psnr = Psnr(frame, 3 * w, truth, 3 * c.width, c.width, c.height);
      EXPECT_GT(psnr, c.floor) << "frame " << k;
    }
  }
}

TEST(VideoWriter, RateFromFpsGivesTheNearestSmallFraction) {
  struct Case {
    double fps;
    VideoRate rate;
  } cases[] = {{10.0 / 3, {10, 3}}, {25, {25, 1}}, {29.97, {2997, 100}}, {30000.0 / 1001, {30000, 1001}},
               {0.5, {1, 2}}, {1000, {1000, 1}}};
  for (const Case& c : cases) {
    const VideoRate r = RateFromFps(c.fps);
    EXPECT_EQ(r, c.rate) << c.fps << " gave " << r.num << "/" << r.den;
  }
  for (double bad : {0.0, -1.0, 1000.5, std::nan("")}) EXPECT_THROW(RateFromFps(bad), Exception) << bad;
}

TEST(VideoWriter, TheAnimationsRateFollowsTheFrameDelay) {
  EXPECT_EQ(kAnimationRate, (VideoRate{10, 3}));
  EXPECT_EQ(kAnimationRate, RateOfFrameDelay(kFrameDelay));
  EXPECT_EQ(RateOfFrameDelay(4), (VideoRate{25, 1}));
}

TEST(VideoWriter, RateReachesTheFile) {
  TempDir dir;
  const std::string path = dir / "fast.webm";
  WriteClip(path, 32, 32, 5, RateFromFps(25));
  const std::string probe = Probe(path);
  EXPECT_NE(probe.find("r_frame_rate=25/1"), std::string::npos) << probe;
  EXPECT_NE(probe.find("nb_read_frames=5"), std::string::npos) << probe;
}

TEST(VideoWriter, CodecFollowsTheExtension) {
  EXPECT_EQ(VideoCodecFor("a/b.mp4"), VideoCodec::H264);
  EXPECT_EQ(VideoCodecFor("b.WebM"), VideoCodec::VP9);
  for (const char* name : {"b.avi", "b.gif", "b", "mp4", "b.mp4.part", ".webm/x"})
    EXPECT_FALSE(VideoCodecFor(name).has_value()) << name;
}

// Bad names, folders and frames: a clear error, nothing under the final name, no temporary
// file left, and a file that was there before is untouched.
TEST(VideoWriter, FailuresLeaveNothingHalfWritten) {
  TempDir dir;
  auto message = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const Exception& e) {
      return e.Message();
    }
    return std::string("no error");
  };
  // Extensions that are no video of ours name the two that are.
  for (const char* name : {"clip.avi", "clip", "clip.gif"}) {
    const std::string text = message([&] { VideoWriter w(dir / name, 8, 8); });
    EXPECT_NE(text.find(".mp4"), std::string::npos) << text;
    EXPECT_NE(text.find(".webm"), std::string::npos) << text;
  }
  // A folder that does not exist.
  const std::string missing = dir / "no/such/clip.mp4";
  EXPECT_EQ(message([&] { VideoWriter w(missing, 8, 8); }), "Cannot create file " + missing + " (No such file or directory)");
  // A frame of the wrong size, after good ones: the earlier file stays as it was.
  const std::string kept = dir / "kept.webm";
  cli::WriteBytes(kept, "before");
  std::string text = message([&] {
    VideoWriter w(kept, 16, 16);
    w.AddFrame(Photo(16, 16));
    w.AddFrame(Photo(16, 17));
  });
  EXPECT_NE(text.find("frame 2 is 16 x 17, the video 16 x 16"), std::string::npos) << text;
  EXPECT_EQ(ReadBytes(kept), "before");
  // No frames at all.
  text = message([&] { VideoWriter(dir / "empty.mp4", 8, 8).Close(); });
  EXPECT_NE(text.find("at least one frame"), std::string::npos) << text;
  // Sizes without pixels.
  text = message([&] { VideoWriter w(dir / "none.mp4", 0, 8); });
  EXPECT_NE(text.find("no pixels"), std::string::npos) << text;
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"kept.webm"});
}

TEST(VideoWriter, ReplacesAnEarlierFileOnlyWhenComplete) {
  TempDir dir;
  const std::string path = dir / "clip.mp4";
  cli::WriteBytes(path, "old");
  {
    VideoWriter w(path, 16, 16);
    w.AddFrame(Photo(16, 16));
    EXPECT_EQ(ReadBytes(path), "old");  // still writing beside it
    w.Close();
  }
  EXPECT_NE(Probe(path).find("nb_read_frames=1"), std::string::npos);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"clip.mp4"});
}

TEST(VideoWriter, TakesFramesOfAnyPixelFormat) {
  TempDir dir;
  const std::string path = dir / "grey.webm";
  Bitmap eight = Photo(24, 16);
  eight.SetPixelFormat(PixelFormat::pf8bit);
  VideoWriter w(path, 24, 16);
  w.AddFrame(eight);
  w.AddFrame(Photo(24, 16));
  w.Close();
  EXPECT_NE(Probe(path).find("nb_read_frames=2"), std::string::npos);
}

}  // namespace
}  // namespace qx::videotest
