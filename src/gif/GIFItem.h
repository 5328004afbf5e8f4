#pragma once
// The base of every GIF part and the owning lists that hold them.
//
// Ownership: a list owns every distinct item it holds (an item appended twice is destroyed
// once). Destroying an item removes every reference to it from the list that holds it.
#include <memory>
#include <string>
#include <vector>

#include "gif/GIFEngine.h"

namespace qx {

class Stream;
class TGIFImage;
class TGIFSubImage;

class TGIFItem : public TGIFPersistent {
 public:
  explicit TGIFItem(TGIFImage* image) : image_(image) {}
  TGIFItem(const TGIFItem&) = delete;
  TGIFItem& operator=(const TGIFItem&) = delete;

  TGIFImage* Image() const { return image_; }

  // The GIF version this item needs: 87a unless overridden.
  virtual TGIFVersion Version() const { return gv87a; }
  // Forwards to the owning image.
  virtual void ReportWarning(const void* sender, int severity, const std::string& message);
  virtual void SaveToStream(Stream& stream) = 0;
  // Items that cannot read themselves raise "Invalid stream operation".
  virtual void LoadFromStream(Stream& stream);
  void SaveToFile(const std::string& path);
  void LoadFromFile(const std::string& path);

  void Warning(int severity, const std::string& message) { ReportWarning(this, severity, message); }

 protected:
  TGIFImage* image_;
};

// An owning list of items. Items may appear more than once; each distinct item is
// destroyed once.
class TGIFList : public TGIFPersistent {
 public:
  explicit TGIFList(TGIFImage* image) : image_(image) {}
  ~TGIFList() override;
  TGIFList(const TGIFList&) = delete;
  TGIFList& operator=(const TGIFList&) = delete;

  TGIFImage* Image() const { return image_; }
  int Count() const { return int(items_.size()); }
  // Raises "List index out of bounds (%d)" outside 0..Count-1.
  TGIFItem* ItemAt(int index) const;
  int IndexOf(const TGIFItem* item) const;
  // Removes the item at index and destroys it (with every other reference to it).
  void RemoveAt(int index);
  // Removes and destroys from the front until empty.
  void Clear();
  // Takes every reference to item out of the list without destroying it.
  void Detach(const TGIFItem* item);
  // Removes the item at index without destroying it; the caller owns it afterwards
  // unless it is still referenced elsewhere in the list.
  TGIFItem* Extract(int index);

  virtual void ReportWarning(const void* sender, int severity, const std::string& message);
  // Writes every item in list order, duplicates included.
  virtual void SaveToStream(Stream& stream);
  virtual void LoadFromStream(Stream& stream);

 protected:
  // Takes ownership (no duplicate check). Returns the new index.
  int AppendItem(TGIFItem* item);

  TGIFImage* image_;
  std::vector<TGIFItem*> items_;
};

class TGIFImageList : public TGIFList {
 public:
  using TGIFList::TGIFList;
  TGIFSubImage* ItemAt(int index) const;
  TGIFSubImage* operator[](int index) const { return ItemAt(index); }
  // Takes ownership of a new frame, or appends one more reference to a frame already held.
  int Append(TGIFSubImage* frame);
  int Append(std::unique_ptr<TGIFSubImage> frame);
};

}  // namespace qx
