/*
 * Answers geometry's questions about other modules: a text's outline group, host progress, and the
 * frame of a picture-filled object, read from its paint record in the job.
 */
#include <kernel/geometry/model_access_p.h>

#include <kernel/contone/map_access.h>
#include <kernel/edit/text_outlines.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_queries.h>

#include <appcore/status.h>
#include <objectdb/object.h>
#include <objectdb/text.h>

namespace TivaneGeo {

QorDB::Object* TextOutlines(QorDB::Object* text) {
  return texvecvhswa(text ? text->asText() : nullptr, false);
}

void AdvanceHostProgress(double share) {
  // A status section worth the share, done at once.
  TivaneCore::Status done(share, QorSys::Uni16String{});
}

// The frame is written only on success; after false it still holds whatever the caller put there.
bool PictureFrameOf(jobstr* job, const QorDB::Object* object, ImageFrame& frame) {
  if (!job || !object) return false;
  const paityp* paint = paipoi(job, object->getPaint());
  if (!paint || (paint->fla != kPaintPlaced && paint->fla != kPaintMapped)) return false;
  // A size the query leaves unset reaches the caller as 0, still with a true result.
  int height = 0;
  int width = 0;
  // The paint's kind decides whether ref is a map or a picture number.
  if (paint->fla == kPaintMapped) {
    mapsiz(job, paint->ref, 1.0, &height, &width);
  } else {
    picsiz(job, paint->ref, 1.0, &height, &width);
  }
  frame.p0v = paint->mat[0];
  frame.p0h = paint->mat[1];
  frame.p1v = paint->mat[2];
  frame.p1h = paint->mat[3];
  frame.p2v = paint->mat[4];
  frame.p2h = paint->mat[5];
  frame.s1 = height;
  frame.s2 = width;
  return true;
}

}  // namespace TivaneGeo
