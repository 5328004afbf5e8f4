// Zoom in the image windows, the result windows and the warping window: the keys and the
// wheel, nearest-neighbour pixels, the window growing up to the area and scrolling beyond,
// the mesh edited in picture pixels at every zoom, and 1:1 exactly as without zoom.
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include "AppTestSupport.h"
#include "mesh/Malha.h"
#include "preview/window/PreVisualizacaoUnit.h"
#include "qt/ImageControl.h"
#include "qt/UpDown.h"
#include "results/window/ResultadoUnit.h"
#include "warptool/WarpPixels.h"
#include "warptool/window/WarpUnit.h"

namespace qx::test {
namespace {

// Wide enough for the caption: the client area is the picture's.
constexpr int kW = 160, kH = 120;

class ZoomTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    w = OpenFonte(Bmp(kW, kH));
    ASSERT_NE(w, nullptr);
  }
  // A key as the user types it into the active window.
  void Key(TMdiChildForm* form, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    principal->MdiArea()->setActiveSubWindow(form);
    QApplication::processEvents();
    QWidget* target = QApplication::focusWidget() && form->isAncestorOf(QApplication::focusWidget())
                          ? QApplication::focusWidget()
                          : form;
    QTest::keyClick(target, key, modifiers);
  }
  // The widget point on the overlay at picture pixel (x, y) plus a part of a pixel.
  QPoint At(int x, int y, int part = 0) {
    const int scale = 1 << w->Zoom();
    return {x * scale + part, y * scale + part};
  }
  TImagemComMalha* w = nullptr;
};

TEST_F(ZoomTest, TheKeysStepByTwoFromAQuarterToEightAndBack) {
  struct Step {
    Qt::Key key;
    int zoom;
  };
  const Step steps[] = {{Qt::Key_Plus, 1}, {Qt::Key_Plus, 2}, {Qt::Key_Equal, 3}, {Qt::Key_Plus, 3},
                        {Qt::Key_0, 0},    {Qt::Key_Minus, -1}, {Qt::Key_Minus, -2}, {Qt::Key_Minus, -2},
                        {Qt::Key_Plus, -1}, {Qt::Key_0, 0}};
  for (const Step& s : steps) {
    Key(w, s.key);
    EXPECT_EQ(w->Zoom(), s.zoom) << s.key;
    // The controls show the picture that many times larger (a quarter rounded up); the
    // client area keeps the picture's size.
    const QSize shown = s.zoom >= 0 ? QSize(kW << s.zoom, kH << s.zoom)
                                    : QSize((kW + (1 << -s.zoom) - 1) >> -s.zoom, (kH + (1 << -s.zoom) - 1) >> -s.zoom);
    EXPECT_EQ(w->Imagem->size(), shown) << s.zoom;
    EXPECT_EQ(w->MalhaImagem->size(), shown) << s.zoom;
    EXPECT_EQ(w->Client()->size(), shown) << s.zoom;
    EXPECT_EQ(QSize(w->ClientWidth(), w->ClientHeight()), QSize(kW, kH)) << s.zoom;
    EXPECT_EQ(QSize(w->MalhaImagem->Width(), w->MalhaImagem->Height()), QSize(kW, kH)) << s.zoom;
    EXPECT_EQ(w->MalhaImagem->CanvasBitmap().Width(), kW) << s.zoom;
  }
}

TEST_F(ZoomTest, CtrlWheelZoomsAndAPlainWheelDoesNot) {
  auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
    const QPointF at(10, 10);
    QWheelEvent event(at, w->MalhaImagem->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    // Offered to the client area as an event the overlay leaves alone.
    QApplication::sendEvent(w->Client(), &event);
  };
  wheel(120, Qt::ControlModifier);
  EXPECT_EQ(w->Zoom(), 1);
  wheel(60, Qt::ControlModifier);
  EXPECT_EQ(w->Zoom(), 1);  // half a notch
  wheel(60, Qt::ControlModifier);
  EXPECT_EQ(w->Zoom(), 2);
  wheel(-240, Qt::ControlModifier);
  EXPECT_EQ(w->Zoom(), 0);
  wheel(120, Qt::NoModifier);
  EXPECT_EQ(w->Zoom(), 0);
}

TEST_F(ZoomTest, PixelsAreDrawnNearestNeighbour) {
  for (int zoom : {1, 3, -1}) {
    w->SetZoom(zoom);
    const QImage grabbed = w->Imagem->grab().toImage();
    const QImage picture = w->Imagem->ShownImage();
    for (QPoint p : {QPoint(0, 0), QPoint(5, 7), QPoint(kW - 1, kH - 1), QPoint(50, 3)}) {
      if (zoom > 0) {
        const int scale = 1 << zoom;
        for (QPoint in : {QPoint(0, 0), QPoint(scale - 1, scale - 1), QPoint(scale / 2, 0)})
          EXPECT_EQ(grabbed.pixel(p * scale + in), picture.pixel(p)) << zoom << " " << p.x() << "," << p.y();
      } else {
        // Half size: every shown pixel is one of the four it stands for.
        const QPoint q(p.x() / 2, p.y() / 2);
        const QRgb shown = grabbed.pixel(q);
        bool one = false;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx)
            one = one || (2 * q.x() + dx < kW && 2 * q.y() + dy < kH && picture.pixel(2 * q + QPoint(dx, dy)) == shown);
        EXPECT_TRUE(one) << p.x() << "," << p.y();
      }
    }
  }
}

TEST_F(ZoomTest, NodesAreGrabbedWithinThreePicturePixelsAndMovedInPicturePixelsAtEveryZoom) {
  for (int zoom = TMdiChildForm::kZoomMinimo; zoom <= TMdiChildForm::kZoomMaximo; ++zoom) {
    w->IniciaMalha(4);
    w->DesenhaMalha();
    w->SetZoom(zoom);
    ImageControl* overlay = w->MalhaImagem;
    const TPoint node = w->Malha.Pontos[1][1];
    struct Case {
      int dx, dy;  // picture pixels from node (1,1)
      bool grabbed;
    };
    for (Case c : {Case{3, 3, true}, Case{-3, 0, true}, Case{4, 0, false}, Case{0, -4, false}}) {
      if (zoom < 0 && c.dx != 0 && c.dy != 0 && !c.grabbed) continue;
      w->IniciaMalha(4);
      w->DesenhaMalha();
      // At a quarter one widget pixel stands for four picture pixels: a point whose picture
      // pixel is the one asked for.
      const QPoint press = overlay->PixelCentre(node.X + c.dx, node.Y + c.dy);
      if (overlay->FromWidget(press) != QPoint(node.X + c.dx, node.Y + c.dy)) continue;
      QTest::mousePress(overlay, Qt::LeftButton, {}, press);
      const QPoint release = overlay->PixelCentre(48, 40);
      QTest::mouseMove(overlay, release);
      if (c.grabbed) {
        // The marker where the node would land, the node still in place.
        EXPECT_TRUE(w->MarcaDoArraste->isVisible()) << zoom;
        const QRect marker = w->MarcaDoArraste->geometry();
        EXPECT_EQ(marker.topLeft() + QPoint(marker.width() / 2, marker.height() / 2), overlay->PixelCentre(48, 40)) << zoom;
        EXPECT_EQ(w->Malha.Pontos[1][1], node) << zoom;
      }
      QTest::mouseRelease(overlay, Qt::LeftButton, {}, release);
      const TPoint expected = c.grabbed ? TPoint{overlay->FromWidget(release).x(), overlay->FromWidget(release).y()}
                                        : node;
      EXPECT_EQ(w->Malha.Pontos[1][1], expected) << zoom << " " << c.dx << "," << c.dy;
    }
  }
}

TEST_F(ZoomTest, AtFourTimesAReleaseMovesTheNodeToThePicturePixelUnderThePointer) {
  w->SetZoom(2);
  ImageControl* overlay = w->MalhaImagem;
  const TPoint node = w->Malha.Pontos[1][1];
  QTest::mousePress(overlay, Qt::LeftButton, {}, At(node.X, node.Y, 3));
  QTest::mouseMove(overlay, At(47, 39, 2));
  QTest::mouseRelease(overlay, Qt::LeftButton, {}, At(47, 39, 2));
  EXPECT_EQ(w->Malha.Pontos[1][1], (TPoint{47, 39}));
  // The overlay is drawn at picture size and shown four times larger.
  EXPECT_EQ(overlay->CanvasBitmap().Pixel(47, 39), clBlue);
  const QImage grabbed = overlay->grab().toImage();
  EXPECT_EQ(QColor(grabbed.pixel(At(47, 39, 1))), QColor(0, 0, 255));
  // A node far outside: negative picture coordinates too.
  QTest::mousePress(overlay, Qt::LeftButton, {}, At(47, 39, 0));
  QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(-9, 6));
  EXPECT_EQ(w->Malha.Pontos[1][1], (TPoint{-3, 1}));
}

TEST_F(ZoomTest, TheWindowGrowsUpToTheAreaAndScrollsBeyond) {
  QMdiArea* area = principal->MdiArea();
  const QSize outer = w->size();
  w->SetZoom(1);
  EXPECT_EQ(w->Vista()->size(), QSize(2 * kW, 2 * kH));  // the whole picture, no bars
  EXPECT_GT(w->width(), outer.width());
  w->SetZoom(3);  // 800 x 640: more than the area shows
  QScrollArea* view = w->Vista();
  ASSERT_NE(view, nullptr);
  EXPECT_LE(w->width(), area->viewport()->width());
  EXPECT_LE(w->height(), area->viewport()->height());
  EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
  // Scrolled to the end, the picture's last pixels are in view.
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
  view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
  const QPoint last = w->MalhaImagem->mapTo(view->viewport(), At(kW - 1, kH - 1));
  EXPECT_TRUE(view->viewport()->rect().contains(last));
  // 1:1 again: the form as designed, to the pixel.
  w->SetZoom(0);
  EXPECT_EQ(w->Vista(), nullptr);
  EXPECT_EQ(w->widget(), w->Client());
  EXPECT_EQ(w->size(), outer);
  EXPECT_EQ(w->Client()->size(), QSize(kW, kH));
  EXPECT_EQ(w->MalhaImagem->geometry(), QRect(0, 0, kW, kH));
}

TEST_F(ZoomTest, TheSizeTestsCompareThePicturesWhateverTheZoom) {
  w->SetZoom(2);
  TImagemComMalha* destino = OpenDestino(Bmp(kW, kH, "destino.bmp"));
  EXPECT_TRUE(ui.errors.empty()) << ui.errors[0];
  ASSERT_NE(destino, nullptr);
  EXPECT_FALSE(principal->LerImagemDestino1->isEnabled());
  destino->close();
  FlushDeletes();
  // A different picture is still refused, whatever the zoom.
  OpenDestino(Bmp(kW, kH + 1, "outro.bmp"));
  EXPECT_EQ(ui.errors.size(), 1u);
  EXPECT_TRUE(principal->LerImagemDestino1->isEnabled());
}

TEST_F(ZoomTest, ResultAndWarpingWindowsZoomTooThePreviewDoesNot) {
  OpenDestino(Bmp(kW, kH, "destino.bmp"));
  principal->UpDown2->SetPosition(4);
  principal->SpeedButton2->click();
  FlushDeletes();
  TResultadoForm* still = nullptr;
  for (QMdiSubWindow* s : principal->MdiArea()->subWindowList())
    if (s->windowTitle() == "Morph (2/4)") still = qobject_cast<TResultadoForm*>(s);
  ASSERT_NE(still, nullptr);
  Key(still, Qt::Key_Plus);
  EXPECT_EQ(still->Zoom(), 1);
  EXPECT_EQ(still->Image1->size(), QSize(2 * kW, 2 * kH));
  const QImage grabbed = still->Image1->grab().toImage();
  EXPECT_EQ(grabbed.pixel(21, 13), still->Image1->ShownImage().pixel(10, 6));

  // The warping window: a drag at twice the size is the drag of the picture pixels.
  const std::string path = Bmp(60, 40, "warp.bmp");
  ui.openAnswers.push_back(path);
  principal->Abrir1->trigger();
  auto* warp = qobject_cast<TWarp*>(principal->MdiArea()->activeSubWindow());
  ASSERT_NE(warp, nullptr);
  Key(warp, Qt::Key_Plus);
  EXPECT_EQ(warp->Zoom(), 1);
  ImageControl* overlay = warp->MalhaImagemFonte;
  QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(21, 21));
  QTest::mouseMove(overlay, QPoint(31, 21));
  // The rubber band is drawn in picture pixels.
  EXPECT_EQ(overlay->CanvasBitmap().Pixel(12, 10), clWhite);
  QTest::mouseMove(overlay, QPoint(41, 21));
  QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(41, 21));
  Picture expected, previous;
  expected.LoadFromFile(path);
  WarpPixels(expected, previous, {10, 10}, {20, 10});
  const Bitmap& shown = *warp->Image1->GetPicture().AsBitmap();
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) ASSERT_EQ(shown.Pixel(x, y), expected.AsBitmap()->Pixel(x, y)) << x << "," << y;
  Key(warp, Qt::Key_Z);  // undone at any zoom
  Picture original;
  original.LoadFromFile(path);
  EXPECT_EQ(warp->Image1->GetPicture().AsBitmap()->Pixel(20, 10), original.AsBitmap()->Pixel(20, 10));

  principal->PreVisualizacao1->trigger();
  ASSERT_NE(principal->PreVisualizacao(), nullptr);
  EXPECT_EQ(principal->PreVisualizacao()->AumentaZoom1, nullptr);
}

}  // namespace
}  // namespace qx::test
