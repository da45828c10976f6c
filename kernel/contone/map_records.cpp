#include "kernel/contone/map_store_p.h"

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_drawing.h>
#include <kernel/contone/map_records_services.h>
#include <kernel/contone/map_store.h>
#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/partial_reads.h>
#include <kernel/job/run_mode.h>
#include <kernel/paint/paint_seps_services.h>
#include <kernel/parameters/parameter_file.h>
#include <kernel/picture/picture_references_services.h>
#include <kernel/picture/picture_search.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/original_picture.h>
#include <kernel/separation/separation_file_services.h>
#include <kernel/separation/separation_list.h>

#include <appcore/color_profile.h>
#include <appcore/localization.h>
#include <genlib/message.h>
#include <sysio/drapix.h>
#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <sysio/filref.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Map records of mapped-image paints: the channel of every separation and
// the opacity channel (element records), then the map's colour, mix and
// opacity values per separation. An external channel's record names its
// picture file; reading looks for that file where it was, where the user's
// replacements and the picture folders say, and beside the job, and keeps
// what it found for the rest of the job file.

namespace {

constexpr int kEndOfElements = 255;
constexpr int kOpacitySlot = 254;
constexpr int kShortNameBytes = 32;  // 31 bytes and the NUL
constexpr int kFirstMapPictureFile = 5;
// Element record kinds (odd: inverted).
constexpr int kExternalKind = 0;
constexpr int kInternalKind = 2;
// Channel numbers and counts of external records are bytes.
constexpr int kMaxRecordedChannel = 255;

struct MapRecordWritePass {
  int older = 0;
  int version = 20;
  std::vector<int> maps;  // record number - 1 -> map number
};

struct MapRecordReadPass {
  std::vector<int> maps;  // record number - 1 -> the job's map number
  // Stored picture references and the file entries they became (-1: found
  // nowhere), newest last.
  std::vector<std::pair<QorSys::filref, int>> files;
  int missing = 0;
  QorSys::filref lastFound;  // a picture found by searching
  bool search = true;
  bool temporary = false;  // the record being read names a temporary file
  // Why the first candidate file of the picture being looked for that is
  // there did not open ("PATH: REASON"); empty when none was refused.
  std::string unopened;
};

MapRecordWritePass gMapWrite;
MapRecordReadPass gMapRead;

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

// The picture-file entry of an external element; null for an internal one.
const Map::File* RecordFileOf(const mapstr* store, int element) {
  if (!store || element < 2 || static_cast<size_t>(element) >= store->elements.size()) {
    return nullptr;
  }
  const Map::Element& e = store->elements[static_cast<size_t>(element)];
  const int entry = e.getfilnum();
  if (e.isict() || entry < kFirstMapPictureFile || static_cast<size_t>(entry) >= store->files.size()) {
    return nullptr;
  }
  return &store->files[static_cast<size_t>(entry)];
}

// Whether an element can be written: an internal channel of the store, or
// an external one of a picture file whose channel fits the record's byte.
bool ElementWritable(const mapstr* store, int element) {
  if (!store || element < 2 || static_cast<size_t>(element) >= store->elements.size()) return false;
  const Map::Element& e = store->elements[static_cast<size_t>(element)];
  if (e.isict()) return true;
  return RecordFileOf(store, element) && e.channel >= 0 && e.channel < kMaxRecordedChannel;
}

void WriteElementNames(QorSys::fil* file, const std::string& name) {
  std::string shortName = name;
  mapChannelNameCut(shortName, kShortNameBytes);
  QorSys::filwristrnul(file, shortName.c_str());
  QorSys::filwristrnul(file, shortName.c_str());
  QorSys::filwristring(file, name.c_str());
}

// The version picture references are written for: the pass's own.
int ReferenceVersion() { return gMapWrite.older ? gMapWrite.version : -1; }

// Writes the slot byte and the element record of a writable element.
void WriteElementRecord(const jobstr* job, QorSys::fil* file, int slot, int element, bool inverted,
                        int parameter) {
  const mapstr* store = mapGetStore(job);
  if (!ElementWritable(store, element)) return;
  const Map::Element& e = store->elements[static_cast<size_t>(element)];
  const bool older = gMapWrite.older != 0;
  QorSys::FilWrite8(file, slot);
  const bool lengths = !(older && gMapWrite.version <= 14);
  const long token = lengths ? QorSys::filwripos16(file) : 0;
  if (e.isict()) {
    QorSys::FilWrite8(file, kInternalKind + (inverted ? 1 : 0));
    QorSys::FilWrite16(file, ContoneChannelOf(*store, element));
    if (lengths) {
      QorSys::FilWrite8(file, e.externalIndex + 1);
      QorSys::FilWrite8(file, e.file.isEmpty() ? 0 : 1);
      if (!e.file.isEmpty()) picwriref(file, e.file, older, ReferenceVersion());
      QorSys::FilWrite32(file, filsavall ? static_cast<int32_t>(e.externalStamp) : 0);
      QorSys::FilWrite32(file, 0);
      WriteElementNames(file, e.name);
    }
  } else {
    const Map::File* picture = RecordFileOf(store, element);
    QorSys::FilWrite8(file, kExternalKind + (inverted ? 1 : 0));
    QorSys::FilWrite8(file, e.channel);
    QorSys::FilWrite8(file, std::clamp(picture->channelCount, 0, kMaxRecordedChannel));
    picwriref(file, picture->GetFilRef(), older, ReferenceVersion());
    if (!(older && gMapWrite.version < 20)) {
      paridwri(job, file, parameter);
      WriteElementNames(file, e.name);
    }
  }
  if (lengths) QorSys::filwrilen16(file, token);
}

// The names at the end of an element record: the UTF-8 copy of the short
// name (dropped), the short name, the full name (16-bit count). Names the
// record cuts off are not taken.
struct MapRecordNames {
  bool read = false;  // a short name was read
  std::string shortName;
  std::string fullName;
  const std::string& Name() const { return fullName.empty() ? shortName : fullName; }
};

MapRecordNames ReadElementNames(QorSys::fil* file, long end) {
  MapRecordNames names;
  const long remaining = end - QorSys::filpos(file);
  if (remaining <= 0) return names;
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
  if (!text(copy) || !text(names.shortName)) return names;
  names.read = true;
  if (bytes.size() - at >= 2) {
    const size_t count = (static_cast<unsigned char>(bytes[at]) << 8) |
                         static_cast<unsigned char>(bytes[at + 1]);
    if (count <= bytes.size() - at - 2) names.fullName.assign(bytes.data() + at + 2, count);
  }
  return names;
}

// ---- Finding the picture file of an external channel --------------------------------

// `name` beside (or in) `base`; empty when it cannot be made.
QorSys::filref MapPictureNameIn(const QorSys::filref& base, const std::string& name) {
  QorSys::filref ref;
  if (base.isEmpty() || name.empty()) return ref;
  QorSys::filrefnew(&ref, base, name.c_str(), 1);
  return ref;
}

// The stored name with "_" for every "#" and without trailing blanks.
std::string MapCleanedPictureName(std::string name) {
  std::replace(name.begin(), name.end(), '#', '_');
  const size_t end = name.find_last_not_of(' ');
  name.erase(end == std::string::npos ? 0 : end + 1);
  return name;
}

// Fills the "%S" markers of a localised text with `first` and `second`.
std::string MapRenameMessage(const std::string& first, const std::string& second) {
  std::string text = TivaneCore::GetLocalizedUTF8String("PICTURE %S CANNOT BE RENAMED TO %S");
  for (const std::string* value : {&first, &second}) {
    const size_t marker = text.find("%S");
    if (marker == std::string::npos) break;
    text.replace(marker, 2, *value);
  }
  return text;
}

// With the setting on, a found file whose name holds "#" is renamed to the
// name with "_" (a file of that name already there is taken as it is); a
// failed rename keeps the file and says so.
QorSys::filref MapSMBCompatibleFile(const QorSys::filref& found) {
  const std::string name = found.getNameAsUtf8();
  if (gMakeImageNamesSMBCompatible == 0 || name.find('#') == std::string::npos) return found;
  std::string safe = name;
  std::replace(safe.begin(), safe.end(), '#', '_');
  const QorSys::filref renamed = MapPictureNameIn(found, safe);
  if (renamed.isEmpty()) return found;
  if (!QorSys::filexist(renamed) && QorSys::filrename(found, renamed) != 0) {
    QorGen::message(4, 1, MapRenameMessage(name, safe).c_str());
    return found;
  }
  return renamed;
}

// Registers the candidate when it opens: its file entry, -1.
int TryMapPicture(jobstr* job, const QorSys::filref& candidate, int channelCount) {
  if (candidate.isEmpty()) return -1;
  {
    QorSys::fil file;
    if (const int code = QorSys::filope(&file, nullptr, candidate); code != 0) {
      // A file that is there but does not open (no descriptor left, no
      // access) is told with the system's reason, not as missing.
      const bool absent = code == QorSys::kFilErrNotFound ||
                          code == QorSys::kFilErrFolderNotFound || code == QorSys::kFilErrBadName ||
                          code == QorSys::kFilErrNotAFile;
      if (!absent && gMapRead.unopened.empty()) {
        gMapRead.unopened = candidate.getFullPathAsUtf8() + ": " + QorSys::GetFileErrorReason(code);
      }
      return -1;
    }
  }
  return mapfilnew(job, MapSMBCompatibleFile(candidate), channelCount);
}

// The search for a stored picture file, step by step; the first candidate
// that opens and registers ends it. -1 when it was found nowhere.
int SearchMapPicture(jobstr* job, const QorSys::filref& stored, const QorSys::filref& relative,
                     int channelCount) {
  const std::string name =
      stored.isEmpty() ? relative.getNameAsUtf8() : stored.getNameAsUtf8();
  const std::string cleaned = MapCleanedPictureName(name);
  const bool hash = name.find('#') != std::string::npos;
  const bool other = cleaned != name && !cleaned.empty();
  auto attempt = [&](const QorSys::filref& candidate) {
    return TryMapPicture(job, candidate, channelCount);
  };
  // Where it was, by its absolute and its relative reference.
  int entry = attempt(stored);
  if (entry < 0 && other) entry = attempt(MapPictureNameIn(stored, cleaned));
  if (entry < 0) entry = attempt(relative);
  if (entry < 0 && hash) entry = attempt(MapPictureNameIn(relative, cleaned));
  if (entry >= 0) return entry;

  // The replacement the user chose for a missing picture.
  const std::map<QorSys::filref, QorSys::filref>& replacements = GetImageReplacementMap();
  if (!replacements.empty()) {
    if (const auto it = replacements.find(stored); it != replacements.end()) {
      entry = attempt(it->second);
    } else if (const auto alt = replacements.find(relative); alt != replacements.end()) {
      entry = attempt(alt->second);
    } else {
      entry = attempt(MapPictureNameIn(replacements.begin()->second, name));
    }
    if (entry >= 0) return entry;
  }

  // Beside the job's own file, or the job file being read.
  const QorSys::filref* root = filrefroo(job);
  const QorSys::filref base = root && !root->isEmpty() ? *root : ReferenceReadPassBase();
  entry = attempt(MapPictureNameIn(base, name));
  if (entry < 0 && hash) entry = attempt(MapPictureNameIn(base, cleaned));
  if (entry >= 0) return entry;

  // Where the last missing picture turned up.
  QorSys::filref& lastFound = gMapRead.lastFound;
  if (!PictureFolderMappingActive() && !lastFound.isEmpty()) {
    entry = attempt(MapPictureNameIn(lastFound, name));
    if (entry < 0 && other) entry = attempt(MapPictureNameIn(lastFound, cleaned));
    if (entry >= 0) return entry;
  }
  if (!gMapRead.search) return -1;

  // The picture search, then the picture root folder.
  const bool quiet = artque != 0;
  for (const std::string* candidate : {&name, &cleaned}) {
    if (candidate->empty() || (candidate == &cleaned && !other)) continue;
    QorSys::filref searched = candidate == &name ? stored : MapPictureNameIn(stored, cleaned);
    if (SearchPicture(*candidate, searched, relative, 0, quiet) == 1) {
      entry = attempt(searched);
      if (entry >= 0) {
        lastFound = searched;
        return entry;
      }
    }
  }
  const QorSys::filref& folder = GetPictureRootFolder();
  if (folder.isEmpty()) return -1;
  for (const std::string* candidate : {&name, &cleaned}) {
    if (candidate->empty() || (candidate == &cleaned && !other)) continue;
    QorSys::filref inRoot = MapPictureNameIn(folder, *candidate);
    if (!inRoot.isEmpty() && QorSys::filsea(&inRoot, 0, quiet ? 1 : 0)) {
      entry = attempt(inRoot);
      if (entry >= 0) {
        lastFound = inRoot;
        return entry;
      }
    }
  }
  return -1;
}

// The file entry of a stored picture reference: the one found before in
// this job file, else the search's; a file found nowhere, or found but not
// readable as a picture, is counted missing (when searching) and registered
// by its stored reference all the same, so its channels stay as
// placeholders and are written again. -1 when nothing could be registered.
int ResolveMapPicture(jobstr* job, const QorSys::filref& stored, const QorSys::filref& relative,
                      int channelCount) {
  const QorSys::filref& key = stored.isEmpty() ? relative : stored;
  if (key.isEmpty()) return -1;
  for (size_t i = gMapRead.files.size(); i-- > 0;) {
    if (gMapRead.files[i].first == key) return gMapRead.files[i].second;
  }
  gMapRead.unopened.clear();
  int entry = SearchMapPicture(job, stored, relative, channelCount);
  if (entry < 0) {
    if (gMapRead.search) {
      ++gMapRead.missing;
      AddMissingPicture(relative.isEmpty() ? stored : relative, gMapRead.unopened);
    }
    entry = mapfilnew(job, key, channelCount);
    if (entry < 0) entry = mapfilplaceholder(job, key, channelCount);
  }
  gMapRead.files.emplace_back(key, entry);
  return entry;
}

// Whether a picture file is one the program made for itself.
bool MapPictureIsTemporary(const QorSys::filref& ref) {
  const std::string name = ref.getNameAsUtf8();
  return name.size() >= 8 && name.compare(0, 4, "QorW") == 0 &&
         name.compare(name.size() - 4, 4, "Temp") == 0;
}

// What one element record of a map record gave.
struct MapElementRead {
  int element = -1;  // -1: none
  bool inverted = false;
  bool beyond = false;  // named an element the job does not have
  bool unreadable = false;
  int parameter = 0;
};

// An internal record after its kind byte.
void ReadInternalElement(jobstr* job, QorSys::fil* file, bool lengths, long end, bool apply,
                         MapElementRead& r) {
  mapstr* store = mapGetStore(job);
  const int channel = QorSys::FilRead16(file);
  const int first = store && store->files.size() > 1 ? store->files[1].firstElement : 2;
  const int element = first + (store ? store->jobChannelBase : 0) + channel;
  if (!store || element < 2 || static_cast<size_t>(element) >= store->elements.size()) {
    r.beyond = true;
  } else {
    r.element = element;
  }
  if (!lengths || QorSys::fileofsub(file)) return;
  const int externalIndex = QorSys::FilRead8(file) - 1;
  QorSys::filref source;
  if (QorSys::FilRead8(file) == 1) picReadRef(file, source, nullptr);
  const uint32_t stamp = static_cast<uint32_t>(QorSys::FilRead32(file));
  QorSys::FilRead32(file);  // reserved
  const MapRecordNames names = ReadElementNames(file, end);
  if (!apply || r.element < 0) return;
  mapelesetfil(job, r.element, source, externalIndex, stamp);
  if (names.read) store->elements[static_cast<size_t>(r.element)].name = names.Name();
}

// An external record after its kind byte: the channel of the picture file
// the reference names, found (with `apply`) as the search finds it.
void ReadExternalElement(jobstr* job, QorSys::fil* file, int version, long end, bool apply,
                         MapElementRead& r) {
  const int channel = QorSys::FilRead8(file);
  const int count = QorSys::FilRead8(file);
  QorSys::filref stored;
  QorSys::filref relative;
  picReadRef(file, stored, &relative);
  MapRecordNames names;
  if (version >= 20 && QorSys::filpos(file) < end) {
    r.parameter = paridrea(job, file);
    names = ReadElementNames(file, end);
  }
  if (!apply) return;
  if (MapPictureIsTemporary(stored.isEmpty() ? relative : stored)) gMapRead.temporary = true;
  const int entry = ResolveMapPicture(job, stored, relative, count);
  mapstr* store = mapGetStore(job);
  if (!store || entry < 0 || static_cast<size_t>(entry) >= store->files.size()) return;
  const Map::File& picture = store->files[static_cast<size_t>(entry)];
  if (channel >= picture.channelCount) return;
  if (version < 11 && channel >= picture.colorChannelCount) r.inverted = !r.inverted;
  const int element = picture.firstElement + channel;
  if (element < 2 || static_cast<size_t>(element) >= store->elements.size()) {
    r.beyond = true;
    return;
  }
  r.element = element;
  if (!names.read) return;
  std::string name = names.Name();
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name = name.substr(0, dot + 1) + picture.name;
  store->elements[static_cast<size_t>(element)].name = name;
}

// Reads one element record; with `apply` the element takes what the record
// says of it. From version 15 every read stays inside the record's length
// and the file, and the reader goes on at the record's end.
MapElementRead ReadElementRecord(jobstr* job, QorSys::fil* file, int version, bool apply) {
  MapElementRead r;
  const bool lengths = version >= 15;
  long end = QorSys::filgeteof(file);
  std::optional<QorSys::FileReadLimit> limit;
  if (lengths) {
    const int length = QorSys::FilRead16(file);
    end = QorSys::filpos(file) + length;
    limit.emplace(file, end);
  }
  const int kind = QorSys::FilRead8(file);
  r.inverted = (kind & 1) != 0;
  if (kind == kInternalKind || kind == kInternalKind + 1) {
    ReadInternalElement(job, file, lengths, end, apply, r);
  } else if (kind == kExternalKind || kind == kExternalKind + 1) {
    ReadExternalElement(job, file, version, end, apply, r);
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
  gMapWrite = {};
  gMapWrite.older = older;
  gMapWrite.version = version;
}

void mapwriexi() { gMapWrite.maps.clear(); }

std::size_t mapwrimark() { return gMapWrite.maps.size(); }

void mapwrirewind(std::size_t mark) {
  if (mark < gMapWrite.maps.size()) gMapWrite.maps.resize(mark);
}

int mapwri(const jobstr* job, QorSys::fil* file, int map) {
  std::vector<int>& written = gMapWrite.maps;
  const auto found = std::find(written.begin(), written.end(), map);
  if (found != written.end()) {
    QorSys::FilWrite16(file, static_cast<int>(found - written.begin()) + 1);
    return 0;
  }
  written.push_back(map);
  QorSys::FilWrite16(file, 0);
  const mapstr* store = mapGetStore(job);
  const Map::Data* data =
      mapStoreHasMap(store, map) ? &store->maps[static_cast<size_t>(map)] : nullptr;
  const Map::List* list = mapStoreListOf(store, map);
  const bool older = gMapWrite.older != 0;
  if (list) {
    const int32_t* order = jobSeparationMap(job);
    const int length = std::clamp(orderFreeJob(job), 0, kMapSlotCount);
    for (int i = 0; order && i < length; ++i) {
      const int slot = order[i];
      if (slot < 0 || slot >= kMapSlotCount || list->elements[slot] < 0) continue;
      WriteElementRecord(job, file, i, list->elements[slot], list->inversion[slot] != 0,
                         mappicpar(job, map, slot));
    }
    if (ElementWritable(store, list->opacityElement)) {
      WriteElementRecord(job, file, kOpacitySlot, list->opacityElement,
                         list->opacityInversion != 0, 0);
      if (older && gMapWrite.version <= 13) {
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
  if (!(older && gMapWrite.version <= 13)) WriteValueList(job, file, data ? data->alphaColor : 0);
  return 1;
}

void mapreaini(bool searchMissing) {
  gMapRead = {};
  gMapRead.search = searchMissing;
}

void mapreaexi() {
  const int missing = gMapRead.missing;
  gMapRead = {};
  gMapRead.missing = missing;
}

int mapmiscou() { return gMapRead.missing; }

int maprea(jobstr* job, QorSys::fil* file, int fileVersion) {
  const int number =
      fileVersion < 11 ? QorSys::FilRead32(file) : QorSys::FilRead16(file);
  if (number != 0) {
    if (number > 0 && static_cast<std::size_t>(number) <= gMapRead.maps.size()) {
      return gMapRead.maps[static_cast<size_t>(number) - 1];
    }
    QorGen::message(4, 1, "Mapped TIFF read : can not find map data");
    return -1;
  }
  mapdatbeg(job);
  gMapRead.temporary = false;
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
      if (r.element >= 0) mapalpdo(job, r.element, r.inverted);
    } else if (slot < kMapSlotCount && slot < sepmapnum) {
      const int separation = sepmap[slot];
      if (separation >= 0 && separation < kMapSlotCount) {
        parameters[separation] = r.parameter;
        if (r.element >= 0) mapdatdo(job, r.element, separation, r.inverted);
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
  if (map >= 0 && gMapRead.temporary) mapMarkAsTemp(job, map);
  gMapRead.maps.push_back(map);
  return map;
}

namespace {

constexpr int kMapNoProfile = 0xFFFF;

// The picture-file record whose first element is the channel of the map's
// slot 0; null when there is none.
Map::File* OriginalPictureFileOf(jobstr* job, int map) {
  mapstr* store = mapGetStore(job);
  const int element = mapelenum(job, map, 0);
  if (!store || element < 2) return nullptr;
  for (size_t f = kFirstMapPictureFile; f < store->files.size(); ++f) {
    if (store->files[f].firstElement == element) return &store->files[f];
  }
  return nullptr;
}

}  // namespace

void mapColSynRead(jobstr* job, QorSys::fil* file, int map) {
  const int index = QorSys::FilRead16(file);
  if (index == kMapNoProfile || !job || !job->colorProfiles) return;
  TivaneCore::ColorProfile* profile = job->colorProfiles->GetProfileWithFileIndex(index);
  if (!profile) return;
  QorGen::ShowInfoMessage(
      TivaneCore::GetLocalizedUni16String("CM/NOT ALL PICTURES IN WORKING SPACE PROFILE"), 4, 1);
  Map::File* record = OriginalPictureFileOf(job, map);
  if (!record || record->originalPicture.get()) return;
  auto original = std::make_unique<OriginalPicture>(record->GetFilRef(), nullptr);
  QorSys::filref converted;
  if (!original->convert(job, converted, 0, profile)) return;
  // The map reads the converted file from now on, an 8-bit CMYK TIFF.
  record->SetFilRef(converted);
  record->name = converted.getNameAsUtf8();
  record->channelCount = record->channelCountRead = 4;
  record->colorChannelCount = record->colorChannelCountRead = 4;
  record->interpretation = 5;
  record->bitsPerSample = 8;
  record->originalPicture.reset(original.release());
}

OriginalPicture* mapGetOriginalPicture(jobstr* job, int map) {
  const Map::File* record = OriginalPictureFileOf(job, map);
  return record ? record->originalPicture.get() : nullptr;
}

void mapSetOriginalPicture(jobstr* job, int map, OriginalPicture* picture) {
  Map::File* record = OriginalPictureFileOf(job, map);
  if (!record) {
    delete picture;
    return;
  }
  record->originalPicture.reset(picture);
}

void mapPreviewWrite(jobstr* job, QorSys::fil* file, int map) {
  filWriteThumbnail(file, mappre(job, map));
}

bool mapPreviewRead(jobstr* job, QorSys::fil* file, int map, bool discard) {
  QorSys::drapix* preview = filReadThumbnail(file);
  if (!preview) return true;
  if (discard) {
    QorSys::drapixdea(preview);
  } else {
    mapPreviewSet(job, preview, map);
  }
  return true;
}
