/*
 * Reads contone files made of square tiles, converts them between tile widths of 128 and 256, and
 * dumps their headers as text. A file is a run of equal blocks: block 2 lies at offset 0 and
 * starts the header, higher numbers hold tiles or further header blocks chained by number. CtInfo
 * parses the header into tile-number tables through CtInfoInputStream. CtFile::convert rewrites
 * the tiles those tables name, then writes a new header through CtInfoOutputStream. Table entries
 * 1 and 2 stand for tiles of all 0 and all 255 bytes and take no block; 0 counts as 1.
 */
#include "kernel/contone/ct_file.h"

#include <kernel/job/contone_link.h>

#include <genlib/message.h>
#include <sysio/filref.h>
#include <syslib/progress.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <set>

namespace {

constexpr uint32_t kCtMagic = 0x63746465;     // "ctde"
constexpr uint32_t kVersion1 = 0x6E6F6F31;  // "noo1"
constexpr uint32_t kVersion2 = 0x6E6F6F32;  // "noo2"
// Tile and link numbers are stored in 16 bits. ConvertTable and CtInfoOutputStream::flush both
// test new numbers against this limit.
constexpr int kMaxTileNumber = 0xFFFE;

// The side of a square tile of `blockSize` bytes.
int WidthOfBlock(int blockSize) {
  // Counts up to the smallest width whose square reaches the size: 16384 gives 128, 65536 gives
  // 256. The streams need it because a CtTile is built from a width, not from a byte count.
  int width = 0;
  while (width * width < blockSize) ++width;
  return width;
}

// Rounds up for a >= 0 and b > 0: 129 rows at width 128 give (129 + 127) / 128 = 2 tiles. The
// 64-bit operands keep the sum from overflowing for sizes near INT_MAX.
int64_t CtCeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// With 16384-byte blocks, number 5 starts at 3 * 16384 = 49152. Number 2 is the header's first
// block here, while in a tile table 2 means an all-255 tile, so a table entry of 2 must not be
// turned into an offset.
long BlockOffset(int number, int size) { return static_cast<long>(number - 2) * size; }

// The grid of a size at a tile width: 0 x 0 for an empty size.
void Grid(int64_t rows, int64_t columns, int width, int& tileRows, int& tileColumns) {
  if (rows <= 0 || columns <= 0) {
    tileRows = tileColumns = 0;
    return;
  }
  tileRows = static_cast<int>(CtCeilDiv(rows, width));
  tileColumns = static_cast<int>(CtCeilDiv(columns, width));
}

// Whether a table of this grid fits what the stream can still carry.
bool Fits(int tileRows, int tileColumns, const CtInfoInputStream& in) {
  // The product is taken in 64 bits because the grid comes from sizes in the file and could
  // overflow an int. Each tile number takes 2 bytes in the stream.
  const int64_t count = int64_t{tileRows} * tileColumns;
  return count <= int64_t{1} << 24 && count * 2 <= in.remaining();
}

}  // namespace

// ---- CtTile ----------------------------------------------------------------------------

CtTile::CtTile(int width)
    : mWidth(width > 0 ? width : 0),
      mSize(mWidth * mWidth),
      mBytes(static_cast<size_t>(mSize), 0) {}

CtTile::~CtTile() = default;

// Positions outside the tile read as 0, and write8 drops them, so the 16-bit and 32-bit accessors
// built on these two need no range check of their own.
int CtTile::read8(int position) const {
  return position >= 0 && position < mSize ? mBytes[static_cast<size_t>(position)] : 0;
}

// High byte first: the bytes 0x63, 0x74 read as 0x6374, whatever the byte order of the machine.
int CtTile::read16(int position) const { return (read8(position) << 8) | read8(position + 1); }

uint32_t CtTile::read32(int position) const {
  return (static_cast<uint32_t>(read16(position)) << 16) |
         static_cast<uint32_t>(read16(position + 2));
}

void CtTile::write8(int position, int value) {
  if (position >= 0 && position < mSize) {
    mBytes[static_cast<size_t>(position)] = static_cast<unsigned char>(value);
  }
}

void CtTile::write16(int position, int value) {
  write8(position, value >> 8);
  write8(position + 1, value);
}

void CtTile::write32(int position, uint32_t value) {
  write16(position, static_cast<int>(value >> 16));
  write16(position + 2, static_cast<int>(value & 0xFFFF));
}

int CtTile::readAt(int row, int column) const {
  if (row < 0 || column < 0 || row >= mWidth || column >= mWidth) return 0;
  return read8(row * mWidth + column);
}

void CtTile::writeAt(int row, int column, int value) {
  if (row < 0 || column < 0 || row >= mWidth || column >= mWidth) return;
  write8(row * mWidth + column, value);
}

void CtTile::fill(int value) {
  std::fill(mBytes.begin(), mBytes.end(), static_cast<unsigned char>(value));
}

// Numbers below 3 are refused because in a table they are constants, not blocks. The header's
// block 2 is read by CtInfoInputStream::Load instead.
bool CtTile::readAt(QorSys::fil* file, int number) {
  if (number < 3 || mSize == 0) return false;
  if (QorSys::filpos(file, BlockOffset(number, mSize)) != 0) return false;
  return QorSys::filrea(file, mBytes.data(), mSize) == 0;
}

// Accepts 2, unlike the read, because header blocks are written through this method too and the
// header starts at block 2.
bool CtTile::writeAt(QorSys::fil* file, int number) {
  if (number < 2 || mSize == 0) return false;
  if (QorSys::filpos(file, BlockOffset(number, mSize)) != 0) return false;
  return QorSys::filwri(file, mBytes.data(), mSize) == 0;
}

// Returns 1 for all 0, 2 for all 255 and 0 for anything else, including a uniform tile of another
// value. Nonzero results are the reserved table numbers themselves, so ConvertTable stores them
// directly as entries.
int CtTile::isConstant() const {
  if (mBytes.empty()) return 0;
  const unsigned char first = mBytes[0];
  if (first != 0 && first != 255) return 0;
  // Every byte equals the next one exactly when all are equal.
  if (std::memcmp(mBytes.data(), mBytes.data() + 1, mBytes.size() - 1) != 0) return 0;
  return first == 0 ? 1 : 2;
}

// Builds this tile from k x k smaller ones, their numbers given row by row. For matching sizes it
// returns -1 when a part cannot be read, otherwise what isConstant says of the result. Going from
// 128 to 256, k is 2 and numbers[2] fills the lower left quarter.
int CtTile::combine(QorSys::fil* source, int sourceWidth, const std::vector<int>& numbers) {
  if (sourceWidth <= 0 || mWidth % sourceWidth != 0 ||
      numbers.size() != static_cast<size_t>((mWidth / sourceWidth) * (mWidth / sourceWidth))) {
    QorGen::message(4, 1, "CtTile::combine says: \"Tiles are incopatible\"");
    return 0;
  }
  const int k = mWidth / sourceWidth;
  CtTile part(sourceWidth);
  for (int i = 0; i < k; ++i) {
    for (int j = 0; j < k; ++j) {
      const int n = numbers[static_cast<size_t>(i * k + j)];
      if (n < 3) {
        part.fill(n == 2 ? 255 : 0);
      } else if (!part.readAt(source, n)) {
        return -1;
      }
      for (int y = 0; y < sourceWidth; ++y) {
        // Copies one row of the part. With 128 going into 256, i = 1, j = 0 and y = 5 put it at
        // (128 + 5) * 256 = 34048.
        std::memcpy(data() + (i * sourceWidth + y) * mWidth + j * sourceWidth,
                    part.data() + y * sourceWidth, static_cast<size_t>(sourceWidth));
      }
    }
  }
  return isConstant();
}

// The part is counted in units of this tile's width: for a 128 tile cut from a 256 source, part
// (1, 0) starts at source row 128, column 0.
void CtTile::split(const CtTile& source, int partRow, int partColumn) {
  for (int y = 0; y < mWidth; ++y) {
    for (int x = 0; x < mWidth; ++x) {
      writeAt(y, x, source.readAt(partRow * mWidth + y, partColumn * mWidth + x));
    }
  }
}

// ---- Streams -------------------------------------------------------------------------

CtInfoInputStream::CtInfoInputStream(QorSys::fil* file, int blockSize)
    : mFile(file), mBuffer(WidthOfBlock(blockSize)), mBlockSize(blockSize) {
  // The stream cannot carry more bytes than the file holds.
  mLimit = QorSys::filgeteof(file);
  // One flag for each 16-bit block number. They must exist before Load(2), which looks them up and
  // sets them.
  mSeen.assign(0x10000, false);
  // A block of 2 bytes or fewer has no room beside the link, so such a stream starts out ended.
  if (blockSize <= 2 || !Load(2)) mEnded = true;
}

bool CtInfoInputStream::Load(int block) {
  // A chain that comes back to a block or leaves the file ends the stream.
  if (block < 2 || block >= 0x10000 || mSeen[static_cast<size_t>(block)]) return false;
  const long offset = BlockOffset(block, mBlockSize);
  if (offset >= QorSys::filgeteof(mFile)) return false;
  mSeen[static_cast<size_t>(block)] = true;
  // The file may end inside its last block. Clearing first makes the missing tail, link included,
  // read as 0, so the chain ends there instead of following bytes left over from the previous
  // block.
  mBuffer.fill(0);
  if (QorSys::filpos(mFile, offset) != 0) return false;
  const long available = std::min<long>(mBlockSize, QorSys::filgeteof(mFile) - offset);
  if (QorSys::filrea(mFile, mBuffer.data(), available) != 0) return false;
  mCursor = 0;
  return true;
}

// Gives the next payload byte and moves along the chain when a block is used up; the last two
// bytes of a block are the link, so 16384 bytes carry 16382 of payload. After the end it keeps
// returning 0, which is why CtInfo tests ended() after a record.
int CtInfoInputStream::read8() {
  if (mEnded) return 0;
  // The link is followed only when one more byte is wanted, so a record ending exactly on the last
  // payload byte does not mark the stream as ended.
  if (mCursor >= mBlockSize - 2) {
    const int link = mBuffer.read16(mBlockSize - 2);
    if (link == 0 || !Load(link)) {
      mEnded = true;
      return 0;
    }
  }
  ++mRead;
  return mBuffer.read8(mCursor++);
}

int CtInfoInputStream::read16() {
  // Read in a statement of its own: the two operands of | may be evaluated in either order, and
  // each read moves the cursor.
  const int high = read8();
  return (high << 8) | read8();
}

uint32_t CtInfoInputStream::read32() {
  const uint32_t high = static_cast<uint32_t>(read16());
  return (high << 16) | static_cast<uint32_t>(read16());
}

CtInfoOutputStream::CtInfoOutputStream(QorSys::fil* file, int blockSize, int next)
    : mFile(file), mBuffer(WidthOfBlock(blockSize)), mNext(next) {}

// Writes the block in progress. The zero padding covers the last two bytes as well, and that zero
// link ends the chain for the reader. write8 flushes only just before adding a byte, so after it
// there is a filled block left to write here.
CtInfoOutputStream::~CtInfoOutputStream() {
  if (mFill == 0) return;
  for (int i = mFill; i < mBuffer.size(); ++i) mBuffer.write8(i, 0);
  if (!mBuffer.writeAt(mFile, mCurrent)) mFailed = true;
}

// Closes the current block with a link to mNext and moves on to that block. Numbers go upward from
// the constructor's `next`: with next = 10 the chain continues at 10, 11, 12, so those blocks must
// be free.
void CtInfoOutputStream::flush() {
  for (int i = mFill; i < mBuffer.size() - 2; ++i) mBuffer.write8(i, 0);
  if (mNext > kMaxTileNumber) mFailed = true;
  mBuffer.write16(mBuffer.size() - 2, mNext);
  if (!mBuffer.writeAt(mFile, mCurrent)) mFailed = true;
  mCurrent = mNext;
  ++mNext;
  mFill = 0;
}

void CtInfoOutputStream::write8(int value) {
  if (mFill >= mBuffer.size() - 2) flush();
  mBuffer.write8(mFill++, value);
}

void CtInfoOutputStream::write16(int value) {
  write8((value >> 8) & 0xFF);
  write8(value & 0xFF);
}

void CtInfoOutputStream::write32(uint32_t value) {
  write16(static_cast<int>(value >> 16));
  write16(static_cast<int>(value & 0xFFFF));
}

// ---- Records ---------------------------------------------------------------------------

bool CtChannelData::read(CtInfoInputStream& in, int width) {
  const uint32_t r = in.read32();
  const uint32_t c = in.read32();
  numerator = static_cast<int>(in.read32());
  denominator = static_cast<int>(in.read32());
  // Larger values would turn negative as an int and pass through Grid as an empty image.
  if (r > INT_MAX || c > INT_MAX) return false;
  rows = static_cast<int>(r);
  columns = static_cast<int>(c);
  name.clear();
  // At most 32 bytes are taken.
  for (int i = 0; i < 32; ++i) {
    const int ch = in.read8();
    if (ch == 0) break;
    name.push_back(static_cast<char>(ch));
  }
  Grid(rows, columns, width, tileRows, tileColumns);
  // Must come before the product below: once it passes, tileCount fits an int, and the table is
  // allocated only when the stream can still hold its numbers.
  if (!Fits(tileRows, tileColumns, in)) return false;
  tileCount = tileRows * tileColumns;
  tiles.assign(static_cast<size_t>(tileCount), 0);
  for (int& n : tiles) n = in.read16();
  return true;
}

void CtChannelData::write(CtInfoOutputStream& out) const {
  out.write32(static_cast<uint32_t>(rows));
  out.write32(static_cast<uint32_t>(columns));
  out.write32(static_cast<uint32_t>(numerator));
  out.write32(static_cast<uint32_t>(denominator));
  // 31 bytes and the closing zero make up the 32 that read takes at most; a longer name is cut.
  const size_t length = std::min<size_t>(name.size(), 31);
  for (size_t i = 0; i < length; ++i) out.write8(static_cast<unsigned char>(name[i]));
  out.write8(0);
  if (tileCount > 0 && tiles.size() < static_cast<size_t>(tileCount)) {
    QorGen::message(4, 1, "CtChannelData::write >> no data");
    return;
  }
  for (int i = 0; i < tileCount; ++i) out.write16(tiles[static_cast<size_t>(i)]);
}

void CtChannelData::dump(QorSys::fil* text) const {
  QorSys::filwrifmt(text, "\tVertical size          = %d\n", rows);
  QorSys::filwrifmt(text, "\tHorizontal size        = %d\n", columns);
  QorSys::filwrifmt(text, "\tResolution numerator   = %d\n", numerator);
  QorSys::filwrifmt(text, "\tResolution denumerator = %d\n", denominator);
  QorSys::filwrifmt(text, "\tChannel name           = %s\n", name.c_str());
  QorSys::filwrifmt(text, "\tTile count             = %d\n", tileCount);
  QorSys::filwrifmt(text, "\t#tiles vertical        = %d\n", tileRows);
  QorSys::filwrifmt(text, "\t#tiles horizontal      = %d\n", tileColumns);
  QorSys::filwrifmt(text, "\tTile numbers: ");
  for (int n : tiles) QorSys::filwrifmt(text, "%d ", n);
  QorSys::filwrifmt(text, "\n");
}

// `rows` and `columns` are the channel's full size, and the low-resolution image has a quarter of
// each: 1000 rows give 250, which at width 128 make 2 tile rows. The grid is never larger than the
// channel's own, which Fits has already limited.
bool CtLowResData::read(CtInfoInputStream& in, int width, int rows, int columns) {
  const int stored = in.read16();
  Grid(CtCeilDiv(rows, 4), CtCeilDiv(columns, 4), width, tileRows, tileColumns);
  count = tileRows * tileColumns;
  if (stored != count) {
    QorGen::message(4, 1, "CtLowResData::read says: \"tile mismatch: %d * %d != %d\"", tileRows,
                    tileColumns, stored);
  }
  if (int64_t{stored} * 2 > in.remaining()) return false;
  // The stored numbers are consumed as stored; the table keeps its own size.
  tiles.assign(static_cast<size_t>(count), 0);
  for (int i = 0; i < stored; ++i) {
    const int n = in.read16();
    if (i < count) tiles[static_cast<size_t>(i)] = n;
  }
  return true;
}

void CtLowResData::write(CtInfoOutputStream& out) const {
  if (count > 0 && tiles.size() < static_cast<size_t>(count)) {
    QorGen::message(4, 1, "CtLowResData::write >> no data");
    return;
  }
  // Unlike a channel record, this one carries its count, which read compares with the grid it
  // derives itself.
  out.write16(count);
  for (int i = 0; i < count; ++i) out.write16(tiles[static_cast<size_t>(i)]);
}

void CtLowResData::dump(QorSys::fil* text) const {
  QorSys::filwrifmt(text, "\tTile count        = %d\n", count);
  QorSys::filwrifmt(text, "\t#tiles vertical   = %d\n", tileRows);
  QorSys::filwrifmt(text, "\t#tiles horizontal = %d\n", tileColumns);
  QorSys::filwrifmt(text, "\tTile numbers: ");
  for (int n : tiles) QorSys::filwrifmt(text, "%d ", n);
  QorSys::filwrifmt(text, "\n");
}

// ---- Header ----------------------------------------------------------------------------

CtInfo::CtInfo(QorSys::fil* handle, int width, bool lowRes)
    : tileWidth(width), blockSize(width * width), lowResolution(lowRes), file(handle) {
  QorSys::FileErrorScope scope(handle, nullptr);
  CtInfoInputStream in(handle, blockSize);
  const uint32_t magic = in.read32();
  const uint32_t version = in.read32();
  // Each version goes with one tile width, so a wrong width from the caller is refused before any
  // table is parsed with it.
  if (magic != kCtMagic ||
      !((version == kVersion1 && width == 128) || (version == kVersion2 && width == 256))) {
    QorGen::message(
        4, 1,
        "CtInfo::CtInfo says \"Illegal ct file, or wrong combination tile size/file version\"");
    return;
  }
  timeStamp = in.read16();
  channelCount = in.read16();
  tileTotal = in.read16();
  // A record that runs past the end of the stream comes from a damaged or
  // cut header: nothing of it is taken.
  for (int i = 0; i < channelCount; ++i) {
    CtChannelData channel;
    if (!channel.read(in, width) || in.ended()) return;
    channels.push_back(std::move(channel));
  }
  // Whether low-resolution tables follow is the caller's word; nothing read from the header tells
  // it. They come after all channel records and need the channels' sizes to derive their grids.
  if (lowResolution) {
    for (const CtChannelData& channel : channels) {
      CtLowResData low;
      if (!low.read(in, width, channel.rows, channel.columns) || in.ended()) return;
      lowResData.push_back(std::move(low));
    }
  }
  // A number beyond the tile total names a block the file does not hold.
  auto inside = [this](const std::vector<int>& tiles) {
    // Stored tiles start at 3, so a total of 5 allows the numbers 3 to 7. The reserved 0 to 2 pass
    // whatever the total is.
    return std::all_of(tiles.begin(), tiles.end(), [this](int n) { return n <= tileTotal + 2; });
  };
  for (const CtChannelData& channel : channels) {
    if (!inside(channel.tiles)) return;
  }
  for (const CtLowResData& low : lowResData) {
    if (!inside(low.tiles)) return;
  }
  // Set only after every check; the early returns above skip it and can leave the tables partly
  // filled.
  mOk = true;
}

CtInfo::~CtInfo() = default;

CtFile::~CtFile() = default;

namespace {

// A tile-number table of the source with its grid.
struct SourceTable {
  // Borrowed from a record of the source CtInfo, which must outlive the table and stay unchanged.
  const std::vector<int>* numbers;
  int rows;
  int columns;
};

// The k x k source numbers under output tile (a, b) when tiles are combined:
// positions outside the source and 0 count as 1 (all three stand for zeros).
std::vector<int> Combination(const SourceTable& in, int k, int a, int b) {
  std::vector<int> numbers;
  numbers.reserve(static_cast<size_t>(k) * static_cast<size_t>(k));
  for (int i = 0; i < k; ++i) {
    for (int j = 0; j < k; ++j) {
      const int row = a * k + i;
      const int column = b * k + j;
      const int n = row < in.rows && column < in.columns
                        ? (*in.numbers)[static_cast<size_t>(row * in.columns + column)]
                        : 1;
      // Merging 0 into 1 also gives tiles of equal content equal keys in `written`: {0, 5, 1, 1}
      // and {1, 5, 0, 1} share one output tile.
      numbers.push_back(n == 0 ? 1 : n);
    }
  }
  return numbers;
}

bool OnlyReserved(const std::vector<int>& numbers) {
  return std::all_of(numbers.begin(), numbers.end(), [](int n) { return n < 3; });
}

// Output tiles already written, by what they were made of (the source
// numbers combined, or a stored number and the part taken of it): tables
// that share tiles keep sharing them.
using Written = std::map<std::vector<int>, int>;

// Converts one tile-number table from the source width to `width`; the
// output table's numbers go into `out`. False when a tile could not be read
// or written or the numbers ran out.
bool ConvertTable(QorSys::fil* source, QorSys::fil* target, int sourceWidth, int width,
                  const SourceTable& in, int outRows, int outColumns, std::vector<int>& out,
                  int& nextFree, Written& written) {
  out.assign(static_cast<size_t>(outRows) * static_cast<size_t>(outColumns), 0);
  // Gives a finished tile its table entry: 1 or 2 for a constant tile, which uses no block,
  // otherwise the next free number, which advances only after the write has succeeded.
  auto store = [&](CtTile& tile, int& entry) {
    const int constant = tile.isConstant();
    if (constant) {
      entry = constant;
      return true;
    }
    if (nextFree > kMaxTileNumber || !tile.writeAt(target, nextFree)) return false;
    entry = nextFree++;
    return true;
  };
  if (width > sourceWidth) {
    const int k = width / sourceWidth;
    std::unique_ptr<CtTile> built;  // made when a tile must be built
    for (int a = 0; a < outRows; ++a) {
      for (int b = 0; b < outColumns; ++b) {
        const std::vector<int> numbers = Combination(in, k, a, b);
        int& entry = out[static_cast<size_t>(a * outColumns + b)];
        // Reserved numbers alone make a constant tile without building it.
        if (std::all_of(numbers.begin(), numbers.end(), [](int n) { return n == 1; })) {
          entry = 1;
          continue;
        }
        if (std::all_of(numbers.begin(), numbers.end(), [](int n) { return n == 2; })) {
          entry = 2;
          continue;
        }
        if (const auto it = written.find(numbers); it != written.end()) {
          entry = it->second;
          continue;
        }
        if (!built) built = std::make_unique<CtTile>(width);
        if (built->combine(source, sourceWidth, numbers) < 0) return false;
        if (!store(*built, entry)) return false;
        // A result of 1 or 2 is remembered too, since stored tiles can also combine to a constant;
        // the next use then skips the reads.
        written.emplace(numbers, entry);
      }
    }
  } else {
    // Equal widths come here as well, with k = 1: each stored tile in use is then copied whole
    // under a new number.
    const int k = sourceWidth / width;
    std::unique_ptr<CtTile> whole;  // made when a stored tile is split
    std::unique_ptr<CtTile> part;
    int loaded = 0;  // the stored tile `whole` holds
    for (int a = 0; a < in.rows; ++a) {
      for (int b = 0; b < in.columns; ++b) {
        const int n = (*in.numbers)[static_cast<size_t>(a * in.columns + b)];
        for (int i = 0; i < k; ++i) {
          for (int j = 0; j < k; ++j) {
            const int row = a * k + i;
            const int column = b * k + j;
            // Source tiles at the edge can reach past the output grid. 300 columns make 2 tiles of
            // 256, hence 4 parts of 128, but the output has only 3 columns.
            if (row >= outRows || column >= outColumns) continue;
            int& entry = out[static_cast<size_t>(row * outColumns + column)];
            if (n < 3) {
              entry = n;
              continue;
            }
            const std::vector<int> key = {n, i, j};
            if (const auto it = written.find(key); it != written.end()) {
              entry = it->second;
              continue;
            }
            // The parts of one tile are visited in succession, so it is read once for all of them.
            // The initial 0 matches no stored number, as those start at 3.
            if (n != loaded) {
              if (!whole) {
                whole = std::make_unique<CtTile>(sourceWidth);
                part = std::make_unique<CtTile>(width);
              }
              if (!whole->readAt(source, n)) return false;
              loaded = n;
            }
            part->split(*whole, i, j);
            if (!store(*part, entry)) return false;
            written.emplace(key, entry);
          }
        }
      }
    }
  }
  return true;
}

// Whether the source can be converted without making up tiles: every stored
// number's block lies inside the file, and combining needs at most four
// output blocks for each stored block the tables name (tiles of reserved
// numbers alone need none worth counting), so that a small damaged file
// cannot make a huge one.
bool Plausible(QorSys::fil* file, int sourceWidth, int width,
               const std::vector<SourceTable>& tables) {
  const int64_t block = int64_t{sourceWidth} * sourceWidth;
  const int64_t end = QorSys::filgeteof(file);
  std::set<int> stored;
  for (const SourceTable& table : tables) {
    for (int n : *table.numbers) {
      if (n < 3) continue;
      // The whole block must be there: number 3 at width 128 needs 16384 + 16384 = 32768 bytes of
      // file.
      if (int64_t{n - 2} * block + block > end) return false;
      stored.insert(n);
    }
  }
  if (width <= sourceWidth) return true;  // splitting makes k x k parts of each at most
  const int k = width / sourceWidth;
  // Both sides count distinct items: 10 different stored tiles allow 40 different combinations,
  // however often the tables repeat them.
  const size_t limit = 4 * stored.size();
  std::set<std::vector<int>> combinations;
  for (const SourceTable& table : tables) {
    int outRows = 0;
    int outColumns = 0;
    // Starting from whole tiles gives the same grid as starting from the image size: 300 rows make
    // 3 tiles of 128, and 384 / 256 rounds up to 2, as 300 / 256 does.
    Grid(int64_t{table.rows} * sourceWidth, int64_t{table.columns} * sourceWidth, width, outRows,
         outColumns);
    for (int a = 0; a < outRows; ++a) {
      for (int b = 0; b < outColumns; ++b) {
        std::vector<int> numbers = Combination(table, k, a, b);
        // With 0 merged into 1 and k = 2 there are 16 such patterns, two of them constant, so at
        // most 14 blocks go uncounted.
        if (OnlyReserved(numbers)) continue;
        combinations.insert(std::move(numbers));
        if (combinations.size() > limit) return false;
      }
    }
  }
  return true;
}

}  // namespace

// Writes the tiles first, from block 3 up, and the header last, because the tables need the final
// numbers and the header's further blocks go behind the last tile. Returns 0 on success and -1 on
// failure.
int CtFile::convert(QorSys::fil* out, int width, const CtInfo& source) {
  if (width != 128 && width != 256) {
    QorGen::message(4, 1, " CtFile::convert says: \"output tile width %d not supported!\"", width);
    return -1;
  }
  QorSys::FileErrorScope outScope(out, nullptr);
  QorSys::FileErrorScope inScope(source.file, nullptr);
  timeStamp = source.timeStamp;
  channelCount = source.channelCount;
  tileWidth = width;
  blockSize = width * width;
  lowResolution = source.lowResolution;
  file = out;
  channels.clear();
  lowResData.clear();
  std::vector<SourceTable> tables;
  for (const CtChannelData& in : source.channels) {
    tables.push_back({&in.tiles, in.tileRows, in.tileColumns});
  }
  if (lowResolution) {
    for (const CtLowResData& in : source.lowResData) {
      tables.push_back({&in.tiles, in.tileRows, in.tileColumns});
    }
  }
  // Runs before the first tile is written, so a refused source puts no blocks into `out`.
  if (!Plausible(source.file, source.tileWidth, width, tables)) {
    QorGen::message(4, 1, "CtFile::convert: tiles could not be converted");
    return -1;
  }
  int nextFree = 3;
  // Shared by all channel and low-resolution tables, so a tile that several of them name is
  // written once.
  Written done;
  bool ok = true;
  for (const CtChannelData& in : source.channels) {
    if (QorSys::Progress::isCanceled()) break;
    CtChannelData channel;
    channel.rows = in.rows;
    channel.columns = in.columns;
    channel.numerator = in.numerator;
    channel.denominator = in.denominator;
    channel.name = in.name;
    Grid(in.rows, in.columns, width, channel.tileRows, channel.tileColumns);
    channel.tileCount = channel.tileRows * channel.tileColumns;
    // After a first failure the remaining tables are no longer converted; the check below the
    // loops then returns before any header is written.
    ok = ok && ConvertTable(source.file, out, source.tileWidth, width,
                            {&in.tiles, in.tileRows, in.tileColumns}, channel.tileRows,
                            channel.tileColumns, channel.tiles, nextFree, done);
    channels.push_back(std::move(channel));
  }
  if (lowResolution) {
    // Low-resolution table i takes its size from channel i, so both lists bound the index.
    for (size_t i = 0; i < source.lowResData.size() && i < source.channels.size(); ++i) {
      if (QorSys::Progress::isCanceled()) break;
      const CtLowResData& in = source.lowResData[i];
      const CtChannelData& of = source.channels[i];
      CtLowResData low;
      Grid(CtCeilDiv(of.rows, 4), CtCeilDiv(of.columns, 4), width, low.tileRows, low.tileColumns);
      low.count = low.tileRows * low.tileColumns;
      ok = ok && ConvertTable(source.file, out, source.tileWidth, width,
                              {&in.tiles, in.tileRows, in.tileColumns}, low.tileRows,
                              low.tileColumns, low.tiles, nextFree, done);
      lowResData.push_back(std::move(low));
    }
  }
  if (!ok) {
    QorGen::message(4, 1, "CtFile::convert: tiles could not be converted");
    return -1;
  }
  // nextFree is one past the last tile: 10 means tiles 3 to 9, a total of 7. Header blocks placed
  // from nextFree on are not counted.
  tileTotal = nextFree - 3;
  bool written = true;
  {
    CtInfoOutputStream stream(out, blockSize, nextFree);
    stream.write32(kCtMagic);
    stream.write32(width == 128 ? kVersion1 : kVersion2);
    stream.write16(timeStamp);
    // Counts the records that follow, not channelCount, since a cancel can leave the loop before
    // all channels are converted.
    stream.write16(static_cast<int>(channels.size()));
    stream.write16(tileTotal);
    for (const CtChannelData& channel : channels) channel.write(stream);
    for (const CtLowResData& low : lowResData) low.write(stream);
    written = !stream.failed();
  }
  // Tested after the inner block has closed, because the stream's destructor writes the last
  // header block there.
  mOk = written && out->GetErrorCode() == 0;
  return mOk ? 0 : -1;
}

int ctconvertfile(QorSys::fil* source, QorSys::fil* target, int sourceWidth, int targetWidth,
                  bool lowResolution) {
  if (!source || !target) return -1;
  {
    QorSys::FileErrorScope scope(source, nullptr);
    QorSys::filpos(source, 0);
  }
  if (const int code =
          QorSys::filsavtem(target, nullptr, nullptr, QorSys::kFileTypeContone, "converted.ct");
      code != 0) {
    CreateCTError(TemporaryContoneFile(), code);
    return -1;
  }
  // Checks the source width against the file's version; the target width is checked by convert.
  CtInfo info(source, sourceWidth, lowResolution);
  if (!info.ok()) return -1;
  CtFile converted;
  return converted.convert(target, targetWidth, info);
}

int ctdumpfile(QorSys::fil* text, QorSys::fil* source, int width, bool lowResolution) {
  if (!text || !source) return -1;
  // Parsed before the first line is written, so a header that does not pass leaves `text` without
  // output.
  CtInfo info(source, width, lowResolution);
  if (!info.ok()) return -1;
  QorSys::FileErrorScope scope(text, nullptr);
  QorSys::filwrifmt(text, "Time stamp     = %d\n", info.timeStamp);
  QorSys::filwrifmt(text, "Channel count  = %d\n", info.channelCount);
  QorSys::filwrifmt(text, "Tile total     = %d\n", info.tileTotal);
  QorSys::filwrifmt(text, "Tile width     = %d\n", info.tileWidth);
  QorSys::filwrifmt(text, "Tile size      = %d\n", info.blockSize);
  QorSys::filwrifmt(text, "Lowres present = %s\n", info.lowResolution ? "true" : "false");
  for (size_t i = 0; i < info.channels.size(); ++i) {
    QorSys::filwrifmt(text, "Hires channel %d:\n", static_cast<int>(i));
    info.channels[i].dump(text);
  }
  for (size_t i = 0; i < info.lowResData.size(); ++i) {
    QorSys::filwrifmt(text, "Lowres channel %d:\n", static_cast<int>(i));
    info.lowResData[i].dump(text);
  }
  return 0;
}
