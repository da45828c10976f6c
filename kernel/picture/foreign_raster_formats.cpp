// Telling foreign raster files apart, naming their formats, and reading
// their pixels (`xforeatyp`).
#include "kernel/picture/foreign_raster_readers_p.h"

#include <kernel/edit/picture_display_resolution.h>
#include <kernel/picture/raster_formats_services.h>

#include <genlib/message.h>
#include <syslib/debug.h>
#include <syslib/text.h>

#include <algorithm>
#include <cstring>

// Tells Scitex and TIFF/IT files apart by their content and reads their pixels row by row.
// `formatget` turns a file into a code, `xfotypnam` names that code and `MakeForeignFile` makes
// the reader for it. The `xforeatyp` constructor classifies the file and makes its reader;
// `pixreaini` then picks the channel mode and rewinds, and must answer 0 before `pixrealin` or
// `pixreaskiplin` takes rows in file order. Both count source rows in `mRowsRead`, and once the
// reader has failed they return 0.
int formatget(jobstr* /*job*/, QorSys::fil* file) {
  if (!file || !file->IsOpen()) return -1;
  const long start = QorSys::filpos(file);
  ForeignInput in(file);
  int result = -1;
  in.seek(0);
  uint8_t head[2] = {0, 0};
  in.bytes(head, 2);
  const bool excluded = (head[0] == 0xFF && head[1] == 0xD8) ||
                        (head[0] == '%' && head[1] == '!') ||
                        (head[0] == 0xC5 && head[1] == 0xD0) ||
                        (head[0] == 'Q' && head[1] == 'o') || (head[0] == 'd' && head[1] == 'e');
  if (!in.failed() && !excluded) {
    char type[2] = {0, 0};
    in.seek(80);
    in.bytes(type, 2);
    if (!in.failed() && std::memcmp(type, "CT", 2) == 0) {
      result = 1;
    } else if (!in.failed() && std::memcmp(type, "LW", 2) == 0) {
      result = 2;
    } else if (!in.failed() && std::memcmp(type, "PG", 2) == 0) {
      result = 3;
    } else if ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M')) {
      // Also reached when the file is shorter than 82 bytes and `in` has failed: the wrapper reads
      // the directory by itself.
      const tftwrapper wrapper(file, true);
      switch (wrapper.gettyp()) {
        case genwrapper::kContone:
          // A contone directory gives -2, not 4. `MakeForeignFile` has no reader for -2, so
          // `xforeatyp` refuses such a file.
          result = -2;
          break;
        case genwrapper::kLineWork:
          result = 5;
          break;
        case genwrapper::kFinalPage:
          result = 6;
          break;
        case genwrapper::kHighContone:
          result = 7;
          break;
        default:
          result = -1;
          break;
      }
    }
  }
  QorSys::filpos(file, start);
  return result;
}

const char* xfotypnam(int code) {
  switch (code) {
    case 1:
      return "SCITEX CT";
    case 2:
      return "SCITEX LW";
    case 3:
      return "SCITEX PG";
    case 4:
      return "TIFF/IT CT";
    case 5:
      return "TIFF/IT LW";
    case 6:
      return "TIFF/IT FP";
    case 7:
      return "TIFF/IT HC";
    default:
      return "UNKNOWN";
  }
}

std::unique_ptr<gensinglefile> MakeForeignFile(int format, QorSys::fil* file,
                                               const ForeignSubFiles& references) {
  QorSys::filpos(file, 0);
  switch (format) {
    case 1:
      return std::make_unique<scitexctfile>(file);
    case 2:
      return std::make_unique<scitexlwfile>(file);
    case 3:
      return std::make_unique<scitexfpfile>(file, references);
    case 4:
      return std::make_unique<tiffitctfile>(file);
    case 5:
      return std::make_unique<tiffitlwfile>(file);
    case 6:
      return std::make_unique<tiffitfpfile>(file, references);
    case 7:
      return std::make_unique<tiffithcfile>(file);
    default:
      return nullptr;
  }
}

// ---- The pixel reader -------------------------------------------------------------

xforeatyp::xforeatyp(jobstr* job, QorSys::fil* file, int hint, const ForeignSubFiles& references)
    : pixreatyp(3) {
  channelCount = 4;
  colourKind = 5;
  ForeignSubFiles refs = references;
  // A final page writes through these pointers in its destructor, so they must outlive it.
  // `mOwnRefs` does, being declared before `mFile`; references passed in must outlive this reader.
  if (!refs.contone) refs.contone = &mOwnRefs[0];
  if (!refs.linework) refs.linework = &mOwnRefs[1];
  if (!refs.highContone) refs.highContone = &mOwnRefs[2];
  mFormat = formatget(job, file);
  mFile = MakeForeignFile(mFormat, file, refs);
  if (hint == -5 && mFormat == 6 && mFile && mFile->status() == 0 &&
      static_cast<tiffitfpfile*>(mFile.get())->hasOwnStrips()) {
    // Shown at display resolution, a final page with strips of its own is
    // read as the contone it carries.
    mFile.reset();
    // `mFormat` stays 6 here, so `format()` does not tell the class of `mFile` after this.
    mFile = std::make_unique<tiffitctfile>(file);
  }
  if (!mFile || mFile->status() != 0) {
    // `mDown` stays null on this path; the row methods test `status()` first and so never reach
    // it.
    refusal = "IMAGE FILE CORRUPT, ABORTING";
    QorGen::ShowInfoMessage(QorSys::UTF8ToUni16String(refusal), 3, 1);
    mToldCorrupt = true;
    return;
  }
  mRows = mFile->_vsize();
  mColumns = mFile->_hsize();
  mRow.assign(static_cast<size_t>(mColumns) * 4, 0);
  mDown = std::make_unique<QorGen::downsampler>(
      static_cast<double>(mFile->_ppinum()) / mFile->_ppiden(),
      static_cast<double>(gPictureDisplayResolution.GetValue()), mColumns, mRows);
}

xforeatyp::~xforeatyp() = default;

int xforeatyp::pixreaini(int* numerator, int* denominator, int* rows, int* columns, int mode,
                         unsigned int /*offset*/) {
  *numerator = mFile ? mFile->_ppinum() : 1;
  *denominator = mFile ? mFile->_ppiden() : 1;
  *rows = mRows;
  *columns = mColumns;
  if (status() != 0) return 1;
  mChannel = mode;
  const int display = gPictureDisplayResolution.GetValue();
  // A file no finer than the display is read at full size instead: at 72 per inch on a display of
  // 100, mode -5 becomes -1.
  if (mChannel == -5 && static_cast<double>(*numerator) / *denominator <= display) mChannel = -1;
  if (mChannel == -5) {
    *rows = mDown->resizedRows();
    *columns = mDown->resizedColumns();
    *numerator = display * 10000;
    *denominator = 10000;
    // Each pass starts with a fresh downsampler, so rows fed in an earlier pass cannot mix into
    // this one.
    mDown = std::make_unique<QorGen::downsampler>(
        static_cast<double>(mFile->_ppinum()) / mFile->_ppiden(), display, mColumns, mRows);
  }
  mRowsRead = 0;
  mFile->reset();
  if (mChannel >= 0 && mChannel <= 3) return 0;
  return mChannel == -1 || mChannel == -4 || mChannel == -5 ? 0 : 1;
}

int xforeatyp::pixrealin(unsigned char* row, int length) {
  if (status() != 0 || mRowsRead >= mRows) return 0;
  if (!row) {
    // A skipped row.
    mScratch.assign(static_cast<size_t>(std::max({length, mColumns, 0})) * 4, 0);
    mFile->skiplin(mScratch.data(), mColumns);
    ++mRowsRead;
    return RowResult();
  }
  switch (mChannel) {
    case -5: {
      // One display row takes several source rows, about three from 300 to 100 per inch.
      // `notforawhile()` goes in as the skip flag, which spares converting rows that are not
      // needed yet.
      while (!mDown->ready() && mRowsRead < mRows && status() == 0) {
        mFile->getrgb(mRow.data(), mDown->notforawhile(), mColumns);
        mDown->stuff(mRow.data());
        ++mRowsRead;
      }
      if (!mDown->ready()) return 0;
      mDown->take(row, length / 4);
      return RowResult();
    }
    case -4:
      // `length` counts bytes here. A buffer too short for the whole row goes through `mRow`,
      // because the mask sources write no pixels unless given room for every column. With 100
      // columns and a length of 300, the first 75 pixels are copied.
      if (length >= 4 * mColumns) {
        mFile->getcmyk(row, length / 4);
      } else {
        mFile->getcmyk(mRow.data(), mColumns);
        std::memcpy(row, mRow.data(), static_cast<size_t>(std::max(length, 0)));
      }
      break;
    case -1:
      if (length >= 4 * mColumns) {
        mFile->getrgb(row, false, length / 4);
      } else {
        mFile->getrgb(mRow.data(), false, mColumns);
        std::memcpy(row, mRow.data(), static_cast<size_t>(std::max(length, 0)));
      }
      break;
    default: {
      // Modes 0 to 3 give one byte per pixel, so `length` counts pixels here. Ink is turned into
      // brightness: an ink value of 200 is stored as 55. `mChannel` indexes the pixel, hence the
      // need for a 0 from `pixreaini`.
      mFile->getcmyk(mRow.data(), mColumns);
      if (length < mColumns) QorSys::debugstring("xforeatyp::pixrealin() : hsize too big");
      const int stored = std::min(length, mColumns);
      for (int i = 0; i < stored; ++i) {
        row[i] = static_cast<uint8_t>(255 - mRow[4 * static_cast<size_t>(i) + mChannel]);
      }
      break;
    }
  }
  ++mRowsRead;
  return RowResult();
}

int xforeatyp::RowResult() {
  if (status() == 0) return 1;
  // The file broke off or contradicts itself in a row: said once.
  if (!mToldCorrupt) {
    mToldCorrupt = true;
    refusal = "IMAGE FILE CORRUPT, ABORTING";
    QorGen::ShowInfoMessage(QorSys::UTF8ToUni16String(refusal), 3, 1);
  }
  return 0;
}

int xforeatyp::pixreaskiplin(unsigned char* row, int length) {
  // Outside mode -1 a non-null `row` is really filled; only null skips. In mode -1 `row` is
  // ignored and one source row is consumed.
  if (mChannel != -1) return pixrealin(row, length);
  if (status() != 0 || mRowsRead >= mRows) return 0;
  mScratch.assign(static_cast<size_t>(std::max(mColumns, 0)) * 4, 0);
  mFile->skiplin(mScratch.data(), mColumns);
  ++mRowsRead;
  return RowResult();
}
