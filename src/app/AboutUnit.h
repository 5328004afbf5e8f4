#pragma once
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace qx {

// The About dialog: modeless, a new one for each use, freed when it closes.
class TAboutForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutForm(QWidget* owner);

  QPlainTextEdit* Memo1;
  QPushButton* Button1;
};

// The lines of Memo1, one per line.
extern const char* const kAboutLines[];
extern const int kAboutLineCount;

}  // namespace qx
