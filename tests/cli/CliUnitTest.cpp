// quimerix-cli's pieces: the command line, file names, the progress line, atomic writes,
// mesh and picture loading.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

#include "CliTestSupport.h"
#include "cli/AtomicFile.h"
#include "cli/CliOptions.h"
#include "cli/CliRunner.h"
#include "cli/FilesApart.h"
#include "cli/ProgressBar.h"
#include "mesh/Malha.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Interaction.h"
#include "platform/Stream.h"
#include "warptool/WarpPixels.h"

namespace qx::cli {
namespace {


// Checks the pieces behind the command-line program in process, without starting it: parsing, the
// check that a run's files are apart, frame names, the progress line, writes through a temporary,
// mesh and picture loading, and drag and cross runs. Failure cases go through ErrorOf, which turns
// a thrown Exception or UsageError into its text, so a table row can pair an input with its exact
// message. "(no error)" stands for a call that returned; an exception of another type passes
// through and fails the test. Tests that need files make them in their own TempDir, and several
// end by comparing its sorted names to catch leftovers.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  } catch (const UsageError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(ParseCommandLine, AcceptedLines) {
  CliOptions o = ParseCommandLine({"morph", "a.bmp", "b.png"});
  EXPECT_EQ(o.command, Command::Morph);
  EXPECT_EQ(o.source, "a.bmp");
  EXPECT_EQ(o.destination, "b.png");
  EXPECT_EQ(o.frames, 5);
  EXPECT_EQ(o.meshSize, 4);
  // Keeps a default size apart from a typed one: the value 4 alone could not tell them apart.
  EXPECT_FALSE(o.meshSizeGiven);
  EXPECT_EQ(o.outDir, ".");
  EXPECT_TRUE(o.writeFrames);
  EXPECT_TRUE(o.gif.empty() && o.avi.empty());

  // Options may stand before, between and after the two pictures, and a value may follow as the
  // next word or after an equals sign. The upper-case .AVI shows that the check of the ending
  // ignores case.
  o = ParseCommandLine({"morph", "--frames", "30", "a", "--mesh-size=15", "b", "--gif", "x.gif",
                        "--avi", "y.AVI", "--cyclic", "--no-frames", "--out", "d", "--src-mesh",
                        "s.msh", "--dst-mesh=t.msh"});
  EXPECT_EQ(o.frames, 30);
  EXPECT_EQ(o.meshSize, 15);
  EXPECT_TRUE(o.meshSizeGiven);
  EXPECT_EQ(o.source, "a");
  EXPECT_EQ(o.destination, "b");
  EXPECT_EQ(o.gif, "x.gif");
  EXPECT_EQ(o.avi, "y.AVI");
  EXPECT_TRUE(o.cyclic);
  EXPECT_FALSE(o.writeFrames);
  EXPECT_EQ(o.outDir, "d");
  EXPECT_EQ(o.sourceMesh, "s.msh");
  EXPECT_EQ(o.destinationMesh, "t.msh");

  // The grid's --size lands in the same field as --mesh-size of the other commands.
  o = ParseCommandLine({"grid", "--size", "5", "--width", "11", "--height", "7", "m.msh"});
  EXPECT_EQ(o.command, Command::Grid);
  EXPECT_EQ(o.meshSize, 5);
  EXPECT_EQ(o.gridWidth, 11);
  EXPECT_EQ(o.gridHeight, 7);
  EXPECT_EQ(o.gridOut, "m.msh");

  // After a bare -- a word that begins with a dash is an operand, so -a.bmp becomes the source
  // instead of an unknown option.
  o = ParseCommandLine({"cross", "--", "-a.bmp", "b.bmp"});
  EXPECT_EQ(o.source, "-a.bmp");

  // Points pair up in the order typed: the first --from with the first --to, and so on. The last
  // point holds both ends of the signed 32-bit range, which must parse without overflow;
  // MalformedPointsAreRefused tries one step beyond each end.
  o = ParseCommandLine({"drag", "in.png", "out.BMP", "--from", "10,10", "--to", "20,10",
                        "--from=-5,3", "--to", "2147483647,-2147483648"});
  EXPECT_EQ(o.command, Command::Drag);
  EXPECT_EQ(o.source, "in.png");
  EXPECT_EQ(o.dragOut, "out.BMP");
  ASSERT_EQ(o.drags.size(), 2u);
  EXPECT_EQ(o.drags[0].from, (TPoint{10, 10}));
  EXPECT_EQ(o.drags[0].to, (TPoint{20, 10}));
  EXPECT_EQ(o.drags[1].from, (TPoint{-5, 3}));
  EXPECT_EQ(o.drags[1].to, (TPoint{2147483647, -2147483648}));

  // Help wins over the operand count: this warp line has a single picture and would otherwise be
  // refused.
  EXPECT_EQ(ParseCommandLine({"warp", "a", "--help"}).command, Command::Help);
  EXPECT_EQ(ParseCommandLine({"-h"}).command, Command::Help);
}

// Rows carry the full text, so they also pin which complaint comes first. For example "grid --to
// 1,1" lacks its sizes and its output file, yet the message is about --to belonging to another
// command.
TEST(ParseCommandLine, RejectedLinesSayWhy) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no command given"},
      {{"blend", "a", "b"}, "unknown command 'blend'"},
      {{"morph", "a"}, "morph needs two pictures, SRC and DST (1 given)"},
      {{"cross", "a", "b", "c"}, "cross needs two pictures, SRC and DST (3 given)"},
      {{"morph", "a", "b", "--frames", "1"}, "--frames needs a whole number from 2 to 10000, not '1'"},
      {{"morph", "a", "b", "--frames", "5x"}, "--frames needs a whole number from 2 to 10000, not '5x'"},
      {{"morph", "a", "b", "--frames"}, "--frames needs a value"},
      {{"warp", "a", "b", "--mesh-size", "17"}, "--mesh-size needs a whole number from 2 to 16, not '17'"},
      {{"warp", "a", "b", "--gif", "x.gif"}, "--gif is an option of morph and project, not of warp"},
      {{"cross", "a", "b", "--src-mesh", "m"}, "--src-mesh is an option of morph, warp and fit, not of cross"},
      {{"morph", "a", "b", "--avi", "x.mp4"}, "--avi needs a file name ending in .avi"},
      {{"morph", "a", "b", "--cyclic"}, "--cyclic needs --gif, --avi, --mp4 or --webm"},
      {{"morph", "a", "b", "--no-frames=1"}, "--no-frames takes no value"},
      {{"morph", "a", "b", "--bogus"}, "unknown option '--bogus'"},
      {{"grid", "--size", "4", "m.msh"}, "grid needs --width and --height"},
      {{"grid", "--width", "4", "--height", "4", "m.msh"}, "grid needs --size"},
      {{"grid", "--size", "4", "--width", "0", "--height", "4", "m.msh"},
       "--width needs a whole number from 1 to 1048576, not '0'"},
      {{"grid", "--size", "4", "--width", "4", "--height", "4"}, "grid needs one output file, OUT.msh"},
      {{"drag", "a.bmp", "b.bmp"}, "drag needs at least one --from X,Y --to X,Y"},
      {{"drag", "a.bmp", "--from", "1,1", "--to", "2,2"}, "drag needs a picture and an output file, IN and OUT.bmp (1 given)"},
      {{"drag", "a.bmp", "b.png", "--from", "1,1", "--to", "2,2"}, "drag needs an output file name ending in .bmp"},
      {{"drag", "a.bmp", "b.bmp", "--from", "1,1"}, "--from needs a --to after it"},
      {{"drag", "a.bmp", "b.bmp", "--from", "1,1", "--from", "2,2"}, "--from needs a --to before the next --from"},
      {{"drag", "a.bmp", "b.bmp", "--to", "1,1"}, "--to needs a --from before it"},
      {{"drag", "a.bmp", "b.bmp", "--from"}, "--from needs a value"},
      {{"drag", "a.bmp", "b.bmp", "--frames", "3"}, "--frames is an option of morph, warp and cross, not of drag"},
      {{"drag", "a.bmp", "b.bmp", "--size", "3"}, "--size is an option of grid, not of drag"},
      {{"morph", "a", "b", "--from", "1,1"}, "--from is an option of drag, not of morph"},
      {{"grid", "--to", "1,1"}, "--to is an option of drag, not of grid"},
  };
  for (const auto& c : cases) {
    // ErrorOf returns a std::string, so this compares text and not two char pointers.
    EXPECT_EQ(ErrorOf([&] { ParseCommandLine(c.args); }), c.message);
  }
}

TEST(ParseCommandLine, MalformedPointsAreRefused) {
  // Covers missing halves, a wrong separator, a third number, fractions, blanks, a plus sign and
  // hexadecimal. 2147483648 and -2147483649 lie one past the ends of a 32-bit int and must be
  // refused, not wrapped around.
  const char* points[] = {"", "1", "1,", ",2", "1;2", "a,b", "1,2,3", "1.5,2", "1, 2", " 1,2",
                          "+1,2", "2147483648,0", "0,-2147483649", "0x10,1"};
  for (const char* p : points) {
    // A good --from comes first, so the point after --to is the one thing wrong with the line.
    EXPECT_EQ(ErrorOf([&] { ParseCommandLine({"drag", "a.bmp", "b.bmp", "--from", "1,1", "--to", p}); }),
              std::string("--to needs a point X,Y of two whole numbers, not '") + p + "'");
  }
}

// Outputs that are the same file as another output or an input are refused, by the files'
// identity rather than their spelling; frame files count only when frames are written.
TEST(CheckFilesApart, AnOutputMayBeNoOtherFileOfTheRun) {
  TempDir dir;
  // These files hold the same single byte, so a comparison by content would call them all alike;
  // the expected messages need a comparison of the files' identity.
  for (const char* name : {"a.bmp", "b.bmp", "m.msh", "x.avi"}) WriteBytes(dir / name, "x");
  fs::create_directories(dir / "d");
  // A second name for SRC through a symbolic link: writing to link.bmp would overwrite a.bmp.
  fs::create_symlink(dir / "a.bmp", dir / "link.bmp");
  // A hard link makes frame 3 of a morph into d the same file as DST, though the two paths have
  // nothing in common. Resolving paths would not reveal it.
  fs::create_hard_link(dir / "b.bmp", dir / "d/morph_003.bmp");
  // A warp with --frames 3 is expected to reach frame 6, twice its count, so this file clashes
  // when it also serves as --src-mesh.
  WriteBytes(dir / "d/warp_006.png", "x");
  const std::string a = dir / "a.bmp", b = dir / "b.bmp";
  struct Case {
    std::vector<std::string> args;
    std::string message;  // empty: accepted
  } cases[] = {
      {{"morph", a, b, "--no-frames", "--gif", dir / "x.avi", "--avi", dir / "x.avi"},
       "--gif and --avi name the same file " + dir / "x.avi"},
      {{"morph", a, b, "--no-frames", "--gif", dir / "y.mp4", "--mp4", dir / "y.mp4"},
       "--gif and --mp4 name the same file " + dir / "y.mp4"},
      {{"morph", a, b, "--out", dir / "d", "--gif", dir / "d/morph_002.bmp"},
       "--gif and frame 2 of --out name the same file " + dir / "d/morph_002.bmp"},
      {{"morph", a, b, "--out", dir / "new", "--gif", dir / "new/../new/morph_001.bmp"},
       "--gif (" + dir / "new/../new/morph_001.bmp" + ") and frame 1 of --out (" + dir / "new/morph_001.bmp" +
           ") name the same file"},
      {{"warp", a, b, "--out", dir / "d", "--frames", "3", "--png", "--src-mesh", dir / "d/warp_006.png"},
       "--src-mesh and frame 6 of --out name the same file " + dir / "d/warp_006.png"},
      {{"warp", a, b, "--out", dir / "d", "--frames", "3", "--png", "--src-mesh", dir / "d/warp_007.png"}, ""},
      {{"morph", a, b, "--gif", a}, "SRC and --gif name the same file " + a},
      {{"morph", a, b, "--no-frames", "--avi", dir / "./b.bmp/../b.avi"}, ""},
      {{"morph", a, b, "--no-frames", "--webm", dir / "link.bmp/../x.webm"}, ""},
      {{"morph", a, b, "--no-frames", "--gif", dir / "./b.bmp"},
       "DST (" + b + ") and --gif (" + dir / "./b.bmp" + ") name the same file"},
      {{"morph", dir / "link.bmp", b, "--no-frames", "--gif", a},
       "SRC (" + dir / "link.bmp" + ") and --gif (" + a + ") name the same file"},
      {{"morph", a, b, "--no-frames", "--gif", dir / "m.msh", "--src-mesh", dir / "m.msh"},
       "--src-mesh and --gif name the same file " + dir / "m.msh"},
      {{"morph", a, b, "--out", dir / "d", "--frames", "3"},
       "DST (" + b + ") and frame 3 of --out (" + dir / "d/morph_003.bmp" + ") name the same file"},
      {{"morph", a, b, "--out", dir / "d", "--frames", "3", "--no-frames"}, ""},
      {{"cross", a, b, "--out", dir / "d", "--frames", "3", "--png"}, ""},
      {{"drag", a, a, "--from", "1,1", "--to", "2,2"}, "IN and OUT.bmp name the same file " + a},
      {{"drag", a, dir / "d/../link.bmp", "--from", "1,1", "--to", "2,2"},
       "IN (" + a + ") and OUT.bmp (" + dir / "d/../link.bmp" + ") name the same file"},
      // Inputs may be one file; an input that is not there is left to its opening.
      {{"morph", a, a, "--src-mesh", dir / "m.msh", "--dst-mesh", dir / "m.msh"}, ""},
      {{"morph", dir / "none.bmp", b, "--no-frames", "--gif", dir / "none.bmp"}, ""},
      {{"grid", "--size", "3", "--width", "9", "--height", "9", a}, ""},
  };
  for (const Case& c : cases) {
    // Parsing happens inside the lambda too, so a row whose line does not even parse shows up as a
    // wrong message. The last argument is printed to tell the rows apart.
    EXPECT_EQ(ErrorOf([&] { CheckFilesApart(ParseCommandLine(c.args)); }), c.message.empty() ? "(no error)" : c.message)
        << c.args.back();
  }
  // Nothing was touched.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.bmp", "b.bmp", "d", "link.bmp", "m.msh", "x.avi"}));
}

// The number has at least three digits, and more when the frame count does: with 2000 frames,
// frame 12 becomes 0012. Names of one run thus have equal length and sort in frame order.
TEST(FrameFileName, ZeroPaddedToTheCount) {
  EXPECT_EQ(FrameFileName("morph", 1, 5), "morph_001.bmp");
  EXPECT_EQ(FrameFileName("cross", 30, 30), "cross_030.bmp");
  EXPECT_EQ(FrameFileName("warp", 12, 2000), "warp_0012.bmp");
}

TEST(ProgressBar, LineShowsTheClampedPercentage) {
  // The bar has 30 cells, so 50 percent fills 15 of them. The number is padded to three columns,
  // which keeps the line's length the same from 0 to 100.
  EXPECT_EQ(ProgressBar::Line("morph", 50), "morph [###############---------------]  50%");
  // Out-of-range values are clamped before both the cells and the number are made: 150 gives a
  // full bar and 100, and -3 below gives an empty bar and 0.
  EXPECT_EQ(ProgressBar::Line("warp", 150), "warp [##############################] 100%");
  EXPECT_EQ(ProgressBar::Line("cross", -3), "cross [------------------------------]   0%");
}

TEST(ProgressBar, DisabledBarWritesNothing) {
  std::FILE* f = std::tmpfile();
  {
    // The inner scope ends the bar before the file is looked at, so output from its destructor
    // would be caught as well.
    ProgressBar bar(f, false, "morph");
    bar.Update(40);
  }
  // The file is fresh, so a position of 0 means that not one byte was written.
  EXPECT_EQ(std::ftell(f), 0);
  {
    ProgressBar bar(f, true, "morph");
    bar.Update(40);
    // An unchanged percentage must not draw again; the expected text below holds the 40 percent
    // line once.
    bar.Update(40);
    bar.Update(100);
  }
  // Moves back to the start, and is also what C requires between writing to a stream and reading
  // from it.
  std::rewind(f);
  // Zero-filled, and the read leaves the last byte alone, so the buffer is a terminated string
  // whatever was read.
  char buf[256] = {};
  std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  std::string expected = "\r";
  // A drawing starts with a carriage return, so it overwrites the one before it. The line break
  // comes once, after the last drawing.
  expected.append(ProgressBar::Line("morph", 40)).append("\r");
  expected.append(ProgressBar::Line("morph", 100)).append("\n");
  EXPECT_EQ(std::string(buf), expected);
}

TEST(WriteAtomically, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const std::string path = dir / "out.gif";
  WriteBytes(path, "old");
  std::string message = ErrorOf([&] {
    // The callback gets the temporary's path and must write there. Half a file followed by an
    // exception stands for a write that breaks off midway.
    WriteAtomically(path, [](const std::string& tmp) {
      WriteBytes(tmp, "half");
      throw EWriteError("Stream write error");
    });
  });
  // The stream's own error names no file, so the final path is put in front of it.
  EXPECT_EQ(message, path + ": Stream write error");
  EXPECT_EQ(ReadBytes(path), "old");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"out.gif"}));

  WriteAtomically(path, [](const std::string& tmp) {
    // The temporary keeps the final extension, so a writer that picks its format by the file name
    // still picks the right one.
    EXPECT_EQ(fs::path(tmp).extension(), ".gif");
    EXPECT_NE(tmp.find(".part"), std::string::npos);
    WriteBytes(tmp, "new");
  });
  EXPECT_EQ(ReadBytes(path), "new");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"out.gif"}));
}

TEST(WriteAtomically, ErrorsNameTheFinalFile) {
  TempDir dir;
  const std::string path = dir / "missing-folder/out.bmp";
  // The writer fails to open the temporary, yet the message must give the final path. It also gets
  // no "path: " prefix, unlike the write error in the test above, since the name is already in it.
  std::string message = ErrorOf([&] {
    WriteAtomically(path, [](const std::string& tmp) {
      FileStream f(tmp, FileStream::Mode::Create);
    });
  });
  EXPECT_EQ(message, "Cannot create file " + path);
}

TEST(LoadMesh, ForeignOrUnfittingFilesAreNamed) {
  TempDir dir;
  TMalha good;
  // Five nodes a side on a 30 x 20 picture. Border nodes sit on the last pixel, so x runs from 0
  // to 29, and the middle node of the top row is at 29 * 2 / 4 = 14.5, cut to 14, as the message
  // for moved.msh shows.
  IniciaMalha(good, 5, 30, 20);
  SalvaMalha(good, dir / "good.msh");
  TMalha other;
  // One pixel wider, so its right border is at x = 30 where a 30 pixel wide picture needs 29. The
  // first node to break the rule is 0,4, the top right corner.
  IniciaMalha(other, 5, 31, 20);
  SalvaMalha(other, dir / "other.msh");
  TMalha moved = good;
  moved.Pontos[0][2].Y = 1;  // a top border node off the edge
  SalvaMalha(moved, dir / "moved.msh");
  TMalha counts = good;
  // Breaks both halves of the rule at once: 20 is above 16 and differs from the other count, which
  // is still 5.
  counts.Colunas = 20;
  SalvaMalha(counts, dir / "counts.msh");
  // A wrong length is reported before the contents are judged, so the message speaks of bytes and
  // not of node counts.
  WriteBytes(dir / "short.msh", std::string(100, '\0'));

  // The untouched mesh must come back equal; without this, a loader that refused everything could
  // pass the rows below.
  EXPECT_EQ(LoadMesh(dir / "good.msh", 30, 20), good);

  struct Case {
    std::string file;
    std::string message;
  } cases[] = {
      {"nothing.msh", "Cannot open file " + dir / "nothing.msh"},
      {"short.msh", dir / "short.msh" + ": not a mesh file (a mesh file holds exactly 2056 bytes, this one 100)"},
      {"counts.msh", dir / "counts.msh" + ": not a mesh file (its node counts are not two equal numbers from 2 to 16)"},
      {"other.msh", dir / "other.msh" + ": the mesh does not fit the 30 x 20 picture (node 0,4 at 30,0 is off the right edge; was it made for another picture?)"},
      {"moved.msh", dir / "moved.msh" + ": the mesh does not fit the 30 x 20 picture (node 0,2 at 14,1 is off the top edge; was it made for another picture?)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { LoadMesh(dir / c.file, 30, 20); }), c.message);
  }
}

TEST(LoadPicture, ReadersByExtension) {
  TempDir dir;
  Bitmap b(7, 5, PixelFormat::pf8bit);
  b.SetPixel(1, 1, clWhite);
  b.SaveToFile(dir / "p.bmp");
  // Not a PNG at all, so a successful load can come only from the reader passed in.
  WriteBytes(dir / "p.png", "not really a png");
  WriteBytes(dir / "p.xyz", "?");
  WriteBytes(dir / "bad.bmp", "BM broken");

  // A BMP needs no extra reader, so a null one is accepted here.
  Picture p = LoadPicture(dir / "p.bmp", nullptr);
  ASSERT_NE(p.AsBitmap(), nullptr);
  EXPECT_EQ(p.AsBitmap()->GetPixelFormat(), PixelFormat::pf8bit);  // the file's own format
  EXPECT_EQ(p.AsBitmap()->Pixel(1, 1), clWhite);

  std::string asked;
  // Returning null means "not mine". LoadPicture then goes on to its own error, as the .xyz case
  // below shows.
  ExtraReader reader = [&](const std::string& path) -> std::unique_ptr<Bitmap> {
    asked = path;
    if (fs::path(path).extension() != ".png") return nullptr;
    return std::make_unique<Bitmap>(3, 2);
  };
  // Width 3 belongs to the reader's bitmap; the one saved to p.bmp is 7 wide.
  EXPECT_EQ(LoadPicture(dir / "p.png", reader).Width(), 3);
  EXPECT_EQ(asked, dir / "p.png");

  EXPECT_EQ(ErrorOf([&] { LoadPicture(dir / "p.xyz", reader); }), "Unknown picture file extension (.xyz)");
  EXPECT_EQ(ErrorOf([&] { LoadPicture(dir / "none.bmp", reader); }), "Cannot open file " + dir / "none.bmp");
  // The BM signature is there but no valid header follows, so the loader gets past the extension
  // and fails on the contents.
  EXPECT_EQ(ErrorOf([&] { LoadPicture(dir / "bad.bmp", reader); }), "Bitmap image is not valid");
}

TEST(RunDrag, AppliesTheDragsInOrderAndKeepsThePixelFormat) {
  TempDir dir;
  Bitmap b(41, 31, PixelFormat::pf8bit);
  for (int y = 0; y < 31; ++y)
    for (int x = 0; x < 41; ++x) b.SetPixel(x, y, RGB(x * 6, y * 8, (x * y) & 255));
  b.SaveToFile(dir / "in.bmp");

  // The second drag starts where the first one ends, so swapping them would aim at different
  // pixels. Its end lies outside the 41 x 31 picture, which must be accepted.
  CliOptions o = ParseCommandLine({"drag", dir / "in.bmp", dir / "out.bmp", "--from", "10,10",
                                   "--to", "20,10", "--from", "20,10", "--to", "-50,45"});
  RunEnvironment env;
  cli::Run(o, env);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.bmp", "out.bmp"}));

  // The expected picture comes from calling WarpPixels directly, twice on the same Picture, so the
  // second drag works on the result of the first.
  Picture expected;
  expected.SetGraphic(b.Clone());
  Picture previous;
  WarpPixels(expected, previous, {10, 10}, {20, 10});
  WarpPixels(expected, previous, {20, 10}, {-50, 45});
  Picture written;
  written.LoadFromFile(dir / "out.bmp");
  ASSERT_NE(written.AsBitmap(), nullptr);
  EXPECT_EQ(written.AsBitmap()->GetPixelFormat(), PixelFormat::pf8bit);
  EXPECT_TRUE(*written.AsBitmap() == *expected.AsBitmap());
  // Shows that the drags changed something; otherwise a run that merely copied its input could
  // agree with an expected picture that had not moved either.
  EXPECT_FALSE(*written.AsBitmap() == b);
}

TEST(RunDrag, AFailureWritesNothing) {
  TempDir dir;
  Bitmap(8, 8).SaveToFile(dir / "in.bmp");
  RunEnvironment env;
  auto run = [&](const std::string& in, const std::string& out) {
    return ErrorOf([&] { cli::Run(ParseCommandLine({"drag", in, out, "--from", "1,1", "--to", "3,3"}), env); });
  };
  EXPECT_EQ(run(dir / "none.bmp", dir / "out.bmp"), "Cannot open file " + dir / "none.bmp");
  // The input loads here and the failure comes at the output, so the listing below also shows that
  // no temporary stays behind.
  EXPECT_EQ(run(dir / "in.bmp", dir / "no/out.bmp"), "Cannot create file " + dir / "no/out.bmp");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.bmp"}));
}

TEST(Run, ARepeatedWarningIsPrintedOnceThenCounted) {
  TempDir dir;
  WriteBytes(dir / "a.png", "?");
  WriteBytes(dir / "b.png", "?");
  ExtraReader reader = [](const std::string&) {
    // Three messages for each of two pictures make six: the first is printed, and the other five
    // become the count in the closing line.
    for (int i = 0; i < 3; ++i) Ui().ShowMessage("lido");
    return std::make_unique<Bitmap>(4, 3);
  };
  CliOptions o;
  o.command = Command::Cross;
  o.source = dir / "a.png";
  o.destination = dir / "b.png";
  o.frames = 2;
  // With no frames and no animation asked for, the run produces no files, and the text in f is all
  // there is to check.
  o.writeFrames = false;
  std::FILE* f = std::tmpfile();
  cli::Run(o, {reader, f, false});
  std::rewind(f);
  char buf[512] = {};
  std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf),
            "\nquimerix-cli: warning: lido\n\nquimerix-cli: warning: A mensagem \"lido\" repetiu-se mais 5 vezes.\n");
}

}  // namespace
}  // namespace qx::cli
