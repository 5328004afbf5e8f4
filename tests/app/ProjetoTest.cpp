// Arquivo's project commands on the real windows: "Salvar &projeto..." and
// "Abrir p&rojeto...", what opening refuses, and a two-key project's curves and holds in Morph.
#include <QAction>
#include <QMenu>
#include <QToolButton>

#include <fstream>

#include "../video/VideoTestSupport.h"
#include "AppTestSupport.h"
#include "app/ProjetoUnit.h"
#include "app/QtSequenceHost.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "platform/Stream.h"
#include "project/ProjectFile.h"
#include "qt/ImageControl.h"
#include "qt/UpDown.h"
#include "results/window/ResultadoUnit.h"
#include "sequences/MorphUnit.h"
#include "sequences/SequenceTexts.h"

namespace qx::test {
namespace {

// A fixture that drives the project commands through their menu actions. Save and Open queue the
// path a file dialog will get and then trigger the action; the tests afterwards read the errors,
// reports and requests collected in ui, the child windows' captions, or the last morph through
// Frames and Delays.
class ProjetoTest : public AppTest {
 protected:
  // The cast is unchecked, so the main window's host has to be a QtSequenceHost. The reference is
  // to the host's record of the last morph.
  const MorphGravado& Morph() { return static_cast<QtSequenceHost&>(principal->Host()).UltimoMorph(); }
  // The frames of the last morph, as BMP bytes.
  std::vector<std::vector<std::uint8_t>> Frames() {
    // The bytes are copied out of the frames, so a result taken here can be compared with that of
    // a later morph, even after the windows are closed.
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& frame : Morph().quadros) {
      MemoryStream s;
      frame->SaveToStream(s);
      out.push_back(s.Data());
    }
    return out;
  }
  // Reads one delay per image of the animation, in GIF units of a hundredth of a second. Every
  // image needs a control block, as the pointer is used unchecked.
  std::vector<int> Delays() {
    std::vector<int> out;
    TGIFImage& a = *Morph().animacao;
    for (int i = 0; i < a.Images().Count(); ++i) out.push_back(a.Images()[i]->ControlBlock()->DelayTime());
    return out;
  }
  void Save(const std::string& path) {
    // The answer is queued first because trigger runs the command before it returns.
    ui.saveAnswers.push_back(path);
    principal->SalvarProjeto1->trigger();
  }
  void Open(const std::string& path) {
    ui.openAnswers.push_back(path);
    principal->AbrirProjeto1->trigger();
  }
  void CloseAll() {
    // Pointers to the image windows must not be used after this: the tests fetch the windows again
    // from principal or open new ones.
    principal->Todos1->trigger();
    FlushDeletes();
  }
  // The temporary stream is closed at the end of the statement, so the file is complete before a
  // command reads it. Binary mode keeps the line ends as given.
  void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  // A project of two keys a.bmp and b.bmp in the test's folder, with what extra adds.
  std::string TwoKeys(const std::string& extra, const std::string& keyExtra = "") {
    // The JSON below names the pictures without a folder; they are found beside the project file,
    // where these two are written.
    Bmp(30, 24, "a.bmp");
    Bitmap b(30, 24);  // another picture: the dissolve's weights show
    // Every channel stays within a byte: red runs from 250 down to 47, green from 30 up to 237,
    // and blue never falls below 53, since 3 * x * y is reduced modulo 150 before it is
    // subtracted.
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 30; ++x) b.SetPixel(x, y, RGB(250 - 7 * x, 30 + 9 * y, 200 - 3 * x * y % 150));
    b.SaveToFile(Path("b.bmp"));
    const std::string path = Path("two.qxp");
    // The extra text lands before "keys" and must end with a comma; keyExtra lands inside the
    // first key's object and must begin with one. For example, keyExtra of , "hold": 90 gives
    // {"picture": "a.bmp", "hold": 90}. The second key takes no additions.
    Write(path, R"({"format": "quimerix-project", "version": 1, )" + extra +
                    R"("keys": [{"picture": "a.bmp")" + keyExtra + R"(}, {"picture": "b.bmp"}]})");
    return path;
  }
};

TEST_F(ProjetoTest, TheTwoCommandsFollowExportarVideoAndSalvarQuadros) {
  const QList<QAction*> items = principal->Arquivo1->actions();
  const int at = int(items.indexOf(principal->SalvarQuadros1));
  // If SalvarQuadros1 were not in the menu, at would be -1 and this would compare with -2, which
  // indexOf does not return, so the test stops here at the latest.
  ASSERT_EQ(items.indexOf(principal->ExportarVideo1), at - 1);
  ASSERT_GE(at, 0);
  // Guards the two index accesses that follow.
  ASSERT_GT(items.size(), at + 2);
  EXPECT_EQ(items[at + 1], principal->SalvarProjeto1);
  EXPECT_EQ(items[at + 2], principal->AbrirProjeto1);
  EXPECT_EQ(principal->SalvarProjeto1->text(), QString::fromUtf8("Salvar &projeto..."));
  EXPECT_EQ(principal->AbrirProjeto1->text(), QString::fromUtf8("Abrir p&rojeto..."));
}

TEST_F(ProjetoTest, SavedClosedAndOpenedAgainTheMorphIsTheSame) {
  TImagemComMalha* fonte = OpenFonte(Bmp(40, 30, "fonte.bmp"));
  TImagemComMalha* destino = OpenDestino(Bmp(40, 30, "destino.bmp"));
  ASSERT_TRUE(fonte && destino);
  principal->UpDown1->SetPosition(5);
  principal->UpDown1MouseUp();
  // One inner node is moved in each mesh, to different places, so a project that kept only the
  // mesh size, or swapped the two meshes, would not pass.
  fonte->Malha.Pontos[1][2] = {17, 9};
  destino->Malha.Pontos[2][1] = {12, 20};
  principal->UpDown2->SetPosition(7);
  // Copies, because the windows that own these meshes are closed before the comparison.
  const TMalha ms = fonte->Malha, md = destino->Malha;
  principal->SpeedButton2->click();
  const auto before = Frames();
  ASSERT_EQ(before.size(), 7u);

  Save(Path("p.qxp"));
  ASSERT_EQ(ui.saveRequests.back().filter, kFiltroProjeto);
  EXPECT_EQ(ui.saveRequests.back().defaultExt, "qxp");
  const Project saved = ReadProject(Path("p.qxp"));
  EXPECT_EQ(saved.keys[0].picture, Path("fonte.bmp"));
  EXPECT_EQ(saved.keys[1].mesh.nodes, md);
  EXPECT_EQ(saved.frames, 7);
  EXPECT_EQ(saved.meshSize, 5);

  CloseAll();
  // Both controls are moved away from the saved values, so the 7 and 5 expected below can only
  // come from the project.
  principal->UpDown2->SetPosition(4);
  principal->UpDown1->SetPosition(4);
  Open(Path("p.qxp"));
  EXPECT_TRUE(ui.errors.empty() && ui.reports.empty());
  EXPECT_EQ(Captions(), (QStringList{"Imagem Fonte", "Imagem Destino"}));
  ASSERT_TRUE(principal->ImagemFonte() && principal->ImagemDestino());
  EXPECT_EQ(principal->ImagemFonte()->Malha, ms);
  EXPECT_EQ(principal->ImagemDestino()->Malha, md);
  // With both windows open again, the commands that read a picture are disabled, as they are after
  // opening by hand.
  EXPECT_FALSE(principal->LerImagemFonte1->isEnabled());
  EXPECT_FALSE(principal->LerImagemDestino1->isEnabled());
  EXPECT_EQ(principal->UpDown2->Position(), 7);
  EXPECT_EQ(principal->UpDown1->Position(), 5);
  principal->SpeedButton2->click();
  // Compares the encoded frames byte for byte, so a difference in a single pixel fails.
  EXPECT_EQ(Frames(), before);
  EXPECT_EQ(Delays(), std::vector<int>(7, kFrameDelay));
}

TEST_F(ProjetoTest, OpeningIsRefusedWhileAnImageWindowIsOpen) {
  const std::string project = TwoKeys("");
  OpenFonte(Bmp(30, 24, "other.bmp"));
  Open(project);
  EXPECT_EQ(ui.errors, std::vector<std::string>{kFecheAsImagens});
  EXPECT_TRUE(ui.openRequests.size() == 1);  // the picture's dialog only: none for the project
  EXPECT_EQ(Captions(), QStringList{"Imagem Fonte"});
}

// Projects the program refuses before it opens anything, with what it says.
TEST_F(ProjetoTest, RefusedProjectsOpenNothing) {
  // Each row sets exactly one of error and report and leaves the other null. The message box text
  // is compared whole, the report only by its start. In the row "meshes" the first key brings a
  // mesh of size 4, with 16 nodes, into a project that asks for size 5.
  struct Case {
    const char* what;
    std::string extra, keyExtra;
    const char* error;   // the message box, or
    const char* report;  // the error report's start
  } cases[] = {
      {"frames", "\"frames\": 40, ", "", "O projeto pede 40 quadros; o número de frames vai de 4 a 30.", nullptr},
      {"mesh size", "\"mesh_size\": 3, ", "", "O projeto pede uma malha de tamanho 3; o tamanho da malha vai de 4 a 15.", nullptr},
      {"meshes", "\"mesh_size\": 5, ", R"(, "mesh": {"size": 4, "nodes": [[0,0],[10,0],[20,0],[29,0],[0,8],[10,8],[20,8],[29,8],[0,16],[10,16],[20,16],[29,16],[0,23],[10,23],[20,23],[29,23]]})", nullptr, msg::DifferentMeshSizes},
      {"mesh file", "", R"(, "mesh": "none.msh")", nullptr, "Cannot open file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both lists grow over the commands, so they are emptied to leave only this row's output.
    // TwoKeys rewrites the same two.qxp for each row.
    ui.errors.clear();
    ui.reports.clear();
    Open(TwoKeys(c.extra, c.keyExtra));
    if (c.error) {
      EXPECT_EQ(ui.errors, std::vector<std::string>{c.error});
    }
    if (c.report) {
      ASSERT_EQ(ui.reports.size(), 1u);
      EXPECT_EQ(ui.reports[0].rfind(c.report, 0), 0u) << ui.reports[0];
    }
    EXPECT_TRUE(Captions().isEmpty());
    // The controls still show 5 frames and mesh size 4, although the row "meshes" asks for size 5:
    // a refused project changes no setting.
    EXPECT_EQ(principal->UpDown2->Position(), 5);
    EXPECT_EQ(principal->UpDown1->Position(), 4);
  }
  // Damaged: the reader's message names the file.
  Write(Path("cut.qxp"), R"({"format": "quimerix-project", "version": 1, "keys": [{"pic)");
  ui.reports.clear();
  Open(Path("cut.qxp"));
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.reports[0].rfind(Path("cut.qxp") + ": ", 0), 0u) << ui.reports[0];
  EXPECT_TRUE(Captions().isEmpty());
}

TEST_F(ProjetoTest, TheOpenCommandsChecksApply) {
  // Only the width of 341 makes this picture too big; c.bmp is one row taller than a.bmp, the
  // smallest difference in size.
  Bmp(341, 10, "big.bmp");
  Bmp(30, 24, "a.bmp");
  Bmp(30, 25, "c.bmp");
  Write(Path("big.qxp"), R"({"format": "quimerix-project", "version": 1, "keys": [{"picture": "big.bmp"}, {"picture": "a.bmp"}]})");
  Open(Path("big.qxp"));
  EXPECT_EQ(ui.errors, std::vector<std::string>{kImagemGrandeDemais});
  EXPECT_TRUE(Captions().isEmpty());
  // The refused first picture leaves its menu command available.
  EXPECT_TRUE(principal->LerImagemFonte1->isEnabled());
  ui.errors.clear();
  Write(Path("sizes.qxp"), R"({"format": "quimerix-project", "version": 1, "keys": [{"picture": "a.bmp"}, {"picture": "c.bmp"}]})");
  Open(Path("sizes.qxp"));
  EXPECT_EQ(ui.errors, std::vector<std::string>{msg::DifferentPictureSizes});
  // The first picture is already open when the second is found to differ, and its window stays.
  EXPECT_EQ(Captions(), QStringList{"Imagem Fonte"});
}

TEST_F(ProjetoTest, ATwoKeyProjectsCurvesAndHoldsGoToMorph) {
  Open(TwoKeys(R"("frames": 6, "segments": [{"warp": "ease", "dissolve": "ease-in"}], )", R"(, "hold": 90)"));
  ASSERT_TRUE(ui.errors.empty() && ui.reports.empty());
  principal->SpeedButton2->click();
  // The hold is added to the first key's own delay: 30 + 90 = 120. The second key has no hold, so
  // the last delay stays 30.
  EXPECT_EQ(Delays(), (std::vector<int>{120, 30, 30, 30, 30, 30}));
  const auto curved = Frames();
  ASSERT_EQ(curved.size(), 6u);
  // The AVI of the animation window and the video run at the frame delay and show the held
  // key three more times.
  TResultadoForm* animacao = nullptr;
  for (QMdiSubWindow* w : Children())
    if (w->windowTitle() == QString::fromUtf8("Animação")) animacao = dynamic_cast<TResultadoForm*>(w);
  ASSERT_NE(animacao, nullptr);
  ui.saveAnswers.push_back(Path("held.avi"));
  animacao->SalvarcomoAVI1->trigger();
  // A hold of 90 at 30 per frame is three extra frames, and 6 + 3 = 9.
  EXPECT_NE(videotest::Probe(Path("held.avi")).find("r_frame_rate=13/6\nnb_read_frames=9\n"), std::string::npos)
      << videotest::Probe(Path("held.avi"));
  EXPECT_TRUE(ExportaMorph(Morph(), Path("held.webm"), fcCube, [](int, int) { return true; }));
  EXPECT_NE(videotest::Probe(Path("held.webm")).find("nb_read_frames=9\n"), std::string::npos)
      << videotest::Probe(Path("held.webm"));

  // The same pictures opened by hand: the plain morph, whose ends are the same pictures.
  CloseAll();
  // The files are those TwoKeys wrote, and the count of 6 set by the project is still in the
  // control, so the two morphs can be compared frame by frame.
  OpenFonte(Path("a.bmp"));
  OpenDestino(Path("b.bmp"));
  principal->SpeedButton2->click();
  const auto plain = Frames();
  EXPECT_EQ(Delays(), std::vector<int>(6, 30));
  EXPECT_EQ(curved.front(), plain.front());
  EXPECT_EQ(curved.back(), plain.back());
  // Frames 1 to 4 are the in-between ones, where the curves must show; frames 0 and 5 are the key
  // pictures under any curve.
  for (int i = 1; i < 5; ++i) EXPECT_NE(curved[std::size_t(i)], plain[std::size_t(i)]) << i;

  // Saved again, a project keeps its curves and holds while its windows are open.
  CloseAll();
  // Opens the file as TwoKeys wrote it; the save goes to another name, so what is read back comes
  // from the save.
  Open(Path("two.qxp"));
  Save(Path("again.qxp"));
  const Project again = ReadProject(Path("again.qxp"));
  EXPECT_EQ(again.keys[0].hold, 90);
  EXPECT_EQ(again.segments[0].warp, TimingCurve::Ease);
  EXPECT_EQ(again.segments[0].dissolve, TimingCurve::EaseIn);
}

TEST_F(ProjetoTest, ALongerChainOpensInTheProjetoWindowAndASaveKeepsIt) {
  Bmp(30, 24, "a.bmp");
  Bmp(30, 24, "b.bmp");
  Bmp(30, 24, "c.bmp");
  Write(Path("three.qxp"), R"({"format": "quimerix-project", "version": 1, "frames": 8,
 "keys": [{"picture": "a.bmp", "hold": 20}, {"picture": "b.bmp"}, {"picture": "c.bmp", "hold": 50}],
 "segments": [{"frames": 6, "warp": "ease"}, {"dissolve": "ease-out"}]})");
  Open(Path("three.qxp"));
  ASSERT_TRUE(ui.errors.empty() && ui.reports.empty());
  EXPECT_EQ(Captions(), (QStringList{"Projeto", "Imagem Fonte", "Imagem Destino"}));
  // The control shows the first segment's own count, 6, and not the project's 8, which serves the
  // second segment because that one gives none.
  EXPECT_EQ(principal->UpDown2->Position(), 6);
  // Morph is the whole chain: 6 + 8 - 1 frames, the first and last keys held.
  principal->SpeedButton2->click();
  // The key between the segments is counted once, hence 13 delays: 50, then eleven of 30, then 80.
  std::vector<int> delays(13, 30);
  delays.front() += 20;
  delays.back() += 50;
  EXPECT_EQ(Delays(), delays);

  principal->UpDown2->SetPosition(9);  // the shown segment's count
  // Saved over the opened file: the new count goes to segment 0 alone, while the third key, the
  // holds and the curves are kept.
  Save(Path("three.qxp"));
  const Project p = ReadProject(Path("three.qxp"));
  ASSERT_EQ(p.keys.size(), 3u);
  EXPECT_EQ(p.keys[0].hold, 20);
  EXPECT_EQ(p.keys[2].picture, Path("c.bmp"));
  EXPECT_EQ(p.keys[2].hold, 50);
  EXPECT_EQ(p.SegmentFrames(0), 9);
  EXPECT_EQ(p.SegmentFrames(1), 8);
  EXPECT_EQ(p.segments[0].warp, TimingCurve::Ease);
  EXPECT_EQ(p.segments[1].dissolve, TimingCurve::EaseOut);
  // The opened file had no mesh for this key; the save writes the nodes out.
  EXPECT_TRUE(p.keys[0].mesh.nodes.has_value());
}

TEST_F(ProjetoTest, SavingNeedsBothPictures) {
  OpenFonte(Bmp(30, 24, "a.bmp"));
  // The queued path stays unused, since the refusal comes before the dialog is asked for.
  Save(Path("p.qxp"));
  EXPECT_EQ(ui.errors, std::vector<std::string>{kFaltamImagens});
  EXPECT_TRUE(ui.saveRequests.empty());
}

}  // namespace
}  // namespace qx::test
