#pragma once
// The command line's atomic writes: the platform's, with every error naming the file.
#include <functional>
#include <string>

#include "platform/Exceptions.h"

namespace qx::cli {

// An error that already says where it arose ("frame 3: ..."): no file's name goes on it.
class LocatedError : public Exception {
 public:
  using Exception::Exception;
};

// Runs work; an error whose message does not name path is raised as "<path>: <message>"
// (a LocatedError passes as it is).
void NamingFile(const std::string& path, const std::function<void()>& work);

// qx::WriteAtomically; an error whose message does not name path is raised as
// "<path>: <message>", so that a line on the terminal says which output failed (a
// LocatedError passes as it is). An interruption meanwhile removes the temporary file.
void WriteAtomically(const std::string& path, const std::function<void(const std::string&)>& write);

}  // namespace qx::cli
