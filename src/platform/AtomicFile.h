#pragma once
// Writing a file so that its final name only ever holds a complete file: a failed save never
// destroys the file that was there.
#include <functional>
#include <string>

namespace qx {

// The temporary name beside path: ".<stem>.part<pid><extension>" in path's folder (the
// extension is kept for writers that choose the format by it), the stem shortened when the
// name would pass the 255 bytes a file name may have.
std::string TemporaryName(const std::string& path);

// Calls write with the temporary name, then renames the file to path. When write raises or
// the rename fails, the temporary file is removed and the error raised: the writer's own,
// or, when its message names the temporary file, an Exception naming path there instead
// ("Cannot create file <path>"). Whatever path held before is untouched.
void WriteAtomically(const std::string& path, const std::function<void(const std::string&)>& write);

}  // namespace qx
