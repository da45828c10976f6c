// The job ripper: turns the objects of a job into 8-bit rows of one
// separation with the scan-line filler. Flat paints give their value,
// gradations their band value with noise, placed pictures the pixels of
// their own rips; lines are oversampled and averaged.
//
// Ripped bytes: 0 not painted, 1 full ink to 254 no ink. Gradation values
// inside the ripper are 0x8000 + v with v / 128 the lightness.
#pragma once

#include <kernel/kernel_export.h>
#include <kernel/picture/pixel_draw.h>

#include <objectdb/objectdb_fwd.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/geometry.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class jobstr;
struct pixenv;

// The gradation noise of `ripart`, in percent (0 at load).
KERNEL_API extern int ripnoise;

// One used placed-file or mapped paint of a rip.
struct KERNEL_API rippictyp {
  enum Kind { kShared = 0, kRowFile = 1, kPixels = 2 };
  int kind = kRowFile;
  // A named row file (kind 1), opened by `artrea`; empty for the row files
  // `rippictures` makes, scratch files without a name held by `open`.
  QorSys::filref file;
  int firstRow = 0, endRow = 0, firstColumn = 0, endColumn = 0;  // row file header
  int rowOffset = 0, columnOffset = 0;  // origin in the band, oversampled pixels
  int factor = 1;                       // row factor m of the row file
  std::unique_ptr<QorSys::fil> open;    // the row file rows are read through
  std::unique_ptr<uint8_t[]> row;       // the stored row read last; null until the
                                        // header was read
  int rowInBuffer = 0;                  // its number; firstRow - 1 when none
  int rowLength = 0;                    // bytes a stored row
  std::unique_ptr<pixenv> environment;  // kind 2
  int originV = 0, originH = 0;         // the paint's origin (job units)
  int paint = -1;                       // the paint the entry was made for
  int shares = -1;                      // kind 0: the entry whose row file it reads
};

// The size of a row file's header: six big-endian int32.
inline constexpr int kRowFileHeaderBytes = 24;
// Row file header values, checked: tag 3, factor at least 1, end not below
// first. False when the bytes do not hold such a header.
struct RowFileHeader {
  int tag = 0, factor = 0, firstRow = 0, endRow = 0, firstColumn = 0, endColumn = 0;
};
KERNEL_API bool ReadRowFileHeader(const uint8_t bytes[kRowFileHeaderBytes], RowFileHeader& header);
KERNEL_API void WriteRowFileHeader(uint8_t bytes[kRowFileHeaderBytes], const RowFileHeader& header);
// Checks a header against the file's size: 0, or 2 (tag other than 3, end
// below first, factor below 1, rows beyond the file).
KERNEL_API int CheckRowFileHeader(const RowFileHeader& header, long fileBytes);

// Averages n x n blocks of `rows` (n rows, `width` bytes apart) into
// width / n output bytes; blocks partly unpainted count their unpainted
// pixels as no ink. False (nothing written) for n below 1.
KERNEL_API bool artavg(const uint8_t* rows, uint8_t* output, int width, int n);

// Draws `count` pixels of the entry's row file at band row `row` from band
// column `column` into `buffer` (buffer[0] is band column `column`): every
// painted byte replaces the buffer's. 0, or the file error (2 for a row
// file that does not hold its header's rows).
KERNEL_API int artrea(rippictyp& entry, int row, int column, int count, uint8_t* buffer);

// Rips the used pictures of a job into the table (one entry per used
// picture, `GetUsedPictureCount` order): each row file is a scratch file
// (`filscratch`) held open by its entry, so that nothing is left behind when
// the process is killed. 0, 1 for a null job, 2 when a scratch file cannot be
// made or written, else the first picture rip's error. `failure`, when
// given, receives for a file that failed the file ("a temporary row file
// in FOLDER" for a row file) and the system's reason, for a placed PDF
// page (which the ripper refuses) the PDF file and "CANNOT HANDLE PDF FILE",
// for a raster picture of a colour kind the ripper does not read (result 5)
// the file, its kind ("an RGB or palette picture") and "the rip reads only
// grey and CMYK pictures";
// a failure inside a placed job file is led by "the placed job PATH: ".
KERNEL_API int rippictures(jobstr* job, std::vector<rippictyp>& table, int separation, int vlo,
                           int vhi, int rows, int hlo, int hhi, int columns, int oversampling,
                           int scale, bool share, bool memory, std::string* failure = nullptr);
// Closes every entry's row file (a scratch row file vanishes with it),
// deletes the named row files of entries of kind 1 and forgets every entry's
// file.
KERNEL_API void ripdeletefiles(std::vector<rippictyp>& table);

// Copies of the objects of `tree` (the job's when null) that reach into
// lo..hi, prepared for ripping `separation` (negative: all), numbered for the
// filler: mode 1 plain copies, mode 2 with their ripping paints, mode 0
// transposed (vertical and horizontal exchanged, lo..hi horizontal). Null
// when no tree can be made. The caller deletes the tree (QorDB::spadel).
KERNEL_API QorDB::SpatialTree* ripdupjob(jobstr* job, QorDB::List* tree, int mode, int unused1,
                                         int unused2, int lo, int hi, int separation);

// Rips the band top..bottom, left..right of a job into a row file: job units
// vlo..vhi and hlo..hhi map onto `rows` and `columns` pixels, oversampled g
// times. The header is relative to the job's ruler origin. 0, 1 no memory or
// a picture rip failed with 1, 2 an unreadable picture row file, -1 filler
// or write error, -2 cancelled. `failure`, when given, receives the reason
// of a picture rip that failed, as `rippictures` gives it.
KERNEL_API int ripart(jobstr* job, bool pictureInMemory, QorSys::fil* out, pixenv* environment,
                      int separation, int vlo, int vhi, int rows, int hlo, int hhi, int columns,
                      int oversampling, int top, int bottom, int left, int right,
                      std::string* failure = nullptr);

namespace SC {
class SeparationFilter;
}

// The pixel window `ripmemupd` renders: the whole buffer, or for an update
// rectangle the columns and rows it touches, one more on each side, clamped
// to the buffer.
KERNEL_API QorSys::tn_rectangle<int> ripmemwindow(const QorSys::tn_rectangle<int>& rect, int width,
                                                  int height,
                                                  const QorSys::tn_rectangle<int>* update);
// Renders `rect` of the job (anti-aliased RGB, 4 bytes a pixel: coverage,
// red, green, blue) into `buffer` of width x height pixels, only the window
// of `update` when given; the separations through `filter` (all when
// null). An empty rectangle does nothing.
KERNEL_API void ripmemupd(jobstr* job, const QorSys::tn_rectangle<int>& rect, int width, int height,
                          uint8_t* buffer, const QorSys::tn_rectangle<int>* update,
                          int noisePercent, const SC::SeparationFilter* filter);

struct PictureRipArguments;
// The placed-job-file branch of `picrip`: rips the placed job file `index`
// into `rip.out` (0; 1 no spatial tree or separation not found; 4 the file
// cannot be opened or is placed in itself; else `ripart`'s result). With
// `rip.failure`, says there why the file did not open or why its rip
// failed.
KERNEL_API int artrip(jobstr* job, int index, const PictureRipArguments& rip);
// The branch of `picripmem`: sets up drawing the composite preview (or the
// grey pixel) into `rip.environment`; 0.
KERNEL_API int artripmem(jobstr* job, int index, const PictureRipArguments& rip);

// The class form of the ripper: rows go to DeliverRow.
class KERNEL_API chripclass {
 public:
  // The largest block (output width x n x n bytes) a rip allocates.
  static constexpr int64_t kBlockBudget = int64_t{1} << 28;

  chripclass(jobstr* job, int oversampling, int background, bool mask, bool wholeBorder);
  virtual ~chripclass();
  chripclass(const chripclass&) = delete;
  chripclass& operator=(const chripclass&) = delete;

  // Rips `list` over `rect` (the job's border when null) at `scale` pixels
  // per inch into output rows; rows first..end - 1 are delivered (all when
  // first is negative). Oversampling code: -n paints n x n and averages;
  // +n paints once and rips pictures at factor n. 0, 1 no memory (or a row
  // beyond the budget, or a separation the job lacks), -1 filler error, -2
  // cancelled, or a picture rip's error.
  int riplist(QorDB::List* list, const QorSys::tn_rectangle<int>* rect, int separation,
              int firstRow, int endRow, double scale, int noisePercent, bool values16,
              int oversamplingCode, int* progressCounter, int progressTotal, bool inMemoryPictures);

  int GetWidth() const { return mWidth; }
  int GetHeight() const { return mHeight; }
  // Why the last riplist failed when a file did: the file ("a temporary
  // row file in FOLDER" for a picture's row file) and the system's reason,
  // or the placed PDF file or raster picture it refused and why (as
  // `rippictures` gives it); empty otherwise.
  const std::string& GetFailure() const { return mFailure; }

 protected:
  // One output row: `width` bytes, and the mask bytes (null without the mask
  // switch).
  virtual void DeliverRow(const uint8_t* row, const uint8_t* mask, int width) = 0;

  jobstr* mJob;
  int mOversampling;
  int mBackground;
  bool mMask;
  bool mWholeBorder;
  int mFirstRow = -10000;
  int mEndRow = -10000;
  int mWidth = 0;
  int mHeight = 0;
  double mScale = 0;
  QorSys::tn_rectangle<int> mBand{};
  std::vector<rippictyp> mPictures;
  std::string mFailure;
};
