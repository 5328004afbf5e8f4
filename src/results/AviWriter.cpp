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
// OpenDML (AVI 2.0): further RIFF 'AVIX' parts, a standard index 'ix00' closing each part's
// 'movi' list, the super index 'indx' of those in the stream's list, and 'dmlh' (in LIST
// 'odml') with the whole frame count.
constexpr FOURCC kAVIX = MakeFourCC('A', 'V', 'I', 'X');
constexpr FOURCC kIx00 = MakeFourCC('i', 'x', '0', '0');
constexpr FOURCC kIndx = MakeFourCC('i', 'n', 'd', 'x');
constexpr FOURCC kOdml = MakeFourCC('o', 'd', 'm', 'l');
constexpr FOURCC kDmlh = MakeFourCC('d', 'm', 'l', 'h');

constexpr std::uint32_t kAvifHasIndex = 0x10;
constexpr std::uint32_t kMainHeaderSize = 56;
constexpr std::uint32_t kStreamHeaderSize = 56;
constexpr std::uint32_t kIndexEntrySize = 16;
constexpr std::uint32_t kMaxFormatSize = 64 * 1024;
constexpr std::uint32_t kSuperIndexEntries = 256;  // parts a file may have
constexpr std::uint32_t kSuperIndexSize = 8 + 24 + 16 * kSuperIndexEntries;  // the whole 'indx' chunk
constexpr std::uint32_t kDmlhPayload = 248;
constexpr std::uint32_t kOdmlListSize = 8 + 4 + 8 + kDmlhPayload;  // the whole LIST 'odml'
constexpr std::uint32_t kPartHeaderSize = 24;  // 'RIFF' size 'AVIX' 'LIST' size 'movi'
constexpr std::uint32_t kNotKeyFrame = 0x80000000u;  // in a standard index entry's size

std::atomic<int> initCount{0};
std::atomic<std::uint64_t> sizeLimit{kNoFileSizeLimit};
std::atomic<std::uint64_t> partSizeLimit{kOpenDmlPartSize};
// Whether completing the file this thread opened last failed.
thread_local bool completionFailed = false;

// RIFF chunks start at even offsets: 5 bytes take up 6, and 6 stay 6.
std::uint64_t Padded(std::uint64_t n) { return n + (n & 1); }

struct IndexEntry {
  std::uint64_t at;      // file offset of the chunk header
  std::uint32_t flags;
  std::uint32_t length;  // without the pad byte
};

// The whole 'ix00' chunk of n entries.
std::uint64_t StandardIndexSize(std::uint64_t n) { return 8 + 24 + 8 * n; }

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

struct AviFile {
  int fd = -1;
  bool readable = false;  // opened for reading too: the OpenDML header can be made room for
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

  // Past the part size the file takes the OpenDML form: the first RIFF closes and further
  // chunks go to RIFF 'AVIX' parts, each ending its 'movi' list with its standard index.
  struct Part {
    std::uint64_t start;       // offset of its 'RIFF'
    std::uint64_t moviFourCC;  // offset of its 'movi'
    std::size_t firstEntry;    // its first chunk in index
    std::uint64_t indexAt = 0; // its 'ix00', once closed
    std::size_t entries = 0;
  };
  bool openDml = false;
  std::vector<Part> parts;

  // The chunks written so far start on their way to the disk a stretch at a time, while
  // the frames are still being made: the system would otherwise write the whole file out
  // when it is closed or renamed over another (as it does for a file truncated or replaced),
  // after the last frame, with nothing left to overlap.
  std::uint64_t behind = 0;  // the file before this offset is on its way
  void WriteBehind() {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
    constexpr std::uint64_t kStretch = 1 << 20;
    if (end - behind < kStretch) return;
    ::sync_file_range(fd, off_t(behind), off_t(end - behind), SYNC_FILE_RANGE_WRITE);
    behind = end;
#endif
  }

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

  bool ReadAt(std::uint64_t offset, void* data, std::size_t size) {
    auto* p = static_cast<std::uint8_t*>(data);
    while (size > 0) {
      ssize_t n = ::pread(fd, p, size, off_t(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      offset += std::uint64_t(n);
      size -= std::size_t(n);
    }
    return true;
  }

  std::uint64_t HeaderListSize() const {  // the whole LIST 'hdrl' chunk
    std::uint64_t hdrl = 4 + 8 + kMainHeaderSize;
    if (hasStream) hdrl += 8 + StrlPayload();
    if (openDml) hdrl += kOdmlListSize;
    return 8 + hdrl;
  }

  std::uint64_t StrlPayload() const {
    std::uint64_t n = 4 + 8 + kStreamHeaderSize + 8 + Padded(format.size());
    std::size_t nameLen = ::strnlen(info.szName, sizeof info.szName);
    if (nameLen > 0) n += 8 + Padded(nameLen + 1);
    if (openDml) n += kSuperIndexSize;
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

  // Where the next chunks of `bytes` (gaps chunks without a frame, then one of `sample`
  // bytes) go and what the finished file then measures.
  struct Placement {
    bool toOpenDml = false;  // the header grows first
    bool newPart = false;    // they start a RIFF 'AVIX' part
    bool partFits = true;    // their part stays within its 32-bit sizes
    std::uint64_t finalSize = 0;
  };
  Placement Place(std::uint64_t gaps, std::uint64_t sample) const {
    const std::uint64_t limit = partSizeLimit.load();
    const std::uint64_t chunks = 8 * gaps + 8 + sample, entries = index.size() + gaps + 1;
    Placement p;
    if (!openDml) {
      // Today's form while the whole file stays within one part; a file that cannot be read
      // back keeps it up to its 32-bit sizes.
      p.finalSize = end + chunks + 8 + std::uint64_t(kIndexEntrySize) * entries;
      if (p.finalSize <= limit) return p;
      if (!readable) {
        p.partFits = p.finalSize <= 0xFFFFFFFFull;
        return p;
      }
      p.toOpenDml = true;
    }
    const std::uint64_t grown = p.toOpenDml ? kSuperIndexSize + kOdmlListSize : 0;
    const Part* part = openDml ? &parts.back() : nullptr;
    const std::uint64_t partStart = part ? part->start : 0;
    const std::size_t first = part ? part->firstEntry : 0;
    const bool firstPart = !part || parts.size() == 1;
    // The first part also ends with the old index of its chunks, for readers of AVI 1.0.
    auto partEnd = [&](std::uint64_t at, std::uint64_t n, bool withOldIndex) {
      return at + StandardIndexSize(n) + (withOldIndex ? 8 + std::uint64_t(kIndexEntrySize) * n : 0);
    };
    const std::uint64_t joined = partEnd(end + grown + chunks, entries - first, firstPart);
    p.newPart = index.size() > first && joined - partStart > limit;
    std::uint64_t partSize = joined - partStart;
    if (!p.newPart) {
      p.finalSize = joined;
    } else {
      const std::uint64_t closed = partEnd(end + grown, index.size() - first, firstPart);
      p.finalSize = partEnd(closed + kPartHeaderSize + chunks, gaps + 1, false);
      partSize = p.finalSize - closed;
    }
    // A part's sizes and offsets are 32-bit: one that would pass 4 GiB (a gap of millions
    // of positions) is never written.
    p.partFits = partSize <= 0xFFFFFFFFull;
    return p;
  }

  // Makes room in the header for the super index and LIST 'odml': the chunks written so far
  // move on by that much.
  bool ToOpenDml() {
    // The 'movi' list's own header is written with the file's header, at the end.
    const std::uint64_t by = kSuperIndexSize + kOdmlListSize, from = moviFourCC + 4;
    std::vector<std::uint8_t> block(std::size_t(8) << 20);
    for (std::uint64_t at = end; at > from;) {
      const std::size_t n = std::size_t(std::min<std::uint64_t>(block.size(), at - from));
      at -= n;
      if (!ReadAt(at, block.data(), n) || !WriteAt(at + by, block.data(), n)) return false;
    }
    openDml = true;
    moviFourCC += by;
    end += by;
    for (IndexEntry& e : index) e.at += by;
    parts.push_back({0, moviFourCC, 0});
    return true;
  }

  // Ends the last part's 'movi' list with its standard index (and the first part with the
  // old index too), and sets the sizes of an 'AVIX' part.
  bool ClosePart() {
    Part& part = parts.back();
    part.entries = index.size() - part.firstEntry;
    part.indexAt = end;
    ByteWriter ix;
    ix.U32(kIx00);
    ix.U32(std::uint32_t(StandardIndexSize(part.entries) - 8));
    ix.U16(2);  // longs per entry
    ix.U8(0);   // sub type
    ix.U8(1);   // an index of chunks
    ix.U32(std::uint32_t(part.entries));
    ix.U32(kDib);
    ix.U32(std::uint32_t(part.moviFourCC));
    ix.U32(std::uint32_t(part.moviFourCC >> 32));
    ix.U32(0);
    for (std::size_t k = part.firstEntry; k < index.size(); ++k) {
      const IndexEntry& e = index[k];
      ix.U32(std::uint32_t(e.at + 8 - part.moviFourCC));
      ix.U32(e.length | (e.flags & AVIIF_KEYFRAME ? 0 : kNotKeyFrame));
    }
    if (!WriteAt(end, ix.Data().data(), ix.Size())) return false;
    end += ix.Size();
    if (parts.size() == 1) return WriteOldIndex();
    std::uint8_t sizes[4];
    PutLittleEndian32(sizes, std::uint32_t(end - part.start - 8));
    if (!WriteAt(part.start + 4, sizes, 4)) return false;
    PutLittleEndian32(sizes, std::uint32_t(end - (part.moviFourCC - 8) - 8));
    return WriteAt(part.moviFourCC - 4, sizes, 4);
  }

  bool StartPart() {
    ByteWriter b;
    b.U32(kRIFF);
    b.U32(0);  // set when the part closes
    b.U32(kAVIX);
    b.U32(kLIST);
    b.U32(0);
    b.U32(kMovi);
    if (!WriteAt(end, b.Data().data(), b.Size())) return false;
    parts.push_back({end, end + 20, index.size()});
    end += kPartHeaderSize;
    return true;
  }

  // 'idx1' of the first part's chunks (every chunk but in the OpenDML form), at end.
  bool WriteOldIndex() {
    const std::size_t count = openDml ? parts.front().entries : index.size();
    const std::uint64_t movi = openDml ? parts.front().moviFourCC : moviFourCC;
    ByteWriter idx;
    idx.U32(kIdx1);
    idx.U32(Clamp32(kIndexEntrySize * std::uint64_t(count)));
    for (std::size_t k = 0; k < count; ++k) {
      const IndexEntry& e = index[k];
      idx.U32(kDib);
      idx.U32(e.flags);
      idx.U32(std::uint32_t(e.at - movi));
      idx.U32(e.length);
    }
    if (!WriteAt(end, idx.Data().data(), idx.Size())) return false;
    end += idx.Size();
    return true;
  }

  void Finish() {
    FixLayout();
    std::uint64_t moviEnd = end;  // after the first part's chunks and, in the OpenDML form, its ix00
    if (openDml) {
      ClosePart();
      moviEnd = parts.front().indexAt + StandardIndexSize(parts.front().entries);
    } else {
      WriteOldIndex();
    }
    // The first RIFF: the whole file, or in the OpenDML form up to the first part's old index.
    const std::uint64_t firstRiffEnd =
        openDml ? moviEnd + 8 + std::uint64_t(kIndexEntrySize) * parts.front().entries : end;
    const std::uint32_t firstLength = openDml ? std::uint32_t(parts.front().entries) : Length();

    const std::uint32_t scale = info.dwScale, rate = info.dwRate;
    std::int32_t width = info.rcFrame.right - info.rcFrame.left;
    std::int32_t height = info.rcFrame.bottom - info.rcFrame.top;
    if ((width <= 0 || height <= 0) && format.size() >= sizeof(BITMAPINFOHEADER)) {
      BITMAPINFOHEADER h;
      std::memcpy(&h, format.data(), sizeof h);
      width = h.biWidth;
      height = h.biHeight;
    }
    const std::uint32_t buffer = std::max(info.dwSuggestedBufferSize, largestChunk);

    ByteWriter b;
    b.U32(kRIFF);
    b.U32(Clamp32(firstRiffEnd - 8));
    b.U32(kAVI);
    b.U32(kLIST);
    b.U32(std::uint32_t(HeaderListSize() - 8));
    b.U32(kHdrl);
    b.U32(kAvih);
    b.U32(kMainHeaderSize);
    b.U32(hasStream && rate ? Clamp32((std::uint64_t(scale) * 1000000 + rate / 2) / rate) : 0);
    b.U32(hasStream && scale ? Clamp32(std::uint64_t(largestChunk) * rate / scale) : 0);
    b.U32(0);  // padding granularity
    b.U32(kAvifHasIndex);
    b.U32(firstLength);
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
      if (openDml) WriteSuperIndex(b);
    }
    if (openDml) {
      b.U32(kLIST);
      b.U32(kOdmlListSize - 8);
      b.U32(kOdml);
      b.U32(kDmlh);
      b.U32(kDmlhPayload);
      b.U32(Length());
      for (std::uint32_t i = 4; i < kDmlhPayload; i += 4) b.U32(0);
    }
    b.U32(kLIST);
    b.U32(Clamp32(moviEnd - moviFourCC));  // 'movi' and the chunks
    b.U32(kMovi);
    WriteAt(0, b.Data().data(), b.Size());
  }

  void WriteSuperIndex(ByteWriter& b) const {
    b.U32(kIndx);
    b.U32(kSuperIndexSize - 8);
    b.U16(4);  // longs per entry
    b.U8(0);   // sub type
    b.U8(0);   // an index of indexes
    b.U32(std::uint32_t(parts.size()));
    b.U32(kDib);
    for (int i = 0; i < 3; ++i) b.U32(0);
    for (std::uint32_t k = 0; k < kSuperIndexEntries; ++k) {
      const Part* part = k < parts.size() ? &parts[k] : nullptr;
      b.U32(part ? std::uint32_t(part->indexAt) : 0);
      b.U32(part ? std::uint32_t(part->indexAt >> 32) : 0);
      b.U32(part ? std::uint32_t(StandardIndexSize(part->entries)) : 0);
      b.U32(part ? std::uint32_t(part->entries) : 0);  // its duration in frames
    }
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

HRESULT AVIFileOpen(PAVIFILE* ppfile, const char* szFile, unsigned uMode, const void* handler) {
  if (!ppfile) return AVIERR_BADPARAM;
  *ppfile = nullptr;
  if (initCount.load() <= 0) return CO_E_NOTINITIALIZED;
  if (!szFile || handler) return AVIERR_BADPARAM;
  if ((uMode & OF_WRITE) == 0 || (uMode & OF_CREATE) == 0) return AVIERR_UNSUPPORTED;
  if (!EndsWithAviExtension(szFile)) return REGDB_E_CLASSNOTREG;

  // Open without truncating, so that a file locked by another writer is left intact, and
  // without waiting (a FIFO without a reader fails at once; only regular files are taken).
  // Read access too, for the move that makes room for the OpenDML header; a file that may
  // only be written is written all the same, in the one-RIFF form up to 4 GiB.
  bool readable = true;
  int fd = ::open(szFile, O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0 && errno == EACCES) {
    readable = false;
    fd = ::open(szFile, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  }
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
  file->readable = readable;
  *ppfile = file;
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
  if (cbBuffer != 0 && std::uint64_t(cbBuffer) != f.frameBytes) return AVIERR_BADSIZE;
  if (f.writeFailed) return AVIERR_FILEWRITE;

  f.FixLayout();
  const std::uint64_t gaps = std::uint64_t(lStart) - f.Length();
  // DIB rows are padded to 4 bytes, so a sample is always of even size.
  const AviFile::Placement place = f.Place(gaps, std::uint64_t(cbBuffer));
  if (!place.partFits || place.finalSize > sizeLimit.load()) return AVIERR_FILEWRITE;
  if (place.toOpenDml && !f.ToOpenDml()) return AVIERR_FILEWRITE;
  if (place.newPart && (f.parts.size() >= kSuperIndexEntries || !f.ClosePart() || !f.StartPart()))
    return AVIERR_FILEWRITE;
  const std::uint64_t newEnd = f.end + 8 * gaps + 8 + std::uint64_t(cbBuffer);

  // Positions left without a frame: zero-length chunks, so the timeline keeps its places.
  std::uint64_t at = f.end;
  for (std::uint64_t g = 0; g < gaps;) {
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
  for (std::uint64_t g = 0; g < gaps; ++g) f.index.push_back({at + 8 * g, 0, 0});
  f.index.push_back({chunkAt, dwFlags, size});
  f.end = newEnd;
  f.WriteBehind();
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

void AVISetFileSizeLimit(std::uint64_t bytes) { sizeLimit = bytes; }
std::uint64_t AVIFileSizeLimit() { return sizeLimit.load(); }
void AVISetPartSizeLimit(std::uint64_t bytes) { partSizeLimit = bytes; }
std::uint64_t AVIPartSizeLimit() { return partSizeLimit.load(); }

}  // namespace qx::avi
