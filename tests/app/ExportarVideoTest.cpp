// "Exportar vídeo..." of Arquivo: off until a morph has been made, then the most recent
// morph's true-colour frames as MP4, WebM or GIF (cube or adaptive colours), through its
// dialog; a cancelled export leaves no file.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "../video/VideoTestSupport.h"
#include "AppTestSupport.h"
#include "app/ExportarVideo.h"
#include "app/QtSequenceHost.h"
#include "qt/UpDown.h"
#include "gif/GIFImage.h"
#include "gif/GIFQuantizer.h"
#include "results/AnimationFiles.h"
#include "results/window/ResultadoUnit.h"

namespace qx::test {
namespace {

class ExportarVideoTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(OpenFonte(Bmp(41, 30)) && OpenDestino(Bmp(41, 30, "d.bmp")));
    principal->UpDown2->SetPosition(4);
  }
  const MorphGravado& Morph() { return static_cast<QtSequenceHost&>(principal->Host()).UltimoMorph(); }
  // Answers the dialog opened by the command: the file name, the GIF's colours, OK.
  void AnswerDialog(const std::string& path, int colours) {
    QTimer::singleShot(0, [=] {
      auto* form = qobject_cast<TExportarVideoForm*>(QApplication::activeModalWidget());
      ASSERT_NE(form, nullptr);
      form->Arquivo->setText(QString::fromStdString(path));
      form->CoresGif->setCurrentIndex(colours);
      form->Botoes->button(QDialogButtonBox::Ok)->click();
    });
  }
};

TEST_F(ExportarVideoTest, StandsAfterTheOpenCommandsAndWaitsForAMorph) {
  const QList<QAction*> items = principal->Arquivo1->actions();
  ASSERT_GE(items.size(), 3);
  EXPECT_EQ(items[2], principal->ExportarVideo1);
  EXPECT_EQ(principal->ExportarVideo1->text(), QString::fromUtf8("Exportar &vídeo..."));
  EXPECT_FALSE(principal->ExportarVideo1->isEnabled());
  principal->SpeedButton3->click();  // a warp makes no morph
  EXPECT_FALSE(principal->ExportarVideo1->isEnabled());
  principal->SpeedButton2->click();
  EXPECT_TRUE(principal->ExportarVideo1->isEnabled());
  EXPECT_EQ(Morph().quadros.size(), 4u);
  // A later warp or cross leaves the morph to export as it was.
  principal->SpeedButton1->click();
  EXPECT_EQ(Morph().quadros.size(), 4u);
  EXPECT_EQ(Morph().animacao->Images().Count(), 4);
}

TEST_F(ExportarVideoTest, TheAnimationWindowKeepsItsThreeItems) {
  principal->SpeedButton2->click();
  TResultadoForm* animation = nullptr;
  for (QMdiSubWindow* w : Children())
    if (w->windowTitle() == QString::fromUtf8("Animação")) animation = dynamic_cast<TResultadoForm*>(w);
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(animation->PopupMenuAnimacao->actions().size(), 3);
}

TEST_F(ExportarVideoTest, ExportsTheMorphThroughTheDialog) {
  principal->SpeedButton2->click();
  struct Case {
    const char* name;
    int colours;
    const char* probe;
  } cases[] = {{"m.mp4", 0, "codec_name=h264\nwidth=42\nheight=30\npix_fmt=yuv420p\nr_frame_rate=10/3\nnb_read_frames=4\n"},
               {"m.webm", 0, "codec_name=vp9\nwidth=41\nheight=30\npix_fmt=yuv420p\nr_frame_rate=10/3\nnb_read_frames=4\n"}};
  for (const Case& c : cases) {
    AnswerDialog(Path(c.name), c.colours);
    principal->ExportarVideo1->trigger();
    EXPECT_EQ(videotest::Probe(Path(c.name)), c.probe);
  }
  // GIF: the cube gives the animation's own file; adaptive colours another of four frames.
  AnswerDialog(Path("cube.gif"), 0);
  principal->ExportarVideo1->trigger();
  saveAnimationGif(*Morph().animacao, Path("plain.gif"));
  EXPECT_TRUE(cli::ReadBytes(Path("cube.gif")) == cli::ReadBytes(Path("plain.gif")));
  AnswerDialog(Path("adaptive.gif"), 1);
  principal->ExportarVideo1->trigger();
  const std::string text = videotest::Shell("giftext " + videotest::Quote(Path("adaptive.gif"))).out;
  EXPECT_NE(text.find("Image #4"), std::string::npos) << text;
  EXPECT_EQ(text.find("Image #5"), std::string::npos) << text;
  EXPECT_FALSE(cli::ReadBytes(Path("adaptive.gif")) == cli::ReadBytes(Path("plain.gif")));
  EXPECT_TRUE(ui.reports.empty());
}

// The adaptive GIF is reduced on two threads: its bytes are those of the frames recoloured one
// after another, and progress still counts every frame in order.
TEST_F(ExportarVideoTest, AdaptiveGifEqualsTheFramesRecolouredInTurn) {
  principal->UpDown2->SetPosition(7);
  principal->SpeedButton2->click();
  std::unique_ptr<TGIFImage> serial = copyAnimation(*Morph().animacao);
  for (int i = 0; i < serial->Images().Count(); ++i) RecolorFrame(*serial->Images()[i], *Morph().quadros[std::size_t(i)]);
  saveAnimationGif(*serial, Path("serial.gif"));
  std::vector<int> told;
  EXPECT_TRUE(ExportaMorph(Morph(), Path("two.gif"), true, [&](int done, int total) {
    EXPECT_EQ(total, 7);
    told.push_back(done);
    return true;
  }));
  EXPECT_EQ(told, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  const std::string bytes = cli::ReadBytes(Path("two.gif"));
  ASSERT_GT(bytes.size(), 13u);
  EXPECT_TRUE(bytes == cli::ReadBytes(Path("serial.gif")));
}

TEST_F(ExportarVideoTest, TheDialogTakesOnlyKnownExtensionsAndOffersColoursForGif) {
  TExportarVideoForm form;
  struct Case {
    const char* name;
    bool ok, colours;
  } cases[] = {{"", false, false}, {"a.avi", false, false}, {"a.mp4", true, false},
               {"a.WEBM", true, false}, {"a.gif", true, true}};
  for (const Case& c : cases) {
    form.Arquivo->setText(c.name);
    EXPECT_EQ(form.Botoes->button(QDialogButtonBox::Ok)->isEnabled(), c.ok) << c.name;
    EXPECT_EQ(form.CoresGif->isEnabled(), c.colours) << c.name;
  }
  // "Procurar..." asks for a save name with the three kinds.
  ui.saveAnswers.push_back(Path("chosen.webm"));
  form.Procurar->click();
  EXPECT_EQ(form.Caminho(), Path("chosen.webm"));
  ASSERT_EQ(ui.saveRequests.size(), 1u);
  EXPECT_EQ(ui.saveRequests[0].filter, kExportarVideoFilter);
}

TEST_F(ExportarVideoTest, ACancelledOrFailedExportLeavesNoFile) {
  principal->SpeedButton2->click();
  for (const char* name : {"c.mp4", "c.gif"}) {
    int asked = 0;
    EXPECT_FALSE(ExportaMorph(Morph(), Path(name), true, [&](int done, int) { return ++asked, done < 2; }));
    EXPECT_EQ(asked, 3);
  }
  EXPECT_THROW(ExportaMorph(Morph(), Path("c.avi"), false, [](int, int) { return true; }), Exception);
  EXPECT_THROW(ExportaMorph(MorphGravado{}, Path("c.mp4"), false, [](int, int) { return true; }), Exception);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"41x30.bmp", "d.bmp"}));
}

}  // namespace
}  // namespace qx::test
