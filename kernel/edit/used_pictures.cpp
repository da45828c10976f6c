/*
 * Tells whether a job holds picture files or maps, and collects the files that the paints of
 * visited objects lead to. UsedPicturesVisitor hands its objects to the soft mask visitor given as
 * its child, which also adds the objects it visits itself. Both routes end in AddObject and fill
 * the child's one list, mUsed, where a flag and the owner tell soft mask content from the rest.
 */
#include <kernel/edit/used_pictures.h>

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_store.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/object.h>

#include <set>

namespace {

// Records enter a picture table only when they exist and leave it only from
// its end: a table holds records exactly when it holds its first.
bool HasPictureRecords(const jobstr* job, PictureKind kind) {
  return picfilref(job, PictureBaseOf(kind)) != nullptr;
}

}  // namespace

bool JobHasPictureFiles(const jobstr* job) {
  if (!job) return false;
  for (int kind = 0; kind < kPictureKindCount; ++kind) {
    if (HasPictureRecords(job, static_cast<PictureKind>(kind))) return true;
  }
  // Maps count too, even when no kind has a picture record.
  const mapstr* store = mapGetStore(job);
  return store && !store->maps.empty();
}

bool JobHasPlacedPdfOrJobFiles(const jobstr* job) {
  return job && (HasPictureRecords(job, PictureKind::kPdf) || HasPictureRecords(job, PictureKind::kJob));
}

UsedPicturesSoftmaskObjectsVisitor::UsedPicturesSoftmaskObjectsVisitor(jobstr* job, int objMask,
                                                                       int objWanted,
                                                                       int groupMask,
                                                                       int groupWanted)
    : SoftmaskObjectsVisitor(job, objMask, objWanted, groupMask, groupWanted) {}

UsedPicturesSoftmaskObjectsVisitor::~UsedPicturesSoftmaskObjectsVisitor() = default;

void UsedPicturesSoftmaskObjectsVisitor::ObjectOperations(QorDB::Object* object) {
  AddObject(object, true, GetOwnerObject());
}

void UsedPicturesSoftmaskObjectsVisitor::AddObject(QorDB::Object* object, bool inSoftMask,
                                                   QorDB::Object* owner) {
  if (!object) return;
  const uint16_t paint = object->getPaint();
  const paityp* record = paipoi(mJob, paint);
  if (!record) return;
  // Nothing here looks for earlier entries, so a file used by two objects is listed once for each
  // of them.
  const auto add = [&](const QorSys::filref* file) {
    mUsed.push_back({paint, file, object, owner, static_cast<uint8_t>(inSoftMask ? 1 : 0)});
  };
  if (record->fla == kPaintPlaced) {
    if (const QorSys::filref* file = picfilref(mJob, record->ref)) add(file);
    return;
  }
  if (record->fla != kPaintMapped) return;
  const mapstr* store = mapGetStore(mJob);
  if (!store) return;
  // An internal map's channels live in the job's contone file: one entry
  // names it. Another map names the picture file of each element once.
  std::set<QorSys::filref> files;
  const int slots = sepfrejob(mJob);
  // Starting at -1 asks for one slot ahead of slot 0: if sepfrejob gives 4 and kMapSlotCount is
  // larger, slots -1 to 3 are queried.
  for (int slot = -1; slot < slots && slot < kMapSlotCount; ++slot) {
    const int element = mapelenum(mJob, record->ref, slot);
    // The range test must come before the element number indexes store->elements below.
    if (element < 0 || static_cast<size_t>(element) >= store->elements.size()) continue;
    if (mapeleisint(mJob, element)) {
      add(&store->elements[static_cast<size_t>(element)].file);
      // Ends the whole search, not just this slot; entries added for earlier slots stay in the
      // list.
      return;
    }
    // The picture file the element's channel is read from.
    const QorSys::filref* file = mapfilref(mJob, element);
    // The null test has to precede the dereferences. insert reports false in second for a file
    // already seen in this map, so elements reading files A, A and B add two entries.
    if (!file || file->isEmpty() || !files.insert(*file).second) continue;
    add(file);
  }
}

UsedPicturesVisitor::UsedPicturesVisitor(jobstr* job, int objMask, int objWanted,
                                         UsedPicturesSoftmaskObjectsVisitor* child, int groupMask,
                                         int groupWanted)
    : SoftmaskVisitor(job, objMask, objWanted, child, groupMask, groupWanted), mUsedChild(child) {}

UsedPicturesVisitor::~UsedPicturesVisitor() = default;

void UsedPicturesVisitor::ObjectOperations(QorDB::Object* object) {
  // Without a child there is no list to fill, and the object is passed over.
  if (mUsedChild) mUsedChild->AddObject(object, false, nullptr);
}
