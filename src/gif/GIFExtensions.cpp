// Extension blocks: the factory, reading and writing each kind, and the extension reader.
#include "gif/GIFExtensions.h"

#include <algorithm>
#include <cstring>

#include "gif/GIFMessages.h"
#include "gif/GIFSubImage.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Stream.h"

namespace qx {

namespace {

// Reads exactly count bytes or raises "Premature end of data".
void ReadExact(Stream& stream, void* buffer, std::size_t count) {
  // A zero count leaves the stream untouched, as for a plain text header whose size byte is 0.
  if (count != 0 && stream.Read(buffer, count) != count) throw GIFException(gifmsg::PrematureEnd);
}

std::uint8_t ReadU8(Stream& stream) {
  std::uint8_t b = 0;
  ReadExact(stream, &b, 1);
  return b;
}

// Sub-blocks up to and including the zero-length terminator.
TGIFSubBlocks ReadSubBlocks(Stream& stream) {
  TGIFSubBlocks blocks;
  for (;;) {
    std::uint8_t n = ReadU8(stream);
    if (n == 0) return blocks;
    // Each block stays separate, so a loader can take the first as a header and the rest as data.
    // A stored block has 1 to 255 bytes, since a zero length ends the loop.
    std::vector<std::uint8_t>& block = blocks.emplace_back(n);
    ReadExact(stream, block.data(), n);
  }
}

// Cuts the data at 255 bytes, the most a length byte can state: 600 bytes go out as 255, 255 and
// 90. Empty data writes the terminator alone.
void WriteSubBlocks(Stream& stream, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    std::uint8_t n = std::uint8_t(std::min<std::size_t>(size, 255));
    stream.WriteByte(n);
    stream.WriteBuffer(data, n);
    data += n;
    size -= n;
  }
  stream.WriteByte(0);
}

// The sub-blocks from the first one on, joined.
std::string JoinBlocks(const TGIFSubBlocks& blocks, std::size_t first = 0) {
  std::string text;
  for (std::size_t i = first; i < blocks.size(); ++i) text.append(blocks[i].begin(), blocks[i].end());
  return text;
}

// The next byte without consuming it; -1 at the end of the stream.
int PeekByte(Stream& stream) {
  std::uint8_t b = 0;
  if (stream.Read(&b, 1) != 1) return -1;
  // Needs a seekable stream. At the end nothing was read, so the early return has no step to undo.
  stream.Seek(-1, SeekOrigin::Current);
  return b;
}

}  // namespace

// List ----------------------------------------------------------------------------------

TGIFExtensionList::TGIFExtensionList(TGIFSubImage* frame) : TGIFList(frame->Image()), frame_(frame) {}

TGIFExtension* TGIFExtensionList::ItemAt(int index) const {
  return static_cast<TGIFExtension*>(TGIFList::ItemAt(index));
}

int TGIFExtensionList::Append(TGIFExtension* extension) {
  if (!extension) throw GIFException(gifmsg::UnsupportedClass);
  if (extension->Frame() != frame_) throw GIFException(gifmsg::InvalidOwner);
  return AppendItem(extension);
}

int TGIFExtensionList::Append(std::unique_ptr<TGIFExtension> extension) {
  // Ownership passes only after the raw overload returns, so an extension refused by its checks is
  // still freed by the unique_ptr.
  int index = Append(extension.get());
  extension.release();
  return index;
}

// Each pass reads one extension. The byte that ends the loop is only peeked at, so the caller
// finds the image descriptor, the trailer or the unexpected byte still in the stream.
void TGIFExtensionList::LoadFromStream(Stream& stream) {
  for (;;) {
    int b = PeekByte(stream);
    if (b < 0 || b == bsImageDescriptor || b == bsTrailer) return;
    if (b != bsExtensionIntroducer) {
      ReportWarning(this, 1, gifmsg::BadExtensionIntroducer);
      return;
    }
    std::unique_ptr<TGIFExtension> extension = TGIFExtension::FindExtension(stream, frame_);
    // FindExtension has put the stream back on the introducer, and this call reads the block from
    // there. Loading comes before Append, so a block whose load throws never enters the list.
    extension->LoadFromStream(stream);
    Append(std::move(extension));
  }
}

// Base ------------------------------------------------------------------------------------

TGIFExtension::TGIFExtension(TGIFSubImage* frame) : TGIFItem(frame ? frame->Image() : nullptr), frame_(frame) {}

TGIFExtension::~TGIFExtension() {
  // This runs also for an extension that was never appended, such as one whose load threw, so
  // Detach can be called for an object the list does not hold.
  if (frame_) frame_->ExtensionList().Detach(this);
}

// Consumes the introducer and label that FindExtension only looked at. The stream must stand on
// the introducer, and the label must be this object's own type.
void TGIFExtension::ReadLabel(Stream& stream) {
  std::uint8_t head[2];
  ReadExact(stream, head, 2);
  if (head[0] != bsExtensionIntroducer || head[1] != ExtensionType())
    throw GIFException(gifmsg::ExtensionLabelMismatch);
}

void TGIFExtension::WriteLabel(Stream& stream) const {
  std::uint8_t head[2] = {bsExtensionIntroducer, ExtensionType()};
  stream.WriteBuffer(head, 2);
}

// The identifier matters for application extensions alone. An unknown label raises an exception
// instead of being skipped, which also ends the list's LoadFromStream.
std::unique_ptr<TGIFExtension> TGIFExtension::CreateExtension(std::uint8_t label, std::string_view identifier,
                                                             TGIFSubImage* frame) {
  switch (label) {
    case bsPlainTextExtension:
      return std::make_unique<TGIFTextExtension>(frame);
    case bsGraphicControlExtension:
      return std::make_unique<TGIFGraphicControlExtension>(frame);
    case bsCommentExtension:
      return std::make_unique<TGIFCommentExtension>(frame);
    case bsApplicationExtension:
      if (IsLoopIdentifier(identifier)) return std::make_unique<TGIFAppExtNSLoop>(frame);
      return std::make_unique<TGIFUnknownAppExtension>(frame);
    default:
      throw GIFException(gifmsg::UnknownExtension);
  }
}

std::unique_ptr<TGIFExtension> TGIFExtension::FindExtension(Stream& stream, TGIFSubImage* frame) {
  const std::int64_t start = stream.Position();
  std::uint8_t head[2] = {0, 0};
  std::size_t got = stream.Read(head, 2);
  // The position is restored before the length check, so it is also back at the start when the
  // exception is raised. PeekIdentifier relies on it too, as it reads from the introducer on.
  stream.Seek(start, SeekOrigin::Begin);
  if (got < 2) throw GIFException(gifmsg::PrematureEnd);
  std::string identifier;
  if (head[1] == bsApplicationExtension) identifier = TGIFApplicationExtension::PeekIdentifier(stream);
  return CreateExtension(head[1], identifier, frame);
}

// Graphic control -------------------------------------------------------------------------

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* frame) : TGIFExtension(frame) {
  // The first control block made for a frame registers itself, before it is loaded or put in the
  // list. One made while another is registered does not replace it.
  if (frame_ && !frame_->ControlBlock()) frame_->SetControlBlock(this);
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
  if (!frame_) return;
  if (TransparentColorFlag()) frame_->SetIsTransparent(false);
  // A frame can have a control block other than this one, and that registration must survive this
  // object.
  if (frame_->ControlBlock() == this) frame_->SetControlBlock(nullptr);
}

// Replaces the disposal bits and keeps the other flags. In the GIF layout these are three bits
// from bit 2, so dmBackground (2) is stored as 8. Higher bits of the argument are masked off.
void TGIFGraphicControlExtension::SetDisposalMethod(int method) {
  packed_ = std::uint8_t((packed_ & ~gcDisposal) | ((method << gcDisposalShift) & gcDisposal));
}

void TGIFGraphicControlExtension::SetTransparentColorFlag(bool flag) {
  packed_ = std::uint8_t(flag ? (packed_ | gcTransparent) : (packed_ & ~gcTransparent));
  // The frame keeps its own transparency state, which has to follow the flag.
  if (frame_) frame_->SetIsTransparent(flag);
}

void TGIFGraphicControlExtension::SetUserInputFlag(bool flag) {
  packed_ = std::uint8_t(flag ? (packed_ | gcUserInput) : (packed_ & ~gcUserInput));
}

// The index is checked only when there is a colour table with entries. With 16 colours, index 20
// gives a warning and stores 0; with no frame or an empty table the index is stored unchecked,
// narrowed to a byte.
void TGIFGraphicControlExtension::SetTransparentColorIndex(int index) {
  int count = frame_ ? frame_->ActiveColorMap().Count() : 0;
  if (count > 0 && (index < 0 || index >= count)) {
    Warning(1, gifmsg::InvalidColorIndex);
    index = 0;
  }
  transparentColorIndex_ = std::uint8_t(index);
}

TColor TGIFGraphicControlExtension::TransparentColor() const {
  return frame_ ? frame_->ActiveColorMap().Colors(transparentColorIndex_) : clBlack;
}

// The size and terminator bytes go out as they were loaded, not as constants, so unusual values
// from a file are kept.
void TGIFGraphicControlExtension::SaveToStream(Stream& stream) {
  ByteWriter bytes;
  bytes.U8(bsExtensionIntroducer).U8(bsGraphicControlExtension).U8(blockSize_).U8(packed_);
  bytes.U16(delayTime_).U8(transparentColorIndex_).U8(terminator_);
  stream.WriteBuffer(bytes.Data().data(), bytes.Size());
}

// Expects four bytes: flags, a little-endian delay and the index. The index is not checked here,
// because in a GIF stream the frame's local colour table follows this block. A set flag turns the
// frame's transparency on; a clear one leaves it unchanged.
void TGIFGraphicControlExtension::LoadBody(const std::uint8_t* body) {
  packed_ = body[0];
  delayTime_ = LittleEndian16(body + 1);
  transparentColorIndex_ = body[3];
  if (TransparentColorFlag() && frame_) frame_->SetIsTransparent(true);
}

void TGIFGraphicControlExtension::LoadFromStream(Stream& stream) {
  ReadLabel(stream);
  // Block size, body, terminator: kept as found, a short read leaving zeros.
  std::uint8_t bytes[kGraphicControlSize + 2] = {};
  // Reads a fixed number of bytes whatever the size byte says. If the stream ends after three, the
  // size, flags and low delay byte are kept and the rest is 0, with a warning where other
  // extensions raise an exception.
  std::size_t got = stream.Read(bytes, sizeof bytes);
  if (got < sizeof bytes) Warning(1, gifmsg::PrematureEnd);
  blockSize_ = bytes[0];
  terminator_ = bytes[kGraphicControlSize + 1];
  LoadBody(bytes + 1);
}

void TGIFGraphicControlExtension::LoadFromSubBlocks(const TGIFSubBlocks& blocks) {
  if (blocks.empty() || blocks[0].size() < kGraphicControlSize) throw GIFException(gifmsg::InvalidData);
  // Sub-blocks carry no size byte or terminator of their own here, so the standard values are set
  // for saving. Extra bytes in the first block and any later blocks are ignored.
  blockSize_ = kGraphicControlSize;
  terminator_ = 0;
  LoadBody(blocks[0].data());
}

// Application -----------------------------------------------------------------------------

std::string TGIFApplicationExtension::PeekIdentifier(Stream& stream) {
  const std::int64_t start = stream.Position();
  // Fourteen bytes are the introducer, the label, the size byte and the 11 identifier bytes. A
  // shorter read or another size gives an empty identifier, and the position is restored in each
  // case.
  std::uint8_t bytes[14] = {};
  std::size_t got = stream.Read(bytes, sizeof bytes);
  stream.Seek(start, SeekOrigin::Begin);
  if (got < sizeof bytes || bytes[2] != kApplicationIdSize) return {};
  return std::string(reinterpret_cast<const char*>(bytes + 3), kApplicationIdSize);
}

void TGIFApplicationExtension::SaveToStream(Stream& stream) {
  WriteLabel(stream);
  stream.WriteByte(kApplicationIdSize);
  stream.WriteBuffer(Identifier.data(), 8);
  stream.WriteBuffer(AuthenticationCode.data(), 3);
  // SaveData has to write the data sub-blocks and also the terminator, as nothing follows it here.
  SaveData(stream);
}

void TGIFApplicationExtension::LoadIdentifier(const std::uint8_t* block, std::size_t size) {
  // Some old files have a 2-byte code.
  if (!IsApplicationIdSize(size)) throw GIFException(gifmsg::UnsupportedAppExtSize);
  // Zero-filled so that a 10-byte block gives eight identifier bytes, two code bytes and a last
  // code byte of 0. Saving then writes the full 11 bytes.
  std::uint8_t id[kApplicationIdSize] = {};
  std::memcpy(id, block, size);
  std::memcpy(Identifier.data(), id, 8);
  std::memcpy(AuthenticationCode.data(), id + 8, 3);
}

void TGIFApplicationExtension::LoadFromStream(Stream& stream) {
  ReadLabel(stream);
  const std::uint8_t size = ReadU8(stream);
  std::uint8_t block[kApplicationIdSize] = {};
  // With an unsupported size nothing is read into the fixed buffer, and LoadIdentifier raises the
  // exception.
  if (IsApplicationIdSize(size)) ReadExact(stream, block, size);
  LoadIdentifier(block, size);
  // LoadSubBlock may append, as in TGIFUnknownAppExtension, so data from an earlier load must go
  // first.
  ClearData();
  for (;;) {
    std::uint8_t n = ReadU8(stream);
    if (n == 0) return;
    std::uint8_t data[255];
    ReadExact(stream, data, n);
    // The buffer lives for this pass only, so an override must copy what it wants to keep.
    LoadSubBlock(data, n);
  }
}

// The first block is the identifier and the others are data, handled by the same two steps as when
// reading from a stream.
void TGIFApplicationExtension::LoadFromSubBlocks(const TGIFSubBlocks& blocks) {
  if (blocks.empty()) throw GIFException(gifmsg::UnsupportedAppExtSize);
  LoadIdentifier(blocks[0].data(), blocks[0].size());
  ClearData();
  for (std::size_t i = 1; i < blocks.size(); ++i) LoadSubBlock(blocks[i].data(), blocks[i].size());
}

// The base writes just the terminator and ignores loaded data. An override replaces this write, so
// it must end with its own zero byte.
void TGIFApplicationExtension::SaveData(Stream& stream) { stream.WriteByte(0); }

void TGIFApplicationExtension::LoadSubBlock(const std::uint8_t*, std::size_t) {}

// Defaults for a block built in memory. Loading overwrites them, so a different loop identifier
// from a file is kept on saving.
TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {
  std::memcpy(Identifier.data(), "NETSCAPE", 8);
  std::memcpy(AuthenticationCode.data(), "2.0", 3);
}

void TGIFAppExtNSLoop::SaveData(Stream& stream) {
  ByteWriter bytes;
  // The length 3 covers the id byte and a 16-bit count: a LoopCount of 10 is written as 3, the id,
  // 10, 0. The optional buffer sub-block has length 5, for its id and a 32-bit value.
  bytes.U8(3).U8(kLoopSubBlock).U16(std::uint16_t(LoopCount));
  if (BufferBytes > 0) bytes.U8(5).U8(kBufferSubBlock).U32(std::uint32_t(BufferBytes));
  bytes.U8(0);
  stream.WriteBuffer(bytes.Data().data(), bytes.Size());
}

// The low three bits of the first byte select the kind, so size must be at least 1. The minimum
// sizes include that byte, and other kinds are skipped without an error.
void TGIFAppExtNSLoop::LoadSubBlock(const std::uint8_t* data, std::size_t size) {
  switch (data[0] & 7) {
    case kLoopSubBlock:
      if (size < 3) throw GIFException(gifmsg::InvalidData);
      LoopCount = LittleEndian16(data + 1);
      break;
    case kBufferSubBlock:
      if (size < 5) throw GIFException(gifmsg::InvalidData);
      BufferBytes = LittleEndian32(data + 1);
      break;
    default:
      break;
  }
}

void TGIFUnknownAppExtension::SaveData(Stream& stream) {
  for (const TGIFBlock& block : Blocks) {
    if (block.Data.empty()) continue;  // a zero length would end the extension early
    // A block above 255 bytes is split, so 300 bytes are written as 255 and 45 and load again as
    // two blocks.
    for (std::size_t at = 0; at < block.Data.size(); at += 255) {
      std::uint8_t n = std::uint8_t(std::min<std::size_t>(255, block.Data.size() - at));
      stream.WriteByte(n);
      stream.WriteBuffer(block.Data.data() + at, n);
    }
  }
  stream.WriteByte(0);
}

void TGIFUnknownAppExtension::LoadSubBlock(const std::uint8_t* data, std::size_t size) {
  // Copies the bytes, since the stream loader's buffer does not outlive the call. Keeping one
  // entry per sub-block preserves the boundaries on saving.
  Blocks.push_back(TGIFBlock{std::vector<std::uint8_t>(data, data + size)});
}

// Comment and plain text ------------------------------------------------------------------

void TGIFCommentExtension::SaveToStream(Stream& stream) {
  WriteLabel(stream);
  WriteSubBlocks(stream, reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size());
}

void TGIFCommentExtension::LoadFromStream(Stream& stream) {
  ReadLabel(stream);
  LoadFromSubBlocks(ReadSubBlocks(stream));
}

// Joining loses the block boundaries, and saving cuts the text anew: blocks of 100 and 200 bytes
// are written back as 255 and 45.
void TGIFCommentExtension::LoadFromSubBlocks(const TGIFSubBlocks& blocks) { Text = JoinBlocks(blocks); }

void TGIFTextExtension::SaveToStream(Stream& stream) {
  WriteLabel(stream);
  ByteWriter body;
  // The header is four 16-bit values and four single bytes, 12 in all. Position and grid size are
  // narrowed to 16 bits.
  body.U8(kPlainTextHeaderSize).U16(std::uint16_t(Left)).U16(std::uint16_t(Top));
  body.U16(std::uint16_t(GridWidth)).U16(std::uint16_t(GridHeight));
  body.U8(CellWidth).U8(CellHeight).U8(ForegroundColorIndex).U8(BackgroundColorIndex);
  stream.WriteBuffer(body.Data().data(), body.Size());
  WriteSubBlocks(stream, reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size());
}

// Reads 12 bytes without a check, so each caller must supply that many: one passes a zeroed
// 255-byte buffer, the other tests the block's size.
void TGIFTextExtension::LoadHeader(const std::uint8_t* header) {
  Left = LittleEndian16(header);
  Top = LittleEndian16(header + 2);
  GridWidth = LittleEndian16(header + 4);
  GridHeight = LittleEndian16(header + 6);
  CellWidth = header[8];
  CellHeight = header[9];
  ForegroundColorIndex = header[10];
  BackgroundColorIndex = header[11];
}

void TGIFTextExtension::LoadFromStream(Stream& stream) {
  ReadLabel(stream);
  // A header block of any size: a short one leaves zeros.
  const std::uint8_t size = ReadU8(stream);
  std::uint8_t header[255] = {};
  // Consumes the whole header, even beyond the 12 bytes used, so that the stream stands at the
  // first text sub-block.
  ReadExact(stream, header, size);
  LoadHeader(header);
  Text = JoinBlocks(ReadSubBlocks(stream));
}

void TGIFTextExtension::LoadFromSubBlocks(const TGIFSubBlocks& blocks) {
  // A short header is refused here, because the block holds just its own bytes and LoadHeader
  // would read past them.
  if (blocks.empty() || blocks[0].size() < kPlainTextHeaderSize) throw GIFException(gifmsg::InvalidData);
  LoadHeader(blocks[0].data());
  Text = JoinBlocks(blocks, 1);
}

}  // namespace qx
