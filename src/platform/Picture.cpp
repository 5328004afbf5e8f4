/*
 * Keeps one process-wide table of picture formats and uses it to decide how a picture is read or
 * written. Loading finds the entry for the path's extension, lets its factory make a graphic and
 * has that graphic read the file. Saving in a named format passes a bitmap to the entry's writer,
 * while other graphics write themselves. The table has no lock, so registrations must not overlap
 * with lookups on other threads.
 */
#include "platform/Picture.h"

#include <algorithm>
#include <cctype>

#include "platform/Exceptions.h"
#include "platform/PlatformMessages.h"
#include "platform/Stream.h"

namespace qx {

namespace {

std::vector<Picture::Format>& Registry() {
  // Built on the first call, so a registration made during static initialisation already finds the
  // table ready.
  static std::vector<Picture::Format> formats = {
      {"bmp", "Bitmaps", [] { return std::make_unique<Bitmap>(); }, "BMP File (*.bmp)|*.bmp",
       [](const Bitmap& bitmap, Stream& out) { bitmap.SaveToStream(out); }},
  };
  return formats;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// The dot that starts the name's extension, or npos.
std::size_t ExtensionDot(const std::string& path) {
  auto slash = path.find_last_of('/');
  auto dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "a.b/pic" has its dot at 1 and its slash at
  // 3, so no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
  return dot;
}

Picture::Format* FindFormat(const std::string& extension) {
  for (auto& f : Registry())
    if (SameText(f.extension, extension)) return &f;
  return nullptr;
}

Picture::Format& FormatEntry(const std::string& extension) {
  if (Picture::Format* f = FindFormat(extension)) return *f;
  // Growing the vector can move its entries, so pointers from Writable may dangle once a new
  // extension is registered.
  Registry().push_back({Lower(extension), "", {}, "", {}});
  return Registry().back();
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
  // Registering an extension again replaces its description and reader but keeps its writer.
  Format& f = FormatEntry(extension);
  f.description = description;
  f.factory = std::move(factory);
}

void Picture::RegisterFileWriter(const std::string& extension, const std::string& saveFilter, Writer writer) {
  Format& f = FormatEntry(extension);
  f.saveFilter = saveFilter;
  f.writer = std::move(writer);
}

const std::vector<Picture::Format>& Picture::Formats() { return Registry(); }

bool Picture::IsRegistered(const std::string& extension) {
  const Format* f = FindFormat(extension);
  return f && f->factory;
}

const Picture::Format* Picture::Writable(const std::string& extension) {
  const Format* f = FindFormat(extension);
  return f && f->writer ? f : nullptr;
}

void Picture::LoadFromFile(const std::string& path) {
  std::string ext = ExtensionOf(path);
  const Format* f = FindFormat(ext);
  // The qx:: is needed because plain Format names the nested struct here.
  if (!f || !f->factory) throw EInvalidGraphic(qx::Format(msg::UnknownExtension, ext));
  std::unique_ptr<TGraphic> g = f->factory();
  g->LoadFromFile(path);
  // Replaced only after the read succeeds, so an exception above leaves the old graphic in place.
  graphic_ = std::move(g);
}

void Picture::SaveToFile(const std::string& path) const {
  if (graphic_) graphic_->SaveToFile(path);
}

void Picture::SaveToStream(Stream& out, const std::string& format) const {
  const Format* f = Writable(format);
  if (!f) throw EInvalidGraphic(qx::Format(msg::NoPictureWriter, format));
  if (!graphic_) return;
  if (const Bitmap* bitmap = AsBitmap()) f->writer(*bitmap, out);
  else graphic_->SaveToStream(out);
}

void Picture::SaveToFile(const std::string& path, const std::string& format) const {
  // Both checks precede opening the file, so an unwritable format or an empty picture leaves an
  // existing file untouched.
  if (!Writable(format)) throw EInvalidGraphic(qx::Format(msg::NoPictureWriter, format));
  if (!graphic_) return;
  FileStream file(path, FileStream::Mode::Create);
  SaveToStream(file, format);
  file.Close();
}

void Picture::Assign(const Picture& other) {
  // The clone is complete before the old graphic is released, so a throwing Clone changes nothing.
  graphic_ = other.graphic_ ? other.graphic_->Clone() : nullptr;
}

Bitmap& Picture::CanvasBitmap(int defaultWidth, int defaultHeight) {
  // The new bitmap stays in the picture; the returned reference lasts until the graphic is
  // replaced.
  if (!graphic_) graphic_ = std::make_unique<Bitmap>(defaultWidth, defaultHeight);
  Bitmap* b = AsBitmap();
  if (!b) throw EInvalidGraphicOperation(msg::NoBitmapCanvas);
  return *b;
}

}  // namespace qx
