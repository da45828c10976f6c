/*
 * Keeps a job's maps, their channel lists and the elements whose tile tables the lists refer to.
 * mapstrini sets up a fresh store with its fixed files, two reserved elements and a scratch list;
 * mapelenew then adds elements. A map is built by mapdatbeg, calls of mapdatdo that fill the
 * scratch list, and mapdatend, which reuses an equal list and map or appends new ones. The last
 * entry of `lists` is the scratch list, so it must not be taken for a finished one. Copies of maps
 * and elements share raw arrays, which the store releases in its destructor.
 */
#include "kernel/contone/map_store.h"
#include "kernel/contone/map_store_p.h"

#include <kernel/contone/element_rows.h>
#include <kernel/contone/ict_file.h>
#include <kernel/contone/tile_cache.h>
#include <kernel/job/jobstr.h>
#include <kernel/separation/original_picture.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include <appcore/base_color_list.h>
#include <genlib/message.h>
#include <sysio/drapix.h>
#include <syslib/debug.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// Rounds up; the 64-bit sum cannot overflow for sizes near the int limit.
int StoreCeilDiv(int64_t a, int64_t b) { return static_cast<int>((a + b - 1) / b); }

// Counts the 256-pixel tiles of a reduced channel, rounding up twice: 1100 columns at reduction 4
// are 275 reduced columns and need 2 tiles. An empty channel has a 0 by 0 grid.
void GridOf(int reduction, int rows, int columns, int& tileRows, int& tileColumns) {
  if (reduction < 1) reduction = 1;
  if (rows <= 0 || columns <= 0) {
    tileRows = 0;
    tileColumns = 0;
    return;
  }
  tileRows = StoreCeilDiv(StoreCeilDiv(rows, reduction), 256);
  tileColumns = StoreCeilDiv(StoreCeilDiv(columns, reduction), 256);
}

bool ValidElement(const mapstr* store, int element) {
  return store && element >= 0 && static_cast<size_t>(element) < store->elements.size();
}


// Besides the ordinary slots, -1 names the opacity channel and -2 the mask; mapdatdo writes with
// the same numbering. An unknown slot gives -1, the same as a slot without an element.
int ElementOfList(const Map::List& list, int slot) {
  if (slot == -1) return list.opacityElement;
  if (slot == -2) return list.maskElement;
  if (slot < 0 || slot >= kMapSlotCount) return -1;
  return list.elements[slot];
}

// The starting state of a list under construction: no slot has an element, and the size and
// resolution wait for the first valid element given to mapdatdo.
Map::List ScratchList() {
  Map::List list;
  list.resolutionNumerator = 100;
  list.resolutionDenominator = 1;
  std::fill(std::begin(list.elements), std::end(list.elements), -1);
  return list;
}

}  // namespace

bool mapStoreHasMap(const mapstr* store, int map) {
  return store && map >= 0 && static_cast<size_t>(map) < store->maps.size();
}

// The pointer leads into `lists`, so it must not be kept across maplisnew or mapdatend, which can
// grow that array.
const Map::List* mapStoreListOf(const mapstr* store, int map) {
  if (!mapStoreHasMap(store, map)) return nullptr;
  const int list = store->maps[static_cast<size_t>(map)].list;
  if (list < 0 || static_cast<size_t>(list) >= store->lists.size()) return nullptr;
  return &store->lists[static_cast<size_t>(list)];
}

// ---- filindtyp, chatilarrtyp --------------------------------------------------------

filindtyp::~filindtyp() = default;

// A table without a file counts as idle, as there is nothing to wait for.
bool filindtyp::isfileidle() const { return !mFile || mFile->asyope <= 0; }

void chatilarrtyp::freetilnum() {
  std::free(mTileNumbers);
  mTileNumbers = nullptr;
}

void chatilarrtyp::freework() {
  for (void*& work : mWork) {
    std::free(work);
    work = nullptr;
  }
}

// Rebuilds the grid and drops the old arrays. They must go before alltilnumtab, which leaves an
// existing table alone. A negative value leaves the grid without a number table. The file index is
// not touched, so one set beforehand stays valid.
void chatilarrtyp::chatilini(int reduction, int rows, int columns, int value) {
  mReduction = reduction < 1 ? 1 : reduction;
  GridOf(mReduction, rows, columns, mTileRows, mTileColumns);
  freetilnum();
  freework();
  if (value >= 0 && mTileRows > 0 && mTileColumns > 0) alltilnumtab(value);
}

void chatilarrtyp::alltilnumtab(int value) {
  if (mTileNumbers) return;
  if (value > 2) QorSys::debugstring("chatilini ?");
  const int64_t count = static_cast<int64_t>(mTileRows) * mTileColumns;
  if (count <= 0) return;
  // A grid this large comes only from a damaged size; refuse it like a
  // failed allocation rather than let it size one.
  if (count > kMaxTileTableEntries) {
    // With an empty grid, later position checks fail instead of reaching for a table that was
    // never made.
    mTileRows = 0;
    mTileColumns = 0;
    QorGen::message(3, 1, 101);
    return;
  }
  mTileNumbers = static_cast<uint16_t*>(std::malloc(static_cast<size_t>(count) * sizeof(uint16_t)));
  if (!mTileNumbers) {
    QorGen::message(3, 1, 101);
    return;
  }
  std::fill(mTileNumbers, mTileNumbers + count, static_cast<uint16_t>(value));
}

// A missing table or a position off the grid reads as tile number 0 of the same file, so callers
// need no check of their own.
tilindtyp chatilarrtyp::gettilind(int position) const {
  if (!mTileNumbers || position < 0 || position >= numtil()) return tilindtyp(mFileIndex, 0);
  return tilindtyp(mFileIndex, mTileNumbers[position]);
}

// Numbers are stored in 16 bits; a larger one is refused rather than cut to a different tile. On
// false the table is unchanged.
bool chatilarrtyp::settilind(int position, int tileNumber) {
  if (!mTileNumbers || position < 0 || position >= numtil() || tileNumber < 0 ||
      tileNumber > 0xFFFF) {
    return false;
  }
  mTileNumbers[position] = static_cast<uint16_t>(tileNumber);
  return true;
}

bool chatilarrtyp::settilind(int position, const tilindtyp& index) {
  return settilind(position, index.gettilind());
}

// ---- Map::Data, Map::Element ----------------------------------------------------------

namespace Map {

OwnedOriginalPicture::OwnedOriginalPicture(const OwnedOriginalPicture& other)
    : mPicture(other.mPicture ? new OriginalPicture(*other.mPicture) : nullptr) {}

OwnedOriginalPicture& OwnedOriginalPicture::operator=(const OwnedOriginalPicture& other) {
  // The new picture is made before reset deletes the old one, so a failed allocation leaves the
  // old picture in place.
  if (this != &other) reset(other.mPicture ? new OriginalPicture(*other.mPicture) : nullptr);
  return *this;
}

OwnedOriginalPicture::~OwnedOriginalPicture() { delete mPicture; }

void OwnedOriginalPicture::reset(OriginalPicture* picture) {
  // Resetting to the picture already held must not delete it, as the pointer would then be left
  // dangling.
  if (picture == mPicture) return;
  delete mPicture;
  mPicture = picture;
}

// Runs the assignment on a new object, which releases `preview`; that member therefore has to
// start in a state drapixdea accepts.
Data::Data(const Data& other) { *this = other; }

// Copies the pointers to the tile and conversion caches, not their contents, so both maps then
// refer to the same arrays. Neither assignment nor ~Data may release these; ~mapstr does it once
// for all sharers. A new field has to be added here to survive a copy or a move.
void Data::CopyFields(const Data& other) {
  color = other.color;
  mixColor = other.mixColor;
  alphaColor = other.alphaColor;
  parameterSet = other.parameterSet;
  screenReduction = other.screenReduction;
  rgbTiles = other.rgbTiles;
  rgbLruEntries = other.rgbLruEntries;
  // The count bounds the shared arrays: a copy without it could never
  // release their tiles and LRU entries.
  rgbTileCount = other.rgbTileCount;
  list = other.list;
  screenElement = other.screenElement;
  conversionCache = other.conversionCache;
  temporary = other.temporary;
  imageIdComputed = other.imageIdComputed;
  imageId = other.imageId;
  derivedMap = other.derivedMap;
}

Data& Data::operator=(const Data& other) {
  if (this == &other) return *this;
  CopyFields(other);
  // The preview is not copied; an assigned-to map keeps none.
  QorSys::drapixdea(preview);
  preview = nullptr;
  return *this;
}

Data::Data(Data&& other) noexcept { *this = std::move(other); }

// Only the preview changes owner; the source keeps its pointers to the shared caches. Being
// noexcept lets a std::vector move entries as it grows, where copying would lose their previews.
Data& Data::operator=(Data&& other) noexcept {
  if (this == &other) return *this;
  CopyFields(other);
  QorSys::drapixdea(preview);
  preview = std::exchange(other.preview, nullptr);
  return *this;
}

Data::~Data() { QorSys::drapixdea(preview); }

// For an internal element reductionIndex follows the value. A reduction that matches no index is
// reported and leaves the old index in place, although `reduction` itself has already changed.
void Element::chasetred(int value) {
  reduction = value < 1 ? 1 : value;
  if (!isict()) return;
  for (int i = 0; i < kReductionCount; ++i) {
    if (ReductionOfIndex(i) == reduction) {
      reductionIndex = i;
      return;
    }
  }
  QorSys::debug("reduction %d ?", reduction);
}

void Element::setfilind(const filindtyp& index) {
  for (int i = 0; i < kReductionCount; ++i) {
    current[i].setfilind(index);
    undo[i].setfilind(index);
    revert[i].setfilind(index);
  }
}

// Reductions 1 and 4 get file number 1 and the others file number 4. This depends on mapstrini
// having put the files into ictFiles in that order; a file not there yet gives a null pointer.
void Element::setfilindict(const mapstr& store) {
  IctFileType* jobFile = store.ictFiles.size() > 0 ? store.ictFiles[0] : nullptr;
  IctFileType* scratch = store.ictFiles.size() > 1 ? store.ictFiles[1] : nullptr;
  for (int i = 0; i < kReductionCount; ++i) {
    const int r = ReductionOfIndex(i);
    const filindtyp index = (r == 1 || r == 4) ? filindtyp(1, jobFile) : filindtyp(4, scratch);
    current[i].setfilind(index);
    undo[i].setfilind(index);
    revert[i].setfilind(index);
  }
}

// Not done by a destructor: copies of an element hold the same arrays, so freeing them with each
// copy would free them more than once.
void Element::FreeTables() {
  for (chatilarrtyp* set : {current, undo, revert}) {
    for (int i = 0; i < kReductionCount; ++i) {
      set[i].freetilnum();
      set[i].freework();
    }
  }
}

}  // namespace Map

// ---- Store ------------------------------------------------------------------------------

IctFileArray::~IctFileArray() { clear(); }

void IctFileArray::clear() {
  for (IctFileType* file : mFiles) delete file;
  mFiles.clear();
}

mapstr::~mapstr() {
  // The RGB caches go first: their LRU entries point at this store. Copies
  // of a map share its cache arrays, which are released once.
  std::vector<const void*> released;
  for (size_t m = 0; m < maps.size(); ++m) {
    Map::Data& d = maps[m];
    for (void** shared : {reinterpret_cast<void**>(&d.rgbTiles),
                          reinterpret_cast<void**>(&d.conversionCache)}) {
      if (!*shared) continue;
      // If maps 0 and 3 share an array, map 0 records it and releases it below, and map 3 has its
      // pointer cleared here so that maprgbdea does not meet it again.
      if (std::find(released.begin(), released.end(), *shared) != released.end()) {
        *shared = nullptr;
      } else {
        released.push_back(*shared);
      }
    }
    // The LRU entries and the count belong to the tile array, so they go together with it.
    if (!d.rgbTiles) {
      d.rgbLruEntries = nullptr;
      d.rgbTileCount = 0;
    }
    maprgbdea(this, static_cast<int>(m));
  }
  // The store owns the tile-number arrays of its elements (copies share them).
  for (size_t i = 0; i < elements.size(); ++i) elements[i].FreeTables();
  ictFiles.clear();
}

mapstr* mapGetStore(const jobstr* job) {
  return job ? static_cast<mapstr*>(job->slots[jobstr::kSlotMaps]) : nullptr;
}

// Expects an empty store, since it appends. Indices matter here: `files` must have entries 1 and 4
// before they are given their numbers, and the position of each ictFiles entry is used by
// setfilindict.
void mapstrini(mapstr* store, jobstr* job) {
  store->job = job;
  AllocConstTiles();
  store->lists.push_back(ScratchList());
  store->scales[0] = store->scales[1] = 1.0;
  store->currentContoneMap = -1;
  const char* names[5] = {" ", "PICTURE/INTERNAL", "PICTURE/OTHER", "-", "PICTURE/INTERNAL"};
  for (int i = 0; i < 5; ++i) {
    Map::File file;
    file.name = names[i];
    // Elements 0 and 1 are the reserved ones pushed at the end, so the first channel created later
    // becomes element 2.
    if (i == 1 || i == 4) file.firstElement = 2;
    store->files.push_back(file);
  }
  // Each file is owned by the array once it is in it: a failed growth of
  // the array frees the file it was given.
  for (const int number : {1, 4}) {
    auto file = std::make_unique<IctFileType>(number);
    store->ictFiles.push_back(file.get());
    file.release();
    store->files[static_cast<size_t>(number)].setictfilnum(number);
  }
  for (const char* name : {" ", "PICTURE/INTERNAL"}) {
    Map::Element e;
    e.name = name;
    e.job = job;
    store->elements.push_back(e);
  }
}

// ---- Queries ------------------------------------------------------------------------------

int mapelenum(const jobstr* job, int map, int slot) {
  const Map::List* list = mapStoreListOf(mapGetStore(job), map);
  return list ? ElementOfList(*list, slot) : -1;
}

short mapcol(const jobstr* job, int map) {
  const mapstr* store = mapGetStore(job);
  return mapStoreHasMap(store, map) ? static_cast<short>(store->maps[static_cast<size_t>(map)].color) : 0;
}

short mapmix(const jobstr* job, int map) {
  const mapstr* store = mapGetStore(job);
  return mapStoreHasMap(store, map) ? static_cast<short>(store->maps[static_cast<size_t>(map)].mixColor)
                              : 0;
}

short mapalp(const jobstr* job, int map) {
  const mapstr* store = mapGetStore(job);
  return mapStoreHasMap(store, map) ? static_cast<short>(store->maps[static_cast<size_t>(map)].alphaColor)
                              : 0;
}

void mapmix(jobstr* job, int map, int color) {
  mapstr* store = mapGetStore(job);
  if (mapStoreHasMap(store, map)) store->maps[static_cast<size_t>(map)].mixColor = static_cast<uint16_t>(color);
}

bool maphasopa(const jobstr* job, int map) {
  const Map::List* list = mapStoreListOf(mapGetStore(job), map);
  return list && list->opacityElement >= 0;
}

// Assumes that a file's channels lie one after another from firstElement. The sum is not checked
// against the elements, so the caller has to know that the channel exists.
int mapfilelenum(const jobstr* job, int fileEntry, int channel) {
  const mapstr* store = mapGetStore(job);
  if (!store || fileEntry < 0 || static_cast<size_t>(fileEntry) >= store->files.size()) return -1;
  return store->files[static_cast<size_t>(fileEntry)].firstElement + channel;
}

bool mapeleisint(const jobstr* job, int element) {
  const mapstr* store = mapGetStore(job);
  return ValidElement(store, element) && store->elements[static_cast<size_t>(element)].isict();
}

// Lists the slots that have an element, in separation order, and names each element once. If two
// slots share element 7, the one met first stands for both. `slots` needs room for kMapSlotCount
// entries; those past the returned count are left as they were.
int mapcha(const jobstr* job, int map, int slots[kMapSlotCount]) {
  const Map::List* list = mapStoreListOf(mapGetStore(job), map);
  if (!list) return 0;
  int count = 0;
  std::vector<int> seen;
  for (int position = 0; position < kMapSlotCount; ++position) {
    const int slot = sepsoruse(job, position, true);
    if (slot < 0) continue;  // past the end, or a free slot
    if (slot >= kMapSlotCount) continue;
    const int element = list->elements[slot];
    if (element < 0 || std::find(seen.begin(), seen.end(), element) != seen.end()) continue;
    seen.push_back(element);
    slots[count++] = slot;
  }
  return count;
}

// Puts the process slots first, in the order sepgetcmyk gives them, then the other used slots in
// separation order. Unlike mapcha it keeps slots that share an element, as each is an output of
// its own.
int mapGetOutputMapping(const jobstr* job, int map, int slots[kMapSlotCount]) {
  if (!job || map < 0) return 0;
  const Map::List* list = mapStoreListOf(mapGetStore(job), map);
  if (!list) return 0;
  int count = 0;
  for (int process = 0; process < 4; ++process) {
    const int slot = sepgetcmyk(job, process);
    if (slot >= 0 && slot < kMapSlotCount && list->elements[slot] >= 0) slots[count++] = slot;
  }
  for (int position = 0; position < kMapSlotCount; ++position) {
    const int slot = sepsoruse(job, position, true);
    if (slot < 0) continue;  // past the end, or a free slot
    // Process slots were taken by the first loop and would otherwise appear twice.
    if (slot >= kMapSlotCount || sepiscmyk(job, slot) >= 0) continue;
    if (list->elements[slot] >= 0) slots[count++] = slot;
  }
  return count;
}

// Adds separations in the order of mapGetOutputMapping, so their positions match the slots it
// returns. Kind 5 needs all four process slots; three of them with a spot colour still give kind
// 1. An opacity channel comes last and does not affect the kind. Without a valid map `info` is
// left alone.
void mapGetColorspaceInfo(const jobstr* job, int map, TivaneCore::ColorspaceInfo& info) {
  if (!job || map < 0) return;
  const Map::List* list = mapStoreListOf(mapGetStore(job), map);
  if (!list) return;
  int slots[kMapSlotCount];
  const int count = mapGetOutputMapping(job, map, slots);
  int process = 0;
  for (int i = 0; i < count; ++i) {
    TivaneCore::SeparationInfo separation;
    getSeparationInfo(job, slots[i], separation);
    info.addSeparation(separation);
    if (sepiscmyk(job, slots[i]) >= 0) ++process;
  }
  info.setKind(process == 4 ? 5 : 1);
  if (list->opacityElement >= 0) {
    TivaneCore::SeparationInfo transparency;
    transparency.setName("Transparency");
    info.addSeparation(transparency);
  }
}

// `limit` counts the terminator, so at most limit - 1 bytes remain. "abc" followed by the bytes C3
// A9 and cut at limit 5 first keeps "abc" and C3; that lead byte needs 2 bytes but has 1, so it is
// dropped and "abc" remains.
void mapChannelNameCut(char* text, int limit) {
  if (!text || limit < 1) return;
  if (std::strlen(text) < static_cast<size_t>(limit)) return;
  size_t end = static_cast<size_t>(limit - 1);
  text[end] = '\0';
  // A cut inside a multi-byte character leaves a partial sequence at the end:
  // drop it (at most three bytes).
  size_t lead = end;
  int continuation = 0;
  while (lead > 0 && continuation < 3 &&
         (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
    --lead;
    ++continuation;
  }
  if (lead == 0) return;
  const unsigned char first = static_cast<unsigned char>(text[lead - 1]);
  int length = 1;
  if ((first & 0xE0) == 0xC0) {
    length = 2;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4;
  } else if (first >= 0x80) {
    length = 0;  // a stray byte: the sequence is broken either way
  }
  // The lead byte and its continuation bytes make continuation + 1 bytes; a sequence that needs
  // more was cut short and ends before its lead.
  if (length == 0 || length > continuation + 1) text[lead - 1] = '\0';
}

// Works on a terminated copy, because the other overload writes into its text. The result ends at
// the first null byte.
void mapChannelNameCut(std::string& text, int limit) {
  if (limit < 1 || text.size() < static_cast<size_t>(limit)) return;
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  mapChannelNameCut(buffer.data(), limit);
  text = buffer.data();
}

std::string mapUnsignedText(unsigned int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%u", value);
  return buffer;
}

// ---- Elements ------------------------------------------------------------------------------

void mapelecle(mapstr* store, int element, int rows, int columns, int numerator, int denominator,
               int tileValue) {
  if (!ValidElement(store, element)) return;
  Map::Element& e = store->elements[static_cast<size_t>(element)];
  e.chasetred(mapscrred);
  e.resolutionSign = numerator >= 0 ? 1 : 0;
  e.rows = std::max(rows, 0);
  e.columns = std::max(columns, 0);
  // The sign is kept apart in resolutionSign. INT32_MIN has no positive counterpart in an int, so
  // the largest value stands in for it.
  e.resolutionNumerator = numerator == INT32_MIN ? INT32_MAX : std::abs(numerator);
  e.resolutionDenominator = denominator;
  e.file = QorSys::filref();
  e.externalIndex = -1;
  const bool internal = e.isict();
  for (int i = 0; i < kReductionCount; ++i) {
    const int r = ReductionOfIndex(i);
    e.current[i].chatilini(r, e.rows, e.columns, tileValue);
    // An internal element gets undo and revert tables filled with 0; an external one gets their
    // grids without number tables.
    e.undo[i].chatilini(r, e.rows, e.columns, internal ? 0 : -1);
    e.revert[i].chatilini(r, e.rows, e.columns, internal ? 0 : -1);
  }
}

// Makes the present tables the undo state and starts new ones filled with `tileValue`, at every
// reduction. The arrays are handed over rather than copied, which leaves a single step of undo;
// the revert tables are not touched.
void mapeleset(jobstr* job, int element, int tileValue) {
  mapstr* store = mapGetStore(job);
  if (!ValidElement(store, element)) return;
  Map::Element& e = store->elements[static_cast<size_t>(element)];
  for (int i = 0; i < kReductionCount; ++i) {
    chatilarrtyp& current = e.current[i];
    chatilarrtyp& undo = e.undo[i];
    // The undo table's old arrays are released here: nothing else holds them
    // once they are replaced.
    undo.freetilnum();
    undo.freework();
    undo.mTileNumbers = current.mTileNumbers;
    undo.mWork[0] = current.mWork[0];
    undo.mWork[1] = current.mWork[1];
    undo.mTileRows = current.mTileRows;
    undo.mTileColumns = current.mTileColumns;
    // The pointers must be cleared here: undo owns the arrays now, and alltilnumtab makes no new
    // table while one is set.
    current.mTileNumbers = nullptr;
    current.mWork[0] = current.mWork[1] = nullptr;
    GridOf(current.mReduction, e.rows, e.columns, current.mTileRows, current.mTileColumns);
    if (current.mTileRows > 0 && current.mTileColumns > 0) current.alltilnumtab(tileValue);
  }
}

// Inverts a channel without touching pixels when its tiles all have number 1 or all have number 2,
// by swapping the two numbers. Returns 0 when that was enough or the table is empty, and 1 when it
// did not handle the element: an invalid one, mixed tiles or another number. Table 0 decides, but
// mapeleset rewrites all reductions.
int mapeleinv(jobstr* job, int element) {
  mapstr* store = mapGetStore(job);
  if (!ValidElement(store, element)) return 1;
  const chatilarrtyp& table = store->elements[static_cast<size_t>(element)].current[0];
  const int count = table.numtil();
  if (count <= 0 || !table.isok()) return 0;
  const int first = table.mTileNumbers[0];
  for (int i = 1; i < count; ++i) {
    if (table.mTileNumbers[i] != first) return 1;
  }
  if (first == 1) {
    mapeleset(job, element, 2);
    return 0;
  }
  if (first == 2) {
    mapeleset(job, element, 1);
    return 0;
  }
  return 1;
}

void mapelesetfil(jobstr* job, int element, const QorSys::filref& file, int externalIndex,
                  unsigned int externalStamp) {
  mapstr* store = mapGetStore(job);
  if (!ValidElement(store, element)) return;
  Map::Element& e = store->elements[static_cast<size_t>(element)];
  e.file = file;
  e.externalIndex = externalIndex;
  e.externalStamp = externalStamp;
}

// Adds an internal element with the size and resolution of the source but none of its pixels: the
// current tables start with tile number 1. Returns the new element's index, or -1 if the source is
// not valid.
int mapelenew(jobstr* job, int sourceElement) {
  mapstr* store = mapGetStore(job);
  if (!ValidElement(store, sourceElement) || store->files.size() < 2) return -1;
  for (Map::File& file : store->files) {
    // Every internal file gains the channel, which keeps their counts in step; the new channel's
    // number is then read from file 1.
    if (file.isict()) ++file.channelCount;
  }
  // A copy, not a reference, since the push_back below may move the elements.
  const Map::Element source = store->elements[static_cast<size_t>(sourceElement)];
  Map::Element e;
  e.job = job;
  e.setfilindict(*store);
  e.channel = store->files[1].channelCount - 1;
  // Pushed before mapelecle allocates, so the tables are made directly in the stored element and
  // the local one holds none.
  store->elements.push_back(e);
  const int number = static_cast<int>(store->elements.size()) - 1;
  mapelecle(store, number, source.rows, source.columns, source.resolutionNumerator,
            source.resolutionDenominator, 1);

  // "3.Cyan" and "Cyan" both become "<channel + 1>.Cyan"; a name of digits
  // only is kept whole after the number.
  const std::string& from = source.name;
  size_t rest = 0;
  while (rest < from.size() && std::isdigit(static_cast<unsigned char>(from[rest]))) ++rest;
  std::string tail = from;
  if (rest < from.size()) {
    if (from[rest] == '.') ++rest;
    tail = from.substr(rest);
  }
  // With channel 4, "3.Cyan" gives "5.Cyan" and "12" gives "5.12".
  store->elements[static_cast<size_t>(number)].name =
      mapUnsignedText(static_cast<unsigned int>(e.channel + 1)) + "." + tail;
  return number;
}

int mapelefilini(jobstr* job, int sourceElement) { return mapelenew(job, sourceElement); }

// ---- Map builder ------------------------------------------------------------------------

void mapdatbeg(jobstr* job) {
  mapstr* store = mapGetStore(job);
  if (!store) return;
  if (store->lists.empty()) store->lists.push_back(Map::List());
  store->lists.back() = ScratchList();
}

// Enters one channel into the scratch list; a later call for the same slot replaces the earlier
// one. A slot that is neither ordinary, -1 nor -2 is ignored.
void mapdatdo(jobstr* job, int element, int slot, int inversion) {
  mapstr* store = mapGetStore(job);
  if (!store || store->lists.empty()) return;
  Map::List& list = store->lists.back();
  const uint8_t invert = inversion ? 1 : 0;
  if (slot == -1) {
    list.opacityElement = element;
    list.opacityInversion = invert;
  } else if (slot == -2) {
    list.maskElement = element;
    list.maskInversion = invert;
  } else if (slot >= 0 && slot < kMapSlotCount) {
    list.elements[slot] = element;
    list.inversion[slot] = invert;
  } else {
    return;
  }
  // The first valid element with rows sets the list's size and resolution; later elements do not
  // change them and are not compared with them.
  if (list.rows == 0 && ValidElement(store, element)) {
    const Map::Element& e = store->elements[static_cast<size_t>(element)];
    list.rows = e.rows;
    list.columns = e.columns;
    list.resolutionNumerator = e.resolutionNumerator;
    list.resolutionDenominator = e.resolutionDenominator;
  }
}

// Turns the scratch list into a finished one. If an equal list exists, its index is returned and
// the scratch keeps its contents until the next mapdatbeg. Otherwise the scratch stays where it is
// as the new list, and a new scratch goes behind it.
int maplisnew(jobstr* job) {
  mapstr* store = mapGetStore(job);
  if (!store || store->lists.empty()) return -1;
  const size_t scratch = store->lists.size() - 1;
  for (size_t i = 0; i < scratch; ++i) {
    if (store->lists[i] == store->lists[scratch]) return static_cast<int>(i);
  }
  store->lists.push_back(ScratchList());
  return static_cast<int>(scratch);
}

// Finishes the map begun by mapdatbeg and returns its index, or -1 without a store. Values are
// brought to one form first, so that maps with the same effect share a list and colours.
int mapdatend(jobstr* job, const uint8_t colors[kMapSlotCount], const uint8_t alphas[kMapSlotCount],
              const uint8_t mixes[kMapSlotCount], const int parameters[kMapSlotCount]) {
  mapstr* store = mapGetStore(job);
  if (!store || store->lists.empty()) return -1;
  Map::List& scratch = store->lists.back();
  uint8_t c[kMapSlotCount];
  uint8_t a[kMapSlotCount];
  uint8_t m[kMapSlotCount];
  for (int i = 0; i < kMapSlotCount; ++i) {
    c[i] = colors[i];
    a[i] = alphas[i];
    m[i] = mixes[i];
    // A colour of 50 on a slot without an element becomes 0, and a colour of 0 or 255 drops the
    // element. 0 and 255 stay distinct: a slot with 0 can still carry a mix, while 255 clears both
    // alpha and mix.
    if (scratch.elements[i] < 0 && c[i] != 255) c[i] = 0;
    if (c[i] == 0 || c[i] == 255) scratch.elements[i] = -1;
    if (c[i] == 255) {
      a[i] = 0;
      m[i] = 0;
    } else if (a[i] == 255) {
      a[i] = 0;
    } else if (m[i] == 255) {
      m[i] = 0;
    }
  }
  const uint16_t color = colnewmax(job, c);
  const uint16_t alpha = colnewmax(job, a);
  const uint16_t mix = colnewmax(job, m);
  const int parameterSet = mapparnew(job, parameters);
  // The elements must be settled before this, as maplisnew compares the whole list. It may also
  // grow `lists`, so `scratch` is not to be used afterwards.
  const int list = maplisnew(job);
  for (size_t i = 0; i < store->maps.size(); ++i) {
    const Map::Data& d = store->maps[i];
    // A map is reused when its list, three colours and parameter set all agree, so building the
    // same map twice gives the same index.
    if (d.list == list && d.color == color && d.alphaColor == alpha && d.mixColor == mix &&
        d.parameterSet == parameterSet) {
      return static_cast<int>(i);
    }
  }
  Map::Data d;
  d.list = list;
  d.color = color;
  d.alphaColor = alpha;
  d.mixColor = mix;
  d.parameterSet = static_cast<uint16_t>(parameterSet);
  store->maps.push_back(d);
  return static_cast<int>(store->maps.size()) - 1;
}
