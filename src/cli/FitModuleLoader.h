#pragma once
// Loading quimerix-cli's fit module (libquimerix-cli-fit.so, beside the program) the first
// time a mesh is fitted, so that other runs do not load OpenCV.
#include "cli/CliRunner.h"

namespace qx::cli {

// A fitter that loads the module on its first use, raising Exception with the loader's
// reason when it cannot, or the fit's own message.
MeshFitter FitModuleFitter();

}  // namespace qx::cli
