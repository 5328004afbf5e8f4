/*
 * Turns a Project record into what the morph chain takes: segments with frame counts and weights,
 * and keys with pictures, meshes and holds. Neighbouring segments share the key between them, so
 * the frame counts and hold positions count that key once. A caller gets each key's mesh from
 * KeyMesh, can compare their sizes with CheckKeyMeshSizes, and passes them with the pictures to
 * ChainKeys.
 */
#include "project/Project.h"

#include "sequences/SequenceTexts.h"

namespace qx {

// Segments of 5 and 3 frames make 1 + 4 + 2 = 7 frames, not 8, as the middle key ends one and
// begins the other.
int Project::ChainFrames() const {
  int total = 1;
  for (std::size_t k = 0; k < segments.size(); ++k) total += SegmentFrames(k) - 1;
  return total;
}

std::vector<int> Project::ChainHolds() const {
  std::vector<int> holds(static_cast<std::size_t>(ChainFrames()), 0);
  if (keys.empty()) return holds;
  holds[0] = keys[0].hold;
  // p is the position of key k + 1: with segments of 5 and 3 frames the keys fall at 0, 4 and 6.
  for (std::size_t k = 0, p = 0; k < segments.size() && k + 1 < keys.size(); ++k) {
    p += std::size_t(SegmentFrames(k) - 1);
    holds[p] = keys[k + 1].hold;
  }
  return holds;
}

MorphSegment SegmentOf(const ProjectSegment& s, int frames) {
  MorphSegment m;
  m.frames = frames;
  // Linear weights are the morph's own: the builder's default, computed as it computes them.
  if (s.warp != TimingCurve::Linear || s.dissolve != TimingCurve::Linear) {
    // The curves are captured by value, so the function does not depend on s staying alive.
    m.weights = [warp = s.warp, dissolve = s.dissolve](int i, int n) { return SegmentWeights(warp, dissolve, i, n); };
  }
  return m;
}

std::vector<MorphSegment> ChainSegments(const Project& project) {
  std::vector<MorphSegment> out;
  for (std::size_t k = 0; k < project.segments.size(); ++k)
    out.push_back(SegmentOf(project.segments[k], project.SegmentFrames(k)));
  return out;
}

std::vector<MorphKey> ChainKeys(const Project& project, std::vector<Picture*> pictures,
                                const std::vector<TMalha>& meshes) {
  if (pictures.size() != project.keys.size() || meshes.size() != project.keys.size())
    throw Exception("a chain needs one picture and one mesh for each key");
  std::vector<MorphKey> keys;
  for (std::size_t k = 0; k < project.keys.size(); ++k) keys.push_back({pictures[k], meshes[k], project.keys[k].hold});
  return keys;
}

TMalha KeyMesh(const Project& project, std::size_t k, int width, int height,
               const std::function<TMalha(const std::string& file)>& loadFile) {
  // Nodes win over a file, and a file over the regular grid; the size check below concerns the
  // grid alone.
  const ProjectMesh& mesh = project.keys.at(k).mesh;
  if (mesh.nodes) return *mesh.nodes;
  if (!mesh.file.empty()) return loadFile(mesh.file);
  const int n = project.meshSize;
  // Fewer pixels than nodes along a side is refused. Messages count keys from 1, so k = 0 is "key
  // 1".
  if (width < n || height < n) {
    throw Exception("key " + std::to_string(k + 1) + ": the picture (" + std::to_string(width) + " x " +
                    std::to_string(height) + ") is too small for a " + std::to_string(n) + " x " +
                    std::to_string(n) + " mesh");
  }
  TMalha m;
  IniciaMalha(m, n, width, height);
  return m;
}

void CheckKeyMeshSizes(const std::vector<TMalha>& meshes) {
  // Comparing neighbours is enough, since equal sizes carry along the chain. Writing k + 1 <
  // size() also keeps an empty list from wrapping below zero.
  for (std::size_t k = 0; k + 1 < meshes.size(); ++k) {
    const TMalha& a = meshes[k];
    const TMalha& b = meshes[k + 1];
    if (a.Colunas != b.Colunas || a.Linhas != b.Linhas) {
      auto size = [](const TMalha& m) { return std::to_string(m.Colunas) + " x " + std::to_string(m.Linhas); };
      throw Exception(std::string(msg::DifferentMeshSizes) + " (key " + std::to_string(k + 1) + " has " +
                      size(a) + ", key " + std::to_string(k + 2) + " " + size(b) + ")");
    }
  }
}

}  // namespace qx
