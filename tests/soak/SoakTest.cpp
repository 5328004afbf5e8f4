// A long day of use in one process: morphs of N = 30 opened and closed, cyclic commands, GIF
// and AVI saves, and mesh drags. The process's resident memory and thread count after the
// rounds stay within 10 % of those after the first round (which loads fonts, caches and the
// savers' workers once). QX_SOAK_ROUNDS sets the rounds (default 100, 10 drags each).
#include <QMdiArea>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ResultWindowsSupport.h"

namespace qx::test {
namespace {

struct Usage {
  long rssKb = 0;
  long threads = 0;
};

// VmRSS and Threads of /proc/self/status.
Usage Now() {
  Usage u;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "VmRSS:") fields >> u.rssKb;
    if (key == "Threads:") fields >> u.threads;
  }
  return u;
}

int Rounds() {
  const char* n = std::getenv("QX_SOAK_ROUNDS");
  return n ? std::max(1, std::atoi(n)) : 100;
}

class SoakTest : public ResultWindowsTest {
 protected:
  void Save(QAction* item, const std::string& name) {
    ui.saveAnswers.push_back(name);
    item->trigger();
    ASSERT_TRUE(ui.reports.empty()) << ui.reports[0];
  }
  // Drags a node of the source mesh by (3, 2) and, next time, back.
  void Drag(int k) {
    ImageControl* overlay = fonte->MalhaImagem;
    const TPoint node = fonte->Malha.Pontos[1][1];
    const QPoint from(node.X, node.Y), to = from + (k % 2 ? QPoint(-3, -2) : QPoint(3, 2));
    QTest::mousePress(overlay, Qt::LeftButton, {}, from);
    QTest::mouseMove(overlay, (from + to) / 2);
    QTest::mouseMove(overlay, to);
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, to);
    ASSERT_EQ(fonte->Malha.Pontos[1][1].X, to.x());
    ASSERT_EQ(fonte->Malha.Pontos[1][1].Y, to.y());
  }
  void Round(int drags) {
    Morph(30);
    TResultadoForm* animation = Animation();
    ASSERT_NE(animation, nullptr);
    animation->Idf1->trigger();  // the cyclic command
    ASSERT_TRUE(ui.reports.empty()) << ui.reports[0];
    Save(animation->SalvarcomoGifAnimado1, Path("soak.gif"));
    Save(animation->SalvarcomoAVI1, Path("soak.avi"));
    for (TResultadoForm* r : Results()) r->close();
    FlushDeletes();
    ASSERT_TRUE(Results().empty());
    for (int k = 0; k < drags; ++k) {
      Drag(k);
      if (HasFatalFailure()) return;
    }
  }
};

TEST_F(SoakTest, MemoryAndThreadsStaySteady) {
  constexpr int kDrags = 10;
  const int rounds = Rounds();
  OpenPictures(160, 120);
  Round(kDrags);
  const Usage start = Now();
  for (int i = 1; i < rounds; ++i) {
    Round(kDrags);
    if (HasFatalFailure()) return;
  }
  const Usage end = Now();
  std::printf("soak: %d morphs of 30 frames, %d cyclic commands, %d GIF and %d AVI saves, %d drags\n",
              rounds, rounds, rounds, rounds, rounds * kDrags);
  std::printf("soak: resident memory %ld kB -> %ld kB (%+.1f %%), threads %ld -> %ld\n", start.rssKb,
              end.rssKb, 100.0 * double(end.rssKb - start.rssKb) / double(start.rssKb), start.threads,
              end.threads);
  EXPECT_LE(end.rssKb, start.rssKb + start.rssKb / 10);
  EXPECT_LE(end.threads, start.threads + start.threads / 10);
}

}  // namespace
}  // namespace qx::test
