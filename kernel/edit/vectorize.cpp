#include <kernel/edit/vectorize.h>

#include <kernel/picture/foreign_raster_services.h>

#include <kernel/edit/boxes.h>
#include <kernel/job/layers.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/pixel_readers.h>
#include <kernel/picture/raster_formats_services.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <appcore/bilevel_rows.h>
#include <appcore/file_info.h>
#include <appcore/localization.h>
#include <appcore/pixel_readers.h>
#include <genlib/message.h>
#include <genlib/path_cleaner.h>
#include <genlib/vectorizer.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/debug.h>
#include <syslib/numbers.h>
#include <syslib/progress.h>
#include <syslib/text.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr int32_t kRowEnd = 0x7FFFFFFF;
constexpr int kRowInts = kVectorizeRowBytes / 4;
constexpr uint32_t kCurrentLayerFlags = 0x90000;

// Precision presets: cleaning mode, tolerance and minimum-size numerators.
struct Preset {
  int mode, tolerance, minimumSize;
};
constexpr Preset kPresets[3] = {{2, 3000, 24000}, {3, 6000, 24000}, {4, 12000, 24000}};

int gLastScanResolution = 1200;

int RoundedDivision(int numerator, int denominator) {
  return denominator > 0 ? (numerator + denominator / 2) / denominator : 0;
}

// Cleans each traced outline and puts what is left into the target list.
// Gathering, the outlines are kept until Release: a hole is traced as an
// outline of its own, and it stays open only in one compound with the
// outline around it.
class LineWorkTracer final : public QorGen::Vectorizer {
 public:
  LineWorkTracer(QorDB::List* target, uint32_t flags, int minimumSize, bool gather = false)
      : Vectorizer(0, 0, minimumSize, 1, 1, true),
        mTarget(target),
        mFlags(flags),
        mMinimumSize(minimumSize),
        mGather(gather) {}
  int GetRuns(int, std::vector<int>&) override { return -1; }
  void AddPath(std::unique_ptr<QorDB::Path> path) override {
    std::unique_ptr<QorDB::Path> cleaned(QorGen::clean(path.get(), mMinimumSize));
    if (!cleaned || !mTarget) return;
    ++mShapes;
    if (mGather) {
      mGathered.push_back(std::move(cleaned));
      return;
    }
    if (mFlags != 0) cleaned->setProperties(mFlags, true);
    QorDB::objins(mTarget, cleaned.release());
  }
  int shapes() const { return mShapes; }

  // Puts the gathered outlines into the target painted with `paint`: an
  // outline inside the box of another goes into one compound with it.
  // Traced outlines never cross, so the compound, filled by either rule,
  // covers the pixels of both and leaves the holes open.
  void Release(uint16_t paint) {
    const size_t n = mGathered.size();
    std::vector<QorSys::tn_rectangle<int>> boxes(n);
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) {
      boxes[i] = mGathered[i]->getBoundingBox();
      order[i] = i;
    }
    const auto area = [&](size_t i) {
      return (int64_t{boxes[i].bottom} - boxes[i].top) * (int64_t{boxes[i].right} - boxes[i].left);
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return area(a) > area(b); });
    std::vector<size_t> group(n);
    for (size_t i = 0; i < n; ++i) group[i] = i;
    const auto root = [&](size_t i) {
      while (group[i] != i) i = group[i] = group[group[i]];
      return i;
    };
    const auto inside = [&](size_t a, size_t b) {
      return boxes[a].top >= boxes[b].top && boxes[a].bottom <= boxes[b].bottom &&
             boxes[a].left >= boxes[b].left && boxes[a].right <= boxes[b].right;
    };
    // Every larger box around an outline joins its group: a hole with the
    // outline that surrounds it, whatever else surrounds both. A box round
    // another holds its top left corner: a grid of cells lists the boxes
    // over each cell, so that only those of the corner's cell are tried.
    QorSys::tn_rectangle<int> all{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (const QorSys::tn_rectangle<int>& b : boxes) {
      all.top = std::min(all.top, b.top);
      all.left = std::min(all.left, b.left);
      all.bottom = std::max(all.bottom, b.bottom);
      all.right = std::max(all.right, b.right);
    }
    const int64_t cells =
        std::clamp<int64_t>(static_cast<int64_t>(std::sqrt(static_cast<double>(n))), 1, 256);
    const int64_t down = std::max<int64_t>((int64_t{all.bottom} - all.top) / cells + 1, 1);
    const int64_t across = std::max<int64_t>((int64_t{all.right} - all.left) / cells + 1, 1);
    const auto cellOf = [&](int v, int h) {
      return std::pair<int64_t, int64_t>{std::min((int64_t{v} - all.top) / down, cells - 1),
                                         std::min((int64_t{h} - all.left) / across, cells - 1)};
    };
    // Boxes over more than kListedCells cells are tried for every outline
    // instead, so that nested outlines do not fill the grid.
    constexpr int64_t kListedCells = 64;
    std::vector<std::vector<size_t>> grid(static_cast<size_t>(cells * cells));
    std::vector<size_t> large;
    for (size_t k = 0; k < n; ++k) {
      const size_t i = order[k];
      const auto [row, column] = cellOf(boxes[i].top, boxes[i].left);
      for (size_t j : grid[static_cast<size_t>(row * cells + column)]) {
        if (inside(i, j)) group[root(i)] = root(j);
      }
      for (size_t j : large) {
        if (inside(i, j)) group[root(i)] = root(j);
      }
      const auto [lastRow, lastColumn] = cellOf(boxes[i].bottom, boxes[i].right);
      if ((lastRow - row + 1) * (lastColumn - column + 1) > kListedCells) {
        large.push_back(i);
        continue;
      }
      for (int64_t r = row; r <= lastRow; ++r) {
        for (int64_t c = column; c <= lastColumn; ++c) {
          grid[static_cast<size_t>(r * cells + c)].push_back(i);
        }
      }
    }
    std::vector<QorDB::Sequence*> compounds(n, nullptr);
    std::vector<size_t> members(n, 0);
    for (size_t i = 0; i < n; ++i) ++members[root(i)];
    // In the order traced; a compound where its first outline was.
    for (size_t i = 0; i < n; ++i) {
      QorDB::Path* path = mGathered[i].release();
      path->setPaint(paint, false);
      const size_t r = root(i);
      if (members[r] == 1) {
        if (mFlags != 0) path->setProperties(mFlags, true);
        QorDB::objins(mTarget, path);
        continue;
      }
      if (!compounds[r]) {
        compounds[r] = QorDB::comnew();
        compounds[r]->setPaint(paint, false);
        if (mFlags != 0) compounds[r]->setProperties(mFlags, true);
        QorDB::objins(mTarget, compounds[r]);
      }
      QorDB::objins(compounds[r], path);
    }
    mGathered.clear();
  }

 private:
  QorDB::List* mTarget;
  uint32_t mFlags;
  int mMinimumSize;
  bool mGather;
  int mShapes = 0;
  std::vector<std::unique_ptr<QorDB::Path>> mGathered;
};

// The paint of traced line work: flat 100 % of the job's Black, else of its
// "Linework" separation (made when the job has neither).
uint16_t LineWorkPaint(jobstr* job) {
  int slot = sepgetcmyk(job, 3);
  if (slot < 0) slot = TivaneLib::FindSeparation(job, "Linework");
  if (slot < 0) slot = sepnew(job, "Linework", ScreenTable::kNoAngle, 0, 0, 0, 100);
  if (slot < 0 || slot >= 64) return 0;
  uint8_t values[64];
  std::fill(values, values + 64, uint8_t{255});
  values[slot] = 100;
  return painewflat(job, 0, values, kOpaque, Normal, kNoSoftMask, 0xFFFE, false);
}

// The state of the exported row tracer (one run at a time).
struct RowTracerState {
  std::mutex mutex;
  QorDB::List* target = nullptr;
  uint32_t flags = 0;
  std::unique_ptr<LineWorkTracer> tracer;
};

RowTracerState& RowTracer() {
  static RowTracerState state;
  return state;
}

// The runs of a row buffer (int32 pairs up to the end mark, bounded by the
// buffer).
void RunsOf(const unsigned char* row, std::vector<int>& runs) {
  runs.clear();
  if (!row) return;
  for (int i = 0; i < kRowInts; ++i) {
    int32_t value;
    std::memcpy(&value, row + 4 * static_cast<size_t>(i), 4);
    if (value == kRowEnd) break;
    runs.push_back(value);
  }
  runs.push_back(QorGen::kRunsEnd);
}

// The header of a Handshake LW file.
struct LineWorkHeader {
  int rows = 0;
  int columns = 0;
  long firstRow = 0;
  double resolution = 0;  // pixels per inch
};

// Reads the header; false for a field that breaks the layout.
bool ReadLineWorkHeader(ForeignInput& in, bool align, LineWorkHeader& header) {
  char fields[57] = {};
  if (!in.seek(1024) || !in.bytes(fields, 57)) return false;
  const int unit = static_cast<uint8_t>(fields[0]);
  char height[15] = {};
  std::memcpy(height, fields + 4, 14);
  char rows[13] = {};
  std::memcpy(rows, fields + 32, 12);
  char columns[13] = {};
  std::memcpy(columns, fields + 44, 12);
  const int64_t r = ScitexInteger(rows);
  const int64_t c = ScitexInteger(columns);
  double inches = ScitexReal(height);
  if (unit == 0) inches /= 25.4;
  if (r <= 0 || c <= 0 || r > INT_MAX || c > INT_MAX || r * c > kForeignRasterMaxPixels ||
      !std::isfinite(inches) || inches <= 0) {
    return false;
  }
  header.rows = static_cast<int>(r);
  header.columns = static_cast<int>(c);
  // As a fraction over 10000, the numerator rounded.
  const double numerator = std::round(static_cast<double>(r) / inches * 10000.0);
  if (!(numerator >= 1 && numerator <= INT_MAX)) return false;
  header.resolution = numerator / 10000.0;
  const int n = static_cast<uint8_t>(fields[56]);
  header.firstRow = 2048 + 18L * n;
  if (align) header.firstRow = (header.firstRow + 1023) / 1024 * 1024;
  return header.firstRow <= in.length();
}

enum class RowResult { kRow, kEnd, kFormat, kOverflow };

// Reads one LW row into exclusive runs of the pixels of colour `on`.
RowResult ReadLineWorkRow(ForeignInput& in, int columns, int on, std::vector<int>& runs) {
  runs.clear();
  if (in.remaining() <= 0) return RowResult::kEnd;
  if (in.byte() != 0 || in.byte() != 0) return RowResult::kFormat;
  int64_t at = 0;
  bool inside = false;
  for (;;) {
    const int colour = in.byte();
    const int length = in.byte();
    if (in.failed()) return RowResult::kFormat;
    if (colour == on && !inside) {
      runs.push_back(static_cast<int>(std::min<int64_t>(at, INT_MAX)));
      inside = true;
    } else if (colour != on && inside) {
      runs.push_back(static_cast<int>(std::min<int64_t>(at, INT_MAX)));
      inside = false;
    }
    if (static_cast<int>(runs.size()) >= kRowInts) return RowResult::kOverflow;
    if (length == 0) break;
    at += length;
    if (at > columns) return RowResult::kFormat;
  }
  if (at != columns || inside) return RowResult::kFormat;
  runs.push_back(QorGen::kRunsEnd);
  return RowResult::kRow;
}

void Warn(const char* key) {
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String(key), 2, 1);
}

}  // namespace

void VectorizeSettings::UpdatePrecision(int resolution, int index) {
  if (index < 0 || index > 2 || resolution <= 0) return;
  QorGen::scauni(3);
  const Preset& preset = kPresets[index];
  mode = preset.mode;
  tolerance = RoundedDivision(preset.tolerance, resolution);
  minimumSize = RoundedDivision(preset.minimumSize, resolution);
}

void VectorizeSettings::UpdateScanResolution(int resolution, int index) {
  if (resolution <= 0) return;
  QorGen::numsca(resolution);
  if (QorGen::GetUnitScale() == 3) {
    tolerance = static_cast<int32_t>(
        std::lround(static_cast<double>(tolerance) * gLastScanResolution / resolution));
    minimumSize = static_cast<int32_t>(
        std::lround(static_cast<double>(minimumSize) * gLastScanResolution / resolution));
    UpdatePrecision(resolution, index);
  }
  gLastScanResolution = resolution;
}

void VectorizeInto(QorDB::List* target, uint32_t flags) {
  RowTracerState& state = RowTracer();
  const std::lock_guard<std::mutex> lock(state.mutex);
  state.target = target;
  state.flags = flags;
}

int vecini(unsigned char** current, unsigned char** previous, int minimumSize) {
  RowTracerState& state = RowTracer();
  const std::lock_guard<std::mutex> lock(state.mutex);
  if (!current || !previous || !state.target) return -1;
  *current = new (std::nothrow) unsigned char[kVectorizeRowBytes];
  *previous = new (std::nothrow) unsigned char[kVectorizeRowBytes];
  if (!*current || !*previous) {
    delete[] * current;
    delete[] * previous;
    *current = *previous = nullptr;
    return -1;
  }
  std::memcpy(*current, &kRowEnd, 4);
  std::memcpy(*previous, &kRowEnd, 4);
  state.tracer = std::make_unique<LineWorkTracer>(state.target, state.flags, minimumSize);
  state.tracer->BeginRows();
  return 0;
}

int veclin(unsigned char* current, unsigned char* /*previous*/, int state, int v) {
  RowTracerState& tracerState = RowTracer();
  const std::lock_guard<std::mutex> lock(tracerState.mutex);
  if (!tracerState.tracer) return -1;
  try {
    if (state == 2) {
      tracerState.tracer->EndRows(v);
      return 0;
    }
    std::vector<int> runs;
    RunsOf(current, runs);
    // An odd number of boundaries breaks the row's form.
    if ((runs.size() - 1) % 2 != 0) return -1;
    tracerState.tracer->TraceLine(v, runs);
  } catch (const std::exception&) {
    return -1;
  }
  return 0;
}

void vecexi(unsigned char* current, unsigned char* previous) {
  RowTracerState& state = RowTracer();
  const std::lock_guard<std::mutex> lock(state.mutex);
  delete[] current;
  delete[] previous;
  state.tracer.reset();
}

void vecsetpar(int mode, int tolerance, int c, int d) { QorGen::vecsetpar(mode, tolerance, c, d); }

int vectorize(jobstr* job, QorSys::fil* file, VectorizeSettings& settings, bool newLayer,
              int precision, float& resolution, bool lineWork, bool align, int colour,
              int* shapes) {
  if (shapes) *shapes = 0;
  if (!job || !file) return -1;
  QorSys::filref ref;
  QorSys::filrefnew(&ref, file);
  // The rows come from the LW file directly or from the TIFF pixel reader.
  std::unique_ptr<ForeignInput> input;
  TivaneCore::pixreatyp* reader = nullptr;
  struct ReaderEnd {
    TivaneCore::pixreatyp*& reader;
    ~ReaderEnd() { pixreaend(reader); }
  } readerEnd{reader};
  LineWorkHeader header;
  if (lineWork) {
    QorSys::filpos(file, 0);
    if (formatget(job, file) != 2) {
      Warn("VECTORIZE/NOT A HANDSHAKE LW FILE");
      return -1;
    }
    input = std::make_unique<ForeignInput>(file);
    if (!ReadLineWorkHeader(*input, align, header)) {
      QorGen::message(2, 1, 102);
      return -2;
    }
    input->seek(header.firstRow);
  } else {
    int numerator = 0, denominator = 0;
    if (!TivaneCore::FileInfo::fileIsTiff(ref)) {
      Warn("VECTORIZE/NOT A TIFF FILE");
      return -1;
    }
    QorSys::filpos(file, 0);
    reader = pixreabeg(job, file, &numerator, &denominator, &header.rows, &header.columns, 0, 0);
    if (!reader) {
      Warn("VECTORIZE/NOT A TIFF FILE");
      return -1;
    }
    numerator = std::abs(numerator);
    header.resolution = denominator > 0 ? static_cast<double>(numerator) / denominator : 0;
    if (header.rows <= 0 || header.columns <= 0) {
      QorSys::debugstring("Vectorize empty file!");
      return 1;
    }
  }
  if (!(header.resolution > 0)) return -2;
  resolution = static_cast<float>(header.resolution);
  settings.UpdateScanResolution(static_cast<int>(std::lround(header.resolution)), precision);

  // A pixel is getppi / resolution job units: S = resolution x 2e9 / getppi
  // and n pixels are muldiv(n, 2e9, S) units.
  const double s = std::round(header.resolution * 2000000000.0 / QorDB::getppi());
  if (!(s >= 1 && s <= INT_MAX)) return -2;
  const int scale = static_cast<int>(s);
  const auto units = [scale](int pixels) { return QorSys::muldiv(pixels, 2000000000, scale); };
  QorGen::cleanpar(settings.mode, settings.tolerance, 2000000000.0 / scale);

  QorDB::List* target = nullptr;
  uint32_t flags = 0;
  if (newLayer || !laycur(job)) {
    borset(job, units(header.rows), units(header.columns));
    target =
        laynew(job, TivaneCore::GetLocalizedUTF8String("LAYER VECTORIZED").c_str(), 0, nullptr);
  } else {
    target = laycur(job);
    flags = kCurrentLayerFlags;
  }
  if (!target) return -2;
  sepsetbla(job);
  const uint16_t paint = LineWorkPaint(job);

  const int originV = rulv(job);
  const int originH = rulh(job);
  LineWorkTracer tracer(target, flags, settings.minimumSize, true);
  tracer.BeginRows();
  std::vector<int> runs;
  std::vector<int> scaled;
  std::vector<uint8_t> grey;
  std::vector<uint8_t> bits;
  const bool light =
      reader && (reader->colourKind == 0 || reader->colourKind == 1 || reader->colourKind == 2);
  if (!lineWork) {
    grey.resize(static_cast<size_t>(header.columns));
    bits.resize((static_cast<size_t>(header.columns) + 7) / 8);
  }
  int result = 0;
  int row = 0;
  try {
    for (; row < header.rows; ++row) {
      if (QorSys::Progress::isCanceled()) break;
      if (lineWork) {
        const RowResult read = ReadLineWorkRow(*input, header.columns, colour, runs);
        if (read == RowResult::kEnd) break;
        if (read != RowResult::kRow) {
          QorGen::message(2, 1, read == RowResult::kOverflow ? 101 : 102);
          result = -2;
          break;
        }
      } else {
        if (pixrea(grey.data(), header.columns, reader) != 1) break;
        // Grey and RGB channels come as light (255 white): made ink amounts.
        if (light) {
          for (uint8_t& g : grey) g = static_cast<uint8_t>(255 - g);
        }
        TivaneCore::graytobw(grey.data(), bits.data(), header.columns);
        TivaneCore::bwtorun(bits.data(), header.columns, runs);
      }
      scaled.clear();
      for (int run : runs) {
        if (run == QorGen::kRunsEnd) break;
        scaled.push_back(units(run) + originH);
      }
      if (scaled.size() % 2 != 0) {
        result = -2;
        break;
      }
      tracer.TraceLine(originV + units(row), scaled);
    }
    if (row == 0 && result == 0) {
      QorSys::debugstring("Vectorize empty file!");
      result = 1;
    }
    tracer.EndRows(originV + units(row));
  } catch (const std::exception&) {
    result = -2;
  }
  // What was traced stays, also after an error.
  tracer.Release(paint);
  if (shapes) *shapes = tracer.shapes();
  return result;
}
