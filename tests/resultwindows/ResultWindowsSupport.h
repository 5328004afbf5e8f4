#pragma once
// A main window with a source and a destination picture open (meshes with a node moved in
// each) and the result windows that the builders open in it.
#include <QMdiArea>
#include <QScrollBar>
#include <QMenu>
#include <QProgressBar>
#include <QToolButton>
#include <vector>

#include "AppTestSupport.h"
#include "qt/ImageControl.h"
#include "qt/UpDown.h"
#include "gif/GIFImage.h"
#include "results/window/ResultadoUnit.h"

namespace qx::test {

class ResultWindowsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    QObject::connect(principal->Gauge1, &QProgressBar::valueChanged, [this](int v) { gauges.push_back(v); });
  }

  // A bitmap file of w x h in the given format; seed varies the colours.
  std::string PictureFile(const char* name, int w, int h, PixelFormat format, int seed) {
    Bitmap b(w, h, format);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB((x * 9 + seed) % 256, (y * 7 + 3 * seed) % 256, (x + y + seed) % 256));
    const std::string path = Path(name);
    b.SaveToFile(path);
    return path;
  }

  // Opens both pictures and moves one inner node of each mesh.
  void OpenPictures(int w = 40, int h = 30, PixelFormat format = PixelFormat::pf24bit) {
    fonte = OpenFonte(PictureFile("fonte.bmp", w, h, format, 0));
    destino = OpenDestino(PictureFile("destino.bmp", w, h, format, 90));
    ASSERT_TRUE(fonte && destino);
    fonte->Malha.Pontos[1][1].X += 3;
    fonte->Malha.Pontos[1][1].Y += 2;
    destino->Malha.Pontos[2][1].X -= 2;
    destino->Malha.Pontos[1][2].Y += 3;
  }

  void Run(QToolButton* button, int N) {
    principal->UpDown2->SetPosition(N);
    gauges.clear();
    button->click();
    ASSERT_TRUE(ui.reports.empty()) << ui.reports[0];
  }
  void Morph(int N) { Run(principal->SpeedButton2, N); }

  // The result windows still open, in the order they were made.
  std::vector<TResultadoForm*> Results() {
    FlushDeletes();
    std::vector<TResultadoForm*> out;
    for (QMdiSubWindow* w : principal->MdiArea()->subWindowList(QMdiArea::CreationOrder))
      if (auto* r = dynamic_cast<TResultadoForm*>(w)) out.push_back(r);
    return out;
  }
  TResultadoForm* Result(const QString& caption) {
    for (TResultadoForm* r : Results())
      if (r->windowTitle() == caption) return r;
    return nullptr;
  }
  TResultadoForm* Result(const char* caption) { return Result(QString::fromUtf8(caption)); }
  TResultadoForm* Animation() { return Result("Animação"); }

  static QStringList Items(QMenu* menu) {
    QStringList items;
    for (QAction* a : menu->actions()) items << a->text();
    return items;
  }

  TImagemComMalha* fonte = nullptr;
  TImagemComMalha* destino = nullptr;
  std::vector<int> gauges;
};

}  // namespace qx::test
