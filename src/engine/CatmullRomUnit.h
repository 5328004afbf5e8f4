#pragma once
// Sampling of the non-uniform Catmull-Rom spline through a list of knots.

namespace qx {

inline constexpr const char* kCatmullRomOutOfRange =
    "catmullRom: Output x-coord out of range of input";

// Writes sampleY[i] = the spline through (knotX[k], knotY[k]), k < knotCount, at sampleX[i]
// for i < sampleCount. The knots run monotonically, their direction taken from the first two
// abscissae (equal ones count as decreasing); the samples follow the same direction.
// Coefficients are held as 48-bit reals, formulas evaluated in extended precision, samples
// rounded to float.
//
// A request whose first or last sample lies outside the knots shows
// kCatmullRomOutOfRange through Ui().ShowMessage, writes nothing and returns false.
// A zero-width interval raises EZeroDivide ("Floating point division by zero").
// No array is read past its count: with knotCount < 1 the request is out of range, and a
// sample beyond every knot (possible only with unordered samples) is extrapolated from the
// nearest end interval. sampleCount <= 0 writes nothing and returns true.
bool catmullRom(const float* knotX, const float* knotY, int knotCount, const float* sampleX,
                float* sampleY, int sampleCount);

// catmullRom for samples that are consecutive whole numbers (sampleX[i] = sampleX[0] + i,
// as floats hold them beyond 2^24 in magnitude), as the warp's positions are: the same
// results, messages and errors, by forms that take the samples as such.
bool catmullRomConsecutive(const float* knotX, const float* knotY, int knotCount, const float* sampleX,
                           float* sampleY, int sampleCount);

}  // namespace qx
