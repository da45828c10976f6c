
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_pictures_services.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>

#include <objectdb/object.h>

uint16_t painewpic(jobstr* job, QorDB::Object* object, int picture, int box, int /*fit*/,
                   int /*flags*/, bool /*separationFlag*/) {
  // Pending: painewpic fits the picture to the object in the ways its fit
  // argument names and takes the separation of placed single-separation
  // pictures; until then the picture is placed at its own size at the top
  // left corner of the object's box, keeping the old paint's opacity, blend
  // mode and soft mask.
  if (!job || !object || pictureIsUnknown(picture) || picture < 0) return 0;
  const QorSys::tn_rectangle<int> bounds = object->getBoundingBox();
  int height = 0;
  int width = 0;
  picsizdefault(job, picture, box, 1.0, &height, &width);
  if (height <= 0 || width <= 0) picsiz(job, picture, 1.0, &height, &width);
  // The frame's axes are 10000 units long at 100 %.
  const int frame[6] = {bounds.top, bounds.left, bounds.top + 10000, bounds.left,
                        bounds.top, bounds.left + 10000};
  const paityp* old = paipoi(job, object->getPaint());
  return painewepsf(job, 0, static_cast<uint16_t>(picture), frame, 0, old ? old->opa : kOpaque,
                    old ? old->blendmode : Normal, old ? old->maskref : kNoSoftMask, 0, box);
}
