#include "app/QtSequenceHost.h"

#include "app/PrincipalUnit.h"
#include "gif/GIFImage.h"
#include "qt/ImageControl.h"
#include "qt/MdiChild.h"

namespace qx {

namespace {

// A child window showing one picture of a sequence.
class ResultWindow : public TMdiChildForm {
 public:
  ResultWindow(QMdiArea* area, int width, int height)
      : TMdiChildForm(area, width, height), image(new ImageControl(Client())) {
    image->SetAutoSize(true);
    image->resize(width, height);
    image->show();
  }

  void Place(const std::string& caption, WindowPlace place) {
    setWindowTitle(QString::fromStdString(caption));
    const TPoint at = WindowPosition(place, OuterHeight(), ClientWidth());
    move(at.X, at.Y);
  }

  ImageControl* image;
  std::unique_ptr<TGIFImage> animation;  // the animation window keeps the morph's animation
};

}  // namespace

void QtSequenceHost::OpenResult(const Picture& picture, const std::string& caption,
                                WindowPlace place) {
  auto* window = new ResultWindow(principal_.MdiArea(), picture.Width(), picture.Height());
  window->image->SetPicture(picture);
  window->SetClientWidth(picture.Width());
  window->SetClientHeight(picture.Height());
  window->Place(caption, place);
}

void QtSequenceHost::OpenAnimation(std::unique_ptr<TGIFImage> animation, int width, int height,
                                   const std::string& caption, WindowPlace place) {
  auto* window = new ResultWindow(principal_.MdiArea(), width, height);
  window->SetClientWidth(width);
  window->SetClientHeight(height);
  window->image->SetGraphic(animation->Clone());
  window->animation = std::move(animation);
  window->Place(caption, place);
}

void QtSequenceHost::SetGauge(int percent) { principal_.SetGauge(percent); }

void QtSequenceHost::Repaint() { principal_.repaint(); }

}  // namespace qx
