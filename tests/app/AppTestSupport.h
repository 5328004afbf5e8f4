#pragma once
// A main window shown offscreen, answering its dialogs from a script, and small pictures.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>

#include "../qt/QtTestSupport.h"
#include "app/PrincipalUnit.h"
#include "mesh/window/ImagemComMalhaUnit.h"
#include "platform/Bitmap.h"
#include "platform/Interaction.h"

namespace qx::test {

// Runs the deferred deletions of closed windows.
inline void FlushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// A recognisable colour at each pixel, never black.
inline TColor PatternColor(int x, int y) { return RGB(40 + x % 200, 60 + y % 190, 90); }

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TImagemComMalha::Editor() = {};
    principal = std::make_unique<TPrincipal>();
    principal->resize(1100, 750);
    principal->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(principal.get()));
    ASSERT_TRUE(dir.isValid());
  }
  void TearDown() override {
    principal.reset();
    FlushDeletes();
  }

  // A 24-bit bitmap file of the given size with the pattern colours.
  std::string Bmp(int width, int height, const char* name = nullptr) {
    Bitmap b(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) b.SetPixel(x, y, PatternColor(x, y));
    std::string path = Path(name ? name : (std::to_string(width) + "x" + std::to_string(height) + ".bmp").c_str());
    b.SaveToFile(path);
    return path;
  }
  std::string Path(const char* name) { return dir.filePath(QString::fromUtf8(name)).toStdString(); }

  // Opens a picture through the command, the dialog answered with path.
  TImagemComMalha* OpenFonte(const std::string& path) {
    ui.openAnswers.push_back(path);
    principal->LerImagemFonte1->trigger();
    return principal->ImagemFonte();
  }
  TImagemComMalha* OpenDestino(const std::string& path) {
    ui.openAnswers.push_back(path);
    principal->LerImagemDestino1->trigger();
    return principal->ImagemDestino();
  }

  // Child windows still open once deferred deletions have run.
  QList<QMdiSubWindow*> Children() {
    FlushDeletes();
    return principal->MdiArea()->subWindowList();
  }
  QStringList Captions() {
    QStringList captions;
    for (QMdiSubWindow* w : Children()) captions << w->windowTitle();
    return captions;
  }

  ScriptedInteraction ui;
  QTemporaryDir dir;
  std::unique_ptr<TPrincipal> principal;
};

}  // namespace qx::test
