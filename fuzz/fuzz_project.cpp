// Project files as the program and quimerix-cli open them (ParseProject), then written again
// and read back, which must give the same project, and their chain laid out: every frame's
// hold, and the curves' weights of each segment's frames, which stay within 0 to 1.
#include <string_view>

#include "FuzzSupport.h"
#include "project/Project.h"
#include "project/ProjectFile.h"

using namespace qx;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InstallQuietInteraction();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::Guarded([&] {
    const std::string folder = "/fuzz/projects";
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Project p = ParseProject(text, "fuzz.qxp", folder);
    if (p.keys.size() < 2 || p.segments.size() + 1 != p.keys.size()) fuzz::Fail("a chain without a segment a pair of keys");
    const Project back = ParseProject(ProjectText(p, folder), "again.qxp", folder);
    if (!(back == p)) fuzz::Fail("a project written and read again is another project");
    if (p.ChainHolds().size() != std::size_t(p.ChainFrames())) fuzz::Fail("holds for another count of frames");
    for (const MorphSegment& s : ChainSegments(p)) {
      if (!s.weights) continue;
      for (int i : {0, 1, s.frames / 2, s.frames - 2, s.frames - 1}) {
        const MorphWeights w = s.weights(i, s.frames);
        for (const FrameWeights& f : {w.warp, w.dissolve})
          if (!(f.t >= 0 && f.t <= 1 && f.u >= 0 && f.u <= 1)) fuzz::Fail("a curve's weight outside 0 to 1");
      }
    }
  });
}
