#pragma once
// Extension blocks of a frame: the base with the factory that picks a class for a block,
// graphic control, application (looping and unknown), comment and plain text, and the
// frame's extension list with the extension reader.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gif/GIFFormat.h"
#include "gif/GIFItem.h"
#include "platform/Color.h"

namespace qx {

class TGIFExtension;

// The data sub-blocks of an extension without their length bytes, as a parser holds them.
using TGIFSubBlocks = std::vector<std::vector<std::uint8_t>>;

class TGIFExtensionList : public TGIFList {
 public:
  explicit TGIFExtensionList(TGIFSubImage* frame);
  TGIFSubImage* Frame() const { return frame_; }
  TGIFExtension* ItemAt(int index) const;
  TGIFExtension* operator[](int index) const { return ItemAt(index); }
  int Append(TGIFExtension* extension);
  int Append(std::unique_ptr<TGIFExtension> extension);
  // The extension reader: reads extension blocks until an image separator, a trailer or
  // the end of the stream, creating the class chosen from the bytes.
  void LoadFromStream(Stream& stream) override;

 private:
  TGIFSubImage* frame_;
};

class TGIFExtension : public TGIFItem {
 public:
  explicit TGIFExtension(TGIFSubImage* frame);
  // Removes every reference to this extension from its frame's list.
  ~TGIFExtension() override;

  TGIFSubImage* Frame() const { return frame_; }
  virtual std::uint8_t ExtensionType() const = 0;
  TGIFVersion Version() const override { return gv89a; }

  // The factory: a new extension of the class registered for the label and, for an
  // application extension, its 11-byte identifier with code (empty when the identifier
  // block is not 11 bytes long). Raises "Unknown extension type" for a label not registered.
  static std::unique_ptr<TGIFExtension> CreateExtension(std::uint8_t label, std::string_view identifier,
                                                        TGIFSubImage* frame);
  // The factory's choice for the block starting at the stream position (introducer, label,
  // ...). The stream position is left unchanged.
  static std::unique_ptr<TGIFExtension> FindExtension(Stream& stream, TGIFSubImage* frame);

  // Fills the fields from the block's data sub-blocks as a parser read them (the layouts
  // LoadFromStream reads); raises as LoadFromStream does for a body too short.
  virtual void LoadFromSubBlocks(const TGIFSubBlocks& blocks) = 0;

 protected:
  // Reads introducer and label; raises "Internal error: Extension Instance does not match
  // Extension Label" when the label is not this class's.
  void ReadLabel(Stream& stream);
  void WriteLabel(Stream& stream) const;

  TGIFSubImage* frame_;
};

class TGIFGraphicControlExtension : public TGIFExtension {
 public:
  // Becomes the frame's ControlBlock when the frame has none; not added to its list.
  explicit TGIFGraphicControlExtension(TGIFSubImage* frame);
  // Clears the frame's IsTransparent when its flag is set; clears ControlBlock if it is it.
  ~TGIFGraphicControlExtension() override;

  std::uint8_t ExtensionType() const override { return bsGraphicControlExtension; }
  std::uint8_t BlockSize() const { return blockSize_; }
  std::uint8_t Packed() const { return packed_; }
  std::uint16_t DelayTime() const { return delayTime_; }
  void SetDelayTime(int hundredths) { delayTime_ = std::uint16_t(hundredths); }
  int DisposalMethod() const { return (packed_ & gcDisposal) >> gcDisposalShift; }
  void SetDisposalMethod(int method);
  bool TransparentColorFlag() const { return (packed_ & gcTransparent) != 0; }
  void SetTransparentColorFlag(bool flag);  // also sets the frame's IsTransparent
  bool UserInputFlag() const { return (packed_ & gcUserInput) != 0; }
  void SetUserInputFlag(bool flag);
  std::uint8_t TransparentColorIndex() const { return transparentColorIndex_; }
  // An index not below the active colour table's count (when above 0) becomes 0 after
  // the warning "Invalid color index".
  void SetTransparentColorIndex(int index);
  // The colour of the transparent index in the frame's active table.
  TColor TransparentColor() const;

  void SaveToStream(Stream& stream) override;
  void LoadFromStream(Stream& stream) override;
  // One sub-block of at least 4 bytes ("Invalid GIF data" otherwise).
  void LoadFromSubBlocks(const TGIFSubBlocks& blocks) override;

 private:
  // Packed fields, delay and transparent index from the 4 bytes of the body.
  void LoadBody(const std::uint8_t* body);

  std::uint8_t blockSize_ = kGraphicControlSize;
  std::uint8_t packed_ = 0;
  std::uint16_t delayTime_ = 0;
  std::uint8_t transparentColorIndex_ = 0;
  std::uint8_t terminator_ = 0;
};

class TGIFApplicationExtension : public TGIFExtension {
 public:
  explicit TGIFApplicationExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}
  std::uint8_t ExtensionType() const override { return bsApplicationExtension; }

  std::array<char, 8> Identifier{};
  std::array<char, 3> AuthenticationCode{};

  // Introducer, label, the identifier block, then the application data.
  void SaveToStream(Stream& stream) override;
  void LoadFromStream(Stream& stream) override;
  // The identifier block (10 or 11 bytes, "Unsupported Application Extension block size"
  // otherwise: only those are written back as read), then the application data.
  void LoadFromSubBlocks(const TGIFSubBlocks& blocks) override;

  // The 11-byte identifier plus code of the block at the stream position (position kept),
  // or an empty string when the block size is not 11.
  static std::string PeekIdentifier(Stream& stream);

 protected:
  virtual void SaveData(Stream& stream);
  // The data sub-blocks after the identifier block: ClearData, then each sub-block in file
  // order. The base class keeps none.
  virtual void ClearData() {}
  virtual void LoadSubBlock(const std::uint8_t* data, std::size_t size);

 private:
  // Identifier and code from the first bytes of an identifier block of `size` bytes.
  void LoadIdentifier(const std::uint8_t* block, std::size_t size);
};

class TGIFAppExtNSLoop : public TGIFApplicationExtension {
 public:
  // Identifier "NETSCAPE", code "2.0", LoopCount 0, BufferBytes 0.
  explicit TGIFAppExtNSLoop(TGIFSubImage* frame);
  std::uint16_t LoopCount = 0;    // 0 loops for ever
  std::uint32_t BufferBytes = 0;  // written only when above 0

 protected:
  void SaveData(Stream& stream) override;
  // Loop and buffer sub-blocks; "Invalid GIF data" when one is too short.
  void LoadSubBlock(const std::uint8_t* data, std::size_t size) override;
};

// A raw data sub-block.
struct TGIFBlock {
  std::vector<std::uint8_t> Data;
  friend bool operator==(const TGIFBlock&, const TGIFBlock&) = default;
};

class TGIFUnknownAppExtension : public TGIFApplicationExtension {
 public:
  explicit TGIFUnknownAppExtension(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {}
  std::vector<TGIFBlock> Blocks;

 protected:
  void SaveData(Stream& stream) override;
  void ClearData() override { Blocks.clear(); }
  void LoadSubBlock(const std::uint8_t* data, std::size_t size) override;
};

class TGIFCommentExtension : public TGIFExtension {
 public:
  explicit TGIFCommentExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}
  std::uint8_t ExtensionType() const override { return bsCommentExtension; }
  std::string Text;
  void SaveToStream(Stream& stream) override;
  void LoadFromStream(Stream& stream) override;
  // The text in any number of sub-blocks.
  void LoadFromSubBlocks(const TGIFSubBlocks& blocks) override;
};

class TGIFTextExtension : public TGIFExtension {
 public:
  explicit TGIFTextExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}
  std::uint8_t ExtensionType() const override { return bsPlainTextExtension; }
  std::uint16_t Left = 0, Top = 0, GridWidth = 0, GridHeight = 0;
  std::uint8_t CellWidth = 0, CellHeight = 0;
  std::uint8_t ForegroundColorIndex = 0, BackgroundColorIndex = 0;
  std::string Text;
  void SaveToStream(Stream& stream) override;
  void LoadFromStream(Stream& stream) override;
  // A header sub-block of at least 12 bytes ("Invalid GIF data" otherwise), then the text.
  void LoadFromSubBlocks(const TGIFSubBlocks& blocks) override;

 private:
  // Grid, cell size and colour indices from the 12 bytes of the header.
  void LoadHeader(const std::uint8_t* header);
};

}  // namespace qx
