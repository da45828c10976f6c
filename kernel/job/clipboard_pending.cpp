#include <kernel/job/clipboard_map.h>

#include <kernel/edit/boxes.h>
#include <kernel/paint/paint_create.h>
#include <kernel/separation/copy_separations.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/objectdb.h>

#include <memory>

cliboatyp::cliboatyp(jobstr* destinationJob, const jobstr* sourceJob)
    : destination(destinationJob), source(sourceJob) {
  if (sourceJob && destinationJob && sepfrejob(sourceJob) > 0) {
    mSeparationMap = std::make_unique<int[]>(64);
    CopySeparationsEngine().CopySeparations(destinationJob, sourceJob, mSeparationMap.get(), false);
  }
  offsetV = rulv(destinationJob) - rulv(sourceJob);
  offsetH = rulh(destinationJob) - rulh(sourceJob);
}

cliboatyp::~cliboatyp() = default;

int cliboatyp::GetDestinationSeparation(int slot) const {
  // A negative slot (none) passes unchanged; a slot without a mapping, past
  // the 64 slots or of a copy without separations, has no destination.
  if (slot < 0) return slot;
  if (slot >= 64 || !mSeparationMap) return -1;
  return mSeparationMap[slot];
}

int cliboatyp::GetDestinationChannel(int channel) {
  // Pending: the channel count of the source's contone map comes with map
  // access; the table grows to the channels asked for.
  if (channel < 0) return -1;
  if (static_cast<std::size_t>(channel) >= mChannelMap.size()) {
    mChannelMap.resize(static_cast<std::size_t>(channel) + 1, -1);
  }
  return mChannelMap[static_cast<std::size_t>(channel)];
}

void cliboatyp::AddChannelMapping(int channel, int destinationChannel) {
  if (channel >= 0 && static_cast<std::size_t>(channel) < mChannelMap.size()) {
    mChannelMap[static_cast<std::size_t>(channel)] = destinationChannel;
  }
}

namespace {

// Copies the paints of a copied object and its members into the
// destination; false when a paint could not be copied.
bool CopyPaints(jobstr* destination, const jobstr* source, cliboatyp* context,
                QorDB::Object* object) {
  bool ok = true;
  uint16_t paint = 0;
  if (paitopai(destination, source, object->getPaint(), context, &paint) != 0) ok = false;
  object->setPaint(paint);
  if (QorDB::List* list = object->asList()) {
    for (QorDB::Object* m = list->getHeader(); m; m = m->getNext()) {
      ok = CopyPaints(destination, source, context, m) && ok;
    }
  }
  return ok;
}

void Translate(QorDB::Object* object, int dv, int dh) {
  if (QorDB::Path* path = object->asPath()) {
    path->translate(dv, dh);
  } else if (QorDB::List* list = object->asList()) {
    for (QorDB::Object* m = list->getHeader(); m; m = m->getNext()) Translate(m, dv, dh);
  }
}

}  // namespace

int putClipBoardAlways(jobstr* destination, const jobstr* source, cliboatyp* context,
                       const QorDB::List* from, QorDB::List* into) {
  // Pending: the clipboard copier also copies creators, texts with their
  // fonts and named properties; until it comes, paths and lists are copied
  // with their paints.
  if (!destination || !from || !into) return 1;
  int result = 0;
  for (QorDB::Object* o = from->getHeader(); o; o = o->getNext()) {
    if (o->hasProperties(QorDB::kPropDeleted, true)) continue;
    std::unique_ptr<QorDB::Object> copy(QorDB::objdup(o));
    if (!copy) continue;
    if (context) Translate(copy.get(), context->offsetV, context->offsetH);
    if (!CopyPaints(destination, source, context, copy.get())) result = 2;
    QorDB::objins(into, copy.release());
  }
  return result;
}
