#pragma once
// Loading quimerix-cli's fit module (libquimerix-cli-fit.so, beside the program) the first
// time a mesh is fitted, so that other runs do not load OpenCV.
#include "cli/CliRunner.h"

namespace qx::cli {

// A fitter that loads the module on its first use, raising Exception with the loader's
// reason when it cannot, or the fit's own message. With loadNow the module starts loading at
// once on a thread of its own (while the program reads its inputs); its first use waits for it.
MeshFitter FitModuleFitter(bool loadNow = false);

}  // namespace qx::cli
