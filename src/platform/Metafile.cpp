/*
 * Loads a WMF or EMF into a list of drawing operations and paints them through a process-wide
 * renderer. Loading needs no renderer, but Draw throws until SetMetafileRenderer has installed
 * one. The original bytes are kept beside the drawing for SaveToStream.
 */
#include "platform/Metafile.h"

#include "platform/ByteReader.h"
#include "platform/Canvas.h"
#include "platform/EmfReader.h"
#include "platform/Exceptions.h"
#include "platform/MetafilePlayer.h"
#include "platform/Stream.h"
#include "platform/WmfReader.h"

namespace qx {

namespace {

std::shared_ptr<MetafileRenderer>& InstalledRenderer() {
  static std::shared_ptr<MetafileRenderer> renderer;
  return renderer;
}

}  // namespace

void SetMetafileRenderer(std::shared_ptr<MetafileRenderer> renderer) { InstalledRenderer() = std::move(renderer); }
std::shared_ptr<MetafileRenderer> GetMetafileRenderer() { return InstalledRenderer(); }

void Metafile::Draw(Canvas& canvas, const TRect& rect) const {
  if (Empty() || rect.Width() == 0 || rect.Height() == 0) return;
  // The local shared_ptr keeps the renderer alive through Render even if another one is installed
  // meanwhile.
  std::shared_ptr<MetafileRenderer> renderer = GetMetafileRenderer();
  if (!renderer) throw EInvalidGraphicOperation(msg::NoMetafileRenderer);
  renderer->Render(drawing_.Ops, drawing_.Width, drawing_.Height, canvas.Target(), rect);
}

void Metafile::SaveToStream(Stream& stream) const { stream.WriteBuffer(data_.data(), data_.size()); }

void Metafile::LoadFromStream(Stream& stream) {
  // Everything is read into a temporary, so a reader that throws leaves this metafile unchanged.
  Metafile loaded;
  loaded.data_ = ReadRemaining(stream, msg::InvalidMetafile);
  ByteReader r(loaded.data_.data(), loaded.data_.size(), meta::InvalidMetafile);
  const bool emf = meta::IsEmf(r);
  loaded.kind_ = emf ? Kind::Emf : Kind::Wmf;
  loaded.drawing_ = emf ? meta::ReadEmf(r) : meta::ReadWmf(r);
  *this = std::move(loaded);
}

}  // namespace qx
