#pragma once
// A small writer of standard RIFF AVI files with one uncompressed video stream, shaped
// like the operating system's AVI file library: the same eight calls, the same structures,
// and every call answering 0 for success and an error code otherwise.
//
// File layout written on the last release of the file:
//   RIFF 'AVI ' { LIST 'hdrl' { avih, LIST 'strl' { strh, strf[, strn] } },
//                 LIST 'movi' { '00db' chunk per position }, idx1 }
// A file that would pass the part size (1 GiB) takes the OpenDML form (AVI 2.0) instead:
//   RIFF 'AVI ' { LIST 'hdrl' { avih, LIST 'strl' { strh, strf[, strn], indx },
//                               LIST 'odml' { dmlh } },
//                 LIST 'movi' { '00db' chunks, ix00 }, idx1 }
//   RIFF 'AVIX' { LIST 'movi' { '00db' chunks, ix00 } } ...
// each RIFF within the part size (unless one chunk alone passes it), 'ix00' indexing its
// part's chunks, the super index 'indx' the parts' 'ix00', 'idx1' the first part's chunks
// for readers of AVI 1.0; avih counts the first part's frames, strh and dmlh all of them.
// The header grows by the super index and 'odml' when the form changes, so the chunks
// written until then move on once. Samples go to disk as they are written; the headers
// and the index are completed when the file is released. A position skipped by the caller (a write at position p when the
// stream ends before p) keeps its place on the timeline as a zero-length '00db' chunk
// whose index entry carries no key-frame flag: readers treat it as "show the previous
// frame again".

#include <cstdint>

namespace qx::avi {

using HRESULT = std::int32_t;
using FOURCC = std::uint32_t;

constexpr FOURCC MakeFourCC(char a, char b, char c, char d) {
  return FOURCC(std::uint8_t(a)) | FOURCC(std::uint8_t(b)) << 8 |
         FOURCC(std::uint8_t(c)) << 16 | FOURCC(std::uint8_t(d)) << 24;
}

inline constexpr FOURCC streamtypeVIDEO = MakeFourCC('v', 'i', 'd', 's');

inline constexpr HRESULT AVIERR_OK = 0;
inline constexpr HRESULT AVIERR_UNSUPPORTED = HRESULT(0x80044065u);
inline constexpr HRESULT AVIERR_BADFORMAT = HRESULT(0x80044066u);
inline constexpr HRESULT AVIERR_MEMORY = HRESULT(0x80044067u);
inline constexpr HRESULT AVIERR_BADFLAGS = HRESULT(0x80044069u);
inline constexpr HRESULT AVIERR_BADPARAM = HRESULT(0x8004406Au);
inline constexpr HRESULT AVIERR_BADSIZE = HRESULT(0x8004406Bu);
inline constexpr HRESULT AVIERR_BADHANDLE = HRESULT(0x8004406Cu);
inline constexpr HRESULT AVIERR_FILEWRITE = HRESULT(0x8004406Eu);
inline constexpr HRESULT AVIERR_FILEOPEN = HRESULT(0x8004406Fu);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = HRESULT(0x80040154u);  // unknown file type
inline constexpr HRESULT CO_E_NOTINITIALIZED = HRESULT(0x800401F0u);  // AVIFileInit missing

// Open modes (combinable).
inline constexpr unsigned OF_WRITE = 0x0001;
inline constexpr unsigned OF_SHARE_EXCLUSIVE = 0x0010;
inline constexpr unsigned OF_CREATE = 0x1000;

// Sample flags.
inline constexpr std::uint32_t AVIIF_KEYFRAME = 0x10;

struct RECT {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The stream header as callers fill it (ANSI form, 140 bytes).
struct AVISTREAMINFO {
  FOURCC fccType;
  FOURCC fccHandler;
  std::uint32_t dwFlags;
  std::uint32_t dwCaps;
  std::uint16_t wPriority;
  std::uint16_t wLanguage;
  std::uint32_t dwScale;
  std::uint32_t dwRate;
  std::uint32_t dwStart;
  std::uint32_t dwLength;
  std::uint32_t dwInitialFrames;
  std::uint32_t dwSuggestedBufferSize;
  std::uint32_t dwQuality;
  std::uint32_t dwSampleSize;
  RECT rcFrame;
  std::uint32_t dwEditCount;
  std::uint32_t dwFormatChangeCount;
  char szName[64];
};
static_assert(sizeof(AVISTREAMINFO) == 140);

inline constexpr std::uint32_t BI_RGB = 0;

struct BITMAPINFOHEADER {
  std::uint32_t biSize;
  std::int32_t biWidth;
  std::int32_t biHeight;
  std::uint16_t biPlanes;
  std::uint16_t biBitCount;
  std::uint32_t biCompression;
  std::uint32_t biSizeImage;
  std::int32_t biXPelsPerMeter;
  std::int32_t biYPelsPerMeter;
  std::uint32_t biClrUsed;
  std::uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
  std::uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

// An 8-bit DIB header with its full colour table: 40 + 4 x 256 = 1064 bytes.
struct BITMAPINFO256 {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[256];
};
static_assert(sizeof(BITMAPINFO256) == 1064);

struct AviFile;
struct AviStream;
using PAVIFILE = AviFile*;
using PAVISTREAM = AviStream*;

// Library start and stop; calls nest. Files can be opened only while initialised.
void AVIFileInit();
void AVIFileExit();

// Creates (or replaces) the file for writing. The name's extension chooses the file type:
// ".avi" in any letter case; anything else answers REGDB_E_CLASSNOTREG. The mode must
// include OF_WRITE and OF_CREATE; with OF_SHARE_EXCLUSIVE the file is locked, and a file
// already locked by another writer answers AVIERR_FILEOPEN. handler must be null.
HRESULT AVIFileOpen(PAVIFILE* ppfile, const char* szFile, unsigned uMode, const void* handler);

// Creates the file's one video stream ("vids", no compressor) from the header.
HRESULT AVIFileCreateStream(PAVIFILE pfile, PAVISTREAM* ppavi, const AVISTREAMINFO* psi);

// Sets the stream's format at position 0, before the first sample: an uncompressed DIB
// header (BITMAPINFOHEADER with 8, 24 or 32 bits) and its colour table.
HRESULT AVIStreamSetFormat(PAVISTREAM pavi, std::int32_t lPos, const void* lpFormat,
                           std::int32_t cbFormat);

// Writes one frame at lPos, which must not lie before the stream's end; positions between
// the end and lPos are kept as empty frames. The sample must hold exactly the format's
// image size. The two counters are optional.
HRESULT AVIStreamWrite(PAVISTREAM pavi, std::int32_t lStart, std::int32_t lSamples,
                       const void* lpBuffer, std::int32_t cbBuffer, std::uint32_t dwFlags,
                       std::int32_t* plSampWritten, std::int32_t* plBytesWritten);

// Drop one reference; answer the references left. A stream holds a reference to its file;
// the file is completed and closed when its last reference goes.
std::uint32_t AVIStreamRelease(PAVISTREAM pavi);
std::uint32_t AVIFileRelease(PAVIFILE pfile);

// Whether the file completed last on this thread, when its last reference went, could not
// be written whole (its header, index or closing write failed); cleared when this thread
// opens a file. The releases answer only references, so a writer asks this after them
// before it takes the file as written.
bool AVIFileCompletionFailed();

// The size a finished file may reach; a write that would pass it answers AVIERR_FILEWRITE.
// Set only by tests; without a limit a file holds up to 256 parts.
inline constexpr std::uint64_t kNoFileSizeLimit = ~std::uint64_t(0);
void AVISetFileSizeLimit(std::uint64_t bytes);
std::uint64_t AVIFileSizeLimit();

// The size of one RIFF part, past which a file takes the OpenDML form (see above). Lowered
// only by tests.
inline constexpr std::uint64_t kOpenDmlPartSize = std::uint64_t(1) << 30;
void AVISetPartSizeLimit(std::uint64_t bytes);
std::uint64_t AVIPartSizeLimit();

}  // namespace qx::avi
