#pragma once
// The project file (.qxp): a UTF-8 JSON document, described in docs/PROJECT-FORMAT.md.
// One reader and one writer; pictures and mesh files are named relative to the file.
#include <string>
#include <string_view>

#include "platform/Exceptions.h"
#include "project/Project.h"

namespace qx {

inline constexpr const char* kProjectFormat = "quimerix-project";
inline constexpr int kProjectVersion = 1;
inline constexpr const char* kProjectExtension = "qxp";

// A project file that cannot be read; the message names the file.
class EProjectError : public Exception {
 public:
  using Exception::Exception;
};

// Reads the project at path: its pictures and mesh files named relative to the file become
// paths from its folder. A file that cannot be opened raises "Cannot open file <path>"; one
// that is not a project of a version this program reads (damaged, cut short, not UTF-8, of
// another format, of a version above kProjectVersion, a value out of its bounds) raises
// EProjectError "<path>: ...". Fields it does not know are ignored.
Project ReadProject(const std::string& path);

// The project in text, as the file at `name` in `folder` holds it (relative names made from
// folder); raises as ReadProject.
Project ParseProject(std::string_view text, const std::string& name, const std::string& folder);

// Writes the project to path (replacing a file there only once the new one is complete),
// pictures and mesh files named relative to path's folder. A name that is not UTF-8 raises
// EProjectError; a file that cannot be created "Cannot create file <path>".
void WriteProject(const Project& project, const std::string& path);

// The text WriteProject writes for a file in folder.
std::string ProjectText(const Project& project, const std::string& folder);

}  // namespace qx
