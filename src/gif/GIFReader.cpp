#include "gif/GIFReader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "gif/GIFExtensions.h"
#include "gif/GIFFormat.h"
#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "gif/GIFSubImage.h"
#include "gif/LZWDecoder.h"
#include "platform/ByteReader.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace qx {

namespace {

// Every read of the file goes through a ByteReader failing with this error.
[[noreturn]] void PrematureEnd() { throw GIFException(gifmsg::PrematureEnd); }

// Data sub-blocks up to the zero-length terminator, each without its length byte;
// `budget` counts down the sub-blocks the file may still hold.
std::vector<std::vector<std::uint8_t>> SubBlocks(ByteReader& r, std::size_t& budget) {
  std::vector<std::vector<std::uint8_t>> blocks;
  while (std::uint8_t n = r.U8()) {
    if (budget == 0) throw GIFException(gifmsg::InvalidData);
    --budget;
    const std::uint8_t* p = r.Take(n);
    blocks.emplace_back(p, p + n);
  }
  return blocks;
}

// Data sub-blocks joined into one run of bytes.
std::vector<std::uint8_t> JoinedSubBlocks(ByteReader& r) {
  std::vector<std::uint8_t> joined;
  while (std::uint8_t n = r.U8()) {
    const std::uint8_t* p = r.Take(n);
    joined.insert(joined.end(), p, p + n);
  }
  return joined;
}

GIFColorTableData ReadColorTable(ByteReader& r, std::uint8_t sizeBits, bool sorted) {
  const std::size_t count = std::size_t(2) << sizeBits;
  const std::uint8_t* p = r.Take(count * 3);
  GIFColorTableData table;
  table.rgb.assign(p, p + count * 3);
  table.sorted = sorted;
  return table;
}

// The identifier with code of an application extension, empty when its identifier block
// is not 11 bytes long: what the extension factory chooses the class by.
std::string_view ApplicationId(const GIFExtensionData& ext) {
  if (ext.label != bsApplicationExtension || ext.subBlocks.empty() ||
      ext.subBlocks[0].size() != kApplicationIdSize)
    return {};
  return {reinterpret_cast<const char*>(ext.subBlocks[0].data()), kApplicationIdSize};
}

// Reads one extension after its introducer; returns false for a label the engine does not
// know, whose block is skipped.
bool ReadExtension(ByteReader& r, GIFExtensionData& ext, std::size_t& budget, const GIFWarning& warn) {
  if (budget == 0) throw GIFException(gifmsg::InvalidData);
  --budget;
  ext.label = r.U8();
  ext.subBlocks = SubBlocks(r, budget);
  auto& blocks = ext.subBlocks;
  switch (ext.label) {
    case bsGraphicControlExtension:
      // Packed fields, delay (2 bytes), transparent index.
      if (blocks.empty() || blocks[0].size() < kGraphicControlSize) throw GIFException(gifmsg::InvalidData);
      blocks.resize(1);
      blocks[0].resize(kGraphicControlSize);
      return true;
    case bsApplicationExtension:
      // Identifier (8) and authentication code (3, or 2 in some old files).
      if (blocks.empty() || !IsApplicationIdSize(blocks[0].size())) throw GIFException(gifmsg::UnsupportedAppExtSize);
      if (IsLoopIdentifier(ApplicationId(ext))) {
        for (std::size_t i = 1; i < blocks.size(); ++i) {
          const unsigned kind = blocks[i][0] & 7;
          if ((kind == kLoopSubBlock && blocks[i].size() < 3) || (kind == kBufferSubBlock && blocks[i].size() < 5))
            throw GIFException(gifmsg::InvalidData);
        }
      }
      return true;
    case bsPlainTextExtension:
      // Text grid position and size, cell size, foreground and background index.
      if (blocks.empty() || blocks[0].size() < kPlainTextHeaderSize) throw GIFException(gifmsg::InvalidData);
      blocks[0].resize(kPlainTextHeaderSize);
      return true;
    case bsCommentExtension:
      return true;
    default:
      if (warn) warn(gifmsg::UnknownExtension);
      return false;
  }
}

// Rows of an interlaced image arrive in four passes: every 8th row from 0, every 8th from
// 4, every 4th from 2, every 2nd from 1.
std::vector<std::uint8_t> Deinterlace(const std::vector<std::uint8_t>& in, std::size_t width,
                                      std::size_t height) {
  static constexpr struct { std::size_t start, step; } kPasses[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
  std::vector<std::uint8_t> out(in.size());
  const std::uint8_t* src = in.data();
  for (auto pass : kPasses) {
    for (std::size_t y = pass.start; y < height; y += pass.step) {
      std::memcpy(out.data() + y * width, src, width);
      src += width;
    }
  }
  return out;
}

// A screen or frame past the picture size limit is refused before anything is allocated.
void CheckSize(std::uint64_t width, std::uint64_t height) {
  if (!WithinPictureLimit(std::int64_t(width), std::int64_t(height)))
    throw GIFException(PictureTooLargeMessage(std::int64_t(width), std::int64_t(height)));
}

// The local table, the code size and the code stream's sub-blocks joined.
std::vector<std::uint8_t> ReadTableAndCodes(ByteReader& r, GIFFrameData& frame, int& minCodeSize) {
  if (frame.packed & idLocalColorTable)
    frame.localColors = ReadColorTable(r, frame.packed & idColorTableSize, (frame.packed & idSort) != 0);
  if (frame.left + frame.width > 0xFFFF || frame.top + frame.height > 0xFFFF)
    throw GIFException(gifmsg::BadDimension);  // beyond any logical screen
  minCodeSize = r.U8();
  std::vector<std::uint8_t> data = JoinedSubBlocks(r);
  if (minCodeSize < 1 || minCodeSize > kMaxMinCodeSize) throw GIFException(gifmsg::InvalidData);
  return data;
}

bool IsBlockStart(std::uint8_t b) { return b == bsExtensionIntroducer || b == bsImageDescriptor || b == bsTrailer; }

void ReadImage(ByteReader& r, GIFFrameData& frame, std::uint64_t& totalPixels) {
  frame.left = r.U16();
  frame.top = r.U16();
  frame.width = r.U16();
  frame.height = r.U16();
  frame.packed = r.U8();
  int minCodeSize = 0;
  const std::uint64_t count = std::uint64_t(frame.width) * frame.height;
  if (count == 0) {
    // Nothing to encode: some files end such an image at its descriptor, without the table
    // it announces or a code stream, and the next block follows.
    if (frame.left + frame.width > 0xFFFF || frame.top + frame.height > 0xFFFF)
      throw GIFException(gifmsg::BadDimension);
    const std::size_t after = r.Pos();
    try {
      ReadTableAndCodes(r, frame, minCodeSize);
    } catch (const GIFException&) {
      if (!IsBlockStart(r.U8(after))) throw;
      r.Seek(after);
      frame.localColors = {};
      frame.packed &= std::uint8_t(~(idLocalColorTable | idSort | idColorTableSize));
      frame.noData = true;
    }
    return;
  }
  const std::vector<std::uint8_t> data = ReadTableAndCodes(r, frame, minCodeSize);
  CheckSize(frame.width, frame.height);
  totalPixels += count;
  if (totalPixels > kMaxGIFTotalPixels) throw GIFException(gifmsg::BadDimension);
  if (data.empty() || LZWEndsAtOnce(minCodeSize, data.data(), data.size())) {
    frame.noData = true;
    return;
  }
  // Data too short for the frame would run the decoder dry: say so before allocating.
  if (count > MaxLZWPixels(minCodeSize, data.size())) throw GIFException(gifmsg::DecoderUnderrun);
  frame.pixels.resize(count);
  DecodeLZW(minCodeSize, data.data(), data.size(), frame.pixels.data(), count);
  if (frame.Interlaced()) frame.pixels = Deinterlace(frame.pixels, frame.width, frame.height);
}

int PixelNeed(const GIFFrameData& frame) {
  if (frame.pixels.empty()) return 0;
  return *std::max_element(frame.pixels.begin(), frame.pixels.end()) + 1;
}

// Lengthens a table with black entries when pixels reach past its end, so that every
// pixel has a colour and the frame can be written again.
void FitColorTable(GIFColorTableData& table, int pixelNeed, const GIFWarning& warn) {
  if (pixelNeed <= table.Count()) return;
  if (warn) warn(gifmsg::InvalidColorIndex);
  table.rgb.resize(std::size_t(pixelNeed) * 3, 0);
}

// An image of positive size needs a table whether it holds data or not: the container holds
// it with pixels either way (index 0 where there was no data), and writes a table for it.
void FitColorTables(GIFFileData& file, const GIFWarning& warn) {
  int globalPixels = 0;
  for (auto& frame : file.frames) {
    const int pixels = PixelNeed(frame);
    if (frame.localColors.Count() > 0) {
      FitColorTable(frame.localColors, pixels, warn);
      continue;
    }
    const bool sized = frame.width > 0 && frame.height > 0;
    if (sized && file.globalColors.Count() == 0) throw GIFException(gifmsg::NoColorTable);
    globalPixels = std::max(globalPixels, pixels);
  }
  FitColorTable(file.globalColors, globalPixels, warn);
}

// Everything from the stream's position to its end.
std::vector<std::uint8_t> ReadRest(Stream& stream) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  while (std::size_t n = stream.Read(chunk, sizeof chunk)) bytes.insert(bytes.end(), chunk, chunk + n);
  return bytes;
}

void LoadColors(TGIFColorMap& map, const GIFColorTableData& table) {
  MemoryStream rgb(table.rgb);
  map.LoadFromStream(rgb, table.Count());
  map.SetSorted(table.sorted);
}

// Puts the parsed file into the emptied image: header, global table, then every frame
// with its descriptor, table, pixels and extensions (of the classes the extension factory
// chooses, as for a frame copy).
void FillImage(TGIFImage& image, GIFFileData& file) {
  TGIFHeader& header = image.ScreenHeader();
  header.SetWidth(file.width);
  header.SetHeight(file.height);
  header.SetPacked(file.packed);
  header.SetBackgroundColorIndex(file.background);
  header.SetAspectRatio(file.aspect);
  LoadColors(header.GlobalColors(), file.globalColors);

  const std::size_t frames = file.frames.size();
  for (std::size_t i = 0; i < frames; ++i) {
    GIFFrameData& data = file.frames[i];
    auto frame = std::make_unique<TGIFSubImage>(&image);
    frame->SetBounds(data.left, data.top, data.width, data.height);
    frame->SetPacked(data.packed);
    LoadColors(frame->LocalColors(), data.localColors);
    if (!data.pixels.empty()) std::memcpy(frame->Pixels(), data.pixels.data(), data.pixels.size());
    frame->SetNoData(data.noData && data.width > 0 && data.height > 0);
    std::vector<std::uint8_t>().swap(data.pixels);
    for (const GIFExtensionData& ext : data.extensions) {
      std::unique_ptr<TGIFExtension> extension =
          TGIFExtension::CreateExtension(ext.label, ApplicationId(ext), frame.get());
      extension->LoadFromSubBlocks(ext.subBlocks);
      frame->ExtensionList().Append(std::move(extension));
    }
    image.AddFrame(std::move(frame));
    image.Progress(&image, psRunning, int((i + 1) * 100 / frames), gifmsg::Loading);
  }
}

// What a frame's graphic control extension says, for the first picture.
struct FrameControl {
  int disposal = 0;
  int delay = 0;
  int transparent = -1;
};

bool HasControl(const GIFFrameData& frame) {
  return std::any_of(frame.extensions.begin(), frame.extensions.end(),
                     [](const GIFExtensionData& ext) { return ext.label == bsGraphicControlExtension; });
}

FrameControl ControlOf(const GIFFrameData& frame) {
  FrameControl c;
  for (const GIFExtensionData& ext : frame.extensions) {
    if (ext.label != bsGraphicControlExtension) continue;
    const std::vector<std::uint8_t>& b = ext.subBlocks[0];  // 4 bytes, checked by the parser
    c.disposal = (b[0] >> 2) & 7;
    c.delay = b[1] | (b[2] << 8);
    c.transparent = (b[0] & 1) ? b[3] : -1;
  }
  return c;
}

TColor TableColor(const GIFColorTableData& table, int index) {
  if (index >= table.Count()) return clBlack;
  const std::uint8_t* p = &table.rgb[std::size_t(index) * 3];
  return RGB(p[0], p[1], p[2]);
}

// The part of an image that draws on a picture of width x height: empty when the image
// has no pixels or lies wholly outside.
struct Area {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

Area OnPicture(const GIFFrameData& f, int width, int height) {
  Area a;
  a.x0 = std::min<int>(f.left, width);
  a.y0 = std::min<int>(f.top, height);
  a.x1 = std::min<int>(f.left + f.width, width);
  a.y1 = std::min<int>(f.top + f.height, height);
  return a;
}

bool IsLooping(const GIFFileData& file) {
  auto loops = [](const std::vector<GIFExtensionData>& extensions) {
    return std::any_of(extensions.begin(), extensions.end(),
                       [](const GIFExtensionData& ext) { return IsLoopIdentifier(ApplicationId(ext)); });
  };
  const auto framesLoop = [&](const GIFFrameData& f) { return loops(f.extensions); };
  return loops(file.trailingExtensions) || std::any_of(file.frames.begin(), file.frames.end(), framesLoop);
}

// The last image of the first picture (see GIFFirstPicture for the rule).
std::size_t LastShown(const GIFFileData& file, int width, int height) {
  const std::size_t count = file.frames.size();
  if (count <= 1) return 0;
  const bool looping = IsLooping(file);
  std::vector<bool> drawn;  // pixels drawn by the images so far, row by row
  for (std::size_t i = 0; i < count; ++i) {
    const GIFFrameData& f = file.frames[i];
    const Area a = f.pixels.empty() ? Area{} : OnPicture(f, width, height);
    if (!a.Empty()) {
      if (drawn.empty()) drawn.resize(std::size_t(width) * std::size_t(height));
      const bool over = i > 0 && !HasControl(f);
      for (int y = a.y0; y < a.y1; ++y) {
        const std::size_t row = std::size_t(y) * std::size_t(width);
        for (std::size_t p = row + std::size_t(a.x0); p < row + std::size_t(a.x1); ++p) {
          if (over && drawn[p]) return i - 1;
          drawn[p] = true;
        }
      }
    }
    // In a looping animation a control extension marks a frame even without a delay
    // (browsers show it for a time of their own).
    if (ControlOf(f).delay > 0 || (looping && HasControl(f))) return i;
  }
  return count - 1;
}

}  // namespace

Bitmap GIFFirstPicture(const GIFFileData& file) {
  std::int64_t width = file.width, height = file.height;
  if (width == 0 || height == 0) {
    width = height = 0;
    for (const GIFFrameData& f : file.frames) {
      width = std::max<std::int64_t>(width, f.left + f.width);
      height = std::max<std::int64_t>(height, f.top + f.height);
    }
  }
  if (width == 0 || height == 0) throw GIFException(gifmsg::BadDimension);  // nothing to show
  if (!WithinPictureLimit(width, height)) throw GIFException(PictureTooLargeMessage(width, height));
  Bitmap picture(int(width), int(height), PixelFormat::pf24bit);
  const TColor background =
      file.background < file.globalColors.Count() ? TableColor(file.globalColors, file.background) : clWhite;
  std::vector<TColor> row(std::size_t(width), background);
  for (int y = 0; y < int(height); ++y) picture.WriteRow(y, row.data());

  const std::size_t last = LastShown(file, int(width), int(height));
  for (std::size_t i = 0; i < file.frames.size(); ++i) {
    const GIFFrameData& f = file.frames[i];
    const FrameControl control = ControlOf(f);
    const bool shown = i == last;
    const auto [x0, y0, x1, y1] = OnPicture(f, int(width), int(height));
    const bool drawn = !f.pixels.empty() && x1 > x0 && y1 > y0;
    std::vector<std::vector<TColor>> under;  // what the frame covers, for disposal 3
    if (drawn && !shown && control.disposal == 3) {
      for (int y = y0; y < y1; ++y) {
        picture.ReadRow(y, row.data());
        under.emplace_back(row.begin() + x0, row.begin() + x1);
      }
    }
    if (drawn) {
      const GIFColorTableData& table = f.localColors.Count() > 0 ? f.localColors : file.globalColors;
      for (int y = y0; y < y1; ++y) {
        picture.ReadRow(y, row.data());
        const std::uint8_t* src = f.pixels.data() + std::size_t(y - f.top) * f.width;
        for (int x = x0; x < x1; ++x) {
          const int index = src[x - f.left];
          if (index != control.transparent) row[std::size_t(x)] = TableColor(table, index);
        }
        picture.WriteRow(y, row.data());
      }
    }
    if (shown) break;
    if (x1 <= x0 || y1 <= y0) continue;
    if (control.disposal == 2) {
      for (int y = y0; y < y1; ++y) {
        picture.ReadRow(y, row.data());
        std::fill(row.begin() + x0, row.begin() + x1, background);
        picture.WriteRow(y, row.data());
      }
    } else if (control.disposal == 3 && drawn) {
      for (int y = y0; y < y1; ++y) {
        picture.ReadRow(y, row.data());
        std::copy(under[std::size_t(y - y0)].begin(), under[std::size_t(y - y0)].end(), row.begin() + x0);
        picture.WriteRow(y, row.data());
      }
    }
  }
  return picture;
}

Bitmap ReadGIFPicture(const std::uint8_t* data, std::size_t size) {
  return GIFFirstPicture(ParseGIF(data, size));
}

Bitmap ReadGIFPictureFile(const std::string& path) {
  FileStream file(path, FileStream::Mode::Read);
  const std::vector<std::uint8_t> bytes = ReadRemaining(file, gifmsg::PrematureEnd);
  return ReadGIFPicture(bytes.data(), bytes.size());
}

void LoadGIFFromStream(TGIFImage& image, Stream& stream) {
  image.Progress(&image, psStarting, 0, gifmsg::Loading);
  bool filling = false;
  try {
    const std::int64_t start = stream.Position();
    GIFFileData file;
    {
      const std::vector<std::uint8_t> bytes = ReadRest(stream);
      file = ParseGIF(bytes.data(), bytes.size(), [&image](const std::string& message) {
        image.ReportWarning(&image, 1, message);
      });
    }
    stream.Seek(start + std::int64_t(file.consumed), SeekOrigin::Begin);
    filling = true;
    image.Clear();
    FillImage(image, file);
  } catch (...) {
    if (filling) image.Clear();
    image.Progress(&image, psEnding, 0, gifmsg::Loading);
    throw;
  }
  image.Progress(&image, psEnding, 100, gifmsg::Loading);
}

std::vector<std::uint8_t> GIFExtensionData::Bytes() const {
  std::vector<std::uint8_t> out = {bsExtensionIntroducer, label};
  for (const auto& block : subBlocks) {
    out.push_back(std::uint8_t(block.size()));
    out.insert(out.end(), block.begin(), block.end());
  }
  out.push_back(0);
  return out;
}

GIFFileData ParseGIF(const std::uint8_t* data, std::size_t size, const GIFWarning& warn) {
  if (size > 0 && std::memcmp(data, kSignature.data(), std::min(size, kSignature.size())) != 0)
    throw GIFException(gifmsg::InvalidSignature);
  ByteReader r(data, size, PrematureEnd);
  r.Take(kSignature.size());
  GIFFileData file;
  const std::uint8_t* version = r.Take(kVersion87a.size());
  file.version.assign(reinterpret_cast<const char*>(version), kVersion87a.size());
  if (file.version != kVersion87a && file.version != kVersion89a) throw GIFException(gifmsg::UnsupportedVersion);

  file.width = r.U16();
  file.height = r.U16();
  file.packed = r.U8();
  file.background = r.U8();
  file.aspect = r.U8();
  CheckSize(file.width, file.height);
  if (file.packed & sdGlobalColorTable)
    file.globalColors = ReadColorTable(r, file.packed & sdColorTableSize, (file.packed & sdSort) != 0);

  std::vector<GIFExtensionData> pending;
  std::uint64_t totalPixels = 0;
  std::size_t extensionBudget = kMaxGIFExtensionBlocks;  // extensions and their sub-blocks
  std::uint32_t screenWidth = file.width, screenHeight = file.height;
  // Every pass consumes at least one byte, so the loop ends with the data.
  while (true) {
    const std::uint8_t type = r.U8();
    if (type == bsTrailer) break;
    if (type == bsExtensionIntroducer) {
      GIFExtensionData ext;
      if (ReadExtension(r, ext, extensionBudget, warn)) pending.push_back(std::move(ext));
    } else if (type == bsImageDescriptor) {
      if (file.frames.size() == kMaxGIFFrames) throw GIFException(gifmsg::InvalidData);
      GIFFrameData frame;
      frame.extensions = std::move(pending);
      pending.clear();
      ReadImage(r, frame, totalPixels);
      screenWidth = std::max<std::uint32_t>(screenWidth, std::uint32_t(frame.left) + frame.width);
      screenHeight = std::max<std::uint32_t>(screenHeight, std::uint32_t(frame.top) + frame.height);
      CheckSize(screenWidth, screenHeight);
      file.frames.push_back(std::move(frame));
    } else {
      throw GIFException(gifmsg::UnknownBlockType);
    }
  }
  file.trailingExtensions = std::move(pending);
  file.consumed = r.Pos();
  FitColorTables(file, warn);
  return file;
}

}  // namespace qx
