#pragma once
// The command line's atomic writes: the platform's, with every error naming the file.
#include <functional>
#include <string>

namespace qx::cli {

// qx::WriteAtomically; an error whose message does not name path is raised as
// "<path>: <message>", so that a line on the terminal says which output failed.
void WriteAtomically(const std::string& path, const std::function<void(const std::string&)>& write);

}  // namespace qx::cli
