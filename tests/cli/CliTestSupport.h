#pragma once
// Small helpers of the CLI tests: a temporary folder, whole-file reads and writes, and shell
// runs of programs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qx::cli {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("qx-cli-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The string as one shell word.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Outcome {
  int code = -1;
  std::string out, err;
};

// Runs a shell command with standard input empty and standard error not a terminal.
inline Outcome Shell(const std::string& command) {
  TempDir io;
  const std::string out = io / "out", err = io / "err";
  const int status = std::system((command + " >" + Quote(out) + " 2>" + Quote(err) + " </dev/null").c_str());
  Outcome o;
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.out = ReadBytes(out);
  o.err = ReadBytes(err);
  return o;
}

inline std::string Python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

#ifdef QX_CLI_PATH
// quimerix-cli run as a program, and independent readers of what it writes.
inline const std::string kSource = QX_SOURCE_DIR;
inline const std::string kSamples = kSource + "/samples/";

inline Outcome Cli(const std::vector<std::string>& args) {
  std::string command = Quote(QX_CLI_PATH);
  for (const auto& a : args) command.append(" ").append(Quote(a));
  return Shell(command);
}

// Pillow's view of a file (see decode.py); fails the test when Pillow cannot read it.
inline std::string Decode(const std::vector<std::string>& args) {
  std::string command = Python() + " " + Quote(kSource + "/tests/cli/decode.py");
  for (const auto& a : args) command.append(" ").append(Quote(a));
  Outcome o = Shell(command);
  EXPECT_EQ(o.code, 0) << command << "\n" << o.err;
  if (!o.out.empty() && o.out.back() == '\n') o.out.pop_back();
  return o.out;
}

// ffprobe's view of the video stream of an AVI file, as key=value pairs.
inline std::map<std::string, std::string> Probe(const std::string& avi) {
  Outcome o = Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                    "stream=codec_name,width,height,pix_fmt,nb_read_frames,r_frame_rate "
                    "-of default=noprint_wrappers=1 " + Quote(avi));
  EXPECT_EQ(o.code, 0) << o.err;
  std::map<std::string, std::string> fields;
  std::istringstream lines(o.out);
  for (std::string line; std::getline(lines, line);) {
    auto eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}
#endif  // QX_CLI_PATH

}  // namespace qx::cli
