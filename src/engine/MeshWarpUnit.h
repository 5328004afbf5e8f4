#pragma once
// Two-pass mesh warp: moves the picture content under the nodes of one mesh to the nodes
// of another, reading mesh columns and rows as Catmull-Rom curves.
#include "mesh/Malha.h"
#include "platform/Bitmap.h"
#include "platform/Color.h"
#include "platform/Numerics.h"
#include "platform/Picture.h"

namespace qx {

// Warps source from mesh S to mesh D into output. The output becomes a copy of the source
// (same size, format and palette) with every pixel rewritten. Counts are taken from S
// (Colunas x Linhas, each 2..16; D is read with the same counts); counts outside 2..16 raise
// EMalhaInvalida. Any node coordinates are accepted and no index ever leaves its array:
//  - a spline request out of range (a mesh whose outer nodes stop short of the picture's
//    edges, e.g. one made for a smaller picture) shows the catmullRom message once per
//    failing request; that curve then takes the spline where the range allows and the
//    straight continuation of its end chords beyond, so an output picture is still made;
//  - folded meshes extrapolate colours without clamping (channels may spill over);
//  - the last element of every resampled line takes the last input element of that line.
// A non-bitmap source raises "Can only modify an image if it contains a bitmap";
// floating-point faults pass through (EZeroDivide for coincident knots, EInvalidOp); a
// picture too large for the working planes raises EOutOfMemory ("Out of memory").
// On any error the output is left as it was. Working storage is O(W x H), kept by the
// calling thread between calls whatever the picture's size; rows are read and written
// whole. source and output may be the same picture. Calls on different
// pictures may run on several threads at once.
void meshWarp(Picture& source, const TMalha& S, const TMalha& D, Picture& output);
void meshWarp(const Bitmap& source, const TMalha& S, const TMalha& D, Bitmap& output);

// One in-between frame of a Morph without the warped pictures as bitmaps: first warped from
// SA to M, second from SB to M (in that order, with meshWarp's messages and errors), then
// dissolved by w into target as crossDissolve does. The pixels are those of meshWarp twice
// and crossDissolve; target becomes a new 24-bit bitmap with first's colour table. For two
// non-empty 24-bit pictures of one size; on an error target is left as it was.
void warpAndDissolve(const Bitmap& first, const TMalha& SA, const Bitmap& second, const TMalha& SB,
                     const TMalha& M, float w, Bitmap& target);

// line[x] = pixel (x, y) for x < width. (No caller in the program: the warp reads rows by the
// tier's forms, which the tests hold to this.)
void readRow(const Bitmap& picture, int y, TColor* line);

// Resamples in[0..len-1] under map (map[u] = output position of input element u) into
// out[0..len-1]: each output pixel takes the linear interpolation of the input at one point
// of the inverted map, without averaging. out[len-1] takes in[len-1]. A map whose first two
// elements are both 0 raises EInvalidOp ("Invalid floating point operation"); other
// zero-width map steps at an output position raise the platform's division errors. (No
// caller in the program: the warp resamples by engine::Resample and its walks side by side,
// which the tests hold to this.)
void resampleLine(const TColor* in, int len, const float* map, TColor* out);

// Per channel (red bits 0-7, green 8-15, blue = c >> 16): Round(w*c1 + (1-w)*c2) in
// extended precision, halves to even; recombined as red + green*256 + blue*65536 in 32-bit
// arithmetic without clamping or masking. (No caller in the program: the walks blend by
// engine::BlendOne and the tiers' blends; the tests' oracle of them.)
TColor lerpColor(TColor c1, TColor c2, Real48 w);

}  // namespace qx
