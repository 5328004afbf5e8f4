#pragma once
// The engine written the plain way, step by step as the method states it: every value in
// the precision it names, pixels one at a time, the colour blend evaluated at every step.
// It is the oracle the engine's fast forms are checked against.
#include "mesh/Malha.h"
#include "platform/Bitmap.h"
#include "platform/Numerics.h"

namespace qx::reference {

bool catmullRom(const float* knotX, const float* knotY, int knotCount, const float* sampleX,
                float* sampleY, int sampleCount);
TColor lerpColor(TColor c1, TColor c2, Real48 w);
void resampleLine(const TColor* in, int len, const float* map, TColor* out);
void meshWarp(const Bitmap& source, const TMalha& S, const TMalha& D, Bitmap& output);
TColor dissolveColor(TColor c1, TColor c2, float w);
void crossDissolve(const Bitmap& first, const Bitmap& second, Bitmap& target, float w);

}  // namespace qx::reference
