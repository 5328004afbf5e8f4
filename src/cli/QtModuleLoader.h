#pragma once
// Loading quimerix-cli's Qt module (libquimerix-cli-qt.so, beside the program) the first
// time a picture that is not a BMP file is read.
#include "cli/CliRunner.h"

namespace qx::cli {

// A reader that loads the module on its first use (raising EInvalidGraphic with the loader's
// reason when it cannot) and reads through it; gui as for qx_cli_qt_start.
ExtraReader QtModuleReader(bool gui);

}  // namespace qx::cli
