#include <algorithm>
#include <cstring>

#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "platform/Stream.h"

namespace qx {

namespace {

// Reads exactly count bytes or raises "Premature end of data".
void ReadExact(Stream& stream, void* buffer, std::size_t count) {
  if (count != 0 && stream.Read(buffer, count) != count) throw GIFException(gifmsg::PrematureEnd);
}

std::uint8_t ReadU8(Stream& stream) {
  std::uint8_t b = 0;
  ReadExact(stream, &b, 1);
  return b;
}

// Sub-blocks up to and including the zero-length terminator.
std::vector<TGIFBlock> ReadSubBlocks(Stream& stream) {
  std::vector<TGIFBlock> blocks;
  for (;;) {
    std::uint8_t n = ReadU8(stream);
    if (n == 0) return blocks;
    TGIFBlock block;
    block.Data.resize(n);
    ReadExact(stream, block.Data.data(), n);
    blocks.push_back(std::move(block));
  }
}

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

std::string JoinBlocks(const std::vector<TGIFBlock>& blocks) {
  std::string text;
  for (const auto& b : blocks) text.append(b.Data.begin(), b.Data.end());
  return text;
}

}  // namespace

// Base ------------------------------------------------------------------------------------

TGIFExtension::TGIFExtension(TGIFSubImage* frame) : TGIFItem(frame ? frame->Image() : nullptr), frame_(frame) {}

TGIFExtension::~TGIFExtension() {
  if (frame_) frame_->ExtensionList().Detach(this);
}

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

std::unique_ptr<TGIFExtension> TGIFExtension::FindExtension(Stream& stream, TGIFSubImage* frame) {
  const std::int64_t start = stream.Position();
  std::uint8_t head[2] = {0, 0};
  std::size_t got = stream.Read(head, 2);
  stream.Seek(start, SeekOrigin::Begin);
  if (got < 2) throw GIFException(gifmsg::PrematureEnd);
  switch (head[1]) {
    case bsPlainTextExtension:
      return std::make_unique<TGIFTextExtension>(frame);
    case bsGraphicControlExtension:
      return std::make_unique<TGIFGraphicControlExtension>(frame);
    case bsCommentExtension:
      return std::make_unique<TGIFCommentExtension>(frame);
    case bsApplicationExtension: {
      std::string id = TGIFApplicationExtension::PeekIdentifier(stream);
      if (id == "NETSCAPE2.0" || id == "ANIMEXTS1.0") return std::make_unique<TGIFAppExtNSLoop>(frame);
      return std::make_unique<TGIFUnknownAppExtension>(frame);
    }
    default:
      throw GIFException(gifmsg::UnknownExtension);
  }
}

// Graphic control -------------------------------------------------------------------------

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* frame) : TGIFExtension(frame) {
  if (frame_ && !frame_->ControlBlock()) frame_->SetControlBlock(this);
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
  if (!frame_) return;
  if (TransparentColorFlag()) frame_->SetIsTransparent(false);
  if (frame_->ControlBlock() == this) frame_->SetControlBlock(nullptr);
}

void TGIFGraphicControlExtension::SetDisposalMethod(int method) {
  packed_ = std::uint8_t((packed_ & ~0x1C) | ((method & 7) << 2));
}

void TGIFGraphicControlExtension::SetTransparentColorFlag(bool flag) {
  packed_ = std::uint8_t(flag ? (packed_ | 0x01) : (packed_ & ~0x01));
  if (frame_) frame_->SetIsTransparent(flag);
}

void TGIFGraphicControlExtension::SetUserInputFlag(bool flag) {
  packed_ = std::uint8_t(flag ? (packed_ | 0x02) : (packed_ & ~0x02));
}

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

void TGIFGraphicControlExtension::SaveToStream(Stream& stream) {
  std::uint8_t bytes[8] = {bsExtensionIntroducer, bsGraphicControlExtension, blockSize_, packed_,
                           std::uint8_t(delayTime_), std::uint8_t(delayTime_ >> 8), transparentColorIndex_,
                           terminator_};
  stream.WriteBuffer(bytes, sizeof bytes);
}

void TGIFGraphicControlExtension::LoadFromStream(Stream& stream) {
  ReadLabel(stream);
  std::uint8_t body[6] = {0, 0, 0, 0, 0, 0};
  std::size_t got = stream.Read(body, 6);
  if (got < 6) Warning(1, gifmsg::PrematureEnd);
  blockSize_ = body[0];
  packed_ = body[1];
  delayTime_ = std::uint16_t(body[2] | (body[3] << 8));
  transparentColorIndex_ = body[4];
  terminator_ = body[5];
  if (TransparentColorFlag() && frame_) frame_->SetIsTransparent(true);
}

// Application -----------------------------------------------------------------------------

std::string TGIFApplicationExtension::PeekIdentifier(Stream& stream) {
  const std::int64_t start = stream.Position();
  std::uint8_t bytes[14] = {};
  std::size_t got = stream.Read(bytes, sizeof bytes);
  stream.Seek(start, SeekOrigin::Begin);
  if (got < sizeof bytes || bytes[2] != 11) return {};
  return std::string(reinterpret_cast<const char*>(bytes + 3), 11);
}

void TGIFApplicationExtension::SaveToStream(Stream& stream) {
  WriteLabel(stream);
  stream.WriteByte(11);
  stream.WriteBuffer(Identifier.data(), 8);
  stream.WriteBuffer(AuthenticationCode.data(), 3);
  SaveData(stream);
}

void TGIFApplicationExtension::LoadFromStream(Stream& stream) {
  ReadLabel(stream);
  int size = ReadU8(stream);
  if (size < 10) throw GIFException(gifmsg::UnsupportedAppExtSize);
  std::uint8_t id[11] = {};
  ReadExact(stream, id, std::size_t(std::min(size, 11)));
  // A longer identifier block is skipped rather than read past the fields.
  if (size > 11) {
    std::uint8_t skip[255];
    ReadExact(stream, skip, std::size_t(size - 11));
  }
  std::memcpy(Identifier.data(), id, 8);
  std::memcpy(AuthenticationCode.data(), id + 8, 3);
  LoadData(stream);
}

void TGIFApplicationExtension::SaveData(Stream& stream) { stream.WriteByte(0); }

void TGIFApplicationExtension::LoadData(Stream& stream) { ReadSubBlocks(stream); }

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {
  std::memcpy(Identifier.data(), "NETSCAPE", 8);
  std::memcpy(AuthenticationCode.data(), "2.0", 3);
}

void TGIFAppExtNSLoop::SaveData(Stream& stream) {
  std::uint8_t loop[4] = {3, 1, std::uint8_t(LoopCount), std::uint8_t(LoopCount >> 8)};
  stream.WriteBuffer(loop, 4);
  if (BufferBytes > 0) {
    std::uint8_t buffer[6] = {5, 2, std::uint8_t(BufferBytes), std::uint8_t(BufferBytes >> 8),
                              std::uint8_t(BufferBytes >> 16), std::uint8_t(BufferBytes >> 24)};
    stream.WriteBuffer(buffer, 6);
  }
  stream.WriteByte(0);
}

void TGIFAppExtNSLoop::LoadData(Stream& stream) {
  for (;;) {
    std::uint8_t n = ReadU8(stream);
    if (n == 0) return;
    std::uint8_t data[255];
    ReadExact(stream, data, n);
    switch (data[0] & 7) {
      case 1:
        if (n < 3) throw GIFException(gifmsg::InvalidData);
        LoopCount = std::uint16_t(data[1] | (data[2] << 8));
        break;
      case 2:
        if (n < 5) throw GIFException(gifmsg::InvalidData);
        BufferBytes = std::uint32_t(data[1]) | (std::uint32_t(data[2]) << 8) | (std::uint32_t(data[3]) << 16) |
                      (std::uint32_t(data[4]) << 24);
        break;
      default:
        break;
    }
  }
}

void TGIFUnknownAppExtension::SaveData(Stream& stream) {
  for (const TGIFBlock& block : Blocks) {
    if (block.Data.empty()) continue;  // a zero length would end the extension early
    for (std::size_t at = 0; at < block.Data.size(); at += 255) {
      std::uint8_t n = std::uint8_t(std::min<std::size_t>(255, block.Data.size() - at));
      stream.WriteByte(n);
      stream.WriteBuffer(block.Data.data() + at, n);
    }
  }
  stream.WriteByte(0);
}

void TGIFUnknownAppExtension::LoadData(Stream& stream) { Blocks = ReadSubBlocks(stream); }

// Comment and plain text ------------------------------------------------------------------

void TGIFCommentExtension::SaveToStream(Stream& stream) {
  WriteLabel(stream);
  WriteSubBlocks(stream, reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size());
}

void TGIFCommentExtension::LoadFromStream(Stream& stream) {
  ReadLabel(stream);
  Text = JoinBlocks(ReadSubBlocks(stream));
}

void TGIFTextExtension::SaveToStream(Stream& stream) {
  WriteLabel(stream);
  std::uint8_t body[13] = {12,
                           std::uint8_t(Left), std::uint8_t(Left >> 8), std::uint8_t(Top), std::uint8_t(Top >> 8),
                           std::uint8_t(GridWidth), std::uint8_t(GridWidth >> 8),
                           std::uint8_t(GridHeight), std::uint8_t(GridHeight >> 8),
                           CellWidth, CellHeight, ForegroundColorIndex, BackgroundColorIndex};
  stream.WriteBuffer(body, sizeof body);
  WriteSubBlocks(stream, reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size());
}

void TGIFTextExtension::LoadFromStream(Stream& stream) {
  ReadLabel(stream);
  int size = ReadU8(stream);
  std::uint8_t body[255] = {};
  ReadExact(stream, body, std::size_t(size));
  Left = std::uint16_t(body[0] | (body[1] << 8));
  Top = std::uint16_t(body[2] | (body[3] << 8));
  GridWidth = std::uint16_t(body[4] | (body[5] << 8));
  GridHeight = std::uint16_t(body[6] | (body[7] << 8));
  CellWidth = body[8];
  CellHeight = body[9];
  ForegroundColorIndex = body[10];
  BackgroundColorIndex = body[11];
  Text = JoinBlocks(ReadSubBlocks(stream));
}

// Trailer ---------------------------------------------------------------------------------

void TGIFTrailer::SaveToStream(Stream& stream) { stream.WriteByte(bsTrailer); }

void TGIFTrailer::LoadFromStream(Stream& stream) {
  std::uint8_t b = 0;
  if (stream.Read(&b, 1) != 1 || b != bsTrailer) throw GIFException(gifmsg::InvalidTrailer);
}

}  // namespace qx
