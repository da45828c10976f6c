/*
 * Keeps a table of job files placed as pictures in another job and answers the picture code's
 * questions about them. artini registers the table and the branch object that leads here. artget
 * and artref find or add a record by file reference, and artRefetch fills it from the file's
 * header, taking over the preview and clipping path. Sizes and boxes are stored in the record's
 * own resolution and converted on each query. artmas goes another way: it reads the whole file
 * into a temporary child job and joins its objects into one outline.
 */
#include <kernel/contone/map_records_services.h>
#include <kernel/picture/placed_job_files.h>

#include <kernel/picture/art_rip.h>

#include "kernel/picture/picture_kinds_p.h"
#include "kernel/picture/picture_tables_p.h"
#include "kernel/picture/placed_job_files_p.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/partial_reads.h>
#include <kernel/job/run_mode.h>
#include <kernel/picture/eps_pictures.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/picture/picture_search.h>
#include <kernel/picture/pixel_draw.h>
#include <kernel/separation/separation_usage.h>

#include <appcore/file_info.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <setoplib/setop_model.h>
#include <sysio/drapix.h>
#include <sysio/sysio.h>
#include <syslib/numbers.h>
#include <xmllib/element.h>

#include <algorithm>
#include <cstdint>
#include <optional>

// ---- The record ----------------------------------------------------------------

arttyp::arttyp() : resolution(QorDB::getppi()) {}

// The record owns its clipping path, and the setter releases it through objrem.
arttyp::~arttyp() { SetClippingPath(nullptr); }

// Makes the record ready for a new header. The page boxes matter most: ArtTakeHeader copies only
// boxes that are present, so one that has gone from the file would otherwise survive a second
// read.
void arttyp::ResetHeader() {
  separationCount = 0;
  nestedParameters.reset();
  jobTicket.reset();
  for (int kind = 0; kind < kPageBoxKindCount; ++kind) SetPageBox(kind, std::nullopt);
}

void arttyp::SetClippingPath(QorDB::Object* path) {
  // Setting the path the record already holds must not free it, hence the comparison.
  if (clippingPath && clippingPath != path) QorDB::objrem(clippingPath);
  clippingPath = path;
}

namespace {

// The box number for which artsiz answers the record's own height and width without using a page
// box.
constexpr int kArtPlainSizeBox = 4;

// A length of the placed file in job units times the scale.
int ArtUnits(const arttyp& record, double value, double scale) {
  const double ppi = QorDB::getppi();
  // A resolution of zero or less counts as ppi, which leaves only the scale at work. With a ppi of
  // 1000, a value of 500 at resolution 2000 and scale 2 gives 1000 * 500 * 2 / 2000 = 500.
  const double resolution = record.resolution > 0 ? record.resolution : ppi;
  return QorSys::iround(std::clamp(ppi * value * scale / resolution, -2147483647.0, 2147483647.0));
}

arttyp* NewArtRecord(const QorSys::filref& ref) {
  auto* record = new arttyp;
  record->fileRef = ref;
  return record;
}

// Adds a record to the job's table: its index, or -1 when the table is
// full or missing.
int AddArtRecord(jobstr* job, arttyp* record) {
  // Ownership goes with this call even when it fails, so after -1 the caller must not touch the
  // record again.
  const int number = AddPictureRecord(job, PictureKind::kJob, std::unique_ptr<picturetyp>(record));
  // The picture code numbers the records of this kind from kJobPictureBase, while the functions
  // here use the plain table index.
  return number < 0 ? -1 : number - kJobPictureBase;
}

// Copies what the header part of the file said into the record.
void ArtTakeHeader(jobstr* job, arttyp& record, PictureHeader& header) {
  header.getOriginalOrigin(&record.originalOriginV, &record.originalOriginH);
  record.previewBox = header.getPreviewBox();
  record.fileVersion = header.getFileVersion();
  record.SetPreview(header.getPreview());
  // The header has to let go of the preview, or it and the record would both hold the same one.
  header.setPreview(nullptr);
  header.getSize(&record.height, &record.width, &record.visibleTop, &record.visibleBottom,
                 &record.visibleLeft, &record.visibleRight);
  // The header reader answers database units.
  record.resolution = QorDB::getppi();
  record.separationCount = header.getSeparationCount();
  for (int kind = 0; kind < kPageBoxKindCount; ++kind) {
    if (const std::optional<PictureRect> box = header.getPageBox(kind))
      record.SetPageBox(kind, box);
  }
  record.nestedParameters = std::make_unique<NestedParameters>(header.getNestedParameters());
  record.jobTicket = header.getJobTicket();
  for (int i = 0; i < kPictureSeparationCount; ++i) {
    record.separationMapping[static_cast<size_t>(i)] = header.getMappedSeparation(i);
  }
  // Usage is kept in the same slot order as separationMapping; artsepuse relies on that.
  header.getSeparationUsage(record.separationUsage.data());
  // An earlier text check was about the former content of the file.
  record.textChecked = false;
  header.runColorProfilesCheck(job);
  record.hasSeparatedPreview = header.hasSeparatedPreview();
  // Frees the path of the former read and takes over the new one, which the header then gives up.
  record.SetClippingPath(header.getClippingPath());
  header.setClippingPath(nullptr);
  record.xmpData = header.GetXMPData();
}

// Sets up drawing `preview` (rows and columns as given) over the visible
// box of the record.
void DrawArtPreview(jobstr* job, const arttyp& record, pixenv* environment, QorSys::drapix* preview,
                    int rows, int columns, int x0, int y0, double c, double d, double e, double f,
                    double g, int h, int l) {
  const double ppi = QorDB::getppi();
  const double resolution = record.resolution > 0 ? record.resolution : ppi;
  // The preview shows only the visible box, so the scale comes from that box and the start point
  // is shifted by its top and left edges.
  const double height = static_cast<double>(record.visibleBottom) - record.visibleTop;
  const double width = static_cast<double>(record.visibleRight) - record.visibleLeft;
  // Job units covered by one preview row: a visible height of 200 over 100 rows gives 2 when the
  // resolution equals ppi.
  const double sv = ppi * height / (resolution * rows);
  const double sh = ppi * width / (resolution * columns);
  // iround clamps: positions of damaged records stay inside the int range.
  const int x =
      QorSys::iround(x0 + ppi * (record.visibleTop * c + record.visibleLeft * e) / resolution);
  const int y =
      QorSys::iround(y0 + ppi * (record.visibleTop * f + record.visibleLeft * d) / resolution);
  // The vertical scale goes with c and f, the factors of the top edge above, and the horizontal
  // scale with e and d, the factors of the left edge.
  pixdraini(environment, job, 0, preview, x, y, sv * c, sh * e, sv * f, sh * d, g, g, h, l, 100);
}

// Turns the previews off while a placed job file is read and puts the
// switch back on every exit.
class ArtPreviewsOff {
 public:
  ArtPreviewsOff()
      : mJobFile(GetJobFilePreviewSwitch()),
        mEps(GetEpsPreviewSwitch()),
        mRaster(GetRasterPreviewSwitch()) {
    SetJobFilePreviewSwitch(false);
    SetEpsPreviewSwitch(false);
    SetRasterPreviewSwitch(false);
  }
  // Restores the saved values instead of switching on, so a switch that was already off stays off
  // and nested reads unwind correctly.
  ~ArtPreviewsOff() {
    SetJobFilePreviewSwitch(mJobFile);
    SetEpsPreviewSwitch(mEps);
    SetRasterPreviewSwitch(mRaster);
  }
  ArtPreviewsOff(const ArtPreviewsOff&) = delete;
  ArtPreviewsOff& operator=(const ArtPreviewsOff&) = delete;

 private:
  bool mJobFile;
  bool mEps;
  bool mRaster;
};

// Leads the picture code's calls for this kind to the functions here. It adds no data of its own:
// everything comes from the job and the index, so one constant object is enough for all jobs.
class JobBranches final : public PictureBranches {
 public:
  JobBranches() : PictureBranches(true) {}
  void Size(const jobstr* job, int index, double scale, int* height, int* width) const override {
    artsiz(job, index, scale, height, width);
  }
  void BoxSize(const jobstr* job, int index, int box, double scale, int* height,
               int* width) const override {
    artsiz(job, index, box, scale, height, width);
  }
  void Box(const jobstr* job, int index, double scale, int* top, int* bottom, int* left,
           int* right) const override {
    artbox(job, index, scale, top, bottom, left, right);
  }
  void PageBox(const jobstr* job, int index, int box, double scale, int* top, int* bottom,
               int* left, int* right) const override {
    artbox(job, index, box, scale, top, bottom, left, right);
  }
  void Origin(const jobstr* job, int index, int* v, int* h) const override {
    int bottom = 0;
    int right = 0;
    // picboxdefault takes picture numbers, so the base is added back to the index. Bottom and
    // right are fetched only because the call needs somewhere to put them.
    picboxdefault(job, kJobPictureBase + index, kArtPlainSizeBox, 1.0, v, &bottom, h, &right);
  }
  // The record's own resolution is not reported, because the sizes and boxes given out have
  // already been converted to ppi by ArtUnits.
  void Resolution(const jobstr*, int, int* numerator, int* denominator) const override {
    *numerator = QorDB::getppi();
    *denominator = 1;
  }
  int SeparationUse(const jobstr* job, int index, int separation) const override {
    return artsepuse(job, index, separation);
  }
  bool HasSeparatedPreview(const jobstr* job, int index) const override {
    const arttyp* record = artGetRecord(job, index);
    return record && record->hasSeparatedPreview;
  }
  const NestedParameters* GetNestedParameters(const jobstr* job, int index) const override {
    const arttyp* record = artGetRecord(job, index);
    return record ? record->nestedParameters.get() : nullptr;
  }
  const Xml::Element* GetJobTicket(const jobstr* job, int index) const override {
    const arttyp* record = artGetRecord(job, index);
    return record ? record->jobTicket.get() : nullptr;
  }
  int CurrentBox(const jobstr* job, int index) const override {
    const arttyp* record = artGetRecord(job, index);
    return record ? record->previewBox : 0;
  }
  bool SetSizeIfNotFound(jobstr* job, int index, int height, int width) const override {
    arttyp* record = artGetRecord(job, index);
    if (!record) return false;
    record->height = height;
    record->width = width;
    record->visibleTop = 0;
    record->visibleBottom = height;
    record->visibleLeft = 0;
    record->visibleRight = width;
    // The given size is taken to be in database units. With the resolution at ppi, ArtUnits hands
    // it back unchanged at scale 1.
    record->resolution = QorDB::getppi();
    return true;
  }
  void UseSet(jobstr* job, int index) const override {
    if (arttyp* record = artGetRecord(job, index)) record->used = true;
  }
  void Refetch(jobstr* job, int index) const override { artRefetch(job, index); }
  void PixelsInit(jobstr* job, int index, pixenv* environment, int x0, int y0, double k1, double k2,
                  double k3, double k4, double k5, int ox, int oy) const override {
    arttyp* record = artGetRecord(job, index);
    if (!record) return SetUpEmptyEnvironment(environment, job);
    // The full preview is preferred and the reduced one is the fallback.
    QorSys::drapix* preview = record->preview ? record->preview : record->reducedPreview;
    if (preview) {
      DrawArtPreview(job, *record, environment, preview, preview->GetHeight(), preview->GetWidth(),
                     x0, y0, k1, k2, k3, k4, k5, ox, oy);
    } else {
      // With no preview at all, one pixel of the default colour is drawn as a 1 by 1 image, which
      // the scale stretches over the whole visible box.
      DrawArtPreview(job, *record, environment, record->defaultColorPixel, 1, 1, x0, y0, k1, k2, k3,
                     k4, k5, ox, oy);
    }
  }
  void PixelsSeparation(jobstr* job, int index, pixenv* environment, int separation, int x0, int y0,
                        double k1, double k2, double k3, double k4, double k5, int ox,
                        int oy) const override {
    arttyp* record = artGetRecord(job, index);
    if (!record || separation < 0 || separation >= kPictureSeparationCount) {
      return SetUpEmptyEnvironment(environment, job);
    }
    // A reference into the record, so a separation read once is kept there and later calls skip
    // both the file and the conversion below. artRefetch empties the slots.
    QorSys::drapix*& slot = record->separationPreviews[static_cast<size_t>(separation)];
    if (!slot && TivaneCore::FileInfo::fileIsTivane(record->fileRef)) {
      filreapixsep(job, record->fileRef, separation, &slot, &record->separatedPreviewState,
                   record->separationMapping.data());
      // The file stores ink as 256 - value (0 stays 0).
      if (slot) {
        uint8_t* pixels = slot->GetPixels();
        // A stored 56 becomes 200, and a stored 0 gives 256, which the cast cuts to 0. This must
        // run once per load, since a second pass would turn the values back.
        for (size_t i = 0; i < slot->GetByteCount(); ++i) {
          pixels[i] = static_cast<uint8_t>(256 - pixels[i]);
        }
      }
    }
    // The slot stays null after a failed read, so the next call tries the file again.
    if (!slot) return SetUpEmptyEnvironment(environment, job);
    DrawArtPreview(job, *record, environment, slot, slot->GetHeight(), slot->GetWidth(), x0, y0, k1,
                   k2, k3, k4, k5, ox, oy);
  }
  void Invalidate(jobstr* job) const override { TivaneLib::InvalidatePlacedTivaneFiles(job); }
  int RipPicture(jobstr* job, int index, const PictureRipArguments& rip) const override {
    return artrip(job, index, rip);
  }
  int RipPictureInMemory(jobstr* job, int index, const PictureRipArguments& rip) const override {
    return artripmem(job, index, rip);
  }
};

}  // namespace

void artini() {
  // Static because its address is registered and has to stay valid after this function returns.
  static const JobBranches branches;
  static bool registered = false;
  if (registered) return;
  registered = true;
  SetPictureBranches(PictureKind::kJob, &branches);
  RegisterPictureTable(PictureKind::kJob);
}

// ---- The table -----------------------------------------------------------------

PictureList* getTivaneVector(const jobstr* job) { return PictureTableOf(job, PictureKind::kJob); }

// The one way from index to record: a missing table, an index out of range and a record of another
// type all give null. Callers rely on this and test only the result.
arttyp* artGetRecord(const jobstr* job, int index) {
  const PictureList* table = getTivaneVector(job);
  if (!table || index < 0 || index >= static_cast<int>(table->records.size())) return nullptr;
  return dynamic_cast<arttyp*>(table->records[static_cast<size_t>(index)].get());
}

int artFind(const jobstr* job, const QorSys::filref& ref) {
  const PictureList* table = getTivaneVector(job);
  return table ? FindPictureRecordByRef(*table, ref) : -1;
}

int artget(jobstr* job, QorSys::fil* file) {
  if (!job || !file) return -1;
  QorSys::filref ref;
  QorSys::filrefnew(&ref, file);
  const int found = artFind(job, ref);
  if (found >= 0) {
    // A record marked invalid is read again in place, so the index by which pictures refer to it
    // does not change.
    if (arttyp* record = artGetRecord(job, found); record && record->invalid) {
      artRefetch(job, found);
      record->invalid = false;
    }
    return found;
  }
  // The record goes into the table before it is read, because artRefetch works by index.
  const int index = AddArtRecord(job, NewArtRecord(ref));
  if (index < 0) return -1;
  return artRefetch(job, index) ? index : -1;
}

// Adds a file by reference without opening it. The size comes from the caller and counts as
// database units, since a new record has its resolution at ppi.
int artref(jobstr* job, const QorSys::filref& ref, int height, int width) {
  if (!job) return -1;
  // A job cannot be placed in itself, so its own reference is turned down.
  if (const QorSys::filref* own = filrefroo(job); own && *own == ref) return -1;
  const int found = artFind(job, ref);
  if (found >= 0) return found;
  arttyp* record = NewArtRecord(ref);
  record->height = height;
  record->width = width;
  record->visibleBottom = height;
  record->visibleRight = width;
  return AddArtRecord(job, record);
}

// Reads the header of the placed file into an existing record, and answers true only when that
// worked. Old previews go first, so a file that no longer opens does not keep showing its former
// content.
bool artRefetch(jobstr* job, int index) {
  arttyp* record = artGetRecord(job, index);
  if (!record) return false;
  // Emptying the slots makes PixelsSeparation load them again from the file as it is now.
  for (QorSys::drapix*& preview : record->separationPreviews) {
    QorSys::drapixdea(preview);
    preview = nullptr;
  }
  record->SetPreview(nullptr);
  bool read = false;
  QorSys::fil file;
  QorSys::filerrrec errorRecord;
  if (QorSys::filope(&file, &errorRecord, record->fileRef) == 0) {
    if (TivaneCore::FileInfo::fileIsTivane(record->fileRef)) {
      record->ResetHeader();
      PictureHeader header;
      int result = 0;
      try {
        // The preview is asked for only while its switch is on; ArtPreviewsOff turns that off
        // during a nested read.
        result = filreapresep(job, &file, GetJobFilePreviewSwitch() ? 1 : 0, header);
      } catch (const QorSys::FileError& error) {
        // An exception becomes a result code, so thrown and returned failures share the clean-up
        // below.
        result = error.code();
      }
      if (result == 0) {
        ArtTakeHeader(job, *record, header);
        read = true;
      } else {
        // On success ArtTakeHeader has moved these two into the record. Here no record took them,
        // so they are released by hand.
        QorSys::drapixdea(header.getPreview());
        delete header.getClippingPath();
      }
    }
    file.Close();
  }
  // Runs after failures too, once the old preview has been dropped.
  record->RebuildPreview();
  return read;
}

void resetArttypTextchecking(jobstr* job) {
  if (PictureList* table = getTivaneVector(job)) {
    for (auto& base : table->records) {
      if (auto* record = dynamic_cast<arttyp*>(base.get())) record->textChecked = false;
    }
  }
}

namespace TivaneLib {

void InvalidatePlacedTivaneFiles(jobstr* job) {
  if (PictureList* table = getTivaneVector(job)) {
    // Only marks the records. The files are read when artget next meets them, so marking many
    // costs no file access.
    for (auto& record : table->records) record->invalid = true;
  }
}

}  // namespace TivaneLib

// ---- Queries -------------------------------------------------------------------

void artsiz(const jobstr* job, int index, double scale, int* height, int* width) {
  // A missing record measures 0 by 0. Both result pointers are written without a test and must not
  // be null.
  const arttyp* record = artGetRecord(job, index);
  *height = record ? ArtUnits(*record, record->height, scale) : 0;
  *width = record ? ArtUnits(*record, record->width, scale) : 0;
}

// The size of one page box, taken from its edges: a box stored as 10, 20, 110, 220 is 100 high and
// 200 wide before ArtUnits converts it.
void artsiz(const jobstr* job, int index, int box, double scale, int* height, int* width) {
  const arttyp* record = artGetRecord(job, index);
  const PictureRect* slot = record ? record->GetPageBox(box) : nullptr;
  // A record made by reference has no page boxes: its box 0 is its size.
  if (box == kArtPlainSizeBox || (box == 0 && !slot)) {
    return artsiz(job, index, scale, height, width);
  }
  if (!slot) {
    // No record answers neutrally; a record without the box answers -1.
    *height = record ? -1 : 0;
    *width = record ? -1 : 0;
    return;
  }
  // Page boxes are top, left, bottom, right.
  *height = ArtUnits(*record, (*slot)[2] - (*slot)[0], scale);
  *width = ArtUnits(*record, (*slot)[3] - (*slot)[1], scale);
}

// Each edge is rounded by itself, so the distance between two edges can differ by a unit from a
// converted length. At scale 0.4 with the resolution at ppi, edges 1 and 4 become 0 and 2, while a
// length of 3 becomes 1.
void artbox(const jobstr* job, int index, double scale, int* top, int* bottom, int* left,
            int* right) {
  const arttyp* record = artGetRecord(job, index);
  if (!record) {
    *top = *bottom = *left = *right = 0;
    return;
  }
  *top = ArtUnits(*record, record->visibleTop, scale);
  *bottom = ArtUnits(*record, record->visibleBottom, scale);
  *left = ArtUnits(*record, record->visibleLeft, scale);
  *right = ArtUnits(*record, record->visibleRight, scale);
}

void artbox(const jobstr* job, int index, int box, double scale, int* top, int* bottom, int* left,
            int* right) {
  const arttyp* record = artGetRecord(job, index);
  const PictureRect* slot = record ? record->GetPageBox(box) : nullptr;
  // Box 0 without a page box falls back to the visible box here, whereas artsiz falls back to the
  // full height and width.
  if (box == 0 && !slot) return artbox(job, index, scale, top, bottom, left, right);
  // As in artsiz, -1 tells a record without this box from a missing record, which gives 0.
  if (!slot) {
    *top = *bottom = *left = *right = record ? -1 : 0;
    return;
  }
  *top = ArtUnits(*record, (*slot)[0], scale);
  *bottom = ArtUnits(*record, (*slot)[2], scale);
  *left = ArtUnits(*record, (*slot)[1], scale);
  *right = ArtUnits(*record, (*slot)[3], scale);
}

// Looks for the slot mapped to the separation and answers the usage kept in that slot: if slot 3
// maps to 12, asking for 12 gives separationUsage[3]. The first match wins, and an unmapped
// separation gives 0 like a missing record.
int artsepuse(const jobstr* job, int index, int separation) {
  const arttyp* record = artGetRecord(job, index);
  if (!record) return 0;
  for (int i = 0; i < kPictureSeparationCount; ++i) {
    if (record->separationMapping[static_cast<size_t>(i)] == separation) {
      return record->separationUsage[static_cast<size_t>(i)];
    }
  }
  return 0;
}

// The path is only lent. The record still owns it and frees it when a new header is taken, so the
// pointer must not be kept across artRefetch.
QorDB::Object* artgetClippingPath(const jobstr* job, int index) {
  const arttyp* record = artGetRecord(job, index);
  return record ? record->GetClippingPath() : nullptr;
}

// The shared pointer keeps the text alive for the caller even after the record takes newer data.
std::shared_ptr<std::string> artGetXMPData(const jobstr* job, int index) {
  const arttyp* record = artGetRecord(job, index);
  return record ? record->xmpData : nullptr;
}

int artGetFileVersion(const jobstr* job, int index) {
  const arttyp* record = artGetRecord(job, index);
  return record ? record->fileVersion : 0;
}

bool artIsUsed(const jobstr* job, int index) {
  const arttyp* record = artGetRecord(job, index);
  return record && record->used;
}

// ---- Reading a placed job file as a job ----------------------------------------

int readTivaneNoPreview(jobstr* job, QorSys::fil* file) {
  if (!job || !file) return QorSys::kFilErrParam;
  jobsetfilref(job, file);
  // Stays in force until the function returns, so pictures inside the placed file are read without
  // previews as well.
  const ArtPreviewsOff previewsOff;
  laynew(job, "Tivane Dummy", 2, nullptr);
  TivaneReadInfo info;
  ReadOptions options = ReadOptions::AllClear();
  options.keepLayers = 1;
  options.applyLayerFlags = 1;
  options.resetCancelAll = 1;
  // Pictures missing in the placed file join the list of the reading under
  // way.
  options.keepMissingPictures = 1;
  int result = 0;
  try {
    result = ReadTivaneFile(job, file, info, options, nullptr);
  } catch (const QorSys::FileError& error) {
    // A thrown error whose code is 0 must not pass for success, so it becomes -1.
    result = error.code() != 0 ? error.code() : -1;
  }
  // Done after a failed read too, for whatever did get into the job.
  updateSeparationUsage(job);
  // A run without a user fails a placed file whose maps or pictures are
  // missing.
  if (artque != 0 && result == 0 && (mapmiscou() != 0 || picmiscou() != 0)) result = 1;
  return result;
}

// Answers the joined outline of a placed file's objects, or null if the file cannot be read or
// nothing comes out. The current job changes on the way, so every exit goes through reactivate.
QorDB::Object* artmas(jobstr* job, const QorSys::filref& ref) {
  jobstr* remembered = curjob;
  const auto reactivate = [remembered] {
    if (!remembered) return;
    jobact(remembered, true);
    jobsetcur(remembered);
  };
  if (remembered) jobsetupdmen(remembered, -1);
  QorSys::fil file;
  QorSys::filerrrec record;
  // The job is tested first, so without one the file is not opened.
  if (!job || QorSys::filope(&file, &record, ref) != 0) {
    reactivate();
    return nullptr;
  }
  jobstr* child = jobope(false);
  if (!child) {
    reactivate();
    return nullptr;
  }
  child->SetParentJob(job);
  // The child takes over the parent's border, and its ruler is set to the border's bottom and left
  // edges, before anything is read.
  QorSys::tn_rectangle<int> border;
  borrec(job, border);
  bormod(child, border);
  rulset(child, border.bottom, border.left);
  jobsetupdmen(child, -1);
  jobact(child, true);
  jobsetupdmen(child, 0);
  jobsetcur(child);

  QorDB::Object* answer = nullptr;
  const int result = readTivaneNoPreview(child, &file);
  QorDB::SpatialTree* tree = jobGetSpahan(child);
  // Result 1 is accepted as well: readTivaneNoPreview gives it when only maps or pictures are
  // missing, and the outline can still be built from what was read.
  if ((result == 0 || result == 1) && tree) {
    QorDB::Layer* list = QorDB::laynew();
    QorDB::ListScan all(tree, 0xFFFFFFFFu);
    while (QorDB::Object* object = all.nexgro()) QorDB::select(object);
    // Works on the objects selected just above and leaves the outcome in the list, which is
    // separate from the child's tree.
    QorSetop::CSetopModel::Instance().Join(tree, list, false);
    answer = list->getHeader();
    // The answer has to leave the list before the list is removed, or it would go with it. From
    // here it belongs to the caller.
    if (answer) QorDB::objext(answer);
    QorDB::objrem(list);
  }
  // The child is closed only once the answer is detached, and the remembered job is made current
  // afterwards so that curjob does not stay on a closed job.
  jobclo(child);
  reactivate();
  file.Close();
  return answer;
}
