/*
 * Answers questions about a job's contone maps and changes their state, working on the map store
 * and the list of parameter sets that hang in the job's slots. Most calls fetch the store, look up
 * the map's list record and fall back to a neutral value when either is missing. Lists name
 * channels by element index, and those elements lead on to files and tiles. Job events create,
 * revert and close this data, while mapjobclo frees the store itself. The edge margin and the
 * cache settings are shared by all jobs.
 */
#include "kernel/contone/map_access.h"
#include "kernel/contone/map_store_p.h"

#include <kernel/contone/element_rows.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_rebuild.h>
#include <kernel/contone/map_tiff_export.h>
#include <kernel/contone/ict_file.h>
#include <kernel/contone/tile_cache.h>
#include <kernel/contone/tile_pool.h>
#include <kernel/job/contone_link.h>
#include <kernel/job/jobstr.h>
#include <kernel/parameters/parameters.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/objectdb.h>
#include <syslib/debug.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The used mark of a channel in its flag word.
constexpr int kMapElementUsed = 2;
// A colour value of a slot the map does not paint.
constexpr int kMapAccessUnpainted = 255;

int gMapEdgeMargin = 0;

// Element indices use -1 for "none", so a list entry can be passed in unchecked and is rejected
// here along with a null store.
bool AccessValidElement(const mapstr* store, int element) {
  return store && element >= 0 && static_cast<size_t>(element) < store->elements.size();
}

// The slots below the job's count of slots in use (at most 64).
int SlotsInUse(const jobstr* job) { return std::clamp(sepfrejob(job), 0, kMapSlotCount); }

// The channels a map uses in the order the accessors look at them: mask,
// opacity, then the slots below the count in use; -1 entries left out.
std::vector<int> ChannelsOfMap(const jobstr* job, const Map::List& list) {
  // An element that serves several slots appears once per slot, so callers must tolerate repeats.
  // The order matters too: mapisint and mapderiveddel judge the whole map by the first entry.
  std::vector<int> channels;
  if (list.maskElement >= 0) channels.push_back(list.maskElement);
  if (list.opacityElement >= 0) channels.push_back(list.opacityElement);
  const int inUse = SlotsInUse(job);
  for (int slot = 0; slot < inUse; ++slot) {
    if (list.elements[slot] >= 0) channels.push_back(list.elements[slot]);
  }
  return channels;
}

// The job slot is an untyped pointer that owns the vector. The result is null for a null job, and
// also once FreeParameterSets has run.
std::vector<MapParameterSet>* ParameterSetsOf(const jobstr* job) {
  return job ? static_cast<std::vector<MapParameterSet>*>(job->slots[jobstr::kSlotMapParameters])
             : nullptr;
}

// Replaces the job's list with one holding a single all-zero set. Index 0 therefore stands for "no
// parameters", which is what the lookups and failure paths below return.
void MakeParameterSets(jobstr* job) {
  // The new list first: a failed allocation leaves the old one in place.
  auto* sets = new std::vector<MapParameterSet>(1, MapParameterSet{});
  delete ParameterSetsOf(job);
  job->slots[jobstr::kSlotMapParameters] = sets;
}

// Clearing the slot after the delete lets a later mapparnew build a fresh list, and makes a second
// call harmless because deleting null does nothing.
void FreeParameterSets(jobstr* job) {
  delete ParameterSetsOf(job);
  job->slots[jobstr::kSlotMapParameters] = nullptr;
}

// Releases a map's screen image. Another map may share its cache arrays (a
// copy of the record): it forgets them, so that they are released once.
void ReleaseScreenImage(mapstr* store, int map) {
  // Sharing is detected by comparing pointers, and the tile array and the conversion cache are
  // checked separately because a map may share just one of them. This must happen before
  // maprgbdea, while the pointers of this map can still be compared.
  Map::Data& data = store->maps[static_cast<size_t>(map)];
  for (size_t other = 0; other < store->maps.size(); ++other) {
    if (other == static_cast<size_t>(map)) continue;
    Map::Data& o = store->maps[other];
    if (data.rgbTiles && o.rgbTiles == data.rgbTiles) {
      o.rgbTiles = nullptr;
      o.rgbLruEntries = nullptr;
      o.rgbTileCount = 0;
    }
    // Only the pointer is dropped in the other map; the array itself is left to the release of the
    // map passed in.
    if (data.conversionCache && o.conversionCache == data.conversionCache) o.conversionCache = nullptr;
  }
  maprgbdea(store, map);
}

// The value of a colour at a slot (0 for a colour the list does not hold).
int ColourValue(const jobstr* job, uint16_t colour, int slot) {
  const uint8_t* values = colsep(job, colour);
  return values ? values[slot] : 0;
}

}  // namespace

// ---- Map parameter sets ----------------------------------------------------------------

std::vector<MapParameterSet>* mapGetParameterSets(const jobstr* job) { return ParameterSetsOf(job); }

// Returns the index of a set equal to ids, adding one only if none exists, so equal sets share an
// index. With sets {all zero, A}, asking for A gives 1 and asking for a new B gives 2.
int mapparnew(std::vector<MapParameterSet>& sets, const int ids[kMapSlotCount]) {
  MapParameterSet set{};
  std::copy(ids, ids + kMapSlotCount, set.begin());
  const auto it = std::find(sets.begin(), sets.end(), set);
  if (it != sets.end()) return static_cast<int>(it - sets.begin());
  // A full list is not an error for the caller: the map falls back to set 0. Sets already in the
  // list are still found, since the search comes first.
  if (sets.size() >= static_cast<size_t>(kMaxMapParameterSets)) {
    QorSys::debug("Maximum number of map parameters is %d", static_cast<int>(sets.size()));
    return 0;
  }
  sets.push_back(set);
  return static_cast<int>(sets.size()) - 1;
}

int mapparnew(jobstr* job, const int parameters[kMapSlotCount]) {
  if (!job) return 0;
  std::vector<MapParameterSet>* sets = ParameterSetsOf(job);
  if (!sets) {
    // A job made without its creation event (or after its close) gets its
    // list on first use.
    MakeParameterSets(job);
    sets = ParameterSetsOf(job);
  }
  return mapparnew(*sets, parameters);
}

// The pointer leads into the job's vector, so adding a set may move the storage and leave it
// dangling. Copy the ids before calling mapparnew, as mapparcop does.
const int* mapparsep(const jobstr* job, int set) {
  const std::vector<MapParameterSet>* sets = ParameterSetsOf(job);
  if (!sets || set < 0 || static_cast<size_t>(set) >= sets->size()) return nullptr;
  return (*sets)[static_cast<size_t>(set)].data();
}

// An unknown map reports set 0, so mappicpar then reads the zero ids of that set instead of
// failing.
int mapparp(const jobstr* job, int map) {
  const mapstr* store = mapGetStore(job);
  return mapStoreHasMap(store, map) ? store->maps[static_cast<size_t>(map)].parameterSet : 0;
}

int mappicpar(const jobstr* job, int map, int slot) {
  if (slot < 0 || slot >= kMapSlotCount) return 0;
  const int* ids = mapparsep(job, mapparp(job, map));
  return ids ? ids[slot] : 0;
}

void mapSetParameters(jobstr* job, int map, const int ids[kMapSlotCount]) {
  mapstr* store = mapGetStore(job);
  if (!mapStoreHasMap(store, map)) return;
  store->maps[static_cast<size_t>(map)].parameterSet = static_cast<uint16_t>(mapparnew(job, ids));
}

// Carries a set into another job by translating each parameter id with partopar and then
// registering the result there. The returned index belongs to the destination and may differ from
// the source index.
int mapparcop(jobstr* destination, const jobstr* source, int set) {
  if (set == 0) return 0;
  const int* ids = mapparsep(source, set);
  if (!ids || !destination) return 0;
  int copied[kMapSlotCount];
  // Translated ids go to a local array first, because mapparnew may grow the very vector ids
  // points into when both jobs are the same. A zero id means no parameter and stays zero.
  for (int slot = 0; slot < kMapSlotCount; ++slot) {
    copied[slot] = ids[slot] ? partopar(source, destination, ids[slot]) : 0;
  }
  return mapparnew(destination, copied);
}

// ---- Accessors ---------------------------------------------------------------------------

int mapinv(const jobstr* job, int map, int slot) {
  // Besides the real slots, -1 selects the opacity channel and -2 the mask. Any other value
  // outside the slot range reads as not inverted.
  const Map::List* list = mapStoreListOf(mapGetStore(job), map);
  if (!list) return 0;
  if (slot == -1) return list->opacityInversion;
  if (slot == -2) return list->maskInversion;
  if (slot < 0 || slot >= kMapSlotCount) return 0;
  return list->inversion[slot];
}

int mapalpinv(const jobstr* job, int map) { return mapinv(job, map, -1); }

// Points straight into the map's list record, so it holds only as long as that record stays in
// place. The array covers the slots; the opacity and mask inversions are reached through mapinv.
const uint8_t* mapinvtab(const jobstr* job, int map) {
  const Map::List* list = mapStoreListOf(mapGetStore(job), map);
  return list ? list->inversion : nullptr;
}

void mapsiz(const jobstr* job, int map, int* rows, int* columns) {
  const Map::List* list = mapStoreListOf(mapGetStore(job), map);
  if (rows) *rows = list ? list->rows : 0;
  if (columns) *columns = list ? list->columns : 0;
}

// Converts the map's pixel size into units of getppi per inch. For example, 600 rows at a
// resolution of 300/1, scale 1 and a getppi of 72 give 600 * 72 / 300 = 144.
void mapsiz(const jobstr* job, int map, double scale, int* rows, int* columns) {
  const Map::List* list = mapStoreListOf(mapGetStore(job), map);
  double factor = 0.0;
  // A zero numerator would divide by zero; the factor then stays 0 and both sizes come out as 0.
  if (list && list->resolutionNumerator != 0) {
    factor = scale * list->resolutionDenominator / list->resolutionNumerator * QorDB::getppi();
  }
  if (rows) *rows = list ? static_cast<int>(std::lround(list->rows * factor)) : 0;
  if (columns) *columns = list ? static_cast<int>(std::lround(list->columns * factor)) : 0;
}

// Sizes are rounded up so that a partly filled last row or column is kept: 1001 rows at reduction
// 4 give (1001 + 3) / 4 = 251.
void mapsizscr(const jobstr* job, int map, int* rows, int* columns, int* reduction) {
  const mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, map);
  // A stored reduction of 0 counts as 1, which also protects the divisions below.
  const int r = list ? std::max<int>(store->maps[static_cast<size_t>(map)].screenReduction, 1) : 1;
  if (rows) *rows = list ? (list->rows + r - 1) / r : 0;
  if (columns) *columns = list ? (list->columns + r - 1) / r : 0;
  if (reduction) *reduction = r;
}

// An unknown map gives 0/1 rather than 0/0, so a caller can divide by the denominator.
void mapppi(const jobstr* job, int map, int* numerator, int* denominator) {
  const Map::List* list = mapStoreListOf(mapGetStore(job), map);
  if (numerator) *numerator = list ? list->resolutionNumerator : 0;
  if (denominator) *denominator = list ? list->resolutionDenominator : 1;
}

void mapres(const jobstr* job, int map, int* numerator, int* denominator) {
  mapppi(job, map, numerator, denominator);
}

int mapresfnd(const jobstr* job, int map) {
  const Map::List* list = mapStoreListOf(mapGetStore(job), map);
  return list ? list->spare : 0;
}

// Only the first channel in mask, opacity, slot order is asked; the rest are taken to be of the
// same kind. A map without channels is reported as not internal.
bool mapisint(const jobstr* job, int map) {
  const Map::List* list = mapStoreListOf(mapGetStore(job), map);
  if (!list) return false;
  const std::vector<int> channels = ChannelsOfMap(job, *list);
  return !channels.empty() && mapeleisint(job, channels.front());
}

// Returns one channel of the map, or -1 if it has none. Unlike ChannelsOfMap it prefers opacity
// over mask, and it scans every slot, including those above the job's count in use.
int maphascha(const jobstr* job, int map) {
  const Map::List* list = mapStoreListOf(mapGetStore(job), map);
  if (!list) return -1;
  if (list->opacityElement >= 0) return list->opacityElement;
  if (list->maskElement >= 0) return list->maskElement;
  for (int slot = 0; slot < kMapSlotCount; ++slot) {
    if (list->elements[slot] >= 0) return list->elements[slot];
  }
  return -1;
}

// Tests whether the element lies between the store's firstJobChannel and lastChannel, both ends
// included.
bool maprevche(const jobstr* job, int element) {
  const mapstr* store = mapGetStore(job);
  return store && element >= store->firstJobChannel && element <= store->lastChannel;
}

void mapMarkAsTemp(jobstr* job, int map) {
  mapstr* store = mapGetStore(job);
  if (mapStoreHasMap(store, map)) store->maps[static_cast<size_t>(map)].temporary = 1;
}

int mapdea(jobstr* /*job*/, int /*map*/) { return 0; }

// Finds the file behind an external channel, and null for an internal one. The result points into
// the store, so it must not be kept across changes to the files or elements.
const QorSys::filref* mapfilref(const jobstr* job, int element) {
  const mapstr* store = mapGetStore(job);
  if (!AccessValidElement(store, element)) return nullptr;
  const Map::Element& e = store->elements[static_cast<size_t>(element)];
  if (e.isict()) return nullptr;
  const int file = e.getfilnum();
  // File numbers from 5 up index the store's file table. Lower numbers, and those past its end,
  // fall back to the reference held in the element itself.
  if (file >= 5 && static_cast<size_t>(file) < store->files.size()) {
    return &store->files[static_cast<size_t>(file)].GetFilRef();
  }
  return e.file.isEmpty() ? nullptr : &e.file;
}

// True when black is the only separation that paints. A slot counts as painting if it has a
// channel or a non-zero mix value, so a cyan mix value alone makes the map non-gray; a map that
// paints nothing is not gray either.
bool mapIsGrayScale(const jobstr* job, int map) {
  const mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, map);
  if (!list) return false;
  const uint16_t mix = store->maps[static_cast<size_t>(map)].mixColor;
  const int black = sepgetcmyk(job, 3);
  bool blackSet = false;
  for (int position = 0; position < kMapSlotCount; ++position) {
    const int slot = sepsoruse(job, position, false);
    if (slot < 0 || slot >= kMapSlotCount) continue;
    const bool set = list->elements[slot] >= 0 || ColourValue(job, mix, slot) != 0;
    if (slot == black) {
      blackSet = set;
    } else if (set) {
      return false;
    }
  }
  return blackSet;
}

// Default means a mix value of 0 in each slot in use and a colour of 100 in each one that has a
// channel. The colour of a slot without a channel is ignored, as there is no image for it to
// scale.
bool mapHasDefaultColorAndMixValues(const jobstr* job, int map) {
  const mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, map);
  if (!list) return false;
  const Map::Data& data = store->maps[static_cast<size_t>(map)];
  for (int position = 0; position < kMapSlotCount; ++position) {
    const int slot = sepsoruse(job, position, false);
    if (slot < 0 || slot >= kMapSlotCount) continue;
    if (ColourValue(job, data.mixColor, slot) != 0) return false;
    if (list->elements[slot] >= 0 && ColourValue(job, data.color, slot) != 100) return false;
  }
  return true;
}

bool mapCanOuputAsOneBit(const jobstr* job, int map) {
  return !maphasopa(job, map) && mapHasDefaultColorAndMixValues(job, map);
}

// Describes how one separation of a map is painted. Each output pointer may be null. With channel
// 7 in slot 1 and none in slot 0, asking for separation 0 reports element 7 with tint 0, plus the
// mix value of slot 0.
const QorSys::filref* mapref(jobstr* job, int map, int separation, int* channel, int* tint,
                             bool* direct, int* minimum, int* element, int* spare) {
  const mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, map);
  if (!list || separation < 0 || separation >= kMapSlotCount) return nullptr;
  const Map::Data& data = store->maps[static_cast<size_t>(map)];
  int colour = ColourValue(job, data.color, separation);
  int chosen = list->elements[separation];
  if (chosen < 0) {
    // A slot without a channel reports the first channel of the map at
    // strength 0: its mix value alone paints there.
    const int inUse = SlotsInUse(job);
    for (int slot = 0; slot < inUse && chosen < 0; ++slot) chosen = list->elements[slot];
    if (chosen < 0) return nullptr;
    colour = 0;
  }
  // These outputs are filled before the element is checked, so they can be set even when the
  // result is null; channel is then left untouched. Inversion, mix value and parameter belong to
  // the requested separation, not to the slot that lent its channel.
  if (tint) *tint = colour;
  if (minimum) *minimum = ColourValue(job, data.mixColor, separation);
  if (direct) *direct = list->inversion[separation] != 0;
  if (element) *element = chosen;
  if (spare) *spare = mappicpar(job, map, separation);
  if (!AccessValidElement(store, chosen)) return nullptr;
  if (channel) *channel = store->elements[static_cast<size_t>(chosen)].channel;
  return mapfilref(job, chosen);
}

// ---- Marks, screen images, derived maps --------------------------------------------------

void mapsetmar(int margin) { gMapEdgeMargin = std::max(margin, 0); }

int mapgetmar() { return gMapEdgeMargin; }

// First step of a mark and sweep: clear the marks, call mapmarkused for each map to keep, then
// call mapempty. Elements 0 and 1 take no part in it, here or in mapempty.
void mapmarkunused(jobstr* job) {
  mapstr* store = mapGetStore(job);
  if (!store) return;
  for (size_t e = 2; e < store->elements.size(); ++e) store->elements[e].flags &= ~kMapElementUsed;
}

// Channels in slots at or above the job's count in use are not marked, so mapempty treats them as
// unused unless another map marks them.
void mapmarkused(jobstr* job, int map) {
  mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, map);
  if (!list) return;
  for (int element : ChannelsOfMap(job, *list)) {
    if (AccessValidElement(store, element)) {
      store->elements[static_cast<size_t>(element)].flags |= kMapElementUsed;
    }
  }
}

// Ends the mark and sweep: used elements lose their mark and a leading dash in their name, and the
// others get a dashed name. The result counts renamed elements, not unused ones, so a second pass
// with the same marks returns 0.
int mapempty(jobstr* job) {
  mapstr* store = mapGetStore(job);
  if (!store || store->elements.size() < 3) return 0;
  int renamed = 0;
  for (size_t e = 2; e < store->elements.size(); ++e) {
    Map::Element& element = store->elements[e];
    if (element.flags & kMapElementUsed) {
      element.flags &= ~kMapElementUsed;
      if (!element.name.empty() && element.name[0] == '-') {
        element.name.erase(0, 1);
        ++renamed;
      }
      continue;
    }
    mapeleset(job, static_cast<int>(e), 1);
    if (!element.name.empty() && element.name[0] != '-') {
      // The number in the new name is one below the element index, so element 7 becomes "-6". If
      // it is used again later, removing the dash leaves "6", not its earlier name.
      std::string dashed(1, '-');
      dashed.append(mapUnsignedText(static_cast<unsigned int>(e - 1)));
      element.name.swap(dashed);
      ++renamed;
    }
  }
  if (renamed > 0) filmodct(job);
  return renamed;
}

// Drops the screen images affected by showing or hiding a separation and returns how many maps
// were handled. A slot outside the range matches no skip test, so every map is released.
int mapsepsho(jobstr* job, int slot) {
  mapstr* store = mapGetStore(job);
  if (!store) return 0;
  int count = 0;
  for (size_t m = 0; m < store->maps.size(); ++m) {
    if (slot >= 0 && slot < kMapSlotCount &&
        ColourValue(job, store->maps[m].color, slot) == kMapAccessUnpainted) {
      continue;
    }
    ReleaseScreenImage(store, static_cast<int>(m));
    ++count;
  }
  return count;
}

// Marks the tiles of the reduced levels of internal channels, leaving out level 0. Tables that are
// unset or not internal are passed over, as are tile indices below 3 and tiles for which
// getmaptile gives null.
void mapsam(jobstr* job, int map) {
  mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, map);
  if (!list) return;
  for (int element : ChannelsOfMap(job, *list)) {
    if (!AccessValidElement(store, element)) continue;
    Map::Element& e = store->elements[static_cast<size_t>(element)];
    for (int k = 1; k < kReductionCount; ++k) {
      const chatilarrtyp& table = e.current[k];
      if (!table.isok() || !table.isict()) continue;
      for (int p = 0; p < table.numtil(); ++p) {
        const tilindtyp tile = table.gettilind(p);
        if (tile.gettilind() < 3) continue;
        if (maptile* t = tile.getmaptile(false)) t->marksample();
      }
    }
  }
}

// Switches all maps to a new screen reduction in three passes: channels, release of old screen
// images, then the update of every map. The global reduction is set first so that the calls below
// already see the new value.
int mapredupd(jobstr* job, int reduction) {
  mapscrred = reduction;
  mapstr* store = mapGetStore(job);
  if (!store) return 0;
  for (size_t e = 2; e < store->elements.size(); ++e) {
    Map::Element& element = store->elements[e];
    if (!element.isict()) continue;
    mapeleresscr(store, static_cast<int>(e), false);
    element.chasetred(reduction);
  }
  const int count = static_cast<int>(store->maps.size());
  for (int m = 0; m < count; ++m) {
    const Map::List* list = mapStoreListOf(store, m);
    if (!list) continue;
    int first = -1;
    // Only element indices above 0 count here, so an entry of 0 is skipped like an empty one.
    for (int slot = 0; slot < kMapSlotCount && first < 0; ++slot) {
      if (list->elements[slot] > 0) first = list->elements[slot];
    }
    bool internal = false;
    for (int element : {first, list->opacityElement, list->maskElement}) {
      if (element > 0 && mapeleisint(job, element)) internal = true;
    }
    if (internal) ReleaseScreenImage(store, m);
  }
  // This waits until all releases are done, because releasing one map can also clear the cache
  // pointers of others that shared them.
  for (int m = 0; m < count; ++m) maprgbupd(job, m);
  return count;
}

// The result is the job's count of slots in use. It does not depend on the map and is the same
// when the map does not exist.
int mapundresmem(jobstr* job, int map) {
  mapstr* store = mapGetStore(job);
  if (const Map::List* list = mapStoreListOf(store, map)) {
    for (int element : ChannelsOfMap(job, *list)) mapeleresmem(store, element);
  }
  return SlotsInUse(job);
}

void mapundresscr(jobstr* job, int map) {
  mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, map);
  if (!list) return;
  for (int element : ChannelsOfMap(job, *list)) mapeleresscr(store, element, false);
}

void SetCurrentCTMap(jobstr* job, int map) {
  if (mapstr* store = mapGetStore(job)) store->currentContoneMap = map;
}

int GetCurrentCTMap(const jobstr* job) {
  const mapstr* store = mapGetStore(job);
  return store ? store->currentContoneMap : -1;
}

// Reads and writes the link to a derived map. A negative value only reads, 0 clears the link, and
// a positive value sets it; the value now stored is returned.
int mapderived(jobstr* job, int map, int derived) {
  mapstr* store = mapGetStore(job);
  if (!mapStoreHasMap(store, map)) return 0;
  Map::Data& data = store->maps[static_cast<size_t>(map)];
  if (derived >= 0) data.derivedMap = derived;
  return data.derivedMap;
}

// Deletes the file of the derived map and forgets the link. The derived map's own record stays in
// the store.
void mapderiveddel(jobstr* job, int map) {
  mapstr* store = mapGetStore(job);
  if (!mapStoreHasMap(store, map)) return;
  Map::Data& data = store->maps[static_cast<size_t>(map)];
  if (data.derivedMap <= 0) return;
  const Map::List* derived = mapStoreListOf(store, data.derivedMap);
  if (derived) {
    const std::vector<int> channels = ChannelsOfMap(job, *derived);
    // Only external channels have a file to delete. Looking at the first one is enough for maps
    // made by mapIsInternalAndCanBeConverted, whose channels all lie in one TIFF.
    if (!channels.empty() && !mapeleisint(job, channels.front())) {
      const QorSys::filref* ref = mapfilref(job, channels.front());
      if (ref && !ref->isEmpty()) QorSys::fildel(*ref);
    }
  }
  data.derivedMap = 0;
}

// Returns the number of maps looked at, not the number of files deleted.
int mapClearCache(jobstr* job) {
  mapstr* store = mapGetStore(job);
  if (!store) return 0;
  const int count = static_cast<int>(store->maps.size());
  for (int m = 0; m < count; ++m) mapderiveddel(job, m);
  return count;
}

// ---- Settings ---------------------------------------------------------------------------

namespace {
int gContoneCacheSize = 512;
bool gIgnoreSavedLowResolutionTiles = false;
}  // namespace

int mapGetContoneCacheSize() { return gContoneCacheSize; }

// Keeps the setting at 0 or above and does not touch memory in use; mapSetContoneCacheSize adds
// that step.
void StoreContoneCacheSize(int megabytes) { gContoneCacheSize = megabytes < 1 ? 0 : megabytes; }

void mapSetContoneCacheSize(int megabytes) {
  const int before = gContoneCacheSize;
  StoreContoneCacheSize(megabytes);
  // Compares the stored values, not the argument, so going from 0 to -5 triggers no update.
  if (gContoneCacheSize != before) mapmemupd();
}

bool mapGetIgnoreSavedLowResolutionTiles() { return gIgnoreSavedLowResolutionTiles; }

void mapSetIgnoreSavedLowResolutionTiles(bool ignore) { gIgnoreSavedLowResolutionTiles = ignore; }

// ---- Life cycle -------------------------------------------------------------------------

void mapstrcle(mapstr* store) {
  // Empties the store but does not free it, so that mapstrrev can fill it again and mapjobclo can
  // delete it. Files are closed before their references are reset, and elements give up their
  // tiles and tables before the array that holds them is replaced.
  if (!store) return;
  mapfilclo(store);
  for (size_t f = 5; f < store->files.size(); ++f) store->files[f].SetFilRef(QorSys::filref());
  CheckConstTiles();
  for (size_t e = 2; e < store->elements.size(); ++e) {
    // The loaded-image tiles of an external channel go back to the pool.
    mapchadeascr(store, static_cast<int>(e));
    mapeleresscr(store, static_cast<int>(e), false);
    store->elements[e].FreeTables();
    store->elements[e].file = QorSys::filref();
  }
  // The screen images go before the records: their LRU entries point at the
  // store.
  for (size_t m = 0; m < store->maps.size(); ++m) ReleaseScreenImage(store, static_cast<int>(m));
  store->maps.clear();
  store->lists.clear();
  store->elements = ChannelArray();
  store->files.clear();
  store->ictFiles.clear();
  store->deleteList = fildellisttyp();
  store->currentContoneMap = -1;
}

void mapstrrev(jobstr* job) {
  // The same store object is reused, so the pointer in the job slot stays valid, but all records
  // and pointers into them are gone.
  mapstr* store = mapGetStore(job);
  if (!store) return;
  mapstrcle(store);
  mapstrini(store, job);
  store->currentContoneMap = -1;
}

void mapjobclo(jobstr* job) {
  // Frees the store only; the parameter sets go separately with the closing event. The slot is
  // cleared so that the job does not keep a pointer to freed memory.
  mapstr* store = mapGetStore(job);
  if (!store) return;
  mapstrcle(store);
  delete store;
  job->slots[jobstr::kSlotMaps] = nullptr;
}

void mapJobEvent(int event, jobstr* job) {
  if (!job) return;
  switch (event) {
    case kJobEventCreated:
    case kJobEventCreatedFromJob: {
      // The constant tiles are shared by all jobs, so only the first creation allocates them, and
      // it does so before any store is set up.
      if (!ConstTilesAllocated()) AllocConstTiles();
      if (!mapGetStore(job)) {
        // Hung in the job only once set up: a failed allocation on the way
        // leaves nothing behind.
        auto store = std::make_unique<mapstr>();
        mapstrini(store.get(), job);
        job->slots[jobstr::kSlotMaps] = store.release();
      }
      // An existing store is kept on creation, but the parameter sets always start afresh.
      MakeParameterSets(job);
      break;
    }
    case kJobEventClosing:
      // The map store outlives this event and stays in the job until mapjobclo is called.
      FreeParameterSets(job);
      break;
    case kJobEventReverted:
      mapstrrev(job);
      MakeParameterSets(job);
      break;
    default:
      break;
  }
}

// ---- Small services of the map records -------------------------------------------------

int ctmuldiv(int a, int b, int c) {
  // Computes a * b / c, rounded to nearest with halves away from zero: 7 * 1 / 2 gives (7 + 1) / 2
  // = 4, and -7 * 1 / 2 gives -4. The 64-bit product cannot overflow, a zero divisor gives 0, and
  // results too large for an int are clamped.
  const int64_t product = static_cast<int64_t>(a) * b;
  if (product == 0 || c == 0) return 0;
  const int64_t half = std::abs(static_cast<int64_t>(c)) / 2;
  const bool negative = (product < 0) != (c < 0);
  const int64_t magnitude = (std::abs(product) + half) / std::abs(static_cast<int64_t>(c));
  const int64_t result = negative ? -magnitude : magnitude;
  return static_cast<int>(std::clamp<int64_t>(result, INT32_MIN, INT32_MAX));
}

int ctlinkgetinfo(const jobstr* job, int map, int slots[kMapSlotCount + 1]) {
  // Lists the slots whose channels are to be written, with -1 added at the end for an opacity
  // channel. With four slots and a separate opacity element, slots[4] becomes -1 and the result is
  // 5, which is why the array has one extra place.
  int count = mapcha(job, map, slots);
  const Map::List* list = mapStoreListOf(mapGetStore(job), map);
  if (!list || list->opacityElement < 0) return count;
  for (int i = 0; i < count; ++i) {
    // Opacity that shares its element with a listed slot is already covered and gets no entry of
    // its own.
    if (list->elements[slots[i]] == list->opacityElement) return count;
  }
  slots[count++] = -1;
  return count;
}

namespace {

// Writes the map's `count` channels as a TIFF into a new temporary file,
// which `file` names from then on (also when the write fails, so that the
// caller deletes it). 0 when written.
int SaveInternalMapAsTiff(jobstr* job, int map, QorSys::filref& file, int count) {
  if (count <= 0) return -1;
  QorSys::fil temporary;
  if (QorSys::filsavtem(&temporary, nullptr, nullptr, QorSys::kFileTypeTiff, "map.tif") != 0) {
    return -1;
  }
  // Until this succeeds the caller has no name for the file, so a failure here must discard it on
  // the spot.
  if (QorSys::filrefnew(&file, &temporary) != 0) {
    temporary.Discard();
    return -1;
  }
  // The file is closed before CTSaveAsTiff opens it again through the reference.
  if (temporary.Close() != 0) return -1;
  return CTSaveAsTiff(job, nullptr, map, count, file);
}

}  // namespace

// Returns a map that can be used as an external one: the map itself if it is not internal, an
// earlier conversion if one is linked, or a newly converted map. -1 means that it cannot or should
// not be converted.
int mapIsInternalAndCanBeConverted(jobstr* job, int map) {
  mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, map);
  if (!list) return -1;
  if (!mapisint(job, map)) return map;
  // Maps with opacity are refused, as are small ones. Both sides must be under 256 to count as
  // small: 100 by 300 is converted, 200 by 200 is not.
  if (list->opacityElement >= 0 || (list->rows < 256 && list->columns < 256)) return -1;
  const int derived = store->maps[static_cast<size_t>(map)].derivedMap;
  if (derived > 0) return derived;
  int slots[kMapSlotCount + 1];
  const int count = ctlinkgetinfo(job, map, slots);
  QorSys::filref file;
  // The file is added only if the write succeeded; 0 stands for either failure and leads to the
  // clean-up below.
  const int first = SaveInternalMapAsTiff(job, map, file, count) == 0 ? mapAddFile(job, 0, file) : 0;
  if (first <= 0 || mapfilnew(job, file, count) < 0) {
    if (!file.isEmpty()) QorSys::fildel(file);
    return -1;
  }
  // Each separation's channel becomes the TIFF channel written for its
  // element; separations sharing an element share that channel.
  const Map::List channels = *mapStoreListOf(store, map);
  int elements[kMapSlotCount];
  std::fill(std::begin(elements), std::end(elements), -1);
  for (int slot = 0; slot < kMapSlotCount; ++slot) {
    if (channels.elements[slot] < 0) continue;
    // Channel i of the TIFF is element first + i. With first 20, slots {0, 3} and elements 12, 12
    // and 15 in separations 0, 1 and 3, the result is 20, 20 and 21, and the other separations
    // stay -1.
    for (int i = 0; i < count; ++i) {
      if (slots[i] >= 0 && channels.elements[slots[i]] == channels.elements[slot]) {
        elements[slot] = first + i;
        break;
      }
    }
  }
  const int converted = mapdatset(job, map, elements, true);
  // Storing the link makes the next call return this map at once, and lets mapderiveddel find the
  // file. After a failure no link is stored, so a later call tries again.
  if (converted >= 0) mapderived(job, map, converted);
  return converted;
}
