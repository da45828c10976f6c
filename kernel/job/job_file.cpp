// The job-file container: header, block framing, value encodings, the block
// registries and the outer procedures of the reader and the writer. Which
// block kinds exist, their order and conditions are in job_file_blocks.cpp.

#include <kernel/edit/text_records_services.h>
#include <kernel/job/job_file.h>
#include <kernel/job/job_refresh_services.h>
#include "kernel/job/job_model_blocks_p.h"

#include <kernel/contone/placed_picture_mapping.h>
#include <kernel/creator/strokes.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/fonts_controller.h>
#include <kernel/edit/texts.h>
#include <kernel/job/contone_link.h>
#include <kernel/job/job_file_blocks_services.h>
#include <kernel/job/job_file_format_services.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/open_save_times.h>
#include <kernel/job/run_mode.h>
#include <kernel/job/system_info.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_visitors.h>
#include <kernel/separation/color_sync.h>
#include <kernel/separation/separation_list.h>

#include <appcore/appcore.h>
#include <appcore/job_file_units.h>
#include <appcore/localization.h>
#include <appcore/path_io.h>
#include <appcore/temporary_value_storage.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <sysio/sysio.h>
#include <syslib/file_support.h>
#include <syslib/localization.h>
#include <syslib/numbers.h>
#include <syslib/progress.h>

#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace {

// Where a PostScript export keeps the replacements of missing fonts it chose
// (a std::map<int, int> from missing to replacing font number).
constexpr const char* kPsExportContext = "psExport";
constexpr const char* kProcessedMissingFonts = "processedMissingFonts";

using namespace TivaneLib::JobFile;

// Process-wide reading state; one job file is read or written at a time.
int gReadVersion = kCurrentVersion;
int gWriteVersion = kCurrentVersion;
int gPendingRulerV = kNoPendingRuler;
int gPendingRulerH = 0;

std::array<TivaneReadBlockCallBack*, kBlockRegistrySize> gReaders{};
std::array<TivaneSaveBlockCallBack*, kBlockRegistrySize> gSavers{};

bool InRegistry(int tag) { return tag >= 0 && tag < kBlockRegistrySize; }

int ToDatabase(int fileValue) { return TivaneCore::FileToDatabaseUnits(fileValue); }
int ToFile(int databaseValue) { return TivaneCore::DatabaseToFileUnits(databaseValue); }

// Height and width are stored times 127; a border too large for that is
// stored at the largest value rather than wrapped round.
int32_t ScaledSize(int fileUnits) { return ClampToInt(int64_t{fileUnits} * kSizeScale); }

// A cut or overrun while reading, or a value that does not fit its frame,
// means the job file is damaged; other codes (I/O errors) stay as they are.
int ReadResultOf(int code) {
  if (code == QorSys::kFilErrEOF || code == QorSys::kFilErrBadRecord) {
    return QorSys::kFilErrDamagedJob;
  }
  return code;
}

// Makes a box type current again when the scope ends, on every exit.
class BoxTypeRestore {
 public:
  BoxTypeRestore(jobstr* job, int type) : mJob(job), mType(type) {}
  ~BoxTypeRestore() { usebox(mJob, mType, true); }
  BoxTypeRestore(const BoxTypeRestore&) = delete;
  BoxTypeRestore& operator=(const BoxTypeRestore&) = delete;

 private:
  jobstr* mJob;
  int mType;
};

// Damage of the artwork and objects left out, each in one message naming the
// file.
void ReportArtworkLosses(const QorSys::fil* file, const ReadReport& report) {
  if (report.damage != ArtworkDamage::kNone) {
    const std::string kept = report.objectsRead == 1
                                 ? std::string("1 object was kept")
                                 : std::to_string(report.objectsRead) + " objects were kept";
    ShowJobFileMessage(QorGen::kSeverityError, QorGen::kVolatilityPersistent, "Damaged job file",
                       file->GetPathAsUtf8(), DescribeArtworkDamage(report) + "; " + kept);
  }
  if (report.objectsOutside > 0) {
    const std::string count = report.objectsOutside == 1
                                  ? std::string("1 object outside the workspace was left out")
                                  : std::to_string(report.objectsOutside) +
                                        " objects outside the workspace were left out";
    ShowJobFileMessage(QorGen::kSeverityWarning, QorGen::kVolatilityPersistent, "Job file",
                       file->GetPathAsUtf8(), count);
  }
}

// Hands a result on to the return point that was installed before ours.
void PassOn(QorSys::fil* file, QorSys::filerrrec* previous, int result) {
  if (previous && result != 0) QorSys::RaiseFileError(file, result);
}

}  // namespace

namespace TivaneLib::JobFile {

OpenSaveTimes& LastOpenSaveTimes() {
  static OpenSaveTimes times;
  return times;
}

std::string JobFileText(const char* key, const std::string& english) {
  if (QorSys::Localization::HasString(key, TivaneCore::kLocalizationTable, "")) {
    return TivaneCore::GetLocalizedUTF8String(key);
  }
  return english;
}

void ShowJobFileMessage(int severity, int volatility, const std::string& lead,
                        const std::string& path, const std::string& reason) {
  QorGen::message(severity, volatility, (lead + " \"" + path + "\": " + reason).c_str());
}

int DecodeFileVersion(uint8_t tens, uint8_t units) {
  int version = units - '0';
  if (tens != ' ') version += 10 * (tens - '0');
  return version;
}

}  // namespace TivaneLib::JobFile

// ---- Registries ------------------------------------------------------------------

TivaneReadBlockCallBack::~TivaneReadBlockCallBack() = default;
bool TivaneReadBlockCallBack::Reserved() { return true; }

TivaneSaveBlockCallBack::~TivaneSaveBlockCallBack() = default;
bool TivaneSaveBlockCallBack::HasData(jobstr*) { return true; }

void registerTivaneBlockReader(int tag, TivaneReadBlockCallBack* reader) {
  if (InRegistry(tag)) gReaders[static_cast<std::size_t>(tag)] = reader;
}

void registerTivaneBlockSaver(int tag, TivaneSaveBlockCallBack* saver) {
  if (InRegistry(tag)) gSavers[static_cast<std::size_t>(tag)] = saver;
}

namespace TivaneLib {

TivaneReadBlockCallBack* GetTivaneBlockReader(int tag) {
  return InRegistry(tag) ? gReaders[static_cast<std::size_t>(tag)] : nullptr;
}

TivaneSaveBlockCallBack* GetTivaneBlockSaver(int tag) {
  return InRegistry(tag) ? gSavers[static_cast<std::size_t>(tag)] : nullptr;
}

}  // namespace TivaneLib

// ---- Versions and encodings ------------------------------------------------------

void SetReadVersion(int version) { gReadVersion = version; }
int getReadFileVersion() { return gReadVersion; }
int getWriteFileVersion() { return gWriteVersion; }
void SetWriteFileVersion(int version) { gWriteVersion = version; }
int GetReadFileResolution() { return TivaneCore::GetJobFileResolution(); }

int reav(const jobstr* job, QorSys::fil* file) {
  return ClampToInt(int64_t{ToDatabase(QorSys::FilRead32(file))} + rulv(job));
}

int reah(const jobstr* job, QorSys::fil* file) {
  return ClampToInt(int64_t{ToDatabase(QorSys::FilRead32(file))} + rulh(job));
}

int readis(QorSys::fil* file) { return ToDatabase(QorSys::FilRead32(file)); }

void wriv(const jobstr* job, QorSys::fil* file, int v) {
  QorSys::FilWrite32(file, ToFile(ClampToInt(int64_t{v} - bortop(job))));
}

void wrih(const jobstr* job, QorSys::fil* file, int h) {
  QorSys::FilWrite32(file, ToFile(ClampToInt(int64_t{h} - borlef(job))));
}

void wridis(QorSys::fil* file, int d) { QorSys::FilWrite32(file, ToFile(d)); }

double filreadou(QorSys::fil* file) {
  const int32_t whole = QorSys::FilRead32(file);
  const int32_t fraction = QorSys::FilRead32(file);
  return whole + fraction * 1e-9;
}

void filwridou(QorSys::fil* file, double value) {
  const int whole = QorSys::iround(value);
  QorSys::FilWrite32(file, whole);
  QorSys::FilWrite32(file, QorSys::iround((value - whole) * 1e9));
}

void filwri16(QorSys::fil* file, int value) { QorSys::FilWrite16(file, value); }

void WriteOnlyPaths(QorSys::fil* file, const QorDB::Object* object, const jobstr* job) {
  TivaneCore::WritePaths(file, object, job ? bortop(job) : 0, job ? borlef(job) : 0);
}

QorDB::Object* ReadOnlyPaths(QorSys::fil* file, jobstr* job) {
  return TivaneCore::ReadPaths(file, gReadVersion, job ? rulv(job) : 0, job ? rulh(job) : 0);
}

void filrulset(int v, int h) {
  gPendingRulerV = v;
  gPendingRulerH = h;
}

// ---- Reading ---------------------------------------------------------------------

namespace {

// Separation read mode of a read: 0 plain open, 1 (5) insert, 3 with ink
// coverage, 4 separations only.
int SeparationReadMode(const ReadOptions& options) {
  if (options.IsPlainOpen()) return 0;
  if (options.insertMode) return options.setAnglesOfExisting ? 5 : 1;
  if (options.insertWithInkCoverage) return 3;
  return 4;
}

// Steps 2 to 6 of a read: the header and the blocks. Returns the result;
// file errors pass as FileError.
int ReadHeaderAndBlocks(jobstr* job, QorSys::fil* file, TivaneReadInfo& info,
                        const ReadOptions& options, TivaneLib::JobFile::BlockReadState& state,
                        bool& tooOld) {
  const int32_t magic = QorSys::FilRead32(file);
  if (magic != kMagic && magic != kMagicOlder) {
    ShowJobFileMessage(QorGen::kSeverityError, QorGen::kVolatilityPersistent,
                       "Cannot open job file", file->GetPathAsUtf8(),
                       JobFileText("ERROR IN FILE FORMAT (NOT AN TIVANE FILE)",
                                   "Not a job file (its first bytes are not those of a job file)"));
    return -2;
  }

  uint8_t versionBytes[4];
  for (uint8_t& byte : versionBytes) byte = static_cast<uint8_t>(QorSys::FilRead8(file));
  const int version = DecodeFileVersion(versionBytes[2], versionBytes[3]);
  gReadVersion = version;
  info.fileVersion = version;
  state.separationMode = SeparationReadMode(options);
  if ((version >= 1 && version <= 3) || (versionBytes[2] == 0x00 && versionBytes[3] == 0x01)) {
    ShowJobFileMessage(
        QorGen::kSeverityError, QorGen::kVolatilityPersistent, "Cannot open job file",
        file->GetPathAsUtf8(),
        "File too old: job files of version " + std::to_string(version) + " are no longer read");
    tooOld = true;
    return -2;
  }
  if (version < 4 || version > kCurrentVersion) {
    ShowJobFileMessage(
        QorGen::kSeverityError, QorGen::kVolatilityPersistent, "Cannot open job file",
        file->GetPathAsUtf8(),
        JobFileText("CANNOT READ FUTURE FILE VERSION",
                    "Cannot read job file version " + std::to_string(version) + " (versions 4 to " +
                        std::to_string(kCurrentVersion) + " are read)"));
    return -2;
  }

  // Objects read without their layers (and those of a file before version
  // 10 inserted into a job) go into the job's current list: a job without
  // one is refused before anything of it changes.
  const bool intoCurrentList = version < 10 ? !options.IsPlainOpen() : !options.keepLayers;
  if (version > 4 && intoCurrentList && !TivaneLib::JobFile::ListForCurrentObjects(job)) {
    ShowJobFileMessage(
        QorGen::kSeverityError, QorGen::kVolatilityPersistent, "Cannot open job file",
        file->GetPathAsUtf8(),
        std::string("its objects would go into the job's current layer (") +
            (version < 10 ? "a file older than version 10 has no layers"
                          : "the read keeps none of the file's layers") +
            "), and the job has no current layer: nothing was read");
    return kReadNoListForObjects;
  }

  state.map = std::make_unique<TivaneCore::ObjectFileIDMap>();
  if (version == 10) {
    ShowJobFileMessage(QorGen::kSeverityError, QorGen::kVolatilityVolatile, "Job file",
                       file->GetPathAsUtf8(),
                       "File created by an early Tivane 3.0 alpha, this may not work!");
  }
  const int32_t resolution = QorSys::FilRead32(file);
  if (resolution <= 0) {
    // Coordinates cannot be scaled from a file without a resolution.
    QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob);
    return QorSys::kFilErrDamagedJob;
  }
  TivaneCore::SetJobFileResolution(resolution);
  texfilreaini(file, resolution, version);
  ctreaini();
  // Without a user to choose replacements, texts whose font is missing give
  // way to the contours stored with them.
  TivaneCore::SetUseContoursFlag(artque != 0);

  int32_t height = QorSys::FilRead32(file);
  int32_t width = QorSys::FilRead32(file);
  if (version >= kFirstVersionWithLengths) {
    height /= kSizeScale;
    width /= kSizeScale;
  }
  if (height < 0 || width < 0) {
    // A negative size would make an inverted border.
    QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob);
    return QorSys::kFilErrDamagedJob;
  }
  height = ToDatabase(height);
  width = ToDatabase(width);
  if (height > kJobSquare || width > kJobSquare) {
    // The border must lie inside the job square; a larger size (a damaged
    // file, or a tiny resolution) is cut to the square and reported.
    ShowJobFileMessage(
        QorGen::kSeverityWarning, QorGen::kVolatilityPersistent, "Job file", file->GetPathAsUtf8(),
        "The job size in the file is larger than the job area and was reduced to it");
    height = std::min(height, kJobSquare);
    width = std::min(width, kJobSquare);
  }
  if (options.IsPlainOpen()) borset(job, height, width);
  info.height = height;
  info.width = width;
  if (version == 4) return 0;

  for (int i = 0; i < 4; ++i) QorSys::FilRead32(file);  // the visible area
  // Files before version 18 carry no colour-management chunk: the settings
  // start from their reset state.
  if (version < 18 && options.readPreferences) colsyngui::instance().colsynresetgui();

  return TivaneLib::JobFile::ReadBlocks(job, file, info, options, state);
}

}  // namespace

int ReadTivaneFile(jobstr* job, QorSys::fil* file, TivaneReadInfo& info, const ReadOptions& options,
                   ReadReport* report) {
  if (!job || !file) return QorSys::kFilErrParam;
  const OpenSavePart part(LastOpenSaveTimes().openRead);
  QorSys::CacheUnreachableServers serverCache;
  QorSys::Progress progress(TivaneCore::GetLocalizedUni16String("OPEN TIVANE FILE"));
  gPendingRulerV = kNoPendingRuler;
  gPendingRulerH = 0;

  TivaneLib::JobFile::BlockReadState state;
  state.fonts = std::make_shared<FontReplacementList>(job->fontCache);
  // The owners' end of the read pass runs on every exit, an exception of a
  // block reader included.
  std::optional<TivaneLib::JobFile::PassEndScope> passEnd;
  passEnd.emplace(TivaneLib::JobFile::FilePass::kRead, job);
  int result = 0;
  bool tooOld = false;
  QorSys::filerrrec record;
  QorSys::filerrrec* previous = nullptr;
  {
    QorSys::FileErrorScope scope(file, &record);
    previous = scope.previous();
    try {
      result = ReadHeaderAndBlocks(job, file, info, options, state, tooOld);
    } catch (const QorSys::FileError& error) {
      result = ReadResultOf(error.code());
    }
    // Step 7: the map goes; on a plain open the box noted by block 19
    // becomes the border.
    if ((result != -2 || tooOld) && result != kReadNoListForObjects) {
      state.map.reset();
      if (options.IsPlainOpen()) usebox(job, state.notedBoxType, true);
    }
  }
  if (result == kReadNoListForObjects) {
    // Refused before the job was touched: it stays as it was.
    PassOn(file, previous, result);
    return result;
  }

  // Pictures that still have to be mapped.
  if (artque == 0 && !options.readOnly) {
    const int answer = QorGen::MessageBlocks::Instance().GetMessageAnswer(
        0, TivaneCore::GetLocalizedUni16String("TIVANE FILE CONTAINS UNMAPPED PICTURES. MAP?"));
    if (answer == 0 && mapAllPictures(job, false)) info.picturesMapped = 1;
  }
  if (state.unmappedPictures || state.report.unmappedPictures) info.picturesMapped = 1;

  passEnd.reset();  // the paint and creator owners end their read pass
  if (gPendingRulerV != kNoPendingRuler) rulset(job, gPendingRulerV, gPendingRulerH);
  if (job && job->colorProfiles) job->colorProfiles->ResetSaveIndices();
  if (report) {
    report->miterLimitsRepaired = state.report.miterLimitsRepaired;
    report->damage = state.report.damage;
    report->unknownKind = state.report.unknownKind;
    report->objectsRead = state.report.objectsRead;
    report->objectsOutside = state.report.objectsOutside;
  }
  // A read that kept less than the file held says so, whoever reads: the
  // user must know before saving over the file.
  if (result == 0 || result == 1) ReportArtworkLosses(file, state.report);

  if (previous && result != 0) {
    if (result == -3) {
      ShowJobFileMessage(QorGen::kSeverityError, QorGen::kVolatilityPersistent,
                         "Cannot open job file", file->GetPathAsUtf8(),
                         JobFileText("FAILED TO OPEN TIVANE FILE", "the file could not be read"));
    }
    PassOn(file, previous, result);
    return result;
  }

  // Files of writers older than 12.0 build 188 drew placed layered images
  // without their transparent background: those images are compensated (an
  // inserting read only looks at the inserted, selected objects).
  if (job->systemInfo && job->systemInfo->IsOlderThan(12, 0, 188)) {
    if (QorDB::SpatialTree* tree = jobGetSpahan(job)) {
      const bool plain = options.IsPlainOpen();
      TivaneLib::FixPSDwithTransparentBackgroundVisitor fix(job, plain ? 0x20000 : 0x30000,
                                                            plain ? 0 : 0x10000);
      QorDB::AcceptVisitor(fix, tree);
      if (fix.HasPSDWithTransparentBackground()) {
        ShowJobFileMessage(3, 1, "Job file", file->GetPathAsUtf8(),
                           JobFileText("TIVANE 1202 FILE CONTAINS PSD WITH TRANSPARENT BACKGROUND",
                                       "its layered pictures with a transparent background were "
                                       "drawn without it by the program that wrote it"));
      }
    }
  }
  // Missing fonts get their replacements; a PostScript export reuses the
  // replacements chosen before for the same fonts and keeps the new ones.
  if (!state.fonts->empty()) {
    using Chosen = std::map<int, int>;
    const bool exporting = TivaneCore::TemporaryValueStorage::HasContext(kPsExportContext);
    bool allKnown = true;
    if (exporting) {
      const Chosen chosen = TivaneCore::TemporaryValueStorage::GetValueAs<Chosen>(
          kPsExportContext, kProcessedMissingFonts);
      for (BaseFontReplacement& entry : state.fonts->GetReplacements()) {
        auto it = chosen.find(entry.GetMissingFontNumber());
        if (it == chosen.end()) {
          allKnown = false;
        } else {
          entry.SetReplacementFontNumber(it->second);
        }
      }
    }
    ReplaceMissingFonts(job, state.fonts, true, allKnown);
    if (exporting) {
      Chosen pairs;
      for (const BaseFontReplacement& entry : state.fonts->GetReplacements()) {
        pairs[entry.GetMissingFontNumber()] = entry.GetReplacementFontNumber();
      }
      TivaneCore::TemporaryValueStorage::SetValue(kPsExportContext, kProcessedMissingFonts, pairs);
    }
  }
  if (artque != 0 && HasBadTivane16Fonts(job, true)) {
    ShowJobFileMessage(
        QorGen::kSeverityError, QorGen::kVolatilityVolatile, "Job file", file->GetPathAsUtf8(),
        JobFileText("OPEN TIVANE/BAD FONTS FOUND", "its texts use fonts that cannot be used here"));
    return 1;
  }
  return result;
}

// ---- Writing ---------------------------------------------------------------------

int artwrite(jobstr* job, QorSys::fil* file, int olderVersion, int withPreferences,
             int targetVersion, const SaveTivaneFileOptions& options) {
  if (!job || !file) return QorSys::kFilErrParam;
  if (olderVersion && (targetVersion < kOldestTargetVersion || targetVersion >= kCurrentVersion)) {
    return QorSys::kFilErrParam;
  }
  const int version = olderVersion ? targetVersion : kCurrentVersion;
  const OpenSavePart part(LastOpenSaveTimes().saveWrite);
  // Replacements still pending (a transformation not yet followed by the
  // database update) are settled first: a creator written pointing at a
  // replaced, deleted object would be dropped by the next reader.
  TivaneLib::JobModel::RunRefreshStep(TivaneLib::JobModel::RefreshStep::kCarryOutReplacements, job);
  // A stroke still linked to a generator that is not written would lose its
  // creator on the next read only: it loses it now, with the latest step (an
  // undo of that step gives it back), so that the job is what it saved.
  {
    const CarryingOutReplacements recording(job);
    dropStrokesOfHiddenGenerators(job);
  }

  // Declared first so that they end last, on every exit: the owners' end of
  // the write pass (paints, creators, screens), then the noted box type.
  const int notedBoxType = getcurrentboxtype(job);
  BoxTypeRestore restoreBox(job, notedBoxType);
  TivaneLib::JobFile::PassEndScope passEnd(TivaneLib::JobFile::FilePass::kWrite, job);
  TivaneCore::ObjectFileIDMap map;
  // Invisible objects are hidden while the visible area and the previews are
  // written; they are shown again after the previews and, on every exit, here.
  HideInvisibleObjectsVisitor hidden(job, 0x820000, 0, 0x8820000, 0);
  struct ShowHidden {
    HideInvisibleObjectsVisitor& visitor;
    ~ShowHidden() { visitor.RestoreHiddenObjects(); }
  } showHidden{hidden};
  // The output order of the separations, which the previews and block 0
  // follow.
  initSeperationMap(job);
  usebox(job, getdefaultboxtype(job, 4), true);
  QorSys::Progress progress(TivaneCore::GetLocalizedUni16String("SAVE TIVANE FILE"));
  TivaneCore::SetJobFileResolution(QorDB::getppi());

  int result = 0;
  QorSys::filerrrec record;
  QorSys::filerrrec* previous = nullptr;
  {
    QorSys::FileErrorScope scope(file, &record);
    previous = scope.previous();
    try {
      QorSys::FilWrite32(file, kMagic);
      QorSys::FilWrite8(file, 0x20);
      QorSys::FilWrite8(file, 0xA0);
      QorSys::FilWrite8(file, '0' + version / 10);
      QorSys::FilWrite8(file, '0' + version % 10);
      QorSys::FilWrite32(file, QorDB::getppi());
      QorSys::tn_rectangle<int> border{};
      borrec(job, border);
      QorSys::FilWrite32(file, ScaledSize(ToFile(ClampToInt(int64_t{border.bottom} - border.top))));
      QorSys::FilWrite32(file, ScaledSize(ToFile(ClampToInt(int64_t{border.right} - border.left))));

      if (QorDB::SpatialTree* tree = jobGetSpahan(job)) QorDB::AcceptVisitor(hidden, tree);
      QorSys::tn_rectangle<int> visible{};
      measureallvis(jobGetSpahan(job), visible);
      wriv(job, file, visible.top);
      wriv(job, file, visible.bottom);
      wrih(job, file, visible.left);
      wrih(job, file, visible.right);

      TivaneLib::JobFile::BlockWriteContext context{
          job,     file,         &map,   olderVersion != 0, version, withPreferences != 0,
          options, notedBoxType, &hidden};
      TivaneLib::JobFile::WriteBlocks(context);
      QorSys::FilWrite32(file, kTagEnd);
    } catch (const QorSys::FileError& error) {
      result = error.code();
    }
  }
  PassOn(file, previous, result);
  return result;
}
