// The job ripper: numbered objects are scan-converted line by line with the
// filler; each span of a line takes the value of the topmost object that is
// not a picture, then the pictures above it are drawn over it; oversampled
// lines are averaged into output rows.

#include <kernel/picture/art_rip.h>

#include <kernel/contone/display_queue.h>
#include <kernel/contone/map_access.h>
#include <kernel/contone/map_drawing.h>
#include <kernel/contone/map_picture_files.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/fill_segments.h>
#include <kernel/edit/text_outlines.h>
#include <kernel/geometry/set_operations.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/gradation_bands.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/pixel_readers.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/picture/raster_rip.h>
#include <kernel/separation/separation_list.h>

#include <appcore/filler.h>
#include <genlib/random.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/spatial_query.h>
#include <objectdb/text.h>
#include <objectdb/units.h>

#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <sysio/filref.h>
#include <syslib/numbers.h>
#include <syslib/progress.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

int ripnoise = 0;

namespace {

constexpr int kSlots = 64;
constexpr uint16_t kGradationBase = 0x8000;
constexpr uint16_t kGradationNoInk = 0xFF80;
constexpr int kGradationBandLimit = 400;

int32_t ReadBig(const uint8_t* p) {
  return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
                              (uint32_t{p[2]} << 8) | uint32_t{p[3]});
}

void WriteBig(uint8_t* p, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// 64-bit a * b / c, rounded down, kept in the int range.
int MulDivFloor(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return 0;
  const long double q =
      static_cast<long double>(a) * static_cast<long double>(b) / static_cast<long double>(c);
  return static_cast<int>(std::clamp<long double>(std::floor(q), INT32_MIN, INT32_MAX));
}

// floor(h) kept in [-2147483647, 2147483647], without a call to floor: the
// truncation moved down for a negative h with a fraction.
int32_t FloorToInt(double h) {
  if (h >= 2147483647.0) return 2147483647;
  if (h <= -2147483647.0) return -2147483647;
  const auto t = static_cast<int32_t>(h);
  return static_cast<double>(t) > h ? t - 1 : t;
}

// The stored rows and row length of a row file header.
int64_t StoredRows(const RowFileHeader& h) {
  return (int64_t{h.endRow} - h.firstRow + h.factor - 1) / h.factor;
}
int64_t StoredRowLength(const RowFileHeader& h) {
  return (int64_t{h.endColumn} - h.firstColumn) / h.factor;
}

}  // namespace

bool ReadRowFileHeader(const uint8_t bytes[kRowFileHeaderBytes], RowFileHeader& header) {
  header.tag = ReadBig(bytes);
  header.factor = ReadBig(bytes + 4);
  header.firstRow = ReadBig(bytes + 8);
  header.endRow = ReadBig(bytes + 12);
  header.firstColumn = ReadBig(bytes + 16);
  header.endColumn = ReadBig(bytes + 20);
  return header.tag == 3;
}

void WriteRowFileHeader(uint8_t bytes[kRowFileHeaderBytes], const RowFileHeader& header) {
  WriteBig(bytes, header.tag);
  WriteBig(bytes + 4, header.factor);
  WriteBig(bytes + 8, header.firstRow);
  WriteBig(bytes + 12, header.endRow);
  WriteBig(bytes + 16, header.firstColumn);
  WriteBig(bytes + 20, header.endColumn);
}

int CheckRowFileHeader(const RowFileHeader& header, long fileBytes) {
  if (header.tag != 3 || header.factor < 1) return 2;
  if (header.endRow < header.firstRow || header.endColumn < header.firstColumn) return 2;
  const int64_t rows = StoredRows(header);
  const int64_t length = StoredRowLength(header);
  const int64_t available = int64_t{fileBytes} - kRowFileHeaderBytes;
  if (available < 0) return 2;
  if (length > 0 && rows > available / length) return 2;
  return 0;
}

bool artavg(const uint8_t* rows, uint8_t* output, int width, int n) {
  if (n < 1 || width < 0 || !rows || !output) return false;
  const int64_t factor = QorSys::muldiv(65536, 1, n * n);
  const int outputs = width / n;
  for (int o = 0; o < outputs; ++o) {
    int64_t sum = 0;
    int zeros = 0;
    for (int r = 0; r < n; ++r) {
      const uint8_t* p = rows + static_cast<std::ptrdiff_t>(r) * width + o * n;
      for (int c = 0; c < n; ++c) {
        sum += p[c];
        if (p[c] == 0) ++zeros;
      }
    }
    if (zeros > 0 && zeros < n * n) sum += int64_t{254} * zeros;
    output[o] = static_cast<uint8_t>(std::min<int64_t>((factor * sum + 32768) >> 16, 255));
  }
  return true;
}

namespace {

// Reads and checks the header of the entry's row file: through its open
// handle, else from the named file. 0, the file's error, or 2.
int ReadEntryHeader(const rippictyp& entry, RowFileHeader& header) {
  QorSys::fil named;
  QorSys::fil* file = entry.open.get();
  if (file == nullptr) {
    if (const int error = QorSys::filope(&named, nullptr, entry.file); error != 0) return error;
    file = &named;
  }
  uint8_t bytes[kRowFileHeaderBytes];
  if (QorSys::filpos(file, 0) != 0 || QorSys::filrea(file, bytes, kRowFileHeaderBytes) != 0 ||
      !ReadRowFileHeader(bytes, header) ||
      CheckRowFileHeader(header, QorSys::filgeteof(file)) != 0) {
    return 2;
  }
  return 0;
}

}  // namespace

int artrea(rippictyp& entry, int row, int column, int count, uint8_t* buffer) {
  // Rows and columns are reckoned in 64 bits: a header's first row or column
  // and the offsets may lie anywhere in the 32-bit range.
  const int64_t local = int64_t{row} - entry.rowOffset;
  if (local < entry.firstRow || local >= entry.endRow || count <= 0) return 0;
  if (!entry.row) {
    // A named row file is opened once and stays open while rows are read.
    if (!entry.open) {
      auto file = std::make_unique<QorSys::fil>();
      if (const int error = QorSys::filope(file.get(), nullptr, entry.file); error != 0) {
        return error;
      }
      entry.open = std::move(file);
    }
    RowFileHeader header;
    if (const int error = ReadEntryHeader(entry, header); error != 0) return error;
    entry.factor = header.factor;
    entry.firstRow = header.firstRow;
    entry.endRow = header.endRow;
    entry.firstColumn = header.firstColumn;
    entry.endColumn = header.endColumn;
    entry.rowLength = static_cast<int>(StoredRowLength(header));
    entry.row.reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(entry.rowLength) + 1]);
    if (!entry.row) return 1;
    entry.rowInBuffer = -1;
    if (local < entry.firstRow || local >= entry.endRow) return 0;
  }
  const int m = std::max(entry.factor, 1);
  const int64_t stored = (local - entry.firstRow) / m;
  if (stored != entry.rowInBuffer) {
    const long at = kRowFileHeaderBytes + static_cast<long>(stored) * entry.rowLength;
    if (QorSys::filpos(entry.open.get(), at) != 0 ||
        QorSys::filrea(entry.open.get(), entry.row.get(), entry.rowLength) != 0) {
      return 2;
    }
    // The header check keeps every stored row of bytes inside the file, so
    // its number fits; rows of no bytes are never read from.
    entry.rowInBuffer = static_cast<int>(stored);
  }
  const int64_t first = std::max<int64_t>(int64_t{column} - entry.columnOffset, entry.firstColumn);
  const int64_t end =
      std::min<int64_t>(int64_t{column} + count - entry.columnOffset, entry.endColumn);
  for (int64_t c = first; c < end; ++c) {
    const int64_t at = (c - entry.firstColumn) / m;
    if (at >= entry.rowLength) break;
    const uint8_t value = entry.row[static_cast<std::size_t>(at)];
    if (value) buffer[static_cast<std::size_t>(c + entry.columnOffset - column)] = value;
  }
  return 0;
}

void ripdeletefiles(std::vector<rippictyp>& table) {
  for (rippictyp& entry : table) {
    // A scratch row file vanishes with its handle.
    if (entry.open) {
      entry.open->Close();
      entry.open.reset();
    }
    entry.row.reset();
    if (entry.kind == rippictyp::kRowFile && !entry.file.isEmpty()) {
      QorSys::fildel(entry.file);
    }
    entry.file = QorSys::filref();
  }
}

namespace {

// The placement matrix of a placed or mapped paint from its three points.
void PaintMatrix(const paityp& r, double m[4]) {
  m[0] = (r.mat[2] - r.mat[0]) / 10000.0;
  m[1] = (r.mat[5] - r.mat[1]) / 10000.0;
  m[2] = (r.mat[4] - r.mat[0]) / 10000.0;
  m[3] = (r.mat[3] - r.mat[1]) / 10000.0;
}

bool SameShape(const paityp& a, const paityp& b) {
  return a.fla == b.fla && a.ref == b.ref && a.mat[2] - a.mat[0] == b.mat[2] - b.mat[0] &&
         a.mat[3] - a.mat[1] == b.mat[3] - b.mat[1] && a.mat[4] - a.mat[0] == b.mat[4] - b.mat[0] &&
         a.mat[5] - a.mat[1] == b.mat[5] - b.mat[1];
}

// Whether the paint's rip depends on where the picture lies on the device
// grid: raster pictures take the pixel under each device pixel's centre.
bool RipsAtItsPlace(const paityp& r) {
  return r.fla == kPaintMapped || picistif(r.ref) || picisxfo(r.ref);
}

// Where job position `at` lies inside its device pixel of the window (job
// units `low` to `high` over `pixels` pixels), in units of 1 / (high - low)
// of a pixel.
int64_t PixelPhase(int at, int low, int high, int64_t pixels) {
  __extension__ typedef __int128 Int128;
  const Int128 span = Int128{high} - low;
  if (span <= 0) return 0;
  Int128 rest = ((Int128{at} - low) * pixels) % span;
  if (rest < 0) rest += span;
  return static_cast<int64_t>(rest);
}

// "a temporary row file in FOLDER: REASON" for a row file the file layer
// failed on with `code`.
std::string RowFileFailure(int code) {
  return "a temporary row file in " + QorSys::TemporaryFolder() + ": " +
         QorSys::GetFileErrorReason(code != 0 ? code : QorSys::kFilErrIO);
}

// "PATH: REASON" when the file behind the picture of paint `r` does not
// open, the reason a picture rip that found no reader may have had; empty
// when it opens (the picture itself is not one the rip reads).
std::string PictureFileFailure(jobstr* job, const paityp& r, int separation) {
  const QorSys::filref* ref =
      r.fla == kPaintMapped
          ? mapref(job, r.ref, separation, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
          : picfilref(job, r.ref);
  if (!ref) return {};
  QorSys::fil file;
  const int code = QorSys::filope(&file, nullptr, *ref);
  if (code == 0) return {};
  return ref->getFullPathAsUtf8() + ": " + QorSys::GetFileErrorReason(code);
}

// "PATH: CANNOT HANDLE PDF FILE; ..." for a placed PDF page, which the
// ripper does not draw (it draws raster, EPS and job files).
std::string PlacedPdfRefusal(jobstr* job, const paityp& r) {
  const QorSys::filref* ref = picfilref(job, r.ref);
  const std::string file = ref ? ref->getFullPathAsUtf8() : picnam(job, r.ref);
  return (file.empty() ? std::string("a placed PDF file") : file) +
         ": CANNOT HANDLE PDF FILE; the rip does not draw placed PDF pages";
}

// "PATH: an EPS file: the rip does not draw placed EPS files" for a placed
// EPS file, whose picture rip has nothing to draw from (its result 3).
std::string PlacedEpsRefusal(jobstr* job, const paityp& r) {
  const QorSys::filref* ref = picfilref(job, r.ref);
  const std::string file = ref ? ref->getFullPathAsUtf8() : picnam(job, r.ref);
  return (file.empty() ? std::string("a placed EPS file") : file) +
         ": an EPS file: the rip does not draw placed EPS files";
}

// "PATH: an RGB or palette picture: the rip reads only grey and CMYK
// pictures" for a placed raster picture of a colour kind `tffrip` does not
// read (its result 5): the colour conversion that would give it process
// inks belongs to the colour converter, not to the ripper.
std::string UnrippablePictureRefusal(jobstr* job, const paityp& r) {
  const QorSys::filref* ref = picfilref(job, r.ref);
  const std::string file = ref ? ref->getFullPathAsUtf8() : picnam(job, r.ref);
  int kind = -1;
  tffcol(job, r.ref - kRasterPictureBase, &kind);
  // The readers deliver palette pictures as RGB: the record keeps one kind
  // for both.
  const std::string what = kind == 2   ? "an RGB or palette picture"
                           : kind == 6 ? "a picture of several inks"
                                       : "a picture of colour kind " + std::to_string(kind);
  return (file.empty() ? std::string("a placed picture") : file) + ": " + what +
         ": the rip reads only grey and CMYK pictures";
}

// "the placed job PATH: REASON" for the placed job file of paint `r`, whose
// rip failed for `reason`.
std::string PlacedJobFailure(jobstr* job, const paityp& r, const std::string& reason) {
  const QorSys::filref* ref = picfilref(job, r.ref);
  const std::string file = ref ? ref->getFullPathAsUtf8() : picnam(job, r.ref);
  return "the placed job " + (file.empty() ? std::string("file") : file) + ": " + reason;
}

}  // namespace

int rippictures(jobstr* job, std::vector<rippictyp>& table, int separation, int vlo, int vhi,
                int rows, int hlo, int hhi, int columns, int oversampling, int scale, bool share,
                bool memory, std::string* failure) {
  if (!job) return 1;
  PaintScan scan(job);
  std::vector<const paityp*> owners(table.size(), nullptr);
  for (int number = scan.next(); number >= 0; number = scan.next()) {
    const paityp* r = paipoi(job, static_cast<uint16_t>(number));
    if (!r || (r->fla != kPaintPlaced && r->fla != kPaintMapped)) continue;
    const std::size_t index = r->use;
    if (index >= table.size()) continue;
    rippictyp& entry = table[index];
    entry.paint = number;
    entry.originV = r->mat[0];
    entry.originH = r->mat[1];
    owners[index] = r;
    double m[4];
    PaintMatrix(*r, m);
    // The window, factors and placement every picture rip gets.
    const auto makeRip = [&](int v, int h) {
      PictureRipArguments rip;
      rip.separation = separation;
      rip.vlo = vlo;
      rip.vhi = vhi;
      rip.rows = rows;
      rip.hlo = hlo;
      rip.hhi = hhi;
      rip.columns = columns;
      rip.factor = scale;
      rip.oversampling = oversampling;
      rip.v = v;
      rip.h = h;
      rip.a = m[0];
      rip.b = m[1];
      rip.c = m[2];
      rip.d = m[3];
      return rip;
    };
    const bool internal = r->fla == kPaintMapped && mapisint(job, r->ref);
    if (memory || internal) {
      entry.kind = rippictyp::kPixels;
      entry.environment = std::make_unique<pixenv>();
      if (r->fla == kPaintPlaced) {
        PictureRipArguments rip = makeRip(r->mat[0], r->mat[1]);
        rip.environment = entry.environment.get();
        picripmem(job, r->ref, rip);
      } else {
        const int resolution = vhi > vlo ? MulDivFloor(rows, QorDB::getppi(), vhi - vlo) : 0;
        maptifini(job, r->ref, entry.environment.get(), separation, 0, 0, resolution, r->mat[0],
                  r->mat[1], MapPlacement{});
      }
      continue;
    }
    // Raster pictures are ripped where they lie, so that each device pixel
    // gets the picture pixel under its centre; they share a row file only
    // with placements at the same place inside a device pixel.
    const bool placed = RipsAtItsPlace(*r);
    const auto samePlace = [&](const paityp& other) {
      const int64_t down = int64_t{rows} * std::max(oversampling, 1);
      const int64_t across = int64_t{columns} * std::max(oversampling, 1);
      return !placed ||
             (PixelPhase(other.mat[0], vlo, vhi, down) == PixelPhase(r->mat[0], vlo, vhi, down) &&
              PixelPhase(other.mat[1], hlo, hhi, across) ==
                  PixelPhase(r->mat[1], hlo, hhi, across));
    };
    if (share) {
      bool shared = false;
      for (std::size_t k = 0; k < table.size() && !shared; ++k) {
        if (k == index || !owners[k] || table[k].kind != rippictyp::kRowFile) continue;
        if (!table[k].open || !SameShape(*owners[k], *r) || !samePlace(*owners[k])) {
          continue;
        }
        entry.kind = rippictyp::kShared;
        entry.shares = static_cast<int>(k);
        shared = true;
      }
      if (shared) continue;
    }
    // The row file is read back through the handle that wrote it: a scratch
    // file without a name, which a killed rip cannot leave behind.
    auto out = std::make_unique<QorSys::fil>();
    if (const int code = QorSys::filscratch(out.get(), nullptr, 0); code != 0) {
      if (failure) *failure = RowFileFailure(code);
      return 2;
    }
    entry.kind = rippictyp::kRowFile;
    int result = 0;
    // Why a placed job file's own rip failed.
    std::string inside;
    if (r->fla == kPaintPlaced) {
      const bool anywhere = share && !placed;
      PictureRipArguments rip = makeRip(anywhere ? vlo : r->mat[0], anywhere ? hlo : r->mat[1]);
      rip.out = out.get();
      if (failure && picisart(r->ref)) rip.failure = &inside;
      result = picrip(job, r->ref, rip);
    } else {
      const RipOrigin origin{r->mat[0], r->mat[1]};
      result = tffripmap(job, r->ref, out.get(), separation, vlo, vhi, rows, hlo, hhi, columns,
                         oversampling, m[0], m[1], m[2], m[3], &origin);
    }
    // A return point the picture's rip left on the handle goes with its scope.
    QorSys::SetFileErrorPoint(out.get(), nullptr);
    const int flushed = QorSys::filflu(out.get());
    const int written = out->GetErrorCode() != 0 ? out->GetErrorCode() : flushed;
    if (written != 0 && (result == 0 || result == 2)) {
      result = 2;
      if (failure) *failure = RowFileFailure(written);
    } else if (result != 0 && failure && r->fla == kPaintPlaced && picispdf(r->ref)) {
      *failure = PlacedPdfRefusal(job, *r);
    } else if (result == 3 && failure && r->fla == kPaintPlaced && piciseps(r->ref)) {
      *failure = PlacedEpsRefusal(job, *r);
    } else if (result == 5 && failure && r->fla == kPaintPlaced && picistif(r->ref)) {
      *failure = UnrippablePictureRefusal(job, *r);
    } else if (result != 0 && !inside.empty()) {
      *failure = PlacedJobFailure(job, *r, inside);
    } else if (result == -1 && failure) {
      *failure = PictureFileFailure(job, *r, separation);
      if (failure->empty()) *failure = pixreaLastRefusal();
    }
    entry.open = std::move(out);
    if (result != 0) return result;
  }
  return 0;
}

// ---- The line engine ---------------------------------------------------------------

namespace {

// What a rip paints with: the value rules, its band and sizes.
struct RipSetup {
  jobstr* job = nullptr;
  int separation = 0;
  int background = 0;
  bool classForm = false;
  bool values16 = false;
  int noise = 0;  // amplitude, in 1/128 of a level
  // The oversampled pixel grid: vlo..vhi over rows, hlo..hhi over columns,
  // g times finer; the band's first row and column (output pixels).
  int vlo = 0, vhi = 1, rows = 1, hlo = 0, hhi = 1, columns = 1, g = 1;
  int firstRow = 0, firstColumn = 0;
  int outRows = 0, outColumns = 0;  // R, C
  QorDB::SpatialTree* tree = nullptr;
  QorSys::tn_rectangle<int> band{};  // top, left, bottom, right in job units
  std::vector<rippictyp>* pictures = nullptr;
};

// One span of a line: the first pixel, the value and the pictures over it
// (topmost first).
struct Span {
  int start = 0;
  uint16_t value = 0;
  int pictureCount = 0;
  std::size_t firstPicture = 0;  // in the line's picture list
  // A vignette's span: its entry in the band set (-1 for none) and paint;
  // the value then follows the vignette's band at each pixel.
  int vignette = -1;
  uint16_t paint = 0;
};

// The bands of the vignettes on the current lines, held apart from the
// filler: each band's edges are those the fill would take of its band object
// (the object is made, its edges taken and it goes), loaded on the first line
// at or below the band's top, as the fill would load them. A vignette's band
// at a pixel is what the fill's band runs would leave there: its band
// crossings of the line in the filler's order (position, then band), each
// entering or leaving its band as degchrset does, all those whose pixel lies
// at or left of it applied. So only a vignette's own outline enters the fill.
class VignetteBands {
 public:
  // A band edge as the filler keeps it: h at line `top`, change per line.
  struct Edge {
    double h, slope;
    int32_t top, bottom;
    int16_t band;
    int32_t cross = 0;  // the crossing of the last line computed
  };
  // From `pixel` on, the vignette's band is `band`.
  struct Step {
    int pixel;
    int16_t band;
  };

  VignetteBands(jobstr* job, const GradationBandQueue& queue, const degchrtyp& set,
                const QorSys::tn_rectangle<int>& clip)
      : mJob(job),
        mPending(queue.Vignettes()),
        mClip(clip),
        mActiveOf(set.entries.size(), -1),
        mSet(&set) {}

  // Takes the fill to scan line `line` (lines only go down).
  void Reach(int line) {
    while (mNext < mPending.size() && mPending[mNext].top <= line) Open(mPending[mNext++].paint);
    for (std::size_t k = 0; k < mActive.size();) {
      Vignette& v = *mActive[k];
      while (!v.waiting.empty() && v.waiting.back().first <= line) {
        Load(v, v.waiting.back().second);
        v.waiting.pop_back();
      }
      if (v.waiting.empty() && v.bottom <= line) {
        // Every edge passed: the vignette's bands are 0 from here on.
        mActiveOf[static_cast<std::size_t>(v.entry)] = -1;
        mActive[k] = std::move(mActive.back());
        mActive.pop_back();
        if (k < mActive.size())
          mActiveOf[static_cast<std::size_t>(mActive[k]->entry)] = static_cast<int>(k);
        continue;
      }
      ++k;
    }
  }

  // The steps of entry `entry`'s band along scan line `line`, pixels by
  // `pixelOf`; empty when none of its bands is on the line.
  template <class PixelOf>
  const std::vector<Step>& Steps(int entry, int line, PixelOf pixelOf) {
    const int at = entry >= 0 && static_cast<std::size_t>(entry) < mActiveOf.size()
                       ? mActiveOf[static_cast<std::size_t>(entry)]
                       : -1;
    if (at < 0) return mNone;
    Vignette& v = *mActive[static_cast<std::size_t>(at)];
    if (v.line == line) return v.steps;
    v.line = line;
    v.steps.clear();
    std::erase_if(v.edges, [line](const Edge& e) { return e.bottom <= line; });
    for (Edge& e : v.edges) {
      const double h = e.h + e.slope * (static_cast<double>(line) - e.top);
      e.cross = FloorToInt(h);
    }
    // The edges stay in the last line's order (position, then band): from
    // one line to the next few swap, so an insertion sort is about linear.
    // Edges below their top are sorted too; skipping them keeps the order.
    const auto before = [](const Edge& a, const Edge& b) {
      return a.cross != b.cross ? a.cross < b.cross : a.band < b.band;
    };
    for (std::size_t i = 1; i < v.edges.size(); ++i) {
      if (!before(v.edges[i], v.edges[i - 1])) continue;
      const Edge moving = v.edges[i];
      std::size_t j = i;
      do {
        v.edges[j] = v.edges[j - 1];
        --j;
      } while (j > 0 && before(moving, v.edges[j - 1]));
      v.edges[j] = moving;
    }
    int16_t current = 0;
    for (const Edge& c : v.edges) {
      if (c.top > line) continue;
      current = static_cast<int16_t>(c.band == current ? c.band - 1 : c.band);
      const int pixel = pixelOf(c.cross);
      if (!v.steps.empty() && v.steps.back().pixel == pixel) {
        v.steps.back().band = current;
      } else {
        v.steps.push_back({pixel, current});
      }
    }
    return v.steps;
  }

 private:
  struct Vignette {
    uint16_t paint = 0;
    int entry = -1;
    int bands = 0;
    std::vector<std::pair<int, int16_t>> waiting;  // (top, band), the highest last
    std::vector<Edge> edges;
    int32_t bottom = INT32_MIN;  // below every edge loaded
    int line = INT32_MIN;        // the line `steps` are of
    std::vector<Step> steps;
  };

  void Open(uint16_t paint) {
    const paityp* r = paipoi(mJob, paint);
    if (!r || static_cast<std::size_t>(r->use) >= mActiveOf.size()) return;
    const degchrtyp::Entry& entry = mSet->entries[r->use];
    if (!entry.vignette || mActiveOf[r->use] >= 0) return;
    auto v = std::make_unique<Vignette>();
    v->paint = paint;
    v->entry = r->use;
    v->bands = entry.bands;
    for (int i = 1; i <= v->bands; ++i) {
      v->waiting.emplace_back(VignetteBandTopLine(*r, v->bands, i), static_cast<int16_t>(i));
    }
    std::sort(v->waiting.begin(), v->waiting.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    mActiveOf[r->use] = static_cast<int>(mActive.size());
    mActive.push_back(std::move(v));
  }

  // The edges of band `band` as the fill takes them of its band object.
  void Load(Vignette& v, int16_t band) {
    const paityp* r = paipoi(mJob, v.paint);
    if (!r) return;
    QorDB::Object* object = VignetteBandObject(*r, v.paint, v.bands, band);
    if (!object) return;
    // The fill passes over an object whose box starts below the rectangle.
    if (object->getBoundingBox().top <= mClip.bottom &&
        FillGradationEdges(mClip.top, mClip.left, mClip.bottom, mClip.right, object, mSegments)) {
      for (const filsegtyp& segment : mSegments) {
        if (segment.v1 == segment.v2) continue;
        const bool down = segment.v1 < segment.v2;
        const double v1 = down ? segment.v1 : segment.v2;
        const double h1 = down ? segment.h1 : segment.h2;
        const double v2 = down ? segment.v2 : segment.v1;
        const double h2 = down ? segment.h2 : segment.h1;
        Edge e;
        e.top = static_cast<int32_t>(v1);
        e.bottom = static_cast<int32_t>(v2);
        e.slope = (h2 - h1) / (v2 - v1);
        e.h = h1;
        e.band = band;
        v.edges.push_back(e);
        v.bottom = std::max(v.bottom, e.bottom);
      }
    }
    QorDB::objrem(object);
  }

  jobstr* mJob;
  const std::vector<GradationBandQueue::Pending>& mPending;
  std::size_t mNext = 0;
  QorSys::tn_rectangle<int> mClip;
  std::vector<int> mActiveOf;  // per entry, its place in mActive or -1
  const degchrtyp* mSet;
  std::vector<std::unique_ptr<Vignette>> mActive;
  std::vector<filsegtyp> mSegments;
  const std::vector<Step> mNone;
};

class LineRipper {
 public:
  explicit LineRipper(const RipSetup& setup) : mSetup(setup) {
    mStack.Reset();
    // PixelOf's quotient fits 64 bits when (h - hlo)·2·C·g (|h - hlo| <
    // 2^33) and width·(1 + 2·firstColumn·g) both stay below 2^62.
    const int64_t width = int64_t{setup.hhi} - setup.hlo;
    const int64_t scale = 2 * int64_t{setup.columns} * setup.g;
    const int64_t offset = 1 + 2 * int64_t{setup.firstColumn} * setup.g;
    constexpr int64_t kFit = int64_t{1} << 28;
    if (width > 0 && width < kFit && scale > -kFit && scale < kFit && offset > -kFit &&
        offset < kFit) {
      mPixelFast = true;
      mPixelScale = scale;
      mPixelOffset = width * offset;
      mPixelDivisor = 2 * width;
    }
  }
  ~LineRipper() {
    Filler::StopFiller(mFiller);
    mSource.reset();
    mPathQuery.queend();
  }
  LineRipper(const LineRipper&) = delete;
  LineRipper& operator=(const LineRipper&) = delete;

  // The gradation bands and the queues; false when memory runs out. The
  // filler reads the paths and the gradations' bands as the lines reach them
  // and drops the edges the lines have passed; a band object goes once its
  // edges are loaded. The vignettes' bands stay out of the filler: their
  // edges are held beside it (VignetteBands) and only their outlines are
  // filled. So only what lies on the current lines is held.
  bool Start() {
    const RipSetup& s = mSetup;
    try {
      mBands =
          std::make_unique<GradationBandQueue>(s.job, s.separation, kGradationBandLimit, false);
      mVignettes = std::make_unique<VignetteBands>(s.job, *mBands, *mBands->Set(), s.band);
      mPathQuery.quebeg(s.tree, QorDB::kQueryTopDown, 0, 0, &s.band, QorDB::QueryOrder::kTopDown);
      mSource = std::make_unique<FillSegmentSource>(s.job, s.separation, s.band.top, s.band.left,
                                                    s.band.bottom, s.band.right, mBands.get(),
                                                    &mPathQuery);
    } catch (const std::bad_alloc&) {
      return false;
    }
    // The fill globals as every rip leaves them: no queues, no rectangle.
    fildegqp = filpatqp = filtexqp = nullptr;
    filtop = fillef = -10000001;
    filbot = filrig = 10000001;
    // A band's edges carry its paint's entry plus 1 as their tag (-1 for a
    // paint without one), a path's 0: the runs tell bands from paths without
    // looking at the objects.
    FillSegmentSource* source = mSource.get();
    GradationBandQueue* bands = mBands.get();
    mFiller = Filler::StartFillerByLines(
        [source, bands, last = static_cast<const void*>(nullptr), tag = 0](
            envstr&, filsegtyp& segment, int32_t limit) mutable {
          int kind = 0;
          if (!source->Next(segment, kind, limit)) return false;
          if (kind != kFillQueueGradation) {
            segment.tag = 0;
          } else {
            if (segment.object != last) {
              last = segment.object;
              const int entry = bands->EntryOf(static_cast<const QorDB::Object*>(segment.object));
              tag = entry >= 0 ? entry + 1 : -1;
            }
            segment.tag = tag;
          }
          return true;
        });
    return mFiller != nullptr;
  }

  // The scan line of oversampled row `line` of the band.
  int ScanLine(int line) const {
    const RipSetup& s = mSetup;
    return s.vlo + MulDivFloor(2 * (int64_t{line} + int64_t{s.firstRow} * s.g) + 1, s.vhi - s.vlo,
                               2 * int64_t{s.rows} * s.g);
  }

  // Paints oversampled row `line` into `out` (C·g bytes); the noise row is
  // the current output row's. 0, or a picture row file's error.
  int PaintLine(int line, uint8_t* out, const std::vector<int16_t>& noise) {
    const RipSetup& s = mSetup;
    const int width = s.outColumns * s.g;
    const int scanLine = ScanLine(line);
    const bool changed = Filler::NextLine(mFiller, scanLine);
    mVignettes->Reach(scanLine);
    if (changed || mSpanCount == 0) ComputeSpans();
    // Starts of the runs in pixels.
    const std::vector<envstr::Live>& runs = Filler::Crossings(mFiller);
    for (std::size_t i = 0; i < runs.size() && i < mSpanCount; ++i) {
      mSpans[i].start = PixelOf(runs[i].h);
    }
    std::memset(out, s.background, static_cast<std::size_t>(width));
    // Left of the first run nothing covers.
    for (std::size_t k = 0; k < mSpanCount; ++k) {
      const int from = std::clamp(mSpans[k].start, 0, width);
      const int to = k + 1 < mSpanCount ? std::clamp(mSpans[k + 1].start, 0, width) : width;
      if (to <= from) continue;
      if (mSpans[k].vignette >= 0) {
        PaintVignette(mSpans[k], scanLine, out, from, to, noise);
      } else {
        PaintValue(mSpans[k].value, out, from, to, noise);
      }
      for (int p = mSpans[k].pictureCount - 1; p >= 0; --p) {
        const int picture = mSpanPictures[mSpans[k].firstPicture + static_cast<std::size_t>(p)];
        if (const int error = DrawPicture(picture, line, out, from, to)) return error;
      }
    }
    return 0;
  }

 private:
  // Paints pixels [from, to) of a vignette's span: each takes the value of
  // the vignette's band there.
  void PaintVignette(const Span& span, int scanLine, uint8_t* out, int from, int to,
                     const std::vector<int16_t>& noise) {
    const std::vector<VignetteBands::Step>& steps =
        mVignettes->Steps(span.vignette, scanLine, [this](int h) { return PixelOf(h); });
    auto next = std::upper_bound(steps.begin(), steps.end(), from,
                                 [](int x, const VignetteBands::Step& st) { return x < st.pixel; });
    int16_t band = next == steps.begin() ? 0 : std::prev(next)->band;
    degchrtyp::Entry& entry = mBands->Set()->entries[static_cast<std::size_t>(span.vignette)];
    for (int x = from; x < to;) {
      const int end = next == steps.end() ? to : std::min(to, next->pixel);
      if (end > x) {
        entry.current = band;
        PaintValue(ValueOf(span.paint), out, x, end, noise);
        x = end;
      }
      if (next != steps.end() && next->pixel <= x) {
        band = next->band;
        ++next;
      }
    }
  }

  // The pixel whose centre is the first at or right of h: ceil((h - hlo)
  // · C·g / (hhi - hlo) - 1/2 - firstColumn·g), kept in [-1, 2147483000].
  int PixelOf(int h) const {
    const RipSetup& s = mSetup;
    if (mPixelFast) {
      // The same quotient in 64 bits: every term was checked to fit.
      const int64_t numerator = (int64_t{h} - s.hlo) * mPixelScale - mPixelOffset;
      int64_t q = numerator / mPixelDivisor;
      if (numerator % mPixelDivisor != 0 && numerator > 0) ++q;
      return static_cast<int>(std::clamp<int64_t>(q, -1, 2147483000));
    }
    __extension__ typedef __int128 Int128;
    const Int128 width = int64_t{s.hhi} - s.hlo;
    if (width > 0) {
      // Exactly, in integers: the quotient has its denominator 2·width.
      const Int128 numerator =
          2 * (Int128{h} - s.hlo) * s.columns * s.g - width * (1 + 2 * Int128{s.firstColumn} * s.g);
      const Int128 d = 2 * width;
      Int128 q = numerator / d;
      if (numerator % d != 0 && numerator > 0) ++q;
      const int fast = static_cast<int>(std::clamp<Int128>(q, -1, 2147483000));
      return fast;
    }
    const long double x = (static_cast<long double>(h) - s.hlo) * s.columns * s.g /
                              (static_cast<long double>(s.hhi) - s.hlo) -
                          0.5L - static_cast<long double>(s.firstColumn) * s.g;
    return static_cast<int>(std::clamp<long double>(std::ceil(x), -1.0L, 2147483000.0L));
  }

  void ComputeSpans() {
    mStack.Reset();
    degchrcle(mBands->Set());
    // Spans are made in place: a line may have many.
    const std::vector<envstr::Live>& runs = Filler::Crossings(mFiller);
    const std::size_t count = runs.size();
    if (mSpans.size() < count) mSpans.resize(count);
    mSpanPictures.clear();
    for (std::size_t i = 0; i < count; ++i) {
      const envstr::Edge& run = runs[i].edge;
      if (run.tag > 0) {
        degchrsetentry(mBands->Set(), run.tag - 1, run.sequence);
      } else if (run.tag == 0) {
        mStack.UpdateObject(run.sequence,
                            const_cast<QorDB::Object*>(static_cast<const QorDB::Object*>(run.object)));
      }
      Evaluate(mSpans[i]);
    }
    mSpanCount = count;
  }

  void Evaluate(Span& span) {
    const RipSetup& s = mSetup;
    span.start = 0;
    span.pictureCount = 0;
    span.firstPicture = mSpanPictures.size();
    span.value = static_cast<uint16_t>(s.background);
    span.vignette = -1;
    for (int i = 0; i < mStack.Count() - 1; ++i) {
      const QorDB::Object* object = mStack.GetObject(i);
      if (!object) continue;
      const uint16_t paint = FillObjectPaint(object);
      const paiflag kind = paifla(s.job, paint);
      if (kind == kPaintPlaced || kind == kPaintMapped) {
        const int picture = paieps(s.job, paint, -1);
        if (picture < 0 || picture == 0xFFFF || !s.pictures ||
            static_cast<std::size_t>(picture) >= s.pictures->size()) {
          continue;
        }
        if (span.pictureCount == kSlots) {
          // A 65th picture: the span gets the background.
          span.value = static_cast<uint16_t>(s.background);
          return;
        }
        mSpanPictures.push_back(picture);
        ++span.pictureCount;
        continue;
      }
      if (kind == kPaintLinear || kind == kPaintCircular) {
        const paityp* r = paipoi(s.job, paint);
        const degchrtyp* set = mBands->Set();
        if (r && static_cast<std::size_t>(r->use) < set->entries.size() &&
            set->entries[r->use].vignette) {
          span.vignette = r->use;
          span.paint = paint;
          return;
        }
      }
      span.value = ValueOf(paint);
      return;
    }
  }

  uint16_t ValueOf(uint16_t paint) const {
    const RipSetup& s = mSetup;
    const int gradation = degchrsep(mBands->Set(), s.job, paint, s.separation);
    if (gradation >= 0) {
      return static_cast<uint16_t>(kGradationNoInk - QorSys::muldiv(gradation, 255, 100));
    }
    if (!s.classForm) {
      return static_cast<uint16_t>(
          std::clamp(255 - QorSys::muldiv(paisep(s.job, paint, s.separation), 255, 100), 1, 254));
    }
    const int v16 = paisep16(s.job, paint, s.separation);
    if (s.values16) {
      return static_cast<uint16_t>(
          std::clamp(kGradationNoInk - QorSys::muldiv(v16, 32640, 25600), 0x8000, 0xFF80));
    }
    return static_cast<uint16_t>(std::clamp(255 - QorSys::muldiv(v16, 255, 25600), 1, 254));
  }

  void PaintValue(uint16_t value, uint8_t* out, int from, int to,
                  const std::vector<int16_t>& noise) const {
    if (value < kGradationBase) {
      std::memset(out + from, value & 0xFF, static_cast<std::size_t>(to - from));
      return;
    }
    const int v = value - kGradationBase;
    const int a = mSetup.noise;
    if (a > 0 && v - a / 2 >= 128 && v + (a - a / 2) - 1 < 32640 && !noise.empty()) {
      for (int x = from; x < to; ++x) {
        out[x] = static_cast<uint8_t>((v + noise[static_cast<std::size_t>(x)]) >> 7);
      }
      return;
    }
    std::memset(out + from, std::clamp(v / 128, 1, 254), static_cast<std::size_t>(to - from));
  }

  int DrawPicture(int index, int line, uint8_t* out, int from, int to) {
    rippictyp& entry = (*mSetup.pictures)[static_cast<std::size_t>(index)];
    if (entry.kind == rippictyp::kPixels) {
      if (!entry.environment) return 0;
      PixSegment segment;
      pixdrarun(entry.environment.get(), line + mSetup.firstRow * mSetup.g,
                from + mSetup.firstColumn * mSetup.g, to - from, out + from, &segment);
      return 0;
    }
    rippictyp& file = entry.kind == rippictyp::kShared && entry.shares >= 0
                          ? (*mSetup.pictures)[static_cast<std::size_t>(entry.shares)]
                          : entry;
    if (&file != &entry) {
      // A shared row file read at this entry's own offsets.
      const int rowOffset = file.rowOffset;
      const int columnOffset = file.columnOffset;
      file.rowOffset = entry.rowOffset;
      file.columnOffset = entry.columnOffset;
      file.rowInBuffer = file.row ? -1 : file.rowInBuffer;
      const int error = artrea(file, line, from, to - from, out + from);
      file.rowOffset = rowOffset;
      file.columnOffset = columnOffset;
      file.rowInBuffer = -1;
      return error;
    }
    return artrea(entry, line, from, to - from, out + from);
  }

  RipSetup mSetup;
  // PixelOf in 64 bits: (h - hlo)·scale - offset over divisor, rounded up.
  bool mPixelFast = false;
  int64_t mPixelScale = 0, mPixelOffset = 0, mPixelDivisor = 1;
  std::unique_ptr<GradationBandQueue> mBands;
  std::unique_ptr<VignetteBands> mVignettes;
  QorDB::queryspa mPathQuery;
  std::unique_ptr<FillSegmentSource> mSource;
  envstr* mFiller = nullptr;
  FillerObjectStack mStack;
  std::vector<Span> mSpans;  // the first mSpanCount are the line's
  std::size_t mSpanCount = 0;
  std::vector<int> mSpanPictures;  // the pictures of the spans, topmost first each
};

// A new noise row: one value per g pixels.
void MakeNoise(std::vector<int16_t>& noise, int amplitude, int g) {
  if (amplitude <= 0) {
    noise.clear();
    return;
  }
  for (std::size_t x = 0; x < noise.size(); x += static_cast<std::size_t>(g)) {
    const auto value = static_cast<int16_t>(QorGen::ranint(amplitude) - amplitude / 2);
    for (std::size_t k = x; k < std::min(noise.size(), x + static_cast<std::size_t>(g)); ++k) {
      noise[k] = value;
    }
  }
}

// Runs the rip of `setup`: R·g lines, averaged per g into rows handed to
// `deliver` (row index, bytes); `deliver` answers 0 to go on, else the
// result. 0, 1 no memory, -1 filler error, -2 cancelled, or a picture
// row file's error.
template <class Deliver>
int RunRip(const RipSetup& setup, Deliver deliver) {
  const int g = setup.g;
  const int64_t width = int64_t{setup.outColumns} * g;
  if (width <= 0 || setup.outRows <= 0) return 0;
  if (width * g > chripclass::kBlockBudget) return 1;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[static_cast<std::size_t>(width * g)]);
  std::unique_ptr<uint8_t[]> row(new (std::nothrow)
                                     uint8_t[static_cast<std::size_t>(setup.outColumns)]);
  std::vector<int16_t> noise;
  if (!block || !row) return 1;
  if (setup.noise > 0) {
    try {
      noise.assign(static_cast<std::size_t>(width), 0);
    } catch (const std::bad_alloc&) {
      return 1;
    }
    QorGen::ranini(QorGen::noiseed);
  }
  LineRipper ripper(setup);
  if (!ripper.Start()) return -1;
  for (int r = 0; r < setup.outRows; ++r) {
    if (QorSys::Progress::isCanceled()) return -2;
    MakeNoise(noise, setup.noise, g);
    for (int k = 0; k < g; ++k) {
      uint8_t* line = block.get() + static_cast<std::ptrdiff_t>(k) * width;
      if (const int error = ripper.PaintLine(r * g + k, line, noise)) return error;
    }
    if (g == 1) {
      std::memcpy(row.get(), block.get(), static_cast<std::size_t>(setup.outColumns));
    } else {
      artavg(block.get(), row.get(), static_cast<int>(width), g);
    }
    if (const int result = deliver(r, row.get())) return result;
  }
  return 0;
}

// Places the row-file entries of a rip in its band (ripart step 4); 2 for a
// row file that is not one, else 0.
int PlaceEntries(std::vector<rippictyp>& table, const RipSetup& s) {
  const int bandRow = s.firstRow * s.g;
  const int bandColumn = s.firstColumn * s.g;
  for (rippictyp& entry : table) {
    if (entry.kind != rippictyp::kRowFile && entry.kind != rippictyp::kShared) continue;
    entry.rowOffset =
        MulDivFloor(int64_t{entry.originV} - s.vlo, int64_t{s.rows} * s.g, s.vhi - s.vlo) - bandRow;
    entry.columnOffset =
        MulDivFloor(int64_t{entry.originH} - s.hlo, int64_t{s.columns} * s.g, s.hhi - s.hlo) -
        bandColumn;
    // A shared entry reads the row file of the entry it shares.
    const bool shared = entry.kind == rippictyp::kShared && entry.shares >= 0 &&
                        static_cast<std::size_t>(entry.shares) < table.size();
    RowFileHeader header;
    if (ReadEntryHeader(shared ? table[static_cast<std::size_t>(entry.shares)] : entry, header) !=
        0) {
      return 2;
    }
    const int m = header.factor;
    entry.factor = m;
    entry.rowOffset -= ((entry.rowOffset % m) + m) % m;
    entry.columnOffset -= ((entry.columnOffset % m) + m) % m;
    entry.firstRow = header.firstRow;
    entry.endRow = header.endRow;
    entry.firstColumn = header.firstColumn;
    entry.endColumn = header.endColumn;
    entry.rowLength = static_cast<int>(StoredRowLength(header));
    entry.rowInBuffer = header.firstRow - 1;
  }
  return 0;
}

// The used pictures' table, ripped; the files go on every exit.
struct PictureTable {
  std::vector<rippictyp> entries;
  ~PictureTable() { ripdeletefiles(entries); }
};

}  // namespace

int ripart(jobstr* job, bool pictureInMemory, QorSys::fil* out, pixenv* /*environment*/,
           int separation, int vlo, int vhi, int rows, int hlo, int hhi, int columns,
           int oversampling, int top, int bottom, int left, int right, std::string* failure) {
  if (!job || !out || vhi <= vlo || hhi <= hlo || rows <= 0 || columns <= 0) return 1;
  const int g = std::max(oversampling, 1);
  filseqcalc(job, top, bottom, left, right, 0x8920000, 0, 0x8820000, 0);
  PictureTable pictures;
  pictures.entries.resize(static_cast<std::size_t>(std::max(GetUsedPictureCount(job), 0)));
  if (const int result = rippictures(job, pictures.entries, separation, vlo, vhi, rows, hlo, hhi,
                                     columns, g, 1, true, pictureInMemory, failure)) {
    return result;
  }
  RipSetup setup;
  setup.job = job;
  setup.separation = separation;
  setup.background = 0;
  setup.vlo = vlo;
  setup.vhi = vhi;
  setup.rows = rows;
  setup.hlo = hlo;
  setup.hhi = hhi;
  setup.columns = columns;
  setup.g = g;
  setup.outRows = MulDivFloor(int64_t{bottom} - top, rows, vhi - vlo) + 1;
  setup.outColumns = MulDivFloor(int64_t{right} - left, columns, hhi - hlo) + 1;
  setup.firstRow = MulDivFloor(int64_t{top} - vlo, rows, vhi - vlo);
  setup.firstColumn = MulDivFloor(int64_t{left} - hlo, columns, hhi - hlo);
  setup.tree = jobGetSpahan(job);
  setup.band = QorSys::tn_rectangle<int>{top, left, bottom, right};
  setup.pictures = &pictures.entries;
  setup.noise = QorSys::muldiv(std::clamp(ripnoise, 0, 100), 1020, 100);
  if (setup.outRows <= 0 || setup.outColumns <= 0) return 1;
  if (const int result = PlaceEntries(pictures.entries, setup)) return result;
  RowFileHeader header;
  header.tag = 3;
  header.factor = 1;
  header.firstRow = setup.firstRow - MulDivFloor(int64_t{rulv(job)} - vlo, rows, vhi - vlo);
  header.endRow = header.firstRow + setup.outRows;
  header.firstColumn =
      setup.firstColumn - MulDivFloor(int64_t{rulh(job)} - hlo, columns, hhi - hlo);
  header.endColumn = header.firstColumn + setup.outColumns;
  uint8_t bytes[kRowFileHeaderBytes];
  WriteRowFileHeader(bytes, header);
  if (QorSys::filwri(out, bytes, kRowFileHeaderBytes) != 0) return -1;
  QorSys::Progress progress;
  const int total = setup.outRows;
  return RunRip(setup, [&](int r, const uint8_t* row) {
    if (QorSys::filwri(out, row, setup.outColumns) != 0) return -1;
    progress.set((r + 1) * 100.0 / total);
    return 0;
  });
}

// ---- The class form ----------------------------------------------------------------

chripclass::chripclass(jobstr* job, int oversampling, int background, bool mask, bool wholeBorder)
    : mJob(job),
      mOversampling(oversampling),
      mBackground(background),
      mMask(mask),
      mWholeBorder(wholeBorder) {}

chripclass::~chripclass() { ripdeletefiles(mPictures); }

int chripclass::riplist(QorDB::List* list, const QorSys::tn_rectangle<int>* rect, int separation,
                        int firstRow, int endRow, double scale, int noisePercent, bool values16,
                        int oversamplingCode, int* progressCounter, int progressTotal,
                        bool inMemoryPictures) {
  mFailure.clear();
  if (!mJob || !(scale > 0) || !std::isfinite(scale)) return 1;
  if (separation < 0 || separation >= 64 || GetSeparationName(mJob, separation).empty()) return 1;
  mFirstRow = firstRow;
  mEndRow = endRow;
  mScale = scale;
  QorSys::tn_rectangle<int> band{};
  if (rect) {
    band = *rect;
  } else {
    borrec(mJob, band);
  }
  mBand = band;
  const double ppi = QorDB::getppi();
  const double w = std::round((static_cast<double>(band.right) - band.left) * scale / ppi);
  const double h = std::round((static_cast<double>(band.bottom) - band.top) * scale / ppi);
  if (!(w >= 1 && h >= 1) || w > 1e9 || h > 1e9) return 1;
  mWidth = static_cast<int>(w);
  mHeight = static_cast<int>(h);
  const int n = oversamplingCode < 0 ? -oversamplingCode : 1;
  const int pictureFactor = std::max(std::abs(oversamplingCode), 1);
  mOversampling = n;
  if (int64_t{mWidth} * n * n > kBlockBudget) return 1;
  ctqsync(true);
  const int lo = band.top + QorSys::muldiv(1, band.bottom - band.top, 2 * mHeight);
  const int hi = band.top + QorSys::muldiv(2 * mHeight + 1, band.bottom - band.top, 2 * mHeight);
  QorDB::SpatialTree* copy = ripdupjob(mJob, list, 1, 0, 0, lo, hi, separation);
  if (!copy) return 1;
  struct TreeOwner {
    QorDB::SpatialTree* tree;
    ~TreeOwner() { QorDB::spadel(tree); }
  } owner{copy};
  ripdeletefiles(mPictures);
  mPictures.clear();
  mPictures.resize(static_cast<std::size_t>(std::max(GetUsedPictureCount(mJob), 0)));
  RipSetup setup;
  setup.job = mJob;
  setup.separation = separation;
  setup.background = mBackground;
  setup.classForm = true;
  setup.values16 = values16;
  setup.noise = QorSys::muldiv(std::clamp(noisePercent, 0, 100), 1020, 100);
  setup.vlo = band.top;
  setup.vhi = band.bottom;
  setup.rows = mHeight;
  setup.hlo = band.left;
  setup.hhi = band.right;
  setup.columns = mWidth;
  setup.g = n;
  setup.outRows = mHeight;
  setup.outColumns = mWidth;
  setup.tree = copy;
  setup.band = band;
  setup.pictures = &mPictures;
  int pictureRows = mHeight;
  int pictureColumns = mWidth;
  QorSys::tn_rectangle<int> pictureBand = band;
  if (mWholeBorder) {
    bool internalMap = false;
    PaintScan scan(mJob);
    for (int number = scan.next(); number >= 0; number = scan.next()) {
      const paityp* r = paipoi(mJob, static_cast<uint16_t>(number));
      if (r && r->fla == kPaintMapped && r->use != 0xFFFF && mapisint(mJob, r->ref)) {
        internalMap = true;
      }
    }
    if (!internalMap) {
      borrec(mJob, pictureBand);
      pictureRows = static_cast<int>(
          std::round((static_cast<double>(pictureBand.bottom) - pictureBand.top) * scale / ppi));
      pictureColumns = static_cast<int>(
          std::round((static_cast<double>(pictureBand.right) - pictureBand.left) * scale / ppi));
    }
  }
  if (const int result = rippictures(mJob, mPictures, separation, pictureBand.top,
                                     pictureBand.bottom, std::max(pictureRows, 1), pictureBand.left,
                                     pictureBand.right, std::max(pictureColumns, 1), n,
                                     pictureFactor, true, inMemoryPictures, &mFailure)) {
    ripdeletefiles(mPictures);
    return result;
  }
  if (const int result = PlaceEntries(mPictures, setup)) {
    ripdeletefiles(mPictures);
    return result;
  }
  std::vector<uint8_t> mask;
  if (mMask) mask.assign(static_cast<std::size_t>(mWidth), 0);
  std::unique_ptr<QorSys::Progress> progress;
  if (progressCounter && progressTotal != 0) progress = std::make_unique<QorSys::Progress>();
  const int result = RunRip(setup, [&](int r, const uint8_t* row) {
    if (mFirstRow >= 0 && (r < mFirstRow || r >= mEndRow)) return 0;
    if (progressCounter) {
      ++*progressCounter;
      if (progress) progress->set(*progressCounter * 100.0 / progressTotal);
    }
    if (QorSys::Progress::isCanceled()) return -2;
    DeliverRow(row, mMask ? mask.data() : nullptr, mWidth);
    return 0;
  });
  ripdeletefiles(mPictures);
  mPictures.clear();
  return result;
}
