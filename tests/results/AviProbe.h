#pragma once
// Test helpers: a tiny RIFF walker for our own structural checks, and the independent
// reader (ffprobe / ffmpeg) for the outside view of a written AVI file.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qx::testing {

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

inline std::uint32_t U32At(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v = 0;
  if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
  return v;
}
inline std::uint16_t U16At(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint16_t v = 0;
  if (at + 2 <= b.size()) std::memcpy(&v, b.data() + at, 2);
  return v;
}

struct Chunk {
  std::string id;        // four characters; for a LIST or RIFF the list type follows in `type`
  std::string type;
  std::size_t offset;    // of the chunk header
  std::uint32_t size;    // as recorded
  std::vector<Chunk> children;
  std::size_t Data() const { return offset + 8 + (type.empty() ? 0 : 4); }
  // The first child with this id (or list type), searching depth first.
  const Chunk* Find(const std::string& name) const;
};

// Parses the RIFF tree of a whole file; fails the current test on a broken tree.
std::optional<Chunk> ParseRiff(const std::vector<std::uint8_t>& bytes);
// The RIFF trees one after the other that make up the whole file (an OpenDML file's parts);
// fails the current test and answers none on a broken one.
std::vector<Chunk> ParseRiffs(const std::vector<std::uint8_t>& bytes);

struct AviIndexEntry {
  std::string id;
  std::uint32_t flags, offset, length;
};
std::vector<AviIndexEntry> ReadIndex(const std::vector<std::uint8_t>& bytes, const Chunk& riff);

// ffprobe's view of the first video stream: key=value pairs (codec_name, pix_fmt, width,
// height, r_frame_rate, nb_frames, nb_read_frames) plus "streams", the number of streams.
std::map<std::string, std::string> Probe(const std::string& path);
// A reader's reduced fraction "a/b" equals num/den.
bool RateIs(const std::string& fraction, long num, long den);
// Frame n decoded by ffmpeg as packed RGB (3 bytes a pixel, rows top first).
std::vector<std::uint8_t> DecodeFrameRgb(const std::string& path, int n);
// Presentation times (in stream positions) of the video packets ffprobe reads.
std::vector<long> PacketTimes(const std::string& path);
// Number of frames ffmpeg decodes from the file.
int DecodedFrameCount(const std::string& path);

// A fresh folder under the system temporary folder, removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

}  // namespace qx::testing
