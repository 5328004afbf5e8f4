#include "cli/FilesApart.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <tuple>

#include "cli/CliRunner.h"

namespace qx::cli {

namespace fs = std::filesystem;

namespace {

// A file as the system knows it: its device and inode or, when it is not there, those of the
// folder nearest to it that is, and the path from that folder on.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string rest;  // empty: the file is there
  bool operator<(const Identity& o) const {
    return std::tie(device, inode, rest) < std::tie(o.device, o.inode, o.rest);
  }
};

Identity IdentityOf(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  if (ec) p = path;
  fs::path rest;
  struct stat st {};
  while (::stat(p.c_str(), &st) != 0) {
    if (p == p.parent_path() || p.empty()) return {0, 0, fs::absolute(path, ec).lexically_normal().string()};
    rest = p.filename() / rest;
    p = p.parent_path();
  }
  return {st.st_dev, st.st_ino, rest.empty() ? std::string() : rest.lexically_normal().string()};
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

[[noreturn]] void Refuse(const NamedFile& a, const NamedFile& b) {
  if (a.path == b.path) throw UsageError(a.what + " and " + b.what + " name the same file " + b.path);
  throw UsageError(a.what + " (" + a.path + ") and " + b.what + " (" + b.path + ") name the same file");
}

}  // namespace

void CheckFilesApart(const CliOptions& o) {
  std::vector<NamedFile> files;
  for (NamedFile& f : NamedFiles(o)) {
    // An input that is not there is refused when it is opened.
    if (f.written || Exists(f.path)) files.push_back(std::move(f));
  }
  const int frames = FrameFileCount(o);
  for (int k = 1; k <= frames; ++k) files.push_back({"frame " + std::to_string(k) + " of --out", FramePath(o, k), true});

  std::map<Identity, std::size_t> seen;  // the first file of each identity
  for (std::size_t k = 0; k < files.size(); ++k) {
    const auto [at, isNew] = seen.emplace(IdentityOf(files[k].path), k);
    if (isNew) continue;
    const NamedFile& first = files[at->second];
    if (first.written || files[k].written) Refuse(first, files[k]);
  }
}

}  // namespace qx::cli
