// Readers of foreign raster files: prepress raster formats the job decodes
// itself (Scitex CT, LW and PG; TIFF/IT CT, LW, HC and FP).
//
// Three layers:
// - a wrapper parses a file's header (sizes, resolution, where the rows
//   start);
// - a row source reads the rows one after the other from the current file
//   position, in the file's own form or as CMYK pixels (four bytes, cyan,
//   magenta, yellow, black ink amounts, 255 full ink), with a transparency
//   mask for line work and high-resolution contone;
// - a single-file object puts both together for one file; a final page
//   composes its sub-files (line work over high-resolution contone over the
//   contone, scaled to the page's resolution).
//
// Every read is bounded by the file: sizes are checked against the file's
// length before anything is allocated, and a row that runs into the end of
// the file, or that cannot make progress, sets the error status instead of
// looping. Range checks of a caller's buffer write debug text and go on.
#pragma once

#include <kernel/picture/foreign_raster_services.h>

#include <genlib/raster_rows.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <appcore/pixel_readers.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class jobstr;
namespace QorDB {
class Object;
}

// Header of a raster file.
class genwrapper {
 public:
  // 0 little-endian, 1 big-endian.
  enum ordertyp : int { kLittleEndian = 0, kBigEndian = 1 };
  // Kinds of TIFF/IT directories: 0 other, 1 contone, 2 line work, 3 final
  // page, 4 high-resolution contone.
  enum gentyp : int { kOther = 0, kContone = 1, kLineWork = 2, kFinalPage = 3, kHighContone = 4 };

  explicit genwrapper(QorSys::fil* input) : mInput(input) {}
  virtual ~genwrapper() = default;
  genwrapper(const genwrapper&) = delete;
  genwrapper& operator=(const genwrapper&) = delete;

  // Reads the header; the byte order.
  virtual int getheader() { return kLittleEndian; }

  int _vsize() const { return mRows; }
  int _hsize() const { return mColumns; }
  int _ppinum() const { return mNumerator; }
  int _ppiden() const { return mDenominator; }
  int byteOrder() const { return mOrder; }
  QorSys::fil* _input() const { return mInput; }
  long getBaseOffset() const { return mBase; }
  // Seeks the input file to the first row.
  void datareset() const;
  // Whether the header was unreadable or out of bounds: no rows may be read.
  bool corrupt() const { return mCorrupt; }

 protected:
  // Checks the sizes and the resolution read from the header (a positive
  // size of at most kForeignRasterMaxPixels, positive resolution terms, a
  // base offset inside the file); marks the header corrupt otherwise.
  void CheckHeader();

  int mOrder = kLittleEndian;
  int mRows = 0;
  int mColumns = 0;
  int mNumerator = 1;
  int mDenominator = 1;
  long mBase = 0;
  QorSys::fil* mInput;
  bool mCorrupt = false;
};

// A row source.
class gengrafor {
 public:
  explicit gengrafor(genwrapper* wrapper);
  virtual ~gengrafor() = default;
  gengrafor(const gengrafor&) = delete;
  gengrafor& operator=(const gengrafor&) = delete;

  // The next row in the file's own form into `bytes` (room for `length`);
  // false when the row could not be read (the error status is then set).
  virtual bool getrow(uint8_t* bytes, int length) = 0;
  // The next row as CMYK pixels (room for `count` pixels).
  virtual bool getrowcmyk(uint8_t* pixels, int count);
  // The next row as display pixels; with `skip` the row is only consumed.
  virtual bool getrowrgb(uint8_t* pixels, bool skip, int count);
  // Consumes the next row.
  virtual bool skiprow(uint8_t* bytes, int length);

  int rows() const { return mRows; }
  int columns() const { return mColumns; }
  int numerator() const { return mNumerator; }
  int denominator() const { return mDenominator; }
  genwrapper* getwrapper() const { return mWrapper; }
  // Whether a row could not be read.
  bool failed() const { return mFailed; }
  // Whether `columns` pixels can come from the run-length rows of the file:
  // a run of `bytesPerRun` bytes covers at most `pixelsPerRun` pixels, so a
  // row wider than the rest of the file could cover is corrupt (and its
  // buffer is never allocated).
  static bool RunsCanCover(const genwrapper& wrapper, int64_t bytesPerRun, int64_t pixelsPerRun);
  // The per-pixel transparency of the last row (non-zero: transparent);
  // null for sources without one.
  virtual const uint8_t* mask() const { return nullptr; }

 protected:
  int getword() { return mIn.word(mWrapper->byteOrder()); }
  int getword_bigendian() { return mIn.word(genwrapper::kBigEndian); }
  uint32_t getlong() { return mIn.longword(mWrapper->byteOrder()); }
  // Marks the source failed when a read ran out of file; returns !failed.
  bool Settle();

  int mRows;
  int mColumns;
  int mNumerator;
  int mDenominator;
  genwrapper* mWrapper;
  ForeignInput mIn;
  std::vector<uint8_t> mRow;  // 4 × columns bytes
  bool mFailed = false;
};

// A contone row source: its rows are CMYK pixels already.
class gencontone : public gengrafor {
 public:
  using gengrafor::gengrafor;
  bool getrowcmyk(uint8_t* pixels, int count) override;
};

// A row source with a transparency mask (one byte per column).
class gentransimage : public gengrafor {
 public:
  explicit gentransimage(genwrapper* wrapper);
  bool getrowrgb(uint8_t* pixels, bool skip, int count) override;
  const uint8_t* mask() const override { return mMask.data(); }
  // The transparent pixels of the whole file as a new DETACHED compound of
  // closed outlines along the pixel edges, in job units (getppi per inch at
  // the file's resolution) about (kForeignClipOrigin, kForeignClipOrigin)
  // for the file's first pixel; null when nothing is transparent. Reads the
  // rows from the first: the source is left at an unknown row. A row that
  // cannot be read ends the outlines there.
  QorDB::Object* GetClipPath();

 protected:
  std::vector<uint8_t> mMask;
};

// Line work: colour indices through a colour table and a transparency table.
class genlinework : public gentransimage {
 public:
  genlinework(genwrapper* wrapper, int colours);
  bool getrowcmyk(uint8_t* pixels, int count) override;
  // Fills the colour and transparency tables from the file.
  virtual void setcolortable() = 0;
  const std::vector<uint8_t>& getcoltab() const { return mColours; }
  const std::vector<uint8_t>& transparency() const { return mTransparent; }

 protected:
  int mColourCount;
  std::vector<uint8_t> mColours;      // 4 bytes per index
  std::vector<uint8_t> mTransparent;  // 255 transparent, 0 opaque
};

// A raster file as a whole.
class gengrafil {
 public:
  virtual ~gengrafil() = default;
  virtual int _vsize() const = 0;
  virtual int _hsize() const = 0;
  virtual int _ppinum() const = 0;
  virtual int _ppiden() const = 0;
  virtual void reset() = 0;
  // The next row as CMYK pixels (`count` pixels of room).
  virtual void getcmyk(uint8_t* pixels, int count) = 0;
  // The next row as display pixels; with `skip` the row is consumed only.
  virtual void getrgb(uint8_t* pixels, bool skip, int count) = 0;
};

// Clip paths are made about this point: the first pixel of a file lies
// there.
inline constexpr int kForeignClipOrigin = 5000000;

// A one-image file: a wrapper and its row source.
class gensinglefile : public gengrafil {
 public:
  // Fills the clip paths of the file: the transparency of its line work
  // into paths[0], that of its high-resolution contone into paths[1] (each
  // as GetClipPath makes it, owned by the caller); entries without one are
  // left as they are.
  virtual void clippaths(std::array<QorDB::Object*, 2>& paths);

  explicit gensinglefile(QorSys::fil* file) : mFile(file) {}
  int _vsize() const override { return mGraphic ? mGraphic->rows() : 0; }
  int _hsize() const override { return mGraphic ? mGraphic->columns() : 0; }
  int _ppinum() const override { return mGraphic ? mGraphic->numerator() : 1; }
  int _ppiden() const override { return mGraphic ? mGraphic->denominator() : 1; }
  void reset() override;
  void getcmyk(uint8_t* pixels, int count) override;
  void getrgb(uint8_t* pixels, bool skip, int count) override;
  // Consumes the next row (`count` pixels of scratch room in `pixels`).
  virtual void skiplin(uint8_t* pixels, int count) = 0;

  void seterror() { mError = 1; }
  // 1 once the file failed: no more rows come from it.
  virtual int status() const;
  gengrafor* _graphic() const { return mGraphic.get(); }
  genwrapper* wrapper() const { return mWrapper.get(); }
  QorSys::fil* file() const { return mFile; }

 protected:
  // Makes the row source once the wrapper is made; an unreadable header
  // sets the error status and makes none.
  template <class Source, class... Args>
  void MakeGraphic(Args&&... args) {
    if (!mWrapper || mWrapper->corrupt() || mError != 0) {
      seterror();
      return;
    }
    mGraphic = std::make_unique<Source>(mWrapper.get(), std::forward<Args>(args)...);
    mWrapper->datareset();
  }

  QorSys::fil* mFile;
  std::unique_ptr<genwrapper> mWrapper;
  std::unique_ptr<gengrafor> mGraphic;
  int mError = 0;
};

// Contone file: skipping a row reads it.
class genctfile : public gensinglefile {
 public:
  using gensinglefile::gensinglefile;
  void skiplin(uint8_t* pixels, int count) override;
};

// Line-work and high-resolution contone files: skipping parses the row only.
class genlwfile : public gensinglefile {
 public:
  using gensinglefile::gensinglefile;
  void skiplin(uint8_t* pixels, int count) override;
};
using genhcfile = genlwfile;

// The three sub-file references a final page fills in.
struct ForeignSubFiles {
  QorSys::filref* contone = nullptr;
  QorSys::filref* linework = nullptr;
  QorSys::filref* highContone = nullptr;
};

// A final page: its contone upsampled to the page resolution, high-res
// contone over it, line work over both.
class genfpfile : public gensinglefile {
 public:
  // Kinds of sub-file, as the host's browse kinds.
  enum SubKind : int { kScitexCT = 1, kScitexLW = 2, kTiffItCT = 4, kTiffItLW = 5, kTiffItHC = 7 };

  genfpfile(QorSys::fil* page, const ForeignSubFiles& references);
  ~genfpfile() override;

  int _vsize() const override;
  int _hsize() const override;
  int _ppinum() const override;
  int _ppiden() const override { return 10000; }
  void reset() override;
  void getcmyk(uint8_t* pixels, int count) override;
  void getrgb(uint8_t* pixels, bool skip, int count) override;
  void skiplin(uint8_t* pixels, int count) override;
  int status() const override;
  // The clip paths of the line-work and high-resolution sub-files.
  void clippaths(std::array<QorDB::Object*, 2>& paths) override;

  gensinglefile* contone() const { return mCT.get(); }
  gensinglefile* linework() const { return mLW.get(); }
  gensinglefile* highContone() const { return mHC.get(); }

 protected:
  // Opens the sub-file `name` (its file-name part, next to the page file
  // unless the reference already names where it was found) into the handle
  // of `kind`; asks the host in an interactive run. False when it cannot be
  // found (with `missingText` as debug text in a non-interactive run).
  bool OpenSubFile(int kind, const std::string& name, const char* missingText);
  QorSys::fil* SubFile(int kind);
  // Sizes the rows and the upsampler once the sub-files are made; false
  // (error status set) when the page lacks what it needs.
  bool Compose(double ctX, double ctY, bool needCT);
  bool SubFailed() const;
  const gensinglefile* SizingFile() const;
  // Composes the next page row into `pixels` (`count` pixels of room); a
  // null `pixels` consumes the row.
  void ComposeRow(uint8_t* pixels, int count);

  ForeignSubFiles mRefs;
  ForeignSubFiles mOwnRefs;  // own references when the caller gave none
  std::array<QorSys::filref, 3> mOwnRefStore;
  std::array<QorSys::fil, 3> mSubFiles;  // CT, LW, HC
  std::array<bool, 3> mOpened{false, false, false};
  std::array<QorSys::filref, 3> mFoundAt;
  std::unique_ptr<QorGen::upsampler> mUpsampler;
  std::unique_ptr<gensinglefile> mCT;
  std::unique_ptr<gensinglefile> mLW;
  std::unique_ptr<gensinglefile> mHC;
  std::vector<uint8_t> mLWRow;
  std::vector<uint8_t> mCTRow;
  std::vector<uint8_t> mHCRow;
  double mCTX = 0.0;
  double mCTY = 0.0;
  double mLWX = 0.0;
  double mLWY = 0.0;
  double mHCX = 0.0;
  double mHCY = 0.0;
  double mCTResolution = 0.0;
  double mLWResolution = 0.0;
  double mHCResolution = 0.0;
  double mPageResolution = 0.0;
  long mRow = 0;
  bool mGraphicless = true;  // until the sub-files are composed
};

// ---- Scitex ----------------------------------------------------------------

// Header of a Scitex CT, LW or PG file (numbers as ASCII text).
class sciwrapper : public genwrapper {
 public:
  explicit sciwrapper(QorSys::fil* input);
  int getheader() override;
  int unit() const { return mUnit; }
  int colourCount() const { return mColourCount; }
  int separations() const { return mSeparations; }
  const char* type() const { return mType; }

 private:
  int mUnit = 0;
  int8_t mColourCount = 0;
  int8_t mSeparations = 0;
  char mType[3] = {0, 0, 0};
};

class scicontone : public gencontone {
 public:
  explicit scicontone(genwrapper* wrapper);
  bool getrow(uint8_t* bytes, int length) override;
  bool skiprow(uint8_t* bytes, int length) override { return getrow(bytes, length); }

 private:
  int mSeparations;
};

class scilinework : public genlinework {
 public:
  scilinework(genwrapper* wrapper, int colours);
  bool getrow(uint8_t* bytes, int length) override;
  bool skiprow(uint8_t* bytes, int length) override;
  void setcolortable() override;

 private:
  bool ReadRow(uint8_t* bytes, int length, bool store);
};

class scitexctfile : public genctfile {
 public:
  explicit scitexctfile(QorSys::fil* file);
};

class scitexlwfile : public genlwfile {
 public:
  explicit scitexlwfile(QorSys::fil* file);
};

class scitexfpfile : public genfpfile {
 public:
  scitexfpfile(QorSys::fil* page, const ForeignSubFiles& references);
};

// ---- TIFF/IT -----------------------------------------------------------------

// The TIFF/IT directory parser.
class tftwrapper : public genwrapper {
 public:
  static constexpr int kTagCount = 45;
  struct TagSlot {
    std::vector<uint32_t> values;  // SHORT, LONG, RATIONAL (pairs) values
    std::string text;              // BYTE and ASCII values
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t raw = 0;
    bool present = false;
  };

  // `quiet` leaves a missing resolution unreported (classifying a file).
  explicit tftwrapper(QorSys::fil* input, bool quiet = false);
  int getheader() override;
  int gettyp() const;
  bool empty() const;
  // Reads the next directory (the first again after the last). False when
  // the directory cannot be read or was read before in this walk.
  bool reparse();
  // Reads a directory at the current position.
  bool readtags();
  std::string name() const;
  double xpos() const;
  double ypos() const;
  uint32_t getStripByteCounts() const { return mStripByteCount; }

  // The position in the tag table of `tag`; kTagCount when not there.
  static int TagPosition(int tag);
  static const char* TagName(int position);
  const TagSlot& slot(int tag) const;
  // The tag's first value (0 when absent).
  uint32_t value(int tag) const;
  bool present(int tag) const { return slot(tag).present; }
  int unit() const { return mUnit; }

 private:
  double Position(int tag) const;

  std::array<TagSlot, kTagCount + 1> mTags;
  long mFirst = 0;
  long mNext = 0;
  uint32_t mStripByteCount = 0;
  int mUnit = 2;
  std::vector<long> mSeen;  // directories read in this walk
};

class tftcontone : public gencontone {
 public:
  using gencontone::gencontone;
  bool getrow(uint8_t* bytes, int length) override;
  bool skiprow(uint8_t* bytes, int length) override { return getrow(bytes, length); }
};

class tftlinework : public genlinework {
 public:
  explicit tftlinework(genwrapper* wrapper);
  bool getrow(uint8_t* bytes, int length) override;
  bool skiprow(uint8_t* bytes, int length) override;
  void setcolortable() override;

 private:
  bool ReadRow(uint8_t* bytes, int length, bool store);
};

class tfthighcontone : public gentransimage {
 public:
  explicit tfthighcontone(genwrapper* wrapper);
  bool getrow(uint8_t* bytes, int length) override;
  bool skiprow(uint8_t* bytes, int length) override;
  bool getrowcmyk(uint8_t* pixels, int count) override;
  // The runs of the next row: lengths and values; the number of runs (-1
  // when the row could not be read).
  int getraw(int* lengths, uint32_t* values, int maximum);
  int transparencyIndicator() const { return mIndicator; }

 private:
  bool ReadRow(uint8_t* bytes, int length, bool store);
  int mIndicator = 0;
};

class tiffitctfile : public genctfile {
 public:
  explicit tiffitctfile(QorSys::fil* file);
};

class tiffitlwfile : public genlwfile {
 public:
  explicit tiffitlwfile(QorSys::fil* file);
};

class tiffithcfile : public genlwfile {
 public:
  explicit tiffithcfile(QorSys::fil* file);
};

class tiffitfpfile : public genfpfile {
 public:
  tiffitfpfile(QorSys::fil* page, const ForeignSubFiles& references);
  // Whether the final-page directory holds CMYK strips of its own.
  bool hasOwnStrips() const { return mOwnStrips; }

 private:
  bool mOwnStrips = false;
};

// ---- The pixel reader ---------------------------------------------------------

// Makes the single-file object of a file of format `format` (codes of
// `formatget`); null for other codes.
std::unique_ptr<gensinglefile> MakeForeignFile(int format, QorSys::fil* file,
                                               const ForeignSubFiles& references);

// Reads the pixels of a foreign raster file (four channels, CMYK).
class xforeatyp : public TivaneCore::pixreatyp {
 public:
  // `hint` -5 reads a TIFF/IT final page with strips of its own as its
  // contone. References may be null: the reader then keeps its own.
  xforeatyp(jobstr* job, QorSys::fil* file, int hint, const ForeignSubFiles& references = {});
  ~xforeatyp() override;

  int pixrealin(unsigned char* row, int length) override;
  int pixreaini(int* numerator, int* denominator, int* rows, int* columns, int mode,
                unsigned int offset) override;
  void pixreaend() override {}
  // Consumes one row in the mode's way.
  int pixreaskiplin(unsigned char* row, int length);

  int format() const { return mFormat; }
  gensinglefile* single() const { return mFile.get(); }
  // 1 when the file is corrupt or failed while reading.
  int status() const { return !mFile ? 1 : mFile->status(); }

 private:
  // 1 for a row read well; 0 once the file failed, saying so the first time.
  int RowResult();

  std::array<QorSys::filref, 3> mOwnRefs;
  std::unique_ptr<gensinglefile> mFile;
  std::vector<uint8_t> mRow;
  std::vector<uint8_t> mScratch;
  std::unique_ptr<QorGen::downsampler> mDown;
  int mFormat = -1;
  int mChannel = -1;
  int mRows = 0;
  int mColumns = 0;
  int mRowsRead = 0;
  bool mToldCorrupt = false;
};
