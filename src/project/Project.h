#pragma once
// A project: the pictures of a chain (its keys) with their meshes and holds, and the frames
// and timing curves of each segment between two keys. Read from and written to a .qxp file
// by ProjectFile.h.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mesh/Malha.h"
#include "platform/FrameDelay.h"
#include "project/TimingCurve.h"

namespace qx {

// Bounds of a project's numbers (the command line's; the program's spinners take less).
inline constexpr int kProjectMinFrames = 2, kProjectMaxFrames = 10000;
inline constexpr int kProjectMinMeshSize = 2, kProjectMaxMeshSize = kMalhaSlots;
// The longest chain a project may make, in frames (its frame names, its lists of frames).
inline constexpr int kProjectMaxChainFrames = 1000000;
// Without a "frames" or a "mesh_size": the program's first values.
inline constexpr int kProjectDefaultFrames = 5, kProjectDefaultMeshSize = 4;

// A key's mesh: a mesh file, or the nodes themselves, or neither (the regular grid of the
// project's mesh size).
struct ProjectMesh {
  std::string file;
  std::optional<TMalha> nodes;  // Colunas = Linhas = the size; slots outside the corner 0
  friend bool operator==(const ProjectMesh&, const ProjectMesh&) = default;
};

struct ProjectKey {
  std::string picture;
  ProjectMesh mesh;
  int hold = 0;  // hundredths of a second added to the key's frame delay, 0..kMaxHold
  friend bool operator==(const ProjectKey&, const ProjectKey&) = default;
};

struct ProjectSegment {
  std::optional<int> frames;  // the project's frames when not given
  TimingCurve warp = TimingCurve::Linear;
  TimingCurve dissolve = TimingCurve::Linear;
  friend bool operator==(const ProjectSegment&, const ProjectSegment&) = default;
};

struct Project {
  int frames = kProjectDefaultFrames;  // of every segment that does not give its own
  int meshSize = kProjectDefaultMeshSize;
  std::vector<ProjectKey> keys;          // at least 2
  std::vector<ProjectSegment> segments;  // keys.size() - 1: segment k leads from key k to key k + 1

  // Frames of segment k, its two keys included.
  int SegmentFrames(std::size_t k) const { return segments[k].frames.value_or(frames); }
  // 1 + the sum over the segments of (frames - 1).
  int ChainFrames() const;
  // Hold of the key shown at each position of the chain (0 for an in-between frame).
  std::vector<int> ChainHolds() const;
  friend bool operator==(const Project&, const Project&) = default;
};

// Segment k's frames and curves, for morphChain.
std::vector<MorphSegment> ChainSegments(const Project& project);
// A segment of `frames` frames with the curves of s (linear ones leave the builder its own
// weights).
MorphSegment SegmentOf(const ProjectSegment& s, int frames);

// The keys of morphChain for the project: picture k of pictures and mesh k of meshes (one of
// each per key, in order) with key k's hold. The program and the command line morph a
// project as morphChain(host, ChainKeys(...), ChainSegments(project)).
std::vector<MorphKey> ChainKeys(const Project& project, std::vector<Picture*> pictures,
                                const std::vector<TMalha>& meshes);

// The mesh of key k for a picture of width x height: its nodes, or the regular grid of the
// project's mesh size (raises naming the key when the picture is too small for it), or what
// loadFile gives for its mesh file.
TMalha KeyMesh(const Project& project, std::size_t k, int width, int height,
               const std::function<TMalha(const std::string& file)>& loadFile);

// Keys' meshes of different sizes: "As malhas fonte e destino têm tamanhos diferentes.",
// naming the two keys.
void CheckKeyMeshSizes(const std::vector<TMalha>& meshes);

}  // namespace qx
