#include "kernel/paint/paint_records_p.h"

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_records_services.h>
#include <kernel/creator/repetition_creators.h>
#include <kernel/geometry/flatten_setup.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/system_info.h>
#include <kernel/paint/gradations.h>
#include <kernel/paint/paint_records.h>
#include <kernel/paint/paint_seps_services.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/parameters/parameter_file.h>
#include <kernel/parameters/parameters.h>
#include <kernel/picture/eps_pictures.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_records_services.h>
#include <kernel/picture/picture_types.h>
#include <kernel/picture/placed_job_files.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/screening/screen_file.h>
#include <kernel/screening/screening_services.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/original_picture.h>
#include <kernel/separation/separation_file_services.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/spot_colors_services.h>

#include <appcore/file_info.h>
#include <appcore/jpeg_handler.h>
#include <appcore/localization.h>
#include <genlib/message.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <syslib/numbers.h>
#include <syslib/text.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr int kPaintRecordsVersion = 20;
constexpr int kNotPainted16 = 0xFF00;
constexpr uint16_t kFull16 = 25600;
constexpr int kPageBoxOfOffset = 4;
constexpr int kNoBoxOffset = 10000000;

struct WritePass {
  bool open = false;
  int older = 0;
  int version = kPaintRecordsVersion;
  // Whether the pass told already that it writes placed job files of the
  // current version for an older program.
  bool newerPlacedShown = false;
  // The version the bodies are laid out for: the target, or 20.
  int Layout() const { return older ? version : kPaintRecordsVersion; }
};
WritePass gWrite;

struct ReadPass {
  bool open = false;
  int version = kPaintRecordsVersion;
  bool oldScreening = false;
};
ReadPass gRead;

jobstr* Mutable(const jobstr* job) { return const_cast<jobstr*>(job); }

// Scales the geometry written for a file of resolution (x, y) so that an
// older program, which sees the file at (olderX, olderY), shows it at the
// same size.
void CorrectForOlderResolution(int32_t m[6], int x, int y, int olderX, int olderY) {
  olderX = std::abs(olderX);
  if (x <= 0 || y <= 0 || olderX <= 0 || olderY <= 0 || (olderX == x && olderY == y)) return;
  ScaleGeometryAboutFirstPoint(m, (double(olderX) / olderY) / (double(x) / y));
}

// Undoes CorrectForOlderResolution on reading a file of `version`: files of
// version 16 and older were written for a resolution of 300; `older` gives
// the older program's view of (x, y) for later versions.
template <class OlderResolution>
void UncorrectOlderResolution(int32_t m[6], const jobstr* job, int version, int x, int y,
                              OlderResolution older) {
  if (x <= 0 || y <= 0) return;
  if (version <= 16) {
    if (x / y != 300) ScaleGeometryAboutFirstPoint(m, (double(x) / y) / 300.0);
    return;
  }
  const bool old16 = job->systemInfo && job->systemInfo->IsMadeIn(16, 0, -1) &&
                     job->systemInfo->GetBuildNumber() < 114;
  int ox = 0;
  int oy = 0;
  older(old16, &ox, &oy);
  ox = std::abs(ox);
  if (ox <= 0 || oy <= 0 || (ox == x && oy == y)) return;
  ScaleGeometryAboutFirstPoint(m, (double(x) / y) / (double(ox) / oy));
}

// The map's source file: the file of its first channel when that channel
// is external; null for an internal map or one without channels.
const QorSys::filref* MapSourceFile(const jobstr* job, int map) {
  const QorSys::filref* ref = mapGetFirstImageRef(job, map);
  return ref && !ref->isEmpty() ? ref : nullptr;
}

// How an older program sees the resolution of a map's source file.
void MapOlderResolution(const jobstr* job, int map, bool writtenByOld16, int* x, int* y) {
  const QorSys::filref* ref = MapSourceFile(job, map);
  if (ref && TivaneCore::FileInfo::fileIsJPEG(*ref) &&
      TivaneCore::GetJPEGResolutionAsSeenByOlderTivane(*ref, x, y, writtenByOld16)) {
    return;
  }
  mapppi(job, map, x, y);
}

// A picture number for the source file of a map (a Photoshop EPS file):
// the picture that places it, else the file placed now; -1 when it cannot
// be placed.
int PictureOfMapSource(const jobstr* job, const QorSys::filref& ref) {
  const int known = picFind(job, ref);
  if (known >= 0) return known;
  QorSys::fil opened;
  if (QorSys::filope(&opened, nullptr, ref) != 0) return -1;
  const int picture = picget(Mutable(job), &opened, false, 0, -1, false);
  opened.Close();
  return picture;
}

bool HasTransparency(const paityp& r) {
  return r.blendmode != Normal || r.opa != kOpaque || r.extfla != 0 || r.maskref != kNoSoftMask;
}

void ShowPaintLocalized(int severity, const char* key) {
  const std::string text = TivaneCore::GetLocalizedUTF8String(key);
  QorGen::message(severity, 1, text.c_str());
}

// ---- Writing ------------------------------------------------------------------

struct Writer {
  const jobstr* job;
  QorSys::fil* file;
  const paityp& r;
  int layout;  // 14 to 20
  bool transparency;
  bool extended;
  const QorDB::Object* object;  // the object painted, or null

  uint16_t ShownScreen() const { return extended ? kPaintNoScreen : r.scr; }

  void Screen(uint16_t screen, bool omittable) const {
    scrwri(Mutable(job), file, screen, omittable, gWrite.older != 0, gWrite.version);
  }

  void Values(uint16_t color) const {
    paintWriteSeps(file, colsep(job, color), jobSeparationMap(job), orderFreeJob(job));
  }
  void Values16(uint16_t color) const {
    paintWriteSeps16(file, colsep16(job, color), jobSeparationMap(job), orderFreeJob(job));
  }

  void Geometry(const int32_t* m, int points) const {
    for (int i = 0; i < points; ++i) {
      wriv(job, file, m[2 * i]);
      wrih(job, file, m[2 * i + 1]);
    }
  }

  // Written for versions 18 and later only.
  void TransparencyBlock() const {
    if (layout < 18) return;
    const long token = QorSys::filwripos(file);
    uint32_t flags = 0;
    if (r.opa != kOpaque) flags |= kTransparencyOpacity;
    if (r.blendmode != Normal) flags |= kTransparencyBlend;
    if (r.extfla != 0) flags |= kTransparencyExtra;
    if (r.maskref != kNoSoftMask) flags |= kTransparencySoftMask;
    QorSys::FilWrite32(file, static_cast<int32_t>(flags));
    if (flags & kTransparencyOpacity) QorSys::FilWrite16(file, r.opa);
    if (flags & kTransparencyBlend) QorSys::FilWrite16(file, r.blendmode);
    if (flags & kTransparencyExtra) QorSys::FilWrite32(file, static_cast<int32_t>(r.extfla));
    if (flags & kTransparencySoftMask) {
      // Paints inside the mask are written without screens.
      ScopedScreenSuppression suppression(Mutable(job));
      patwri(job, file, r.maskref, gWrite.older, gWrite.version);
    }
    QorSys::filwrilen(file, token);
  }

  // The tail of pattern, gradation and mapped bodies.
  void Tail() const {
    if (layout < 18) return;
    if (transparency || extended) TransparencyBlock();
    if (extended) Screen(r.scr, false);
  }

  // True when some output position holds a value that is not a whole
  // percent.
  bool NeedsValues16() const {
    const uint16_t* values = colsep16(job, r.col);
    const int32_t* map = jobSeparationMap(job);
    const int length = std::clamp(orderFreeJob(job), 0, 64);
    for (int i = 0; i < length; ++i) {
      const int slot = map ? map[i] : i;
      if (slot < 0 || slot >= 64) continue;
      if (values[slot] != kNotPainted16 && (values[slot] & 0xFF) != 0) return true;
    }
    return false;
  }

  void Flat(uint16_t color) const {
    QorSys::FilWrite8(file, kRecordFlat);
    Values(color);
    if (layout == 14) return;
    const bool parameter = r.par1 != 0 && parexists(job, r.par1);
    const bool registration = r.reg != 0 && r.fla == kPaintFlat;
    const bool tail = transparency || extended || registration;
    const bool values16 = parameter || tail || NeedsValues16();
    Screen(ShownScreen(), !values16);
    if (values16) Values16(color);
    if (layout < 17) return;
    if (parameter || tail) {
      paridwri(job, file, r.par1);
      QorSys::FilWrite8(file, r.blendmode);
    }
    if (tail) TransparencyBlock();
    if (extended || registration) Screen(r.scr, !values16);
    if (registration) QorSys::FilWrite8(file, r.reg);
  }

  void Vignette() const {
    QorSys::FilWrite8(file, r.fla == kPaintLinear ? kRecordLinear : kRecordCircular);
    Values(r.col);
    Values(r.ref);
    Geometry(r.mat, 2);
    if (layout == 14) return;
    if (layout < 17) {
      Screen(ShownScreen(), true);
      return;
    }
    Screen(ShownScreen(), false);
    QorSys::FilWrite8(file, r.reg);
    const bool parameters =
        (r.par1 != 0 && parexists(job, r.par1)) || (r.par2 != 0 && parexists(job, r.par2));
    if (parameters || transparency || extended) {
      paridwri(job, file, r.par1);
      paridwri(job, file, r.par2);
      QorSys::FilWrite8(file, r.blendmode);
    }
    if (transparency || extended) TransparencyBlock();
    if (extended) {
      QorSys::FilWrite8(file, r.blendmode);
      Screen(r.scr, false);
    }
  }

  // The output position + 1 of the registration separation (slot + 1).
  int RegistrationPosition() const {
    if (r.reg == 0) return 0;
    const int slot = r.reg - 1;
    const int32_t* map = jobSeparationMap(job);
    const int length = std::clamp(orderFreeJob(job), 0, 64);
    for (int i = 0; i < length; ++i) {
      if ((map ? map[i] : i) == slot) return i + 1;
    }
    return 0;
  }

  void Placed() const {
    TellOfNewerPlacedJobFile();
    QorSys::FilWrite8(file, kRecordPlaced);
    int32_t m[6];
    std::copy(r.mat, r.mat + 6, m);
    if (picisjpeg(job, r.ref)) CorrectForOlderJpeg(m);
    Geometry(m, 3);
    Values(r.col);
    const bool referenceOnly = picwri(job, file, r.ref);
    QorSys::FilWrite8(file, RegistrationPosition());
    QorSys::FilWrite16(file, 0);
    if (layout < 17) {
      Screen(ShownScreen(), true);
      return;
    }
    if (layout == 17) {
      if (r.par2 != 0) {
        Screen(ShownScreen(), false);
        paridwri(job, file, r.par2);
      } else {
        Screen(ShownScreen(), true);
      }
      return;
    }
    Screen(ShownScreen(), false);
    paridwri(job, file, r.par2);
    picwricolsyn(job, file);
    if (referenceOnly) {
      QorSys::FilWrite32(file, 0);
      QorSys::FilWrite32(file, 0);
    } else {
      picPreviewWrite(job, file, r.ref);
    }
    QorSys::FilWrite16(file, pictureGetPage(job, r.ref));
    int width = 0;
    int height = 0;
    picsiz(job, r.ref, 1.0, &height, &width);
    wridis(file, width);
    wridis(file, height);
    // Older targets store the offset of the page box that the creator of the
    // list holding the object (a step and repeat fill's group) chose for the
    // picture; the current version always box 4.
    const int box = layout < kPaintRecordsVersion
                        ? getBoxFromCreator(object ? object->getRoot() : nullptr, r.ref)
                        : kPageBoxOfOffset;
    int v = 0;
    int h = 0;
    picboxoffset(job, r.ref, box, &v, &h);
    wridis(file, v);
    wridis(file, h);
    // The record of the unconverted file behind a converted raster picture.
    const OriginalPicture* original =
        picistif(r.ref) ? tffGetOriginalPicture(Mutable(job), r.ref - kRasterPictureBase)
                        : nullptr;
    QorSys::FilWrite8(file, original ? 1 : 0);
    if (original) original->writeToFile(file);
    if (layout < kPaintRecordsVersion) return;
    TransparencyBlock();
    QorSys::FilWrite32(file, kPageBoxOfOffset);
    Screen(r.scr, false);
    QorSys::FilWrite32(file, r.par1);
  }

  // A program of version 18 or older cannot read the placed job files of
  // the current version: the record is written all the same, and the user
  // is told once per file.
  void TellOfNewerPlacedJobFile() const {
    if (!gWrite.older || gWrite.version > 18 || gWrite.newerPlacedShown) return;
    if (!picisart(r.ref) || artGetFileVersion(job, r.ref - kJobPictureBase) < 20) return;
    gWrite.newerPlacedShown = true;
    ShowPaintLocalized(2, "PLACED TIVANE 8.0 FILES");
  }

  void CorrectForOlderJpeg(int32_t m[6]) const {
    int x = 0;
    int y = 0;
    picres(job, r.ref, &x, &y);
    int ox = 0;
    int oy = 0;
    picOlderJpegResolution(job, r.ref, false, &ox, &oy);
    CorrectForOlderResolution(m, x, y, ox, oy);
  }

  void Pattern() const {
    QorSys::FilWrite8(file, kRecordPattern);
    Geometry(r.mat, 3);
    patwri(job, file, r.ref, gWrite.older, gWrite.version);
    if (layout == 14) {
      Screen(ShownScreen(), true);
      return;
    }
    Screen(ShownScreen(), false);
    if (r.reg != 0 || transparency || extended) QorSys::FilWrite8(file, r.reg);
    if (layout < 18) return;
    Tail();
  }

  void Gradation() const {
    QorSys::FilWrite8(file, kRecordGradation);
    Geometry(r.mat, 3);
    degwri(file, paidegpoi(job, &r), job, gWrite.older, gWrite.version);
    if (layout < 17) {
      Screen(ShownScreen(), true);
      return;
    }
    Screen(ShownScreen(), false);
    QorSys::FilWrite8(file, r.blendmode);
    if (layout < 18) return;
    Tail();
  }

  // The kind code of a mapped body; a map over a Photoshop EPS file whose
  // picture can be placed is preceded by the placed-file body of that
  // picture (current layout only: older readers take the bytes after a
  // placed body for its own optional fields).
  int MappedCodeAndPlacedBody(const QorSys::filref* source) const {
    const TivanePictureType type = source ? GetPictureType(*source) : kPictureTypeUnknown;
    if (type == kPictureTypeContone) return kRecordMappedType10;
    if (type != kPictureTypePhotoshopEps || layout != kPaintRecordsVersion) return kRecordMapped;
    const int picture = PictureOfMapSource(job, *source);
    if (picture < 0 || picture > 0xFFFF) return kRecordMapped;
    paityp placed;
    placed.fla = kPaintPlaced;
    placed.extfla = r.extfla;
    placed.ref = static_cast<uint16_t>(picture);
    placed.par1 = kPageBoxOfOffset;
    std::copy(r.mat, r.mat + 6, placed.mat);
    placed.opa = r.opa;
    placed.blendmode = r.blendmode;
    placed.maskref = r.maskref;
    placed.scr = r.scr;
    const Writer body{job, file, placed, layout, HasTransparency(placed), extended, object};
    body.Placed();
    return mapHasDefaultMapping(job, r.ref) && mapHasDefaultColorAndMixValues(job, r.ref)
               ? kRecordMapped
               : kRecordMappedAfterPlaced;
  }

  void Mapped() const {
    const QorSys::filref* source = MapSourceFile(job, r.ref);
    QorSys::FilWrite8(file, MappedCodeAndPlacedBody(source));
    int32_t m[6];
    std::copy(r.mat, r.mat + 6, m);
    if (source) {
      int x = 0;
      int y = 0;
      mapppi(job, r.ref, &x, &y);
      int ox = 0;
      int oy = 0;
      MapOlderResolution(job, r.ref, false, &ox, &oy);
      CorrectForOlderResolution(m, x, y, ox, oy);
    }
    Geometry(m, 3);
    const int whole = mapwri(job, file, r.ref);
    if (layout == 14) {
      Screen(ShownScreen(), true);
      return;
    }
    Screen(ShownScreen(), false);
    if (layout < 18) return;
    QorSys::FilWrite16(file, 0xFFFF);
    // A flattened copy written for output carries neither preview nor
    // original picture: the copy is only read to be output.
    if (whole && !FlattenerCache::instance().outputtingFlattenedJob) {
      mapPreviewWrite(Mutable(job), file, r.ref);
      const OriginalPicture* original = mapGetOriginalPicture(Mutable(job), r.ref);
      QorSys::FilWrite8(file, original ? 1 : 0);
      if (original) original->writeToFile(file);
    } else {
      QorSys::FilWrite32(file, 0);
      QorSys::FilWrite32(file, 0);
      QorSys::FilWrite8(file, 0);
    }
    Tail();
  }

  void Empty() const {
    if (layout < kPaintRecordsVersion) return;
    QorSys::FilWrite8(file, kRecordEmpty);
    TransparencyBlock();
  }

  void Body() const {
    switch (r.fla) {
      case kPaintFlat:
        Flat(r.col);
        break;
      case kPaintLinear:
      case kPaintCircular:
        Vignette();
        break;
      case kPaintPlaced:
        Placed();
        break;
      case kPaintPattern:
        Pattern();
        break;
      case kPaintGradation:
        Gradation();
        break;
      case kPaintMapped:
        Mapped();
        break;
      case kPaintEmpty:
        Empty();
        break;
      default:
        // A virtual paint (or any kind without a record of its own) is
        // written as the flat paint of its first colour: a reader can
        // parse nothing else.
        Flat(r.col);
        break;
    }
  }
};

// Where the pass's tables of written screens and sub-records stood before a
// record: the sub-records of a record that is cut away again count as not
// written, so that later records write them whole.
struct PassMarks {
  int32_t screens = -1;
  std::size_t patterns = 0;
  std::size_t gradations = 0;
  std::size_t maps = 0;

  friend bool operator==(const PassMarks&, const PassMarks&) = default;

  static PassMarks Take(const jobstr* job) {
    const ScreenTable* table = GetScreenTable(job);
    return {table ? table->nextFileIndex : -1, PatternWriteMark(), GradationWriteMark(),
            mapwrimark()};
  }
  void Rewind(const jobstr* job) const {
    if (ScreenTable* table = GetScreenTable(job); table && screens >= 0) {
      for (auto& screen : table->screens) {
        if (screen->fileIndex >= screens) screen->fileIndex = -1;
      }
      table->nextFileIndex = screens;
    }
    PatternWriteRewind(patterns);
    GradationWriteRewind(gradations);
    mapwrirewind(maps);
  }
};

// Writes the record of `r`; throws the file layer's error when a length
// patch fails. False when the record was too long for its length and paint
// 0 took its place.
bool WriteRecord(const jobstr* job, QorSys::fil* file, const paityp& r,
                 const QorDB::Object* object = nullptr) {
  const int layout = gWrite.Layout();
  const bool wide = layout >= 18;
  const long token = wide ? QorSys::filwripos(file) : QorSys::filwripos16(file);
  const PassMarks marks = PassMarks::Take(job);
  const Writer writer{
      job, file, r, layout, HasTransparency(r), isExtendedVordo(job, r.scr), object};
  writer.Body();
  if (wide) {
    QorSys::filwrilen(file, token);
    return true;
  }
  bool patched = false;
  try {
    patched = QorSys::filwrilen16(file, token) == 0;
  } catch (const QorSys::FileError&) {
    patched = false;
  }
  if (patched) return true;
  // Too long for a 16-bit length: the record is cut away and paint 0 takes
  // its place, whatever the target (a wrapped length would make every later
  // record unreadable).
  ShowPaintLocalized(3, "PAINT TOO COMPLEX. NOT SAVED");
  QorSys::filpos(file, token);
  QorSys::SetFileEnd(file, token);
  QorSys::ClearFileError(file);
  marks.Rewind(job);
  const paityp* zero = paipoi(job, 0);
  paityp flat = zero ? *zero : paityp{};
  if (flat.fla != kPaintFlat && flat.fla != kPaintEmpty) flat = paityp{};
  WriteRecord(job, file, flat);
  return false;
}

// The records of the pass's flat and vignette paints, by paint number, as
// they were written. A job's paths mostly repeat a few paints, and each path
// carries the whole record of its paint; a record written once is copied
// for the next path of that paint instead of being made again. Only records
// whose bytes cannot change within the pass are kept: a flat, linear or
// circular paint of the job's own table without a soft mask or parameter
// links, written outside a soft mask (whose paints go without screens),
// that wrote no sub-record (a screen named for the first time in the file
// is written whole once, then by its number) and was written as it is.
class WrittenRecords {
 public:
  // The bytes of the record of `paint`, empty when none was kept.
  std::span<const uint8_t> Find(const jobstr* job, uint16_t paint) const {
    if (job != mJob || paint >= mRecords.size()) return {};
    const Span& at = mRecords[paint];
    return {mStore.data() + at.offset, at.size};
  }

  void Keep(const jobstr* job, uint16_t paint, std::span<const uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > kMaxKeptRecord) return;
    if (job != mJob) {
      Clear();
      mJob = job;
    }
    if (paint >= mRecords.size()) mRecords.resize(static_cast<std::size_t>(paint) + 1);
    mRecords[paint] = {mStore.size(), bytes.size()};
    mStore.insert(mStore.end(), bytes.begin(), bytes.end());
  }

  // Frees what the pass kept.
  void Clear() {
    mJob = nullptr;
    std::vector<Span>().swap(mRecords);
    std::vector<uint8_t>().swap(mStore);
  }

  // Whether the record of `r`, paint `paint`, may be kept or copied.
  static bool Repeatable(const jobstr* job, uint16_t paint, const paityp& r) {
    if (r.fla != kPaintFlat && r.fla != kPaintLinear && r.fla != kPaintCircular) return false;
    if (r.maskref != kNoSoftMask || r.par1 != 0 || r.par2 != 0) return false;
    if (paint >= kTemporaryPaintBase || TemporaryPaints().IsActive()) return false;
    const ScreenTable* table = GetScreenTable(job);
    return !table || table->suppression == 0;
  }

 private:
  static constexpr std::size_t kMaxKeptRecord = 4096;
  struct Span {
    std::size_t offset = 0;
    std::size_t size = 0;  // 0: none kept
  };
  const jobstr* mJob = nullptr;
  std::vector<Span> mRecords;
  std::vector<uint8_t> mStore;
};
WrittenRecords gWritten;

// ---- Reading ------------------------------------------------------------------------

// Defaults of every record before its fields.
struct Fields {
  paiextraflag extra = 0;
  uint16_t opacity = kOpaque;
  BlendMode blend = Normal;
  uint16_t softMask = kNoSoftMask;
  uint16_t registration = 0;
  int par1 = 0;
  int par2 = 0;
  uint16_t screen = kPaintNoScreen;
  int32_t mat[6] = {};
};

BlendMode ToBlendMode(int value) {
  return value >= Normal && value <= Luminosity ? static_cast<BlendMode>(value) : Normal;
}

struct Reader {
  jobstr* job;
  QorSys::fil* file;
  QorDB::List* list;
  std::shared_ptr<FontReplacementList> fonts;
  const ReadOptions& options;
  bool* unmapped;
  int version;
  long end;  // the record's end; LONG_MAX for unframed records
  Fields f;

  bool Remain() const { return version >= 14 && QorSys::filpos(file) < end; }

  void Geometry(int points) {
    for (int i = 0; i < points; ++i) {
      f.mat[2 * i] = reav(job, file);
      f.mat[2 * i + 1] = reah(job, file);
    }
  }

  // The all-100 rule of flat values: for writers older than 8.6 (or
  // unknown), and for files without separations.
  bool FlatRule() const {
    return !job->systemInfo || job->systemInfo->IsOlderThan(8, 6, 0) || sepmapnum == 0;
  }

  // Files older than version 18 have no block: the defaults stay.
  void TransparencyBlock() {
    if (version < 18) return;
    const long blockEnd = std::min(QorSys::filreapos(file), end);
    {
      QorSys::FileReadLimit limit(file, blockEnd);
      const uint32_t flags = static_cast<uint32_t>(QorSys::FilRead32(file));
      if (flags & kTransparencyOpacity) f.opacity = static_cast<uint16_t>(QorSys::FilRead16(file));
      if (flags & kTransparencyBlend) f.blend = ToBlendMode(QorSys::FilRead16(file));
      if (flags & kTransparencyExtra) f.extra = static_cast<uint32_t>(QorSys::FilRead32(file));
      if (flags & kTransparencySoftMask) {
        f.softMask = ReadPattern(job, file, fonts, options);
        if (const pattyp* mask = patpoi(job, f.softMask)) {
          if (TivaneLib::SoftmaskContainsSpotColor(job, mask->objs)) {
            ShowPaintLocalized(2, "SPOT COLOR IN OPACITY MASK");
          }
        } else {
          f.softMask = kNoSoftMask;
        }
      }
    }
    QorSys::filpos(file, blockEnd);
  }

  uint16_t Flat() {
    uint8_t v8[64];
    const bool rule = FlatRule();
    paintReadSeps(job, file, v8, rule, false, 0);
    if (!Remain()) {
      const bool registration = v8[0] != 0 && v8[0] != 255 &&
                                std::all_of(v8, v8 + 64, [&](uint8_t v) { return v == v8[0]; });
      return painewflat(job, f.extra, v8, f.opacity, f.blend, f.softMask, f.screen, registration);
    }
    f.screen = scrrea(job, file);
    if (!Remain()) {
      const bool registration = v8[0] != 0 && v8[0] != 255 &&
                                std::all_of(v8, v8 + 64, [&](uint8_t v) { return v == v8[0]; });
      return painewflat(job, f.extra, v8, f.opacity, f.blend, f.softMask, f.screen, registration);
    }
    uint16_t v16[64];
    paintReadSeps16(job, file, v16, rule, false, 0);
    std::optional<int> registrationField;
    if (Remain()) f.par1 = paridrea(job, file);
    if (Remain()) f.blend = ToBlendMode(QorSys::FilRead8(file));
    if (Remain()) TransparencyBlock();
    if (Remain()) f.screen = scrrea(job, file);
    if (Remain()) registrationField = QorSys::FilRead8(file);
    bool registration = false;
    if (registrationField) {
      registration = *registrationField != 0;
      uint16_t value = v16[0];
      for (int i = 0; i < std::clamp(sepmapnum, 0, 64); ++i) {
        const int slot = sepmap[i];
        if (slot >= 0 && slot < 64 && v16[slot] != 0) {
          value = v16[slot];
          break;
        }
      }
      // A file without separations holds no value of its registration
      // colour: it is the full colour on every separation, as the marks of
      // a job without inks are made.
      if (registration && sepmapnum <= 0) value = kFull16;
      std::fill(v16, v16 + 64, value);
    } else {
      registration = v16[0] != 0 && v16[0] != kNotPainted16 &&
                     std::all_of(v16, v16 + 64, [&](uint16_t v) { return v == v16[0]; });
    }
    return painewflatpar16(job, f.extra, v16, f.par1, f.opacity, f.blend, f.softMask, f.screen,
                           false, registration);
  }

  uint16_t Vignette(int code) {
    uint8_t start[64];
    uint8_t stop[64];
    paintReadSeps(job, file, start, false, false, 0);
    paintReadSeps(job, file, stop, false, false, 0);
    Geometry(2);
    if (Remain()) f.screen = scrrea(job, file);
    if (Remain()) f.registration = static_cast<uint16_t>(QorSys::FilRead8(file));
    if (Remain()) {
      f.par1 = paridrea(job, file);
      if (Remain()) f.par2 = paridrea(job, file);
    }
    if (Remain()) f.blend = ToBlendMode(QorSys::FilRead8(file));
    if (Remain()) TransparencyBlock();
    if (Remain()) f.blend = ToBlendMode(QorSys::FilRead8(file));
    if (Remain()) f.screen = scrrea(job, file);
    return painewlincirpar(job, code == kRecordLinear ? kPaintLinear : kPaintCircular, f.extra,
                           start, f.par1, stop, f.par2, f.mat[0], f.mat[1], f.mat[2], f.mat[3],
                           f.registration, f.opacity, f.blend, f.softMask, f.screen);
  }

  uint16_t OlderPlaced() {
    const int picture = picRead(job, file, unmapped);
    if (picture == kPictureRecordUnreadable) return Unreadable();
    const int v = reav(job, file);
    const int h = reah(job, file);
    const int a = QorSys::FilRead32(file);
    const int b = QorSys::FilRead32(file);
    if (Remain()) f.screen = scrrea(job, file);
    if (Remain()) TransparencyBlock();
    if (Remain()) f.screen = scrrea(job, file);
    // The sizes come from the file: the far corners are kept in range.
    const auto offset = [](int at, int size) {
      return static_cast<int>(std::clamp<int64_t>(int64_t{at} + size, INT32_MIN, INT32_MAX));
    };
    const int m[6] = {v, h, offset(v, a), h, v, offset(h, b)};
    return painewepsf(job, f.extra, static_cast<uint16_t>(picture), m, 0, f.opacity, f.blend,
                      f.softMask, f.screen, 0);
  }

  // A record whose sub-record cannot be understood gives paint 0; framed
  // records are left at their end, unframed ones cannot be passed.
  uint16_t Unreadable() const {
    if (version < 14) QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob);
    return 0;
  }

  // Undoes the writer's JPEG resolution correction.
  void UncorrectJpeg(int picture) {
    if (!picisjpeg(job, picture)) return;
    int x = 0;
    int y = 0;
    picres(job, picture, &x, &y);
    UncorrectOlderResolution(f.mat, job, version, x, y, [&](bool old16, int* ox, int* oy) {
      picOlderJpegResolution(job, picture, old16, ox, oy);
    });
  }

  // Undoes the writer's correction of a map with a source file.
  void UncorrectMapSource(int map) {
    if (!MapSourceFile(job, map)) return;
    int x = 0;
    int y = 0;
    mapppi(job, map, &x, &y);
    UncorrectOlderResolution(f.mat, job, version, x, y, [&](bool old16, int* ox, int* oy) {
      MapOlderResolution(job, map, old16, ox, oy);
    });
  }

  uint16_t Placed() {
    uint8_t values[64] = {};
    if (version >= 14) paintReadSeps(job, file, values, false, false, 0);
    int picture = picRead(job, file, unmapped);
    if (picture == kPictureRecordUnreadable) return Unreadable();
    if (version == 13) paintReadSeps(job, file, values, false, false, 0);
    if (version < 14) Geometry(3);
    UncorrectJpeg(picture);
    bool offsetPresent = false;
    bool boxPresent = false;
    int offsetV = kNoBoxOffset;
    int offsetH = kNoBoxOffset;
    int boxKind = kPageBoxOfOffset;
    if (Remain()) {
      const int position = QorSys::FilRead8(file);
      f.registration = RegistrationSlot(position);
    }
    if (Remain()) QorSys::FilRead16(file);
    if (Remain()) {
      f.screen = scrrea(job, file);
      if (version < 15 && picisart(picture) && f.screen == 0) {
        f.screen = kPaintNoScreen;
        gRead.oldScreening = true;
      }
    }
    if (Remain()) f.par2 = paridrea(job, file);
    if (Remain()) picreacolsyn(job, file, picture);
    if (Remain() && !picPreviewRead(job, file, picture, false)) return Unreadable();
    if (Remain()) picture = picGetDifferentPage(job, picture, QorSys::FilRead16(file));
    if (Remain()) {
      const int width = readis(file);
      const int height = readis(file);
      picSetSizeIfNotFound(job, picture, height, width);
    }
    if (Remain()) {
      offsetV = readis(file);
      offsetH = readis(file);
      offsetPresent = true;
    }
    if (Remain() && QorSys::FilRead8(file) != 0) {
      auto original = std::make_unique<OriginalPicture>(file);
      // Only raster pictures keep one; any other picture's is read past.
      if (picistif(picture)) {
        tffSetOriginalPicture(job, picture - kRasterPictureBase, original.release());
      }
    }
    if (Remain()) {
      TransparencyBlock();
      boxKind = kPageBoxOfOffset;
      boxPresent = true;
    }
    if (Remain()) boxKind = QorSys::FilRead32(file);
    if (Remain()) f.screen = scrrea(job, file);
    if (Remain()) f.par1 = QorSys::FilRead32(file);
    // Writers older than 8.3 placed an EPS picture at its bounding box's
    // lower-left corner rather than at the page's origin.
    int epsV = 0;
    int epsH = 0;
    if (piciseps(picture) && !pictureIsUnknown(picture) && job->systemInfo &&
        job->systemInfo->IsOlderThan(8, 3, 0)) {
      double x = 0;
      double y = 0;
      epsoffset(job, picture, &x, &y);
      const double unitsPerPoint = QorDB::getppi() / 72.0;
      epsV = -QorSys::iround(y * unitsPerPoint);
      epsH = -QorSys::iround(x * unitsPerPoint);
    }
    if (offsetPresent) {
      // A record without a box kind stored the offset of the box that the
      // creator of the list carrying the paint chose (box 4 without one);
      // version 8.0 stored box 4 whatever the kind.
      int box = boxPresent ? boxKind : getBoxFromCreator(list, picture);
      if (job->systemInfo && job->systemInfo->IsMadeIn(8, 0, -1)) box = kPageBoxOfOffset;
      int currentV = 0;
      int currentH = 0;
      picboxoffset(job, picture, box, &currentV, &currentH);
      MoveGeometryByBoxOffset(f.mat, offsetV + epsV - currentV, offsetH + epsH - currentH);
    } else if (!boxPresent && (epsV != 0 || epsH != 0)) {
      MoveGeometryByBoxOffset(f.mat, epsV, epsH);
    }
    // A placed Photoshop EPS picture followed by more bytes stands before
    // the mapped body of the same image: the placed fields are dropped.
    if (Remain() && PictureIsPhotoshopEps(picture)) {
      f = Fields{};
      f.screen = GetDefaultScreenFromFile(job);
      const int code = QorSys::FilRead8(file);
      if (code != kRecordMappedOlder && code != kRecordMapped &&
          code != kRecordMappedAfterPlaced) {
        return 0;
      }
      Geometry(3);
      return Mapped();
    }
    return painewepsfpar(job, f.extra, static_cast<uint16_t>(picture), f.par2, values, f.mat,
                         f.registration, f.opacity, f.blend, f.softMask, f.screen, f.par1);
  }

  bool PictureIsPhotoshopEps(int picture) const {
    const QorSys::filref* ref = picture >= 0 ? picfilref(job, picture) : nullptr;
    return ref && !ref->isEmpty() && GetPictureType(*ref) == kPictureTypePhotoshopEps;
  }

  // A registration output position of the file (1-based, 0 none) as the
  // job's separation slot + 1; positions the file does not have give 0.
  static uint16_t RegistrationSlot(int position) {
    if (position <= 0 || position > std::clamp(sepmapnum, 0, 64)) return 0;
    const int slot = sepmap[position - 1];
    return slot >= 0 && slot < 64 ? static_cast<uint16_t>(slot + 1) : 0;
  }

  uint16_t Gradation() {
    const int gradation = degrea(job, file, version, fonts, false);
    if (version < 14) Geometry(3);
    if (Remain()) f.screen = scrrea(job, file);
    if (Remain()) f.blend = ToBlendMode(QorSys::FilRead8(file));
    if (Remain()) TransparencyBlock();
    if (Remain()) f.screen = scrrea(job, file);
    if (gradation < 0) return 0;
    const uint16_t paint = painewdeg(job, f.extra, static_cast<uint16_t>(gradation), f.mat,
                                     f.opacity, f.blend, f.softMask, f.screen);
    const paityp* r = paipoi(job, paint);
    const degtyp* d = r ? paidegpoi(job, r) : nullptr;
    if (!d || d->cnt >= 2) return paint;
    // A gradation of one step is the flat paint of its colour.
    const uint16_t color = d->cnt == 1 ? d->col[0] : 0;
    return painewflat16(job, f.extra, colsep16(job, color), f.opacity, f.blend, f.softMask,
                        f.screen, false);
  }

  uint16_t Pattern() {
    const uint16_t pattern = ReadPattern(job, file, fonts, options);
    if (Remain()) f.screen = scrrea(job, file);
    if (Remain()) f.registration = static_cast<uint16_t>(QorSys::FilRead8(file));
    if (Remain()) TransparencyBlock();
    if (Remain()) f.screen = scrrea(job, file);
    if (!patpoi(job, pattern)) return 0;
    return painewpat(job, f.extra, pattern, f.mat, f.registration, f.opacity, f.blend, f.softMask,
                     f.screen);
  }

  uint16_t Mapped() {
    const int map = maprea(job, file, version);
    if (map == kMapRecordUnreadable) return Unreadable();
    if (version < 14) Geometry(3);
    UncorrectMapSource(map);
    if (Remain()) f.screen = scrrea(job, file);
    if (Remain()) mapColSynRead(job, file, map);
    if (Remain() && !mapPreviewRead(job, file, map, false)) return Unreadable();
    if (Remain() && QorSys::FilRead8(file) != 0) {
      // The original picture of the map's picture file.
      mapSetOriginalPicture(job, map, new OriginalPicture(file));
    }
    if (Remain()) TransparencyBlock();
    if (Remain()) f.screen = scrrea(job, file);
    return painewrec(job, kPaintMapped, f.extra, 0, 0, static_cast<uint16_t>(map), 0, f.mat[0],
                     f.mat[1], f.mat[2], f.mat[3], f.mat[4], f.mat[5], 0, f.opacity, f.blend,
                     f.softMask, f.screen, true);
  }

  uint16_t Body(int code) {
    switch (code) {
      case kRecordFlat:
        return Flat();
      case kRecordLinear:
      case kRecordCircular:
        return Vignette(code);
      case kRecordOlderPlaced:
        return OlderPlaced();
      case kRecordEmpty:
        TransparencyBlock();
        return painewEmpty(job, f.extra, f.opacity, f.blend, f.softMask);
      default:
        break;
    }
    if (code >= kFirstUnknownRecord) {
      QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String("PAINT/UNKNOWN PAINT TYPE"), 3, 1,
                              {{"PAINTTYPE", QorSys::UTF8ToUni16String(std::to_string(code))}});
      return Unreadable();
    }
    if (code >= 10 && code <= 16) return 0;
    if (version >= 14) Geometry(3);
    switch (code) {
      case kRecordGradation:
        return Gradation();
      case kRecordPattern:
        return Pattern();
      case kRecordPlaced:
        return Placed();
      default:  // 7, 8, 17, 18
        return Mapped();
    }
  }
};

}  // namespace

// ---- Passes -----------------------------------------------------------------------

void paiwriini(jobstr* /*job*/, QorSys::fil* file, int older, int flag, int version) {
  // The screens were numbered afresh for this file by the screens section
  // that ends the separation table (`scrwriini`), which the paints' screen
  // references follow.
  picwriini(file, older, flag, version);
  patwriini(older, version);
  mapwriini(older, version);
  degwriini();
  gWrite.older = older;
  gWrite.version = older ? std::clamp(version, 14, kPaintRecordsVersion) : kPaintRecordsVersion;
  gWrite.open = true;
  gWritten.Clear();
}

void paiwriexi() {
  if (!gWrite.open) return;
  picwriexi();
  patwriexi();
  degwriexi();
  mapwriexi();
  gWrite = WritePass{};
  gWritten.Clear();
}

void paireaini(jobstr*, QorSys::fil* file, int version, const ReadOptions& options) {
  // A new read asks again for the missing files that the user cancelled
  // all of in an earlier one.
  if (options.resetCancelAll) FileSelector::Instance().ResetCancelAll();
  picreaini(file, version, options);
  patreaini(version);
  degreaini();
  mapreaini();
  gRead.version = version;
  gRead.open = true;
  gRead.oldScreening = false;
}

void paireaexi() {
  // Groups of patterns read by object records that came before the
  // separation table (a damaged file: no pass was opened for them) are freed
  // with the pass's own.
  patreaexi();
  if (!gRead.open) return;
  degreaexi();
  picreaexi();
  mapreaexi();
  const bool oldScreening = gRead.oldScreening;
  gRead = ReadPass{};
  if (oldScreening) ShowPaintLocalized(2, "OLD TIVANE CHECK SCREENING PLACED JOBS");
}

void paiwriexi(jobstr*) { paiwriexi(); }
void paireaexi(jobstr*) { paireaexi(); }

// ---- Records --------------------------------------------------------------------------

void paintWrite(const jobstr* job, QorSys::fil* file, uint16_t paint,
                const QorDB::Object* object) {
  const paityp* r = paipoi(job, paint);
  if (!r) {
    WriteRecord(job, file, paityp{}, object);
    return;
  }
  const bool repeatable = gWrite.open && WrittenRecords::Repeatable(job, paint, *r);
  if (!repeatable) {
    WriteRecord(job, file, *r, object);
    return;
  }
  if (const std::span<const uint8_t> known = gWritten.Find(job, paint); !known.empty()) {
    QorSys::filwri(file, known.data(), static_cast<long>(known.size()));
    return;
  }
  const long start = QorSys::filpos(file);
  const PassMarks marks = PassMarks::Take(job);
  const bool whole = WriteRecord(job, file, *r, object);
  if (whole && file->GetErrorCode() == QorSys::kFilErrNone && PassMarks::Take(job) == marks) {
    // Kept only while the record is still in the file's buffer; one that a
    // flush cut is kept when the paint is written next.
    gWritten.Keep(job, paint, QorSys::filbuffered(file, start));
  }
}

uint16_t paintRead(jobstr* job, QorDB::List* list, QorSys::fil* file,
                   std::shared_ptr<FontReplacementList> fonts, const ReadOptions& options,
                   bool* unmapped) {
  if (unmapped) *unmapped = false;
  const int version = gRead.open ? gRead.version : getReadFileVersion();
  long end = LONG_MAX;
  if (version >= 18) {
    end = QorSys::filreapos(file);
  } else if (version >= 14) {
    const long length = QorSys::FilRead16(file);
    end = QorSys::filpos(file) + length;
  }
  if (version >= 14 && end > QorSys::filreadlimit(file)) {
    // A length beyond the block: the record cannot be bounded.
    QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob);
    return 0;
  }
  Reader reader{job, file, list, std::move(fonts), options, unmapped, version, end, Fields{}};
  reader.f.screen = GetDefaultScreenFromFile(job);
  uint16_t paint = 0;
  if (version >= 14) {
    if (QorSys::filpos(file) >= end) {
      // An empty body (an empty paint written for an older target).
      paint = 3;
    } else {
      QorSys::FileReadLimit limit(file, end);
      paint = reader.Body(QorSys::FilRead8(file));
    }
    QorSys::filpos(file, end);
  } else {
    paint = reader.Body(QorSys::FilRead8(file));
  }
  return paint;
}

uint16_t paintRead(jobstr* job, QorDB::List* list, QorSys::fil* file, const ReadOptions& options,
                   bool* unmapped) {
  return paintRead(job, list, file, nullptr, options, unmapped);
}

int paintKind(const jobstr* job, uint16_t paint) { return paifla(job, paint); }

void ScaleGeometryAboutFirstPoint(int32_t geometry[6], double factor) {
  for (int i = 2; i < 6; ++i) {
    const int32_t origin = geometry[i % 2];
    // The factor and the geometry come from the file: the result is kept in
    // range, and a factor that is not a number changes nothing.
    const double moved = (double(geometry[i]) - origin) * factor;
    if (!std::isfinite(moved)) continue;
    const int64_t step = std::fabs(moved) < double(INT32_MAX) ? QorSys::iround(moved)
                         : moved > 0                          ? int64_t{1} << 32
                                                              : -(int64_t{1} << 32);
    geometry[i] = static_cast<int32_t>(std::clamp<int64_t>(origin + step, INT32_MIN, INT32_MAX));
  }
}

void MoveGeometryByBoxOffset(int32_t geometry[6], int dv, int dh) {
  // Differences are taken in 64 bits: the geometry comes from the file.
  const int64_t moveV =
      ((int64_t{geometry[4]} - geometry[0]) * dh + (int64_t{geometry[2]} - geometry[0]) * dv) /
      10000;
  const int64_t moveH =
      ((int64_t{geometry[5]} - geometry[1]) * dh + (int64_t{geometry[3]} - geometry[1]) * dv) /
      10000;
  for (int i = 0; i < 6; i += 2) {
    geometry[i] =
        static_cast<int32_t>(std::clamp<int64_t>(geometry[i] + moveV, INT32_MIN, INT32_MAX));
    geometry[i + 1] =
        static_cast<int32_t>(std::clamp<int64_t>(geometry[i + 1] + moveH, INT32_MIN, INT32_MAX));
  }
}
