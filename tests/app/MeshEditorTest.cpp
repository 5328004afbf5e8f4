// The image window's mesh editor: hit test, drags, border rules, the popup menu and the
// overlay drawing.
#include <QMenu>

#include <cstdio>

#include "AppTestSupport.h"
#include "engine/CatmullRomUnit.h"
#include "mesh/Malha.h"
#include "platform/CommandMessages.h"
#include "platform/Stream.h"
#include "qt/ImageControl.h"
#include "qt/UpDown.h"

namespace qx::test {
namespace {

constexpr int kW = 100, kH = 80;

// A 100 x 80 source window with the regular 4 x 4 mesh: columns at X = 0, 33, 66, 99 and
// rows at Y = 0, 26, 53, 79.
class MeshEditorTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    w = OpenFonte(Bmp(kW, kH));
    ASSERT_NE(w, nullptr);
    overlay = w->MalhaImagem;
    ASSERT_TRUE(overlay->isVisible() && w->Imagem->isVisible());
  }
  TMalha Regular(int n, int width = kW, int height = kH) {
    TMalha m{};
    IniciaMalha(m, n, width, height);
    return m;
  }
  void Reset() {
    w->IniciaMalha(4);
    w->DesenhaMalha();
  }
  void Press(QPoint p, Qt::MouseButton b = Qt::LeftButton) { QTest::mousePress(overlay, b, {}, p); }
  void Move(QPoint p) { QTest::mouseMove(overlay, p); }
  void Release(QPoint p, Qt::MouseButton b = Qt::LeftButton) { QTest::mouseRelease(overlay, b, {}, p); }
  TPoint Node(int r, int c) const { return w->Malha.Pontos[r][c]; }
  TColor OverlayPixel(int x, int y) { return overlay->CanvasBitmap().Pixel(x, y); }

  TImagemComMalha* w = nullptr;
  ImageControl* overlay = nullptr;
};

TEST_F(MeshEditorTest, ANodeIsGrabbedWithinThreePixelsBothWays) {
  struct Case {
    int dx, dy;
    bool grabbed;
  };
  for (Case c : {Case{3, 3, true}, Case{-3, -3, true}, Case{3, -3, true}, Case{0, 0, true},
                 Case{4, 0, false}, Case{0, 4, false}, Case{-4, 0, false}, Case{0, -4, false}, Case{4, 4, false}}) {
    Reset();
    Press(QPoint(33 + c.dx, 26 + c.dy));
    Release(QPoint(45, 40));
    if (c.grabbed) {
      EXPECT_EQ(Node(1, 1), (TPoint{45, 40})) << c.dx << "," << c.dy;
    } else {
      EXPECT_EQ(w->Malha, Regular(4)) << c.dx << "," << c.dy;
    }
  }
}

TEST_F(MeshEditorTest, OfSeveralNodesUnderThePointerTheLastInRowOrderWins) {
  struct Case {
    bool lowerNodeNear;
    int row, column;
  };
  for (Case c : {Case{true, 2, 1}, Case{false, 1, 2}}) {
    Reset();
    w->Malha.Pontos[1][1] = {40, 30};
    w->Malha.Pontos[1][2] = {42, 31};
    if (c.lowerNodeNear) w->Malha.Pontos[2][1] = {41, 33};
    ASSERT_TRUE(w->EncontraPonto(41, 31));
    EXPECT_EQ(TImagemComMalha::Editor().linha, c.row);
    EXPECT_EQ(TImagemComMalha::Editor().coluna, c.column);
    // A miss keeps the current node.
    EXPECT_FALSE(w->EncontraPonto(90, 10));
    EXPECT_EQ(TImagemComMalha::Editor().linha, c.row);
  }
}

TEST_F(MeshEditorTest, PassingOverAnotherNodeDuringADragMovesThatNode) {
  Press(QPoint(33, 26));   // node A (1,1)
  Move(QPoint(66, 27));    // over node B (1,2)
  Move(QPoint(80, 60));    // on to an empty place
  Release(QPoint(80, 60));
  EXPECT_EQ(Node(1, 1), (TPoint{33, 26}));
  EXPECT_EQ(Node(1, 2), (TPoint{80, 60}));
}

TEST_F(MeshEditorTest, ALightMarkerShowsWhereTheCurrentNodeWouldLandWhileTheNodeWaitsForTheRelease) {
  QWidget* marker = w->MarcaDoArraste;
  ASSERT_EQ(marker->parentWidget(), overlay);
  EXPECT_FALSE(marker->isVisible());
  const QImage overlayBefore = overlay->ShownImage();
  const TMalha meshBefore = w->Malha;
  struct Step {
    QPoint mouse;
    QPoint landing;  // the marker's centre
  };
  // Node (1,1), then over node (1,2), which becomes the current node, then on.
  for (const Step& s : {Step{{50, 40}, {50, 40}}, Step{{66, 27}, {66, 27}}, Step{{80, 12}, {80, 12}}}) {
    if (s.mouse == QPoint(50, 40)) Press(QPoint(33, 26));
    Move(s.mouse);
    EXPECT_TRUE(marker->isVisible()) << s.mouse.x();
    EXPECT_EQ(marker->geometry().center(), s.landing) << s.mouse.x();
    EXPECT_TRUE(marker->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The node and the overlay change only at the release.
    EXPECT_EQ(w->Malha, meshBefore) << s.mouse.x();
    EXPECT_EQ(overlay->ShownImage(), overlayBefore) << s.mouse.x();
  }
  Release(QPoint(80, 12));
  EXPECT_FALSE(marker->isVisible());
  EXPECT_EQ(Node(1, 2), (TPoint{80, 12}));
  // A top border node's landing slides along the edge.
  Press(QPoint(33, 0));
  Move(QPoint(45, 30));
  EXPECT_EQ(marker->geometry().center(), QPoint(45, 0));
  Release(QPoint(45, 30));
  EXPECT_FALSE(marker->isVisible());
  // Moving without a drag shows nothing.
  Move(QPoint(60, 60));
  EXPECT_FALSE(marker->isVisible());
}

TEST_F(MeshEditorTest, BorderNodesSlideAlongTheirEdgeAndCornersStay) {
  struct Case {
    int row, column;
    QPoint release;
    TPoint expected;
  };
  const Case cases[] = {
      {0, 1, {45, 50}, {45, 0}},   // top row: only sideways
      {3, 2, {70, 10}, {70, 79}},  // bottom row
      {2, 0, {10, 60}, {0, 60}},   // left column
      {1, 3, {50, 40}, {99, 40}},  // last column keeps X = W-1
      {0, 0, {20, 20}, {0, 0}},    // corners
      {0, 3, {20, 20}, {99, 0}},
      {3, 0, {20, 20}, {0, 79}},
      {3, 3, {20, 20}, {99, 79}},
      {2, 2, {-20, 130}, {-20, 130}},  // a release outside the window is stored as it is
  };
  for (const Case& c : cases) {
    Reset();
    const TPoint at = Node(c.row, c.column);
    Press(QPoint(at.X, at.Y));
    Release(c.release);
    EXPECT_EQ(Node(c.row, c.column), c.expected) << c.row << "," << c.column;
    EXPECT_FALSE(TImagemComMalha::Editor().arrastando);
    EXPECT_EQ(OverlayPixel(0, kH - 1), clBlack);
  }
}

TEST_F(MeshEditorTest, AReleaseWithoutAGrabMovesNothing) {
  Press(QPoint(50, 40));  // away from every node
  Release(QPoint(33, 26));
  EXPECT_EQ(w->Malha, Regular(4));
}

TEST_F(MeshEditorTest, TheHandPointerShowsOverNodes) {
  Move(QPoint(35, 28));
  EXPECT_EQ(overlay->cursor().shape(), Qt::PointingHandCursor);
  Move(QPoint(50, 40));
  EXPECT_EQ(overlay->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(MeshEditorTest, ARightClickOnANodeMovesItThenOpensThePopup) {
  QStringList items;
  for (QAction* a : w->PopupMenu1->actions()) items << a->text();
  EXPECT_EQ(items, QStringList({"Salvar Malha...", "Carregar Malha...", "Reiniciar Malha",
                                QString::fromUtf8("A&justar à outra imagem"), "", "Desfazer", "Refazer"}));

  Press(QPoint(66, 53), Qt::RightButton);
  EXPECT_FALSE(w->PopupMenu1->isVisible());
  Release(QPoint(75, 45), Qt::RightButton);
  EXPECT_EQ(Node(2, 2), (TPoint{75, 45}));
  EXPECT_TRUE(w->PopupMenu1->isVisible());
  w->PopupMenu1->close();

  // A right-click on a top-row node moves it only along its edge.
  Press(QPoint(33, 0), Qt::RightButton);
  Release(QPoint(40, 30), Qt::RightButton);
  EXPECT_EQ(Node(0, 1), (TPoint{40, 0}));
  w->PopupMenu1->close();
}

TEST_F(MeshEditorTest, LoadingCancelledStillRedraws) {
  w->Malha.Pontos[1][1] = {50, 50};  // changed behind the drawing's back
  EXPECT_NE(OverlayPixel(47, 47), clAqua);
  w->CarregarMalha1->trigger();  // the script cancels
  EXPECT_EQ(ui.openRequests.back().filter, "Arquivo de Malha do Quimerix (*.msh)|*.msh");
  EXPECT_EQ(ui.openRequests.back().defaultExt, "");
  EXPECT_EQ(OverlayPixel(47, 47), clAqua);
  EXPECT_EQ(OverlayPixel(48, 48), clBlue);
  EXPECT_EQ(w->Malha.Pontos[1][1], (TPoint{50, 50}));
}

TEST_F(MeshEditorTest, SavingWritesTheRecordUnderANameWithTheMeshExtension) {
  w->Malha.Pontos[1][1] = {-7, 300};
  ui.saveAnswers.push_back(Path("minha"));
  w->SalvarMalha1->trigger();
  ASSERT_EQ(ui.saveRequests.size(), 1u);
  EXPECT_EQ(ui.saveRequests[0].filter, "Arquivo de Malha do Quimerix (*.msh)|*.msh");
  EXPECT_EQ(ui.saveRequests[0].defaultExt, "msh");
  TMalha read{};
  CarregaMalha(read, Path("minha.msh"));
  EXPECT_EQ(read, w->Malha);
  FileStream file(Path("minha.msh"), FileStream::Mode::Read);
  EXPECT_EQ(file.Size(), 2056);

  w->SalvarMalha1->trigger();  // cancelled: nothing happens
  EXPECT_TRUE(ui.reports.empty());

  const TMalha before = w->Malha;
  ui.saveAnswers.push_back(Path("no/such/folder/malha"));
  w->SalvarMalha1->trigger();
  EXPECT_EQ(ui.reports, std::vector<std::string>{"Cannot create file " + Path("no/such/folder/malha.msh") + "."});
  EXPECT_EQ(w->Malha, before);
}

TEST_F(MeshEditorTest, ResettingKeepsTheWindowsOwnMeshSize) {
  TMalha seis = Regular(6);
  seis.Pontos[2][2] = {10, 10};
  SalvaMalha(seis, Path("seis.msh"));
  ui.openAnswers.push_back(Path("seis.msh"));
  w->CarregarMalha1->trigger();
  EXPECT_EQ(w->Malha, seis);
  EXPECT_EQ(principal->UpDown1->Position(), 4);
  w->IniciarMalha1->trigger();
  EXPECT_EQ(w->Malha, Regular(6));
}

TEST_F(MeshEditorTest, AFailedLoadIsReportedAndLeavesTheMeshAsItWas) {
  TMalha bad = Regular(4);
  bad.Colunas = 20;
  SalvaMalha(bad, Path("bad.msh"));
  w->Malha.Pontos[1][1] = {50, 50};
  const TMalha before = w->Malha;
  for (const std::string& path : {Path("bad.msh"), Path("none.msh")}) {
    ui.reports.clear();
    ui.openAnswers.push_back(path);
    w->CarregarMalha1->trigger();
    ASSERT_EQ(ui.reports.size(), 1u) << path;
    EXPECT_EQ(w->Malha, before);
  }
  EXPECT_EQ(ui.reports[0], "Cannot open file " + Path("none.msh") + ".");
  ui.reports.clear();
  ui.openAnswers.push_back(Path("bad.msh"));
  w->CarregarMalha1->trigger();
  EXPECT_EQ(ui.reports, std::vector<std::string>{"Arquivo de malha inválido."});
}

TEST_F(MeshEditorTest, AMeshOfANarrowerPictureLosesItsRowCurvesOnly) {
  SalvaMalha(Regular(4, kW - 20, kH), Path("narrow.msh"));
  ui.messages.clear();
  ui.openAnswers.push_back(Path("narrow.msh"));
  w->CarregarMalha1->trigger();
  EXPECT_TRUE(ui.reports.empty());
  // Four rows rejected: the message once, then the count of the three held back.
  EXPECT_EQ(ui.messages, (std::vector<std::string>{kCatmullRomOutOfRange, HeldBackText(kCatmullRomOutOfRange, 3)}));
  // Column 1 runs straight down at X = 26; row 1 would run along Y = 26.
  EXPECT_EQ(OverlayPixel(26, 40), clBlue);
  EXPECT_EQ(OverlayPixel(45, 26), clBlack);
  // Markers of every node, node (2,2) at (53,53).
  EXPECT_EQ(OverlayPixel(50, 50), clAqua);
  EXPECT_EQ(OverlayPixel(51, 51), clBlue);
  EXPECT_EQ(OverlayPixel(0, kH - 1), clBlack);
}

TEST_F(MeshEditorTest, TheOverlayDrawsCurvesAndMarkersAndKeysOnBlack) {
  // Row 1 of the regular mesh is the straight line Y = 26; column 2 is X = 66.
  EXPECT_EQ(OverlayPixel(15, 26), clBlue);
  EXPECT_EQ(OverlayPixel(66, 40), clBlue);
  EXPECT_EQ(OverlayPixel(15, 15), clBlack);
  // Marker of node (1,1) at (33,26): aqua frame 30..35 x 23..28, blue inside 31..34 x 24..27.
  for (int y = 20; y <= 31; ++y)
    for (int x = 28; x <= 38; ++x) {
      const bool frame = x >= 30 && x <= 35 && y >= 23 && y <= 28;
      const bool inside = x >= 31 && x <= 34 && y >= 24 && y <= 27;
      const TColor c = OverlayPixel(x, y);
      if (inside) {
        EXPECT_EQ(c, clBlue) << x << "," << y;
      } else if (frame) {
        EXPECT_EQ(c, clAqua) << x << "," << y;
      } else if (y != 26 && x != 33) {  // the curves pass through the node
        EXPECT_EQ(c, clBlack) << x << "," << y;
      }
    }
  // The bottom-left marker is turned back to black at its corner pixel only.
  EXPECT_EQ(OverlayPixel(0, kH - 1), clBlack);
  EXPECT_EQ(OverlayPixel(1, kH - 1), clBlue);

  // Black overlay pixels let the picture through; the rest cover it.
  const QImage shown = w->Client()->grab().toImage();
  EXPECT_EQ(shown.pixel(15, 15), QColor(GetRValue(PatternColor(15, 15)), GetGValue(PatternColor(15, 15)), 90).rgb());
  EXPECT_EQ(shown.pixel(30, 23), QColor(0, 255, 255).rgb());
  EXPECT_EQ(shown.pixel(15, 26), QColor(0, 0, 255).rgb());
  EXPECT_EQ(shown.pixel(0, kH - 1), QColor(GetRValue(PatternColor(0, kH - 1)), GetGValue(PatternColor(0, kH - 1)), 90).rgb());
}

TEST_F(MeshEditorTest, AFailingRedrawIsReportedKeepsTheMarkersAndEndsTheDrag) {
  // Moving node (1,1) onto the abscissa of node (1,0) gives row 1 a zero-width first interval.
  Press(QPoint(33, 26));
  Release(QPoint(0, 30));
  EXPECT_EQ(ui.reports, std::vector<std::string>{"Floating point division by zero."});
  EXPECT_EQ(Node(1, 1), (TPoint{0, 30}));
  EXPECT_EQ(OverlayPixel(2, 27), clAqua);
  EXPECT_EQ(OverlayPixel(66, 50), clAqua);  // node (2,2) at (66,53), drawn after the failure
  EXPECT_EQ(OverlayPixel(0, kH - 1), clBlack);
  EXPECT_FALSE(TImagemComMalha::Editor().arrastando);
  const TMalha after = w->Malha;
  Press(QPoint(90, 70));
  Release(QPoint(10, 10));
  EXPECT_EQ(w->Malha, after);
}

}  // namespace
}  // namespace qx::test
