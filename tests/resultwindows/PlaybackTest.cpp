// The animation window plays its frames from the event loop and stops when it closes.
#include <QByteArray>
#include <QElapsedTimer>
#include <QSet>
#include <QTest>

#include "ResultWindowsSupport.h"

namespace qx::test {
namespace {

// Distinct pictures the window showed while the event loop ran for up to timeoutMs,
// stopping early once `enough` have been seen.
QSet<size_t> ShownFrames(ImageControl& image, int enough, int timeoutMs) {
  QSet<size_t> seen;
  QElapsedTimer clock;
  clock.start();
  while (seen.size() < enough && clock.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    image.repaint();
    const QImage shown = image.ShownImage();
    seen.insert(qHash(QByteArray(reinterpret_cast<const char*>(shown.constBits()), shown.sizeInBytes())));
  }
  return seen;
}

TEST_F(ResultWindowsTest, TheAnimationWindowPlaysItsFramesAndStopsWhenClosed) {
  OpenPictures();
  Morph(4);
  TResultadoForm* animacao = Animation();
  ASSERT_NE(animacao, nullptr);
  // Four frames 0.30 s apart: three distinct pictures within a few seconds.
  EXPECT_GE(ShownFrames(*animacao->Image1, 3, 10000).size(), 3);

  // Closing frees the window and its animation, whose painter ends with it.
  animacao->close();
  EXPECT_EQ(Animation(), nullptr);
  QTest::qWait(50);
  EXPECT_TRUE(ui.reports.empty());
}

TEST_F(ResultWindowsTest, TheCyclicCommandsFreshCopyPlaysInPlaceOfTheOld) {
  OpenPictures();
  Morph(4);
  TResultadoForm* animacao = Animation();
  ASSERT_NE(animacao, nullptr);
  ShownFrames(*animacao->Image1, 2, 5000);
  animacao->Idf1Click();
  EXPECT_GE(ShownFrames(*animacao->Image1, 3, 10000).size(), 3);
  principal->Todos1->trigger();
  EXPECT_TRUE(Results().empty());
  EXPECT_TRUE(ui.reports.empty());
}

TEST_F(ResultWindowsTest, ManyAnimationWindowsOpenedAndClosedLeaveNothingRunning) {
  OpenPictures(12, 10);
  for (int i = 0; i < 20; ++i) {
    Morph(4);
    ShownFrames(*Animation()->Image1, 1, 1000);
    principal->TodosMenosimagensfontes1->trigger();
    ASSERT_TRUE(Results().empty());
  }
  EXPECT_TRUE(ui.reports.empty());
}

}  // namespace
}  // namespace qx::test
