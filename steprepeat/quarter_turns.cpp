/*
 * Works out the geometry of pictures placed in quarter turns, where rotation 0 to 3 counts the
 * turns. The picsizrot and picboxrot functions give a picture's size and box after turning, and
 * pairot makes a paint whose turned box has its top left at a given place. pairotcen reduces a
 * placement by centre to that corner form. objgetangcor goes the other way and finds a reference
 * point and the angle of an existing object.
 */
#include <steprepeat/quarter_turns.h>

#include <kernel/edit/boxes.h>
#include <kernel/job/run_mode.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>

#include <objectdb/object.h>
#include <syslib/numbers.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

// Edges and positions are worked out in 64 bits and kept in the int range:
// boxes come from files and bleeds from callers.
int QuarterTurnClamp(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

}  // namespace

namespace StepRepeat {

// Expresses the box as margins beyond the picture's four sides, moves the margins round and adds
// them to the turned size. For size 100 by 200, top 10, bottom 70, left 20, right 150 and one
// turn, the result is top 20, bottom 150, left 30, right 90: the height of 130 was the width
// before.
TurnedBox TurnBox(int top, int bottom, int left, int right, int sizeV, int sizeH, int rotation) {
  int64_t beforeV = -int64_t{top}, afterV = int64_t{bottom} - sizeV;
  int64_t beforeH = -int64_t{left}, afterH = int64_t{right} - sizeH;
  switch (rotation) {
    case 1: {
      // Both vertical margins are saved first, since they are overwritten before the horizontal
      // ones need them.
      const int64_t bv = beforeV, av = afterV;
      beforeV = beforeH;
      afterV = afterH;
      beforeH = av;
      afterH = bv;
      break;
    }
    case 2:
      std::swap(beforeV, afterV);
      std::swap(beforeH, afterH);
      break;
    case 3: {
      const int64_t bv = beforeV, av = afterV;
      beforeV = afterH;
      afterV = beforeH;
      beforeH = bv;
      afterH = av;
      break;
    }
    default: break;
  }
  // Only after the margins are computed, as these refer to the unturned size.
  if (rotation & 1) std::swap(sizeV, sizeH);
  return {QuarterTurnClamp(-beforeV), QuarterTurnClamp(sizeV + afterV),
          QuarterTurnClamp(-beforeH), QuarterTurnClamp(sizeH + afterH)};
}

// The code adds a vertical part (8 top, 16 middle, 32 bottom) to a horizontal one (1 left, 2
// middle, 4 right): 18 is the middle of both, 9 the top left. A missing or mixed part, such as 24
// for the vertical, gives 0, 0.
void ReferencePoint(int code, int top, int bottom, int left, int right, int& v, int& h) {
  v = h = 0;
  const int vCode = code & ~7, hCode = code & 7;
  if (code < 0 || (vCode != 8 && vCode != 16 && vCode != 32) ||
      (hCode != 1 && hCode != 2 && hCode != 4))
    return;
  v = vCode == 8 ? top : vCode == 16 ? static_cast<int>((int64_t{top} + bottom) / 2) : bottom;
  h = hCode == 1 ? left : hCode == 2 ? static_cast<int>((int64_t{left} + right) / 2) : right;
}

void QuarterTurnMatrix(int rotation, double matrix[4]) {
  static constexpr double kTurns[4][4] = {
      {1, 0, 0, 1}, {0, 1, -1, 0}, {-1, 0, 0, -1}, {0, -1, 1, 0}};
  // A rotation outside 1 to 3 gets the identity matrix.
  const int turn = rotation >= 1 && rotation <= 3 ? rotation : 0;
  for (int i = 0; i < 4; ++i) matrix[i] = kTurns[turn][i];
}

}  // namespace StepRepeat

void picsizrot(const jobstr* job, int picture, int box, int rotation, int& sizeV, int& sizeH) {
  picsizdefault(job, picture, box, 1.0, &sizeV, &sizeH);
  // An odd number of turns exchanges height and width; a half turn leaves them.
  if (rotation & 1) std::swap(sizeV, sizeH);
}

void picsizrot(const jobstr* job, int picture, int rotation, int& sizeV, int& sizeH) {
  picsiz(job, picture, 1.0, &sizeV, &sizeH);
  if (rotation & 1) std::swap(sizeV, sizeH);
}

namespace {

// Turns the edges in place. They must come in at scale 1.0 and unturned, to fit the size fetched
// here.
void TurnPictureBox(const jobstr* job, int picture, int rotation, int& top, int& bottom, int& left,
                    int& right) {
  int sizeV = 0, sizeH = 0;
  picsiz(job, picture, 1.0, &sizeV, &sizeH);
  const StepRepeat::TurnedBox turned =
      StepRepeat::TurnBox(top, bottom, left, right, sizeV, sizeH, rotation);
  top = turned.top;
  bottom = turned.bottom;
  left = turned.left;
  right = turned.right;
}

}  // namespace

void picboxrot(const jobstr* job, int picture, int rotation, int& top, int& bottom, int& left,
               int& right) {
  picbox(job, picture, 1.0, &top, &bottom, &left, &right);
  TurnPictureBox(job, picture, rotation, top, bottom, left, right);
}

void picboxrot(const jobstr* job, int picture, int box, int rotation, int& top, int& bottom,
               int& left, int& right) {
  picboxdefault(job, picture, box, 1.0, &top, &bottom, &left, &right);
  TurnPictureBox(job, picture, rotation, top, bottom, left, right);
}

// v and h give the top left of the turned box, bleed included, relative to the job border. The
// paint itself is described by three points: the picture's origin and the ends of two axes of
// length 10000, which carry the rotation.
int pairot(jobstr* job, int picture, int box, int rotation, int v, int h, int separation,
           int bleedV, int bleedH) {
  if (picture < 0) picture = kUnknownPicture;
  int boxTop = 0, boxBottom = 0, boxLeft = 0, boxRight = 0;
  const int used = picboxdefault(job, picture, box, 1.0, &boxTop, &boxBottom, &boxLeft, &boxRight);
  const int64_t top = int64_t{boxTop} - bleedV, bottom = int64_t{boxBottom} + bleedV;
  const int64_t left = int64_t{boxLeft} - bleedH, right = int64_t{boxRight} + bleedH;
  int originV = 0, originH = 0;
  picorigin(job, picture, &originV, &originH);
  const int64_t oV = originV, oH = originH;
  // dv and dh lead from the top left of the turned box to the picture's origin. For a box 100 high
  // and 200 wide with its origin at the bottom left and no bleed, they are 100, 0 unturned, then
  // 0, 0, then 0, 200, then 200, 100 for one, two and three turns.
  int64_t dv = oV - top, dh = oH - left;
  int a1v = 10000, a1h = 0, a2v = 0, a2h = 10000;
  switch (rotation) {
    case 1:
      dv = oH - left, dh = bottom - oV;
      a1v = 0, a1h = -10000, a2v = 10000, a2h = 0;
      break;
    case 2:
      dv = bottom - oV, dh = right - oH;
      a1v = -10000, a1h = 0, a2v = 0, a2h = -10000;
      break;
    case 3:
      dv = right - oH, dh = oV - top;
      a1v = 0, a1h = 10000, a2v = -10000, a2h = 0;
      break;
    default: break;
  }
  const int64_t pV = int64_t{v} + dv + bortop(job), pH = int64_t{h} + dh + borlef(job);
  // Clamped only after all sums are done in 64 bits.
  const int geometry[6] = {QuarterTurnClamp(pV),       QuarterTurnClamp(pH),
                           QuarterTurnClamp(pV + a1v), QuarterTurnClamp(pH + a1h),
                           QuarterTurnClamp(pV + a2v), QuarterTurnClamp(pH + a2h)};
  const uint16_t screen = picisart(picture) || picIsVordoEps(job, picture) ? 0xFFFE : 0;
  if (artque == 0 && separation == 0)
    separation = paintGetSeparationForPlacedPicture(job, picture, false);
  // A null value list is colour 0 of the job's colour list.
  return painewepsf(job, 0, static_cast<uint16_t>(picture), nullptr, geometry,
                    static_cast<uint16_t>(separation), screen, used);
}

int pairotcen(jobstr* job, int picture, int rotation, int centreV, int centreH, int separation,
              int box) {
  if (picture < 0) picture = kUnknownPicture;
  int sizeV = 0, sizeH = 0;
  // For an unknown picture the size stays 0, so the centre itself becomes the corner.
  if (!pictureIsUnknown(picture)) picsizrot(job, picture, box, rotation, sizeV, sizeH);
  return pairot(job, picture, box, rotation, QuarterTurnClamp(int64_t{centreV} - sizeV / 2),
                QuarterTurnClamp(int64_t{centreH} - sizeH / 2), separation, 0, 0);
}

// a and b act as the sine and cosine of the object's angle; v and h receive the reference point
// chosen by code. A null object gives angle 0 and the point 0, 0.
void objgetangcor(const jobstr* job, const QorDB::Object* object, int box, int code, double& a,
                  double& b, int& v, int& h) {
  a = 0;
  b = 1;
  v = h = 0;
  if (!object) return;
  paigetangpos(job, object, a, b, v, h);
  const int picture = paipicget(job, object->getPaint());
  int top = 0, bottom = 0, left = 0, right = 0;
  picboxdefault(job, picture, box, 1.0, &top, &bottom, &left, &right);
  int pv = 0, ph = 0;
  if (top < bottom && left < right) {
    // The point is found in the unturned box, then turned and added to the position of the paint.
    // With a = 1, b = 0, ph = 30 and pv = 10, v grows by 30 and h shrinks by 10.
    StepRepeat::ReferencePoint(code, top, bottom, left, right, pv, ph);
    v = QuarterTurnClamp(int64_t{v} + QorSys::iround(a * ph + b * pv));
    h = QuarterTurnClamp(int64_t{h} + QorSys::iround(b * ph - a * pv));
    return;
  }
  // An empty box has no usable reference point, so the object's own rectangle serves instead. Its
  // edges are already positions, hence no turning and no adding.
  QorDB::objrec(object, top, bottom, left, right);
  StepRepeat::ReferencePoint(code, top, bottom, left, right, pv, ph);
  v = pv;
  h = ph;
}

void objgetangcen(const jobstr* job, const QorDB::Object* object, int box, double& a, double& b,
                  int& v, int& h) {
  objgetangcor(job, object, box, kRefPointCentre, a, b, v, h);
}
