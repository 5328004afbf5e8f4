#pragma once
// Loading quimerix-cli's full-colour module (libquimerix-cli-video.so, beside the program)
// the first time a video or a PNG frame is written.
#include "cli/FullColour.h"

namespace qx::cli {

// Outputs that load the module on their first use, raising Exception with the loader's
// reason when it cannot.
FullColourOutputs VideoModuleOutputs();

}  // namespace qx::cli
