// The saves of the result windows through their dialogs: a frame as a bitmap in its own
// format, the animation as GIF and AVI equal to the command-line tool's files, the cyclic
// command, and failures that leave the window and the earlier file as they were.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <map>

#include "FileSizeLimit.h"
#include "app/ExportarVideo.h"
#include "ResultWindowsSupport.h"
#include "cli/CliRunner.h"
#include "mesh/Malha.h"
#include "platform/BmpCodec.h"
#include "platform/Stream.h"

namespace qx::test {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode. A file that cannot be opened gives an empty string, so two
// missing files would compare equal; the tests that compare outputs therefore also check a size or
// the list of names.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

int BmpBitCount(const std::string& bytes) {
  // The bit count of a BMP stands at offset 28, after the 14 bytes of the file header and 14 of
  // the info header, low byte first: bytes 24 and 0 give 24 + (0 << 8) = 24. Anything shorter than
  // 30 bytes gives 0, which matches no expected depth.
  return bytes.size() < 30 ? 0 : (std::uint8_t(bytes[28]) | std::uint8_t(bytes[29]) << 8);
}

class ResultSavesTest : public ResultWindowsTest {
 protected:
  // Saves through a window's menu item, the dialog answered with name.
  void Save(QAction* item, const std::string& name) {
    // The answer must be queued before the trigger, because the item's slots run, dialog included,
    // before trigger() returns.
    ui.saveAnswers.push_back(name);
    item->trigger();
  }
  // The files of the folder, apart from the two pictures.
  std::vector<std::string> Written() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path().toStdString())) {
      const std::string n = e.path().filename().string();
      if (n != "fonte.bmp" && n != "destino.bmp") names.push_back(n);
    }
    // A directory iterator has no set order, so the names are sorted before tests compare them
    // with a literal list.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The command line's options for the windows' pictures and meshes (saved beside them), of
  // N frames and no frame files.
  cli::CliOptions CliOfTheWindows(cli::Command command, int N) {
    // The pictures must be open, since both meshes are read through fonte and destino. Saving them
    // adds two .msh files to the folder, so a test that checks Written() has to do so before it
    // calls this.
    SalvaMalha(fonte->Malha, Path("fonte.msh"));
    SalvaMalha(destino->Malha, Path("destino.msh"));
    cli::CliOptions o;
    o.command = command;
    o.source = Path("fonte.bmp");
    o.destination = Path("destino.bmp");
    o.sourceMesh = Path("fonte.msh");
    o.destinationMesh = Path("destino.msh");
    o.frames = N;
    o.writeFrames = false;
    return o;
  }
};

TEST_F(ResultSavesTest, AFrameIsSavedAsABitmapInItsOwnFormat) {
  const struct {
    PixelFormat pictures;
    const char* caption;
    int bits;
  } cases[] = {
      {PixelFormat::pf24bit, "Morph (3/4)", 24},
      {PixelFormat::pf8bit, "Morph (2/4)", 8},
      {PixelFormat::pf8bit, "Morph (1/4)", 8},
      {PixelFormat::pf4bit, "Somente Cross-Dissolve (1/4)", 4},
      {PixelFormat::pf8bit, "Somente Cross-Dissolve (2/4)", 24},  // a new bitmap
  };
  for (const auto& c : cases) {
    OpenPictures(40, 30, c.pictures);
    // The caption also picks the button: one with "Cross" in it is built by SpeedButton1, the
    // others by SpeedButton2.
    const bool cross = std::string(c.caption).find("Cross") != std::string::npos;
    Run(cross ? principal->SpeedButton1 : principal->SpeedButton2, 4);
    TResultadoForm* w = Result(c.caption);
    ASSERT_NE(w, nullptr) << c.caption;
    Save(w->SalvarImagem1, Path("frame"));  // typed without its extension
    EXPECT_EQ(ui.saveRequests.back().filter, "BMP File (*.bmp)|*.bmp");
    // The text after the assertion is evaluated only when it fails, so reports[0] is never read
    // from an empty list.
    ASSERT_TRUE(ui.reports.empty()) << ui.reports[0];
    EXPECT_EQ(Written(), std::vector<std::string>{"frame.bmp"}) << c.caption;
    const std::string bytes = Bytes(Path("frame.bmp"));
    EXPECT_EQ(BmpBitCount(bytes), c.bits) << c.caption;
    // The 1 x 1 bitmap is only something to load into; the comparison below checks the decoded
    // file against the picture the window shows.
    Bitmap read(1, 1);
    MemoryStream in(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    read.LoadFromStream(in);
    EXPECT_TRUE(read == *w->Image1->GetPicture().AsBitmap()) << c.caption;
    principal->Todos1->trigger();
    // Without this the next round could read the file of this one and still find the expected
    // name.
    fs::remove(Path("frame.bmp"));
  }
}

TEST_F(ResultSavesTest, GifAndAviEqualTheCommandLineToolsFiles) {
  OpenPictures(48, 36);
  Morph(5);
  TResultadoForm* w = Animation();
  ASSERT_NE(w, nullptr);
  // The GIF before and after the AVI export (which switches the animation to dithering).
  Save(w->SalvarcomoGifAnimado1, Path("before"));
  Save(w->SalvarcomoAVI1, Path("movie"));
  Save(w->SalvarcomoGifAnimado1, Path("after.gif"));
  ASSERT_TRUE(ui.reports.empty()) << ui.reports[0];
  EXPECT_EQ(ui.saveRequests[0].filter, "GIF Animado (*.gif)|*.gif");
  EXPECT_EQ(ui.saveRequests[1].filter, "Vídeo AVI (*.avi)|*.avi");
  // Checked before the command-line run, which puts its own meshes and outputs in the same folder.
  EXPECT_EQ(Written(), (std::vector<std::string>{"after.gif", "before.gif", "movie.avi"}));

  cli::CliOptions o = CliOfTheWindows(cli::Command::Morph, 5);
  o.gif = Path("cli.gif");
  o.avi = Path("cli.avi");
  cli::Run(o, {});

  const std::string gif = Bytes(Path("cli.gif")), avi = Bytes(Path("cli.avi"));
  // Guards the comparisons below: if the tool wrote nothing, an empty string would equal another
  // empty string.
  ASSERT_GT(gif.size(), 100u);
  EXPECT_TRUE(Bytes(Path("before.gif")) == gif);
  EXPECT_TRUE(Bytes(Path("after.gif")) == gif);
  EXPECT_TRUE(Bytes(Path("movie.avi")) == avi);
}

// The files of a folder by name, with their bytes.
std::map<std::string, std::string> Files(const std::string& folder) {
  std::map<std::string, std::string> files;
  // The map keeps the names sorted, so begin() is the lowest-numbered frame whatever order the
  // folder is listed in.
  for (const auto& e : fs::directory_iterator(folder)) files[e.path().filename().string()] = Bytes(e.path().string());
  return files;
}

TEST_F(ResultSavesTest, SalvarTodosOsQuadrosWritesTheCommandLineToolsFrames) {
  struct Case {
    const char* name;
    QToolButton* TPrincipal::*button;
    cli::Command command;
    PixelFormat format;
    int N;
    // Morph and cross give one file a frame, warp gives two, one for each picture: 5 frames make
    // 10 files.
    std::size_t files;
  };
  const Case cases[] = {
      {"morph", &TPrincipal::SpeedButton2, cli::Command::Morph, PixelFormat::pf24bit, 6, 6},
      {"warp", &TPrincipal::SpeedButton3, cli::Command::Warp, PixelFormat::pf8bit, 5, 10},
      {"cross", &TPrincipal::SpeedButton1, cli::Command::Cross, PixelFormat::pf4bit, 4, 4},
  };
  EXPECT_FALSE(principal->SalvarQuadros1->isEnabled());
  for (const Case& c : cases) {
    OpenPictures(48, 36, c.format);
    Run(principal.get()->*c.button, c.N);
    EXPECT_TRUE(principal->SalvarQuadros1->isEnabled()) << c.name;
    // The frames stay with the sequence when its windows are closed.
    principal->TodosMenosimagensfontes1->trigger();
    // Closed windows are deleted later, not inside close(). Flushing here makes sure they are
    // really gone before the frames are saved.
    FlushDeletes();
    const std::string desk = Path((std::string("desk-") + c.name).c_str());
    fs::create_directory(desk);
    ui.folderAnswers.push_back(desk);
    // Cleared so that the count of one below covers this save alone.
    ui.messages.clear();
    principal->SalvarQuadros1->trigger();
    ASSERT_TRUE(ui.reports.empty()) << ui.reports[0];
    EXPECT_EQ(ui.folderRequests.back(), "Salvar todos os quadros") << c.name;
    ASSERT_EQ(ui.messages.size(), 1u) << c.name;

    const std::string cli = Path((std::string("cli-") + c.name).c_str());
    fs::create_directory(cli);
    cli::CliOptions o = CliOfTheWindows(c.command, c.N);
    o.outDir = cli;
    o.writeFrames = true;
    cli::Run(o, {});

    const auto ours = Files(desk), theirs = Files(cli);
    EXPECT_EQ(ours.size(), c.files) << c.name;
    EXPECT_EQ(ours.begin()->first, std::string(c.name) + "_001.bmp") << c.name;
    for (const auto& [name, bytes] : theirs) {
      // Only the bitmaps are compared. The length test comes first because size() - 4 would wrap
      // round for a shorter name and substr would throw.
      if (name.size() < 4 || name.substr(name.size() - 4) != ".bmp") continue;
      // Must stop the test here, as at() below throws for a missing name.
      ASSERT_TRUE(ours.count(name)) << c.name << ": " << name;
      EXPECT_TRUE(ours.at(name) == bytes) << c.name << ": " << name;
    }
    // The loop above finds frames that are missing or different; this one finds extra files that
    // the tool did not write.
    for (const auto& [name, bytes] : ours) EXPECT_TRUE(theirs.count(name)) << c.name << ": " << name;
    principal->Todos1->trigger();
    FlushDeletes();
  }
  // A cancelled folder dialog writes nothing.
  auto count = [&] { return std::distance(fs::directory_iterator(dir.path().toStdString()), fs::directory_iterator()); };
  const auto before = count();
  principal->SalvarQuadros1->trigger();
  EXPECT_EQ(count(), before);
}

TEST_F(ResultSavesTest, ExportarVideoFollowsTheMorphsWindowsAndSaysWhereTheFileIs) {
  OpenPictures(48, 36);
  EXPECT_FALSE(principal->ExportarVideo1->isEnabled());
  Morph(5);
  EXPECT_TRUE(principal->ExportarVideo1->isEnabled());
  // A cross after it leaves the morph's windows open: still on.
  Run(principal->SpeedButton1, 4);
  EXPECT_TRUE(principal->ExportarVideo1->isEnabled());
  // Closing some of the morph's windows leaves it on; closing the last turns it off.
  Animation()->close();
  FlushDeletes();
  EXPECT_TRUE(principal->ExportarVideo1->isEnabled());
  principal->TodosMenosimagensfontes1->trigger();
  FlushDeletes();
  EXPECT_FALSE(principal->ExportarVideo1->isEnabled());
  EXPECT_TRUE(principal->SalvarQuadros1->isEnabled());  // the cross's frames are kept

  // The cyclic order: the GIF equals the command-line tool's cyclic GIF.
  Morph(5);
  // The dialog is modal, so trigger() below does not return until it is closed. The timer is set
  // first and fires inside the dialog's own event loop, where the form is the active modal widget
  // and can be filled in and accepted.
  QTimer::singleShot(0, [this] {
    auto* form = qobject_cast<TExportarVideoForm*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    form->Arquivo->setText(QString::fromStdString(Path("ciclo.gif")));
    form->Ciclico->setChecked(true);
    form->Botoes->button(QDialogButtonBox::Ok)->click();
  });
  // Leaves only this export's message for the exact comparison below.
  ui.messages.clear();
  principal->ExportarVideo1->trigger();
  ASSERT_TRUE(ui.reports.empty()) << ui.reports[0];
  EXPECT_EQ(ui.messages, std::vector<std::string>{"Arquivo gravado: " + Path("ciclo.gif")});

  cli::CliOptions o = CliOfTheWindows(cli::Command::Morph, 5);
  o.cyclic = true;
  o.gif = Path("cli-ciclo.gif");
  cli::Run(o, {});
  const std::string gif = Bytes(Path("cli-ciclo.gif"));
  ASSERT_GT(gif.size(), 100u);
  EXPECT_TRUE(Bytes(Path("ciclo.gif")) == gif);
}

TEST_F(ResultSavesTest, TheCyclicCommandExtendsTheAnimationAndShowsAFreshCopy) {
  OpenPictures();
  Morph(4);
  TResultadoForm* w = Animation();
  ASSERT_NE(w, nullptr);
  const TGraphic* before = w->Image1->GetPicture().Graphic();
  // Each run of the command takes n frames to 2n - 2: 4 + 2 = 6, then 6 + 4 = 10.
  const int expected[] = {6, 10};
  for (int count : expected) {
    w->Idf1->trigger();
    ASSERT_TRUE(ui.reports.empty()) << ui.reports[0];
    EXPECT_EQ(w->Animacao->FrameList().Count(), count);
    auto* shown = dynamic_cast<TGIFImage*>(w->Image1->GetPicture().Graphic());
    ASSERT_NE(shown, nullptr);
    // The window must show a new copy, not the old one changed in place. The earlier pointer is
    // only compared, never followed, because its object may be gone by now.
    EXPECT_NE(shown, before);
    EXPECT_EQ(shown->FrameList().Count(), count);
    before = shown;
  }
  Save(w->SalvarcomoGifAnimado1, Path("anim"));
  TGIFImage saved;
  // Reads the file back, so the count is that of the frames on disk and not of the animation in
  // memory.
  saved.LoadFromFile(Path("anim.gif"));
  EXPECT_EQ(saved.FrameList().Count(), 10);
}

TEST_F(ResultSavesTest, CancellingADialogWritesNothing) {
  OpenPictures();
  Morph(4);
  for (QAction* item : {Result("Morph (1/4)")->SalvarImagem1, Animation()->SalvarcomoGifAnimado1,
                        Animation()->SalvarcomoAVI1}) {
    // An empty optional stands for a dialog closed without a name.
    ui.saveAnswers.push_back(std::nullopt);
    item->trigger();
  }
  EXPECT_EQ(ui.saveRequests.size(), 3u);
  EXPECT_TRUE(ui.reports.empty());
  EXPECT_TRUE(ui.cursors.size() == 2);  // the Morph button's, none of the export's
  EXPECT_TRUE(Written().empty());
}

TEST_F(ResultSavesTest, AFailedSaveIsReportedAndLeavesTheWindowAndTheEarlierFile) {
  OpenPictures();
  Morph(4);
  TResultadoForm* still = Result("Morph (2/4)");
  TResultadoForm* animation = Animation();
  ASSERT_TRUE(still && animation);
  // A copy by value, so that a change to the window's own bitmap would show in the comparison at
  // the end.
  const Bitmap frame = *still->Image1->GetPicture().AsBitmap();
  MemoryStream original;
  // The animation is kept as a stream of bytes, which lets the end of the test compare the whole
  // of it at once.
  animation->Animacao->SaveToStream(original);
  const TGraphic* shown = animation->Image1->GetPicture().Graphic();

  // This folder is never made, so creating a file in it fails before anything is written.
  const std::string missing = Path("no/such/folder");
  const struct {
    const char* name;
    QAction* item;
    std::string path;
    bool full;  // the disk fills up while writing
    std::string report;
  } cases[] = {
      {"frame, no folder", still->SalvarImagem1, missing + "/f.bmp", false, "Cannot create file " + missing + "/f.bmp."},
      {"GIF, no folder", animation->SalvarcomoGifAnimado1, missing + "/a.gif", false,
       "Cannot create file " + missing + "/a.gif."},
      {"AVI, no folder", animation->SalvarcomoAVI1, missing + "/a.avi", false, "Failed to create AVI file."},
      {"frame, disk full", still->SalvarImagem1, Path("old.bmp"), true, "Stream write error."},
      {"GIF, disk full", animation->SalvarcomoGifAnimado1, Path("old.gif"), true, "Stream write error."},
      {"AVI, disk full", animation->SalvarcomoAVI1, Path("old.avi"), true, "Failed to add frame to AVI."},
  };
  for (const auto& c : cases) {
    ui.reports.clear();
    // The temporary stream is closed at the end of this statement, so the earlier file is complete
    // on disk before the limit starts.
    if (c.full) std::ofstream(c.path, std::ios::binary) << "earlier";
    {
      // The limit lasts only for this block and is lifted before the checks. A 40 x 30 frame of 24
      // bits takes 120 bytes a row, 3600 in all, so it cannot fit within 1000.
      std::optional<qx::testing::FileSizeLimit> limit;
      if (c.full) limit.emplace(1000);
      Save(c.item, c.path);
    }
    // Comparing the whole list also proves that a failure is reported once, not twice.
    EXPECT_EQ(ui.reports, std::vector<std::string>{c.report}) << c.name;
    if (c.full) {
      EXPECT_EQ(Bytes(c.path), "earlier") << c.name;
    }
    // The cursor has to return to the default on the failing path too.
    EXPECT_EQ(ui.cursors.back(), Cursor::Default) << c.name;
  }
  // Only the three earlier files remain: no partial or temporary file is left behind, and the
  // missing folder was not created.
  EXPECT_EQ(Written(), (std::vector<std::string>{"old.avi", "old.bmp", "old.gif"}));

  // The windows, the frame, the animation and the copy shown are as they were.
  EXPECT_EQ(Results().size(), 5u);
  EXPECT_TRUE(*still->Image1->GetPicture().AsBitmap() == frame);
  MemoryStream now;
  animation->Animacao->SaveToStream(now);
  EXPECT_TRUE(now.Data() == original.Data());
  // The same pointer means that the failed saves did not replace the copy on show, as the cyclic
  // command does.
  EXPECT_EQ(animation->Image1->GetPicture().Graphic(), shown);
}

}  // namespace
}  // namespace qx::test
