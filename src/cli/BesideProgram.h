#pragma once
// Where quimerix-cli finds its modules: the folder of the running program.
#include <filesystem>
#include <string>

namespace qx::cli {

inline std::string BesideProgram(const std::string& name) {
  std::error_code ec;
  return (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / name).string();
}

}  // namespace qx::cli
