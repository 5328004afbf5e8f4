#pragma once
// The three sequence builders of the Morph, Warp and Cross commands, the morph of a chain of
// pictures, and their small companions (frame weights, mesh interpolation, gauge positions,
// captions).
#include <functional>
#include <string>
#include <vector>

#include "mesh/Malha.h"
#include "platform/FrameDelay.h"
#include "platform/Picture.h"
#include "sequences/SequenceHost.h"

namespace qx {

class TGIFImage;
class TGIFSubImage;

// Morph: N frames from source to destination. Frame 0 is the source picture, frame N-1 the
// destination picture, every frame between them warps both pictures toward a mesh
// interpolated between MS and MD and dissolves the two warps. Each frame opens a result
// window (row 1, index i) and joins a looping animation (delay kFrameDelay per frame), which ends in
// the "Animação" window. The meshes are read only; the work pictures are released on return.
// An error ends the builder at its step: windows already opened stay, the gauge keeps its
// last value, and an animation not yet handed over is dropped. Meshes of different sizes are
// refused before anything is made (CheckMeshSizes).
void morphSequence(SequenceHost& host, Picture& source, Picture& destination, const TMalha& MS,
                   const TMalha& MD, int N);

// Warp only: for each of N frames, the source warped from MS and the destination warped from
// MD onto the interpolated mesh; two rows of result windows (row 1 the warped sources, row 2
// the warped destinations). No animation. Meshes of different sizes are refused first.
void warpSequence(SequenceHost& host, Picture& source, Picture& destination, const TMalha& MS,
                  const TMalha& MD, int N);

// Cross only: N frames that dissolve the unwarped pictures, first and last the pictures
// themselves; one row of result windows.
void crossSequence(SequenceHost& host, Picture& source, Picture& destination, int N);

// ---- companions ----

// Raises "As malhas fonte e destino têm tamanhos diferentes." unless the two meshes have the
// same counts: the interpolation pairs node (r, c) of one with node (r, c) of the other.
void CheckMeshSizes(const TMalha& MS, const TMalha& MD);

// Weight t of frame i of N and its complement u, as 32-bit floats: t = i / (N - 1) formed at
// extended precision then rounded to float, u = 1 - t rounded to float. N = 1 raises
// "Invalid floating point operation" (0 / 0) or "Floating point division by zero".
struct FrameWeights {
  float t = 0;
  float u = 1;
};
FrameWeights FrameWeight(int i, int N);

// The weights of a morph frame: the warp's, which interpolate the mesh, and the dissolve's,
// whose u weighs the warped source. A plain morph has FrameWeight(i, N) for both.
struct MorphWeights {
  FrameWeights warp, dissolve;
};

// M's counts become MS's; each node of the used corner becomes
// Round(MS node x u + MD node x t) for X and Y, at extended precision, halves to even.
// Counts beyond the record's 16 slots are read as 16 and negative ones as 0, so no slot
// outside the record is ever touched; slots outside the corner are left as they were.
void InterpolateMesh(const TMalha& MS, const TMalha& MD, FrameWeights w, TMalha& M);

// One in-between frame of a Morph at weights w: source warped from MS and destination from
// MD toward the interpolated mesh, dissolved by w.u into out, which takes the source's format.
// Frame i of an N-frame Morph (0 < i < N - 1) is MorphFrame(..., FrameWeight(i, N), out).
void MorphFrame(Picture& source, Picture& destination, const TMalha& MS,
                const TMalha& MD, FrameWeights w, Picture& out);
// The same with the mesh interpolated by w.warp and the dissolve by w.dissolve.u.
void MorphFrame(Picture& source, Picture& destination, const TMalha& MS,
                const TMalha& MD, const MorphWeights& w, Picture& out);

// ---- chains ----

// The longest hold a key takes: its frame's delay stays within the GIF's 16 bits.
inline constexpr int kMaxHold = 65535 - kFrameDelay;

// One picture of a chain: its mesh, and the hundredths of a second its frame is held for
// beyond the frame delay.
struct MorphKey {
  Picture* picture = nullptr;
  TMalha mesh;
  int hold = 0;  // 0..kMaxHold
};

// The frames from one key to the next: their count (at least 2, the two keys included) and
// the weights of frame i of them; without weights, FrameWeight(i, frames) for both.
struct MorphSegment {
  int frames = 2;
  std::function<MorphWeights(int i, int frames)> weights;
};

// Frames of a chain: 1 + the sum over its segments of (frames - 1), a key's frame shown once
// where two segments meet. Raises when the count passes what an int holds.
int ChainFrames(const std::vector<MorphSegment>& segments);

// The morph of a chain of keys (segments.size() + 1 of them) as one sequence: segment k leads
// from key k to key k + 1 as morphSequence does with its frames' weights, the key frame where
// two segments meet made once; one row of result windows captioned "Morph (p/L)" over the
// whole chain, the gauge over the chain, and one looping animation whose key frames show for
// the frame delay plus their key's hold, in the "Animação" window sized to the last key.
// morphSequence is the chain of two keys without holds and one segment of linear weights.
// Refused before anything is made: consecutive keys' meshes of different sizes
// (CheckMeshSizes), a segment of fewer than 2 frames, a hold outside 0..kMaxHold, a count of
// keys that is not the segments' plus one, more frames than an int counts.
void morphChain(SequenceHost& host, const std::vector<MorphKey>& keys, const std::vector<MorphSegment>& segments);

// Appends the animation frame of picture (a frame of a Morph) to animation: the picture
// reduced to its own colour table, with its graphic control extension (delay in hundredths
// of a second, the program's kFrameDelay but for a held key); the first frame (withLoop)
// gets the NETSCAPE loop extension (loop for ever) before it. A picture without a graphic
// raises "Object type not supported for operation". Answers the new frame.
TGIFSubImage& AppendMorphFrame(TGIFImage& animation, const TGraphic& picture, bool withLoop,
                               int delay = kFrameDelay);

// Gauge after frame i (counted from 0) of N: Round(100 / N x (i + 1)), the quotient formed
// first at extended precision; halves to even. N = 0 raises "Floating point division by zero".
int GaugePosition(int i, int N);

// "<prefix> (<frame>/<N>)", numbers in plain decimal.
std::string FrameCaption(const char* prefix, int frame, int N);

}  // namespace qx
