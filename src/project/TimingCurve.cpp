/*
 * Ties each curve to its name and turns a frame's linear weight into one weight for the mesh and
 * one for the colours; SegmentWeights goes through CurvedMorphWeights and CurvedWeights down to
 * CurveAt, which holds the formulas.
 */
#include "project/TimingCurve.h"

namespace qx {

namespace {

struct Named {
  TimingCurve curve;
  const char* name;
};
constexpr Named kCurves[] = {
    {TimingCurve::Linear, "linear"},
    {TimingCurve::Ease, "ease"},
    {TimingCurve::EaseIn, "ease-in"},
    {TimingCurve::EaseOut, "ease-out"},
};

}  // namespace

const char* CurveName(TimingCurve curve) {
  for (const Named& n : kCurves) {
    if (n.curve == curve) return n.name;
  }
  return "linear";
}

std::optional<TimingCurve> CurveNamed(std::string_view name) {
  for (const Named& n : kCurves) {
    if (name == n.name) return n.curve;
  }
  return std::nullopt;
}

Extended CurveAt(TimingCurve curve, Extended t) {
  switch (curve) {
    // At t = 0.25 this is 0.1875 - 0.03125 = 0.15625, and at 0.75 its mirror, 0.84375.
    case TimingCurve::Ease: return 3 * t * t - 2 * t * t * t;
    case TimingCurve::EaseIn: return t * t;
    case TimingCurve::EaseOut: return 1 - (1 - t) * (1 - t);
    case TimingCurve::Linear: break;
  }
  return t;
}

FrameWeights CurvedWeights(TimingCurve curve, FrameWeights w) {
  FrameWeights c;
  c.t = static_cast<float>(CurveAt(curve, Extended(w.t)));
  // Taken from the t already rounded to float, so that u complements the weight in use.
  c.u = static_cast<float>(Extended(1) - Extended(c.t));
  return c;
}

MorphWeights CurvedMorphWeights(TimingCurve warp, TimingCurve dissolve, FrameWeights w) {
  return {CurvedWeights(warp, w), CurvedWeights(dissolve, w)};
}

MorphWeights SegmentWeights(TimingCurve warp, TimingCurve dissolve, int i, int frames) {
  return CurvedMorphWeights(warp, dissolve, FrameWeight(i, frames));
}

}  // namespace qx
