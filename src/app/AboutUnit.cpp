#include "app/AboutUnit.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "platform/PlatformMessages.h"

namespace qx {

const char* const kAboutLines[] = {
    msg::ApplicationTitle,
    "",
    "Copyright © 2026. All rights reserved.",
    "Quimerix contributors",
    "",
    "Image morphing, warping and cross-dissolve with Catmull-Rom meshes.",
    "",
};
const int kAboutLineCount = int(sizeof(kAboutLines) / sizeof(kAboutLines[0]));

TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner, Qt::Tool) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("About"));
  setFixedSize(282, 200);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setGeometry(21, 24, 241, 113);
  Memo1->setReadOnly(true);
  Memo1->setBackgroundRole(QPalette::Button);  // the button-face colour
  QPalette palette = Memo1->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Button));
  Memo1->setPalette(palette);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QStringList lines;
  for (int i = 0; i < kAboutLineCount; ++i) lines << QString::fromUtf8(kAboutLines[i]);
  Memo1->setPlainText(lines.join(QLatin1Char('\n')));

  Button1 = new QPushButton(QStringLiteral("Ok"), this);
  Button1->setGeometry(104, 160, 75, 25);
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &QDialog::close);

  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

}  // namespace qx
