// The scan-line filler: walks the lines of a set of outlines from top to
// bottom and gives, for each line, the runs where the outlines' edges cross
// it, in order along the line. Each run carries the sequence number of the
// object whose edge starts it; callers track which object is on top by
// entering and leaving objects at their edges.
#pragma once

#include <appcore/appcore_export.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// One straight edge of an outline, in filler coordinates (v down the lines,
// h along them), with the sequence number of its object.
struct filsegtyp {
  int32_t v1 = 0, h1 = 0, v2 = 0, h2 = 0;
  int32_t sequence = 0;
  // The caller's object the edge belongs to, handed back with its crossings.
  const void* object = nullptr;
  // A value of the caller's handed back with the crossings too (so that a
  // caller need not look at the object).
  int32_t tag = 0;
};

// A run of the current line: it starts where an edge crosses the line.
struct filacttyp {
  filacttyp* next = nullptr;
  int32_t start = 0;
  int32_t band = 0;
  const void* object = nullptr;  // the object of the edge that starts the run
  int32_t tag = 0;               // and its tag
  // Values a caller keeps with the run from line to line while the run list
  // does not change.
  std::array<uint16_t, 64> values{};
};

// The filler environment: the current line and its runs.
struct TIVANECORE_API envstr {
  int32_t line = 0;
  filacttyp* runs = nullptr;  // first run of the line, null for none

  struct Edge {
    double h, slope;      // h at line `top`, change per line
    const void* object;
    int32_t top, bottom;  // the lines [top, bottom) it crosses
    int32_t sequence;
    int32_t tag;
  };
  std::vector<Edge> edges;   // by top
  std::size_t nextEdge = 0;  // first edge not yet active
  std::vector<std::size_t> active;
  std::vector<filacttyp> store;

  // Filling line by line from a source read as the lines reach it: the
  // source answers the edges of the outlines that start at or above a line,
  // the edges wait in `pending` (a heap by top, then by arrival) until a line
  // reaches them; `live` holds the edges on the line, and drops them once
  // passed. In this mode `live` is the line's run list (each crossing's h,
  // the edge's sequence as band, its object and tag) and `runs` stays null:
  // a run list of many crossings costs much less so.
  std::function<bool(envstr& environment, filsegtyp& segment, int32_t limit)> lineSource;
  struct Waiting {
    uint64_t key;   // top (offset to be unsigned), then arrival
    uint32_t slot;  // in `waiting`
  };
  struct Live {
    Edge edge;
    int32_t h;  // where it crosses the line
  };
  std::vector<Waiting> pending;
  std::vector<Edge> waiting;         // the pending edges, by slot
  std::vector<uint32_t> freeSlots;   // slots of `waiting` to use again
  std::vector<Live> live;
  // Who starts each run of the line before: the line's runs are the same
  // when band, tag and object all match (two objects may share a band).
  struct RunOwner {
    int32_t band;
    int32_t tag;
    const void* object;
  };
  std::vector<RunOwner> lastBands;
  uint64_t arrivals = 0;
};

// The line after the last: a line callback answers it to end the filling.
inline constexpr int32_t kFillerNoMoreLines = 10000001;

class TIVANECORE_API Filler {
 public:
  // Answers the next edge into the segment; false after the last.
  using SegmentSource = std::function<bool(envstr& environment, filsegtyp& segment)>;
  // Handles the runs of the environment's line; `changed` is 0 when the run
  // list holds the same objects in the same order as on the line before.
  // Answers the next line (greater than the current one), or
  // kFillerNoMoreLines.
  using LineCallback = std::function<int32_t(envstr& environment, int changed)>;

  // Fills from `firstLine` until the callback answers kFillerNoMoreLines or
  // a line that does not move down.
  static void FillContours(int32_t firstLine, const SegmentSource& source,
                           const LineCallback& callback);

  // Line by line: the environment with every edge of the source, then the
  // runs of each line asked for (moving down is cheapest), then the end.
  static envstr* StartFiller(const SegmentSource& source);
  // Answers the next edge of the outlines whose tops lie at or above line
  // `limit`; false when there is none up to there (a lower limit may give
  // more).
  using LineSource = std::function<bool(envstr& environment, filsegtyp& segment, int32_t limit)>;
  // Line by line with the source read only as far as the lines asked for,
  // and the edges the lines have passed dropped: only the outlines on the
  // current line are held. Lines must not move up (a line above the current
  // one is taken as the current one); the crossings of a line (see
  // Crossings) are the runs the whole-source filler gives.
  static envstr* StartFillerByLines(LineSource source);
  // The run list of a filler started by lines: its line's crossings in order.
  static const std::vector<envstr::Live>& Crossings(const envstr* environment) {
    return environment->live;
  }
  // The runs of `line`; answers whether the run list changed.
  static bool NextLine(envstr* environment, int32_t line);
  static void StopFiller(envstr* environment);
};
