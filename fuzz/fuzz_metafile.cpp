// WMF and EMF files (fuzz_wmf, fuzz_emf: one reader takes either kind under either
// extension) read as a picture opens them, their drawing checked as the renderer will walk
// it, the graphic copied and saved.
#include "FuzzSupport.h"
#include "platform/Metafile.h"

using namespace qx;

namespace {

// The renderer takes one point per MoveTo and LineTo and three per CubicTo, unchecked.
bool PathIsWhole(const MetaPath& path) {
  std::size_t needed = 0;
  for (MetaPath::Verb v : path.Verbs)
    needed += v == MetaPath::Verb::CubicTo ? 3 : v == MetaPath::Verb::Close ? 0 : 1;
  return needed == path.Points.size();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InstallQuietInteraction();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::Guarded([&] {
    // The registry's factory for "wmf" and "emf" (installed with the Qt picture formats).
    Metafile m;
    MemoryStream stream = fuzz::StreamOf(data, size);
    m.LoadFromStream(stream);
    for (const MetaOp& op : m.Ops())
      if (!PathIsWhole(op.Path)) fuzz::Fail("a metafile path has fewer points than its verbs take");
    std::unique_ptr<TGraphic> copy = m.Clone();
    MemoryStream saved;
    copy->SaveToStream(saved);
    if (saved.Data() != m.Data()) fuzz::Fail("a metafile saves other bytes than it holds");
  });
}
