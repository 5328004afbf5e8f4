/*
 * Makes one preview frame in three stages: the inputs are checked, the exact ends of Morph and
 * Cross are copied, and anything else goes to the sequence operation for its kind.
 */
#include "preview/PreviewFrame.h"

#include "engine/CrossDissolveUnit.h"
#include "engine/MeshWarpUnit.h"
#include "platform/Exceptions.h"
#include "sequences/SequenceTexts.h"

namespace qx {

namespace {

// Slider positions 0..100 are the frames of a 101-frame sequence.
constexpr int kPreviewSteps = 101;

bool HasPicture(const std::shared_ptr<Picture>& p) { return p && !p->Empty(); }

}  // namespace

FrameWeights PreviewWeight(int percent) { return FrameWeight(percent, kPreviewSteps); }

void PreviewFrame(PreviewKind kind, const PreviewInputs& inputs, FrameWeights w, Picture& out) {
  if (!HasPicture(inputs.source) || !HasPicture(inputs.destination))
    throw Exception(kPreviewNeedsPictures);
  Picture& source = *inputs.source;
  Picture& destination = *inputs.destination;
  if (source.Width() != destination.Width() || source.Height() != destination.Height())
    throw Exception(msg::DifferentPictureSizes);
  // Cross does not use the meshes, so theirs may differ in size. The check comes before the copies
  // of the ends, so Morph raises on unequal meshes even at t = 0.
  if (kind != PreviewKind::Cross) CheckMeshSizes(inputs.MS, inputs.MD);

  // The warp kinds have no shortcut: they go through meshWarp at t = 0 and t = 1 as well.
  const bool ends = kind == PreviewKind::Morph || kind == PreviewKind::Cross;
  if (ends && w.t == 0.0f) {
    out = source;
    return;
  }
  if (ends && w.t == 1.0f) {
    out = destination;
    return;
  }
  switch (kind) {
    case PreviewKind::Morph:
      MorphFrame(source, destination, inputs.MS, inputs.MD, CurvedMorphWeights(inputs.warp, inputs.dissolve, w), out);
      break;
    case PreviewKind::WarpSource:
    case PreviewKind::WarpDestination: {
      TMalha M;
      // Both warps head for the same mesh M; the picture and its starting mesh are what differ.
      InterpolateMesh(inputs.MS, inputs.MD, w, M);
      Picture warped;
      if (kind == PreviewKind::WarpSource)
        meshWarp(source, inputs.MS, M, warped);
      else
        meshWarp(destination, inputs.MD, M, warped);
      // Moved only once meshWarp has returned, so an error in the warp leaves out as it was.
      out = std::move(warped);
      break;
    }
    case PreviewKind::Cross: {
      // A new work picture, as the builder's before its first dissolve.
      Picture dissolved;
      crossDissolve(source, destination, dissolved, w.u);
      out = std::move(dissolved);
      break;
    }
  }
}

}  // namespace qx
