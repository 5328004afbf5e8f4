#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Graphic.h"

namespace qx {

class Stream;

// File names. A name's extension is what follows the last dot of its last part ("/"
// separates the parts).
// The extension as written, without the dot; "" when the name has none.
std::string ExtensionOf(const std::string& path);
// True when the name has an extension, even an empty one ("frame." has one).
bool NameHasExtension(const std::string& path);
// Equal apart from the case of ASCII letters, as extensions are compared.
bool SameText(const std::string& a, const std::string& b);

// Holds one graphic of any registered kind, loaded by file extension and written in a
// registered format.
class Picture {
 public:
  using Factory = std::function<std::unique_ptr<TGraphic>()>;
  // Writes a bitmap as one whole file of a format onto out.
  using Writer = std::function<void(const Bitmap& bitmap, Stream& out)>;

  Picture() = default;
  Picture(const Picture& other) { Assign(other); }
  Picture& operator=(const Picture& other) {
    if (this != &other) Assign(other);
    return *this;
  }
  Picture(Picture&&) noexcept = default;
  Picture& operator=(Picture&&) noexcept = default;

  TGraphic* Graphic() const { return graphic_.get(); }
  void SetGraphic(std::unique_ptr<TGraphic> g) { graphic_ = std::move(g); }
  int Width() const { return graphic_ ? graphic_->Width() : 0; }
  int Height() const { return graphic_ ? graphic_->Height() : 0; }
  bool Empty() const { return !graphic_ || graphic_->Empty(); }

  // Picks the reader by the file's extension (any letter case); raises
  // "Unknown picture file extension (.xyz)" for others. On failure the picture is unchanged.
  void LoadFromFile(const std::string& path);
  // The graphic's own file (a bitmap as a BMP file in its pixel format); nothing without one.
  void SaveToFile(const std::string& path) const;
  // The picture in `format` (an extension with a registered writer, any letter case): a
  // bitmap through the format's writer; any other graphic (icon, metafile, animation) in its
  // own format, whatever the format asked, as a save dialog's filter never changes what an
  // icon is written as. Raises "No writer for picture files .xyz" for a format without a
  // writer; writes nothing for a picture without a graphic.
  void SaveToStream(Stream& out, const std::string& format) const;
  // The same into the file at path, made or replaced ("Cannot create file <path>" when it
  // cannot be), its closing write checked.
  void SaveToFile(const std::string& path, const std::string& format) const;
  // Deep copy of the other picture's graphic.
  void Assign(const Picture& other);

  // The bitmap for per-pixel work. An empty picture becomes a blank 24-bit bitmap of
  // defaultWidth x defaultHeight (a picture control's own size); a picture holding another
  // kind of graphic raises "Can only modify an image if it contains a bitmap".
  Bitmap& CanvasBitmap(int defaultWidth = 0, int defaultHeight = 0);
  // The held bitmap, or nullptr.
  Bitmap* AsBitmap() const { return dynamic_cast<Bitmap*>(graphic_.get()); }

  // The format registry shared by all pictures: a reader and a writer per extension,
  // either of them optional. "bmp" has both from the start.
  static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                 Factory factory);
  // The format's writer and the filter of its save dialog ("BMP File (*.bmp)|*.bmp").
  static void RegisterFileWriter(const std::string& extension, const std::string& saveFilter, Writer writer);
  struct Format {
    std::string extension;  // lower case, without the dot
    std::string description;
    Factory factory;        // the reader; empty for a format only written
    std::string saveFilter;
    Writer writer;          // empty for a format only read
  };
  static const std::vector<Format>& Formats();
  // True when a reader is registered for the extension (without the dot, any letter case).
  static bool IsRegistered(const std::string& extension);
  // The format of the extension when it has a writer, else nullptr.
  static const Format* Writable(const std::string& extension);

 private:
  std::unique_ptr<TGraphic> graphic_;
};

}  // namespace qx
