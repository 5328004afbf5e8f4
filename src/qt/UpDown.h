#pragma once
// A spinner's arrow pair, separate from the edit box that shows its position, so that a
// mouse release over the arrows can be told apart from typing.
#include <QWidget>

class QLineEdit;
class QTimer;

namespace qx {

class TUpDown : public QWidget {
  Q_OBJECT
 public:
  TUpDown(int min, int max, int position, QWidget* parent = nullptr);

  // Shows the position in edit and reads typed text back from it; the arrow keys in the
  // edit step the position too. When the edit loses the focus it shows the position again.
  void SetAssociate(QLineEdit* edit);
  QLineEdit* Associate() const { return associate_; }

  int Min() const { return min_; }
  int Max() const { return max_; }
  // The associate's text when it is a whole number within the limits, otherwise the last
  // valid position. Reading it (as every command that uses it does) shows that position in
  // the associate again, so the box never keeps text that is not used.
  int Position() const;
  // Clamped to the limits; shown in the associate.
  void SetPosition(int position);
  // One step up (+1) or down (-1), stopping at the limits without wrapping.
  void Step(int delta);

 signals:
  // Every mouse release over the arrows, whatever the position did (also at a limit).
  void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int min_;
  int max_;
  mutable int position_;
  int pressed_ = 0;  // +1 up arrow held, -1 down arrow held, 0 none
  QLineEdit* associate_ = nullptr;
  QTimer* repeat_;
};

}  // namespace qx
