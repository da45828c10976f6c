#include <kernel/edit/fill_segments.h>

#include <appcore/filler.h>

#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/spatial_query.h>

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

namespace {

// The edges of the object being read.
struct SegmentState {
  QorDB::queryspa* queue = nullptr;
  std::vector<filsegtyp> edges;
  std::size_t next = 0;
};

SegmentState& FillSegmentsState() {
  static SegmentState state;
  return state;
}

// The flattened edges of a path that reach into the fill rectangle's lines.
void LoadEdges(const QorDB::Object* object, std::vector<filsegtyp>& out) {
  out.clear();
  QorDB::scan walk;
  if (walk.scabeg(object) < 0) return;
  int v = 0;
  int h = 0;
  int lastV = 0;
  int lastH = 0;
  bool have = false;
  const int sequence = object->getSequenceNumber();
  while (walk.scanex(v, h) >= 0) {
    if (have && !((lastV < filtop && v < filtop) || (lastV > filbot && v > filbot))) {
      out.push_back({lastV, lastH, v, h, sequence});
    }
    lastV = v;
    lastH = h;
    have = true;
  }
  walk.scaend();
}

}  // namespace

// Pending: the pattern and text queues and the clipping of edges to the
// rectangle's sides come with the renderers that fill artwork; band objects
// are read from the gradation queue and only edges wholly above or below the
// rectangle are left out (an edge beside it still starts a run).
bool FillGetSegmentClipped(const jobstr* /*job*/, int /*mode*/, envstr& /*environment*/,
                           filsegtyp& segment, int& kind) {
  SegmentState& state = FillSegmentsState();
  if (state.queue != fildegqp) state = SegmentState{fildegqp, {}, 0};
  while (state.next >= state.edges.size()) {
    if (!state.queue) return false;
    QorDB::Object* object = state.queue->quenex();
    if (!object) {
      state = SegmentState{};
      return false;
    }
    LoadEdges(object, state.edges);
    state.next = 0;
  }
  segment = state.edges[state.next++];
  kind = 0;
  return true;
}
