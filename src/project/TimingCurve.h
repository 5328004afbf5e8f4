#pragma once
// The pace of a segment's change: a curve through (0, 0) and (1, 1) applied to a frame's
// weight, one for the warp (how fast the shapes move) and one for the dissolve (how fast the
// colours blend).
#include <optional>
#include <string_view>

#include "platform/Numerics.h"
#include "sequences/MorphUnit.h"

namespace qx {

enum class TimingCurve {
  Linear,   // t
  Ease,     // 3t^2 - 2t^3: slow at both ends
  EaseIn,   // t^2: slow at the start
  EaseOut,  // 1 - (1 - t)^2: slow at the end
};

// "linear", "ease", "ease-in", "ease-out".
const char* CurveName(TimingCurve curve);
// The curve of that name; nothing for another name.
std::optional<TimingCurve> CurveNamed(std::string_view name);

// The curve at t, in extended precision.
Extended CurveAt(TimingCurve curve, Extended t);

// The curve applied to a frame's weights w (w.t as FrameWeight gives it): t = the curve at
// w.t rounded to a 32-bit float, u = 1 - t rounded to a 32-bit float. Linear gives w back
// exactly.
FrameWeights CurvedWeights(TimingCurve curve, FrameWeights w);

// A frame's weights w through the warp curve for the mesh, through the dissolve curve for
// the dissolve.
MorphWeights CurvedMorphWeights(TimingCurve warp, TimingCurve dissolve, FrameWeights w);

// The weights of frame i of a segment of `frames`: CurvedMorphWeights at FrameWeight(i, frames).
MorphWeights SegmentWeights(TimingCurve warp, TimingCurve dissolve, int i, int frames);

}  // namespace qx
