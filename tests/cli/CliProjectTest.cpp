// quimerix-cli project: a chain of pictures as one animation, its frames byte-equal to the
// morphs of its segments, its holds read back from the GIF's delays (Pillow) and from the
// AVI's and the video's repeated frames (ffmpeg), and the projects it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <sstream>

#include "CliTestSupport.h"
#include "cli/CliOptions.h"
#include "cli/CliRunner.h"
#include "mesh/Malha.h"
#include "platform/Bitmap.h"

namespace qx::cli {
namespace {

TEST(ParseCommandLine, ProjectTakesTheFrameAndAnimationOptions) {
  const CliOptions o = ParseCommandLine({"project", "p.qxp", "--out", "d", "--png", "--gif", "g.gif", "--avi",
                                         "a.avi", "--webm", "w.webm", "--fps", "10", "--cyclic"});
  EXPECT_EQ(o.command, Command::Project);
  EXPECT_EQ(o.project, "p.qxp");
  EXPECT_EQ(o.outDir, "d");
  EXPECT_TRUE(o.png && o.cyclic);
  EXPECT_EQ(o.fps, 10);
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"project"}, "project needs one project file, FILE.qxp (0 given)"},
      {{"project", "a.qxp", "b.qxp"}, "project needs one project file, FILE.qxp (2 given)"},
      {{"project", "a.qxp", "--frames", "5"}, "--frames is an option of morph, warp and cross, not of project"},
      {{"project", "a.qxp", "--src-mesh", "a.msh"}, "--src-mesh is an option of morph, warp and fit, not of project"},
      {{"project", "a.qxp", "--cyclic"}, "--cyclic needs --gif, --avi, --mp4 or --webm"},
      {{"warp", "a", "b", "--gif", "g.gif"}, "--gif is an option of morph and project, not of warp"},
  };
  for (const Case& c : cases) {
    try {
      ParseCommandLine(c.args);
      ADD_FAILURE() << c.says;
    } catch (const UsageError& e) {
      EXPECT_EQ(std::string(e.what()), c.says);
    }
  }
  EXPECT_NE(HelpText().find("quimerix-cli project FILE.qxp [options]"), std::string::npos);
}

#ifdef QX_CLI_PATH

constexpr int W = 40, H = 30;

// Three pictures a, b, c with their meshes: a's inline in the project and in a.msh, b's in
// b.msh, c on the regular grid.
class ChainFiles {
 public:
  ChainFiles() {
    for (int k = 0; k < 3; ++k) {
      Bitmap b(W, H);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) b.SetPixel(x, y, RGB((x * 6 + 80 * k) & 0xFF, (y * 8 + 50 * k) & 0xFF, (x * y + 90 * k) & 0xFF));
      b.SaveToFile(dir / (std::string(1, char('a' + k)) + ".bmp"));
    }
    IniciaMalha(a, 4, W, H);
    a.Pontos[1][1] = {16, 7};
    a.Pontos[2][2] = {24, 22};
    IniciaMalha(b, 4, W, H);
    b.Pontos[1][2] = {30, 12};
    b.Pontos[2][1] = {10, 18};
    SalvaMalha(a, dir / "a.msh");
    SalvaMalha(b, dir / "b.msh");
  }
  // The project file with the given holds of a and b and extra fields for its segments.
  std::string Project(int holdA, int holdB, const std::string& segments = R"([{}, {"frames": 4}])") {
    std::string nodes;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        nodes += (nodes.empty() ? "[" : ", [") + std::to_string(a.Pontos[r][c].X) + ", " + std::to_string(a.Pontos[r][c].Y) + "]";
    const std::string path = dir / "chain.qxp";
    WriteBytes(path, R"({"format": "quimerix-project", "version": 1, "frames": 5,
 "keys": [{"picture": "a.bmp", "mesh": {"size": 4, "nodes": [)" + nodes + "]}, \"hold\": " + std::to_string(holdA) +
                         R"(}, {"picture": "b.bmp", "mesh": "b.msh", "hold": )" + std::to_string(holdB) +
                         R"(}, {"picture": "c.bmp"}],
 "segments": )" + segments + "}");
    return path;
  }
  TempDir dir;
  TMalha a, b;
};

// ffmpeg's checksum of each decoded frame, in order.
std::vector<std::string> FrameSums(const std::string& video) {
  const Outcome o = Shell("ffmpeg -v error -i " + Quote(video) + " -f framemd5 -");
  EXPECT_EQ(o.code, 0) << o.err;
  std::vector<std::string> sums;
  std::istringstream lines(o.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') sums.push_back(line.substr(line.rfind(',') + 1));
  return sums;
}

// The runs of equal neighbours: {3, 1, 1} for x x x y z.
std::vector<int> Runs(const std::vector<std::string>& sums) {
  std::vector<int> runs;
  for (std::size_t i = 0; i < sums.size(); ++i) {
    if (i == 0 || sums[i] != sums[i - 1]) runs.push_back(0);
    ++runs.back();
  }
  return runs;
}

TEST(QuimerixCliProject, AThreeKeyChainIsItsTwoMorphsWithTheMiddleKeyOnce) {
  ChainFiles f;
  const Outcome chain = Cli({"project", f.Project(0, 0), "--out", f.dir / "chain"});
  ASSERT_EQ(chain.code, 0) << chain.err;
  ASSERT_EQ(Cli({"morph", f.dir / "a.bmp", f.dir / "b.bmp", "--src-mesh", f.dir / "a.msh", "--dst-mesh",
                 f.dir / "b.msh", "--frames", "5", "--out", f.dir / "first"}).code, 0);
  ASSERT_EQ(Cli({"morph", f.dir / "b.bmp", f.dir / "c.bmp", "--src-mesh", f.dir / "b.msh", "--frames", "4", "--out",
                 f.dir / "second"}).code, 0);
  std::vector<std::string> expected;
  for (int i = 1; i <= 5; ++i) expected.push_back(ReadBytes(f.dir / ("first/" + FrameFileName("morph", i, 5))));
  for (int i = 2; i <= 4; ++i) expected.push_back(ReadBytes(f.dir / ("second/" + FrameFileName("morph", i, 4))));
  ASSERT_EQ(std::distance(fs::directory_iterator(f.dir / "chain"), fs::directory_iterator()), 8);
  for (int p = 1; p <= 8; ++p) {
    const std::string frame = ReadBytes(f.dir / ("chain/" + FrameFileName("project", p, 8)));
    EXPECT_FALSE(frame.empty()) << p;
    EXPECT_TRUE(frame == expected[std::size_t(p - 1)]) << "frame " << p;
  }
}

TEST(QuimerixCliProject, HoldsLengthenTheGifsDelaysAndRepeatTheAvisFrames) {
  ChainFiles f;
  const std::string project = f.Project(45, 90);
  Outcome o = Cli({"project", project, "--no-frames", "--gif", f.dir / "p.gif", "--avi", f.dir / "p.avi"});
  ASSERT_EQ(o.code, 0) << o.err;
  // a shows for 0.30 + 0.45 s, b (frame 5) for 0.30 + 0.90 s.
  EXPECT_EQ(Decode({"gif", f.dir / "p.gif"}),
            "frames=8 size=40x30 loop=0 durations=750,300,300,300,1200,300,300,300");
  // The AVI runs at 65 / 30: a two more times (round(1.5)), b three more.
  EXPECT_EQ(Probe(f.dir / "p.avi")["r_frame_rate"], "13/6");
  EXPECT_EQ(Runs(FrameSums(f.dir / "p.avi")), (std::vector<int>{3, 1, 1, 1, 4, 1, 1, 1}));

  // Cyclic: the way back, from frame 7 down to frame 2, keeps b's hold.
  o = Cli({"project", project, "--no-frames", "--cyclic", "--gif", f.dir / "c.gif", "--avi", f.dir / "c.avi"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(Decode({"gif", f.dir / "c.gif"}),
            "frames=14 size=40x30 loop=0 durations=750,300,300,300,1200,300,300,300,300,300,1200,300,300,300");
  EXPECT_EQ(Runs(FrameSums(f.dir / "c.avi")), (std::vector<int>{3, 1, 1, 1, 4, 1, 1, 1, 1, 1, 4, 1, 1, 1}));
  // Another frame delay: the holds add to it, and the AVI runs at it.
  o = Cli({"project", project, "--no-frames", "--delay", "15", "--gif", f.dir / "d.gif", "--avi", f.dir / "d.avi"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(Decode({"gif", f.dir / "d.gif"}),
            "frames=8 size=40x30 loop=0 durations=600,150,150,150,1050,150,150,150");
  EXPECT_EQ(Probe(f.dir / "d.avi")["r_frame_rate"], "13/3");
  EXPECT_EQ(Runs(FrameSums(f.dir / "d.avi")), (std::vector<int>{4, 1, 1, 1, 7, 1, 1, 1}));
  // The forward frames are those of the plain run.
  const std::vector<std::string> plain = FrameSums(f.dir / "p.avi"), cyclic = FrameSums(f.dir / "c.avi");
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), cyclic.begin()));
}

TEST(QuimerixCliProject, VideosRepeatHeldFramesForTheirTimeAtTheirRate) {
  ChainFiles f;
  const std::string project = f.Project(45, 90);
  // At the animation's rate a frame shows for 0.30 s; at 10 frames a second for 0.10 s, so a
  // hold of 0.45 s is round(4.5) = 4 more frames and one of 0.90 s nine more.
  struct Case {
    std::vector<std::string> rate;
    std::vector<int> runs;
  } cases[] = {{{}, {3, 1, 1, 1, 4, 1, 1, 1}}, {{"--fps", "10"}, {5, 1, 1, 1, 10, 1, 1, 1}}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {"project", project, "--no-frames", "--webm", f.dir / "p.webm"};
    args.insert(args.end(), c.rate.begin(), c.rate.end());
    const Outcome o = Cli(args);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(FrameSums(f.dir / "p.webm").size(), std::size_t(std::accumulate(c.runs.begin(), c.runs.end(), 0)));
  }
}

TEST(QuimerixCliProject, RefusedProjectsGiveOneLineAndWriteNothing) {
  ChainFiles f;
  Bitmap(W, H + 1).SaveToFile(f.dir / "tall.bmp");
  TMalha five;
  IniciaMalha(five, 5, W, H);
  SalvaMalha(five, f.dir / "five.msh");
  const std::string head = R"({"format": "quimerix-project", "version": 1, "keys": [{"picture": "a.bmp"}, )";
  struct Case {
    const char* name;
    std::string text, says;
  } cases[] = {
      {"cut.qxp", head, f.dir / "cut.qxp" + ": damaged or cut short"},
      {"newer.qxp", R"({"format": "quimerix-project", "version": 2})", f.dir / "newer.qxp" + ": a project of version 2, newer than this program reads (version 1)"},
      {"sizes.qxp", head + R"({"picture": "tall.bmp"}]})",
       "As duas imagens para o morphing devem ter o mesmo tamanho. (" + f.dir / "tall.bmp" + " is 40 x 31, " + f.dir / "a.bmp" + " 40 x 30)"},
      {"meshes.qxp", head + R"({"picture": "b.bmp", "mesh": "five.msh"}]})",
       "As malhas fonte e destino têm tamanhos diferentes. (key 1 has 4 x 4, key 2 5 x 5)"},
      {"missing.qxp", head + R"({"picture": "none.bmp"}]})", "Cannot open file " + f.dir / "none.bmp"},
  };
  for (const Case& c : cases) {
    WriteBytes(f.dir / c.name, c.text);
    const Outcome o = Cli({"project", f.dir / c.name, "--out", f.dir / "frames", "--gif", f.dir / "p.gif"});
    EXPECT_EQ(o.code, 1) << c.name;
    EXPECT_EQ(o.err.rfind("quimerix-cli: " + c.says, 0), 0u) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  }
  EXPECT_FALSE(fs::exists(f.dir / "p.gif"));
  EXPECT_FALSE(fs::exists(f.dir / "frames"));

  // A long frame delay leaves less room for a hold.
  const Outcome held = Cli({"project", f.Project(0, 65000), "--no-frames", "--gif", f.dir / "p.gif", "--delay", "600"});
  EXPECT_EQ(held.code, 1);
  EXPECT_EQ(held.err, "quimerix-cli: " + f.dir / "chain.qxp" +
                          ": key 2's hold of 65000 and the frame delay of 600 pass the 65535 hundredths a frame "
                          "of the animation shows\n");
  EXPECT_FALSE(fs::exists(f.dir / "p.gif"));

  // A frame would overwrite a picture of the chain, or the GIF a frame: refused before any work.
  fs::create_directories(f.dir / "pictures");
  const std::string b = ReadBytes(f.dir / "b.bmp");
  WriteBytes(f.dir / "pictures/project_005.bmp", b);
  WriteBytes(f.dir / "pictures/a.bmp", ReadBytes(f.dir / "a.bmp"));
  WriteBytes(f.dir / "pictures/c.qxp", head + R"({"picture": "project_005.bmp"}, {"picture": "a.bmp"}]})");
  Outcome o = Cli({"project", f.dir / "pictures/c.qxp", "--out", f.dir / "pictures"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "quimerix-cli: a file FILE.qxp names and frame 5 of --out name the same file " +
                       f.dir / "pictures/project_005.bmp" + "\n")
      << o.err;
  EXPECT_TRUE(ReadBytes(f.dir / "pictures/project_005.bmp") == b);
}

#endif  // QX_CLI_PATH

}  // namespace
}  // namespace qx::cli
