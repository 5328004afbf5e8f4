#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qx {

enum class SeekOrigin { Begin, Current, End };

// A byte stream, read and written in little-endian order by its users.
class Stream {
 public:
  virtual ~Stream() = default;
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
  virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
  std::int64_t Position() { return Seek(0, SeekOrigin::Current); }
  std::int64_t Size();

  // Whole-buffer forms: raise "Stream read error" / "Stream write error" when short.
  void ReadBuffer(void* buffer, std::size_t count);
  void WriteBuffer(const void* buffer, std::size_t count);
  std::uint8_t ReadByte();
  void WriteByte(std::uint8_t b) { WriteBuffer(&b, 1); }
  void WriteWord(std::uint16_t v);
  void WriteDWord(std::uint32_t v);
};

class MemoryStream : public Stream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<std::uint8_t> data) : data_(std::move(data)) {}
  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  const std::vector<std::uint8_t>& Data() const { return data_; }

 private:
  std::vector<std::uint8_t> data_;
  std::size_t pos_ = 0;
};

// A file opened for reading (raises "Cannot open file <path>") or created/replaced for
// writing (raises "Cannot create file <path>").
class FileStream : public Stream {
 public:
  enum class Mode { Read, Create };
  FileStream(const std::string& path, Mode mode);
  ~FileStream() override;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  // Writes out what is still buffered and closes the file, raising "Stream write error"
  // when that fails (a full disk shows here). Writers call it after their last write;
  // the destructor closes without reporting.
  void Close();

 private:
  std::FILE* file_ = nullptr;
};

// Reads the rest of a stream (from its position) into memory; raises EInvalidGraphic with
// message when it is larger than any picture file we accept.
std::vector<std::uint8_t> ReadRemaining(Stream& stream, const char* message);

}  // namespace qx
