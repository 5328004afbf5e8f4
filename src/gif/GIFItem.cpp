/*
 * Implements the shared base of GIF parts and the lists that own them. Lists store raw pointers,
 * and one item may stand at several positions, so destruction goes through RemoveAt, which drops
 * each reference before deleting. Warnings from items and lists are handed to the image they point
 * to, and are dropped when there is none.
 */
#include "gif/GIFItem.h"

#include <algorithm>

#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "gif/GIFSubImage.h"
#include "platform/PlatformMessages.h"
#include "platform/Stream.h"

namespace qx {

// Items ---------------------------------------------------------------------------------

void TGIFItem::ReportWarning(const void* sender, int severity, const std::string& message) {
  if (image_) image_->ReportWarning(sender, severity, message);
}

void TGIFItem::LoadFromStream(Stream&) { throw GIFException(gifmsg::InvalidStream); }

void TGIFItem::SaveToFile(const std::string& path) {
  FileStream f(path, FileStream::Mode::Create);
  SaveToStream(f);
  f.Close();
}

void TGIFItem::LoadFromFile(const std::string& path) {
  FileStream f(path, FileStream::Mode::Read);
  LoadFromStream(f);
}

// Lists ---------------------------------------------------------------------------------

TGIFList::~TGIFList() { Clear(); }

TGIFItem* TGIFList::ItemAt(int index) const {
  if (index < 0 || index >= Count()) throw EListError(Format(msg::ListIndexError, index));
  return items_[std::size_t(index)];
}

int TGIFList::IndexOf(const TGIFItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : int(it - items_.begin());
}

// Detach must come before delete, so that no second reference is left dangling. With A, B, A in
// the list, RemoveAt(0) leaves just B, and Clear then deletes B; A is never deleted twice.
void TGIFList::RemoveAt(int index) {
  TGIFItem* item = ItemAt(index);
  Detach(item);
  delete item;
}

void TGIFList::Clear() {
  while (!items_.empty()) RemoveAt(0);
}

void TGIFList::Detach(const TGIFItem* item) {
  items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
}

// Drops the one entry at index, unlike Detach, so a duplicate elsewhere in the list stays.
TGIFItem* TGIFList::Extract(int index) {
  TGIFItem* item = ItemAt(index);
  items_.erase(items_.begin() + index);
  return item;
}

int TGIFList::AppendItem(TGIFItem* item) {
  items_.push_back(item);
  return Count() - 1;
}

void TGIFList::ReportWarning(const void* sender, int severity, const std::string& message) {
  if (image_) image_->ReportWarning(sender, severity, message);
}

void TGIFList::SaveToStream(Stream& stream) {
  for (TGIFItem* item : items_) item->SaveToStream(stream);
}

void TGIFList::LoadFromStream(Stream&) { throw GIFException(gifmsg::InvalidStream); }

TGIFSubImage* TGIFImageList::ItemAt(int index) const {
  return static_cast<TGIFSubImage*>(TGIFList::ItemAt(index));
}

int TGIFImageList::Append(TGIFSubImage* frame) {
  if (!frame) throw GIFException(gifmsg::UnsupportedClass);
  if (frame->Image() != image_) throw GIFException(gifmsg::InvalidOwner);
  return AppendItem(frame);
}

// Ownership passes only once the raw-pointer overload has returned. If it throws, for a null frame
// or one of another image, the unique_ptr still holds the frame and destroys it.
int TGIFImageList::Append(std::unique_ptr<TGIFSubImage> frame) {
  int index = Append(frame.get());
  frame.release();
  return index;
}

}  // namespace qx
