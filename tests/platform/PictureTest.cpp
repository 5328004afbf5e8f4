/*
 * Checks how pictures are loaded, saved, copied and drawn, then the file and memory streams, then
 * the dialogs and messages routed through a replaceable UI object. Disk tests run in a fixture
 * that gives each one its own folder, while a small non-bitmap graphic exercises the paths a
 * bitmap would hide. Failures are compared by exact message text, mostly through one helper that
 * turns an exception into a string. Formats and writers registered by a test go through static
 * functions and are not removed here, so tests that run later in the same process can still see
 * them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "platform/Canvas.h"
#include "platform/Exceptions.h"
#include "platform/Interaction.h"
#include "platform/Picture.h"
#include "platform/Stream.h"

namespace qx {
namespace {

// Shared through the aliases PictureFiles and FileStreams, so two test suites get the same setup
// under different names. Everything a test writes goes below dir_.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart, and the test name keeps tests within one process
    // apart. The suite name is not part of it, so two tests of the same name on this fixture would
    // get the same folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("qx_picture_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  // Runs after a failed assertion too, so a test may stop early without leaving files behind.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // An empty name gives the folder itself with a trailing separator, which the stream tests use as
  // a path that cannot be a file.
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

// A graphic that is not a bitmap, as an icon or a metafile is.
class Drawing : public TGraphic {
 public:
  int Width() const override { return 4; }
  int Height() const override { return 3; }
  void Draw(Canvas& canvas, const TRect& rect) const override {
    canvas.BrushColor = clBlue;
    canvas.FillRect(rect);
  }
  std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<Drawing>(*this); }
  void SaveToStream(Stream& s) const override { s.WriteBuffer("DRAW", 4); }
  // Reads exactly four bytes. The tag has no terminating zero, so its length is passed explicitly
  // when the string is built.
  void LoadFromStream(Stream& s) override {
    char tag[4];
    s.ReadBuffer(tag, 4);
    if (std::string(tag, 4) != "DRAW") throw EInvalidGraphic("Not a drawing");
  }
};

// Runs f and returns the message of the platform exception it raised, or a fixed text when it
// raised none, so one EXPECT_EQ covers both outcomes. Other exception types are not caught and
// fail the test.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

using PictureFiles = TempDir;

// The upper-case extension must select the bitmap format for both saving and loading. The pointer
// is asserted before it is dereferenced, because a null one would crash the run.
TEST_F(PictureFiles, BitmapSavedAndLoadedByExtensionInAnyCase) {
  Bitmap b(3, 2, PixelFormat::pf8bit);
  b.SetPixel(2, 1, clAqua);
  Picture p;
  p.SetGraphic(b.Clone());
  p.SaveToFile(Path("frame.BMP"));
  Picture q;
  q.LoadFromFile(Path("frame.BMP"));
  ASSERT_NE(q.AsBitmap(), nullptr);
  EXPECT_TRUE(*q.AsBitmap() == b);
  EXPECT_EQ(q.Width(), 3);
  EXPECT_EQ(q.Height(), 2);
}

// The message quotes the extension in the letter case given, and a dot in a folder name does not
// count: "dir.bmp/picture" reports an empty extension.
TEST_F(PictureFiles, UnknownExtensionIsNamedInTheError) {
  struct Case { std::string name, message; };
  for (const Case& c : {Case{"picture.xyz", "Unknown picture file extension (.xyz)"},
                        Case{"picture.Xyz", "Unknown picture file extension (.Xyz)"},
                        Case{"no_extension", "Unknown picture file extension (.)"},
                        Case{"dir.bmp/picture", "Unknown picture file extension (.)"}}) {
    // Only "picture.xyz" is created. The other names expect the same kind of error rather than
    // "Cannot open file", so the extension has to be judged before the file is opened.
    std::ofstream(Path("picture.xyz")) << "x";
    Picture p;
    try {
      p.LoadFromFile(Path(c.name));
      ADD_FAILURE() << c.name;
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_TRUE(p.Empty());
  }
}

// Covers a file that opens but does not decode and one that does not open. After both, the 5x5
// bitmap must still be in place, so a load may replace the graphic only once it has succeeded.
TEST_F(PictureFiles, FailedLoadLeavesThePictureAsItWas) {
  // The signature is right but the file has 19 bytes: after the 14-byte file header only 5 remain,
  // too few for any DIB header.
  std::ofstream(Path("broken.bmp")) << "BM but nothing else";
  Picture p;
  p.SetGraphic(std::make_unique<Bitmap>(5, 5));
  EXPECT_EQ(MessageOf([&] { p.LoadFromFile(Path("broken.bmp")); }), "Bitmap image is not valid");
  EXPECT_EQ(MessageOf([&] { p.LoadFromFile(Path("missing.bmp")); }),
            "Cannot open file " + Path("missing.bmp"));
  ASSERT_NE(p.AsBitmap(), nullptr);
  EXPECT_EQ(p.Width(), 5);
}

// Registered as "DRW", found for "a.drw" and listed as "drw": the registry keeps extensions in
// lower case.
TEST_F(PictureFiles, RegisteredFormatIsPickedByExtension) {
  Picture::RegisterFileFormat("DRW", "Test drawings", [] { return std::make_unique<Drawing>(); });
  std::ofstream(Path("a.drw"), std::ios::binary) << "DRAW";
  Picture p;
  p.LoadFromFile(Path("a.drw"));
  ASSERT_NE(dynamic_cast<Drawing*>(p.Graphic()), nullptr);
  EXPECT_EQ(p.Width(), 4);
  bool listed = false;
  for (const auto& f : Picture::Formats()) listed |= f.extension == "drw" && f.description == "Test drawings";
  EXPECT_TRUE(listed);
  bool bmp = false;
  for (const auto& f : Picture::Formats()) bmp |= f.extension == "bmp";
  EXPECT_TRUE(bmp);
}

// Binary mode keeps the bytes as stored. A file that cannot be opened yields an empty string, not
// an error.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Pictures are written by format: a bitmap through the format's writer, any other graphic in
// its own format; the BMP writer gives the bitmap's own file in every pixel format.
TEST_F(PictureFiles, APictureIsWrittenByFormat) {
  // Writes only the size, so the text "5x3" in a file proves that this writer ran and not the
  // bitmap's own saving.
  Picture::RegisterFileWriter("TXT", "Text (*.txt)|*.txt", [](const Bitmap& b, Stream& out) {
    const std::string text = std::to_string(b.Width()) + "x" + std::to_string(b.Height());
    out.WriteBuffer(text.data(), text.size());
  });
  const PixelFormat formats[] = {PixelFormat::pf1bit, PixelFormat::pf4bit, PixelFormat::pf8bit,
                                 PixelFormat::pf15bit, PixelFormat::pf16bit, PixelFormat::pf24bit,
                                 PixelFormat::pf32bit};
  // Each format is saved three ways: by file name, by named format to a file, and by named format
  // to a stream. All three must agree byte for byte.
  for (PixelFormat pf : formats) {
    // The pixels are set before the conversion, so every format stores its own version of the same
    // row, with red running from 0 to 200.
    Bitmap b(5, 3);
    for (int x = 0; x < 5; ++x) b.SetPixel(x, 1, RGB(50 * x, 20, 200));
    b.SetPixelFormat(pf);
    Picture p;
    p.SetGraphic(std::make_unique<Bitmap>(b));
    p.SaveToFile(Path("own.bmp"));
    p.SaveToFile(Path("by-format.bmp"), "BMP");
    EXPECT_EQ(FileBytes(Path("by-format.bmp")), FileBytes(Path("own.bmp"))) << int(pf);
    MemoryStream bytes;
    p.SaveToStream(bytes, "bmp");
    EXPECT_EQ(std::string(bytes.Data().begin(), bytes.Data().end()), FileBytes(Path("own.bmp"))) << int(pf);
    p.SaveToFile(Path("frame.bmp"), "txt");  // the format, not the name, decides
    EXPECT_EQ(FileBytes(Path("frame.bmp")), "5x3");
  }
  Picture drawing;
  drawing.SetGraphic(std::make_unique<Drawing>());
  // A drawing ignores which writer is named and stores its own "DRAW" bytes, even under a name
  // without an extension.
  for (const char* format : {"bmp", "txt"}) {
    drawing.SaveToFile(Path("drawing"), format);
    EXPECT_EQ(FileBytes(Path("drawing")), "DRAW") << format;
  }

  // A format only written is not read; one without a writer is refused; nothing is written
  // for an empty picture.
  EXPECT_FALSE(Picture::IsRegistered("txt"));
  // Asserted because the next line dereferences the result. Lookup ignores letter case, and an
  // unknown format gives null instead of raising.
  ASSERT_NE(Picture::Writable("Txt"), nullptr);
  EXPECT_EQ(Picture::Writable("txt")->saveFilter, "Text (*.txt)|*.txt");
  EXPECT_EQ(Picture::Writable("bmp")->saveFilter, "BMP File (*.bmp)|*.bmp");
  EXPECT_EQ(Picture::Writable("xyz"), nullptr);
  Picture loaded;
  EXPECT_EQ(MessageOf([&] { loaded.LoadFromFile(Path("frame.txt")); }), "Unknown picture file extension (.txt)");
  EXPECT_EQ(MessageOf([&] { drawing.SaveToFile(Path("x.xyz"), "xyz"); }), "No writer for picture files .xyz");
  // Saving an empty picture is silent and must not create the file either, as the next check
  // confirms.
  EXPECT_EQ(MessageOf([&] { Picture().SaveToFile(Path("empty.bmp"), "bmp"); }), "(no error)");
  EXPECT_FALSE(std::filesystem::exists(Path("empty.bmp")));
  EXPECT_EQ(MessageOf([&] { drawing.SaveToFile(Path("no/such/folder/d.bmp"), "bmp"); }),
            "Cannot create file " + Path("no/such/folder/d.bmp"));
}

// "frame." has an extension that is empty, while "frame" has none; ExtensionOf returns "" for
// both, so only NameHasExtension tells them apart. ".hidden" counts as all extension, unlike in
// std::filesystem, which treats it as a name without one.
TEST(Picture, ExtensionIsWhatFollowsTheLastDotOfTheName) {
  struct Case { const char* path; const char* ext; bool has; };
  for (Case c : {Case{"frame.bmp", "bmp", true}, Case{"/tmp/a.b/Frame.Tar.GZ", "GZ", true},
                 Case{"/tmp/a.b/frame", "", false}, Case{"frame.", "", true},
                 Case{".hidden", "hidden", true}, Case{"", "", false}}) {
    EXPECT_EQ(ExtensionOf(c.path), c.ext) << c.path;
    EXPECT_EQ(NameHasExtension(c.path), c.has) << c.path;
  }
  EXPECT_TRUE(SameText("AvI", "avi"));
  EXPECT_FALSE(SameText("avi", "avis"));
  EXPECT_FALSE(SameText("\xC9", "\xE9"));  // only ASCII letters fold
}

// The whole extension must match: the prefix "bm" and the empty string are refused.
TEST(Picture, RegisteredExtensionsAreFoundInAnyLetterCase) {
  EXPECT_TRUE(Picture::IsRegistered("bmp"));
  EXPECT_TRUE(Picture::IsRegistered("BMP"));
  EXPECT_FALSE(Picture::IsRegistered("bm"));
  EXPECT_FALSE(Picture::IsRegistered(""));
  EXPECT_FALSE(Picture::IsRegistered("xyz"));
}

// Asking for pixels must raise rather than replace the drawing with a blank bitmap, which would
// lose the user's graphic.
TEST(Picture, PixelAccessNeedsABitmap) {
  Picture p;
  p.SetGraphic(std::make_unique<Drawing>());
  try {
    p.CanvasBitmap(10, 10);
    FAIL();
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_EQ(e.Message(), "Can only modify an image if it contains a bitmap");
  }
  EXPECT_NE(dynamic_cast<Drawing*>(p.Graphic()), nullptr);  // still the drawing
}

// The size arguments matter only when the bitmap is created. Pixel (6, 3) is the last one of a 7x4
// bitmap.
TEST(Picture, EmptyPictureGetsABlankBitmapOfTheControlsSize) {
  Picture p;
  Bitmap& b = p.CanvasBitmap(7, 4);
  EXPECT_EQ(b.Width(), 7);
  EXPECT_EQ(b.Height(), 4);
  EXPECT_EQ(b.GetPixelFormat(), PixelFormat::pf24bit);
  EXPECT_EQ(b.Pixel(6, 3), clBlack);
  b.SetPixel(0, 0, clWhite);
  // Compares addresses: a reference obtained earlier stays usable, and the white pixel is not lost
  // to a new 1x1 bitmap.
  EXPECT_EQ(&p.CanvasBitmap(1, 1), &b);  // the same bitmap afterwards, whatever the size
}

// Changing a after the copy must not show in b. An empty source has no graphic to clone, and
// assigning it must still work.
TEST(Picture, AssignIsADeepCopy) {
  Picture a;
  a.CanvasBitmap(2, 2).SetPixel(0, 0, clWhite);
  Picture b = a;
  a.CanvasBitmap().SetPixel(0, 0, clBlue);
  EXPECT_EQ(b.AsBitmap()->Pixel(0, 0), clWhite);
  Picture c;
  c.Assign(Picture());
  EXPECT_TRUE(c.Empty());
}

// The right and bottom edges are exclusive, so the rectangle covers pixels 1 and 2 each way and
// leaves (0, 0) black. The drawing fills the rectangle it is given, not its own 4x3 size.
TEST(Picture, NonBitmapDrawsItself) {
  Picture p;
  p.SetGraphic(std::make_unique<Drawing>());
  Bitmap target(3, 3);
  Canvas canvas(target);
  canvas.Draw({1, 1, 3, 3}, *p.Graphic());
  EXPECT_EQ(target.Pixel(0, 0), clBlack);
  EXPECT_EQ(target.Pixel(2, 2), clBlue);
}

// ---- File streams ----

using FileStreams = TempDir;

TEST_F(FileStreams, ErrorsNameThePath) {
  const std::string noFolder = Path("no/such/folder/file.bmp");
  EXPECT_EQ(MessageOf([&] { FileStream f(noFolder, FileStream::Mode::Create); }),
            "Cannot create file " + noFolder);
  EXPECT_EQ(MessageOf([&] { FileStream f(Path(""), FileStream::Mode::Create); }),
            "Cannot create file " + Path(""));  // a folder
  EXPECT_EQ(MessageOf([&] { FileStream f(Path("missing"), FileStream::Mode::Read); }),
            "Cannot open file " + Path("missing"));
  // On Linux a plain open of a folder for reading succeeds and only the read fails, so the stream
  // has to detect this while opening.
  EXPECT_EQ(MessageOf([&] { FileStream f(Path(""), FileStream::Mode::Read); }),
            "Cannot open file " + Path(""));  // a folder is no file
  // The message checks above accept any platform exception; these two pin the classes that callers
  // can catch.
  EXPECT_THROW(FileStream(noFolder, FileStream::Mode::Create), EFCreateError);
  EXPECT_THROW(FileStream(Path("missing"), FileStream::Mode::Read), EFOpenError);
}

TEST_F(FileStreams, SaveOfAPictureToAnUncreatableFileRaisesAndKeepsIt) {
  Picture p;
  p.CanvasBitmap(2, 2);
  const std::string path = Path("none/frame.bmp");
  EXPECT_EQ(MessageOf([&] { p.SaveToFile(path); }), "Cannot create file " + path);
  EXPECT_EQ(p.Width(), 2);
}

// Opening /dev/full succeeds and writes to it fail for lack of space. Buffered data may meet that
// failure only when flushed, so it has to be reported before SaveToFile returns.
TEST(FileStreamsFull, FullDiskIsAWriteError) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Bitmap b(4, 4);
  try {
    b.SaveToFile("/dev/full");
    FAIL() << "saved to a full device";
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), "Stream write error");
  }
}

// Words are stored low byte first, so the file holds 1 to 7 in order. Offset 2 therefore reads 3,
// the next four bytes end with 7, and one more read is past the end.
TEST_F(FileStreams, WriteSeekAndReadBack) {
  {
    FileStream f(Path("data"), FileStream::Mode::Create);
    f.WriteDWord(0x04030201);
    f.WriteWord(0x0605);
    f.WriteByte(7);
    EXPECT_EQ(f.Size(), 7);
    f.Close();
  }
  FileStream f(Path("data"), FileStream::Mode::Read);
  EXPECT_EQ(f.Size(), 7);
  f.Seek(2, SeekOrigin::Begin);
  EXPECT_EQ(f.ReadByte(), 3);
  std::uint8_t rest[4];
  f.ReadBuffer(rest, 4);
  EXPECT_EQ(rest[3], 7);
  EXPECT_THROW(f.ReadByte(), EReadError);
}

TEST(MemoryStreams, ReadsWritesAndShortReadsRaise) {
  MemoryStream m;
  m.WriteDWord(0xAABBCCDD);
  EXPECT_EQ(m.Data(), (std::vector<std::uint8_t>{0xDD, 0xCC, 0xBB, 0xAA}));
  m.Seek(6, SeekOrigin::Begin);
  m.WriteByte(1);  // past the end: the gap is zero
  EXPECT_EQ(m.Data(), (std::vector<std::uint8_t>{0xDD, 0xCC, 0xBB, 0xAA, 0, 0, 1}));
  // Two bytes before the end of seven is position 5, so a request for three must raise instead of
  // returning the two that remain. The buffer has room for all three.
  m.Seek(-2, SeekOrigin::End);
  std::uint8_t two[3];
  try {
    m.ReadBuffer(two, 3);
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
}

// ---- The UI-services port ----

TEST(Interaction, DefaultErrorReportAddsAFullStop) {
  // Text that already ends in a full stop does not get a second one.
  struct Case { const char* in; const char* out; };
  for (Case c : {Case{"Bitmap image is not valid", "Bitmap image is not valid."},
                 Case{"Arquivo de malha inválido.", "Arquivo de malha inválido."}}) {
    EXPECT_EQ(ErrorReportText(c.in), c.out);
  }
  ScriptedInteraction ui;
  Ui().ReportException(EInvalidOp("Invalid floating point operation"));
  EXPECT_EQ(ui.reports, (std::vector<std::string>{"Invalid floating point operation."}));
}

// The default is added only to a name without an extension, so ".gif" stays although "bmp" is
// offered. An empty default adds no trailing dot.
TEST(Interaction, DialogExtensionRule) {
  struct Case { const char* path; const char* ext; const char* out; };
  for (Case c : {Case{"/tmp/frame", "bmp", "/tmp/frame.bmp"},
                 Case{"/tmp/frame.gif", "bmp", "/tmp/frame.gif"},
                 Case{"/tmp/a.b/frame", "avi", "/tmp/a.b/frame.avi"},
                 Case{"/tmp/frame", "", "/tmp/frame"}}) {
    EXPECT_EQ(ApplyDefaultExtension(c.path, c.ext), c.out);
  }
}

TEST(Interaction, ScriptedAnswersInOrderAndRecordsRequests) {
  ScriptedInteraction ui;
  EXPECT_EQ(&Ui(), &ui);
  // The first answer lacks an extension and comes back with the request's default one; nullopt
  // plays a cancelled dialog.
  ui.saveAnswers = {std::string("/tmp/out"), std::nullopt};
  ui.openAnswers = {std::string("/tmp/in.bmp")};
  EXPECT_EQ(Ui().SaveDialog({"BMP File (*.bmp)|*.bmp", "bmp", ""}), "/tmp/out.bmp");
  EXPECT_EQ(Ui().SaveDialog({"BMP File (*.bmp)|*.bmp", "bmp", ""}), std::nullopt);
  EXPECT_EQ(Ui().SaveDialog({"", "bmp", ""}), std::nullopt);  // queue empty: cancel
  EXPECT_EQ(Ui().OpenDialog({"", "", ""}), "/tmp/in.bmp");
  // Cancelled dialogs are recorded too, including the one asked after the answers ran out.
  EXPECT_EQ(ui.saveRequests.size(), 3u);
  EXPECT_EQ(ui.saveRequests[0].defaultExt, "bmp");
  Ui().ShowError("A imagem é muito grande");
  Ui().ShowMessage("catmullRom: Output x-coord out of range of input");
  Ui().SetCursor(Cursor::HourGlass);
  EXPECT_EQ(ui.errors, (std::vector<std::string>{"A imagem é muito grande"}));
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"catmullRom: Output x-coord out of range of input"}));
  EXPECT_EQ(ui.cursors, (std::vector<Cursor>{Cursor::HourGlass}));
}

// Each instance takes over while it lives and hands back to the one it replaced, so nested
// instances must end in reverse order of creation, as these scopes ensure.
TEST(Interaction, ScriptedInteractionRestoresThePreviousOne) {
  Interaction* before = &Ui();
  {
    ScriptedInteraction outer;
    {
      ScriptedInteraction inner;
      EXPECT_EQ(&Ui(), &inner);
    }
    EXPECT_EQ(&Ui(), &outer);
  }
  EXPECT_EQ(&Ui(), before);
}

}  // namespace
}  // namespace qx
