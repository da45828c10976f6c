#include <kernel/creator/cad_data_services.h>
#include <kernel/creator/creator_blocks_services.h>
#include <kernel/creator/creator_services.h>
#include <kernel/creator/strokes.h>

#include <kernel/creator/spread_choke.h>
#include <kernel/edit/transform.h>
#include <kernel/geometry/set_operations.h>
#include <kernel/job/clipboard_map.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/softmask_visitors.h>
#include <kernel/job/undo.h>
#include <kernel/output/stroke_info.h>

#include <appcore/localization.h>
#include <appcore/object_file_id_map.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <syslib/numbers.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

int strwidl = 0;
int strwidr = 0;
int strcorner = 4;
int strcaps = 0;
float strmitratio = 4.0f;

int sprdeb = 0;
QorSys::fil* debf = nullptr;

namespace {

constexpr int kHistoryStroke = 57;
constexpr uint32_t kReadIgnored = 0x20 | 0x40000000;
constexpr int kMaxPatternCount = 10;

void TellStrokeChanged() {
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String("CAD/CAD STROKE CHANGED"),
                          QorGen::kSeverityInformation, 1);
}

int ClampToInt(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int>(std::clamp<double>(std::round(value), std::numeric_limits<int>::min(),
                                             std::numeric_limits<int>::max()));
}

void ClearPattern(double pattern[kDashPatternSize]) {
  std::fill(pattern, pattern + kDashPatternSize, kDashUnset);
}

// Copies the elements up to the first unset one; the rest are unset.
void CopyPattern(double target[kDashPatternSize], const double* source) {
  ClearPattern(target);
  if (!source) return;
  for (int i = 0; i < kDashPatternSize - 1 && DashIsSet(source[i]); ++i) target[i] = source[i];
}

int LeadingSetCount(const double pattern[kDashPatternSize]) {
  int n = 0;
  while (n < kMaxPatternCount && DashIsSet(pattern[n])) ++n;
  return n;
}

// 1 when the path turns counter-clockwise on the page (v down), else 0.
int TurnOf(const QorDB::Object* object) {
  const QorDB::Object* path = object;
  if (object && object->isList()) {
    QorDB::ListScan scan(const_cast<QorDB::List*>(object->asList()), QorDB::kPropPath,
                         QorDB::kPropDeleted, 0);
    path = scan.next();
  }
  if (!path || !path->isPath()) return 0;
  QorDB::scan walk;
  walk.scabeg(path);
  double area = 0;
  int v = 0, h = 0, pv = 0, ph = 0;
  bool first = true;
  while (walk.scanex(v, h) >= 0) {
    if (!first) area += double(ph) * (-v) - double(h) * (-pv);
    first = false;
    pv = v;
    ph = h;
  }
  return area > 0 ? 1 : 0;
}

}  // namespace

// ---- The creators -------------------------------------------------------------

crestroke::crestroke(jobstr* job) : Creator(job, kCreatorStroke) {}

crestroke::crestroke(const crestroke& other)
    : Creator(other),
      mLeft(other.mLeft),
      mRight(other.mRight),
      mJoin(other.mJoin),
      mCap(other.mCap),
      mMiterLimit(other.mMiterLimit) {
  SetFileIndex(0);
}

crestroke::~crestroke() { SetGenerator(nullptr); }

void crestroke::Delete() {
  SetGenerator(nullptr);
  SetJob(nullptr);
  Creator::Delete();
}

Creator* crestroke::Clone() const { return MakeCopy(); }

crestroke* crestroke::MakeCopy() const { return new crestroke(*this); }

namespace {

// A stroke relinked from one generator to another inside a step: the pair
// that links it back on undo and again on redo, holding the creator and both
// generators alive for as long as the step keeps it.
class GeneratorRelink {
 public:
  GeneratorRelink(crestroke& creator, QorDB::Object* from, QorDB::Object* to)
      : mCreator(&creator), mFrom(from), mTo(to) {
    mCreator->addReference();
    QorDB::objrefinc(mFrom);
    QorDB::objrefinc(mTo);
  }
  ~GeneratorRelink() {
    QorDB::seqdel(mFrom);
    QorDB::seqdel(mTo);
    mCreator->deleteReference();
  }
  GeneratorRelink(const GeneratorRelink&) = delete;
  GeneratorRelink& operator=(const GeneratorRelink&) = delete;

  void Undo() const { mCreator->SetGenerator(mFrom); }
  void Redo() const { mCreator->SetGenerator(mTo); }

 private:
  crestroke* mCreator;
  QorDB::Object* mFrom;
  QorDB::Object* mTo;
};

}  // namespace

void crestroke::SetGenerator(QorDB::Object* generator) {
  QorDB::Object* old = mGenerator;
  if (old == generator) return;
  // A stroke of the artwork that moves to another generator inside a step
  // moves back with its undo (the pair's own relinks are not recorded).
  if (old && generator && JobRecordingChangesOf(old) == GetJob() && GetJob() &&
      getReferenceCount() > 0) {
    auto relink = std::make_shared<const GeneratorRelink>(*this, old, generator);
    RecordInPlaceChange(
        GetJob(), [relink] { relink->Undo(); }, [relink] { relink->Redo(); });
  }
  if (generator) QorDB::objrefinc(generator);
  mGenerator = generator;
  if (old) QorDB::seqdel(old);
}

void crestroke::SetSettings(int left, int right, int join, int cap, double miterLimit) {
  mLeft = left;
  mRight = right;
  mJoin = join;
  mCap = cap;
  mMiterLimit = miterLimit;
}

void crestroke::GetPattern(double pattern[kDashPatternSize]) const { ClearPattern(pattern); }

bool crestroke::HasSameSettings(const crestroke& other) const {
  return getID() == other.getID() && mLeft == other.mLeft && mRight == other.mRight &&
         mJoin == other.mJoin && mCap == other.mCap && mMiterLimit == other.mMiterLimit;
}

void crestroke::OnObjectRemove(QorDB::Object* object) {
  if (TivaneLib::IsCADStroke(object)) TellStrokeChanged();
}

Creator* crestroke::Copy(cliboatyp* context) {
  crestroke* copy = MakeCopy();
  if (context) copy->SetJob(context->destination);
  copy->SetGenerator(mGenerator);
  return copy;
}

void crestroke::updateCreatorAfterTransformation(QorDB::Object* object, int v1, int h1, int v2,
                                                 int h2, double a, double b, double c, double d,
                                                 bool scaleStrokes) {
  if (TivaneLib::CADLineCreator* line = TivaneLib::CADLineCreator::Get(mGenerator, false))
    line->updateStrokeCreatorAfterTransformation(mGenerator, a, b, c, d);
  if (!scaleStrokes || !object) {
    Creator::updateCreatorAfterTransformation(object, v1, h1, v2, h2, a, b, c, d, scaleStrokes);
    return;
  }
  double m = 1.0;
  switch (GetTransformOperation(a, b, c, d)) {
    case 2:
    case 4:
      m = 1.0;
      break;
    case 3:
      m = std::sqrt(std::fabs(a * d));
      break;
    default:
      m = std::sqrt(std::sqrt(b * b + d * d) * std::sqrt(a * a + c * c));
      break;
  }
  m = std::round(m * 1000.0) / 1000.0;
  if (!std::isfinite(m)) return;
  crestroke* copy = MakeCopy();
  copy->SetGenerator(mGenerator);
  copy->mLeft = ClampToInt(mLeft * m);
  copy->mRight = ClampToInt(mRight * m);
  copy->ScalePattern(m);
  QorDB::updateObjectCreator(object, copy);
}

void crestroke::WriteToFile(QorSys::fil* file, creiotyp& context) {
  int index = -1;
  if (context.map && mGenerator) {
    const int id = context.map->GetID(mGenerator);
    if (id > 0) index = id;
  }
  // The generator is written later: block 21 links the two.
  if (index < 0 && mGenerator && context.object) NoteStrokeParent(context.object, mGenerator);
  QorSys::FilWrite32(file, index);
  QorSys::FilWrite32(file, mLeft);
  QorSys::FilWrite32(file, mRight);
  QorSys::FilWrite32(file, mJoin);
  QorSys::FilWrite32(file, mCap);
  WriteFixedDouble(file, mMiterLimit);
}

void crestroke::ReadFromFile(QorSys::fil* file, creiotyp& context) {
  const int32_t index = QorSys::FilRead32(file);
  QorDB::Object* generator = nullptr;
  if (index >= 0 && context.map) {
    generator = context.map->GetObject(index);
    if (generator && generator->hasProperties(kReadIgnored, true)) generator = nullptr;
  }
  SetGenerator(generator);
  mLeft = QorSys::FilRead32(file);
  mRight = QorSys::FilRead32(file);
  mJoin = QorSys::FilRead32(file);
  mCap = QorSys::FilRead32(file);
  if (mJoin < 0 || mJoin > 4) mJoin = 0;
  if (mCap < 0 || mCap > 2) mCap = 0;
  mMiterLimit = ReadFixedDouble(file);
  if (!std::isfinite(mMiterLimit)) mMiterLimit = 0.0;
}

credas::credas(jobstr* job) : crestroke(job) {
  setID(kCreatorDash);
  ClearPattern(mPattern);
}

credas::credas(const credas& other) : crestroke(other) {
  std::copy(other.mPattern, other.mPattern + kDashPatternSize, mPattern);
}

Creator* credas::Clone() const { return MakeCopy(); }
crestroke* credas::MakeCopy() const { return new credas(*this); }

Creator* credas::Copy(cliboatyp* context) { return crestroke::Copy(context); }

void credas::GetPattern(double pattern[kDashPatternSize]) const {
  std::copy(mPattern, mPattern + kDashPatternSize, pattern);
}

void credas::SetPattern(const double* pattern) { CopyPattern(mPattern, pattern); }

void credas::ScalePattern(double factor) {
  for (double& element : mPattern)
    if (DashIsSet(element)) element *= factor;
}

bool credas::HasSameSettings(const crestroke& other) const {
  const auto* dash = dynamic_cast<const credas*>(&other);
  if (!dash || !crestroke::HasSameSettings(other)) return false;
  for (int i = 0; i < kDashPatternSize - 1; ++i) {
    const bool a = DashIsSet(mPattern[i]), b = DashIsSet(dash->mPattern[i]);
    if (a != b || (a && mPattern[i] != dash->mPattern[i])) return false;
  }
  return true;
}

void credas::WriteToFile(QorSys::fil* file, creiotyp& context) {
  crestroke::WriteToFile(file, context);
  const int n = LeadingSetCount(mPattern);
  QorSys::FilWrite8(file, n);
  for (int i = 0; i < n; ++i) QorSys::FilWrite32(file, ClampToInt(mPattern[i]));
  for (int i = 0; i < n; ++i) WriteFixedDouble(file, mPattern[i]);
}

void credas::ReadFromFile(QorSys::fil* file, creiotyp& context) {
  crestroke::ReadFromFile(file, context);
  ClearPattern(mPattern);
  const int n = QorSys::FilRead8(file);
  // More elements than a pattern holds: the body is damaged and skipped
  // (the record reader moves to its end).
  if (n > kMaxPatternCount) return;
  for (int i = 0; i < n; ++i) mPattern[i] = QorSys::FilRead32(file);
  for (int i = 0; i < n && QorSys::filpos(file) < context.end; ++i) {
    const double exact = ReadFixedDouble(file);
    if (std::isfinite(exact)) mPattern[i] = exact;
  }
}

crestroke* GetStrokeCreator(const QorDB::Object* object) {
  QorDB::ObjectCreator* creator =
      QorDB::getMatchingObjectCreator(object, 0x1050000, kCreatorMaskModule);
  return dynamic_cast<crestroke*>(creator);
}

void SeparateStrokeCreator(QorDB::Object* copy) {
  const crestroke* shared = GetStrokeCreator(copy);
  if (!shared) return;
  auto* own = dynamic_cast<crestroke*>(shared->Clone());
  if (!own) return;
  own->SetGenerator(shared->GetGenerator());
  QorDB::updateObjectCreator(copy, own);
}

int RelinkStrokeGenerators(QorDB::List* root, const QorDB::Object* from, QorDB::Object* to) {
  if (!root || !from || !to || from == to) return 0;
  std::vector<crestroke*> strokes;
  QorDB::ListScan scan(root, 0xFFFFFFFF);
  while (QorDB::Object* object = scan.next()) {
    crestroke* creator = GetStrokeCreator(object);
    if (creator && creator->GetGenerator() == from) strokes.push_back(creator);
  }
  for (crestroke* creator : strokes) creator->SetGenerator(to);
  return static_cast<int>(strokes.size());
}

namespace TivaneLib {

bool IsCADStroke(const QorDB::Object* object) {
  const crestroke* stroke = GetStrokeCreator(object);
  return stroke && stroke->GetGenerator() &&
         QorDB::getMatchingObjectCreator(stroke->GetGenerator(), kCreatorCadLine,
                                         kCreatorMaskSubModule);
}

}  // namespace TivaneLib

// ---- Dashes -----------------------------------------------------------------

namespace {

struct DashPoint {
  int v = 0, h = 0;
  bool operator==(const DashPoint&) const = default;
};

// The most dashes one path is cut into. Dashes are at least 3 units (3 um)
// long, so this many cover a path of several metres even at the finest
// pattern; a pattern that would cut more is refused rather than left to run
// for minutes and make a stroke of more pieces than any output can use.
constexpr int kMaxDashesPerPath = 250000;
// The most element boundaries one path is cut at: gaps of length 0 pass
// boundaries without ending a dash, and the walk must end for them too.
constexpr int64_t kMaxDashBoundaries = 16 * int64_t{kMaxDashesPerPath};

class DashCutter {
 public:
  // With a null `result` the cutter only counts the dashes it would make.
  DashCutter(const double* lengths, int count, std::vector<QorDB::Path*>* result)
      : mLengths(lengths, lengths + count), mResult(result) {}

  void Start(double phase) {
    const int n = static_cast<int>(mLengths.size());
    double rest = phase;
    mIndex = 0;
    // The element into which the phase falls; a remainder of exactly 0
    // moves on (a leading element of length 0 is passed over).
    for (int i = 0; i < n && rest >= mLengths[mIndex]; ++i) {
      rest -= mLengths[mIndex];
      mIndex = (mIndex + 1) % n;
    }
    mDrawn = mIndex % 2 == 0;
    mStartedDrawn = mDrawn;
    Enter(true);
    mPosition = rest;
  }

  void Walk(const std::vector<DashPoint>& points) {
    if (points.empty()) return;
    mPrevBoundary = points[0];
    mHasPrevBoundary = false;
    if (mDrawn) Open(points[0]);
    for (std::size_t i = 1; i < points.size() && !mRefused; ++i) Step(points[i - 1], points[i]);
  }

  void Finish(bool closed) {
    if (mRefused) return;
    if (mOpen) {
      if (mDrawn) {
        if (mHeld && closed) {
          for (std::size_t i = 1; i < mHeldPoints.size(); ++i) {
            mDash.push_back(mHeldPoints[i]);
            TraceJoinedPoint(mHeldPoints[i]);
          }
          mHeld = false;
          Emit(mDash, true);
        } else {
          Emit(mDash, true);
        }
      } else {
        Emit(mDash, false);
      }
      mOpen = false;
    }
    if (mHeld) {
      mHeld = false;
      Emit(mHeldPoints, false);
    }
  }

  // True when the pattern would cut the path into more dashes (or at more
  // boundaries) than a path is cut into; the walk stopped there.
  bool Refused() const { return mRefused; }

 private:
  void Enter(bool start) {
    double length = mLengths[mIndex];
    if (mDebt > 0 && length >= 3) {
      length -= mDebt;
      mDebt = 0;
    }
    if ((start || mDrawn) && length < 3) {
      mDebt += static_cast<int>(3 - length);
      length = 3;
    }
    mLength = length;
    mZeroLength = length == 0;
  }

  // The dash trace of a point of the first dash appended to the last one;
  // only the cut that makes dashes writes it, not the count before it. A
  // failing write stays recorded on the trace file and does not stop the
  // cut.
  void TraceJoinedPoint(DashPoint p) const {
    if (!mResult || sprdeb <= 5 || !debf) return;
    try {
      QorSys::filwrifmt(debf, "---adding first segment---adding point v=%d, h=%d\n", p.v, p.h);
    } catch (const QorSys::FileError&) {
    }
  }

  void Open(DashPoint p) {
    mDash.clear();
    mDash.push_back(p);
    mOpen = true;
  }

  void Add(DashPoint p) {
    if (mDash.empty() || !(mDash.back() == p)) mDash.push_back(p);
  }

  void Step(DashPoint from, DashPoint to) {
    const double dv = double(to.v) - from.v, dh = double(to.h) - from.h;
    const double s = std::hypot(dv, dh);
    if (s == 0) return;
    mPosition += s;
    while (mPosition - mLength > 1e-5) {
      if (++mBoundaries > kMaxDashBoundaries) {
        mRefused = true;
        return;
      }
      const double excess = mPosition - mLength;
      const double t = (s - excess) / s;
      DashPoint boundary{QorSys::iround(from.v + dv * t), QorSys::iround(from.h + dh * t)};
      if (mDebt == 0 && !(mHasPrevBoundary && mPrevBoundary == from) &&
          std::abs(boundary.v - from.v) + std::abs(boundary.h - from.h) < 10)
        boundary = from;
      Boundary(boundary);
      if (mRefused) return;
      mPosition = excess;
    }
    if (mDrawn && mOpen) Add(to);
  }

  void Boundary(DashPoint p) {
    if (mDrawn) {
      if (!mZeroLength) {
        if (!mOpen) Open(mPrevBoundary);
        Add(p);
      }
    } else if (!mZeroLength && mOpen) {
      if (mFirst && mStartedDrawn) {
        mHeldPoints = mDash;
        mHeld = true;
      } else {
        Emit(mDash, false);
      }
      mFirst = false;
      mOpen = false;
    }
    mPrevBoundary = p;
    mHasPrevBoundary = true;
    mDrawn = !mDrawn;
    mIndex = (mIndex + 1) % static_cast<int>(mLengths.size());
    Enter(false);
    if (mDrawn && !mOpen) Open(p);
  }

  // Adds a dash of at least two points to the result as an open path (or a
  // closed one when asked and its ends meet).
  void Emit(const std::vector<DashPoint>& points, bool mayClose) {
    mClean.clear();
    for (const DashPoint& p : points)
      if (mClean.empty() || !(mClean.back() == p)) mClean.push_back(p);
    if (mClean.size() < 2) return;
    // One dash more than a path is cut into: the pattern is refused (the
    // held-back first dash counts, it is emitted at the end).
    if (mEmitted + (mHeld ? 1 : 0) >= kMaxDashesPerPath) {
      mRefused = true;
      return;
    }
    ++mEmitted;
    if (!mResult) return;
    const bool closed = mayClose && mClean.size() > 2 && mClean.front() == mClean.back();
    if (closed) mClean.pop_back();
    QorDB::Path* path = QorDB::patbeg(mClean[0].v, mClean[0].h);
    for (std::size_t i = 1; i < mClean.size(); ++i) QorDB::patlin(path, mClean[i].v, mClean[i].h);
    if (closed) {
      QorDB::patendclo(path);
    } else {
      QorDB::patend(path);
      path->setProperties(QorDB::kPropOpenPath, true);
    }
    mResult->push_back(path);
  }

  std::vector<double> mLengths;
  std::vector<QorDB::Path*>* mResult;
  int mEmitted = 0;
  int mIndex = 0;
  bool mDrawn = true;
  bool mStartedDrawn = true;
  bool mFirst = true;
  bool mZeroLength = false;
  double mLength = 0;
  double mPosition = 0;
  int mDebt = 0;
  bool mOpen = false;
  std::vector<DashPoint> mDash;
  bool mHeld = false;
  std::vector<DashPoint> mHeldPoints;
  std::vector<DashPoint> mClean;
  DashPoint mPrevBoundary;
  bool mHasPrevBoundary = false;
  int64_t mBoundaries = 0;
  bool mRefused = false;
};

// Cuts the path into dashes (detached open paths, in the order of the
// path): 1 when cut, 0 for a pattern that cannot cut (no lengths, a
// negative length, a total of 0), -1 for one that would cut the path into
// more dashes than a path is cut into (nothing is left in `dashes` then).
int CutDashes(const QorDB::Object* path, const double* pattern,
              std::vector<QorDB::Path*>& dashes) {
  if (!path || !path->isPath() || !pattern) return 0;
  double lengths[kMaxPatternCount] = {};
  int n = 0;
  double total = 0;
  for (int i = 1; i < kDashPatternSize - 1 && DashIsSet(pattern[i]); ++i) {
    if (pattern[i] < 0) return 0;
    lengths[n++] = pattern[i];
    total += pattern[i];
  }
  if (n == 0 || !(total > 0) || !std::isfinite(total)) return 0;
  double phase = DashIsSet(pattern[0]) && std::isfinite(pattern[0]) ? pattern[0] : 0.0;
  phase = std::fmod(phase, total);
  if (phase < 0) phase += total;
  if (phase >= total) phase = 0;

  std::vector<DashPoint> points;
  QorDB::scan walk;
  walk.scabegline(path);
  int v = 0, h = 0;
  while (walk.scanex(v, h) >= 0) points.push_back({v, h});
  walk.scaend();

  // Closed as walked: the walk goes back to the first point only along a
  // closing segment (or when an open path ends where it starts), and only
  // then may the last dash run on into the first.
  const bool closed = points.size() > 2 && points.front() == points.back();
  // A first walk only counts: a refused pattern makes no dash at all.
  DashCutter counter(lengths, n, nullptr);
  counter.Start(phase);
  counter.Walk(points);
  counter.Finish(closed);
  if (counter.Refused()) return -1;
  DashCutter cutter(lengths, n, &dashes);
  cutter.Start(phase);
  cutter.Walk(points);
  cutter.Finish(closed);
  return 1;
}

}  // namespace

int SplitDashes(const QorDB::Object* path, const double* pattern, QorDB::List* result) {
  if (!result) return 0;
  std::vector<QorDB::Path*> dashes;
  const int cut = CutDashes(path, pattern, dashes);
  for (QorDB::Path* dash : dashes) QorDB::objins(result, dash);
  return cut;
}

// ---- Building strokes ----------------------------------------------------------

namespace {

// Whether an outline covers nothing: none of its paths encloses any area (a
// stroke of width 0 comes out as its centre line, or as nothing).
bool CoversNothing(const QorDB::Object* outline) {
  if (const QorDB::List* list = outline->asList()) {
    for (const QorDB::Object* member = list->getHeader(); member; member = member->getNext()) {
      if (!CoversNothing(member)) return false;
    }
    return true;
  }
  if (!outline->isPath()) return false;
  QorDB::scan walk;
  walk.scabeg(outline);
  int v = 0, h = 0;
  bool first = true;
  int64_t firstV = 0, firstH = 0, lastV = 0, lastH = 0;
  double twice = 0;  // twice the signed area, by the shoelace formula
  while (walk.scanex(v, h) >= 0) {
    if (first) {
      firstV = lastV = v;
      firstH = lastH = h;
      first = false;
      continue;
    }
    twice += static_cast<double>(lastH) * v - static_cast<double>(lastV) * h;
    lastV = v;
    lastH = h;
  }
  walk.scaend();
  twice += static_cast<double>(lastH) * firstV - static_cast<double>(lastV) * firstH;
  return std::abs(twice) < 2.0;
}

// Dashes outlined in one set operation. Its time grows with the square of the
// dashes that lie side by side on one scan line (every dash of a straight
// horizontal path), so a long row of dashes is outlined in runs of this many
// consecutive dashes, and only runs whose outlines may touch are joined.
constexpr std::size_t kDashesPerOutline = 256;
// Runs that may touch are outlined again together, as one outline of all
// their dashes, up to this many dashes; a larger set of them (wide caps over
// short gaps chain every run) unites the runs' outlines instead, which covers
// the same area (to the rounding of its edges) in time that stays linear.
constexpr std::size_t kDashesOutlinedAgain = 4096;

struct DashRun {
  QorDB::Sequence* dashes = nullptr;  // a group of the run's dashes
  QorDB::Sequence* outline = nullptr;
  QorSys::tn_rectangle<int> box;
  std::vector<QorSys::tn_rectangle<int>> pieces;  // the boxes of the outline's members
};

std::size_t RootOf(std::vector<std::size_t>& parent, std::size_t i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

// Whether some member of one run's outline has a box that meets the box of a
// member of the other's (only members inside the runs' common box can).
bool RunsMayTouch(const DashRun& a, const DashRun& b) {
  if (!a.box.Intersects(b.box)) return false;
  const QorSys::tn_rectangle<int> common{std::max(a.box.top, b.box.top),
                                         std::max(a.box.left, b.box.left),
                                         std::min(a.box.bottom, b.box.bottom),
                                         std::min(a.box.right, b.box.right)};
  std::vector<QorSys::tn_rectangle<int>> near;
  for (const auto& piece : b.pieces)
    if (piece.Intersects(common)) near.push_back(piece);
  for (const auto& piece : a.pieces) {
    if (!piece.Intersects(common)) continue;
    for (const auto& other : near)
      if (piece.Intersects(other)) return true;
  }
  return false;
}

// The outline of the dashes (detached paths, taken over), as one sequence
// like the outline of a group of all of them; null when there is none.
QorDB::Sequence* OutlineDashes(std::vector<QorDB::Path*>& dashes, int left, int right, int join,
                               int cap, double miterLimit, int orientation) {
  std::vector<DashRun> runs;
  for (std::size_t first = 0; first < dashes.size(); first += kDashesPerOutline) {
    QorDB::Sequence* group = QorDB::gronew();
    const std::size_t end = std::min(dashes.size(), first + kDashesPerOutline);
    for (std::size_t i = first; i < end; ++i) {
      QorDB::objins(group, dashes[i]);
      dashes[i] = nullptr;
    }
    QorDB::Object* cut = group;
    QorDB::Sequence* outline = TivaneLib::SpreadChokeWrapper(
        &cut, TivaneLib::kBothSides, left, right, join, cap, miterLimit, orientation);
    if (!outline) {
      QorDB::objrem(group);
      continue;
    }
    DashRun run;
    run.dashes = group;
    run.outline = outline;
    run.box = QorDB::objrec(outline);
    for (const QorDB::Object* m = outline->getHeader(); m; m = m->getNext())
      run.pieces.push_back(QorDB::objrec(m));
    runs.push_back(std::move(run));
  }
  dashes.clear();
  if (runs.empty()) return nullptr;
  if (runs.size() == 1) {
    QorDB::objrem(runs[0].dashes);
    return runs[0].outline;
  }

  // Runs whose outlines may touch are united; the others lie apart, and
  // their members together cover what the union would.
  std::vector<std::size_t> parent(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) parent[i] = i;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    for (std::size_t j = i + 1; j < runs.size(); ++j) {
      const std::size_t a = RootOf(parent, i), b = RootOf(parent, j);
      if (a != b && RunsMayTouch(runs[i], runs[j])) parent[b] = a;
    }
  }
  std::vector<std::vector<std::size_t>> clusters(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) clusters[RootOf(parent, i)].push_back(i);

  QorDB::Sequence* result = nullptr;
  for (const std::vector<std::size_t>& cluster : clusters) {
    if (cluster.empty()) continue;
    QorDB::Sequence* part = nullptr;
    if (cluster.size() == 1) {
      part = runs[cluster[0]].outline;
    } else if (cluster.size() * kDashesPerOutline <= kDashesOutlinedAgain) {
      QorDB::Sequence* together = runs[cluster[0]].dashes;
      for (std::size_t k = 1; k < cluster.size(); ++k) {
        QorDB::Sequence* more = runs[cluster[k]].dashes;
        while (QorDB::Object* dash = more->getHeader()) {
          dash->extract();
          QorDB::objins(together, dash);
        }
      }
      QorDB::Object* cut = together;
      part = TivaneLib::SpreadChokeWrapper(&cut, TivaneLib::kBothSides, left, right, join, cap,
                                           miterLimit, orientation);
      for (std::size_t k : cluster) QorDB::objrem(runs[k].outline);
    } else {
      std::vector<QorDB::Object*> outlines;
      for (std::size_t k : cluster) outlines.push_back(runs[k].outline);
      part = TivaneGeo::Unite(outlines, true, 0.0);
      for (QorDB::Object* outline : outlines) QorDB::objrem(outline);
    }
    if (!part) continue;
    if (!result) {
      result = part;
      continue;
    }
    while (QorDB::Object* member = part->getHeader()) {
      member->extract();
      QorDB::objins(result, member);
    }
    QorDB::objrem(part);
  }
  for (DashRun& run : runs) QorDB::objrem(run.dashes);
  return result;
}

}  // namespace

QorDB::Sequence* MakeStroke(jobstr* job, QorDB::Object* source, int left, int right,
                            double miterLimit, int join, int cap, const double* pattern,
                            int orientation) {
  // No width covers nothing: no stroke is made.
  if (!source || int64_t{left} + right <= 0) return nullptr;
  const bool dashed = pattern && DashIsSet(pattern[1]);
  double used[kDashPatternSize];
  CopyPattern(used, pattern);
  QorDB::Sequence* outline = nullptr;
  if (!dashed) {
    outline = TivaneLib::SpreadChokeWrapper(&source, TivaneLib::kBothSides, left, right, join,
                                            cap, miterLimit, orientation);
  } else {
    if (!DashIsSet(used[0])) used[0] = 0;
    std::vector<QorDB::Path*> dashes;
    const int cut = CutDashes(source, used, dashes);
    if (cut < 0) {
      QorGen::message(QorGen::kSeverityWarning, 1,
                      "The dash pattern would cut the path into more than %d dashes: the path "
                      "is not dashed.",
                      kMaxDashesPerPath);
      return nullptr;
    }
    if (cut > 0 && !dashes.empty()) {
      outline = OutlineDashes(dashes, left, right, join, cap, miterLimit,
                              orientation < 0 ? TurnOf(source) : orientation);
    } else {
      outline = TivaneLib::SpreadChokeWrapper(&source, TivaneLib::kBothSides, left, right, join,
                                              cap, miterLimit, orientation);
    }
  }
  if (!outline) return nullptr;
  if (CoversNothing(outline)) {
    QorDB::objrem(outline);
    return nullptr;
  }
  outline->setPaint(source->getPaint(), true);
  crestroke* creator = nullptr;
  if (dashed) {
    auto* dash = new credas(job);
    dash->SetPattern(used);
    creator = dash;
  } else {
    creator = new crestroke(job);
  }
  creator->SetGenerator(source);
  creator->SetSettings(left, right, join, cap, miterLimit);
  QorDB::updateObjectCreator(outline, creator);
  return outline;
}

Stroker::Stroker(int left, int right, int miterLimit, int join, int cap)
    : mLeft(left),
      mRight(right),
      mMiterLimit(miterLimit),
      mJoin(join >= 1 && join <= 4 ? join : 0),
      mCap(cap >= 1 && cap <= 2 ? cap : 0) {
  ClearPattern(mPattern);
}

Stroker::~Stroker() = default;

void Stroker::HandleNewlyCreatedStroke(jobstr*, QorDB::Object*, QorDB::Object*) {}

int Stroker::OrientationOf(const QorDB::Object*, const QorDB::Object*) const { return -1; }

Dasher::Dasher(int left, int right, int miterLimit, int join, int cap, const double* pattern)
    : Stroker(left, right, miterLimit, join, cap) {
  if (pattern) std::copy(pattern, pattern + kDashPatternSize, mPattern);
}

void Dasher::HandleNewlyCreatedStroke(jobstr*, QorDB::Object* source, QorDB::Object*) {
  QorDB::deselect(source);
}

namespace {

// The points of a path as the path scanner gives them.
std::vector<std::pair<int, int>> ScannedPoints(const QorDB::Object* path) {
  std::vector<std::pair<int, int>> points;
  if (!path || !path->isPath()) return points;
  QorDB::scan walk;
  walk.scabeg(path);
  int v = 0, h = 0;
  while (walk.scanex(v, h) >= 0) points.emplace_back(v, h);
  return points;
}

// Whether the closed polygon of `points` encloses (v, h) under the even-odd
// rule.
bool Encloses(const std::vector<std::pair<int, int>>& points, int v, int h) {
  bool inside = false;
  for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
    const double vi = points[i].first, hi = points[i].second;
    const double vj = points[j].first, hj = points[j].second;
    if ((vi > v) == (vj > v)) continue;
    const double crossing = hi + (v - vi) * (hj - hi) / (vj - vi);
    if (h < crossing) inside = !inside;
  }
  return inside;
}

// 1 when the member lies inside an odd number of the group's other path
// members: a hole of the compound under the even-odd rule; else 0.
int EvenOddStateOf(const QorDB::Object* member, const QorDB::Object* group) {
  if (!group || !group->isList()) return 0;
  const std::vector<std::pair<int, int>> own = ScannedPoints(member);
  if (own.empty()) return 0;
  const auto [v, h] = own.front();
  int state = 0;
  for (const QorDB::Object* other = group->asList()->getHeader(); other;
       other = other->getNext()) {
    if (other == member || !other->isPath() || other->hasProperties(QorDB::kPropDeleted, true))
      continue;
    const std::vector<std::pair<int, int>> points = ScannedPoints(other);
    if (points.size() >= 3 && Encloses(points, v, h)) state ^= 1;
  }
  return state;
}

}  // namespace

int Dasher::OrientationOf(const QorDB::Object* member, const QorDB::Object* group) const {
  // A hole of the compound has its fill on its other side.
  return EvenOddStateOf(member, group) ^ TurnOf(member);
}

namespace {

void PlaceStroke(QorDB::Object* source, QorDB::Object* stroke) {
  if (QorDB::List* current = QorDB::liscur()) {
    QorDB::addontop(current, stroke);
  } else if (source->getParent()) {
    QorDB::insertaftgro(source, stroke);
  } else {
    QorDB::objrem(stroke);
  }
}

}  // namespace

void Stroker::StrokeObjects(jobstr* job) {
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!job || !tree) return;
  std::vector<QorDB::Object*> selected;
  QorDB::ListScan scan(tree, 0x80000008, 0x830000, 0x10000, 0x8820000, 0);
  while (QorDB::Object* object = scan.nexgro()) {
    if (!object->hasProperties(kPropGeneratedStroke, true)) selected.push_back(object);
  }
  double pattern[kDashPatternSize];
  for (QorDB::Object* object : selected) {
    std::copy(mPattern, mPattern + kDashPatternSize, pattern);
    pattern[9] = kDashUnset;  // at most the phase and eight lengths
    std::vector<std::pair<QorDB::Object*, QorDB::Sequence*>> made;
    if (object->isList()) {
      for (QorDB::Object* member = object->asList()->getHeader(); member;
           member = member->getNext()) {
        if (!member->isPath() || member->hasProperties(QorDB::kPropDeleted, true)) continue;
        QorDB::Sequence* stroke = MakeStroke(job, member, mLeft, mRight, mMiterLimit, mJoin, mCap,
                                             pattern, OrientationOf(member, object));
        if (!stroke) break;
        made.emplace_back(member, stroke);
      }
    } else if (QorDB::Sequence* stroke = MakeStroke(job, object, mLeft, mRight, mMiterLimit,
                                                    mJoin, mCap, pattern, -1)) {
      made.emplace_back(object, stroke);
    }
    for (auto [source, stroke] : made) {
      stroke->setProperties(kPropGeneratedStroke, true);
      HandleNewlyCreatedStroke(job, source, stroke);
      PlaceStroke(object, stroke);
    }
  }
  AddActionToHistoryList(job, kHistoryStroke);
}

// ---- Changing strokes -------------------------------------------------------------

void ScaleStrokeWidths(int left, int right, int width, int& newLeft, int& newRight) {
  const int64_t sum = int64_t{left} + right;
  if (sum == 0) {
    newLeft = width / 2;
    newRight = width - newLeft;
    return;
  }
  newLeft = ClampToInt(static_cast<double>(int64_t{left} * width) / static_cast<double>(sum));
  newRight = ClampToInt(static_cast<double>(int64_t{right} * width) / static_cast<double>(sum));
}

namespace {

// Restrokes one stroke object; the old one is removed (undoably).
void ModifyOne(jobstr* job, QorDB::Object* stroke, int width, bool dashedWanted,
               const double* callerPattern) {
  crestroke* creator = GetStrokeCreator(stroke);
  if (!creator) return;
  QorDB::Object* generator = creator->GetGenerator();
  if (!generator || generator->hasProperties(QorDB::kPropDeleted, true)) return;
  if (QorDB::getMatchingObjectCreator(generator, kCreatorCadLine, kCreatorMaskExact))
    TellStrokeChanged();
  int tv = 0, th = 0;
  double tm[4] = {1, 0, 0, 1};
  stroke->getCreatorTransformation(tv, th, tm);
  const uint16_t paint = stroke->getPaint();
  const bool isDash = dynamic_cast<credas*>(creator) != nullptr;
  const bool dashed = width != -1 ? isDash : dashedWanted;

  int left = creator->GetLeftWidth(), right = creator->GetRightWidth();
  int join = creator->GetJoin(), cap = creator->GetCap();
  double limit = creator->GetMiterLimit();
  double pattern[kDashPatternSize];
  creator->GetPattern(pattern);
  if (width != -1) {
    ScaleStrokeWidths(creator->GetLeftWidth(), creator->GetRightWidth(), width, left, right);
  } else {
    left = strwidl;
    right = strwidr;
    join = strcorner;
    cap = strcaps;
    limit = strmitratio;
    if (dashed) {
      CopyPattern(pattern, callerPattern);
      pattern[9] = kDashUnset;
    } else {
      ClearPattern(pattern);
      ::caps = strcaps;
      ::corner = strcorner;
      ::mitrat = strmitratio;
    }
  }
  if (!dashed) ClearPattern(pattern);
  QorDB::Sequence* made = MakeStroke(job, generator, left, right, limit, join, cap, pattern, -1);
  if (!made) return;
  made->setCreatorTransformation(tv, th, tm[0], tm[1], tm[2], tm[3]);
  made->setPaint(paint, true);
  made->setProperties(kPropGeneratedStroke, true);
  // A dashed stroke goes above the old one's place; a plain one takes it,
  // with its name. The old stroke stays beside it, hidden by an undoable
  // deletion, for the undo history.
  if (!dashed && ReplaceObject(job, stroke, made, 0, true)) {
    QorDB::insertbefore(made, stroke);
  } else {
    QorDB::insert(stroke, made);
  }
  QorDB::remove(stroke, true);
}

}  // namespace

void modifyStroke(jobstr* job, int width, bool dashed, const double* pattern) {
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!job || !tree) return;
  undclean(tree);
  std::vector<QorDB::Object*> strokes;
  QorDB::ListScan scan(tree, 0x80000008, 0x830000, 0x10000, 0x8820000, 0);
  while (QorDB::Object* object = scan.nexgro()) {
    if (GetStrokeCreator(object)) strokes.push_back(object);
  }
  if (strokes.empty()) return;
  TivaneLib::ProcessingMode scope(job, GetActionString("MODIFY STROKE"), kHistoryStroke, true);
  for (QorDB::Object* stroke : strokes) ModifyOne(job, stroke, width, dashed, pattern);
  AddActionToHistoryList(job, kHistoryStroke);
  winupd(job);
}

QorDB::Sequence* dashstroke(jobstr* job, QorDB::Object* path, int width, double miterLimit,
                            int join, int cap, const double* pattern, bool flag) {
  if (!path) return nullptr;
  QorDB::Object* source = path;
  QorDB::Object* substitute = nullptr;
  const bool hasLengths = pattern && DashIsSet(pattern[1]);
  const QorSys::tn_rectangle<int> box = path->getBoundingBox();
  if (!hasLengths && int64_t{box.bottom} - box.top <= 2 && int64_t{box.right} - box.left <= 2) {
    // A dot: a short open line stands for it.
    const int h = box.left + 3 >= 10000000 ? box.left - 3 : box.left + 3;
    QorDB::Path* line = QorDB::patbeg(box.top, box.left);
    QorDB::patlin(line, box.top, h);
    QorDB::patend(line);
    line->setProperties(QorDB::kPropOpenPath, true);
    substitute = line;
    source = line;
  }
  QorDB::Object* copy = QorDB::objdupall(source);
  const bool open = copy->hasProperties(QorDB::kPropOpenPath, true);
  copy->setPaint(open || flag ? 2 : 5, true);
  QorDB::Sequence* stroke =
      MakeStroke(job, copy, width / 2, width / 2, miterLimit, join, cap, pattern, -1);
  if (stroke) {
    // The stroke outlives the copies it was made from.
    if (crestroke* creator = GetStrokeCreator(stroke)) creator->SetGenerator(nullptr);
  }
  QorDB::objrem(copy);
  if (substitute) QorDB::objrem(substitute);
  return stroke;
}

int redrawStroke(jobstr* job, QorDB::Object** stroke) {
  if (!job || !stroke || !*stroke) return 1;
  crestroke* creator = GetStrokeCreator(*stroke);
  if (!creator || !strokeinfo_t(*stroke).hasInvalidMiterlimit()) return 1;
  double pattern[kDashPatternSize];
  creator->GetPattern(pattern);
  QorDB::Sequence* made =
      MakeStroke(job, creator->GetGenerator(), creator->GetLeftWidth(), creator->GetRightWidth(),
                 1.0, creator->GetJoin(), creator->GetCap(), pattern, -1);
  if (!made) return 1;
  made->setPaint((*stroke)->getPaint(), true);
  if ((*stroke)->getParent()) QorDB::insert(*stroke, made);
  QorDB::objrem(*stroke);
  *stroke = made;
  return 0;
}

// ---- Following replaced generators ---------------------------------------------

StrokeParentAction DecideStrokeParent(bool strokeIsReplacement, int strokeKind,
                                      bool hasReplacement, int generatorKind,
                                      bool generatorDeleted, bool strokeSelected) {
  using A = StrokeParentAction;
  if (strokeIsReplacement) {
    if (!hasReplacement) return strokeKind == 0 ? A::kDrop : A::kKeep;
    if (strokeKind != generatorKind) return A::kDrop;
    return generatorKind != 0 ? A::kRelink : A::kRebuild;
  }
  if (!hasReplacement) return generatorKind >= 0 ? A::kDrop : A::kKeep;
  if (generatorKind != 0) return generatorDeleted ? A::kRelink : A::kKeep;
  if (!generatorDeleted) return A::kKeep;
  return strokeSelected ? A::kRebuild : A::kDrop;
}

namespace {

// What stands in for a replaced object: the end of its chain of
// replacements, since one edit may replace a replacement again before they
// are carried out (a spread repaints a path, then puts the repainted copy
// into a transparency group). Its kind is 0 when some link changed the
// shape. None when nothing replaced the object or the chain ends in a
// deletion.
struct StandIn {
  QorDB::Object* object = nullptr;
  int kind = -1;
};

StandIn StandInOf(const QorDB::SpatialTree* tree, const QorDB::Object* object) {
  StandIn found;
  const QorDB::Replacement* entry = tree->findReplacementOf(object);
  // No chain is longer than the registry: a longer one is a cycle.
  for (size_t links = tree->getReplacements().size(); entry; --links) {
    if (!entry->replacement || links == 0) return {};
    found.object = entry->replacement;
    found.kind = found.kind == 0 ? 0 : entry->kind;
    entry = tree->findReplacementOf(entry->replacement);
  }
  return found;
}

QorDB::Sequence* Rebuild(jobstr* job, QorDB::Object* stroke, const crestroke& creator,
                         QorDB::Object* replacement) {
  double pattern[kDashPatternSize];
  creator.GetPattern(pattern);
  QorDB::Sequence* made =
      MakeStroke(job, replacement, creator.GetLeftWidth(), creator.GetRightWidth(),
                 creator.GetMiterLimit(), creator.GetJoin(), creator.GetCap(), pattern, -1);
  if (!made) return nullptr;
  int tv = 0, th = 0;
  double tm[4] = {1, 0, 0, 1};
  replacement->getCreatorTransformation(tv, th, tm);
  made->setCreatorTransformation(tv, th, tm[0], tm[1], tm[2], tm[3]);
  made->setPaint(stroke->getPaint(), true);
  made->setProperties(kPropGeneratedStroke, true);
  QorDB::insert(stroke, made);
  replaceparent(job, stroke, made, 0, 0);
  return made;
}

// Whether the edit that replaced a stroke's generator took the stroke along
// (as a transformation moves a selected stroke with its selected path). The
// edit leaves what it took along selected, but a caller may have changed
// the selection before the replacements are carried out (a save straight
// after the edit): a stroke the edit made is one it took along too. The
// edits of the top step make objects without a creation level; the
// settling pass gives them one only after the replacements are carried out.
// Without a top step (a job just opened) no object has a level yet.
bool TakenAlong(const jobstr* job, const QorDB::Object* stroke) {
  if (stroke->hasProperties(QorDB::kPropSelected, true)) return true;
  const UndoRedoOperations* history = GetUndoRedoOperations(job);
  return history && history->getTopUndoOperation() && stroke->getCreationLevel() == 0;
}

// The creator goes at the current undo level (for good without one).
void DropCreator(QorDB::Object* stroke, const crestroke& creator) {
  const int level = creator.getCurrentUndoLevel();
  if (level > 0) {
    stroke->setCreatorDeletionLevel(level);
  } else {
    QorDB::deleteObjectCreator(stroke);
  }
}

}  // namespace

int dropStrokesOfHiddenGenerators(jobstr* job) {
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!job || !tree || QorDB::countObjectsWithCreator() == 0) return 0;
  const auto hidden = [](const QorDB::Object* object) {
    for (; object; object = object->getParent()) {
      if (object->hasProperties(QorDB::kPropDeleted, true)) return true;
    }
    return false;
  };
  // Every stroke the file holds: hidden and locked layers are written too.
  std::vector<QorDB::Object*> lost;
  QorDB::ListScan scan(tree, 0x80000008, QorDB::kPropDeleted, 0, QorDB::kPropDeleted, 0);
  while (QorDB::Object* object = scan.nexgro()) {
    const crestroke* creator = GetStrokeCreator(object);
    if (creator && creator->GetGenerator() && hidden(creator->GetGenerator())) {
      lost.push_back(object);
    }
  }
  for (QorDB::Object* stroke : lost) DropCreator(stroke, *GetStrokeCreator(stroke));
  return static_cast<int>(lost.size());
}

bool replaceparents(jobstr* job) {
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!job || !tree) return false;
  std::vector<QorDB::Object*> strokes;
  QorDB::ListScan scan(tree, 0x80000008, 0x20000, 0, 0x8820000, 0);
  while (QorDB::Object* object = scan.nexgro()) {
    const crestroke* creator = GetStrokeCreator(object);
    if (creator && creator->GetGenerator()) strokes.push_back(object);
  }
  bool kept = false;
  // Rebuilt strokes that were themselves replacements (a pasted or copied
  // stroke, for one) go for good; they are freed only after the checks
  // below, and their slots are emptied so that nothing reads them.
  std::vector<QorDB::Object*> discarded;
  for (QorDB::Object*& stroke : strokes) {
    crestroke* creator = GetStrokeCreator(stroke);
    if (!creator) continue;
    QorDB::Object* generator = creator->GetGenerator();
    // The entries live in the tree's registry, which a rebuild extends and
    // a removal shrinks: their contents are taken before anything changes.
    const StandIn standIn = StandInOf(tree, generator);
    const QorDB::Replacement* strokeEntry = tree->findReplacedBy(stroke);
    QorDB::Object* const replacement = standIn.object;
    const bool strokeIsReplacement = strokeEntry != nullptr;
    const bool deleted = generator->hasProperties(QorDB::kPropDeleted, true);
    int generatorKind = standIn.kind;
    if (!replacement && deleted) generatorKind = 1;
    const StrokeParentAction action =
        DecideStrokeParent(strokeIsReplacement, strokeEntry ? strokeEntry->kind : -2,
                           replacement != nullptr, generatorKind, deleted, TakenAlong(job, stroke));
    switch (action) {
      case StrokeParentAction::kDrop:
        DropCreator(stroke, *creator);
        break;
      case StrokeParentAction::kKeep:
        kept = true;
        break;
      case StrokeParentAction::kRelink:
        creator->SetGenerator(replacement);
        kept = true;
        break;
      case StrokeParentAction::kRebuild:
        if (Rebuild(job, stroke, *creator, replacement)) {
          if (strokeIsReplacement) {
            discarded.push_back(std::exchange(stroke, nullptr));
          } else {
            QorDB::remove(stroke, true);
          }
          kept = true;
        } else {
          DropCreator(stroke, *creator);
        }
        break;
    }
  }
  // A stroke whose outline no longer covers its generator loses its creator.
  bool told = false;
  for (QorDB::Object* stroke : strokes) {
    if (!stroke || stroke->hasProperties(QorDB::kPropDeleted, true) || !GetStrokeCreator(stroke)) {
      continue;
    }
    const strokeinfo_t info(stroke);
    if (!info.isStroke() || info.isValid()) continue;
    QorDB::deleteObjectCreator(stroke);
    if (!std::exchange(told, true)) {
      QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String("INVALID STROKE"),
                              QorGen::kSeverityInformation, 1);
    }
  }
  for (QorDB::Object* stroke : discarded) QorDB::remove(stroke, false);
  return kept;
}
