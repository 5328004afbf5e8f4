#pragma once
// The sequence's frames as numbered picture files.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cli/FrameOutput.h"

namespace qx::cli {

// Each frame as a file of its own (its path given by its number, from 1) in a format of the
// picture registry, written in frame order through a temporary name. A
// frame's file is encoded on the thread that made it (Prepare), as the animation's GIF
// data is, or else in Add: the bytes are the format's writer's either way. BMP files, the
// frame's rows as they lie, are written in Add straight from the frame.
class FrameFilesOutput : public FrameOutput {
 public:
  // Raises "PNG frames are not available in this program" (the format in capitals) when
  // the registry has no writer of format.
  FrameFilesOutput(std::string format, std::function<std::string(int number)> path);

  bool Prepare(const Bitmap& frame, int index) override;
  void Add(const Bitmap& frame, int index) override;
  void Finish() override {}

 private:
  std::vector<std::uint8_t> Encode(const Bitmap& frame) const;

  const std::string format_;
  const std::function<std::string(int)> path_;
  std::mutex mutex_;
  std::map<int, std::vector<std::uint8_t>> prepared_;  // files encoded ahead of their Add
};

}  // namespace qx::cli
