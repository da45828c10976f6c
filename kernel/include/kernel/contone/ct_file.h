// A reader and writer of the contone tile file format for any square tile
// width, with the synchronous file calls: it converts files of 128-pixel
// tiles ("noo1") into files of 256-pixel tiles ("noo2") and writes a text
// dump of a file. A whole header with every tile-number table is kept in
// memory; block n of a file of width w lies at (n - 2) * w * w.
#pragma once

#include <kernel/kernel_export.h>

#include <sysio/fil.h>

#include <cstdint>
#include <string>
#include <vector>

// A square tile. Reads outside the bytes give 0; writes outside are ignored.
class KERNEL_API CtTile {
 public:
  explicit CtTile(int width);
  virtual ~CtTile();

  int width() const { return mWidth; }
  int size() const { return mSize; }
  unsigned char* data() { return mBytes.data(); }
  const unsigned char* data() const { return mBytes.data(); }

  int read8(int position) const;
  int read16(int position) const;
  uint32_t read32(int position) const;
  void write8(int position, int value);
  void write16(int position, int value);
  void write32(int position, uint32_t value);
  int readAt(int row, int column) const;
  void writeAt(int row, int column, int value);
  void fill(int value);

  // Reads or writes this tile as block `number` of the file; false when the
  // layer fails.
  bool readAt(QorSys::fil* file, int number);
  bool writeAt(QorSys::fil* file, int number);

  // 1 when every byte is 0, 2 when every byte is 255, else 0.
  int isConstant() const;
  // Builds this tile from (width / sourceWidth)^2 source tiles, row-major:
  // numbers below 3 fill their area with 0 (0 and 1) or 255 (2), others are
  // read from `source`. Answers isConstant() of the result; 0 with the
  // message "Tiles are incopatible" when the sizes do not fit, and -1 when a
  // source tile cannot be read.
  int combine(QorSys::fil* source, int sourceWidth, const std::vector<int>& numbers);
  // Cuts part (row, column) of this tile's size out of a larger tile; pixels
  // beyond the source read as 0.
  void split(const CtTile& source, int partRow, int partColumn);

 private:
  int mWidth;
  int mSize;
  std::vector<unsigned char> mBytes;
};

class KERNEL_API CtInfoInputStream {
 public:
  // Reads block 2 (offset 0) of the file.
  CtInfoInputStream(QorSys::fil* file, int blockSize);
  int read8();
  int read16();
  uint32_t read32();
  // Whether the stream ended (every further read answers 0).
  bool ended() const { return mEnded; }
  // Stream bytes the file's blocks can still carry.
  long remaining() const { return mLimit - mRead; }

 private:
  bool Load(int block);

  QorSys::fil* mFile;
  CtTile mBuffer;
  int mBlockSize;
  int mCursor = 0;
  bool mEnded = false;
  long mLimit = 0;
  long mRead = 0;
  std::vector<bool> mSeen;
};

class KERNEL_API CtInfoOutputStream {
 public:
  CtInfoOutputStream(QorSys::fil* file, int blockSize, int next);
  // Writes a partly filled last block (link 0).
  ~CtInfoOutputStream();
  CtInfoOutputStream(const CtInfoOutputStream&) = delete;
  CtInfoOutputStream& operator=(const CtInfoOutputStream&) = delete;
  void write8(int value);
  void write16(int value);
  void write32(uint32_t value);
  // Writes the full block, linked to the next number.
  void flush();
  bool failed() const { return mFailed; }

 private:
  QorSys::fil* mFile;
  CtTile mBuffer;
  int mFill = 0;
  int mCurrent = 2;
  int mNext;
  bool mFailed = false;
};

struct KERNEL_API CtChannelData {
  int rows = 0;
  int columns = 0;
  int numerator = 0;
  int denominator = 0;
  std::string name;
  int tileCount = 0;
  int tileRows = 0;
  int tileColumns = 0;
  std::vector<int> tiles;

  // False for a record the file cannot hold.
  bool read(CtInfoInputStream& in, int width);
  void write(CtInfoOutputStream& out) const;
  void dump(QorSys::fil* text) const;
};

struct KERNEL_API CtLowResData {
  int count = 0;
  int tileRows = 0;
  int tileColumns = 0;
  std::vector<int> tiles;

  bool read(CtInfoInputStream& in, int width, int rows, int columns);
  void write(CtInfoOutputStream& out) const;
  void dump(QorSys::fil* text) const;
};

// The header of a file.
class KERNEL_API CtInfo {
 public:
  CtInfo() = default;
  // Reads the header of a file of tile width `width`; `ok()` false when the
  // file was refused (nothing more is read).
  CtInfo(QorSys::fil* file, int width, bool lowResolution);
  virtual ~CtInfo();

  bool ok() const { return mOk; }

  int timeStamp = 0;
  int channelCount = 0;
  int tileTotal = 0;
  int tileWidth = 0;
  int blockSize = 0;
  bool lowResolution = false;
  std::vector<CtChannelData> channels;
  std::vector<CtLowResData> lowResData;
  QorSys::fil* file = nullptr;

 protected:
  bool mOk = false;
};

class KERNEL_API CtFile : public CtInfo {
 public:
  CtFile() = default;
  ~CtFile() override;
  // Writes a complete file of `width` from `source` into `out`; 0, or -1
  // when a tile could not be read or written or the file would hold too many
  // tiles.
  int convert(QorSys::fil* out, int width, const CtInfo& source);
};

// Converts the contone tile file `source` of `sourceWidth` into a new
// temporary file opened into `target`; 0, or -1 (also for a refused header).
KERNEL_API int ctconvertfile(QorSys::fil* source, QorSys::fil* target, int sourceWidth,
                             int targetWidth, bool lowResolution);
// Writes the text dump of `source` into `text`; 0 or -1 for a refused header.
KERNEL_API int ctdumpfile(QorSys::fil* text, QorSys::fil* source, int width, bool lowResolution);
