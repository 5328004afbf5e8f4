// The image window's history of its mesh (undo and redo of every kind of edit, from the
// popup and the keyboard) and the ring that marks the paired node in the other window.
#include <QMenu>
#include <QUndoStack>

#include <functional>

#include "AppTestSupport.h"
#include "mesh/Malha.h"
#include "platform/Stream.h"
#include "qt/ImageControl.h"
#include "qt/UpDown.h"

namespace qx::test {
namespace {

constexpr int kW = 100, kH = 80;

// Source and destination windows of 100 x 80 with the regular 4 x 4 mesh: columns at
// X = 0, 33, 66, 99 and rows at Y = 0, 26, 53, 79.
class MeshHistoryTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    fonte = OpenFonte(Bmp(kW, kH, "fonte.bmp"));
    destino = OpenDestino(Bmp(kW, kH, "destino.bmp"));
    ASSERT_TRUE(fonte && destino);
    ASSERT_FALSE(principal->LerImagemDestino1->isEnabled());
  }
  static void Press(TImagemComMalha* w, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mousePress(w->MalhaImagem, b, {}, p);
  }
  static void Move(TImagemComMalha* w, QPoint p) { QTest::mouseMove(w->MalhaImagem, p); }
  static void Release(TImagemComMalha* w, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mouseRelease(w->MalhaImagem, b, {}, p);
  }
  // The mesh as its 2056-byte file.
  std::string File(const TMalha& m, const char* name) {
    const std::string path = Path(name);
    SalvaMalha(m, path);
    FileStream file(path, FileStream::Mode::Read);
    std::string bytes(std::size_t(file.Size()), '\0');
    file.ReadBuffer(bytes.data(), std::int64_t(bytes.size()));
    return bytes;
  }
  void ClosePopup(TImagemComMalha* w) { w->PopupMenu1->close(); }

  TImagemComMalha* fonte = nullptr;
  TImagemComMalha* destino = nullptr;
};

TEST_F(MeshHistoryTest, EveryKindOfEditIsUndoneAndRedoneToTheExactMesh) {
  TMalha seis{};
  IniciaMalha(seis, 6, kW, kH);
  seis.Pontos[2][3] = {71, 12};
  SalvaMalha(seis, Path("seis.msh"));

  struct Case {
    const char* edit;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"drag", [this] { Press(fonte, {33, 26}); Release(fonte, {40, 31}); }},
      {"drag of a border node", [this] { Press(fonte, {99, 53}); Release(fonte, {60, 44}); }},
      {"right-click move",
       [this] {
         Press(fonte, {66, 53}, Qt::RightButton);
         Release(fonte, {75, 45}, Qt::RightButton);
         ClosePopup(fonte);
       }},
      {"mesh loaded from a file",
       [this] {
         ui.openAnswers.push_back(Path("seis.msh"));
         fonte->CarregarMalha1->trigger();
       }},
      {"Reiniciar Malha",
       [this] { fonte->IniciarMalha1->trigger(); }},
      {"mesh-size spinner",
       [this] {
         principal->UpDown1->SetPosition(7);
         principal->UpDown1MouseUp();
       }},
  };
  for (const Case& c : cases) {
    // Start from an edited mesh, so that undoing back to it is not undoing to the grid.
    fonte->Malha.Pontos[2][1] = {30, 60};
    fonte->DesenhaMalha();
    fonte->Historico->clear();
    const TMalha before = fonte->Malha;
    const std::string beforeFile = File(before, "before.msh");
    ASSERT_EQ(beforeFile.size(), 2056u);

    c.run();
    const TMalha after = fonte->Malha;
    ASSERT_FALSE(after == before) << c.edit;
    ASSERT_EQ(fonte->Historico->count(), 1) << c.edit;

    fonte->Desfazer1->trigger();
    EXPECT_EQ(File(fonte->Malha, "undone.msh"), beforeFile) << c.edit;
    fonte->Refazer1->trigger();
    EXPECT_EQ(File(fonte->Malha, "redone.msh"), File(after, "after.msh")) << c.edit;
    // The overlay shows the mesh the history put back.
    const TPoint no = fonte->Malha.Pontos[1][1];
    EXPECT_EQ(fonte->MalhaImagem->CanvasBitmap().Pixel(no.X, no.Y), clBlue) << c.edit;
    fonte->Desfazer1->trigger();
    EXPECT_EQ(fonte->Malha, before) << c.edit;
    principal->UpDown1->SetPosition(4);
  }
  EXPECT_TRUE(ui.reports.empty());
  EXPECT_TRUE(destino->Historico->count() == 1) << "the spinner resets both meshes";
}

// A long day of editing: the history keeps the last kPassosDoHistorico edits, and undoing
// them all comes back to the mesh before the first of those.
TEST_F(MeshHistoryTest, TheHistoryKeepsTheLastHundredEdits) {
  const int kept = TImagemComMalha::kPassosDoHistorico, extra = 5;
  TMalha afterExtra{};
  for (int i = 0; i < kept + extra; ++i) {
    const TPoint node = fonte->Malha.Pontos[1][1];
    const QPoint to(node.X + (i % 3 == 2 ? -2 : 1), node.Y);  // a cycle of three places
    Press(fonte, {node.X, node.Y});
    Release(fonte, to);
    ASSERT_EQ(fonte->Malha.Pontos[1][1], (TPoint{to.x(), to.y()})) << i;
    if (i + 1 == extra) afterExtra = fonte->Malha;
  }
  EXPECT_EQ(fonte->Historico->count(), kept);
  for (int i = 0; i < kept; ++i) {
    ASSERT_TRUE(fonte->Desfazer1->isEnabled()) << i;
    fonte->Desfazer1->trigger();
  }
  EXPECT_FALSE(fonte->Desfazer1->isEnabled());
  EXPECT_EQ(fonte->Malha, afterExtra);
}

TEST_F(MeshHistoryTest, AnEditThatChangesNothingLeavesNoStep) {
  Press(fonte, {66, 26});
  Release(fonte, {66, 26});       // dropped where it was
  fonte->IniciarMalha1->trigger();  // already the regular grid
  Release(fonte, {10, 10});       // no grab
  ui.openAnswers.push_back(std::nullopt);
  fonte->CarregarMalha1->trigger();  // cancelled
  EXPECT_EQ(fonte->Historico->count(), 0);
  EXPECT_FALSE(fonte->Desfazer1->isEnabled());
}

TEST_F(MeshHistoryTest, PopupItemsFollowTheHistory) {
  QStringList items;
  for (QAction* a : fonte->PopupMenu1->actions()) items << a->text();
  ASSERT_EQ(items.mid(items.size() - 2), QStringList({"Desfazer", "Refazer"}));

  auto states = [&] { return std::pair{fonte->Desfazer1->isEnabled(), fonte->Refazer1->isEnabled()}; };
  EXPECT_EQ(states(), std::pair(false, false));
  Press(fonte, {33, 26});
  Release(fonte, {40, 31});
  EXPECT_EQ(states(), std::pair(true, false));
  Press(fonte, {66, 53});
  Release(fonte, {70, 50});
  fonte->Desfazer1->trigger();
  EXPECT_EQ(states(), std::pair(true, true));
  fonte->Desfazer1->trigger();
  EXPECT_EQ(states(), std::pair(false, true));
  fonte->Refazer1->trigger();
  EXPECT_EQ(states(), std::pair(true, true));
  Press(fonte, {33, 53});
  Release(fonte, {20, 60});  // a new edit drops what could be redone
  EXPECT_EQ(states(), std::pair(true, false));
  EXPECT_EQ(fonte->Malha.Pontos[1][1], (TPoint{40, 31}));
  EXPECT_EQ(fonte->Malha.Pontos[2][2], (TPoint{66, 53}));
  // The other window's history is its own.
  EXPECT_FALSE(destino->Desfazer1->isEnabled());
}

TEST_F(MeshHistoryTest, KeysUndoAndRedoInTheActiveImageWindow) {
  Press(fonte, {33, 26});
  Release(fonte, {40, 31});
  Press(destino, {66, 53});
  Release(destino, {70, 50});
  const TMalha fonteEditada = fonte->Malha, destinoEditado = destino->Malha;
  TMalha regular{};
  IniciaMalha(regular, 4, kW, kH);

  principal->MdiArea()->setActiveSubWindow(fonte);
  QApplication::processEvents();
  ASSERT_EQ(principal->MdiArea()->activeSubWindow(), fonte);
  QWidget* alvo = QApplication::focusWidget() ? QApplication::focusWidget() : fonte;
  ASSERT_TRUE(fonte->isAncestorOf(alvo) || alvo == fonte);

  struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool undone;  // the source's mesh afterwards
  };
  for (Key k : {Key{Qt::Key_Z, Qt::ControlModifier, true}, Key{Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, false},
                Key{Qt::Key_Z, Qt::ControlModifier, true}, Key{Qt::Key_Y, Qt::ControlModifier, false}}) {
    QTest::keyClick(alvo, k.key, k.modifiers);
    EXPECT_EQ(fonte->Malha, k.undone ? regular : fonteEditada) << k.key << " " << int(k.modifiers);
    EXPECT_EQ(destino->Malha, destinoEditado);
  }
}

TEST_F(MeshHistoryTest, TheNodeUnderTheMouseIsRingedInTheOtherWindowOnly) {
  destino->Malha.Pontos[1][1] = {45, 35};
  destino->DesenhaMalha();
  const Bitmap overlayBefore = destino->MalhaImagem->CanvasBitmap();
  const TMalha meshBefore = destino->Malha;
  QWidget* ring = destino->MarcaDoPar;
  auto ringCentre = [&] { return ring->geometry().center(); };

  EXPECT_FALSE(ring->isVisible());
  Move(fonte, {34, 27});  // over node (1, 1)
  ASSERT_TRUE(ring->isVisible());
  EXPECT_EQ(ringCentre(), QPoint(45, 35));
  EXPECT_EQ(ring->parentWidget(), destino->MalhaImagem);
  // The ring shows on the screen, over the overlay; the overlay's bitmap and the mesh are
  // untouched.
  const QImage shown = destino->MalhaImagem->grab().toImage();
  bool magenta = false;
  for (int x = 35; x <= 55; ++x) magenta = magenta || shown.pixelColor(x, 35) == QColor(255, 0, 255);
  EXPECT_TRUE(magenta);
  EXPECT_TRUE(destino->MalhaImagem->CanvasBitmap() == overlayBefore);
  EXPECT_EQ(destino->Malha, meshBefore);
  EXPECT_FALSE(fonte->MarcaDoPar->isVisible());

  // The ring follows its node when the node moves in its own window.
  destino->Malha.Pontos[1][1] = {50, 30};
  destino->DesenhaMalha();
  EXPECT_EQ(ringCentre(), QPoint(50, 30));

  Move(fonte, {20, 15});  // on no node
  EXPECT_FALSE(ring->isVisible());

  // During a drag the dragged node stays paired, wherever the mouse goes.
  Press(fonte, {66, 53});
  EXPECT_TRUE(ring->isVisible());
  EXPECT_EQ(ringCentre(), QPoint(66, 53));
  Move(fonte, {80, 20});
  EXPECT_TRUE(ring->isVisible());
  EXPECT_EQ(ringCentre(), QPoint(66, 53));
  Release(fonte, {80, 20});
  EXPECT_TRUE(ring->isVisible()) << "the moved node is still under the mouse";
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(fonte->MalhaImagem, &leave);
  EXPECT_FALSE(ring->isVisible());

  // And the other way round.
  Move(destino, {50, 30});
  EXPECT_TRUE(fonte->MarcaDoPar->isVisible());
  EXPECT_EQ(fonte->MarcaDoPar->geometry().center(), QPoint(33, 26));
  destino->close();
  EXPECT_FALSE(fonte->MarcaDoPar->isVisible());
}

}  // namespace
}  // namespace qx::test
