/*
 * Turns an outline that arrives as move, line and curve calls into object-database paths collected
 * in one result object. At most one path is under construction, in mPath; Close and OpenEnd pass
 * it to Finish, which ends it and inserts it into mResult. ResultIsGroup discards the current
 * result, so it has to be called before any path is finished.
 */
#include <kernel/geometry/set_operations.h>

#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>

#include <algorithm>
#include <climits>

namespace TivaneGeo {

namespace {

// The lower bound is INT_MIN + 1, so the result can still be negated without overflow.
int ToInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN + 1, INT_MAX)); }

}  // namespace

ContourEngine::ContourEngine() : ADT::TIntPointContourEngine(1.0), mResult(QorDB::comnew()) {}

ContourEngine::ContourEngine(const ContourEngine& other) = default;
ContourEngine& ContourEngine::operator=(const ContourEngine& other) = default;

ContourEngine::~ContourEngine() {
  // A path left under construction belongs to nobody else.
  if (mPath && !mPath->getParent()) QorDB::objrem(mPath);
}

void ContourEngine::MoveToIntPoint(const ADT::TIntPoint& p) {
  if (mPath) OpenEnd();
  mPath = QorDB::patbeg();
  // Database points are vertical first, with the vertical axis reversed: x 3, y 5 becomes (-5, 3).
  QorDB::patlin(mPath, ToInt(-p.y), ToInt(p.x));
}

void ContourEngine::LineToIntPoint(const ADT::TIntPoint& p) {
  if (!mPath) {
    MoveToIntPoint(p);
    return;
  }
  QorDB::patlin(mPath, ToInt(-p.y), ToInt(p.x));
}

void ContourEngine::CurveToIntPoint(const ADT::TIntPoint& c1, const ADT::TIntPoint& c2,
                                    const ADT::TIntPoint& p) {
  if (!mPath) return;
  QorDB::patbez(mPath, ToInt(-c1.y), ToInt(c1.x), ToInt(-c2.y), ToInt(c2.x), ToInt(-p.y),
                ToInt(p.x));
}

void ContourEngine::Close() { Finish(true); }
void ContourEngine::OpenEnd() { Finish(false); }

void ContourEngine::Finish(bool closed) {
  if (!mPath) return;
  QorDB::Path* path = mPath;
  mPath = nullptr;
  if (closed) {
    QorDB::patendclo(path);
  } else {
    QorDB::patend(path);
    path->setProperties(kOpenPathBit, true);
  }
  QorDB::objins(mResult, path);
  if (mMark) path->setProperties(kOutputMark, true);
}

void ContourEngine::ResultIsGroup() {
  QorDB::objrem(mResult);
  mResult = QorDB::gronew();
}

}  // namespace TivaneGeo
