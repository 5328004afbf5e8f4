#include "app/AboutUnit.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

#include "platform/PlatformMessages.h"

namespace qx {

const char* const kAboutLines[] = {
    msg::ApplicationTitle,
    "",
    "© 2026. Todos os direitos reservados.",
    "Autores:",
    "Colaboradores do Quimerix",
    "",
    "Projeto Quimerix",
    "Morphing e warping de imagens",
    "",
};
const int kAboutLineCount = int(sizeof(kAboutLines) / sizeof(kAboutLines[0]));

namespace {

// The memo's font: at most this size, and smaller when the lines need it to fit.
constexpr double kMemoPoints = 8;
constexpr double kSmallestPoints = 5;
// Blank between the memo's frame and its text, in pixels.
constexpr int kMemoMargin = 2;

// Whether every line of the memo shows whole: none wider than the memo, and all of them
// within its height, as the memo measures them when it decides on a scroll bar.
bool LinesFit(const QPlainTextEdit& memo) {
  const QTextDocument& text = *memo.document();
  const QFontMetricsF metrics(memo.font());
  const double inside = 2 * memo.frameWidth(), margin = text.documentMargin();
  double tall = margin + 1;
  bool narrow = true;
  for (QTextBlock line = text.begin(); line.isValid(); line = line.next()) {
    tall += text.documentLayout()->blockBoundingRect(line).height();
    narrow = narrow && metrics.horizontalAdvance(line.text()) + 2 * margin + 1 <= memo.width() - inside;
  }
  return narrow && tall <= memo.height() - inside;
}

// The memo's font becomes the largest, up to kMemoPoints, at which every line shows whole.
void FitFont(QPlainTextEdit& memo) {
  QFont font = memo.font();
  for (double points = std::min(font.pointSizeF(), kMemoPoints);; points -= 0.5) {
    font.setPointSizeF(points);
    memo.setFont(font);
    if (points <= kSmallestPoints || LinesFit(memo)) return;
  }
}

}  // namespace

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
  // The lines are made to fit (FitFont), so the memo never needs a scroll bar.
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->document()->setDocumentMargin(kMemoMargin);
  QStringList lines;
  for (int i = 0; i < kAboutLineCount; ++i) lines << QString::fromUtf8(kAboutLines[i]);
  Memo1->setPlainText(lines.join(QLatin1Char('\n')));
  FitFont(*Memo1);

  Button1 = new QPushButton(QStringLiteral("Ok"), this);
  Button1->setGeometry(104, 160, 75, 25);
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &QDialog::close);

  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

}  // namespace qx
