// The application object.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/Exceptions.h"
#include "platform/Interaction.h"

namespace qx::test {
namespace {

TEST(ApplicationTest, AnErrorEscapingAnUnguardedEventHandlerGoesToTheDefaultReport) {
  ScriptedInteraction ui;
  QTimer::singleShot(0, [] { throw EFOpenError("Cannot open file a.bmp"); });
  QTest::qWait(20);
  EXPECT_EQ(ui.reports, std::vector<std::string>{"Cannot open file a.bmp."});
}

TEST(ApplicationTest, QtsOwnTextsArePortuguese) {
  QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save | QDialogButtonBox::Open);
  struct Case {
    QDialogButtonBox::StandardButton button;
    const char* text;
  };
  for (const Case& c : {Case{QDialogButtonBox::Cancel, "Cancelar"}, Case{QDialogButtonBox::Save, "Salvar"},
                        Case{QDialogButtonBox::Open, "Abrir"}}) {
    EXPECT_EQ(box.button(c.button)->text().remove(QLatin1Char('&')).toStdString(), c.text);
  }
}

}  // namespace
}  // namespace qx::test
