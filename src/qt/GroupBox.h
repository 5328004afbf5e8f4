#pragma once
// A group box drawn as the platform draws one: the caption stands on the frame's top line,
// which is cut where the caption and its blanks are, and the frame encloses everything below
// it, so that controls placed inside sit within the frame.
#include <QGroupBox>
#include <initializer_list>

namespace qx {

class GroupBox : public QGroupBox {
  Q_OBJECT
 public:
  explicit GroupBox(const QString& caption, QWidget* parent = nullptr);

  // In the box's own coordinates: the caption from 8 pixels in, the frame from the middle of
  // the caption's line down to the bottom.
  QRect CaptionRect() const;
  QRect FrameRect() const;
  // The box's font, made smaller where the caption would not fit between the frame's sides
  // with 8 pixels to spare at each end, or at the size a row of boxes agreed on.
  QFont CaptionFont() const;
  // Gives every box of a row the caption size of the one that needs the smallest.
  static void MatchCaptions(std::initializer_list<GroupBox*> row);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double captionPoints_ = 0;  // 0: fitted to this box alone
};

}  // namespace qx
