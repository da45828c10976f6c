/*
 * Keeps the recipe of a drawn shape beside its path, so that the path can be built again from
 * numbers. credvdh holds a vertical and a horizontal size and a parameter link for each; the
 * classes derived from it add their own numbers, their file form and MakePath. When a parameter
 * changes, ParameterUpdate clones the creator, puts the new sizes into the clone, has it build a
 * path about the stored centre, applies the stored matrix and gives the clone to the new object.
 * File bodies are read in the order they are written, and optional values at their end are
 * detected by file position. crearrow stands apart with twelve plain numbers and none of this size
 * and link handling.
 */
#include <kernel/creator/creator_services.h>
#include <kernel/creator/shapes.h>

#include <kernel/job/clipboard_map.h>
#include <kernel/parameters/parameter_file.h>
#include <kernel/parameters/parameters.h>

#include <appcore/transform_path.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <sysio/fil.h>
#include <syslib/numbers.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

namespace {

// Link 0 means "no parameter". A link that is not 0 may still name a parameter the job does not
// have, so the job is asked as well.
bool Exists(const jobstr* job, uint32_t link) {
  return link != 0 && parexists(job, static_cast<int>(link));
}

// True while the creator's body has unread bytes. Optional tail values must be guarded by this, or
// the read would run on into whatever follows the body in the file.
bool BodyGoesOn(QorSys::fil* file, const creiotyp& context) {
  return QorSys::filpos(file) < context.end;
}

// A box of the size about the centre, corners square unless given.
boxtyp CentredBox(int centreV, int centreH, int dv, int dh) {
  // The sums are done in 64 bits and then cut back to int, because a centre near the int limit
  // plus a size would overflow.
  const auto clamp = [](int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
  };
  boxtyp box;
  // The far edge is the near edge plus the whole size, not the centre plus half of it, so odd
  // sizes survive the integer division. Centre 100 and size 25 give top 100 - 12 = 88 and bottom
  // 88 + 25 = 113; adding 12 to the centre would give 112 and lose a unit.
  box.top = clamp(int64_t{centreV} - dv / 2);
  box.bottom = clamp(int64_t{box.top} + dv);
  box.left = clamp(int64_t{centreH} - dh / 2);
  box.right = clamp(int64_t{box.left} + dh);
  return box;
}

// The square every object of a job lies in (a job file keeps nothing beyond
// it): +-10,000,000 units about the origin.
constexpr int kArtworkSquare = 10000000;

// An object without a bounding box counts as inside. The limits themselves are allowed: a right
// edge at 10,000,000 passes, while a box 40 wide centred at 9,999,990 ends at 10,000,010 and is
// outside.
bool OutsideArtworkSquare(const QorDB::Object* object) {
  if (!object->hasBoundingBox()) return false;
  const QorSys::tn_rectangle<int> box = object->getBoundingBox();
  return box.top < -kArtworkSquare || box.left < -kArtworkSquare || box.bottom > kArtworkSquare ||
         box.right > kArtworkSquare;
}

}  // namespace

// ---- credvdh -------------------------------------------------------------------

credvdh::credvdh(jobstr* job, uint32_t id) : Creator(job, id) {}
credvdh::credvdh(const credvdh& other) = default;
credvdh& credvdh::operator=(const credvdh& other) = default;

// Clone is virtual, so the copy has the derived type with all its numbers. Link numbers belong to
// one job, so for another job partopar turns them into numbers that hold there. Without a context
// the copy keeps both job and links.
Creator* credvdh::Copy(cliboatyp* context) {
  auto* copy = static_cast<credvdh*>(Clone());
  if (context) {
    copy->SetJob(context->destination);
    copy->mLinkV = static_cast<uint32_t>(partopar(static_cast<int>(mLinkV), context));
    copy->mLinkH = static_cast<uint32_t>(partopar(static_cast<int>(mLinkH), context));
  }
  return copy;
}

// These are the sizes before the creator transformation: a shape that was scaled or turned
// afterwards still reports the numbers MakePath builds from.
void credvdh::GetSize(int& v, int& h) const {
  v = mDv;
  h = mDh;
}

// With a parameter number this asks whether either link carries it, without looking it up in the
// job. With 0 it asks whether a link leads to a parameter that exists. The answer is 1 or 0, not a
// count, even if both links match.
int credvdh::FindParameter(QorDB::Object*, int parameter) const {
  if (parameter != 0) {
    return static_cast<uint32_t>(parameter) == mLinkV || static_cast<uint32_t>(parameter) == mLinkH
               ? 1
               : 0;
  }
  return LinksExist() ? 1 : 0;
}

int credvdh::GetParameters(QorDB::Object* object, std::set<int>& parameters) {
  Creator::GetParameters(object, parameters);
  // Links go in whether or not their parameter still exists. The set keeps one entry when both
  // sizes hang on the same parameter.
  if (mLinkV != 0) parameters.insert(static_cast<int>(mLinkV));
  if (mLinkH != 0) parameters.insert(static_cast<int>(mLinkH));
  return 0;
}

bool credvdh::UnlinkAllParameters(QorDB::Object* object) {
  // The base call stands first in the condition so that it runs every time; behind the link tests
  // it would be skipped as soon as one of them was true.
  const bool any = Creator::UnlinkAllParameters(object) || mLinkV != 0 || mLinkH != 0;
  mLinkV = 0;
  mLinkH = 0;
  return any;
}

// Returns the given object itself when nothing is to change or a step fails, and otherwise a new
// object; the old one is neither altered nor freed here. Parameter 0 means every link whose
// parameter exists, another number just the links that carry it. The clone is held by a unique_ptr
// until the result takes it over, so each early return frees it.
QorDB::Object* credvdh::ParameterUpdate(QorDB::Object* object, int parameter, bool keepLinks) {
  const jobstr* job = GetJob();
  const auto concerns = [&](uint32_t link) {
    return parameter != 0 ? link != 0 && link == static_cast<uint32_t>(parameter)
                          : Exists(job, link);
  };
  const bool vertical = concerns(mLinkV);
  const bool horizontal = concerns(mLinkH);
  if (!object || (!vertical && !horizontal)) return object;
  std::unique_ptr<credvdh> clone(static_cast<credvdh*>(Clone()));
  if (!clone) return object;
  // A parameter without a distance value (infinite) keeps the old size; so
  // does a negative one, which no shape can have (a box would turn inside
  // out), and the user is told.
  const int infinite = QorSys::iround(std::numeric_limits<double>::infinity());
  // The parameter's value and infinity both go through iround, so "no value" is recognised by
  // whatever integer infinity becomes. The test for it must come before the negative test, as that
  // integer may itself be negative.
  const auto size = [&](uint32_t link, int old) {
    const int value = QorSys::iround(parvaldis(job, static_cast<int>(link)));
    if (value == infinite) return old;
    if (value < 0) {
      const partyp* node = parpoi(job, static_cast<int>(link));
      QorGen::message(QorGen::kSeverityInformation, 1,
                      "Parameter %s: the size %s is negative; the shape keeps its size",
                      node ? node->GetKey().c_str() : "",
                      node ? node->GetStringValue().c_str() : "");
      return old;
    }
    return value;
  };
  if (vertical) clone->mDv = size(mLinkV, mDv);
  if (horizontal) clone->mDh = size(mLinkH, mDh);
  // Without keepLinks the new creator holds the sizes as plain numbers, and later parameter
  // changes no longer reach it.
  if (!keepLinks) clone->mLinkV = clone->mLinkH = 0;
  int v = 0, h = 0;
  // MakePath builds the shape upright about (v, h), and the matrix is then applied about that same
  // point, so a turned or slanted shape keeps its centre and its slant at the new size. The matrix
  // starts as the identity.
  double m[4] = {1, 0, 0, 1};
  object->getCreatorTransformation(v, h, m);
  QorDB::Path* path = clone->MakePath(v, h);
  if (!path) return object;
  QorDB::Path* result = TivaneCore::TransformPath(path, v, h, v, h, m[0], m[1], m[2], m[3]);
  // The transformed path is an object of its own, so the upright one is freed whether or not the
  // transformation succeeded.
  QorDB::objrem(path);
  if (!result) return object;
  if (OutsideArtworkSquare(result)) {
    // A job file keeps no object there: the shape keeps its size.
    QorDB::objrem(result);
    QorGen::message(QorGen::kSeverityInformation, 1,
                    "The shape sized by parameters would reach beyond the artwork (%d x %d "
                    "units); it keeps its size",
                    clone->mDv, clone->mDh);
    return object;
  }
  result->setPaint(object->getPaint());
  result->setObjectCreator(clone.release());
  // The new object gets the same centre and matrix as the old one, as the next update starts again
  // from the upright shape.
  result->setCreatorTransformation(v, h, m[0], m[1], m[2], m[3]);
  return result;
}

void credvdh::WriteSize(QorSys::fil* file) const {
  QorSys::FilWrite32(file, mDv);
  QorSys::FilWrite32(file, mDh);
}

void credvdh::ReadSize(QorSys::fil* file) {
  mDv = QorSys::FilRead32(file);
  mDh = QorSys::FilRead32(file);
}

// A link to a parameter that is gone counts as no link, so the writers treat such a shape like an
// unlinked one.
bool credvdh::LinksExist() const { return Exists(GetJob(), mLinkV) || Exists(GetJob(), mLinkH); }

// Vertical link first, as in ReadLinks. The job takes part because the file form of a link is made
// by paridwri and undone by paridrea.
void credvdh::WriteLinks(QorSys::fil* file) const {
  paridwri(GetJob(), file, static_cast<int>(mLinkV));
  paridwri(GetJob(), file, static_cast<int>(mLinkH));
}

void credvdh::ReadLinks(QorSys::fil* file) {
  mLinkV = static_cast<uint32_t>(paridrea(GetJob(), file));
  mLinkH = static_cast<uint32_t>(paridrea(GetJob(), file));
}

// ---- crebox --------------------------------------------------------------------

crebox::crebox(jobstr* job) : credvdh(job, kCreatorBox) {}
Creator* crebox::Clone() const { return new crebox(*this); }

// The type follows the links here, so they cannot simply be left out as in the other shapes: two
// zeros hold their place.
void crebox::WriteToFile(QorSys::fil* file, creiotyp&) {
  WriteSize(file);
  if (LinksExist()) {
    WriteLinks(file);
  } else {
    QorSys::FilWrite32(file, 0);
    QorSys::FilWrite32(file, 0);
  }
  QorSys::FilWrite32(file, mType);
}

// Three body lengths are accepted: sizes alone, sizes with links, or sizes with links and type.
// What is absent keeps the value the creator already has.
void crebox::ReadFromFile(QorSys::fil* file, creiotyp& context) {
  ReadSize(file);
  if (!BodyGoesOn(file, context)) return;
  ReadLinks(file);
  if (BodyGoesOn(file, context)) mType = QorSys::FilRead32(file);
}

QorDB::Path* crebox::MakePath(int centreV, int centreH) const {
  boxtyp box = CentredBox(centreV, centreH, mDv, mDh);
  return makeBox(box);
}

// ---- crernd --------------------------------------------------------------------

crernd::crernd(jobstr* job) : credvdh(job, kCreatorRoundBox) {}
Creator* crernd::Clone() const { return new crernd(*this); }

// Corners are numbered 1 to 4 and stored at 0 to 3. Nothing checks the range, so the caller must
// keep to it.
void crernd::SetCorner(int corner, int kind, int radiusV, int radiusH) {
  mKind[corner - 1] = kind;
  mRadiusV[corner - 1] = radiusV;
  mRadiusH[corner - 1] = radiusH;
}

void crernd::WriteToFile(QorSys::fil* file, creiotyp&) {
  WriteSize(file);
  for (int kind : mKind) QorSys::FilWrite8(file, kind);
  for (int i = 0; i < 4; ++i) {
    QorSys::FilWrite32(file, mRadiusV[i]);
    QorSys::FilWrite32(file, mRadiusH[i]);
  }
  if (LinksExist()) WriteLinks(file);
}

// Before the links come two 32-bit sizes, four kinds of one byte and four pairs of 32-bit radii,
// vertical before horizontal: 8 + 4 + 32 = 44 bytes. Links are read if the body goes on after
// that.
void crernd::ReadFromFile(QorSys::fil* file, creiotyp& context) {
  ReadSize(file);
  for (int& kind : mKind) kind = QorSys::FilRead8(file);
  // A negative radius from a damaged file draws nothing sensible: none.
  for (int i = 0; i < 4; ++i) {
    mRadiusV[i] = std::max(0, static_cast<int>(QorSys::FilRead32(file)));
    mRadiusH[i] = std::max(0, static_cast<int>(QorSys::FilRead32(file)));
  }
  if (BodyGoesOn(file, context)) ReadLinks(file);
}

QorDB::Path* crernd::MakePath(int centreV, int centreH) const {
  boxtyp box = CentredBox(centreV, centreH, mDv, mDh);
  for (int i = 0; i < 4; ++i) {
    box.kind[i] = mKind[i];
    box.radiusV[i] = mRadiusV[i];
    box.radiusH[i] = mRadiusH[i];
  }
  return makeBox(box);
}

// ---- creell --------------------------------------------------------------------

creell::creell(jobstr* job) : credvdh(job, kCreatorEllipse) {}
Creator* creell::Clone() const { return new creell(*this); }

void creell::WriteToFile(QorSys::fil* file, creiotyp&) {
  WriteSize(file);
  if (LinksExist()) WriteLinks(file);
}

void creell::ReadFromFile(QorSys::fil* file, creiotyp& context) {
  ReadSize(file);
  if (BodyGoesOn(file, context)) ReadLinks(file);
}

// patell takes radii, so the sizes are halved in integers: 25 becomes a radius of 12.
QorDB::Path* creell::MakePath(int centreV, int centreH) const {
  return patell(GetJob(), centreV, centreH, mDv / 2, mDh / 2);
}

// ---- crepol --------------------------------------------------------------------

crepol::crepol(jobstr* job) : credvdh(job, kCreatorPolygon) {}
Creator* crepol::Clone() const { return new crepol(*this); }

void crepol::WriteToFile(QorSys::fil* file, creiotyp&) {
  WriteSize(file);
  QorSys::FilWrite32(file, mCount);
  QorSys::FilWrite32(file, mRotation);
  if (LinksExist()) WriteLinks(file);
}

void crepol::ReadFromFile(QorSys::fil* file, creiotyp& context) {
  ReadSize(file);
  mCount = QorSys::FilRead32(file);
  mRotation = QorSys::FilRead32(file);
  if (BodyGoesOn(file, context)) ReadLinks(file);
}

// Polygon and star share makeStar. The leading 0 asks for the polygon, for which the inner value
// is passed as 0; cresta passes 1 and its own inner value.
QorDB::Path* crepol::MakePath(int centreV, int centreH) const {
  return makeStar(0, centreV, centreH, mDv, mDh, mCount, mRotation, 0);
}

// ---- cresta --------------------------------------------------------------------

cresta::cresta(jobstr* job) : credvdh(job, kCreatorStar) {}
Creator* cresta::Clone() const { return new cresta(*this); }

void cresta::WriteToFile(QorSys::fil* file, creiotyp&) {
  WriteSize(file);
  QorSys::FilWrite32(file, mCount);
  QorSys::FilWrite32(file, mRotation);
  QorSys::FilWrite32(file, mInner);
  if (LinksExist()) WriteLinks(file);
}

void cresta::ReadFromFile(QorSys::fil* file, creiotyp& context) {
  ReadSize(file);
  mCount = QorSys::FilRead32(file);
  mRotation = QorSys::FilRead32(file);
  mInner = QorSys::FilRead32(file);
  if (BodyGoesOn(file, context)) ReadLinks(file);
}

QorDB::Path* cresta::MakePath(int centreV, int centreH) const {
  return makeStar(1, centreV, centreH, mDv, mDh, mCount, mRotation, mInner);
}

// ---- crespi --------------------------------------------------------------------

crespi::crespi(jobstr* job) : credvdh(job, kCreatorSpiral) {}
Creator* crespi::Clone() const { return new crespi(*this); }

void crespi::SetSpiral(int startAngle, int endAngle, int turns, int innerPercent, int logarithmic,
                       float growthFactor) {
  mStart = startAngle;
  mEnd = endAngle;
  mTurns = turns;
  mInner = innerPercent;
  mLogarithmic = logarithmic;
  mFactor = growthFactor;
}

void crespi::WriteToFile(QorSys::fil* file, creiotyp&) {
  WriteSize(file);
  // The order of this list is the file format and must match the list of pointers in ReadFromFile.
  // The growth factor follows in another number form, so it stays outside the list.
  for (int value : {mStart, mEnd, mTurns, mInner, mLogarithmic}) QorSys::FilWrite32(file, value);
  WriteFixedDouble(file, mFactor);
  if (LinksExist()) WriteLinks(file);
}

void crespi::ReadFromFile(QorSys::fil* file, creiotyp& context) {
  ReadSize(file);
  for (int* value : {&mStart, &mEnd, &mTurns, &mInner, &mLogarithmic}) {
    *value = QorSys::FilRead32(file);
  }
  mFactor = static_cast<float>(ReadFixedDouble(file));
  if (BodyGoesOn(file, context)) ReadLinks(file);
}

QorDB::Path* crespi::MakePath(int centreV, int centreH) const {
  return makeSpiral(centreV, centreH, mDv, mDh, mLogarithmic, mInner, mStart, mEnd, mTurns,
                    mFactor);
}

// ---- crearrow ------------------------------------------------------------------

crearrow::crearrow(jobstr* job) : Creator(job, kCreatorArrow) {}
Creator* crearrow::Clone() const { return new crearrow(*this); }

Creator* crearrow::Copy(cliboatyp* context) {
  auto* copy = new crearrow(*this);
  if (context) copy->SetJob(context->destination);
  return copy;
}

// Value 8 is written last, after 1 to 7 and 9 to 12, because it is the optional one: a body may
// end after eleven numbers, and ReadFromFile then sets value 8 to 100.
void crearrow::WriteToFile(QorSys::fil* file, creiotyp&) {
  for (int i = 1; i <= 12; ++i) {
    if (i != 8) QorSys::FilWrite32(file, GetValue(i));
  }
  QorSys::FilWrite32(file, GetValue(8));
}

void crearrow::ReadFromFile(QorSys::fil* file, creiotyp& context) {
  for (int i = 1; i <= 12; ++i) {
    if (i != 8) SetValue(i, QorSys::FilRead32(file));
  }
  SetValue(8, BodyGoesOn(file, context) ? static_cast<int>(QorSys::FilRead32(file)) : 100);
}

// ---- Start-up ------------------------------------------------------------------

void boxini() {
  // These instances have no job. Job-dependent calls such as the parameter links have nothing to
  // work on until an instance is given one.
  QorDB::registerCreator(new crebox(nullptr));
  QorDB::registerCreator(new crernd(nullptr));
  QorDB::registerCreator(new creell(nullptr));
  QorDB::registerCreator(new crepol(nullptr));
  QorDB::registerCreator(new cresta(nullptr));
  QorDB::registerCreator(new crespi(nullptr));
}
