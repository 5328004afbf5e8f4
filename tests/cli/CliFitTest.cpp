// quimerix-cli's fit: the command line, and the program fitting meshes through its module.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "CliTestSupport.h"
#include "cli/CliOptions.h"
#include "mesh/Malha.h"

namespace qx::cli {
namespace {

// Checks the fit command and morph's --fit option in two stages: first the parsing alone, called
// in process, then the built program, whose meshes are loaded or compared byte for byte. The
// parsing tests need no program; the others are compiled only when its path is defined. They build
// on one another's commands: grid makes a regular mesh, drag makes a picture with a known
// displacement, and fit has to find that displacement again. The last test looks at the libraries
// the program loads and not at its files.
std::string ParseError(const std::vector<std::string>& args) {
  try {
    // The parsed options are dropped, as only the refusal matters; a line that is accepted gives
    // an empty string. An exception of another type is not caught and fails the test.
    ParseCommandLine(args);
  } catch (const UsageError& e) {
    return e.what();
  }
  return "";
}

TEST(ParseCommandLine, FitLines) {
  CliOptions o = ParseCommandLine({"fit", "a.bmp", "b.bmp", "out.msh"});
  EXPECT_EQ(o.command, Command::Fit);
  EXPECT_EQ(o.source, "a.bmp");
  EXPECT_EQ(o.destination, "b.bmp");
  EXPECT_EQ(o.fitOut, "out.msh");
  // The mesh size when neither --mesh-size nor a source mesh is given.
  EXPECT_EQ(o.meshSize, 4);
  EXPECT_TRUE(o.sourceMesh.empty());

  // Options may stand before, between or after the file names, and a value may follow its option
  // or be joined to it by an equals sign.
  o = ParseCommandLine({"fit", "--mesh-size", "9", "a.bmp", "b.bmp", "out.msh"});
  EXPECT_EQ(o.meshSize, 9);
  o = ParseCommandLine({"fit", "a.bmp", "--src-mesh=s.msh", "b.bmp", "out.msh"});
  EXPECT_EQ(o.sourceMesh, "s.msh");

  o = ParseCommandLine({"morph", "a.bmp", "b.bmp", "--fit", "--src-mesh", "s.msh"});
  EXPECT_TRUE(o.fit);
  EXPECT_FALSE(ParseCommandLine({"morph", "a.bmp", "b.bmp"}).fit);

  // Each line breaks one rule, and the message is compared in full. A line wrongly accepted gives
  // "" and so fails as well.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } refused[] = {
      {{"fit", "a.bmp", "b.bmp"}, "fit needs two pictures and an output file, SRC DST OUT.msh (2 given)"},
      {{"fit", "a.bmp", "b.bmp", "o.msh", "p.msh"}, "fit needs two pictures and an output file, SRC DST OUT.msh (4 given)"},
      {{"fit", "a", "b", "o.msh", "--src-mesh", "s.msh", "--mesh-size", "5"},
       "fit takes the size of --src-mesh: not with --mesh-size"},
      {{"fit", "a", "b", "o.msh", "--dst-mesh", "d.msh"}, "--dst-mesh is an option of morph and warp, not of fit"},
      {{"fit", "a", "b", "o.msh", "--frames", "3"}, "--frames is an option of morph, warp and cross, not of fit"},
      {{"morph", "a", "b", "--fit", "--dst-mesh", "d.msh"}, "--fit makes the destination mesh: not with --dst-mesh"},
      {{"warp", "a", "b", "--fit"}, "--fit is an option of morph, not of warp"},
      {{"morph", "a", "b", "--fit=1"}, "--fit takes no value"},
  };
  for (const auto& c : refused) EXPECT_EQ(ParseError(c.args), c.message);
}

#ifdef QX_CLI_PATH

const std::string kSamples = std::string(QX_SOURCE_DIR) + "/samples/";

// The prefix goes before the program unquoted, so that the shell reads it as a variable setting;
// it must bring its own space at the end. The arguments are quoted one by one.
Outcome Cli(const std::vector<std::string>& args, const std::string& prefix = "") {
  std::string command = prefix + Quote(QX_CLI_PATH);
  for (const auto& a : args) command.append(" ").append(Quote(a));
  return Shell(command);
}

TMalha Mesh(const std::string& path) {
  TMalha m;
  CarregaMalha(m, path);
  return m;
}

TEST(QuimerixCliFit, FollowsTheContentOfTheOtherPicture) {
  TempDir dir;
  const std::string face = kSamples + "face.bmp";
  // A picture against itself: the source mesh itself.
  Outcome o = Cli({"fit", face, face, "--mesh-size", "9", dir / "same.msh"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "");
  ASSERT_EQ(Cli({"grid", "--size", "9", "--width", "300", "--height", "300", dir / "grid.msh"}).code, 0);
  // Equal bytes mean that no node moved at all, and that without a source mesh the fit starts from
  // the regular grid.
  EXPECT_TRUE(ReadBytes(dir / "same.msh") == ReadBytes(dir / "grid.msh"));

  // The warping tool carries the content under (112, 150), the left eye's corner of the 9 x 9
  // grid's node (4, 3), to (118, 146); the rest of the picture stays.
  ASSERT_EQ(Cli({"drag", face, dir / "moved.bmp", "--from", "112,150", "--to", "118,146"}).code, 0);
  o = Cli({"fit", face, dir / "moved.bmp", "--src-mesh", dir / "grid.msh", dir / "fit.msh"});
  ASSERT_EQ(o.code, 0) << o.err;
  // The points are indexed by row, then column: [4][3] starts at x = 112, y = 150. From there to
  // the drag's end at 118,146 is hypot(6, 4), about 7.2 pixels; the fitted node must be nearer
  // than about 5.7 to pass.
  const TMalha grid = Mesh(dir / "grid.msh"), fit = Mesh(dir / "fit.msh");
  // (The node follows the drag only part of the way: the drag stretches a square of 14
  // pixels round its end, finer than the fit's neighbourhoods.)
  EXPECT_LT(std::hypot(fit.Pontos[4][3].X - 118, fit.Pontos[4][3].Y - 146), std::hypot(112 - 118, 150 - 146) - 1.5)
      << fit.Pontos[4][3].X << "," << fit.Pontos[4][3].Y;
  // Elsewhere the pictures agree, so a node may stray by 2 pixels at most, its shifts in x and y
  // added together.
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 9; ++c) {
      if (r == 4 && c == 3) continue;
      EXPECT_LE(std::abs(fit.Pontos[r][c].X - grid.Pontos[r][c].X) + std::abs(fit.Pontos[r][c].Y - grid.Pontos[r][c].Y), 2)
          << r << "," << c;
    }
  EXPECT_EQ(fit.Colunas, 9);
  EXPECT_EQ(fit.Linhas, 9);

  // morph --fit morphs to that mesh.
  o = Cli({"morph", face, dir / "moved.bmp", "--fit", "--src-mesh", dir / "grid.msh", "--frames", "3", "--out",
           dir / "fitted"});
  ASSERT_EQ(o.code, 0) << o.err;
  o = Cli({"morph", face, dir / "moved.bmp", "--src-mesh", dir / "grid.msh", "--dst-mesh", dir / "fit.msh", "--frames",
           "3", "--out", dir / "given"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Frame 2 is the middle one of three. The first and last frames of a morph are the pictures
  // themselves and would be equal with any mesh.
  EXPECT_TRUE(ReadBytes(dir / "fitted/morph_002.bmp") == ReadBytes(dir / "given/morph_002.bmp"));
}

TEST(QuimerixCliFit, DissimilarPicturesLeaveTheSourceMesh) {
  TempDir dir;
  // Nothing of the cat matches the face: every node stays where the face's node is.
  Outcome o = Cli({"fit", kSamples + "face.bmp", kSamples + "cat.bmp", "--src-mesh", kSamples + "face.msh",
                   dir / "cat.msh"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // Without a match the fit is still a success: it writes the source mesh unchanged and gives no
  // warning.
  EXPECT_TRUE(ReadBytes(dir / "cat.msh") == ReadBytes(kSamples + "face.msh"));
}

TEST(QuimerixCliFit, BadInputGivesOneLineAndNoFile) {
  TempDir dir;
  const std::string face = kSamples + "face.bmp";
  // Five rows on a picture 30 lines high put the last row, row 4, at y = 29, far above the bottom
  // edge of a 300 x 300 picture.
  ASSERT_EQ(Cli({"grid", "--size", "5", "--width", "30", "--height", "30", dir / "small.msh"}).code, 0);
  ASSERT_EQ(Cli({"drag", face, dir / "other.bmp", "--from", "1,1", "--to", "1,1"}).code, 0);
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"fit", face, dir / "missing.bmp", dir / "o.msh"}, "Cannot open file " + dir / "missing.bmp"},
      {{"fit", face, face, "--src-mesh", dir / "small.msh", dir / "o.msh"},
       dir / "small.msh" + ": the mesh does not fit the 300 x 300 picture (node 4,0 at 0,29 is off the bottom edge; "
                           "was it made for another picture?)"},
  };
  for (const auto& c : cases) {
    const Outcome o = Cli(c.args);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "quimerix-cli: " + c.message + "\n");
    // Both cases name the same output, so a file left by the first would also be noticed in the
    // second.
    EXPECT_FALSE(fs::exists(dir / "o.msh"));
  }
}

// OpenCV is loaded by a fit only, and never Qt 5 (which OpenCV's highgui would bring), nor an
// OpenCL runtime (the fit works on plain matrices; looking for a device can take long).
TEST(QuimerixCliFit, OpenCvLoadsOnlyForAFitAndNeverQt5) {
  TempDir dir;
  const std::string face = kSamples + "face.bmp", cat = kSamples + "cat.bmp";
  // LD_DEBUG=files makes the dynamic loader report on standard error the libraries it opens, also
  // those loaded while the program runs. Standard error is therefore full here although the run
  // succeeds, and it is returned as the text to search.
  auto loaded = [&](const std::vector<std::string>& args) {
    const Outcome o = Cli(args, "LD_DEBUG=files ");
    EXPECT_EQ(o.code, 0) << o.err;
    return o.err;
  };
  const std::string morph = loaded({"morph", face, cat, "--frames", "2", "--no-frames"});
  EXPECT_EQ(morph.find("libopencv"), std::string::npos);
  const std::string fit = loaded({"fit", face, cat, dir / "f.msh"});
  // This also proves that the loader's report is there: with an empty one the searches that expect
  // to find nothing would pass without showing anything.
  EXPECT_NE(fit.find("libopencv_video"), std::string::npos);
  EXPECT_EQ(fit.find("libQt5"), std::string::npos);
  EXPECT_EQ(fit.find("libOpenCL"), std::string::npos);
}

#endif

}  // namespace
}  // namespace qx::cli
