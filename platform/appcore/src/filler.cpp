#include <appcore/filler.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace {

// The edge of a segment, from its upper end down; false for a segment that
// crosses no line.
bool MakeEdge(const filsegtyp& segment, envstr::Edge& edge) {
  if (segment.v1 == segment.v2) return false;
  const bool down = segment.v1 < segment.v2;
  const double v1 = down ? segment.v1 : segment.v2;
  const double h1 = down ? segment.h1 : segment.h2;
  const double v2 = down ? segment.v2 : segment.v1;
  const double h2 = down ? segment.h2 : segment.h1;
  edge.top = static_cast<int32_t>(v1);
  edge.bottom = static_cast<int32_t>(v2);
  edge.slope = (h2 - h1) / (v2 - v1);
  edge.h = h1;
  edge.sequence = segment.sequence;
  edge.object = segment.object;
  edge.tag = segment.tag;
  return true;
}

void LoadEdges(envstr& env, const Filler::SegmentSource& source) {
  filsegtyp segment;
  envstr::Edge edge;
  while (source(env, segment)) {
    if (MakeEdge(segment, edge)) env.edges.push_back(edge);
  }
  std::sort(env.edges.begin(), env.edges.end(),
            [](const envstr::Edge& a, const envstr::Edge& b) { return a.top < b.top; });
}

// The crossings of a line, by position, then by object.
struct Crossing {
  int32_t h;
  int32_t band;
  const void* object;
  int32_t tag;
};

Crossing CrossingOf(const envstr::Edge& e, int32_t line) {
  const double h = e.h + e.slope * (static_cast<double>(line) - e.top);
  return {static_cast<int32_t>(std::clamp(std::floor(h), -2147483647.0, 2147483647.0)),
          e.sequence, e.object, e.tag};
}

// Sorts the crossings into the line's runs; answers whether the run list
// changed.
bool SetRuns(envstr* env, std::vector<Crossing>& crossings, int32_t line) {
  std::sort(crossings.begin(), crossings.end(), [](const Crossing& a, const Crossing& b) {
    return a.h != b.h ? a.h < b.h : a.band < b.band;
  });
  bool changed = crossings.size() != env->store.size() || env->line == INT32_MIN;
  // The same objects in the same order: the bands alone do not say it, as
  // two objects may carry the same sequence number (a gradation's band and a
  // path).
  for (std::size_t i = 0; !changed && i < crossings.size(); ++i) {
    const filacttyp& before = env->store[i];
    changed = before.band != crossings[i].band || before.object != crossings[i].object ||
              before.tag != crossings[i].tag;
  }
  if (changed) env->store.assign(crossings.size(), filacttyp{});
  for (std::size_t i = 0; i < crossings.size(); ++i) {
    filacttyp& run = env->store[i];
    run.start = crossings[i].h;
    run.band = crossings[i].band;
    run.object = crossings[i].object;
    run.tag = crossings[i].tag;
    run.next = i + 1 < crossings.size() ? &env->store[i + 1] : nullptr;
  }
  env->runs = env->store.empty() ? nullptr : &env->store.front();
  env->line = line;
  return changed;
}

// The heap order of waiting edges: the smallest top, then the first to
// arrive, comes out first.
bool WaitsLonger(const envstr::Waiting& a, const envstr::Waiting& b) { return a.key > b.key; }

// The order of the crossings on a line: by position, then by object.
struct LiveOrder {
  bool operator()(const envstr::Live& a, const envstr::Live& b) const {
    return a.h != b.h ? a.h < b.h : a.edge.sequence < b.edge.sequence;
  }
};
constexpr LiveOrder LiveBefore{};

bool NextLineByLines(envstr* env, int32_t line) {
  if (env->line != INT32_MIN) line = std::max(line, env->line);
  filsegtyp segment;
  envstr::Edge edge;
  std::vector<envstr::Live>& live = env->live;
  std::vector<envstr::Live> reached;  // edges the line reaches as they come
  while (env->lineSource(*env, segment, line)) {
    if (!MakeEdge(segment, edge)) continue;
    if (edge.top <= line) {
      if (edge.bottom > line) reached.push_back({edge, CrossingOf(edge, line).h});
      continue;
    }
    uint32_t slot;
    if (env->freeSlots.empty()) {
      slot = static_cast<uint32_t>(env->waiting.size());
      env->waiting.push_back(edge);
    } else {
      slot = env->freeSlots.back();
      env->freeSlots.pop_back();
      env->waiting[slot] = edge;
    }
    const uint64_t top = static_cast<uint32_t>(edge.top) ^ 0x80000000U;
    env->pending.push_back({(top << 32) | (env->arrivals++ & 0xFFFFFFFFU), slot});
    std::push_heap(env->pending.begin(), env->pending.end(), WaitsLonger);
  }
  // The edges still on the line, where they cross it now: in the order of
  // the line before they are nearly sorted, so an insertion sort is linear.
  std::erase_if(live, [&](const envstr::Live& e) { return e.edge.bottom <= line; });
  for (envstr::Live& e : live) e.h = CrossingOf(e.edge, line).h;
  // Lines far apart may reorder much: past a budget of moves, a merge sort.
  std::size_t budget = 8 * live.size() + 4096;
  for (std::size_t i = 1; i < live.size(); ++i) {
    if (!LiveBefore(live[i], live[i - 1])) continue;
    envstr::Live moving = live[i];
    std::size_t j = i;
    do {
      live[j] = live[j - 1];
      --j;
    } while (j > 0 && LiveBefore(moving, live[j - 1]) && budget > 0 && --budget > 0);
    live[j] = moving;
    if (budget == 0) {
      std::stable_sort(live.begin(), live.end(), LiveBefore);
      break;
    }
  }
  // The edges the line reaches, sorted among themselves and merged in.
  const std::size_t old = live.size();
  live.insert(live.end(), reached.begin(), reached.end());
  while (!env->pending.empty() && env->waiting[env->pending.front().slot].top <= line) {
    std::pop_heap(env->pending.begin(), env->pending.end(), WaitsLonger);
    const uint32_t slot = env->pending.back().slot;
    const envstr::Edge& e = env->waiting[slot];
    if (e.bottom > line) live.push_back({e, CrossingOf(e, line).h});
    env->freeSlots.push_back(slot);
    env->pending.pop_back();
  }
  if (live.size() > old) {
    std::stable_sort(live.begin() + static_cast<std::ptrdiff_t>(old), live.end(), LiveBefore);
    std::inplace_merge(live.begin(), live.begin() + static_cast<std::ptrdiff_t>(old), live.end(),
                       LiveBefore);
  }
  const std::size_t n = live.size();
  bool changed = n != env->lastBands.size() || env->line == INT32_MIN;
  for (std::size_t i = 0; !changed && i < n; ++i) {
    const envstr::RunOwner& before = env->lastBands[i];
    const envstr::Edge& e = live[i].edge;
    changed = before.band != e.sequence || before.object != e.object || before.tag != e.tag;
  }
  if (changed) {
    env->lastBands.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      env->lastBands[i] = {live[i].edge.sequence, live[i].edge.tag, live[i].edge.object};
    }
  }
  env->runs = nullptr;
  env->line = line;
  return changed;
}

}  // namespace

envstr* Filler::StartFiller(const SegmentSource& source) {
  auto* env = new envstr;
  LoadEdges(*env, source);
  env->line = INT32_MIN;
  return env;
}

envstr* Filler::StartFillerByLines(LineSource source) {
  auto* env = new envstr;
  env->lineSource = std::move(source);
  env->line = INT32_MIN;
  return env;
}

bool Filler::NextLine(envstr* env, int32_t line) {
  if (!env) return false;
  if (env->lineSource) return NextLineByLines(env, line);
  if (line < env->line) {
    // Moving up: the edges are taken again from the first.
    env->nextEdge = 0;
    env->active.clear();
  }
  while (env->nextEdge < env->edges.size() && env->edges[env->nextEdge].top <= line) {
    env->active.push_back(env->nextEdge++);
  }
  std::erase_if(env->active, [&](std::size_t i) { return env->edges[i].bottom <= line; });
  std::vector<Crossing> crossings;
  crossings.reserve(env->active.size());
  for (std::size_t i : env->active) crossings.push_back(CrossingOf(env->edges[i], line));
  return SetRuns(env, crossings, line);
}

void Filler::StopFiller(envstr* env) { delete env; }

void Filler::FillContours(int32_t firstLine, const SegmentSource& source,
                          const LineCallback& callback) {
  // The environment goes on every exit, a callback that throws included.
  const std::unique_ptr<envstr> env(StartFiller(source));
  int32_t line = firstLine;
  while (line < kFillerNoMoreLines) {
    const bool changed = NextLine(env.get(), line);
    const int32_t next = callback(*env, changed ? 1 : 0);
    if (next <= line) break;  // a line that does not move down ends the filling
    line = next;
  }
}
