/*
 * Reads AVI files in two independent ways: a parser that walks the chunk tree in memory, and the
 * ffprobe and ffmpeg programs, whose text or raw output is captured through a pipe. The parser
 * works on the bytes of a whole file, and the chunks it returns hold offsets into those bytes, so
 * a caller keeps both together. The program-based helpers build a shell command, quote the path
 * and turn the output into maps, lists or bytes.
 */
#include "AviProbe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace qx::testing {

namespace {

// Returns what the command prints on standard output. A command that cannot be started gives an
// empty string, which callers then see as missing values.
std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    // Output is appended by the count read, not as a C string, because decoded frames contain zero
    // bytes.
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    ::pclose(p);
  }
  return out;
}

// Single quotes stop the shell from interpreting the text. A quote inside closes the string, adds
// an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string FourCC(const std::vector<std::uint8_t>& b, std::size_t at) {
  return at + 4 <= b.size() ? std::string(reinterpret_cast<const char*>(b.data() + at), 4) : "";
}

// Reads the chunks lying between two offsets and descends into each LIST. It answers false if a
// chunk runs past its parent or if bytes are left over that cannot hold a chunk.
bool ParseChildren(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t to,
                   std::vector<Chunk>& out) {
  std::size_t at = from;
  while (at + 8 <= to) {
    Chunk c{FourCC(b, at), "", at, U32At(b, at + 4), {}};
    std::size_t end = at + 8 + c.size;
    if (end > to) return false;
    if (c.id == "LIST") {
      if (c.size < 4) return false;
      c.type = FourCC(b, at + 8);
      // The children of a list start 12 bytes in, after the id, the size and the list type.
      if (!ParseChildren(b, at + 12, end, c.children)) return false;
    }
    // Chunks start at even offsets, but the recorded size leaves out the pad byte: a chunk of 5
    // bytes is followed by one to skip.
    std::size_t next = end + (c.size & 1);
    out.push_back(std::move(c));
    at = next;
  }
  // One past the end is accepted, for a last child of odd size whose pad byte is not counted in
  // the parent's size.
  return at == to || at == to + 1;
}

}  // namespace

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Tests a child before its descendants and its later siblings, and never the chunk itself. The
// pointer leads into this tree and lasts only as long as it.
const Chunk* Chunk::Find(const std::string& name) const {
  for (const Chunk& c : children) {
    if (c.id == name || c.type == name) return &c;
    if (const Chunk* d = c.Find(name)) return d;
  }
  return nullptr;
}

std::optional<Chunk> ParseRiff(const std::vector<std::uint8_t>& b) {
  if (b.size() < 12 || FourCC(b, 0) != "RIFF") {
    ADD_FAILURE() << "not a RIFF file";
    return std::nullopt;
  }
  Chunk riff{"RIFF", FourCC(b, 8), 0, U32At(b, 4), {}};
  // The recorded size leaves out the 8 bytes of id and size, so the two differ by exactly 8 when
  // the file is one RIFF and nothing else.
  if (riff.size + 8 != b.size()) {
    ADD_FAILURE() << "RIFF size " << riff.size << " for a file of " << b.size() << " bytes";
    return std::nullopt;
  }
  if (!ParseChildren(b, 12, b.size(), riff.children)) {
    ADD_FAILURE() << "broken chunk tree";
    return std::nullopt;
  }
  return riff;
}

std::vector<Chunk> ParseRiffs(const std::vector<std::uint8_t>& b) {
  std::vector<Chunk> riffs;
  for (std::size_t at = 0; at < b.size();) {
    if (at + 12 > b.size() || FourCC(b, at) != "RIFF") {
      ADD_FAILURE() << "no RIFF at " << at;
      return {};
    }
    // Offsets count from the start of the file, not of the part, so they can be compared with the
    // absolute offsets in an OpenDML index.
    Chunk riff{"RIFF", FourCC(b, at + 8), at, U32At(b, at + 4), {}};
    const std::size_t end = at + 8 + riff.size;
    if (end > b.size() || !ParseChildren(b, at + 12, end, riff.children)) {
      ADD_FAILURE() << "broken RIFF at " << at;
      return {};
    }
    riffs.push_back(std::move(riff));
    at = end + (end & 1);
  }
  return riffs;
}

std::vector<AviIndexEntry> ReadIndex(const std::vector<std::uint8_t>& b, const Chunk& riff) {
  std::vector<AviIndexEntry> out;
  const Chunk* idx = riff.Find("idx1");
  if (!idx) return out;
  // Entries are 16 bytes: id, flags, offset and length. A shorter remainder at the end is ignored.
  for (std::size_t at = idx->Data(); at + 16 <= idx->Data() + idx->size; at += 16)
    out.push_back({FourCC(b, at), U32At(b, at + 4), U32At(b, at + 8), U32At(b, at + 12)});
  return out;
}

std::map<std::string, std::string> Probe(const std::string& path) {
  std::map<std::string, std::string> m;
  std::string streams = Run("ffprobe -v error -show_entries stream=index -of csv=p=0 " +
                            Quote(path) + " 2>/dev/null");
  // The first command prints one line per stream, so the number of line breaks is the number of
  // streams.
  m["streams"] = std::to_string(std::count(streams.begin(), streams.end(), '\n'));
  std::istringstream lines(Run(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=codec_type,codec_name,pix_fmt,width,height,r_frame_rate,nb_frames,nb_read_frames "
      "-of default=noprint_wrappers=1 " + Quote(path) + " 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    auto eq = line.find('=');
    if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return m;
}

bool RateIs(const std::string& fraction, long num, long den) {
  long a = 0, b = 0;
  // A zero denominator is refused because 0/0 would otherwise equal any ratio in the product
  // below.
  if (std::sscanf(fraction.c_str(), "%ld/%ld", &a, &b) != 2 || b == 0) return false;
  // Cross-multiplied to stay in integers: 13/6 against 65/30 gives 13 x 30 = 390 and 6 x 65 = 390.
  return a * den == b * num;
}

std::vector<std::uint8_t> DecodeFrameRgb(const std::string& path, int n) {
  // The comma is escaped because it would otherwise separate two filters. Passthrough keeps ffmpeg
  // from repeating frames to fill gaps in the timeline. The number counts decoded frames, so empty
  // positions are not included.
  std::string out = Run("ffmpeg -v error -i " + Quote(path) + " -vf 'select=eq(n\\," +
                        std::to_string(n) +
                        ")' -fps_mode passthrough -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
  return {out.begin(), out.end()};
}

std::vector<long> PacketTimes(const std::string& path) {
  std::vector<long> times;
  std::istringstream lines(Run("ffprobe -v error -select_streams v:0 -show_entries packet=pts "
                               "-of csv=p=0 " + Quote(path) + " 2>/dev/null"));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) times.push_back(std::stol(line));
  return times;
}

int DecodedFrameCount(const std::string& path) {
  // The framemd5 format prints one line per frame, after header lines that begin with #.
  std::string out = Run("ffmpeg -v error -i " + Quote(path) +
                        " -fps_mode passthrough -f framemd5 - 2>/dev/null");
  int frames = 0;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') ++frames;
  return frames;
}

TempDir::TempDir() {
  std::random_device rd;
  // The process id and a random number keep test programs that run at the same time out of each
  // other's folders.
  dir_ = std::filesystem::temp_directory_path() /
         ("qx-results-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(dir_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The overload with an error code does not throw on a failed removal, which matters in a
  // destructor.
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace qx::testing
