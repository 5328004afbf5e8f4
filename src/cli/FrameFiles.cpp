#include "cli/FrameFiles.h"

#include <algorithm>
#include <cctype>

#include "cli/AtomicFile.h"
#include "platform/Exceptions.h"
#include "platform/Picture.h"
#include "platform/Stream.h"

namespace qx::cli {

FrameFilesOutput::FrameFilesOutput(std::string format, std::function<std::string(int number)> path)
    : format_(std::move(format)), path_(std::move(path)) {
  if (!Picture::Writable(format_)) {
    std::string name = format_;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    throw Exception(name + " frames are not available in this program");
  }
}

std::vector<std::uint8_t> FrameFilesOutput::Encode(const Bitmap& frame) const {
  MemoryStream out;
  Picture::Writable(format_)->writer(frame, out);
  return out.Data();
}

bool FrameFilesOutput::Prepare(const Bitmap& frame, int index) {
  // A BMP file is the frame's rows as they lie: Add writes it straight from the frame.
  if (SameText(format_, "bmp")) return false;
  // An error names the file, as when the frame is encoded in its turn.
  std::vector<std::uint8_t> bytes;
  NamingFile(path_(index + 1), [&] { bytes = Encode(frame); });
  std::lock_guard<std::mutex> lock(mutex_);
  prepared_[index] = std::move(bytes);
  return true;
}

void FrameFilesOutput::Add(const Bitmap& frame, int index) {
  std::vector<std::uint8_t> bytes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = prepared_.find(index);
    if (found != prepared_.end()) {
      bytes = std::move(found->second);
      prepared_.erase(found);
    }
  }
  WriteAtomically(path_(index + 1), [&](const std::string& tmp) {
    FileStream file(tmp, FileStream::Mode::Create);
    if (bytes.empty()) Picture::Writable(format_)->writer(frame, file);
    else file.WriteBuffer(bytes.data(), bytes.size());
    file.Close();
  });
}

}  // namespace qx::cli
