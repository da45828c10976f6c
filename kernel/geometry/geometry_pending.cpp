#include <kernel/geometry/geometry_pending_p.h>

#include <objectdb/object.h>
#include <objectdb/text.h>

namespace TivaneGeo {

QorDB::Object* TextOutlines(QorDB::Object* text) {
  // Pending: vectorising a text whose outlines are not cached yet comes with
  // the text module; the cached outline group is used as it stands.
  QorDB::Text* t = text ? text->asText() : nullptr;
  return t ? t->getPaths() : nullptr;
}

void AdvanceHostProgress(double /*share*/) {
  // Pending: the application core's status sections, which advance the
  // host's progress display by a share, are not there yet.
}

bool PictureFrameOf(jobstr* /*job*/, const QorDB::Object* /*object*/, ImageFrame& /*frame*/) {
  // Pending: paint records (paipoi), map sizes (mapsiz) and placed-picture
  // sizes (picsiz) come with the paints, contone and picture modules; until
  // then no object is known to carry a picture.
  return false;
}

}  // namespace TivaneGeo
