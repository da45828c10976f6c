#include <kernel/picture/raster_rip.h>

#include "kernel/picture/foreign_raster_readers_p.h"
#include "kernel/picture/picture_kinds_p.h"
#include "kernel/picture/picture_tables_p.h"

#include <kernel/contone/map_picture_files.h>
#include <kernel/contone/map_store.h>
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
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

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

// The device box of a picture: its rows and columns, first row and column
// (counted from the device pixel that holds the picture's first pixel),
// the device pixel size and where the first pixel lies inside its device
// pixel (job units past the pixel's corner), and the placement matrix in
// job units per picture pixel.
struct RipBox {
  int rowCount = 0;
  int columnCount = 0;
  int firstRow = 0;
  int firstColumn = 0;
  double rowSize = 1, columnSize = 1;
  double rowPhase = 0, columnPhase = 0;
  double d = 0, e = 0, f = 0, g = 0;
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

// The device pixel of the window (job units `low` to `high` over `count` x
// `scale` pixels) that holds job position `at`, and how far into it `at`
// lies, in job units. The ripper lays a row file at the same pixel.
bool OriginPixel(int at, int low, int high, int count, int scale, int& pixel, double& phase) {
  __extension__ typedef __int128 Int128;
  const Int128 span = Int128{high} - low;
  const Int128 product = (Int128{at} - low) * count * scale;
  Int128 quotient = product / span;
  if (product % span != 0 && product < 0) --quotient;
  if (quotient < INT_MIN || quotient > INT_MAX) return false;
  pixel = static_cast<int>(quotient);
  const auto rest = static_cast<double>(product - quotient * span);
  phase = rest / static_cast<double>(count) / static_cast<double>(scale);
  return true;
}

// The device pixels whose centres (pixel + 0.5, less the phase, device
// pixels of `size`) lie in [low, high): [first, end). Within a millionth of
// a pixel an edge counts as inside: drawing decides those pixels exactly.
bool CentresWithin(double low, double high, double size, double phase, int& first, int& end) {
  constexpr double kSlack = 1e-6;
  const double a = std::ceil((low + phase) / size - 0.5 - kSlack);
  const double b = std::ceil((high + phase) / size - 0.5 + kSlack);
  if (!(a >= INT_MIN && b <= INT_MAX && a <= b)) return false;
  first = static_cast<int>(a);
  end = static_cast<int>(b);
  return true;
}

RipBox ComputeBox(const RipSource& source, int a, int b, int c, int d, int e, int f, int scale,
                  double l, double m, double o, double t, const RipOrigin& origin) {
  RipBox box;
  const int s = std::max(scale, 1);
  if (b <= a || e <= d || c <= 0 || f <= 0) return box;
  const double p = QorDB::getppi();
  const double kr = source.numerator > 0 ? p / source.numerator * source.denominator : 0.0;
  const double kc = source.horizontalNumerator > 0
                        ? p / source.horizontalNumerator * source.horizontalDenominator
                        : 0.0;
  box.d = l * kr;
  box.e = o * kc;
  box.f = t * kr;
  box.g = m * kc;
  // The picture's corners relative to its first pixel, in job units.
  const double U = box.d * source.rows;
  const double V = box.e * source.columns;
  const double Z = box.f * source.rows;
  const double Y = box.g * source.columns;
  const double us[4] = {0, U, V, U + V};
  const double ws[4] = {0, Z, Y, Z + Y};
  box.rowSize = (static_cast<double>(b) - a) / (static_cast<double>(c) * s);
  box.columnSize = (static_cast<double>(e) - d) / (static_cast<double>(f) * s);
  int ignored = 0;
  int firstRow = 0, endRow = 0, firstColumn = 0, endColumn = 0;
  if (!OriginPixel(origin.v, a, b, c, s, ignored, box.rowPhase) ||
      !OriginPixel(origin.h, d, e, f, s, ignored, box.columnPhase) ||
      !CentresWithin(*std::min_element(us, us + 4), *std::max_element(us, us + 4), box.rowSize,
                     box.rowPhase, firstRow, endRow) ||
      !CentresWithin(*std::min_element(ws, ws + 4), *std::max_element(ws, ws + 4), box.columnSize,
                     box.columnPhase, firstColumn, endColumn)) {
    return box;
  }
  if (int64_t{endRow} - firstRow > INT_MAX || int64_t{endColumn} - firstColumn > INT_MAX) {
    return box;
  }
  box.firstRow = firstRow;
  box.firstColumn = firstColumn;
  box.rowCount = endRow - firstRow;
  box.columnCount = endColumn - firstColumn;
  return box;
}

bool EmptyBox(const RipBox& box) { return box.rowCount <= 0 || box.columnCount <= 0; }

// Whether the box maps each picture pixel onto exactly one device pixel,
// unturned or turned by a quarter, with the picture's corner on a device
// pixel corner.
bool OneToOne(const RipBox& box, const RipSource& source, double l, double m, double o, double t) {
  constexpr double kExact = 1e-9;
  const auto unit = [](double coefficient, double size) {
    return std::fabs(std::fabs(coefficient) / size - 1) < kExact;
  };
  const bool straight = o == 0 && t == 0 && unit(box.d, box.rowSize) &&
                        unit(box.g, box.columnSize) && box.rowCount == source.rows &&
                        box.columnCount == source.columns;
  const bool turned = l == 0 && m == 0 && unit(box.e, box.rowSize) && unit(box.f, box.columnSize) &&
                      box.rowCount == source.columns && box.columnCount == source.rows;
  return (straight || turned) && box.rowPhase == 0 && box.columnPhase == 0;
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
  // Whether some pixels may be transparent: then the rows are read for
  // their transparency even where the channel gets no ink.
  virtual bool MayBeTransparent() const { return false; }
  // The transparency of the row Next gave (non-zero: transparent), or null.
  virtual const uint8_t* Transparency() const { return nullptr; }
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

// Rips `source` from its rows into `out`, for a picture whose first pixel
// lies at `origin`. With `oneToOne`, a window that maps the picture's grid
// one to one onto device pixels (no turn, or a quarter turn, its corner on
// a pixel corner) is drawn at scale 1 and the header carries the scale as
// its row factor.
int RipChannel(jobstr* job, const RipSource& source, RipRows& rows, QorSys::fil* out, int a, int b,
               int c, int d, int e, int f, int scale, double l, double m, double o, double t,
               const RipOrigin& origin, bool oneToOne = false) {
  RipBox box = ComputeBox(source, a, b, c, d, e, f, scale, l, m, o, t, origin);
  int rowFactor = 1;
  if (oneToOne && scale > 1) {
    const RipBox unit = ComputeBox(source, a, b, c, d, e, f, 1, l, m, o, t, origin);
    const int64_t s = scale;
    const auto fits = [s](int64_t value) { return s * value >= INT_MIN && s * value <= INT_MAX; };
    if (OneToOne(unit, source, l, m, o, t) && fits(unit.firstRow) && fits(unit.firstColumn) &&
        fits(int64_t{unit.firstRow} + unit.rowCount) &&
        fits(int64_t{unit.firstColumn} + unit.columnCount)) {
      box = unit;
      rowFactor = scale;
    }
  }
  if (EmptyBox(box) || source.rows <= 0 || source.columns <= 0) {
    return WriteHeader(out, 0, 0, 0, 0) ? 0 : 2;
  }
  const uint64_t bytes =
      uint64_t{static_cast<uint32_t>(source.rows)} * static_cast<uint32_t>(source.columns);
  if (bytes > kMaxRipBytes || bytes > std::numeric_limits<size_t>::max()) return -1;
  QorSys::drapix* raster = nullptr;
  const bool blank = source.channel < 0 || source.tint == 0;
  const int q = std::clamp(QorSys::muldiv(source.minimum, 255, 100), 0, 255);
  if (source.channel < 0 || (blank && !rows.MayBeTransparent())) {
    raster = QorSys::drapix8all(source.rows, source.columns);
    if (!raster) return -1;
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
      if (blank) {
        std::memset(row, 255 - q, static_cast<size_t>(source.columns));
      } else {
        for (int k = 0; k < source.columns; ++k) {
          row[k] = RasterRipValue(row[k], source.tint, source.direct, source.minimum);
        }
      }
      // Transparent pixels are not painted: what lies below shows.
      if (const uint8_t* transparent = rows.Transparency()) {
        for (int k = 0; k < source.columns; ++k) {
          if (transparent[k] != 0) row[k] = 0;
        }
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
  // Device pixel centres are mapped into the picture: the drawing's origin
  // is the picture's first pixel, `phase` past the corner of device pixel 0.
  pixenv environment;
  pixdraini(&environment, job, 0, raster, 0, 0, box.d, box.e, box.f, box.g, box.rowSize,
            box.columnSize, 0, 0, 100);
  environment.rowOrigin = box.rowPhase - box.rowSize / 2;
  environment.columnOrigin = box.columnPhase - box.columnSize / 2;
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
           double t, const RipOrigin* origin) {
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
  return RipChannel(job, source, rows, out, a, b, c, d, e, f, scale, l, m, o, t,
                    origin ? *origin : RipOrigin{a, d});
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
    mColumns = columns;
    return mReader->status() == 0 && mReader->pixrealin(row, columns) == 1;
  }
  bool Failed() const override { return mReader && mReader->status() != 0; }
  // Line work and high-resolution contone have transparent pixels; a final
  // page composes its line work over its contone and has none.
  bool MayBeTransparent() const override { return true; }
  const uint8_t* Transparency() const override {
    if (!mReader || !mReader->single()) return nullptr;
    const int format = mReader->format();
    if (format != 2 && format != 5 && format != 7) return nullptr;
    const gengrafor* graphic = mReader->single()->_graphic();
    return graphic && graphic->columns() >= mColumns ? graphic->mask() : nullptr;
  }

 private:
  jobstr* mJob;
  xfotyp& mRecord;
  int mChannel;
  QorSys::fil mFile;
  std::unique_ptr<xforeatyp> mReader;
  int mColumns = 0;
};

}  // namespace

int xforip(jobstr* job, int index, int mode, QorSys::fil* out, pixenv* environment, int separation,
           int a, int b, int c, int d, int e, int f, int scale, double l, double m, double o,
           double t, const RipOrigin* origin) {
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
  return RipChannel(job, source, rows, out, a, b, c, d, e, f, scale, l, m, o, t,
                    origin ? *origin : RipOrigin{a, d}, true);
}

namespace {

// The samples of one channel of a mapped picture's file, as the map holds
// them: the file's decoded values (ink amounts for ink channels, light for
// grey and RGB colour channels), complemented for the channels from the
// file's colour-channel count on, which files store as 255 minus the ink
// (alpha channels and spot channels; the inks of a TIFF of several inks are
// colour channels, ink amounts as CMYK's).
// Each row comes as 255 minus that sample, the value the pixel conversion
// takes: a channel the map does not invert then rips its sample as ink.
class MapChannelRows final : public RipRows {
 public:
  MapChannelRows(jobstr* job, QorSys::fil* file, int channel, bool complemented)
      : mJob(job), mFile(file), mChannel(channel), mComplemented(complemented) {}
  ~MapChannelRows() override { pixreaend(mReader); }
  bool Open() override {
    int numerator = 1, denominator = 1, rows = 0, columns = 0;
    mReader = pixreabeg(mJob, mFile, &numerator, &denominator, &rows, &columns,
                        TivaneCore::kPixelModeAllChannels, 0);
    if (!mReader || mChannel < 0 || mChannel >= mReader->channelCount || columns <= 0) {
      return false;
    }
    // The decoded lines go through the row cache, as a channel reader's do:
    // the next separation of the same file takes them from there.
    mReader->pixcachereabeg(mFile, mChannel);
    mPlanes = mReader->channelCount;
    mColumns = columns;
    const uint64_t bytes =
        uint64_t{static_cast<uint32_t>(columns)} * static_cast<uint32_t>(mPlanes);
    if (bytes > uint64_t{INT_MAX}) return false;
    try {
      mLine.resize(static_cast<size_t>(bytes));
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  bool Next(uint8_t* row, int columns) override {
    if (columns > mColumns || pixrea(mLine.data(), static_cast<int>(mLine.size()), mReader) != 1) {
      return false;
    }
    const uint8_t flip = mComplemented ? 0 : 255;  // 255 - v is 255 ^ v
    const uint8_t* from = mLine.data() + mChannel;
    const size_t step = static_cast<size_t>(mPlanes);
    for (int k = 0; k < columns; ++k, from += step) row[k] = *from ^ flip;
    return true;
  }

 private:
  jobstr* mJob;
  QorSys::fil* mFile;
  int mChannel;
  bool mComplemented;
  int mPlanes = 0;
  int mColumns = 0;
  std::vector<uint8_t> mLine;
  TivaneCore::pixreatyp* mReader = nullptr;
};

// Whether the map stores `element`, a channel of a picture file, as the
// complement of the file's values.
bool ComplementedInMap(const jobstr* job, int element) {
  const mapstr* store = mapGetStore(job);
  if (!store || element < 0 || static_cast<size_t>(element) >= store->elements.size()) {
    return false;
  }
  const int entry = store->elements[static_cast<size_t>(element)].getfilnum();
  if (entry < 0 || static_cast<size_t>(entry) >= store->files.size()) return false;
  const Map::File& file = store->files[static_cast<size_t>(entry)];
  return element - file.firstElement >= file.colorChannelCount;
}

}  // namespace

int tffripmap(jobstr* job, int map, QorSys::fil* out, int separation, int a, int b, int c, int d,
              int e, int f, int scale, double l, double m, double o, double t,
              const RipOrigin* origin) {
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
  MapChannelRows rows(job, &file, source.channel, ComplementedInMap(job, element));
  return RipChannel(job, source, rows, out, a, b, c, d, e, f, scale, l, m, o, t,
                    origin ? *origin : RipOrigin{a, d});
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
