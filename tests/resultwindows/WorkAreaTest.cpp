// The work area around the result windows: windows placed past its visible part are reached
// with its scroll bars, Ctrl+Tab and Ctrl+Shift+Tab go round the child windows, and the close
// commands free the result windows with what they hold.
#include <QPointer>
#include <QScrollBar>

#include "ResultWindowsSupport.h"

namespace qx::test {
namespace {

TEST_F(ResultWindowsTest, WindowsPastTheVisiblePartAreReachedWithTheScrollBars) {
  OpenPictures(100, 80);
  Morph(30);
  QMdiArea* area = principal->MdiArea();
  const QRect visible = area->viewport()->rect();
  TResultadoForm* last = Result("Morph (30/30)");
  ASSERT_NE(last, nullptr);
  EXPECT_FALSE(visible.contains(last->geometry()));
  QScrollBar* bar = area->horizontalScrollBar();
  EXPECT_TRUE(bar->isVisible());
  bar->setValue(bar->maximum());
  QCoreApplication::processEvents();
  EXPECT_TRUE(visible.contains(last->geometry())) << last->geometry().x() << " in " << visible.width();
  // Back at the start the first window is where the builder put it.
  bar->setValue(0);
  QCoreApplication::processEvents();
  EXPECT_EQ(Result("Morph (1/30)")->pos(), QPoint(0, Result("Morph (1/30)")->OuterHeight() + 5));
}

TEST_F(ResultWindowsTest, CtrlTabAndCtrlShiftTabGoRoundTheChildWindows) {
  OpenPictures();
  Morph(4);
  QMdiArea* area = principal->MdiArea();
  const QList<QMdiSubWindow*> made = area->subWindowList(QMdiArea::CreationOrder);
  ASSERT_EQ(made.size(), 7);
  area->setActiveSubWindow(made[0]);
  // Each press, Ctrl pressed and released around it as a user types it, is one step.
  auto press = [&](bool back) {
    QWidget* target = area->activeSubWindow();
    QTest::keyPress(target, Qt::Key_Control, Qt::ControlModifier);
    if (back) {
      QTest::keyClick(target, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    } else {
      QTest::keyClick(target, Qt::Key_Tab, Qt::ControlModifier);
    }
    QTest::keyRelease(target, Qt::Key_Control, Qt::NoModifier);
    return area->activeSubWindow();
  };
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(press(false), made[i % 7]) << "forward " << i;
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(press(true), made[(7 - i) % 7]) << "back " << i;
}

TEST_F(ResultWindowsTest, TheCloseCommandsFreeTheResultWindows) {
  const struct {
    const char* name;
    QAction* TPrincipal::*command;
    int left;  // windows left: the two image windows or none
  } cases[] = {
      {"all but the pictures", &TPrincipal::TodosMenosimagensfontes1, 2},
      {"all", &TPrincipal::Todos1, 0},
  };
  for (const auto& c : cases) {
    OpenPictures();
    Morph(4);
    std::vector<QPointer<TResultadoForm>> windows;
    for (TResultadoForm* w : Results()) windows.emplace_back(w);
    ASSERT_EQ(windows.size(), 5u);
    (principal.get()->*c.command)->trigger();
    EXPECT_EQ(principal->Gauge1->value(), 0) << c.name;
    FlushDeletes();
    for (const auto& w : windows) EXPECT_TRUE(w.isNull()) << c.name;
    EXPECT_EQ(principal->MdiArea()->subWindowList().size(), c.left) << c.name;
    if (c.left == 2) principal->Todos1->trigger();
  }
}

TEST_F(ResultWindowsTest, ClosingOneResultWindowFreesItAlone) {
  OpenPictures();
  Morph(4);
  QPointer<TResultadoForm> animation = Animation();
  QPointer<TResultadoForm> still = Result("Morph (2/4)");
  ASSERT_TRUE(animation && still);
  // The animation goes with its window, also after the cyclic command and with a frame
  // that stands in the list twice (destroyed once).
  animation->Idf1->trigger();
  TGIFImage& kept = *animation->Animacao;
  kept.AddFrame(kept.Images()[1]);
  ASSERT_EQ(kept.FrameList().Count(), 7);
  animation->close();
  FlushDeletes();
  EXPECT_TRUE(animation.isNull());
  EXPECT_FALSE(still.isNull());
  EXPECT_EQ(Results().size(), 4u);
}

}  // namespace
}  // namespace qx::test
