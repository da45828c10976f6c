// Foreign raster pictures of a job: their records, sizes and previews.
#include "kernel/picture/foreign_raster_readers_p.h"
#include "kernel/picture/picture_kinds_p.h"
#include "kernel/picture/picture_tables_p.h"

#include <kernel/edit/picture_display_resolution.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/pixel_draw.h>
#include <kernel/picture/raster_formats_services.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <genlib/message.h>
#include <objectdb/units.h>
#include <sysio/drapix.h>
#include <syslib/numbers.h>
#include <syslib/progress.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Maps an index counted from kForeignPictureBase to its record. A negative index is refused first,
// because adding it to the base could name a picture of another kind. The dynamic_cast gives null
// for a record that is missing or of another type, so callers need only the null test.
xfotyp* ForeignRecord(const jobstr* job, int index) {
  if (index < 0) return nullptr;
  return dynamic_cast<xfotyp*>(
      const_cast<picturetyp*>(picGetRecord(job, kForeignPictureBase + index)));
}

// Reads the composite preview of the record's open file, reduced until it
// is no finer than the display resolution. False when the file cannot be
// read whole.
bool ReadForeignPreview(jobstr* job, xfotyp& record, QorSys::fil* file) {
  xforeatyp reader(
      job, file, -1,
      ForeignSubFiles{&record.contoneRef, &record.lineworkRef, &record.highContoneRef});
  if (reader.status() != 0) return false;
  int numerator = 0, denominator = 0, rows = 0, columns = 0;
  if (reader.pixreaini(&numerator, &denominator, &rows, &columns, -1, 0) != 0) return false;
  record.rows = rows;
  record.columns = columns;
  record.resolutionNumerator = record.horizontalNumerator = numerator;
  record.resolutionDenominator = record.horizontalDenominator = denominator;
  double resolution = static_cast<double>(numerator) / denominator;
  // The floor of 1 keeps the halving below working towards a positive limit even when the setting
  // is zero or negative.
  const int display = std::max(gPictureDisplayResolution.GetValue(), 1);
  int factor = 1;
  // Halves until the resolution is at or below the display's: 300 pixels per inch on a display of
  // 72 goes 150, 75, 37.5, so factor ends at 8. The bound on factor keeps the doubling within an
  // int.
  while (resolution > display && factor < (1 << 30)) {
    resolution /= 2;
    factor *= 2;
  }
  // Rounded up so that a partial last block still has a preview row: 1001 rows at factor 8 give
  // 126, and source row 1000 lands in preview row 125. Rounding down would let the copy below
  // write past the raster.
  const int previewRows = (rows + factor - 1) / factor;
  const int previewColumns = (columns + factor - 1) / factor;
  QorSys::drapix* preview = QorSys::drapixall(previewRows, previewColumns);
  if (!preview) {
    // Without room for the preview there is nothing to show: the read ends.
    QorGen::message(3, 1, 101);
    return false;
  }
  std::vector<uint8_t> row(static_cast<size_t>(columns) * 4);
  bool complete = true;
  for (int r = 0; r < rows && complete; ++r) {
    if (QorSys::Progress::isCanceled()) {
      complete = false;
    } else if (r % factor != 0) {
      // The reader hands out rows in sequence, so a row that is not kept must still be consumed.
      complete = reader.pixreaskiplin(nullptr, columns * 4) == 1;
    } else if (reader.pixrealin(row.data(), columns * 4) != 1) {
      complete = false;
    } else {
      // Rows and columns are sampled, not averaged: the first pixel of each factor by factor block
      // stands for the whole block. Here r is a multiple of factor, so the division is exact.
      uint8_t* out = preview->GetPixels() + static_cast<size_t>(r / factor) * previewColumns * 4;
      for (int c = 0, p = 0; c < columns; c += factor, ++p) {
        std::memcpy(out + 4 * static_cast<size_t>(p), &row[4 * static_cast<size_t>(c)], 4);
      }
    }
  }
  // A cancelled or broken read discards the partial raster; the record is given a preview only
  // once the last row has been read.
  if (!complete) {
    QorSys::drapixdea(preview);
    return false;
  }
  record.SetPreview(preview);
  return true;
}

// Draws `preview` of the record's picture.
void DrawForeignPreview(jobstr* job, const xfotyp& record, pixenv* environment,
                        QorSys::drapix* preview, int x0, int y0, double k1, double k2, double k3,
                        double k4, double k5, int ox, int oy) {
  // The size of one preview pixel in units of getppi() to the inch. 1000 rows at 300 per inch
  // shown in 125 preview rows make 8 picture rows each, or 8/300 inch. Dividing the real sides,
  // rather than using the reduction factor, makes a rounded-up preview still span exactly the
  // picture's size. An empty side or a numerator of zero gives 0 instead of a division by zero.
  const auto unit = [](int side, int previewSide, int numerator, int denominator) {
    if (previewSide <= 0 || numerator <= 0) return 0.0;
    return static_cast<double>(side) / previewSide / numerator * denominator * QorDB::getppi();
  };
  const double v = unit(record.rows, preview->GetHeight(), record.resolutionNumerator,
                        record.resolutionDenominator);
  const double h = unit(record.columns, preview->GetWidth(), record.horizontalNumerator,
                        record.horizontalDenominator);
  // k1 and k4 take the vertical pixel size, k3 and k2 the horizontal one; note that the call's
  // order differs from the parameter order.
  pixdraini(environment, job, 0, preview, x0, y0, k1 * v, k3 * h, k4 * v, k2 * h, k5, k5, ox, oy,
            100);
}

}  // namespace

void xfopixini(jobstr* job, int index, pixenv* environment, int x0, int y0, double k1, double k2,
               double k3, double k4, double k5, int ox, int oy) {
  xfotyp* record = ForeignRecord(job, index);
  // The reduced preview stands in when the full one is not there. With neither, the environment is
  // still set up, as an empty one.
  QorSys::drapix* preview =
      record ? (record->preview ? record->preview : record->reducedPreview) : nullptr;
  if (!preview) return SetUpEmptyEnvironment(environment, job);
  DrawForeignPreview(job, *record, environment, preview, x0, y0, k1, k2, k3, k4, k5, ox, oy);
}

// Draws one process separation (0 to 3) of the composite. The one-byte plane is made on first use
// and kept in the record, so whatever replaces the composite must also drop these planes, as
// xfoRefetch does. There is no fallback to the reduced preview here.
void xfopixsep(jobstr* job, int index, pixenv* environment, int separation, int x0, int y0,
               double k1, double k2, double k3, double k4, double k5, int ox, int oy) {
  xfotyp* record = ForeignRecord(job, index);
  const int process = record ? sepiscmyk(job, separation) : -1;
  const QorSys::drapix* composite = record ? record->preview : nullptr;
  if (process < 0 || process > 3 || !composite) return SetUpEmptyEnvironment(environment, job);
  QorSys::drapix*& slot = record->separationPreviews[static_cast<size_t>(process)];
  if (!slot) {
    const int rows = composite->GetHeight();
    const int columns = composite->GetWidth();
    QorSys::drapix* own = QorSys::drapix8all(rows, columns);
    if (!own) return SetUpEmptyEnvironment(environment, job);
    const uint8_t* in = composite->GetPixels();
    uint8_t* out = own->GetPixels();
    const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(columns);
    for (size_t i = 0; i < count; ++i) out[i] = RasterSeparationPreviewByte(in + i * 4, process);
    slot = own;
  }
  DrawForeignPreview(job, *record, environment, slot, x0, y0, k1, k2, k3, k4, k5, ox, oy);
}

xfotyp* GetXFormatData(jobstr* job, int index) { return ForeignRecord(job, index); }
const xfotyp* GetXFormatData(const jobstr* job, int index) { return ForeignRecord(job, index); }

void xfobox(const jobstr* job, int index, double scale, int* top, int* bottom, int* left,
            int* right) {
  *top = 0;
  *left = 0;
  xfosiz(job, index, scale, bottom, right);
}

void xfosiz(const jobstr* job, int index, double scale, int* vertical, int* horizontal) {
  *vertical = 0;
  *horizontal = 0;
  const xfotyp* record = ForeignRecord(job, index);
  if (!record) return;
  *vertical = RasterPixelsToUnits(record->rows, scale, record->resolutionNumerator,
                                  record->resolutionDenominator);
  *horizontal = RasterPixelsToUnits(record->columns, scale, record->horizontalNumerator,
                                    record->horizontalDenominator);
}

// Setting the resolution to getppi() over 1 makes one pixel equal one unit, so rows and columns
// act as a size in units.
void xfoSetSize(jobstr* job, int index, int rows, int columns) {
  xfotyp* record = ForeignRecord(job, index);
  if (!record) return;
  record->rows = rows;
  record->columns = columns;
  record->resolutionNumerator = record->horizontalNumerator = QorDB::getppi();
  record->resolutionDenominator = record->horizontalDenominator = 1;
}

int xfoFind(const jobstr* job, const QorSys::filref& ref) {
  const PictureList* table = job ? PictureTableOf(job, PictureKind::kForeign) : nullptr;
  return table ? FindPictureRecordByRef(*table, ref) : -1;
}

// Gives one record per file reference: a known reference returns its index, a new one gets a
// record holding only the reference, with nothing read yet. AddPictureRecord answers a picture
// number, from which the base is taken off.
int xforef(jobstr* job, const QorSys::filref& ref) {
  if (const int index = xfoFind(job, ref); index >= 0) return index;
  auto record = std::make_unique<xfotyp>();
  record->fileRef = ref;
  const int picture = AddPictureRecord(job, PictureKind::kForeign, std::move(record));
  return picture < 0 ? -1 : picture - kForeignPictureBase;
}

bool xfoRefetch(jobstr* job, int index) {
  xfotyp* record = ForeignRecord(job, index);
  if (!job || !record) return false;
  // The separation planes derive from the old composite and would otherwise go on being drawn
  // after the reread.
  for (QorSys::drapix*& separation : record->separationPreviews) {
    QorSys::drapixdea(separation);
    separation = nullptr;
  }
  record->SetPreview(nullptr);
  bool read = false;
  QorSys::fil file;
  if (QorSys::filope(&file, nullptr, record->fileRef) == 0 && formatget(job, &file) >= 1) {
    // Cleared before the reader receives their addresses, so that no sub-file of an earlier read
    // lingers.
    record->contoneRef = QorSys::filref();
    record->lineworkRef = QorSys::filref();
    record->highContoneRef = QorSys::filref();
    read = ReadForeignPreview(job, *record, &file);
    if (read) sepsetcou(job, 4);
    file.Close();
  }
  record->fileExists = read ? 1 : 0;
  record->SetReducedPreview(pixtopre(record->preview));
  return read;
}

// A file already in the table returns its index without being read again; xfoRefetch is the way to
// refresh it.
int xfoget(jobstr* job, QorSys::fil* file) {
  if (!job || !file) return -1;
  QorSys::filref ref;
  QorSys::filrefnew(&ref, file);
  if (const int index = xfoFind(job, ref); index >= 0) return index;
  PictureList* table = PictureTableOf(job, PictureKind::kForeign);
  if (!table) return -1;
  const int index = xforef(job, ref);
  if (index < 0) return -1;
  if (!xfoRefetch(job, index)) {
    // xfoFind found nothing above, so xforef has just added this record, and removing the last one
    // undoes exactly that.
    RemoveLastPictureRecord(*table);
    return -1;
  }
  return index;
}

// The pointers lead into the record itself, so they hold only as long as the record does, and
// writing through them changes it. Without a match all three stay null and the answer is 0.
int xfogetfilrefs(jobstr* job, const QorSys::filref& ref, QorSys::filref** contone,
                  QorSys::filref** linework, QorSys::filref** highContone) {
  *contone = *linework = *highContone = nullptr;
  const PictureList* table = job ? PictureTableOf(job, PictureKind::kForeign) : nullptr;
  if (!table) return 0;
  for (const auto& entry : table->records) {
    auto* record = dynamic_cast<xfotyp*>(entry.get());
    if (!record || !(record->fileRef == ref)) continue;
    *contone = &record->contoneRef;
    *linework = &record->lineworkRef;
    *highContone = &record->highContoneRef;
    return 1;
  }
  return 0;
}

// The format is read from the file on every call, not kept in the record; -1 means no record or a
// file that does not open.
int xfoformat(const jobstr* job, int index) {
  const xfotyp* record = ForeignRecord(job, index);
  QorSys::fil file;
  if (!record || QorSys::filope(&file, nullptr, record->fileRef) != 0) return -1;
  const int format = formatget(const_cast<jobstr*>(job), &file);
  file.Close();
  return format;
}

namespace {

// The foreign raster index of placed-file paint `paint`; -1 for another
// paint or picture.
int ForeignIndexOfPaint(const jobstr* job, uint16_t paint) {
  const paityp* record = paipoi(job, paint);
  if (!record || record->fla != kPaintPlaced || !picisxfo(record->ref)) return -1;
  return picnumxfo(record->ref);
}

}  // namespace

// Opens the file through xfoformat, so an unreadable file answers false, as -1 matches neither
// format.
bool xfoIsLWOnly(const jobstr* job, uint16_t paint) {
  const int index = ForeignIndexOfPaint(job, paint);
  if (index < 0) return false;
  const int format = xfoformat(job, index);
  return format == 2 || format == 5;
}

bool xfoIsHCOnly(const jobstr* job, uint16_t paint) {
  const int index = ForeignIndexOfPaint(job, paint);
  return index >= 0 && xfoformat(job, index) == 7;
}

// Index 0 asks for the line work's outline, 1 for that of the other raster, placed by the paint's
// matrix. A paint that is no foreign picture yields index -1, which ForeignRecord turns into null.
QorDB::Object* xfogetclipat(jobstr* job, uint16_t paint, int index) {
  const xfotyp* record = ForeignRecord(job, ForeignIndexOfPaint(job, paint));
  QorSys::fil file;
  if (!record || QorSys::filope(&file, nullptr, record->fileRef) != 0) return nullptr;
  QorDB::Object* path = xfoclipat(job, &file, paint, index);
  file.Close();
  return path;
}
