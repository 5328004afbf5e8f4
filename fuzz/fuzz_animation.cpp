// The morph's animation outputs from frames made of the input: the first four bytes give the
// frame size (up to 40 x 30), the frame count (1 to 6) and the choices (bit 0 cyclic, bit 1
// the frames' own colours, bit 2 some frames prepared ahead), the rest the frames' pixels.
// The files written as the frames come (quimerix-cli's AnimationFilesOutput) must hold the
// bytes of the desktop's way (the whole animation saved and exported; with the frames' own
// colours, the GIF written alone), the parallel save the bytes of the plain one, and the
// GIF must open again with the frames of the animation.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzSupport.h"
#include "GIFCompare.h"
#include "cli/AnimationOutput.h"
#include "gif/GIFEngine.h"
#include "gif/GIFImage.h"
#include "gif/GIFReader.h"
#include "platform/Bitmap.h"
#include "results/AnimationFiles.h"
#include "results/AviExport.h"
#include "results/CyclicAnimation.h"
#include "sequences/MorphUnit.h"

using namespace qx;
namespace fs = std::filesystem;

namespace {

fs::path folder;

void RemoveFolder() {
  std::error_code ec;
  fs::remove_all(folder, ec);
}

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void SameFiles(const fs::path& a, const fs::path& b, const char* what) {
  const std::string x = Bytes(a);
  if (x.empty() || x != Bytes(b)) fuzz::Fail(what);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InstallQuietInteraction();
  InitGIFEngine();
  folder = fs::temp_directory_path() / ("qx-fuzz-animation-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const int width = 1 + data[0] % 40, height = 1 + data[1] % 30, count = 1 + data[2] % 6;
  const bool cyclic = data[3] & 1, ownColours = data[3] & 2, ahead = data[3] & 4;
  const std::uint8_t* pixels = data + 4;
  const std::size_t available = size - 4;
  std::vector<Bitmap> frames;
  std::size_t at = 0;
  for (int k = 0; k < count; ++k) {
    Bitmap& frame = frames.emplace_back(width, height, PixelFormat::pf24bit);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width * 3; ++x, ++at) frame.ScanLine(y)[x] = available ? pixels[at % available] : 0;
  }
  fuzz::Guarded([&] {
    const TGIFFrameColors colours = ownColours ? fcAdaptive : fcCube;
    {
      cli::AnimationFilesOutput streamed((folder / "streamed.gif").string(), (folder / "streamed.avi").string(), cyclic,
                                         colours);
      for (int k = 0; k < count; ++k)
        if (ahead && k % 2 == 1) streamed.Prepare(frames[std::size_t(k)], k);
      for (int k = 0; k < count; ++k) streamed.Add(frames[std::size_t(k)], k);
      streamed.Finish();
    }
    // The animation as the desktop holds it, saved and exported.
    TGIFImage animation;
    for (int k = 0; k < count; ++k) AppendMorphFrame(animation, frames[std::size_t(k)], k == 0);
    if (cyclic) appendCyclicFrames(animation);
    saveAnimationGif(animation, (folder / "plain.gif").string(), 1);
    saveAnimationGif(animation, (folder / "parallel.gif").string(), 3);
    SameFiles(folder / "plain.gif", folder / "parallel.gif", "the parallel save writes other bytes");
    if (colours == fcCube) {
      SameFiles(folder / "plain.gif", folder / "streamed.gif", "the streamed GIF differs from the saved animation");
      std::unique_ptr<TGIFImage> copy = copyAnimation(animation);
      exportAvi(*copy, (folder / "plain.avi").string());
      SameFiles(folder / "plain.avi", folder / "streamed.avi", "the streamed AVI differs from the exported animation");
    } else {
      cli::AnimationFilesOutput alone((folder / "alone.gif").string(), "", cyclic, colours);
      for (int k = 0; k < count; ++k) alone.Add(frames[std::size_t(k)], k);
      alone.Finish();
      SameFiles(folder / "alone.gif", folder / "streamed.gif", "the GIF beside the AVI differs from the GIF alone");
    }
    const std::string avi = Bytes(folder / "streamed.avi");
    if (avi.size() < 12 || avi.compare(0, 4, "RIFF") != 0 || avi.compare(8, 4, "AVI ") != 0 ||
        std::uint32_t(std::uint8_t(avi[4]) | std::uint8_t(avi[5]) << 8 | std::uint8_t(avi[6]) << 16 |
                      std::uint32_t(std::uint8_t(avi[7])) << 24) + 8 != avi.size())
      fuzz::Fail("the AVI file is not a whole RIFF file");

    // The GIF opens again with the frames of the animation, and as a picture of their size.
    TGIFImage again;
    FileStream in((folder / "streamed.gif").string(), FileStream::Mode::Read);
    again.LoadFromStream(in);
    if (colours == fcCube && !fuzz::SamePictures(animation, again)) fuzz::Fail("the saved GIF opens with other frames");
    const int expected = cyclic && count >= 3 ? 2 * count - 2 : count;
    if (again.FrameList().Count() != expected || again.Width() != width || again.Height() != height)
      fuzz::Fail("the saved GIF opens with another count or size of frames");
    const Bitmap first = ReadGIFPictureFile((folder / "streamed.gif").string());
    if (first.Width() != width || first.Height() != height) fuzz::Fail("the saved GIF opens at another size");
  });
  return 0;
}
