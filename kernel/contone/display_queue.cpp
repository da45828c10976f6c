/*
 * Queues reads and edits of contone map regions and carries them out in small steps. A region is
 * cut into tiles of 256 by 256 reduced pixels, and each non-empty tile becomes a node, between
 * begin and end markers, in one of two static queues: screen or full resolution. ctidl takes one
 * node per call, screen queue first, locks the tile's channels and passes the request to its
 * callback, which can walk the rows with ctiter. ctqsync and ctqsyncscr repeat ctidl until their
 * queues are empty or the user cancels. Adding or removing nodes also reports the new total to
 * ContoneManager.
 */
#include "kernel/contone/display_queue.h"
#include "kernel/contone/map_store_p.h"

#include <kernel/contone/element_rows.h>
#include <kernel/contone/map_access.h>
#include <kernel/contone/map_store.h>
#include <kernel/contone/tile_cache.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/undo.h>

#include <genlib/message.h>
#include <syslib/progress.h>

#include <algorithm>
#include <list>

extern "C" {
// Reduction last set through ctSetCurrentScreenReduction. QueueRegion does not read it; it takes
// the reduction stored with the map.
int ctscrred = 1;
}

namespace {

// A request together with its own tile block. request.block points at the block of the same node,
// so copying a node would leave the copy pointing at the old one.
struct Node {
  ctdtyp request;
  CtTileBlock block;
};

// A queue of requests, first in first out. Nodes keep their address while
// queued, so a request's block pointer stays valid.
struct Queue {
  std::list<Node> nodes;
};

Queue& ScreenQueue() {
  static Queue queue;
  return queue;
}

Queue& HiresQueue() {
  static Queue queue;
  return queue;
}

// Appends a copy of the request, so the caller may change or reuse its own at once. Kind and job
// are set after the copy and override what the request held; a null request or block leaves the
// node's defaults.
void Add(jobstr* job, bool hires, int kind, const ctdtyp* request, const CtTileBlock* block) {
  Queue& queue = hires ? HiresQueue() : ScreenQueue();
  Node& node = queue.nodes.emplace_back();
  if (request) node.request = *request;
  node.request.kind = kind;
  node.request.job = job;
  if (block) node.block = *block;
  // The copied request still carries the caller's block pointer, which may refer to a local
  // variable; it must be turned to the node's own block.
  node.request.block = &node.block;
  ContoneManager::Instance().SetCTDisplayQueue(
      static_cast<int>(ScreenQueue().nodes.size() + HiresQueue().nodes.size()));
}

// Returns null when the job has no store or the map number is out of range, so callers need no
// range check of their own.
const Map::Data* MapOf(jobstr* job, int map) {
  const mapstr* store = mapGetStore(job);
  if (!store || map < 0 || static_cast<size_t>(map) >= store->maps.size()) return nullptr;
  return &store->maps[static_cast<size_t>(map)];
}

const Map::List* ListOf(jobstr* job, int map) { return mapStoreListOf(mapGetStore(job), map); }

// Expects a non-negative value and a positive step: RoundUp(5, 4) is 8, and RoundUp(8, 4) stays 8.
int RoundUp(int value, int step) { return (value + step - 1) / step * step; }

// Smallest shift whose power of two reaches the reduction: 1 gives 0, 4 gives 2. ctiter divides by
// shifting, so its coordinates are exact only for reductions that are powers of two.
int ShiftOf(int reduction) {
  int shift = 0;
  while ((1 << shift) < reduction) ++shift;
  return shift;
}

// One pass over the region at reduction r.
void QueuePass(jobstr* job, ctdtyp& request, bool hires, int r, int mapRows, int mapColumns) {
  CtTileBlock block;
  block.reduction = r;
  block.shift = ShiftOf(r);
  Add(job, hires, ctdtyp::kBegin, &request, &block);
  // The loop overwrites the request's rectangle for each tile, so the whole region is kept here
  // for clipping and for the end marker.
  const ctdtyp region = request;
  const int regionEndRow = std::min(region.firstRow + region.rows, mapRows);
  const int regionEndColumn = std::min(region.firstColumn + region.columns, mapColumns);
  // Full-resolution pixels covered by one tile side. At reduction 4 this is 1024, so rows 1000 to
  // 1099 touch tile rows 0 and 1.
  const int span = 256 * r;
  for (int tileRow = region.firstRow / span; tileRow * span < regionEndRow; ++tileRow) {
    const int tileTop = tileRow * span;
    const int tileBottom = std::min(tileTop + span, mapRows);
    int top = std::max(region.firstRow, tileTop);
    // An edge inside a tile moves up to the next multiple of r, for the start and the end alike.
    // At r = 4, rows 0 to 4 become 0 to 7 and rows 5 to 10 become 8 to 11, so adjoining regions
    // never process the same reduced row twice.
    if (top > tileTop) top = RoundUp(top, r);
    int bottom = std::min(regionEndRow, tileBottom);
    if (bottom < tileBottom) bottom = std::min(RoundUp(bottom, r), tileBottom);
    for (int tileColumn = region.firstColumn / span; tileColumn * span < regionEndColumn;
         ++tileColumn) {
      const int tileLeft = tileColumn * span;
      const int tileRight = std::min(tileLeft + span, mapColumns);
      int left = std::max(region.firstColumn, tileLeft);
      if (left > tileLeft) left = RoundUp(left, r);
      int right = std::min(regionEndColumn, tileRight);
      if (right < tileRight) right = std::min(RoundUp(right, r), tileRight);
      // Rounding can leave nothing: at r = 4, rows 5 and 6 give top 8 and bottom 8.
      if (bottom <= top || right <= left) continue;
      request.firstRow = top;
      request.firstColumn = left;
      request.rows = bottom - top;
      request.columns = right - left;
      // Distance from the region's corner in full-resolution pixels, also in a reduced pass.
      request.rowOffset = top - region.firstRow;
      request.columnOffset = left - region.firstColumn;
      // The block's corner is in reduced pixels, unlike the request's rectangle. ProcessTile
      // divides it by 256 to get the tile index back.
      block.firstRow = tileRow * 256;
      block.firstColumn = tileColumn * 256;
      Add(job, hires, ctdtyp::kTile, &request, &block);
    }
  }
  // The end callback sees the whole region again, and the caller's request leaves with its
  // rectangle unchanged.
  request = region;
  block.firstRow = block.firstColumn = 0;
  Add(job, hires, ctdtyp::kEnd, &request, &block);
}

// Queues the passes for one region. The start must lie inside the map, while an end beyond it is
// clipped in QueuePass; a rejected region queues nothing at all, not even the finish marker.
void QueueRegion(jobstr* job, ctdtyp* request, int direction, bool fullResolution) {
  if (!request || request->map < 0) return;
  const Map::Data* d = MapOf(job, request->map);
  const Map::List* list = ListOf(job, request->map);
  if (!d || !list) return;
  if (request->rows <= 0 || request->columns <= 0 || request->firstRow < 0 ||
      request->firstColumn < 0 || request->firstRow >= list->rows ||
      request->firstColumn >= list->columns) {
    return;
  }
  request->direction = direction;
  // A reduction of zero would make the tile span zero and lead to a division by zero in QueuePass.
  const int screen = std::max<int>(1, d->screenReduction);
  if (fullResolution) QueuePass(job, *request, true, 1, list->rows, list->columns);
  // A map shown at reduction 1 needs no second pass after the full-resolution one. Without full
  // resolution the screen pass is queued whatever the reduction.
  if (!fullResolution || screen != 1) {
    QueuePass(job, *request, false, screen, list->rows, list->columns);
  }
  // The finish marker goes to the full-resolution queue even when only a screen pass was queued.
  // That queue is served only while the screen queue is empty, so finish comes after both passes.
  Add(job, true, ctdtyp::kFinish, request, nullptr);
}

// The channels of a request's map: slots in order, then opacity
// (-1) and mask (-2) when the map has them.
struct Channel {
  int slot;
  int element;
};

std::vector<Channel> ChannelsOf(jobstr* job, int map) {
  std::vector<Channel> channels;
  for (int slot = 0; slot < kMapSlotCount; ++slot) {
    const int element = mapelenum(job, map, slot);
    if (element < 0) continue;
    // A channel shown in two slots is edited once.
    if (std::any_of(channels.begin(), channels.end(),
                    [&](const Channel& c) { return c.element == element; })) {
      continue;
    }
    channels.push_back({slot, element});
  }
  for (int slot : {-1, -2}) {
    const int element = mapelenum(job, map, slot);
    if (element >= 0) channels.push_back({slot, element});
  }
  return channels;
}

// Whether the transfer of the element's tile failed (current or undo), so
// that waiting for it never ends.
bool TileFailed(jobstr* job, int element, int a, int b) {
  // Tiles lie row by row in the table: with 5 tile columns, tile (2, 3) is at position 13. An
  // element or tile outside the tables counts as not failed.
  mapstr* store = mapGetStore(job);
  if (!store || element < 0 || static_cast<size_t>(element) >= store->elements.size()) {
    return false;
  }
  const Map::Element& e = store->elements[static_cast<size_t>(element)];
  const chatilarrtyp& table = e.current[0];
  if (a < 0 || b < 0 || a >= table.gettilrows() || b >= table.gettilcols()) return false;
  const int position = b + a * table.gettilcols();
  if (maptilfailed(table.gettilind(position))) return true;
  return e.undo[0].isok() && maptilfailed(e.undo[0].gettilind(position));
}

// What ctidl does with a tile node: kDone and kDropped both remove it, the latter without its
// callback having run, while kStays keeps it at the front for another try.
enum class Outcome { kDone, kStays, kDropped };

// Locks the tile in every channel, runs the callback once for all of them, then unlocks. The
// callback runs only when all channels are available, so it never sees a partly loaded tile.
Outcome ProcessTile(ctdtyp& request, bool hires) {
  jobstr* job = request.job;
  CtTileBlock& block = *request.block;
  // A screen pass at reduction 1 still uses the screen access functions; the queue decides, not
  // the reduction alone.
  const bool full = block.reduction == 1 && hires;
  const int a = block.firstRow / 256;
  const int b = block.firstColumn / 256;
  const std::vector<Channel> channels = ChannelsOf(job, request.map);
  size_t taken = 0;
  bool missing = false;
  bool failed = false;
  block.channelCount = 0;
  block.opacityRow = block.maskRow = nullptr;
  for (; taken < channels.size(); ++taken) {
    const Channel& c = channels[taken];
    unsigned char* row = nullptr;
    unsigned char* old = nullptr;
    int status = 0;
    // A positive direction opens the tile for writing and also yields the old row, a negative one
    // reads the undo data, and zero reads the current data.
    if (request.direction > 0) {
      status = full ? mapelewrimem(job, &old, &row, a, b, c.element)
                    : mapelewriscr(job, &old, &row, a, b, c.element);
    } else if (request.direction < 0) {
      status = full ? mapelereaundmem(job, &row, a, b, c.element)
                    : mapelereaundscr(job, &row, a, b, c.element);
    } else {
      status = full ? mapelereamem(job, &row, a, b, c.element)
                    : mapelereascr(job, &row, a, b, c.element);
    }
    if (status != 0 || !row) {
      missing = true;
      // Failure matters only at full resolution, where a missing tile would otherwise be waited
      // for. A missing screen tile is dropped in any case.
      failed = full && TileFailed(job, c.element, a, b);
      break;
    }
    // Kept as a distance from the current row, so it stays valid while an iterator moves down the
    // tile. Without an old row it is 0 and both rows are the same.
    const std::ptrdiff_t pre = old ? old - row : 0;
    if (c.slot == -1) {
      block.opacityRow = row;
      block.opacityPre = pre;
    } else if (c.slot == -2) {
      block.maskRow = row;
      block.maskPre = pre;
    } else if (block.channelCount < kCtChannels) {
      block.rows[block.channelCount] = row;
      block.preOffset[block.channelCount] = pre;
      block.revOffset[block.channelCount] = 0;
      block.slots[block.channelCount] = c.slot;
      ++block.channelCount;
    }
  }
  if (!missing && request.process) request.process(&request);
  // taken counts the channels obtained before the first missing one, so the one that failed is not
  // unlocked. The row pointers in the block must not be used after this.
  for (size_t i = 0; i < taken; ++i) {
    if (full) {
      mapeleunlmem(job, a, b, channels[i].element);
    } else {
      mapeleunlscr(job, a, b, channels[i].element);
    }
  }
  if (missing) {
    // The full-resolution tile stays at the front, which also holds back everything queued behind
    // it and keeps the order of edits.
    if (!full) return Outcome::kDropped;
    if (!failed) return Outcome::kStays;
    QorGen::message(4, 1, "ctidl: a contone tile could not be read");
    return Outcome::kDropped;
  }
  if (full && request.direction != 0) {
    for (const Channel& c : channels) mapelesam(job, a, b, c.element);
  }
  return Outcome::kDone;
}

// Runs one step of the background flush for every active job whose
// low-resolution tiles need no update.
void FlushJobs() {
  for (jobstr* job = jobGetFirstJob(); job; job = jobGetNextJobNonCircular(job)) {
    const int map = GetCurrentCTMap(job);
    // A job without a current map goes straight to the flush; a true result here puts the flush
    // off to a later idle call.
    if (map >= 0 && maptilupdlowres(job, map, false)) continue;
    maptilflu(job);
  }
}

}  // namespace

// The manager is created on the first call and destroyed at program exit, when its destructor
// disconnects the remaining slots.
ContoneManager& ContoneManager::Instance() {
  static ContoneManager manager;
  return manager;
}

ContoneManager::~ContoneManager() {
  displayQueueChanged.disconnect_all_slots();
  cacheInUseChanged.disconnect_all_slots();
  backgroundQueueChanged.disconnect_all_slots();
  screenReductionChanged.disconnect_all_slots();
}

void ctdrec(ctdtyp* request, int firstRow, int firstColumn, int rows, int columns) {
  if (!request) return;
  request->firstRow = firstRow;
  request->firstColumn = firstColumn;
  request->rows = rows;
  request->columns = columns;
}

void ctdisrea(jobstr* job, ctdtyp* request) { QueueRegion(job, request, 0, true); }

void ctdiswri(jobstr* job, ctdtyp* request) { QueueRegion(job, request, 1, true); }

// Queues an edit and finishes its screen pass before returning, unless the user cancels;
// full-resolution tiles and the finish callback stay queued for ctidl. The caller's request is
// changed: it receives the mask sign, the direction and the clipped rectangle.
void CTApply(jobstr* job, ctdtyp* request, bool useMask, bool wholeMap, int beginFlag,
             bool fullResolution) {
  if (!request || request->map < 0) return;
  request->maskSign = useMask ? (masinv ? -1 : 1) : 0;
  // Must come before QueueRegion, so that a release marker lands ahead of this edit's tiles.
  ctbeg(job, request, beginFlag);
  const Map::List* list = ListOf(job, request->map);
  if (!list) return;
  if (wholeMap) {
    ctdrec(request, 0, 0, list->rows, list->columns);
  } else {
    if (request->firstRow < 0) {
      // The part outside the map is cut off, not shifted: a first row of -10 with 50 rows becomes
      // row 0 with 40. If nothing remains, QueueRegion rejects the request.
      request->rows += request->firstRow;
      request->firstRow = 0;
    }
    if (request->firstColumn < 0) {
      request->columns += request->firstColumn;
      request->firstColumn = 0;
    }
    request->rows = std::min(request->rows, list->rows - request->firstRow);
    request->columns = std::min(request->columns, list->columns - request->firstColumn);
  }
  QueueRegion(job, request, 1, fullResolution);
  ctqsyncscr();
}

// Prepares the map for a new edit; a non-zero flag skips this.
void ctbeg(jobstr* job, ctdtyp* request, int flag) {
  if (flag != 0 || !request) return;
  const Map::Data* d = MapOf(job, request->map);
  if (!d) return;
  if (d->screenReduction == 1) {
    mapundresmem(job, request->map);
  } else {
    // The full-resolution call waits behind the tiles already in that queue, while the screen call
    // below takes effect at once.
    Add(job, true, ctdtyp::kRelease, request, nullptr);
    mapundresscr(job, request->map);
  }
}

void ctend(jobstr*, int) { ctqsyncscr(); }

// Runs one queue step. True means a node was removed and the next can follow at once; false means
// that both queues were empty and the flush ran, or that a tile is still awaited.
bool ctidl(bool) {
  mapmemche();
  mapmemuseupd();
  bool hires = false;
  Queue* queue = &ScreenQueue();
  if (queue->nodes.empty()) {
    queue = &HiresQueue();
    hires = true;
  }
  if (queue->nodes.empty()) {
    FlushJobs();
    return false;
  }
  // The node stays in the list while its callback runs. A callback may append requests, since list
  // nodes keep their address, but must not remove this one.
  Node& node = queue->nodes.front();
  ctdtyp& request = node.request;
  request.block = &node.block;
  Outcome outcome = Outcome::kDone;
  switch (request.kind) {
    case ctdtyp::kBegin:
      if (request.begin) request.begin(&request);
      break;
    case ctdtyp::kEnd:
      if (request.end) request.end(&request);
      break;
    case ctdtyp::kFinish:
      if (request.finish) request.finish(&request);
      break;
    case ctdtyp::kRelease:
      mapundresmem(request.job, request.map);
      break;
    case ctdtyp::kTile:
      outcome = ProcessTile(request, hires);
      break;
    default:
      break;
  }
  if (outcome == Outcome::kStays) return false;
  queue->nodes.pop_front();
  ContoneManager::Instance().SetCTDisplayQueue(
      static_cast<int>(ScreenQueue().nodes.size() + HiresQueue().nodes.size()));
  return true;
}

// Drains both queues, finishing early on cancel, so a caller cannot take them to be empty
// afterwards.
void ctqsync(bool all) {
  if (ctQueueIsEmpty()) return;
  QorSys::Progress progress;
  DetectEndlessLoop guard("ctqsync >> endless loop");
  while (!ctQueueIsEmpty()) {
    if (QorSys::Progress::isCanceled()) return;
    // A request that stays (its tile is still being read) costs a wait;
    // one that was taken lets the next run at once.
    if (!ctidl(all) && !guard.loop() && guard.canceled()) return;
  }
}

// Needs no guard for waiting, unlike ctqsync: kStays arises only for full-resolution tiles, so
// each step here removes a node.
void ctqsyncscr() {
  while (!ctScreenQueueIsEmpty()) {
    if (QorSys::Progress::isCanceled()) return;
    ctidl(false);
  }
}

bool ctScreenQueueIsEmpty() { return ScreenQueue().nodes.empty(); }
bool ctHiresQueueIsEmpty() { return HiresQueue().nodes.empty(); }
bool ctQueueIsEmpty() { return ctScreenQueueIsEmpty() && ctHiresQueueIsEmpty(); }

int ctQueueCount(bool hires) {
  return static_cast<int>((hires ? HiresQueue() : ScreenQueue()).nodes.size());
}

// Visits the requests in the order they will run. The visitor must not remove nodes from the queue
// being walked.
void ctQueueVisit(bool hires, const std::function<void(const ctdtyp&)>& visit) {
  for (const Node& node : (hires ? HiresQueue() : ScreenQueue()).nodes) visit(node.request);
}

// Discards the waiting requests without calling their end or finish callbacks.
void ctQueueClear() {
  ScreenQueue().nodes.clear();
  HiresQueue().nodes.clear();
  ContoneManager::Instance().SetCTDisplayQueue(0);
}

// The test is made on each node separately, markers included. To drop a whole pass it must also
// match the begin, end and finish nodes, or their callbacks still run.
void ctQueueDrop(const std::function<bool(const ctdtyp&)>& which) {
  for (Queue* queue : {&ScreenQueue(), &HiresQueue()}) {
    queue->nodes.remove_if([&](const Node& node) { return which(node.request); });
  }
  ContoneManager::Instance().SetCTDisplayQueue(
      static_cast<int>(ScreenQueue().nodes.size() + HiresQueue().nodes.size()));
}

// Returns false at once, without draining the queues, when the value is unchanged. The changed
// callback runs only when a job is given.
bool ctSetCurrentScreenReduction(jobstr* job, int reduction, const std::function<void()>& changed) {
  if (reduction == ctscrred) return false;
  ctscrred = reduction;
  if (job) {
    // Waiting tiles were cut for the old reduction, so they are worked off before the maps are
    // updated. ctGetCurrentScreenReduction already gives the new value meanwhile.
    ctqsync(true);
    mapredupd(job, reduction);
    if (changed) changed();
  } else {
    mapredupd(nullptr, reduction);
  }
  ContoneManager::Instance().SetCTScreenReduction(reduction);
  return true;
}

int ctGetCurrentScreenReduction() { return ctscrred; }

void ctbegin(jobstr* job, void*, int map, int, bool) {
  SetCurrentCTMap(job, map);
  maprgbupd(job, map);
}

void ctfinish(jobstr* job, int map, int) {
  if (map == -1) return;
  // The edit is over: its contone step leaves the undo history.
  undoEndCt(job);
  ctSetCurrentScreenReduction(job, 4, {});
  mapundresmem(job, map);
  mapundresscr(job, map);
  SetCurrentCTMap(job, -1);
}

// ---- ctiter ----------------------------------------------------------------------------------

void ctiter::ctiinisvh(const ctdtyp* request) {
  const CtTileBlock& block = *request->block;
  const int shift = block.shift;
  channelCount = block.channelCount;
  rowTable = block.rows;
  slots = block.slots;
  preTable = block.preOffset;
  revTable = block.revOffset;
  opacityPre = block.opacityPre;
  maskPre = block.maskPre;
  opacityRev = block.opacityRev;
  maskRev = block.maskRev;
  firstRow = request->firstRow >> shift;
  // Start rounds down and end rounds up to reduced pixels. At reduction 4, first row 8 with 4 rows
  // gives row 2 and a count of 1; 10 rows from row 0 at the map's edge give 3.
  rowCount = ((request->firstRow + request->rows + block.reduction - 1) >> shift) - firstRow;
  firstColumn = request->firstColumn >> shift;
  columnCount =
      ((request->firstColumn + request->columns + block.reduction - 1) >> shift) - firstColumn;
  columnNegative = -columnCount;
  columnValue = columnCount;
  stride = 256;
  // Leads from just past the last row back to the first: -2560 for 10 rows.
  strideBack = -256 * rowCount;
  rowsLeft = rowCount;
  // Byte position inside the tile, whose rows are 256 bytes long. At reduction 4, pixel row 1032
  // is reduced row 258; in the block starting at 256 that is an offset of 512 plus the column.
  offset = static_cast<std::ptrdiff_t>(firstRow - block.firstRow) * 256 + firstColumn -
           block.firstColumn;
  opacity = block.opacityRow ? block.opacityRow + offset : nullptr;
  mask = block.maskRow ? block.maskRow + offset : nullptr;
  ctisini();
}

// Returns to the first channel but keeps the current row, because offset is left alone.
void ctiter::ctisini() {
  channelsLeft = channelCount;
  rowEntry = rowTable;
  pre = channelCount > 0 ? preTable[0] : 0;
  rev = channelCount > 0 ? revTable[0] : 0;
  row = channelCount > 0 && rowEntry[0] ? rowEntry[0] + offset : nullptr;
}

void ctiter::ctisnex() {
  if (channelCount <= 0) return;
  --channelsLeft;
  if (channelsLeft <= 0) {
    // After the last channel the iterator is back at the first; ctislas
    // stays true until it is restarted.
    const int left = channelsLeft;
    ctisini();
    channelsLeft = left;
    return;
  }
  // With 4 channels and 3 left, the index is 1, the second channel.
  const int index = channelCount - channelsLeft;
  rowEntry = rowTable + index;
  pre = preTable[index];
  rev = revTable[index];
  row = *rowEntry ? *rowEntry + offset : nullptr;
}

int ctiter::ctiscur() const {
  if (channelCount <= 0) return -1;
  return slots[rowEntry - rowTable];
}

// Fills rows with each channel's pointer at the current row and puts opacity, or null, after them.
// The array needs channelCount + 1 entries, though the returned count leaves opacity out.
int ctiter::ctisep(unsigned char** rows) const {
  for (int i = 0; i < channelCount; ++i) rows[i] = rowTable[i] ? rowTable[i] + offset : nullptr;
  rows[channelCount] = opacity;
  return channelCount;
}

int ctiter::ctipresep(unsigned char** preRows, unsigned char** rows) const {
  for (int i = 0; i < channelCount; ++i) {
    rows[i] = rowTable[i] ? rowTable[i] + offset : nullptr;
    preRows[i] = rows[i] ? rows[i] + preTable[i] : nullptr;
  }
  rows[channelCount] = opacity;
  preRows[channelCount] = opacity ? opacity + opacityPre : nullptr;
  return channelCount;
}

int ctiter::ctirevpresep(unsigned char** revRows, unsigned char** preRows,
                         unsigned char** rows) const {
  ctipresep(preRows, rows);
  for (int i = 0; i < channelCount; ++i) revRows[i] = rows[i] ? rows[i] + revTable[i] : nullptr;
  revRows[channelCount] = opacity ? opacity + opacityRev : nullptr;
  return channelCount;
}

// Moves one row down, and does nothing once all rows are used up. offset moves too, so channels
// fetched later start in the same row.
void ctiter::ctivnex() {
  if (rowsLeft <= 0) return;
  --rowsLeft;
  offset += stride;
  if (row) row += stride;
  if (opacity) opacity += stride;
  if (mask) mask += stride;
}

// Returns to the first row from wherever ctivnex has got to: with 10 rows and 7 left, three steps
// of 256 are taken back.
void ctiter::ctivexi() {
  const int back = (rowCount - rowsLeft) * stride;
  offset -= back;
  if (row) row -= back;
  if (opacity) opacity -= back;
  if (mask) mask -= back;
  rowsLeft = rowCount;
}
