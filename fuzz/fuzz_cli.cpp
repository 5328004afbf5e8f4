// Pictures as the command-line tool opens its source and destination (LoadPicture): BMP
// through the picture registry, every other kind through the tool's Qt module, loaded from
// beside the program as the tool loads it. The input is written to a file whose extension
// follows its first bytes, as a user would name it. Built without Qt, the tool reads BMP
// files only and refuses the others.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "FuzzSupport.h"
#include "cli/CliRunner.h"
#include "gif/GIFImage.h"
#ifdef QX_FUZZ_CLI_QT
#include "cli/QtModuleLoader.h"
#endif

using namespace qx;
namespace fs = std::filesystem;

namespace {

fs::path folder;
cli::ExtraReader readOther;

bool Starts(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t n) {
  return size >= n && std::memcmp(data, magic, n) == 0;
}

const char* ExtensionFor(const std::uint8_t* d, std::size_t n) {
  if (Starts(d, n, "GIF8", 4)) return "gif";
  if (Starts(d, n, "\x89PNG", 4)) return "png";
  if (Starts(d, n, "\xFF\xD8", 2)) return "jpg";
  if (Starts(d, n, "\0\0\1\0", 4)) return "ico";
  if (Starts(d, n, "\xD7\xCD\xC6\x9A", 4) || Starts(d, n, "\1\0\x09\0", 4) || Starts(d, n, "\2\0\x09\0", 4))
    return "wmf";
  if (Starts(d, n, "\1\0\0\0", 4)) return "emf";
  return "bmp";
}

void RemoveFolder() {
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InstallQuietInteraction();
  InitGIFEngine();
  folder = fs::temp_directory_path() / ("qx-fuzz-cli-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::atexit(RemoveFolder);
#ifdef QX_FUZZ_CLI_QT
  // As for a metafile: Qt's GUI application on the offscreen platform, for text.
  readOther = cli::QtModuleReader(true);
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path path = folder / (std::string("input.") + ExtensionFor(data, size));
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!out) fuzz::Fail("cannot write the input file");
  }
  fuzz::Guarded([&] {
    Picture picture = cli::LoadPicture(path.string(), readOther);
    if (!picture.AsBitmap()) fuzz::Fail("the command line holds a picture that is not a bitmap");
  });
  std::error_code ec;
  fs::remove(path, ec);
  return 0;
}
