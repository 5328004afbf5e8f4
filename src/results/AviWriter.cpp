/*
 * Writes a RIFF AVI file with one uncompressed video stream behind reference-counted handles.
 * After AVIFileInit, a file is opened, given a stream and a format, and then each AVIStreamWrite
 * appends a chunk straight to disk, keeping only its index entry in memory. The first write fixes
 * the header's size and leaves that much room at the start of the file. The last release calls
 * Finish, which puts the index after the chunks and fills in the header, whose counts are known
 * only then. AVIFileCompletionFailed tells afterwards whether that worked.
 */
#include "results/AviWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/ByteWriter.h"
#include "platform/Picture.h"

namespace qx::avi {

static_assert(std::endian::native == std::endian::little,
              "formats are passed through as the caller's little-endian structures");

namespace {

constexpr FOURCC kRIFF = MakeFourCC('R', 'I', 'F', 'F');
constexpr FOURCC kAVI = MakeFourCC('A', 'V', 'I', ' ');
constexpr FOURCC kLIST = MakeFourCC('L', 'I', 'S', 'T');
constexpr FOURCC kHdrl = MakeFourCC('h', 'd', 'r', 'l');
constexpr FOURCC kAvih = MakeFourCC('a', 'v', 'i', 'h');
constexpr FOURCC kStrl = MakeFourCC('s', 't', 'r', 'l');
constexpr FOURCC kStrh = MakeFourCC('s', 't', 'r', 'h');
constexpr FOURCC kStrf = MakeFourCC('s', 't', 'r', 'f');
constexpr FOURCC kStrn = MakeFourCC('s', 't', 'r', 'n');
constexpr FOURCC kMovi = MakeFourCC('m', 'o', 'v', 'i');
constexpr FOURCC kIdx1 = MakeFourCC('i', 'd', 'x', '1');
constexpr FOURCC kDib = MakeFourCC('0', '0', 'd', 'b');  // stream 0, uncompressed DIB

constexpr std::uint32_t kAvifHasIndex = 0x10;
constexpr std::uint32_t kMainHeaderSize = 56;
constexpr std::uint32_t kStreamHeaderSize = 56;
constexpr std::uint32_t kIndexEntrySize = 16;
constexpr std::uint32_t kMaxFormatSize = 64 * 1024;

std::atomic<int> initCount{0};
// The largest finished file a write may lead to. The default is the largest 32-bit value, which
// keeps the format's 32-bit sizes and offsets from overflowing.
std::atomic<std::uint64_t> sizeLimit{0xFFFFFFFFull};
// Whether completing the file this thread opened last failed.
thread_local bool completionFailed = false;

// RIFF chunks start at even offsets: 5 bytes take up 6, and 6 stay 6.
std::uint64_t Padded(std::uint64_t n) { return n + (n & 1); }

struct IndexEntry {
  std::uint32_t flags;
  std::uint32_t offset;  // of the chunk header, counted from the 'movi' four-character code
  std::uint32_t length;  // without the pad byte
};

// Saturates rather than wraps, so an oversized value shows as the maximum and not as a small
// number.
std::uint32_t Clamp32(std::uint64_t v) {
  return std::uint32_t(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

bool EndsWithAviExtension(const std::string& path) { return SameText(ExtensionOf(path), "avi"); }

// Bytes of one frame of an uncompressed DIB format, or 0 when the format is not one.
std::uint64_t DibImageSize(const BITMAPINFOHEADER& h) {
  // A negative height, which marks a top-down DIB, is refused here along with empty sizes.
  if (h.biWidth <= 0 || h.biHeight <= 0) return 0;
  return std::uint64_t(DibStride(h.biWidth, h.biBitCount)) * std::uint64_t(h.biHeight);
}

}  // namespace

// The state of one open file, shared by the file handle and its stream. Chunks go out as they
// arrive; the format, stream description and index wait in memory for Finish.
struct AviFile {
  int fd = -1;
  // One for the opener, and one more while a stream exists; Finish runs when the last is given up.
  std::uint32_t refs = 1;
  // Stays set once a write fails: AVIStreamWrite then refuses further frames, and the release
  // reports the failure.
  bool writeFailed = false;

  bool hasStream = false;
  AVISTREAMINFO info{};
  std::vector<std::uint8_t> format;
  std::uint64_t frameBytes = 0;  // image size of the format

  // Set by the first frame. From then on neither the format nor the stream can change, because the
  // frames already sit right behind the space reserved for the header.
  bool layoutFixed = false;
  std::uint64_t moviFourCC = 0;  // file offset of 'movi'
  std::uint64_t end = 0;         // file offset after the last chunk
  std::vector<IndexEntry> index;
  std::uint32_t largestChunk = 0;

  // Writes at an absolute offset, so the header can be filled in last without moving a file
  // position. Loops because pwrite may take only part of the data, and retries when a signal
  // interrupts it.
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
    auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
      ssize_t n = ::pwrite(fd, p, size, off_t(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        writeFailed = true;
        return false;
      }
      p += n;
      offset += std::uint64_t(n);
      size -= std::size_t(n);
    }
    return true;
  }

  // Must add up to exactly the bytes Finish emits for this list; a difference would make the
  // header overlap the first frame or leave a hole before it. Any field added there has to be
  // counted here or in StrlPayload.
  std::uint64_t HeaderListSize() const {  // the whole LIST 'hdrl' chunk
    std::uint64_t hdrl = 4 + 8 + kMainHeaderSize;
    if (hasStream) hdrl += 8 + StrlPayload();
    return 8 + hdrl;
  }

  std::uint64_t StrlPayload() const {
    std::uint64_t n = 4 + 8 + kStreamHeaderSize + 8 + Padded(format.size());
    // Bounded by the array, so a name filling it without a terminator is still measured correctly.
    // A 4-letter name stores 5 bytes with its zero and is padded to 6.
    std::size_t nameLen = ::strnlen(info.szName, sizeof info.szName);
    if (nameLen > 0) n += 8 + Padded(nameLen + 1);
    return n;
  }

  // The header's size is known once the format is: frames start right after it.
  void FixLayout() {
    // Example with a 1064-byte format and no name: the stream list's payload is 1140 bytes and the
    // header list 1224, so 'movi' stands at 1244 and the first chunk at 1248.
    if (layoutFixed) return;
    layoutFixed = true;
    std::uint64_t moviList = 12 + HeaderListSize();
    moviFourCC = moviList + 8;
    end = moviFourCC + 4;
  }

  std::uint32_t Length() const { return std::uint32_t(index.size()); }

  // Runs once, from the last release. It works for a file without frames too, since it fixes the
  // layout itself if no write has.
  void Finish() {
    FixLayout();
    // The index follows the last chunk directly and is written before the header, so the header
    // goes out last.
    std::uint64_t idx1Offset = end;
    std::uint64_t fileSize = idx1Offset + 8 + std::uint64_t(kIndexEntrySize) * index.size();

    ByteWriter idx;
    idx.U32(kIdx1);
    idx.U32(Clamp32(kIndexEntrySize * std::uint64_t(index.size())));
    for (const IndexEntry& e : index) {
      idx.U32(kDib);
      idx.U32(e.flags);
      idx.U32(e.offset);
      idx.U32(e.length);
    }
    WriteAt(idx1Offset, idx.Data().data(), idx.Size());

    const std::uint32_t scale = info.dwScale, rate = info.dwRate;
    std::int32_t width = info.rcFrame.right - info.rcFrame.left;
    std::int32_t height = info.rcFrame.bottom - info.rcFrame.top;
    // An empty frame rectangle falls back on the dimensions in the format, if one was set.
    if ((width <= 0 || height <= 0) && format.size() >= sizeof(BITMAPINFOHEADER)) {
      BITMAPINFOHEADER h;
      std::memcpy(&h, format.data(), sizeof h);
      width = h.biWidth;
      height = h.biHeight;
    }
    // Readers size their buffer from this, so it is never less than the largest chunk written.
    const std::uint32_t buffer = std::max(info.dwSuggestedBufferSize, largestChunk);

    ByteWriter b;
    b.U32(kRIFF);
    b.U32(Clamp32(fileSize - 8));
    b.U32(kAVI);
    b.U32(kLIST);
    b.U32(std::uint32_t(HeaderListSize() - 8));
    b.U32(kHdrl);
    b.U32(kAvih);
    b.U32(kMainHeaderSize);
    // Microseconds per frame, rounded to nearest: scale 10 at rate 65 gives 10000032 / 65 =
    // 153846.
    b.U32(hasStream && rate ? Clamp32((std::uint64_t(scale) * 1000000 + rate / 2) / rate) : 0);
    // Peak bytes per second: the largest chunk times the frames per second. The tests for zero
    // guard both divisions in a file that has no stream.
    b.U32(hasStream && scale ? Clamp32(std::uint64_t(largestChunk) * rate / scale) : 0);
    b.U32(0);  // padding granularity
    b.U32(kAvifHasIndex);
    b.U32(Length());
    b.U32(0);  // initial frames
    b.U32(hasStream ? 1 : 0);
    b.U32(buffer);
    b.U32(std::uint32_t(std::max(width, 0)));
    b.U32(std::uint32_t(std::max(height, 0)));
    for (int i = 0; i < 4; ++i) b.U32(0);
    if (hasStream) {
      b.U32(kLIST);
      b.U32(std::uint32_t(StrlPayload()));
      b.U32(kStrl);
      b.U32(kStrh);
      b.U32(kStreamHeaderSize);
      b.U32(info.fccType);
      b.U32(info.fccHandler);
      b.U32(info.dwFlags);
      b.U16(info.wPriority);
      b.U16(info.wLanguage);
      b.U32(info.dwInitialFrames);
      b.U32(scale);
      b.U32(rate);
      b.U32(info.dwStart);
      b.U32(Length());
      b.U32(buffer);
      b.U32(info.dwQuality);
      b.U32(info.dwSampleSize);
      b.U16(std::uint16_t(info.rcFrame.left));
      b.U16(std::uint16_t(info.rcFrame.top));
      b.U16(std::uint16_t(info.rcFrame.right));
      b.U16(std::uint16_t(info.rcFrame.bottom));
      b.U32(kStrf);
      b.U32(std::uint32_t(format.size()));
      b.Raw(format.data(), format.size());
      b.PadToEven();
      std::size_t nameLen = ::strnlen(info.szName, sizeof info.szName);
      if (nameLen > 0) {
        b.U32(kStrn);
        b.U32(std::uint32_t(nameLen + 1));
        b.Raw(info.szName, nameLen);
        b.U8(0);
        b.PadToEven();
      }
    }
    b.U32(kLIST);
    // Counts from the 'movi' code to the end of the chunks; the 8 bytes of the list's own header
    // are left out.
    b.U32(Clamp32(idx1Offset - moviFourCC));  // 'movi' and the chunks
    b.U32(kMovi);
    WriteAt(0, b.Data().data(), b.Size());
  }
};

// A thin handle: all stream data lives in the AviFile, on which it holds a reference until it is
// released.
struct AviStream {
  AviFile* file = nullptr;
  std::uint32_t refs = 1;
};

void AVIFileInit() { ++initCount; }

void AVIFileExit() {
  int n = initCount.load();
  // The exchange retries if another thread changed the count, and the test for zero keeps surplus
  // calls from making it negative.
  while (n > 0 && !initCount.compare_exchange_weak(n, n - 1)) {
  }
}

// Checks its arguments before touching the disk, so a refused mode or extension neither creates
// nor empties a file. The output handle is null on every failure past the first check.
HRESULT AVIFileOpen(PAVIFILE* ppfile, const char* szFile, unsigned uMode, const void* handler) {
  if (!ppfile) return AVIERR_BADPARAM;
  *ppfile = nullptr;
  if (initCount.load() <= 0) return CO_E_NOTINITIALIZED;
  if (!szFile || handler) return AVIERR_BADPARAM;
  if ((uMode & OF_WRITE) == 0 || (uMode & OF_CREATE) == 0) return AVIERR_UNSUPPORTED;
  if (!EndsWithAviExtension(szFile)) return REGDB_E_CLASSNOTREG;

  // Open without truncating, so that a file locked by another writer is left intact, and
  // without waiting (a FIFO without a reader fails at once; only regular files are taken).
  int fd = ::open(szFile, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return AVIERR_FILEOPEN;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ((uMode & OF_SHARE_EXCLUSIVE) && ::flock(fd, LOCK_EX | LOCK_NB) != 0) ||
      ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return AVIERR_FILEOPEN;
  }
  auto* file = new (std::nothrow) AviFile;
  if (!file) {
    ::close(fd);
    return AVIERR_MEMORY;
  }
  file->fd = fd;
  *ppfile = file;
  // Forgets the result of an earlier file, so the flag speaks for this one.
  completionFailed = false;
  return AVIERR_OK;
}

HRESULT AVIFileCreateStream(PAVIFILE pfile, PAVISTREAM* ppavi, const AVISTREAMINFO* psi) {
  if (!ppavi) return AVIERR_BADPARAM;
  *ppavi = nullptr;
  if (!pfile) return AVIERR_BADHANDLE;
  if (!psi || psi->dwScale == 0 || psi->dwRate == 0) return AVIERR_BADPARAM;
  if (psi->fccType != streamtypeVIDEO || psi->fccHandler != 0) return AVIERR_UNSUPPORTED;
  if (pfile->hasStream || pfile->layoutFixed) return AVIERR_UNSUPPORTED;  // one stream
  auto* stream = new (std::nothrow) AviStream;
  if (!stream) return AVIERR_MEMORY;
  pfile->hasStream = true;
  pfile->info = *psi;
  stream->file = pfile;
  // The stream keeps the file alive: releasing the file handle first does not complete the file
  // until the stream goes too.
  ++pfile->refs;
  *ppavi = stream;
  return AVIERR_OK;
}

// May be called again until the first frame is written; the last accepted format counts. A refused
// one leaves the earlier format in place.
HRESULT AVIStreamSetFormat(PAVISTREAM pavi, std::int32_t lPos, const void* lpFormat,
                           std::int32_t cbFormat) {
  if (!pavi) return AVIERR_BADHANDLE;
  AviFile& f = *pavi->file;
  if (lPos != 0 || f.layoutFixed) return AVIERR_UNSUPPORTED;  // no format changes
  if (!lpFormat || cbFormat < std::int32_t(sizeof(BITMAPINFOHEADER)) ||
      std::uint32_t(cbFormat) > kMaxFormatSize)
    return AVIERR_BADSIZE;
  BITMAPINFOHEADER h;
  std::memcpy(&h, lpFormat, sizeof h);
  if (h.biSize < sizeof h || h.biSize > std::uint32_t(cbFormat) || h.biPlanes != 1 ||
      h.biCompression != BI_RGB || (h.biBitCount != 8 && h.biBitCount != 24 && h.biBitCount != 32))
    return AVIERR_BADFORMAT;
  if (h.biBitCount == 8) {
    // Zero stands for the full 256 colours. The table must lie inside the block passed in: a
    // 40-byte header and 256 entries of 4 bytes need 1064.
    std::uint64_t colours = h.biClrUsed ? h.biClrUsed : 256;
    if (colours > 256 || h.biSize + 4 * colours > std::uint64_t(cbFormat)) return AVIERR_BADFORMAT;
  }
  std::uint64_t image = DibImageSize(h);
  // Frame sizes arrive as signed 32-bit counts in AVIStreamWrite, so a larger image could never be
  // written.
  if (image == 0 || image > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
    return AVIERR_BADFORMAT;
  auto* bytes = static_cast<const std::uint8_t*>(lpFormat);
  f.format.assign(bytes, bytes + cbFormat);
  f.frameBytes = image;
  return AVIERR_OK;
}

// Appends one frame at position lStart, filling skipped positions with empty chunks. Positions
// must rise: one already written is refused. The index and the end offset advance only after all
// bytes are on disk, so they describe complete chunks only.
HRESULT AVIStreamWrite(PAVISTREAM pavi, std::int32_t lStart, std::int32_t lSamples,
                       const void* lpBuffer, std::int32_t cbBuffer, std::uint32_t dwFlags,
                       std::int32_t* plSampWritten, std::int32_t* plBytesWritten) {
  if (plSampWritten) *plSampWritten = 0;
  if (plBytesWritten) *plBytesWritten = 0;
  if (!pavi) return AVIERR_BADHANDLE;
  AviFile& f = *pavi->file;
  if (f.format.empty()) return AVIERR_BADFORMAT;
  if (lSamples != 1 || lStart < 0 || std::uint32_t(lStart) < f.Length()) return AVIERR_BADPARAM;
  if ((dwFlags & ~AVIIF_KEYFRAME) != 0) return AVIERR_BADFLAGS;
  if (cbBuffer < 0 || (cbBuffer > 0 && !lpBuffer)) return AVIERR_BADPARAM;
  // A frame is either complete or empty; a zero length is accepted and writes a bare chunk header.
  if (cbBuffer != 0 && std::uint64_t(cbBuffer) != f.frameBytes) return AVIERR_BADSIZE;
  if (f.writeFailed) return AVIERR_FILEWRITE;

  f.FixLayout();
  // With 3 chunks written and lStart 5, positions 3 and 4 are gaps: 16 bytes of empty headers come
  // before the frame.
  const std::uint64_t gaps = std::uint64_t(lStart) - f.Length();
  // DIB rows are padded to 4 bytes, so a sample is always of even size.
  const std::uint64_t newEnd = f.end + 8 * gaps + 8 + std::uint64_t(cbBuffer);
  // Includes the index as it will be after this write, here 8 + 16 * 6 = 104 bytes. Checking
  // before any output means that a frame over the limit leaves the file as it was, and it can
  // still be completed.
  const std::uint64_t finalSize = newEnd + 8 + kIndexEntrySize * (f.index.size() + gaps + 1);
  if (finalSize > sizeLimit.load()) return AVIERR_FILEWRITE;

  // Positions left without a frame: zero-length chunks, so the timeline keeps its places.
  std::uint64_t at = f.end;
  for (std::uint64_t g = 0; g < gaps;) {
    // Headers go out in blocks of up to 4096 bytes: 1300 gaps take three writes, of 512, 512 and
    // 276 headers. The block starts zeroed, so just the chunk codes need filling in.
    constexpr std::uint64_t kBatch = 512;
    std::uint8_t block[8 * kBatch] = {};
    std::uint64_t n = std::min(kBatch, gaps - g);
    for (std::uint64_t k = 0; k < n; ++k) PutLittleEndian32(block + 8 * k, kDib);
    if (!f.WriteAt(at + 8 * g, block, std::size_t(8 * n))) return AVIERR_FILEWRITE;
    g += n;
  }
  const std::uint64_t chunkAt = at + 8 * gaps;
  std::uint8_t header[8];
  const std::uint32_t size = std::uint32_t(cbBuffer);
  PutLittleEndian32(header, kDib);
  PutLittleEndian32(header + 4, size);
  if (!f.WriteAt(chunkAt, header, 8)) return AVIERR_FILEWRITE;
  if (cbBuffer > 0 && !f.WriteAt(chunkAt + 8, lpBuffer, std::size_t(cbBuffer)))
    return AVIERR_FILEWRITE;
  for (std::uint64_t g = 0; g < gaps; ++g)
    f.index.push_back({0, std::uint32_t(at + 8 * g - f.moviFourCC), 0});
  f.index.push_back({dwFlags, std::uint32_t(chunkAt - f.moviFourCC), size});
  f.end = newEnd;
  f.largestChunk = std::max(f.largestChunk, std::uint32_t(cbBuffer));
  if (plSampWritten) *plSampWritten = 1;
  if (plBytesWritten) *plBytesWritten = cbBuffer;
  return AVIERR_OK;
}

// Returns the references left. The last one completes and closes the file; errors from that go
// into the thread's flag, since the return value has no room for them.
std::uint32_t AVIFileRelease(PAVIFILE pfile) {
  if (!pfile) return 0;
  if (--pfile->refs > 0) return pfile->refs;
  pfile->Finish();
  const bool closed = ::close(pfile->fd) == 0;
  completionFailed = pfile->writeFailed || !closed;
  delete pfile;
  return 0;
}

bool AVIFileCompletionFailed() { return completionFailed; }

std::uint32_t AVIStreamRelease(PAVISTREAM pavi) {
  if (!pavi) return 0;
  if (--pavi->refs > 0) return pavi->refs;
  // Taken out before the handle is deleted. Giving up this reference completes the file if the
  // opener has already released its own.
  AviFile* file = pavi->file;
  delete pavi;
  AVIFileRelease(file);
  return 0;
}

// Applies to every open file from its next write on.
void AVISetFileSizeLimit(std::uint64_t bytes) { sizeLimit = bytes; }
std::uint64_t AVIFileSizeLimit() { return sizeLimit.load(); }

}  // namespace qx::avi
