// quimerix-cli's full-colour outputs: the video and GIF-colour options, and morphs whose
// MP4, WebM, adaptive GIF and PNG frames are read back by ffprobe, ffmpeg, Pillow and giflib.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "../video/VideoTestSupport.h"
#include "cli/CliOptions.h"
#include "cli/CliRunner.h"
#include "gif/GIFQuantizer.h"
#include "platform/Picture.h"

namespace qx::cli {
namespace {

using videotest::Outcome;
using videotest::Quote;
using videotest::Shell;

// Checks the video, GIF colour, dithering, delay and loop options at two levels. The first tests
// call ParseCommandLine, HelpText and FrameFileName in process, with UsageOf turning a refusal
// into its text. The others, compiled only when QX_CLI_PATH is defined, run the built program
// through Cli on the face and cat samples, with Morph supplying the shared arguments, and read the
// results back with outside tools such as ffprobe, Pillow and giflib. For pixel checks the
// program's BMP frames, read by FrameRgb, are the truth that PNG, GIF and video frames are held
// against.
std::string UsageOf(const std::vector<std::string>& args) {
  try {
    ParseCommandLine(args);
  } catch (const UsageError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(ParseCommandLine, FullColourOptions) {
  CliOptions o = ParseCommandLine({"morph", "a", "b", "--mp4", "m.MP4", "--webm=w.webm", "--fps", "12.5",
                                   "--gif", "g.gif", "--gif-colors", "adaptive", "--png", "--cyclic"});
  EXPECT_EQ(o.mp4, "m.MP4");
  EXPECT_EQ(o.webm, "w.webm");
  // 12.5 has an exact binary form, so comparing doubles for equality is sound here.
  EXPECT_EQ(o.fps, 12.5);
  EXPECT_EQ(o.choices.colors, fcAdaptive);
  EXPECT_TRUE(o.png);
  EXPECT_TRUE(o.cyclic);
  // Defaults: the cube, BMP frames, the animation's own rate.
  o = ParseCommandLine({"morph", "a", "b", "--gif", "g.gif"});
  EXPECT_EQ(o.choices.colors, fcCube);
  EXPECT_FALSE(o.png);
  // Zero lies below the lowest rate that can be typed, 0.01, so it can mark "no rate given"
  // without clashing with a real one.
  EXPECT_EQ(o.fps, 0);
  EXPECT_EQ(ParseCommandLine({"morph", "a", "b", "--gif", "g.gif", "--gif-colors", "cube"}).choices.colors, fcCube);
  EXPECT_TRUE(ParseCommandLine({"cross", "a", "b", "--png"}).png);
  EXPECT_TRUE(ParseCommandLine({"morph", "a", "b", "--webm", "w.webm", "--cyclic"}).cyclic);
  // The ends of the range of rates.
  for (const char* fps : {"0.01", "1000", "1e3", "0.5"}) {
    // 0.01 has no exact double, so the expected value goes through strtod as well: both sides must
    // round the same text the same way.
    EXPECT_EQ(ParseCommandLine({"morph", "a", "b", "--mp4", "m.mp4", "--fps", fps}).fps, std::strtod(fps, nullptr));
  }
}

// The rates include traps for a plain range check: nan fails both "below 0.01" and "above 1000",
// and 1e-300 is a valid number that is merely too small. Other rows hold options that need an
// output to act on: --loop is refused beside an AVI, since it needs a GIF, while --delay is
// content with any of the four animations.
TEST(ParseCommandLine, FullColourOptionsRefusedSayWhy) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"morph", "a", "b", "--mp4", "m.avi"}, "--mp4 needs a file name ending in .mp4"},
      {{"morph", "a", "b", "--webm", "m.mp4"}, "--webm needs a file name ending in .webm"},
      {{"morph", "a", "b", "--mp4", "m.mp4", "--fps", "0"},
       "--fps needs a number of frames per second from 0.01 to 1000, not '0'"},
      {{"morph", "a", "b", "--mp4", "m.mp4", "--fps", "25fps"},
       "--fps needs a number of frames per second from 0.01 to 1000, not '25fps'"},
      {{"morph", "a", "b", "--mp4", "m.mp4", "--fps", "1001"},
       "--fps needs a number of frames per second from 0.01 to 1000, not '1001'"},
      {{"morph", "a", "b", "--mp4", "m.mp4", "--fps", "nan"},
       "--fps needs a number of frames per second from 0.01 to 1000, not 'nan'"},
      {{"morph", "a", "b", "--mp4", "m.mp4", "--fps", "0.0001"},
       "--fps needs a number of frames per second from 0.01 to 1000, not '0.0001'"},
      {{"morph", "a", "b", "--mp4", "m.mp4", "--fps", "1e-300"},
       "--fps needs a number of frames per second from 0.01 to 1000, not '1e-300'"},
      {{"morph", "a", "b", "--mp4", "m.mp4", "--fps", "0.0099"},
       "--fps needs a number of frames per second from 0.01 to 1000, not '0.0099'"},
      {{"morph", "a", "b", "--mp4", "m.mp4", "--fps", "-inf"},
       "--fps needs a number of frames per second from 0.01 to 1000, not '-inf'"},
      {{"morph", "a", "b", "--fps", "25"}, "--fps needs --mp4 or --webm"},
      {{"morph", "a", "b", "--gif", "g.gif", "--gif-colors", "best"},
       "--gif-colors needs cube, adaptive, gray or mono, not 'best'"},
      {{"morph", "a", "b", "--gif", "g.gif", "--dither", "atkinson"},
       "--dither needs none, floyd, stucki, sierra, jajuni, stevearche or burkes, not 'atkinson'"},
      {{"morph", "a", "b", "--dither", "floyd"}, "--dither needs --gif"},
      {{"morph", "a", "b", "--avi", "a.avi", "--loop", "2"}, "--loop needs --gif"},
      {{"morph", "a", "b", "--delay", "20"}, "--delay needs --gif, --avi, --mp4 or --webm"},
      {{"morph", "a", "b", "--gif", "g.gif", "--delay", "0"}, "--delay needs a whole number from 1 to 65535, not '0'"},
      {{"morph", "a", "b", "--gif", "g.gif", "--delay", "65536"},
       "--delay needs a whole number from 1 to 65535, not '65536'"},
      {{"morph", "a", "b", "--gif", "g.gif", "--loop", "-1"}, "--loop needs a whole number from 0 to 65535, not '-1'"},
      {{"warp", "a", "b", "--delay", "20"}, "--delay is an option of morph and project, not of warp"},
      {{"morph", "a", "b", "--gif-colors", "adaptive"}, "--gif-colors needs --gif"},
      {{"warp", "a", "b", "--mp4", "m.mp4"}, "--mp4 is an option of morph and project, not of warp"},
      {{"cross", "a", "b", "--webm", "m.webm"}, "--webm is an option of morph and project, not of cross"},
      {{"grid", "--png"}, "--png is an option of morph, warp, cross and project, not of grid"},
      {{"morph", "a", "b", "--png=yes"}, "--png takes no value"},
  };
  for (const auto& c : cases) EXPECT_EQ(UsageOf(c.args), c.message);
}

// The GIF's colours, each with its default dithering or any other, the delay and the loop
// count, at the ends of their ranges.
TEST(ParseCommandLine, GifChoices) {
  // The expected dither of a row without --dither is the default of its colours: nearest for cube
  // and gray, Floyd-Steinberg for adaptive and mono. A typed --dither wins wherever it stands,
  // even before --gif-colors, so the colours' default must not overwrite it.
  struct Case {
    std::vector<std::string> more;
    TGIFFrameColors colors;
    TDitherKind dither;
    // The delay counts hundredths of a second, so the default of 30 is 0.3 seconds a frame. Both
    // numbers go up to 65535, the most a 16-bit field can hold.
    int delay, loops;
  } cases[] = {
      {{}, fcCube, dkNearest, 30, 0},
      {{"--gif-colors", "adaptive"}, fcAdaptive, dkFloydSteinberg, 30, 0},
      {{"--gif-colors", "gray"}, fcGray, dkNearest, 30, 0},
      {{"--gif-colors", "mono"}, fcMono, dkFloydSteinberg, 30, 0},
      {{"--gif-colors", "mono", "--dither", "none"}, fcMono, dkNearest, 30, 0},
      {{"--dither", "floyd"}, fcCube, dkFloydSteinberg, 30, 0},
      {{"--dither=stucki", "--gif-colors=gray"}, fcGray, dkStucki, 30, 0},
      {{"--dither", "sierra"}, fcCube, dkSierra, 30, 0},
      {{"--dither", "jajuni", "--gif-colors", "adaptive"}, fcAdaptive, dkJaJuNi, 30, 0},
      {{"--dither", "stevearche"}, fcCube, dkSteveArche, 30, 0},
      {{"--dither", "burkes"}, fcCube, dkBurkes, 30, 0},
      {{"--delay", "1", "--loop", "65535"}, fcCube, dkNearest, 1, 65535},
      {{"--delay", "65535", "--loop", "0"}, fcCube, dkNearest, 65535, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"morph", "a", "b", "--gif", "g.gif"};
    // The row's options come after a complete morph line with --gif, which the colour, dither and
    // loop options need in order to be accepted.
    args.insert(args.end(), c.more.begin(), c.more.end());
    const CliOptions o = ParseCommandLine(args);
    EXPECT_EQ(o.choices.colors, c.colors) << args.back();
    EXPECT_EQ(o.choices.dither, c.dither) << args.back();
    EXPECT_EQ(o.choices.delay, c.delay) << args.back();
    EXPECT_EQ(o.choices.loops, c.loops) << args.back();
  }
  // A delay is also taken with an AVI alone, without a GIF.
  EXPECT_EQ(ParseCommandLine({"morph", "a", "b", "--avi", "a.avi", "--delay", "7"}).choices.delay, 7);
}

TEST(HelpText, NamesTheFullColourOptions) {
  const std::string help = HelpText();
  // Searches for fragments, so the help may be reworded freely as long as these option names,
  // limits and figures still appear somewhere in it.
  for (const char* option : {"--mp4 FILE", "--webm FILE", "--fps R", "--gif-colors MODE", "--png", "adaptive",
                             "3.333", "yuv420p", "VP9", "from 0.01 to 1000", "--dither KIND", "--delay CS",
                             "--loop N", "gray", "mono", "stevearche", "38", "N + 1", "65 / CS"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

TEST(FrameFileName, TakesTheExtensionOfTheFrames) {
  EXPECT_EQ(FrameFileName("morph", 1, 5, ".png"), "morph_001.png");
  // Leaving out the extension must go on giving .bmp, which callers with three arguments rely on.
  EXPECT_EQ(FrameFileName("morph", 1, 5), "morph_001.bmp");
}

#ifdef QX_CLI_PATH

// Both meshes are named, so the runs share one warp, and the caller's options go last. Without
// --no-frames or --out among them, the frame files would land in the current directory, the
// default output folder.
std::vector<std::string> Morph(int frames, std::vector<std::string> more) {
  std::vector<std::string> args = {"morph", kSamples + "face.bmp", kSamples + "cat.bmp", "--src-mesh",
                                   kSamples + "face.msh", "--dst-mesh", kSamples + "cat.msh", "--frames",
                                   std::to_string(frames)};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A true-colour frame file as RGB bytes.
std::string FrameRgb(const std::string& path) {
  Picture p;
  p.LoadFromFile(path);
  // The path must name a picture that loads as a bitmap, because the result of AsBitmap is
  // dereferenced at once.
  return videotest::RgbBytes(*p.AsBitmap());
}

TEST(QuimerixCliVideo, CyclicMorphWritesMp4WebmAdaptiveGifAndPngFrames) {
  TempDir dir;
  // One run makes all four kinds of output, so a clash between the writers would show here.
  Outcome o = Cli(Morph(5, {"--cyclic", "--out", dir / "png", "--png", "--mp4", dir / "m.mp4", "--webm",
                            dir / "m.webm", "--gif", dir / "m.gif", "--gif-colors", "adaptive"}));
  ASSERT_EQ(o.code, 0) << o.err;
  // Standard error goes to a file and not to a terminal, so a stray warning or a progress line
  // would turn up in this text.
  EXPECT_EQ(o.err, "");
  // Here png is the frames' folder. The exact list also shows that no temporary is left beside the
  // outputs.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"m.gif", "m.mp4", "m.webm", "png"}));
  for (const char* name : {"m.mp4", "m.webm"}) {
    // The video tests' Probe returns the raw text, unlike the Probe of CliTestSupport.h, which
    // returns a map; hence the searches for substrings.
    const std::string probe = videotest::Probe(dir / name);
    // The std::string makes this a comparison of text; two char pointers would be compared by
    // address.
    EXPECT_NE(probe.find(name == std::string("m.mp4") ? "codec_name=h264" : "codec_name=vp9"), std::string::npos);
    EXPECT_NE(probe.find("width=300\nheight=300"), std::string::npos) << probe;
    EXPECT_NE(probe.find("pix_fmt=yuv420p"), std::string::npos) << probe;
    // The rate follows from the default delay: 100 / 30 frames a second, or 10/3 in lowest terms.
    EXPECT_NE(probe.find("r_frame_rate=10/3"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=8"), std::string::npos) << probe;  // 5 forwards, 3 back
  }

  // The same morph with BMP frames: the PNG frames hold the same pixels.
  o = Cli(Morph(5, {"--out", dir / "bmp"}));
  ASSERT_EQ(o.code, 0) << o.err;
  // Counts from 0 while the files count from 1: truth[0] is morph_001.bmp.
  std::vector<std::string> truth;
  for (int k = 1; k <= 5; ++k) {
    const std::string n = "/morph_00" + std::to_string(k);
    truth.push_back(FrameRgb(dir / "bmp" + n + ".bmp"));
    // Pillow prints the format, mode and size for the comparison and writes the pixels as raw RGB
    // to png.rgb, which is overwritten on each turn and so must be read before the next one.
    EXPECT_EQ(Shell(videotest::Python() + " -c " +
                    Quote("from PIL import Image; import sys; im = Image.open(sys.argv[1]); "
                          "print(im.format, im.mode, im.size); sys.stdout.flush(); "
                          "open(sys.argv[2], 'wb').write(im.convert('RGB').tobytes())") +
                    " " + Quote(dir / "png" + n + ".png") + " " + Quote(dir / "png.rgb"))
                  .out,
              "PNG RGB (300, 300)\n");
    // EXPECT_TRUE on the comparison keeps 270,000 raw bytes out of the log when it fails.
    EXPECT_TRUE(ReadBytes(dir / "png.rgb") == truth.back()) << k;
  }

  // Decoded video frames follow the frames there and back (0 1 2 3 4 3 2 1). The floor sits
  // under what the encoders give on the drawn samples, whose sharp lines suffer most from
  // 4:2:0 chroma: 34.9 to 40.1 dB for H.264, 34.3 to 40.7 dB for VP9.
  const int order[] = {0, 1, 2, 3, 4, 3, 2, 1};
  // Bytes in one RGB frame: 300 * 300 * 3 = 270,000.
  const std::size_t size = 300 * 300 * 3;
  for (const char* name : {"m.mp4", "m.webm"}) {
    const std::string decoded = videotest::DecodeVideo(dir / name, dir / "decoded.rgb");
    // Must stop the test on a mismatch, because the loop below cuts the text at fixed offsets.
    // Eight frames make 2,160,000 bytes.
    ASSERT_EQ(decoded.size(), 8 * size) << name;
    for (int j = 0; j < 8; ++j) {
      // The 900 is the length of a row, 300 pixels of 3 bytes. Frame j is held against the truth
      // at order[j]: frame 5, the first on the way back, against truth[3], which is morph_004.bmp.
      const double psnr = videotest::Psnr(decoded.substr(j * size, size), 900, truth[std::size_t(order[j])], 900, 300, 300);
      EXPECT_GT(psnr, 32) << name << " frame " << j;
    }
  }

  // The adaptive GIF: 8 frames, each within 256 colours, giflib reads it through.
  fs::create_directories(dir / "gif");
  o = Shell(videotest::Python() + " " + Quote(videotest::kSource + "/tests/video/probe.py") + " gif " +
            Quote(dir / "m.gif") + " " + Quote(dir / "gif"));
  ASSERT_EQ(o.code, 0) << o.err;
  // The text before " colors=" is compared whole; what follows it varies with the picture and is
  // checked number by number.
  EXPECT_EQ(o.out.substr(0, o.out.find(" colors=")), "frames=8 size=300x300");
  // Skips the 7 characters of "colors=" to reach the comma-separated counts.
  std::istringstream counts(o.out.substr(o.out.find("colors=") + 7));
  for (std::string n; std::getline(counts, n, ',');) EXPECT_LE(std::stoi(n), 256);
  // giftext comes from giflib, a second decoder beside Pillow; it prints this line once it has
  // read up to the end of the GIF.
  EXPECT_NE(Shell("giftext " + Quote(dir / "m.gif")).out.find("GIF file terminated normally"), std::string::npos);
}

// --gif-colors cube is the default's file byte for byte, and the AVI does not change with
// the GIF's colours; the adaptive GIF beats the cube by 10 dB on every frame.
TEST(QuimerixCliVideo, TheEndsOfTheRateRangeReachTheFile) {
  TempDir dir;
  // Pairs a rate as typed with the fraction ffprobe prints for it, so 0.01 has to arrive as
  // exactly 1/100 and not as a nearby ratio.
  struct Case {
    const char* fps;
    const char* rate;
  } cases[] = {{"0.01", "r_frame_rate=1/100"}, {"1000", "r_frame_rate=1000/1"}};
  for (const Case& c : cases) {
    // Two frames are the fewest allowed and keep the runs short. The second turn replaces the
    // m.mp4 of the first, which is why one file remains at the end.
    Outcome o = Cli(Morph(2, {"--no-frames", "--mp4", dir / "m.mp4", "--fps", c.fps}));
    ASSERT_EQ(o.code, 0) << o.err;
    const std::string probe = videotest::Probe(dir / "m.mp4");
    EXPECT_NE(probe.find(c.rate), std::string::npos) << c.fps << "\n" << probe;
  }
  Outcome o = Cli(Morph(2, {"--no-frames", "--mp4", dir / "n.mp4", "--fps", "0.0001"}));
  // A refused command line exits with 2; a run that fails at its work exits with 1, as
  // BadVideoNamesAreRefusedAndNothingIsLeft shows.
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "quimerix-cli: --fps needs a number of frames per second from 0.01 to 1000, not '0.0001' "
                   "(see quimerix-cli --help)\n");
  // The refusal comes before any output is opened, so n.mp4 does not exist.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"m.mp4"}));
}

TEST(QuimerixCliVideo, CubeStaysTheDefaultAndAdaptiveBeatsIt) {
  TempDir dir;
  // The one run here that writes frame files: they are the truth for the comparison below, and its
  // GIF and AVI, made with no colour option, are the reference for the defaults.
  ASSERT_EQ(Cli(Morph(4, {"--out", dir / "f", "--gif", dir / "plain.gif", "--avi", dir / "plain.avi"})).code, 0);
  ASSERT_EQ(Cli(Morph(4, {"--no-frames", "--gif", dir / "cube.gif", "--gif-colors", "cube"})).code, 0);
  ASSERT_EQ(Cli(Morph(4, {"--no-frames", "--gif", dir / "adaptive.gif", "--gif-colors", "adaptive", "--avi",
                          dir / "adaptive.avi"}))
                .code,
            0);
  EXPECT_TRUE(ReadBytes(dir / "cube.gif") == ReadBytes(dir / "plain.gif"));
  EXPECT_TRUE(ReadBytes(dir / "adaptive.avi") == ReadBytes(dir / "plain.avi"));
  // Guards the comparison that follows: if the colour option had no effect, both GIFs would be the
  // same file.
  EXPECT_FALSE(ReadBytes(dir / "adaptive.gif") == ReadBytes(dir / "plain.gif"));

  for (const char* gif : {"cube.gif", "adaptive.gif"}) {
    fs::create_directories(dir / (std::string(gif) + ".d"));
    // Besides its printed line, probe.py leaves the decoded frames in the folder as frame_000.rgb
    // and so on, which the next loop reads.
    Outcome o = Shell(videotest::Python() + " " + Quote(videotest::kSource + "/tests/video/probe.py") + " gif " +
                      Quote(dir / gif) + " " + Quote(dir / (std::string(gif) + ".d")));
    ASSERT_EQ(o.code, 0) << o.err;
  }
  for (int k = 0; k < 4; ++k) {
    // The frame files count from 1 and the decoded GIF frames from 0, so k = 0 pairs morph_001.bmp
    // with frame_000.rgb.
    const std::string truth = FrameRgb(dir / "f/morph_00" + std::to_string(k + 1) + ".bmp");
    const std::string name = "/frame_00" + std::to_string(k) + ".rgb";
    const double cube = videotest::Psnr(ReadBytes(dir / "cube.gif.d" + name), 900, truth, 900, 300, 300);
    const double adaptive = videotest::Psnr(ReadBytes(dir / "adaptive.gif.d" + name), 900, truth, 900, 300, 300);
    // Decibels are logarithmic: 10 more means a tenth of the mean squared error.
    EXPECT_GT(adaptive, cube + 10) << "frame " << k << ": cube " << cube << " dB, adaptive " << adaptive << " dB";
  }
}

// Every colour choice with every ditherer reaches the file: each frame as Pillow reads it is
// the frame file reduced by ReduceFrameColors, the greys are grey and black and white is
// black and white; the AVI beside the GIF stays the cube's. The defaults keep their bytes.
TEST(QuimerixCliVideo, EveryGifColourChoiceAndDithererReachesItsFile) {
  TempDir dir;
  ASSERT_EQ(Cli(Morph(3, {"--out", dir / "f", "--gif", dir / "plain.gif", "--avi", dir / "plain.avi"})).code, 0);
  // Kept as bitmaps and not as bytes, because ReduceFrameColors takes a Bitmap.
  std::vector<Bitmap> truths;
  for (int k = 0; k < 3; ++k) {
    Picture p;
    // The slash binds tighter than the plus, so the path is built first and the number and
    // extension are then appended to it as text.
    p.LoadFromFile(dir / "f/morph_00" + std::to_string(k + 1) + ".bmp");
    truths.push_back(*p.AsBitmap());
  }
  const std::pair<const char*, TGIFFrameColors> colours[] = {
      {"cube", fcCube}, {"adaptive", fcAdaptive}, {"gray", fcGray}, {"mono", fcMono}};
  const std::pair<const char*, TDitherKind> kinds[] = {
      {"none", dkNearest}, {"floyd", dkFloydSteinberg}, {"stucki", dkStucki}, {"sierra", dkSierra},
      {"jajuni", dkJaJuNi}, {"stevearche", dkSteveArche}, {"burkes", dkBurkes}};
  // The name colours is reused for the single value and hides the array inside the loop; the range
  // after the colon still means the array.
  for (const auto& [colourName, colours] : colours) {
    // Holds whole file contents, so two ditherers with identical output would count as one.
    std::set<std::string> files;
    for (const auto& [kindName, kind] : kinds) {
      const std::string gif = dir / (std::string(colourName) + "-" + kindName + ".gif");
      // With an AVI beside it for the cube: the GIF's frames apart from the video's.
      std::vector<std::string> more = {"--no-frames", "--gif", gif, "--gif-colors", colourName, "--dither", kindName};
      if (colours == fcCube) {
        more.insert(more.end(), {"--avi", gif + ".avi"});
      }
      ASSERT_EQ(Cli(Morph(3, more)).code, 0) << gif;
      files.insert(ReadBytes(gif));
      const std::vector<std::string> frames = videotest::GifFrames(gif, 3);
      for (int k = 0; k < 3; ++k) {
        // The expected pixels come from the library's own reducer, applied in process to the frame
        // file. This proves that the options reach it and that the GIF loses nothing afterwards,
        // not that the reduction itself is good.
        const std::string want = videotest::RgbBytes(*ReduceFrameColors(truths[std::size_t(k)], colours, kind));
        EXPECT_TRUE(frames[std::size_t(k)] == want) << gif << " frame " << k;
        // The last condition relies on the enum's order, with gray and mono at or after fcGray and
        // the two colour choices before it. For cube and adaptive the loop ends before its first
        // turn.
        for (std::size_t i = 0; i + 2 < want.size() && colours >= fcGray; i += 3) {
          const char r = frames[std::size_t(k)][i], g = frames[std::size_t(k)][i + 1], b = frames[std::size_t(k)][i + 2];
          ASSERT_TRUE(r == g && g == b) << gif;
          if (colours == fcMono) {
            // The cast matters where char is signed: the byte 255 is then -1, and comparing it
            // with the int 255 would fail.
            ASSERT_TRUE(r == 0 || r == char(255)) << gif;
          }
        }
      }
      if (colours == fcCube) {
        // The video beside the GIF must not pick up the ditherer: whichever one is named, the AVI
        // equals the one from the run without options.
        EXPECT_TRUE(ReadBytes(gif + ".avi") == ReadBytes(dir / "plain.avi")) << gif;
      }
    }
    EXPECT_EQ(files.size(), 7u) << colourName << ": each ditherer gives a file of its own";
  }
  // The defaults spelt out are the defaults.
  for (const std::vector<std::string>& same :
       {std::vector<std::string>{"--gif-colors", "cube", "--dither", "none", "--delay", "30", "--loop", "0"}}) {
    std::vector<std::string> more = {"--no-frames", "--gif", dir / "same.gif", "--avi", dir / "same.avi"};
    more.insert(more.end(), same.begin(), same.end());
    ASSERT_EQ(Cli(Morph(3, more)).code, 0);
    EXPECT_TRUE(ReadBytes(dir / "same.gif") == ReadBytes(dir / "plain.gif"));
    EXPECT_TRUE(ReadBytes(dir / "same.avi") == ReadBytes(dir / "plain.avi"));
  }
  // The lambda is called on the spot: it makes the GIF with no ditherer named and returns its
  // bytes. They must equal the file the loop above made with floyd, the default for adaptive.
  EXPECT_TRUE(ReadBytes(dir / "adaptive-floyd.gif") == [&] {
    EXPECT_EQ(Cli(Morph(3, {"--no-frames", "--gif", dir / "adaptive.gif", "--gif-colors", "adaptive"})).code, 0);
    return ReadBytes(dir / "adaptive.gif");
  }());
}

// The delay and the loop count read back: Pillow's durations and loop, the cyclic repeats
// included; the AVI at 65 / delay frames a second and the videos at 100 / delay (ffprobe).
TEST(QuimerixCliVideo, DelayAndLoopReadBack) {
  TempDir dir;
  // Four cyclic frames play as 1 2 3 4 3 2, the ends not being repeated, which gives the six
  // frames expected below.
  Outcome o = Cli(Morph(4, {"--no-frames", "--cyclic", "--gif", dir / "m.gif", "--avi", dir / "m.avi", "--mp4",
                            dir / "m.mp4", "--delay", "7", "--loop", "3"}));
  ASSERT_EQ(o.code, 0) << o.err;
  // Pillow reports milliseconds, so a delay of 7 hundredths reads as 70.
  EXPECT_EQ(Decode({"gif", dir / "m.gif"}), "frames=6 size=300x300 loop=3 durations=70,70,70,70,70,70");
  // The map is indexed directly: a key ffprobe did not print gives an empty string and fails the
  // comparison instead of throwing.
  EXPECT_EQ(Probe(dir / "m.avi")["r_frame_rate"], "65/7");
  EXPECT_EQ(Probe(dir / "m.avi")["nb_read_frames"], "6");
  EXPECT_EQ(Probe(dir / "m.mp4")["r_frame_rate"], "100/7");
  o = Cli(Morph(2, {"--no-frames", "--gif", dir / "once.gif", "--gif-colors", "adaptive", "--loop", "1", "--delay",
                    "250"}));
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(Decode({"gif", dir / "once.gif"}), "frames=2 size=300x300 loop=1 durations=2500,2500");
  // Rates of long delays stay exact: the videos' 100 / 1003 and 100 / 65535 frames a second,
  // the AVI's 65 / 1003 and 65 / 65535 (ffprobe gives them in lowest terms).
  struct Slow {
    // 1003 shares no factor with 100 or 65, so those fractions stay as they are. 65535 is 5 *
    // 13107, so 100/65535 becomes 20/13107 and 65/65535 becomes 13/13107.
    const char *delay, *video, *avi;
  } slow[] = {{"1003", "100/1003", "65/1003"}, {"65535", "20/13107", "13/13107"}};
  for (const Slow& c : slow) {
    o = Cli(Morph(2, {"--no-frames", "--mp4", dir / "slow.mp4", "--avi", dir / "slow.avi", "--delay", c.delay}));
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(Probe(dir / "slow.mp4")["r_frame_rate"], c.video) << c.delay;
    EXPECT_EQ(Probe(dir / "slow.avi")["r_frame_rate"], c.avi) << c.delay;
  }
}

TEST(QuimerixCliVideo, BadVideoNamesAreRefusedAndNothingIsLeft) {
  TempDir dir;
  struct Case {
    std::vector<std::string> more;
    // 2 for names refused while the command line is parsed, 1 for files that turn out not to be
    // writable once the run is under way.
    int code;
    std::string message;
  } cases[] = {
      {{"--mp4", dir / "clip.mov"}, 2, "--mp4 needs a file name ending in .mp4"},
      {{"--webm", dir / "clip"}, 2, "--webm needs a file name ending in .webm"},
      {{"--mp4", dir / "missing/clip.mp4"}, 1, "Cannot create file " + dir / "missing/clip.mp4"},
      {{"--webm", dir / "folder.webm"}, 1, "Cannot create file " + dir / "folder.webm"},
  };
  // A folder already holds the name of one output, so the finished file cannot take its place. The
  // run has to fail and remove its temporary.
  fs::create_directories(dir / "folder.webm");
  for (const Case& c : cases) {
    std::vector<std::string> more = c.more;
    // Without this the runs that get past parsing could put BMP frames into the current directory,
    // where the listing below would not see them.
    more.insert(more.begin(), "--no-frames");
    Outcome o = Cli(Morph(3, more));
    EXPECT_EQ(o.code, c.code) << c.message;
    // Looks for the message inside the text, since the program puts its own name before it and may
    // add a hint after it.
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"folder.webm"});
}

#endif  // QX_CLI_PATH

}  // namespace
}  // namespace qx::cli
