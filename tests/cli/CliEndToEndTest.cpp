// quimerix-cli run as a program on the sample pictures; its files are read back by
// independent decoders (Pillow for pictures and GIF, ffprobe for AVI).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <thread>

#include "CliTestSupport.h"
#include "mesh/Malha.h"
#include "platform/Bitmap.h"
#include "platform/Picture.h"
#include "warptool/WarpPixels.h"

#ifdef QX_CLI_PATH

namespace qx::cli {
namespace {

// Runs the built program as a child process on files in a temporary folder and judges it from
// outside: by exit code, by the text on its two output streams, by the names left in the folder
// and by what other decoders find in the results. The tests share only the sample files and build
// their other inputs themselves, so they can run in any order. Within a test the order counts:
// inputs are made first, an ASSERT on the exit code then guards the reads of the output, and the
// folder listing shows whether a run left more behind than it should. Exit code 0 stands for
// success, 1 for work that failed and 2 for a command line that was refused.
std::string Durations(int count, const char* each) {
  std::string s;
  // The comma goes in front of an item, and not before the first, so 3 and "300" give
  // "300,300,300" and a count of 0 gives an empty string.
  for (int i = 0; i < count; ++i) s.append(i ? "," : "").append(each);
  return s;
}

TEST(QuimerixCli, MorphOfTheSamplesWritesFramesGifAndAvi) {
  TempDir dir;
  // One run writes all three kinds of output, so they must agree on the count of six frames.
  Outcome o = Cli({"morph", kSamples + "face.bmp", kSamples + "cat.bmp", "--src-mesh",
                   kSamples + "face.msh", "--dst-mesh", kSamples + "cat.msh", "--frames", "6",
                   "--out", dir / "frames", "--gif", dir / "morph.gif", "--avi", dir / "morph.avi"});
  // An ASSERT rather than an EXPECT: after a failed run the checks below would only report files
  // that do not exist.
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");  // no progress bar when standard error is not a terminal
  EXPECT_EQ(o.out, "");

  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"frames", "morph.avi", "morph.gif"}));
  std::vector<std::string> frames;
  for (const auto& e : fs::directory_iterator(dir / "frames")) frames.push_back(e.path().filename().string());
  // A directory iterator gives names in no particular order, so they are sorted before the
  // comparison.
  std::sort(frames.begin(), frames.end());
  EXPECT_EQ(frames, (std::vector<std::string>{"morph_001.bmp", "morph_002.bmp", "morph_003.bmp",
                                              "morph_004.bmp", "morph_005.bmp", "morph_006.bmp"}));
  for (const auto& f : frames) EXPECT_EQ(Decode({"image", dir / ("frames/" + f)}), "size=300x300 mode=RGB") << f;
  // The ends of a morph are the pictures themselves, pixel for pixel, even with meshes given;
  // frame 3 shows that the frames between are not mere copies of the source.
  EXPECT_EQ(Decode({"same", dir / "frames/morph_001.bmp", kSamples + "face.bmp"}), "same");
  EXPECT_EQ(Decode({"same", dir / "frames/morph_006.bmp", kSamples + "cat.bmp"}), "same");
  EXPECT_EQ(Decode({"same", dir / "frames/morph_003.bmp", kSamples + "face.bmp"}), "differ");

  EXPECT_EQ(Decode({"gif", dir / "morph.gif"}),
            "frames=6 size=300x300 loop=0 durations=" + Durations(6, "300"));

  // The AVI keeps its own pace: 65 / 30 is about 2.17 frames a second, or 0.46 s a frame, while
  // the GIF shows a frame for 300 ms. Hence the rate is checked here and not derived from the
  // GIF's durations.
  auto avi = Probe(dir / "morph.avi");
  EXPECT_EQ(avi["codec_name"], "rawvideo");
  EXPECT_EQ(avi["pix_fmt"], "pal8");
  EXPECT_EQ(avi["width"], "300");
  EXPECT_EQ(avi["height"], "300");
  EXPECT_EQ(avi["nb_read_frames"], "6");
  EXPECT_EQ(avi["r_frame_rate"], "13/6");  // 65 / 30
}

// Five frames run forward as 1 to 5 and back as 4, 3, 2, which makes 5 + 3 = 8. Neither end is
// repeated, since the loop itself leads from frame 2 to frame 1 again.
TEST(QuimerixCli, CyclicAnimationRunsBackAgain) {
  TempDir dir;
  Outcome o = Cli({"morph", kSamples + "face.bmp", kSamples + "cat.bmp", "--frames", "5",
                   "--no-frames", "--cyclic", "--gif", dir / "c.gif", "--avi", dir / "c.avi"});
  ASSERT_EQ(o.code, 0) << o.err;
  // With --no-frames the two animations must be the only things in the folder.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"c.avi", "c.gif"}));
  EXPECT_EQ(Decode({"gif", dir / "c.gif"}), "frames=8 size=300x300 loop=0 durations=" + Durations(8, "300"));
  EXPECT_EQ(Probe(dir / "c.avi")["nb_read_frames"], "8");

  // Written alone, the AVI and the GIF are the same files as when both are written at once.
  o = Cli({"morph", kSamples + "face.bmp", kSamples + "cat.bmp", "--frames", "5", "--no-frames",
           "--cyclic", "--avi", dir / "alone.avi"});
  ASSERT_EQ(o.code, 0) << o.err;
  o = Cli({"morph", kSamples + "face.bmp", kSamples + "cat.bmp", "--frames", "5", "--no-frames",
           "--cyclic", "--gif", dir / "alone.gif"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Whole files are compared inside EXPECT_TRUE, so a mismatch reports a plain false instead of
  // printing two binary files.
  EXPECT_TRUE(ReadBytes(dir / "alone.avi") == ReadBytes(dir / "c.avi"));
  EXPECT_TRUE(ReadBytes(dir / "alone.gif") == ReadBytes(dir / "c.gif"));
}

// A warp writes two pictures for each step, one from either input, so --frames 3 gives six files.
TEST(QuimerixCli, WarpAndCrossWriteFramesInWindowOrder) {
  TempDir dir;
  Outcome o = Cli({"warp", kSamples + "face.bmp", kSamples + "cat.bmp", "--src-mesh",
                   kSamples + "face.msh", "--dst-mesh", kSamples + "cat.msh", "--frames", "3",
                   "--out", dir / "w"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Source 1, destination 1, source 2, ...: the first is the source, the last the destination.
  EXPECT_EQ(Decode({"image", dir / "w/warp_001.bmp"}), "size=300x300 mode=RGB");
  EXPECT_EQ(Decode({"image", dir / "w/warp_006.bmp"}), "size=300x300 mode=RGB");
  // The check for a seventh file pins the count from above; the reads of 001 and 006 pin it only
  // from below.
  EXPECT_FALSE(fs::exists(dir / "w/warp_007.bmp"));

  // PNG and JPEG through QtGui's reader.
  EXPECT_EQ(Decode({"convert", kSamples + "face.bmp", dir / "face.png"}), "");
  EXPECT_EQ(Decode({"convert", kSamples + "cat.bmp", dir / "cat.jpg"}), "");
  // Two input formats are mixed in one run, and no mesh is given because a cross is run here on
  // pictures alone.
  o = Cli({"cross", dir / "face.png", dir / "cat.jpg", "--frames", "4", "--out", dir / "c"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(Decode({"same", dir / "c/cross_001.bmp", dir / "face.png"}), "same");
  // JPEG loses detail, so the last frame is held against cat.jpg as decoded and not against the
  // cat.bmp it was made from.
  EXPECT_EQ(Decode({"same", dir / "c/cross_004.bmp", dir / "cat.jpg"}), "same");
  EXPECT_EQ(Decode({"image", dir / "c/cross_002.bmp"}), "size=300x300 mode=RGB");
}

// GIF pictures through the animation engine's reader: the picture a browser shows first,
// as Pillow composes it (files made by gif-pictures/make_gifs.py).
TEST(QuimerixCli, GifPicturesShowTheirFirstPicture) {
  const std::string gifs = kSource + "/tests/cli/gif-pictures/";
  for (const char* name : {"dispose-bg", "dispose-prev", "offset-local", "single", "transparent", "upto-delay"}) {
    // Adds the picture's name to a failure message. A failed ASSERT in the loop ends the whole
    // test, so the names after it are then not tried.
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string gif = gifs + name + ".gif";
    // The same GIF serves as source and destination; frame 1 of the cross is then the source just
    // as the program read it.
    Outcome o = Cli({"cross", gif, gif, "--frames", "2", "--out", dir / "c"});
    ASSERT_EQ(o.code, 0) << o.err;
    // The helper writes the first picture as Pillow sees it to a BMP and prints nothing when that
    // works, hence the empty string.
    EXPECT_EQ(Decode({"first", gif, dir / "pillow.bmp"}), "");
    EXPECT_EQ(Decode({"same", dir / "c/cross_001.bmp", dir / "pillow.bmp"}), "same");
  }
}

TEST(QuimerixCli, GridWritesAMeshTheMorphAccepts) {
  TempDir dir;
  Outcome o = Cli({"grid", "--size", "6", "--width", "300", "--height", "300", dir / "g.msh"});
  ASSERT_EQ(o.code, 0) << o.err;
  // A mesh file has one fixed size whatever the grid: a 6 x 6 mesh takes the same 2056 bytes that
  // the reader demands of the others.
  EXPECT_EQ(fs::file_size(dir / "g.msh"), 2056u);
  // Only the source mesh is given. A regular grid stands in for the destination, and it has to
  // come out 6 x 6 too, because meshes of different sizes are refused.
  o = Cli({"morph", kSamples + "face.bmp", kSamples + "cat.bmp", "--src-mesh", dir / "g.msh",
           "--frames", "3", "--no-frames", "--gif", dir / "m.gif"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(Decode({"gif", dir / "m.gif"}), "frames=3 size=300x300 loop=0 durations=300,300,300");
}

TEST(QuimerixCli, DragRetouchesAPictureAsTheWarpingToolDoes) {
  TempDir dir;
  const std::string face = kSamples + "face.bmp";
  // Each --from pairs with the --to after it, and the drags apply in that order. The second ends
  // outside the picture, at x = -40, which is allowed; the third goes nowhere and must change
  // nothing.
  Outcome o = Cli({"drag", face, dir / "dragged.bmp", "--from", "150,120", "--to", "170,100",
                   "--from", "60,200", "--to=-40,260", "--from", "10,10", "--to", "10,10"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"dragged.bmp"}));

  // The same drags in process, written as the window's save writes the picture.
  Picture expected, previous;
  expected.LoadFromFile(face);
  // The second drag works on the result of the first, so the two calls must keep the order of the
  // command line. The third drag is left out here, and the byte comparison below therefore proves
  // that it had no effect.
  WarpPixels(expected, previous, {150, 120}, {170, 100});
  WarpPixels(expected, previous, {60, 200}, {-40, 260});
  expected.SaveToFile(dir / "expected.bmp");
  EXPECT_TRUE(ReadBytes(dir / "dragged.bmp") == ReadBytes(dir / "expected.bmp"));
  EXPECT_EQ(Decode({"same", dir / "dragged.bmp", dir / "expected.bmp"}), "same");
  EXPECT_EQ(Decode({"same", dir / "dragged.bmp", face}), "differ");
  // Size and colour mode must survive the retouching; comparing with the input's own description
  // avoids writing them out again.
  EXPECT_EQ(Decode({"image", dir / "dragged.bmp"}), Decode({"image", face}));

  // A PNG is read through QtGui and written as a 24-bit BMP.
  EXPECT_EQ(Decode({"convert", face, dir / "face.png"}), "");
  // Here -40,260 follows --to as an argument of its own, where the first run joined it with an
  // equals sign. Both forms must be read as a point and not as an unknown option.
  o = Cli({"drag", dir / "face.png", dir / "from-png.bmp", "--from", "150,120", "--to", "170,100",
           "--from", "60,200", "--to", "-40,260"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(Decode({"same", dir / "from-png.bmp", dir / "dragged.bmp"}), "same");

  // The first point is well formed and the second is not: the whole command is refused before an
  // output file appears.
  o = Cli({"drag", face, dir / "bad.bmp", "--from", "1,1", "--to", "2;2"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "quimerix-cli: --to needs a point X,Y of two whole numbers, not '2;2' (see quimerix-cli --help)\n");
  EXPECT_FALSE(fs::exists(dir / "bad.bmp"));
}

TEST(QuimerixCli, HelpAndUsage) {
  // Help that was asked for goes to standard output with code 0, while a command line without a
  // command is an error, with code 2 and one line on standard error.
  Outcome o = Cli({"--help"});
  EXPECT_EQ(o.code, 0);
  EXPECT_NE(o.out.find("quimerix-cli morph SRC DST"), std::string::npos);
  EXPECT_NE(o.out.find("quimerix-cli drag IN OUT.bmp --from X,Y --to X,Y"), std::string::npos);
  o = Cli({});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "quimerix-cli: no command given (see quimerix-cli --help)\n");
}

TEST(QuimerixCli, BadInputGivesOneLineAndNothingHalfWritten) {
  TempDir dir;
  Bitmap(200, 150).SaveToFile(dir / "small.bmp");
  // The whole file has 270054 bytes: 54 of headers and 300 x 300 x 3 of pixels. The first 5000
  // keep the headers intact and 4946 bytes of pixels, so the damage shows only when the pixels are
  // read.
  WriteBytes(dir / "truncated.bmp", ReadBytes(kSamples + "face.bmp").substr(0, 5000));
  // The bottom row of this mesh lies at y = 149, the last line of a 150-line picture. On a 300 x
  // 300 picture that row is expected at the bottom edge, which is what the message about node 3,0
  // reports.
  ASSERT_EQ(Cli({"grid", "--size", "4", "--width", "200", "--height", "150", dir / "small.msh"}).code, 0);
  // A plain file where a folder is needed: neither file/m.gif nor frames under it can be created.
  WriteBytes(dir / "file", "x");

  const std::string face = kSamples + "face.bmp", cat = kSamples + "cat.bmp";
  struct Case {
    std::vector<std::string> args;
    // 1 when the command line was understood but the work failed, 2 when the command line itself
    // was wrong.
    int code;
    std::string message;
  } cases[] = {
      {{"morph", dir / "none.bmp", cat}, 1, "Cannot open file " + dir / "none.bmp"},
      {{"morph", face, dir / "small.bmp"}, 1, "As duas imagens para o morphing devem ter o mesmo tamanho."},
      {{"cross", dir / "truncated.bmp", cat}, 1, "Bitmap image is not valid"},
      {{"morph", face, cat, "--src-mesh", face}, 1,
       face + ": not a mesh file (a mesh file holds exactly 2056 bytes, this one 270054)"},
      {{"warp", face, cat, "--dst-mesh", dir / "small.msh"}, 1,
       dir / "small.msh" + ": the mesh does not fit the 300 x 300 picture (node 3,0 at 0,149 is off "
       "the bottom edge; was it made for another picture?)"},
      {{"morph", face, cat, "--src-mesh", kSamples + "face.msh", "--mesh-size", "4"}, 1,
       "As malhas fonte e destino têm tamanhos diferentes. (" + kSamples +
           "face.msh is 9 x 9, the regular grid is 4 x 4)"},
      {{"morph", face, cat, "--no-frames", "--gif", dir / "file/m.gif"}, 1, "Cannot create file " + dir / "file/m.gif"},
      {{"morph", face, cat, "--no-frames", "--avi", dir / "no/such/m.avi"}, 1, "Cannot create file " + dir / "no/such/m.avi"},
      {{"cross", face, cat, "--out", dir / "file"}, 1, "Cannot create folder " + dir / "file"},
      {{"morph", face, cat, "--frames", "0"}, 2, "--frames needs a whole number from 2 to 10000, not '0' (see quimerix-cli --help)"},
  };
  for (const auto& c : cases) {
    Outcome o = Cli(c.args);
    EXPECT_EQ(o.code, c.code) << c.message;
    // One line, the message first (a reason from the system may follow).
    EXPECT_EQ(o.err.rfind("quimerix-cli: " + c.message, 0), 0u) << o.err;
    // Exactly one line break, so a failure adds no second message and no trace of a progress
    // display.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(o.out, "");
  }
  // Nothing was written by the failed runs, not even temporary files.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"file", "small.bmp", "small.msh", "truncated.bmp"}));
}

// The hidden temporary files in folder and its subfolders.
std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> found;
  // Searches subfolders as well, since a frame being written has its temporary file in the frames
  // folder and not beside the GIF.
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    // Both marks are needed, the leading dot and ".part" in the name; a finished output has
    // neither and is not counted.
    if (name[0] == '.' && name.find(".part") != std::string::npos) found.push_back(name);
  }
  return found;
}

// A run interrupted by a signal removes its temporary files (the GIF, the AVI, the videos and
// the frame being written) and ends as the signal ends a program.
TEST(QuimerixCli, AnInterruptedRunLeavesNoTemporaryFile) {
  TempDir dir;
  // Large pictures and thousands of frames keep the program busy long enough for the signal to
  // arrive in the middle of the work.
  Bitmap picture(600, 600, PixelFormat::pf24bit);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 600; ++x) picture.SetPixel(x, y, RGB(x % 256, y % 256, (x ^ y) & 255));
  picture.SaveToFile(dir / "a.bmp");
  struct Case {
    int signal;
    // The sets differ so that the clean-up is tried with animations, encoded videos and frames in
    // several combinations.
    std::vector<std::string> outputs;
  } cases[] = {
      {SIGINT, {"--gif", dir / "m.gif", "--avi", dir / "m.avi", "--out", dir / "frames"}},
      {SIGTERM, {"--mp4", dir / "m.mp4", "--webm", dir / "m.webm", "--no-frames"}},
      {SIGHUP, {"--avi", dir / "m.avi", "--mp4", dir / "m.mp4", "--png", "--out", dir / "frames"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {QX_CLI_PATH, "morph", dir / "a.bmp", dir / "a.bmp", "--frames", "5000"};
    args.insert(args.end(), c.outputs.begin(), c.outputs.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change or go away until
    // posix_spawn has returned.
    for (std::string& a : args) argv.push_back(a.data());
    // A null pointer has to end the list; posix_spawn finds the number of arguments by it.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The child's output is thrown away; only its files and the way it ends are judged here.
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    // The signals as a program started from a terminal has them, whatever this test inherited.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // An empty mask: a signal blocked in this test process would otherwise stay blocked in the
    // child, and the wait below could last until the run ended by itself.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The default actions and the mask set above take effect only with these two flags.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    // Until the run is well under way: its files have started.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Looks every 5 ms for a temporary file and gives up after 60 s. The loop ends in either case,
    // so the EXPECT below tells which it was.
    while (Temporaries(dir / "").empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(Temporaries(dir / "").empty()) << c.signal;
    // A little longer, so that the signal falls among the frames and not at the very start.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(pid, c.signal);
    int status = 0;
    // Waits for the end of the child, so the folder is searched only when the program can no
    // longer create or remove files.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // An exit with some error code would not do: a shell must be able to see that the signal ended
    // the program. WTERMSIG has a meaning only when WIFSIGNALED is true, hence the test before it.
    EXPECT_TRUE(WIFSIGNALED(status)) << c.signal << " status " << status;
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), c.signal);
    }
    EXPECT_EQ(Temporaries(dir / ""), std::vector<std::string>{}) << c.signal;
    // Frames already finished may stay after an interruption; they are removed so that the next
    // case starts from the picture alone. Where no such folder exists the call does nothing.
    fs::remove_all(dir / "frames");
  }
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.bmp"}));
}

// Outputs naming one file, or an input, are refused before anything is read or written.
TEST(QuimerixCli, OutputsThatAreTheSameFileAreRefusedAndNothingIsTouched) {
  TempDir dir;
  const std::string face = kSamples + "face.bmp", cat = kSamples + "cat.bmp";
  // A short text instead of a real AVI: any write to the file would show at once.
  WriteBytes(dir / "x.avi", "old");
  WriteBytes(dir / "src.bmp", ReadBytes(face));
  ASSERT_EQ(Cli({"grid", "--size", "4", "--width", "300", "--height", "300", dir / "m.msh"}).code, 0);
  const std::string mesh = ReadBytes(dir / "m.msh");
  // The folder exists before the run, so the clash is with the name frame 2 would get in it,
  // although no such file is there yet.
  fs::create_directories(dir / "d");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"morph", face, cat, "--no-frames", "--gif", dir / "x.avi", "--avi", dir / "x.avi"},
       "--gif and --avi name the same file " + dir / "x.avi"},
      {{"morph", face, cat, "--out", dir / "d", "--gif", dir / "d/morph_002.bmp"},
       "--gif and frame 2 of --out name the same file " + dir / "d/morph_002.bmp"},
      {{"morph", dir / "src.bmp", cat, "--no-frames", "--gif", dir / "src.bmp"},
       "SRC and --gif name the same file " + dir / "src.bmp"},
      {{"morph", face, cat, "--no-frames", "--gif", dir / "m.msh", "--src-mesh", dir / "m.msh"},
       "--src-mesh and --gif name the same file " + dir / "m.msh"},
  };
  for (const Case& c : cases) {
    Outcome o = Cli(c.args);
    EXPECT_EQ(o.code, 2) << c.message;
    // The whole of standard error is compared, and the line ends without the pointer to --help
    // that other refusals with code 2 carry.
    EXPECT_EQ(o.err, "quimerix-cli: " + c.message + "\n");
  }
  EXPECT_EQ(ReadBytes(dir / "x.avi"), "old");
  EXPECT_EQ(ReadBytes(dir / "src.bmp"), ReadBytes(face));
  EXPECT_EQ(ReadBytes(dir / "m.msh"), mesh);
  EXPECT_TRUE(fs::is_empty(dir / "d"));
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"d", "m.msh", "src.bmp", "x.avi"}));
}

// Files standing at the outputs' names give way to the new ones whatever they are: a file, a
// link (replaced itself, what it points to untouched) or a pipe (never waited on).
TEST(QuimerixCli, OutputsReplaceWhatStoodAtTheirNames) {
  TempDir dir;
  const std::string face = kSamples + "face.bmp", cat = kSamples + "cat.bmp";
  WriteBytes(dir / "kept.gif", "pointed to");
  WriteBytes(dir / "kept.avi", "pointed to");
  WriteBytes(dir / "file.gif", "old");
  WriteBytes(dir / "file.avi", "old");
  fs::create_symlink(dir / "kept.gif", dir / "link.gif");
  fs::create_symlink(dir / "kept.avi", dir / "link.avi");
  // Opening a pipe for writing waits for a reader, and there is none here: a program that wrote
  // into the pipe would hang instead of failing.
  ASSERT_EQ(::mkfifo((dir / "pipe.gif").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((dir / "pipe.avi").c_str(), 0644), 0);
  for (const char* kind : {"file", "link", "pipe"}) {
    const std::string gif = dir / (std::string(kind) + ".gif"), avi = dir / (std::string(kind) + ".avi");
    Outcome o = Cli({"morph", face, cat, "--frames", "3", "--no-frames", "--gif", gif, "--avi", avi});
    ASSERT_EQ(o.code, 0) << kind << ": " << o.err;
    // symlink_status looks at the name itself and does not follow a link, so a link left in place
    // would fail here even if it led to a good file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(gif))) << kind;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(avi))) << kind;
    EXPECT_EQ(Decode({"gif", gif}), "frames=3 size=300x300 loop=0 durations=" + Durations(3, "300")) << kind;
    EXPECT_EQ(Probe(avi)["nb_read_frames"], "3") << kind;
  }
  // The link's targets still hold their text, which shows that the output was not written through
  // the links.
  EXPECT_EQ(ReadBytes(dir / "kept.gif"), "pointed to");
  EXPECT_EQ(ReadBytes(dir / "kept.avi"), "pointed to");
  EXPECT_EQ(Temporaries(dir / ""), std::vector<std::string>{});
}

// A mesh whose inner node lies on a corner makes the warp divide by zero: the error names the
// frame it arose in, whichever files the run writes, and nothing is left behind.
TEST(QuimerixCli, AnEngineErrorNamesTheFrame) {
  TempDir dir;
  Bitmap picture(20, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) picture.SetPixel(x, y, RGB(x * 12, y * 12, 100));
  picture.SaveToFile(dir / "a.bmp");
  TMalha grid;
  // A 3 x 3 mesh has a single inner node, [1][1], and the corner [0][0] lies at 0,0.
  IniciaMalha(grid, 3, 20, 20);
  SalvaMalha(grid, dir / "grid.msh");
  TMalha collapsed = grid;
  // Moves the inner node onto that corner, so the mesh cells between them lose their extent. Both
  // meshes are still 3 x 3 and fit the picture, and the run gets past the checks to the warp
  // itself.
  collapsed.Pontos[1][1] = {0, 0};
  SalvaMalha(collapsed, dir / "collapsed.msh");

  const std::vector<std::string> meshes = {"--src-mesh", dir / "grid.msh", "--dst-mesh", dir / "collapsed.msh"};
  struct Case {
    std::vector<std::string> args;
    // In a morph the division fails at frame 2, in a warp already at frame 1. The morph without
    // outputs must report it too, so its frames are computed even when none is kept.
    const char* message;
  } cases[] = {
      {{"morph", "--gif", dir / "o.gif"}, "frame 2: Floating point division by zero"},
      {{"morph", "--gif", dir / "o.gif", "--avi", dir / "o.avi"}, "frame 2: Floating point division by zero"},
      {{"morph", "--avi", dir / "o.avi", "--out", dir / "frames"}, "frame 2: Floating point division by zero"},
      {{"morph", "--no-frames"}, "frame 2: Floating point division by zero"},
      {{"warp", "--out", dir / "frames"}, "frame 1: Floating point division by zero"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {c.args[0], dir / "a.bmp", dir / "a.bmp"};
    args.insert(args.end(), meshes.begin(), meshes.end());
    // The first entry of a case is the command and has already been placed before the pictures;
    // the rest are its options and follow the meshes.
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    Outcome o = Cli(args);
    EXPECT_EQ(o.code, 1) << c.message;
    EXPECT_EQ(o.err, std::string("quimerix-cli: ") + c.message + "\n");
    // Frames finished before the error may be there. With their folder gone, the listing shows
    // that no GIF, AVI or temporary file remains.
    fs::remove_all(dir / "frames");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.bmp", "collapsed.msh", "grid.msh"}));
  }
}

}  // namespace
}  // namespace qx::cli

#endif  // QX_CLI_PATH
