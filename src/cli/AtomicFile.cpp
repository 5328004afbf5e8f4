#include "cli/AtomicFile.h"

#include <unistd.h>

#include <filesystem>

#include "platform/Exceptions.h"
#include "platform/PlatformMessages.h"

namespace qx::cli {

namespace fs = std::filesystem;

std::string TemporaryName(const std::string& path) {
  fs::path p(path);
  std::string name = ".";
  name += p.stem().string();
  name += ".part";
  name += std::to_string(::getpid());
  name += p.extension().string();
  return (p.parent_path() / name).string();
}

void WriteAtomically(const std::string& path, const std::function<void(const std::string&)>& write) {
  const std::string tmp = TemporaryName(path);
  std::error_code ignored;
  try {
    write(tmp);
  } catch (const Exception& e) {
    fs::remove(tmp, ignored);
    // Name the file the user asked for, not the temporary one.
    std::string text = e.Message();
    for (auto at = text.find(tmp); at != std::string::npos; at = text.find(tmp, at + path.size())) {
      text.replace(at, tmp.size(), path);
    }
    if (text.find(path) == std::string::npos) text = path + ": " + text;
    throw Exception(text);
  } catch (...) {
    fs::remove(tmp, ignored);
    throw;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    fs::remove(tmp, ignored);
    throw EFCreateError(Format(msg::FCreateError, path) + " (" + ec.message() + ")");
  }
}

}  // namespace qx::cli
