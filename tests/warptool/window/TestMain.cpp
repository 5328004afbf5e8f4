// The windows need the application object, and the picture formats registered, before any test runs.
#include <gtest/gtest.h>

#include "app/Application.h"
#include "app/StartUp.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qx::QxApplication app(argc, argv);
  qx::PrepareProgram();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
