// quimerix-cli: batch morph, warp and cross sequences, mesh grids and animation exports.
#include <malloc.h>
#include <unistd.h>

#include <cctype>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/CliRunner.h"
#include "cli/FilesApart.h"
#include "cli/FitModuleLoader.h"
#include "cli/Interruption.h"
#include "cli/QtModuleLoader.h"
#include "cli/VideoModuleLoader.h"
#include "gif/GIFEngine.h"
#include "platform/Picture.h"
#include "platform/Exceptions.h"

namespace {

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

bool IsMetafile(const std::string& path) {
  const std::string ext = qx::ExtensionOf(path);
  return qx::SameText(ext, "wmf") || qx::SameText(ext, "emf");
}

int Fail(const std::string& message, int code) {
  std::fprintf(stderr, "quimerix-cli: %s\n", message.c_str());
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qx::cli;
  // Every frame needs the same few picture-sized buffers: keep freed memory for the next
  // frame instead of returning it to the system and faulting it in again.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  // Before any thread starts, so that every thread leaves the signals to the one that waits.
  RemoveTemporariesOnSignals();
  std::vector<std::string> args(argv + 1, argv + argc);
  CliOptions options;
  try {
    options = ParseCommandLine(args);
  } catch (const UsageError& e) {
    return Fail(std::string(e.what()) + " (see quimerix-cli --help)", kExitUsage);
  }
  if (options.command == Command::Help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  // Before any work: no output may replace another or an input.
  try {
    CheckFilesApart(options);
  } catch (const UsageError& e) {
    return Fail(e.what(), kExitUsage);
  }

  // A fit's module (OpenCV) loads while the pictures are read.
  MeshFitter fitter = FitModuleFitter(options.command == Command::Fit || options.fit);
  qx::InitGIFEngine();

  RunEnvironment env;
  // Pictures other than BMP go through the Qt module, loaded only then. Metafiles may hold
  // text, whose fonts need Qt's GUI application (on the offscreen platform).
  env.readOther = QtModuleReader(IsMetafile(options.source) || IsMetafile(options.destination));
  env.fullColour = VideoModuleOutputs();
  RegisterModulePictureWriters();
  env.fit = std::move(fitter);
  env.err = stderr;
  env.progress = ::isatty(STDERR_FILENO) != 0;
  try {
    Run(options, env);
  } catch (const qx::Exception& e) {
    return Fail(e.Message(), kExitError);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory", kExitError);
  } catch (const std::exception& e) {
    return Fail(e.what(), kExitError);
  }
  return 0;
}
