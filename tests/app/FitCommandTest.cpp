// The image window's "A&justar à outra imagem": the mesh fitted to the other window's mesh
// and picture, as one step of the history, the same mesh the command line gives; and the
// layer that marks folded cells.
#include <QKeySequence>
#include <QMenu>
#include <QUndoStack>

#include <cstdlib>

#include "AppTestSupport.h"
#include "../cli/CliTestSupport.h"
#include "mesh/Malha.h"
#include "mesh/window/CamadaDeDobras.h"
#include "platform/BmpCodec.h"
#include "platform/Stream.h"
#include "qt/ImageControl.h"
#include "sequences/SequenceTexts.h"

namespace qx::test {
namespace {

const std::string kSamples = std::string(QX_SOURCE_DIR) + "/samples/";

std::string Bytes(const TMalha& m) {
  MemoryStream s;
  SalvaMalha(m, s);
  return std::string(s.Data().begin(), s.Data().end());
}

class FitCommandTest : public AppTest {
 protected:
  // The face moved right by 6 and down by 4 pixels (the uncovered strips repeat the edge).
  std::string MovedFace() {
    FileStream file(kSamples + "face.bmp", FileStream::Mode::Read);
    const Bitmap face = ReadBmp(file);
    Bitmap moved(face.Width(), face.Height());
    for (int y = 0; y < face.Height(); ++y)
      for (int x = 0; x < face.Width(); ++x) moved.SetPixel(x, y, face.Pixel(std::max(0, x - 6), std::max(0, y - 4)));
    const std::string path = Path("moved.bmp");
    moved.SaveToFile(path);
    return path;
  }
};

TEST_F(FitCommandTest, ThePopupOffersItRightAfterReiniciarMalha) {
  TImagemComMalha* w = OpenFonte(kSamples + "face.bmp");
  ASSERT_TRUE(w);
  const QList<QAction*> actions = w->PopupMenu1->actions();
  ASSERT_GE(actions.size(), 4);
  EXPECT_EQ(actions[2]->text(), QString::fromUtf8("Reiniciar Malha"));
  EXPECT_EQ(actions[3], w->AjustarAOutraImagem1);
  EXPECT_EQ(actions[3]->text(), QString::fromUtf8("A&justar à outra imagem"));
}

TEST_F(FitCommandTest, WithOnePictureItSaysSoAndChangesNothing) {
  TImagemComMalha* fonte = OpenFonte(kSamples + "face.bmp");
  ASSERT_TRUE(fonte);
  const TMalha before = fonte->Malha;
  fonte->AjustarAOutraImagem1->trigger();
  EXPECT_EQ(ui.errors, (std::vector<std::string>{msg::MissingPictures}));
  EXPECT_EQ(fonte->Malha, before);
  EXPECT_EQ(fonte->Historico->count(), 0);

  // The other picture opened, then closed again.
  TImagemComMalha* destino = OpenDestino(MovedFace());
  ASSERT_TRUE(destino);
  destino->close();
  FlushDeletes();
  fonte->AjustarAOutraImagem1->trigger();
  EXPECT_EQ(ui.errors.size(), 2u);
  EXPECT_EQ(fonte->Malha, before);
  EXPECT_EQ(fonte->Historico->count(), 0);
}

TEST_F(FitCommandTest, FitsTheMeshToTheOtherPictureAsOneUndoableStep) {
  TImagemComMalha* fonte = OpenFonte(kSamples + "face.bmp");
  TImagemComMalha* destino = OpenDestino(MovedFace());
  ASSERT_TRUE(fonte && destino);
  ui.openAnswers.push_back(kSamples + "face.msh");
  fonte->CarregarMalha1->trigger();
  const TMalha before = destino->Malha;

  destino->AjustarAOutraImagem1->trigger();
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_TRUE(ui.reports.empty());
  EXPECT_EQ(ui.cursors, (std::vector<Cursor>{Cursor::HourGlass, Cursor::Default}));
  const TMalha fitted = destino->Malha;
  ASSERT_EQ(fitted.Colunas, 9);
  // Inner nodes followed the face; none is folded.
  int near = 0;
  for (int r = 1; r < 8; ++r)
    for (int c = 1; c < 8; ++c) {
      const TPoint s = fonte->Malha.Pontos[r][c], d = fitted.Pontos[r][c];
      near += std::abs(d.X - (s.X + 6)) <= 1 && std::abs(d.Y - (s.Y + 4)) <= 1;
    }
  EXPECT_GE(near, 40) << "of 49";
  EXPECT_TRUE(destino->Dobras->Celulas().empty());
  EXPECT_EQ(fonte->Historico->count(), 1) << "the load only";

  // One step: Ctrl+Z takes it back, redo puts it again.
  ASSERT_EQ(destino->Historico->count(), 1);
  destino->Desfazer1->trigger();
  EXPECT_EQ(destino->Malha, before);
  destino->Refazer1->trigger();
  EXPECT_EQ(destino->Malha, fitted);
  EXPECT_TRUE(destino->Desfazer1->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Z)));

#ifdef QX_CLI_PATH
  // The command line gives the same bytes for the same pictures and source mesh.
  SalvaMalha(fonte->Malha, Path("fonte.msh"));
  const cli::Outcome o = cli::Shell(cli::Quote(QX_CLI_PATH) + " fit " + cli::Quote(kSamples + "face.bmp") + " " +
                                    cli::Quote(Path("moved.bmp")) + " --src-mesh " + cli::Quote(Path("fonte.msh")) +
                                    " " + cli::Quote(Path("cli.msh")));
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(cli::ReadBytes(Path("cli.msh")) == Bytes(fitted));
#endif
}

TEST_F(FitCommandTest, FoldedCellsAreMarkedAboveTheOverlayNotInIt) {
  TImagemComMalha* fonte = OpenFonte(Bmp(100, 80, "fonte.bmp"));
  ASSERT_TRUE(fonte);
  const Bitmap unfolded = fonte->MalhaImagem->CanvasBitmap();
  EXPECT_TRUE(fonte->Dobras->Celulas().empty());
  EXPECT_FALSE(fonte->Dobras->isVisible());
  EXPECT_EQ(fonte->Dobras->parentWidget(), fonte->MalhaImagem);

  // Node (1, 1) of the 4 x 4 grid (33, 26) dragged past node (1, 2) (66, 26): the two cells
  // between them fold.
  QTest::mousePress(fonte->MalhaImagem, Qt::LeftButton, {}, QPoint(33, 26));
  QTest::mouseRelease(fonte->MalhaImagem, Qt::LeftButton, {}, QPoint(75, 26));
  ASSERT_EQ(fonte->Malha.Pontos[1][1], (TPoint{75, 26}));
  ASSERT_EQ(fonte->Dobras->Celulas().size(), 2u);
  EXPECT_TRUE(fonte->Dobras->isVisible());
  EXPECT_EQ(fonte->Dobras->geometry(), fonte->MalhaImagem->rect());
  EXPECT_EQ(fonte->Dobras->Celulas()[0], QPolygon({{33, 0}, {66, 0}, {66, 26}, {75, 26}}));
  // The overlay holds only the colours it is drawn with.
  const Bitmap& overlay = fonte->MalhaImagem->CanvasBitmap();
  for (int y = 0; y < overlay.Height(); ++y)
    for (int x = 0; x < overlay.Width(); ++x) {
      const TColor c = overlay.Pixel(x, y);
      ASSERT_TRUE(c == clBlack || c == clBlue || c == clAqua) << x << "," << y;
    }

  // At twice the size the layer covers the enlarged overlay and marks the cell where it is
  // shown: inside the folded cell (0, 1) at (50, 5), outside it at (40, 40).
  fonte->SetZoom(1);
  QApplication::processEvents();
  EXPECT_EQ(fonte->Dobras->geometry(), fonte->MalhaImagem->rect());
  EXPECT_EQ(fonte->Dobras->size(), QSize(200, 160));
  const QImage layer = fonte->Dobras->grab().toImage();
  EXPECT_GT(qRed(layer.pixel(2 * 50, 2 * 5)), 0);
  EXPECT_EQ(qAlpha(layer.pixel(2 * 40, 2 * 40)), 0);
  fonte->SetZoom(0);

  fonte->Desfazer1->trigger();
  EXPECT_TRUE(fonte->Dobras->Celulas().empty());
  EXPECT_FALSE(fonte->Dobras->isVisible());
  const Bitmap& back = fonte->MalhaImagem->CanvasBitmap();
  for (int y = 0; y < back.Height(); ++y)
    for (int x = 0; x < back.Width(); ++x) ASSERT_EQ(back.Pixel(x, y), unfolded.Pixel(x, y)) << x << "," << y;
}

}  // namespace
}  // namespace qx::test
