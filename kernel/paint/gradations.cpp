/*
 * Keeps a job's gradations as numbered records and derives new ones from steps, other jobs or
 * existing gradations. New steps pass through StepsToGradation, which turns separation values into
 * colours, then degins, which limits the highlight, and end in GradationList::insert, which
 * returns the number of an equal record or appends one. degtodeg and degmerge limit the highlight
 * themselves and call insert directly. The list owns its records and their shapes, and several
 * records may point to one shape, so copying and freeing go by shape identity.
 */
#include <kernel/creator/shape_paths.h>
#include <kernel/paint/gradations.h>

#include <kernel/edit/transform.h>
#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/objectdb.h>
#include <syslib/debug.h>
#include <syslib/numbers.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <new>
#include <set>

// ---- Spread cache ----

GradationSpreadCache::GradationSpreadCache(int separation, int32_t key) : mKey(key) {
  Create(separation);
}

GradationSpreadCache::~GradationSpreadCache() {
  for (QorDB::Sequence*& s : mSlots) {
    QorDB::objrem(s);
    s = nullptr;
  }
}

// A negative separation selects the slot for all separations. Null means an index above that slot
// or a sequence not created yet.
QorDB::Sequence* GradationSpreadCache::Slot(int separation) const {
  const int index = separation < 0 ? kAllSlot : separation;
  return index <= kAllSlot ? mSlots[static_cast<std::size_t>(index)] : nullptr;
}

QorDB::Sequence* GradationSpreadCache::Create(int separation) {
  const int index = separation < 0 ? kAllSlot : separation;
  if (index > kAllSlot) return nullptr;
  QorDB::Sequence*& slot = mSlots[static_cast<std::size_t>(index)];
  // Created at first request; later calls return the same sequence, which the cache goes on
  // owning.
  if (!slot) slot = QorDB::mulnew(0);
  return slot;
}

// ---- Shape classification ----

namespace {

using Point = QorSys::TemplatePoint<int>;

bool NearPoints(const Point& a, const Point& b) {
  // Sum of both distances, not the diagonal: (0, 0) and (2, 2) are 4 apart and near, (0, 0) and
  // (3, 2) are not.
  return std::abs(static_cast<long>(a.v) - b.v) + std::abs(static_cast<long>(a.h) - b.h) < 5;
}

Point Middle(const Point& a, const Point& b) {
  // Added in 64 bits, as the sum of two large coordinates could overflow an int.
  return {GradationClamp((int64_t{a.v} + b.v) >> 1), GradationClamp((int64_t{a.h} + b.h) >> 1)};
}

bool EllipseTest(const QorDB::Object* path, GradationShape& shape) {
  int cv = 0, ch = 0, rv = 0, rh = 0;
  double m[4] = {};
  if (!pathIsEllips(path, &cv, &ch, &rv, &rh, &m[0], &m[1], &m[2], &m[3])) return false;
  // A rotated or skewed ellipse is turned down, since only the centre and the two radii are
  // recorded.
  if (m[0] != 1.0 || m[1] != 0.0 || m[2] != 0.0 || m[3] != 1.0) return false;
  shape.centre = {cv, ch};
  shape.radiusV = rv;
  shape.radiusH = rh;
  return true;
}

void SetEllipseKind(GradationShape& shape, const deghiltyp* highlight) {
  if (highlight && !(highlight->dv == 0 && highlight->dh == 0)) {
    shape.kind = kShapeEllipseHighlight;
    // The pointer is stored, not a copy, so the highlight must outlive the GradationShape.
    shape.highlight = highlight;
  } else {
    shape.kind = kShapeEllipse;
  }
}

}  // namespace

// Recognises a line drawn as a very thin closed box: five straight points of which two opposite
// short sides have nearly no length. The line runs between the middles of those sides. e1 and e2
// may be changed even when the result is false.
bool GradationLineTest(const QorDB::Object* path, Point& e1, Point& e2) {
  if (!path || !path->isPath()) return false;
  QorDB::scan walk;
  walk.scabeg(path, 0, -1);
  Point points[5];
  int count = 0;
  int v1, h1, v2, h2, v, h;
  int kind;
  bool curve = false;
  while ((kind = walk.scanex(v1, h1, v2, h2, v, h)) >= 0) {
    if (kind == QorDB::kScanCurve) curve = true;
    // Points past the fifth are counted but not stored; the count alone then rejects the path.
    if (count < 5) points[count] = {v, h};
    ++count;
  }
  walk.scaend();
  if (count != 5 || curve) return false;
  if (NearPoints(points[0], points[1])) {
    e1 = Middle(points[0], points[1]);
    e2 = Middle(points[2], points[3]);
    return NearPoints(points[2], points[3]);
  }
  // The short sides may instead be the second and the closing one, depending on the corner where
  // the path starts.
  if (NearPoints(points[0], points[3])) {
    e1 = Middle(points[1], points[2]);
    e2 = Middle(points[0], points[3]);
    return NearPoints(points[1], points[2]);
  }
  return false;
}

// Classifies a path directly, or a group by its members. A shape that matches nothing keeps the
// default kind.
GradationShape::GradationShape(const QorDB::Object* shape, const deghiltyp* highlight) {
  if (!shape) return;
  if (shape->isPath()) {
    if (GradationLineTest(shape, e1, e2)) {
      kind = kShapeLine;
    } else if (EllipseTest(shape, *this)) {
      SetEllipseKind(*this, highlight);
    }
    return;
  }
  const QorDB::List* group = shape->asList();
  if (!group) return;
  bool passed = false;
  bool failed = false;
  int members = 0;
  for (const QorDB::Object* m = group->getHeader(); m; m = m->getNext()) {
    ++members;
    // One member that is not a path rules out the whole group, even after a line was found.
    if (!m->isPath()) return;
    if (passed) {
      // A member after the one that passed makes the group fail.
      failed = true;
      continue;
    }
    Point a, b;
    if (GradationLineTest(m, a, b)) {
      passed = true;
      // Set before the group is known to pass, so the end points mean something only if the kind
      // is kShapeLine.
      e1 = a;
      e2 = b;
    }
  }
  if (passed && !failed) {
    kind = kShapeLine;
    return;
  }
  // An ellipse counts only as the sole member, whereas a line may follow members that are not
  // lines.
  if (members == 1 && EllipseTest(group->getHeader(), *this)) SetEllipseKind(*this, highlight);
}

// ---- The list ----

GradationList::~GradationList() { FreeAll(); }

void GradationList::FreeAll() {
  for (std::size_t i = 0; i < mRecords.size(); ++i) {
    degtyp* r = mRecords[i];
    if (r->shape) {
      QorDB::Object* shape = r->shape;
      // Later records sharing this shape lose their pointer first, or the shape would be freed
      // again when their turn comes.
      for (std::size_t j = i + 1; j < mRecords.size(); ++j) {
        if (mRecords[j]->shape == shape) mRecords[j]->shape = nullptr;
      }
      QorDB::objrem(shape);
    }
    QorDB::objrem(r->extobj);
    delete r->spread;
    delete r;
  }
  mRecords.clear();
}

GradationList::GradationList(const GradationList& other) { *this = other; }

GradationList& GradationList::operator=(const GradationList& other) {
  if (this == &other) return *this;
  FreeAll();
  // Maps each source shape to its one copy, so that records sharing a shape in the source share
  // the copy too.
  std::map<const QorDB::Object*, QorDB::Object*> shapes;
  mRecords.reserve(other.mRecords.size());
  for (const degtyp* from : other.mRecords) {
    auto r = std::make_unique<degtyp>(*from);
    // The record was copied whole, pointers included. The cached objects belong to the source and
    // would be freed twice if kept; the copy starts without them.
    r->extobj = nullptr;
    r->spread = nullptr;
    if (from->shape) {
      auto [it, fresh] = shapes.try_emplace(from->shape, nullptr);
      if (fresh) it->second = QorDB::objdup(from->shape);
      r->shape = it->second;
    }
    // The reserve above means that this cannot reallocate and throw after the record was released.
    mRecords.push_back(r.release());
  }
  return *this;
}

// Drops only what is derived from the gradations; records, shapes and numbers stay valid.
void GradationList::flushcache() {
  for (degtyp* r : mRecords) {
    QorDB::objrem(r->extobj);
    r->extobj = nullptr;
    delete r->spread;
    r->spread = nullptr;
  }
}

degtyp* GradationList::newdeg() {
  auto r = std::make_unique<degtyp>();
  // Added before the release, so a failing push_back still frees the record. The list owns it and
  // the caller only fills it in.
  mRecords.push_back(r.get());
  return r.release();
}

// Returns the index of an equal record or of a new one, -1 if memory runs out. A new record stores
// the shape pointer itself, whatever takeShape says; that flag only decides what happens to the
// shape when an equal record is found.
int GradationList::insert(QorDB::Object* shape, int count, const int* positions,
                          const int* midpoints, const uint16_t* colors, int takeShape,
                          const deghiltyp* highlight, int interpolation) {
  if (count > kGradationMaxSteps) {
    QorSys::debug("deginsert: degmax exceeded");
    count = kGradationMaxSteps;
  }
  count = std::max(count, 0);
  for (std::size_t i = 0; i < mRecords.size(); ++i) {
    const degtyp* r = mRecords[i];
    if (r->cnt != count) continue;
    bool same = true;
    for (int j = 0; j < count && same; ++j) {
      same = r->pos[j] == positions[j] && r->col[j] == colors[j] &&
             (j >= count - 1 || r->mid[j] == midpoints[j]);
    }
    if (!same || !QorDB::objequal(r->shape, shape)) continue;
    // Without a highlight given, a record matches whatever highlight it has.
    if (highlight && !(r->hil == *highlight)) continue;
    // The caller gave the shape away and must not use it after this. The record's own shape is
    // spared, as it is still needed.
    if (takeShape && shape != r->shape) QorDB::objrem(shape);
    return static_cast<int>(i);
  }
  degtyp* r = new (std::nothrow) degtyp();
  if (!r) return -1;
  try {
    mRecords.push_back(r);
  } catch (const std::bad_alloc&) {
    delete r;
    return -1;
  }
  r->shape = shape;
  r->cnt = static_cast<int16_t>(count);
  r->interp = static_cast<int16_t>(interpolation);
  r->shapekind = static_cast<uint8_t>(GradationShape(shape, highlight).kind);
  bool halfway = true;
  for (int j = 0; j < count; ++j) {
    r->pos[j] = positions[j];
    r->col[j] = colors[j];
    if (j < count - 1) {
      r->mid[j] = midpoints[j];
      if (midpoints[j] != GradationHalfway(positions[j], positions[j + 1])) halfway = false;
    }
  }
  // Kind 1 lets GradationValue interpolate straight from step to step; kind 2 makes it bend at the
  // midpoint.
  r->midkind = halfway ? 1 : 2;
  if (highlight) r->hil = *highlight;
  return static_cast<int>(mRecords.size() - 1);
}

// ---- Creation ----

deghiltyp LimitHighlight(const QorDB::Object* shape, const deghiltyp& highlight) {
  const QorSys::tn_rectangle<int> box = QorDB::objrec(shape);
  const double width = static_cast<double>(box.right) - box.left;
  // Allows 99% of half the width, so the highlight stays inside the outline. For a width of 200
  // the limit is 99, and an offset of dv 120, dh 160, length 200, shrinks to 59 and 79 in the same
  // direction.
  const double limit = 0.99 * width * 0.5;
  const double d = std::sqrt(static_cast<double>(highlight.dv) * highlight.dv +
                             static_cast<double>(highlight.dh) * highlight.dh);
  if (d <= limit || d == 0.0) return highlight;
  deghiltyp limited;
  limited.dh = QorSys::iround(highlight.dh * limit / d);
  limited.dv = QorSys::iround(highlight.dv * limit / d);
  return limited;
}

int degins(jobstr* job, QorDB::Object* shape, int count, const int* positions, const int* midpoints,
           const uint16_t* colors, int takeShape, const deghiltyp* highlight, int interpolation) {
  GradationList* list = GetGradationList(job);
  if (!list) return -1;
  deghiltyp limited;
  // Limited before the search, because records hold limited highlights and an unlimited one would
  // not match its equal.
  if (highlight) limited = LimitHighlight(shape, *highlight);
  return list->insert(shape, count, positions, midpoints, colors, takeShape,
                      highlight ? &limited : nullptr, interpolation);
}

namespace {

// Turns separation values into colours and puts the steps into list order, reversing them when
// sameOrder is 0. Returns -1 without a job or steps; the shape is then left to the caller.
int StepsToGradation(jobstr* job, QorDB::Object* shape, int count, const int* positions,
                     const int* midpoints, const uint8_t (*values)[64], uint16_t sameOrder,
                     const deghiltyp* highlight, int interpolation, int takeShape) {
  count = std::clamp(count, 0, kGradationMaxSteps);
  if (!job || count == 0) return -1;
  uint8_t first[64];
  std::copy(values[0], values[0] + 64, first);
  const uint16_t firstColor = colnew(job, first, true);
  const uint8_t* mask = colsep(job, firstColor);
  bool notPainted[64];
  // The first step decides which separations the gradation paints; 255 there switches the
  // separation off in all steps.
  for (int s = 0; s < 64; ++s) notPainted[s] = mask[s] == 255;
  int pos[kGradationMaxSteps] = {};
  int mid[kGradationMaxSteps] = {};
  uint16_t col[kGradationMaxSteps] = {};
  for (int i = 0; i < count; ++i) {
    uint8_t step[64];
    for (int s = 0; s < 64; ++s) {
      const uint8_t v = values[i][s];
      // In a painted separation 254 and 255 become 0. First step 30 and second step 255 thus gives
      // 30 to 0, while a first step of 255 turns a second of 80 into 255.
      step[s] = notPainted[s] ? 255 : (v == 255 || v == 254 ? 0 : v);
    }
    // Found or added: equal steps must give equal colours, or equal
    // gradations would never meet.
    const uint16_t color = colnew(job, step, true);
    const int at = sameOrder ? i : count - 1 - i;
    col[at] = color;
    pos[at] = positions[i];
    if (i < count - 1) {
      if (sameOrder) {
        mid[i] = midpoints[i];
      } else {
        // Reversing also moves the offset to the other end of the segment: positions 400 and 100
        // with midpoint -100, at 300, become 100 and 400 with midpoint 200.
        mid[count - 2 - i] =
            GradationClamp(int64_t{midpoints[i]} + positions[i] - positions[i + 1]);
      }
    }
  }
  return degins(job, shape, count, pos, mid, col, takeShape, highlight, interpolation);
}

}  // namespace

int degnew(jobstr* job, QorDB::Object* shape, int count, const int* positions, const int* midpoints,
           const uint8_t (*values)[64], uint16_t sameOrder, const deghiltyp* highlight,
           int interpolation) {
  // The final 0 leaves the shape alive when an equal gradation exists; the caller has to find out
  // whether the list uses it, as degrea does.
  return StepsToGradation(job, shape, count, positions, midpoints, values, sameOrder, highlight,
                          interpolation, 0);
}

int psdegnew(jobstr* job, QorDB::Object* shape, int count, const int* positions,
             const int* midpoints, const uint8_t (*values)[64], uint16_t sameOrder,
             const deghiltyp* highlight, int interpolation) {
  // The final 1 gives the shape away: it is freed if an equal gradation exists.
  return StepsToGradation(job, shape, count, positions, midpoints, values, sameOrder, highlight,
                          interpolation, 1);
}

// ---- Tests ----

bool degiscircular(const degtyp* r) {
  return r && (r->shapekind == kShapeEllipse || r->shapekind == kShapeEllipseHighlight);
}

bool degislinear(const degtyp* r) { return r && r->shapekind == kShapeLine; }

bool degishorizontal(const degtyp* r) {
  if (!r) return false;
  const auto box = QorDB::objrec(r->shape);
  // Judged by width alone: a box at most 5 wide passes, whatever its height.
  return int64_t{box.right} - box.left <= 5;
}

bool degisvertical(const degtyp* r) {
  if (!r) return false;
  const auto box = QorDB::objrec(r->shape);
  // The counterpart by height: at most 5 from top to bottom.
  return int64_t{box.bottom} - box.top <= 5;
}

bool degisalltra(const jobstr* job, uint16_t paint) {
  if (!job) return false;
  const paityp* p = paipoi(job, paint);
  const degtyp* g = paidegpoi(job, p);
  if (!g) return false;
  for (int i = 0; i < g->cnt; ++i) {
    const uint16_t* values = colsep16(job, g->col[i]);
    for (int j = 0; j < 64; ++j) {
      const int slot = sepsoruse(job, j, false);
      // 0xFF00 is 255 in the high byte, the mark for not painted. One other value in a used
      // separation of any step settles the answer.
      if (slot >= 0 && slot < 64 && values[slot] != 0xFF00) return false;
    }
  }
  return true;
}

// ---- Derivations ----

int degtodeg(jobstr* destination, const jobstr* source, const paityp* paint,
             const int* separationMap) {
  const degtyp* g = paidegpoi(source, paint);
  GradationList* list = GetGradationList(destination);
  if (!g || !list) return -1;
  // The jobs may differ in their rulv and rulh, and the copied shape is moved by the difference.
  const int dv = rulv(destination) - rulv(source);
  const int dh = rulh(destination) - rulh(source);
  QorDB::Object* shape = nullptr;
  if (g->shape) {
    if (dv != 0 || dh != 0) {
      shape = grolintra(destination, g->shape, 0, 0, dv, dh, 1.0, 0.0, 0.0, 1.0, true, false);
    } else {
      shape = QorDB::objdup(g->shape);
    }
  }
  int noMap[64];
  // Filled with -1 to stand in when the caller gives no separation map.
  std::fill(noMap, noMap + 64, -1);
  uint16_t colors[kGradationMaxSteps] = {};
  for (int i = 0; i < g->cnt; ++i) {
    colors[i] = coltocol(destination, source, g->col[i], separationMap ? separationMap : noMap);
  }
  const deghiltyp limited = LimitHighlight(shape, g->hil);
  // The shape is a fresh copy that nothing else holds, so insert may free it if the destination
  // has an equal gradation.
  return list->insert(shape, g->cnt, g->pos, g->mid, colors, 1, &limited, g->interp);
}

int degmerge(jobstr* job, const paityp* a, const paityp* b) {
  const degtyp* ga = paidegpoi(job, a);
  const degtyp* gb = paidegpoi(job, b);
  GradationList* list = GetGradationList(job);
  if (!ga || !gb || !list) return -1;
  uint16_t colors[kGradationMaxSteps] = {};
  for (int i = 0; i < ga->cnt; ++i) {
    const uint8_t* va = colsep(job, ga->col[i]);
    // The second gradation should have as many steps; its last step stands
    // in for missing ones rather than reading beyond its steps.
    const int j = std::min(i, std::max(gb->cnt - 1, 0));
    const uint8_t* vb = colsep(job, gb->col[j]);
    uint8_t values[64];
    // The second gradation wins wherever it paints, even with 0: 40 and 255 give 40, 40 and 0 give
    // 0.
    for (int s = 0; s < 64; ++s) values[s] = vb[s] != 255 ? vb[s] : va[s];
    colors[i] = colnew(job, values, true);
  }
  const deghiltyp limited = LimitHighlight(ga->shape, ga->hil);
  // The new record shares the shape of the first gradation, along with its positions and
  // midpoints, so insert must not free it on a match.
  return list->insert(ga->shape, ga->cnt, ga->pos, ga->mid, colors, 0, &limited, ga->interp);
}

// Derives a gradation in which separations that are 0 in all steps are no longer painted. A
// separation with 0 and 60 stays as it is; one with 0 and 0 becomes 255 and 255.
int degsprout(jobstr* job, const degtyp* g) {
  if (!g || !job) return -1;
  bool allZero[64];
  std::fill(allZero, allZero + 64, true);
  for (int i = 0; i < g->cnt; ++i) {
    const uint8_t* v = colsep(job, g->col[i]);
    for (int s = 0; s < 64; ++s) {
      if (v[s] != 0) allZero[s] = false;
    }
  }
  uint16_t colors[kGradationMaxSteps] = {};
  for (int i = 0; i < g->cnt; ++i) {
    const uint8_t* v = colsep(job, g->col[i]);
    uint8_t values[64];
    for (int s = 0; s < 64; ++s) values[s] = allZero[s] ? 255 : v[s];
    colors[i] = colnew(job, values, true);
  }
  // Passing pointers into `g` is fine while the list grows, because it holds pointers to records
  // and does not move the records themselves.
  return degins(job, g->shape, g->cnt, g->pos, g->mid, colors, 0, &g->hil, g->interp);
}
