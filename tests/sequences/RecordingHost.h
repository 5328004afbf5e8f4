#pragma once
// A SequenceHost that records every call in order, with a copy of every picture shown.
#include <memory>
#include <string>
#include <vector>

#include "gif/GIFImage.h"
#include "platform/Bitmap.h"
#include "platform/Picture.h"
#include "sequences/SequenceHost.h"

namespace qx::test {

struct HostEvent {
  enum Kind { Result, Animation, Gauge, Repaint } kind = Result;
  std::string caption;
  WindowPlace place;
  int gauge = 0;
  Picture picture;       // Result: the copy the window would show
  int width = 0, height = 0;  // Animation: the client size
};

class RecordingHost : public SequenceHost {
 public:
  std::vector<HostEvent> events;
  std::unique_ptr<TGIFImage> animation;
  // When >= 1, OpenResult raises on that window (counted from 1), as a failing host would.
  int failOnWindow = 0;
  // false: the host writes frames as they come and takes no animation.
  bool wantsAnimation = true;

  bool WantsAnimation() const override { return wantsAnimation; }

  void OpenResult(const Picture& picture, const std::string& caption, WindowPlace place) override {
    if (++opened_ == failOnWindow) throw Exception("host failure");
    HostEvent e;
    e.kind = HostEvent::Result;
    e.caption = caption;
    e.place = place;
    e.picture = picture;
    events.push_back(std::move(e));
  }
  void OpenAnimation(std::unique_ptr<TGIFImage> a, int width, int height,
                     const std::string& caption, WindowPlace place) override {
    HostEvent e;
    e.kind = HostEvent::Animation;
    e.caption = caption;
    e.place = place;
    e.width = width;
    e.height = height;
    events.push_back(std::move(e));
    animation = std::move(a);
  }
  void SetGauge(int percent) override {
    HostEvent e;
    e.kind = HostEvent::Gauge;
    e.gauge = percent;
    events.push_back(std::move(e));
  }
  void Repaint() override {
    HostEvent e;
    e.kind = HostEvent::Repaint;
    events.push_back(std::move(e));
  }

  std::vector<const HostEvent*> Windows() const {
    std::vector<const HostEvent*> out;
    for (const auto& e : events)
      if (e.kind == HostEvent::Result) out.push_back(&e);
    return out;
  }
  std::vector<std::string> Captions() const {
    std::vector<std::string> out;
    for (const auto* w : Windows()) out.push_back(w->caption);
    return out;
  }
  std::vector<int> Gauges() const {
    std::vector<int> out;
    for (const auto& e : events)
      if (e.kind == HostEvent::Gauge) out.push_back(e.gauge);
    return out;
  }
  // The kinds in order, as a string: R result, A animation, G gauge, P repaint.
  std::string Trace() const {
    std::string s;
    for (const auto& e : events) s += "RAGP"[e.kind];
    return s;
  }

 private:
  int opened_ = 0;
};

}  // namespace qx::test
