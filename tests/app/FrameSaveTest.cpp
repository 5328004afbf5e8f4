// "Salvar Imagem..." of the result, warping and preview windows is one command: the same
// dialog, the picture's own bytes (a bitmap as a BMP file in its pixel format, an icon as
// the icon it is), and the same report of a failed save.
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "preview/window/PreVisualizacaoUnit.h"
#include "qt/ImageControl.h"
#include "qt/SaveCommand.h"
#include "results/window/ResultadoUnit.h"
#include "warptool/window/WarpUnit.h"

namespace qx::test {
namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A 2 x 2 icon of one 32-bit image (its AND mask all clear).
std::string IconFile(const std::string& path) {
  std::vector<std::uint8_t> b = {0, 0, 1, 0, 1, 0,                               // header: one image
                                 2, 2, 0, 0, 1, 0, 32, 0, 64, 0, 0, 0, 22, 0, 0, 0,  // its entry
                                 40, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 32, 0};  // BITMAPINFOHEADER
  b.resize(b.size() + 24, 0);
  for (int i = 0; i < 4; ++i) b.insert(b.end(), {std::uint8_t(40 * i), 90, 200, 255});
  b.resize(b.size() + 8, 0);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  return path;
}

template <class Window>
Window* Find(const QList<QMdiSubWindow*>& windows, const QString& caption = {}) {
  for (QMdiSubWindow* w : windows)
    if (auto* found = qobject_cast<Window*>(w); found && (caption.isEmpty() || w->windowTitle() == caption))
      return found;
  return nullptr;
}

TEST_F(AppTest, TheThreeWindowsSaveAPictureThroughOneCommand) {
  OpenFonte(Bmp(40, 30, "fonte.bmp"));
  OpenDestino(Bmp(40, 30, "destino.bmp"));
  principal->SpeedButton1->click();  // Cross: still result windows
  Bitmap palettised(41, 31);
  for (int y = 0; y < 31; ++y)
    for (int x = 0; x < 41; ++x) palettised.SetPixel(x, y, PatternColor(3 * x, 2 * y));
  palettised.SetPixelFormat(PixelFormat::pf8bit);
  palettised.SaveToFile(Path("oito.bmp"));
  for (const std::string& file : {Path("oito.bmp"), IconFile(Path("icone.ico"))}) {
    ui.openAnswers.push_back(file);
    principal->Abrir1->trigger();
  }
  principal->PreVisualizacao1->trigger();
  TPreVisualizacao* previa = principal->PreVisualizacao();
  ASSERT_NE(previa, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return previa->Mostrado() == previa->UltimoPedido(); }, 10000));

  const QList<QMdiSubWindow*> windows = Children();
  TResultadoForm* resultado = Find<TResultadoForm>(windows, "Somente Cross-Dissolve (2/5)");
  std::vector<TWarp*> warps;
  for (QMdiSubWindow* w : windows)
    if (auto* warp = qobject_cast<TWarp*>(w)) warps.push_back(warp);
  ASSERT_TRUE(resultado && warps.size() == 2u) << Captions().join(",").toStdString() << " " << (ui.reports.empty() ? "" : ui.reports[0]);
  const struct {
    const char* name;
    std::function<void()> save;
    const Picture& shown;
  } cases[] = {
      {"resultado", [&] { resultado->SalvarImagem1->trigger(); }, resultado->Image1->GetPicture()},
      {"warp-oito", [&] { warps[0]->SalvarImagem1->trigger(); }, warps[0]->Image1->GetPicture()},
      {"warp-icone", [&] { warps[1]->SalvarImagem1->trigger(); }, warps[1]->Image1->GetPicture()},
      {"previa-botao", [&] { previa->Salvar->click(); }, previa->Imagem->GetPicture()},
      {"previa-menu", [&] { previa->SalvarImagem1->trigger(); }, previa->Imagem->GetPicture()},
  };
  const FileDialogRequest bmp = SaveDialogFor("bmp");
  EXPECT_EQ(bmp.filter, "BMP File (*.bmp)|*.bmp");
  EXPECT_EQ(bmp.defaultExt, "bmp");
  for (const auto& c : cases) {
    ui.saveAnswers.push_back(Path(c.name));  // the dialog adds the extension
    c.save();
    ASSERT_TRUE(ui.reports.empty()) << c.name << ": " << ui.reports[0];
    EXPECT_EQ(ui.saveRequests.back().filter, bmp.filter) << c.name;
    EXPECT_EQ(ui.saveRequests.back().defaultExt, bmp.defaultExt) << c.name;
    // The bytes the picture's own writer gives.
    const std::string own = Path((std::string(c.name) + "-own").c_str());
    c.shown.SaveToFile(own);
    const std::string saved = Bytes(Path(c.name) + ".bmp");
    EXPECT_GT(saved.size(), 50u) << c.name;
    EXPECT_TRUE(saved == Bytes(own)) << c.name;
  }
  EXPECT_TRUE(Bytes(Path("warp-icone.bmp")) == Bytes(Path("icone.ico")));  // an icon stays one
  EXPECT_EQ(Bytes(Path("warp-oito.bmp"))[28], 8);                          // the 8-bit picture's bits

  // A failed save is reported alike, and a cancelled one writes nothing.
  for (const auto& c : cases) {
    const std::string missing = Path("missing/quadro.bmp");
    ui.saveAnswers.push_back(missing);
    c.save();
    ASSERT_FALSE(ui.reports.empty()) << c.name;
    EXPECT_EQ(ui.reports.back(), "Cannot create file " + missing + ".") << c.name;
    const std::size_t requests = ui.saveRequests.size();
    c.save();
    EXPECT_EQ(ui.saveRequests.size(), requests + 1) << c.name;
  }
  EXPECT_EQ(ui.reports.size(), std::size(cases));
}

}  // namespace
}  // namespace qx::test
