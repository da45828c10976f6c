// The scan-line fill helpers: numbering, the segment source over the
// filler's queues and the object stack.

#include <kernel/edit/fill_segments.h>

#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>

#include <appcore/filler.h>
#include <genlib/message.h>

#include <kernel/edit/text_outlines.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/spatial_query.h>
#include <objectdb/text.h>

#include <algorithm>
#include <cstdint>
#include <vector>

int filtop = -10000001;
int filbot = 10000001;
int fillef = -10000001;
int filrig = 10000001;
int fildegstep = 24;
QorDB::queryspa* fildegqp = nullptr;
QorDB::queryspa* filpatqp = nullptr;
QorDB::queryspa* filtexqp = nullptr;

int fillGetNumberOfStepsForGradation() { return fildegstep; }

uint16_t FillObjectPaint(const QorDB::Object* object) {
  const QorDB::List* parent = object->getParent();
  if (parent && parent->hasProperties(QorDB::kPropCompound, true)) return parent->getPaint();
  return object->getPaint();
}

namespace {

// Members of these kinds are walked with the running number: layer-like
// lists, groups and text-on-path groups.
constexpr uint32_t kWalkedKinds = 0x64400000;
// A text on a path: its paths take no part in a fill.
constexpr uint32_t kTextPathKinds = 0x4400000;

struct Numbering {
  jobstr* job;
  QorSys::tn_rectangle<int> area;
  uint32_t mask, target, layerMask, layerTarget;
};

bool Meets(const QorSys::tn_rectangle<int>& b, const QorSys::tn_rectangle<int>& r) {
  return b.bottom >= r.top && b.top <= r.bottom && b.right >= r.left && b.left <= r.right;
}

bool InTextPath(const QorDB::Object* object) {
  const QorDB::List* parent = object->getParent();
  return parent && parent->hasProperties(kTextPathKinds, true);
}

int NumberList(const Numbering& how, const QorDB::List* list, int n) {
  for (QorDB::Object* member = list->getHeader(); member; member = member->getNext()) {
    const uint32_t flags = member->getProperties();
    const QorSys::tn_rectangle<int> box = member->getBoundingBox();
    if (flags & QorDB::kPropLayer) {
      if ((flags & how.layerMask) == how.layerTarget) {
        n = NumberList(how, member->asList(), n);
      } else {
        NumberList(how, member->asList(), 0);
      }
    } else if (n != 0 && (flags & how.mask) == how.target && member->hasBoundingBox() &&
               Meets(box, how.area)) {
      if ((flags & kWalkedKinds) && member->isList()) {
        n = NumberList(how, member->asList(), n);
      } else if ((flags & QorDB::kPropCompound) && member->isList()) {
        paiuseset(how.job, member->getPaint(), box);
        const bool off = InTextPath(member);
        for (QorDB::Object* path = member->asList()->getHeader(); path; path = path->getNext()) {
          const bool fails = (path->getProperties() & how.mask) != how.target;
          QorDB::patseqset(path, off || fails ? 0 : n);
        }
        ++n;
      } else if (member->isPath()) {
        paiuseset(how.job, member->getPaint(), box);
        QorDB::patseqset(member, InTextPath(member) ? 0 : n);
        ++n;
      }
    } else if (member->isList()) {
      NumberList(how, member->asList(), 0);
    } else if (member->isPath()) {
      QorDB::patseqset(member, 0);
    }
  }
  return n;
}

// The fill rectangle an edge source clips to.
struct FillClip {
  int top, bottom, left, right;
};

FillClip GlobalClip() { return {filtop, filbot, fillef, filrig}; }

// An edge with its horizontal ends kept within [left, right]: the parts
// beside the rectangle run along its sides, so the order of crossings
// within it and the parity left of it stay as they were.
void AddClipped(std::vector<filsegtyp>& out, filsegtyp e, int left, int right) {
  if (e.v1 == e.v2) return;  // crosses no line
  const int64_t lo = std::min(e.h1, e.h2);
  const int64_t hi = std::max(e.h1, e.h2);
  if (lo >= left && hi <= right) {
    out.push_back(e);
    return;
  }
  // Split where the edge crosses each side.
  // At most the two ends and one split per side: held on the stack, as
  // every band edge past the rectangle comes here.
  std::pair<double, double> points[4];
  std::size_t count = 0;
  points[count++] = {e.v1, e.h1};
  auto split = [&](int side) {
    if ((e.h1 < side) != (e.h2 < side) && e.h1 != side && e.h2 != side) {
      const double t = (static_cast<double>(side) - e.h1) / (static_cast<double>(e.h2) - e.h1);
      points[count++] = {e.v1 + t * (static_cast<double>(e.v2) - e.v1), side};
    }
  };
  split(left);
  split(right);
  points[count++] = {e.v2, e.h2};
  // The splits in the edge's direction (the second moves first only when
  // strictly before).
  const bool down = e.v2 > e.v1;
  if (count == 4 &&
      (down ? points[2].first < points[1].first : points[2].first > points[1].first)) {
    std::swap(points[1], points[2]);
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    filsegtyp piece = e;
    piece.v1 = static_cast<int32_t>(points[i].first + (points[i].first < 0 ? -0.5 : 0.5));
    piece.v2 = static_cast<int32_t>(points[i + 1].first + (points[i + 1].first < 0 ? -0.5 : 0.5));
    piece.h1 = static_cast<int32_t>(std::clamp<double>(points[i].second, left, right));
    piece.h2 = static_cast<int32_t>(std::clamp<double>(points[i + 1].second, left, right));
    if (piece.v1 != piece.v2) out.push_back(piece);
  }
}

// The flattened edges of one path, each subpath closed, with the sequence
// number and object given.
void AddPathEdges(const FillClip& clip, const QorDB::Object* path, int sequence,
                  const void* object, std::vector<filsegtyp>& out) {
  QorDB::scan walk;
  if (walk.scabeg(path) < 0) return;
  const int left = clip.left == -10000001 ? clip.left : clip.left - 1;
  const int right = clip.right == 10000001 ? clip.right : clip.right + 1;
  int v = 0;
  int h = 0;
  int lastV = 0;
  int lastH = 0;
  bool have = false;
  for (int step = walk.scanex(v, h); step >= 0; step = walk.scanex(v, h)) {
    if (step != QorDB::kScanMove && have &&
        !((lastV < clip.top && v < clip.top) || (lastV > clip.bottom && v > clip.bottom))) {
      filsegtyp e;
      e.v1 = lastV;
      e.h1 = lastH;
      e.v2 = v;
      e.h2 = h;
      e.sequence = sequence;
      e.object = object;
      AddClipped(out, e, left, right);
    }
    lastV = v;
    lastH = h;
    have = true;
  }
  walk.scaend();
}

void AddObjectEdges(const FillClip& clip, const QorDB::Object* object, int sequence,
                    const void* owner, std::vector<filsegtyp>& out) {
  if (object->isPath()) {
    AddPathEdges(clip, object, sequence, owner, out);
  } else if (const QorDB::List* list = object->asList()) {
    for (const QorDB::Object* m = list->getHeader(); m; m = m->getNext()) {
      AddObjectEdges(clip, m, sequence, owner, out);
    }
  }
}

// The segment source's position: the edges of the object being handed over.
struct SegmentState {
  const envstr* environment = nullptr;
  std::vector<filsegtyp> edges;
  std::size_t next = 0;
  int kind = kFillQueueGradation;
};

SegmentState& FillSegmentsState() {
  static SegmentState state;
  return state;
}

int QueueTop(QorDB::queryspa* queue) {
  QorDB::Object* object = queue ? queue->current() : nullptr;
  return object ? object->getBoundingBox().top : kFillQueuesEmpty;
}

// Takes the next object of a queue; a queue that runs out becomes null.
QorDB::Object* TakeFrom(QorDB::queryspa*& queue) {
  QorDB::Object* object = queue->quenex();
  if (!queue->current()) queue = nullptr;
  return object;
}

// Whether a path or text of the path or text queue takes part in the fill
// on `separation`; loads its edges into the state when it does.
bool LoadObject(const FillClip& clip, const jobstr* job, int separation, int kind,
                QorDB::Object* object, std::vector<filsegtyp>& edges) {
  edges.clear();
  const QorSys::tn_rectangle<int> box = object->getBoundingBox();
  if (kind == kFillQueueGradation) {
    if (box.bottom < clip.top || box.left > clip.right || box.right < clip.left) return false;
    AddObjectEdges(clip, object, object->getSequenceNumber(), object, edges);
    return true;
  }
  // The object whose number and paint decide: the path itself, or the text's
  // holder.
  const QorDB::Object* root = object;
  if (kind == kFillQueueText && object->getParent()) root = object->getParent();
  const int sequence = QorDB::patseqget(root);
  if (sequence == 0) return false;
  if (separation >= 0) {
    const uint16_t paint = FillObjectPaint(root);
    if (paisep(job, paint, separation) == 255 && paieps(job, paint, separation) == -1) {
      return false;
    }
  }
  if (box.bottom < clip.top || box.left > clip.right || root->getBoundingBox().right < clip.left) {
    return false;
  }
  if (kind == kFillQueueText) {
    QorDB::Text* text = object->asText();
    const QorDB::Object* outline = text ? texvecvhswa(text, false) : nullptr;
    if (outline) AddObjectEdges(clip, outline, sequence, object, edges);
  } else {
    AddObjectEdges(clip, object, sequence, object, edges);
  }
  return true;
}

}  // namespace

int filseqcalc(jobstr* job, int top, int bottom, int left, int right, int mask, int target,
               int layerMask, int layerTarget) {
  paiusecle(job);
  const QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree) return 1;
  Numbering how{job,
                QorSys::tn_rectangle<int>{top, left, bottom, right},
                static_cast<uint32_t>(mask),
                static_cast<uint32_t>(target),
                static_cast<uint32_t>(layerMask),
                static_cast<uint32_t>(layerTarget)};
  return NumberList(how, tree->asList(), 1);
}

bool FillGetSegmentClipped(const jobstr* job, int separation, envstr& environment,
                           filsegtyp& segment, int& kind) {
  SegmentState& state = FillSegmentsState();
  if (state.environment != &environment)
    state = SegmentState{&environment, {}, 0, kFillQueueGradation};
  while (state.next >= state.edges.size()) {
    const int degTop = QueueTop(fildegqp);
    const int patTop = QueueTop(filpatqp);
    const int texTop = QueueTop(filtexqp);
    const int top = std::min({degTop, patTop, texTop});
    // The queues run by box top: everything left lies below the rectangle.
    if (top >= kFillQueuesEmpty || top > filbot) {
      state = SegmentState{};
      return false;
    }
    int from = kFillQueueText;
    if (degTop == top) {
      from = kFillQueueGradation;
    } else if (patTop == top) {
      from = kFillQueuePath;
    }
    QorDB::queryspa*& queue = from == kFillQueueGradation ? fildegqp
                              : from == kFillQueuePath    ? filpatqp
                                                          : filtexqp;
    QorDB::Object* object = TakeFrom(queue);
    state.kind = from;
    state.next = 0;
    if (object) {
      LoadObject(GlobalClip(), job, separation, from, object, state.edges);
    } else {
      state.edges.clear();
    }
  }
  kind = state.kind;
  segment = state.edges[state.next++];
  return true;
}

bool FillGradationEdges(int top, int left, int bottom, int right, const QorDB::Object* object,
                        std::vector<filsegtyp>& out) {
  out.clear();
  if (!object) return false;
  return LoadObject(FillClip{top, bottom, left, right}, nullptr, -1, kFillQueueGradation,
                    const_cast<QorDB::Object*>(object), out);
}

struct FillSegmentSource::State {
  const jobstr* job;
  int separation;
  FillClip clip;
  FillObjectQueue* gradations;
  QorDB::queryspa* paths;
  std::vector<filsegtyp> edges;
  std::size_t next = 0;
  int kind = kFillQueueGradation;
};

FillSegmentSource::FillSegmentSource(const jobstr* job, int separation, int top, int left,
                                     int bottom, int right, FillObjectQueue* gradations,
                                     QorDB::queryspa* paths)
    : mState(new State{job, separation, FillClip{top, bottom, left, right}, gradations,
                       paths && paths->current() ? paths : nullptr, {}, 0, kFillQueueGradation}) {}

FillSegmentSource::~FillSegmentSource() = default;

bool FillSegmentSource::Next(filsegtyp& segment, int& kind, int limit) {
  State& s = *mState;
  while (s.next >= s.edges.size()) {
    const int degTop = s.gradations ? s.gradations->Top(limit) : kFillQueuesEmpty;
    const int patTop = QueueTop(s.paths);
    const int top = std::min(degTop, patTop);
    // The queues run by box top: what is left starts below the limit, or
    // below the rectangle.
    if (top >= kFillQueuesEmpty || top > s.clip.bottom || top > limit) return false;
    const int from = degTop == top ? kFillQueueGradation : kFillQueuePath;
    QorDB::Object* object = from == kFillQueueGradation ? s.gradations->Take() : TakeFrom(s.paths);
    s.kind = from;
    s.next = 0;
    if (object) {
      LoadObject(s.clip, s.job, s.separation, from, object, s.edges);
    } else {
      s.edges.clear();
    }
  }
  kind = s.kind;
  segment = s.edges[s.next++];
  return true;
}

FillerObjectStack::FillerObjectStack() : mEntries(new Entry[kCapacity]()) {}
FillerObjectStack::~FillerObjectStack() = default;

void FillerObjectStack::Reset() {
  mEnd = 1;
  mEntries[0] = Entry{0, nullptr};
}

void FillerObjectStack::UpdateObject(int sequence, QorDB::Object* object) {
  if (sequence == 0) return;
  int i = mEnd - 1;
  while (i >= 1 && mEntries[i].sequence >= sequence) {
    if (mEntries[i].sequence == sequence) {
      std::copy(&mEntries[i + 1], &mEntries[mEnd], &mEntries[i]);
      --mEnd;
      return;
    }
    --i;
  }
  if (mEnd >= kCapacity) {
    QorGen::message(3, 1, 101);
    return;
  }
  std::copy_backward(&mEntries[i + 1], &mEntries[mEnd], &mEntries[mEnd + 1]);
  mEntries[i + 1] = Entry{sequence, object};
  ++mEnd;
}

QorDB::Object* FillerObjectStack::GetObject() const { return mEntries[mEnd - 1].object; }

QorDB::Object* FillerObjectStack::GetObject(int i) const {
  return i >= 0 && i < mEnd ? mEntries[mEnd - 1 - i].object : nullptr;
}
