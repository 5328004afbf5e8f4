// quimerix-screenshot OUT.png [SAMPLES_DIR]
//
// Builds the main window, opens the sample pictures with their meshes through the same
// commands a user gives (the dialogs answered from a script), runs a short morph, and saves
// the main window as a PNG. Without samples it draws two pictures of its own.
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <string>

#include "app/Application.h"
#include "app/PrincipalUnit.h"
#include "app/StartUp.h"
#include "mesh/window/ImagemComMalhaUnit.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Interaction.h"
#include "qt/UpDown.h"

namespace {

// A disc on a gradient (round = true) or a square on another gradient.
void DrawFallback(const std::string& path, bool round) {
  // Draws around the centre (150, 150): a disc of radius 90, or a square covering 66 to 234 on
  // both axes. The gradient stays within a byte: at x = y = 299 it is 141, 156, 239.
  constexpr int kSide = 300;
  qx::Bitmap b(kSide, kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const int dx = x - kSide / 2, dy = y - kSide / 2;
      const bool inside = round ? dx * dx + dy * dy < 90 * 90 : std::abs(dx) < 85 && std::abs(dy) < 85;
      b.SetPixel(x, y, inside ? (round ? qx::RGB(220, 60, 40) : qx::RGB(40, 90, 220))
                              : qx::RGB(240 - y / 3, 230 - x / 4, 180 + x / 5));
    }
  b.SaveToFile(path);
}

bool Exists(const QString& path) { return QFileInfo::exists(path); }

}  // namespace

// Returns 0 when the picture is saved, 1 when it cannot be written and 2 when the output name is
// missing.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.png [SAMPLES_DIR]\n", argv[0]);
    return 2;
  }
  qx::QxApplication app(argc, argv);
  qx::ScriptedInteraction ui;
  qx::PrepareProgram();

  const QString out = QString::fromLocal8Bit(argv[1]);
  QString samples = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("samples");
  QString fonte = samples + "/face.bmp", destino = samples + "/cat.bmp";
  QString malhaFonte = samples + "/face.msh", malhaDestino = samples + "/cat.msh";
  // Declared at this level because the drawn pictures must exist until they are opened; the
  // directory is removed when main returns.
  QTemporaryDir scratch;
  // If either sample is missing both are replaced, so that the two pictures have the same size, as
  // the main window demands.
  if (!Exists(fonte) || !Exists(destino)) {
    std::fprintf(stderr, "samples not found in %s: drawing two pictures instead\n", qPrintable(samples));
    fonte = scratch.filePath("fonte.bmp");
    destino = scratch.filePath("destino.bmp");
    DrawFallback(fonte.toStdString(), true);
    DrawFallback(destino.toStdString(), false);
  }

  qx::TPrincipal principal;
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  principal.setGeometry(screen);
  principal.showMaximized();
  if (!QTest::qWaitForWindowExposed(&principal)) std::fprintf(stderr, "the window was not shown\n");
  // Set before the pictures are opened, since each new mesh takes its size from this spinner. Four
  // frames is the spinner's minimum and keeps the morph short.
  principal.UpDown1->SetPosition(9);
  principal.UpDown2->SetPosition(4);

  auto open = [&](QAction* command, const QString& picture, const QString& mesh,
                  qx::TImagemComMalha* (qx::TPrincipal::*window)() const) {
    // The answer must be queued first: trigger runs the whole command, its file dialog included,
    // before it returns. The mesh below follows the same order.
    ui.openAnswers.push_back(picture.toStdString());
    command->trigger();
    qx::TImagemComMalha* opened = (principal.*window)();
    if (opened && Exists(mesh)) {
      ui.openAnswers.push_back(mesh.toStdString());
      opened->CarregarMalha1->trigger();
    }
  };
  open(principal.LerImagemFonte1, fonte, malhaFonte, &qx::TPrincipal::ImagemFonte);
  open(principal.LerImagemDestino1, destino, malhaDestino, &qx::TPrincipal::ImagemDestino);
  principal.SpeedButton2Click();
  // Runs the event loop for a moment so that pending paints are done before the window is grabbed.
  QTest::qWait(300);

  // Whatever the dialogs would have told the user goes to stderr; the picture is still saved and
  // the exit status is not changed by it.
  for (const auto& list : {ui.errors, ui.messages, ui.reports})
    for (const std::string& text : list) std::fprintf(stderr, "%s\n", text.c_str());
  QDir().mkpath(QFileInfo(out).absolutePath());
  if (!principal.grab().save(out)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
    return 1;
  }
  std::printf("%s\n", qPrintable(out));
  return 0;
}
