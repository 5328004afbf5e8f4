// The work area around the result windows: windows placed past its visible part are reached
// with its scroll bars and the Janela menu, Ctrl+Tab and Ctrl+Shift+Tab go round the child
// windows, activating a window brings it into view, and the close commands free the result
// windows with what they hold.
#include <QMenuBar>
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


// The view shows all of a window that fits.
bool InView(QMdiArea* area, QMdiSubWindow* w) { return area->viewport()->rect().contains(w->geometry()); }

// The menu's items, separators left out, one string to compare.
std::string MenuTexts(QMenu* menu) {
  QStringList texts;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) texts << a->text();
  return texts.join(" | ").toStdString();
}

std::string Joined(const QStringList& texts) { return texts.join(" | ").toStdString(); }

// The caption of the cross-dissolve's window i of n.
QString Cross(int i, int n) { return QString("Somente Cross-Dissolve (%1/%2)").arg(i).arg(n); }

TEST_F(ResultWindowsTest, TheJanelaMenuArrangesStepsAndListsTheWindowsTheActiveOneChecked) {
  QStringList top;
  for (QAction* a : principal->menuBar()->actions()) top << a->text();
  EXPECT_EQ(top, QStringList({"&Arquivo", "Ferramentas", "&Janela", "&Sobre"}));
  QMenu* menu = principal->Janela1;
  emit menu->aboutToShow();
  EXPECT_EQ(MenuTexts(menu), Joined({"&Lado a lado", "&Cascata", QString::fromUtf8("Pró&xima"), "A&nterior"}));
  // One binding each: the window's keys are the menu's own actions.
  EXPECT_EQ(principal->Proxima1->shortcuts(), QList<QKeySequence>({QKeySequence(Qt::CTRL | Qt::Key_Tab)}));
  EXPECT_EQ(principal->Anterior1->shortcuts(), QList<QKeySequence>({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)}));
  EXPECT_TRUE(principal->actions().contains(principal->Proxima1));
  EXPECT_TRUE(principal->actions().contains(principal->Anterior1));

  OpenPictures(100, 80);
  Run(principal->SpeedButton1, 12);  // Cross: 12 windows in a row
  emit menu->aboutToShow();
  QStringList expected{"&Lado a lado", "&Cascata", QString::fromUtf8("Pró&xima"), "A&nterior", "&1 Imagem Fonte", "&2 Imagem Destino"};
  for (int i = 1; i <= 12; ++i) expected << QString(i + 2 <= 9 ? "&%1 %2" : "%1 %2").arg(i + 2).arg(Cross(i, 12));
  EXPECT_EQ(MenuTexts(menu), Joined(expected));
  // The sequence's last window is the active one, and the only one checked.
  QStringList checked;
  for (QAction* a : menu->actions())
    if (a->isChecked()) checked << a->text();
  EXPECT_EQ(Joined(checked), Joined({"14 " + Cross(12, 12)}));
  QMdiArea* area = principal->MdiArea();
  EXPECT_EQ(area->activeSubWindow(), Result(Cross(12, 12)));
  EXPECT_TRUE(InView(area, Result(Cross(12, 12))));

  // Every window reached from the menu is active and in view.
  for (int i = 1; i <= 12; ++i) {
    emit menu->aboutToShow();
    QAction* entry = nullptr;
    for (QAction* a : menu->actions())
      if (a->text().endsWith(Cross(i, 12))) entry = a;
    ASSERT_NE(entry, nullptr) << i;
    entry->trigger();
    TResultadoForm* w = Result(Cross(i, 12));
    EXPECT_EQ(area->activeSubWindow(), w) << i;
    EXPECT_TRUE(InView(area, w)) << i;
  }
}

TEST_F(ResultWindowsTest, CtrlTabAndAClickScrollTheAreaToTheWindow) {
  OpenPictures(100, 80);
  Morph(30);
  QMdiArea* area = principal->MdiArea();
  EXPECT_EQ(area->activeSubWindow(), Animation());
  EXPECT_TRUE(InView(area, Animation()));
  // Forward from the animation window: round to the source, at the area's start.
  principal->Proxima1->trigger();
  EXPECT_EQ(area->activeSubWindow(), fonte);
  EXPECT_TRUE(InView(area, fonte));
  principal->Anterior1->trigger();
  EXPECT_EQ(area->activeSubWindow(), Animation());
  EXPECT_TRUE(InView(area, Animation()));
  // A click on a window's caption scrolls what is left of it into view.
  area->horizontalScrollBar()->setValue(0);
  TResultadoForm* last = Result("Morph (30/30)");
  ASSERT_FALSE(InView(area, last));
  area->setActiveSubWindow(last);
  EXPECT_TRUE(InView(area, last));
}

TEST_F(ResultWindowsTest, AWindowJustOpenedOrAlreadyActiveIsBroughtIntoView) {
  OpenPictures(100, 80);
  Morph(30);
  QMdiArea* area = principal->MdiArea();
  ui.openAnswers.push_back(PictureFile("warp.bmp", 300, 200, PixelFormat::pf24bit, 5));
  principal->Abrir1->trigger();
  QMdiSubWindow* warp = area->activeSubWindow();
  ASSERT_NE(warp, nullptr);
  EXPECT_EQ(warp->windowTitle(), "Image Warping");
  EXPECT_TRUE(InView(area, warp));
  // The Janela menu's entry of the active window scrolls to it too.
  area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
  area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
  ASSERT_FALSE(InView(area, warp));
  emit principal->Janela1->aboutToShow();
  for (QAction* a : principal->Janela1->actions())
    if (a->isChecked()) a->trigger();
  EXPECT_EQ(area->activeSubWindow(), warp);
  EXPECT_TRUE(InView(area, warp));
}

TEST_F(ResultWindowsTest, NewWindowsStandAtTheirPlacesWhereverTheAreaIsScrolled) {
  OpenPictures(100, 80);
  Morph(30);
  QMdiArea* area = principal->MdiArea();
  QScrollBar* h = area->horizontalScrollBar();
  h->setValue(h->maximum());
  ASSERT_GT(h->value(), 0);
  Run(principal->SpeedButton1, 6);  // Cross, over the morph's row
  h->setValue(h->minimum());
  area->verticalScrollBar()->setValue(area->verticalScrollBar()->minimum());
  for (int i = 1; i <= 6; ++i) {
    TResultadoForm* w = Result(Cross(i, 6));
    ASSERT_NE(w, nullptr) << i;
    EXPECT_EQ(w->pos(), QPoint((i - 1) * (w->ClientWidth() + 10), w->OuterHeight() + 5)) << i;
  }
  // The morph's windows stay in their row.
  TResultadoForm* second = Result("Morph (2/30)");
  EXPECT_EQ(second->pos(), QPoint(second->ClientWidth() + 10, second->OuterHeight() + 5));
}

TEST_F(ResultWindowsTest, AreaScrollStepsAreAPictureAndTheVisibleWidth) {
  OpenPictures(160, 120);  // wide enough for every caption
  Morph(30);
  QMdiArea* area = principal->MdiArea();
  for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
    const bool horizontal = bar->orientation() == Qt::Horizontal;
    const int visible = horizontal ? area->viewport()->width() : area->viewport()->height();
    EXPECT_EQ(bar->pageStep(), visible) << horizontal;
    EXPECT_EQ(bar->singleStep(), horizontal ? 160 : 120) << horizontal;
  }
  // An arrow click moves by one picture.
  QScrollBar* h = area->horizontalScrollBar();
  h->setValue(0);
  h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(h->value(), 160);
  h->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(h->value(), std::min(h->maximum(), 160 + area->viewport()->width()));
}

TEST_F(ResultWindowsTest, ArrangingPlacesTheWindowsAndKeepsTheirSizes) {
  OpenPictures(100, 80);
  Morph(12);
  QMdiArea* area = principal->MdiArea();
  std::vector<std::pair<QMdiSubWindow*, QSize>> before;
  for (QMdiSubWindow* w : area->subWindowList(QMdiArea::CreationOrder)) before.emplace_back(w, w->size());
  for (QAction* arrange : {principal->LadoALado1, principal->Cascata1}) {
    arrange->trigger();
    QCoreApplication::processEvents();
    for (auto& [w, size] : before) EXPECT_EQ(w->size(), size) << arrange->text().toStdString();
  }
  // Side by side: rows within the visible width, no window over another.
  principal->LadoALado1->trigger();
  const int width = area->viewport()->width();
  for (std::size_t i = 0; i < before.size(); ++i) {
    const QRect a = before[i].first->geometry();
    EXPECT_LE(a.right(), width + area->horizontalScrollBar()->value()) << i;
    for (std::size_t j = i + 1; j < before.size(); ++j) EXPECT_FALSE(a.intersects(before[j].first->geometry())) << i << " " << j;
  }
  // Cascade: each window a caption bar below and right of the one before.
  area->setActiveSubWindow(before.back().first);
  principal->Cascata1->trigger();
  area->verticalScrollBar()->setValue(0);
  area->horizontalScrollBar()->setValue(0);
  for (std::size_t i = 1; i < before.size(); ++i) {
    const QPoint step = before[i].first->pos() - before[i - 1].first->pos();
    EXPECT_EQ(step.x(), step.y()) << i;
    EXPECT_GT(step.x(), 0) << i;
  }
}

}  // namespace
}  // namespace qx::test
