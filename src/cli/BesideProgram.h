#pragma once
// Where quimerix-cli finds its modules: the folder of the running program.
#include <dlfcn.h>

#include <filesystem>
#include <string>

namespace qx::cli {

inline std::string BesideProgram(const std::string& name) {
  std::error_code ec;
  return (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / name).string();
}

// Loads the module `name` beside the program, kept until the program ends; when it cannot,
// raises E with "<need> <name>: <the loader's reason>".
template <class E>
void* OpenBesideProgram(const char* name, const std::string& need) {
  const std::string path = BesideProgram(name);
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    throw E(need + " " + name + ": " + (why ? why : "cannot load it"));
  }
  return handle;
}

}  // namespace qx::cli
