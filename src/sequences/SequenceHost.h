#pragma once
// The port through which the sequence builders show what they make: result windows, the
// animation window, the progress gauge and the main window's repaint. The desktop program
// opens real windows, the command line writes files, tests record the calls.
#include <functional>
#include <memory>
#include <string>

#include "platform/Graphic.h"
#include "platform/Picture.h"

namespace qx {

class TGIFImage;

// Where a window goes: row r and index k put its top at r x (outer height + 5) and its left
// at k x (client width + 10), from the window's own sizes once its client size is set.
// Morph and Cross windows stand in row 1, the warped destinations of Warp in row 2, and the
// animation window at row 0, index 2.
struct WindowPlace {
  int row = 0;
  int index = 0;
  friend bool operator==(const WindowPlace&, const WindowPlace&) = default;
};

// Top-left corner (Left = X, Top = Y) of a window at place.
TPoint WindowPosition(WindowPlace place, int outerHeight, int clientWidth);

class SequenceHost {
 public:
  virtual ~SequenceHost() = default;

  // A still result window: shows a copy of picture with its client size set to the
  // picture's size, then the caption, then the place.
  virtual void OpenResult(const Picture& picture, const std::string& caption,
                          WindowPlace place) = 0;

  // The animation window: client size width x height, keeps animation (its Animacao),
  // offers the animation menu, shows a copy of the animation, then the caption and the place.
  virtual void OpenAnimation(std::unique_ptr<TGIFImage> animation, int width, int height,
                             const std::string& caption, WindowPlace place) = 0;

  // Whether the host takes the animation. A host that writes each frame as OpenResult
  // shows it answers false: the builder then keeps no animation and never calls
  // OpenAnimation, so that its memory does not grow with the number of frames.
  virtual bool WantsAnimation() const { return true; }

  // A picture a later OpenResult shows has been made: called by a builder on the thread that
  // made it (several at once, in any order), with that window's number among the builder's
  // OpenResult calls (0 first). A host may begin its work on the picture here. Answers
  // whether OpenResult still needs the picture's pixels; when not, the builder may pass an
  // empty picture there instead.
  virtual bool ResultMade(const Picture& /*picture*/, int /*number*/) { return true; }

  // The progress gauge, a whole percentage.
  virtual void SetGauge(int percent) = 0;

  // Repaints the main window at once, while the builder keeps the thread busy.
  virtual void Repaint() = 0;

  // Runs the steps of a sequence: make(i) computes step i's pictures, use(i) shows them,
  // for i = 0..count-1. The default runs make(i), then use(i), for each i in turn. A host may
  // make steps ahead of their use, several at once on other threads, provided that
  //   - use runs on the calling thread, in order of i, only after make(i) has returned,
  //   - an error of make(k) reaches the caller after use of every step before k, and in
  //     preference to any error of a later step,
  // so that the outcome matches the plain order. The builders call it only with steps that
  // write disjoint pictures and only read what they share.
  virtual void RunSteps(int count, const std::function<void(int)>& make,
                        const std::function<void(int)>& use) {
    for (int i = 0; i < count; ++i) {
      make(i);
      use(i);
    }
  }
};

}  // namespace qx
