#include "platform/AtomicFile.h"

#include <unistd.h>

#include <filesystem>

#include "platform/Exceptions.h"
#include "platform/PlatformMessages.h"

namespace qx {

namespace fs = std::filesystem;

namespace {
// The longest file name (without its folder) that the file systems take, in bytes.
constexpr std::size_t kLongestName = 255;
}  // namespace

std::string TemporaryName(const std::string& path) {
  fs::path p(path);
  std::string stem = p.stem().string();
  std::string tail = ".part";
  tail += std::to_string(::getpid());
  tail += p.extension().string();
  // A name the folder takes must give a temporary name it takes too: the stem gives way.
  const std::size_t room = kLongestName - 1 > tail.size() ? kLongestName - 1 - tail.size() : 0;
  if (stem.size() > room) stem.resize(room);
  std::string name = "." + stem + tail;
  if (name.size() > kLongestName) name.resize(kLongestName);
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
    if (text.find(tmp) == std::string::npos) throw;
    for (auto at = text.find(tmp); at != std::string::npos; at = text.find(tmp, at + path.size())) {
      text.replace(at, tmp.size(), path);
    }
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

}  // namespace qx
