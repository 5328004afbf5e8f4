#pragma once
// Writing a file so that its final name only ever holds a complete file.
#include <functional>
#include <string>

namespace qx::cli {

// The temporary name beside path: ".<stem>.part<pid><extension>" in path's folder (the
// extension is kept for writers that choose the format by it).
std::string TemporaryName(const std::string& path);

// Calls write with the temporary name, then renames the file to path. When write raises or
// the rename fails, the temporary file is removed and an error naming path is raised;
// whatever path held before is untouched.
void WriteAtomically(const std::string& path, const std::function<void(const std::string&)>& write);

}  // namespace qx::cli
