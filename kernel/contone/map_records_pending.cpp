#include "kernel/contone/map_records_pending_p.h"

#include <kernel/contone/map_store.h>
#include <kernel/job/file_state.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include "kernel/paint/paint_seps_p.h"
#include "kernel/separation/separation_file_p.h"

#include <appcore/localization.h>
#include <genlib/message.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

// Map records of mapped-image paints: the channel of every separation and
// the opacity channel (element records), then the map's colour, mix and
// opacity values per separation.
//
// Pending: external channels need the picture reference records of placed
// pictures (`picwriref`/`picReadRef`) and the search for their files; until
// then a written record leaves them out and a read one skips them by the
// element record's length (before version 15, which has no lengths, the
// record cannot be read past one).

namespace {

constexpr int kEndOfElements = 255;
constexpr int kOpacitySlot = 254;
constexpr int kShortNameBytes = 32;  // 31 bytes and the NUL

int gOlder = 0;
int gVersion = 20;
std::vector<int> gWrittenMaps;  // record number - 1 -> map number
std::vector<int> gReadMaps;     // record number - 1 -> the job's map number

void WriteValueList(const jobstr* job, QorSys::fil* file, uint16_t color) {
  const uint8_t* values = colsep(job, color);
  uint8_t none[kMapSlotCount] = {};
  paintWriteSeps(file, values ? values : none, jobSeparationMap(job), orderFreeJob(job));
}

// The channel number of an internal element in the job's contone file: its
// place among the internal elements, as the contone file stores them.
int ContoneChannelOf(const mapstr& store, int element) {
  int channel = 0;
  for (int i = 2; i < element && static_cast<size_t>(i) < store.elements.size(); ++i) {
    if (store.elements[static_cast<size_t>(i)].isict()) ++channel;
  }
  return channel;
}

// Whether an element can be written: an internal channel of the store (an
// external one waits for picture references, see above).
bool ElementWritable(const mapstr* store, int element) {
  return store && element >= 2 && static_cast<size_t>(element) < store->elements.size() &&
         store->elements[static_cast<size_t>(element)].isict();
}

// Writes the slot byte and the element record of a writable element.
void WriteElementRecord(const jobstr* job, QorSys::fil* file, int slot, int element,
                        bool inverted) {
  const mapstr* store = mapGetStore(job);
  if (!ElementWritable(store, element)) return;
  const Map::Element& e = store->elements[static_cast<size_t>(element)];
  QorSys::FilWrite8(file, slot);
  const bool lengths = !(gOlder && gVersion <= 14);
  const long token = lengths ? QorSys::filwripos16(file) : 0;
  QorSys::FilWrite8(file, inverted ? 3 : 2);
  QorSys::FilWrite16(file, ContoneChannelOf(*store, element));
  if (lengths) {
    QorSys::FilWrite8(file, e.externalIndex + 1);
    // Pending: the element's file reference needs `picwriref`; it is
    // written as absent.
    QorSys::FilWrite8(file, 0);
    QorSys::FilWrite32(file, filsavall ? static_cast<int32_t>(e.externalStamp) : 0);
    QorSys::FilWrite32(file, 0);
    std::string shortName = e.name;
    mapChannelNameCut(shortName, kShortNameBytes);
    QorSys::filwristrnul(file, shortName.c_str());
    QorSys::filwristrnul(file, shortName.c_str());
    QorSys::filwristring(file, e.name.c_str());
    QorSys::filwrilen16(file, token);
  }
}

// Reads the names at the end of an element record (the rest of the record up
// to `end`): the UTF-8 copy of the short name, the short name, the full name
// (16-bit count). The element takes the full name, or the short name when the
// full one is empty; names the record cuts off are not taken.
void ReadElementNames(QorSys::fil* file, long end, Map::Element& e) {
  const long remaining = end - QorSys::filpos(file);
  if (remaining <= 0) return;
  std::vector<char> bytes(static_cast<size_t>(remaining));
  QorSys::filrea(file, bytes.data(), remaining);
  size_t at = 0;
  auto text = [&](std::string& out) {
    const auto nul = std::find(bytes.begin() + static_cast<long>(at), bytes.end(), '\0');
    if (nul == bytes.end()) return false;
    out.assign(bytes.begin() + static_cast<long>(at), nul);
    at = static_cast<size_t>(nul - bytes.begin()) + 1;
    return true;
  };
  std::string copy;
  std::string shortName;
  if (!text(copy) || !text(shortName)) return;
  std::string fullName;
  if (bytes.size() - at >= 2) {
    const size_t count = (static_cast<unsigned char>(bytes[at]) << 8) |
                         static_cast<unsigned char>(bytes[at + 1]);
    if (count <= bytes.size() - at - 2) fullName.assign(bytes.data() + at + 2, count);
  }
  e.name = fullName.empty() ? shortName : fullName;
}

// What one element record of a map record gave.
struct MapElementRead {
  int element = -1;  // -1: none
  bool inverted = false;
  bool beyond = false;  // named an element the job does not have
  bool unreadable = false;
};

// Reads one element record; with `apply` the element takes the record's
// file reference, external index, stamp and names. From version 15 every
// read stays inside the record's length and the file, and the reader goes on
// at the record's end.
MapElementRead ReadElementRecord(jobstr* job, QorSys::fil* file, int version, bool apply) {
  MapElementRead r;
  mapstr* store = mapGetStore(job);
  const bool lengths = version >= 15;
  long end = 0;
  std::optional<QorSys::FileReadLimit> limit;
  if (lengths) {
    const int length = QorSys::FilRead16(file);
    end = QorSys::filpos(file) + length;
    limit.emplace(file, end);
  }
  const int kind = QorSys::FilRead8(file);
  r.inverted = (kind & 1) != 0;
  if (kind == 2 || kind == 3) {
    const int channel = QorSys::FilRead16(file);
    const int first = store && store->files.size() > 1 ? store->files[1].firstElement : 2;
    const int element = first + (store ? store->jobChannelBase : 0) + channel;
    if (!store || element < 2 || static_cast<size_t>(element) >= store->elements.size()) {
      r.beyond = true;
    } else {
      r.element = element;
    }
    if (lengths && !QorSys::fileofsub(file)) {
      const int externalIndex = QorSys::FilRead8(file) - 1;
      const int hasFile = QorSys::FilRead8(file);
      if (hasFile == 1) {
        // Pending: the picture reference record needs `picReadRef`; the
        // rest of the record cannot be parsed and is passed over.
        QorSys::filpos(file, end);
        return r;
      }
      const uint32_t stamp = static_cast<uint32_t>(QorSys::FilRead32(file));
      QorSys::FilRead32(file);  // reserved
      if (apply && r.element >= 0) {
        mapelesetfil(job, r.element, QorSys::filref(), externalIndex, stamp);
      }
      if (apply && r.element >= 0) ReadElementNames(file, end, store->elements[static_cast<size_t>(r.element)]);
    }
  } else if (kind == 0 || kind == 1) {
    // Pending: an external channel (channel, channel count, picture
    // reference) needs `picReadRef` and the picture search.
    if (!lengths) {
      r.unreadable = true;
      return r;
    }
  } else if (!lengths) {
    r.unreadable = true;
    return r;
  }
  if (lengths) {
    limit.reset();
    QorSys::filpos(file, end);
  }
  return r;
}

}  // namespace

void mapwriini(int older, int version) {
  gOlder = older;
  gVersion = version;
  gWrittenMaps.clear();
}

void mapwriexi() { gWrittenMaps.clear(); }

std::size_t mapwrimark() { return gWrittenMaps.size(); }

void mapwrirewind(std::size_t mark) {
  if (mark < gWrittenMaps.size()) gWrittenMaps.resize(mark);
}

int mapwri(const jobstr* job, QorSys::fil* file, int map) {
  const auto found = std::find(gWrittenMaps.begin(), gWrittenMaps.end(), map);
  if (found != gWrittenMaps.end()) {
    QorSys::FilWrite16(file, static_cast<int>(found - gWrittenMaps.begin()) + 1);
    return 0;
  }
  gWrittenMaps.push_back(map);
  QorSys::FilWrite16(file, 0);
  const mapstr* store = mapGetStore(job);
  const Map::Data* data = store && map >= 0 && static_cast<size_t>(map) < store->maps.size()
                              ? &store->maps[static_cast<size_t>(map)]
                              : nullptr;
  const Map::List* list =
      data && data->list >= 0 && static_cast<size_t>(data->list) < store->lists.size()
          ? &store->lists[static_cast<size_t>(data->list)]
          : nullptr;
  if (list) {
    const int32_t* order = jobSeparationMap(job);
    const int length = std::clamp(orderFreeJob(job), 0, kMapSlotCount);
    for (int i = 0; order && i < length; ++i) {
      const int slot = order[i];
      if (slot < 0 || slot >= kMapSlotCount || list->elements[slot] < 0) continue;
      WriteElementRecord(job, file, i, list->elements[slot], list->inversion[slot] != 0);
    }
    if (ElementWritable(store, list->opacityElement)) {
      WriteElementRecord(job, file, kOpacitySlot, list->opacityElement,
                         list->opacityInversion != 0);
      if (gOlder && gVersion <= 13) {
        // Older files carry one opacity value after the opacity channel.
        const uint8_t* values = colsep(job, data->alphaColor);
        const int first = order && length > 0 ? order[0] : -1;
        QorSys::FilWrite8(file, values && first >= 0 && first < kMapSlotCount ? values[first] : 0);
      }
    }
  }
  QorSys::FilWrite8(file, kEndOfElements);
  WriteValueList(job, file, data ? data->color : 0);
  WriteValueList(job, file, data ? data->mixColor : 0);
  if (!(gOlder && gVersion <= 13)) WriteValueList(job, file, data ? data->alphaColor : 0);
  return 1;
}

void mapreaini() { gReadMaps.clear(); }
void mapreaexi() { gReadMaps.clear(); }

int maprea(jobstr* job, QorSys::fil* file, int fileVersion) {
  const int number =
      fileVersion < 11 ? QorSys::FilRead32(file) : QorSys::FilRead16(file);
  if (number != 0) {
    if (number > 0 && static_cast<std::size_t>(number) <= gReadMaps.size()) {
      return gReadMaps[static_cast<size_t>(number) - 1];
    }
    QorGen::message(4, 1, "Mapped TIFF read : can not find map data");
    return -1;
  }
  mapdatbeg(job);
  int parameters[kMapSlotCount] = {};
  bool beyond = false;
  bool bound = false;  // a record without any element record stands for no map
  int opacityByte = 0;
  for (;;) {
    if (QorSys::fileofsub(file)) return kMapRecordUnreadable;
    const int slot = QorSys::FilRead8(file);
    if (slot == kEndOfElements) break;
    // Slot bytes 64 to 253 name no separation: their records are read and
    // dropped.
    bound = true;
    const bool named = slot < kMapSlotCount || slot == kOpacitySlot;
    const MapElementRead r = ReadElementRecord(job, file, fileVersion, named);
    if (r.unreadable) return kMapRecordUnreadable;
    beyond = beyond || (named && r.beyond);
    if (slot == kOpacitySlot) {
      if (fileVersion < 14) opacityByte = QorSys::FilRead8(file);
      if (r.element >= 0) mapdatdo(job, r.element, -1, r.inverted);
    } else if (slot < kMapSlotCount && slot < sepmapnum && r.element >= 0) {
      const int separation = sepmap[slot];
      if (separation >= 0 && separation < kMapSlotCount) {
        mapdatdo(job, r.element, separation, r.inverted);
      }
    }
  }
  if (beyond) {
    QorGen::ShowInfoMessage(
        TivaneCore::GetLocalizedUni16String("MAPPIC/UNEXPECTED NUMBER OF CHANNELS"), 3, 1);
  }
  uint8_t colour[kMapSlotCount] = {};
  uint8_t mix[kMapSlotCount] = {};
  uint8_t opacity[kMapSlotCount] = {};
  paintReadSeps(job, file, colour, false, false, 0);
  if (fileVersion >= 12) paintReadSeps(job, file, mix, false, false, 0);
  if (fileVersion >= 14) {
    paintReadSeps(job, file, opacity, false, false, 0);
  } else {
    for (int i = 0; i < std::clamp(sepmapnum, 0, kMapSlotCount); ++i) {
      if (sepmap[i] >= 0 && sepmap[i] < kMapSlotCount) {
        opacity[sepmap[i]] = static_cast<uint8_t>(opacityByte);
      }
    }
  }
  const int map = bound ? mapdatend(job, colour, opacity, mix, parameters) : -1;
  gReadMaps.push_back(map);
  return map;
}

void mapColSynRead(jobstr*, QorSys::fil* file, int) { QorSys::FilRead16(file); }

void mapPreviewWrite(const jobstr*, QorSys::fil* file, int) {
  QorSys::FilWrite32(file, 0);
  QorSys::FilWrite32(file, 0);
}

bool mapPreviewRead(jobstr*, QorSys::fil* file, int, bool) {
  const int32_t width = QorSys::FilRead32(file);
  const int32_t height = QorSys::FilRead32(file);
  return width == 0 && height == 0;
}
