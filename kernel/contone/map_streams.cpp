/*
 * Hands out the pixels of a job's map, its opacity channel or a picture file one line at a time,
 * as interleaved bytes. The public streams forward to implementations that read either the job's
 * contone tiles or the picture files themselves. Construction settles the size, the source of each
 * output channel and, except for opacity, a look-up table per channel; GetLine then fills the
 * stream's single line buffer, which the next call overwrites. Lines only go forward, by GetLine
 * or Skip, and there is no way back. A null line means the end or a failed read alike, so a caller
 * that must tell them apart counts lines against the height.
 */
#include <kernel/contone/map_streams.h>

#include <kernel/contone/element_rows.h>
#include <kernel/contone/map_access.h>
#include <kernel/contone/map_store.h>
#include <kernel/picture/pixel_readers.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include "kernel/contone/map_store_p.h"

#include <appcore/localization.h>
#include <appcore/pixel_readers.h>
#include <genlib/message.h>
#include <sysio/fil.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <stdexcept>

namespace TivaneLib {

namespace {

// Serves as the tile's width, its height and the byte step between its rows, so all the tile
// arithmetic below rests on it.
constexpr int kStreamTileSide = 256;
// The widest line a stream hands out.
constexpr int64_t kMaxLineBytes = (int64_t{1} << 31) - 1;

uint16_t Value16(const jobstr& job, uint16_t colour, int slot) {
  // An unknown colour or a slot out of range reads as 0, so callers need no check of their own.
  const uint16_t* values = colsep16(&job, colour);
  return values && slot >= 0 && slot < kMapSlotCount ? values[slot] : 0;
}

// A line of `width` x `planes` bytes, or 0 when it is too wide to hand out.
size_t LineBytes(int width, int planes) {
  // Widened to 64 bits before multiplying, as the product can exceed an int: 50000 x 50000 is
  // 2500000000, above the limit of 2147483647, and gives 0. Negative sizes count as 0. The
  // constructors turn an empty line buffer into a stream without lines.
  const int64_t bytes = int64_t{std::max(width, 0)} * std::max(planes, 0);
  return bytes > kMaxLineBytes ? 0 : static_cast<size_t>(bytes);
}

// The output byte of each stored byte of a channel: complemented when
// `inverted`, scaled by `scale` and raised to `floor`; one look-up a sample.
using ChannelTable = std::array<uint8_t, 256>;

// The order matters: complement, then scale, then floor. Inverted at scale 25600 with floor 60,
// stored 200 becomes 55 and is raised to 60, while stored 10 becomes 245 and stays.
ChannelTable MakeChannelTable(bool inverted, uint16_t scale, uint8_t floor) {
  ChannelTable table{};
  for (size_t b = 0; b < table.size(); ++b) {
    const auto stored = static_cast<uint8_t>(b);
    const uint8_t value = inverted ? static_cast<uint8_t>(255 - stored) : stored;
    table[b] = std::max(MappedScale(value, scale), floor);
  }
  return table;
}

}  // namespace

// The common part of the streams: the job, its store and the map's channel
// list (copied: the store may grow while a stream is open), or the picture
// file's number for a per-file stream.
class MappedPictureStreamImpl {
 public:
  // Without a list for the map, the sizes stay 0 and mHasList false, so derived classes test that
  // flag. The per-file stream passes -1 here and sets its size itself afterwards.
  MappedPictureStreamImpl(jobstr& job, int map) : mJob(&job), mStore(mapGetStore(&job)) {
    if (const Map::List* list = mapStoreListOf(mStore, map)) {
      mList = *list;
      mHasList = true;
      // Points into the store instead of copying, unlike the list. Only the derived constructors
      // read it; code that runs per line should use values worked out there.
      mData = &mStore->maps[static_cast<size_t>(map)];
      // Clamped so that the later casts of width and height to unsigned types cannot turn a
      // negative size into a huge one.
      width = std::max(0, list->columns);
      height = std::max(0, list->rows);
      numerator = list->resolutionNumerator;
      denominator = list->resolutionDenominator;
    }
  }
  virtual ~MappedPictureStreamImpl() = default;
  MappedPictureStreamImpl(const MappedPictureStreamImpl&) = delete;
  MappedPictureStreamImpl& operator=(const MappedPictureStreamImpl&) = delete;

  virtual int GetPlanes() const = 0;
  virtual bool SkipLines(unsigned count) = 0;
  virtual const uint8_t* GetLine() = 0;
  virtual bool IsOneBit() const = 0;
  virtual void Close() = 0;

  int width = 0;
  int height = 0;
  long numerator = 0;
  long denominator = 0;

 protected:
  // Row `line` of element `element` from its tile at tile column `column`:
  // `count` bytes through `take`, the tile locked only meanwhile. False when
  // the wait for the tile ended on a failed read or a cancel.
  template <typename Take>
  bool WithTileRow(int element, unsigned line, int column, Take take) {
    // Looked up again for each tile row, since a pointer kept from an earlier line might not
    // survive growth of the store.
    const Map::Element* e =
        mStore && element >= 0 && static_cast<size_t>(element) < mStore->elements.size()
            ? &mStore->elements[static_cast<size_t>(element)]
            : nullptr;
    if (!e) return false;
    const int position = static_cast<int>(line / kStreamTileSide) * e->current[0].gettilcols() +
                         column / kStreamTileSide;
    unsigned char* tile = nullptr;
    if (mapelerealin(mJob, &tile, position, element) != 0 || !tile) return false;
    take(tile + static_cast<size_t>(line % kStreamTileSide) * kStreamTileSide);
    // Must name the same position and element as the lock above. The row pointer is not to be used
    // after this, so `take` has to copy what it needs.
    mapeleunllin(mJob, position, element);
    return true;
  }

  // Borrowed, like the store: the stream frees neither, and both must outlive it.
  jobstr* mJob;
  mapstr* mStore;
  Map::List mList;
  bool mHasList = false;
  const Map::Data* mData = nullptr;
};

namespace {

// A stream read from the job's contone tiles, one line at a time: the line
// index, the line buffer and the end on a failed tile.
class TileLinesImpl : public MappedPictureStreamImpl {
 public:
  using MappedPictureStreamImpl::MappedPictureStreamImpl;
  bool SkipLines(unsigned count) override {
    const unsigned rows = static_cast<unsigned>(height);
    // Compares with the lines left instead of adding first, so a huge count cannot wrap. With 100
    // rows and 90 passed, skipping 10 gives 100 and true, the plain end; skipping 11 gives 101 and
    // false. From 101, further skips keep returning false.
    mNext = count > rows - std::min(mNext, rows) ? rows + 1 : mNext + count;
    return mNext <= rows;
  }
  const uint8_t* GetLine() final {
    if (mNext >= static_cast<unsigned>(height)) return nullptr;
    if (!FillLine(mNext)) {
      // Moves to the end so that later calls return null too, instead of trying the failed tile
      // again or going on after a gap.
      mNext = static_cast<unsigned>(height);
      return nullptr;
    }
    ++mNext;
    return mLine.data();
  }
  bool IsOneBit() const override { return false; }
  // Nothing to release: a tile is locked only inside WithTileRow, never between two lines.
  void Close() override {}

 protected:
  // Fills the line buffer with line `line`; false when a tile could not be
  // had (the stream then ends).
  virtual bool FillLine(unsigned line) = 0;

  std::vector<uint8_t> mLine;
  // The next line to fill. It equals the height at the end, and height + 1 once a skip has gone
  // beyond it.
  unsigned mNext = 0;
};

// Chosen separations of an internal map, assembled tile column by tile
// column.
class InternalMappedPictureStreamImpl final : public TileLinesImpl {
 public:
  // Resolves each separation to an element, a scale, a floor and an inversion once, so that
  // filling a line needs one table look-up per sample. Throws for a map that is not internal.
  InternalMappedPictureStreamImpl(jobstr& job, int map, std::vector<int> separations, bool colours)
      : TileLinesImpl(job, map), mSeparations(std::move(separations)) {
    if (!mapisint(&job, map)) throw std::logic_error("Not for external images.");
    mLine.resize(LineBytes(width, static_cast<int>(mSeparations.size())));
    // No separations, no width or a line too wide all leave the buffer empty; height 0 then makes
    // the first GetLine return null before it touches the buffer.
    if (mLine.empty()) height = 0;
    const uint16_t scaleColour = colours && mData ? mData->color : 1;
    const uint16_t floorColour = colours && mData ? mData->mixColor : 0;
    for (const int s : mSeparations) {
      Channel c;
      if (s >= 0 && s < kMapSlotCount) {
        c.scale = Value16(job, scaleColour, s);
        c.floor = MappedFloorOf(Value16(job, floorColour, s));
        c.inverted = MappedChannelInverted(colours, mList.inversion[s] != 0);
        c.element = mHasList ? mList.elements[s] : -1;
        // Comes last because the table is built from the scale, floor and inversion set above.
        c.table = MakeChannelTable(c.inverted, c.scale, c.floor);
      }
      // Added for a slot out of range as well, as a channel of zeros, so that output channel i
      // stays separations[i].
      mChannels.push_back(c);
    }
  }

  int GetPlanes() const override { return static_cast<int>(mSeparations.size()); }

 private:
  // Works channel by channel, writing every n-th byte: with 4 channels, channel 2 of pixel 10 lies
  // at 10 * 4 + 2 = 42. One failed tile gives up the whole line, and GetLine then returns null
  // instead of a partly filled buffer.
  bool FillLine(unsigned line) override {
    const size_t n = mChannels.size();
    for (size_t i = 0; i < n; ++i) {
      const Channel& c = mChannels[i];
      if (c.element < 0) {
        // No element means no samples, so the floor is written directly, without the table.
        for (size_t x = 0; x < static_cast<size_t>(width); ++x) mLine[x * n + i] = c.floor;
        continue;
      }
      for (int column = 0; column < width; column += kStreamTileSide) {
        // The last tile column may be only partly used: a width of 600 is taken as 256, 256 and 88
        // pixels.
        const int count = std::min(width - column, kStreamTileSide);
        const bool read = WithTileRow(c.element, line, column, [&](const unsigned char* row) {
          uint8_t* out = mLine.data() + static_cast<size_t>(column) * n + i;
          for (int x = 0; x < count; ++x) out[static_cast<size_t>(x) * n] = c.table[row[x]];
        });
        if (!read) return false;
      }
    }
    return true;
  }
  struct Channel {
    uint16_t scale = 0;
    uint8_t floor = 0;
    bool inverted = false;
    int element = -1;
    ChannelTable table{};
  };
  std::vector<int> mSeparations;
  std::vector<Channel> mChannels;
};

// One open picture file and its pixel reader: all channels of the file per
// pixel, one line at a time.
struct PictureFileReader {
  PictureFileReader() = default;
  // Not copyable, because the destructor ends the reader and closes the file; a copy would do both
  // a second time.
  PictureFileReader(const PictureFileReader&) = delete;
  PictureFileReader& operator=(const PictureFileReader&) = delete;
  ~PictureFileReader() { End(); }
  // May run more than once, as each part is cleared after its release. The reader goes before the
  // file it reads from.
  void End() {
    if (reader) pixreaend(reader);
    reader = nullptr;
    if (open) QorSys::filclo(&file);
    open = false;
  }

  QorSys::fil file;
  bool open = false;
  TivaneCore::pixreatyp* reader = nullptr;
  int planes = 0;
  int colourChannels = 0;
  // One line of the file with all its channels interleaved, shared by the output channels that
  // draw on this file.
  std::vector<uint8_t> line;
};

// Where an output channel of an external stream comes from.
struct ChannelSource {
  // Not owned: the stream's mReaders holds the reader. Null leaves the channel at its floor.
  PictureFileReader* reader = nullptr;
  int channel = -1;
  bool inverted = false;
  uint16_t scale = 0;
  uint8_t floor = 0;
  // All zero until Prepare runs, so whoever sets `reader` must call Prepare after the other fields
  // are final.
  ChannelTable table{};
  // Fills `table` from the fields above: a scale from 100 % up leaves the
  // bytes as they are.
  void Prepare() { table = MakeChannelTable(inverted, scale < 25600 ? scale : 25600, floor); }
};

// Opens picture file `fileNumber` of the store for reading all its channels.
// Null, with `why` set, when it cannot be opened or no longer matches its
// record: another size or another number of channels (a file replaced on
// disk) is never read past its lines.
std::unique_ptr<PictureFileReader> OpenPictureFile(jobstr& job, const mapstr& store, int fileNumber,
                                                   const char** why) {
  *why = "MAPPED PICTURE FILE CANNOT BE READ";
  if (fileNumber < 0 || static_cast<size_t>(fileNumber) >= store.files.size()) return nullptr;
  const Map::File& record = store.files[static_cast<size_t>(fileNumber)];
  // A negative first element becomes a huge size_t, so the single range check below refuses it
  // too.
  const size_t first = static_cast<size_t>(record.firstElement);
  if (record.isict() || record.channelCount <= 0 || first >= store.elements.size() ||
      !gMapLoadPictureFiles) {
    return nullptr;
  }
  const Map::Element& firstElement = store.elements[first];
  // From here on, each early return destroys this object, which ends the reader and closes the
  // file as far as they were opened.
  auto source = std::make_unique<PictureFileReader>();
  if (QorSys::filope(&source->file, nullptr, record.GetFilRef()) != 0) return nullptr;
  // Set only after the open succeeded, so that End does not close a file that was never opened.
  source->open = true;
  int numerator = 1;
  int denominator = 1;
  int rows = 0;
  int columns = 0;
  source->reader = pixreabeg(&job, &source->file, &numerator, &denominator, &rows, &columns,
                             TivaneCore::kPixelModeAllChannels, 0);
  if (!source->reader) return nullptr;
  *why = "MAPPED PICTURE FILE HAS CHANGED";
  // The record's channel count and the first element's size must match exactly: a file recorded
  // with 800 rows that now has 801 is refused. The resolution is not compared.
  if (source->reader->channelCount != record.channelCount || rows != firstElement.rows ||
      columns != firstElement.columns || rows <= 0 || columns <= 0) {
    return nullptr;
  }
  source->planes = record.channelCount;
  // Channels from this index on are the file's extra channels, which the streams complement: with
  // 4 colour channels of 6, channels 4 and 5. The clamp keeps the index within the file.
  source->colourChannels = std::clamp(record.colorChannelCount, 0, record.channelCount);
  source->line.resize(LineBytes(columns, source->planes));
  if (source->line.empty()) return nullptr;
  return source;
}

// The caller owns the flag. A map stream keeps one for its whole constructor, so several
// unreadable files give a single message, the first one's reason.
void SayOnce(bool* said, const char* key) {
  if (*said) return;
  *said = true;
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String(key), 2, 1);
}

// Separations of an external map, or all channels of one picture file,
// read line by line from the picture files (each once per line).
class ExternalMappedPictureStreamImpl final : public MappedPictureStreamImpl {
 public:
  // Over the separations `separations` of map `map`.
  ExternalMappedPictureStreamImpl(jobstr& job, int map, const std::vector<int>& separations,
                                  bool colours)
      : MappedPictureStreamImpl(job, map) {
    if (mapisint(&job, map)) throw std::logic_error("Not for internal images.");
    // One source per requested separation. Those the loop below does not reach keep their defaults
    // and give lines of 0.
    mSources.resize(separations.size());
    mLine.resize(LineBytes(width, static_cast<int>(separations.size())));
    if (mLine.empty()) height = 0;
    if (!mStore || !mHasList) return;
    bool said = false;
    const int used = sepfrejob(&job);
    for (int p = 0; p < used; ++p) {
      const int s = sepsoruse(&job, p, false);
      if (s < 0 || s >= kMapSlotCount) continue;
      // The job's separations drive the loop and this finds the output place of each; a slot that
      // was not asked for is passed over, so its file is not opened on its account.
      const auto at = std::find(separations.begin(), separations.end(), s);
      if (at == separations.end()) continue;
      ChannelSource& source = mSources[static_cast<size_t>(at - separations.begin())];
      // Set before the checks that may leave the loop early, so a channel without an element or a
      // readable file still shows its floor.
      source.floor = colours && mData ? MappedFloorOf(Value16(job, mData->mixColor, s)) : 0;
      const int element = mList.elements[s];
      if (element < 0 || static_cast<size_t>(element) >= mStore->elements.size()) continue;
      const int fileNumber = mStore->elements[static_cast<size_t>(element)].getfilnum();
      PictureFileReader* reader = ReaderOf(fileNumber, &said);
      if (!reader) continue;
      // A file's channels are consecutive elements: with first element 12, element 14 is channel
      // 2. Indexing the files is in range here, because OpenPictureFile refuses a bad number and
      // no reader would exist.
      const int channel = element - mStore->files[static_cast<size_t>(fileNumber)].firstElement;
      if (channel < 0 || channel >= reader->planes) continue;
      source.reader = reader;
      source.channel = channel;
      // Two inversions cancel out: an extra channel of the file is complemented, unless the map's
      // inversion applies as well, which leaves its bytes as stored.
      source.inverted = (channel >= reader->colourChannels) !=
                        MappedChannelInverted(colours, mList.inversion[s] != 0);
      source.scale = colours && mData ? Value16(job, mData->color, s) : 25600;
      source.Prepare();
    }
    // Says that the map was found, not that its files could be read; refused files only leave
    // their channels at the floor.
    mOpen = true;
  }

  // Over every channel of picture file `fileNumber`.
  ExternalMappedPictureStreamImpl(jobstr& job, int fileNumber) : MappedPictureStreamImpl(job, -1) {
    if (!mStore || fileNumber < 0 || static_cast<size_t>(fileNumber) >= mStore->files.size()) {
      return;
    }
    const char* why = nullptr;
    std::unique_ptr<PictureFileReader> opened = OpenPictureFile(job, *mStore, fileNumber, &why);
    // Shows no message, unlike the map stream; the caller learns of it from IsOpen, and the size
    // stays 0.
    if (!opened) return;
    const Map::Element& first = mStore->elements[static_cast<size_t>(
        mStore->files[static_cast<size_t>(fileNumber)].firstElement)];
    width = first.columns;
    height = first.rows;
    numerator = first.resolutionNumerator;
    denominator = first.resolutionDenominator;
    // Taken before the move. The pointer stays good because the map owns the reader through a
    // unique_ptr, and the object itself does not move.
    PictureFileReader* reader = opened.get();
    mReaders.emplace(fileNumber, std::move(opened));
    mOneBit = reader->reader->pixbitspersample() == 1;
    for (int i = 0; i < reader->planes; ++i) {
      // Extra channels are complemented and colour channels pass unchanged, since scale 25600 and
      // floor 0 alter nothing.
      mSources.push_back({reader, i, i >= reader->colourChannels, 25600, 0, {}});
      mSources.back().Prepare();
    }
    mLine.resize(LineBytes(width, reader->planes));
    mOpen = true;
  }

  bool IsOpen() const { return mOpen; }
  int GetPlanes() const override { return static_cast<int>(mSources.size()); }
  // The pixel readers only run forward, so skipping reads and drops lines, with a null buffer,
  // from every open file; they must all stay on the same line. Landing exactly on the height
  // succeeds, going beyond it fails.
  bool SkipLines(unsigned count) override {
    for (auto& [number, reader] : mReaders) {
      for (unsigned i = 0; i < count; ++i) {
        if (!reader->reader || pixrea(nullptr, 0, reader->reader) != 1) {
          mFailed = true;
          return false;
        }
      }
    }
    mNext += count;
    if (mNext > static_cast<unsigned>(height)) {
      mNext = static_cast<unsigned>(height);
      mFailed = true;
      return false;
    }
    return true;
  }
  const uint8_t* GetLine() override {
    if (mFailed || mNext >= static_cast<unsigned>(height) || mLine.empty()) return nullptr;
    // Each file is read once per line, before any channel is assembled, however many output
    // channels use it.
    for (auto& [number, reader] : mReaders) {
      if (!reader->reader ||
          pixrea(reader->line.data(), static_cast<int>(reader->line.size()), reader->reader) != 1) {
        // Final: nothing clears the flag, because after a failed read the files may stand on
        // different lines.
        mFailed = true;
        return nullptr;
      }
    }
    ++mNext;
    const size_t n = mSources.size();
    for (size_t i = 0; i < n; ++i) {
      const ChannelSource& c = mSources[i];
      uint8_t* out = mLine.data() + i;
      if (!c.reader || c.channel < 0) {
        for (size_t x = 0; x < static_cast<size_t>(width); ++x) out[x * n] = c.floor;
        continue;
      }
      const uint8_t* in = c.reader->line.data() + c.channel;
      const size_t stride = static_cast<size_t>(c.reader->planes);
      // Input and output have different steps: from a file of 6 channels into 3 outputs, channel 4
      // of pixel 10 is read at byte 64 and written for output 1 at byte 31.
      for (size_t x = 0; x < static_cast<size_t>(width); ++x) out[x * n] = c.table[in[x * stride]];
    }
    return mLine.data();
  }
  bool IsOneBit() const override { return mOneBit; }
  // Dropping the readers closes their files. The sources still refer to them, so Close belongs
  // after the last GetLine.
  void Close() override { mReaders.clear(); }

 private:
  // The reader of a picture file, opened on first use; null (said once per
  // stream) when the file cannot be read or no longer matches the map: its
  // channels are then their floor.
  PictureFileReader* ReaderOf(int fileNumber, bool* said) {
    const auto found = mReaders.find(fileNumber);
    if (found != mReaders.end()) return found->second.get();
    if (mRefused.count(fileNumber)) return nullptr;
    const char* why = nullptr;
    std::unique_ptr<PictureFileReader> opened = OpenPictureFile(*mJob, *mStore, fileNumber, &why);
    // A reader must cover every pixel of the map's lines.
    if (opened &&
        static_cast<size_t>(width) * static_cast<size_t>(opened->planes) > opened->line.size()) {
      // Needed because the file was checked against its own first element, not against this map: a
      // map 1000 pixels wide needs 4000 bytes of a 4-channel file, and a 900-column file holds
      // 3600.
      opened.reset();
      why = "MAPPED PICTURE FILE HAS CHANGED";
    }
    if (!opened) {
      // Remembered so that the other separations drawing on the same file do not try to open it
      // again.
      mRefused.insert({fileNumber, true});
      SayOnce(said, why);
      return nullptr;
    }
    // One file with deeper samples is enough to make the whole stream not one-bit.
    if (opened->reader->pixbitspersample() != 1) mOneBit = false;
    return mReaders.emplace(fileNumber, std::move(opened)).first->second.get();
  }

  std::map<int, std::unique_ptr<PictureFileReader>> mReaders;
  // Only the key counts: a file number in here was refused.
  std::map<int, bool> mRefused;
  std::vector<ChannelSource> mSources;
  std::vector<uint8_t> mLine;
  unsigned mNext = 0;
  bool mOneBit = true;
  bool mFailed = false;
  bool mOpen = false;
};

// The opacity channel of a map.
class OpacityPictureStreamImpl final : public TileLinesImpl {
 public:
  OpacityPictureStreamImpl(jobstr& job, int map, uint16_t scale)
      : TileLinesImpl(job, map), mScale(scale) {
    // Checked before anything is sized, so FillLine can rely on a valid list and an opacity
    // element that is not negative.
    if (!maphasopa(&job, map) || !mHasList || mList.opacityElement < 0) {
      throw std::logic_error("Only for Internal images with opacity channels!");
    }
    mLine.resize(LineBytes(width, 1));
    if (mLine.empty()) height = 0;
  }

  int GetPlanes() const override { return 1; }

 private:
  bool FillLine(unsigned line) override {
    const bool inverted = mList.opacityInversion != 0;
    for (int column = 0; column < width; column += kStreamTileSide) {
      const int count = std::min(width - column, kStreamTileSide);
      uint8_t* out = mLine.data() + column;
      const bool read =
          WithTileRow(mList.opacityElement, line, column, [&](const unsigned char* row) {
            for (int x = 0; x < count; ++x) {
              // Scale 0 gives zeros whatever is stored, yet the tile is still fetched, so a failed
              // read ends the stream here as well.
              if (mScale == 0) {
                out[x] = 0;
                continue;
              }
              // Complemented before scaling, as in the channel tables: inverted, a stored 200
              // becomes 55, and the scale applies to 55.
              const uint8_t v = inverted ? static_cast<uint8_t>(255 - row[x]) : row[x];
              out[x] = mScale == 25600 ? v : MappedScale(v, mScale);
            }
          });
      if (!read) return false;
    }
    return true;
  }
  uint16_t mScale;
};

}  // namespace

// ---- MappedPictureStream ---------------------------------------------------------------------

MappedPictureStream::MappedPictureStream(jobstr& job, int map, const std::vector<int>& separations,
                                         bool colours) {
  // Picks the source by the kind of map, so neither implementation's check for the wrong kind
  // throws here.
  if (mapisint(&job, map)) {
    mImpl = std::make_unique<InternalMappedPictureStreamImpl>(job, map, separations, colours);
  } else {
    mImpl = std::make_unique<ExternalMappedPictureStreamImpl>(job, map, separations, colours);
  }
}

// Lets a derived stream supply its own implementation, as ExternalMappedPictureStream does.
MappedPictureStream::MappedPictureStream(std::unique_ptr<MappedPictureStreamImpl> impl)
    : mImpl(std::move(impl)) {}

// Defined here because deleting the implementation needs its complete type, which this file
// defines.
MappedPictureStream::~MappedPictureStream() = default;

int MappedPictureStream::GetWidth() const { return mImpl->width; }
int MappedPictureStream::GetHeight() const { return mImpl->height; }
int MappedPictureStream::GetPlanes() const { return mImpl->GetPlanes(); }
// Bytes from one pixel line to the next, without padding. The limit in LineBytes makes the cast to
// int fit; a line too wide gives 0.
int MappedPictureStream::GetPitch() const {
  return static_cast<int>(LineBytes(GetWidth(), GetPlanes()));
}
// A negative count skips nothing; cast directly, -1 would become 4294967295 lines. The result is
// dropped, so use Skip where running past the end matters.
void MappedPictureStream::SkipLines(int lines) { Skip(static_cast<unsigned>(std::max(lines, 0))); }
bool MappedPictureStream::Skip(unsigned lines) { return mImpl->SkipLines(lines); }
const uint8_t* MappedPictureStream::GetLine() { return mImpl->GetLine(); }
bool MappedPictureStream::IsOneBit() const { return mImpl->IsOneBit(); }
void MappedPictureStream::Close() { mImpl->Close(); }
long MappedPictureStream::GetResNumerator() const { return mImpl->numerator; }
long MappedPictureStream::GetResDenumerator() const { return mImpl->denominator; }

ExternalMappedPictureStream::ExternalMappedPictureStream(jobstr& job, int fileNumber)
    : MappedPictureStream(std::make_unique<ExternalMappedPictureStreamImpl>(job, fileNumber)) {}

// Goes straight to the picture files, so an internal map throws std::logic_error here instead of
// being read from tiles.
ExternalMappedPictureStream::ExternalMappedPictureStream(jobstr& job, int map,
                                                         const std::vector<int>& separations,
                                                         bool colours)
    : MappedPictureStream(
          std::make_unique<ExternalMappedPictureStreamImpl>(job, map, separations, colours)) {}

bool ExternalMappedPictureStream::IsOpen() const {
  // The static cast holds because both constructors of this class create exactly this
  // implementation.
  return static_cast<const ExternalMappedPictureStreamImpl&>(Impl()).IsOpen();
}

// ---- OpacityPictureStream --------------------------------------------------------------------

OpacityPictureStream::OpacityPictureStream(jobstr& job, int map, uint16_t scale)
    : mImpl(std::make_unique<OpacityPictureStreamImpl>(job, map, scale)) {}

OpacityPictureStream::~OpacityPictureStream() = default;

int OpacityPictureStream::GetWidth() const { return mImpl->width; }
int OpacityPictureStream::GetHeight() const { return mImpl->height; }
void OpacityPictureStream::SkipLines(int lines) { Skip(static_cast<unsigned>(std::max(lines, 0))); }
bool OpacityPictureStream::Skip(unsigned lines) { return mImpl->SkipLines(lines); }
const uint8_t* OpacityPictureStream::GetLine() { return mImpl->GetLine(); }
void OpacityPictureStream::Close() { mImpl->Close(); }
long OpacityPictureStream::GetResNumerator() const { return mImpl->numerator; }
long OpacityPictureStream::GetResDenumerator() const { return mImpl->denominator; }

}  // namespace TivaneLib
