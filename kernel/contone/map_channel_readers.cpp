#include <kernel/contone/map_channel_readers.h>

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/picture/pixel_readers.h>
#include <kernel/separation/separation_list.h>

#include <appcore/pixel_readers.h>
#include <genlib/message.h>
#include <sysio/file_error.h>
#include <sysio/filref.h>
#include <syslib/progress.h>

#include <algorithm>
#include <new>
#include <vector>

// Printing a mapped picture reads its channels straight from the picture
// files, one pixel reader per separation, instead of through the tile cache:
// the print goes through each file once, row by row.

namespace {

// The reader arrays of the prints under way, the innermost last.
std::vector<std::unique_ptr<MapChannelReaders>>& ReaderStack() {
  static std::vector<std::unique_ptr<MapChannelReaders>> stack;
  return stack;
}

const Map::Element* ReaderElementOf(const mapstr* store, int element) {
  if (!store || element < 0 || static_cast<size_t>(element) >= store->elements.size())
    return nullptr;
  return &store->elements[static_cast<size_t>(element)];
}

// The picture-file record of an external element; null for an internal
// one, whose pixels live in the job's contone tile file and have no picture
// file to print from.
const Map::File* ReaderFileOf(const mapstr* store, const Map::Element& e) {
  if (e.isict()) return nullptr;
  const int file = e.getfilnum();
  if (file < 0 || static_cast<size_t>(file) >= store->files.size()) return nullptr;
  return &store->files[static_cast<size_t>(file)];
}

// File channels before the extra ones of a picture of this colour kind.
constexpr int kFirstNamedChannel = 4;

}  // namespace

MapChannelReader::MapChannelReader() = default;

MapChannelReader::~MapChannelReader() { Reset(); }

void MapChannelReader::Reset() {
  pixreaend(reader);
  reader = nullptr;
  QorSys::filclo(&file);
  std::vector<uint8_t>().swap(row);
  channelName.clear();
}

void mappsini() { ReaderStack().push_back(std::make_unique<MapChannelReaders>()); }

MapChannelReaders* MapChannelReadersTop() {
  auto& stack = ReaderStack();
  return stack.empty() ? nullptr : stack.back().get();
}

void mappsexi(jobstr* job, bool clearCache) {
  auto& stack = ReaderStack();
  if (!stack.empty()) stack.pop_back();
  if (clearCache) mapClearCache(job);
}

int mapdatarrini(jobstr* job, const Map::List* list, int firstSlot, int endSlot, bool* oneFile,
                 std::string* firstPath, int* channelCount, int* lastSeparation,
                 QorSys::filerrrec* error, std::string* imageId) {
  bool single = true;
  int count = 0;
  int last = -1;
  auto report = [&]() {
    if (oneFile) *oneFile = single;
    if (channelCount) *channelCount = count;
    if (lastSeparation) *lastSeparation = last;
  };
  if (firstPath) firstPath->clear();
  if (imageId) imageId->clear();
  MapChannelReaders* readers = MapChannelReadersTop();
  const mapstr* store = mapGetStore(job);
  if (!readers || !list || !store) {
    report();
    return 1;
  }
  const int first = std::max(firstSlot, 0);
  const int end = std::min(endSlot, kMapSlotCount);
  const bool severalPositions = end - first > 1;
  int firstFile = -1;
  for (int position = first; position < end; ++position) {
    const int slot = sepsoruse(job, position, false);
    if (slot < 0 || slot >= kMapSlotCount) continue;
    const Map::Element* e = ReaderElementOf(store, list->elements[slot]);
    if (!e) continue;
    ++count;
    const Map::File* record = ReaderFileOf(store, *e);
    if (count == 1) {
      firstFile = e->getfilnum();
      if (firstPath && record) *firstPath = record->GetFilRef().getFullPathAsUtf8();
    } else if (e->getfilnum() != firstFile) {
      single = false;
    }
    last = slot;

    MapChannelReader& entry = (*readers)[static_cast<size_t>(slot)];
    entry.Reset();
    // A file that is not there prints this separation without its picture,
    // as a missing picture displays: the job's read reported it already. An
    // internal channel has no file to open.
    // The record only hears of the open: installed on the handle it would
    // outlive the caller's frame while the reader stays open.
    if (!record) continue;
    if (const int code = QorSys::filope(&entry.file, nullptr, record->GetFilRef()); code != 0) {
      if (error) {
        error->code = code;
        error->offset = 0;
      }
      continue;
    }
    int numerator = 1;
    int denominator = 1;
    int rows = 0;
    int columns = 0;
    entry.reader =
        pixreabeg(job, &entry.file, &numerator, &denominator, &rows, &columns, e->channel, 0);
    if (!entry.reader) {
      QorSys::filclo(&entry.file);
      report();
      return 1;
    }
    if (e->channel >= kFirstNamedChannel) {
      const int colours = mapColourChannelCount(entry.reader->colourKind);
      if (const char* name = entry.reader->pixchannelname(e->channel - colours)) {
        entry.channelName = name;
      }
    }
    if (rows != e->rows || columns != e->columns) {
      QorGen::message(QorGen::kSeverityError, 1, "Sizes do not match: probably file overwritten");
      entry.Reset();
      report();
      return 1;
    }
    // The row buffer once the reader has accepted the channel's size: the
    // reader bounds the rows it takes, the file's header alone does not.
    try {
      entry.row.assign(static_cast<size_t>(columns), 0);
    } catch (const std::bad_alloc&) {
      entry.Reset();
      report();
      return 1;
    }
    if (severalPositions && e->channel != position) single = false;
    if (single && imageId) entry.reader->pixImageID(*imageId);
  }
  report();
  return 0;
}

const uint8_t* MapChannelReaderRow(int slot) {
  MapChannelReaders* readers = MapChannelReadersTop();
  if (!readers || slot < 0 || slot >= kMapSlotCount) return nullptr;
  MapChannelReader& entry = (*readers)[static_cast<size_t>(slot)];
  if (!entry.reader || entry.row.empty()) return nullptr;
  // `pixrea` answers a cancelled print as a row delivered; the print must
  // stop instead of printing the row before again.
  if (QorSys::Progress::isCanceled()) return nullptr;
  const int length = static_cast<int>(entry.row.size());
  return entry.reader->pixrealin(entry.row.data(), length) == 1 ? entry.row.data() : nullptr;
}
