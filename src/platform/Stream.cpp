/*
 * Implements byte streams over memory and over C files. The shared helpers rest on three virtual
 * calls, Read, Write and Seek: the first two report how many bytes they moved, and the Buffer
 * forms turn a short count into an exception. ReadRemaining builds on these to load the rest of a
 * stream under a size limit.
 */
#include "platform/Stream.h"

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

#include "platform/ByteWriter.h"
#include "platform/Exceptions.h"
#include "platform/PlatformMessages.h"

namespace qx {

// Finds the size by seeking to the end and then back, so the stream must be able to seek; the
// position is the same afterwards.
std::int64_t Stream::Size() {
  std::int64_t here = Position();
  std::int64_t end = Seek(0, SeekOrigin::End);
  Seek(here, SeekOrigin::Begin);
  return end;
}

void Stream::ReadBuffer(void* buffer, std::size_t count) {
  // A count of 0 returns before Read is called, so an empty vector's data pointer is fine here.
  // After a short read the bytes that did arrive have already been consumed.
  if (count != 0 && Read(buffer, count) != count) throw EReadError(msg::ReadError);
}

void Stream::WriteBuffer(const void* buffer, std::size_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(msg::WriteError);
}

std::uint8_t Stream::ReadByte() {
  std::uint8_t b = 0;
  ReadBuffer(&b, 1);
  return b;
}

void Stream::WriteWord(std::uint16_t v) {
  std::uint8_t b[2];
  PutLittleEndian16(b, v);
  WriteBuffer(b, 2);
}

void Stream::WriteDWord(std::uint32_t v) {
  std::uint8_t b[4];
  PutLittleEndian32(b, v);
  WriteBuffer(b, 4);
}

std::size_t MemoryStream::Read(void* buffer, std::size_t count) {
  // Seek may leave the position beyond the end; testing that first keeps the unsigned subtraction
  // from wrapping to a huge count.
  std::size_t n = pos_ < data_.size() ? std::min(count, data_.size() - pos_) : 0;
  if (n) std::memcpy(buffer, data_.data() + pos_, n);
  pos_ += n;
  return n;
}

std::size_t MemoryStream::Write(const void* buffer, std::size_t count) {
  // Writing beyond the end fills the gap with zeros: with 4 bytes held and the position at 6,
  // writing 2 gives 8 bytes, and bytes 4 and 5 are zero.
  if (pos_ + count > data_.size()) data_.resize(pos_ + count);
  if (count) std::memcpy(data_.data() + pos_, buffer, count);
  pos_ += count;
  return count;
}

std::int64_t MemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t base = origin == SeekOrigin::Begin ? 0
                      : origin == SeekOrigin::Current ? std::int64_t(pos_)
                                                      : std::int64_t(data_.size());
  // A target before the start is clamped to 0, while one past the end is kept as it is.
  pos_ = std::size_t(std::max<std::int64_t>(0, base + offset));
  return std::int64_t(pos_);
}

FileStream::FileStream(const std::string& path, Mode mode) {
  // A folder opens for reading on this system; it is no file to read.
  struct stat st {};
  if (mode == Mode::Read && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw EFOpenError(Format(msg::FOpenError, path));
  // Create mode empties an existing file as soon as it is opened, before anything is written.
  file_ = std::fopen(path.c_str(), mode == Mode::Read ? "rb" : "wb");
  if (!file_) {
    if (mode == Mode::Read) throw EFOpenError(Format(msg::FOpenError, path));
    throw EFCreateError(Format(msg::FCreateError, path));
  }
}

FileStream::~FileStream() {
  if (file_) std::fclose(file_);
}

std::size_t FileStream::Read(void* buffer, std::size_t count) {
  return file_ ? std::fread(buffer, 1, count, file_) : 0;
}

std::size_t FileStream::Write(const void* buffer, std::size_t count) {
  return file_ ? std::fwrite(buffer, 1, count, file_) : 0;
}

std::int64_t FileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  if (!file_) return 0;
  int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  std::fseek(file_, long(offset), whence);
  return std::int64_t(std::ftell(file_));
}

void FileStream::Close() {
  if (!file_) return;
  std::FILE* f = file_;
  // Cleared before fclose, so that the destructor won't close the file a second time even when
  // this throws. Reads and writes after Close move 0 bytes.
  file_ = nullptr;
  if (std::fclose(f) != 0) throw EWriteError(msg::WriteError);
}

std::vector<std::uint8_t> ReadRemaining(Stream& stream, const char* message) {
  constexpr std::int64_t kMaxFileBytes = std::int64_t(256) << 20;
  // A position past the end would give a negative count; it becomes 0 and the result is empty.
  std::int64_t count = std::max<std::int64_t>(stream.Size() - stream.Position(), 0);
  // Checked before the buffer is allocated; exactly 256 MiB (268435456 bytes) still passes.
  if (count > kMaxFileBytes) throw EInvalidGraphic(message);
  std::vector<std::uint8_t> bytes(std::size_t(count), 0);
  stream.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

}  // namespace qx
