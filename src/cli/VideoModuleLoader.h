#pragma once
// Loading quimerix-cli's full-colour module (libquimerix-cli-video.so, beside the program)
// the first time a video or a PNG frame is written.
#include "cli/FullColour.h"

namespace qx::cli {

// Outputs that load the module on their first use, raising Exception with the loader's
// reason when it cannot.
FullColourOutputs VideoModuleOutputs();

// Registers the picture registry's "png" writer, which loads the module on its first use
// (from any thread).
void RegisterModulePictureWriters();

}  // namespace qx::cli
