#pragma once
// The files of one run must be apart: no output may be another output or an input.
#include "cli/CliOptions.h"

namespace qx::cli {

// Raises UsageError naming the two and the file when an output of the run (a file option,
// an output operand, a frame file when frames are written) is the same file as another
// output or as an input that exists. Files are the same by device and inode; a file not
// yet there is the same as another by the folder nearest to it that is there and the path
// from that folder on. Reads nothing but the folders and the files' status.
void CheckFilesApart(const CliOptions& options);

}  // namespace qx::cli
