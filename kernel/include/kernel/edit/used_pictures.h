// The picture files that the objects of a job use: a walker over the
// artwork and one over the contents of soft masks, which share one list of
// entries (one per object and file).
#pragma once

#include <kernel/job/softmask_visitors.h>
#include <kernel/kernel_export.h>

#include <sysio/filref.h>

#include <cstdint>
#include <vector>

class jobstr;

// One picture file used by one object.
struct UsedPictureEntry {
  uint16_t paint = 0;                     // the object's paint
  const QorSys::filref* file = nullptr;  // the picture file (owned by the job)
  QorDB::Object* object = nullptr;        // the object
  QorDB::Object* owner = nullptr;         // inside a soft mask: the mask's owner
  uint8_t inSoftMask = 0;                 // 1 for objects inside a soft mask
};

// The soft-mask walker; it owns the list of entries.
class KERNEL_API UsedPicturesSoftmaskObjectsVisitor : public SoftmaskObjectsVisitor {
 public:
  UsedPicturesSoftmaskObjectsVisitor(jobstr* job, int objMask, int objWanted, int groupMask,
                                     int groupWanted);
  ~UsedPicturesSoftmaskObjectsVisitor() override;
  void ObjectOperations(QorDB::Object* object) override;
  // Adds the picture files of the object's paint.
  void AddObject(QorDB::Object* object, bool inSoftMask, QorDB::Object* owner);
  const std::vector<UsedPictureEntry>& GetUsedPictures() const { return mUsed; }

 private:
  std::vector<UsedPictureEntry> mUsed;
};

// Whether any object of the job can use a picture file: the job holds a
// record of a placed picture of some kind or a map. Without, a walk for the
// used pictures finds none and can be spared.
KERNEL_API bool JobHasPictureFiles(const jobstr* job);
// Whether the job holds a placed PDF or job file, whose packets the XMP
// packet merges.
KERNEL_API bool JobHasPlacedPdfOrJobFiles(const jobstr* job);

// The artwork walker; its entries go to the soft-mask walker's list.
class KERNEL_API UsedPicturesVisitor : public SoftmaskVisitor {
 public:
  UsedPicturesVisitor(jobstr* job, int objMask, int objWanted,
                      UsedPicturesSoftmaskObjectsVisitor* child, int groupMask, int groupWanted);
  ~UsedPicturesVisitor() override;
  void ObjectOperations(QorDB::Object* object) override;

 private:
  UsedPicturesSoftmaskObjectsVisitor* mUsedChild;
};
