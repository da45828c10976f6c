// What the geometry module needs of the paints, pictures, maps, texts and
// the application core's status sections.
#pragma once

#include <objectdb/objectdb_fwd.h>

class jobstr;

namespace TivaneGeo {

// The outline group of a text (its cached outlines), or null.
QorDB::Object* TextOutlines(QorDB::Object* text);

// Advances the host's progress display by a share of the whole.
void AdvanceHostProgress(double share);

// The placed frame of a picture-filled object: the paint matrix points
// P0, P1, P2 (v, h) and the picture's two sizes s1, s2 at scale 1.0.
struct ImageFrame {
  double p0v = 0, p0h = 0, p1v = 0, p1h = 0, p2v = 0, p2h = 0;
  double s1 = 0, s2 = 0;
};
// False when the object's paint is neither a mapped image nor a placed
// picture.
bool PictureFrameOf(jobstr* job, const QorDB::Object* object, ImageFrame& frame);

}  // namespace TivaneGeo
