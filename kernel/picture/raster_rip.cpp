#include <kernel/picture/raster_rip.h>

#include "kernel/picture/foreign_raster_readers_p.h"
#include "kernel/picture/picture_kinds_p.h"
#include "kernel/picture/picture_tables_p.h"

#include <kernel/contone/map_picture_files.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_record.h>
#include <kernel/picture/pixel_draw.h>
#include <kernel/picture/pixel_readers.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/units.h>
#include <sysio/drapix.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/numbers.h>
#include <syslib/progress.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The most bytes a channel raster may take.
constexpr uint64_t kMaxRipBytes = uint64_t{1} << 32;

// One separation of a picture file, ready to rip.
struct RipSource {
  int rows = 0;
  int columns = 0;
  int numerator = 1;  // vertical, then horizontal
  int denominator = 1;
  int horizontalNumerator = 1;
  int horizontalDenominator = 1;
  int channel = -1;  // the reader's channel; -1 when the separation has no pixels
  int tint = 100;
  bool direct = false;
  int minimum = 0;
};

// The device box of a picture: its rows and columns, first row and column.
struct RipBox {
  int rowCount = 0;
  int columnCount = 0;
  int firstRow = 0;
  int firstColumn = 0;
  int extentU = 0;
  int extentW = 0;
  double d = 0, e = 0, f = 0, g = 0;  // the scaled coefficients
};

bool WriteHeader(QorSys::fil* out, int firstRow, int endRow, int firstColumn, int endColumn,
                 int rowFactor = 1) {
  const int32_t values[6] = {3, rowFactor, firstRow, endRow, firstColumn, endColumn};
  uint8_t bytes[24];
  for (int i = 0; i < 6; ++i) {
    const auto v = static_cast<uint32_t>(values[i]);
    bytes[i * 4] = static_cast<uint8_t>(v >> 24);
    bytes[i * 4 + 1] = static_cast<uint8_t>(v >> 16);
    bytes[i * 4 + 2] = static_cast<uint8_t>(v >> 8);
    bytes[i * 4 + 3] = static_cast<uint8_t>(v);
  }
  return QorSys::filwri(out, bytes, sizeof bytes) == 0;
}

RipBox ComputeBox(const RipSource& source, int a, int b, int c, int d, int e, int f, int scale,
                  double l, double m, double o, double t) {
  RipBox box;
  const double p = QorDB::getppi();
  const double kr = source.numerator > 0 ? p / source.numerator * source.denominator : 0.0;
  const double kc = source.horizontalNumerator > 0
                        ? p / source.horizontalNumerator * source.horizontalDenominator
                        : 0.0;
  const int U = QorSys::iround(l * kr * source.rows);
  const int V = QorSys::iround(o * kc * source.columns);
  const int Z = QorSys::iround(t * kr * source.rows);
  const int Y = QorSys::iround(m * kc * source.columns);
  const int64_t us[4] = {0, U, V, int64_t{U} + V};
  const int64_t ws[4] = {0, Z, Y, int64_t{Z} + Y};
  const int64_t minU = *std::min_element(us, us + 4);
  const int64_t maxU = *std::max_element(us, us + 4);
  const int64_t minW = *std::min_element(ws, ws + 4);
  const int64_t maxW = *std::max_element(ws, ws + 4);
  if (maxU - minU > INT_MAX || maxW - minW > INT_MAX || minU < INT_MIN || minW < INT_MIN) {
    return box;
  }
  box.extentU = static_cast<int>(maxU - minU);
  box.extentW = static_cast<int>(maxW - minW);
  const int s = std::max(scale, 1);
  box.rowCount = QorSys::muldiv(box.extentU, QorSys::muldiv(c, s, 1), b - a);
  box.columnCount = QorSys::muldiv(box.extentW, QorSys::muldiv(f, s, 1), e - d);
  box.firstRow = QorSys::muldiv(static_cast<int>(minU), box.rowCount, box.extentU);
  box.firstColumn = QorSys::muldiv(static_cast<int>(minW), box.columnCount, box.extentW);
  box.d = l * kr;
  box.e = o * kc;
  box.f = t * kr;
  box.g = m * kc;
  return box;
}

bool EmptyBox(const RipBox& box) {
  return box.rowCount <= 0 || box.columnCount <= 0 || box.extentU <= 0 || box.extentW <= 0 ||
         int64_t{box.firstRow} + box.rowCount > INT_MAX ||
         int64_t{box.firstColumn} + box.columnCount > INT_MAX;
}

// The rows of one channel of a picture file, for RipChannel.
class RipRows {
 public:
  virtual ~RipRows() = default;
  // Opens the reader; false when it cannot be.
  virtual bool Open() = 0;
  // The next row of `columns` channel values; false at the end or on error.
  virtual bool Next(uint8_t* row, int columns) = 0;
  // Whether the file failed while its rows were read.
  virtual bool Failed() const { return false; }
};

// The channel rows through the picture pixel reader of the file.
class PixelReaderRows final : public RipRows {
 public:
  PixelReaderRows(jobstr* job, QorSys::fil* file, int channel)
      : mJob(job), mFile(file), mChannel(channel) {}
  ~PixelReaderRows() override { pixreaend(mReader); }
  bool Open() override {
    mReader = pixreabeg(mJob, mFile, nullptr, nullptr, nullptr, nullptr, mChannel, 0);
    return mReader != nullptr;
  }
  bool Next(uint8_t* row, int columns) override { return pixrea(row, columns, mReader) == 1; }

 private:
  jobstr* mJob;
  QorSys::fil* mFile;
  int mChannel;
  TivaneCore::pixreatyp* mReader = nullptr;
};

// Rips `source` from its rows into `out`. With `oneToOne`, a window that
// maps the picture's grid one to one onto device pixels (no turn, or a
// quarter turn, and exactly the picture's rows and columns at scale 1) is
// drawn at scale 1 and the header carries the scale as its row factor.
int RipChannel(jobstr* job, const RipSource& source, RipRows& rows, QorSys::fil* out, int a, int b,
               int c, int d, int e, int f, int scale, double l, double m, double o, double t,
               bool oneToOne = false) {
  RipBox box = ComputeBox(source, a, b, c, d, e, f, scale, l, m, o, t);
  int rowFactor = 1;
  if (oneToOne) {
    const RipBox unit = ComputeBox(source, a, b, c, d, e, f, 1, l, m, o, t);
    const bool straight =
        o == 0 && t == 0 && unit.rowCount == source.rows && unit.columnCount == source.columns;
    const bool turned =
        l == 0 && m == 0 && unit.rowCount == source.columns && unit.columnCount == source.rows;
    const int64_t s = std::max(scale, 1);
    const auto fits = [s](int64_t value) { return s * value >= INT_MIN && s * value <= INT_MAX; };
    if ((straight || turned) && fits(unit.firstRow) && fits(unit.firstColumn) &&
        fits(int64_t{unit.firstRow} + unit.rowCount) &&
        fits(int64_t{unit.firstColumn} + unit.columnCount)) {
      box = unit;
      rowFactor = static_cast<int>(s);
    }
  }
  if (EmptyBox(box) || source.rows <= 0 || source.columns <= 0) {
    return WriteHeader(out, 0, 0, 0, 0) ? 0 : 2;
  }
  const uint64_t bytes =
      uint64_t{static_cast<uint32_t>(source.rows)} * static_cast<uint32_t>(source.columns);
  if (bytes > kMaxRipBytes || bytes > std::numeric_limits<size_t>::max()) return -1;
  QorSys::drapix* raster = nullptr;
  if (source.channel < 0 || source.tint == 0) {
    raster = QorSys::drapix8all(source.rows, source.columns);
    if (!raster) return -1;
    const int q = std::clamp(QorSys::muldiv(source.minimum, 255, 100), 0, 255);
    std::memset(raster->GetPixels(), 255 - q, static_cast<size_t>(bytes));
  } else {
    if (!rows.Open()) return -1;
    raster = QorSys::drapix8all(source.rows, source.columns);
    if (!raster) return -1;
    uint8_t* pixels = raster->GetPixels();
    std::memset(pixels, 255, static_cast<size_t>(bytes));
    for (int r = 0; r < source.rows; ++r) {
      if (QorSys::Progress::isCanceled()) {
        QorSys::drapixdea(raster);
        return -2;
      }
      uint8_t* row = pixels + static_cast<size_t>(r) * static_cast<size_t>(source.columns);
      if (!rows.Next(row, source.columns)) break;
      for (int k = 0; k < source.columns; ++k) {
        row[k] = RasterRipValue(row[k], source.tint, source.direct, source.minimum);
      }
    }
    if (rows.Failed()) {
      QorSys::drapixdea(raster);
      return 1;
    }
  }
  const int64_t s = rowFactor;
  if (!WriteHeader(out, static_cast<int>(s * box.firstRow),
                   static_cast<int>(s * (int64_t{box.firstRow} + box.rowCount)),
                   static_cast<int>(s * box.firstColumn),
                   static_cast<int>(s * (int64_t{box.firstColumn} + box.columnCount)), rowFactor)) {
    QorSys::drapixdea(raster);
    return 2;
  }
  pixenv environment;
  pixdraini(&environment, job, 0, raster, 0, 0, box.d, box.e, box.f, box.g,
            static_cast<double>(box.extentU) / box.rowCount,
            static_cast<double>(box.extentW) / box.columnCount, 0, 0, 100);
  std::vector<uint8_t> run(static_cast<size_t>(box.columnCount));
  int result = 0;
  for (int k = 0; k < box.rowCount; ++k) {
    if (QorSys::Progress::isCanceled()) {
      result = -2;
      break;
    }
    std::fill(run.begin(), run.end(), uint8_t{0});
    PixSegment segment;
    pixdrarun(&environment, box.firstRow + k, box.firstColumn, box.columnCount, run.data(),
              &segment);
    if (QorSys::filwri(out, run.data(), static_cast<long>(run.size())) != 0) {
      result = 2;
      break;
    }
  }
  pixdraexi(&environment);
  QorSys::drapixdea(raster);
  return result;
}

// A picture record's size and resolutions as a rip source.
template <class Record>
RipSource SourceOf(const Record& record) {
  RipSource source;
  source.rows = record.rows;
  source.columns = record.columns;
  source.numerator = record.resolutionNumerator;
  source.denominator = record.resolutionDenominator;
  source.horizontalNumerator = record.horizontalNumerator;
  source.horizontalDenominator = record.horizontalDenominator;
  return source;
}

// Sets up drawing of the record's preview (a grey pixel without one)
// through the device window, marked with the process index + 1 of the
// separation; the set-up's result - 1.
template <class Record>
int SetUpRipDrawing(jobstr* job, const Record& record, QorSys::drapix* preview, pixenv* environment,
                    int process, int a, int b, int c, int d, int e, int f, int scale, double l,
                    double m, double o, double t) {
  if (!preview) preview = picpixgrey();
  const double p = QorDB::getppi();
  const double v = record.resolutionNumerator > 0 && preview->GetHeight() > 0
                       ? static_cast<double>(record.rows) / preview->GetHeight() /
                             record.resolutionNumerator * record.resolutionDenominator * p
                       : p / 72.0;
  const double h = record.horizontalNumerator > 0 && preview->GetWidth() > 0
                       ? static_cast<double>(record.columns) / preview->GetWidth() /
                             record.horizontalNumerator * record.horizontalDenominator * p
                       : p / 72.0;
  const int rowsPerUnit = b - a != 0 ? b - a : 1;
  const int columnsPerUnit = e - d != 0 ? e - d : 1;
  const int s = std::max(scale, 1);
  const int answer =
      pixdraini(environment, job, 4, preview, 0, 0, l * v, o * h, t * v, m * h,
                static_cast<double>(rowsPerUnit) / (static_cast<double>(c) * s),
                static_cast<double>(columnsPerUnit) / (static_cast<double>(f) * s), 0, 0, 100);
  environment->mode = process >= 0 ? process + 1 : -1;
  return answer - 1;
}

}  // namespace

uint8_t RasterRipValue(int v, int tint, bool direct, int minimum) {
  const int w = direct ? v : 255 - v;
  int x = QorSys::muldiv(w, tint * 255, 25500);
  const int q = QorSys::muldiv(minimum, 255, 100);
  if (q != 0 && x < q) x = q;
  x = std::clamp(x, 1, 254);
  return static_cast<uint8_t>(255 - x);
}

int tffrip(jobstr* job, int index, int mode, QorSys::fil* out, pixenv* environment, int separation,
           int a, int b, int c, int d, int e, int f, int scale, double l, double m, double o,
           double t) {
  tfftyp* record = getTiffInstance(job, index);
  if (!record || (mode != 1 && !out)) return -1;
  const int process = sepiscmyk(job, separation);
  const int channel = process >= 0 ? process : 4;
  if (mode == 1) {
    if (!environment) return -1;
    QorSys::drapix* preview = record->preview;
    if (!preview && record->previewStale) {
      QorSys::fil file;
      if (QorSys::filope(&file, nullptr, record->fileRef) == 0) {
        tffBuildPreview(job, record, &file, true);
      }
      preview = record->preview;
    }
    return SetUpRipDrawing(job, *record, preview, environment, process, a, b, c, d, e, f, scale, l,
                           m, o, t);
  }
  RipSource source = SourceOf(*record);
  switch (record->colourKind) {
    case 0:
    case 1:
      source.channel = channel == 3 ? 0 : -1;
      break;
    case 5:
      source.channel = channel < 4 ? channel : -1;
      break;
    default:
      return 5;
  }
  if (source.channel < 0) source.tint = 0;
  QorSys::fil file;
  if (source.channel >= 0 && QorSys::filope(&file, nullptr, record->fileRef) != 0) return -1;
  PixelReaderRows rows(job, &file, source.channel);
  return RipChannel(job, source, rows, out, a, b, c, d, e, f, scale, l, m, o, t);
}

namespace {

// The channel rows of a foreign raster file, read with its record's
// sub-file references so that a final page finds its sub-files where they
// were found before.
class ForeignRows final : public RipRows {
 public:
  ForeignRows(jobstr* job, xfotyp& record, int channel)
      : mJob(job), mRecord(record), mChannel(channel) {}
  bool Open() override {
    if (QorSys::filope(&mFile, nullptr, mRecord.fileRef) != 0) return false;
    mReader = std::make_unique<xforeatyp>(
        mJob, &mFile, 0,
        ForeignSubFiles{&mRecord.contoneRef, &mRecord.lineworkRef, &mRecord.highContoneRef});
    int numerator = 0, denominator = 0, rows = 0, columns = 0;
    // A file in error status is opened: its rows then fail, giving 1.
    if (mReader->status() == 0 &&
        mReader->pixreaini(&numerator, &denominator, &rows, &columns, mChannel, 0) != 0) {
      return false;
    }
    return true;
  }
  bool Next(uint8_t* row, int columns) override {
    return mReader->status() == 0 && mReader->pixrealin(row, columns) == 1;
  }
  bool Failed() const override { return mReader && mReader->status() != 0; }

 private:
  jobstr* mJob;
  xfotyp& mRecord;
  int mChannel;
  QorSys::fil mFile;
  std::unique_ptr<xforeatyp> mReader;
};

}  // namespace

int xforip(jobstr* job, int index, int mode, QorSys::fil* out, pixenv* environment, int separation,
           int a, int b, int c, int d, int e, int f, int scale, double l, double m, double o,
           double t) {
  xfotyp* record =
      index < 0 ? nullptr : dynamic_cast<xfotyp*>(picGetRecord(job, kForeignPictureBase + index));
  if (!record || (mode != 1 && !out)) return -1;
  const int process = sepiscmyk(job, separation);
  if (mode == 1) {
    if (!environment) return -1;
    return SetUpRipDrawing(job, *record, record->preview, environment, process, a, b, c, d, e, f,
                           scale, l, m, o, t);
  }
  RipSource source = SourceOf(*record);
  // A separation that is no process ink gets no ink: channel 0 at tint 0.
  source.channel = process >= 0 ? process : 0;
  source.tint = process >= 0 ? 100 : 0;
  ForeignRows rows(job, *record, source.channel);
  return RipChannel(job, source, rows, out, a, b, c, d, e, f, scale, l, m, o, t, true);
}

int tffripmap(jobstr* job, int map, QorSys::fil* out, int separation, int a, int b, int c, int d,
              int e, int f, int scale, double l, double m, double o, double t) {
  RipSource source;
  int element = -1;
  const QorSys::filref* ref = mapref(job, map, separation, &source.channel, &source.tint,
                                     &source.direct, &source.minimum, &element, nullptr);
  if (!ref) return WriteHeader(out, 0, 0, 0, 0) ? 0 : 2;
  QorSys::fil file;
  if (QorSys::filope(&file, nullptr, *ref) != 0) return -1;
  int numerator = 1;
  TivaneCore::pixreatyp* header =
      pixreabeg(job, &file, &numerator, &source.denominator, &source.rows, &source.columns, -1, 0);
  if (!header) return -1;
  pixreaend(header);
  if (numerator <= 0 || source.denominator <= 0) {
    numerator = 72;
    source.denominator = 1;
  }
  source.numerator = source.horizontalNumerator = numerator;
  source.horizontalDenominator = source.denominator;
  PixelReaderRows rows(job, &file, source.channel);
  return RipChannel(job, source, rows, out, a, b, c, d, e, f, scale, l, m, o, t);
}

// ---- The line stream ----------------------------------------------------------------

InterleavedTiffStream::InterleavedTiffStream(jobstr* job, int index)
    : mJob(job), mRecord(getTiffInstance(job, index)) {
  for (int p = 0; job && p < 4; ++p) mSeparations[static_cast<size_t>(p)] = sepgetcmyk(job, p);
  if (!mRecord) return;
  mFile = std::make_unique<QorSys::fil>();
  if (QorSys::filope(mFile.get(), nullptr, mRecord->fileRef) != 0) {
    mFile.reset();
    return;
  }
  mReader = pixreabeg(job, mFile.get(), nullptr, nullptr, nullptr, nullptr, -4, 0);
  mLinesLeft = mReader ? mRecord->rows : 0;
}

InterleavedTiffStream::~InterleavedTiffStream() { Close(); }

int InterleavedTiffStream::GetWidth() const { return mRecord ? mRecord->columns : 0; }
int InterleavedTiffStream::GetHeight() const { return mRecord ? mRecord->rows : 0; }
int InterleavedTiffStream::GetLines() const { return mRecord ? mRecord->rows : 0; }

int InterleavedTiffStream::GetResolutionNumerator() const {
  return mRecord ? mRecord->horizontalNumerator : 1;
}

int InterleavedTiffStream::GetResolutionDenominator() const {
  return mRecord ? mRecord->horizontalDenominator : 1;
}

int InterleavedTiffStream::GetXResolution() const {
  return mRecord ? ScanLineResolution(mRecord->horizontalNumerator, mRecord->horizontalDenominator)
                 : 72;
}

int InterleavedTiffStream::GetYResolution() const {
  return mRecord ? ScanLineResolution(mRecord->resolutionNumerator, mRecord->resolutionDenominator)
                 : 72;
}

bool InterleavedTiffStream::SkipLinesChecked(int lines) {
  for (int i = 0; i < lines; ++i) {
    if (!GetLineInto(nullptr)) return false;
  }
  return true;
}

void InterleavedTiffStream::SkipLines(int lines) { SkipLinesChecked(lines); }

const uint8_t* InterleavedTiffStream::GetLine() {
  const int64_t pitch = int64_t{GetPlanes()} * GetWidth();
  if (pitch <= 0 || pitch > INT_MAX) return nullptr;
  try {
    mLine.resize(static_cast<size_t>(pitch));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return GetLineInto(mLine.data()) ? mLine.data() : nullptr;
}

bool InterleavedTiffStream::GetLineInto(uint8_t* destination) {
  if (!mReader || mLinesLeft <= 0 || QorSys::Progress::isCanceled()) return false;
  const int64_t pitch = int64_t{GetPlanes()} * GetWidth();
  if (pitch > INT_MAX) return false;
  if (pixrea(destination, static_cast<int>(pitch), mReader) != 1) return false;
  --mLinesLeft;
  return true;
}

void InterleavedTiffStream::Close() {
  pixreaend(mReader);
  mReader = nullptr;
  if (mFile) mFile->Close();
  mFile.reset();
}
