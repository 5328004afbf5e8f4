#pragma once
// The sequence builders' host in the desktop program: plain result windows inside the main
// window, the gauge and the repaint.
#include <string>

#include "sequences/SequenceHost.h"

namespace qx {

class TPrincipal;

class QtSequenceHost : public SequenceHost {
 public:
  explicit QtSequenceHost(TPrincipal& principal) : principal_(principal) {}

  void OpenResult(const Picture& picture, const std::string& caption, WindowPlace place) override;
  void OpenAnimation(std::unique_ptr<TGIFImage> animation, int width, int height,
                     const std::string& caption, WindowPlace place) override;
  void SetGauge(int percent) override;
  void Repaint() override;

 private:
  TPrincipal& principal_;
};

}  // namespace qx
