// The "Projeto" window on the real windows: a chain grown from the two pictures, its segments
// shown in the image windows with their mesh edits kept, Morph over the chain (its GIF the
// command line's), the close commands, and the whole chain saved and opened again.
#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QUndoStack>

#include <fstream>
#include <functional>
#include <iterator>

#include "AppTestSupport.h"
#include "app/ProjetoUnit.h"
#include "app/QtSequenceHost.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "platform/Stream.h"
#include "project/ProjectFile.h"
#include "preview/window/PreVisualizacaoUnit.h"
#include "project/window/JanelaProjetoUnit.h"
#include "qt/ImageControl.h"
#include "qt/UpDown.h"
#include "results/window/ResultadoUnit.h"
#include "sequences/MorphUnit.h"
#include "sequences/SequenceTexts.h"

namespace qx::test {
namespace {

constexpr int kW = 40, kH = 30;

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CadeiaTest : public AppTest {
 protected:
  // A picture of its own colours: the dissolve between keys shows in every frame.
  std::string Picture(const char* name, int seed, int w = kW, int h = kH) {
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB((seed * 70 + 5 * x) % 256, (seed * 40 + 7 * y) % 256, (seed * 90 + x * y) % 256));
    const std::string path = Path(name);
    b.SaveToFile(path);
    return path;
  }
  // The two pictures open, the "Projeto" window grown from them and a third key added.
  TJanelaProjeto* ThreeKeys() {
    OpenFonte(Picture("a.bmp", 1));
    OpenDestino(Picture("b.bmp", 2));
    principal->Projeto1->trigger();
    TJanelaProjeto* janela = principal->JanelaProjeto();
    if (!janela) return nullptr;
    Chaves(janela)->clearSelection();
    ui.openAnswers.push_back(Picture("c.bmp", 3));
    janela->Adicionar->click();
    return janela;
  }
  static QTableWidget* Chaves(TJanelaProjeto* j) { return j->Chaves; }
  // Drags node (r, c) of the window's mesh to p with the mouse.
  static void Drag(TImagemComMalha* w, int r, int c, QPoint p) {
    const TPoint& no = w->Malha.Pontos[r][c];
    QTest::mousePress(w->MalhaImagem, Qt::LeftButton, {}, QPoint(no.X, no.Y));
    QTest::mouseMove(w->MalhaImagem, p);
    QTest::mouseRelease(w->MalhaImagem, Qt::LeftButton, {}, p);
  }
  TResultadoForm* Animacao() {
    for (QMdiSubWindow* w : Children())
      if (auto* r = qobject_cast<TResultadoForm*>(w); r && r->Animacao) return r;
    return nullptr;
  }
  QStringList ResultCaptions() {
    QStringList out;
    for (QMdiSubWindow* w : Children())
      if (qobject_cast<TResultadoForm*>(w)) out << w->windowTitle();
    return out;
  }
  // Runs quimerix-cli with the arguments; answers its exit code.
  int Cli(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(QX_CLI_PATH), args);
    if (!p.waitForFinished(120000)) return -1;
    return p.exitCode();
  }
};

TEST_F(CadeiaTest, GrownFromTheTwoPicturesTheWindowListsKeysAndSegments) {
  TJanelaProjeto* janela = ThreeKeys();
  ASSERT_NE(janela, nullptr);
  EXPECT_EQ(janela->windowTitle(), QString::fromUtf8("Projeto"));
  EXPECT_TRUE(janela->Chaves->isVisible() && janela->Trechos->isVisible() && janela->Adicionar->isVisible());
  EXPECT_TRUE(ui.errors.empty() && ui.reports.empty());
  const Project& p = janela->Projeto();
  ASSERT_EQ(p.keys.size(), 3u);
  ASSERT_EQ(p.segments.size(), 2u);
  EXPECT_EQ(p.keys[2].picture, Path("c.bmp"));
  ASSERT_EQ(janela->Chaves->rowCount(), 3);
  EXPECT_EQ(janela->Chaves->item(2, 1)->text(), QString("c.bmp"));
  EXPECT_FALSE(janela->Chaves->item(0, 0)->icon().isNull());  // a thumbnail
  ASSERT_EQ(janela->Trechos->rowCount(), 2);
  EXPECT_EQ(qobject_cast<QSpinBox*>(janela->Trechos->cellWidget(1, 1))->value(), 5);
  // The new key's mesh: the regular grid of the mesh size.
  TMalha grade;
  IniciaMalha(grade, 4, kW, kH);
  EXPECT_EQ(p.keys[2].mesh.nodes, grade);
  EXPECT_TRUE(janela->Modificado());
  // With a key selected, the next one goes after it; the buttons follow the selection.
  janela->Chaves->selectRow(0);
  EXPECT_FALSE(janela->Subir->isEnabled());
  EXPECT_TRUE(janela->Descer->isEnabled() && janela->Remover->isEnabled());
  ui.openAnswers.push_back(Picture("d.bmp", 4));
  janela->Adicionar->click();
  ASSERT_EQ(p.keys.size(), 4u);
  EXPECT_EQ(p.keys[1].picture, Path("d.bmp"));
  janela->Chaves->clearSelection();
  EXPECT_FALSE(janela->Subir->isEnabled() || janela->Descer->isEnabled() || janela->Remover->isEnabled());
}

// Pictures "Adicionar imagem..." refuses, with the open commands' messages: nothing added.
TEST_F(CadeiaTest, PicturesTheOpenCommandsRefuseAreNotAdded) {
  TJanelaProjeto* janela = ThreeKeys();
  ASSERT_NE(janela, nullptr);
  struct Case {
    std::string picture;
    const char* error;
  } cases[] = {
      {Bmp(341, 30, "large.bmp"), kImagemGrandeDemais},
      {Bmp(41, 30, "other.bmp"), msg::DifferentPictureSizes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    ui.errors.clear();
    ui.openAnswers.push_back(c.picture);
    janela->Adicionar->click();
    EXPECT_EQ(ui.errors, std::vector<std::string>{c.error});
    EXPECT_EQ(janela->Projeto().keys.size(), 3u);
  }
}

TEST_F(CadeiaTest, ASegmentsKeysBecomeTheImageWindowsAndEveryMeshEditIsKept) {
  TJanelaProjeto* janela = ThreeKeys();
  ASSERT_NE(janela, nullptr);
  // Segment 0: a node of key 1 (the destination) moved.
  Drag(principal->ImagemDestino(), 1, 1, QPoint(16, 12));
  const TMalha chave1 = principal->ImagemDestino()->Malha;
  EXPECT_EQ(janela->Projeto().keys[1].mesh.nodes, chave1);

  janela->Trechos->setCurrentCell(1, 0);
  EXPECT_EQ(janela->Segmento(), 1);
  EXPECT_EQ(Captions().filter(QRegularExpression("^Imagem")), (QStringList{"Imagem Fonte", "Imagem Destino"}));
  TImagemComMalha* fonte = principal->ImagemFonte();
  TImagemComMalha* destino = principal->ImagemDestino();
  ASSERT_TRUE(fonte && destino);
  EXPECT_EQ(fonte->property(kPropriedadeArquivo).toByteArray().toStdString(), Path("b.bmp"));
  EXPECT_EQ(destino->property(kPropriedadeArquivo).toByteArray().toStdString(), Path("c.bmp"));
  EXPECT_EQ(fonte->Malha, chave1);  // key 1 is now the source, with its edit
  EXPECT_FALSE(principal->LerImagemFonte1->isEnabled());
  EXPECT_FALSE(principal->LerImagemDestino1->isEnabled());

  // Segment 1: key 2 edited, undone and redone, each step in the chain.
  const TMalha antes = destino->Malha;
  Drag(destino, 2, 2, QPoint(30, 18));
  const TMalha chave2 = destino->Malha;
  EXPECT_EQ(janela->Projeto().keys[2].mesh.nodes, chave2);
  destino->Desfazer1->trigger();
  EXPECT_EQ(janela->Projeto().keys[2].mesh.nodes, antes);
  destino->Refazer1->trigger();
  EXPECT_EQ(janela->Projeto().keys[2].mesh.nodes, chave2);

  // Back to segment 0: both edits kept.
  janela->Trechos->setCurrentCell(0, 0);
  EXPECT_EQ(principal->ImagemDestino()->Malha, chave1);
  janela->Trechos->setCurrentCell(1, 0);
  EXPECT_EQ(principal->ImagemDestino()->Malha, chave2);

  // Each key's history went with it: key 1's drag is undone in the window that shows it now.
  TMalha grade;
  IniciaMalha(grade, 4, kW, kH);
  principal->ImagemFonte()->Desfazer1->trigger();
  EXPECT_EQ(principal->ImagemFonte()->Malha, grade);
  EXPECT_EQ(janela->Projeto().keys[1].mesh.nodes, grade);
  principal->ImagemFonte()->Refazer1->trigger();
  EXPECT_EQ(janela->Projeto().keys[1].mesh.nodes, chave1);
  EXPECT_EQ(principal->ImagemDestino()->Historico->count(), 1);
  EXPECT_EQ(principal->ImagemDestino()->Historico->index(), 1);
  // An undone step can still be redone after the key went away and came back.
  principal->ImagemDestino()->Desfazer1->trigger();
  janela->Trechos->setCurrentCell(0, 0);
  janela->Trechos->setCurrentCell(1, 0);
  EXPECT_EQ(principal->ImagemDestino()->Malha, antes);
  principal->ImagemDestino()->Refazer1->trigger();
  EXPECT_EQ(principal->ImagemDestino()->Malha, chave2);
  EXPECT_EQ(janela->Projeto().keys[2].mesh.nodes, chave2);
  EXPECT_TRUE(ui.errors.empty() && ui.reports.empty());
}

// Keys removed and moved: the segments between them follow, the windows show the chosen one.
TEST_F(CadeiaTest, KeysRemovedAndMovedKeepTheSegmentsInPlace) {
  TJanelaProjeto* janela = ThreeKeys();
  ASSERT_NE(janela, nullptr);
  janela->DefineQuadros(0, 7);
  janela->DefineQuadros(1, 9);
  auto pictures = [&] {
    std::vector<std::string> out;
    for (const ProjectKey& k : janela->Projeto().keys) out.push_back(k.picture.substr(k.picture.size() - 5));
    return out;
  };
  janela->Chaves->selectRow(2);
  janela->Subir->click();  // c before b
  EXPECT_EQ(pictures(), (std::vector<std::string>{"a.bmp", "c.bmp", "b.bmp"}));
  EXPECT_EQ(janela->Projeto().SegmentFrames(0), 7);
  EXPECT_EQ(principal->ImagemDestino()->property(kPropriedadeArquivo).toByteArray().toStdString(), Path("c.bmp"));
  janela->Chaves->selectRow(0);
  janela->Descer->click();
  EXPECT_EQ(pictures(), (std::vector<std::string>{"c.bmp", "a.bmp", "b.bmp"}));
  janela->Chaves->selectRow(1);
  janela->Remover->click();  // the two segments become the first
  EXPECT_EQ(pictures(), (std::vector<std::string>{"c.bmp", "b.bmp"}));
  ASSERT_EQ(janela->Projeto().segments.size(), 1u);
  EXPECT_EQ(janela->Projeto().SegmentFrames(0), 7);
  EXPECT_FALSE(janela->Remover->isEnabled());  // two keys stay
  EXPECT_EQ(principal->ImagemFonte()->property(kPropriedadeArquivo).toByteArray().toStdString(), Path("c.bmp"));
  EXPECT_EQ(principal->ImagemDestino()->property(kPropriedadeArquivo).toByteArray().toStdString(), Path("b.bmp"));
}

TEST_F(CadeiaTest, MorphMakesTheWholeChainAndItsGifIsTheCommandLines) {
  TJanelaProjeto* janela = ThreeKeys();
  ASSERT_NE(janela, nullptr);
  Drag(principal->ImagemDestino(), 1, 1, QPoint(16, 12));
  janela->Trechos->setCurrentCell(1, 0);
  Drag(principal->ImagemDestino(), 2, 1, QPoint(10, 22));
  janela->DefineQuadros(0, 6);
  janela->DefinePausa(1, 90);
  janela->DefinePausa(2, 45);
  qobject_cast<QComboBox*>(janela->Trechos->cellWidget(1, 2))->setCurrentIndex(1);  // warp: ease
  EXPECT_EQ(janela->Projeto().segments[1].warp, TimingCurve::Ease);

  principal->SpeedButton2->click();
  EXPECT_TRUE(ui.errors.empty() && ui.reports.empty());
  // 6 + 5 - 1 frames, captioned over the chain, and one animation.
  QStringList expected;
  for (int i = 1; i <= 10; ++i) expected << QString("Morph (%1/10)").arg(i);
  expected << QString::fromUtf8(msg::AnimationCaption);
  EXPECT_EQ(ResultCaptions(), expected);
  TResultadoForm* animacao = Animacao();
  ASSERT_NE(animacao, nullptr);
  std::vector<int> delays;
  for (int i = 0; i < animacao->Animacao->Images().Count(); ++i)
    delays.push_back(animacao->Animacao->Images()[i]->ControlBlock()->DelayTime());
  EXPECT_EQ(delays, (std::vector<int>{30, 30, 30, 30, 30, 120, 30, 30, 30, 75}));

  // Saved, the command line makes the same GIF of the file, plain and cyclic.
  ui.saveAnswers.push_back(Path("chain.qxp"));
  principal->SalvarProjeto1->trigger();
  EXPECT_FALSE(janela->Modificado());
  ui.saveAnswers.push_back(Path("program.gif"));
  animacao->SalvarcomoGifAnimado1->trigger();
  ASSERT_EQ(Cli({"project", QString::fromStdString(Path("chain.qxp")), "--no-frames", "--gif",
                 QString::fromStdString(Path("cli.gif"))}),
            0);
  EXPECT_FALSE(Bytes(Path("program.gif")).empty());
  EXPECT_EQ(Bytes(Path("program.gif")), Bytes(Path("cli.gif")));
  // The AVI too: held keys written again at the frame delay.
  ui.saveAnswers.push_back(Path("program.avi"));
  animacao->SalvarcomoAVI1->trigger();
  ASSERT_EQ(Cli({"project", QString::fromStdString(Path("chain.qxp")), "--no-frames", "--avi",
                 QString::fromStdString(Path("cli.avi"))}),
            0);
  EXPECT_FALSE(Bytes(Path("program.avi")).empty());
  EXPECT_EQ(Bytes(Path("program.avi")), Bytes(Path("cli.avi")));

  animacao->Idf1->trigger();
  ui.saveAnswers.push_back(Path("program-cyclic.gif"));
  animacao->SalvarcomoGifAnimado1->trigger();
  ASSERT_EQ(Cli({"project", QString::fromStdString(Path("chain.qxp")), "--no-frames", "--cyclic", "--gif",
                 QString::fromStdString(Path("cli-cyclic.gif"))}),
            0);
  EXPECT_EQ(Bytes(Path("program-cyclic.gif")), Bytes(Path("cli-cyclic.gif")));
  ui.saveAnswers.push_back(Path("program-cyclic.avi"));
  animacao->SalvarcomoAVI1->trigger();
  ASSERT_EQ(Cli({"project", QString::fromStdString(Path("chain.qxp")), "--no-frames", "--cyclic", "--avi",
                 QString::fromStdString(Path("cli-cyclic.avi"))}),
            0);
  EXPECT_EQ(Bytes(Path("program-cyclic.avi")), Bytes(Path("cli-cyclic.avi")));
  EXPECT_TRUE(ui.reports.empty());
}

TEST_F(CadeiaTest, SavedAndOpenedAgainTheChainIsTheSame) {
  TJanelaProjeto* janela = ThreeKeys();
  ASSERT_NE(janela, nullptr);
  Drag(principal->ImagemFonte(), 1, 2, QPoint(22, 6));
  janela->DefinePausa(1, 60);
  janela->DefineCurvas(0, TimingCurve::EaseIn, TimingCurve::EaseOut);
  ui.saveAnswers.push_back(Path("chain.qxp"));
  principal->SalvarProjeto1->trigger();
  const Project saved = janela->Projeto();
  Project read = ReadProject(Path("chain.qxp"));
  EXPECT_EQ(read, saved);

  principal->Todos1->trigger();  // saved: nothing asked
  EXPECT_TRUE(ui.questions.empty());
  EXPECT_TRUE(Children().isEmpty());
  ui.openAnswers.push_back(Path("chain.qxp"));
  principal->AbrirProjeto1->trigger();
  EXPECT_TRUE(ui.errors.empty() && ui.reports.empty());
  TJanelaProjeto* aberta = principal->JanelaProjeto();
  ASSERT_NE(aberta, nullptr);
  EXPECT_EQ(aberta->Projeto(), saved);
  EXPECT_FALSE(aberta->Modificado());
  EXPECT_EQ(Captions(), (QStringList{"Projeto", "Imagem Fonte", "Imagem Destino"}));
  EXPECT_EQ(principal->ImagemFonte()->Malha, *saved.keys[0].mesh.nodes);
  EXPECT_EQ(qobject_cast<QSpinBox*>(aberta->Chaves->cellWidget(1, 2))->value(), 60);
  EXPECT_EQ(qobject_cast<QComboBox*>(aberta->Trechos->cellWidget(0, 3))->currentText(), QString("ease-out"));
}

TEST_F(CadeiaTest, TheCloseCommandsAndTheQuestionBeforeChangesAreLost) {
  TJanelaProjeto* janela = ThreeKeys();
  ASSERT_NE(janela, nullptr);
  principal->TodosMenosimagensfontes1->trigger();
  EXPECT_EQ(Captions(), (QStringList{"Imagem Fonte", "Imagem Destino", "Projeto"}));
  EXPECT_TRUE(ui.questions.empty());

  struct Case {
    Answer answer;
    const char* saveAs;  // the save dialog's answer, for Yes
    bool closes;
  } cases[] = {
      {Answer::Cancel, nullptr, false},
      {Answer::Yes, nullptr, false},  // the save dialog cancelled
      {Answer::Yes, "asked.qxp", true},
  };
  for (const Case& c : cases) {
    ui.questions.clear();
    ui.askAnswers.push_back(c.answer);
    if (c.saveAs) ui.saveAnswers.push_back(Path(c.saveAs));
    principal->Todos1->trigger();
    EXPECT_EQ(ui.questions, std::vector<std::string>{kSalvarAlteracoes});
    Children();  // the closed windows freed
    EXPECT_EQ(principal->JanelaProjeto() == nullptr, c.closes);
    // Kept, the chain keeps every window: nothing is closed.
    if (!c.closes) {
      EXPECT_EQ(Captions(), (QStringList{"Imagem Fonte", "Imagem Destino", "Projeto"}));
      EXPECT_FALSE(principal->LerImagemFonte1->isEnabled() || principal->LerImagemDestino1->isEnabled());
      EXPECT_EQ(principal->ImagemFonte()->property("qxChave"), QVariant(janela->IdDaChave(0)));
    }
  }
  EXPECT_EQ(ReadProject(Path("asked.qxp")).keys.size(), 3u);
  EXPECT_TRUE(Children().isEmpty());

  // Given up: No closes without saving.
  janela = ThreeKeys();
  ASSERT_NE(janela, nullptr);
  ui.askAnswers.push_back(Answer::No);
  principal->Todos1->trigger();
  EXPECT_TRUE(Children().isEmpty());
}


// Chains whose pictures the open commands refuse: the message, and nothing opened.
TEST_F(CadeiaTest, AChainOfPicturesTheOpenCommandsRefuseOpensNothing) {
  Picture("a.bmp", 1);
  Picture("b.bmp", 2);
  Picture("wide.bmp", 3, kW + 1, kH);
  Picture("large.bmp", 4, 341, kH);
  struct Case {
    const char* third;
    const char* error;
  } cases[] = {{"wide.bmp", msg::DifferentPictureSizes}, {"large.bmp", kImagemGrandeDemais}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.third);
    ui.errors.clear();
    std::ofstream(Path("bad.qxp")) << R"({"format": "quimerix-project", "version": 1, "keys": [{"picture": "a.bmp"}, {"picture": "b.bmp"}, {"picture": ")"
                                   << c.third << R"("}]})";
    ui.openAnswers.push_back(Path("bad.qxp"));
    principal->AbrirProjeto1->trigger();
    EXPECT_EQ(ui.errors, std::vector<std::string>{c.error});
    EXPECT_TRUE(Children().isEmpty());
    EXPECT_EQ(principal->JanelaProjeto(), nullptr);
  }
}

// The mesh-size spinner resets every key's mesh, the shown ones as one step of their history.
TEST_F(CadeiaTest, TheMeshSizeReachesEveryKey) {
  TJanelaProjeto* janela = ThreeKeys();
  ASSERT_NE(janela, nullptr);
  principal->UpDown1->SetPosition(6);
  principal->UpDown1MouseUp();
  for (const ProjectKey& k : janela->Projeto().keys) EXPECT_EQ(k.mesh.nodes->Colunas, 6);
  EXPECT_EQ(janela->Projeto().meshSize, 6);
  principal->SpeedButton2->click();
  EXPECT_TRUE(ui.errors.empty() && ui.reports.empty());
  EXPECT_EQ(principal->ImagemDestino()->Historico->count(), 1);
  // The key not shown takes the reset into its history: undone when it is shown again.
  janela->Trechos->setCurrentCell(1, 0);
  ASSERT_EQ(principal->ImagemDestino()->Historico->count(), 1);
  principal->ImagemDestino()->Desfazer1->trigger();
  EXPECT_EQ(janela->Projeto().keys[2].mesh.nodes->Colunas, 4);
}

// Quitting with changes asks too; kept, the program stays open.
TEST_F(CadeiaTest, QuittingWithChangesAsksFirst) {
  ASSERT_NE(ThreeKeys(), nullptr);
  ui.askAnswers.push_back(Answer::Cancel);
  EXPECT_FALSE(principal->close());
  EXPECT_EQ(ui.questions, std::vector<std::string>{kSalvarAlteracoes});
  EXPECT_NE(principal->JanelaProjeto(), nullptr);
  ui.askAnswers.push_back(Answer::No);
  EXPECT_TRUE(principal->close());
}


// Warp and Cross act on the chosen segment's two pictures, with the frame count it set.
TEST_F(CadeiaTest, WarpAndCrossTakeTheChosenSegmentsPictures) {
  TJanelaProjeto* janela = ThreeKeys();
  ASSERT_NE(janela, nullptr);
  janela->DefineQuadros(1, 4);
  janela->Trechos->setCurrentCell(1, 0);
  EXPECT_EQ(principal->UpDown2->Position(), 4);
  janela->DefineQuadros(1, 6);  // the spinner follows the chosen segment's count
  EXPECT_EQ(principal->UpDown2->Position(), 6);
  janela->DefineQuadros(0, 9);
  EXPECT_EQ(principal->UpDown2->Position(), 6);
  principal->UpDown2->SetPosition(4);
  principal->SpeedButton1->click();  // Cross
  QList<TResultadoForm*> results;
  for (QMdiSubWindow* w : Children())
    if (auto* r = qobject_cast<TResultadoForm*>(w)) results << r;
  ASSERT_EQ(results.size(), 4);
  EXPECT_EQ(results.front()->windowTitle(), QString::fromUtf8(msg::CrossCaption) + " (1/4)");
  Bitmap b, c;
  b.LoadFromFile(Path("b.bmp"));
  c.LoadFromFile(Path("c.bmp"));
  const Bitmap* first = results.front()->Image1->GetPicture().AsBitmap();
  const Bitmap* last = results.back()->Image1->GetPicture().AsBitmap();
  ASSERT_TRUE(first && last);
  EXPECT_EQ(first->Pixel(7, 5), b.Pixel(7, 5));
  EXPECT_EQ(last->Pixel(7, 5), c.Pixel(7, 5));
  principal->TodosMenosimagensfontes1->trigger();
  principal->SpeedButton3->click();  // Warp
  EXPECT_EQ(ResultCaptions().size(), 8);
  // Morph takes the spinner's count for the chosen segment: 9 + 5 - 1 frames.
  principal->UpDown2->SetPosition(5);
  principal->TodosMenosimagensfontes1->trigger();
  principal->SpeedButton2->click();
  EXPECT_EQ(janela->Projeto().SegmentFrames(1), 5);
  EXPECT_EQ(ResultCaptions().size(), 9 + 5 - 1 + 1);
  EXPECT_TRUE(ui.errors.empty() && ui.reports.empty());
}

// A two-key project opened into the image windows grows its window with its curves and holds.
TEST_F(CadeiaTest, ATwoKeyProjectGrowsItsWindowWithItsTiming) {
  Picture("a.bmp", 1);
  Picture("b.bmp", 2);
  std::ofstream(Path("two.qxp")) << R"({"format": "quimerix-project", "version": 1, "frames": 7,
    "keys": [{"picture": "a.bmp"}, {"picture": "b.bmp", "hold": 35}], "segments": [{"dissolve": "ease-in"}]})";
  ui.openAnswers.push_back(Path("two.qxp"));
  principal->AbrirProjeto1->trigger();
  EXPECT_EQ(principal->JanelaProjeto(), nullptr);
  principal->Projeto1->trigger();
  TJanelaProjeto* janela = principal->JanelaProjeto();
  ASSERT_NE(janela, nullptr);
  EXPECT_EQ(janela->Projeto().keys[1].hold, 35);
  EXPECT_EQ(janela->Projeto().segments[0].dissolve, TimingCurve::EaseIn);
  EXPECT_EQ(janela->Projeto().SegmentFrames(0), 7);
  EXPECT_FALSE(janela->Modificado());
  principal->Projeto1->trigger();  // brought to the front, not made twice
  EXPECT_EQ(Captions().count("Projeto"), 1);
}


// The sample chain (mesh files, holds, curves): opened in the program, its GIF is the
// command line's.
TEST_F(CadeiaTest, TheSampleChainMorphsAsTheCommandLineMorphsIt) {
  const std::string sample = std::string(QX_SOURCE_DIR) + "/samples/face-cat-face.qxp";
  ui.openAnswers.push_back(sample);
  principal->AbrirProjeto1->trigger();
  ASSERT_TRUE(ui.errors.empty() && ui.reports.empty()) << (ui.errors.empty() ? ui.reports[0] : ui.errors[0]);
  ASSERT_NE(principal->JanelaProjeto(), nullptr);
  EXPECT_EQ(principal->JanelaProjeto()->Projeto().keys.size(), 3u);
  principal->SpeedButton2->click();
  TResultadoForm* animacao = Animacao();
  ASSERT_NE(animacao, nullptr);
  ui.saveAnswers.push_back(Path("program.gif"));
  animacao->SalvarcomoGifAnimado1->trigger();
  ASSERT_EQ(Cli({"project", QString::fromStdString(sample), "--no-frames", "--gif", QString::fromStdString(Path("cli.gif"))}),
            0);
  EXPECT_FALSE(Bytes(Path("program.gif")).empty());
  EXPECT_EQ(Bytes(Path("program.gif")), Bytes(Path("cli.gif")));
  EXPECT_TRUE(ui.reports.empty());
}


// The preview shows the Morph of the segment the image windows show, at its curves: at a
// slider position on a frame's weight it is the chain's frame there, and a curve changed in
// the "Projeto" window reaches it at once.
TEST_F(CadeiaTest, ThePreviewFollowsTheCurvesOfTheSegmentShown) {
  TJanelaProjeto* janela = ThreeKeys();
  ASSERT_NE(janela, nullptr);
  janela->Trechos->setCurrentCell(1, 0);  // keys 2 and 3
  Drag(principal->ImagemFonte(), 1, 1, QPoint(14, 12));
  Drag(principal->ImagemDestino(), 2, 2, QPoint(24, 18));
  qobject_cast<QComboBox*>(janela->Trechos->cellWidget(1, 2))->setCurrentIndex(1);  // warp: ease
  qobject_cast<QComboBox*>(janela->Trechos->cellWidget(1, 3))->setCurrentIndex(2);  // dissolve: ease-in
  principal->SpeedButton2->click();
  ASSERT_TRUE(ui.errors.empty() && ui.reports.empty());

  principal->PreVisualizacao1->trigger();
  TPreVisualizacao* previa = principal->PreVisualizacao();
  ASSERT_NE(previa, nullptr);
  auto shown = [&](int percent) {
    previa->Peso->setValue(percent);
    EXPECT_TRUE(QTest::qWaitFor([&] { return previa->Mostrado() == previa->UltimoPedido(); }, 10000));
    const Bitmap* b = previa->Imagem->GetPicture().AsBitmap();
    return b ? *b : Bitmap();
  };
  auto result = [&](int position) {
    for (QMdiSubWindow* w : Children()) {
      auto* r = qobject_cast<TResultadoForm*>(w);
      if (r && r->windowTitle() == QString("Morph (%1/9)").arg(position)) return *r->Image1->GetPicture().AsBitmap();
    }
    ADD_FAILURE() << "no Morph (" << position << "/9)";
    return Bitmap();
  };
  // Frame i of segment 1 (5 frames) is chain position 5 + i, at 25 i %.
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    const Bitmap frame = shown(25 * i);
    EXPECT_GT(frame.Width(), 0);
    EXPECT_TRUE(frame == result(5 + i));
  }
  // Linear again: the plain Morph's frame of the two keys, no longer the curved one.
  const Bitmap curved = shown(25);
  qobject_cast<QComboBox*>(janela->Trechos->cellWidget(1, 2))->setCurrentIndex(0);
  qobject_cast<QComboBox*>(janela->Trechos->cellWidget(1, 3))->setCurrentIndex(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return previa->Mostrado() == previa->UltimoPedido(); }, 10000));
  const Bitmap* linear = previa->Imagem->GetPicture().AsBitmap();
  ASSERT_NE(linear, nullptr);
  qx::Picture plain;
  MorphFrame(*janela->Imagens()[1], *janela->Imagens()[2], *janela->Projeto().keys[1].mesh.nodes,
             *janela->Projeto().keys[2].mesh.nodes, FrameWeight(1, 5), plain);
  EXPECT_TRUE(*linear == *plain.AsBitmap());
  EXPECT_FALSE(*linear == curved);
}


// The window's own edits are undone and redone one step each with the program's keys, a
// spin box's keys being the window's too; the image windows follow, and the meshes keep
// their edits.
TEST_F(CadeiaTest, TheWindowsEditsAreUndoneAndRedoneOneStepEach) {
  TJanelaProjeto* janela = ThreeKeys();
  ASSERT_NE(janela, nullptr);
  auto caixa = [&](QTableWidget* t, int r, int c) { return t->cellWidget(r, c); };
  // Keys reach the window through the focused widget of the active window.
  auto tecla = [&](QWidget* alvo, Qt::Key key, Qt::KeyboardModifiers m) {
    QApplication::processEvents();
    if (alvo) {
      principal->MdiArea()->setActiveSubWindow(janela);
      alvo->setFocus();
    }
    // Else the focus stays where it was: the window's boxes made anew take it.
    QWidget* foco = QApplication::focusWidget();
    ASSERT_TRUE(foco && janela->isAncestorOf(foco));
    QTest::keyClick(foco, key, m);
  };
  struct Case {
    const char* edit;
    std::function<void()> make;
    std::function<QWidget*()> focus;  // where the keys are pressed
  } cases[] = {
      {"hold, typed in two keystrokes",
       [&] {
         auto* s = qobject_cast<QSpinBox*>(caixa(janela->Chaves, 1, 2));
         s->setValue(6);
         s->setValue(60);
       },
       [&] { return caixa(janela->Chaves, 1, 2); }},
      {"frames of the chosen segment", [&] { qobject_cast<QSpinBox*>(caixa(janela->Trechos, 0, 1))->setValue(9); },
       [&] { return caixa(janela->Trechos, 0, 1); }},
      {"warp curve", [&] { qobject_cast<QComboBox*>(caixa(janela->Trechos, 0, 2))->setCurrentIndex(3); },
       [&] { return janela->Trechos; }},
      {"key added",
       [&] {
         janela->Chaves->selectRow(0);
         ui.openAnswers.push_back(Picture("d.bmp", 4));
         janela->Adicionar->click();
       },
       [&] { return janela->Chaves; }},
      {"key removed",
       [&] {
         janela->Chaves->selectRow(0);
         janela->Remover->click();
       },
       [&] { return janela->Chaves; }},
      {"key moved down",
       [&] {
         janela->Chaves->selectRow(0);
         janela->Descer->click();
       },
       [&] { return janela->Chaves; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit);
    const Project antes = janela->Projeto();
    const int passos = janela->Historico->index();
    principal->MdiArea()->setActiveSubWindow(janela);
    c.make();
    // Image windows opened anew for the keys leave the chain's window in front.
    EXPECT_EQ(principal->MdiArea()->activeSubWindow(), janela);
    const Project depois = janela->Projeto();
    ASSERT_NE(depois, antes);
    EXPECT_EQ(janela->Historico->index(), passos + 1);  // one step
    tecla(c.focus(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(janela->Projeto(), antes);
    tecla(nullptr, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(janela->Projeto(), depois);
    tecla(nullptr, Qt::Key_Z, Qt::ControlModifier);
    tecla(nullptr, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(janela->Projeto(), depois);
    // The image windows show the chosen segment's keys, as edited.
    const int k = janela->Segmento();
    EXPECT_EQ(principal->ImagemFonte()->property("qxChave"), QVariant(janela->IdDaChave(k)));
    EXPECT_EQ(principal->ImagemDestino()->property("qxChave"), QVariant(janela->IdDaChave(k + 1)));
    EXPECT_EQ(principal->ImagemFonte()->Malha, *janela->Projeto().keys[std::size_t(k)].mesh.nodes);
    EXPECT_EQ(principal->UpDown2->Position(), janela->Projeto().SegmentFrames(std::size_t(k)));
  }

  // Undoing the window's step leaves a mesh edited since as it is; a key removed comes back
  // with the mesh it had.
  janela->Trechos->setCurrentCell(0, 0);
  const int pausa = janela->Projeto().keys[0].hold;
  janela->DefinePausa(0, 25);
  Drag(principal->ImagemFonte(), 1, 1, QPoint(15, 11));
  const TMalha editada = principal->ImagemFonte()->Malha;
  const int id = principal->ImagemFonte()->property("qxChave").toInt();
  janela->Desfazer1->trigger();
  EXPECT_EQ(janela->Projeto().keys[std::size_t(janela->IndiceDoId(id))].hold, pausa);
  EXPECT_EQ(janela->Projeto().keys[std::size_t(janela->IndiceDoId(id))].mesh.nodes, editada);
  janela->RemoveChave(janela->IndiceDoId(id));
  EXPECT_EQ(janela->IndiceDoId(id), -1);
  janela->Desfazer1->trigger();
  ASSERT_GE(janela->IndiceDoId(id), 0);
  EXPECT_EQ(janela->Projeto().keys[std::size_t(janela->IndiceDoId(id))].mesh.nodes, editada);
  // Back after the mesh size changed, it takes the size as every key did: Morph still runs.
  janela->RemoveChave(janela->IndiceDoId(id));
  principal->UpDown1->SetPosition(6);
  principal->UpDown1MouseUp();
  janela->Desfazer1->trigger();
  ASSERT_GE(janela->IndiceDoId(id), 0);
  for (const ProjectKey& k : janela->Projeto().keys) EXPECT_EQ(k.mesh.nodes->Colunas, 6);
  principal->SpeedButton2->click();
  EXPECT_TRUE(ui.errors.empty() && ui.reports.empty());
}

}  // namespace
}  // namespace qx::test
