// "Exportar vídeo..." of Arquivo: off until a morph has been made, then the most recent
// morph's true-colour frames as MP4, WebM or GIF (its colours, dithering, delay and loops), through its
// dialog; a cancelled export leaves no file.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <set>

#include "../video/VideoTestSupport.h"
#include "AppTestSupport.h"
#include "app/ExportarVideo.h"
#include "app/QtSequenceHost.h"
#include "qt/UpDown.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "gif/GIFQuantizer.h"
#include "results/AnimationChoices.h"
#include "results/AnimationFiles.h"
#include "sequences/MorphUnit.h"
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
  // Answers the dialog opened by the command: the file name, the GIF's colours, OK; with
  // more, also the dithering, the delay and the loop count.
  void AnswerDialog(const std::string& path, int colours, std::function<void(TExportarVideoForm&)> more = {}) {
    QTimer::singleShot(0, [=] {
      auto* form = qobject_cast<TExportarVideoForm*>(QApplication::activeModalWidget());
      ASSERT_NE(form, nullptr);
      form->Arquivo->setText(QString::fromStdString(path));
      form->CoresGif->setCurrentIndex(colours);
      if (more) more(*form);
      form->Botoes->button(QDialogButtonBox::Ok)->click();
    });
  }
};

// A morph of n photograph-like frames of w x h as the sequence host keeps it: the frames and
// the animation the morph makes of them.
std::unique_ptr<MorphGravado> PhotoMorph(int n, int w, int h) {
  auto m = std::make_unique<MorphGravado>();
  m->animacao = std::make_unique<TGIFImage>();
  for (int k = 0; k < n; ++k) {
    auto frame = std::make_shared<const Bitmap>(videotest::Photo(w, h, 7 * k));
    AppendMorphFrame(*m->animacao, *frame, k == 0);
    m->quadros.push_back(frame);
  }
  return m;
}

const std::pair<const char*, TGIFFrameColors> kColours[] = {
    {"cube", fcCube}, {"adaptive", fcAdaptive}, {"gray", fcGray}, {"mono", fcMono}};
const std::pair<const char*, TDitherKind> kDitherers[] = {
    {"none", dkNearest},    {"floyd", dkFloydSteinberg},  {"stucki", dkStucki}, {"sierra", dkSierra},
    {"jajuni", dkJaJuNi},   {"stevearche", dkSteveArche}, {"burkes", dkBurkes}};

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
  EXPECT_TRUE(ExportaMorph(Morph(), Path("two.gif"), fcAdaptive, [&](int done, int total) {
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
    EXPECT_EQ(form.Pontilhado->isEnabled(), c.colours) << c.name;
    EXPECT_EQ(form.Repeticoes->isEnabled(), c.colours) << c.name;
    EXPECT_TRUE(form.Atraso->isEnabled()) << c.name;  // the videos' rate too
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
    EXPECT_FALSE(ExportaMorph(Morph(), Path(name), fcAdaptive, [&](int done, int) { return ++asked, done < 2; }));
    EXPECT_EQ(asked, 3);
  }
  EXPECT_THROW(ExportaMorph(Morph(), Path("c.avi"), fcCube, [](int, int) { return true; }), Exception);
  EXPECT_THROW(ExportaMorph(MorphGravado{}, Path("c.mp4"), fcCube, [](int, int) { return true; }), Exception);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"41x30.bmp", "d.bmp"}));
}

// The dialog's choices: the defaults are the animation's own; new colours take their own
// dithering, any other may follow; delay and loop count at the ends of their ranges; the
// sample is the middle frame as the file will show it.
TEST_F(ExportarVideoTest, TheDialogsChoicesAndItsSample) {
  const std::unique_ptr<MorphGravado> made = PhotoMorph(3, 37, 23);
  const MorphGravado& morph = *made;
  TExportarVideoForm form(nullptr, morph.quadros[1]);
  form.Arquivo->setText("a.gif");
  const AnimationChoices plain = form.Escolhas();
  EXPECT_TRUE(plain.CubeColors());
  EXPECT_EQ(plain.delay, 30);
  EXPECT_EQ(plain.loops, 0);
  EXPECT_EQ(form.Repeticoes->text(), QString::fromUtf8("Para sempre"));
  EXPECT_EQ(form.Pontilhado->count(), 7);
  EXPECT_NE(form.Pontilhado->itemText(dkJaJuNi).indexOf("38"), -1);
  for (const auto& [name, colours] : kColours) {
    form.CoresGif->setCurrentIndex(colours);
    EXPECT_EQ(form.Escolhas().colors, colours) << name;
    EXPECT_EQ(form.Escolhas().dither, DefaultDither(colours)) << name;
    for (const auto& [kindName, kind] : kDitherers) {
      form.Pontilhado->setCurrentIndex(kind);
      ASSERT_EQ(form.Escolhas().dither, kind);
      ASSERT_NE(form.AmostraMostrada(), nullptr);
      EXPECT_TRUE(videotest::RgbBytes(*form.AmostraMostrada()) ==
                  videotest::RgbBytes(*GifFrameColors(*morph.quadros[1], form.Escolhas())))
          << name << " " << kindName;
    }
  }
  // Pixels shown whole: 37 x 23 four times larger; a large frame's middle 340 x 340 as it is.
  EXPECT_EQ(form.Amostra->pixmap().size(), QSize(148, 92));
  {
    TExportarVideoForm large(nullptr, std::make_shared<const Bitmap>(videotest::Photo(400, 300)));
    EXPECT_EQ(large.Amostra->pixmap().size(), QSize(340, 300));
  }
  form.Atraso->setValue(1);
  form.Repeticoes->setValue(65535);
  EXPECT_EQ(form.Escolhas().delay, 1);
  EXPECT_EQ(form.Escolhas().loops, 65535);
  form.Atraso->setValue(0);
  form.Repeticoes->setValue(-1);
  EXPECT_EQ(form.Escolhas().delay, 1);
  EXPECT_EQ(form.Escolhas().loops, 0);
  form.Atraso->setValue(70000);
  EXPECT_EQ(form.Escolhas().delay, 65535);
  // Typing on in the name does not reduce the frame again; a video's sample is the true-colour
  // frame.
  const Bitmap* shown = form.AmostraMostrada();
  form.Arquivo->setText("ab.gif");
  EXPECT_EQ(form.AmostraMostrada(), shown);
  form.Arquivo->setText("a.mp4");
  EXPECT_TRUE(videotest::RgbBytes(*form.AmostraMostrada()) == videotest::RgbBytes(*morph.quadros[1]));
  // Without a sample there is none to show.
  TExportarVideoForm bare;
  EXPECT_EQ(bare.AmostraMostrada(), nullptr);
  EXPECT_FALSE(bare.Amostra->isVisible());
}

// Every lookup with every ditherer reaches its GIF: each frame as Pillow shows it is the
// frame reduced by GifFrameColors, each ditherer's file differs from the others'; the morph's
// own animation is not changed.
TEST_F(ExportarVideoTest, EveryColourAndDithererReachesItsGif) {
  const std::unique_ptr<MorphGravado> made = PhotoMorph(3, 29, 17);
  const MorphGravado& morph = *made;
  saveAnimationGif(*morph.animacao, Path("before.gif"));
  for (const auto& [name, colours] : kColours) {
    std::set<std::string> files;
    for (const auto& [kindName, kind] : kDitherers) {
      const std::string gif = Path((std::string(name) + "-" + kindName + ".gif").c_str());
      const AnimationChoices choices(colours, kind, kFrameDelay, 0);
      ASSERT_TRUE(ExportaMorph(morph, gif, choices, [](int, int) { return true; })) << gif;
      files.insert(cli::ReadBytes(gif));
      const std::vector<std::string> frames = videotest::GifFrames(gif, 3);
      for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(frames[std::size_t(k)] == videotest::RgbBytes(*GifFrameColors(*morph.quadros[std::size_t(k)], choices)))
            << gif << " frame " << k;
      }
    }
    EXPECT_EQ(files.size(), 7u) << name;
  }
  saveAnimationGif(*morph.animacao, Path("after.gif"));
  EXPECT_TRUE(cli::ReadBytes(Path("after.gif")) == cli::ReadBytes(Path("before.gif")));
  // The defaults written out are the animation's own file.
  ASSERT_TRUE(ExportaMorph(morph, Path("plain.gif"), AnimationChoices(fcCube, dkNearest, 30, 0), [](int, int) { return true; }));
  EXPECT_TRUE(cli::ReadBytes(Path("plain.gif")) == cli::ReadBytes(Path("before.gif")));
}

// Through the dialog on the main window: the delay and loop count of the GIF as Pillow reads
// them, a held key keeping its hold; the videos at 100 / delay frames a second (ffprobe);
// "Salvar como Gif Animado..." of the animation window still saves the cube's animation.
TEST_F(ExportarVideoTest, DelayAndLoopThroughTheDialogReadBack) {
  principal->SpeedButton2->click();
  saveAnimationGif(*Morph().animacao, Path("own.gif"));
  AnswerDialog(Path("slow.gif"), fcGray, [](TExportarVideoForm& f) {
    f.Pontilhado->setCurrentIndex(dkSierra);
    f.Atraso->setValue(7);
    f.Repeticoes->setValue(3);
  });
  principal->ExportarVideo1->trigger();
  EXPECT_EQ(cli::Decode({"gif", Path("slow.gif")}), "frames=4 size=41x30 loop=3 durations=70,70,70,70");
  // The way back of the cyclic order at the same delay.
  AnswerDialog(Path("back.gif"), fcAdaptive, [](TExportarVideoForm& f) {
    f.Atraso->setValue(7);
    f.Ciclico->setChecked(true);
  });
  principal->ExportarVideo1->trigger();
  EXPECT_EQ(cli::Decode({"gif", Path("back.gif")}), "frames=6 size=41x30 loop=0 durations=70,70,70,70,70,70");
  AnswerDialog(Path("slow.mp4"), fcCube, [](TExportarVideoForm& f) { f.Atraso->setValue(7); });
  principal->ExportarVideo1->trigger();
  EXPECT_EQ(videotest::Probe(Path("slow.mp4")),
            "codec_name=h264\nwidth=42\nheight=30\npix_fmt=yuv420p\nr_frame_rate=100/7\nnb_read_frames=4\n");
  EXPECT_TRUE(ui.reports.empty());
  EXPECT_EQ(ui.messages.size(), 3u);  // "Arquivo gravado: ..." after each
  // A held frame keeps its hold over the chosen delay; in a video it shows round(hold / delay)
  // more times.
  const std::unique_ptr<MorphGravado> madeHeld = PhotoMorph(3, 20, 10);
  MorphGravado& held = *madeHeld;
  held.animacao->Images()[1]->ControlBlock()->SetDelayTime(kFrameDelay + 40);
  ASSERT_TRUE(ExportaMorph(held, Path("held.gif"), AnimationChoices(fcCube, dkNearest, 20, 1), [](int, int) { return true; }));
  EXPECT_EQ(cli::Decode({"gif", Path("held.gif")}), "frames=3 size=20x10 loop=1 durations=200,600,200");
  ASSERT_TRUE(ExportaMorph(held, Path("held.webm"), AnimationChoices(fcCube, dkNearest, 20, 0), [](int, int) { return true; }));
  EXPECT_EQ(videotest::Probe(Path("held.webm")),
            "codec_name=vp9\nwidth=20\nheight=10\npix_fmt=yuv420p\nr_frame_rate=5/1\nnb_read_frames=5\n");
  // The animation window's own save is the cube's file, as before.
  TResultadoForm* animation = nullptr;
  for (QMdiSubWindow* w : Children())
    if (w->windowTitle() == QString::fromUtf8("Animação")) animation = dynamic_cast<TResultadoForm*>(w);
  ASSERT_NE(animation, nullptr);
  ui.saveAnswers.push_back(Path("again.gif"));
  animation->SalvarcomoGifAnimado1->trigger();
  EXPECT_TRUE(cli::ReadBytes(Path("again.gif")) == cli::ReadBytes(Path("own.gif")));
}

}  // namespace
}  // namespace qx::test
