#pragma once
// One frame of the live preview: what a sequence builder would make at a given weight, made
// by the builders' own operations so that it equals their frame bit for bit.
#include <memory>

#include "mesh/Malha.h"
#include "platform/Picture.h"
#include "project/TimingCurve.h"
#include "sequences/MorphUnit.h"

namespace qx {

// What the preview shows: the Morph frame, the source or the destination warped as in the
// Warp sequence, or the Cross dissolve of the unwarped pictures.
enum class PreviewKind { Morph, WarpSource, WarpDestination, Cross };

// Shown instead of a frame when a picture is missing.
inline constexpr const char* kPreviewNeedsPictures =
    "Abra a imagem fonte e a imagem destino para ver a pré-visualização.";

// The pictures and meshes a frame is made of: copies, owned by the request, so the windows
// they came from may change or close while the frame is made.
struct PreviewInputs {
  std::shared_ptr<Picture> source;
  std::shared_ptr<Picture> destination;
  TMalha MS{};
  TMalha MD{};
  // The pace of the Morph between the two pictures: the curves of the project segment they
  // show, linear without one.
  TimingCurve warp = TimingCurve::Linear;
  TimingCurve dissolve = TimingCurve::Linear;
};

// The frame of kind at weights w into out:
//  - Morph and Cross: t = 0 gives the source picture and t = 1 the destination picture, as
//    the first and last frames of those sequences; between them MorphFrame at w through the
//    inputs' curves (CurvedMorphWeights), or crossDissolve into a new picture, as the
//    builders make frame i at FrameWeight(i, N) (a project segment's Morph at SegmentWeights);
//  - WarpSource / WarpDestination: that picture warped from its own mesh toward the mesh
//    interpolated at w (InterpolateMesh, meshWarp), as every frame of the Warp sequence.
// Raises kPreviewNeedsPictures when a picture is missing or empty, msg::DifferentPictureSizes
// when their sizes differ, msg::DifferentMeshSizes when a kind that uses the meshes gets
// meshes of different sizes, and whatever the builders' operations raise.
void PreviewFrame(PreviewKind kind, const PreviewInputs& inputs, FrameWeights w, Picture& out);

// The weight of slider position percent (0..100): FrameWeight(percent, 101), so that frame i
// of an N-frame sequence is at percent 100 i / (N - 1) whenever that is a whole number.
FrameWeights PreviewWeight(int percent);

}  // namespace qx
