#include "kernel/contone/map_records_pending_p.h"

#include <kernel/separation/separation_list.h>

#include "kernel/separation/separation_file_p.h"

#include <genlib/message.h>
#include <sysio/fil.h>

#include <algorithm>
#include <vector>

// Pending: the element records of a map (its channels, their picture files
// and tiles) and the map's colour, mix and alpha colours come with map
// access. Until then a map record is written whole with no elements and
// value lists that paint nothing, and reading one makes no map.

namespace {

constexpr int kEndOfElements = 255;
constexpr int kMaxElementIndex = 254;

int gOlder = 0;
int gVersion = 20;
std::vector<int> gWrittenMaps;  // record number - 1 -> map number
std::vector<int> gReadMaps;     // record number - 1 -> the job's map number

void WriteEmptyList(const jobstr* job, QorSys::fil* file) {
  const int length = std::clamp(orderFreeJob(job), 0, 64);
  for (int i = 0; i < length; ++i) QorSys::FilWrite8(file, 255);
}

void SkipList(QorSys::fil* file) {
  for (int i = 0; i < std::clamp(sepmapnum, 0, 64); ++i) QorSys::FilRead8(file);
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
  QorSys::FilWrite8(file, kEndOfElements);
  WriteEmptyList(job, file);                                  // colour
  WriteEmptyList(job, file);                                  // mix
  if (!(gOlder && gVersion < 14)) WriteEmptyList(job, file);  // alpha
  return 1;
}

void mapreaini() { gReadMaps.clear(); }
void mapreaexi() { gReadMaps.clear(); }

int maprea(jobstr*, QorSys::fil* file, int fileVersion) {
  const int number = QorSys::FilRead16(file);
  if (number != 0) {
    if (static_cast<std::size_t>(number) <= gReadMaps.size()) return gReadMaps[number - 1];
    QorGen::message(4, 1, "Mapped TIFF read : can not find map data");
    return -1;
  }
  // Element records cannot be read yet.
  const int index = QorSys::FilRead8(file);
  if (index <= kMaxElementIndex) return kMapRecordUnreadable;
  SkipList(file);
  SkipList(file);
  if (fileVersion >= 14) SkipList(file);
  gReadMaps.push_back(-1);
  return -1;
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
