/*
 * Reads and sets the placement of an object as reference point, scales, angle and shear instead of
 * centre and matrix. AlignGetPosition splits the creator's matrix into those values, and
 * AlignSetPosition builds a matrix from them and applies only the difference to the present one.
 * Both use ReferenceOffset to get from the centre to the reference point, so their results fit
 * together. PositionCreator itself just carries a size, which it saves and reads back in the same
 * order.
 */
#include <kernel/creator/creator_services.h>
#include <kernel/creator/position.h>

#include <kernel/edit/transform.h>
#include <kernel/job/clipboard_map.h>

#include <objectdb/objectdb.h>
#include <sysio/fil.h>
#include <syslib/numbers.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr double kPi = 3.14159265;
constexpr double kTwoPi = 6.2831853;

int Clamp(int64_t value) {
  return static_cast<int>(
      std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The offset of a reference point from the box centre through the matrix:
// the vertical part picks -V, 0 or V along the first column, the horizontal
// part -H, 0 or H along the second; false for an unknown code.
bool ReferenceOffset(int code, int halfV, int halfH, const double m[4], int64_t& dv, int64_t& dh) {
  // Exactly one of the bits 8, 16, 32 and one of 1, 2, 4 must be set. Code 9 with halves 20 and 30
  // and an identity matrix gives dv -20 and dh -30; code 18 is the centre, with both 0.
  int sv = 0, sh = 0;
  switch (code & 0x38) {
    case 8:
      sv = -1;
      break;
    case 16:
      sv = 0;
      break;
    case 32:
      sv = 1;
      break;
    default:
      return false;
  }
  switch (code & 0x7) {
    case 1:
      sh = -1;
      break;
    case 2:
      sh = 0;
      break;
    case 4:
      sh = 1;
      break;
    default:
      return false;
  }
  // Higher bits make the code unknown too, though its low six bits were understood.
  if ((code & ~0x3F) != 0) return false;
  // Each product rounded on its own.
  const auto r = [](int sign, double value) { return int64_t{sign} * QorSys::iround(value); };
  dv = r(sv, halfV * m[0]) + r(sh, halfH * m[1]);
  dh = r(sv, halfV * m[2]) + r(sh, halfH * m[3]);
  return true;
}

}  // namespace

PositionCreator::PositionCreator(jobstr* job) : Creator(job, kCreatorPosition) {}
PositionCreator::PositionCreator(jobstr* job, int vSize, int hSize)
    : Creator(job, kCreatorPosition), mVSize(vSize), mHSize(hSize) {}

Creator* PositionCreator::Clone() const { return new PositionCreator(*this); }

Creator* PositionCreator::Copy(cliboatyp* context) {
  auto* copy = new PositionCreator(*this);
  if (context) copy->SetJob(context->destination);
  return copy;
}

void PositionCreator::GetSize(int& v, int& h) const {
  v = mVSize;
  h = mHSize;
}

void PositionCreator::WriteToFile(QorSys::fil* file, creiotyp&) {
  QorSys::FilWrite32(file, mVSize);
  QorSys::FilWrite32(file, mHSize);
}

void PositionCreator::ReadFromFile(QorSys::fil* file, creiotyp&) {
  mVSize = QorSys::FilRead32(file);
  mHSize = QorSys::FilRead32(file);
}

void AlignInitialize() { QorDB::registerCreator(new PositionCreator(nullptr)); }

bool AlignGetPosition(QorDB::Object* object, int referencePoint, int& v, int& h, double& vScale,
                      double& hScale, double& angle, double& shear) {
  const auto* creator = dynamic_cast<const Creator*>(object ? object->getObjectCreator() : nullptr);
  if (!creator) return false;
  int cv = 0, ch = 0;
  double m[4] = {1, 0, 0, 1};
  object->getCreatorTransformation(cv, ch, m);
  int sizeV = 0, sizeH = 0;
  creator->GetSize(sizeV, sizeH);
  int64_t dv = 0, dh = 0;
  // With an unknown code v and h keep what the caller put in them, while scales, angle and shear
  // are still filled in and the result is true.
  if (ReferenceOffset(referencePoint, sizeV >> 1, sizeH >> 1, m, dv, dh)) {
    v = Clamp(cv + dv);
    h = Clamp(ch + dh);
  }
  angle = std::atan2(m[1], m[3]);
  // The second column gives the angle; the first one is turned by angle plus shear, so taking the
  // angle away leaves the shear.
  shear = -std::atan2(m[2], m[0]) - angle;
  // Both arc tangents lie within half a turn, so their difference is less than a full turn off and
  // one correction brings it into the range above -pi up to pi.
  if (shear > kPi) shear -= kTwoPi;
  if (shear <= -kPi) shear += kTwoPi;
  hScale = std::sqrt(m[1] * m[1] + m[3] * m[3]);
  // A matrix without a second column has no v scale either.
  vScale = hScale == 0 ? 0 : (m[0] * m[3] - m[1] * m[2]) / hScale;
  return true;
}

QorDB::Object* AlignSetPosition(QorDB::Object* object, int referencePoint, int v, int h,
                                double vScale, double hScale, double angle, double shear) {
  auto* creator = dynamic_cast<Creator*>(object ? object->getObjectCreator() : nullptr);
  if (!creator) return object;
  const double t = std::tan(shear);
  // The reverse of the split in AlignGetPosition. The determinant of n is vScale * hScale, which
  // is why the getter divides the determinant by hScale.
  const double n[4] = {vScale * (std::cos(angle) - t * std::sin(angle)), hScale * std::sin(angle),
                       -vScale * (std::sin(angle) + t * std::cos(angle)), hScale * std::cos(angle)};
  int sizeV = 0, sizeH = 0;
  creator->GetSize(sizeV, sizeH);
  int64_t dv = 0, dh = 0;
  int newV = v, newH = h;
  // The centre lies opposite the reference point's offset.
  if (ReferenceOffset(referencePoint, sizeV >> 1, sizeH >> 1, n, dv, dh)) {
    // For size 40 by 60, code 9 and an identity matrix, a reference point at 100, 200 puts the
    // centre at 120, 230.
    newV = Clamp(v - dv);
    newH = Clamp(h - dh);
  }
  int cv = 0, ch = 0;
  double m[4] = {1, 0, 0, 1};
  object->getCreatorTransformation(cv, ch, m);
  // The centre must match exactly, the matrix only within a small tolerance, since the trip
  // through angles and tangents does not return the same digits. An object already in place is not
  // transformed again.
  bool same = newV == cv && newH == ch;
  for (int i = 0; i < 4 && same; ++i) same = std::abs(n[i] - m[i]) < 0.0000001;
  if (same) return object;
  const double det = m[0] * m[3] - m[1] * m[2];
  // A singular matrix has no inverse to start from.
  if (det == 0 || !std::isfinite(det)) return object;
  const double D = 1 / det;
  // r is n times the inverse of m, the change that turns the present matrix into the wanted one.
  // Going from scale 2 to scale 3 gives 1.5 on the diagonal.
  const double r11 = (m[3] * n[0] - m[2] * n[1]) * D;
  const double r12 = (m[0] * n[1] - m[1] * n[0]) * D;
  const double r21 = (m[3] * n[2] - m[2] * n[3]) * D;
  const double r22 = (m[0] * n[3] - m[1] * n[2]) * D;
  QorDB::Object* result = grolintra(creator->GetJob(), object, cv, ch, Clamp(int64_t{newV} - cv),
                                    Clamp(int64_t{newH} - ch), r11, r12, r21, r22, false, false);
  // Callers must go on with the returned pointer, as the transformation can hand back another
  // object than the one passed in.
  return result ? result : object;
}
