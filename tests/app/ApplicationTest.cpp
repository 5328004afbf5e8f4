// The application object.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QTemporaryDir>

#include "../qt/QtTestSupport.h"
#include "qt/QtInteraction.h"
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/Exceptions.h"
#include "platform/Interaction.h"

namespace qx::test {
namespace {

TEST(ApplicationTest, AnErrorEscapingAnUnguardedEventHandlerGoesToTheDefaultReport) {
  ScriptedInteraction ui;
  // Thrown from the event loop, after this statement has returned, so no caller in the test can
  // catch it; the wait below lets the timer fire.
  QTimer::singleShot(0, [] { throw EFOpenError("Cannot open file a.bmp"); });
  QTest::qWait(20);
  // The report ends with a full stop that the thrown message lacks.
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
    // The ampersand marks the keyboard mnemonic and is not part of the word compared.
    EXPECT_EQ(box.button(c.button)->text().remove(QLatin1Char('&')).toStdString(), c.text);
  }
}

TEST(ApplicationTest, TheFolderDialogAnswersTheFolderItShowsInPortuguese) {
  QTemporaryDir dir;
  QtInteraction qt;
  QString ok;
  // Set up before FolderDialog, which does not return until the dialog is closed. The button's
  // text is read while the dialog is still open; if no button box is found, ok stays empty and the
  // comparison fails.
  WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    dialog->setDirectory(dir.path());
    if (auto* box = dialog->findChild<QDialogButtonBox*>()) ok = box->buttons()[0]->text();
    // Called by name because accept is protected in QFileDialog.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  const auto chosen = qt.FolderDialog("Salvar todos os quadros");
  EXPECT_EQ(ok.remove(QLatin1Char('&')).toStdString(), "Escolher");  // Qt's own word, in Portuguese
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, dir.path().toStdString());
}

}  // namespace
}  // namespace qx::test
