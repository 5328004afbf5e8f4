// The kit's widgets and picture formats need the application object before any test runs.
#include <gtest/gtest.h>

#include <QApplication>

#include "qt/PictureFormats.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  qx::RegisterPictureFormats();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
