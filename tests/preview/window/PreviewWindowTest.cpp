// The preview window on the real main window, offscreen: opened from "Ferramentas", equal to
// the builders' frames, following the slider, the meshes and their history, newest request
// first, saying in itself why it has no frame, and saving the frame shown.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>

#include <condition_variable>
#include <mutex>

#include "AppTestSupport.h"
#include "RecordingHost.h"
#include "engine/CatmullRomUnit.h"
#include "mesh/Malha.h"
#include "platform/Bitmap.h"
#include "preview/PreviewFrame.h"
#include "preview/window/PreVisualizacaoUnit.h"
#include "qt/ImageControl.h"
#include "qt/UpDown.h"
#include "sequences/MorphUnit.h"
#include "sequences/SequenceTexts.h"

namespace qx::test {
namespace {

// The drags below aim at mesh nodes by their pixel positions in a picture of this size, such as
// (30, 23), (59, 46) and (89, 23). With another size the presses would fall beside the nodes.
constexpr int kW = 90, kH = 70;

// Drives the preview through the main window's own controls and compares what it shows with a
// frame made directly by PreviewFrame. A test usually opens the pictures, acts, calls Settle and
// only then reads Shown, since frames are made on another thread.
class PreviewWindowTest : public AppTest {
 protected:
  // A picture file whose colours depend on seed.
  std::string Picture(int seed, const char* name) {
    Bitmap b(kW, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) b.SetPixel(x, y, RGB((x * 3 + seed) & 0xFF, (y * 5 + seed * 2) & 0xFF, (x * y + seed) & 0xFF));
    const std::string path = Path(name);
    b.SaveToFile(path);
    return path;
  }
  // Gives its windows through the members because gtest's ASSERT macros need a function that
  // returns nothing.
  void OpenBoth() {
    fonte = OpenFonte(Picture(10, "fonte.bmp"));
    destino = OpenDestino(Picture(150, "destino.bmp"));
    ASSERT_TRUE(fonte && destino);
  }
  // Drags node at `from` of w to `to` with the mouse.
  static void Drag(TImagemComMalha* w, QPoint from, QPoint to) {
    // No move is sent between press and release: the place of the release alone decides where the
    // node goes.
    QTest::mousePress(w->MalhaImagem, Qt::LeftButton, {}, from);
    QTest::mouseRelease(w->MalhaImagem, Qt::LeftButton, {}, to);
  }
  TPreVisualizacao* OpenPreview() {
    principal->PreVisualizacao1->trigger();
    return principal->PreVisualizacao();
  }
  // Waits until the newest request's result is shown (ctest's time limit is the only one).
  static void Settle(TPreVisualizacao* p) {
    while (p->Mostrado() != p->UltimoPedido()) QTest::qWait(5);
  }
  // The reference is to the picture on display, so a test that needs a frame after the next one
  // has come must copy it.
  static const Bitmap& Shown(TPreVisualizacao* p) {
    const Bitmap* b = p->Imagem->GetPicture().AsBitmap();
    if (!b) throw std::runtime_error("no frame shown");
    return *b;
  }
  // The frame made directly from the windows' pictures and meshes.
  Bitmap Expected(PreviewKind kind, FrameWeights w) { return Expected(kind, w, fonte->Malha, destino->Malha); }
  // Takes the meshes separately for a drag under way, when the window's mesh does not yet hold the
  // node's new place.
  Bitmap Expected(PreviewKind kind, FrameWeights w, const TMalha& MS, const TMalha& MD) {
    PreviewInputs in;
    // Written qx::Picture because the fixture's own Picture function hides the type's name here.
    in.source = std::make_shared<qx::Picture>(fonte->Imagem->GetPicture());
    in.destination = std::make_shared<qx::Picture>(destino->Imagem->GetPicture());
    in.MS = MS;
    in.MD = MD;
    qx::Picture out;
    PreviewFrame(kind, in, w, out);
    return *out.AsBitmap();
  }

  TImagemComMalha* fonte = nullptr;
  TImagemComMalha* destino = nullptr;
};

TEST_F(PreviewWindowTest, FerramentasOpensOnePreviewAndBringsItToTheFront) {
  QStringList items;
  for (QAction* a : principal->Ferramentas1->actions()) items << a->text();
  EXPECT_EQ(items, QStringList({"Warping", QString::fromUtf8("&Pré-visualização"), "P&rojeto"}));

  TPreVisualizacao* p = OpenPreview();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->windowTitle(), QString::fromUtf8("Pré-visualização"));
  EXPECT_EQ(p->Peso->value(), 50);
  EXPECT_EQ(p->Percentual->text(), "50 %");
  QStringList kinds;
  for (int i = 0; i < p->Tipo->count(); ++i) kinds << p->Tipo->itemText(i);
  EXPECT_EQ(kinds, QStringList({"Morph", "Warp fonte", "Warp destino", "Cross"}));

  OpenBoth();
  // Puts an image window in front, so that the second opening has to bring the existing preview
  // forward.
  principal->MdiArea()->setActiveSubWindow(fonte);
  EXPECT_EQ(OpenPreview(), p);
  EXPECT_EQ(principal->MdiArea()->activeSubWindow(), p);
  int previews = 0;
  for (QMdiSubWindow* w : Children()) previews += qobject_cast<TPreVisualizacao*>(w) != nullptr;
  EXPECT_EQ(previews, 1);

  p->close();
  // Carries out the pending deletion, after which the main window must no longer know the closed
  // preview. The next opening then has to make a new one.
  FlushDeletes();
  EXPECT_EQ(principal->PreVisualizacao(), nullptr);
  TPreVisualizacao* again = OpenPreview();
  ASSERT_NE(again, nullptr);
  // QRect::right() is the last column inside the rectangle, so adding 11 leaves a gap of 10
  // pixels.
  EXPECT_EQ(again->pos(), QPoint(destino->geometry().right() + 11, 0)) << "right of the image windows";
  Settle(again);
  EXPECT_TRUE(Shown(again) == Expected(PreviewKind::Morph, PreviewWeight(50)));
}

TEST_F(PreviewWindowTest, EqualsTheFramesOfARealSequenceRunAtTheirWeights) {
  OpenBoth();
  Drag(fonte, {30, 23}, {38, 18});
  Drag(fonte, {59, 46}, {52, 50});
  Drag(destino, {30, 46}, {25, 40});
  Drag(destino, {89, 23}, {70, 30});  // a border node: slides along its edge
  TPreVisualizacao* p = OpenPreview();

  struct Case {
    PreviewKind kind;
    int N;
  };
  for (Case c : {Case{PreviewKind::Morph, 5}, Case{PreviewKind::Morph, 11}, Case{PreviewKind::WarpSource, 5},
                 Case{PreviewKind::WarpDestination, 5}, Case{PreviewKind::Cross, 5}}) {
    // The builders get the windows' own pictures and meshes, as the commands pass them.
    RecordingHost host;
    qx::Picture& source = fonte->Imagem->GetPicture();
    qx::Picture& destination = destino->Imagem->GetPicture();
    // Frames are taken from row 1 except for the destination warp, whose frames the same builder
    // puts in row 2.
    int row = 1;
    switch (c.kind) {
      case PreviewKind::Morph: morphSequence(host, source, destination, fonte->Malha, destino->Malha, c.N); break;
      case PreviewKind::WarpSource: warpSequence(host, source, destination, fonte->Malha, destino->Malha, c.N); break;
      case PreviewKind::WarpDestination:
        warpSequence(host, source, destination, fonte->Malha, destino->Malha, c.N);
        row = 2;
        break;
      case PreviewKind::Cross: crossSequence(host, source, destination, c.N); break;
    }
    // Points into host's events, so host must live as long as the comparison.
    std::vector<const HostEvent*> frames;
    for (const HostEvent* e : host.Windows())
      if (e->place.row == row) frames.push_back(e);
    ASSERT_EQ(int(frames.size()), c.N);

    // The entries of Tipo stand in the order of PreviewKind, so the enum's value serves as the
    // index.
    p->Tipo->setCurrentIndex(int(c.kind));
    for (int i = 0; i < c.N; ++i) {
      // N = 5 gives steps of 25 and N = 11 steps of 10, whole percents that the slider can hold
      // exactly.
      p->Peso->setValue(100 * i / (c.N - 1));
      Settle(p);
      // A notice here would mean a refusal or a message from the engine, so the reason is printed
      // before the frame is compared.
      ASSERT_TRUE(p->Aviso->text().isEmpty()) << p->Aviso->text().toStdString();
      EXPECT_TRUE(Shown(p) == *frames[std::size_t(i)]->picture.AsBitmap())
          << "kind " << int(c.kind) << " N=" << c.N << " i=" << i;
    }
  }
}

TEST_F(PreviewWindowTest, FollowsTheSliderTheNodesTheHistoryAndTheMeshSize) {
  OpenBoth();
  TPreVisualizacao* p = OpenPreview();
  Settle(p);
  EXPECT_TRUE(Shown(p) == Expected(PreviewKind::Morph, PreviewWeight(50)));
  // A copy, not a reference, since the picture on display is replaced by the steps below.
  const Bitmap regular50 = Shown(p);

  struct Step {
    const char* what;
    std::function<void()> act;
    // Where the slider must stand after the step. Steps that do not touch it keep the value left
    // by the one before.
    int percent;
  };
  // The steps build on each other: undo and redo act on the right-button move just before them,
  // and the kind chosen near the end still holds for the change of mesh size.
  const Step steps[] = {
      {"slider", [&] { QTest::keyClick(p->Peso, Qt::Key_PageDown); }, 40},
      {"slider end", [&] { QTest::keyClick(p->Peso, Qt::Key_End); }, 100},
      {"slider home", [&] { QTest::keyClick(p->Peso, Qt::Key_Home); }, 0},
      {"slider back", [&] { p->Peso->setValue(50); }, 50},
      {"source node", [&] { Drag(fonte, {30, 23}, {40, 30}); }, 50},
      {"destination node", [&] { Drag(destino, {59, 46}, {50, 36}); }, 50},
      {"right-click move",
       [&] {
         QTest::mousePress(destino->MalhaImagem, Qt::RightButton, {}, {30, 46});
         QTest::mouseRelease(destino->MalhaImagem, Qt::RightButton, {}, {20, 50});
         destino->PopupMenu1->close();
       },
       50},
      {"undo", [&] { destino->Desfazer1->trigger(); }, 50},
      {"redo", [&] { destino->Refazer1->trigger(); }, 50},
      {"kind", [&] { p->Tipo->setCurrentIndex(int(PreviewKind::WarpDestination)); }, 50},
      {"mesh size", [&] {
         principal->UpDown1->SetPosition(6);
         principal->UpDown1MouseUp();
       }, 50},
  };
  for (const Step& s : steps) {
    const std::uint64_t before = p->UltimoPedido();
    s.act();
    // The new request must exist as soon as the act returns. Otherwise Settle would find nothing
    // outstanding and the old frame would be compared.
    EXPECT_GT(p->UltimoPedido(), before) << s.what;
    Settle(p);
    EXPECT_EQ(p->Peso->value(), s.percent) << s.what;
    EXPECT_EQ(p->Percentual->text(), QString::number(s.percent) + " %") << s.what;
    // Expected reads the windows' meshes as they are now, so the same line serves moves, undo,
    // redo and the new size.
    EXPECT_TRUE(Shown(p) == Expected(p->TipoEscolhido(), PreviewWeight(s.percent))) << s.what;
  }
  EXPECT_EQ(fonte->Malha.Colunas, 6);
  EXPECT_FALSE(Shown(p) == regular50);
  EXPECT_TRUE(ui.messages.empty() && ui.errors.empty() && ui.reports.empty());
}

TEST_F(PreviewWindowTest, FollowsADragWhileItLastsThoughTheNodeMovesOnlyAtTheRelease) {
  OpenBoth();
  TPreVisualizacao* p = OpenPreview();
  Settle(p);
  const TMalha before = fonte->Malha;
  // Node (1, 1) at (30, 23), then the border node (2, 3) at (89, 46), which slides on its edge.
  struct Case {
    QPoint node, through, to;
    int row, column;
    TPoint moved;
  };
  // The inner node goes where it is dropped. The border node is dropped at (70, 35) but keeps x =
  // 89 and takes only y = 35.
  for (Case c : {Case{{30, 23}, {36, 28}, {41, 31}, 1, 1, {41, 31}}, Case{{89, 46}, {80, 40}, {70, 35}, 2, 3, {89, 35}}}) {
    const TMalha start = fonte->Malha;
    QTest::mousePress(fonte->MalhaImagem, Qt::LeftButton, {}, c.node);
    for (QPoint at : {c.through, c.to}) {
      const std::uint64_t asked = p->UltimoPedido();
      QTest::mouseMove(fonte->MalhaImagem, at);
      // Each single move must ask for a frame, not just the last one.
      EXPECT_GT(p->UltimoPedido(), asked);
    }
    Settle(p);
    EXPECT_EQ(fonte->Malha, start) << "the node waits for the release";
    // The mesh as it will be after the release. The preview must show this frame while the window
    // still holds start.
    TMalha dragged = start;
    dragged.Pontos[c.row][c.column] = c.moved;
    EXPECT_TRUE(Shown(p) == Expected(PreviewKind::Morph, PreviewWeight(50), dragged, destino->Malha));
    QTest::mouseRelease(fonte->MalhaImagem, Qt::LeftButton, {}, c.to);
    Settle(p);
    EXPECT_EQ(fonte->Malha, dragged);
    EXPECT_TRUE(Shown(p) == Expected(PreviewKind::Morph, PreviewWeight(50)));
  }
  // A press beside every node drags nothing: moving then asks for nothing new.
  QTest::mousePress(fonte->MalhaImagem, Qt::LeftButton, {}, {15, 10});
  // Read after the press, so only the move is checked for asking.
  const std::uint64_t asked = p->UltimoPedido();
  QTest::mouseMove(fonte->MalhaImagem, {20, 12});
  EXPECT_EQ(p->UltimoPedido(), asked);
  QTest::mouseRelease(fonte->MalhaImagem, Qt::LeftButton, {}, {20, 12});
  // Confirms that the two drags did change the mesh.
  EXPECT_FALSE(fonte->Malha == before);
}

// A make that holds its first request at a gate; frames are 1 x 1, red = the percent.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int waiting = 0;  // makes that have reached the gate

  PreviewWorker::Make Make() {
    return [this](const PreviewRequest& r, qx::Picture& out) {
      std::unique_lock lock(mutex);
      // Counted under the mutex before waiting, so AwaitFirst cannot miss it. The wait releases
      // the mutex, and after Open each make passes without stopping.
      ++waiting;
      changed.notify_all();
      changed.wait(lock, [&] { return open; });
      auto b = std::make_unique<Bitmap>(1, 1);
      // Adding 0.5 rounds to the nearest percent: a product of 69.99 gives 70, where plain
      // truncation would give 69.
      b->SetPixel(0, 0, RGB(int(r.weights.t * 100 + 0.5f), 0, 0));
      out.SetGraphic(std::move(b));
    };
  }
  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  // Until the worker holds a request at the gate (it may start late on a busy machine).
  void AwaitFirst() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return waiting > 0; });
  }
};

TEST_F(PreviewWindowTest, AnOlderRequestNeverShowsAfterANewerOne) {
  Gate gate;
  // Built directly, not from the menu, so that it can be given the gate's make. The inputs may be
  // empty because that make reads only the weight.
  auto* p = new TPreVisualizacao(principal->MdiArea(), [] { return PreviewInputs{}; }, gate.Make());
  std::vector<quint64> shown;
  QObject::connect(p, &TPreVisualizacao::Mostrou, [&](quint64 serial) { shown.push_back(serial); });
  ASSERT_EQ(p->UltimoPedido(), 1u);  // the first frame, asked for at once, waits at the gate
  // Request 1 has to be in the worker's hands before the slider moves, or the request for 20 could
  // replace it.
  gate.AwaitFirst();
  // Four changes give serials 2 to 5. With the worker held at the gate each replaces the one
  // before, leaving only 5, for 70 percent.
  for (int percent : {20, 30, 40, 70}) p->Peso->setValue(percent);
  EXPECT_EQ(p->UltimoPedido(), 5u);
  EXPECT_TRUE(shown.empty());
  gate.Open();
  Settle(p);
  // Late deliveries of older serials change nothing.
  QTest::qWait(20);
  ASSERT_FALSE(shown.empty());
  // The last one shown must be the newest. Whether 1 was shown before it is left open.
  EXPECT_EQ(shown.back(), 5u);
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  // Sorted and without equal neighbours together mean strictly rising: nothing older and nothing
  // twice.
  EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end());
  for (quint64 dropped : {2u, 3u, 4u}) EXPECT_EQ(std::count(shown.begin(), shown.end(), dropped), 0);
  // Red 70 ties the picture to the newest request's weight, beyond its serial alone.
  EXPECT_EQ(Shown(p).Pixel(0, 0), RGB(70, 0, 0));
}

TEST_F(PreviewWindowTest, SaysInItselfWhyThereIsNoFrame) {
  TPreVisualizacao* p = OpenPreview();
  // Besides the text, checks that no earlier frame stays on display and that both ways of saving,
  // button and popup item, are disabled.
  auto expectReason = [&](const char* reason, const char* when) {
    Settle(p);
    EXPECT_EQ(p->Aviso->text().toStdString(), reason) << when;
    EXPECT_TRUE(p->Aviso->isVisible()) << when;
    EXPECT_TRUE(p->Imagem->GetPicture().Empty()) << when;
    EXPECT_FALSE(p->Salvar->isEnabled()) << when;
    EXPECT_FALSE(p->SalvarImagem1->isEnabled()) << when;
  };
  expectReason(kPreviewNeedsPictures, "no pictures");
  fonte = OpenFonte(Picture(10, "fonte.bmp"));
  expectReason(kPreviewNeedsPictures, "source only");
  destino = OpenDestino(Picture(150, "destino.bmp"));
  Settle(p);
  EXPECT_TRUE(p->Aviso->text().isEmpty());
  EXPECT_TRUE(p->Salvar->isEnabled());

  // The six-column mesh goes through a file and the scripted open dialog into the destination
  // alone. The source keeps its own size, so the two no longer match.
  TMalha seis{};
  IniciaMalha(seis, 6, kW, kH);
  SalvaMalha(seis, Path("seis.msh"));
  ui.openAnswers.push_back(Path("seis.msh"));
  destino->CarregarMalha1->trigger();
  expectReason(msg::DifferentMeshSizes, "meshes of different sizes");
  p->Tipo->setCurrentIndex(int(PreviewKind::Cross));  // uses no mesh
  Settle(p);
  EXPECT_TRUE(p->Aviso->text().isEmpty());
  EXPECT_TRUE(Shown(p) == Expected(PreviewKind::Cross, PreviewWeight(50)));

  destino->close();
  // Closing must ask for a new frame at once, or Settle would return with the Cross frame still on
  // display.
  expectReason(kPreviewNeedsPictures, "destination closed");
  EXPECT_TRUE(ui.errors.empty() && ui.messages.empty() && ui.reports.empty()) << "no message box";
}

TEST_F(PreviewWindowTest, TheSplineMessageOfAForeignMeshShowsInThePreview) {
  OpenBoth();
  TMalha estreita{};
  IniciaMalha(estreita, 4, kW - 20, kH);  // made for a narrower picture
  SalvaMalha(estreita, Path("estreita.msh"));
  TPreVisualizacao* p = OpenPreview();
  ui.openAnswers.push_back(Path("estreita.msh"));
  // Counting before and after the load separates the image window's own boxes from those the
  // preview might add.
  const std::size_t messagesBefore = ui.messages.size();
  fonte->CarregarMalha1->trigger();  // the window's own drawing says it in a box, as always
  EXPECT_GT(ui.messages.size(), messagesBefore);
  const std::size_t messagesAfterLoad = ui.messages.size();
  Settle(p);
  EXPECT_TRUE(p->Aviso->text().contains(QString::fromUtf8(kCatmullRomOutOfRange)));
  // The message accompanies a frame here, unlike a refusal, which leaves the picture empty.
  EXPECT_FALSE(p->Imagem->GetPicture().Empty());
  EXPECT_EQ(ui.messages.size(), messagesAfterLoad) << "the preview shows no box of its own";
}

TEST_F(PreviewWindowTest, SavesTheFrameShownAsABitmapFile) {
  OpenBoth();
  TPreVisualizacao* p = OpenPreview();
  p->Peso->setValue(30);
  Settle(p);
  // The answer has no extension, yet the file is expected as quadro.bmp, which checks that the
  // default extension is added.
  ui.saveAnswers.push_back(Path("quadro"));
  p->Salvar->click();
  ASSERT_EQ(ui.saveRequests.size(), 1u);
  EXPECT_EQ(ui.saveRequests[0].filter, "BMP File (*.bmp)|*.bmp");
  EXPECT_EQ(ui.saveRequests[0].defaultExt, "bmp");
  qx::Picture read;
  read.LoadFromFile(Path("quadro.bmp"));
  ASSERT_NE(read.AsBitmap(), nullptr);
  EXPECT_TRUE(*read.AsBitmap() == Shown(p));
  // Only the finished file is left: the temporary name was renamed.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList({"destino.bmp", "fonte.bmp", "quadro.bmp"}));

  // The popup item does the same; a failed save is reported and leaves no file.
  ui.saveAnswers.push_back(Path("no/such/folder/quadro"));
  p->SalvarImagem1->trigger();
  ASSERT_EQ(ui.reports.size(), 1u);
  // The report must name the full path, with the extension added.
  EXPECT_NE(ui.reports[0].find("no/such/folder/quadro.bmp"), std::string::npos) << ui.reports[0];
  // No answer is queued any more, which the scripted dialog takes as a cancel. A cancel is not a
  // failure, so the count of reports stays at 1.
  p->SalvarImagem1->trigger();  // cancelled
  EXPECT_EQ(ui.reports.size(), 1u);
}

}  // namespace
}  // namespace qx::test
