// The application object.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "platform/Exceptions.h"
#include "platform/Interaction.h"

namespace qx::test {
namespace {

TEST(ApplicationTest, AnErrorEscapingAnUnguardedEventHandlerGoesToTheDefaultReport) {
  ScriptedInteraction ui;
  QTimer::singleShot(0, [] { throw EFOpenError("Cannot open file a.bmp"); });
  // Runs the event loop, so the zero-delay timer throws inside it before the reports are read; the
  // reported text gains a full stop.
  QTest::qWait(20);
  EXPECT_EQ(ui.reports, std::vector<std::string>{"Cannot open file a.bmp."});
}

}  // namespace
}  // namespace qx::test
