// Pictures turned by whole quarter turns: their size and page box after the
// turn, the placed-file paint of a turned picture at a position, and the
// reference points of a placed picture. A rotation is a count of quarter
// turns; 1, 2 and 3 select their cases and every other value behaves as 0
// (except where only its oddness counts).
#pragma once

#include <steprepeat/steprepeat_export.h>

#include <cstdint>

class jobstr;
namespace QorDB {
class Object;
}

// Reference-point codes: one v code (8 top, 16 middle, 32 bottom) plus one
// h code (1 left, 2 middle, 4 right).
inline constexpr int kRefPointCentre = 18;

// Size of the page box `box` (its fallback chain) at scale 1, exchanged for
// an odd rotation.
STEPREPEAT_API void picsizrot(const jobstr* job, int picture, int box, int rotation, int& sizeV,
                              int& sizeH);
// The same from the picture's nominal size.
STEPREPEAT_API void picsizrot(const jobstr* job, int picture, int rotation, int& sizeV,
                              int& sizeH);
// The picture's full box, turned.
STEPREPEAT_API void picboxrot(const jobstr* job, int picture, int rotation, int& top, int& bottom,
                              int& left, int& right);
// The box of the kind, turned.
STEPREPEAT_API void picboxrot(const jobstr* job, int picture, int box, int rotation, int& top,
                              int& bottom, int& left, int& right);
// The placed-file paint of the turned picture whose box (widened by the
// bleeds) has its top-left corner at (v, h) from the border's top-left.
STEPREPEAT_API int pairot(jobstr* job, int picture, int box, int rotation, int v, int h,
                          int separation, int bleedV, int bleedH);
// The same positioned by the centre of the turned box.
STEPREPEAT_API int pairotcen(jobstr* job, int picture, int rotation, int centreV, int centreH,
                             int separation, int box);
// The rotation (a, b) of a placed picture object's paint and the position of
// its reference point `code` in the box of the kind.
STEPREPEAT_API void objgetangcor(const jobstr* job, const QorDB::Object* object, int box, int code,
                                 double& a, double& b, int& v, int& h);
STEPREPEAT_API void objgetangcen(const jobstr* job, const QorDB::Object* object, int box, double& a,
                                 double& b, int& v, int& h);

namespace StepRepeat {

// A box turned about its nominal frame sizeV x sizeH: the overhangs beyond
// the frame move with the turn and the frame turns.
struct TurnedBox {
  int top = 0, bottom = 0, left = 0, right = 0;
};
STEPREPEAT_API TurnedBox TurnBox(int top, int bottom, int left, int right, int sizeV, int sizeH,
                                 int rotation);
// The reference point of a code in a box; (0, 0) for a code that is none.
STEPREPEAT_API void ReferencePoint(int code, int top, int bottom, int left, int right, int& v,
                                   int& h);
// The quarter-turn matrix (a, b, c, d) of a rotation.
STEPREPEAT_API void QuarterTurnMatrix(int rotation, double matrix[4]);

}  // namespace StepRepeat
