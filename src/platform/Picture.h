#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Graphic.h"

namespace qx {

// File names. A name's extension is what follows the last dot of its last part ("/"
// separates the parts).
// The extension as written, without the dot; "" when the name has none.
std::string ExtensionOf(const std::string& path);
// True when the name has an extension, even an empty one ("frame." has one).
bool NameHasExtension(const std::string& path);
// Equal apart from the case of ASCII letters, as extensions are compared.
bool SameText(const std::string& a, const std::string& b);

// Holds one graphic of any registered kind, loaded and saved by file extension.
class Picture {
 public:
  using Factory = std::function<std::unique_ptr<TGraphic>()>;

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
  void SaveToFile(const std::string& path) const;
  // Deep copy of the other picture's graphic.
  void Assign(const Picture& other);

  // The bitmap for per-pixel work. An empty picture becomes a blank 24-bit bitmap of
  // defaultWidth x defaultHeight (a picture control's own size); a picture holding another
  // kind of graphic raises "Can only modify an image if it contains a bitmap".
  Bitmap& CanvasBitmap(int defaultWidth = 0, int defaultHeight = 0);
  // The held bitmap, or nullptr.
  Bitmap* AsBitmap() const { return dynamic_cast<Bitmap*>(graphic_.get()); }

  // The format registry shared by all pictures.
  static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                 Factory factory);
  struct Format {
    std::string extension;  // lower case, without the dot
    std::string description;
    Factory factory;
  };
  static const std::vector<Format>& Formats();
  // True when a format is registered for the extension (without the dot, any letter case).
  static bool IsRegistered(const std::string& extension);

 private:
  std::unique_ptr<TGraphic> graphic_;
};

}  // namespace qx
