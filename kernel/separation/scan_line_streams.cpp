#include <kernel/contone/map_store_services.h>
#include <kernel/separation/scan_line_streams.h>
#include <kernel/contone/element_rows.h>
#include <kernel/contone/map_store.h>
#include <kernel/picture/pixel_readers.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include <appcore/pixel_readers.h>
#include <sysio/fil.h>
#include <syslib/progress.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <new>

namespace {

// The colour channels of a picture file, the others being extra channels
// stored complemented: one for grey, three for RGB, the four process
// channels of a CMYK file, the inks of a multichannel file that the map
// takes as colour channels (every ink of a TIFF of several inks).
int ScanColourChannels(const Map::File& f) {
  switch (f.interpretation) {
    case 0:
    case 1:
      return 1;
    case 2:
      return 3;
    case 5:
      return std::min(f.channelCount, 4);
    case 6:
      return std::clamp(f.colorChannelCount, 0, f.channelCount);
    default:
      return f.channelCount;
  }
}

constexpr int kScanTileSide = 256;
constexpr uint16_t kScanNotPainted = 0xFF00;
constexpr int kScanFull = 25600;

using ScanSlotTable = std::array<uint8_t, kMapSlotCount>;

// A colour-list colour as 8-bit values by slot (v × 255 / 25600; not
// painted counts as 0).
ScanSlotTable ScanColourTable(const jobstr* job, uint16_t colour) {
  ScanSlotTable table{};
  const uint16_t* values = colsep16(job, colour);
  if (!values) return table;
  for (int s = 0; s < kMapSlotCount; ++s) {
    const uint16_t v = values[s];
    table[static_cast<size_t>(s)] =
        v == kScanNotPainted ? 0 : static_cast<uint8_t>(std::min<int>(v, kScanFull) * 255 / kScanFull);
  }
  return table;
}

// The enabled separations in display order that have an element in the list.
std::vector<int> ScanSlotsWithChannel(const jobstr* job, const Map::List& list) {
  std::vector<int> slots;
  const int count = sepfrejob(job);
  for (int p = 0; p < count; ++p) {
    const int slot = sepsoruse(job, p, false);
    if (slot < 0 || slot >= kMapSlotCount) continue;
    if (list.elements[slot] < 0) continue;
    if (std::find(slots.begin(), slots.end(), slot) == slots.end()) slots.push_back(slot);
  }
  return slots;
}

// The pitch of a row of `planes` bytes a pixel, or -1 past what an int holds.
int64_t ScanPitch(int planes, int width) {
  const int64_t pitch = int64_t{planes} * std::max(width, 0);
  return pitch > INT_MAX ? -1 : pitch;
}

// A locked full-resolution tile of an internal element: the read without
// waiting first, the waiting read when the tile is not in memory yet. Null
// for a tile outside the element (its pixels count as 0); `failed` set when
// the wait ended on a failed transfer or a cancel.
class CtTileLock {
 public:
  CtTileLock(jobstr* job, int tileRow, int tileColumn, int element)
      : mJob(job), mRow(tileRow), mColumn(tileColumn), mElement(element) {
    if (element < 0) return;
    if (mapelereamem(job, &mTile, tileRow, tileColumn, element) != 1) return;
    const mapstr* store = mapGetStore(job);
    const Map::Element& e = store->elements[static_cast<size_t>(element)];
    mPosition = tileRow * e.current[0].gettilcols() + tileColumn;
    mWaited = true;
    if (mapelerealin(job, &mTile, mPosition, element) != 0) mFailed = true;
  }
  ~CtTileLock() {
    if (!mTile) return;
    if (mWaited) {
      mapeleunllin(mJob, mPosition, mElement);
    } else {
      mapeleunlmem(mJob, mRow, mColumn, mElement);
    }
  }
  CtTileLock(const CtTileLock&) = delete;
  CtTileLock& operator=(const CtTileLock&) = delete;

  const unsigned char* Tile() const { return mTile; }
  bool Failed() const { return mFailed; }

 private:
  jobstr* mJob;
  int mRow;
  int mColumn;
  int mElement;
  int mPosition = 0;
  bool mWaited = false;
  bool mFailed = false;
  unsigned char* mTile = nullptr;
};

}  // namespace

TnScanLineInStream::~TnScanLineInStream() = default;

int ScanLineResolution(int numerator, int denominator) {
  if (numerator == 0 || denominator <= 0) return 72;
  // A negative numerator is a resolution the file did not give.
  const double ppi = std::abs(static_cast<double>(numerator)) / denominator;
  if (!(ppi >= 1.0) || ppi > 1.0e6) return 72;
  return static_cast<int>(std::lround(ppi));
}

// ---- What both map streams share ------------------------------------------------------

struct MapScanLineStream::State {
  jobstr* job = nullptr;
  // Whether the job has the map (`list` and the colours are then taken).
  bool found = false;
  bool open = false;
  Map::List list;
  ScanSlotTable tint{};
  ScanSlotTable mix{};
  ScanSlotTable alpha{};
  int row = 0;
  std::vector<int> slots;
  std::vector<uint8_t> line;

  // Opens the stream when it has planes and rows a row pitch can hold.
  void OpenWhenReadable() {
    open = !slots.empty() && list.rows > 0 && list.columns > 0 &&
           ScanPitch(static_cast<int>(slots.size()), list.columns) > 0;
  }
};

MapScanLineStream::MapScanLineStream(jobstr* job, int map) : mState(std::make_unique<State>()) {
  State& s = *mState;
  s.job = job;
  const mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, map);
  if (!list) return;
  s.found = true;
  s.list = *list;
  const Map::Data& data = store->maps[static_cast<size_t>(map)];
  s.tint = ScanColourTable(job, data.color);
  s.mix = ScanColourTable(job, data.mixColor);
  s.alpha = ScanColourTable(job, data.alphaColor);
}

MapScanLineStream::~MapScanLineStream() = default;

bool MapScanLineStream::IsOpen() const { return mState->open; }
int MapScanLineStream::GetWidth() const { return mState->open ? mState->list.columns : 0; }
int MapScanLineStream::GetHeight() const { return mState->open ? mState->list.rows : 0; }
int MapScanLineStream::GetPlanes() const { return static_cast<int>(mState->slots.size()); }
int MapScanLineStream::GetPitch() const {
  return static_cast<int>(std::max<int64_t>(ScanPitch(GetPlanes(), GetWidth()), 0));
}
int MapScanLineStream::GetXResolution() const {
  return ScanLineResolution(mState->list.resolutionNumerator, mState->list.resolutionDenominator);
}
int MapScanLineStream::GetYResolution() const { return GetXResolution(); }
const std::vector<int>& MapScanLineStream::GetSeparations() const { return mState->slots; }

const uint8_t* MapScanLineStream::GetLine() {
  if (!mState->open) return nullptr;
  try {
    mState->line.resize(static_cast<size_t>(GetPitch()));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return GetLineInto(mState->line.data()) ? mState->line.data() : nullptr;
}

// ---- Contone tile file ----------------------------------------------------------------

InterleavedCTStream::InterleavedCTStream(jobstr* job, int map) : MapScanLineStream(job, map) {
  State& s = Shared();
  if (!s.found) return;
  s.slots = ScanSlotsWithChannel(job, s.list);
  // Only channels in the contone tile file are read here.
  std::erase_if(s.slots, [&](int slot) { return !mapeleisint(job, s.list.elements[slot]); });
  s.OpenWhenReadable();
}

InterleavedCTStream::~InterleavedCTStream() = default;

bool InterleavedCTStream::SkipLinesChecked(int lines) {
  State& s = Shared();
  if (lines > 0) s.row = static_cast<int>(std::min<int64_t>(int64_t{s.row} + lines, INT_MAX));
  return s.open && s.row < s.list.rows;
}

bool InterleavedCTStream::GetLineInto(uint8_t* destination) {
  State& s = Shared();
  if (!s.open || s.row >= s.list.rows || !destination) return false;
  const size_t outputs = s.slots.size();
  const int width = s.list.columns;
  const int tileRow = s.row / kScanTileSide;
  const size_t inTile = static_cast<size_t>(s.row % kScanTileSide) * kScanTileSide;
  const int tileColumns = (width + kScanTileSide - 1) / kScanTileSide;
  const bool hasOpacity = s.list.opacityElement >= 0;
  for (int column = 0; column < tileColumns; ++column) {
    const int first = column * kScanTileSide;
    const int end = std::min(width, first + kScanTileSide);
    std::unique_ptr<CtTileLock> opacity;
    if (hasOpacity) {
      opacity = std::make_unique<CtTileLock>(s.job, tileRow, column, s.list.opacityElement);
      if (opacity->Failed()) return false;
    }
    for (size_t i = 0; i < outputs; ++i) {
      const int slot = s.slots[i];
      const CtTileLock tile(s.job, tileRow, column, s.list.elements[slot]);
      if (tile.Failed()) return false;
      const int tint = s.tint[static_cast<size_t>(slot)];
      const int mix = s.mix[static_cast<size_t>(slot)];
      const int alpha = s.alpha[static_cast<size_t>(slot)];
      const bool invert = s.list.inversion[slot] != 0;
      for (int x = first; x < end; ++x) {
        const size_t at = inTile + static_cast<size_t>(x - first);
        int v = tile.Tile() ? tile.Tile()[at] : 0;
        if (invert) v = 255 - v;
        int value = v * tint / 255;
        if (hasOpacity) {
          int o = opacity->Tile() ? opacity->Tile()[at] : 0;
          if (s.list.opacityInversion) o = 255 - o;
          value = (o * alpha / 255) * value / 255;
        }
        destination[i + static_cast<size_t>(x) * outputs] = static_cast<uint8_t>(std::max(mix, value));
      }
    }
  }
  ++s.row;
  return true;
}

void InterleavedCTStream::Close() { Shared().open = false; }

// ---- Picture files ----------------------------------------------------------------------

namespace {

// One picture file of a mapped picture: its reader and where its channels go.
struct MapStreamSource {
  MapStreamSource() = default;
  MapStreamSource(const MapStreamSource&) = delete;
  MapStreamSource& operator=(const MapStreamSource&) = delete;
  ~MapStreamSource() { End(); }
  void End() {
    pixreaend(reader);
    reader = nullptr;
    file.Close();
  }

  int entry = -1;
  QorSys::fil file;
  TivaneCore::pixreatyp* reader = nullptr;
  int columns = 0;
  int channels = 0;
  // Output position of each channel of the file (-1 unused) and whether its
  // value is taken as 255 - x (light channels, extra channels stored
  // complemented, inverted map elements).
  std::vector<int> output;
  std::vector<uint8_t> inverted;
  std::vector<uint8_t> row;
};

}  // namespace

struct InterleavedMapStream::Impl {
  std::vector<std::unique_ptr<MapStreamSource>> sources;
};

InterleavedMapStream::InterleavedMapStream(jobstr* job, int map)
    : MapScanLineStream(job, map), mImpl(std::make_unique<Impl>()) {
  State& s = Shared();
  if (!s.found) return;
  const mapstr* store = mapGetStore(job);
  const Map::List* list = &s.list;
  std::vector<int> slots = ScanSlotsWithChannel(job, *list);
  for (int slot : slots) {
    const int element = list->elements[slot];
    if (element < 0 || static_cast<size_t>(element) >= store->elements.size()) continue;
    const Map::Element& e = store->elements[static_cast<size_t>(element)];
    if (e.isict()) continue;
    const int entry = e.getfilnum();
    if (entry < 0 || static_cast<size_t>(entry) >= store->files.size()) continue;
    const Map::File& f = store->files[static_cast<size_t>(entry)];
    const int channel = element - f.firstElement;
    if (f.isict() || channel < 0 || channel >= f.channelCount) continue;
    auto found = std::find_if(mImpl->sources.begin(), mImpl->sources.end(),
                              [&](const auto& source) { return source->entry == entry; });
    MapStreamSource* source = nullptr;
    if (found == mImpl->sources.end()) {
      auto made = std::make_unique<MapStreamSource>();
      made->entry = entry;
      int numerator = 1, denominator = 1, rows = 0, columns = 0;
      if (QorSys::filope(&made->file, nullptr, f.GetFilRef()) == 0) {
        made->reader = pixreabeg(job, &made->file, &numerator, &denominator, &rows, &columns,
                                 TivaneCore::kPixelModeAllChannels, 0);
      }
      if (!made->reader || made->reader->channelCount <= 0 || columns <= 0 ||
          ScanPitch(made->reader->channelCount, columns) < 0) {
        return;  // a file of the map cannot be read: the stream stays closed
      }
      made->columns = columns;
      made->channels = made->reader->channelCount;
      try {
        made->row.resize(static_cast<size_t>(ScanPitch(made->channels, columns)));
      } catch (const std::bad_alloc&) {
        return;
      }
      made->output.assign(static_cast<size_t>(made->channels), -1);
      made->inverted.assign(static_cast<size_t>(made->channels), 0);
      mImpl->sources.push_back(std::move(made));
      source = mImpl->sources.back().get();
    } else {
      source = found->get();
    }
    if (channel >= source->channels || source->output[static_cast<size_t>(channel)] >= 0) continue;
    // Colour channels of grey and RGB files are light; extra channels are
    // stored complemented; an inverted element turns either round.
    const bool light = channel < ScanColourChannels(f) ? f.interpretation <= 2 : true;
    source->output[static_cast<size_t>(channel)] = static_cast<int>(s.slots.size());
    source->inverted[static_cast<size_t>(channel)] = light != (list->inversion[slot] != 0);
    s.slots.push_back(slot);
  }
  s.OpenWhenReadable();
}

InterleavedMapStream::~InterleavedMapStream() { Close(); }

bool InterleavedMapStream::SkipLinesChecked(int lines) {
  State& s = Shared();
  for (int i = 0; i < lines; ++i) {
    if (!s.open || s.row >= s.list.rows) return false;
    for (const auto& source : mImpl->sources) {
      if (pixrea(nullptr, 0, source->reader) != 1) return false;
    }
    ++s.row;
  }
  return s.open && s.row < s.list.rows;
}

bool InterleavedMapStream::GetLineInto(uint8_t* destination) {
  State& s = Shared();
  if (!s.open || s.row >= s.list.rows || !destination) return false;
  if (QorSys::Progress::isCanceled()) return false;
  const size_t outputs = s.slots.size();
  const int width = s.list.columns;
  std::fill(destination, destination + static_cast<size_t>(width) * outputs, uint8_t{0});
  for (const auto& source : mImpl->sources) {
    if (pixrea(source->row.data(), static_cast<int>(source->row.size()), source->reader) != 1) {
      return false;
    }
    const int columns = std::min(width, source->columns);
    for (int c = 0; c < source->channels; ++c) {
      const int i = source->output[static_cast<size_t>(c)];
      if (i < 0) continue;
      const int slot = s.slots[static_cast<size_t>(i)];
      const int tint = s.tint[static_cast<size_t>(slot)];
      const int mix = s.mix[static_cast<size_t>(slot)];
      const bool inverted = source->inverted[static_cast<size_t>(c)] != 0;
      for (int x = 0; x < width; ++x) {
        int v = 0;
        if (x < columns) {
          const int raw = source->row[static_cast<size_t>(x) * static_cast<size_t>(source->channels) +
                                      static_cast<size_t>(c)];
          v = inverted ? 255 - raw : raw;
        }
        destination[static_cast<size_t>(i) + static_cast<size_t>(x) * outputs] =
            static_cast<uint8_t>(std::max(mix, v * tint / 255));
      }
    }
  }
  ++s.row;
  return true;
}

void InterleavedMapStream::Close() {
  for (const auto& source : mImpl->sources) source->End();
  mImpl->sources.clear();
  Shared().open = false;
}
