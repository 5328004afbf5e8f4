/*
 * Finds the graphic class for a file by its extension and creates, loads, copies or saves the
 * graphic a picture holds. The pictures share one registry, a vector built on first use with bmp
 * already in it. Loading goes from the path to its extension, to the registry entry, to that
 * entry's factory, and the new graphic then reads the file itself.
 */
#include "platform/Picture.h"

#include <algorithm>
#include <cctype>

#include "platform/Exceptions.h"
#include "platform/PlatformMessages.h"

namespace qx {

namespace {

std::vector<Picture::Format>& Registry() {
  static std::vector<Picture::Format> formats = {
      {"bmp", "Bitmaps", [] { return std::make_unique<Bitmap>(); }},
  };
  return formats;
}

std::string Lower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes above 127 would give as plain char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// The dot that starts the name's extension, or npos.
std::size_t ExtensionDot(const std::string& path) {
  auto slash = path.find_last_of('/');
  auto dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: in "a.b/c" the dot is at 1 and the slash at
  // 3, so the name has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
  return dot;
}

// The result points into the registry's vector, so registering another format can leave it
// dangling; use it at once and don't keep it.
const Picture::Format* FindFormat(const std::string& extension) {
  for (const auto& f : Registry())
    if (SameText(f.extension, extension)) return &f;
  return nullptr;
}

}  // namespace

std::string ExtensionOf(const std::string& path) {
  std::size_t dot = ExtensionDot(path);
  return dot == std::string::npos ? "" : path.substr(dot + 1);
}

bool NameHasExtension(const std::string& path) { return ExtensionDot(path) != std::string::npos; }

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && Lower(a) == Lower(b);
}

void Picture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                 Factory factory) {
  auto& reg = Registry();
  std::string ext = Lower(extension);
  for (auto& f : reg) {
    // A plain comparison is enough because stored extensions are lower case. Registering a known
    // extension replaces its entry in place, so there is never a second one.
    if (f.extension == ext) {
      f = {ext, description, std::move(factory)};
      return;
    }
  }
  reg.push_back({ext, description, std::move(factory)});
}

const std::vector<Picture::Format>& Picture::Formats() { return Registry(); }

bool Picture::IsRegistered(const std::string& extension) { return FindFormat(extension) != nullptr; }

void Picture::LoadFromFile(const std::string& path) {
  std::string ext = ExtensionOf(path);
  const Format* f = FindFormat(ext);
  if (!f) throw EInvalidGraphic(qx::Format(msg::UnknownExtension, ext));
  std::unique_ptr<TGraphic> g = f->factory();
  g->LoadFromFile(path);
  // Reached only when reading succeeded; if it throws, g frees the half-read graphic and the old
  // one stays.
  graphic_ = std::move(g);
}

void Picture::SaveToFile(const std::string& path) const {
  // An empty picture writes no file and raises nothing.
  if (graphic_) graphic_->SaveToFile(path);
}

void Picture::Assign(const Picture& other) {
  graphic_ = other.graphic_ ? other.graphic_->Clone() : nullptr;
}

Bitmap& Picture::CanvasBitmap(int defaultWidth, int defaultHeight) {
  // The blank bitmap stays in the picture, so later calls return the same one and ignore the
  // default size.
  if (!graphic_) graphic_ = std::make_unique<Bitmap>(defaultWidth, defaultHeight);
  Bitmap* b = AsBitmap();
  if (!b) throw EInvalidGraphicOperation(msg::NoBitmapCanvas);
  return *b;
}

}  // namespace qx
