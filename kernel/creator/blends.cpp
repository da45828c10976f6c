/*
 * Finds runs of objects that step gradually in position and colour, and flattens each run as one
 * blend. BlendIterator does the whole search in its constructor: Detect walks the objects, extends
 * the candidates in a cyclic queue through PaintMatch and PositionMatch, and Flush moves those
 * that pass IsValid to mBlends. Several blends may be interleaved, their steps taking turns, so
 * the queue's order matters. Temporary marks on the objects keep the scan from visiting one twice.
 * flattenBlends then selects the steps of one blend after another and calls flatten; a separate
 * helper looks up localized blend mode names.
 */
#include <kernel/creator/blends.h>

#include <kernel/geometry/flatten_picture.h>

#include <kernel/edit/selection.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/softmask_visitors.h>
#include <kernel/job/undo.h>
#include <kernel/paint/gradations.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include <appcore/localization.h>
#include <objectdb/objectdb.h>
#include <syslib/numbers.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace {

using BlendRect = QorSys::tn_rectangle<int>;

constexpr uint32_t kBlendMark = QorDB::kPropTempMark;
// Largest difference allowed in a single separation slot, inclusive: 100 against 108 is close, 100
// against 109 is not.
constexpr int kBlendColourTolerance = 8;
constexpr int kBlendMinSteps = 5;

bool BlendPaintTransparent(const paityp& p) {
  return p.blendmode != Normal || p.maskref != kNoSoftMask || p.opa != kOpaque;
}

bool BlendIsLayer(const QorDB::Object* o) { return o->hasProperties(QorDB::kPropLayer, true); }

// The used separation slots of the job.
std::vector<int> BlendUsedSlots(const jobstr* job) {
  std::vector<int> slots;
  for (int i = 0; i < 64; ++i) {
    const int slot = sepsoruse(job, i, false);
    if (slot >= 0 && slot < 64) slots.push_back(slot);
  }
  return slots;
}

bool BlendColoursClose(const jobstr* job, uint16_t a, uint16_t b, const std::vector<int>& slots) {
  const uint8_t* ca = colsep(job, a);
  const uint8_t* cb = colsep(job, b);
  if (!ca || !cb) return false;
  for (const int s : slots) {
    if (std::abs(int{ca[s]} - int{cb[s]}) > kBlendColourTolerance) return false;
  }
  return true;
}

// Start and end colours of a vignette or two-step gradation.
bool BlendEnds(const jobstr* job, const paityp& p, uint16_t& start, uint16_t& end) {
  // Linear and circular paints carry both ends themselves. Other kinds need a gradation record
  // with exactly two colours; one with three is refused, as two ends would not describe it.
  if (p.fla == kPaintLinear || p.fla == kPaintCircular) {
    start = p.col;
    end = p.ref;
    return true;
  }
  const degtyp* record = paidegpoi(job, &p);
  if (!record || record->cnt != 2) return false;
  start = record->col[0];
  end = record->col[1];
  return true;
}

bool BlendIsRamp(paiflag kind) {
  return kind == kPaintLinear || kind == kPaintCircular || kind == kPaintGradation;
}

// Starts from the first step's own box, because joining it to the zero rectangle would stretch the
// result to the origin. No steps give the zero rectangle, which is why BlendsOverlap tests for
// empty blends first.
BlendRect BlendBox(const std::vector<QorDB::Object*>& steps) {
  BlendRect u{0, 0, 0, 0};
  bool first = true;
  for (const QorDB::Object* s : steps) {
    const BlendRect r = s->getBoundingBox();
    if (first) {
      u = r;
      first = false;
    } else {
      u = {std::min(u.top, r.top), std::min(u.left, r.left), std::max(u.bottom, r.bottom),
           std::max(u.right, r.right)};
    }
  }
  return u;
}

bool BlendsOverlap(const Blend& a, const Blend& b) {
  if (a.GetSteps().empty() || b.GetSteps().empty()) return false;
  const BlendRect ra = BlendBox(a.GetSteps());
  const BlendRect rb = BlendBox(b.GetSteps());
  return ra.top <= rb.bottom && rb.top <= ra.bottom && ra.left <= rb.right && rb.left <= ra.right;
}

// Compares the first step of each blend and requires the same used slots to be at 255: 255 against
// 254 fails, 0 against 254 passes. An empty blend fits anything, which lets Flush begin with an
// empty merged one.
bool BlendsCompatible(const jobstr* job, const Blend& a, const Blend& b) {
  if (a.GetSteps().empty() || b.GetSteps().empty()) return true;
  const paityp* pa = paipoi(job, a.GetSteps().front()->getPaint());
  const paityp* pb = paipoi(job, b.GetSteps().front()->getPaint());
  if (!pa || !pb) return false;
  const uint8_t* ca = colsep(job, pa->col);
  const uint8_t* cb = colsep(job, pb->col);
  if (!ca || !cb) return false;
  for (const int s : BlendUsedSlots(job)) {
    if ((ca[s] == 255) != (cb[s] == 255)) return false;
  }
  return true;
}

}  // namespace

// ---- Blend -------------------------------------------------------------------

Blend::~Blend() = default;

void Blend::SelectOnly() const {
  DeselectAll(mJob);
  Select();
}

void Blend::DeselectAllAndSteps() const {
  DeselectAll(mJob);
  Deselect();
}

void Blend::Select() const {
  for (QorDB::Object* s : mSteps) QorDB::select(s, true);
}

void Blend::Deselect() const {
  for (QorDB::Object* s : mSteps) QorDB::deselect(s);
}

void Blend::SetHidden(bool on) const {
  for (QorDB::Object* s : mSteps) QorDB::SetFlag(s, QorDB::kPropHidden, 0, on);
}

// ---- The queue ---------------------------------------------------------------

namespace TivaneLib {

CyclicQueue::~CyclicQueue() = default;

// Writes behind the newest entry, wrapping round: with capacity 10, head 8 and 5 entries, the slot
// is 13 % 10 = 3. A full queue overwrites its oldest entry and returns it, and the caller then has
// to delete it.
Blend* CyclicQueue::Push(Blend* blend) {
  if (mEntries.empty()) mEntries.assign(static_cast<size_t>(mCapacity), nullptr);
  if (mCount < mCapacity) {
    mEntries[static_cast<size_t>((mHead + mCount) % mCapacity)] = blend;
    ++mCount;
    return nullptr;
  }
  Blend* replaced = mEntries[static_cast<size_t>(mHead)];
  mEntries[static_cast<size_t>(mHead)] = blend;
  mHead = (mHead + 1) % mCapacity;
  return replaced;
}

// Ownership passes to the caller. The queue's destructor does not delete entries, so they have to
// be popped before it goes.
Blend* CyclicQueue::Pop() {
  if (mCount == 0) return nullptr;
  Blend* oldest = mEntries[static_cast<size_t>(mHead)];
  mEntries[static_cast<size_t>(mHead)] = nullptr;
  mHead = (mHead + 1) % mCapacity;
  --mCount;
  return oldest;
}

Blend* CyclicQueue::At(int i) const {
  if (i < 0 || i >= mCount) return nullptr;
  return mEntries[static_cast<size_t>((mHead + i) % mCapacity)];
}

}  // namespace TivaneLib

// ---- Detection ---------------------------------------------------------------

bool BlendIterator::PaintMatch(const jobstr* job, const Blend& blend, const QorDB::Object* o) {
  // An empty blend accepts any object. Otherwise the last step is the reference, not the first, so
  // colour can drift along a run: 100, 108, 116 passes although its ends differ by 16.
  if (blend.GetSteps().empty()) return true;
  const QorDB::Object* last = blend.GetSteps().back();
  const paityp* p = paipoi(job, last->getPaint());
  const paityp* q = paipoi(job, o->getPaint());
  if (!p || !q) return false;
  if (p->blendmode != q->blendmode || p->maskref != q->maskref || p->opa != q->opa) return false;

  // Climbs both parent chains in step. A layer reached on one side alone means different nesting
  // depths and no match; below the layers, each pair of parents must have equal transparency.
  const QorDB::Object* pl = last->getParent();
  const QorDB::Object* po = o->getParent();
  while (pl && po) {
    const bool layerL = BlendIsLayer(pl);
    const bool layerO = BlendIsLayer(po);
    if (layerL && layerO) break;
    if (layerL != layerO) return false;
    if (!TivaneLib::PaintsHaveEqualTransparency(job, pl->getPaint(), po->getPaint())) return false;
    pl = pl->getParent();
    po = po->getParent();
  }
  // Transparent steps must also share the same direct parent, and that parent or a common ancestor
  // below the layer must have the knockout flag.
  if (BlendPaintTransparent(*p)) {
    pl = last->getParent();
    po = o->getParent();
    for (;;) {
      if (!pl || !po || pl != po || BlendIsLayer(pl)) return false;
      const paityp* common = paipoi(job, pl->getPaint());
      if (common && (common->extfla & kPaintKnockout)) break;
      pl = pl->getParent();
      po = po->getParent();
    }
  }

  const std::vector<int> slots = BlendUsedSlots(job);
  if (p->fla == kPaintFlat && q->fla == kPaintFlat) return BlendColoursClose(job, p->col, q->col, slots);
  if (BlendIsRamp(p->fla) && BlendIsRamp(q->fla)) {
    uint16_t ps = 0, pe = 0, qs = 0, qe = 0;
    if (!BlendEnds(job, *p, ps, pe) || !BlendEnds(job, *q, qs, qe)) return false;
    return BlendColoursClose(job, ps, qs, slots) && BlendColoursClose(job, pe, qe, slots);
  }
  return false;
}

// The candidate must touch the last step, within one unit. From the third step on, it must also
// lie near the place reached by repeating the last move: tops at 0 and 10 predict 20.
bool BlendIterator::PositionMatch(const Blend& blend, const QorDB::Object* o) {
  const std::vector<QorDB::Object*>& steps = blend.GetSteps();
  if (steps.empty()) return true;
  const BlendRect r0 = steps.back()->getBoundingBox();
  const BlendRect r1 = steps.size() > 1 ? steps[steps.size() - 2]->getBoundingBox() : r0;
  BlendRect box = o->getBoundingBox();
  // The candidate grown by one unit on each side, in 64 bits.
  const int64_t cTop = int64_t{box.top} - 1;
  const int64_t cLeft = int64_t{box.left} - 1;
  const int64_t cBottom = int64_t{box.bottom} + 1;
  const int64_t cRight = int64_t{box.right} + 1;
  if (cTop > r0.bottom || cBottom < r0.top || cLeft > r0.right || cRight < r0.left) return false;
  if (steps.size() == 1) return true;

  const double dv = (static_cast<double>(r0.top) + r0.bottom - r1.top - r1.bottom) / 2.0;
  const double dh = (static_cast<double>(r0.left) + r0.right - r1.left - r1.right) / 2.0;
  // 0 is a mainly vertical move, 1 mainly horizontal, 2 diagonal or none. The bounds are about the
  // tangents of 60 and 30 degrees. A dh of zero is handled apart to avoid dividing by it.
  int direction = 2;
  if (dh == 0) {
    direction = dv == 0 ? 2 : 0;
  } else {
    const double x = std::fabs(dv) / std::fabs(dh);
    direction = x > 1.732 ? 0 : (x < 0.578 ? 1 : 2);
  }
  const int64_t height = int64_t{r1.bottom} - r1.top;
  const int64_t width = int64_t{r1.right} - r1.left;
  // Spacing may vary more along the move than across it. For steps 100 by 100 moving vertically,
  // top and bottom may be off by 75 units, left and right by 15.
  const int64_t t = width * (direction == 1 ? 75 : 15) / 100;
  const int64_t u = height * (direction == 0 ? 75 : 15) / 100;
  // The predicted rectangle 2 R0 - R1, in 64 bits.
  const int64_t pTop = 2 * int64_t{r0.top} - r1.top;
  const int64_t pBottom = 2 * int64_t{r0.bottom} - r1.bottom;
  const int64_t pLeft = 2 * int64_t{r0.left} - r1.left;
  const int64_t pRight = 2 * int64_t{r0.right} - r1.right;
  return std::abs(cTop - pTop) <= u && std::abs(cBottom - pBottom) <= u &&
         std::abs(cLeft - pLeft) <= t && std::abs(cRight - pRight) <= t;
}

// Besides the minimum length, something has to change: a run of flat paints with equal colours in
// the used slots is just repeated copies. One paint that is not flat is enough to pass.
bool BlendIterator::IsValid(const jobstr* job, const Blend& blend) {
  const std::vector<QorDB::Object*>& steps = blend.GetSteps();
  if (steps.size() < static_cast<size_t>(kBlendMinSteps)) return false;
  const paityp* first = paipoi(job, steps.front()->getPaint());
  if (!first) return false;
  const uint8_t* firstColour = colsep(job, first->col);
  const std::vector<int> slots = BlendUsedSlots(job);
  for (const QorDB::Object* s : steps) {
    const paityp* p = paipoi(job, s->getPaint());
    if (!p) continue;
    if (p->fla != kPaintFlat) return true;
    const uint8_t* c = colsep(job, p->col);
    if (!c || !firstColour) continue;
    for (const int slot : slots) {
      if (c[slot] != firstColour[slot]) return true;
    }
  }
  return false;
}

BlendIterator::BlendIterator(jobstr* job) : mJob(job) {
  if (job && jobGetSpahan(job)) Detect();
}

BlendIterator::~BlendIterator() {
  for (Blend* b : mBlends) delete b;
}

// The iterator keeps ownership and deletes the blends in its destructor, so the returned pointer
// must not outlive it.
Blend* BlendIterator::Next() {
  if (mCursor >= mBlends.size()) return nullptr;
  return mBlends[mCursor++];
}

// Empties the queue on both paths. Candidates that do not overlap become separate blends if valid.
// If two of them overlap, they are joined, oldest first, into a single blend, and one invalid or
// incompatible member discards the lot; the loop still runs on so that the rest are deleted.
void BlendIterator::Flush(TivaneLib::CyclicQueue& queue) {
  bool overlap = false;
  for (int i = 0; i < queue.Count() && !overlap; ++i) {
    for (int j = i + 1; j < queue.Count() && !overlap; ++j) {
      overlap = BlendsOverlap(*queue.At(i), *queue.At(j));
    }
  }
  if (!overlap) {
    while (Blend* b = queue.Pop()) {
      if (IsValid(mJob, *b)) {
        mBlends.push_back(b);
      } else {
        delete b;
      }
    }
    return;
  }
  Blend* merged = new Blend(mJob);
  bool spoiled = false;
  while (Blend* b = queue.Pop()) {
    if (!IsValid(mJob, *b) || !BlendsCompatible(mJob, *merged, *b)) {
      spoiled = true;
    } else {
      for (QorDB::Object* s : b->GetSteps()) merged->AddStep(s);
    }
    delete b;
  }
  if (!spoiled && IsValid(mJob, *merged)) {
    mBlends.push_back(merged);
  } else {
    delete merged;
  }
}

void BlendIterator::Detect() {
  QorDB::SpatialTree* tree = jobGetSpahan(mJob);
  {
    // Marks left from before would make the scan below pass over their objects.
    QorDB::ListScan clear(tree, 0x80000008, 0x00120000, 0, 0x08820000, 0);
    while (QorDB::Object* o = clear.nexgro()) QorDB::flacle(o, kBlendMark);
  }
  TivaneLib::CyclicQueue queue(10);
  // Whatever way detection ends, the queue's candidates go and the marks
  // are cleared.
  struct BlendDetectCleanup {
    jobstr* job;
    TivaneLib::CyclicQueue& queue;
    ~BlendDetectCleanup() {
      while (Blend* b = queue.Pop()) delete b;
      VisitorResetTempFlags reset(job, 0x20000, 0, 0x8820000, 0);
      QorDB::AcceptVisitor(reset, jobGetSpahan(job));
    }
  } cleanup{mJob, queue};

  // Number of interleaved candidates in the current chain, 0 while none has been recognised; turn
  // is the index of the one that should receive the next object.
  int chain = 0;
  int turn = 0;
  const auto pushNew = [&](QorDB::Object* o) {
    Blend* b = new Blend(mJob);
    b->AddStep(o);
    delete queue.Push(b);
  };
  // Looks for the oldest candidate that the object continues and drops those before it. With A, B
  // and C queued and an object continuing B, A goes, chain becomes 2 and turn 1, so C is expected
  // next and then B again.
  const auto startChain = [&](QorDB::Object* o) {
    for (int j = 0; j < queue.Count(); ++j) {
      Blend* candidate = queue.At(j);
      if (PaintMatch(mJob, *candidate, o) && PositionMatch(*candidate, o)) {
        candidate->AddStep(o);
        for (int k = 0; k < j; ++k) delete queue.Pop();
        chain = queue.Count();
        turn = 1 % chain;
        return;
      }
    }
    pushNew(o);
  };

  QorDB::ListScan scan(tree, 0x80000008, 0x10120000, 0, 0x08820000, 0);
  QorDB::Object* o = scan.nexgro();
  while (o) {
    QorDB::flaset(o, kBlendMark);
    QorDB::Object* following = o->getNext();
    // Objects skipped here neither extend nor break a chain.
    if (!paiisalltra(mJob, o->getPaint(), true)) {
      if (chain == 0) {
        startChain(o);
      } else {
        Blend* candidate = queue.At(turn);
        if (candidate && PaintMatch(mJob, *candidate, o) && PositionMatch(*candidate, o)) {
          candidate->AddStep(o);
          turn = (turn + 1) % chain;
        } else if (queue.Count() == 1 && queue.At(0)->GetSteps().size() < 4) {
          // A short single chain may have paired the first steps of two interleaved blends. If A1
          // and B1 were joined and A2 does not fit, they are split into single candidates; A2 can
          // then continue A1, giving a chain of 2 that expects B2 next.
          Blend* apart = queue.Pop();
          for (QorDB::Object* s : apart->GetSteps()) pushNew(s);
          delete apart;
          chain = 0;
          startChain(o);
        } else {
          // The chain has ended. The object that broke it is queued as the possible first step of
          // the next one.
          Flush(queue);
          pushNew(o);
          chain = 0;
        }
      }
    }
    // The next sibling, else the scan's next object (marked objects are
    // passed over by the scan).
    while (following && (!following->hasProperties(0x80000008, true) ||
                         following->hasProperties(0x10120000, true))) {
      following = following->getNext();
    }
    o = following ? following : scan.nexgro();
  }
  // With chain at 0 the queue holds only single-step candidates, too short to be valid, and
  // cleanup deletes them.
  if (chain != 0) Flush(queue);
}

// ---- Flattening and names ----------------------------------------------------

bool flattenBlends(jobstr* job, double resolution, int mode) {
  // Returns false without a history entry when there is no job or no blend was found.
  if (!job) return false;
  TivaneLib::ProcessingMode scope(job, GetActionString("FLATTEN BLENDS"), 5, true);
  BlendIterator blends(job);
  if (blends.Count() == 0) return false;
  while (Blend* blend = blends.Next()) {
    const int paint = blend->GetSteps().front()->getPaint();
    // The call to flatten names no objects, so the selection has to hold just this blend's steps
    // beforehand.
    blend->SelectOnly();
    flatten(job, mode, resolution, 0, 1, 0, 0, false, paint, true);
  }
  DeselectAll(job);
  AddActionToHistoryList(job, 5);
  return true;
}

std::string GetBlendModeString(BlendMode mode) {
  static constexpr const char* kBlendModeNames[] = {
      "Normal",    "Multiply",   "Screen",    "Overlay",    "SoftLight", "HardLight",
      "ColorDodge", "ColorBurn", "Darken",    "Lighten",    "Difference", "Exclusion",
      "Hue",       "Saturation", "Color",     "Luminosity"};
  // The value indexes the table directly, so the table must keep the order of BlendMode and the
  // bound its length. SoftLight gives the key BLENDMODE/SOFTLIGHT; a value out of range gives an
  // empty string without a lookup.
  const int index = static_cast<int>(mode);
  if (index < 0 || index >= 16) return std::string();
  std::string key = "BLENDMODE/";
  for (const char* c = kBlendModeNames[index]; *c; ++c) {
    key.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*c))));
  }
  return TivaneCore::GetLocalizedUTF8String(key.c_str(), "");
}
