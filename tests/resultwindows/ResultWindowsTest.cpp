// What the three builders open in the main window: result windows with their captions, sizes
// and places, in the plain order with the plain pictures though the frames are made ahead,
// the gauge, the two kinds of window and their popup menus.
#include <QMenu>
#include <set>

#include "RecordingHost.h"
#include "ResultWindowsSupport.h"
#include "platform/Stream.h"
#include "sequences/MorphUnit.h"

namespace qx::test {
namespace {

// Clicks the builder buttons of a live main window and checks the child windows that appear,
// against tables of literals or against the same sequence run into a RecordingHost. A test that
// builds something calls OpenPictures first, because the builders take their pictures and meshes
// from the two image windows. It then starts a builder and picks up the result windows through
// Results, Result or Animation. Results gives them in the order they were opened, so windows can
// be matched by index. The values in gauges have to start over with a new run, as the tests
// compare them with one run's list.
struct Expected {
  const char* caption;
  int row, index;
};

TEST_F(ResultWindowsTest, EachBuilderOpensItsWindowsInOrderAtThePlacesOfTheParts) {
  OpenPictures();
  const struct {
    const char* name;
    QToolButton* button;
    std::vector<Expected> windows;
  } cases[] = {
      {"Morph", principal->SpeedButton2,
       {{"Morph (1/4)", 1, 0}, {"Morph (2/4)", 1, 1}, {"Morph (3/4)", 1, 2}, {"Morph (4/4)", 1, 3},
        {"Animação", 0, 2}}},
      {"Warp", principal->SpeedButton3,
       {{"Somente Warp; Imagem Fonte (1/4)", 1, 0}, {"Somente Warp; Imagem Destino (1/4)", 2, 0},
        {"Somente Warp; Imagem Fonte (2/4)", 1, 1}, {"Somente Warp; Imagem Destino (2/4)", 2, 1},
        {"Somente Warp; Imagem Fonte (3/4)", 1, 2}, {"Somente Warp; Imagem Destino (3/4)", 2, 2},
        {"Somente Warp; Imagem Fonte (4/4)", 1, 3}, {"Somente Warp; Imagem Destino (4/4)", 2, 3}}},
      {"Cross", principal->SpeedButton1,
       {{"Somente Cross-Dissolve (1/4)", 1, 0}, {"Somente Cross-Dissolve (2/4)", 1, 1},
        {"Somente Cross-Dissolve (3/4)", 1, 2}, {"Somente Cross-Dissolve (4/4)", 1, 3}}},
  };
  for (const auto& c : cases) {
    Run(c.button, 4);
    const std::vector<TResultadoForm*> windows = Results();
    ASSERT_EQ(windows.size(), c.windows.size()) << c.name;
    // Places counted from the area's start (the last window was brought into view).
    principal->MdiArea()->horizontalScrollBar()->setValue(0);
    principal->MdiArea()->verticalScrollBar()->setValue(0);
    for (std::size_t k = 0; k < windows.size(); ++k) {
      TResultadoForm* w = windows[k];
      const Expected& e = c.windows[k];
      EXPECT_EQ(w->windowTitle(), QString::fromUtf8(e.caption)) << c.name << " " << k;
      // The client area is the picture's, widened where the caption needs more room.
      EXPECT_GE(w->ClientWidth(), 40) << e.caption;
      EXPECT_EQ(w->ClientHeight(), 30) << e.caption;
      EXPECT_EQ(w->Image1->GetPicture().Width(), 40) << e.caption;
      EXPECT_EQ(w->Image1->size(), QSize(40, 30)) << e.caption;
      EXPECT_TRUE(w->isVisible()) << e.caption;
      EXPECT_EQ(w->pos(), QPoint(e.index * (w->ClientWidth() + 10), e.row * (w->OuterHeight() + 5))) << e.caption;
    }
    EXPECT_EQ(gauges, (std::vector<int>{25, 50, 75, 100})) << c.name;
    principal->Todos1->trigger();
    EXPECT_TRUE(Results().empty()) << c.name;
    OpenPictures();
  }
}

TEST_F(ResultWindowsTest, FramesMadeAheadGiveThePlainRunsWindowsPicturesAndAnimation) {
  OpenPictures(64, 48);
  const int N = 12;
  Morph(N);
  RecordingHost plain;  // makes each frame just before its window
  // Takes the very pictures and meshes the main window used, so the two runs can differ only in
  // when the frames are made.
  morphSequence(plain, fonte->Imagem->GetPicture(), destino->Imagem->GetPicture(), fonte->Malha,
                destino->Malha, N);

  const std::vector<TResultadoForm*> windows = Results();
  const auto expected = plain.Windows();
  // The extra window is the animation's: the recording host keeps it apart from Windows(), while
  // Results() counts it, last.
  ASSERT_EQ(windows.size(), expected.size() + 1);
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(windows[k]->windowTitle().toStdString(), expected[k]->caption);
    ASSERT_NE(windows[k]->Image1->GetPicture().AsBitmap(), nullptr);
    EXPECT_TRUE(*windows[k]->Image1->GetPicture().AsBitmap() == *expected[k]->picture.AsBitmap())
        << expected[k]->caption;
    // Still windows own no animation; the loop stops before the last window, which does.
    EXPECT_EQ(windows[k]->Animacao, nullptr);
  }
  EXPECT_EQ(gauges, plain.Gauges());

  ASSERT_TRUE(Animation() && Animation()->Animacao && plain.animation);
  // Comparing the saved bytes covers frames, colour tables and extensions in one step.
  MemoryStream shown, made;
  Animation()->Animacao->SaveToStream(shown);
  plain.animation->SaveToStream(made);
  EXPECT_TRUE(shown.Data() == made.Data());
}

// Counts the paint events of the result windows' pictures.
class PaintCounter : public QObject {
 public:
  // Watches without interfering: both paths return false, so the event still reaches its widget
  // and the painting goes on as usual.
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::Paint || !qobject_cast<ImageControl*>(object)) return false;
    // The picture may sit several levels below its form, so the whole parent chain is searched. A
    // picture outside a result window, such as the source's, finds no such form and is not
    // counted.
    for (QObject* p = object->parent(); p; p = p->parent())
      if (qobject_cast<TResultadoForm*>(p)) painted.insert(object);
    return false;
  }
  // A set, so a picture painted several times counts once. The pointers serve as identities and
  // are not dereferenced.
  std::set<QObject*> painted;
};

TEST_F(ResultWindowsTest, EveryWindowIsPaintedWhileTheBuildGoesOn) {
  OpenPictures();
  PaintCounter counter;
  qApp->installEventFilter(&counter);
  // At each step of the gauge, the windows of the steps before are on the screen.
  std::vector<std::size_t> paintedAtGauge;
  QObject::connect(principal->Gauge1, &QProgressBar::valueChanged,
                   [&](int) { paintedAtGauge.push_back(counter.painted.size()); });
  principal->UpDown2->SetPosition(6);
  // The build runs inside this call, so the filter and the gauge connection must be in place
  // before it.
  principal->SpeedButton2->click();
  qApp->removeEventFilter(&counter);
  // valueChanged fires on a real change, so six signals also mean that the six positions (17, 33,
  // 50, 67, 83, 100) all differ.
  ASSERT_EQ(paintedAtGauge.size(), 6u);
  // At step k the window of that step is already open but may not be painted yet, so at least k
  // pictures are required, not k + 1.
  for (std::size_t k = 0; k < paintedAtGauge.size(); ++k)
    EXPECT_GE(paintedAtGauge[k], k) << "gauge step " << k;
  EXPECT_EQ(counter.painted.size(), 6u);  // the animation window's too, at the end
}

TEST_F(ResultWindowsTest, StillWindowsOfferTheSaveAndTheAnimationWindowItsThreeCommands) {
  OpenPictures();
  Morph(4);
  TResultadoForm* still = Result("Morph (2/4)");
  TResultadoForm* animation = Animation();
  ASSERT_TRUE(still && animation);

  EXPECT_EQ(still->Image1->PopupMenu(), still->PopupMenuImagem);
  EXPECT_EQ(Items(still->PopupMenuImagem), QStringList({"Salvar Imagem..."}));
  EXPECT_EQ(animation->Image1->PopupMenu(), animation->PopupMenuAnimacao);
  EXPECT_EQ(Items(animation->PopupMenuAnimacao),
            QStringList({"Salvar como Gif Animado...", "Salvar como AVI...", "Animação cíclica"}));

  // The still window holds a bitmap; the animation window keeps the animation and shows a
  // copy of its own.
  EXPECT_EQ(still->Animacao, nullptr);
  ASSERT_NE(animation->Animacao, nullptr);
  EXPECT_EQ(animation->Animacao->FrameList().Count(), 4);
  auto* shown = dynamic_cast<TGIFImage*>(animation->Image1->GetPicture().Graphic());
  ASSERT_NE(shown, nullptr);
  EXPECT_NE(shown, animation->Animacao.get());
  EXPECT_EQ(shown->FrameList().Count(), 4);
  EXPECT_GE(animation->ClientWidth(), 40);  // the caption may widen it
  EXPECT_EQ(animation->ClientHeight(), 30);

  // The right button opens the window's own menu at the pointer.
  for (TResultadoForm* w : {still, animation}) {
    QTest::mouseClick(w->Image1, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_TRUE(w->Image1->PopupMenu()->isVisible()) << w->windowTitle().toStdString();
    w->Image1->PopupMenu()->close();
  }
}

TEST_F(ResultWindowsTest, ANewResultWindowHasTheDesignedLook) {
  TResultadoForm w(principal->MdiArea());
  EXPECT_EQ(w.windowTitle(), "Resultado");
  EXPECT_EQ(w.ClientWidth(), 107);
  EXPECT_EQ(w.ClientHeight(), 120);
  EXPECT_EQ(w.Image1->PopupMenu(), w.PopupMenuImagem);
  EXPECT_EQ(w.Animacao, nullptr);
  EXPECT_EQ(w.SaveDialogBMP.filter, "BMP File (*.bmp)|*.bmp");
  EXPECT_EQ(w.SaveDialogBMP.defaultExt, "bmp");
  EXPECT_EQ(w.SaveDialogGIF.filter, "GIF Animado (*.gif)|*.gif");
  EXPECT_EQ(w.SaveDialogGIF.defaultExt, "gif");
  EXPECT_EQ(w.SaveDialogAVI.filter, "Vídeo AVI (*.avi)|*.avi");
  EXPECT_EQ(w.SaveDialogAVI.defaultExt, "avi");
  EXPECT_TRUE(w.testAttribute(Qt::WA_DeleteOnClose));
  w.setAttribute(Qt::WA_DeleteOnClose, false);  // this one lives on the stack

  // A window that nobody has connected reports its failures itself.
  w.Image1->SetGraphic(std::make_unique<Bitmap>(2, 2));
  ui.saveAnswers.push_back(Path("no/such/folder/f.bmp"));
  w.SalvarImagem1->trigger();
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(ui.reports[0].rfind("Cannot create file " + Path("no/such/folder/f.bmp"), 0), 0u) << ui.reports[0];
}

}  // namespace
}  // namespace qx::test
